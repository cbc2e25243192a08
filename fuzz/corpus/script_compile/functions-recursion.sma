// Recursion, use before definition, one-statement bodies, forward declarations.
native rep(v);
forward twice(v)
fact(n) return n <= 1 ? 1 : n * fact(n - 1)
fib(n) {
    if (n < 2) return n
    return fib(n - 1) + fib(n - 2)
}
ackermann(m, n) {
    if (m == 0) return n + 1
    if (n == 0) return ackermann(m - 1, 1)
    return ackermann(m - 1, ackermann(m, n - 1))
}
nothing() {}
public test() {
    rep(fact(10))          // expect: 3628800
    rep(fib(20))           // expect: 6765
    rep(fact(13))          // expect: 1932053504
    rep(twice(21))         // expect: 42
    rep(ackermann(2, 3))   // expect: 9
    rep(nothing())         // expect: 0
    rep(later(2, 3))       // expect: 8
}
twice(v) return v * 2
later(a, b) {
    new r = 1
    for (new i = 0; i < b; i++) r *= a
    return r
}
