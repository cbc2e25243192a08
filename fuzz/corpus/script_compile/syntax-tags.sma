// Tags are accepted and change no value; defined tells whether a name exists.
native rep(v);
new bool:flag = true
new Float:unusedf
const Float:SCALE = 1000
bool:positive(v) return v > 0
public test() {
    rep(flag)                     // expect: 1
    rep(_:flag + 1)               // expect: 2
    rep(defined flag)             // expect: 1
    rep(defined nothing_here)     // expect: 0
    new bool:b = 3 > 2
    rep(b)                        // expect: 1
    rep(positive(-4))             // expect: 0
    rep(flag ? SCALE:unusedf)     // expect: 1000
    rep(tagof(Float:) == tagof(Float:)) // expect: 1
}
