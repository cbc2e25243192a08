// Short-circuit logic, increments, compound assignment, the comma and ?: operators.
native rep(v);
new hits
new g = 10
touch(v) {
    hits++
    return v
}
bump() {
    g += 5
    return 1
}
public test() {
    if (touch(0) && touch(1)) {}
    rep(hits)                   // expect: 1
    hits = 0
    if (touch(1) || touch(1)) {}
    rep(hits)                   // expect: 1
    new i = 5
    rep(i++)                    // expect: 5
    rep(i)                      // expect: 6
    rep(--i)                    // expect: 5
    new k = 10
    k += 5; k *= 3; k -= 1; k /= 4; k %= 7
    rep(k)                      // expect: 4
    k = 1
    k <<= 3; k |= 5; k ^= 1; k &= 12; k >>= 1
    rep(k)                      // expect: 6
    rep(i > 3 ? 1000 : 2000)    // expect: 1000
    new c = (k++, k * 2)
    rep(c)                      // expect: 14
    new x, y, z
    x = y = z = 3
    rep(x + y + z)              // expect: 9
    // The left operand is read before a call on the right changes it.
    rep(g + bump())             // expect: 11
    rep(g)                      // expect: 15
    new neg = -k
    rep(neg >>>= 28)            // expect: 15
    rep(!5)                     // expect: 0
    rep(!!5)                    // expect: 1
    rep(true && 7)              // expect: 1
    rep(0 || 0)                 // expect: 0
}
