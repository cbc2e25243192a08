// Bad characters, literals and directives.
native rep(v);
#frobnicate                 // expect error 031
public test() {
    rep('ab')               // expect error 027
    rep(0x)                 // expect error 027
    rep("open)              // expect error 037
    rep(12abc)              // expect error 027
    rep(1 $ 2)              // expect error 001
}
