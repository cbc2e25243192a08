// a < b < c holds when each neighbouring pair does; == and != do not chain.
native rep(v);
new calls
middle(v) {
    calls++
    return v
}
public test() {
    new a = 1, b = 3, c = 2
    rep(a < b < c)           // expect: 0
    rep(a < c < b)           // expect: 1
    rep(3 > 2 > 1)           // expect: 1
    rep(1 <= 1 < 2)          // expect: 1
    rep(2 == 2 == 2)         // expect: 0
    rep(1 < 3 < 2)           // expect: 0
    rep(a < middle(2) <= 2)  // expect: 1
    rep(calls)               // expect: 1
    if (a < b > c) rep(7)    // expect: 7
}
