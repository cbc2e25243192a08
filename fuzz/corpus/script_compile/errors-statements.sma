// Each bad statement gives one diagnostic; the compile goes on to find the next.
native rep(v);
new gv
public test() {
    new x = 1
    ;                       // expect error 036
    if (x) new y = 1        // expect error 003
    break                   // expect error 024
    rep(undefined_name)     // expect error 017
    x = 1;;                 // expect error 036
    5 = x                   // expect error 022
    rep(gv[1])              // expect error 028
    new arr[3]
    rep(arr)                // expect error 035
    rep(arr[3])             // expect error 032
    x = arr                 // expect error 033
    goto nowhere            // expect error 019
    rep(x +)                // expect error 029
    rep(x                   // expect error 001
    case 1: x = 2           // expect error 014
}
