// Constants, enums, #define, #if/#else/#endif on constants, #pragma ctrlchar, #include.
#include "helper"
native rep(v);
const K = 3 * 4 + 1
#if K > 10
const SEL = 1
#else
const SEL = 2
#endif
enum { E0, E1, E2 = 10, E3 }
enum Flags (<<= 1) { FA = 1, FB, FC }
#define TWICE 2
#define SQUARE(%1) ((%1) * (%1))
#if defined TWICE && !defined NOT_THERE
const BOTH = 1
#endif
#if 0
this is not compiled
#if 1
nor this
#endif
#elseif 1
const ELSEIF = 5
#else
const ELSEIF = 6
#endif
#pragma ctrlchar '$'
#pragma tabsize 4
public test() {
    rep(K)             // expect: 13
    rep(E3)            // expect: 11
    rep(SEL)           // expect: 1
    rep(FC + Flags)    // expect: 12
    rep(TWICE * K)     // expect: 26
    rep(SQUARE(K + 1)) // expect: 196
    rep(BOTH + ELSEIF) // expect: 6
    rep('$n')          // expect: 10
    rep(helper(4))     // expect: 40
    rep(HELPER_CONST)  // expect: 77
}
