#pragma once
// The Small compiler: parser and code generator in one, reading tokens straight into
// instructions (no syntax tree). The source is compiled twice, as Small's own compiler does:
// the first pass only learns every function's signature (so a call may come before the
// definition, with its defaults and reference parameters known), the second emits the code
// that goes into the image. Diagnostics are reported in the second pass only.
//
// compiler.cpp: driver, directives, declarations and functions; statements.cpp: statements;
// expressions.cpp: expressions, calls and the code emitter.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/image.h"
#include "script/lexer.h"
#include "script/opcodes.h"
#include "script/script.h"

namespace ombrel::script {

// Limits that keep any input, however hostile, to a bounded compile.
constexpr int kMaxArgs = 64;            // as Small
constexpr int kMaxNesting = 200;        // expression and statement recursion
constexpr size_t kMaxDataCells = 1 << 22;   // 16 MiB of globals and literals
constexpr size_t kMaxCodeCells = 1 << 22;
constexpr int kMaxErrors = 25;
constexpr int kMaxIncludeDepth = 16;
constexpr cell kOpenSize = 0x7FFFFFFF;  // bounds operand when an array's size is unknown

struct Param {
    enum Kind : uint8_t { Value, Reference, Array, Variadic };
    std::string name;
    Kind kind = Value;
    bool isConst = false;
    int dims = 0;
    cell size[2] = {0, 0};       // 0: open
    bool hasDefault = false;
    cell defaultValue = 0;       // value and reference parameters
    std::vector<cell> defaultArray;  // array parameters: the initialiser, laid out
    cell defaultAddress = -1;    // where defaultArray sits in this pass's data, once used
    int sizeofParam = -1;        // default "sizeof p[]...": the size of that argument at each call
    int sizeofLevel = 0;
};

struct Function {
    std::string name;
    bool isNative = false, isPublic = false, isStock = false;
    bool declared = false;       // a prototype or definition was seen (this pass)
    bool defined = false;        // the body was compiled (this pass)
    bool seenDefinition = false; // the first pass saw a body
    bool used = false;           // called or referenced (first pass), for stock
    std::vector<Param> params;
    cell address = -1;           // code cell (second pass)
    int nativeIndex = -1;        // in the image's native table
    std::string externalName;    // native renamed with "= name"
    int line = 0;
};

// Where an expression's value is, before code has been spent on loading it (as in Lua's
// expdesc): a constant, a named cell, PRI, or an address in PRI. Deferring the load lets the
// code generator pick the constant or frame form of an operator.
enum class VK : uint8_t {
    Const,     // v
    Pri,       // PRI holds the value
    Local,     // [frm + v]
    Global,    // [v]
    LocalRef,  // [[frm + v]]: a reference parameter
    Indexed,   // [PRI]: an array element
    Stacked,   // pushed (left operand of a binary operator)
    // Unindexed arrays: valid as arguments, in sizeof and in whole-array assignment.
    ArrGlobal,  // at address v
    ArrLocal,   // at frm + v
    ArrParam,   // address held in [frm + v]
    ArrPri,     // address in PRI (a row of a two-dimensional array)
};

struct Value {
    VK kind = VK::Const;
    cell v = 0;
    int dims = 0;
    cell size[2] = {0, 0};
    bool isConst = false;  // read-only variable
    bool boolean = false;  // result of a comparison or logical operator (0 or 1)
    bool literal = false;  // a string or array literal in the static data
    std::string name;      // for diagnostics

    bool IsArray() const { return kind >= VK::ArrGlobal; }
    bool IsLvalue() const {
        return !isConst && (kind == VK::Local || kind == VK::Global || kind == VK::LocalRef || kind == VK::Indexed);
    }
    static Value Constant(cell c) {
        Value v;
        v.v = c;
        return v;
    }
};

struct Variable {
    cell address = 0;   // global: data address; local: frame offset
    bool global = false;
    bool indirect = false;  // the cell holds an address: reference or array parameter
    bool isConst = false;
    int dims = 0;
    cell size[2] = {0, 0};
};

struct Symbol {
    enum Kind : uint8_t { Constant, Var } kind = Constant;
    cell value = 0;
    Variable var;
};

struct LocalSymbol {
    std::string name;
    Symbol sym;
};

// A run of code taken out of the instruction stream to be put back elsewhere: loop conditions go
// after the body, arguments are pushed in reverse order of their source.
struct Fixup {
    size_t at;  // code cell holding a call target
    int function;
};
struct CodeBlock {
    std::vector<cell> code;
    std::vector<Fixup> fixups;  // positions relative to the block
    int lastOp = -1;            // relative; -1 when unknown
    int lastLabel = -1;         // relative; -1 when before the block
};

struct Loop {
    int stackBytes;                 // locals in force at the loop's start
    std::vector<size_t> breaks;     // jump opcodes to patch to the end
    std::vector<size_t> continues;  // jump opcodes to patch to the continue point
};

struct GotoLabel {
    bool defined = false;
    size_t at = 0;        // code cell
    int stackBytes = 0;
    int line = 0;
    struct Pending {
        size_t jump;      // JUMP opcode
        size_t stackFix;  // STACK operand
        int stackBytes;
    };
    std::vector<Pending> pending;
};

struct FunctionState {
    Function* fn = nullptr;
    int stackBytes = 0;  // bytes of locals below FRM
    std::vector<LocalSymbol> locals;
    std::vector<Loop> loops;
    std::unordered_map<std::string, GotoLabel> labels;
    size_t blockStart = 0;  // first local of the innermost block (duplicates are errors there)
};

class Compiler : public LexerErrors {
public:
    Compiler(HostFiles& files, HostOutput& output);
    CompileResult Run(int argc, const char* const* argv);

    void LexError(int number, const std::string& message) override { Error(number, message); }

    // ---- shared by the parts (compiler.cpp, statements.cpp, expressions.cpp)

    // Diagnostics
    void Error(int number, const std::string& message);
    void ErrorAt(int line, int number, const std::string& message);
    void Warning(int number, const std::string& message);
    void Fatal(int number, const std::string& message);
    void Report(const char* kind, int number, const std::string& message);

    // Tokens
    void Advance();
    bool Match(Tok t);            // consumes t when it is the current token
    bool Expect(Tok t);           // like Match, with error 001 when absent
    void PushBack(Tok t);         // makes t the current token, the present one the next
    void FlushDirectives();       // runs directive tokens at the current position
    bool AtStatementEnd() const;  // ';', '}', a new line or the end
    void EndStatement();          // optional or required semicolon
    void SkipToStatementEnd(uint64_t startCount);  // error recovery
    Tok tok() const { return tok_.kind; }

    // Declarations (compiler.cpp)
    void Directive();
    void TopLevel();
    void DeclareGlobals(bool isStatic, bool isPublic, bool isStock);
    void DeclareConst(bool local);
    void DeclareEnum(bool local);
    void FunctionDeclaration(bool isPublic, bool isStock, bool isNative, bool isForward, std::string name, int line);
    bool ParseParams(std::vector<Param>& params, bool isPublic);
    void ParseDims(int& dims, cell size[2], bool allowOpen);
    bool ParseInitializer(int dims, cell size[2], std::vector<cell>& out);
    bool InitList(cell count, std::vector<cell>& out, int& given);
    cell ConstExpr();
    void SkipTag();
    int TagId(const std::string& name);

    // Statements (statements.cpp)
    void Statement(bool allowDeclaration);
    void CompoundStatement(bool functionBody = false);
    void DeclareLocals(bool isStatic, bool endStatement = true);
    void IfStatement();
    void WhileStatement();
    void DoStatement();
    void ForStatement();
    void SwitchStatement();
    void ReturnStatement();
    void GotoStatement();
    void LabelStatement(const std::string& name);
    void BreakContinue(bool isBreak);
    void PopLocals(size_t count, int stackBytes);

    // Expressions (expressions.cpp)
    Value Expression();           // comma expression
    Value Assignment();
    Value Ternary();
    Value Binary(int level);
    Value Relational();
    Value LogicalAnd();
    Value LogicalOr();
    Value Unary();
    Value Postfix();
    Value Primary();
    Value Index(Value base);
    Value Call(int function, const std::string& name);
    Value Intrinsic(const std::string& name);
    Value SizeOf();
    Value Defined();
    Value ArrayLiteral(bool packed, const std::vector<cell>& cells);
    void ExpressionStatement();
    void DiscardResult(size_t start);
    Value IncDec(Value v, bool increment, bool prefix);
    Value AssignArray(Value lhs);
    void AddressToPri(const Value& v);
    // Returns the argument's array sizes (major, minor), zero for a scalar.
    std::pair<cell, cell> PushArgument(const Param& p, int number, int& heapBytes);
    void PushDefault(Param& p, int& heapBytes, const std::vector<std::pair<cell, cell>>& sizes);
    bool HasSideEffects(size_t from) const;
    Value ValueOf(const std::string& name, bool& found);

    // Code generation (expressions.cpp)
    size_t Emit(Op op);
    size_t Emit(Op op, cell a);
    size_t Emit(Op op, cell a, cell b);
    size_t Emit(Op op, cell a, cell b, cell c);
    size_t EmitJump(Op op);                   // operand to patch
    size_t EmitJump(Op op, cell a);           // fused compare with one value operand
    void PatchJump(size_t jump, size_t target);
    void PatchHere(const std::vector<size_t>& jumps);
    size_t Here();                            // a jump target: disables peepholes across it
    void JumpTo(Op op, size_t target);
    void ToPri(Value& v);
    void ToAlt(Value& v);                     // only for Const, Local, Global
    void Push(Value& v);
    void Store(const Value& target);          // stores PRI into an lvalue (address pushed for Indexed)
    void CondJump(Value v, bool jumpIf, std::vector<size_t>& jumps);
    Value BinaryOp(Tok op, Value a, Value b, size_t mark, size_t fixupMark);
    void PrepareLeft(Value& a);               // before parsing the right operand
    void Discard(size_t mark, size_t fixupMark);
    CodeBlock Cut(size_t start, size_t fixupMark);
    void Paste(const CodeBlock& block);
    void CallFixup(int function);
    cell AddData(const std::vector<cell>& cells);
    cell AllocData(size_t cells);
    bool CheckCodeRoom();

    // Symbols
    LocalSymbol* FindLocal(const std::string& name);
    Symbol* FindGlobal(const std::string& name);
    int FindFunction(const std::string& name);
    int DeclareFunction(const std::string& name);
    bool NameInUse(const std::string& name, bool local);

    // ---- state
    HostFiles& files_;
    HostOutput& output_;
    Lexer lexer_;
    Token tok_;
    std::vector<Token> pushed_;  // tokens put back, last one next
    uint64_t tokenCount_ = 0;    // tokens read, to tell whether a statement consumed any
    int prevLine_ = 0;           // line of the token before the current one
    int reportLine_ = -1;        // line for the next diagnostic, when set
    std::string sourceName_, outputName_;

    int pass_ = 1;
    int errors_ = 0;
    bool fatal_ = false;
    bool panic_ = false;        // an error in the current statement: stay silent until it ends
    int lastErrorLine_ = -1;
    std::string lastErrorFile_;
    int depth_ = 0;             // nesting of expressions and statements
    int includeDepth_ = 0;

    bool semicolonsRequired_ = false;
    char defaultCtrlChar_ = '^';
    cell stackHeapCells_ = 4096;

    struct Conditional {
        bool taken;
    };
    std::vector<Conditional> conditionals_;

    std::unordered_map<std::string, Symbol> globals_;
    std::unordered_map<std::string, int> tags_;
    std::vector<std::unique_ptr<Function>> functions_;  // kept from the first pass to the second
    std::unordered_map<std::string, int> functionIndex_;
    std::vector<cell> code_;
    std::vector<cell> data_;
    std::vector<Fixup> fixups_;
    std::vector<std::string> natives_;  // image native table, in order of first call
    int lastOp_ = -1;          // start of the last instruction, for peepholes
    size_t lastLabel_ = 0;     // code position most recently made a jump target
    FunctionState* fs_ = nullptr;
    int caseLabels_ = 0;       // inside a case list: "name:" is a name, then a colon
    int ternaryDepth_ = 0;     // inside the true branch of ?:
    bool sawEntry_ = false;
};

}  // namespace ombrel::script
