#include "game/script/script_passes.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "platform/tick_profile.h"

namespace brov::game::script {

namespace {

using gsc::Receiver;
using gsc::Value;

bool live(const level::LevelState& state, entity::EntityHandle h) {
    return state.table().alive(h.number, h.generation);
}

// The room of the list last delivered, handed back to the queue at the next
// delivery so that the queue keeps its room from frame to frame. A delivery
// started inside another finds it taken and starts from an empty list.
thread_local std::vector<host::PendingNotify> spare_notifies;

// The atom of the last notify name one delivery interned, for as long as
// the text it was taken for stays where it is.
class KeptNotifyName {
  public:
    gsc::Atom atom(gsc::AtomTable& atoms, std::string_view event) {
        if (kept_ && event == text_ && number_ == atoms.table_number() && atom_.id < atoms.slot_count())
            return atom_;
        atom_ = atoms.intern_exact(event);
        text_ = event;
        number_ = atoms.table_number();
        kept_ = true;
        return atom_;
    }

  private:
    bool kept_ = false;
    std::string_view text_;
    std::uint64_t number_ = 0;
    gsc::Atom atom_{};
};

void deliver_game_notifies(level::LevelState& state, gsc::vm::Vm& vm) {
    // The queue is taken whole: what the woken threads queue goes to the next
    // delivery.
    std::vector<host::PendingNotify> notifies = std::move(spare_notifies);
    notifies.clear();
    notifies.swap(state.script.pending_notifies);
    // Runs of notifies share a name (the touch pass queues "touch" both ways
    // for every player it moves), so the last name's atom is kept. An
    // interned name's atom is permanent: it is never swept and its text
    // never changes, so interning the same text in the same table finds it
    // again and changes nothing. A table is known by its number; the slot
    // count guard sends an emptied one back to the interning.
    KeptNotifyName kept;
    for (const host::PendingNotify& n : notifies) {
        if (!live(state, n.receiver)) continue;
        vm.flush_notifies(Receiver::entity(n.receiver.ent_id()), kept.atom(vm.atoms(), n.event), n.args);
    }
    notifies.clear();
    spare_notifies = std::move(notifies);
}

// Removes the record at `at` by moving the last one into its place.
void remove_touch(std::vector<host::TouchRecord>& touches, std::size_t at) {
    if (at >= touches.size()) internal_error("touch list position past its end");
    touches[at] = touches.back();
    touches.pop_back();
}

// The triggers a sweep has notified, kept from sweep to sweep for its room
// (the touch list is capped, so a short list searched in turn serves). A
// sweep run inside another finds it taken and starts from an empty list.
thread_local std::vector<std::uint64_t> spare_notified;

void run_trigger_sweeps(level::LevelState& state, gsc::vm::Vm& vm) {
    const gsc::Atom trigger = vm.atoms().intern_exact("trigger");
    std::vector<host::TouchRecord>& touches = state.script.touches;
    std::vector<std::uint64_t> notified = std::move(spare_notified);
    for (bool skipped = true; skipped;) {
        skipped = false;
        notified.clear();
        std::size_t at = 0;
        while (at < touches.size()) {
            const host::TouchRecord record = touches[at];
            if (live(state, record.trigger) && live(state, record.activator)) {
                // A trigger answers one activator per sweep; the woken threads
                // run before it hears of the next.
                const std::uint64_t packed = record.trigger.packed();
                if (std::find(notified.begin(), notified.end(), packed) != notified.end()) {
                    skipped = true;
                    ++at;
                    continue;
                }
                notified.push_back(packed);
                const Value activator = Value::entity(record.activator.ent_id());
                vm.flush_notifies(Receiver::entity(record.trigger.ent_id()), trigger, std::span(&activator, 1));
            }
            remove_touch(touches, at);
        }
        vm.run_pass_at_stored_time(state);
    }
    touches.clear();
    notified.clear();
    spare_notified = std::move(notified);
}

}  // namespace

void run_script_passes(script::Level& level, std::int32_t& frame_time, std::int32_t level_time, bool game_time_hold) {
    level::LevelState& state = *level.state;
    gsc::vm::Vm& vm = level.vm;
    script::run_client_events(level);
    {
        platform::ProfileScope span("threads/notifies");
        state.level_clock.time = frame_time;
        frame_time = level_time;
        state.table().set_clock(level_time);
        deliver_game_notifies(state, vm);
    }
    {
        platform::ProfileScope span("threads/triggers");
        run_trigger_sweeps(state, vm);
    }
    {
        platform::ProfileScope span("threads/vm");
        if (!game_time_hold) state.level_clock.time = level_time;
        vm.run_frame(state, static_cast<std::uint32_t>(level_time) - level.start_time);
        state.level_clock.time = level_time;
    }
}

}  // namespace brov::game::script
