// Case lists and ranges, no fall-through, and break leaves the loop, not the switch.
native rep(v);
const LOW = -10
classify(v) {
    new r
    switch (v) {
        case 0: r = 100
        case 1, 2: r = 200
        case 3..5: r = 300
        case LOW..-1: r = 400
        default: r = 999
    }
    return r
}
public test() {
    rep(classify(0))     // expect: 100
    rep(classify(2))     // expect: 200
    rep(classify(5))     // expect: 300
    rep(classify(6))     // expect: 999
    rep(classify(-3))    // expect: 400
    rep(classify(-11))   // expect: 999
    new n = 0, k = 0
    for (new i = 0; i < 3; i++) {
        switch (i) {
            case 0: n += 1
            case 1: n += 10
            default: n += 100
        }
    }
    rep(n)               // expect: 111
    for (new i = 0; i < 10; i++) {
        switch (i) {
            case 3: break
            default: k++
        }
    }
    rep(k)               // expect: 3
    switch (k) {
        case 'a': rep(1)
        case LOW: { rep(2); rep(3); }
    }
    switch (k * 2) {
        case 6: {
            new local = 5
            rep(local)   // expect: 5
        }
    }
}
