/*
 * Runs one script function on a private frame stack, delivers the notifies it queued, then turns
 * the way the run ended into a value or a located error.
 */
#include "gsc/vm/immediate.h"

#include "base/internal_error.h"
#include "gsc/vm/interp.h"
#include "gsc/vm/vm.h"

namespace brov::gsc::vm {

Outcome<Value, LocatedError> Vm::call_immediate(ScriptHost& host, Atom file, Atom name, Receiver receiver,
                                                std::vector<Value> args) {
    const FunctionRecord* fn = find_function(file, name);
    if (fn == nullptr) return LocatedError{VmError::custom("no such function"), file, name, 0};
    // Entities passed in from game code join the heap's referenced-entity set before any script
    // can store them.
    if (receiver.is_entity()) heap_.register_entity_ref(receiver.word0, receiver.word1);
    for (const Value& v : args) {
        if (v.kind() == ValueKind::Entity) heap_.register_entity_ref(v.word(0), v.word(1));
    }
    FrameStack frames;
    // Arguments are copied into the function's locals: two arguments for three parameters leave
    // the third Undefined, and extra ones are dropped.
    frames.push_back(make_frame(file, name, *fn, receiver, args));

    std::uint32_t budget = settings_.default_budget;
    NotifyQueue notifies;
    ErrorList errors;
    // SwitchKey writes this VM-wide key and may fall back on it for a bad key, so a script
    // interrupted by this call must find its own key again afterwards.
    Value saved_key = switch_key_;
    switch_key_ = Value();
    RunOutcome out = run_frames(host, frames, budget, false, 0, notifies, errors);
    switch_key_ = saved_key;

    // Queued notifies go out however the run ended, even after an error or a wait.
    for (NotifyRow& row : notifies) {
        for (const Value& v : row.args) {
            if (v.kind() == ValueKind::Entity) heap_.register_entity_ref(v.word(0), v.word(1));
        }
        deliver_notify(false, 0, row.receiver, row.event, row.args);
    }

    // The location of a stop: the running function, at the instruction
    // before its program counter.
    auto located_stop = [&](VmError e, const char* empty_message) -> LocatedError {
        if (frames.empty()) internal_error(empty_message);
        const Frame& top = frames.back();
        if (!top.function || find_function(top.function->file, top.function->name) == nullptr)
            internal_error("frame references an installed function");
        return locate_error(top, std::move(e));
    };

    auto settle = [&]() -> Outcome<Value, LocatedError> {
        if (auto* failed = std::get_if<RunFailed>(&out)) return std::move(failed->error);
        if (auto* finished = std::get_if<RunFinished>(&out)) return finished->value;
        Suspension& s = std::get<RunStopped>(out).suspension;
        if (std::holds_alternative<SuspendBudgetSpent>(s))
            return located_stop(VmError::budget(), "budget exhaustion always leaves a frame on top");
        // This stop counts as a normal end and carries its own value; the suspensions left after
        // it are waits.
        if (auto* fin = std::get_if<SuspendFinished>(&s)) return fin->value;
        return located_stop(VmError::suspended_in_immediate_call(), "a suspend always leaves a frame on top");
    };
    Outcome<Value, LocatedError> result = settle();
    // A returned text leaves the VM here, so its atom is pinned to outlast the next atom sweep.
    if (result && result->has_atom()) atoms_.pin(result->as_atom());
    // Recycling drops each frame's function, which locating a stop still reads, so it must follow
    // settle.
    for (Frame& f : frames.slots()) recycle_frame(std::move(f));
    return result;
}

}  // namespace brov::gsc::vm
