// Run-time errors stop the call with their code; the machine recovers for the next call.
// call: test 0
// call: test 1
// call: test 2
// call: test 3
// call: test 4
// call: test 5
// call: test 6
// call: test 0
native rep(v);
native fail();
native missing();
new count
deep(n) return n == 0 ? 0 : 1 + deep(n - 1)
public test(mode) {
    count++
    if (mode == 1) { new z = 0; rep(10 / z); }
    if (mode == 2) rep(deep(1000000))
    if (mode == 3) assert count < 0
    if (mode == 4) fail()
    if (mode == 5) missing()
    if (mode == 6) { new z = 0; rep(10 % z); }
    rep(count)
}
// expect: 1
// expect runtime error 11
// expect runtime error 3
// expect runtime error 2
// expect runtime error 10
// expect runtime error 19
// expect runtime error 11
// expect: 8
