// Switch: duplicate and empty ranges, misplaced and repeated defaults.
native rep(v);
public test(v) {
    switch (v) {
        case 1: rep(1)
        case 0..1: rep(2)   // expect error 040
        case 5..2: rep(3)   // expect error 050
        default: rep(4)
        case 9: rep(5)      // expect error 015
        default: rep(6)     // expect error 016
    }
    switch (v) {
        case 1:
            rep(1)
            rep(2)          // expect error 002
    }
}
