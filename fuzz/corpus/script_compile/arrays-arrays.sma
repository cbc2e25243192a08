// Initialisers (progressive fill, strings, two dimensions), sizeof, whole-array assignment.
native rep(v);
new g[5] = {1, 2, ...}
new tbl[3][2] = {{1, 2}, {3, 4}, {5, 6}}
new down[4] = {10, 9, ...}
new same[3] = {4, ...}
public test() {
    new a[4], s = 0
    for (new i = 0; i < sizeof g; i++) s += g[i]
    rep(s)                                              // expect: 15
    rep(sizeof g)                                       // expect: 5
    rep(a[3])                                           // expect: 0
    new d[6] = {10, 9, ...}
    rep(d[5])                                           // expect: 5
    rep(down[3] + same[2])                              // expect: 11
    rep(tbl[2][1] + sizeof tbl * 10 + sizeof tbl[] * 100) // expect: 236
    new str[] = "abc"
    rep(sizeof str)                                     // expect: 4
    rep(str[1])                                         // expect: 98
    new row = 1, col = 0
    rep(tbl[row][col])                                  // expect: 3
    tbl[row][col] = 30
    tbl[row][col] += 3
    rep(tbl[1][0])                                      // expect: 33
    new local[2][2] = {{1, 2}, {3, 4}}
    rep(local[row][1])                                  // expect: 4
    new copy[5]
    copy = g
    rep(copy[4])                                        // expect: 5
    copy = {9, 8}
    rep(copy[0] + copy[1] + copy[2])                    // expect: 20
    new text[8] = "hi"
    text = "hey"
    rep(text[2])                                        // expect: 121
    rep(sizeof text)                                    // expect: 8
    new Float:unusedf[2]
    rep(unusedf[1])                                     // expect: 0
    new bytes = 10 char
    rep(bytes)                                          // expect: 3
}
