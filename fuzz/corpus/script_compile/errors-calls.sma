// Argument lists checked against the declaration.
native rep(v);
native three(a, b, c = 0);
byref(&r) return r
public test() {
    rep(1, 2)               // expect error 045
    three(1)                // expect error 034
    three(1, _, _)          // expect error 034
    rep(byref(5))           // expect error 035
    nosuch(1)               // expect error 017
}
