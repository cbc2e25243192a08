// Globals and static locals keep their values between calls; other locals start fresh.
// call: test
// call: test
// call: test
native rep(v);
new calls
counter() {
    static n = 0
    n++
    return n
}
public test() {
    new fresh
    fresh++
    calls++
    rep(calls * 100 + counter() * 10 + fresh)
}
// expect: 111
// expect: 221
// expect: 331
