// Two inputs in one target. Bytes starting with 0xFF are a DWORD stream for the decoder, read
// with the length-aware decode so nothing past the input is touched, and again from a bare
// pointer into a copy that ends with an end token. Anything else is shader text: it must
// assemble or fail cleanly, and what assembles must decode back to the same program, run and
// translate, and disassemble to text that assembles to the same program again.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/vs11/assembler.h"
#include "gfx/vs11/glsl.h"
#include "gfx/vs11/interpreter.h"
#include "gfx/vs11/program.h"

using namespace ombrel::gfx;
using namespace ombrel::gfx::vs11;

namespace {

void FuzzTokens(const uint8_t* data, size_t size) {
    std::vector<DWORD> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
    Program program;
    std::string error;
    if (SUCCEEDED(DecodeShader(tokens.data(), tokens.size(), program, &error))) {
        Outputs out;
        const ombrel::Vector4 zeros[kConstCount] = {};
        Execute(program, zeros, zeros, out);
        (void)TranslateToGlsl(program);
    } else if (error.empty()) {
        std::abort();  // every failure explains itself
    }
    tokens.push_back(kEndToken);
    (void)DecodeShader(tokens.data(), program, &error);
}

void FuzzText(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<DWORD> tokens;
    std::string errors;
    if (FAILED(AssembleShader(text, tokens, &errors))) {
        if (errors.empty() || !tokens.empty()) std::abort();
        return;
    }
    Program program;
    if (FAILED(DecodeShader(tokens.data(), tokens.size(), program, &errors))) std::abort();
    Program direct;
    if (FAILED(AssembleProgram(text, direct, &errors)) || !(direct == program)) std::abort();
    if (EncodeShader(program) != tokens) std::abort();
    // Cut before the end token, the stream must be refused.
    if (SUCCEEDED(DecodeShader(tokens.data(), tokens.size() - 1, direct, &errors))) std::abort();

    Program again;
    if (FAILED(AssembleProgram(Disassemble(program), again, &errors)) || !(again == program)) std::abort();

    Outputs out;
    const ombrel::Vector4 zeros[kConstCount] = {};
    Execute(program, zeros, zeros, out);
    if (TranslateToGlsl(program).find("void vs11_main(") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 0xFF)
        FuzzTokens(data + 1, size - 1);
    else
        FuzzText(data, size);
    return 0;
}
