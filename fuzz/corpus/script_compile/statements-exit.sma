// exit ends the whole call from any depth; sleep stops it with its own code.
// call: test 0
// call: test 1
// call: test 0
native rep(v);
stop(v) {
    exit v * 2
    rep(99)
}
public test(mode) {
    rep(1)
    if (mode == 1) sleep
    stop(21)
    rep(2)
}
// expect: 1
// expect: 1
// expect runtime error 12
// expect: 1
