// Indices are checked at run time, negative ones too; the next call runs normally.
// call: test 0
// call: test 1
// call: test 2
// call: test 3
// call: test 0
native rep(v);
new arr[4]
new grid[2][3]
public test(mode) {
    new i = mode == 1 ? 4 : -1
    if (mode == 1) rep(arr[i])
    if (mode == 2) rep(arr[i])
    if (mode == 3) rep(grid[1][i + 4])
    rep(mode)
}
// expect: 0
// expect runtime error 4
// expect runtime error 4
// expect runtime error 4
// expect: 0
