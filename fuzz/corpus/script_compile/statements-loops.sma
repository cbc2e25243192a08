// while, do-while, for (declarations in the first part), continue, goto.
native rep(v);
public test() {
    new n = 0
    for (new i = 0; i < 10; i++) {
        if (i % 2) continue
        n += i
    }
    rep(n)            // expect: 20
    new j = 0
    do { j += 3; } while (j < 10)
    rep(j)            // expect: 12
    new w = 100
    while (w > 1) w /= 3
    rep(w)            // expect: 1
    new g = 0
again:
    g++
    if (g < 5) goto again
    rep(g)            // expect: 5
    new t = 0
    for (new a = 0; a < 3; a++)
        for (new b = 0; b < 3; b++)
            if (a != b) t += a * b
    rep(t)            // expect: 4
    new it = 0
    for (new x = 0, y = 10; x < y; x++, y--) it++
    rep(it)           // expect: 5
    // Locals declared inside a loop body are fresh (zero) on each pass, and break/continue
    // out of a block with locals keep the stack balanced.
    new sum = 0
    for (new i = 0; i < 4; i++) {
        new fresh
        new arr[3]
        fresh += i
        arr[1] += i
        if (i == 1) continue
        if (i == 3) break
        sum += fresh + arr[1]
    }
    rep(sum)          // expect: 4
    for (;;) {
        new q = 1
        if (q) break
    }
    new count = 0
    while (true) {
        if (++count > 2) break
    }
    rep(count)        // expect: 3
    {
        new inner = 7
        goto skip
    }
skip:
    rep(n)            // expect: 20
}
