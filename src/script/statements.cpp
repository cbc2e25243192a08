// Statements. Locals live on the stack below FRM; the compiler tracks how many bytes are in force
// (FunctionState::stackBytes) so leaving a block, a loop (break, continue) or jumping to a label
// frees exactly what was declared since.

#include "script/compiler.h"

namespace ombrel::script {

// statement -> block | declaration | if | while | do | for | switch | return | break | continue
//            | goto | label ":" | assert | exit | sleep | expression
void Compiler::Statement(bool allowDeclaration) {
    FlushDirectives();
    if (fatal_) return;
    // Blocks, branches and loop bodies come back here recursively, so depth_ bounds the compiler's
    // own call stack. It measures nesting, not the number of statements, which is why both this
    // exit and the normal end take the increment back.
    if (++depth_ > kMaxNesting) {
        Fatal(102, "table overflow: statements nested too deeply");
        --depth_;
        return;
    }
    panic_ = false;
    const int line = tok_.line;
    const uint64_t startCount = tokenCount_;
    switch (tok_.kind) {
    case Tok::LBrace:
        CompoundStatement();
        break;
    case Tok::Semicolon:
        ErrorAt(line, 36, "empty statement");
        Advance();
        break;
    case Tok::kw_new:
    case Tok::kw_static:
        // A misplaced declaration is reported but still parsed in full, so its name, dimensions
        // and initialiser are not misread as further statements. The const and enum cases below do
        // the same.
        if (!allowDeclaration) ErrorAt(line, 3, "declaration of a local variable must appear in a compound block");
        {
            const bool isStatic = tok_.kind == Tok::kw_static;
            Advance();
            if (isStatic) Match(Tok::kw_new);
            DeclareLocals(isStatic);
        }
        break;
    case Tok::kw_const:
        if (!allowDeclaration) Error(3, "declaration of a local variable must appear in a compound block");
        DeclareConst(true);
        break;
    case Tok::kw_enum:
        if (!allowDeclaration) Error(3, "declaration of a local variable must appear in a compound block");
        DeclareEnum(true);
        break;
    case Tok::kw_if: IfStatement(); break;
    case Tok::kw_while: WhileStatement(); break;
    case Tok::kw_do: DoStatement(); break;
    case Tok::kw_for: ForStatement(); break;
    case Tok::kw_switch: SwitchStatement(); break;
    case Tok::kw_return: ReturnStatement(); break;
    case Tok::kw_goto: GotoStatement(); break;
    case Tok::kw_break: BreakContinue(true); break;
    case Tok::kw_continue: BreakContinue(false); break;
    case Tok::kw_assert: {
        Advance();
        Value v = Expression();
        std::vector<size_t> pass;
        // The jump is taken when the condition holds and lands just past ABORT. For `assert x >
        // 0`, a positive x skips the ABORT, and otherwise the call stops with Error::Assert (2).
        CondJump(v, true, pass);
        Emit(Op::ABORT, cell(Error::Assert));
        PatchHere(pass);
        EndStatement();
        break;
    }
    case Tok::kw_exit:
    case Tok::kw_sleep: {
        const bool isExit = tok_.kind == Tok::kw_exit;
        Advance();
        // A bare `exit` yields 0. The value must be in PRI before HALT, because HALT hands PRI
        // back as the result of the call.
        Value v = AtStatementEnd() ? Value::Constant(0) : Expression();
        ToPri(v);
        // A host that cannot resume a sleeping script sees the call end with the sleep code.
        if (isExit) Emit(Op::HALT);
        else Emit(Op::ABORT, cell(Error::Sleep));
        EndStatement();
        break;
    }
    // SwitchStatement consumes the labels of its own list, so one that arrives here stands
    // somewhere else. It is stepped over so that the parse moves on.
    case Tok::kw_case:
    case Tok::kw_default:
        ErrorAt(line, 14, "invalid statement; not in switch");
        Advance();
        break;
    case Tok::kw_else:
        ErrorAt(line, 29, "invalid expression, assumed zero: \"else\" without \"if\"");
        Advance();
        break;
    case Tok::Label:
        if (!fs_) {
            Error(10, "invalid function or declaration");
            break;
        }
        {
            // The name is copied before Advance, which replaces the current token.
            const std::string name = tok_.text;
            Advance();
            LabelStatement(name);
        }
        break;
    case Tok::End:
        Error(30, "compound statement not closed at the end of file");
        break;
    default:
        ExpressionStatement();
        break;
    }
    // panic_ was cleared on entry, so if it is set here the error came from this statement or one
    // nested in it, and the tokens left over are skipped before the next statement starts.
    if (panic_ && !fatal_) SkipToStatementEnd(startCount);
    --depth_;
}

// block -> "{" statement... "}"
void Compiler::CompoundStatement(bool functionBody) {
    const size_t localsMark = fs_ ? fs_->locals.size() : 0;
    const size_t blockMark = fs_ ? fs_->blockStart : 0;
    const int stackMark = fs_ ? fs_->stackBytes : 0;
    // Redeclaration is checked from blockStart on, so moving it to the current end of the locals
    // lets an inner block reuse outer names. A function body keeps the caller's mark, so names
    // already listed from that mark on still clash with the body's own.
    if (fs_ && !functionBody) fs_->blockStart = localsMark;
    Expect(Tok::LBrace);
    while (tok_.kind != Tok::RBrace && tok_.kind != Tok::End && !fatal_) {
        const uint64_t before = tokenCount_;
        Statement(true);
        // A statement that could not even start would leave us here for ever.
        if (tokenCount_ == before) Advance();
        FlushDirectives();
    }
    if (tok_.kind == Tok::End) {
        panic_ = false;
        Error(30, "compound statement not closed at the end of file");
    } else {
        Advance();
    }
    if (fs_) {
        PopLocals(localsMark, stackMark);
        fs_->blockStart = blockMark;
    }
}

void Compiler::PopLocals(size_t count, int stackBytes) {
    // Emits the release for the path that runs off the end of a scope. With `new a, b[3]` in a
    // block, 4 + 12 = 16 bytes are in force and STACK 16 is emitted; a scope without stack locals
    // emits nothing. The count and the bytes are passed separately because a static local has an
    // entry in locals but takes no stack.
    if (fs_->stackBytes > stackBytes) Emit(Op::STACK, fs_->stackBytes - stackBytes);
    fs_->stackBytes = stackBytes;
    fs_->locals.resize(count);
}

// declaration -> ("new" | "static") ["const"] [tag:] name [dims] ["=" initialiser] ["," ...]
void Compiler::DeclareLocals(bool isStatic, bool endStatement) {
    do {
        const bool isConst = Match(Tok::kw_const);
        SkipTag();
        if (tok_.kind != Tok::Ident) {
            Error(20, "invalid symbol name");
            return;
        }
        const std::string name = tok_.text;
        Advance();
        Symbol sym{Symbol::Var, 0, {}};
        Variable& var = sym.var;
        var.isConst = isConst;
        ParseDims(var.dims, var.size, true);
        // The search starts at the current block, so hiding a local of an enclosing block is
        // allowed and only a second use within this block is an error.
        for (size_t i = fs_->blockStart; i < fs_->locals.size(); ++i)
            if (fs_->locals[i].name == name) Error(21, "symbol already defined: \"" + name + "\"");
        if (isStatic) {
            // Lives in the static data: initialised once, when the image loads.
            var.global = true;
            std::vector<cell> cells;
            if (Match(Tok::Assign)) {
                if (var.dims == 0) cells.push_back(ConstExpr());
                else ParseInitializer(var.dims, var.size, cells);
            }
            if (var.dims == 0) {
                cells.resize(1, 0);
                var.address = AddData(cells);
            } else {
                if (var.size[0] == 0) var.size[0] = 1;
                if (var.dims == 2 && var.size[1] == 0) var.size[1] = 1;
                std::vector<cell> laid;
                const size_t rows = size_t(var.size[0]), cols = var.dims == 2 ? size_t(var.size[1]) : 1;
                if (var.dims == 1) {
                    laid = cells;
                    laid.resize(rows, 0);
                } else {
                    laid.assign(rows + rows * cols, 0);
                    // A two-dimensional array starts with one cell per row, holding the distance
                    // from that cell to its row, which ROWADDR adds to the cell's own address. For
                    // 2 rows of 3, cell 0 holds 4*2 + 0 = 8 and cell 1 holds 4*1 + 12 = 16. Row 1
                    // is then at 4 + 16 = 20 bytes, right after the two offsets and the three
                    // cells of row 0. Being relative, the offsets stay valid when the array is
                    // copied elsewhere.
                    for (size_t r = 0; r < rows; ++r) laid[r] = cell(4 * (rows - r) + 4 * r * cols);
                    for (size_t i = 0; i < cells.size() && i < rows * cols; ++i) laid[rows + i] = cells[i];
                }
                var.address = AddData(laid);
            }
            // The name is scoped to the block like any other local, but stackBytes stays as it is
            // because the storage is in the data section.
            fs_->locals.push_back({name, sym});
            // In a do-while, continue goes to the condition, so the comma is still tested and the
            // next declarator is read.
            continue;
        }
        if (var.dims == 0) {
            if (Match(Tok::Assign)) {
                Value v = Assignment();
                if (v.IsArray()) Error(33, "array must be indexed (variable \"" + v.name + "\")");
                // The push both allocates the variable and initialises it, so no separate store
                // follows. The symbol joins locals only afterwards, so it is not yet in the list
                // while its own initialiser is compiled.
                Push(v);
            } else {
                Emit(Op::PUSH_C, 0);
            }
            fs_->stackBytes += 4;
            // The stack grows downwards from FRM, so the newest variable sits at minus the bytes
            // now in force: the first scalar is at -4. If an array of 3 follows, stackBytes
            // becomes 16, element 0 is at -16 and element 2 at -8.
            var.address = -fs_->stackBytes;
            fs_->locals.push_back({name, sym});
            continue;
        }
        std::vector<cell> cells;
        const bool initialised = Match(Tok::Assign);
        if (initialised) ParseInitializer(var.dims, var.size, cells);
        if (var.size[0] == 0 || (var.dims == 2 && var.size[1] == 0)) {
            Error(46, "unknown array size (variable \"" + name + "\")");
            var.size[0] = var.size[0] ? var.size[0] : 1;
            var.size[1] = var.size[1] ? var.size[1] : 1;
        }
        const size_t rows = size_t(var.size[0]), cols = var.dims == 2 ? size_t(var.size[1]) : 0;
        const size_t total = var.dims == 2 ? rows + rows * cols : rows;
        if (total * 4 > size_t(stackHeapCells_) * 4) {
            Error(9, "invalid array size: larger than the stack (variable \"" + name + "\")");
            continue;
        }
        // PUSHZ clears the space, so a one-dimensional array without an initialiser needs nothing
        // more.
        Emit(Op::PUSHZ, cell(total * 4));
        fs_->stackBytes += int(total * 4);
        var.address = -fs_->stackBytes;
        // A two-dimensional array needs the copy even without an initialiser, because its row
        // offsets must be in place before it can be indexed.
        if (initialised || var.dims == 2) {
            std::vector<cell> laid;
            if (var.dims == 1) {
                laid = cells;
                laid.resize(rows, 0);
            } else {
                laid.assign(total, 0);
                for (size_t r = 0; r < rows; ++r) laid[r] = cell(4 * (rows - r) + 4 * r * cols);
                for (size_t i = 0; i < cells.size() && i < rows * cols; ++i) laid[rows + i] = cells[i];
            }
            // The initial contents are kept as a template in the static data and copied each time
            // the declaration is executed, so an array declared in a loop body starts afresh on
            // every pass.
            const cell source = AddData(laid);
            // COPY reads from PRI and writes to ALT. ADDR_S delivers into PRI, so the destination
            // is computed first and moved to ALT before PRI is loaded with the source.
            Emit(Op::ADDR_S, var.address);
            Emit(Op::MOVE_ALT);
            Emit(Op::CONST, source);
            Emit(Op::COPY, cell(total * 4));
        }
        fs_->locals.push_back({name, sym});
    } while (Match(Tok::Comma));
    // A `for` header passes false here because it expects the semicolon itself.
    if (endStatement) EndStatement();
}

// if -> "if" "(" expression ")" statement ["else" statement]
void Compiler::IfStatement() {
    Advance();
    Expect(Tok::LParen);
    Value cond = Expression();
    Expect(Tok::RParen);
    std::vector<size_t> skip;
    CondJump(cond, false, skip);
    Statement(false);
    FlushDirectives();
    if (tok_.kind == Tok::kw_else) {
        Advance();
        // The jump over the else branch is emitted before skip is patched, so a false condition
        // lands behind that jump, at the start of the else branch.
        const size_t over = EmitJump(Op::JUMP);
        PatchHere(skip);
        Statement(false);
        PatchHere({over});
    } else {
        PatchHere(skip);
    }
}

// while -> "while" "(" expression ")" statement
// The condition is compiled where it is read, then moved after the body: one conditional
// jump per iteration instead of a test at the top and a jump back at the bottom.
void Compiler::WhileStatement() {
    Advance();
    Expect(Tok::LParen);
    const size_t start = code_.size(), fixupMark = fixups_.size();
    Value cond = Expression();
    // The value is brought into PRI inside the piece that is cut out, so the conditional jump
    // emitted after Paste finds it there. A constant needs no code.
    if (cond.kind != VK::Const) ToPri(cond);
    Expect(Tok::RParen);
    const CodeBlock test = Cut(start, fixupMark);
    // The first pass goes straight to the test, so a condition that is false at once never runs
    // the body. The resulting order is jump to test, body, test, conditional jump back to body.
    const size_t toTest = EmitJump(Op::JUMP);
    const size_t body = Here();
    // Records the stack depth outside the body, which break and continue restore before they jump.
    fs_->loops.push_back({fs_->stackBytes, {}, {}});
    Statement(false);
    // The entry is fetched from the back again after the body rather than held by reference, since
    // nested loops push onto the same vector and may move its elements.
    Loop loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    PatchHere(loop.continues);
    PatchHere({toTest});
    Paste(test);
    std::vector<size_t> again;
    CondJump(cond, true, again);
    for (size_t j : again) PatchJump(j, body);
    PatchHere(loop.breaks);
}

// do -> "do" statement "while" "(" expression ")"
void Compiler::DoStatement() {
    Advance();
    const size_t body = Here();
    fs_->loops.push_back({fs_->stackBytes, {}, {}});
    Statement(false);
    Loop loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    FlushDirectives();
    Expect(Tok::kw_while);
    Expect(Tok::LParen);
    // continue lands on the condition, not on the top of the body, so the test is still made.
    PatchHere(loop.continues);
    Value cond = Expression();
    Expect(Tok::RParen);
    std::vector<size_t> again;
    CondJump(cond, true, again);
    for (size_t j : again) PatchJump(j, body);
    PatchHere(loop.breaks);
    EndStatement();
}

// for -> "for" "(" [declaration | expression] ";" [expression] ";" [expression] ")" statement
void Compiler::ForStatement() {
    Advance();
    Expect(Tok::LParen);
    const size_t localsMark = fs_->locals.size(), blockMark = fs_->blockStart;
    const int stackMark = fs_->stackBytes;
    // The header opens a scope of its own, so a variable declared in it may hide an outer one and
    // is released at the end of the loop.
    fs_->blockStart = localsMark;
    if (tok_.kind != Tok::Semicolon) {
        if (Match(Tok::kw_new)) {
            DeclareLocals(false, false);
        } else {
            const size_t start = code_.size();
            Expression();
            DiscardResult(start);
        }
    }
    Expect(Tok::Semicolon);
    size_t start = code_.size(), fixupMark = fixups_.size();
    // A missing condition counts as true.
    Value cond = Value::Constant(1);
    if (tok_.kind != Tok::Semicolon) {
        cond = Expression();
        if (cond.kind != VK::Const) ToPri(cond);
    }
    Expect(Tok::Semicolon);
    // The source order is test, step, body, but the code order is body, step, test. Both header
    // pieces are therefore cut out as they are read and pasted after the body.
    const CodeBlock test = Cut(start, fixupMark);
    start = code_.size();
    fixupMark = fixups_.size();
    if (tok_.kind != Tok::RParen) {
        Expression();
        DiscardResult(start);
    }
    Expect(Tok::RParen);
    const CodeBlock step = Cut(start, fixupMark);
    const bool always = cond.kind == VK::Const && cond.v != 0;
    // With a constant true condition there is nothing to test on entry, so control falls straight
    // into the body.
    const size_t toTest = always ? 0 : EmitJump(Op::JUMP);
    const size_t body = Here();
    fs_->loops.push_back({fs_->stackBytes, {}, {}});
    Statement(false);
    Loop loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    // continue lands on the step, whereas the entry jump is patched after it, so the first pass
    // tests the condition without stepping.
    PatchHere(loop.continues);
    Paste(step);
    if (!always) PatchHere({toTest});
    Paste(test);
    std::vector<size_t> again;
    CondJump(cond, true, again);
    for (size_t j : again) PatchJump(j, body);
    PatchHere(loop.breaks);
    // Header variables are freed after the break target: the loop recorded its depth with them in
    // force, so a break and a normal exit both arrive here with them still on the stack.
    PopLocals(localsMark, stackMark);
    fs_->blockStart = blockMark;
}

// switch -> "switch" "(" expression ")" "{" case... ["default" ":" statement] "}"
// case -> "case" value ["," value]... ":" statement ; value -> constant [".." constant]
// The case bodies come first, each ending with a jump out; the tests sit after them, reached
// by one jump, so the whole statement is compiled in a single reading.
void Compiler::SwitchStatement() {
    Advance();
    Expect(Tok::LParen);
    Value v = Expression();
    ToPri(v);
    Expect(Tok::RParen);
    // The switch value stays in PRI across this jump, and the tests compare PRI with constants
    // without changing it, so it is computed once. No loop entry is pushed, so a break inside a
    // case applies to the enclosing loop.
    const size_t toTests = EmitJump(Op::JUMP);
    struct Case {
        cell low, high;
        size_t target;
    };
    std::vector<Case> cases;
    std::vector<size_t> exits;
    size_t defaultTarget = 0;
    bool hasDefault = false;
    Expect(Tok::LBrace);
    while (tok_.kind != Tok::RBrace && tok_.kind != Tok::End && !fatal_) {
        FlushDirectives();
        panic_ = false;
        if (tok_.kind == Tok::kw_case) {
            if (hasDefault) ErrorAt(tok_.line, 15, "\"default\" case must be the last case in switch statement");
            Advance();
            std::vector<Case> here;
            ++caseLabels_;
            do {
                const cell low = ConstExpr();
                cell high = low;
                if (Match(Tok::DotDot)) {
                    high = ConstExpr();
                    if (high < low) Error(50, "invalid range");
                }
                // Two ranges overlap when each starts no later than the other ends. After `case
                // 1..5`, a `case 4..8` gives 4 <= 5 and 1 <= 8, and the value reported is the
                // first shared one, max(4, 1) = 4. The second loop makes the same check within one
                // label's own list.
                for (const Case& c : cases)
                    if (low <= c.high && c.low <= high)
                        Error(40, "duplicate \"case\" label (value " + std::to_string(std::max(low, c.low)) + ")");
                for (const Case& c : here)
                    if (low <= c.high && c.low <= high)
                        Error(40, "duplicate \"case\" label (value " + std::to_string(std::max(low, c.low)) + ")");
                here.push_back({low, high, 0});
            } while (Match(Tok::Comma));
            --caseLabels_;
            Expect(Tok::Colon);
            const size_t target = Here();
            for (Case& c : here) {
                c.target = target;
                cases.push_back(c);
            }
        } else if (tok_.kind == Tok::kw_default) {
            if (hasDefault) ErrorAt(tok_.line, 16, "multiple defaults in \"switch\"");
            Advance();
            Expect(Tok::Colon);
            hasDefault = true;
            defaultTarget = Here();
        } else {
            ErrorAt(tok_.line, 2, "only a single statement (or expression) can follow each \"case\"");
            const uint64_t before = tokenCount_;
            Statement(true);
            if (tokenCount_ == before) Advance();
            continue;
        }
        FlushDirectives();
        if (tok_.kind == Tok::kw_case || tok_.kind == Tok::kw_default || tok_.kind == Tok::RBrace)
            Error(2, "only a single statement (or expression) can follow each \"case\"");
        else
            Statement(false);
        // Each body ends by leaving the switch, so there is no fall-through into the next case.
        exits.push_back(EmitJump(Op::JUMP));
    }
    Expect(Tok::RBrace);
    PatchHere({toTests});
    for (const Case& c : cases) {
        if (c.low == c.high) {
            const size_t j = EmitJump(Op::JEQ_C, c.low);
            PatchJump(j, c.target);
        } else {
            const size_t j = Emit(Op::JRANGE, c.low, c.high, 0);
            PatchJump(j, c.target);
        }
    }
    // Reached when no test matched. Without a default, control simply runs on to the end of the
    // switch.
    if (hasDefault) JumpTo(Op::JUMP, defaultTarget);
    PatchHere(exits);
}

// return -> "return" [expression]  (the value must start on the same line)
void Compiler::ReturnStatement() {
    Advance();
    if (!fs_) return;
    if (!AtStatementEnd()) {
        Value v = Expression();
        if (v.IsArray()) Error(33, "array must be indexed (variable \"" + v.name + "\")");
        ToPri(v);
    } else {
        // A bare return gives the function the value 0.
        Emit(Op::CONST, 0);
    }
    // RETN sets STK back to FRM, so locals in force need no STACK here, however deeply the return
    // is nested.
    Emit(Op::RETN);
    EndStatement();
}

void Compiler::BreakContinue(bool isBreak) {
    Advance();
    if (fs_->loops.empty()) {
        ErrorAt(prevLine_, 24, "\"break\" or \"continue\" is out of context");
        return;
    }
    Loop& loop = fs_->loops.back();
    // This frees the locals for the jumping path only. fs_->stackBytes is left alone because the
    // code that follows in the block is compiled with those locals still in force.
    if (fs_->stackBytes > loop.stackBytes) Emit(Op::STACK, fs_->stackBytes - loop.stackBytes);
    (isBreak ? loop.breaks : loop.continues).push_back(EmitJump(Op::JUMP));
    EndStatement();
}

// goto -> "goto" label
void Compiler::GotoStatement() {
    Advance();
    if (tok_.kind != Tok::Ident) {
        Error(20, "invalid symbol name");
        return;
    }
    // The lookup creates the entry on first mention, so the goto and its label may come in either
    // order. The table belongs to the function, not to a block.
    GotoLabel& label = fs_->labels[tok_.text];
    if (!label.defined && label.pending.empty()) label.line = tok_.line;
    Advance();
    if (label.defined) {
        // The difference is signed. From 12 bytes in force to a label at 4, STACK 8 frees two
        // cells. From 4 to a label at 12, STACK -8 reserves them, without running the initialisers
        // that were jumped over.
        if (fs_->stackBytes != label.stackBytes) Emit(Op::STACK, fs_->stackBytes - label.stackBytes);
        JumpTo(Op::JUMP, label.at);
    } else {
        // The label's locals are not known yet: the stack adjustment is filled in with the jump.
        const size_t stack = Emit(Op::STACK, 0);
        // stack + 1 is the operand cell of the STACK just emitted. Its index is kept with the
        // depth at the goto so that LabelStatement can fill in the difference.
        label.pending.push_back({EmitJump(Op::JUMP), stack + 1, fs_->stackBytes});
    }
    EndStatement();
}

void Compiler::LabelStatement(const std::string& name) {
    GotoLabel& label = fs_->labels[name];
    if (label.defined) {
        Error(21, "symbol already defined: \"" + name + "\"");
        return;
    }
    label.defined = true;
    label.at = Here();
    label.stackBytes = fs_->stackBytes;
    for (const GotoLabel::Pending& p : label.pending) {
        // Completes each earlier goto with the same signed difference that a backward goto
        // computes directly.
        code_[p.stackFix] = p.stackBytes - label.stackBytes;
        PatchJump(p.jump, label.at);
    }
    label.pending.clear();
}

void Compiler::ExpressionStatement() {
    const size_t start = code_.size();
    Expression();
    DiscardResult(start);
    EndStatement();
}

// A statement's value is not used: `i++` needs no load of the old value, and `s += i` on
// locals needs no trip through PRI.
void Compiler::DiscardResult(size_t start) {
    // A label after start means that a jump may land inside this code, so its instructions must
    // stay as they are. A label exactly at start is harmless because the shorter form begins there
    // too.
    if (lastLabel_ > start) return;
    // Matches exactly load, one operation, store to the same local. `x += 5`, compiled as LOAD_S
    // x, ADD_C 5, STOR_S x, becomes ADDC_S x 5. Other operations, such as a multiplication, are
    // left unchanged.
    if (code_.size() == start + 6 && Op(code_[start]) == Op::LOAD_S && Op(code_[start + 4]) == Op::STOR_S &&
        code_[start + 1] == code_[start + 5]) {
        const Op op = Op(code_[start + 2]);
        const cell target = code_[start + 1], operand = code_[start + 3];
        Op fused = Op::NOP;
        cell value = operand;
        if (op == Op::ADD_S) fused = Op::ADDS_S;
        else if (op == Op::SUB_S) fused = Op::SUBS_S;
        else if (op == Op::ADD_C) fused = Op::ADDC_S;
        else if (op == Op::SUB_C) fused = Op::ADDC_S, value = cell(0u - ucell(operand));
        if (fused != Op::NOP) {
            code_.resize(start);
            Emit(fused, target, value);
        }
        return;
    }
    // The remaining pattern is two instructions of two cells each: `i++` loads and then
    // increments, `++i` increments and then loads. With the value unused, both reduce to the
    // increment alone.
    if (code_.size() != start + 4) return;
    const Op a = Op(code_[start]), b = Op(code_[start + 2]);
    if (code_[start + 1] != code_[start + 3]) return;
    const bool local = (a == Op::LOAD_S && (b == Op::INC_S || b == Op::DEC_S)) ||
                       ((a == Op::INC_S || a == Op::DEC_S) && b == Op::LOAD_S);
    const bool global = (a == Op::LOAD_G && (b == Op::INC_G || b == Op::DEC_G)) ||
                        ((a == Op::INC_G || a == Op::DEC_G) && b == Op::LOAD_G);
    if (!local && !global) return;
    const Op keep = (a == Op::LOAD_S || a == Op::LOAD_G) ? b : a;
    // The operand is read before resize, which drops the cells that hold it.
    const cell operand = code_[start + 1];
    code_.resize(start);
    Emit(keep, operand);
}

}  // namespace ombrel::script
