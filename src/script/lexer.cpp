/*
 * Turns source text into tokens, one assembled line at a time. Next skips blanks and comments in
 * line_, calls ReadLine when the line is used up, and classifies what stands at pos_. Macros are
 * expanded by rewriting line_ in place and scanning again from the same spot. Open files form a
 * stack whose top is being read, with its own line count and comment state. A directive line goes
 * back to the caller, which reads it through BeginDirective or RestOfLine and may then push a file
 * or skip lines.
 */
#include "script/lexer.h"

#include <cstring>

namespace ombrel::script {
namespace {

// Longest physical line we assemble (with continuations), and macro substitutions per line:
// a macro that mentions itself would otherwise grow the line forever.
constexpr size_t kMaxLine = 64 * 1024;
constexpr int kMaxExpansions = 500;

// '@' counts as a letter. The tests compare plain ASCII ranges, so they do not depend on the
// locale, and a byte above 127 cannot be part of a name.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Keyword {
    const char* text;
    Tok tok;
};
// Built from the same list as the kw_ enumerators and the keyword cases in TokText, so a keyword
// added to the list reaches all three.
constexpr Keyword kKeywords[] = {
#define OMBREL_SCRIPT_KW_ROW(k) {#k, Tok::kw_##k},
    OMBREL_SCRIPT_KEYWORDS(OMBREL_SCRIPT_KW_ROW)
#undef OMBREL_SCRIPT_KW_ROW
};

// Maps a word to its keyword token, or to Ident. The length and first-letter limits follow from
// the present list ("do" to "continue", "assert" to "while"); a new keyword outside them would
// come back as Ident until they are widened.
Tok KeywordOf(const std::string& s) {
    // Keywords are lower-case words of 2 to 8 letters; most identifiers fail these tests at once.
    if (s.size() < 2 || s.size() > 8 || s[0] < 'a' || s[0] > 'w') return Tok::Ident;
    for (const Keyword& k : kKeywords)
        if (k.text[0] == s[0] && s.compare(k.text) == 0) return k.tok;
    return Tok::Ident;
}

}  // namespace

// Gives the spelling of a token for messages. Kinds with no fixed spelling get a description
// between hyphens. The results are string literals, so the caller must not free them.
const char* TokText(Tok t) {
    switch (t) {
    case Tok::End: return "-end of file-";
    case Tok::Number: return "-number-";
    case Tok::Rational: return "-rational number-";
    case Tok::String: case Tok::PackedString: return "-string-";
    case Tok::Ident: return "-identifier-";
    case Tok::Label: return "-label-";
    case Tok::Directive: return "-directive-";
    case Tok::EndOfLine: return "-end of line-";
#define OMBREL_SCRIPT_KW_TEXT(k) case Tok::kw_##k: return #k;
        OMBREL_SCRIPT_KEYWORDS(OMBREL_SCRIPT_KW_TEXT)
#undef OMBREL_SCRIPT_KW_TEXT
    case Tok::LParen: return "(";
    case Tok::RParen: return ")";
    case Tok::LBracket: return "[";
    case Tok::RBracket: return "]";
    case Tok::LBrace: return "{";
    case Tok::RBrace: return "}";
    case Tok::Comma: return ",";
    case Tok::Semicolon: return ";";
    case Tok::Colon: return ":";
    case Tok::Question: return "?";
    case Tok::Ellipsis: return "...";
    case Tok::DotDot: return "..";
    case Tok::Dot: return ".";
    case Tok::Plus: return "+";
    case Tok::Minus: return "-";
    case Tok::Star: return "*";
    case Tok::Slash: return "/";
    case Tok::Percent: return "%";
    case Tok::Shl: return "<<";
    case Tok::Shr: return ">>";
    case Tok::Ushr: return ">>>";
    case Tok::Amp: return "&";
    case Tok::Pipe: return "|";
    case Tok::Caret: return "^";
    case Tok::Tilde: return "~";
    case Tok::Bang: return "!";
    case Tok::AndAnd: return "&&";
    case Tok::OrOr: return "||";
    case Tok::Less: return "<";
    case Tok::LessEq: return "<=";
    case Tok::Greater: return ">";
    case Tok::GreaterEq: return ">=";
    case Tok::EqEq: return "==";
    case Tok::NotEq: return "!=";
    case Tok::Assign: return "=";
    case Tok::PlusAssign: return "+=";
    case Tok::MinusAssign: return "-=";
    case Tok::StarAssign: return "*=";
    case Tok::SlashAssign: return "/=";
    case Tok::PercentAssign: return "%=";
    case Tok::ShlAssign: return "<<=";
    case Tok::ShrAssign: return ">>=";
    case Tok::UshrAssign: return ">>>=";
    case Tok::AmpAssign: return "&=";
    case Tok::PipeAssign: return "|=";
    case Tok::CaretAssign: return "^=";
    case Tok::PlusPlus: return "++";
    case Tok::MinusMinus: return "--";
    case Tok::Invalid: return "-invalid character-";
    // Count is no token and ends in the "?" below. There is no default label, so a compiler that
    // checks switches over enums can point out a new Tok left out here.
    case Tok::Count: break;
    }
    return "?";
}

// Calls through files_, so the host's file object must outlive the lexer.
Lexer::~Lexer() { CloseIncludes(); }

// Macros and the control character go back to their defaults here, so predefined macros must be
// added after this call. tabSize is left as it was. With line_ empty, the first Next goes straight
// to ReadLine.
void Lexer::Start(HostFiles::Handle handle, const std::string& name) {
    files_stack_.clear();
    files_stack_.push_back({handle, name, 0, false});
    line_.clear();
    pos_ = 0;
    atLineStart_ = true;
    directive_ = false;
    endInput_ = false;
    macros.clear();
    ctrlChar = '^';
}

// Nothing is read here. The empty line_ makes the following Next call ReadLine, which takes its
// text from the new top of the stack. The includer keeps its handle and line count and goes on
// with its next line later.
void Lexer::Include(HostFiles::Handle handle, const std::string& name) {
    files_stack_.push_back({handle, name, 0, false});
    // The includer's current line is finished (the directive was its only content).
    line_.clear();
    pos_ = 0;
}

// Stops at one entry, the main file, whose handle stays open. FileName and Line report the main
// file afterwards.
void Lexer::CloseIncludes() {
    while (files_stack_.size() > 1) {
        files_.Close(files_stack_.back().handle);
        files_stack_.pop_back();
    }
}

// Fills line_ with the next line of the top file, and at the end of an included file closes it and
// tries the includer. It returns false when the main file has ended. pos_ is reset here, but the
// caller sets checkDirective_ itself if the line may be a directive.
bool Lexer::ReadLine() {
    char buffer[1024];
    for (;;) {
        if (files_stack_.empty()) return false;
        // Taken anew on each round, because the pop at the end of the loop destroys the entry this
        // refers to.
        SourceFile& f = files_stack_.back();
        line_.clear();
        pos_ = 0;
        bool got = false;
        // After #endinput nothing more is read from the file, so got stays false and the file is
        // treated as ended.
        if (!endInput_) {
            // A physical line may come in several pieces when longer than the buffer, and a
            // backslash at its end joins the next one.
            for (;;) {
                const char* s = files_.ReadLine(f.handle, buffer, int(sizeof buffer));
                if (!s) break;
                got = true;
                line_ += s;
                // Without this limit a file with no line feeds would be gathered whole in memory.
                if (line_.size() > kMaxLine) {
                    errors_.LexError(75, "input line too long (after substitutions)");
                    line_.clear();
                }
                // No line feed yet means the host returned only a piece of the line, so the next
                // piece is appended to it.
                if (line_.empty() || line_.back() != '\n') continue;
                // Counts physical lines. When lines are joined, tokens therefore report the number
                // of the last line of the group.
                ++f.line;
                // end is the length without the line ending. For a, b, backslash, CR, LF the size
                // is 5 and end is 4; the CR lowers it to 3, the character at 2 is the backslash,
                // and the line is cut to "ab".
                size_t end = line_.size() - 1;
                if (end > 0 && line_[end - 1] == '\r') --end;
                if (end > 0 && line_[end - 1] == '\\') {
                    // Continuation: the white space around the join disappears.
                    line_.resize(end - 1);
                    while (!line_.empty() && (line_.back() == ' ' || line_.back() == '\t')) line_.pop_back();
                    continue;
                }
                break;
            }
            if (got && (line_.empty() || line_.back() != '\n')) ++f.line;  // last line, no line feed
        }
        if (got) {
            atLineStart_ = true;
            // The macro budget is per assembled line, so it starts again here.
            expansions_ = 0;
            return true;
        }
        // End of this file: back to the includer, if any.
        if (files_stack_.size() == 1) return false;
        // The handle is closed before the pop, since f refers to the entry being removed.
        files_.Close(f.handle);
        files_stack_.pop_back();
        // #endinput applied to the included file only; left set, it would end the includer too.
        // For the main file it stays set, so later calls keep returning false.
        endInput_ = false;
    }
}

// Moves pos_ to the next character that belongs to a token. The comment state is kept in the
// SourceFile, so a comment may run over many lines, and one left open in an included file ends
// with that file. The file stack must not be empty.
bool Lexer::SkipSpaceAndComments() {
    SourceFile& f = files_stack_.back();
    for (;;) {
        if (f.inComment) {
            const size_t end = line_.find("*/", pos_);
            if (end == std::string::npos) {
                pos_ = line_.size();
                return false;
            }
            f.inComment = false;
            pos_ = end + 2;
            continue;
        }
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t' || line_[pos_] == '\r' ||
                                       line_[pos_] == '\n' || line_[pos_] == '\f' || line_[pos_] == '\v'))
            ++pos_;
        if (pos_ >= line_.size()) return false;
        if (line_[pos_] == '/' && pos_ + 1 < line_.size()) {
            if (line_[pos_ + 1] == '/') {
                pos_ = line_.size();
                return false;
            }
            if (line_[pos_ + 1] == '*') {
                f.inComment = true;
                pos_ += 2;
                continue;
            }
        }
        return true;
    }
}

// Replaces the current line by the directive's arguments. While directive_ is set, Next reads no
// further line and keeps returning EndOfLine once the text is used up. Text still unread at
// EndDirective would be read as ordinary source.
void Lexer::BeginDirective(const std::string& rest) {
    directive_ = true;
    line_ = rest;
    pos_ = 0;
}

// Takes the text unexpanded and marks the line as used up.
std::string Lexer::RestOfLine() {
    std::string rest = pos_ < line_.size() ? line_.substr(pos_) : std::string();
    pos_ = line_.size();
    // A trailing comment is not part of a definition.
    bool inString = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        // Quotes are followed so that slashes in a string survive: N "a//b" // note gives N
        // "a//b".
        if (rest[i] == '"') inString = !inString;
        if (!inString && rest[i] == '/' && i + 1 < rest.size() && (rest[i + 1] == '/' || rest[i + 1] == '*')) {
            rest.resize(i);
            break;
        }
    }
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();
    size_t start = 0;
    while (start < rest.size() && (rest[start] == ' ' || rest[start] == '\t')) ++start;
    return rest.substr(start);
}

// Counts nested #if lines so that their #else and #endif are passed over. Skipping #if, #endif,
// #else takes depth to 1, back to 0, and then stops at the #else. If the input ends first, line_
// is empty and the following Next reports the end.
void Lexer::SkipConditional() {
    int depth = 0;
    for (;;) {
        if (!ReadLine()) return;
        size_t i = 0;
        while (i < line_.size() && (line_[i] == ' ' || line_[i] == '\t')) ++i;
        if (i >= line_.size() || line_[i] != '#') continue;
        ++i;
        while (i < line_.size() && (line_[i] == ' ' || line_[i] == '\t')) ++i;
        size_t e = i;
        while (e < line_.size() && IsIdentChar(line_[e])) ++e;
        const std::string word = line_.substr(i, e - i);
        if (word == "if") {
            ++depth;
        } else if (word == "endif") {
            if (depth == 0) break;
            --depth;
        } else if ((word == "else" || word == "elseif") && depth == 0) {
            break;
        }
    }
    pos_ = 0;  // the directive line comes back as a token
    checkDirective_ = true;
}

// Reads a number that starts at pos_, which must hold a digit. Errors are reported but a token
// still results, so the parser can go on.
void Lexer::ReadNumber(Token& t) {
    const std::string& s = line_;
    size_t i = pos_;
    uint64_t v = 0;
    bool overflow = false;
    auto digits = [&](int base) {
        bool any = false;
        for (; i < s.size(); ++i) {
            const char c = s[i];
            int d;
            // An underscore separates digits once one has been read: 1_000 is 1000.
            if (c == '_' && any) continue;
            if (IsDigit(c)) d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else break;
            if (d >= base) break;
            any = true;
            v = v * uint64_t(base) + uint64_t(d);
            // v is cut back to 32 bits after each digit, so the next multiplication cannot
            // overflow 64 bits. 0xFFFFFFFF passes as a bit pattern, while 0x100000000 sets the
            // flag.
            if (v > 0xFFFFFFFFull) overflow = true, v &= 0xFFFFFFFFull;
        }
        return any;
    };
    t.kind = Tok::Number;
    if (s[i] == '0' && i + 1 < s.size() && s[i + 1] == 'x') {
        i += 2;
        if (!digits(16)) errors_.LexError(27, "invalid number: hexadecimal digits expected");
    } else if (s[i] == '0' && i + 1 < s.size() && s[i + 1] == 'b') {
        i += 2;
        if (!digits(2)) errors_.LexError(27, "invalid number: binary digits expected");
    } else {
        digits(10);
        // A fraction needs a digit after the point; "1..5" is a range.
        if (i + 1 < s.size() && s[i] == '.' && IsDigit(s[i + 1])) {
            ++i;
            digits(10);
            if (i < s.size() && s[i] == 'e') {
                ++i;
                if (i < s.size() && s[i] == '-') ++i;
                digits(10);
            }
            // Whole part, fraction and exponent all ran into the same v, so 1.5 leaves 15 in
            // value. Callers must go by the kind.
            t.kind = Tok::Rational;
        }
    }
    // Catches letters or digits stuck to the number. In 0b12 the binary digits stop at the 2, the
    // message names '0b12', and the remaining name characters are skipped so they do not become a
    // token of their own.
    if (i < s.size() && IsIdentChar(s[i])) {
        errors_.LexError(27, "invalid number: '" + s.substr(pos_, i + 1 - pos_) + "'");
        while (i < s.size() && IsIdentChar(s[i])) ++i;
    }
    if (overflow) errors_.LexError(27, "number does not fit in a cell: " + s.substr(pos_, i - pos_));
    t.value = cell(uint32_t(v));
    pos_ = i;
}

// One character of a string or character literal, after the opening quote.
cell Lexer::ReadCharInString(bool raw, bool& ok) {
    // pos_ must be inside the line. At least one character is consumed on every path, which lets
    // the loop in ReadString end. The byte is read as unsigned so that values above 127 stay
    // positive.
    ok = true;
    const unsigned char c = static_cast<unsigned char>(line_[pos_]);
    if (raw || c != static_cast<unsigned char>(ctrlChar)) {
        ++pos_;
        return c;
    }
    ++pos_;
    if (pos_ >= line_.size()) {
        ok = false;
        return 0;
    }
    const char e = line_[pos_++];
    switch (e) {
    case 'a': return 7;
    case 'b': return 8;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    case '\'': return '\'';
    case '"': return '"';
    case '%': return '%';
    case 'x': {
        cell v = 0;
        bool any = false;
        while (pos_ < line_.size()) {
            const char h = line_[pos_];
            int d;
            if (IsDigit(h)) d = h - '0';
            else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
            else break;
            // The arithmetic is unsigned, so a long run of digits wraps instead of overflowing a
            // signed value.
            v = cell(ucell(v) * 16 + ucell(d));
            any = true;
            ++pos_;
        }
        // The semicolon ends the number when a hex digit follows as text: ^x41;B is 0x41 and then
        // B, but ^x41B is the single value 0x41B.
        if (pos_ < line_.size() && line_[pos_] == ';') ++pos_;
        ok = any;
        return v;
    }
    default:
        // The control character written twice stands for itself.
        if (e == ctrlChar) return static_cast<unsigned char>(e);
        // Digits straight after the control character are a decimal code, again with an optional
        // closing semicolon: ^65;1 is 65 followed by the character 1.
        if (IsDigit(e)) {
            cell v = e - '0';
            while (pos_ < line_.size() && IsDigit(line_[pos_])) v = cell(ucell(v) * 10 + ucell(line_[pos_++] - '0'));
            if (pos_ < line_.size() && line_[pos_] == ';') ++pos_;
            return v;
        }
        ok = false;
        return static_cast<unsigned char>(e);
    }
}

// Expects pos_ on the opening quote, after any prefix. Packed strings are also stored one
// character per cell here; only the kind tells them apart.
void Lexer::ReadString(Token& t, bool packed, bool raw) {
    t.kind = packed ? Tok::PackedString : Tok::String;
    t.str.clear();
    ++pos_;  // the opening quote
    for (;;) {
        // A string has to end on its assembled line. On error the token keeps what was read, and
        // the parser still gets a string.
        if (pos_ >= line_.size() || line_[pos_] == '\n' || line_[pos_] == '\r') {
            errors_.LexError(37, "invalid string (possibly non-terminated string)");
            return;
        }
        if (line_[pos_] == '"') {
            ++pos_;
            return;
        }
        bool ok;
        const cell c = ReadCharInString(raw, ok);
        // A bad escape is reported, yet its value is still stored and reading goes on to the
        // closing quote.
        if (!ok) errors_.LexError(27, "invalid character constant");
        t.str.push_back(c);
    }
}

// Replaces the identifier at [start, pos_) by the macro's text and rescans from `start`.
bool Lexer::ExpandMacro(const std::string& name, size_t start) {
    // A false result means line_ and pos_ are unchanged, and Next returns the name as an ordinary
    // word.
    auto it = macros.find(name);
    if (it == macros.end()) return false;
    const Macro& m = it->second;
    // With A defined as A, 500 substitutions succeed and the next one reports the error and leaves
    // A as an identifier. Further macros on the same line are refused too.
    if (++expansions_ > kMaxExpansions) {
        errors_.LexError(75, "macro \"" + name + "\" expands without end");
        return false;
    }
    std::string replacement;
    size_t end = pos_;
    if (m.function) {
        // name(arg, arg): arguments split at top-level commas.
        size_t i = pos_;
        while (i < line_.size() && (line_[i] == ' ' || line_[i] == '\t')) ++i;
        // A function macro's name without a parenthesis after it is not a call and stays a plain
        // name.
        if (i >= line_.size() || line_[i] != '(') return false;
        // Starts with one empty argument, so F() passes one argument, not none.
        std::vector<std::string> args(1);
        int depth = 0;
        ++i;
        for (;; ++i) {
            // The call must close on the same assembled line; otherwise the name is left alone.
            if (i >= line_.size()) return false;
            const char c = line_[i];
            // Tested before depth is lowered, so only the parenthesis matching the opening one
            // ends the list. F(a, g(b,c)) gives two arguments, "a" and " g(b,c)", blanks included.
            if (depth == 0 && c == ')') break;
            if (depth == 0 && c == ',') {
                args.emplace_back();
                continue;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            if (c == ')' || c == ']' || c == '}') --depth;
            args.back() += c;
        }
        end = i + 1;
        if (args.size() != m.params.size()) return false;
        for (size_t k = 0; k < m.text.size(); ++k) {
            if (m.text[k] == '%' && k + 1 < m.text.size() && IsDigit(m.text[k + 1])) {
                // Parameters are matched by their text, a percent sign and one digit, not by
                // position. With parameters %1 and %0, the first argument replaces %1. A pair that
                // is no parameter is copied as it stands.
                const std::string param = m.text.substr(k, 2);
                bool found = false;
                for (size_t p = 0; p < m.params.size(); ++p)
                    if (m.params[p] == param) {
                        replacement += args[p];
                        found = true;
                    }
                if (found) {
                    ++k;
                    continue;
                }
            }
            replacement += m.text[k];
        }
    } else {
        replacement = m.text;
    }
    if (line_.size() + replacement.size() > kMaxLine) {
        errors_.LexError(75, "input line too long (after substitutions)");
        return false;
    }
    // The blanks keep the replacement from merging with its neighbours: with N defined as -1, -N
    // becomes - -1 and not the decrement operator.
    line_.replace(start, end - start, " " + replacement + " ");
    // Going back to the start lets macros inside the replacement, and in its arguments, be
    // expanded in turn.
    pos_ = start;
    return true;
}

// Only text is cleared for each token. value and str are written by the kinds that use them and
// may otherwise hold what an earlier token left.
void Lexer::Next(Token& t) {
    t.text.clear();
    for (;;) {
        if (directive_) {
            if (!SkipSpaceAndComments()) {
                t.kind = Tok::EndOfLine;
                t.line = Line();
                t.lineStart = false;
                return;
            }
        } else {
            for (;;) {
                if (checkDirective_) {
                    // A directive is the first thing on its line.
                    checkDirective_ = false;
                    size_t i = 0;
                    while (i < line_.size() && (line_[i] == ' ' || line_[i] == '\t')) ++i;
                    // A line that begins inside a block comment is not a directive, even if it
                    // starts with '#'.
                    if (!files_stack_.back().inComment && i < line_.size() && line_[i] == '#') {
                        t.kind = Tok::Directive;
                        t.text = line_.substr(i + 1);
                        t.line = Line();
                        t.lineStart = true;
                        // The line counts as consumed, so a caller that ignores the directive
                        // simply gets the next line.
                        pos_ = line_.size();
                        return;
                    }
                }
                if (!files_stack_.empty() && SkipSpaceAndComments()) break;
                if (files_stack_.empty() || !ReadLine()) {
                    t.kind = Tok::End;
                    t.line = Line();
                    // The end counts as the start of a line, so a last statement may also go
                    // without its semicolon.
                    t.lineStart = true;
                    return;
                }
                checkDirective_ = true;
            }
        }
        t.line = Line();
        t.lineStart = atLineStart_;
        const size_t start = pos_;
        const char c = line_[pos_];
        if (IsIdentStart(c)) {
            size_t e = pos_;
            while (e < line_.size() && IsIdentChar(line_[e])) ++e;
            t.text = line_.substr(pos_, e - pos_);
            pos_ = e;
            // "defined NAME" asks about the macro itself, not its text.
            if (!afterDefined_ && macros.count(t.text) && ExpandMacro(t.text, start)) continue;
            // Cleared only after expansion, so the first token that comes out of a macro still
            // counts as first on its line.
            atLineStart_ = false;
            t.kind = KeywordOf(t.text);
            afterDefined_ = t.kind == Tok::kw_defined;
            // Only a plain name becomes a label, and the colon must touch it. "default:" stays a
            // keyword followed by a Colon, and a name before "::" stays an Ident.
            if (t.kind == Tok::Ident && pos_ < line_.size() && line_[pos_] == ':' &&
                (pos_ + 1 >= line_.size() || line_[pos_ + 1] != ':')) {
                t.kind = Tok::Label;
                ++pos_;
            }
            return;
        }
        atLineStart_ = false;
        // An opening parenthesis keeps the flag, so defined(NAME) protects the name as defined
        // NAME does; any other token here drops it.
        afterDefined_ = afterDefined_ && c == '(';
        if (IsDigit(c)) {
            ReadNumber(t);
            return;
        }
        // Looks ahead from the current pos_, including after pos_ has moved. Past the end it gives
        // '\0', so the tests below need no bounds checks.
        auto at = [&](size_t k) { return pos_ + k < line_.size() ? line_[pos_ + k] : '\0'; };
        if (c == '\'') {
            ++pos_;
            bool ok = pos_ < line_.size() && line_[pos_] != '\'';
            cell v = 0;
            if (ok) v = ReadCharInString(false, ok);
            // Covers '' and 'ab' alike. After the error, the rest is skipped up to the closing
            // quote or the line end, and a Number is still returned.
            if (!ok || at(0) != '\'') {
                errors_.LexError(27, "invalid character constant");
                while (pos_ < line_.size() && line_[pos_] != '\'' && line_[pos_] != '\n') ++pos_;
            }
            if (pos_ < line_.size() && line_[pos_] == '\'') ++pos_;
            t.kind = Tok::Number;
            t.value = v;
            return;
        }
        if (c == '"') return ReadString(t, false, false);
        // The string prefixes are tested before the operators, since '^' and '!' are operators
        // too. pos_ is moved to the quote, where ReadString expects it.
        if (c == ctrlChar && at(1) == '"') {
            ++pos_;
            return ReadString(t, false, true);
        }
        if (c == '!' && at(1) == '"') {
            ++pos_;
            return ReadString(t, true, false);
        }
        if (c == '!' && at(1) == ctrlChar && at(2) == '"') {
            pos_ += 2;
            return ReadString(t, true, true);
        }
        // Longest match first: ">>>=" before ">>>" before ">>" before ">".
        const char c1 = at(1), c2 = at(2), c3 = at(3);
        int len = 1;
        Tok kind = Tok::Invalid;
        switch (c) {
        case '(': kind = Tok::LParen; break;
        case ')': kind = Tok::RParen; break;
        case '[': kind = Tok::LBracket; break;
        case ']': kind = Tok::RBracket; break;
        case '{': kind = Tok::LBrace; break;
        case '}': kind = Tok::RBrace; break;
        case ',': kind = Tok::Comma; break;
        case ';': kind = Tok::Semicolon; break;
        case ':': kind = Tok::Colon; break;
        case '?': kind = Tok::Question; break;
        case '~': kind = Tok::Tilde; break;
        case '.':
            if (c1 == '.' && c2 == '.') kind = Tok::Ellipsis, len = 3;
            else if (c1 == '.') kind = Tok::DotDot, len = 2;
            else kind = Tok::Dot;
            break;
        case '+':
            if (c1 == '+') kind = Tok::PlusPlus, len = 2;
            else if (c1 == '=') kind = Tok::PlusAssign, len = 2;
            else kind = Tok::Plus;
            break;
        case '-':
            if (c1 == '-') kind = Tok::MinusMinus, len = 2;
            else if (c1 == '=') kind = Tok::MinusAssign, len = 2;
            else kind = Tok::Minus;
            break;
        // The comma expression sets len before it yields the two-character token; otherwise len
        // stays 1.
        case '*': kind = c1 == '=' ? (len = 2, Tok::StarAssign) : Tok::Star; break;
        case '/': kind = c1 == '=' ? (len = 2, Tok::SlashAssign) : Tok::Slash; break;
        case '%': kind = c1 == '=' ? (len = 2, Tok::PercentAssign) : Tok::Percent; break;
        case '^': kind = c1 == '=' ? (len = 2, Tok::CaretAssign) : Tok::Caret; break;
        case '!': kind = c1 == '=' ? (len = 2, Tok::NotEq) : Tok::Bang; break;
        case '=': kind = c1 == '=' ? (len = 2, Tok::EqEq) : Tok::Assign; break;
        case '&':
            if (c1 == '&') kind = Tok::AndAnd, len = 2;
            else if (c1 == '=') kind = Tok::AmpAssign, len = 2;
            else kind = Tok::Amp;
            break;
        case '|':
            if (c1 == '|') kind = Tok::OrOr, len = 2;
            else if (c1 == '=') kind = Tok::PipeAssign, len = 2;
            else kind = Tok::Pipe;
            break;
        case '<':
            if (c1 == '<' && c2 == '=') kind = Tok::ShlAssign, len = 3;
            else if (c1 == '<') kind = Tok::Shl, len = 2;
            else if (c1 == '=') kind = Tok::LessEq, len = 2;
            else kind = Tok::Less;
            break;
        case '>':
            if (c1 == '>' && c2 == '>' && c3 == '=') kind = Tok::UshrAssign, len = 4;
            else if (c1 == '>' && c2 == '>') kind = Tok::Ushr, len = 3;
            else if (c1 == '>' && c2 == '=') kind = Tok::ShrAssign, len = 3;
            else if (c1 == '>') kind = Tok::Shr, len = 2;
            else if (c1 == '=') kind = Tok::GreaterEq, len = 2;
            else kind = Tok::Greater;
            break;
        default: break;
        }
        if (kind != Tok::Invalid) {
            pos_ += size_t(len);
            t.kind = kind;
            return;
        }
        // The character is consumed so that the next call makes progress. No error is raised here;
        // value carries the byte, and reporting it is left to the caller.
        ++pos_;
        t.kind = Tok::Invalid;
        t.value = static_cast<unsigned char>(c);
        return;
    }
}

}  // namespace ombrel::script
