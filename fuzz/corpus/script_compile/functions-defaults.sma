// Default arguments fill missing trailing arguments and "_" placeholders.
// call: test
// call: sizes
native rep(v);
native rep3(a, b = 2000, c = -1);
const BIG = 99999999
scale(v, f = 1000, d = -2) return v * f / d
addTo(&target, amount = BIG / BIG) target += amount
first(const a[] = {7, 8}) return a[0]
mutate(a[] = {1, 2}) {
    a[0] += 10
    return a[0]
}
refDefault(&r = 40) {
    r++
    return r
}
public test() {
    rep3(1)               // expect: 1 2000 -1 ; 3
    rep3(1, 5)            // expect: 1 5 -1 ; 3
    rep3(1, _, 7)         // expect: 1 2000 7 ; 3
    rep3(4, BIG)          // expect: 4 99999999 -1 ; 3
    rep(scale(3))         // expect: -1500
    rep(scale(3, 10))     // expect: -15
    rep(scale(-3, 1, 2))  // expect: -2
    new t = 5
    addTo(t)
    addTo(t, 10)
    rep(t)                // expect: 16
    rep(first())          // expect: 7
    rep(mutate())         // expect: 11
    rep(mutate())         // expect: 11
    rep(refDefault())     // expect: 41
    rep(refDefault())     // expect: 41
}
// A sizeof default measures the argument actually passed.
count(const a[], n = sizeof a) return n
rows(const m[][], r = sizeof m, c = sizeof m[]) return r * 10 + c
public sizes() {
    new five[5], grid[3][2]
    rep(count(five))      // expect: 5
    rep(count("ab"))      // expect: 3
    rep(count(five, 2))   // expect: 2
    rep(rows(grid))       // expect: 32
}
