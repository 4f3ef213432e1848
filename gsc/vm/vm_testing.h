#pragma once
// Test helpers of the interpreter: a small assembler that turns instructions
// and constants into an installed function record, and a fake game host.
// Used by the tests, the fuzz target and the benchmark; not by the product.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "gsc/bytecode.h"
#include "gsc/vm/host.h"
#include "gsc/vm/interp.h"
#include "gsc/vm/vm.h"

namespace brov::gsc::vm::test {

// Reaches a VM's private state and steps, for tests that check what the
// public operations leave unseen. Each accessor is const when the VM is.
struct VmTesting {
    template <typename V> static auto& threads(V& vm) { return vm.threads_; }
    template <typename V> static auto& file_numbers(V& vm) { return vm.file_numbers_; }
    template <typename V> static auto& function_bases(V& vm) { return vm.function_bases_; }
    template <typename V> static auto& error_repeats(V& vm) { return vm.error_repeats_; }
    template <typename V> static auto& error_count(V& vm) { return vm.error_count_; }
    template <typename V> static auto& kill_list(V& vm) { return vm.kill_list_; }
    template <typename V> static auto& endon_map(V& vm) { return vm.endon_map_; }
    template <typename V> static auto& waittill_map(V& vm) { return vm.waittill_map_; }
    template <typename V> static auto& event_wait_keys(V& vm) { return vm.event_wait_keys_; }
    template <typename V> static auto& wait_registrations(V& vm) { return vm.wait_registrations_; }
    template <typename V> static auto& wait_rebuild_mark(V& vm) { return vm.wait_rebuild_mark_; }
    template <typename V> static auto& nested_result(V& vm) { return vm.nested_result_; }
    template <typename V> static auto& carry_queue(V& vm) { return vm.carry_queue_; }
    template <typename V> static auto& next_thread_id(V& vm) { return vm.next_thread_id_; }
    template <typename V> static auto& instructions_run(V& vm) { return vm.instructions_run_; }
    template <typename V> static auto& carried_budget(V& vm) { return vm.carried_budget_; }
    template <typename V> static auto& switch_key(V& vm) { return vm.switch_key_; }

    static ThreadLookup find_thread(const Vm& vm, std::uint32_t id) { return vm.find_thread(id); }
    static ErrorList run_pass(Vm& vm, ScriptHost& host, bool timed, std::uint32_t new_time) {
        return vm.run_pass(host, timed, new_time);
    }
    static Frame make_frame(Vm& vm, Atom file, Atom name, FunctionRecord function, Receiver receiver,
                            std::span<const Value> args) {
        return vm.make_frame(file, name, std::move(function), receiver, args);
    }
    static RunOutcome run_frames(Vm& vm, ScriptHost& host, FrameStack& frames, std::uint32_t& budget,
                                 bool scheduled, std::uint32_t thread, NotifyQueue& notifies, ErrorList& errors) {
        return vm.run_frames(host, frames, budget, scheduled, thread, notifies, errors);
    }
};

// Builds one function. Instructions get the current line (`line(n)` sets
// it); `k` appends a constant and returns its index.
class Assembler {
public:
    Assembler(Vm& vm, std::string_view file, std::string_view name, std::uint16_t locals = 0,
              std::uint8_t params = 0) {
        FuncRef ref = vm.intern_func_ref(file, name);
        fn_.file = ref.file;
        fn_.name = ref.name;
        fn_.local_count = locals;
        fn_.param_count = params;
        size_ = vm.size_atom();
    }
    Assembler& line(std::uint32_t n) {
        line_ = n;
        return *this;
    }
    std::uint32_t at() const { return static_cast<std::uint32_t>(fn_.code.size()); }
    Assembler& op(Op o) {
        fn_.code.push_back(std::move(o));
        fn_.lines.push_back(line_);
        return *this;
    }
    Assembler& op(OpKind k) { return op(Op::plain(k)); }
    Assembler& slot(OpKind k, std::uint16_t n) { return op(Op::slot(k, n)); }
    Assembler& jump(OpKind k, std::uint32_t t) { return op(Op::jump(k, t)); }
    Assembler& field(OpKind k, Atom f) { return op(Op::field(k, f)); }
    std::uint16_t k(const Value& v) {
        fn_.constants.push_back(v);
        return static_cast<std::uint16_t>(fn_.constants.size() - 1);
    }
    // Const of a fresh constant.
    Assembler& push(const Value& v) { return slot(OpKind::Const, k(v)); }
    // Sets the jump target of instruction `i`.
    void patch(std::uint32_t i, std::uint32_t t) { fn_.code.at(i).t = t; }

    CompiledFunction& raw() { return fn_; }
    // Verifies and fuses; a verifier failure is an internal error here, since
    // tests build well-formed code. `fused` false keeps the plain array only.
    FunctionRecord build(bool fused = true) {
        auto v = verify_and_record_depths(fn_.code, size_);
        if (!v) internal_error("test function does not verify");
        fn_.depths = v->depths;
        fn_.max_depth = v->max_depth;
        if (fused) fn_.fused = v->fused;
        return std::make_shared<const CompiledFunction>(fn_);
    }
    // Builds and installs into `vm`.
    FunctionRecord install(Vm& vm, bool fused = true) {
        FunctionRecord r = build(fused);
        if (!vm.install("test", {r})) internal_error("test function did not install");
        return r;
    }

private:
    CompiledFunction fn_;
    Atom size_;
    std::uint32_t line_ = 1;
};

// A game host for tests: builtins by name text, living entities, entity
// fields, and a record of what the builtins saw.
class FakeHost : public ScriptHost {
public:
    using Builtin = std::function<VmResult<Value>(ScriptCtx&, Receiver, std::span<const Value>)>;

    explicit FakeHost(Vm& vm) : vm_(vm) {}

    void define(std::string_view name, Builtin b) { builtins[vm_.atoms().intern_atom(name).id] = std::move(b); }

    VmResult<Value> call_builtin(ScriptCtx& ctx, Atom name, Receiver self, std::span<const Value> args) override {
        last_receiver = self;
        auto it = builtins.find(vm_.atoms().canonical(name).id);
        if (it == builtins.end()) return VmError::missing_builtin(name);
        return it->second(ctx, self, args);
    }
    Value get_field(ScriptCtx&, std::uint32_t e, std::uint32_t g, Atom f) override {
        if (!entity_alive(e, g)) return Value();
        auto it = fields.find({e, f.id});
        return it == fields.end() ? Value() : it->second;
    }
    void set_field_unchecked(ScriptCtx&, std::uint32_t e, std::uint32_t, Atom f, const Value& v) override {
        fields[{e, f.id}] = v;
    }
    Outcome<void, VmError> set_field(ScriptCtx& ctx, std::uint32_t e, std::uint32_t g, Atom f,
                                     const Value& v) override {
        set_field_unchecked(ctx, e, g, f, v);
        return {};
    }
    bool entity_alive(std::uint32_t e, std::uint32_t g) override { return alive.count(e * 65536ull + g) != 0; }
    std::optional<Value> read_field(ScriptCtx& ctx, std::uint32_t e, std::uint32_t g, Atom f) override {
        if (!entity_alive(e, g)) return std::nullopt;
        return get_field(ctx, e, g, f);
    }
    void run_host_op(ScriptCtx&, std::uint32_t) override {}
    bool is_print_builtin(ScriptCtx&, Atom name) override {
        print_asked += 1;
        return vm_.atoms().folded_text(name) == "print";
    }
    void gc_roots(std::vector<Value>&) override {}

    void live(EntId e) { alive.insert(e.number * 65536ull + e.generation); }
    void kill(EntId e) { alive.erase(e.number * 65536ull + e.generation); }

    std::map<std::uint32_t, Builtin> builtins;
    std::set<std::uint64_t> alive;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Value> fields;
    Receiver last_receiver;
    int print_asked = 0;

private:
    Vm& vm_;
};

// Runs `fn` as an immediate-style run (not scheduled) with `args` and
// `receiver` on `budget`; the frames stay in `frames` for inspection.
struct Run {
    FrameStack frames;
    std::uint32_t budget = 0;
    NotifyQueue notifies;
    ErrorList errors;
    std::optional<RunOutcome> outcome;
};

inline Run run_function(Vm& vm, ScriptHost& host, const FunctionRecord& fn, std::vector<Value> args = {},
                        Receiver receiver = Receiver::none(), std::uint32_t budget = 1000000) {
    Run r;
    r.budget = budget;
    r.frames.push_back(VmTesting::make_frame(vm, fn->file, fn->name, fn, receiver, args));
    r.outcome = VmTesting::run_frames(vm, host, r.frames, r.budget, false, 0, r.notifies, r.errors);
    return r;
}

}  // namespace brov::gsc::vm::test
