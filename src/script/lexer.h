#pragma once
// Tokens of the Small language, read line by line through the host's file operations.
//
// The lexer does not run directives itself: a directive line comes back as one Tok::Directive
// token, and the compiler runs it when it reaches it. `#if K > 10` may test a constant declared
// on the line just above, whose declaration is only complete once the parser has looked one
// token past it; handing the directive over as a token keeps that order.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/script.h"

namespace ombrel::script {

#define OMBREL_SCRIPT_KEYWORDS(K)                                                             \
    K(assert) K(break) K(case) K(char) K(const) K(continue) K(default) K(defined) K(do)        \
    K(else) K(enum) K(exit) K(for) K(forward) K(goto) K(if) K(native) K(new) K(operator)       \
    K(public) K(return) K(sizeof) K(sleep) K(static) K(stock) K(switch) K(tagof)      \
    K(while)

enum class Tok : uint8_t {
    End,        // end of the input
    Number,     // value
    Rational,   // a literal with a fraction: only valid with rational support, which we lack
    String,     // str (one character per cell)
    PackedString,
    Ident,      // text
    Label,      // text followed directly by ':' (a tag, a label, or a name before a colon)
    Directive,  // a '#' line; text holds the line
    EndOfLine,  // end of a directive line, while the compiler reads one
#define OMBREL_SCRIPT_KW_ENUM(k) kw_##k,
    OMBREL_SCRIPT_KEYWORDS(OMBREL_SCRIPT_KW_ENUM)
#undef OMBREL_SCRIPT_KW_ENUM
    // Punctuation and operators.
    LParen, RParen, LBracket, RBracket, LBrace, RBrace, Comma, Semicolon, Colon, Question,
    Ellipsis, DotDot, Dot,
    Plus, Minus, Star, Slash, Percent, Shl, Shr, Ushr, Amp, Pipe, Caret, Tilde, Bang,
    AndAnd, OrOr, Less, LessEq, Greater, GreaterEq, EqEq, NotEq,
    Assign, PlusAssign, MinusAssign, StarAssign, SlashAssign, PercentAssign, ShlAssign, ShrAssign,
    UshrAssign, AmpAssign, PipeAssign, CaretAssign, PlusPlus, MinusMinus,
    Invalid,    // a character that starts no token
    Count
};

const char* TokText(Tok t);

struct Token {
    Tok kind = Tok::End;
    cell value = 0;
    int line = 0;
    bool lineStart = false;  // first token on its source line (optional semicolons)
    std::string text;        // identifier, label or directive line
    std::vector<cell> str;   // string contents without the terminator
};

/// Diagnostics the lexer raises; the compiler formats and counts them.
class LexerErrors {
public:
    virtual ~LexerErrors() = default;
    virtual void LexError(int number, const std::string& message) = 0;
};

struct SourceFile {
    HostFiles::Handle handle = nullptr;
    std::string name;
    int line = 0;
    bool inComment = false;  // inside /* */ at the end of the previous line
};

class Lexer {
public:
    Lexer(HostFiles& files, LexerErrors& errors) : files_(files), errors_(errors) {}
    ~Lexer();

    /// Starts on an opened file (the main source), from its beginning.
    void Start(HostFiles::Handle handle, const std::string& name);
    /// Pushes an included file; it is read to its end before the includer continues.
    void Include(HostFiles::Handle handle, const std::string& name);
    /// Closes every file but the main one (the caller owns that handle).
    void CloseIncludes();

    /// The next token. In directive mode (after BeginDirective) it stops at Tok::EndOfLine.
    void Next(Token& t);
    /// Makes the rest of the current directive line (after the directive name) the input.
    void BeginDirective(const std::string& rest);
    void EndDirective() { directive_ = false; }
    /// The raw remainder of the directive line, for #define and #include.
    std::string RestOfLine();

    /// Skips source lines until the matching #else/#elseif/#endif (not consumed: they come
    /// back as Directive tokens) or the end; nested conditionals are skipped whole.
    void SkipConditional();
    /// Stops reading the current file (#endinput).
    void EndInput() { endInput_ = true; }

    const std::string& FileName() const { return files_stack_.empty() ? empty_ : files_stack_.back().name; }
    int Line() const { return files_stack_.empty() ? 0 : files_stack_.back().line; }

    // Settings from #pragma and the command line.
    char ctrlChar = '^';
    int tabSize = 8;

    // Simple text macros from #define: NAME → replacement text. Patterns with %0..%9 are kept
    // with their parameter list.
    struct Macro {
        std::vector<std::string> params;  // empty for a plain name
        bool function = false;
        std::string text;
    };
    std::unordered_map<std::string, Macro> macros;

private:
    bool ReadLine();  // next physical line (with continuations) into line_; false at the end
    bool SkipSpaceAndComments();  // false when the line is exhausted
    void ReadNumber(Token& t);
    void ReadString(Token& t, bool packed, bool raw);
    cell ReadCharInString(bool raw, bool& ok);
    bool ExpandMacro(const std::string& name, size_t start);

    HostFiles& files_;
    LexerErrors& errors_;
    std::vector<SourceFile> files_stack_;
    std::string line_;
    size_t pos_ = 0;
    bool atLineStart_ = true;  // no token yet on this line
    bool directive_ = false;
    bool checkDirective_ = false;  // a fresh line: it may be a directive
    bool afterDefined_ = false;    // the last token was "defined" (or "defined(")
    bool endInput_ = false;
    int expansions_ = 0;  // macro substitutions on this line, bounded against recursion
    std::string empty_;
};

}  // namespace ombrel::script
