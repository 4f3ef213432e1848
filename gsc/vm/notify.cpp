/*
 * Matches events to script threads through two lookup maps, one for endons and one for waits, and
 * applies each event to the threads it finds. The maps are only hints: a thread can end or move on
 * without being taken out of them, so delivery looks up each id again and checks its present state
 * before acting. The instruction handler either returns a suspension, which resume_thread turns
 * into a thread state, or does its work at once and lets the function run on. Threads that are
 * woken or unwound become Ready under a fresh serial and go to schedule_wait; they do not run
 * during delivery. Map nodes, id lists and bind lists are reused to save allocations.
 */
#include "gsc/vm/notify.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "gsc/bytecode.h"
#include "gsc/vm/sched.h"
#include "gsc/vm/vm.h"

namespace brov::gsc::vm {

namespace {

bool is_receiver_value(const Value& v) { return v.kind() == ValueKind::Entity || v.kind() == ValueKind::Struct; }

// Whatever is not an entity is read as a struct, so the value must have passed is_receiver_value
// first.
Receiver receiver_from(const Value& v) {
    if (v.kind() == ValueKind::Entity) return Receiver::entity(v.as_entity());
    return Receiver::structure(v.as_struct());
}

// Sorted, without duplicates.
void sort_unique(std::vector<std::uint32_t>& ids, bool descending) {
    if (descending) {
        std::sort(ids.begin(), ids.end(), std::greater<>());
    } else {
        std::sort(ids.begin(), ids.end());
    }
    // Duplicates arise when a thread repeats an endon, or waits again while an older entry of its
    // id is still listed. std::unique only drops equal neighbours, hence the sort before it: {7,
    // 3, 7} sorted ascending ends as {3, 7}.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Takes the list of `key` out of `map` into `ids` (empty when absent) and
// hands back its node, emptied, for what stays registered.
NotifyMap::node_type take_list(NotifyMap& map, const NotifyKey& key, std::vector<std::uint32_t>& ids) {
    ids.clear();
    NotifyMap::node_type node = map.extract(key);
    if (!node.empty()) {
        // The swap trades buffers: the caller gets the registered ids, and the node gets the
        // caller's cleared storage for the ids that stay.
        ids.swap(node.mapped());
        node.mapped().clear();
    }
    return node;
}

void clear_list(std::vector<std::uint32_t>& ids) { ids.clear(); }

}  // namespace

// ---------------------------------------------------------------------------
// Registrations

void Vm::count_wait_registration() {
    wait_registrations_ += 1;
    // The count grows with each append and delivery does not lower it, so it also covers ids that
    // have gone stale. The rebuild frees every list, so no reference from wait_list_at may be held
    // across this call.
    if (wait_registrations_ > std::max(wait_rebuild_mark_, WAIT_REBUILD_MIN)) rebuild_wait_maps();
}

std::vector<std::uint32_t>& Vm::wait_list_at(NotifyMap& map, const NotifyKey& key) {
    const std::size_t before = map.size();
    std::vector<std::uint32_t>& list = notify_nodes_.at_key(map, key, clear_list);
    // The map grows only when the key is new. event_wait_keys_ counts, per event id and over both
    // maps together, how many keys exist, so only a new key may raise it.
    if (map.size() != before) {
        if (key.event.id >= event_wait_keys_.size()) event_wait_keys_.resize(key.event.id + 1, 0);
        event_wait_keys_[key.event.id] += 1;
    }
    return list;
}

NotifyMap::node_type Vm::take_wait_list(NotifyMap& map, const NotifyKey& key, std::vector<std::uint32_t>& ids) {
    if (!event_has_wait_keys(key.event)) {
        // The scratch list may still hold ids from an earlier delivery, so it is cleared on this
        // path too. Ids come back only together with a non-empty node, which is why deliver_notify
        // can use list.mapped() inside its loops without a check.
        ids.clear();
        return {};
    }
    NotifyMap::node_type node = take_list(map, key, ids);
    // The key has left the map, so its count goes down; put_back_list raises it again if the node
    // returns.
    if (!node.empty()) event_wait_keys_[key.event.id] -= 1;
    return node;
}

void Vm::rebuild_wait_maps() {
    for (NotifyMap* map : {&endon_map_, &waittill_map_}) {
        while (!map->empty()) notify_nodes_.give(map->extract(map->begin()));
    }
    // The counts must be zero before the loop below, because wait_list_at counts each key again as
    // it creates it.
    std::fill(event_wait_keys_.begin(), event_wait_keys_.end(), 0);
    std::uint64_t appends = 0;
    for (const ScriptThread& th : threads_) {
        for (const EndOnEntry& e : th.endons) {
            wait_list_at(endon_map_, NotifyKey{e.receiver, e.event}).push_back(th.id);
            appends += 1;
        }
        if (const auto* w = std::get_if<ThreadState::WaitingNotify>(&th.state.v)) {
            wait_list_at(waittill_map_, NotifyKey{w->receiver, w->event}).push_back(th.id);
            appends += 1;
        }
    }
    wait_registrations_ = appends;
    // The mark leaves room to grow, so rebuilds stay rare relative to registrations. With 3000
    // live entries it becomes 10096, and the next rebuild comes after 7097 more.
    wait_rebuild_mark_ = 2 * appends + WAIT_REBUILD_MIN;
}

void Vm::register_wait(std::uint32_t id, SuspendWaitTill&& wait) {
    ThreadLookup t = find_thread(id);
    if (!t.found) return;
    ThreadState::WaitingNotify w;
    w.binds = std::move(wait.binds);
    w.match_values = std::move(wait.match_values);
    // Records the order in which threads began waiting, for deliveries that wake in wait order.
    w.wait_seq = next_wait_seq_++;
    w.event = wait.event;
    w.receiver = wait.receiver;
    // The state must be stored before count_wait_registration runs: a rebuild refills the maps
    // from the thread states alone and would lose a wait not yet recorded there.
    threads_[t.index].state.v = std::move(w);
    wait_list_at(waittill_map_, NotifyKey{wait.receiver, wait.event}).push_back(id);
    count_wait_registration();
}

// ---------------------------------------------------------------------------
// Delivery

void Vm::put_back_list(NotifyMap& map, NotifyMap::node_type&& node) {
    if (node.empty()) return;
    // Nobody stayed registered, so the node goes to the pool instead of leaving an empty key in
    // the map. Its count was already taken off by take_wait_list.
    if (node.mapped().empty()) {
        notify_nodes_.give(std::move(node));
        return;
    }
    const Atom event = node.key().event;
    auto r = map.insert(std::move(node));
    if (!r.inserted) {
        r.position->second = std::move(r.node.mapped());
        notify_nodes_.give(std::move(r.node));
        return;
    }
    if (event.id >= event_wait_keys_.size()) event_wait_keys_.resize(event.id + 1, 0);
    event_wait_keys_[event.id] += 1;
}

std::vector<std::uint16_t> Vm::take_bind_list(std::span<const std::uint16_t> binds) {
    std::vector<std::uint16_t> list;
    // A waittill without binds returns here, so it does not use up a spare list that has storage.
    if (binds.empty()) return list;
    if (!spare_binds_.empty()) {
        list = std::move(spare_binds_.back());
        spare_binds_.pop_back();
    }
    list.assign(binds.begin(), binds.end());
    return list;
}

void Vm::give_bind_list(std::vector<std::uint16_t>&& binds) {
    // A list without storage would save no allocation later, and the cap bounds the memory held by
    // spares.
    if (binds.capacity() == 0 || spare_binds_.size() >= BIND_LIST_CAP) return;
    binds.clear();
    spare_binds_.push_back(std::move(binds));
}

// `notifier` counts only when `scheduled` is true; otherwise no thread is spared from its endons.
// The caller must keep `args` alive and unchanged throughout, since they are compared and bound in
// place.
void Vm::deliver_notify(bool scheduled, std::uint32_t notifier, Receiver receiver, Atom event,
                        std::span<const Value> args) {
    const NotifyKey key{receiver, atoms_.canonical(event)};

    // Each nesting depth has its own scratch lists, so an inner delivery would not overwrite the
    // ids an outer one is still walking.
    if (notify_depth_ == notify_rooms_.size()) notify_rooms_.emplace_back();
    NotifyRoom& room = notify_rooms_[notify_depth_];
    struct DepthHold {
        std::size_t& depth;
        explicit DepthHold(std::size_t& d) : depth(d) { depth += 1; }
        // Runs on every way out, exceptions included. Copying is deleted because a copy would
        // lower the depth a second time.
        ~DepthHold() { depth -= 1; }
        DepthHold(const DepthHold&) = delete;
        DepthHold& operator=(const DepthHold&) = delete;
    } hold(notify_depth_);

    // Endons first: a thread holding both an endon and a waittill for this
    // notify is ended (or unwound), never woken. The ids that stay
    // registered go back into the list's own node.
    std::vector<std::uint32_t>& ids = room.ids;
    NotifyMap::node_type list = take_wait_list(endon_map_, key, ids);
    sort_unique(ids, false);
    for (std::uint32_t id : ids) {
        ThreadLookup t = find_thread(id);
        // A thread that has ended is left out of the list here, which is how stale ids disappear.
        if (!t.found) continue;
        ScriptThread& th = threads_[t.index];
        std::optional<std::uint64_t> depth;
        for (const EndOnEntry& e : th.endons) {
            // With several matching endons the smallest depth wins, so the outermost function that
            // asked to be ended decides: depths 4 and 2 give 2.
            if (e.receiver == key.receiver && e.event == key.event) depth = std::min(depth.value_or(e.depth), e.depth);
        }
        if (!depth) continue;
        if (scheduled && id == notifier) {
            list.mapped().push_back(id);
            continue;
        }
        const std::uint64_t d = *depth;
        // Unwinding needs a caller below the function that holds the endon. With five frames and d
        // = 3, two frames remain and the second goes on. At d = 1, or with the option off, the
        // whole thread is removed. A thread that is running right now has its frames held by
        // resume_thread, so its list is empty here and it is removed as well.
        if (!th.frames.empty() && d >= 2 && settings_.options.endon_unwinds_to_caller && d - 1 < th.frames.size()) {
            const std::uint64_t serial = next_serial_++;
            while (th.frames.size() > d - 1) th.frames.pop_back();
            // The endons of the dropped functions go with them. As d was the smallest matching
            // depth, no match is left, so the id need not return to the list.
            th.endons.erase(std::remove_if(th.endons.begin(), th.endons.end(),
                                           [&](const EndOnEntry& e) { return e.depth >= d; }),
                            th.endons.end());
            Frame& top = th.frames.back();
            // The caller was waiting for a call result, so it gets a default Value in its place.
            top.sp = push_stack_value(top.stack, top.sp, Value());
            th.state.v = ThreadState::Ready{};
            // The new serial outdates any ready or wake key the thread still has. State and serial
            // must both be set before schedule_wait, which builds the key from them.
            th.serial = serial;
            schedule_wait(id);
            continue;
        }
        // The frames are moved out first because the erase destroys `th`. It also shifts later
        // threads, so indexes are looked up afresh for each id.
        FrameStack dropped = std::move(th.frames);
        threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(t.index));
        if (settings_.options.record_killed_threads) kill_list_.push_back(id);
        for (Frame& f : dropped.slots()) recycle_frame(std::move(f));
    }
    put_back_list(endon_map_, std::move(list));

    // The waiters receive Array arguments by value.
    for (const Value& v : args) {
        if (v.kind() == ValueKind::Array) heap_.mark_shared(v.as_array());
    }

    // Threads removed by the endon step are no longer found, and unwound ones are Ready, so both
    // drop out of the loop below.
    list = take_wait_list(waittill_map_, key, ids);
    sort_unique(ids, true);
    std::vector<std::uint32_t>& wake = room.wake;
    wake.clear();
    const bool spc = settings_.options.single_precision_compare;
    for (std::uint32_t id : ids) {
        ThreadLookup t = find_thread(id);
        if (!t.found) continue;
        const auto* w = std::get_if<ThreadState::WaitingNotify>(&threads_[t.index].state.v);
        if (w == nullptr || w->receiver != key.receiver || w->event != key.event) continue;
        bool match = true;
        for (std::size_t i = 0; i < w->match_values.size() && match; ++i) {
            // Fewer arguments than match values is no match, while extra arguments are ignored. A
            // plain waittill has no match values and so accepts any arguments.
            if (i >= args.size()) {
                match = false;
                break;
            }
            VmResult<bool> eq = values_equal(atoms_, spc, w->match_values[i], args[i]);
            // A comparison that fails with an error counts as unequal, and the thread goes on
            // waiting.
            match = eq.has_value() && eq.value();
        }
        if (match) {
            wake.push_back(id);
        } else {
            list.mapped().push_back(id);
        }
    }
    put_back_list(waittill_map_, std::move(list));

    if (settings_.options.waittill_wake_in_wait_order && wake.size() >= 2) {
        auto& by_seq = room.by_seq;
        by_seq.clear();
        for (std::uint32_t id : wake) {
            ThreadLookup t = find_thread(id);
            // Each id in `wake` was just seen in WaitingNotify, so neither the lookup nor the
            // std::get is checked.
            by_seq.emplace_back(std::get<ThreadState::WaitingNotify>(threads_[t.index].state.v).wait_seq, id);
        }
        std::stable_sort(by_seq.begin(), by_seq.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < wake.size(); ++i) wake[i] = by_seq[i].second;
    }

    for (std::uint32_t id : wake) {
        ThreadLookup t = find_thread(id);
        if (!t.found) internal_error("a woken thread is in the table");
        ScriptThread& th = threads_[t.index];
        auto* w = std::get_if<ThreadState::WaitingNotify>(&th.state.v);
        if (w == nullptr) internal_error("matches_wait only true for WaitingNotify");
        // `w` points into the state that the next line replaces, so the binds must be moved out
        // first.
        std::vector<std::uint16_t> binds = std::move(w->binds);
        th.state.v = ThreadState::Ready{};
        // Serials rise along `wake` and the newest runs first, so the last id listed runs first.
        // By thread id, 9, 4, 2 might get serials 50, 51, 52, and thread 2 runs first.
        th.serial = next_serial_++;
        if (th.frames.empty()) internal_error("a waiting thread always retains its frame stack");
        Frame& top = th.frames.back();
        for (std::size_t i = 0; i < binds.size(); ++i) {
            if (binds[i] >= top.locals.size()) internal_error("a bind slot lies inside the frame's locals");
            // Binds without an argument are overwritten too: three binds and one argument leave
            // the second and third local with a default Value.
            top.locals[binds[i]] = i < args.size() ? args[i] : Value();
        }
        give_bind_list(std::move(binds));
        schedule_wait(id);
    }
}

void Vm::flush_notifies(Receiver receiver, Atom event, std::span<const Value> args) {
    // Entity arguments are registered with the heap before any thread can receive them, as
    // resume_thread does for queued notifies.
    for (const Value& v : args) {
        if (v.kind() == ValueKind::Entity) heap_.register_entity_ref(v.word(0), v.word(1));
    }
    deliver_notify(false, 0, receiver, event, args);
}

void Vm::flush_notifies_clients(std::uint32_t number, std::uint32_t generation, Atom event,
                                std::span<const Value> args) {
    flush_notifies(Receiver::entity(EntId{number, generation}), event, args);
}

// ---------------------------------------------------------------------------
// The six instructions

std::optional<ExecOutcome> Vm::exec_wait_op(ScriptHost&, Frame& frame, const Op& op, std::size_t frame_count,
                                            bool scheduled, std::uint32_t thread) {
    auto pop = [&]() -> Value {
        // `sp` is the number of slots in use, so the top value lies at sp - 1.
        if (frame.sp == 0 || frame.sp > frame.stack.size()) internal_error("operand stack underflow");
        return frame.stack[--frame.sp];
    };
    auto fail = [](VmError e) -> std::optional<ExecOutcome> {
        return ExecOutcome(std::in_place_type<VmError>, std::move(e));
    };
    auto suspend = [](Suspension s) -> std::optional<ExecOutcome> { return ExecOutcome(std::move(s)); };

    switch (op.kind) {
        case OpKind::Wait: {
            Value x = pop();
            float s = 0.0f;
            if (x.is_int()) {
                s = static_cast<float>(x.as_int());
            } else if (x.is_float()) {
                s = x.as_float();
            } else {
                return fail(VmError::bad_type("wait needs a number of seconds"));
            }
            // NaN fails this comparison and is caught by the next test, which reports it as a
            // negative wait. A wait of 0 passes both.
            if (s >= MAX_WAIT_SECONDS)
                return fail(VmError::custom(fmt::format("wait of {:.0f} seconds is too long", s)));
            if (s < 0.0f || std::isnan(s))
                return fail(VmError::custom(
                    fmt::format("negative wait of {} is not allowed", format_script_number(s))));
            return suspend(SuspendWait{s});
        }
        case OpKind::WaitTillFrameEnd: return suspend(SuspendFrameEnd{});
        case OpKind::WaitTill: {
            // The event was pushed after the receiver, so it comes off first.
            Value event = pop();
            Value recv = pop();
            if (!is_receiver_value(recv)) return fail(VmError::bad_type("waittill needs an entity or struct receiver"));
            if (event.kind() != ValueKind::String) return fail(VmError::bad_type("waittill needs a string event name"));
            return suspend(SuspendWaitTill{
                receiver_from(recv), atoms_.canonical(event.as_atom()), take_bind_list(op.binds), {}});
        }
        case OpKind::WaitTillMatch: {
            // The two extra slots are the event and the receiver below the values. With sp = 5 and
            // argc = 2, the values are slots 3 and 4, the event slot 2 and the receiver slot 1,
            // and sp ends at 1.
            if (frame.sp < op.argc + 2u || frame.sp > frame.stack.size()) internal_error("operand stack underflow");
            auto first = frame.stack.begin() + static_cast<std::ptrdiff_t>(frame.sp - op.argc);
            // Copied off the stack because the wait outlives this instruction.
            std::vector<Value> values(first, first + op.argc);
            frame.sp -= op.argc;
            Value event = pop();
            Value recv = pop();
            if (!is_receiver_value(recv))
                return fail(VmError::bad_type("waittillmatch needs an entity or struct receiver"));
            if (event.kind() != ValueKind::String)
                return fail(VmError::bad_type("waittillmatch needs a string event name"));
            return suspend(
                SuspendWaitTill{receiver_from(recv), atoms_.canonical(event.as_atom()), {}, std::move(values)});
        }
        case OpKind::Notify: {
            if (frame.sp < op.argc + 2u || frame.sp > frame.stack.size()) internal_error("operand stack underflow");
            const std::uint32_t base = frame.sp - op.argc - 2u;
            const Value recv = frame.stack[base];
            const Value event = frame.stack[base + 1];
            if (event.kind() != ValueKind::String) return fail(VmError::bad_type("notify needs a string event name"));
            if (!is_receiver_value(recv)) return fail(VmError::bad_type("notify needs an entity or struct receiver"));
            // Delivery never touches the running frame, so the arguments can
            // stay where they are on its stack.
            std::span<const Value> args(frame.stack.data() + base + 2, op.argc);
            deliver_notify(scheduled, thread, receiver_from(recv), atoms_.canonical(event.as_atom()), args);
            // The operands are released only after delivery, as `args` points into their slots.
            frame.sp = base;
            return std::nullopt;
        }
        case OpKind::EndOn: {
            Value event = pop();
            Value recv = pop();
            if (event.kind() != ValueKind::String) return fail(VmError::bad_type("endon needs a string event name"));
            if (!is_receiver_value(recv)) return fail(VmError::bad_type("endon needs an entity or struct receiver"));
            // An endon needs a scheduled thread to act on; without one it has no effect beyond the
            // operand checks above.
            if (!scheduled) return std::nullopt;
            ThreadLookup t = find_thread(thread);
            if (!t.found) return std::nullopt;
            const Receiver r = receiver_from(recv);
            const Atom e = atoms_.canonical(event.as_atom());
            // `frame_count` becomes the depth that deliver_notify compares with the size of the
            // frame list. The entry must be in the thread before count_wait_registration, since a
            // rebuild reads it from there.
            threads_[t.index].endons.push_back(EndOnEntry{r, e, frame_count});
            wait_list_at(endon_map_, NotifyKey{r, e}).push_back(thread);
            count_wait_registration();
            return std::nullopt;
        }
        default: internal_error("not a wait, notify or endon instruction");
    }
}

}  // namespace brov::gsc::vm
