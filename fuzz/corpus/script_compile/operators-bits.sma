// Shifts and bit operators; & ^ | bind tighter than comparisons.
native rep(v);
public test() {
    new n = -7, one = 1, s = 33
    rep(n >> 1)          // expect: -4
    rep(n >>> 28)        // expect: 15
    rep(one << 4)        // expect: 16
    rep(one << s)        // expect: 2
    rep(6 & 3 == 2)      // expect: 1
    rep(5 | 2 ^ 3 & 6)   // expect: 5
    rep(~0)              // expect: -1
    rep(2 + 3 << 1)      // expect: 10
    rep(4 < 2 | 8)       // expect: 1
    rep(0x1F + 0b101)    // expect: 36
    rep(-n >>> 1)        // expect: 3
    rep(n ^ -1)          // expect: 6
}
