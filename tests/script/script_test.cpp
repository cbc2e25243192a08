// Runs every script under tests/script/<feature>/. Expectations are comments in the script:
//   // expect: TEXT              the next line of output (rep(v) prints v; print and printf print)
//   // expect runtime error N    the call ends with run-time error N (the driver prints
//                                "runtime error N" as an output line)
//   // expect error NNN          a compile error with that number on this line; no image
//   // call: NAME [ARG...]       the calls to make, in order (default: main(), else test())
// Any *.inc file next to a script is put in the store under its own name, for #include.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "harness.h"

namespace ombrel::script::testing {
namespace {

namespace fs = std::filesystem;

// Output and run-time errors share one list because their order counts. A call holds the name
// first, then its arguments as text.
struct Expectations {
    std::vector<std::string> output;
    std::vector<std::pair<int, int>> errors;  // line, number
    std::vector<std::vector<std::string>> calls;
};

// The three expect forms exclude each other, so a line adds at most one expectation; a call is
// looked for separately. Lines count from 1, to match the diagnostics.
Expectations Parse(const std::string& source) {
    Expectations e;
    std::istringstream in(source);
    std::string line;
    const std::regex expect(R"(// expect: ?(.*)$)"), runtime(R"(// expect runtime error (\d+))"),
        error(R"(// expect error (\d+))"), call(R"(// call: (.*)$)");
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, expect)) e.output.push_back(m[1]);
        else if (std::regex_search(line, m, runtime)) e.output.push_back("runtime error " + m[1].str());
        else if (std::regex_search(line, m, error)) e.errors.emplace_back(number, std::stoi(m[1]));
        if (std::regex_search(line, m, call)) {
            std::istringstream words(m[1].str());
            std::vector<std::string> parts;
            for (std::string w; words >> w;) parts.push_back(w);
            // A call comment without words is dropped, so call[0] exists for each stored call.
            if (!parts.empty()) e.calls.push_back(parts);
        }
    }
    return e;
}

// The running script's output, which the natives append to, hangs off the machine.
std::string& Out(Machine* m) { return *static_cast<std::string*>(m->userData); }

// params[0] holds the size of the arguments in bytes, params[1] the first argument.
cell Rep(Machine* m, const cell* params) {
    Out(m) += std::to_string(params[1]) + "\n";
    return 0;
}

// Records its arguments and their count: "a b c ; n".
cell RepAll(Machine* m, const cell* params) {
    std::string line;
    // Four bytes an argument: a params[0] of 12 means three, so 7, 8 and 9 give "7 8 9 ; 3".
    for (int i = 1; i <= params[0] / 4; ++i) line += std::to_string(params[i]) + " ";
    Out(m) += line + "; " + std::to_string(params[0] / 4) + "\n";
    return 0;
}

// Adds no line end, unlike Rep; the script's text has to bring its own.
cell Print(Machine* m, const cell* params) {
    char text[1024];
    if (!ReadString(*m, params[1], text, sizeof text)) RaiseError(*m, Error::Native);
    Out(m) += text;
    return 0;
}

// Values after the format arrive as addresses in script memory, so %d prints the cell that
// params[next] refers to. With 50 in that cell, "%d%%" gives "50%".
cell Printf(Machine* m, const cell* params) {
    char format[1024];
    if (!ReadString(*m, params[1], format, sizeof format)) RaiseError(*m, Error::Native);
    int next = 2;
    for (const char* f = format; *f; ++f) {
        // A lone % at the end is printed as it is, which also keeps ++f from reaching the
        // terminator.
        if (*f != '%' || !f[1]) {
            Out(m) += *f;
            continue;
        }
        ++f;
        if (*f == '%') {
            Out(m) += '%';
            continue;
        }
        // Null once the arguments run out; the conversion then prints nothing.
        const cell* p = next <= params[0] / 4 ? Address(*m, params[next]) : nullptr;
        if (*f == 's') {
            char text[1024];
            if (p && ReadString(*m, params[next], text, sizeof text)) Out(m) += text;
        } else if (p && (*f == 'd' || *f == 'i')) {
            Out(m) += std::to_string(*p);
        } else if (p && *f == 'c') {
            Out(m) += char(*p);
        } else if (p && *f == 'x') {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", unsigned(*p));
            Out(m) += hex;
        }
        // An unknown letter uses up an argument too, though it prints nothing; %% takes none.
        ++next;
    }
    return 0;
}

// Aborts the call, as a native may.
cell Fail(Machine* m, const cell*) {
    RaiseError(*m, Error::Native);
    return 0;
}

// rep3 and repall can share a function because it takes its count from params[0].
const NativeEntry kNatives[] = {{"rep", Rep},       {"rep3", RepAll}, {"repall", RepAll}, {"print", Print},
                                {"printf", Printf}, {"fail", Fail},   {nullptr, nullptr}};

// Directory iteration has no specified order, so sorting keeps the tests in the same order from
// run to run.
std::vector<fs::path> Scripts() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(OMBREL_SCRIPT_TESTS_DIR))
        if (entry.path().extension() == ".sma") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScriptFile : public ::testing::TestWithParam<fs::path> {};

TEST_P(ScriptFile, BehavesAsItsCommentsSay) {
    const std::string source = ReadAll(GetParam());
    const Expectations expected = Parse(source);
    std::vector<std::pair<std::string, std::string>> includes;
    for (const auto& entry : fs::directory_iterator(GetParam().parent_path()))
        if (entry.path().extension() == ".inc") includes.emplace_back(entry.path().filename().string(), ReadAll(entry.path()));

    RecordingOutput output;
    LoadedScript script;
    const bool ok = CompileAndLoad(source, script, output, includes);
    std::vector<std::pair<int, int>> errors;
    for (const Diagnostic& d : output.diagnostics)
        if (d.kind != "warning") errors.emplace_back(d.line, d.number);
    // The lists are compared whole and in order, and Parse yields line order. One unannounced
    // error is enough to fail.
    std::sort(errors.begin(), errors.end());
    // A script that expects errors ends here; its output and call comments are not used.
    if (!expected.errors.empty()) {
        EXPECT_FALSE(ok) << "compiled, but errors were expected";
        EXPECT_EQ(errors, expected.errors) << Describe(output.diagnostics);
        return;
    }
    ASSERT_TRUE(ok) << Describe(output.diagnostics) << output.printed;
    EXPECT_TRUE(errors.empty()) << Describe(output.diagnostics);

    std::string out;
    // Out follows this pointer, so it must be set before the first call.
    script.machine.userData = &out;
    RegisterNatives(script.machine, kNatives);
    std::vector<std::vector<std::string>> calls = expected.calls;
    // test is chosen only when the script has such a public and no main entry; with both, main
    // runs.
    if (calls.empty()) calls.push_back({FindPublic(script.machine, "test") >= 0 && script.machine.mainEntry == 0xFFFFFFFFu ? "test" : "main"});
    for (const auto& call : calls) {
        const int index = call[0] == "main" ? kMainIndex : FindPublic(script.machine, call[0].c_str());
        ASSERT_TRUE(index == kMainIndex || index >= 0) << "no public " << call[0];
        std::vector<cell> args;
        for (size_t i = 1; i < call.size(); ++i) args.push_back(cell(std::stol(call[i])));
        cell result = 0;
        // The calls share one machine and memory block with no reload between them, and a run-time
        // error does not stop the calls after it.
        const Error err = Exec(script.machine, index, int(args.size()), args.data(), &result);
        // out may end in mid-line: after a print of "ab" this makes the single line "abruntime
        // error N".
        if (err != Error::None) out += "runtime error " + std::to_string(int(err)) + "\n";
    }
    std::vector<std::string> lines;
    std::istringstream in(out);
    // A final line end adds no empty line, but an empty line in the middle counts: "5\n\n7" is
    // three lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, expected.output);
}

std::string TestName(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = fs::relative(info.param, OMBREL_SCRIPT_TESTS_DIR).replace_extension().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFile, ::testing::ValuesIn(Scripts()), TestName);

}  // namespace
}  // namespace ombrel::script::testing
