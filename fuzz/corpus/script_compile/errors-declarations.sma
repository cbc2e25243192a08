// Declarations and functions that do not compile.
native rep(v);
new gv
new gv                      // expect error 021
new a[3] = {1, 2, 3, 4}     // expect error 018
new q[2] = {gv, 1}          // expect error 008
new open[]                  // expect error 046
new zero[0]                 // expect error 009
new m[2][2][2]              // expect error 053
public test(v = 0) {}       // expect error 059
operator+(a, b) return a    // expect error 010
forward never(v)
public other() {
    rep(never(1))           // expect error 004
    rep(1.5)                // expect error 070
}
