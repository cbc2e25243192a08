// The vs.1.1 toolchain on the film's largest shader (the 106-instruction fur shell): the CPU
// interpreter per vertex, and assembling and translating the whole text, which the device does
// once per shader at creation.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/vs11/assembler.h"
#include "gfx/vs11/glsl.h"
#include "gfx/vs11/interpreter.h"
#include "scene/shader_texts.h"

namespace ombrel::bench {
namespace {

using namespace ombrel::gfx;
using namespace ombrel::gfx::vs11;

Program ShellProgram() {
    Program program;
    std::string errors;
    if (FAILED(AssembleProgram(kShellShaderText, program, &errors))) std::abort();
    return program;
}

void BM_Vs11InterpretShellVertex(benchmark::State& state) {
    const Program program = ShellProgram();
    Vector4 constants[kConstCount] = {};
    constants[0] = {1, 0, 0, 0};
    constants[1] = {0, 1, 0, 0};
    constants[2] = {0, 0, 1, 0};
    constants[3] = {0, 0, 0, 1};
    constants[4] = {0, 0.5f, 1, 2};
    constants[5] = {0.1f, 0.5f, 32, 0};
    constants[6] = {0.8f, 0.6f, 0.4f, 1};
    constants[7] = {0, 0, 10, 1};
    for (int i = 0; i < 6; ++i) {
        constants[8 + 2 * i] = {float(i), 5, 3, 1};
        constants[9 + 2 * i] = {1, 1, 1, 0};
    }
    // A small grid of vertices so the loop does not see one input over and over.
    std::vector<std::array<Vector4, kInputCount>> vertices(256);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const float x = float(i % 16) / 16, y = float(i / 16) / 16;
        vertices[i] = {};
        vertices[i][0] = {x, y, 0, 1};
        vertices[i][1] = {0, 0, 1, 1};
        vertices[i][2] = {x, y, 0, 1};
    }
    Outputs out;
    size_t i = 0;
    for (auto _ : state) {
        Execute(program, vertices[i++ & 255].data(), constants, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Vs11InterpretShellVertex);

void BM_Vs11AssembleShell(benchmark::State& state) {
    std::vector<DWORD> tokens;
    for (auto _ : state) {
        AssembleShader(kShellShaderText, tokens, nullptr);
        benchmark::DoNotOptimize(tokens.data());
    }
}
BENCHMARK(BM_Vs11AssembleShell);

void BM_Vs11TranslateShell(benchmark::State& state) {
    const Program program = ShellProgram();
    for (auto _ : state) {
        std::string glsl = TranslateToGlsl(program);
        benchmark::DoNotOptimize(glsl.data());
    }
}
BENCHMARK(BM_Vs11TranslateShell);

}  // namespace
}  // namespace ombrel::bench
