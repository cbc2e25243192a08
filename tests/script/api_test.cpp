// The host's side of the engine: the particle declarations with recording natives, image checks
// at load time, the instruction budget and the errors Exec reports.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>

#include "harness.h"
#include "particles/particle_script.h"
#include "script/disasm.h"
#include "script/image.h"
#include "script/opcodes.h"

namespace ombrel::script::testing {
namespace {

// Stores the low byte first, as the image headers and code cells are read: 0x12345678 becomes 78
// 56 34 12. The caller must make sure that four bytes exist at `at`.
void WriteU32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}

// A name's position is its index as a Record template argument, so reordering the list breaks the
// Record<10> used for pMove further down.
const char* const kParticleNames[] = {
    "pColor",         "pColorD",         "pSize",         "pSizeD",        "pSource",         "pVelocity",
    "pVelocityD",     "pGravity",        "pKillOld",      "pBounce",       "pMove",           "pAvoid",
    "pCopyVertexB",   "pDamping",        "pExplosion",    "pFollow",       "pGravitate",      "pJet",
    "pMatchVelocity", "pOrbitLine",      "pOrbitPoint",   "pRandomAccel",  "pRandomDisplace", "pRandomVelocity",
    "pRestore",       "pShade",          "pSink",         "pSinkVelocity", "pSpeedLimit",     "pTargetColor",
    "pTargetSize",    "pTargetVelocity", "pVertex",       "pVortex",       "pStartingAge",    "pTimeStep",
    "pVertexB",       "pVertexBD",       "pVertexBTracks"};
constexpr int kParticleNatives = int(sizeof kParticleNames / sizeof kParticleNames[0]);

// The byte count is kept beside the arguments so that a test also pins what the machine puts in
// params[0].
struct Call {
    std::string name;
    cell bytes;
    std::vector<cell> args;
    bool operator==(const Call&) const = default;
};
using CallLog = std::vector<Call>;

// One recorder per native, so each knows its own name.
template <int N>
cell Record(Machine* m, const cell* params) {
    // The cast is unchecked: userData must point to a CallLog before Exec runs a script that calls
    // a native.
    auto& log = *static_cast<CallLog*>(m->userData);
    // params[0] is the size of the arguments in bytes and the arguments start at params[1]. With
    // 44 bytes and 4-byte cells, 44 / 4 = 11 values are copied.
    log.push_back({kParticleNames[N], params[0], std::vector<cell>(params + 1, params + 1 + params[0] / 4)});
    return 0;
}

// Expands to one row for each index, pairing the name with its own recorder, and closes with a
// null row that marks the end for a caller who passes no count.
template <int... N>
std::vector<NativeEntry> ParticleTable(std::integer_sequence<int, N...>) {
    return {{kParticleNames[N], &Record<N>}..., {nullptr, nullptr}};
}

TEST(ParticleScript, NativesReceiveEveryDeclaredArgumentWithDefaultsFilledIn) {
    const std::string script = std::string(particleDeclarationText()) +
                               "public shader(x, y, z, t)\n"
                               "{\n"
                               "    pTimeStep(500)\n"
                               "    pSource(4000, PDPoint, 0, 0, 0)\n"
                               "    pSize(500)\n"
                               "    pColor(x, y, z)\n"
                               "    pVelocityD(PDTriangle, 0, 0, 0, 1000, 0, 0, 0, 0, 1000)\n"
                               "    pKillOld(t / 1000, _)\n"
                               "    pVertexBTracks()\n"
                               "    pMove()\n"
                               "}\n";
    smallc::FileStore store;
    RecordingOutput output;
    LoadedScript loaded;
    ASSERT_TRUE(CompileAndLoad(script, loaded, output, {}, &store)) << Describe(output.diagnostics);
    EXPECT_EQ(store.Count(), 0u) << "the host empties the store after a successful compile";
    const std::vector<NativeEntry> table = ParticleTable(std::make_integer_sequence<int, kParticleNatives>());
    // The count of -1 makes registration read up to the null row.
    ASSERT_EQ(RegisterNatives(loaded.machine, table.data(), -1), Error::None);
    const int shader = FindPublic(loaded.machine, "shader");
    ASSERT_GE(shader, 0);
    // A native is declared in the script but is not a public, so it cannot be found as an entry
    // point.
    EXPECT_EQ(FindPublic(loaded.machine, "pSize"), -1);

    CallLog log;
    loaded.machine.userData = &log;
    // The host passes thousandths: position (1.2345, 0, -0.5), time 10.5.
    const cell args[] = {1234, 0, -500, 10500};
    // Starts at -1 so that the 0 below proves Exec wrote it; shader has no return statement and
    // yields 0.
    cell result = -1;
    ASSERT_EQ(Exec(loaded.machine, shader, 4, args, &result), Error::None);
    EXPECT_EQ(result, 0);
    // Missing arguments are filled in at the call. pSource is given five and gets six defaults, 11
    // cells or 44 bytes; pSize(500) gains two values of 1000; `_` asks for the default in place,
    // here 0. t / 1000 is whole-number division, so 10500 gives 10.
    const CallLog expected = {
        {"pTimeStep", 4, {500}},
        {"pSource", 44, {4000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"pSize", 12, {500, 1000, 1000}},
        {"pColor", 16, {1234, 0, -500, 1000}},
        {"pVelocityD", 40, {2, 0, 0, 0, 1000, 0, 0, 0, 0, 1000}},
        {"pKillOld", 8, {10, 0}},
        {"pVertexBTracks", 4, {1}},
        {"pMove", 0, {}},
    };
    EXPECT_EQ(log, expected);
}

TEST(ParticleScript, UnusedNativesNeedNoRegistrationAndMissingShaderIsNotFound) {
    LoadedScript loaded;
    RecordingOutput output;
    ASSERT_TRUE(CompileAndLoad(std::string(particleDeclarationText()) + "public other() pMove()\n", loaded, output));
    EXPECT_EQ(FindPublic(loaded.machine, "shader"), -1);
    EXPECT_EQ(RegisterNatives(loaded.machine, nullptr), Error::NotFound);  // pMove is used
    // One row is enough although the script declares all 39 natives, because the others are not
    // called.
    const NativeEntry one[] = {{"pMove", &Record<10>}, {nullptr, nullptr}};
    EXPECT_EQ(RegisterNatives(loaded.machine, one), Error::None);
}

TEST(ParticleScript, SyntaxErrorReportsALocatedDiagnosticAndWritesNoImage) {
    smallc::FileStore store;
    RecordingOutput output;
    LoadedScript loaded;
    const std::string script =
        std::string(particleDeclarationText()) + "public shader(x, y, z, t)\n{\n    pSize(500;\n}\n";
    EXPECT_FALSE(CompileAndLoad(script, loaded, output, {}, &store));
    // The store would hold the image under this name after a successful compile.
    EXPECT_EQ(store.Find("SmallScript.amx"), nullptr);
    ASSERT_FALSE(output.diagnostics.empty());
    const Diagnostic& d = output.diagnostics[0];
    EXPECT_EQ(d.file, "SmallScript.sma");
    EXPECT_EQ(d.line, 55);  // 11 constants, 39 natives, 2 empty lines, then the script's third line
    EXPECT_EQ(d.kind, "error");
    char location[256];
    // Equal first and last lines print as one number, different ones as a range, and the error
    // number is padded to three digits.
    EXPECT_STREQ(FormatLocation(location, sizeof location, "SmallScript.sma", 55, 55, "error", 1),
                 "SmallScript.sma(55) error [001]: ");
    EXPECT_STREQ(FormatLocation(location, sizeof location, "a.sma", 3, 5, "warning", 217),
                 "a.sma(3 -- 5) warning [217]: ");
}

// ---------------------------------------------------------------------------------------------
// Loading and running

class Machines : public ::testing::Test {
protected:
    // Returns an empty vector when the compile fails. The expectation records the failure but does
    // not stop the calling test, so the caller still has to check that the load works.
    std::vector<uint8_t> Image(const std::string& source) {
        smallc::FileStore store;
        RecordingOutput output;
        store.Put("t.sma", source);
        const char* argv[] = {"proggie", "t.sma"};
        EXPECT_EQ(Compile(2, argv, store, output), CompileResult::Ok) << Describe(output.diagnostics);
        const smallc::StoredFile* image = store.Find("t.amx");
        return image ? image->data : std::vector<uint8_t>{};
    }
    // Loads `image` into a fresh block of the size it asks for.
    Error Load(const std::vector<uint8_t>& image) {
        uint32_t memory = 0;
        // The size comes from the image header, which some tests corrupt. The cap of 16 MiB keeps
        // a wild value from causing a huge allocation and reports it as a format error.
        if (!ImageMemorySize(image.data(), image.size(), &memory) || memory > (1u << 24)) return Error::Format;
        // Sized for the larger of the two, so the copy fits even if the header claims less memory
        // than the image has bytes. The division rounds down and the + 1 makes up for it: 10 bytes
        // give 3 cells, or 12 bytes.
        block_.assign(std::max<size_t>(memory, image.size()) / 4 + 1, 0);
        std::memcpy(block_.data(), image.data(), image.size());
        // Passes the size the header claims, not the size of the block, so Init judges the image
        // by its own figures.
        return Init(machine_, block_.data(), memory);
    }
    // A member, so the memory outlives Load while machine_ runs on it. Cells rather than bytes
    // give it the alignment that the code and data need.
    std::vector<cell> block_;
    Machine machine_;
};

// total is global and keeps its value between calls, so a second spin adds to what the first one
// left. main yields 6: a[2] is zero and sum3 gives 1 + 2 + 3.
const char* const kLoopScript =
    "native rep(v);\n"
    "new total\n"
    "public spin(n) { for (new i = 0; i < n; i++) total += i; return total; }\n"
    "public forever() { for (;;) {} }\n"
    "public recurse(n) return recurse(n + 1)\n"
    "main() { new a[3]; return a[2] + sum3(1, 2, 3); }\n"
    "sum3(a, b, c) return a + b + c\n";

TEST_F(Machines, ExecReportsBadCallsAndRecoversAfterErrors) {
    Machine blank;
    EXPECT_EQ(Exec(blank, 0, 0, nullptr, nullptr), Error::Init);
    ASSERT_EQ(Load(Image(kLoopScript)), Error::None);
    cell result = 0;
    EXPECT_EQ(Exec(machine_, kMainIndex, 0, nullptr, &result), Error::None);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(Exec(machine_, 99, 0, nullptr, &result), Error::Index);
    const cell many[65] = {};
    EXPECT_EQ(Exec(machine_, 0, 65, many, &result), Error::Params);

    const int spin = FindPublic(machine_, "spin"), forever = FindPublic(machine_, "forever");
    const int recurse = FindPublic(machine_, "recurse");
    // The test has set no step limit yet, so the endless recursion has to be stopped by the stack
    // check.
    EXPECT_EQ(Exec(machine_, recurse, 1, many, &result), Error::StackError);
    machine_.stepLimit = 1000;
    EXPECT_EQ(Exec(machine_, forever, 0, nullptr, &result), Error::StepLimit);
    const cell ten = 10;
    // The run before used up its 1000 steps, yet this one finishes: the budget starts afresh with
    // each Exec. The result is 0 + 1 + ... + 9 = 45, since total was still zero.
    EXPECT_EQ(Exec(machine_, spin, 1, &ten, &result), Error::None);
    EXPECT_EQ(result, 45);
    const cell huge = 100000;
    EXPECT_EQ(Exec(machine_, spin, 1, &huge, &result), Error::StepLimit);
    machine_.stepLimit = 0;
    // Zero does not mean a budget of no steps. The result is not compared, because the interrupted
    // run above has already added to total.
    EXPECT_EQ(Exec(machine_, spin, 1, &ten, &result), Error::None);
}

TEST_F(Machines, InitRejectsCorruptImages) {
    const std::vector<uint8_t> good = Image(kLoopScript);
    ASSERT_EQ(Load(good), Error::None);
    auto get = [&](uint32_t at) {
        // The top byte is widened to unsigned before the shift; as a signed int, a value of 128 or
        // more would be shifted into the sign bit.
        return uint32_t(good[at]) | good[at + 1] << 8 | good[at + 2] << 16 | uint32_t(good[at + 3]) << 24;
    };
    const uint32_t code = get(kHdrCodeOffset), codeSize = get(kHdrCodeSize), data = get(kHdrDataOffset);
    // The first jump and call in the code, to point elsewhere.
    uint32_t jump = 0, call = 0, sysreq = 0;
    // Steps from instruction to instruction, an opcode cell followed by its operands, so an
    // operand that happens to equal an opcode is not mistaken for one. One operand means a step of
    // 8 bytes. The opcode indexes the table unchecked, which works because `good` has already
    // passed Init.
    for (uint32_t at = code; at < code + codeSize;) {
        const int32_t op = int32_t(get(at));
        if (op == int32_t(Op::JUMP) && !jump) jump = at;
        if (op == int32_t(Op::CALL) && !call) call = at;
        if (op == int32_t(Op::SYSREQ) && !sysreq) sysreq = at;
        at += 4 * (1 + uint32_t(kOpOperands[op]));
    }
    // Zero stands for not found. Without this check the cases below would patch the header at
    // offset 4 instead of an operand.
    ASSERT_TRUE(jump && call);
    struct Case {
        const char* what;
        uint32_t at, value;
        Error error;
    };
    // Each case overwrites one 32-bit cell in a fresh copy of the good image, so the expected
    // error has one cause. Call targets count in cells from the start of the code: for a call 40
    // bytes in, the opcode is cell 10 and its operand cell 11, which is no place to start an
    // instruction.
    const Case cases[] = {
        {"magic", kHdrMagic, 0x12345678, Error::Format},
        {"version", kHdrVersion, 99, Error::Version},
        {"length beyond memory", kHdrLength, 0x10000000, Error::Memory},
        {"misaligned code", kHdrCodeOffset, code + 2, Error::Format},
        {"code past the image", kHdrCodeSize, 0x100000, Error::Format},
        {"publics past the image", kHdrPublicCount, 0x1000000, Error::Format},
        {"name outside the table", kHdrPublicsOffset + 4, 0xFFFF, Error::Format},
        {"main not an instruction", kHdrMainEntry, 0x7FFFFFFF, Error::Format},
        {"unknown opcode", code + 4, 0x7FFF, Error::Format},
        {"first cell not HALT", code, uint32_t(Op::NOP), Error::Format},
        {"jump outside the code", jump + 4, 0x40000000, Error::Format},
        {"jump into an operand", jump + 4, 1, Error::Format},
        {"call into an operand", call + 4, (call - code) / 4 + 1, Error::Format},
        {"code runs off its end", data - 4, uint32_t(Op::NOP), Error::Format},
        {"memory not in whole cells", kHdrMemorySize, get(kHdrMemorySize) - 2, Error::Format},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        WriteU32(bad, c.at, c.value);
        EXPECT_EQ(Load(bad), c.error) << c.what;
    }
    // The instruction budget and the loader together: any one-byte change either fails to load or
    // runs to some end.
    std::mt19937 random(7);
    // The fixed seed gives the same 3000 changes on every run, so a failure can be repeated.
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bad = good;
        // The mask lies between 1 and 255 and is never zero, so the byte does change.
        bad[random() % bad.size()] ^= uint8_t(1 + random() % 255);
        if (Load(bad) != Error::None) continue;
        machine_.stepLimit = 10000;
        const cell args[2] = {3, 4};
        // Results are ignored on purpose: an altered program may end in any error, as long as Exec
        // returns.
        for (int p = 0; p < PublicCount(machine_); ++p) Exec(machine_, p, 1, args, nullptr);
        Exec(machine_, kMainIndex, 0, nullptr, nullptr);
    }
}

TEST_F(Machines, HandMadeImagesThatLoopOrMisalignRunOutOrFail) {
    // A loop made of a return to a pushed address (no jump, no call) still has a budget.
    ImageParts loop;
    // Builds a call frame by hand: an argument size of 0, then return address 1. PROC saves the
    // frame, and RETN restores it and goes back to cell 1, where the pushes start again. The stack
    // is level after each round, so it cannot run out and end the loop.
    loop.code = {cell(Op::HALT), cell(Op::PUSH_C), 0, cell(Op::PUSH_C), 1, cell(Op::PROC), cell(Op::RETN)};
    loop.publics.push_back({"spin", 1});
    ASSERT_EQ(Load(BuildImage(loop)), Error::None);
    machine_.stepLimit = 500;
    EXPECT_EQ(Exec(machine_, 0, 0, nullptr, nullptr), Error::StepLimit);
    // A caller's saved frame pointer forged off the cell grid is refused when the caller returns.
    ImageParts skew;
    // Counting HALT as cell 0, the public starts at cell 1 and calls cell 6. The callee loads the
    // frame pointer saved at its frame's offset 0, lowers it by 2, half a cell, and stores it
    // back. Its own RETN restores that value, and the caller's RETN in cell 5 then works from a
    // misaligned frame.
    skew.code = {cell(Op::HALT),
                 cell(Op::PROC),
                 cell(Op::CALL),
                 6,
                 0,
                 cell(Op::RETN),
                 cell(Op::PROC),
                 cell(Op::LOAD_S),
                 0,
                 cell(Op::ADD_C),
                 -2,
                 cell(Op::STOR_S),
                 0,
                 cell(Op::RETN)};
    skew.publics.push_back({"skew", 1});
    ASSERT_EQ(Load(BuildImage(skew)), Error::None);
    EXPECT_EQ(Exec(machine_, 0, 0, nullptr, nullptr), Error::StackLow);
}

TEST_F(Machines, CountingLoopTestsOnceAPassWithAFusedCompare) {
    // White-box: `for (i = 0; i < n; i++)` keeps its test after the body, as one compare-and-jump.
    const std::vector<uint8_t> image =
        Image("public spin(n) { new s; for (new i = 0; i < n; i++) s += i; return s; }\n");
    const std::string listing = Disassemble(image.data(), image.size());
    EXPECT_NE(listing.find("JLT_S"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("JZER"), std::string::npos) << listing;
    // The two spaces matter: a bare "LT_S" would also match inside JLT_S, which the listing must
    // contain.
    EXPECT_EQ(listing.find("  LT_S"), std::string::npos) << listing;
}

}  // namespace
}  // namespace ombrel::script::testing
