main()
{
    for (;;) {}
}
