// Expressions, calls and the code emitter.
//
// Precedence climbing over Small's table (highest first): postfix; unary; * / %; + -;
// << >> >>>; &; ^; |; relational (chained); == !=; &&; ||; ?:; assignment; comma. Note that the
// bitwise operators bind tighter than the comparisons, unlike C.

#include <algorithm>

#include "script/compiler.h"

namespace ombrel::script {
namespace {

// Binary operator levels for precedence climbing; -1: not a binary operator of these levels.
// Relational (6) and the logical operators are parsed by their own functions.
int LevelOf(Tok t) {
    // Smaller numbers bind tighter, so `a + b * c` parses the product (level 0) as the right
    // operand of the sum (level 1).
    switch (t) {
    case Tok::Star: case Tok::Slash: case Tok::Percent: return 0;
    case Tok::Plus: case Tok::Minus: return 1;
    case Tok::Shl: case Tok::Shr: case Tok::Ushr: return 2;
    case Tok::Amp: return 3;
    case Tok::Caret: return 4;
    case Tok::Pipe: return 5;
    case Tok::EqEq: case Tok::NotEq: return 7;
    default: return -1;
    }
}

bool IsRelational(Tok t) { return t == Tok::Less || t == Tok::LessEq || t == Tok::Greater || t == Tok::GreaterEq; }

// The ALT form of the operator; the constant and frame forms follow it in the opcode table.
Op BaseOp(Tok t) {
    // A compound assignment maps to the same operator as its plain form, because `a += b` is
    // compiled as `a + b` followed by a store. Tokens not listed come out as GE, so callers must
    // pass operators only.
    switch (t) {
    case Tok::Star: case Tok::StarAssign: return Op::MUL;
    case Tok::Slash: case Tok::SlashAssign: return Op::DIV;
    case Tok::Percent: case Tok::PercentAssign: return Op::MOD;
    case Tok::Plus: case Tok::PlusAssign: return Op::ADD;
    case Tok::Minus: case Tok::MinusAssign: return Op::SUB;
    case Tok::Shl: case Tok::ShlAssign: return Op::SHL;
    case Tok::Shr: case Tok::ShrAssign: return Op::SHR;
    case Tok::Ushr: case Tok::UshrAssign: return Op::USHR;
    case Tok::Amp: case Tok::AmpAssign: return Op::AND;
    case Tok::Pipe: case Tok::PipeAssign: return Op::OR;
    case Tok::Caret: case Tok::CaretAssign: return Op::XOR;
    case Tok::EqEq: return Op::EQ;
    case Tok::NotEq: return Op::NE;
    case Tok::Less: return Op::LT;
    case Tok::LessEq: return Op::LE;
    case Tok::Greater: return Op::GT;
    default: return Op::GE;
    }
}
Op WithForm(Op base, int form) { return Op(int(base) + form); }  // 0 ALT, 1 constant, 2 frame

// Opcode arithmetic rests on this layout: three neighbouring forms per operator and six
// comparisons in the order EQ NE LT LE GT GE, so GE_S sits at 5 * 3 + 2 = 17. The fused jumps must
// mirror the comparisons, or CondJump would turn a test into the wrong jump.
static_assert(int(Op::ADD_C) == int(Op::ADD) + 1 && int(Op::ADD_S) == int(Op::ADD) + 2);
static_assert(int(Op::NE) == int(Op::EQ) + 3 && int(Op::GE_S) == int(Op::EQ) + 17);
static_assert(int(Op::JNE) == int(Op::JEQ) + 3 && int(Op::JGE_S) == int(Op::JEQ) + 17);

bool IsCompare(Op op) { return int(op) >= int(Op::EQ) && int(op) <= int(Op::GE_S); }
bool Commutative(Op base) {
    // SUB, DIV, MOD and the shifts are absent, so BinaryOp keeps their operands in source order.
    return base == Op::ADD || base == Op::MUL || base == Op::AND || base == Op::OR || base == Op::XOR ||
           base == Op::EQ || base == Op::NE;
}
// a < b is b > a: the comparison with its operands swapped.
Op Swapped(Op base) {
    switch (base) {
    case Op::LT: return Op::GT;
    case Op::LE: return Op::GE;
    case Op::GT: return Op::LT;
    case Op::GE: return Op::LE;
    default: return base;
    }
}
// Comparison index 0..5 (EQ NE LT LE GT GE) and its negation.
int Negated(int c) {
    // LT (2) becomes GE (5) and LE (3) becomes GT (4); negating twice gives the first index back.
    static constexpr int kNot[] = {1, 0, 5, 4, 3, 2};
    return kNot[c];
}

// Rounds the quotient towards minus infinity and gives the remainder the divisor's sign: for -7 /
// 2, C++ truncates to -3 remainder -1, which is corrected to -4 remainder 1. A zero divisor
// returns false and leaves q and r unset.
bool FloorDivide(cell a, cell b, cell& q, cell& r) {
    if (b == 0) return false;
    // The smallest cell divided by -1 overflows in signed arithmetic, which C++ leaves undefined.
    // Unsigned negation wraps and gives the same smallest cell back.
    if (b == -1) {
        q = cell(0u - ucell(a));
        r = 0;
        return true;
    }
    q = a / b;
    r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        --q;
        r += b;
    }
    return true;
}

// Folds a binary operator on two constants the way the machine computes it.
bool Fold(Op base, cell x, cell y, cell& out) {
    // Sums, differences and products are computed unsigned, so overflow wraps instead of being
    // undefined behaviour.
    const ucell ux = ucell(x), uy = ucell(y);
    cell q, r;
    switch (base) {
    case Op::ADD: out = cell(ux + uy); return true;
    case Op::SUB: out = cell(ux - uy); return true;
    case Op::MUL: out = cell(ux * uy); return true;
    case Op::DIV: if (!FloorDivide(x, y, q, r)) return false; out = q; return true;
    case Op::MOD: if (!FloorDivide(x, y, q, r)) return false; out = r; return true;
    // Only the low five bits of the count are used, so a shift by 33 is a shift by 1; C++ does not
    // define a shift by 32 or more on a 32-bit value.
    case Op::SHL: out = cell(ux << (y & 31)); return true;
    case Op::SHR: out = x >> (y & 31); return true;
    case Op::USHR: out = cell(ux >> (y & 31)); return true;
    case Op::AND: out = x & y; return true;
    case Op::OR: out = x | y; return true;
    case Op::XOR: out = x ^ y; return true;
    case Op::EQ: out = x == y; return true;
    case Op::NE: out = x != y; return true;
    case Op::LT: out = x < y; return true;
    case Op::LE: out = x <= y; return true;
    case Op::GT: out = x > y; return true;
    case Op::GE: out = x >= y; return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Emitter

bool Compiler::CheckCodeRoom() {
    if (code_.size() < kMaxCodeCells) return true;
    Fatal(102, "table overflow: the program is too large");
    return false;
}

size_t Compiler::Emit(Op op) {
    CheckCodeRoom();
    // Points at the opcode cell and stays there while the overloads below append operands.
    // CondJump reads and rewrites the instruction found through it.
    lastOp_ = int(code_.size());
    code_.push_back(cell(op));
    return size_t(lastOp_);
}
size_t Compiler::Emit(Op op, cell a) {
    const size_t at = Emit(op);
    code_.push_back(a);
    return at;
}
size_t Compiler::Emit(Op op, cell a, cell b) {
    const size_t at = Emit(op);
    code_.push_back(a);
    code_.push_back(b);
    return at;
}
size_t Compiler::Emit(Op op, cell a, cell b, cell c) {
    const size_t at = Emit(op);
    code_.push_back(a);
    code_.push_back(b);
    code_.push_back(c);
    return at;
}
// The zero is a placeholder for PatchJump. In a fused compare with a value operand, the jump
// operand comes after that value.
size_t Compiler::EmitJump(Op op) { return Emit(op, 0); }
size_t Compiler::EmitJump(Op op, cell a) { return Emit(op, a, 0); }

// Stores the distance from the opcode cell to the target, whatever the operand's place in the
// instruction: a jump at 40 to cell 55 gets 15. As distances are relative, a stretch of code can
// move as a whole without its inner jumps being patched again. A position past the end of the code
// is ignored.
void Compiler::PatchJump(size_t jump, size_t target) {
    if (jump >= code_.size()) return;
    const Op op = Op(code_[jump]);
    for (int i = 0; i < kOpOperands[int(op)]; ++i)
        if (IsJumpOperand(op, i) && jump + 1 + size_t(i) < code_.size())
            code_[jump + 1 + size_t(i)] = cell(int64_t(target) - int64_t(jump));
}

// Code that arrives here by a jump has not run the instruction before this point, so a comparison
// there must not be merged with a conditional jump emitted after it. Recording the position lets
// CondJump see that.
size_t Compiler::Here() {
    lastLabel_ = code_.size();
    return code_.size();
}

void Compiler::PatchHere(const std::vector<size_t>& jumps) {
    const size_t here = Here();
    for (size_t j : jumps) PatchJump(j, here);
}

void Compiler::JumpTo(Op op, size_t target) { PatchJump(EmitJump(op), target); }

// Removes the code from `start` to the end and returns it for Paste. `fixupMark` must be the size
// of fixups_ when `start` was noted, so that exactly the call fixups of the removed code travel
// with it. Inner jumps are relative and need no change, but fixup positions are absolute and are
// rebased to the block.
CodeBlock Compiler::Cut(size_t start, size_t fixupMark) {
    CodeBlock b;
    if (start > code_.size()) start = code_.size();
    b.code.assign(code_.begin() + std::ptrdiff_t(start), code_.end());
    code_.resize(start);
    for (size_t i = fixupMark; i < fixups_.size(); ++i)
        if (fixups_[i].at >= start) b.fixups.push_back({fixups_[i].at - start, fixups_[i].function});
    if (fixupMark < fixups_.size()) fixups_.resize(fixupMark);
    b.lastOp = lastOp_ >= int(start) ? lastOp_ - int(start) : -1;
    b.lastLabel = lastLabel_ >= start ? int(lastLabel_ - start) : -1;
    // The instruction now at the end of the code is not known to start anywhere in particular, so
    // no peephole may touch it.
    lastOp_ = -1;
    return b;
}

// Appends a block and turns its fixups, last instruction and last label back into absolute
// positions. A fixup at 3 in a block pasted at cell 200 ends up at 203.
void Compiler::Paste(const CodeBlock& b) {
    const size_t base = code_.size();
    code_.insert(code_.end(), b.code.begin(), b.code.end());
    for (const Fixup& f : b.fixups) fixups_.push_back({f.at + base, f.function});
    lastOp_ = b.lastOp >= 0 ? int(base) + b.lastOp : -1;
    // Without a label in the block, its own start is the latest position a jump could reach. A
    // comparison inside the block begins at or after it and can still be fused.
    lastLabel_ = b.lastLabel >= 0 ? base + size_t(b.lastLabel) : base;
    CheckCodeRoom();
}

// Drops code that was parsed only for checking, along with its call fixups; otherwise a later
// patch would write into whatever code takes its place. Literals the dropped code added to the
// data stay there.
void Compiler::Discard(size_t mark, size_t fixupMark) {
    if (mark < code_.size()) code_.resize(mark);
    if (fixupMark < fixups_.size()) fixups_.resize(fixupMark);
    lastOp_ = -1;
}

// Tells whether running the code from `from` on could change a variable whose load has been put
// off. `from` must be the start of an instruction, because the walk steps by operand counts. A
// call counts as a change, whatever the callee does.
bool Compiler::HasSideEffects(size_t from) const {
    for (size_t at = from; at < code_.size();) {
        const Op op = Op(code_[at]);
        switch (op) {
        case Op::STOR_S: case Op::STOR_G: case Op::STOR_I: case Op::SREF_S: case Op::INC_S: case Op::DEC_S:
        case Op::INC_G: case Op::DEC_G: case Op::INC_I: case Op::DEC_I: case Op::CALL: case Op::SYSREQ:
        case Op::COPY:
            return true;
        default:
            break;
        }
        at += 1 + size_t(kOpOperands[int(op)]);
    }
    return false;
}

// Spends the code for a deferred value and marks it as being in PRI, so a second call emits
// nothing. Indexed is loaded through the address already in PRI, and Stacked takes the top of the
// stack, so neither register nor stack may have been disturbed in between.
void Compiler::ToPri(Value& v) {
    switch (v.kind) {
    case VK::Const: Emit(Op::CONST, v.v); break;
    case VK::Pri: break;
    case VK::Local: Emit(Op::LOAD_S, v.v); break;
    case VK::Global: Emit(Op::LOAD_G, v.v); break;
    case VK::LocalRef: Emit(Op::LREF_S, v.v); break;
    case VK::Indexed: Emit(Op::LOAD_I); break;
    case VK::Stacked: Emit(Op::POP_PRI); break;
    default:
        Error(33, "array must be indexed (variable \"" + v.name + "\")");
        break;
    }
    v.kind = VK::Pri;
}

void Compiler::ToAlt(Value& v) {
    switch (v.kind) {
    case VK::Const: Emit(Op::CONST_ALT, v.v); break;
    case VK::Local: Emit(Op::LOAD_S_ALT, v.v); break;
    case VK::Global: Emit(Op::LOAD_G_ALT, v.v); break;
    case VK::Stacked: Emit(Op::POP_ALT); break;
    // This path goes through PRI and destroys what it held, so it must not be reached while PRI
    // holds the other operand.
    default:
        ToPri(v);
        Emit(Op::MOVE_ALT);
        break;
    }
}

// Constants, locals and globals are pushed directly, which leaves PRI untouched; other values pass
// through PRI. The value becomes Stacked, and one matching pop must follow on each path.
void Compiler::Push(Value& v) {
    switch (v.kind) {
    case VK::Const: Emit(Op::PUSH_C, v.v); break;
    case VK::Local: Emit(Op::PUSH_S, v.v); break;
    case VK::Global: Emit(Op::PUSH_G, v.v); break;
    case VK::Stacked: break;
    default:
        ToPri(v);
        Emit(Op::PUSH_PRI);
        break;
    }
    v.kind = VK::Stacked;
}

void Compiler::AddressToPri(const Value& v) {
    switch (v.kind) {
    case VK::ArrGlobal: Emit(Op::CONST, v.v); break;
    case VK::ArrLocal: Emit(Op::ADDR_S, v.v); break;
    // The parameter's cell holds the array's address, so loading the cell gives the address,
    // whereas a local array's address has to be computed from the frame.
    case VK::ArrParam: Emit(Op::LOAD_S, v.v); break;
    default: break;  // ArrPri: already there
    }
}

// A constant, a local or a global can wait until the right operand is known; anything else is
// computed now and pushed.
void Compiler::PrepareLeft(Value& a) {
    // A variable left in place costs no push and may later serve as an instruction operand. An
    // Indexed value cannot wait: its address is in PRI, which the right operand's code would
    // overwrite.
    if (a.kind == VK::Const || a.kind == VK::Local || a.kind == VK::Global) return;
    Push(a);
}

// Leaves the stored value in PRI, where Assignment picks it up as the result. For Indexed, the
// element's address must be on top of the stack by now, with anything pushed after it already
// popped.
void Compiler::Store(const Value& target) {
    switch (target.kind) {
    case VK::Local: Emit(Op::STOR_S, target.v); break;
    case VK::Global: Emit(Op::STOR_G, target.v); break;
    case VK::LocalRef: Emit(Op::SREF_S, target.v); break;
    case VK::Indexed:
        Emit(Op::POP_ALT);
        Emit(Op::STOR_I);
        break;
    default: break;
    }
}

// Jumps when the value's truth equals jumpIf. A comparison just emitted becomes a fused
// compare-and-jump (`i < n` then JZER turns into one JGE), unless a jump lands between them.
void Compiler::CondJump(Value v, bool jumpIf, std::vector<size_t>& jumps) {
    // A constant condition costs either one unconditional jump or no code at all.
    if (v.kind == VK::Const) {
        if ((v.v != 0) == jumpIf) jumps.push_back(EmitJump(Op::JUMP));
        return;
    }
    // Being boolean is not enough, as `!x` is boolean too but ends in NOT, so the last instruction
    // itself must be a comparison. A label on the comparison's own cell does no harm, because a
    // jump landing there still runs it.
    if (v.kind == VK::Pri && v.boolean && lastOp_ >= 0 && size_t(lastOp_) < code_.size() &&
        lastLabel_ <= size_t(lastOp_) && IsCompare(Op(code_[size_t(lastOp_)]))) {
        // LT_C has index 7, which is comparison 2 in form 1. Jumping when it is false negates 2 to
        // 5, and JEQ + 3 * 5 + 1 is JGE_C.
        const int index = code_[size_t(lastOp_)] - int(Op::EQ);
        int c = index / 3;
        const int form = index % 3;
        if (!jumpIf) c = Negated(c);
        code_[size_t(lastOp_)] = int(Op::JEQ) + 3 * c + form;
        // The comparison's value operand, if it has one, stays in place; only the jump operand is
        // added behind it, which gives the same layout as EmitJump.
        code_.push_back(0);
        jumps.push_back(size_t(lastOp_));
        return;
    }
    ToPri(v);
    jumps.push_back(EmitJump(jumpIf ? Op::JNZ : Op::JZER));
}

// Emits `a op b`. `a` was prepared (deferred or pushed) before `b`'s code, which starts at
// `mark`.
Value Compiler::BinaryOp(Tok tok, Value a, Value b, size_t mark, size_t fixupMark) {
    // Leaves the result in PRI, or returns a constant without emitting an operator. In the ALT
    // form the left operand is in ALT and the right one in PRI; in the constant and frame forms
    // the left one is in PRI and the right one is the instruction's operand.
    const Op base = BaseOp(tok);
    Value r;
    r.kind = VK::Pri;
    r.boolean = IsCompare(base);
    if (a.IsArray() || b.IsArray()) {
        Error(33, "array must be indexed (variable \"" + (a.IsArray() ? a.name : b.name) + "\")");
        return Value::Constant(0);
    }
    if (a.kind == VK::Const && b.kind == VK::Const) {
        // Fold refuses division by zero, so `5 / 0` falls through and is emitted as CONST 5 and
        // DIV_C 0, leaving the outcome to the machine.
        cell out;
        if (Fold(base, a.v, b.v, out)) {
            Value c = Value::Constant(out);
            c.boolean = r.boolean;
            return c;
        }
    }
    if (a.kind != VK::Stacked && a.kind != VK::Const && HasSideEffects(mark)) {
        // The right operand may change the left one (a call, an assignment): load it first.
        CodeBlock right = Cut(mark, fixupMark);
        // With x at 1, `x + (x = 5)` has to add 1 and 5. The right operand's code is lifted out,
        // the load and push of x go in front, and the code is put back behind them.
        ToPri(a);
        Emit(Op::PUSH_PRI);
        Paste(right);
        a.kind = VK::Stacked;
    }
    // The right operand has not been loaded, so PRI is free for the left one and the operator
    // takes the right one directly: `x + 3` becomes LOAD_S and ADD_C 3.
    if (b.kind == VK::Const || b.kind == VK::Local) {
        if (a.kind == VK::Stacked) Emit(Op::POP_PRI);
        else ToPri(a);
        Emit(WithForm(base, b.kind == VK::Const ? 1 : 2), b.v);
        return r;
    }
    ToPri(b);
    // The right operand now occupies PRI. If the operator can be turned round, the left one
    // becomes the instruction's operand: `5 < f()` is emitted as the call followed by GT_C 5. `5 -
    // f()` cannot be turned round, so 5 is loaded into ALT and the plain SUB is used.
    const bool swappable = Commutative(base) || Swapped(base) != base;
    if (a.kind == VK::Stacked) {
        Emit(Op::POP_ALT);
    } else if ((a.kind == VK::Const || a.kind == VK::Local) && swappable) {
        Emit(WithForm(Swapped(base), a.kind == VK::Const ? 1 : 2), a.v);
        return r;
    } else {
        ToAlt(a);
    }
    Emit(base);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Expressions

// expression -> assignment ["," assignment]...
Value Compiler::Expression() {
    Value v = Assignment();
    while (tok_.kind == Tok::Comma) {
        Advance();
        // The left value is unused, but a pushed one must still be popped to keep the stack level.
        // Values that are merely deferred need no code.
        if (v.kind == VK::Stacked) ToPri(v);
        v = Assignment();
    }
    return v;
}

static bool IsAssignOp(Tok t) {
    switch (t) {
    case Tok::Assign: case Tok::PlusAssign: case Tok::MinusAssign: case Tok::StarAssign: case Tok::SlashAssign:
    case Tok::PercentAssign: case Tok::ShlAssign: case Tok::ShrAssign: case Tok::UshrAssign: case Tok::AmpAssign:
    case Tok::PipeAssign: case Tok::CaretAssign:
        return true;
    default:
        return false;
    }
}

// assignment -> ternary [assign-op assignment]
Value Compiler::Assignment() {
    // The counter is shared with Unary and the statements, and each return below has to give its
    // count back. A pair of parentheses costs two, one here and one in Unary, so the limit of 200
    // is reached at about a hundred nested pairs.
    if (++depth_ > kMaxNesting) {
        Fatal(102, "table overflow: expression nested too deeply");
        --depth_;
        return Value::Constant(0);
    }
    Value lhs = Ternary();
    if (!IsAssignOp(tok_.kind)) {
        --depth_;
        return lhs;
    }
    const Tok op = tok_.kind;
    Advance();
    if (lhs.IsArray()) {
        Value r = op == Tok::Assign ? AssignArray(lhs) : Value::Constant(0);
        if (op != Tok::Assign) Error(23, "array assignment must be simple assignment");
        --depth_;
        return r;
    }
    if (!lhs.IsLvalue()) {
        Error(22, "must be lvalue (non-constant)");
        // The right side is parsed all the same so that its tokens are consumed.
        Assignment();
        --depth_;
        return Value::Constant(0);
    }
    if (lhs.kind == VK::Indexed) Emit(Op::PUSH_PRI);  // the element's address, for the store
    Value result;
    if (op == Tok::Assign) {
        result = Assignment();
        if (result.IsArray()) Error(33, "array must be indexed (variable \"" + result.name + "\")");
        ToPri(result);
    } else {
        // For `a[i] += 2` the address is pushed first, then the old value is loaded and pushed on
        // top of it. BinaryOp pops the value and adds 2, and Store pops the address. Swapping the
        // two pushes would store through the old value.
        Value old = lhs;
        if (old.kind == VK::Indexed) {
            Emit(Op::LOAD_I);  // PRI still holds the address
            old.kind = VK::Pri;
        }
        PrepareLeft(old);
        const size_t mark = code_.size(), fixupMark = fixups_.size();
        Value rhs = Assignment();
        result = BinaryOp(op, old, rhs, mark, fixupMark);
        ToPri(result);
    }
    // PRI still holds the stored value afterwards, so assignments chain: in `a = b = 3` the inner
    // one stores 3 in b and passes it on in PRI.
    Store(lhs);
    --depth_;
    Value r;
    r.kind = VK::Pri;
    return r;
}

// Whole-array assignment: a = b, a = "text", a = {1, 2}. The source may be shorter.
Value Compiler::AssignArray(Value lhs) {
    if (lhs.isConst) Error(22, "must be lvalue (non-constant)");
    // The right side's code is free to use PRI, so a row's address has to wait on the stack.
    if (lhs.kind == VK::ArrPri) Emit(Op::PUSH_PRI);
    Value rhs = Assignment();
    if (!rhs.IsArray()) {
        Error(33, "array must be indexed (variable \"" + lhs.name + "\")");
        return Value::Constant(0);
    }
    // The copy is one flat run of cells, so rows of different width would end up shifted against
    // each other.
    if (rhs.dims != lhs.dims || (lhs.dims == 2 && rhs.size[1] != lhs.size[1])) {
        Error(48, "array dimensions do not match");
        return Value::Constant(0);
    }
    // A source of unknown size is refused when the destination's size is known, since it might be
    // longer.
    if (lhs.size[0] && (rhs.size[0] == 0 || rhs.size[0] > lhs.size[0])) {
        Error(47, "array sizes do not match, or destination array is too small");
        return Value::Constant(0);
    }
    // A two-dimensional array has a table with one cell per row in front of its elements, so a
    // [2][3] source is 2 + 2 * 3 = 8 cells, or 32 bytes.
    const cell cells = lhs.dims == 2 ? rhs.size[0] + rhs.size[0] * rhs.size[1] : rhs.size[0];
    // COPY reads from the address in PRI and writes to the one in ALT. When the source is already
    // in PRI it is parked on the stack while the destination goes to ALT; otherwise the
    // destination waits on the stack and the source is loaded last.
    if (rhs.kind == VK::ArrPri && lhs.kind != VK::ArrPri) {
        Emit(Op::PUSH_PRI);
        AddressToPri(lhs);
        Emit(Op::MOVE_ALT);
        Emit(Op::POP_PRI);
    } else {
        if (lhs.kind != VK::ArrPri) {
            AddressToPri(lhs);
            Emit(Op::PUSH_PRI);
        }
        AddressToPri(rhs);
        Emit(Op::POP_ALT);
    }
    Emit(Op::COPY, cells * 4);
    Value r;
    r.kind = VK::Pri;
    return r;
}

// ternary -> or ["?" assignment ":" ternary]
Value Compiler::Ternary() {
    Value cond = LogicalOr();
    if (tok_.kind != Tok::Question) return cond;
    Advance();
    if (cond.kind == VK::Const) {
        // Only the chosen branch keeps its code; both are still checked.
        size_t mark = code_.size(), fixupMark = fixups_.size();
        // While this count is above zero, Unary takes a known name followed by a colon as the end
        // of the true branch instead of a tag.
        ++ternaryDepth_;
        Value t = Assignment();
        --ternaryDepth_;
        if (cond.v == 0) Discard(mark, fixupMark);
        Expect(Tok::Colon);
        // The marks are taken again because dropping the first branch may have shortened the code.
        mark = code_.size();
        fixupMark = fixups_.size();
        Value f = Ternary();
        if (cond.v != 0) Discard(mark, fixupMark);
        // The chosen branch is returned unloaded, so `1 ? 4 : f()` is still the constant 4 and may
        // be used where a constant is required.
        return cond.v != 0 ? t : f;
    }
    std::vector<size_t> toFalse;
    CondJump(cond, false, toFalse);
    ++ternaryDepth_;
    Value t = Assignment();
    --ternaryDepth_;
    // Both branches must leave their value in the same place for the code after the join, so each
    // is loaded into PRI.
    ToPri(t);
    const size_t toEnd = EmitJump(Op::JUMP);
    Expect(Tok::Colon);
    PatchHere(toFalse);
    Value f = Ternary();
    ToPri(f);
    PatchHere({toEnd});
    Value r;
    r.kind = VK::Pri;
    return r;
}

// or -> and ["||" and]... ; and -> equality ["&&" equality]...
// Constant operands fold; once one is known to decide the result the rest is parsed but its
// code dropped.
static Value Logical(Compiler& c, bool isAnd) {
    // Serves both operators by symmetry: a false operand settles &&, a true one settles ||.
    // Operands are tested by jumps to a shared exit, so those after the deciding one are not run,
    // and the result is then loaded as 0 or 1.
    const Tok opTok = isAnd ? Tok::AndAnd : Tok::OrOr;
    auto operand = [&c, isAnd] { return isAnd ? c.Binary(7) : c.LogicalAnd(); };
    Value a = operand();
    if (c.tok_.kind != opTok) return a;
    std::vector<size_t> decided;  // jumps taken when an operand settles the result
    bool emitting = a.kind != VK::Const;
    // In `0 && f()` the zero settles the result, and the code for f() is dropped as it is parsed.
    // In `1 && x` the constant decides nothing and leaves no test behind.
    bool settled = a.kind == VK::Const && ((a.v != 0) != isAnd);
    if (emitting) c.CondJump(a, !isAnd, decided);
    while (c.tok_.kind == opTok) {
        c.Advance();
        const size_t mark = c.code_.size(), fixupMark = c.fixups_.size();
        Value b = operand();
        if (settled) {
            c.Discard(mark, fixupMark);
            continue;
        }
        if (!emitting && b.kind == VK::Const) {
            settled = (b.v != 0) != isAnd;
            continue;
        }
        emitting = true;
        // A constant after the first emitted test comes through here too: in `f() && 0` it turns
        // into an unconditional jump to the exit.
        c.CondJump(b, !isAnd, decided);
    }
    if (!emitting) {
        // Reached only when no test was emitted. The constants either settled the result or were
        // all neutral, which means 1 for && and 0 for ||.
        Value r = Value::Constant(settled ? !isAnd : isAnd);
        r.boolean = true;
        return r;
    }
    // Falling through to here means that no operand settled the result, so && is true and || is
    // false; the jumps in `decided` land on the opposite constant.
    c.Emit(Op::CONST, isAnd ? 1 : 0);
    const size_t toEnd = c.EmitJump(Op::JUMP);
    c.PatchHere(decided);
    c.Emit(Op::CONST, isAnd ? 0 : 1);
    c.PatchHere({toEnd});
    Value r;
    r.kind = VK::Pri;
    r.boolean = true;
    return r;
}

Value Compiler::LogicalOr() { return Logical(*this, false); }
Value Compiler::LogicalAnd() { return Logical(*this, true); }

// Levels 0..5 and 7 (see LevelOf); level 6 is the relational chain.
Value Compiler::Binary(int level) {
    // Each level parses its operands one level tighter, with Unary at the bottom. The loop
    // combines from left to right, so `10 - 4 - 3` is first 6 and then 3.
    if (level < 0) return Unary();
    if (level == 6) return Relational();
    Value a = Binary(level - 1);
    while (LevelOf(tok_.kind) == level && !fatal_) {
        const Tok op = tok_.kind;
        Advance();
        PrepareLeft(a);
        // Both marks are taken after PrepareLeft and before the right operand, so that BinaryOp
        // can lift out precisely the right operand's code.
        const size_t mark = code_.size(), fixupMark = fixups_.size();
        Value b = Binary(level - 1);
        a = BinaryOp(op, a, b, mark, fixupMark);
    }
    return a;
}

// relational -> bitor [("<" | "<=" | ">" | ">=") bitor]...
// `a < b < c` holds when every neighbouring pair does; the middle operand is computed once.
Value Compiler::Relational() {
    Value a = Binary(5);
    if (!IsRelational(tok_.kind)) return a;
    std::vector<size_t> fail;
    bool chained = false;
    while (IsRelational(tok_.kind) && !fatal_) {
        const Tok op = tok_.kind;
        Advance();
        PrepareLeft(a);
        const size_t mark = code_.size(), fixupMark = fixups_.size();
        Value b = Binary(5);
        // The last pair, or the only one, goes through the ordinary path. A single comparison can
        // therefore fold or be fused with a following jump.
        if (!IsRelational(tok_.kind)) {
            a = BinaryOp(op, a, b, mark, fixupMark);
            break;
        }
        // More comparisons follow: test this pair, keep b in PRI as the next left operand.
        chained = true;
        if (a.IsArray() || b.IsArray()) {
            Error(33, "array must be indexed");
            return Value::Constant(0);
        }
        // The right operand must be in PRI before the test, because PRI is where the next round
        // expects its left operand; the jump compares without replacing it.
        ToPri(b);
        if (a.kind != VK::Stacked && a.kind != VK::Const && HasSideEffects(mark)) {
            CodeBlock right = Cut(mark, fixupMark);
            ToPri(a);
            Emit(Op::PUSH_PRI);
            Paste(right);
            a.kind = VK::Stacked;
        }
        ToAlt(a);
        // For `a < b < c` the first test is LT, index 2, negated to 5, so JGE leaves the chain
        // when a >= b. The left operand has been popped by then, so the stack is level on the
        // failing path as well.
        const int c = int(BaseOp(op)) - int(Op::EQ);  // compare index * 3
        fail.push_back(EmitJump(Op(int(Op::JEQ) + 3 * Negated(c / 3))));
        a = Value();
        a.kind = VK::Pri;
    }
    if (!chained) return a;
    // The last comparison's 0 or 1 is the answer when all earlier pairs held; the failing jumps
    // land on the zero loaded below.
    ToPri(a);
    const size_t toEnd = EmitJump(Op::JUMP);
    PatchHere(fail);
    Emit(Op::CONST, 0);
    PatchHere({toEnd});
    Value r;
    r.kind = VK::Pri;
    r.boolean = true;
    return r;
}

// unary -> ("!" | "~" | "-" | "++" | "--" | tag ":") unary | postfix
Value Compiler::Unary() {
    if (++depth_ > kMaxNesting) {
        Fatal(102, "table overflow: expression nested too deeply");
        --depth_;
        return Value::Constant(0);
    }
    Value v;
    const Tok t = tok_.kind;
    switch (t) {
    case Tok::Bang:
    case Tok::Tilde:
    case Tok::Minus: {
        Advance();
        v = Unary();
        if (v.kind == VK::Const) {
            // Negation goes through unsigned arithmetic so that the smallest cell wraps to itself
            // instead of overflowing.
            v.v = t == Tok::Bang ? cell(v.v == 0) : t == Tok::Tilde ? ~v.v : cell(0u - ucell(v.v));
            v.boolean = t == Tok::Bang;
        } else {
            ToPri(v);
            Emit(t == Tok::Bang ? Op::NOT : t == Tok::Tilde ? Op::INVERT : Op::NEG);
            v.boolean = t == Tok::Bang;
        }
        break;
    }
    case Tok::PlusPlus:
    case Tok::MinusMinus:
        Advance();
        v = IncDec(Unary(), t == Tok::PlusPlus, true);
        break;
    case Tok::Plus:
        Error(29, "invalid expression, assumed zero: there is no unary \"+\"");
        Advance();
        v = Unary();
        break;
    case Tok::Label: {
        // A name directly followed by a colon: a tag override, unless it is a known name in a
        // case list or in the true branch of ?:, where the colon belongs to the statement.
        const bool known = FindLocal(tok_.text) || FindGlobal(tok_.text);
        if (caseLabels_ > 0 || (ternaryDepth_ > 0 && known)) {
            // The single token stands for both the name and its colon. It is rewritten as the
            // name, and a colon is queued so that the next Advance delivers it to the case list or
            // to ?:.
            tok_.kind = Tok::Ident;
            Token colon = tok_;
            colon.kind = Tok::Colon;
            colon.lineStart = false;
            pushed_.push_back(colon);
            v = Postfix();
        } else {
            TagId(tok_.text);
            Advance();
            v = Unary();
        }
        break;
    }
    default:
        v = Postfix();
        break;
    }
    --depth_;
    return v;
}

Value Compiler::IncDec(Value v, bool increment, bool prefix) {
    if (!v.IsLvalue()) {
        Error(22, "must be lvalue (non-constant)");
        return Value::Constant(0);
    }
    Value r;
    r.kind = VK::Pri;
    switch (v.kind) {
    case VK::Local:
        // The postfix form loads before the variable changes and the prefix form after, so PRI
        // ends up with the old or the new value respectively.
        if (!prefix) Emit(Op::LOAD_S, v.v);
        Emit(increment ? Op::INC_S : Op::DEC_S, v.v);
        if (prefix) Emit(Op::LOAD_S, v.v);
        return r;
    case VK::Global:
        if (!prefix) Emit(Op::LOAD_G, v.v);
        Emit(increment ? Op::INC_G : Op::DEC_G, v.v);
        if (prefix) Emit(Op::LOAD_G, v.v);
        return r;
    case VK::LocalRef:
        // Once the address is in PRI, a reference parameter is handled exactly like an array
        // element.
        Emit(Op::LOAD_S, v.v);  // the referenced address
        [[fallthrough]];
    default:  // Indexed: the address is in PRI
        if (prefix) {
            Emit(increment ? Op::INC_I : Op::DEC_I);
            Emit(Op::LOAD_I);
        } else {
            // PRI and ALT change places so that the old value outlives the update: the address is
            // saved in ALT, the value loaded, and the two exchanged. INC_I or DEC_I then works on
            // the address, and the old value comes back from ALT.
            Emit(Op::MOVE_ALT);
            Emit(Op::LOAD_I);
            Emit(Op::XCHG);
            Emit(increment ? Op::INC_I : Op::DEC_I);
            Emit(Op::MOVE_PRI);
        }
        return r;
    }
}

// postfix -> primary ("[" expression "]" | "++" | "--" | "char")...
Value Compiler::Postfix() {
    Value v = Primary();
    for (;;) {
        if (tok_.kind == Tok::LBracket) {
            v = Index(v);
        } else if ((tok_.kind == Tok::PlusPlus || tok_.kind == Tok::MinusMinus) && !tok_.lineStart) {
            // On the operand's line only: a "++" starting a line belongs to the next statement.
            const bool inc = tok_.kind == Tok::PlusPlus;
            Advance();
            v = IncDec(v, inc, false);
        } else if (tok_.kind == Tok::kw_char && !tok_.lineStart) {
            Advance();
            if (v.kind != VK::Const) Error(8, "must be a constant expression; assumed zero");
            // Converts a number of packed characters to cells, rounding up: 10 gives 13 / 4 = 3.
            // The sum is made in 64 bits so that adding 3 cannot overflow.
            v = Value::Constant(cell((int64_t(v.v) + 3) / 4));
        } else {
            return v;
        }
    }
}

// A subscript. Constant indices into named arrays fold into the address; others go through an
// IDX instruction that checks the bounds. A first subscript of a two-dimensional array yields
// its row, itself a one-dimensional array.
Value Compiler::Index(Value base) {
    Advance();  // '['
    if (!base.IsArray()) {
        Error(28, "invalid subscript (not an array or too many subscripts): \"" + base.name + "\"");
        Expression();
        Expect(Tok::RBracket);
        return Value::Constant(0);
    }
    // The subscript's own code may use PRI, so the row's address is kept on the stack and is
    // popped in both the constant and the computed case below.
    if (base.kind == VK::ArrPri) Emit(Op::PUSH_PRI);
    Value idx = Expression();
    Expect(Tok::RBracket);
    if (idx.IsArray()) {
        Error(33, "array must be indexed (variable \"" + idx.name + "\")");
        idx = Value::Constant(0);
    }
    const bool row = base.dims == 2;
    // Size 0 means the length is unknown here; the largest positive cell then takes its place as
    // the bound.
    const cell count = base.size[0] ? base.size[0] : kOpenSize;
    const cell cols = base.size[1];
    Value r;
    r.name = base.name;
    r.isConst = base.isConst;
    if (row) {
        r.dims = 1;
        r.size[0] = cols;
    }
    if (idx.kind == VK::Const) {
        const cell k = idx.v;
        // Constant subscripts get no checking instruction, so the known bounds are tested now.
        if (k < 0 || (base.size[0] && k >= base.size[0])) {
            Error(32, "array index out of bounds (variable \"" + base.name + "\")");
            return Value::Constant(0);
        }
        // The element is now as good as a named variable: index 3 of a global array at 100 becomes
        // the Global at 112, with no code emitted and all the direct operator forms available.
        if (!row && (base.kind == VK::ArrGlobal || base.kind == VK::ArrLocal)) {
            r.kind = base.kind == VK::ArrGlobal ? VK::Global : VK::Local;
            r.v = base.v + 4 * k;
            return r;
        }
        // Rows lie one after another behind the table of row cells, so a constant row needs no
        // lookup. For a [3][5] array at 100, row 2 starts at 100 + 12 + 40 = 152. With an unknown
        // width the table has to be used instead.
        if (row && cols && (base.kind == VK::ArrGlobal || base.kind == VK::ArrLocal)) {
            r.kind = base.kind;
            r.v = base.v + 4 * base.size[0] + 4 * k * cols;
            return r;
        }
        if (base.kind == VK::ArrPri) Emit(Op::POP_PRI);
        else AddressToPri(base);
        if (k) Emit(Op::ADD_C, 4 * k);
    } else {
        ToPri(idx);
        switch (base.kind) {
        case VK::ArrGlobal: Emit(Op::IDX_G, base.v, count); break;
        case VK::ArrLocal: Emit(Op::IDX_S, base.v, count); break;
        case VK::ArrParam: Emit(Op::IDX_R, base.v, count); break;
        default:
            Emit(Op::POP_ALT);
            Emit(Op::IDX_ALT, count);
            break;
        }
    }
    if (row) {
        // The subscript found the row's cell in the table, and this instruction replaces that
        // cell's address with the address of the row itself.
        Emit(Op::ROWADDR);
        r.kind = VK::ArrPri;
    } else {
        r.kind = VK::Indexed;
    }
    return r;
}

Value Compiler::ArrayLiteral(bool packed, const std::vector<cell>& cells) {
    std::vector<cell> data = cells;
    if (packed) {
        // Four characters share a cell and one more byte is kept for the closing zero: 3
        // characters need (3 + 4) / 4 = 1 cell, 4 characters need 2. The first character goes into
        // the highest byte, so "abc" packs to 0x61626300.
        std::vector<cell> p((cells.size() + 4) / 4, 0);
        for (size_t i = 0; i < cells.size(); ++i)
            p[i / 4] = cell(ucell(p[i / 4]) | (ucell(cells[i]) & 0xFFu) << (24 - 8 * (i % 4)));
        data = std::move(p);
    } else {
        data.push_back(0);
    }
    Value v;
    v.kind = VK::ArrGlobal;
    v.v = AddData(data);
    v.dims = 1;
    v.size[0] = cell(data.size());
    // Being constant blocks assignment to the literal, and the literal mark makes PushArgument
    // hand a copy to a callee that may write to it.
    v.isConst = true;
    v.literal = true;
    return v;
}

Value Compiler::ValueOf(const std::string& name, bool& found) {
    found = true;
    const Symbol* s = nullptr;
    // Locals are looked up first, so they hide globals of the same name.
    if (LocalSymbol* l = FindLocal(name)) s = &l->sym;
    else s = FindGlobal(name);
    if (!s) {
        found = false;
        return Value::Constant(0);
    }
    // Named constants turn into plain numbers here, which is why they fold and can be used
    // wherever a constant is required.
    if (s->kind == Symbol::Constant) return Value::Constant(s->value);
    const Variable& var = s->var;
    Value v;
    v.name = name;
    v.v = var.address;
    v.isConst = var.isConst;
    v.dims = var.dims;
    v.size[0] = var.size[0];
    v.size[1] = var.size[1];
    // An indirect cell holds an address instead of the value, so reference and array parameters
    // get kinds of their own that load through it.
    if (var.dims == 0) v.kind = var.global ? VK::Global : var.indirect ? VK::LocalRef : VK::Local;
    else v.kind = var.global ? VK::ArrGlobal : var.indirect ? VK::ArrParam : VK::ArrLocal;
    return v;
}

// sizeof -> "sizeof" ["("] name ["[" "]"]... [")"]
Value Compiler::SizeOf() {
    Advance();
    const bool paren = Match(Tok::LParen);
    if (tok_.kind != Tok::Ident && tok_.kind != Tok::Label) {
        Error(20, "invalid symbol name");
        return Value::Constant(0);
    }
    const std::string name = tok_.text;
    const bool label = tok_.kind == Tok::Label;
    Advance();
    int level = 0;
    while (!label && tok_.kind == Tok::LBracket) {
        Advance();
        if (tok_.kind != Tok::RBracket) ConstExpr();
        Expect(Tok::RBracket);
        ++level;
    }
    if (paren) Expect(Tok::RParen);
    bool found;
    const Value v = ValueOf(name, found);
    if (!found) {
        Error(17, "undefined symbol \"" + name + "\"");
        return Value::Constant(0);
    }
    // A scalar or a constant occupies one cell.
    if (v.kind == VK::Const || v.dims == 0) return Value::Constant(1);
    if (level >= v.dims) {
        Error(28, "invalid subscript (not an array or too many subscripts): \"" + name + "\"");
        return Value::Constant(0);
    }
    // Level 0 is the major size and level 1 the row width: for `a[3][5]`, `sizeof a` is 3 and
    // `sizeof a[]` is 5.
    return Value::Constant(v.size[level]);
}

// defined -> "defined" ["("] name [")"]
Value Compiler::Defined() {
    Advance();
    const bool paren = Match(Tok::LParen);
    if (tok_.kind != Tok::Ident) {
        Error(20, "invalid symbol name");
        return Value::Constant(0);
    }
    const std::string name = tok_.text;
    Advance();
    if (paren) Expect(Tok::RParen);
    // Being in the function table is not enough, since a mere call enters an unknown name there; a
    // declaration or a body must have been seen.
    const int f = FindFunction(name);
    const bool known = FindLocal(name) || FindGlobal(name) || lexer_.macros.count(name) ||
                       (f >= 0 && (functions_[size_t(f)]->declared || functions_[size_t(f)]->seenDefinition));
    Value v = Value::Constant(known ? 1 : 0);
    v.boolean = true;
    return v;
}

// primary -> number | string | "{" list "}" | "(" expression ")" | name | call
//          | "sizeof" ... | "defined" ... | "tagof" ...
Value Compiler::Primary() {
    if (tok_.kind == Tok::Directive) FlushDirectives();
    switch (tok_.kind) {
    case Tok::Number: {
        const cell v = tok_.value;
        Advance();
        return Value::Constant(v);
    }
    case Tok::Rational:
        Error(70, "rational number support was not enabled");
        Advance();
        return Value::Constant(0);
    case Tok::String:
    case Tok::PackedString: {
        const bool packed = tok_.kind == Tok::PackedString;
        // The characters are moved out of the token first, because Advance replaces it.
        std::vector<cell> chars = std::move(tok_.str);
        Advance();
        return ArrayLiteral(packed, chars);
    }
    case Tok::LBrace: {
        std::vector<cell> cells;
        int given = 0;
        InitList(0, cells, given);
        Value v;
        v.kind = VK::ArrGlobal;
        // An empty list becomes a single zero cell, because a size of 0 would mean that the length
        // is unknown.
        if (cells.empty()) cells.push_back(0);
        v.v = AddData(cells);
        v.dims = 1;
        v.size[0] = cell(cells.size());
        v.isConst = true;
        v.literal = true;
        return v;
    }
    case Tok::LParen: {
        Advance();
        Value v = Expression();
        Expect(Tok::RParen);
        return v;
    }
    case Tok::kw_sizeof: return SizeOf();
    case Tok::kw_defined: return Defined();
    case Tok::kw_tagof: {
        Advance();
        const bool paren = Match(Tok::LParen);
        cell id = 0;
        if (tok_.kind == Tok::Label || tok_.kind == Tok::Ident) {
            id = tok_.kind == Tok::Label ? TagId(tok_.text) : 0;
            Advance();
        }
        if (paren) Expect(Tok::RParen);
        return Value::Constant(id);
    }
    case Tok::Ident: {
        const std::string name = tok_.text;
        Advance();
        if (tok_.kind == Tok::LParen) {
            if (FindLocal(name) || FindGlobal(name)) {
                Error(12, "invalid function call, not a valid address: \"" + name + "\"");
                return Value::Constant(0);
            }
            const int f = FindFunction(name);
            // The three intrinsics give way to a function of the same name that has a body in the
            // source; a native declaration does not replace them.
            if ((name == "numargs" || name == "getarg" || name == "setarg") &&
                (f < 0 || functions_[size_t(f)]->isNative || !functions_[size_t(f)]->seenDefinition))
                return Intrinsic(name);
            return Call(f, name);
        }
        bool found;
        Value v = ValueOf(name, found);
        if (!found) {
            // A function's name without parentheses has no value, so it gets a different message
            // from a name that is not known at all.
            if (FindFunction(name) >= 0) Error(76, "syntax error in the expression, or invalid function call");
            else Error(17, "undefined symbol \"" + name + "\"");
        }
        return v;
    }
    case Tok::kw_operator:
        Error(29, "invalid expression, assumed zero: user-defined operators are not supported");
        Advance();
        return Value::Constant(0);
    default: {
        std::string found = TokText(tok_.kind);
        Error(29, "invalid expression, assumed zero (found \"" + found + "\")");
        // The offending token is not consumed, so getting past it is left to the caller's error
        // recovery.
        return Value::Constant(0);
    }
    }
}

// numargs(), getarg(index, offset = 0) and setarg(index, offset = 0, value) read and write the
// arguments of the function they are in; variable arguments arrive by reference.
Value Compiler::Intrinsic(const std::string& name) {
    Advance();  // '('
    Value r;
    r.kind = VK::Pri;
    if (!fs_) {
        Error(10, "invalid function or declaration: \"" + name + "\" outside a function");
        while (tok_.kind != Tok::RParen && tok_.kind != Tok::End && !tok_.lineStart) Advance();
        Match(Tok::RParen);
        return Value::Constant(0);
    }
    if (name == "numargs") {
        Expect(Tok::RParen);
        // The frame keeps the size of the arguments in bytes at offset 8, and a shift by 2 turns
        // it into a count: 12 bytes are 3 arguments.
        Emit(Op::LOAD_S, 8);
        Emit(Op::SHR_C, 2);
        return r;
    }
    // Address of argument `index` (a reference), then of its cell `offset`.
    Value index = Assignment();
    ToPri(index);
    // The arguments start at offset 12, right after the byte count. Their cells are indexed like a
    // local array, and the load then fetches the address that the caller passed for a variable
    // argument.
    Emit(Op::IDX_S, 12, kOpenSize);
    Emit(Op::LOAD_I);
    if (Match(Tok::Comma)) {
        Emit(Op::PUSH_PRI);
        // An offset of "_" stands for the default 0.
        Value offset = tok_.kind == Tok::Ident && tok_.text == "_" ? (Advance(), Value::Constant(0)) : Assignment();
        ToPri(offset);
        Emit(Op::POP_ALT);
        Emit(Op::IDX_ALT, kOpenSize);
        if (name == "setarg") {
            Expect(Tok::Comma);
            // The target address waits on the stack while the new value is computed, and moves to
            // ALT for the store. The call's own result is the 1 loaded afterwards.
            Emit(Op::PUSH_PRI);
            Value value = Assignment();
            ToPri(value);
            Emit(Op::POP_ALT);
            Emit(Op::STOR_I);
            Emit(Op::CONST, 1);
            Expect(Tok::RParen);
            return r;
        }
    } else if (name == "setarg") {
        Error(34, "argument does not have a default value (argument 3)");
    }
    Expect(Tok::RParen);
    // PRI holds the argument's address, moved on by the offset if one was given, so this load is
    // what produces getarg's value.
    Emit(Op::LOAD_I);
    return r;
}

// The default of a missing or "_" argument: constants are pushed, reference and array
// defaults get a heap copy so the callee may change them.
void Compiler::PushDefault(Param& p, int& heapBytes, const std::vector<std::pair<cell, cell>>& sizes) {
    switch (p.kind) {
    case Param::Value:
        // The size comes from the argument actually passed at this call: with `s[], n = sizeof s`,
        // leaving out n for a 16-cell array pushes 16.
        if (p.sizeofParam >= 0 && size_t(p.sizeofParam) < sizes.size()) {
            const auto& size = sizes[size_t(p.sizeofParam)];
            Emit(Op::PUSH_C, p.sizeofLevel == 0 ? size.first : size.second);
        } else {
            Emit(Op::PUSH_C, p.defaultValue);
        }
        break;
    case Param::Reference:
        // HEAPSTORE puts the value into a new heap cell and leaves the cell's address in PRI,
        // which is what a reference parameter receives. The four bytes are added to the total that
        // Call releases.
        Emit(Op::CONST, p.defaultValue);
        Emit(Op::HEAPSTORE);
        Emit(Op::PUSH_PRI);
        heapBytes += 4;
        break;
    case Param::Array: {
        // The default is laid out in the data at its first use, and later calls in the same pass
        // share that copy. This caching is why the parameter is not taken as const.
        if (p.defaultAddress < 0) p.defaultAddress = AddData(p.defaultArray);
        if (p.isConst) {
            Emit(Op::PUSH_C, p.defaultAddress);
            break;
        }
        const cell bytes = cell(p.defaultArray.size() * 4);
        // HEAP leaves the address of the new block in ALT, where COPY expects its destination.
        // COPY keeps it there, so it can be pushed as the argument.
        Emit(Op::HEAP, bytes);
        Emit(Op::CONST, p.defaultAddress);
        Emit(Op::COPY, bytes);
        Emit(Op::PUSH_ALT);
        heapBytes += bytes;
        break;
    }
    case Param::Variadic:
        break;
    }
}

// Compiles one argument and pushes exactly one cell, either the value or an address as the
// parameter requires. Heap space taken for copies is added to `heapBytes`, and the caller must
// free it after the call.
std::pair<cell, cell> Compiler::PushArgument(const Param& p, int number, int& heapBytes) {
    Value v = Assignment();
    const std::pair<cell, cell> size = v.IsArray() ? std::pair(v.size[0], v.size[1]) : std::pair(0, 0);
    const std::string mismatch = "argument type mismatch (argument " + std::to_string(number) + ")";
    auto pushArray = [&](const Value& a) {
        switch (a.kind) {
        case VK::ArrGlobal: Emit(Op::PUSH_C, a.v); break;
        case VK::ArrLocal: Emit(Op::PUSH_ADR, a.v); break;
        case VK::ArrParam: Emit(Op::PUSH_S, a.v); break;
        default: Emit(Op::PUSH_PRI); break;
        }
    };
    // Reports false when the value has no address, such as a constant or a result in PRI. A
    // reference parameter then raises an error, while a variable argument falls back to a heap
    // cell.
    auto pushAddress = [&](Value& a) {
        switch (a.kind) {
        case VK::Local: Emit(Op::PUSH_ADR, a.v); return true;
        case VK::Global: Emit(Op::PUSH_C, a.v); return true;
        case VK::LocalRef: Emit(Op::PUSH_S, a.v); return true;
        // An element not yet loaded has its address in PRI, so PRI is pushed as it is.
        case VK::Indexed: Emit(Op::PUSH_PRI); return true;
        default: return false;
        }
    };
    switch (p.kind) {
    case Param::Value:
        if (v.IsArray()) Error(35, mismatch);
        Push(v);
        break;
    case Param::Reference:
        if (v.isConst && !p.isConst) Error(35, mismatch);
        if (!pushAddress(v)) {
            Error(35, mismatch);
            Push(v);
        }
        break;
    case Param::Array:
        if (!v.IsArray()) {
            Error(35, mismatch);
            Push(v);
            break;
        }
        // Only a size known to be smaller is refused. An argument of unknown length gets through,
        // and a longer array is fine for a shorter parameter.
        if (v.dims != p.dims) Error(48, "array dimensions do not match");
        else if (p.size[0] && v.size[0] && v.size[0] < p.size[0]) Error(47, "array sizes do not match, or destination array is too small");
        if (v.literal && !p.isConst) {
            // The callee may write to it: give it a copy, not the literal itself.
            const cell bytes = v.size[0] * 4;
            Emit(Op::HEAP, bytes);
            Emit(Op::CONST, v.v);
            Emit(Op::COPY, bytes);
            Emit(Op::PUSH_ALT);
            heapBytes += bytes;
            break;
        }
        pushArray(v);
        break;
    case Param::Variadic:
        if (v.IsArray()) {
            pushArray(v);
        } else if (!pushAddress(v)) {
            // The callee reads variable arguments through an address, so a plain value such as `x
            // + 1` is first given a heap cell.
            ToPri(v);
            Emit(Op::HEAPSTORE);
            Emit(Op::PUSH_PRI);
            heapBytes += 4;
        }
        break;
    }
    return size;
}

// call -> name "(" [argument ["," argument]...] ")" ; argument -> expression | "_"
// Arguments are compiled in source order, each into its own block, and the blocks are then laid
// out last to first: the first argument ends up nearest the frame, as natives expect.
Value Compiler::Call(int index, const std::string& name) {
    // An unknown name is entered at once so that a fixup can refer to it by index. The first pass
    // says nothing, as the definition may still come; the second reports it.
    if (index < 0) index = DeclareFunction(name);
    // The reference stays valid while nested calls in the arguments add functions, because the
    // table holds pointers and only those move when it grows.
    Function& fn = *functions_[size_t(index)];
    if (pass_ == 1) fn.used = true;
    const bool known = fn.declared || fn.seenDefinition;
    if (pass_ == 2 && !known) Error(17, "undefined symbol \"" + name + "\"");
    else if (pass_ == 2 && !fn.isNative && !fn.seenDefinition) Error(4, "function \"" + name + "\" is not implemented");
    Advance();  // '('
    std::vector<CodeBlock> blocks;
    int heapBytes = 0;
    size_t fixed = fn.params.size();
    bool variadic = false;
    if (fixed && fn.params.back().kind == Param::Variadic) {
        variadic = true;
        --fixed;
    }
    // Stands in for the missing signature when the function is unknown or has no parameter left,
    // so the argument is still parsed and pushed.
    Param anything;
    anything.kind = Param::Variadic;
    // Sizes of the array arguments (of each dimension level), for "sizeof" defaults.
    std::vector<std::pair<cell, cell>> sizes(fixed, {0, 0});
    // Starts with the declared sizes, which stay in force for an array argument that is left to
    // its default; a passed argument overwrites its entry.
    for (size_t i = 0; i < fixed; ++i)
        if (fn.params[i].kind == Param::Array) sizes[i] = {fn.params[i].size[0], fn.params[i].size[1]};
    size_t n = 0;
    if (tok_.kind != Tok::RParen) {
        for (;;) {
            const size_t start = code_.size(), fixupMark = fixups_.size();
            if (n >= fixed && !variadic && known) {
                Error(45, "too many function arguments");
            }
            Param& p = n < fixed ? fn.params[n] : variadic ? fn.params.back() : anything;
            if (tok_.kind == Tok::Ident && tok_.text == "_") {
                Advance();
                if (n < fixed && p.hasDefault) PushDefault(p, heapBytes, sizes);
                else {
                    Error(34, "argument does not have a default value (argument " + std::to_string(n + 1) + ")");
                    Emit(Op::PUSH_C, 0);
                }
            } else {
                const auto size = PushArgument(p, int(n + 1), heapBytes);
                if (n < fixed) sizes[n] = size;
            }
            // Cutting at once leaves the code as it was before the argument. Each block contains
            // one push, so the number of blocks is the number of arguments.
            blocks.push_back(Cut(start, fixupMark));
            ++n;
            if (n > size_t(kMaxArgs)) {
                Error(45, "too many function arguments");
                break;
            }
            if (!Match(Tok::Comma)) break;
        }
    }
    Expect(Tok::RParen);
    // Kept now because the current token may already be on a later line; missing arguments are
    // reported where the call closes.
    const int closeLine = prevLine_;
    // Parameters left off at the end are filled in as if "_" had been written for each.
    for (; n < fixed; ++n) {
        const size_t start = code_.size(), fixupMark = fixups_.size();
        if (fn.params[n].hasDefault) {
            PushDefault(fn.params[n], heapBytes, sizes);
        } else {
            ErrorAt(closeLine, 34, "argument does not have a default value (argument " + std::to_string(n + 1) + ")");
            Emit(Op::PUSH_C, 0);
        }
        blocks.push_back(Cut(start, fixupMark));
    }
    // The blocks hold the arguments' evaluation as well as their pushes, so this order also
    // applies at run time: in `f(g(), h())`, h runs before g.
    for (size_t i = blocks.size(); i-- > 0;) Paste(blocks[i]);
    const cell bytes = cell(blocks.size() * 4);
    if (fn.isNative) {
        // Natives get their table index at the first call, so one that is declared but not called
        // takes no entry.
        if (fn.nativeIndex < 0) {
            fn.nativeIndex = int(natives_.size());
            natives_.push_back(fn.externalName.empty() ? fn.name : fn.externalName);
        }
        Emit(Op::SYSREQ, fn.nativeIndex, bytes);
    } else {
        // The address is known only for a function already compiled in this pass. Otherwise the
        // operand is 0 for now and its cell, one past the opcode, is recorded for patching.
        const size_t at = Emit(Op::CALL, fn.defined ? fn.address : 0, bytes);
        if (!fn.defined || fn.address < 0) fixups_.push_back({at + 1, index});
    }
    // Frees the copies made for this call's arguments in one step. Nested calls have already freed
    // theirs inside their own blocks, so the heap is back to its level before the call, and the
    // result stays in PRI.
    if (heapBytes) Emit(Op::HEAP, -heapBytes);
    Value r;
    r.kind = VK::Pri;
    return r;
}

}  // namespace ombrel::script
