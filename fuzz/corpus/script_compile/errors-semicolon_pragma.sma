// With #pragma semicolon 1 every statement needs its semicolon.
#pragma semicolon 1
native rep(v);
public test() {
    rep(1);
    rep(2)                  // expect error 001
}
