native rep(v);
public test() {
    rep(1)
#if 1
    rep(2)
// expect error 030
