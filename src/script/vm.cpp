// The interpreter. One function holds the dispatch loop with the machine's registers in locals;
// with GCC and clang each handler jumps straight to the next (computed goto), elsewhere a switch
// does the same job. The loader has checked everything static (opcodes, operands, jump and call
// targets, fixed global addresses), so handlers check only what depends on run-time values:
// computed addresses, stack and heap room, divisors, array indices, return addresses.

#include <cstring>

#include "script/opcodes.h"
#include "script/script.h"

#if defined(__GNUC__) || defined(__clang__)
#define OMBREL_SCRIPT_COMPUTED_GOTO 1
// Label addresses (&&label) are a GNU extension; they are the point of this file.
#pragma GCC diagnostic ignored "-Wpedantic"
#else
#define OMBREL_SCRIPT_COMPUTED_GOTO 0
#endif

namespace ombrel::script {
namespace {

// Room kept free between heap and stack, so a native called at the limit still has a few cells.
constexpr ucell kStackMargin = 16 * 4;

// Copies through memcpy, so the address needs no alignment and no aliasing rule is broken. There
// is no range test here: the caller must know that address + 4 stays inside the data area.
inline cell Rd(const uint8_t* data, ucell address) {
    cell v;
    std::memcpy(&v, data + address, 4);
    return v;
}
inline void Wr(uint8_t* data, ucell address, cell v) { std::memcpy(data + address, &v, 4); }

// Floored division: the quotient rounds toward minus infinity and the remainder takes the
// divisor's sign. cellmin / -1 wraps instead of trapping.
inline cell FloorDiv(cell a, cell b) {
    // The most negative cell divided by -1 overflows, which is undefined in C++. Negating in
    // unsigned arithmetic wraps it back to itself.
    if (b == -1) return cell(0u - ucell(a));
    cell q = a / b;
    // C++ truncates toward zero, so a nonzero remainder whose sign differs from the divisor's
    // means the quotient is one too high: -7 / 2 gives -3 with remainder -1 and becomes -4.
    if ((a % b != 0) && ((a % b < 0) != (b < 0))) --q;
    return q;
}
inline cell FloorMod(cell a, cell b) {
    // The remainder by -1 is 0 for every a, and asking the hardware for it would overflow for the
    // most negative cell just as the division does.
    if (b == -1) return 0;
    cell r = a % b;
    // Pairs with FloorDiv so that q * b + r == a still holds: for -7 and 2, r goes from -1 to 1,
    // and -4 * 2 + 1 is -7.
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

// Runs from the code cell `entry` until HALT or an error. The registers are loaded from m into
// locals and go back only at HALT and before a native call, so after an error m holds stale
// values; Exec restores them in either case. *result is written at HALT alone and must not be
// null.
Error Run(Machine& m, ucell entry, cell* result) {
    const cell* const code = m.code;
    uint8_t* const data = m.data;
    // Comparing a start address with this one value covers all four bytes of the cell. It needs
    // dataSize to be at least 4, or the subtraction wraps.
    const ucell limit = m.dataSize - 4;  // highest address a cell may start at
    const ucell top = m.dataSize;
    const uint8_t* const starts = m.starts.data();
    const ucell codeCells = m.codeCells;
    const ucell staticSize = m.staticSize;
    ucell frm = m.frm, stk = m.stk, hea = m.hea;
    cell pri = 0, alt = 0;
    // Taken jumps, calls and returns are what spend this budget, since straight-line code runs out
    // by itself. The counter is decremented before the test, so a limit of 3 lets two transfers
    // through and fails on the third. Each Run starts with a full budget, nested ones included.
    uint64_t steps = m.stepLimit ? m.stepLimit : ~uint64_t(0);
    const cell* ip = code + entry;
    Error err = Error::None;

#define FAIL(e)     \
    do {            \
        err = (e);  \
        goto fail;  \
    } while (0)
// One unsigned comparison also rejects negative addresses and sums that wrapped, as both turn into
// large values. Being a bare `if`, it must stand as its own statement and never directly before an
// `else`.
#define CHECK(address) \
    if (ucell(address) > limit) FAIL(Error::MemoryAccess)
// The unsigned difference is meaningful only while stk >= hea, which the stack and heap handlers
// have to maintain. PUSH asks for just its own four bytes, so it may use up the margin that STACK
// and HEAP hold back.
#define PUSH(v)                                           \
    do {                                                  \
        if (stk - hea < 4) FAIL(Error::StackError);       \
        stk -= 4;                                         \
        Wr(data, stk, (v));                               \
    } while (0)
// An empty stack has stk == top, which is above limit, so popping from it fails before anything is
// read.
#define POP(v)                                            \
    do {                                                  \
        if (stk > limit) FAIL(Error::StackLow);           \
        (v) = Rd(data, stk);                              \
        stk += 4;                                         \
    } while (0)
// Offsets count from the opcode's own cell, while ip already stands one past it, hence the -1.
// With the opcode at cell 100 and an offset of 10, ip goes from 101 to 110. Handlers must
// therefore not advance ip before using this.
#define TAKE_JUMP(offset)                                 \
    do {                                                  \
        if (--steps == 0) FAIL(Error::StepLimit);         \
        ip += (offset) - 1;                               \
    } while (0)

#if OMBREL_SCRIPT_COMPUTED_GOTO
    // Indexed directly by opcode number, so the order of the opcode list must agree with the
    // numbering in the code. A name in the list without a handler leaves an undefined label and
    // fails to compile.
    static const void* const kLabels[] = {
#define OMBREL_SCRIPT_LABEL(name, operands, text) &&L_##name,
        OMBREL_SCRIPT_OPCODES(OMBREL_SCRIPT_LABEL)
#undef OMBREL_SCRIPT_LABEL
    };
#define CASE(name) L_##name:
#define NEXT goto* kLabels[*ip++]
    NEXT;
#else
#define CASE(name) case Op::name:
// Here `continue` has to reach the dispatch loop, so a handler must not use NEXT inside a loop of
// its own.
#define NEXT continue
    for (;;) {
        switch (Op(*ip++)) {
#endif

    CASE(NOP) NEXT;
    CASE(HALT) {
        *result = pri;
        m.stk = stk;
        m.hea = hea;
        m.frm = frm;
        return Error::None;
    }
    CASE(CONST) pri = *ip++; NEXT;
    CASE(CONST_ALT) alt = *ip++; NEXT;
    // The operand is a signed byte offset added in unsigned arithmetic: with frm at 1000, an
    // operand of -8 wraps round to address 992. frm is known only at run time, so the sum needs
    // the check.
    CASE(LOAD_S) {
        const ucell a = frm + ucell(*ip++);
        CHECK(a);
        pri = Rd(data, a);
        NEXT;
    }
    CASE(LOAD_S_ALT) {
        const ucell a = frm + ucell(*ip++);
        CHECK(a);
        alt = Rd(data, a);
        NEXT;
    }
    CASE(LOAD_G) pri = Rd(data, ucell(*ip++)); NEXT;
    CASE(LOAD_G_ALT) alt = Rd(data, ucell(*ip++)); NEXT;
    CASE(LOAD_I) {
        CHECK(pri);
        pri = Rd(data, ucell(pri));
        NEXT;
    }
    // The frame slot holds an address, not the value, so there are two checks: one for the slot
    // and one for the address read from it, which the script could have set to anything.
    CASE(LREF_S) {
        const ucell a = frm + ucell(*ip++);
        CHECK(a);
        const ucell r = ucell(Rd(data, a));
        CHECK(r);
        pri = Rd(data, r);
        NEXT;
    }
    CASE(STOR_S) {
        const ucell a = frm + ucell(*ip++);
        CHECK(a);
        Wr(data, a, pri);
        NEXT;
    }
    CASE(STOR_G) Wr(data, ucell(*ip++), pri); NEXT;
    // The address is in alt and the value in pri, whereas LOAD_I takes its address from pri.
    CASE(STOR_I) {
        CHECK(alt);
        Wr(data, ucell(alt), pri);
        NEXT;
    }
    CASE(SREF_S) {
        const ucell a = frm + ucell(*ip++);
        CHECK(a);
        const ucell r = ucell(Rd(data, a));
        CHECK(r);
        Wr(data, r, pri);
        NEXT;
    }
    // The address is only computed, not checked; whichever handler later goes through it does
    // that.
    CASE(ADDR_S) pri = cell(frm + ucell(*ip++)); NEXT;
    CASE(MOVE_ALT) alt = pri; NEXT;
    CASE(MOVE_PRI) pri = alt; NEXT;
    CASE(XCHG) {
        const cell t = pri;
        pri = alt;
        alt = t;
        NEXT;
    }
    CASE(PUSH_PRI) PUSH(pri); NEXT;
    CASE(PUSH_ALT) PUSH(alt); NEXT;
    CASE(PUSH_C) PUSH(*ip); ++ip; NEXT;
    CASE(PUSH_S) {
        const ucell a = frm + ucell(*ip++);
        CHECK(a);
        PUSH(Rd(data, a));
        NEXT;
    }
    CASE(PUSH_G) PUSH(Rd(data, ucell(*ip))); ++ip; NEXT;
    CASE(PUSH_ADR) PUSH(cell(frm + ucell(*ip))); ++ip; NEXT;
    CASE(POP_PRI) POP(pri); NEXT;
    CASE(POP_ALT) POP(alt); NEXT;
    // A negative operand reserves bytes and a positive one releases them. The sum is taken in 64
    // bits so that it cannot wrap past either test. Reserved cells keep their old contents, unlike
    // those from PUSHZ.
    CASE(STACK) {
        const int64_t n = int64_t(stk) + *ip++;
        if (n < int64_t(hea) + int64_t(kStackMargin)) FAIL(Error::StackError);
        if (n > int64_t(top)) FAIL(Error::StackLow);
        stk = ucell(n);
        NEXT;
    }
    CASE(PUSHZ) {
        const ucell n = ucell(*ip++);
        if (stk - hea < n + kStackMargin) FAIL(Error::StackError);
        stk -= n;
        std::memset(data + stk, 0, n);
        NEXT;
    }
    // alt receives the old heap top, which is the address of the new block when the operand is
    // positive. A negative operand gives memory back, but never below staticSize, where the static
    // data ends.
    CASE(HEAP) {
        const int64_t n = int64_t(hea) + *ip++;
        if (n < int64_t(staticSize)) FAIL(Error::HeapLow);
        if (n + int64_t(kStackMargin) > int64_t(stk)) FAIL(Error::StackError);
        alt = cell(hea);
        hea = ucell(n);
        NEXT;
    }
    // Puts pri into a fresh heap cell and replaces pri with that cell's address, turning a value
    // into something that can be passed by reference.
    CASE(HEAPSTORE) {
        if (stk - hea < 4 + kStackMargin) FAIL(Error::StackError);
        Wr(data, hea, pri);
        pri = cell(hea);
        hea += 4;
        NEXT;
    }
    // Copies n bytes from the address in pri to the one in alt. n is tested first because top - n
    // would wrap otherwise; with top 4096 and n 16, both addresses may be at most 4080. The ranges
    // may overlap, hence memmove.
    CASE(COPY) {
        const ucell n = ucell(*ip++);
        if (n > top || ucell(pri) > top - n || ucell(alt) > top - n) FAIL(Error::MemoryAccess);
        std::memmove(data + ucell(alt), data + ucell(pri), n);
        NEXT;
    }
    // The operands are the target, as an absolute cell index rather than an offset, and the byte
    // count of the arguments already pushed. The count goes on the stack first, then the index of
    // the instruction after this one, in the order RETN reads them back.
    CASE(CALL) {
        PUSH(ip[1]);
        PUSH(cell(ip + 2 - code));
        if (--steps == 0) FAIL(Error::StepLimit);
        ip = code + ip[0];
        NEXT;
    }
    // Completes the frame: frm + 0 holds the caller's frm, frm + 4 the return cell, frm + 8 the
    // argument byte count, and the arguments start at frm + 12. Locals lie at negative offsets.
    CASE(PROC) {
        PUSH(cell(frm));
        frm = stk;
        NEXT;
    }
    // Undoes PROC and CALL. Setting stk to frm drops whatever the function left on the stack, then
    // the three frame cells and the arguments are removed. All of these live in memory the script
    // can write, so each is tested before use.
    CASE(RETN) {
        // Natives see the stack as cells: it stays 4-aligned whatever the script pushed.
        if (frm < hea || frm > top - 12 || (frm & 3)) FAIL(Error::StackLow);
        stk = frm;
        frm = ucell(Rd(data, stk));
        const ucell ret = ucell(Rd(data, stk + 4));
        const ucell bytes = ucell(Rd(data, stk + 8));
        stk += 12;
        if (bytes > top - stk || (bytes & 3)) FAIL(Error::StackLow);
        stk += bytes;
        // The index must be inside the code and at the start of an instruction; landing on an
        // operand would dispatch it as an opcode. The 0 that Exec pushes leads to the HALT in cell
        // 0 and ends the run.
        if (ret >= codeCells || !starts[ret]) FAIL(Error::InvalidInstruction);
        // A forged return address can make a loop without jumps or calls: returns count too.
        if (--steps == 0) FAIL(Error::StepLimit);
        ip = code + ret;
        NEXT;
    }
    // The native gets a pointer to the byte count, with the arguments following it: for two
    // arguments, params[0] is 8 and params[1] and params[2] are the values. The caller's arguments
    // are removed here, not by the native.
    CASE(SYSREQ) {
        const cell index = ip[0], bytes = ip[1];
        ip += 2;
        PUSH(bytes);
        const Native native = m.natives[size_t(index)];
        if (!native) FAIL(Error::NotFound);
        if (ucell(bytes) > top - stk - 4) FAIL(Error::StackLow);
        // A native may call Exec on the same machine, and that run must build its stack below this
        // one. The locals are not reloaded afterwards, so changes a native makes to these fields
        // do not carry over.
        m.stk = stk;
        m.hea = hea;
        m.frm = frm;
        // Cleared first so that an error left by an earlier call is not blamed on this native.
        m.nativeError = Error::None;
        pri = native(&m, reinterpret_cast<const cell*>(data + stk));
        if (m.nativeError != Error::None) FAIL(m.nativeError);
        stk += 4 + ucell(bytes);
        NEXT;
    }
    CASE(JUMP) TAKE_JUMP(ip[0]); NEXT;
    CASE(JZER) {
        if (pri == 0) TAKE_JUMP(ip[0]);
        else ++ip;
        NEXT;
    }
    CASE(JNZ) {
        if (pri != 0) TAKE_JUMP(ip[0]);
        else ++ip;
        NEXT;
    }
    // Operands are the low bound, the high bound and the offset. Both bounds are inclusive and
    // compared as signed, so a low bound above the high one never matches.
    CASE(JRANGE) {
        if (ip[0] <= pri && pri <= ip[1]) TAKE_JUMP(ip[2]);
        else ip += 3;
        NEXT;
    }

// Each comparison has three forms. In the plain one the left operand is alt, so JLT with alt 3 and
// pri 5 jumps; in _C and _S it is pri, against a constant or a frame cell. When the jump is not
// taken, ip must skip exactly the operands of that form.
#define JCMP(name, cmp)                                   \
    CASE(name) {                                          \
        if (alt cmp pri) TAKE_JUMP(ip[0]);                \
        else ip += 1;                                     \
        NEXT;                                             \
    }                                                     \
    CASE(name##_C) {                                      \
        if (pri cmp ip[0]) TAKE_JUMP(ip[1]);              \
        else ip += 2;                                     \
        NEXT;                                             \
    }                                                     \
    CASE(name##_S) {                                      \
        const ucell a = frm + ucell(ip[0]);               \
        CHECK(a);                                         \
        if (pri cmp Rd(data, a)) TAKE_JUMP(ip[1]);        \
        else ip += 2;                                     \
        NEXT;                                             \
    }
    JCMP(JEQ, ==)
    JCMP(JNE, !=)
    JCMP(JLT, <)
    JCMP(JLE, <=)
    JCMP(JGT, >)
    JCMP(JGE, >=)
#undef JCMP

// x is the left operand, y the right one; `expr` computes the result from them.
#define BINOP(name, expr)                                 \
    CASE(name) {                                          \
        const cell x = alt, y = pri;                      \
        pri = (expr);                                     \
        NEXT;                                             \
    }                                                     \
    CASE(name##_C) {                                      \
        const cell x = pri, y = *ip++;                    \
        pri = (expr);                                     \
        NEXT;                                             \
    }                                                     \
    CASE(name##_S) {                                      \
        const ucell a = frm + ucell(*ip++);               \
        CHECK(a);                                         \
        const cell x = pri, y = Rd(data, a);              \
        pri = (expr);                                     \
        NEXT;                                             \
    }
#define DIVOP(name, fn)                                   \
    CASE(name) {                                          \
        if (pri == 0) FAIL(Error::Divide);                \
        pri = fn(alt, pri);                               \
        NEXT;                                             \
    }                                                     \
    CASE(name##_C) {                                      \
        const cell y = *ip++;                             \
        if (y == 0) FAIL(Error::Divide);                  \
        pri = fn(pri, y);                                 \
        NEXT;                                             \
    }                                                     \
    CASE(name##_S) {                                      \
        const ucell a = frm + ucell(*ip++);               \
        CHECK(a);                                         \
        const cell y = Rd(data, a);                       \
        if (y == 0) FAIL(Error::Divide);                  \
        pri = fn(pri, y);                                 \
        NEXT;                                             \
    }
    BINOP(ADD, cell(ucell(x) + ucell(y)))
    BINOP(SUB, cell(ucell(x) - ucell(y)))
    BINOP(MUL, cell(ucell(x) * ucell(y)))
    DIVOP(DIV, FloorDiv)
    DIVOP(MOD, FloorMod)
    BINOP(SHL, cell(ucell(x) << (y & 31)))
    BINOP(SHR, cell(x >> (y & 31)))
    BINOP(USHR, cell(ucell(x) >> (y & 31)))
    BINOP(AND, x & y)
    BINOP(OR, x | y)
    BINOP(XOR, x ^ y)
    BINOP(EQ, cell(x == y))
    BINOP(NE, cell(x != y))
    BINOP(LT, cell(x < y))
    BINOP(LE, cell(x <= y))
    BINOP(GT, cell(x > y))
    BINOP(GE, cell(x >= y))
#undef BINOP
#undef DIVOP

    CASE(NEG) pri = cell(0u - ucell(pri)); NEXT;
    CASE(NOT) pri = cell(pri == 0); NEXT;
    CASE(INVERT) pri = ~pri; NEXT;
// Changes a cell in memory and leaves pri and alt alone. The delta is added as unsigned, so -1
// becomes 0xFFFFFFFF and overflow wraps. `check` is a whole statement, which lets the forms with
// fixed global addresses pass a no-op.
#define INCDEC(name, delta, address_expr, check)          \
    CASE(name) {                                          \
        const ucell a = (address_expr);                   \
        check;                                            \
        Wr(data, a, cell(ucell(Rd(data, a)) + ucell(delta))); \
        NEXT;                                             \
    }
    INCDEC(INC_S, 1, frm + ucell(*ip++), CHECK(a))
    INCDEC(DEC_S, -1, frm + ucell(*ip++), CHECK(a))
    INCDEC(INC_G, 1, ucell(*ip++), (void)0)
    INCDEC(DEC_G, -1, ucell(*ip++), (void)0)
    INCDEC(INC_I, 1, ucell(pri), CHECK(a))
    INCDEC(DEC_I, -1, ucell(pri), CHECK(a))
#undef INCDEC
    CASE(ADDS_S) {
        // Both operands are frame offsets, and the sum replaces the first cell. They may name the
        // same cell, which then doubles.
        const ucell a = frm + ucell(ip[0]), b = frm + ucell(ip[1]);
        CHECK(a);
        CHECK(b);
        Wr(data, a, cell(ucell(Rd(data, a)) + ucell(Rd(data, b))));
        ip += 2;
        NEXT;
    }
    CASE(SUBS_S) {
        const ucell a = frm + ucell(ip[0]), b = frm + ucell(ip[1]);
        CHECK(a);
        CHECK(b);
        Wr(data, a, cell(ucell(Rd(data, a)) - ucell(Rd(data, b))));
        ip += 2;
        NEXT;
    }
    // The second operand is the constant itself, not a frame offset, so only one address is
    // checked.
    CASE(ADDC_S) {
        const ucell a = frm + ucell(ip[0]);
        CHECK(a);
        Wr(data, a, cell(ucell(Rd(data, a)) + ucell(ip[1])));
        ip += 2;
        NEXT;
    }
    // The unsigned comparison rejects negative indices too, as -1 becomes 0xFFFFFFFF. With frm
    // 1000, base -40, size 10 and index 3, pri becomes 972. That address is not checked against
    // memory until something loads or stores through it.
    CASE(IDX_S) {
        if (ucell(pri) >= ucell(ip[1])) FAIL(Error::Bounds);
        pri = cell(frm + ucell(ip[0]) + ucell(pri) * 4);
        ip += 2;
        NEXT;
    }
    CASE(IDX_G) {
        if (ucell(pri) >= ucell(ip[1])) FAIL(Error::Bounds);
        pri = cell(ucell(ip[0]) + ucell(pri) * 4);
        ip += 2;
        NEXT;
    }
    // Here the frame slot holds the array's address, as for an array passed by reference, so the
    // base is read from memory first.
    CASE(IDX_R) {
        if (ucell(pri) >= ucell(ip[1])) FAIL(Error::Bounds);
        const ucell a = frm + ucell(ip[0]);
        CHECK(a);
        pri = cell(ucell(Rd(data, a)) + ucell(pri) * 4);
        ip += 2;
        NEXT;
    }
    CASE(IDX_ALT) {
        if (ucell(pri) >= ucell(*ip++)) FAIL(Error::Bounds);
        pri = cell(ucell(alt) + ucell(pri) * 4);
        NEXT;
    }
    // The cell at pri holds a byte offset relative to itself: if the cell at 200 contains 24, the
    // row starts at 224.
    CASE(ROWADDR) {
        CHECK(pri);
        pri = cell(ucell(pri) + ucell(Rd(data, ucell(pri))));
        NEXT;
    }
    // Tests the index without scaling it; pri is left as it was.
    CASE(BOUNDS) {
        if (ucell(pri) >= ucell(*ip++)) FAIL(Error::Bounds);
        NEXT;
    }
    CASE(ABORT) FAIL(Error(*ip));

#if !OMBREL_SCRIPT_COMPUTED_GOTO
        default:
            FAIL(Error::InvalidInstruction);
        }
    }
#endif

// Neither *result nor the machine's registers are updated on this path.
fail:
    return err;
#undef FAIL
#undef CHECK
#undef PUSH
#undef POP
#undef TAKE_JUMP
#undef CASE
#undef NEXT
}

// Assembles the value byte by byte, so tables are read as little-endian on any host and at any
// alignment: 78 56 34 12 gives 0x12345678.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Calls a public function, or the main entry for kMainIndex, by building the same frame a CALL
// would and handing it to Run. It may be entered again from a native, since it works below the
// current stack and puts the registers back on leaving.
Error Exec(Machine& m, int index, int paramCount, const cell* args, cell* result) {
    cell ignored = 0;
    if (!result) result = &ignored;
    if (!m.code) return Error::Init;
    ucell entry;
    if (index == kMainIndex) {
        if (m.mainEntry == 0xFFFFFFFFu) return Error::Index;
        entry = m.mainEntry;
    } else {
        if (index < 0 || ucell(index) >= m.publicCount) return Error::Index;
        // A public's table entry is 8 bytes: its code cell first, then the offset of its name.
        entry = Get32(m.publics + 8 * ucell(index));
    }
    if (paramCount < 0 || paramCount > 64 || (paramCount && !args)) return Error::Params;
    const ucell savedStk = m.stk, savedHea = m.hea, savedFrm = m.frm;
    // Besides the arguments this covers the byte count, the return cell and the frm that PROC
    // pushes. Two arguments need 5 * 4 + 64 = 84 bytes. The writes below rely on this test and do
    // no checks of their own.
    const ucell need = ucell(paramCount + 3) * 4 + kStackMargin;
    if (m.stk - m.hea < need) return Error::StackError;
    // Arguments go right to left, then their byte count and the return to cell 0 (HALT).
    for (int i = paramCount - 1; i >= 0; --i) {
        m.stk -= 4;
        Wr(m.data, m.stk, args[i]);
    }
    // For arguments 7 and 9 the stack now reads, from stk upwards: 0, 8, 7, 9.
    m.stk -= 8;
    Wr(m.data, m.stk + 4, paramCount * 4);
    Wr(m.data, m.stk, 0);
    ++m.depth;
    const Error err = Run(m, entry, result);
    --m.depth;
    // Whatever happened, the next call starts from the stack and heap this one found.
    m.stk = savedStk;
    // This also releases any heap the script took during the call, so heap addresses it hands back
    // are no longer reserved.
    m.hea = savedHea;
    m.frm = savedFrm;
    return err;
}

// Binds natives by name and may be called with several tables. It returns NotFound while any slot
// is still empty, but the bindings made so far stay, so only the result after the last table
// matters. A negative count means the table ends at a null name.
Error RegisterNatives(Machine& m, const NativeEntry* table, int count) {
    if (!m.code) return Error::Init;
    for (int i = 0; table && (count < 0 || i < count); ++i) {
        if (!table[i].name) break;
        // The search does not stop at the first match, so every slot with this name is bound; a
        // later entry of the same name replaces an earlier one.
        for (size_t n = 0; n < m.natives.size(); ++n)
            if (std::strcmp(m.names + Get32(m.nativeTable + 8 * n), table[i].name) == 0) m.natives[n] = table[i].function;
    }
    for (Native n : m.natives)
        if (!n) return Error::NotFound;
    return Error::None;
}

// Returns the first match as an index that Exec accepts, or -1.
int FindPublic(const Machine& m, const char* name) {
    if (!m.code || !name) return -1;
    for (ucell i = 0; i < m.publicCount; ++i)
        if (std::strcmp(m.names + Get32(m.publics + 8 * i + 4), name) == 0) return int(i);
    return -1;
}

int PublicCount(const Machine& m) { return m.code ? int(m.publicCount) : 0; }

// The pointer leads into the machine's own name table, so it must not be freed or kept longer than
// that table.
const char* PublicName(const Machine& m, int index) {
    if (!m.code || index < 0 || ucell(index) >= m.publicCount) return nullptr;
    return m.names + Get32(m.publics + 8 * ucell(index) + 4);
}

// Turns a script address into a host pointer, or null if the range does not fit. Zero cells at the
// very end of the data pass, giving a pointer that must not be read through.
cell* Address(Machine& m, cell address, cell cells) {
    if (!m.data || cells < 0 || (address & 3)) return nullptr;
    // Dividing the remaining room avoids overflow in cells * 4: with 4096 bytes of data, address
    // 4088 leaves room for two cells.
    if (ucell(address) > m.dataSize || ucell(cells) > (m.dataSize - ucell(address)) / 4) return nullptr;
    return reinterpret_cast<cell*>(m.data + ucell(address));
}

// Only records the error. The native runs on until it returns, and SYSREQ then ends the script.
void RaiseError(Machine& m, Error error) { m.nativeError = error; }

// Reads one character per cell, keeping the low byte. A string too long for the buffer is cut and
// still counts as success: "hello" with size 4 gives "hel" and true. On a bad address the result
// is false, with the part read so far terminated.
bool ReadString(Machine& m, cell address, char* out, size_t size) {
    if (!out || size == 0) return false;
    size_t n = 0;
    for (;; ++n, address += 4) {
        const cell* c = Address(m, address);
        if (!c) {
            out[n < size ? n : size - 1] = '\0';
            return false;
        }
        if (*c == 0 || n + 1 >= size) break;
        out[n] = char(*c);
    }
    out[n] = '\0';
    return true;
}

// Returns string literals that need no freeing. The switch has no default, so values outside the
// list, which ABORT can produce from its operand, reach the last return.
const char* ErrorText(Error error) {
    switch (error) {
    case Error::None: return "no error";
    case Error::Exit: return "forced exit";
    case Error::Assert: return "assertion failed";
    case Error::StackError: return "stack/heap collision";
    case Error::Bounds: return "index out of bounds";
    case Error::MemoryAccess: return "invalid memory access";
    case Error::InvalidInstruction: return "invalid instruction";
    case Error::StackLow: return "stack underflow";
    case Error::HeapLow: return "heap underflow";
    case Error::Callback: return "no callback, or invalid callback";
    case Error::Native: return "native function failed";
    case Error::Divide: return "divide by zero";
    case Error::Sleep: return "go into sleepmode";
    case Error::Memory: return "out of memory";
    case Error::Format: return "invalid file format";
    case Error::Version: return "file is for a newer version of the machine";
    case Error::NotFound: return "function not found";
    case Error::Index: return "invalid index parameter (bad entry point)";
    case Error::Debug: return "debugger cannot run";
    case Error::Init: return "machine not initialized (or doubly initialized)";
    case Error::UserData: return "unable to set user data field";
    case Error::InitJit: return "cannot initialize the JIT";
    case Error::Params: return "parameter error";
    case Error::StepLimit: return "instruction budget exhausted";
    }
    return "unknown error";
}

}  // namespace ombrel::script
