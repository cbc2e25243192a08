// Reference and array parameters, literal array arguments, variable arguments.
native rep(v);
swap(&a, &b) { new t = a; a = b; b = t; }
fill(arr[], n, v) { for (new i = 0; i < n; i++) arr[i] = v; }
total(const arr[], n) { new s = 0; for (new i = 0; i < n; i++) s += arr[i]; return s; }
inc(&v) v++
sum(...) {
    new s = 0
    for (new i = 0; i < numargs(); i++) s += getarg(i)
    return s
}
zero(...) {
    for (new i = 0; i < numargs(); i++) setarg(i, _, 0)
}
rowSum(const m[][], row, cols) {
    new s = 0
    for (new i = 0; i < cols; i++) s += m[row][i]
    return s
}
public test() {
    new x = 1, y = 2
    swap(x, y)
    rep(x * 10 + y)          // expect: 21
    new buf[3]
    fill(buf, 3, 7)
    rep(total(buf, 3))       // expect: 21
    new m[2] = {5, 6}
    swap(m[0], m[1])
    rep(m[0])                // expect: 6
    rep(total({1, 2, 3}, 3)) // expect: 6
    new i = 0
    inc(m[i + 1])
    rep(m[1])                // expect: 6
    rep(sum(1, 2, x, y + 1)) // expect: 7
    zero(x, y)
    rep(x + y)               // expect: 0
    new grid[2][3] = {{1, 2, 3}, {4, 5, 6}}
    rep(rowSum(grid, 1, 3))  // expect: 15
    rep(total(grid[0], 3))   // expect: 6
}
