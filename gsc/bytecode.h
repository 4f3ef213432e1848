#pragma once
// The script instruction set, the compiled function record, and the two pure
// passes every function goes through before it is installed: the stack-depth
// verifier and the fusion pass.
//
// One table (`BROV_GSC_OPS`) lists every instruction with its operand shape,
// its stack effect and one line of meaning; the `OpKind` enum, the names, the
// verifier's stack effects, the debug forms and the disassembler all come from
// it. Kinds 0 to 60 are the plain instructions the compiler emits; kinds 61 to
// 94 are the fused instructions the fusion pass writes into the second array.
//
// The verifier proves that the operand stack has one depth at each reachable
// instruction, never underflows and holds exactly the return value at each
// return. It reads only the code; it does not check local slots or constant
// indexes against the function (the interpreter indexes those through checked
// accessors, and `check_operands` refuses a record whose operands point
// outside it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "gsc/atom.h"
#include "gsc/value.h"

namespace brov::gsc {

// Operand shapes. The debug form of each: `None` is the bare name; the tuple
// shapes print their fields in parentheses; the named shapes print
// "Name { field: value, ... }".
enum class OperandShape : std::uint8_t {
    None,
    Slot,          // (a)
    Const,         // (a) a constant index
    Field,         // (f)
    Target,        // (t)
    Count,         // (argc)
    Call,          // { func, argc, has_recv, threaded }
    CallBuiltin,   // { name, argc, has_recv }
    CallPtr,       // { argc, has_recv, threaded }
    Binds,         // { binds }
    Slot2,         // (a, b)
    Slot3,         // (a, b, c)
    SlotField,     // (a, f)
    FieldSlotField,  // (f, a, g)
    Slot2Field,    // (a, b, f)
    SlotTarget,    // (a, t)
    ConstTarget,   // (c, t) with the constant index in `a`
    StepLtSize,    // { i, c, a, body, exit, extra }
    LtLevelSize,   // { i, f, to }
    LtLocalConst,  // { a, c, to }
    LtSize,        // { i, a, to }
    AddConst,      // { dst, src, c, to }
    StepLtConst,   // { i, c, k, body, exit, extra }, the bound constant in `b`
    SlotConst,     // (a, c) a local slot and a constant index
};

// Stack counts that depend on the instruction's fields.
inline constexpr int POPS_CALL = -1;      // argc + has_recv
inline constexpr int POPS_CALL_PTR = -2;  // argc + has_recv + 1
inline constexpr int POPS_ARGC_2 = -3;    // argc + 2

// X(name, shape, pops, pushes, meaning). The order is the tag order.
#define BROV_GSC_OPS(X)                                                                                       \
    X(Const, Const, 0, 1, "push a copy of the function's constant")                                           \
    X(LoadLocal, Slot, 0, 1, "push the local's value")                                                        \
    X(StoreLocal, Slot, 1, 0, "pop into the local")                                                           \
    X(LoadField, Field, 1, 1, "pop an object, push its field")                                                \
    X(StoreField, Field, 2, 0, "pop value then object; object.field = value")                                 \
    X(LoadIndex, None, 2, 1, "pop container then index; push container[index]")                               \
    X(StoreIndex, None, 3, 0, "pop value, container, index; container[index] = value")                        \
    X(ClearIndex, None, 2, 0, "pop container, index; remove that element")                                    \
    X(EnsureArrayLocal, Slot, 0, 1, "make the local a private array (new when undefined); push it")           \
    X(OwnLocal, Slot, 0, 1, "unshare an array local; push the local's value")                                 \
    X(EnsureArrayField, Field, 1, 1, "pop an object; make its field a private array; push it")                \
    X(EnsureArrayIndex, None, 2, 1, "pop container, index; make that element a private array; push it")      \
    X(LoadSelf, None, 0, 1, "push the frame's self")                                                          \
    X(LoadLevel, None, 0, 1, "push the level object")                                                         \
    X(LoadGame, None, 0, 1, "push the game object")                                                           \
    X(LoadAnim, None, 0, 1, "push the anim object")                                                           \
    X(NewArray, None, 0, 1, "push a new empty array")                                                         \
    X(MakeVector, None, 3, 1, "pop x, y, z; push the vector (x, y, z)")                                       \
    X(Call, Call, POPS_CALL, 1, "call a script function (receiver below the arguments)")                      \
    X(CallBuiltin, CallBuiltin, POPS_CALL, 1, "call the game's builtin of that name")                         \
    X(CallPtr, CallPtr, POPS_CALL_PTR, 1, "call the function value on top of the arguments")                  \
    X(Add, None, 2, 1, "pop a, b; push a + b")                                                                \
    X(Sub, None, 2, 1, "pop a, b; push a - b")                                                                \
    X(Mul, None, 2, 1, "pop a, b; push a * b")                                                                \
    X(Div, None, 2, 1, "pop a, b; push a / b, two Ints giving the truncated Int quotient")                    \
    X(DivFloat, None, 2, 1, "pop a, b; push a / b, two Ints giving a Float quotient")                         \
    X(MulNumber, None, 2, 1, "pop a, b; push a * b, a Vector operand being an error")                         \
    X(MulVector, None, 2, 1, "pop a, b; push a * b, component-wise for vectors")                              \
    X(DivVector, None, 2, 1, "pop a, b; push a / b, component-wise for vectors")                              \
    X(Mod, None, 2, 1, "pop a, b; push the remainder of a / b")                                               \
    X(Neg, None, 1, 1, "negate the top")                                                                      \
    X(Not, None, 1, 1, "logical not of the top")                                                              \
    X(BitAnd, None, 2, 1, "pop a, b; push a & b")                                                             \
    X(BitOr, None, 2, 1, "pop a, b; push a | b")                                                              \
    X(BitXor, None, 2, 1, "pop a, b; push a ^ b")                                                             \
    X(Shl, None, 2, 1, "pop a, b; push a << (b & 31)")                                                        \
    X(Shr, None, 2, 1, "pop a, b; push a >> (b & 31), arithmetic")                                            \
    X(Eq, None, 2, 1, "pop a, b; push a == b")                                                                \
    X(Ne, None, 2, 1, "pop a, b; push a != b")                                                                \
    X(SwitchKey, Target, 1, 1, "check the switch subject on top and leave it; target ends the switch")        \
    X(CaseEq, None, 2, 1, "pop a, b; push 1 when same kind and payload, else 0")                              \
    X(Lt, None, 2, 1, "pop a, b; push a < b")                                                                 \
    X(Gt, None, 2, 1, "pop a, b; push a > b")                                                                 \
    X(Le, None, 2, 1, "pop a, b; push a <= b")                                                                \
    X(Ge, None, 2, 1, "pop a, b; push a >= b")                                                                \
    X(CastInt, None, 1, 1, "the (int) cast of the top")                                                       \
    X(CastFloat, None, 1, 1, "the (float) cast of the top")                                                   \
    X(CastVector, None, 1, 1, "the (vector) cast of the top")                                                 \
    X(Jump, Target, 0, 0, "continue at target")                                                               \
    X(JumpIfFalse, Target, 1, 0, "pop; continue at target when false")                                        \
    X(JumpIfTrue, Target, 1, 0, "pop; continue at target when true")                                          \
    X(Pop, None, 1, 0, "discard the top")                                                                     \
    X(Dup, None, 1, 2, "push a copy of the top")                                                              \
    X(Return, None, 1, 0, "return the popped value")                                                          \
    X(ReturnUndef, None, 0, 0, "return undefined")                                                            \
    X(Wait, None, 1, 0, "suspend for the popped number of seconds")                                           \
    X(WaitTillFrameEnd, None, 0, 0, "suspend until the end of the frame")                                     \
    X(WaitTill, Binds, 2, 0, "pop receiver, event; suspend until that notify, binding its arguments")        \
    X(WaitTillMatch, Count, POPS_ARGC_2, 0, "pop receiver, event, argc values; suspend until a match")        \
    X(Notify, Count, POPS_ARGC_2, 0, "pop receiver, event, argc arguments; send the notify")                  \
    X(EndOn, None, 2, 0, "pop receiver, event; end this thread on that notify")                               \
    X(LoadLocal2, Slot2, 0, 2, "push local a, then local b")                                                  \
    X(StoreLoad, Slot2, 1, 1, "pop into local a; push local b")                                               \
    X(ReturnLocal, Slot, 0, 0, "return the local's value")                                                    \
    X(LevelField, Field, 0, 1, "push level.field")                                                            \
    X(LocalField, SlotField, 0, 1, "push local.field")                                                        \
    X(IndexLocals, Slot2, 0, 1, "push local a [local b]")                                                     \
    X(LevelIndexField, FieldSlotField, 0, 1, "push level.f[local].g")                                         \
    X(IndexLocalsField, Slot2Field, 0, 1, "push local a [local b].field")                                     \
    X(LtJumpIfFalse, Target, 2, 0, "pop a, b; continue at target unless a < b")                               \
    X(GtJumpIfFalse, Target, 2, 0, "pop a, b; continue at target unless a > b")                               \
    X(LeJumpIfFalse, Target, 2, 0, "pop a, b; continue at target unless a <= b")                              \
    X(GeJumpIfFalse, Target, 2, 0, "pop a, b; continue at target unless a >= b")                              \
    X(LtLocalJumpIfFalse, SlotTarget, 1, 0, "pop x; continue at target unless x < local")                     \
    X(GtLocalJumpIfFalse, SlotTarget, 1, 0, "pop x; continue at target unless x > local")                     \
    X(LtConstJumpIfFalse, ConstTarget, 1, 0, "pop x; continue at target unless x < constant")                 \
    X(GtConstJumpIfFalse, ConstTarget, 1, 0, "pop x; continue at target unless x > constant")                 \
    X(StoreLoad2, Slot3, 1, 2, "pop into local a; push local b, then local c")                                \
    X(IndexLocal, Slot, 1, 1, "pop a container; push container[local]")                                      \
    X(AddStore, Slot, 2, 0, "pop a, b; local = a + b")                                                        \
    X(AndJump, Target, 1, 0, "top false: continue at target keeping it; else pop it")                         \
    X(OrJump, Target, 1, 0, "top true: continue at target keeping it; else pop it")                           \
    X(StepLtSize, StepLtSize, 0, 0, "local i += constant; continue at body when i < local a.size, else exit") \
    X(LtLevelSizeJumpIfFalse, LtLevelSize, 0, 0, "continue at to unless local i < level.f.size")              \
    X(LtLocalConstJumpIfFalse, LtLocalConst, 0, 0, "continue at to unless local a < constant")                \
    X(SubLocals, Slot2, 0, 1, "push local a - local b")                                                       \
    X(LtSizeJumpIfFalse, LtSize, 0, 0, "continue at to unless local i < local a.size")                        \
    X(AddConst, AddConst, 0, 0, "local dst = local src + constant; then continue at to when present")         \
    X(ConstAdd, Const, 1, 1, "pop x; push x + constant")                                                      \
    X(ConstMul, Const, 1, 1, "pop x; push x * constant")                                                      \
    X(ConstMod, Const, 1, 1, "pop x; push the remainder of x / constant")                                    \
    X(StepLtConst, StepLtConst, 0, 0, "local i += constant c; continue at body when i < constant k, or exit") \
    X(StoreLevelField, Field, 1, 0, "pop a value; level.field = value")                                       \
    X(StoreIndexLocals, Slot3, 0, 0, "local b [local c] = local a, b made a private array first")             \
    X(LocalAddConst, SlotConst, 0, 1, "push local a + constant c")

enum class OpKind : std::uint8_t {
#define BROV_GSC_OP_ENUM(name, shape, pops, pushes, meaning) name,
    BROV_GSC_OPS(BROV_GSC_OP_ENUM)
#undef BROV_GSC_OP_ENUM
};

#define BROV_GSC_OP_COUNT(name, shape, pops, pushes, meaning) +1
inline constexpr std::size_t OP_KIND_COUNT = 0 BROV_GSC_OPS(BROV_GSC_OP_COUNT);
#undef BROV_GSC_OP_COUNT
static_assert(OP_KIND_COUNT == 95, "95 instruction kinds");

// The first fused kind; every kind below it is a plain instruction.
inline constexpr OpKind FIRST_FUSED = OpKind::LoadLocal2;

struct OpInfo {
    const char* name;
    OperandShape shape;
    int pops;    // or one of the POPS_ constants
    int pushes;
    const char* meaning;
};

// The table row of a kind.
const OpInfo& op_info(OpKind kind);
inline const char* op_name(OpKind kind) { return op_info(kind).name; }
inline bool is_fused(OpKind kind) { return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(FIRST_FUSED); }

// One instruction: its kind and the operand fields its shape uses; unused
// fields stay zero. The field names follow the operands: `a`, `b`, `c` are u16
// local slots or constant indexes, `t` the jump target (`body` of
// StepLtSize and StepLtConst, `to` of the `to` forms), `t2` their `exit`, `f` and
// `g` field or builtin atoms, `func` the called function.
struct Op {
    OpKind kind = OpKind::ReturnUndef;
    std::uint8_t argc = 0;
    bool has_recv = false;
    bool threaded = false;
    bool has_to = false;      // AddConst: whether `t` holds a target
    std::uint8_t extra = 0;   // StepLtSize, StepLtConst
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t c = 0;
    std::uint32_t t = 0;
    std::uint32_t t2 = 0;
    Atom f;
    Atom g;
    FuncRef func;
    std::vector<std::uint16_t> binds;  // WaitTill

    // Makers of the plain shapes. A maker given a kind of another shape is an
    // internal error.
    static Op plain(OpKind kind);
    static Op slot(OpKind kind, std::uint16_t n);  // Slot or Const shape
    static Op field(OpKind kind, Atom field);
    static Op jump(OpKind kind, std::uint32_t target);
    static Op count(OpKind kind, std::uint8_t argc);
    static Op call(FuncRef func, std::uint8_t argc, bool has_recv, bool threaded);
    static Op call_builtin(Atom name, std::uint8_t argc, bool has_recv);
    static Op call_ptr(std::uint8_t argc, bool has_recv, bool threaded);
    static Op wait_till(std::vector<std::uint16_t> binds);

    friend bool operator==(const Op& x, const Op& y);
    friend bool operator!=(const Op& x, const Op& y) { return !(x == y); }
};

// (values popped, values pushed) of one instruction, the variable counts
// resolved from its fields.
std::pair<std::uint32_t, std::uint32_t> stack_effect(const Op& op);

// The jump targets an instruction may continue at besides the next one.
// Used by the operand checks and the disassembler.
std::vector<std::uint32_t> jump_targets(const Op& op);

// "LoadLocal(3)", "JumpIfFalse(17)", "WaitTill { binds: [2, 3] }",
// "Call { func: FuncRef { file: Atom(4), name: Atom(5) }, argc: 1, ... }".
std::string debug_form(const Op& op);

// ---------------------------------------------------------------------------
// Compiled function

struct CompiledFunction {
    std::vector<Op> code;
    std::vector<Op> fused;               // same length as code, or empty
    std::vector<std::uint32_t> depths;   // per instruction, 0 where unreached
    std::uint32_t max_depth = 0;
    std::vector<Value> constants;
    std::vector<std::uint32_t> lines;    // per instruction
    std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;  // (line, column) per instruction
    Atom file;
    Atom name;
    std::uint16_t local_count = 0;
    std::uint8_t param_count = 0;
};

// One line per instruction: "{index:>4}  {debug form}" and, when the function
// has a line table entry, "  ; line {n}"; the fused form follows in brackets
// where the fused array differs.
std::string disassemble(const CompiledFunction& fn);

// ---------------------------------------------------------------------------
// Limits, emitting and patching

// Per-function limits of compiled code. Passing one is a compile error of the
// function with the message beside it, at the line being compiled.
inline constexpr std::size_t MAX_CONSTANTS = 65536;      // "too many constants"
inline constexpr std::uint32_t MAX_LOCALS = 65535;       // "too many locals"
inline constexpr std::size_t MAX_PARAMS = 255;           // "too many parameters"
inline constexpr std::size_t MAX_CALL_ARGS = 255;        // "too many arguments"
inline constexpr std::size_t MAX_NOTIFY_ARGS = 255;      // "too many notify arguments"
inline constexpr std::size_t MAX_MATCH_VALUES = 255;     // "too many match values"

// Appends `op` to the code with `line` to the line table and `position` to the
// position table; yields the new instruction's index. The three lists of `fn`
// must have one length (the compiler keeps them so).
std::uint32_t emit_op(CompiledFunction& fn, Op op, std::uint32_t line, std::pair<std::uint32_t, std::uint32_t> position);

// Sets the target of the `Jump`, `JumpIfFalse`, `JumpIfTrue` or `SwitchKey` at
// `index`. Any other kind is the internal error "patch target {} is not a
// jump" with the instruction's debug form; an index outside the code is an
// internal error too.
void patch_jump(CompiledFunction& fn, std::uint32_t index, std::uint32_t target);

// The compact one-line form of an instruction: its name, then its operands
// separated by spaces ("LoadLocal 0", "Const 1", "JumpIfFalse 7",
// "LoadField size", "Call maps/mp/x::f 2 thread", "CallBuiltin print 1 method",
// "WaitTill 2 3"). Atoms print as their folded text when `atoms` is given and
// holds them, else as "#<number>".
std::string listing_form(const Op& op, const AtomTable* atoms);

// The compiled code of `fn` as one line: the listing forms joined by "; ".
std::string listing(const CompiledFunction& fn, const AtomTable* atoms);

// ---------------------------------------------------------------------------
// Verifier and fusion

// The recorded depth before each instruction (none where no path reaches), or
// the first failure's text. An empty code verifies with an empty list.
Result<std::vector<std::optional<std::uint32_t>>> verify_stack_depths(const std::vector<Op>& code);

// The fused instruction for the sequence starting at `p`, or none. `p` at or
// past the end gives none.
std::optional<Op> fuse_at(const std::vector<Op>& code, std::size_t p, Atom size_atom);

struct VerifiedCode {
    std::vector<Op> fused;
    std::vector<std::uint32_t> depths;
    std::uint32_t max_depth = 0;
};

// Verifies, then builds the fused array (one output per input), the depth
// list and the greatest depth; or the verifier's text.
Result<VerifiedCode> verify_and_record_depths(const std::vector<Op>& code, Atom size_atom);

// Whether an identifier of exactly eight bytes spells waittill in any case.
bool ident_is_waittill(std::string_view ident);

// Checks what the stack verifier does not: every local slot and bind below
// `local_count`, every constant index inside `constants`, every jump target
// inside the code, at most `local_count` parameters, and one line per
// instruction. Nothing when sound, else the first fault's text.
Outcome<void, std::string> check_operands(const CompiledFunction& fn);

}  // namespace brov::gsc
