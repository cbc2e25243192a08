/*
 * Turns vs.1.1 assembly text into a Program or a token stream. The text is cut into lines, a line
 * into a mnemonic and operands, and an operand is read left to right by its own small parser. A
 * bad instruction adds a message and reading goes on, so one pass can report several mistakes.
 * Only a text without such messages reaches ValidateProgram, together with the source line of each
 * instruction. On failure the program comes back empty.
 */
#include "gfx/vs11/assembler.h"

#include <algorithm>
#include <string>

namespace ombrel::gfx::vs11 {
namespace {

// These helpers handle ASCII only, so results do not depend on the locale and bytes above 127 are
// harmless. Newline is left out because the text is split at newlines beforehand.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string Lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

// Operand text inside messages, cut short so a hostile line cannot make a huge message.
std::string Quote(std::string_view s) {
    constexpr size_t kMaxQuoted = 40;
    std::string out = "'";
    out += s.substr(0, kMaxQuoted);
    if (s.size() > kMaxQuoted) out += "...";
    return out + "'";
}

// Reads the lower-cased text of one operand left to right; every failure leaves a message.
class OperandParser {
public:
    // Lower-casing keeps the length, so pos_ indexes both strings and messages can quote the
    // user's spelling. original_ is only a view, so the text it points to must outlive the parser.
    explicit OperandParser(std::string_view original) : original_(original), text_(Lowered(original)) {}

    bool ParseDestination(Opcode op, Destination& d, std::string& error) {
        if (Peek() == '-') return Error(error, "a destination cannot be negated: " + Quote(original_));
        // The register syntax is shared with sources, so it is read into a temporary Source from
        // which only the file and index are kept.
        Source reg;
        if (!ParseRegister(reg, error)) return false;
        if (reg.relative) return Error(error, "a destination cannot be addressed through a0: " + Quote(original_));
        d.file = reg.file;
        d.index = reg.index;
        d.mask = DefaultMask(op, reg.file);
        if (Peek() == '.') {
            ++pos_;
            uint8_t mask = 0;
            int last = -1;
            const size_t start = pos_;
            while (pos_ < text_.size() && Component(text_[pos_]) >= 0) {
                const int k = Component(text_[pos_++]);
                // Components must strictly rise, which also rules out repeats: .xz gives the mask
                // 1 | 4 = 5, while .zx and .xx are errors.
                if (k <= last) return Error(error, "bad write mask " + Quote(original_) + ": components out of order");
                last = k;
                mask = uint8_t(mask | (1 << k));
            }
            if (pos_ == start) return Error(error, "bad write mask in " + Quote(original_));
            d.mask = mask;
        }
        return AtEnd(error);
    }

    bool ParseSource(Source& s, std::string& error) {
        if (Peek() == '-') {
            s.negate = true;
            ++pos_;
            SkipSpace();
        }
        if (!ParseRegister(s, error)) return false;
        // Without a suffix the swizzle stays as the caller's Source had it.
        if (Peek() == '.') {
            ++pos_;
            int components[4];
            int n = 0;
            while (pos_ < text_.size() && Component(text_[pos_]) >= 0) {
                if (n == 4) return Error(error, "bad swizzle in " + Quote(original_) + ": more than four components");
                components[n++] = Component(text_[pos_++]);
            }
            if (n == 0) return Error(error, "bad swizzle in " + Quote(original_));
            s.swizzle = 0;
            // Packs two bits per component, x lowest, and repeats the last one given. For .xy the
            // components are 0, 1, 1, 1, giving 4 + 16 + 64 = 0x54.
            for (int k = 0; k < 4; ++k) s.swizzle = uint8_t(s.swizzle | components[k < n ? k : n - 1] << (2 * k));
        }
        return AtEnd(error);
    }

private:
    static int Component(char c) {
        switch (c) {
            case 'x':
                return 0;
            case 'y':
                return 1;
            case 'z':
                return 2;
            case 'w':
                return 3;
            default:
                return -1;
        }
    }

    // The mask used when none is written. The address, fog and point size registers get x alone;
    // an instruction with a row count gets one component per row, so three rows give (1 << 3) - 1
    // = 7, or xyz.
    static uint8_t DefaultMask(Opcode op, RegisterFile file) {
        if (file == RegisterFile::Address || file == RegisterFile::Fog || file == RegisterFile::PointSize)
            return kMaskX;
        if (const int rows = Shape(op).rows) return uint8_t((1 << rows) - 1);
        return kMaskAll;
    }

    // Yields a zero character at the end, so callers can compare without a bounds check.
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void SkipSpace() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    }
    // Consumes the word only if it is next, so a failed try leaves the position for the next
    // candidate. It tests a prefix; leftover characters are caught later by AtEnd.
    bool Match(std::string_view word) {
        if (text_.compare(pos_, word.size(), word) != 0) return false;
        pos_ += word.size();
        return true;
    }
    // Returns false so that callers can set the message and fail in one statement.
    static bool Error(std::string& error, std::string message) {
        error = std::move(message);
        return false;
    }
    bool AtEnd(std::string& error) {
        if (pos_ == text_.size()) return true;
        return Error(error, "unexpected " + Quote(std::string_view(original_).substr(pos_)) + " after the operand");
    }

    // Up to three digits: enough for every register file, and no overflow on long digit runs.
    bool ParseNumber(int& value, std::string& error) {
        const size_t start = pos_;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        if (pos_ == start) return Error(error, "bad register " + Quote(original_) + ": index expected");
        // Digits are counted, not the value, so leading zeros count too: r0001 is refused.
        if (pos_ - start > 3) return Error(error, "register index out of range in " + Quote(original_));
        value = 0;
        for (size_t i = start; i < pos_; ++i) value = value * 10 + (text_[i] - '0');
        return true;
    }

    bool ParseRegister(Source& s, std::string& error) {
        int index = 0;
        if (Match("opos")) {
            s.file = RegisterFile::Position;
        } else if (Match("ofog")) {
            s.file = RegisterFile::Fog;
        } else if (Match("opts")) {
            s.file = RegisterFile::PointSize;
        } else if (Match("od")) {
            s.file = RegisterFile::Color;
            if (!ParseNumber(index, error)) return false;
        } else if (Match("ot")) {
            s.file = RegisterFile::TexCoord;
            if (!ParseNumber(index, error)) return false;
        } else if (Match("a0")) {
            // The zero is part of the name here, so no number is parsed and the index stays 0, as
            // for the output registers without a number.
            s.file = RegisterFile::Address;
        } else if (Match("r")) {
            s.file = RegisterFile::Temp;
            if (!ParseNumber(index, error)) return false;
        } else if (Match("v")) {
            s.file = RegisterFile::Input;
            if (!ParseNumber(index, error)) return false;
        } else if (Match("c")) {
            s.file = RegisterFile::Const;
            if (Peek() == '[') {
                if (!ParseBracket(s, index, error)) return false;
            } else if (!ParseNumber(index, error)) {
                return false;
            }
        } else {
            return Error(error, "bad register " + Quote(original_));
        }
        // Must come before the narrowing below, which would turn an index of 256 into 0.
        if (index >= RegisterCount(s.file)) return Error(error, "register index out of range in " + Quote(original_));
        s.index = uint8_t(index);
        return true;
    }

    // c[a0.x + n], c[n + a0.x], c[a0.x] or c[n].
    bool ParseBracket(Source& s, int& index, std::string& error) {
        // Steps over the opening bracket the caller has seen. The loop then takes terms joined by
        // plus signs, in either order.
        ++pos_;
        SkipSpace();
        bool address = false, number = false;
        for (;;) {
            if (Match("a0.x")) {
                // The address and the number may each appear once. c[a0.x + 5] gives index 5 with
                // relative set, c[a0.x] keeps index 0, and c[3 + 4] is an error because the second
                // number is not accepted.
                if (address) return Error(error, "bad relative address in " + Quote(original_));
                address = true;
            } else if (IsDigit(Peek()) && !number) {
                if (!ParseNumber(index, error)) return false;
                number = true;
            } else {
                return Error(error, "bad relative address in " + Quote(original_));
            }
            SkipSpace();
            if (Peek() == ']') break;
            if (Peek() != '+') return Error(error, "bad relative address in " + Quote(original_));
            ++pos_;
            SkipSpace();
        }
        // Moves past the closing bracket so that a swizzle can follow.
        ++pos_;
        s.relative = address;
        return true;
    }

    std::string_view original_;
    std::string text_;
    size_t pos_ = 0;
};

// Splits "a, b, c" into trimmed operands; an empty one is kept so the caller can report it.
std::vector<std::string_view> SplitOperands(std::string_view rest) {
    std::vector<std::string_view> operands;
    rest = Trim(rest);
    if (rest.empty()) return operands;
    for (;;) {
        const size_t comma = rest.find(',');
        // When no comma is left, the substring runs to the end. "a,,b" yields three operands and
        // "a," yields two, the missing ones being empty; a blank rest yields none at all.
        operands.push_back(Trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return operands;
}

// One instruction line (comments and outer spaces already gone); false with `error` set.
bool ParseInstruction(std::string_view line, Instruction& in, std::string& error) {
    size_t end = 0;
    while (end < line.size() && !IsSpace(line[end])) ++end;
    const std::string mnemonic = Lowered(line.substr(0, end));
    // The opcode is stored straight into the instruction, and the operand count and default mask
    // below depend on it.
    if (!LookupMnemonic(mnemonic, in.op)) {
        if (mnemonic == "def")
            error = "def is not supported: constants are set through the device";
        else
            error = "unknown instruction " + Quote(line.substr(0, end));
        return false;
    }
    const std::vector<std::string_view> operands = SplitOperands(line.substr(end));
    // Apart from nop, an instruction has one destination followed by its sources.
    const size_t expected = in.op == Opcode::Nop ? 0 : size_t(Info(in.op).sources) + 1;
    // This check also bounds the loop below, which indexes in.src by operand position.
    if (operands.size() != expected) {
        error = std::string(Info(in.op).mnemonic) + " takes " + std::to_string(expected) + " operands, found " +
                std::to_string(operands.size());
        return false;
    }
    for (size_t i = 0; i < operands.size(); ++i) {
        if (operands[i].empty()) {
            error = "operand " + std::to_string(i + 1) + " is empty";
            return false;
        }
        OperandParser parser(operands[i]);
        if (i == 0 ? !parser.ParseDestination(in.op, in.dst, error) : !parser.ParseSource(in.src[i - 1], error))
            return false;
    }
    return true;
}

}  // namespace

HRESULT AssembleProgram(std::string_view text, Program& program, std::string* errors) {
    program = Program{};
    std::string messages;
    auto report = [&](int line, const std::string& message) {
        if (!messages.empty()) messages += '\n';
        messages += "line " + std::to_string(line) + ": " + message;
    };
    std::vector<int> lines;
    bool versionSeen = false;
    int lineNumber = 0;
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        // find gives npos, the largest value, when a marker is absent, so the smaller result is
        // where the first comment starts, or the whole line if there is none.
        line = line.substr(0, std::min(line.find(';'), line.find("//")));
        line = Trim(line);
        if (line.empty()) continue;
        if (!versionSeen) {
            // The version must be the first line with content, in any letter case. Reading stops
            // at a wrong one, so the lines after it add no messages.
            if (Lowered(line) != "vs.1.1") {
                report(lineNumber, "expected the version line vs.1.1, found " + Quote(line));
                break;
            }
            versionSeen = true;
            continue;
        }
        if (program.instructions.size() == kMaxInstructions) {
            report(lineNumber, "more than " + std::to_string(kMaxInstructions) + " instructions");
            break;
        }
        Instruction in;
        std::string error;
        if (!ParseInstruction(line, in, error)) {
            report(lineNumber, error);
            // The failed line is left out of both lists, which keeps program.instructions and
            // lines parallel: entry i of one belongs to entry i of the other.
            continue;
        }
        program.instructions.push_back(in);
        lines.push_back(lineNumber);
    }
    // Reached without a message only when the text held nothing but blank lines and comments.
    if (!versionSeen && messages.empty()) report(lineNumber, "missing the version line vs.1.1");

    if (messages.empty()) {
        std::string error;
        if (SUCCEEDED(ValidateProgram(program, &lines, &error))) return D3D_OK;
        // Whole-shader rules name no instruction; point at the last line read.
        messages = error.rfind("line ", 0) == 0 ? error : "line " + std::to_string(lineNumber) + ": " + error;
    }
    // Drops the instructions collected so far, so a caller never sees a partial program. On
    // success the errors string is not touched.
    program = Program{};
    if (errors) *errors = messages;
    return D3DXERR_INVALIDDATA;
}

// The tokens are cleared up front and filled only on success, so a failure leaves them empty.
HRESULT AssembleShader(std::string_view text, std::vector<DWORD>& tokens, std::string* errors) {
    tokens.clear();
    Program program;
    const HRESULT hr = AssembleProgram(text, program, errors);
    if (SUCCEEDED(hr)) tokens = EncodeShader(program);
    return hr;
}

}  // namespace ombrel::gfx::vs11
