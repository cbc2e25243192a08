#pragma once
// The abstract machine's instruction set, listed once. Each row generates the opcode enum, the
// operand count the loader checks, the disassembler's mnemonic and the interpreter's dispatch
// table, so none of them can drift apart.
//
// The machine is an accumulator machine with two registers, PRI and ALT, a frame pointer FRM
// and a stack pointer STK. Instructions are cells: the opcode, then its operands. Addresses are
// byte addresses into the script's memory (address 0 = the first global). Jump offsets are
// relative to the jump's own opcode cell, so code blocks can be moved while compiling (argument
// lists are compiled left to right but pushed right to left). Call targets are absolute cell
// indices into the code.
//
// Operand names: k constant, o frame offset (FRM + o), a data address, n element count,
// j jump offset, f function (cell index), x native index, b argument bytes.

#include <cstdint>

namespace ombrel::script {

// The binary operators, each in three forms: with ALT (pri = alt OP pri), with a constant
// (pri = pri OP k) and with a frame cell (pri = pri OP [frm+o]). The constant and frame forms
// spare the push and pop around a simple right operand, which is most of them.
#define OMBREL_SCRIPT_BINOP(OP, name, text)              \
    OP(name, 0, "pri = alt " text " pri")                \
    OP(name##_C, 1, "pri = pri " text " k")              \
    OP(name##_S, 1, "pri = pri " text " [frm+o]")

// Comparisons fused with a conditional jump, in the same three forms; PRI is left unchanged,
// which chained comparisons (a < b < c) rely on.
#define OMBREL_SCRIPT_JCMP(OP, name, text)                     \
    OP(name, 1, "jump j if alt " text " pri")                  \
    OP(name##_C, 2, "jump j if pri " text " k")                \
    OP(name##_S, 2, "jump j if pri " text " [frm+o]")

#define OMBREL_SCRIPT_OPCODES(OP)                                              \
    OP(NOP, 0, "nothing")                                                      \
    OP(HALT, 0, "end the call; PRI is its value")                             \
    OP(CONST, 1, "pri = k")                                                    \
    OP(CONST_ALT, 1, "alt = k")                                                \
    OP(LOAD_S, 1, "pri = [frm+o]")                                             \
    OP(LOAD_S_ALT, 1, "alt = [frm+o]")                                         \
    OP(LOAD_G, 1, "pri = [a]")                                                 \
    OP(LOAD_G_ALT, 1, "alt = [a]")                                             \
    OP(LOAD_I, 0, "pri = [pri]")                                               \
    OP(LREF_S, 1, "pri = [[frm+o]] (reference parameter)")                     \
    OP(STOR_S, 1, "[frm+o] = pri")                                             \
    OP(STOR_G, 1, "[a] = pri")                                                 \
    OP(STOR_I, 0, "[alt] = pri")                                               \
    OP(SREF_S, 1, "[[frm+o]] = pri (reference parameter)")                     \
    OP(ADDR_S, 1, "pri = frm + o")                                             \
    OP(MOVE_ALT, 0, "alt = pri")                                               \
    OP(MOVE_PRI, 0, "pri = alt")                                               \
    OP(XCHG, 0, "swap pri and alt")                                            \
    OP(PUSH_PRI, 0, "push pri")                                                \
    OP(PUSH_ALT, 0, "push alt")                                                \
    OP(PUSH_C, 1, "push k")                                                    \
    OP(PUSH_S, 1, "push [frm+o]")                                              \
    OP(PUSH_G, 1, "push [a]")                                                  \
    OP(PUSH_ADR, 1, "push frm + o")                                            \
    OP(POP_PRI, 0, "pop pri")                                                  \
    OP(POP_ALT, 0, "pop alt")                                                  \
    OP(STACK, 1, "stk += k (frees locals when positive)")                     \
    OP(PUSHZ, 1, "push k bytes of zeros (a local array)")                      \
    OP(HEAP, 1, "alt = hea, hea += k")                                         \
    OP(HEAPSTORE, 0, "store pri in a new heap cell; pri = its address")        \
    OP(COPY, 1, "copy k bytes from [pri] to [alt]")                            \
    OP(CALL, 2, "push b, push return, jump to f")                              \
    OP(PROC, 0, "push frm, frm = stk (function entry)")                        \
    OP(RETN, 0, "stk = frm, pop frm, pop return, pop b, drop b bytes")        \
    OP(SYSREQ, 2, "call native x with b bytes of arguments")                   \
    OP(JUMP, 1, "jump j")                                                      \
    OP(JZER, 1, "jump j if pri == 0")                                          \
    OP(JNZ, 1, "jump j if pri != 0")                                           \
    OP(JRANGE, 3, "jump j if k1 <= pri <= k2")                                 \
    OMBREL_SCRIPT_JCMP(OP, JEQ, "==")                                          \
    OMBREL_SCRIPT_JCMP(OP, JNE, "!=")                                          \
    OMBREL_SCRIPT_JCMP(OP, JLT, "<")                                           \
    OMBREL_SCRIPT_JCMP(OP, JLE, "<=")                                          \
    OMBREL_SCRIPT_JCMP(OP, JGT, ">")                                           \
    OMBREL_SCRIPT_JCMP(OP, JGE, ">=")                                          \
    OMBREL_SCRIPT_BINOP(OP, ADD, "+")                                          \
    OMBREL_SCRIPT_BINOP(OP, SUB, "-")                                          \
    OMBREL_SCRIPT_BINOP(OP, MUL, "*")                                          \
    OMBREL_SCRIPT_BINOP(OP, DIV, "/ (floored)")                                \
    OMBREL_SCRIPT_BINOP(OP, MOD, "% (floored)")                                \
    OMBREL_SCRIPT_BINOP(OP, SHL, "<<")                                         \
    OMBREL_SCRIPT_BINOP(OP, SHR, ">> (arithmetic)")                            \
    OMBREL_SCRIPT_BINOP(OP, USHR, ">>> (logical)")                             \
    OMBREL_SCRIPT_BINOP(OP, AND, "&")                                          \
    OMBREL_SCRIPT_BINOP(OP, OR, "|")                                           \
    OMBREL_SCRIPT_BINOP(OP, XOR, "^")                                          \
    OMBREL_SCRIPT_BINOP(OP, EQ, "==")                                          \
    OMBREL_SCRIPT_BINOP(OP, NE, "!=")                                          \
    OMBREL_SCRIPT_BINOP(OP, LT, "<")                                           \
    OMBREL_SCRIPT_BINOP(OP, LE, "<=")                                          \
    OMBREL_SCRIPT_BINOP(OP, GT, ">")                                           \
    OMBREL_SCRIPT_BINOP(OP, GE, ">=")                                          \
    OP(NEG, 0, "pri = -pri")                                                   \
    OP(NOT, 0, "pri = !pri")                                                   \
    OP(INVERT, 0, "pri = ~pri")                                                \
    OP(INC_S, 1, "[frm+o] += 1")                                               \
    OP(DEC_S, 1, "[frm+o] -= 1")                                               \
    OP(INC_G, 1, "[a] += 1")                                                   \
    OP(DEC_G, 1, "[a] -= 1")                                                   \
    OP(INC_I, 0, "[pri] += 1")                                                 \
    OP(DEC_I, 0, "[pri] -= 1")                                                 \
    OP(ADDS_S, 2, "[frm+o1] += [frm+o2] (a statement s += i)")                \
    OP(SUBS_S, 2, "[frm+o1] -= [frm+o2]")                                      \
    OP(ADDC_S, 2, "[frm+o] += k")                                              \
    OP(IDX_S, 2, "check 0 <= pri < n; pri = frm + o + pri*4 (local array)")   \
    OP(IDX_G, 2, "check 0 <= pri < n; pri = a + pri*4 (global array)")        \
    OP(IDX_R, 2, "check 0 <= pri < n; pri = [frm+o] + pri*4 (array argument)") \
    OP(IDX_ALT, 1, "check 0 <= pri < n; pri = alt + pri*4")                    \
    OP(ROWADDR, 0, "pri = pri + [pri] (row of a two-dimensional array)")       \
    OP(BOUNDS, 1, "check 0 <= pri < n")                                        \
    OP(ABORT, 1, "stop the call with error k (assert, sleep)")

enum class Op : int32_t {
#define OMBREL_SCRIPT_ENUM(name, operands, text) name,
    OMBREL_SCRIPT_OPCODES(OMBREL_SCRIPT_ENUM)
#undef OMBREL_SCRIPT_ENUM
        Count
};

inline constexpr int kOpOperands[] = {
#define OMBREL_SCRIPT_OPERANDS(name, operands, text) operands,
    OMBREL_SCRIPT_OPCODES(OMBREL_SCRIPT_OPERANDS)
#undef OMBREL_SCRIPT_OPERANDS
};
inline constexpr const char* kOpNames[] = {
#define OMBREL_SCRIPT_NAME(name, operands, text) #name,
    OMBREL_SCRIPT_OPCODES(OMBREL_SCRIPT_NAME)
#undef OMBREL_SCRIPT_NAME
};
inline constexpr const char* kOpTexts[] = {
#define OMBREL_SCRIPT_TEXT(name, operands, text) text,
    OMBREL_SCRIPT_OPCODES(OMBREL_SCRIPT_TEXT)
#undef OMBREL_SCRIPT_TEXT
};
static_assert(sizeof(kOpOperands) / sizeof(kOpOperands[0]) == size_t(Op::Count));
static_assert(sizeof(kOpNames) / sizeof(kOpNames[0]) == size_t(Op::Count));

/// Whether operand `i` of `op` is a jump offset (checked by the loader, shown as a target).
constexpr bool IsJumpOperand(Op op, int i) {
    switch (op) {
    case Op::JUMP: case Op::JZER: case Op::JNZ:
    case Op::JEQ: case Op::JNE: case Op::JLT: case Op::JLE: case Op::JGT: case Op::JGE:
        return i == 0;
    case Op::JEQ_C: case Op::JNE_C: case Op::JLT_C: case Op::JLE_C: case Op::JGT_C: case Op::JGE_C:
    case Op::JEQ_S: case Op::JNE_S: case Op::JLT_S: case Op::JLE_S: case Op::JGT_S: case Op::JGE_S:
        return i == 1;
    case Op::JRANGE:
        return i == 2;
    default:
        return false;
    }
}

}  // namespace ombrel::script
