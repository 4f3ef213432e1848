/*
 * Builds, prints, checks and fuses the instructions of compiled script functions. A compiler
 * appends instructions with `emit_op` and fills in forward jumps with `patch_jump`.
 * `verify_and_record_depths` then follows the control flow to prove one stack depth per reachable
 * instruction, and asks `fuse_at` at each position for a single instruction standing for the run
 * that starts there. The fused array runs parallel to the plain code, so jump targets mean the
 * same in both. `check_operands` separately bounds slots, constants and targets, and the operand
 * shape from `op_info` tells printers and checks which fields of an `Op` count.
 */
#include "gsc/bytecode.h"

#include <algorithm>
#include <array>
#include <deque>

#include <fmt/format.h>

#include "base/internal_error.h"

namespace brov::gsc {

namespace {

// Rows are expanded from the instruction list and indexed by the numeric value of the kind, so
// their order has to match the enum. More rows than `OP_KIND_COUNT` would not compile.
constexpr std::array<OpInfo, OP_KIND_COUNT> OP_TABLE = {{
#define BROV_GSC_OP_ROW(name, shape, pops, pushes, meaning) {#name, OperandShape::shape, pops, pushes, meaning},
    BROV_GSC_OPS(BROV_GSC_OP_ROW)
#undef BROV_GSC_OP_ROW
}};

// Guards the makers below: a kind whose shape reads other fields than the maker fills would carry
// default operands unnoticed. `b` is accepted as a second shape only with `allow_b`.
void expect_shape(OpKind kind, OperandShape a, OperandShape b = OperandShape::None, bool allow_b = false) {
    OperandShape s = op_info(kind).shape;
    if (s != a && !(allow_b && s == b)) internal_error("instruction made with the maker of another shape");
}

// The optional jump of an `AddConst`: with `has_to` and target 12 it gives "Some(12)".
std::string opt_target(const Op& op) { return op.has_to ? fmt::format("Some({})", op.t) : std::string("None"); }

}  // namespace

const OpInfo& op_info(OpKind kind) { return at(OP_TABLE, static_cast<std::size_t>(kind)); }

Op Op::plain(OpKind kind) {
    expect_shape(kind, OperandShape::None);
    Op op;
    op.kind = kind;
    return op;
}

// Serves slot and constant shapes alike, since both keep their one number in `a`. Whether it is a
// local slot or a constant index follows from the shape of `kind`.
Op Op::slot(OpKind kind, std::uint16_t n) {
    expect_shape(kind, OperandShape::Slot, OperandShape::Const, true);
    Op op;
    op.kind = kind;
    op.a = n;
    return op;
}

Op Op::field(OpKind kind, Atom field) {
    expect_shape(kind, OperandShape::Field);
    Op op;
    op.kind = kind;
    op.f = field;
    return op;
}

Op Op::jump(OpKind kind, std::uint32_t target) {
    expect_shape(kind, OperandShape::Target);
    Op op;
    op.kind = kind;
    op.t = target;
    return op;
}

Op Op::count(OpKind kind, std::uint8_t argc) {
    expect_shape(kind, OperandShape::Count);
    Op op;
    op.kind = kind;
    op.argc = argc;
    return op;
}

Op Op::call(FuncRef func, std::uint8_t argc, bool has_recv, bool threaded) {
    Op op;
    op.kind = OpKind::Call;
    op.func = func;
    op.argc = argc;
    op.has_recv = has_recv;
    op.threaded = threaded;
    return op;
}

// The name of the builtin goes into `f`, the field operand, and not into `func`. There is no
// `threaded` argument, so the flag keeps its default.
Op Op::call_builtin(Atom name, std::uint8_t argc, bool has_recv) {
    Op op;
    op.kind = OpKind::CallBuiltin;
    op.f = name;
    op.argc = argc;
    op.has_recv = has_recv;
    return op;
}

Op Op::call_ptr(std::uint8_t argc, bool has_recv, bool threaded) {
    Op op;
    op.kind = OpKind::CallPtr;
    op.argc = argc;
    op.has_recv = has_recv;
    op.threaded = threaded;
    return op;
}

Op Op::wait_till(std::vector<std::uint16_t> binds) {
    Op op;
    op.kind = OpKind::WaitTill;
    op.binds = std::move(binds);
    return op;
}

// Compares operands a kind does not use as well, so an unused one has to keep its default value
// for two equal instructions to compare equal. `disassemble` relies on this to tell a fused entry
// from a plain one.
bool operator==(const Op& x, const Op& y) {
    return x.kind == y.kind && x.argc == y.argc && x.has_recv == y.has_recv && x.threaded == y.threaded &&
           x.has_to == y.has_to && x.extra == y.extra && x.a == y.a && x.b == y.b && x.c == y.c && x.t == y.t &&
           x.t2 == y.t2 && x.f == y.f && x.g == y.g && x.func == y.func && x.binds == y.binds;
}

// Returns pops first, then pushes. Most kinds have a fixed count in the table; calls have a marker
// there and the count comes from the operands. With 2 arguments and a receiver, a `POPS_CALL` kind
// takes 3 values and a `POPS_CALL_PTR` kind 4, the extra one being the function value.
std::pair<std::uint32_t, std::uint32_t> stack_effect(const Op& op) {
    const OpInfo& info = op_info(op.kind);
    std::uint32_t recv = op.has_recv ? 1u : 0u;
    std::uint32_t pops = 0;
    switch (info.pops) {
        case POPS_CALL: pops = op.argc + recv; break;
        case POPS_CALL_PTR: pops = op.argc + recv + 1u; break;
        case POPS_ARGC_2: pops = op.argc + 2u; break;
        default: pops = static_cast<std::uint32_t>(info.pops); break;
    }
    return {pops, static_cast<std::uint32_t>(info.pushes)};
}

// Explicit targets only; going on to the next instruction is not listed. `check_operands` bounds
// what is returned here, so a new shape with a jump must be added or its target goes unchecked.
std::vector<std::uint32_t> jump_targets(const Op& op) {
    switch (op_info(op.kind).shape) {
        case OperandShape::Target:
        case OperandShape::SlotTarget:
        case OperandShape::ConstTarget:
        case OperandShape::LtLevelSize:
        case OperandShape::LtLocalConst:
        case OperandShape::LtSize: return {op.t};
        case OperandShape::StepLtSize:
        // Two ways out: `t` is the loop body and `t2` the exit.
        case OperandShape::StepLtConst:
            return {op.t, op.t2};
        case OperandShape::AddConst: return op.has_to ? std::vector<std::uint32_t>{op.t} : std::vector<std::uint32_t>{};
        default: return {};
    }
}

std::string debug_form(const Op& op) {
    const OpInfo& info = op_info(op.kind);
    const char* n = info.name;
    switch (info.shape) {
        case OperandShape::None: return n;
        case OperandShape::Slot:
        case OperandShape::Const: return fmt::format("{}({})", n, op.a);
        case OperandShape::Field: return fmt::format("{}({})", n, debug_form(op.f));
        case OperandShape::Target: return fmt::format("{}({})", n, op.t);
        case OperandShape::Count: return fmt::format("{}({})", n, op.argc);
        case OperandShape::Call:
            return fmt::format("{} {{ func: {}, argc: {}, has_recv: {}, threaded: {} }}", n, debug_form(op.func),
                               op.argc, op.has_recv, op.threaded);
        case OperandShape::CallBuiltin:
            return fmt::format("{} {{ name: {}, argc: {}, has_recv: {} }}", n, debug_form(op.f), op.argc, op.has_recv);
        case OperandShape::CallPtr:
            return fmt::format("{} {{ argc: {}, has_recv: {}, threaded: {} }}", n, op.argc, op.has_recv, op.threaded);
        case OperandShape::Binds: return fmt::format("{} {{ binds: [{}] }}", n, fmt::join(op.binds, ", "));
        case OperandShape::Slot2: return fmt::format("{}({}, {})", n, op.a, op.b);
        case OperandShape::Slot3: return fmt::format("{}({}, {}, {})", n, op.a, op.b, op.c);
        // The constant of this shape is in `c`; `b` stays unused.
        case OperandShape::SlotConst:
            return fmt::format("{}({}, {})", n, op.a, op.c);
        case OperandShape::SlotField: return fmt::format("{}({}, {})", n, op.a, debug_form(op.f));
        case OperandShape::FieldSlotField:
            return fmt::format("{}({}, {}, {})", n, debug_form(op.f), op.a, debug_form(op.g));
        case OperandShape::Slot2Field: return fmt::format("{}({}, {}, {})", n, op.a, op.b, debug_form(op.f));
        case OperandShape::SlotTarget:
        case OperandShape::ConstTarget: return fmt::format("{}({}, {})", n, op.a, op.t);
        // In this shape `b` is the slot whose size is the bound, while in the next one `b` is a
        // constant index. The labels `a` and `k` show the difference.
        case OperandShape::StepLtSize:
            return fmt::format("{} {{ i: {}, c: {}, a: {}, body: {}, exit: {}, extra: {} }}", n, op.a, op.c, op.b,
                               op.t, op.t2, op.extra);
        case OperandShape::StepLtConst:
            return fmt::format("{} {{ i: {}, c: {}, k: {}, body: {}, exit: {}, extra: {} }}", n, op.a, op.c,
                               op.b, op.t, op.t2, op.extra);
        case OperandShape::LtLevelSize:
            return fmt::format("{} {{ i: {}, f: {}, to: {} }}", n, op.a, debug_form(op.f), op.t);
        case OperandShape::LtLocalConst: return fmt::format("{} {{ a: {}, c: {}, to: {} }}", n, op.a, op.c, op.t);
        case OperandShape::LtSize: return fmt::format("{} {{ i: {}, a: {}, to: {} }}", n, op.a, op.b, op.t);
        case OperandShape::AddConst:
            return fmt::format("{} {{ dst: {}, src: {}, c: {}, to: {} }}", n, op.a, op.b, op.c, opt_target(op));
    }
    // Reached when the shape is none of the enumerators above. The switch has no default, so a
    // compiler that warns about missing cases can point at a new shape.
    internal_error("instruction of no known shape");
}

std::string disassemble(const CompiledFunction& fn) {
    std::string out;
    // The fused form is shown only when it runs parallel to the code, and then only where it
    // differs from the plain instruction, in square brackets.
    bool fused = fn.fused.size() == fn.code.size();
    for (std::size_t i = 0; i < fn.code.size(); ++i) {
        out += fmt::format("{:>4}  {}", i, debug_form(fn.code[i]));
        if (fused && fn.fused[i] != fn.code[i]) out += fmt::format("  [{}]", debug_form(fn.fused[i]));
        if (i < fn.lines.size()) out += fmt::format("  ; line {}", fn.lines[i]);
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------------------
// Emitting, patching and listings

std::uint32_t emit_op(CompiledFunction& fn, Op op, std::uint32_t line,
                      std::pair<std::uint32_t, std::uint32_t> position) {
    // The three arrays share one index. If they were out of step already, every later instruction
    // would be given a wrong line and position.
    if (fn.lines.size() != fn.code.size() || fn.positions.size() != fn.code.size()) {
        internal_error("code, lines and positions grow together");
    }
    auto index = static_cast<std::uint32_t>(fn.code.size());
    fn.code.push_back(std::move(op));
    fn.lines.push_back(line);
    fn.positions.push_back(position);
    // The index of the new instruction, which the caller keeps when the jump target is not known
    // yet and hands to `patch_jump`.
    return index;
}

// Has to happen before fusion, because `fuse_at` copies targets into the fused instructions and a
// later patch would not reach those copies.
void patch_jump(CompiledFunction& fn, std::uint32_t index, std::uint32_t target) {
    Op& op = at(fn.code, index);
    switch (op.kind) {
        // These are the plain kinds whose target `verify_stack_depths` follows. Anything else,
        // fused jumps included, ends in the internal error below.
        case OpKind::Jump:
        case OpKind::JumpIfFalse:
        case OpKind::JumpIfTrue:
        case OpKind::SwitchKey: op.t = target; return;
        default: break;
    }
    internal_error(fmt::format("patch target {} is not a jump", debug_form(op)));
}

namespace {

std::string atom_listing(Atom a, const AtomTable* atoms) {
    // The bound is tested first because `folded_text` treats an atom past the table as an internal
    // error. Without a table, or for such an atom, the number is printed, as in "#17". Folded text
    // keeps a listing independent of which spelling was interned first.
    if (atoms != nullptr && a.id < atoms->slot_count()) return atoms->folded_text(a);
    return fmt::format("#{}", a.id);
}

// `threaded` says whether the shape has that flag at all; builtin calls pass false, so it is never
// printed for them.
std::string call_flags(const Op& op, bool threaded) {
    std::string out;
    if (op.has_recv) out += " method";
    if (threaded && op.threaded) out += " thread";
    return out;
}

}  // namespace

// The compact counterpart of `debug_form`: operands separated by spaces, without labels, and atoms
// as text when a table is given. Operands come in the same order as there.
std::string listing_form(const Op& op, const AtomTable* atoms) {
    const OpInfo& info = op_info(op.kind);
    const char* n = info.name;
    auto atom = [&](Atom a) { return atom_listing(a, atoms); };
    switch (info.shape) {
        case OperandShape::None: return n;
        case OperandShape::Slot:
        case OperandShape::Const: return fmt::format("{} {}", n, op.a);
        case OperandShape::Field: return fmt::format("{} {}", n, atom(op.f));
        case OperandShape::Target: return fmt::format("{} {}", n, op.t);
        case OperandShape::Count: return fmt::format("{} {}", n, op.argc);
        case OperandShape::Call:
            return fmt::format("{} {}::{} {}{}", n, atom(op.func.file), atom(op.func.name), op.argc,
                               call_flags(op, true));
        case OperandShape::CallBuiltin: return fmt::format("{} {} {}{}", n, atom(op.f), op.argc, call_flags(op, false));
        case OperandShape::CallPtr: return fmt::format("{} {}{}", n, op.argc, call_flags(op, true));
        case OperandShape::Binds:
            // Without binds the bare name is returned, so that no blank trails it.
            return op.binds.empty() ? std::string(n) : fmt::format("{} {}", n, fmt::join(op.binds, " "));
        case OperandShape::Slot2: return fmt::format("{} {} {}", n, op.a, op.b);
        case OperandShape::Slot3: return fmt::format("{} {} {} {}", n, op.a, op.b, op.c);
        case OperandShape::SlotConst:
            return fmt::format("{} {} {}", n, op.a, op.c);
        case OperandShape::SlotField: return fmt::format("{} {} {}", n, op.a, atom(op.f));
        case OperandShape::FieldSlotField: return fmt::format("{} {} {} {}", n, atom(op.f), op.a, atom(op.g));
        case OperandShape::Slot2Field: return fmt::format("{} {} {} {}", n, op.a, op.b, atom(op.f));
        case OperandShape::SlotTarget:
        case OperandShape::ConstTarget: return fmt::format("{} {} {}", n, op.a, op.t);
        case OperandShape::StepLtSize:
        case OperandShape::StepLtConst:
            // Both step shapes print alike; whether the third number is a slot or a constant has
            // to be read from the name of the instruction.
            return fmt::format("{} {} {} {} {} {} {}", n, op.a, op.c, op.b, op.t, op.t2, op.extra);
        case OperandShape::LtLevelSize: return fmt::format("{} {} {} {}", n, op.a, atom(op.f), op.t);
        case OperandShape::LtLocalConst: return fmt::format("{} {} {} {}", n, op.a, op.c, op.t);
        case OperandShape::LtSize: return fmt::format("{} {} {} {}", n, op.a, op.b, op.t);
        case OperandShape::AddConst:
            return op.has_to ? fmt::format("{} {} {} {} {}", n, op.a, op.b, op.c, op.t)
                             : fmt::format("{} {} {} {}", n, op.a, op.b, op.c);
    }
    internal_error("instruction of no known shape");
}

// The plain code on a single line, with "; " between instructions. Fused forms and source lines
// are left out.
std::string listing(const CompiledFunction& fn, const AtomTable* atoms) {
    std::string out;
    for (const Op& op : fn.code) {
        if (!out.empty()) out += "; ";
        out += listing_form(op, atoms);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Verifier

Result<std::vector<std::optional<std::uint32_t>>> verify_stack_depths(const std::vector<Op>& code) {
    // A position without a value has not been reached. Those still empty at the end are dead code,
    // which is not an error.
    std::vector<std::optional<std::uint32_t>> depth(code.size());
    if (code.empty()) return depth;
    std::deque<std::size_t> queue;
    // Execution starts at instruction 0 with nothing on the operand stack.
    depth[0] = 0;
    queue.push_back(0);

    // Records `x` at `t` reached from `from`; the failure text when it cannot.
    auto visit = [&](std::uint64_t t, std::uint64_t x, std::size_t from) -> std::optional<std::string> {
        // Covers both a jump past the end and a last instruction that goes on to the next: with 5
        // instructions, target 5 is already outside.
        if (t >= code.size()) return fmt::format("instruction {} falls off the end of code", from);
        auto& slot = depth[static_cast<std::size_t>(t)];
        // A position is queued only when its depth is first recorded. Each is therefore handled at
        // most once, and a loop ends the walk when its back edge finds the depth it expects.
        if (!slot) {
            slot = static_cast<std::uint32_t>(x);
            queue.push_back(static_cast<std::size_t>(t));
        } else if (*slot != x) {
            return fmt::format("instruction {} is reached at stack depth {} from instruction {}, but at depth {} from "
                               "another path",
                               t, x, from, *slot);
        }
        return std::nullopt;
    };

    while (!queue.empty()) {
        std::size_t i = queue.front();
        queue.pop_front();
        if (!depth[i]) internal_error("queued positions always have a recorded depth");
        std::uint64_t d = *depth[i];
        const Op& op = code[i];
        auto [pops, pushes] = stack_effect(op);
        // Must come before the subtraction below, which is unsigned and would wrap for a depth
        // smaller than the pops.
        if (d < pops)
            return make_error("stack underflow at instruction {} ({}): depth {}, needs {}", i, debug_form(op), d, pops);
        std::uint64_t after = d - pops + pushes;
        std::optional<std::string> fail;
        switch (op.kind) {
            case OpKind::JumpIfFalse:
            case OpKind::JumpIfTrue:
                fail = visit(op.t, after, i);
                if (!fail) fail = visit(i + 1, after, i);
                break;
            case OpKind::SwitchKey:
                // The two ways out differ by one value: if 1 value is left on the way to the next
                // instruction, 0 are left at the target. The code at the target must be laid out
                // for that lower depth.
                fail = visit(op.t, after - 1, i);
                if (!fail) fail = visit(i + 1, after, i);
                break;
            case OpKind::Jump: fail = visit(op.t, after, i); break;
            case OpKind::Return:
                // Uses the depth before the instruction: the result must be the single value left,
                // so no leftover temporaries go unnoticed. No successor is visited.
                if (d != 1) return make_error("instruction {} (Return) exits with stack depth {}, expected 1", i, d);
                break;
            case OpKind::ReturnUndef:
                if (d != 0) return make_error("instruction {} (ReturnUndef) exits with stack depth {}, expected 0", i, d);
                break;
            default:
                if (is_fused(op.kind)) {
                    // Fused instructions are made after verification; one met
                    // here has jumps the walk does not follow.
                    return make_error("instruction {} ({}) is a fused instruction", i, debug_form(op));
                }
                fail = visit(i + 1, after, i);
                break;
        }
        if (fail) return Error(std::move(*fail));
    }
    return depth;
}

// ---------------------------------------------------------------------------
// Fusion

namespace {

// The bound is part of the test, so patterns can probe past the end of the code. Conditions that
// read `code[i]` directly must come after an `is` for the same position.
bool is(const std::vector<Op>& code, std::size_t i, OpKind k) { return i < code.size() && code[i].kind == k; }

bool is_field(const std::vector<Op>& code, std::size_t i, Atom f) {
    return is(code, i, OpKind::LoadField) && code[i].f == f;
}

// LoadLocal i; LoadLocal x; LoadField size; Lt; JumpIfFalse exit, at q.
bool is_size_test(const std::vector<Op>& code, std::size_t q, Atom size) {
    return is(code, q, OpKind::LoadLocal) && is(code, q + 1, OpKind::LoadLocal) && is_field(code, q + 2, size) &&
           is(code, q + 3, OpKind::Lt) && is(code, q + 4, OpKind::JumpIfFalse);
}

// LoadLocal b; Const c; Add; StoreLocal a, at q.
bool is_local_step(const std::vector<Op>& code, std::size_t q) {
    return is(code, q, OpKind::LoadLocal) && is(code, q + 1, OpKind::Const) && is(code, q + 2, OpKind::Add) &&
           is(code, q + 3, OpKind::StoreLocal);
}

// Sets just the kind, without the shape check of the public makers. The caller has to fill in the
// operands that the shape of the kind names.
Op fused(OpKind kind) {
    Op op;
    op.kind = kind;
    return op;
}

// For patterns whose other operands come from the stack: the target of the conditional jump is all
// there is to carry over.
std::optional<Op> fuse_compare_jump(OpKind kind, const Op& jif) {
    Op op = fused(kind);
    op.t = jif.t;
    return op;
}

// `code[p]` is a `LoadLocal`. Longer patterns are tried before the shorter ones they begin with,
// and the first match wins, so moving a short one up would hide the long one. `size` is the atom
// of the field that the size tests look for.
std::optional<Op> fuse_load_local(const std::vector<Op>& code, std::size_t p, Atom size) {
    std::size_t n = code.size() - p;
    std::uint16_t a = code[p].a;
    const Op* o1 = p + 1 < code.size() ? &code[p + 1] : nullptr;
    if (o1 == nullptr) return std::nullopt;

    // LoadLocal a; Const c; Lt; JumpIfFalse t
    if (o1->kind == OpKind::Const && is(code, p + 2, OpKind::Lt) && is(code, p + 3, OpKind::JumpIfFalse)) {
        Op op = fused(OpKind::LtLocalConstJumpIfFalse);
        op.a = a;
        op.c = o1->a;
        op.t = code[p + 3].t;
        return op;
    }
    // LoadLocal b; Const c; Add; StoreLocal a
    if (is_local_step(code, p)) {
        std::uint16_t src = a;
        std::uint16_t dst = code[p + 3].a;
        std::uint16_t c = o1->a;
        bool jump = is(code, p + 4, OpKind::Jump);
        // The step forms have one slot for both reading and writing, so `i = j + 1` does not
        // qualify and goes on to `AddConst`.
        if (dst == src) {
            std::optional<std::size_t> q;
            std::uint8_t extra = 0;
            if (jump) {
                // The step ends in a jump back to the loop test, so the test is looked for at the
                // jump target. Otherwise it must follow the step directly.
                q = code[p + 4].t;
                // `extra` counts the plain instructions covered beyond the first: 4 for the step,
                // 1 for the jump and 5 for the size test make 10, so 9. Without the jump it is 8.
                extra = 9;
            } else {
                q = p + 4;
                extra = 8;
            }
            // The test must read the local just stepped; only then can one instruction do both.
            // The bounded `is_size_test` runs first, which makes the read of `code[*q]` valid.
            if (is_size_test(code, *q, size) && code[*q].a == dst) {
                Op op = fused(OpKind::StepLtSize);
                op.a = dst;
                op.c = c;
                op.b = code[*q + 1].a;
                // The size test takes five instructions, so the body starts right after it: for a
                // test at 3 the body is at 8, and the exit is the target of the jump at 7.
                op.t = static_cast<std::uint32_t>(*q + 5);
                op.t2 = code[*q + 4].t;
                op.extra = extra;
                return op;
            }
            // The same step before a test against a constant bound, as
            // `for (i = 0; i < 100; i++)` compiles.
            if (is(code, *q, OpKind::LoadLocal) && code[*q].a == dst && is(code, *q + 1, OpKind::Const) &&
                is(code, *q + 2, OpKind::Lt) && is(code, *q + 3, OpKind::JumpIfFalse)) {
                Op op = fused(OpKind::StepLtConst);
                op.a = dst;
                op.c = c;
                op.b = code[*q + 1].a;
                // The constant test has four instructions: for a test at 3 the body starts at 7,
                // and the exit comes from the jump at 6.
                op.t = static_cast<std::uint32_t>(*q + 4);
                op.t2 = code[*q + 3].t;
                // One instruction fewer in the test than in the size test.
                op.extra = static_cast<std::uint8_t>(extra - 1);
                return op;
            }
        }
        // The general step, used when the locals differ or no loop test was recognised. A jump
        // right behind it is taken in as well, and `has_to` records that `t` is valid.
        Op op = fused(OpKind::AddConst);
        op.a = dst;
        op.b = src;
        op.c = c;
        if (jump) {
            op.has_to = true;
            op.t = code[p + 4].t;
        }
        return op;
    }
    // LoadLocal a; Const c; Add, its sum pushed, as `return x + 1` compiles.
    if (o1->kind == OpKind::Const && is(code, p + 2, OpKind::Add)) {
        Op op = fused(OpKind::LocalAddConst);
        op.a = a;
        op.c = o1->a;
        return op;
    }
    if (o1->kind == OpKind::LoadLocal) {
        std::uint16_t b = o1->a;
        // The pair ends the code, so `code[p + 2]` does not exist. This return has to stay ahead
        // of the direct reads below.
        if (n == 2) {
            Op op = fused(OpKind::LoadLocal2);
            op.a = a;
            op.b = b;
            return op;
        }
        if (code[p + 2].kind == OpKind::Sub) {
            Op op = fused(OpKind::SubLocals);
            op.a = a;
            op.b = b;
            return op;
        }
        if (code[p + 2].kind == OpKind::LoadIndex) {
            Op op;
            // A field read straight after the index joins in, as in `a[i].name`; otherwise the
            // indexing stands alone.
            if (is(code, p + 3, OpKind::LoadField)) {
                op = fused(OpKind::IndexLocalsField);
                op.f = code[p + 3].f;
            } else {
                op = fused(OpKind::IndexLocals);
            }
            op.a = a;
            op.b = b;
            return op;
        }
        if (n != 4 && is_size_test(code, p, size)) {
            Op op = fused(OpKind::LtSizeJumpIfFalse);
            op.a = a;
            op.b = b;
            op.t = code[p + 4].t;
            return op;
        }
        // Two loads with nothing better behind them still merge. This is last in the block because
        // every pattern above starts with the same pair.
        Op op = fused(OpKind::LoadLocal2);
        op.a = a;
        op.b = b;
        return op;
    }
    if (o1->kind == OpKind::LoadField) {
        Op op = fused(OpKind::LocalField);
        op.a = a;
        op.f = o1->f;
        return op;
    }
    // Only the operand loaded last is a local here; the other is already on the stack.
    if (o1->kind == OpKind::LoadIndex) {
        Op op = fused(OpKind::IndexLocal);
        op.a = a;
        return op;
    }
    // LoadLocal v; EnsureArrayLocal x; LoadLocal k; StoreIndex: `x[k] = v`.
    if (o1->kind == OpKind::EnsureArrayLocal && is(code, p + 2, OpKind::LoadLocal) &&
        is(code, p + 3, OpKind::StoreIndex)) {
        Op op = fused(OpKind::StoreIndexLocals);
        op.a = a;
        op.b = o1->a;
        op.c = code[p + 2].a;
        return op;
    }
    // LoadLocal i; LoadLevel; LoadField f; LoadField size; Lt; JumpIfFalse t
    if (o1->kind == OpKind::LoadLevel && n >= 6 && is(code, p + 2, OpKind::LoadField) && code[p + 2].f != size &&
        is_field(code, p + 3, size) && is(code, p + 4, OpKind::Lt) && is(code, p + 5, OpKind::JumpIfFalse)) {
        Op op = fused(OpKind::LtLevelSizeJumpIfFalse);
        op.a = a;
        op.f = code[p + 2].f;
        op.t = code[p + 5].t;
        return op;
    }
    // The local is the right operand of the comparison; the left one was pushed earlier and stays
    // on the stack until then.
    if ((o1->kind == OpKind::Lt || o1->kind == OpKind::Gt) && is(code, p + 2, OpKind::JumpIfFalse)) {
        Op op = fused(o1->kind == OpKind::Lt ? OpKind::LtLocalJumpIfFalse : OpKind::GtLocalJumpIfFalse);
        op.a = a;
        op.t = code[p + 2].t;
        return op;
    }
    if (o1->kind == OpKind::Return) {
        Op op = fused(OpKind::ReturnLocal);
        op.a = a;
        return op;
    }
    return std::nullopt;
}

}  // namespace

// Looks at the instructions from `p` on and gives one that stands for the run, or nothing when no
// pattern fits. The plain code is not changed. A run needs at least two instructions, so the last
// position never fuses.
std::optional<Op> fuse_at(const std::vector<Op>& code, std::size_t p, Atom size) {
    if (p >= code.size() || code.size() - p < 2) return std::nullopt;
    const Op& o0 = code[p];
    // A quick way out that depends on the order of the enum: every kind with a case below must be
    // numbered no higher than `Dup`, or its patterns would never be tried.
    if (static_cast<std::uint8_t>(o0.kind) > static_cast<std::uint8_t>(OpKind::Dup)) return std::nullopt;
    switch (o0.kind) {
        case OpKind::Const:
            // The constant is the right operand and the left one is already on the stack. When the
            // left one is a local, the fused instruction one position earlier covers it too.
            if ((is(code, p + 1, OpKind::Lt) || is(code, p + 1, OpKind::Gt)) && is(code, p + 2, OpKind::JumpIfFalse)) {
                Op op = fused(code[p + 1].kind == OpKind::Lt ? OpKind::LtConstJumpIfFalse : OpKind::GtConstJumpIfFalse);
                op.a = o0.a;
                op.t = code[p + 2].t;
                return op;
            }
            // An operator with a constant right operand, as `i * 3` or
            // `s % 1000003` compile.
            if (is(code, p + 1, OpKind::Add) || is(code, p + 1, OpKind::Mul) || is(code, p + 1, OpKind::Mod)) {
                Op op = fused(code[p + 1].kind == OpKind::Add   ? OpKind::ConstAdd
                              : code[p + 1].kind == OpKind::Mul ? OpKind::ConstMul
                                                                : OpKind::ConstMod);
                op.a = o0.a;
                return op;
            }
            return std::nullopt;
        case OpKind::LoadLocal: return fuse_load_local(code, p, size);
        case OpKind::StoreLocal:
            // A load that starts a step of a local by a constant is left to
            // its own fused form, which takes the whole step in one dispatch.
            if (is(code, p + 1, OpKind::LoadLocal) && !is_local_step(code, p + 1)) {
                // The longer form is tried first: store to `a`, then load `b` and `c`.
                if (is(code, p + 2, OpKind::LoadLocal)) {
                    Op op = fused(OpKind::StoreLoad2);
                    op.a = o0.a;
                    op.b = code[p + 1].a;
                    op.c = code[p + 2].a;
                    return op;
                }
                Op op = fused(OpKind::StoreLoad);
                op.a = o0.a;
                op.b = code[p + 1].a;
                return op;
            }
            return std::nullopt;
        case OpKind::LoadLevel:
            if (is(code, p + 1, OpKind::LoadField)) {
                Atom f = code[p + 1].f;
                // Five instructions for an element of a level array and one of its fields, as in
                // `level.f[a].g`. Shorter runs, and those whose first field is `size`, fall
                // through to `LevelField`.
                if (code.size() - p >= 5 && f != size && is(code, p + 2, OpKind::LoadLocal) &&
                    is(code, p + 3, OpKind::LoadIndex) && is(code, p + 4, OpKind::LoadField)) {
                    Op op = fused(OpKind::LevelIndexField);
                    op.f = f;
                    op.a = code[p + 2].a;
                    op.g = code[p + 4].f;
                    return op;
                }
                Op op = fused(OpKind::LevelField);
                op.f = f;
                return op;
            }
            if (is(code, p + 1, OpKind::StoreField)) {
                Op op = fused(OpKind::StoreLevelField);
                op.f = code[p + 1].f;
                return op;
            }
            return std::nullopt;
        case OpKind::Add:
            if (is(code, p + 1, OpKind::StoreLocal)) {
                Op op = fused(OpKind::AddStore);
                op.a = code[p + 1].a;
                return op;
            }
            return std::nullopt;
        case OpKind::Lt:
        case OpKind::Gt:
        case OpKind::Le:
        case OpKind::Ge:
            if (is(code, p + 1, OpKind::JumpIfFalse)) {
                OpKind k = o0.kind == OpKind::Lt   ? OpKind::LtJumpIfFalse
                           : o0.kind == OpKind::Gt ? OpKind::GtJumpIfFalse
                           : o0.kind == OpKind::Le ? OpKind::LeJumpIfFalse
                                                   : OpKind::GeJumpIfFalse;
                return fuse_compare_jump(k, code[p + 1]);
            }
            return std::nullopt;
        case OpKind::Dup:
            // Copy, test, then drop on the path that goes on: the shape of a short-circuit
            // operator. With `JumpIfFalse` it is an and, with `JumpIfTrue` an or.
            if (is(code, p + 2, OpKind::Pop)) {
                if (is(code, p + 1, OpKind::JumpIfFalse)) return fuse_compare_jump(OpKind::AndJump, code[p + 1]);
                if (is(code, p + 1, OpKind::JumpIfTrue)) return fuse_compare_jump(OpKind::OrJump, code[p + 1]);
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

// Verification comes first, so that fused code is made only from code whose depths agree. The
// result keeps one fused entry and one depth per plain instruction.
Result<VerifiedCode> verify_and_record_depths(const std::vector<Op>& code, Atom size_atom) {
    auto verified = verify_stack_depths(code);
    if (!verified) return std::move(verified).error();
    const auto& depth = *verified;
    VerifiedCode out;
    out.fused.reserve(code.size());
    out.depths.reserve(code.size());
    for (std::size_t p = 0; p < code.size(); ++p) {
        std::optional<Op> f = fuse_at(code, p, size_atom);
        // Each position gets its own entry, the plain instruction when nothing fuses. A run is
        // thus not removed from the array: a jump into the middle of one finds a valid instruction
        // there.
        out.fused.push_back(f ? std::move(*f) : code[p]);
        // Unreachable instructions get depth 0, which cannot be told from a real 0 in this array.
        // They are left out of `max_depth`.
        out.depths.push_back(depth[p].value_or(0));
        if (depth[p]) {
            auto [pops, pushes] = stack_effect(code[p]);
            std::uint32_t d = *depth[p];
            // Takes the depth before and after: at depth 2, popping 2 and pushing 1 counts as 2,
            // while popping none and pushing 1 counts as 3. The verifier has shown that `d` covers
            // the pops, so the subtraction does not wrap.
            out.max_depth = std::max({out.max_depth, d, d - pops + pushes});
        }
    }
    return out;
}

// Compares ignoring ASCII case, so "WaitTill" matches. The length is tested first, which keeps the
// indexing in range, and folding byte by byte needs no temporary string.
bool ident_is_waittill(std::string_view ident) {
    if (ident.size() != 8) return false;
    static constexpr std::string_view WORD = "waittill";
    for (std::size_t i = 0; i < 8; ++i) {
        char ch = ident[i];
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != WORD[i]) return false;
    }
    return true;
}

// Goes through the instructions in order and not along the control flow, so unreachable ones are
// checked too. Stack depths are left to `verify_stack_depths`. The first problem found is returned
// as text.
Outcome<void, std::string> check_operands(const CompiledFunction& fn) {
    // Parameters are counted among the local slots, so there can be as many as there are slots but
    // not more.
    if (fn.param_count > fn.local_count)
        return fmt::format("{} parameters exceed {} local slots", fn.param_count, fn.local_count);
    if (fn.lines.size() != fn.code.size())
        return fmt::format("{} line entries for {} instructions", fn.lines.size(), fn.code.size());
    auto check = [&](const std::vector<Op>& code) -> Outcome<void, std::string> {
        for (std::size_t i = 0; i < code.size(); ++i) {
            const Op& op = code[i];
            // Slots count from 0: with 3 locals, slot 2 is valid and slot 3 is not.
            auto bad_slot = [&](std::uint16_t s) { return s >= fn.local_count; };
            auto bad_const = [&](std::uint16_t c) { return c >= fn.constants.size(); };
            bool bad = false;
            switch (op_info(op.kind).shape) {
                case OperandShape::Slot:
                case OperandShape::SlotField:
                case OperandShape::FieldSlotField:
                case OperandShape::SlotTarget:
                case OperandShape::LtLevelSize: bad = bad_slot(op.a); break;
                case OperandShape::Const:
                case OperandShape::ConstTarget: bad = bad_const(op.a); break;
                case OperandShape::Slot2:
                case OperandShape::Slot2Field:
                case OperandShape::LtSize: bad = bad_slot(op.a) || bad_slot(op.b); break;
                case OperandShape::Slot3: bad = bad_slot(op.a) || bad_slot(op.b) || bad_slot(op.c); break;
                case OperandShape::StepLtSize:
                case OperandShape::AddConst: bad = bad_slot(op.a) || bad_slot(op.b) || bad_const(op.c); break;
                case OperandShape::LtLocalConst:
                case OperandShape::SlotConst:
                    bad = bad_slot(op.a) || bad_const(op.c);
                    break;
                case OperandShape::StepLtConst:
                    // `b` is a constant index in this shape, unlike in `StepLtSize`, where it is a
                    // slot. Checking it against the wrong limit would let a bad index through or
                    // refuse a good one.
                    bad = bad_slot(op.a) || bad_const(op.c) || bad_const(op.b);
                    break;
                case OperandShape::Binds:
                    bad = std::any_of(op.binds.begin(), op.binds.end(), bad_slot);
                    break;
                // The remaining shapes name no slot or constant; their jump targets are still
                // checked below.
                default: break;
            }
            if (bad) return fmt::format("instruction {} ({}) names a slot or constant outside the function", i,
                                        debug_form(op));
            for (std::uint32_t t : jump_targets(op)) {
                if (t >= code.size())
                    return fmt::format("instruction {} ({}) jumps outside the code", i, debug_form(op));
            }
        }
        return {};
    };
    BROV_TRY(check(fn.code));
    // The fused form is held to the same limits once it runs parallel to the code. Its operands
    // were copied from several plain instructions, so they are tested under the shapes of the
    // fused kinds.
    if (fn.fused.size() == fn.code.size()) return check(fn.fused);
    return {};
}

}  // namespace brov::gsc
