// The compiler driver, diagnostics, directives and the declarations outside functions.

#include "script/compiler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ombrel::script {

char* FormatLocation(char* buffer, size_t size, const char* file, int firstLine, int lastLine, const char* kind,
                     int number) {
    if (!buffer || size == 0) return buffer;
    if (lastLine > firstLine)
        std::snprintf(buffer, size, "%s(%d -- %d) %s [%03d]: ", file, firstLine, lastLine, kind, number);
    else
        std::snprintf(buffer, size, "%s(%d) %s [%03d]: ", file, firstLine, kind, number);
    return buffer;
}

Compiler::Compiler(HostFiles& files, HostOutput& output) : files_(files), output_(output), lexer_(files, *this) {}

// ---------------------------------------------------------------------------------------------
// Diagnostics

void Compiler::Report(const char* kind, int number, const std::string& message) {
    if (pass_ == 1) return;  // the second pass sees the same problems, with the full picture
    std::string text = message.size() > 1000 ? message.substr(0, 1000) : message;
    text += '\n';
    // A problem found at the first token of a line usually belongs to the line before (a
    // missing operand or parenthesis), unless the caller named the line.
    int line = reportLine_ >= 0 ? reportLine_
               : (tok_.lineStart && tok_.kind != Tok::End) && prevLine_ > 0 ? prevLine_
                                                                           : tok_.line;
    if (line <= 0) line = lexer_.Line();
    output_.Diagnostic(lexer_.FileName().c_str(), line, line, kind, number, text.c_str());
}

// Sets panic_ in both passes, although only pass two reports, so both passes recover alike and
// read the same tokens. TopLevel and Directive clear panic_ before they start something new.
void Compiler::Error(int number, const std::string& message) {
    if (panic_ || fatal_) return;  // one error per statement: the rest would be its echoes
    panic_ = true;
    if (pass_ == 2) ++errors_;
    Report("error", number, message);
    // Fatal does not look at panic_, so it still gets through right after the error that reached
    // the limit.
    if (pass_ == 2 && errors_ >= kMaxErrors) Fatal(107, "too many error messages");
}

// Naming the line through reportLine_ makes Report skip its guess from the current token. The old
// value is put back so a call made while a directive is being handled leaves that directive's line
// in force.
void Compiler::ErrorAt(int line, int number, const std::string& message) {
    const int saved = reportLine_;
    reportLine_ = line;
    Error(number, message);
    reportLine_ = saved;
}

void Compiler::Warning(int number, const std::string& message) {
    if (!panic_ && !fatal_) Report("warning", number, message);
}

// Stops the current pass, not the whole compile: Run clears fatal_ when pass two starts, and only
// pass two counts and reports. Turning the current token into End and dropping the pushed tokens
// ends every parse loop that tests for End, and Advance then keeps handing out End.
void Compiler::Fatal(int number, const std::string& message) {
    if (fatal_) return;
    if (pass_ == 2) ++errors_;
    // Reported before the token becomes End, because Report looks at the token's kind to choose
    // between its line and the previous one.
    Report("fatal error", number, message);
    fatal_ = true;
    tok_.kind = Tok::End;
    pushed_.clear();
}

// ---------------------------------------------------------------------------------------------
// Tokens

void Compiler::Advance() {
    // Counted for every call, even one that takes a pushed token or stays at End. Run and
    // SkipToStatementEnd compare counts to tell whether the parser moved.
    ++tokenCount_;
    // Remembers the line of the token being left, for Report's guess. An end-of-line token is
    // passed over so that it does not replace the line of a real token.
    if (tok_.kind != Tok::EndOfLine) prevLine_ = tok_.line;
    // Pushed tokens come back last in, first out, ahead of anything from the lexer.
    if (!pushed_.empty()) {
        tok_ = std::move(pushed_.back());
        pushed_.pop_back();
        return;
    }
    if (fatal_) {
        tok_.kind = Tok::End;
        return;
    }
    lexer_.Next(tok_);
}

bool Compiler::Match(Tok t) {
    if (tok_.kind != t) return false;
    Advance();
    return true;
}

bool Compiler::Expect(Tok t) {
    // A directive may stand between two tokens of one construct, so it is carried out before the
    // token is compared. On a mismatch the found token stays current for the caller's recovery.
    if (tok_.kind == Tok::Directive) FlushDirectives();
    if (Match(t)) return true;
    std::string found = tok_.kind == Tok::Ident || tok_.kind == Tok::Label ? tok_.text
                        : tok_.kind == Tok::Invalid                      ? std::string(1, char(tok_.value))
                                                                         : TokText(tok_.kind);
    Error(1, std::string("expected token: \"") + TokText(t) + "\", but found \"" + found + "\"");
    return false;
}

// Makes `t` the current token and keeps the old one for the next Advance. Only kind and lineStart
// change; the line stays that of the old token. Clearing lineStart keeps the inserted token from
// looking like the end of a statement.
void Compiler::PushBack(Tok t) {
    pushed_.push_back(tok_);
    tok_.kind = t;
    tok_.lineStart = false;
}

void Compiler::FlushDirectives() {
    while (tok_.kind == Tok::Directive && !fatal_) {
        Directive();
        // Directive leaves the directive token or its last operand as current, so this fetches the
        // first token after the line. The loop is needed because that may be another directive.
        Advance();
    }
}

bool Compiler::AtStatementEnd() const {
    switch (tok_.kind) {
    case Tok::Semicolon: case Tok::RBrace: case Tok::End: case Tok::Directive:
        return true;
    default:
        return tok_.lineStart;
    }
}

void Compiler::EndStatement() {
    // Without required semicolons a statement ends with its line: a ';' starting the next line
    // is an empty statement of its own, not this one's terminator.
    if (tok_.kind == Tok::Semicolon && (semicolonsRequired_ || !tok_.lineStart)) {
        Advance();
        return;
    }
    // Nothing is consumed here: the brace, directive or first token of the next line belongs to
    // whatever is parsed next.
    if (!semicolonsRequired_ && AtStatementEnd()) return;
    Expect(Tok::Semicolon);
}

void Compiler::SkipToStatementEnd(uint64_t startCount) {
    // Error recovery: drop the rest of the statement, up to a ';' or the next line, but at
    // least one token, so a statement that could not start does not stall the parse.
    while (tok_.kind != Tok::End && tok_.kind != Tok::RBrace && tok_.kind != Tok::Directive) {
        if (tok_.kind == Tok::Semicolon) {
            Advance();
            break;
        }
        // An unchanged count means the statement's own first token is still current. It may start
        // a line too, so it has to be dropped before a line start can count as the end.
        if (tok_.lineStart && tokenCount_ != startCount) break;
        Advance();
    }
}

// ---------------------------------------------------------------------------------------------
// Symbols

LocalSymbol* Compiler::FindLocal(const std::string& name) {
    if (!fs_) return nullptr;
    // Searched from the newest entry back, so where a name occurs more than once the latest
    // declaration wins.
    for (size_t i = fs_->locals.size(); i-- > 0;)
        if (fs_->locals[i].name == name) return &fs_->locals[i];
    return nullptr;
}

Symbol* Compiler::FindGlobal(const std::string& name) {
    auto it = globals_.find(name);
    return it == globals_.end() ? nullptr : &it->second;
}

int Compiler::FindFunction(const std::string& name) {
    auto it = functionIndex_.find(name);
    return it == functionIndex_.end() ? -1 : it->second;
}

// Returns the index of the function, making an empty entry when the name is new. Entries outlive
// the first pass, so an index means the same function in both, and Run can resolve fixups by index
// at the end.
int Compiler::DeclareFunction(const std::string& name) {
    int index = FindFunction(name);
    if (index >= 0) return index;
    index = int(functions_.size());
    // Each function is allocated on its own, so a reference to one, such as the one
    // FunctionDeclaration holds while it compiles a body, stays valid when the table grows.
    functions_.push_back(std::make_unique<Function>());
    functions_.back()->name = name;
    functionIndex_[name] = index;
    return index;
}

bool Compiler::NameInUse(const std::string& name, bool local) {
    if (local) {
        // Only the current function's own names clash; shadowing a global is allowed.
        return FindLocal(name) != nullptr;
    }
    if (FindGlobal(name)) return true;
    const int f = FindFunction(name);
    // An entry that DeclareFunction merely created does not occupy the name. `declared` is cleared
    // at the start of each pass while seenDefinition is kept, so both are asked.
    return f >= 0 && (functions_[size_t(f)]->declared || functions_[size_t(f)]->seenDefinition);
}

int Compiler::TagId(const std::string& name) {
    auto it = tags_.find(name);
    if (it != tags_.end()) return it->second;
    // Ids count from 1 in order of first appearance, so 0 is never given out. The size is read
    // before the insertion below changes it.
    const int id = int(tags_.size()) + 1;
    tags_[name] = id;
    return id;
}

// Enters the tag in the table and drops it: the declarations parsed here keep no tag with the
// symbol.
void Compiler::SkipTag() {
    if (tok_.kind == Tok::Label) {
        TagId(tok_.text);
        Advance();
    }
}

// ---------------------------------------------------------------------------------------------
// Data

cell Compiler::AllocData(size_t cells) {
    // On overflow the data does not grow and the returned 0 is no usable address; callers have to
    // look at fatal_ before they write through it.
    if (data_.size() + cells > kMaxDataCells) {
        Fatal(102, "table overflow: too much data (globals and literals)");
        return 0;
    }
    // Addresses count bytes, four to a cell: with 10 cells already allocated the next block starts
    // at 40.
    const cell address = cell(data_.size() * 4);
    data_.resize(data_.size() + cells, 0);
    return address;
}

cell Compiler::AddData(const std::vector<cell>& cells) {
    const cell address = AllocData(cells.size());
    // After an overflow there is no room at `address`, so the copy must be skipped. Dividing by 4
    // turns the byte address back into an index.
    if (!fatal_) std::copy(cells.begin(), cells.end(), data_.begin() + address / 4);
    return address;
}

// The cells of an array as it sits in memory. A two-dimensional array starts with one cell per
// row holding the byte distance from that cell to its row, so a row can be passed on as a
// one-dimensional array and a callee can index an array whose sizes it does not know.
static std::vector<cell> LayoutArray(int dims, const cell size[2], const std::vector<cell>& flat) {
    std::vector<cell> out;
    if (dims < 2) {
        out = flat;
        // Missing elements become zero.
        out.resize(size_t(size[0]), 0);
        return out;
    }
    const size_t rows = size_t(size[0]), cols = size_t(size[1]);
    out.resize(rows + rows * cols, 0);
    // Each distance counts from the row's own cell. With 2 rows of 3, cell 0 holds 4 * 2 + 0 = 8,
    // which leads to cell 2. Cell 1 holds 4 * 1 + 4 * 3 = 16, which leads from byte 4 to byte 20,
    // that is cell 5, where the second row starts.
    for (size_t i = 0; i < rows; ++i) out[i] = cell(4 * (rows - i) + 4 * i * cols);
    for (size_t i = 0; i < flat.size() && i < rows * cols; ++i) out[rows + i] = flat[i];
    return out;
}

// ---------------------------------------------------------------------------------------------
// Constant expressions and initialisers

cell Compiler::ConstExpr() {
    // The ordinary expression parser does the work and may emit code on the way. A constant's
    // value is folded into the result, so code, fixups and lastOp_ are put back to these marks
    // afterwards and nothing of the expression remains in the program.
    const size_t codeMark = code_.size(), fixupMark = fixups_.size();
    const int lastOp = lastOp_;
    Value v = Ternary();
    if (v.kind != VK::Const) {
        Error(8, "must be a constant expression; assumed zero");
        // Parsing goes on with 0, so callers get a usable number and need no failure path of their
        // own.
        v.v = 0;
    }
    code_.resize(codeMark);
    fixups_.resize(fixupMark);
    lastOp_ = lastOp;
    return v.v;
}

// Reads up to two bracketed sizes. An open size is left as 0, for ParseInitializer to fill in or
// the caller to reject. A bad size becomes 1, so the later layout arithmetic still has a positive
// count.
void Compiler::ParseDims(int& dims, cell size[2], bool allowOpen) {
    dims = 0;
    size[0] = size[1] = 0;
    while (tok_.kind == Tok::LBracket) {
        Advance();
        cell n = 0;
        if (tok_.kind != Tok::RBracket) {
            n = ConstExpr();
            if (n <= 0 || size_t(n) > kMaxDataCells) {
                Error(9, "invalid array size (negative, zero or too large)");
                n = 1;
            }
        } else if (!allowOpen) {
            Error(9, "invalid array size (negative or zero)");
            n = 1;
        }
        Expect(Tok::RBracket);
        // Further dimensions are read in full and thrown away, which keeps the parser behind the
        // last bracket.
        if (dims == 2) {
            Error(53, "exceeding maximum number of dimensions");
            continue;
        }
        size[dims++] = n;
    }
    // The product is taken in 64 bits because two sizes that each pass the check above can
    // overflow a cell. An open second size counts as 1 and an open first one makes the product 0;
    // ParseInitializer checks again once both are known.
    if (dims == 2 && uint64_t(size[0]) * uint64_t(size[1] ? size[1] : 1) > kMaxDataCells) {
        Error(9, "invalid array size (too large)");
        size[0] = size[1] = 1;
    }
}

// initialiser list -> "{" value ["," value]... [", ..."] "}"
// `count` is the declared size (0 when open). `...` continues the progression of the last two
// values (or repeats the last one) up to the declared size.
bool Compiler::InitList(cell count, std::vector<cell>& out, int& given) {
    // Elements are appended, so those of this list are counted from here and not from the start of
    // `out`.
    const size_t start = out.size();
    given = 0;
    Expect(Tok::LBrace);
    while (tok_.kind != Tok::RBrace && tok_.kind != Tok::End && !fatal_) {
        if (tok_.kind == Tok::Ellipsis) {
            Advance();
            if (count == 0) {
                Error(41, "invalid ellipsis, array size is not known");
                break;
            }
            const size_t have = out.size() - start;
            if (have == 0) {
                Error(29, "invalid expression, assumed zero");
                break;
            }
            const cell last = out.back();
            // With {1, 3, ...} and a declared size of 5, last is 3 and step is 2, and the loop
            // adds 5, 7 and 9. With {7, ...} the step is 0 and 7 is repeated. The sums go through
            // unsigned cells so that a progression past the largest cell wraps instead of being
            // undefined.
            const cell step = have >= 2 ? cell(ucell(last) - ucell(out[out.size() - 2])) : 0;
            for (size_t i = have; i < size_t(count); ++i) out.push_back(cell(ucell(out.back()) + ucell(step)));
            given = int(out.size() - start);
            // Nothing may follow the ellipsis but the closing brace, which is checked after the
            // loop.
            break;
        }
        out.push_back(ConstExpr());
        ++given;
        if (count > 0 && given > count) {
            Error(18, "initialization data exceeds declared size");
            while (tok_.kind != Tok::RBrace && tok_.kind != Tok::End && !fatal_) Advance();
            // The surplus element was already appended, so the list is cut back to the declared
            // size after the rest has been skipped.
            out.resize(start + size_t(count));
            given = int(count);
            break;
        }
        // A comma before the closing brace is accepted: the loop condition then sees the brace and
        // ends.
        if (!Match(Tok::Comma)) break;
    }
    return Expect(Tok::RBrace);
}

// "ABCDE" needs (5 + 4) / 4 = 2 cells: A to D fill the first from the top byte down, E takes the
// top byte of the second, and the zero bytes after it end the string. Four characters also take 2
// cells, the second holding only the terminator.
static std::vector<cell> PackString(const std::vector<cell>& chars) {
    // Four characters to a cell, the first in the most significant byte, zero-terminated.
    std::vector<cell> out((chars.size() + 4) / 4, 0);
    for (size_t i = 0; i < chars.size(); ++i)
        out[i / 4] = cell(ucell(out[i / 4]) | (ucell(chars[i]) & 0xFFu) << (24 - 8 * (i % 4)));
    return out;
}

// One row (or a one-dimensional array): a string or a brace list. Returns the cells given.
static bool RowInit(Compiler& c, cell count, std::vector<cell>& out, cell& used) {
    if (c.tok_.kind == Tok::String || c.tok_.kind == Tok::PackedString) {
        std::vector<cell> cells = c.tok_.kind == Tok::String ? c.tok_.str : PackString(c.tok_.str);
        // An unpacked string has one cell per character and gets its terminator here; PackString
        // has already made room for its own.
        if (c.tok_.kind == Tok::String) cells.push_back(0);
        c.Advance();
        if (count > 0 && cell(cells.size()) > count) {
            c.Error(18, "initialization data exceeds declared size");
            cells.resize(size_t(count));
        }
        // Counts what the source gave, terminator included, before padding. ParseInitializer sizes
        // open dimensions by it.
        used = cell(cells.size());
        out.insert(out.end(), cells.begin(), cells.end());
        return true;
    }
    if (c.tok_.kind != Tok::LBrace) {
        c.Error(29, "invalid expression, assumed zero: an array needs \"{...}\" or a string");
        return false;
    }
    int given = 0;
    const bool ok = c.InitList(count, out, given);
    used = given;
    return ok;
}

// Reads an initialiser for an array of `dims` dimensions, fixing open sizes. `out` receives the
// elements row by row (no indirection cells), exactly size[0] (x size[1]) of them.
bool Compiler::ParseInitializer(int dims, cell size[2], std::vector<cell>& out) {
    out.clear();
    if (dims <= 1) {
        cell used = 0;
        if (!RowInit(*this, size[0], out, used)) return false;
        // An open size takes the number of cells given, but at least 1, so an empty list still
        // yields an array with storage.
        if (size[0] == 0) size[0] = used > 0 ? used : 1;
        out.resize(size_t(size[0]), 0);
        return true;
    }
    if (!Expect(Tok::LBrace)) return false;
    // Rows are gathered separately because an open row length is only known once the widest has
    // been read.
    std::vector<std::vector<cell>> rows;
    cell widest = 0;
    while (tok_.kind != Tok::RBrace && tok_.kind != Tok::End && !fatal_) {
        if (size[0] > 0 && cell(rows.size()) >= size[0]) {
            Error(18, "initialization data exceeds declared size");
            while (tok_.kind != Tok::RBrace && tok_.kind != Tok::End && !fatal_) Advance();
            break;
        }
        std::vector<cell> row;
        cell used = 0;
        if (!RowInit(*this, size[1], row, used)) return false;
        widest = std::max(widest, used);
        rows.push_back(std::move(row));
        if (!Match(Tok::Comma)) break;
    }
    Expect(Tok::RBrace);
    // For an open [][] with {"ab", "cde"} this gives 2 rows, and the widest has 4 cells, three
    // characters and the terminator. The shorter row is padded with zeros below.
    if (size[0] == 0) size[0] = rows.empty() ? 1 : cell(rows.size());
    if (size[1] == 0) size[1] = widest > 0 ? widest : 1;
    // ParseDims could not check a size that was still open, so the limit is applied again to the
    // final sizes. The copy below also stops at size, since the rows may be larger than the 1 by 1
    // left here.
    if (uint64_t(size[0]) * uint64_t(size[1]) > kMaxDataCells) {
        Error(9, "invalid array size (too large)");
        size[0] = size[1] = 1;
    }
    out.assign(size_t(size[0]) * size_t(size[1]), 0);
    for (size_t r = 0; r < rows.size() && r < size_t(size[0]); ++r)
        for (size_t k = 0; k < rows[r].size() && k < size_t(size[1]); ++k) out[r * size_t(size[1]) + k] = rows[r][k];
    return true;
}

// ---------------------------------------------------------------------------------------------
// Directives

static std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return s.substr(a, b - a);
}

// Carries out one directive, called by FlushDirectives with the directive token current. The name
// is split off by hand and the rest of the line goes to the lexer, which supplies tokens up to
// EndOfLine or raw text through RestOfLine. Each path has to call EndDirective before it leaves,
// and before it skips a branch or enters an include.
void Compiler::Directive() {
    // Copied, because reading the operands overwrites the current token.
    const std::string line = tok_.text;
    const int directiveLine = tok_.line;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t e = i;
    while (e < line.size() && (std::isalnum(static_cast<unsigned char>(line[e])) || line[e] == '_')) ++e;
    const std::string name = line.substr(i, e - i);
    // The surrounding statement may already have failed; without this, an error in the directive
    // would be swallowed as its echo.
    panic_ = false;
    // Whatever goes wrong in a directive is reported on its line.
    struct LineGuard {
        int& line;
        // Runs on every return below. Negative means that no line is named, and Report goes back
        // to choosing one itself.
        ~LineGuard() { line = -1; }
    } guard{reportLine_};
    reportLine_ = directiveLine;
    lexer_.BeginDirective(line.substr(e));
    auto next = [this] { Advance(); };
    auto endLine = [this] {
        if (tok_.kind != Tok::EndOfLine) Error(38, "extra characters on line");
    };
    tok_.line = directiveLine;

    if (name == "if" || name == "elseif") {
        if (name == "elseif" && conditionals_.empty()) {
            Error(26, "no matching \"#if\"");
        } else if (name == "elseif" && conditionals_.back().taken) {
            // An earlier branch of this chain was compiled and ends here. The condition is not
            // evaluated, so it may use names that do not exist.
            lexer_.EndDirective();
            lexer_.SkipConditional();
            return;
        } else {
            next();
            const cell v = ConstExpr();
            endLine();
            // Pushed even when the condition is false, because the #elseif, #else or #endif to
            // come needs the entry. `taken` tells whether some branch of the chain has been
            // compiled.
            if (name == "if") conditionals_.push_back({v != 0});
            else conditionals_.back().taken = v != 0;
            if (v == 0) {
                lexer_.EndDirective();
                lexer_.SkipConditional();
                return;
            }
        }
    } else if (name == "else") {
        if (conditionals_.empty()) {
            Error(26, "no matching \"#if\"");
        } else if (conditionals_.back().taken) {
            lexer_.EndDirective();
            lexer_.SkipConditional();
            return;
        } else {
            // Marks the chain as used up, so an #elseif or #else after this one is skipped.
            conditionals_.back().taken = true;
        }
    } else if (name == "endif") {
        if (conditionals_.empty()) Error(26, "no matching \"#if\"");
        else conditionals_.pop_back();
    } else if (name == "define") {
        // Taken as raw text, not as tokens, so the body is stored as written.
        std::string rest = lexer_.RestOfLine();
        size_t k = 0;
        while (k < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[k])) || rest[k] == '_' || rest[k] == '@'))
            ++k;
        const std::string macro = rest.substr(0, k);
        if (macro.empty() || std::isdigit(static_cast<unsigned char>(macro[0]))) {
            Error(20, "invalid symbol name \"" + macro + "\"");
        } else {
            Lexer::Macro m;
            // Only a parenthesis directly after the name starts a parameter list: "#define F(x) x"
            // has one parameter, while "#define F (x)" has none and the body "(x)".
            if (k < rest.size() && rest[k] == '(') {
                const size_t close = rest.find(')', k);
                if (close == std::string::npos) {
                    Error(1, "expected token: \")\", but found \"-end of line-\"");
                } else {
                    m.function = true;
                    std::string params = rest.substr(k + 1, close - k - 1);
                    size_t p = 0;
                    // The bound includes the end so that the last name is stored too: "a,b" gives
                    // a with p moving to 2, then b with p moving to 4, past the size of 3. Empty
                    // parentheses give a single parameter with an empty name.
                    while (p <= params.size()) {
                        size_t comma = params.find(',', p);
                        if (comma == std::string::npos) comma = params.size();
                        m.params.push_back(Trim(params.substr(p, comma - p)));
                        p = comma + 1;
                    }
                    k = close + 1;
                }
            }
            m.text = Trim(rest.substr(k));
            lexer_.macros[macro] = m;
        }
        lexer_.EndDirective();
        return;
    } else if (name == "undef") {
        next();
        if (tok_.kind == Tok::Ident) {
            // The name is removed from the macros and from the global symbols, so a constant or
            // variable can be dropped as well and its name declared anew.
            lexer_.macros.erase(tok_.text);
            globals_.erase(tok_.text);
            next();
        } else {
            Error(20, "invalid symbol name");
        }
        endLine();
    } else if (name == "include" || name == "tryinclude") {
        std::string rest = lexer_.RestOfLine();
        std::string file;
        if (!rest.empty() && (rest[0] == '<' || rest[0] == '"')) {
            // The closing mark has to match the opening one. For <core> it is found at 5, and 4
            // characters from 1 give core. If it is missing, the rest of the line is the name.
            const size_t close = rest.find(rest[0] == '<' ? '>' : '"', 1);
            file = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        } else {
            file = Trim(rest);
        }
        // The line is finished before Include switches the lexer to another file; this also serves
        // the early returns below.
        lexer_.EndDirective();
        if (includeDepth_ >= kMaxIncludeDepth) {
            Fatal(100, "cannot read from file: \"" + file + "\" (includes nested too deeply)");
            return;
        }
        // The host creates an empty file for a name it does not have, so an empty file counts as
        // absent (and is taken out of the store again).
        for (const char* ext : {"", ".inc", ".sma"}) {
            // The name is tried as written first, then with each extension: core, core.inc,
            // core.sma.
            const std::string candidate = file + ext;
            if (file.empty()) break;
            HostFiles::Handle h = files_.Open(candidate.c_str());
            if (!h) continue;
            if (!files_.AtEnd(h)) {
                ++includeDepth_;
                // The open handle goes to the lexer here and is not closed in this function. The
                // return leaves the next token to come from the new file.
                lexer_.Include(h, candidate);
                return;
            }
            files_.Close(h);
            files_.Remove(candidate.c_str());
        }
        // A file that cannot be found ends the pass for #include but is passed over in silence for
        // #tryinclude.
        if (name == "include") Fatal(100, "cannot read from file: \"" + file + "\"");
        return;
    } else if (name == "endinput") {
        lexer_.EndInput();
    } else if (name == "assert") {
        next();
        const cell v = ConstExpr();
        endLine();
        // ConstExpr yields 0 for an expression that is not constant, so that fails the assertion
        // too.
        if (v == 0) Fatal(110, "assertion failed");
    } else if (name == "error") {
        Fatal(111, "user error: " + lexer_.RestOfLine());
    } else if (name == "pragma") {
        next();
        const std::string pragma = tok_.kind == Tok::Ident ? tok_.text : std::string();
        // Moves to the argument, so each branch below finds its first operand in tok_, or
        // EndOfLine when there is none.
        next();
        if (pragma == "semicolon") {
            if (tok_.kind == Tok::Number) semicolonsRequired_ = tok_.value != 0;
            else Error(1, "expected token: \"-number-\"");
        } else if (pragma == "ctrlchar") {
            // Without an argument the character goes back to the one the command line chose; with
            // one, only codes 1 to 127 are taken.
            if (tok_.kind == Tok::EndOfLine) lexer_.ctrlChar = defaultCtrlChar_;
            else if (tok_.kind == Tok::Number && tok_.value > 0 && tok_.value < 128) lexer_.ctrlChar = char(tok_.value);
            else Error(27, "invalid character constant");
        } else if (pragma == "tabsize") {
            if (tok_.kind == Tok::Number) lexer_.tabSize = tok_.value;
        } else if (pragma == "dynamic") {
            const cell v = ConstExpr();
            if (v > 0 && size_t(v) <= kMaxDataCells) stackHeapCells_ = v;
            else Error(9, "invalid stack size");
        } else if (pragma == "pack" || pragma == "rational" || pragma == "unused" || pragma == "library" ||
                   pragma == "align" || pragma == "compress") {
            // Accepted and without effect here: strings stay unpacked and there are no rationals.
        } else {
            Warning(207, "unknown #pragma");
        }
        lexer_.RestOfLine();
    } else {
        Error(31, "unknown directive");
        lexer_.RestOfLine();
    }
    lexer_.EndDirective();
}

// ---------------------------------------------------------------------------------------------
// Declarations outside functions

// const -> "const" [tag:] name "=" constant ["," name "=" constant]...
void Compiler::DeclareConst(bool local) {
    Advance();
    do {
        SkipTag();
        if (tok_.kind != Tok::Ident) {
            Error(20, "invalid symbol name");
            return;
        }
        const std::string name = tok_.text;
        Advance();
        Expect(Tok::Assign);
        // Evaluated before the name is entered, so a local constant may be computed from a global
        // it is about to shadow.
        const cell value = ConstExpr();
        if (NameInUse(name, local)) {
            Error(21, "symbol already defined: \"" + name + "\"");
        } else if (local) {
            fs_->locals.push_back({name, Symbol{Symbol::Constant, value, {}}});
        } else {
            globals_[name] = Symbol{Symbol::Constant, value, {}};
        }
    } while (Match(Tok::Comma));
    EndStatement();
}

// enum -> "enum" [name] ["(" ("+=" | "*=" | "<<=") constant ")"] "{" member ["," member]... "}"
// member -> name ["[" size "]"] ["=" constant]
void Compiler::DeclareEnum(bool local) {
    Advance();
    std::string enumName;
    if (tok_.kind == Tok::Ident || tok_.kind == Tok::Label) {
        enumName = tok_.text;
        // The name of an enum serves twice: as a tag here, and at the end as a constant holding
        // the value after the last member.
        TagId(enumName);
        Advance();
    }
    // Without a rule in parentheses the values go up by 1.
    Tok rule = Tok::PlusAssign;
    cell step = 1;
    if (Match(Tok::LParen)) {
        if (tok_.kind == Tok::PlusAssign || tok_.kind == Tok::StarAssign || tok_.kind == Tok::ShlAssign) {
            rule = tok_.kind;
            Advance();
            step = ConstExpr();
        } else {
            Error(1, "expected token: \"+=\", \"*=\" or \"<<=\"");
        }
        Expect(Tok::RParen);
    }
    if (!Expect(Tok::LBrace)) return;
    cell value = 0;
    auto define = [&](const std::string& name, cell v) {
        if (NameInUse(name, local)) Error(21, "symbol already defined: \"" + name + "\"");
        else if (local) fs_->locals.push_back({name, Symbol{Symbol::Constant, v, {}}});
        else globals_[name] = Symbol{Symbol::Constant, v, {}};
    };
    while (tok_.kind != Tok::RBrace && tok_.kind != Tok::End && !fatal_) {
        cell size = 1;
        std::string name;
        if (tok_.kind == Tok::Label) {
            // "name:size", the older spelling of a member size
            name = tok_.text;
            Advance();
            // Written name:3, this means the same as name[3].
            size = ConstExpr();
        } else if (tok_.kind == Tok::Ident) {
            name = tok_.text;
            Advance();
        } else {
            Error(20, "invalid symbol name");
            break;
        }
        if (Match(Tok::LBracket)) {
            size = ConstExpr();
            Expect(Tok::RBracket);
        }
        // An explicit value also moves the starting point for the members that follow.
        if (Match(Tok::Assign)) value = ConstExpr();
        define(name, value);
        // A member's size tells how often the rule is applied after it. In enum Foo { A, B[3], C }
        // A is 0, B is 1, C is 4 and Foo becomes 5. A size of 0 leaves the value alone, so the
        // next member shares it. Unsigned arithmetic lets values wrap, and the mask keeps the
        // shift count below 32.
        for (cell k = 0; k < size && k < 1024; ++k) {
            if (rule == Tok::PlusAssign) value = cell(ucell(value) + ucell(step));
            else if (rule == Tok::StarAssign) value = cell(ucell(value) * ucell(step));
            else value = cell(ucell(value) << (step & 31));
        }
        if (!Match(Tok::Comma)) break;
    }
    Expect(Tok::RBrace);
    if (!enumName.empty()) define(enumName, value);
    EndStatement();
}

// new -> "new" ["const"] [tag:] name [dims] ["=" initialiser] ["," ...]
void Compiler::DeclareGlobals(bool isStatic, bool isPublic, bool isStock) {
    (void)isStatic;
    (void)isPublic;
    (void)isStock;
    do {
        // TopLevel leaves a const that follows a modifier for this test, and each name in a list
        // may carry its own.
        const bool isConst = Match(Tok::kw_const);
        SkipTag();
        if (tok_.kind != Tok::Ident) {
            Error(20, "invalid symbol name");
            return;
        }
        const std::string name = tok_.text;
        Advance();
        Variable var;
        var.global = true;
        var.isConst = isConst;
        ParseDims(var.dims, var.size, true);
        std::vector<cell> cells;
        if (Match(Tok::Assign)) {
            if (var.dims == 0) cells.push_back(ConstExpr());
            else ParseInitializer(var.dims, var.size, cells);
        } else if (var.dims > 0 && (var.size[0] == 0 || (var.dims == 2 && var.size[1] == 0))) {
            Error(46, "unknown array size (variable \"" + name + "\")");
            // Parsing goes on with 1 for the unknown size, so the layout below has a positive
            // count.
            var.size[0] = var.size[0] ? var.size[0] : 1;
            var.size[1] = var.size[1] ? var.size[1] : 1;
        }
        // Checked only after the initialiser has been read, so the parser stands behind it.
        // `continue` in this loop goes to the test for a comma, so the remaining names are still
        // declared.
        if (NameInUse(name, false)) {
            Error(21, "symbol already defined: \"" + name + "\"");
            continue;
        }
        // A scalar without an initialiser still gets one zero cell. The address is a byte offset
        // into this pass's data, which pass two builds up again from nothing.
        var.address = var.dims == 0 ? AddData(cells.empty() ? std::vector<cell>{0} : cells)
                                    : AddData(LayoutArray(var.dims, var.size, cells));
        globals_[name] = Symbol{Symbol::Var, 0, var};
    } while (Match(Tok::Comma));
    EndStatement();
}

// params -> "(" [param ["," param]...] ")"
// param -> ["const"] ["&"] [tag:] name [dims] ["=" default] | [tag:] "..."
bool Compiler::ParseParams(std::vector<Param>& params, bool isPublic) {
    params.clear();
    if (!Expect(Tok::LParen)) return false;
    if (Match(Tok::RParen)) return true;
    for (;;) {
        Param p;
        p.isConst = Match(Tok::kw_const);
        if (Match(Tok::Amp)) p.kind = Param::Reference;
        SkipTag();
        if (Match(Tok::Ellipsis)) {
            p.kind = Param::Variadic;
            // Nothing but the closing parenthesis may follow, so a variadic parameter is the last
            // one in the list.
            params.push_back(p);
            Expect(Tok::RParen);
            return true;
        }
        if (tok_.kind != Tok::Ident) {
            Error(20, "invalid symbol name");
            return false;
        }
        p.name = tok_.text;
        Advance();
        for (const Param& q : params)
            if (q.name == p.name) Error(21, "symbol already defined: \"" + p.name + "\"");
        if (tok_.kind == Tok::LBracket) {
            if (p.kind == Param::Reference) Error(35, "argument type mismatch: an array is already passed by reference");
            p.kind = Param::Array;
            ParseDims(p.dims, p.size, true);
        }
        if (Match(Tok::Assign)) {
            if (isPublic) Error(59, "function argument may not have a default value (variable \"" + p.name + "\")");
            p.hasDefault = true;
            if (p.kind == Param::Array) {
                // Worked on in a copy, because fixing the open sizes of the default must not
                // change the declared ones. Only an open first size is taken over afterwards.
                cell size[2] = {p.size[0], p.size[1]};
                std::vector<cell> cells;
                ParseInitializer(p.dims, size, cells);
                p.defaultArray = LayoutArray(p.dims, size, cells);
                if (p.size[0] == 0) p.size[0] = size[0];
            } else if (tok_.kind == Tok::kw_sizeof) {
                // sizeof an earlier array parameter is taken from each call's argument.
                Advance();
                const bool paren = Match(Tok::LParen);
                const std::string target = tok_.kind == Tok::Ident ? tok_.text : std::string();
                int level = 0;
                if (!target.empty()) Advance();
                while (Match(Tok::LBracket)) {
                    Expect(Tok::RBracket);
                    ++level;
                }
                if (paren) Expect(Tok::RParen);
                // `params` holds only the parameters before this one, so only those can match. The
                // index and level are kept in place of a value, since the size differs from call
                // to call.
                for (size_t k = 0; k < params.size(); ++k)
                    if (params[k].name == target && params[k].kind == Param::Array && level < params[k].dims) {
                        p.sizeofParam = int(k);
                        p.sizeofLevel = level;
                    }
                if (p.sizeofParam < 0) {
                    bool found;
                    // Any other name has its size fixed now: after new buf[16], a default of
                    // sizeof buf is 16. A scalar counts as 1, and more brackets than dimensions
                    // give 0.
                    const Value v = ValueOf(target, found);
                    if (!found) Error(17, "undefined symbol \"" + target + "\"");
                    else p.defaultValue = v.dims == 0 ? 1 : level < v.dims ? v.size[level] : 0;
                }
            } else {
                p.defaultValue = ConstExpr();
            }
        }
        params.push_back(std::move(p));
        if (params.size() > size_t(kMaxArgs)) {
            Error(45, "too many function arguments");
            return false;
        }
        if (Match(Tok::Comma)) continue;
        return Expect(Tok::RParen);
    }
}

void Compiler::FunctionDeclaration(bool isPublic, bool isStock, bool isNative, bool isForward, std::string name,
                                   int line) {
    // A name that starts with @ is public without the keyword. This has to be settled before the
    // parameters are read, since public ones may not have defaults.
    if (!name.empty() && name[0] == '@') isPublic = true;
    if (FindGlobal(name) || FindLocal(name)) {
        Error(21, "symbol already defined: \"" + name + "\"");
        SkipToStatementEnd(tokenCount_);
        return;
    }
    const int index = DeclareFunction(name);
    Function& fn = *functions_[size_t(index)];
    std::vector<Param> params;
    if (!ParseParams(params, isPublic)) {
        // Makes TopLevel resynchronise for every way the parameter list can fail.
        panic_ = true;
        return;
    }
    // Cleared at the start of each pass, so this compares headings met within the same pass. Only
    // the number of parameters and being native are checked.
    const bool hadSignature = fn.declared;
    if (hadSignature && (fn.params.size() != params.size() || fn.isNative != isNative))
        Error(25, "function heading differs from prototype");
    // In pass two the first heading met still replaces the parameters as a whole. A later one,
    // such as the definition after a forward, replaces only those with a default, so defaults
    // given by the forward are kept.
    if (pass_ == 1 || !hadSignature) {
        fn.params = std::move(params);
    } else {
        // Keep the signature the first pass learnt; only the defaults' data addresses are per pass.
        for (size_t i = 0; i < fn.params.size() && i < params.size(); ++i)
            if (params[i].hasDefault) fn.params[i] = std::move(params[i]);
    }
    fn.isNative = isNative;
    // Added up over all headings, so a function forwarded as public stays public when its
    // definition leaves the word out.
    fn.isPublic = fn.isPublic || isPublic;
    fn.isStock = fn.isStock || isStock;
    fn.declared = true;
    fn.line = line;
    if (isNative) {
        if (Match(Tok::Assign)) {
            if (tok_.kind == Tok::Ident) {
                // A native may be bound under another name, as in native foo(a) = bar.
                fn.externalName = tok_.text;
                Advance();
            } else {
                Error(20, "invalid symbol name");
            }
        }
        EndStatement();
        return;
    }
    if (isForward || tok_.kind == Tok::Semicolon) {
        Match(Tok::Semicolon);
        return;
    }
    // The definition.
    if (fn.defined) {
        Error(21, "symbol already defined: \"" + name + "\"");
    }
    if (pass_ == 1) fn.seenDefinition = true;
    // An unused stock function can be left out only in pass two: in pass one a call may still
    // follow. It is compiled all the same, so errors in it are reported, and cut off at the marks
    // below.
    const bool dropped = pass_ == 2 && fn.isStock && !fn.used && !fn.isPublic;
    const size_t codeMark = code_.size(), fixupMark = fixups_.size();
    FunctionState fs;
    fs.fn = &fn;
    // Non-null only while a body is compiled, which is how FindLocal knows whether there are
    // locals. It points at a variable of this call, so it must be cleared before returning.
    fs_ = &fs;
    fn.defined = true;
    fn.address = cell(Here());
    Emit(Op::PROC);
    for (size_t i = 0; i < fn.params.size(); ++i) {
        const Param& p = fn.params[i];
        if (p.kind == Param::Variadic) break;
        Symbol s{Symbol::Var, 0, {}};
        // Parameters take one cell each from 12 on: the first three are at 12, 16 and 20.
        s.var.address = cell(12 + 4 * i);
        // A reference or array parameter holds an address, not the value itself, so it has to be
        // followed on each use.
        s.var.indirect = p.kind != Param::Value;
        s.var.isConst = p.isConst;
        s.var.dims = p.dims;
        s.var.size[0] = p.size[0];
        s.var.size[1] = p.size[1];
        fs.locals.push_back({p.name, s});
    }
    if (name == "main" && pass_ == 2) sawEntry_ = true;
    if (isPublic) sawEntry_ = true;
    // The body may also be a single statement without braces.
    if (tok_.kind == Tok::LBrace) CompoundStatement(true);
    else Statement(false);
    // Reached when the body runs off its end, so such a function returns 0.
    Emit(Op::CONST, 0);
    Emit(Op::RETN);
    for (auto& [labelName, label] : fs.labels)
        if (!label.defined) {
            // A label may be defined after its use, so missing ones are known only here. Clearing
            // panic_ for each lets every one be reported, on the line stored with it.
            panic_ = false;
            ErrorAt(label.line, 19, "not a label: \"" + labelName + "\"");
        }
    fs_ = nullptr;
    if (dropped) {
        // The fixups go together with the code, as Run would otherwise patch cells that are gone
        // or belong to another function. The address of -1 keeps the function out of the image.
        code_.resize(codeMark);
        fixups_.resize(fixupMark);
        lastOp_ = -1;
        fn.address = -1;
    }
}

// A file-level item: a declaration or a function.
void Compiler::TopLevel() {
    FlushDirectives();
    if (tok_.kind == Tok::End) return;
    panic_ = false;
    const int line = tok_.line;
    const uint64_t startCount = tokenCount_;
    bool isPublic = false, isStock = false, isStatic = false;
    switch (tok_.kind) {
    case Tok::Semicolon:
        Advance();
        return;
    case Tok::kw_new:
        Advance();
        DeclareGlobals(false, false, false);
        break;
    case Tok::kw_const:
        // Called with the keyword still current, which DeclareConst and DeclareEnum skip
        // themselves, unlike DeclareGlobals.
        DeclareConst(false);
        break;
    case Tok::kw_enum:
        DeclareEnum(false);
        break;
    case Tok::kw_operator:
        ErrorAt(line, 10, "invalid function or declaration: user-defined operators are not supported");
        break;
    case Tok::kw_native:
    case Tok::kw_forward: {
        const bool isNative = tok_.kind == Tok::kw_native;
        Advance();
        if (!isNative) {
            while (tok_.kind == Tok::kw_public || tok_.kind == Tok::kw_stock || tok_.kind == Tok::kw_static) {
                isPublic |= tok_.kind == Tok::kw_public;
                // Of the modifiers on a forward only public is remembered; the others are read and
                // dropped.
                Advance();
            }
        }
        SkipTag();
        if (tok_.kind != Tok::Ident) {
            Error(10, "invalid function or declaration");
            break;
        }
        std::string name = tok_.text;
        Advance();
        FunctionDeclaration(isPublic, false, isNative, !isNative, name, line);
        break;
    }
    case Tok::kw_public:
    case Tok::kw_stock:
    case Tok::kw_static:
    case Tok::Label:
    case Tok::Ident: {
        while (tok_.kind == Tok::kw_public || tok_.kind == Tok::kw_stock || tok_.kind == Tok::kw_static) {
            isPublic |= tok_.kind == Tok::kw_public;
            isStock |= tok_.kind == Tok::kw_stock;
            isStatic |= tok_.kind == Tok::kw_static;
            Advance();
        }
        if (tok_.kind == Tok::kw_new || tok_.kind == Tok::kw_const) {
            if (tok_.kind == Tok::kw_new) Advance();
            DeclareGlobals(isStatic, isPublic, isStock);
            break;
        }
        SkipTag();
        if (tok_.kind != Tok::Ident) {
            Error(10, "invalid function or declaration");
            break;
        }
        Token nameTok = tok_;
        Advance();
        if (tok_.kind == Tok::LParen) {
            FunctionDeclaration(isPublic, isStock, false, false, nameTok.text, line);
        } else if (isPublic || isStock || isStatic) {
            // DeclareGlobals expects the name as the current token, so the token after it is put
            // back and the name restored.
            pushed_.push_back(tok_);
            tok_ = nameTok;
            DeclareGlobals(isStatic, isPublic, isStock);
        } else {
            Error(10, "invalid function or declaration");
        }
        break;
    }
    default:
        if (tok_.kind == Tok::LBrace) ErrorAt(line, 55, "start of function body without function header");
        else ErrorAt(line, 10, "invalid function or declaration");
        break;
    }
    if (panic_) {
        // Resynchronise on the next line that could start a declaration.
        if (tok_.kind == Tok::LBrace) {
            int depth = 0;
            // A body without a usable header is skipped as a whole by counting braces, so its
            // statements are not taken for declarations. The last Advance steps over the closing
            // brace that brings the depth to 0.
            do {
                if (tok_.kind == Tok::LBrace) ++depth;
                if (tok_.kind == Tok::RBrace) --depth;
                Advance();
            } while (depth > 0 && tok_.kind != Tok::End);
        } else {
            SkipToStatementEnd(startCount);
            // SkipToStatementEnd stops in front of a closing brace. Left there, it would raise an
            // error of its own as the next item.
            if (tok_.kind == Tok::RBrace) Advance();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The driver

CompileResult Compiler::Run(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a) continue;
        // Option values are attached to the letter, as in -oNAME. A lone "-" counts as a file
        // name, and file names after the first are ignored.
        if (a[0] == '-' && a[1]) {
            switch (a[1]) {
            case 'o': outputName_ = a + 2; break;
            case 'S': stackHeapCells_ = cell(std::strtol(a + 2, nullptr, 10)); break;
            // Both -; and -;+ require semicolons; -;- turns that off.
            case ';': semicolonsRequired_ = a[2] != '-'; break;
            case '^': defaultCtrlChar_ = '^'; break;
            case '\\': defaultCtrlChar_ = '\\'; break;
            default: break;  // other options of the original toolchain have no meaning here
            }
        } else if (sourceName_.empty()) {
            sourceName_ = a;
        }
    }
    if (sourceName_.empty()) {
        output_.Print("Usage: proggie [options] <filename>\n"
                      "  -oNAME  output file (default: the source name with .amx)\n"
                      "  -SNUM   stack and heap size in cells (default 4096)\n"
                      "  -;+     semicolons required\n"
                      "  -^ -\\   control character for escape sequences\n");
        return CompileResult::Usage;
    }
    // strtol gives 0 for text that is no number, so a malformed -S also ends up at the default.
    if (stackHeapCells_ <= 0 || size_t(stackHeapCells_) > kMaxDataCells) stackHeapCells_ = 4096;
    if (outputName_.empty()) {
        outputName_ = sourceName_;
        const size_t dot = outputName_.find_last_of('.');
        const size_t slash = outputName_.find_last_of("/\\");
        // Only a dot after the last slash starts an extension: maps/a.sma becomes maps/a.amx,
        // while v1.2/main keeps its whole name and becomes v1.2/main.amx.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) outputName_.resize(dot);
        outputName_ += ".amx";
    }
    if (outputName_ == sourceName_) outputName_ += ".amx";  // never overwrite the source
    // A stale image must not pass for this compile's result.
    files_.Remove(outputName_.c_str());

    HostFiles::Handle source = files_.Open(sourceName_.c_str());
    if (!source) {
        std::string msg = "cannot read from file: \"" + sourceName_ + "\"\n";
        output_.Print(msg.c_str());
        return CompileResult::Errors;
    }
    // Directives in the source can change both settings, so pass two has to start again from the
    // command line's values.
    const bool semicolons = semicolonsRequired_;
    const cell stackHeap = stackHeapCells_;
    for (pass_ = 1; pass_ <= 2; ++pass_) {
        files_.Rewind(source);
        lexer_.Start(source, sourceName_);
        lexer_.ctrlChar = defaultCtrlChar_;
        globals_.clear();
        tags_.clear();
        code_.assign(1, cell(Op::HALT));  // Exec returns through cell 0
        data_.clear();
        fixups_.clear();
        natives_.clear();
        conditionals_.clear();
        pushed_.clear();
        lastOp_ = -1;
        lastLabel_ = 0;
        panic_ = fatal_ = false;
        errors_ = 0;
        depth_ = 0;
        includeDepth_ = 0;
        sawEntry_ = false;
        semicolonsRequired_ = semicolons;
        stackHeapCells_ = stackHeap;
        // Only what belongs to a single pass is cleared. Parameters, uses and seenDefinition stay
        // for pass two; the default addresses refer to data that has just been thrown away.
        for (auto& f : functions_) {
            f->declared = f->defined = false;
            f->address = -1;
            f->nativeIndex = -1;
            for (Param& p : f->params) p.defaultAddress = -1;
        }
        static const struct {
            const char* name;
            cell value;
        } kPredefined[] = {{"true", 1},       {"false", 0},         {"cellbits", 32},  {"cellmax", 2147483647},
                           {"cellmin", cell(0x80000000u)},          {"charbits", 8},   {"charmax", 255},
                           {"charmin", 0},    {"debug", 1},         {"__Small", 183}};
        // Entered again in each pass because globals_ was emptied. They are ordinary constants, so
        // declaring one of these names again is an error.
        for (const auto& p : kPredefined) globals_[p.name] = Symbol{Symbol::Constant, p.value, {}};

        Advance();
        while (tok_.kind != Tok::End && !fatal_) {
            const uint64_t before = tokenCount_;
            TopLevel();
            // Guarantees progress: an item that consumed nothing would otherwise be tried again
            // without end.
            if (tokenCount_ == before) Advance();
        }
        if (!fatal_ && !conditionals_.empty()) Error(26, "missing \"#endif\"");
        // Also needed after a fatal error, which can leave included files open in the middle.
        lexer_.CloseIncludes();
    }
    files_.Close(source);
    // The loop ends with 3, and Error counts only while the pass is 2; without this a missing
    // entry point would be reported but not fail the compile.
    pass_ = 2;
    // Looked for only in a compile without errors, since a broken function might have been the
    // entry point.
    if (errors_ == 0 && !fatal_) {
        bool hasEntry = false;
        for (const auto& f : functions_)
            if (f->defined && (f->isPublic || f->name == "main")) hasEntry = true;
        if (!hasEntry) {
            panic_ = false;
            ErrorAt(lexer_.Line(), 13, "no entry point (no public functions)");
        }
    }
    if (errors_ > 0 || fatal_) return CompileResult::Errors;

    ImageParts parts;
    // A call is recorded as a function index, as its target may not have an address yet. All
    // addresses are final now, and the patching has to precede the move of the code below.
    for (const Fixup& f : fixups_) code_[f.at] = functions_[size_t(f.function)]->address;
    parts.code = std::move(code_);
    parts.data = std::move(data_);
    for (const auto& f : functions_) {
        // Passes over functions without a definition, natives among them, and unused stock ones
        // whose code was cut.
        if (!f->defined || f->address < 0) continue;
        if (f->isPublic) parts.publics.push_back({f->name, ucell(f->address)});
        if (f->name == "main") parts.mainEntry = f->address;
    }
    parts.natives = natives_;
    parts.stackHeapCells = ucell(stackHeapCells_);
    const std::vector<uint8_t> image = BuildImage(parts);
    HostFiles::Handle out = files_.Open(outputName_.c_str());
    if (!out) {
        output_.Print(("cannot write to file: \"" + outputName_ + "\"\n").c_str());
        return CompileResult::FileError;
    }
    const size_t written = files_.Write(out, image.data(), image.size());
    files_.Close(out);
    if (written != image.size()) {
        // A partly written image is removed, so that no file is left that could pass for a result.
        files_.Remove(outputName_.c_str());
        output_.Print(("cannot write to file: \"" + outputName_ + "\"\n").c_str());
        return CompileResult::FileError;
    }
    return CompileResult::Ok;
}

CompileResult Compile(int argc, const char* const* argv, HostFiles& files, HostOutput& output) {
    // The compiler's tables are big enough to keep off the caller's stack.
    auto compiler = std::make_unique<Compiler>(files, output);
    return compiler->Run(argc, argv);
}

}  // namespace ombrel::script
