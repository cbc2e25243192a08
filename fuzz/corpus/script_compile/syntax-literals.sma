// Literals: decimal, hexadecimal, binary, separators, characters with ^ escapes.
native rep(v);
native print(const s[]);
public test() {
    rep(1_000_000)     // expect: 1000000
    rep(0xff + 0b11)   // expect: 258
    rep(010)           // expect: 10
    rep('A')           // expect: 65
    rep('^n')          // expect: 10
    rep('^^')          // expect: 94
    rep('^'')          // expect: 39
    rep('^65;')        // expect: 65
    rep('^x41;')       // expect: 65
    rep(cellmin)       // expect: -2147483648
    print("a^tb^n")    // expect: a	b
    print(^"raw^n")
    print("^n")        // expect: raw^n
    rep(-2147483648)   // expect: -2147483648
}
