// The script machine against Lua 5.4 on the same three programs (an integer loop with a
// conditional, recursive fib, calls of a four-argument host function), and the compiler on a
// 300-line script against its 2 ms budget.

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "../tools/smallc/file_store.h"
#include "ratio_reporter.h"
#include "script/script.h"

namespace ombrel::bench {
namespace {

using script::cell;

constexpr int kLoopCount = 10'000'000;
// fib(27) is 196 418 and takes 635 621 calls of fib, so this measures mostly calls and returns.
constexpr int kFibN = 27;
constexpr int kNativeCalls = 1'000'000;

// fib is not public, so the host enters through fibo. With n = 4, loop adds 1 and 3 and subtracts
// 3 twice, giving -2.
const char* const kSmallPrograms = R"(
native four(a, b, c, d);
public loop(n) {
    new s = 0
    for (new i = 0; i < n; i++) {
        if (i & 1) s += i
        else s -= 3
    }
    return s
}
fib(n) {
    if (n < 2) return n
    return fib(n - 1) + fib(n - 2)
}
public fibo(n) return fib(n)
public natives(n) {
    for (new i = 0; i < n; i++) four(i, 2, 3, 4)
    return 0
}
)";

// Must do the same work as the script above. Lua's for includes its limit, hence n - 1, and &
// binds tighter than ~= there, unlike in C. The local four saves a global lookup on each call.
const char* const kLuaPrograms = R"(
function loop(n)
    local s = 0
    for i = 0, n - 1 do
        if i & 1 ~= 0 then s = s + i else s = s - 3 end
    end
    return s
end
local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end
function fibo(n) return fib(n) end
function natives(n)
    local four = four
    for i = 0, n - 1 do four(i, 2, 3, 4) end
    return 0
end
)";

// Arguments start at params[1]. For four(i, 2, 3, 4) the result is i - 2; LuaFour must keep the
// same arithmetic for the pair to stay comparable.
cell Four(script::Machine*, const cell* params) { return params[1] + params[4] - params[2] - params[3] - 1; }
int LuaFour(lua_State* L) {
    const lua_Integer v = lua_tointeger(L, 1) + lua_tointeger(L, 4) - lua_tointeger(L, 2) - lua_tointeger(L, 3) - 1;
    lua_pushinteger(L, v);
    return 1;
}

class Discard : public script::HostOutput {
public:
    void Diagnostic(const char*, int, int, const char*, int, const char*) override { ++errors; }
    void Print(const char*) override {}
    int errors = 0;
};

// The source goes into a store, Compile gets its name in argv, and the image is looked up under
// the same base name with .amx. The store is new for each call, so an image found there comes from
// this compile. An empty vector means none was stored.
std::vector<uint8_t> CompileToImage(const std::string& source) {
    smallc::FileStore store;
    Discard output;
    store.Put("SmallScript.sma", source);
    const char* argv[] = {"proggie", "SmallScript.sma"};
    script::Compile(2, argv, store, output);
    const smallc::StoredFile* image = store.Find("SmallScript.amx");
    return image ? image->data : std::vector<uint8_t>{};
}

// A loaded machine ready for calls; ok stays false if a step fails, and Call then reports it. Init
// is handed the address of block's memory, so block must not be resized afterwards.
struct SmallFixture {
    std::vector<cell> block;
    script::Machine machine;
    bool ok = false;
    SmallFixture() {
        const std::vector<uint8_t> image = CompileToImage(kSmallPrograms);
        uint32_t memory = 0;
        if (!script::ImageMemorySize(image.data(), image.size(), &memory)) return;
        // Rounds the byte count up to whole four-byte cells: 1001 bytes give 251 cells, or 1004
        // bytes. The copy below needs memory to be at least image.size().
        block.assign(memory / 4 + 1, 0);
        std::memcpy(block.data(), image.data(), image.size());
        const script::NativeEntry natives[] = {{"four", Four}, {nullptr, nullptr}};
        ok = script::Init(machine, block.data(), memory) == script::Error::None &&
             script::RegisterNatives(machine, natives) == script::Error::None;
    }
    // The lookup by name is part of the timed call, as lua_getglobal is on the Lua side. An error
    // marks the run as failed, so RatioReporter keeps no time for it.
    cell Call(const char* name, cell arg, benchmark::State& state) {
        cell result = 0;
        if (!ok || script::Exec(machine, script::FindPublic(machine, name), 1, &arg, &result) != script::Error::None)
            state.SkipWithError("script call failed");
        return result;
    }
};

struct LuaFixture {
    lua_State* L = luaL_newstate();
    bool ok = false;
    LuaFixture() {
        luaL_openlibs(L);
        lua_register(L, "four", LuaFour);
        // Running the chunk once defines loop, fibo and natives as globals for Call to find.
        ok = luaL_dostring(L, kLuaPrograms) == LUA_OK;
    }
    ~LuaFixture() { lua_close(L); }
    lua_Integer Call(const char* name, lua_Integer arg, benchmark::State& state) {
        lua_getglobal(L, name);
        lua_pushinteger(L, arg);
        if (!ok || lua_pcall(L, 1, 1, 0) != LUA_OK) {
            state.SkipWithError("lua call failed");
            // Clears the error message after a failed lua_pcall, or the function and argument
            // still waiting when ok was false.
            lua_settop(L, 0);
            return 0;
        }
        const lua_Integer v = lua_tointeger(L, -1);
        // Keeps the stack level between iterations; results left behind would pile up.
        lua_pop(L, 1);
        return v;
    }
};

// One machine, built at the first call, serves the three Small benchmarks. The programs keep no
// globals, so one run leaves nothing behind for the next.
SmallFixture& Small() {
    static SmallFixture fixture;
    return fixture;
}
LuaFixture& Lua() {
    static LuaFixture fixture;
    return fixture;
}

void BM_SmallLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Small().Call("loop", kLoopCount, state));
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}
void BM_LuaLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Lua().Call("loop", kLoopCount, state));
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}
void BM_SmallFib27(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Small().Call("fibo", kFibN, state));
}
void BM_LuaFib27(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Lua().Call("fibo", kFibN, state));
}
void BM_SmallNativeCalls(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Small().Call("natives", kNativeCalls, state));
    state.SetItemsProcessed(state.iterations() * kNativeCalls);
}
void BM_LuaNativeCalls(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Lua().Call("natives", kNativeCalls, state));
    state.SetItemsProcessed(state.iterations() * kNativeCalls);
}
BENCHMARK(BM_SmallLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallNativeCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaNativeCalls)->Unit(benchmark::kMillisecond);

// A particle-style script of 300 lines: the host's declarations, helpers with loops, switches,
// arrays and defaults, and a shader calling them.
std::string ThreeHundredLines() {
    // The header has 7 lines and each helper 13, so the loop stops at 21 helpers and 280 lines.
    // The shader adds 2 lines, 21 calls and 3 closing lines: 306 in all. Keep the 7 and 13 in step
    // with the text.
    std::string s =
        "const PDPoint = 0;\nconst PDBox = 4;\n"
        "native pSize(x,y=1000,z=1000);\nnative pSource(rate,type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
        "native pMove();\nnew table[8] = {1, 2, ...}\nnew state\n";
    int lines = 7, n = 0;
    while (lines < 270) {
        const std::string f = "helper" + std::to_string(n++);
        s += f + "(v, w = 10) {\n"
                 "    new acc = 0, tmp[4]\n"
                 "    for (new i = 0; i < w; i++) {\n"
                 "        switch (i % 4) {\n"
                 "            case 0: acc += v * i\n"
                 "            case 1, 2: acc -= table[i % 8]\n"
                 "            default: tmp[i % 4] = acc >> 1\n"
                 "        }\n"
                 "    }\n"
                 "    if (acc > 1000 && v < 5 || acc == -1) acc = acc / 3 % 7\n"
                 "    while (acc > 100) acc -= 17\n"
                 "    return acc + tmp[3] + state\n"
                 "}\n";
        lines += 13;
    }
    s += "public shader(x, y, z, t) {\n    state++\n";
    for (int i = 0; i < n; ++i) s += "    pSize(helper" + std::to_string(i) + "(x))\n";
    s += "    pSource(4000, PDBox, x, y, z)\n    pMove()\n}\n";
    return s;
}

void BM_Compile300Lines(benchmark::State& state) {
    const std::string source = ThreeHundredLines();
    for (auto _ : state) {
        const std::vector<uint8_t> image = CompileToImage(source);
        if (image.empty()) state.SkipWithError("compile failed");
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["lines"] = double(std::count(source.begin(), source.end(), '\n'));
}
BENCHMARK(BM_Compile300Lines)->Unit(benchmark::kMicrosecond);

// The compile budget as a benchmark of its own, so the report can show the ratio.
void BM_CompileBudget2ms(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.002);
}
// Does no work and reports 2 ms per iteration by hand. The fixed count of 10 stops the library
// from repeating it to fill its minimum time.
BENCHMARK(BM_CompileBudget2ms)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

// The initializer registers the pairs before main runs; a goal of 1.0 means no slower than the
// limit.
const bool kRatios = [] {
    AddRatio({"BM_SmallLoop", "BM_LuaLoop", 1.0, "script loop 10^7 / Lua 5.4"});
    AddRatio({"BM_SmallFib27", "BM_LuaFib27", 1.0, "script fib(27) / Lua 5.4"});
    AddRatio({"BM_SmallNativeCalls", "BM_LuaNativeCalls", 1.0, "script 10^6 native calls / Lua 5.4"});
    // Iterations and UseManualTime add to the reported name, so both suffixes must be spelled out
    // here; a name that does not match drops the pair without a message.
    AddRatio({"BM_Compile300Lines", "BM_CompileBudget2ms/iterations:10/manual_time", 1.0,
              "compile 300 lines / 2 ms budget"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
