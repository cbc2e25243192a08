// Semicolons are optional at the end of a line; expressions continue across lines.
native rep(v);
forward twice(v)
public test()
{
    new a = 1      // no semicolons in this function
    new b = a +
            2
    /* block
       comment */ rep(a + b)   // expect: 4
    rep(b); rep(a)             // expect: 3
                               // expect: 1
    rep(twice(21))             // expect: 42
    new i = 1
    i
    ++i
    rep(i)                     // expect: 2
    rep(early())               // expect: 0
}
twice(v) return v * 2
early() {
    return
    5
}
