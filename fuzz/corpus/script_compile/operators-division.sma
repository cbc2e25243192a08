// Division rounds toward minus infinity; the remainder takes the divisor's sign.
native rep(v);
public test() {
    new p = 7, n = -7, two = 2, three = 3, m = -2
    rep(p / two)        // expect: 3
    rep(n / two)        // expect: -4
    rep(n % two)        // expect: 1
    rep(n / three)      // expect: -3
    rep(n % three)      // expect: 2
    rep(p / m)          // expect: -4
    rep(-1000 / 3)      // expect: -334
    rep(-1 / 1000)      // expect: -1
    rep(999 / 1000)     // expect: 0
    rep(n * 1000 / 3)   // expect: -2334
    rep(p % m)          // expect: -1
    // Folded at compile time, the same rules.
    rep(-7 / 2)         // expect: -4
    rep(7 % -2)         // expect: -1
    new min = cellmin, minus = -1
    rep(min / minus)    // expect: -2147483648
    rep(min % minus)    // expect: 0
    rep(cellmax + p - 6) // expect: -2147483648
}
