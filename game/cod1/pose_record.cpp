/*
 * Rebuilds a player's pose record from one frame's input, keeping the animation clocks, swing
 * state, flag words and vehicle animation sets in step with each other. A rebuild stamps the
 * record, steps the legs and torso clocks, then derives the pose values from the stepped anims,
 * and with a script at hand it ends by retargeting the vehicle sets. The clocks live either in the
 * player's clock struct or inside the record, and a stamp shared by both says which, so readers go
 * through the accessors. Vehicle sets blend by weight, with one current set and at most one fading
 * set. Separate helpers copy player events into an entity's ring.
 */
#include "game/cod1/pose_record.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/internal_error.h"
#include "game/anim/anim_step.h"
#include "game/anim/player_anim_lookup.h"
#include "game/cod1/player_anim.h"

namespace brov::game::cod1 {

namespace anim = game::anim;

namespace {

// 2^-150: at or below it a fraction that does not loop stops moving.
constexpr double FRACTION_FLOOR = 7.006492321624085e-46;
// A fraction that does not loop is snapped to exactly 1 from here up, so rounding cannot leave it
// just short of its end.
constexpr double FRACTION_ONE = 0.99999997;

// Returns the fraction one step on without storing it, so the caller can still refuse the result.
float stepped_fraction(const VehicleAnimTimeEntry& e, double step) {
    double f = static_cast<double>(e.fraction) + step;
    if (e.looping) {
        // The narrowing to float comes before the wrapping, and the order of the two loops
        // matters: -1e-9 plus 1 rounds to 1.0f, which the second loop brings back to 0. The result
        // therefore stays below 1.
        float r = static_cast<float>(f);
        while (r < 0.0f) r += 1.0f;
        while (r >= 1.0f) r -= 1.0f;
        return r;
    }
    // Only the upper end is clamped; a negative result is returned as it is and handled by the
    // caller.
    f = std::min(f, 1.0);
    if (f >= FRACTION_ONE) return 1.0f;
    return static_cast<float>(f);
}

}  // namespace

// Moves an entry forward in whole frame steps and leaves the remainder for a later call. A time at
// or before last_time changes nothing.
void step_anim_fraction(VehicleAnimTimeEntry& e, std::int32_t time) {
    const std::int32_t d = time - e.last_time;
    if (d >= POSE_FRAME_STEP_MS) {
        double step = static_cast<double>(e.speed_scale) * (static_cast<double>(e.rate) * 0.05);
        // Single precision entries do the whole product in float. The rounding differs from the
        // double product, and the difference would add up over many steps.
        if (e.single_precision) step = static_cast<float>(e.speed_scale * (e.rate * 0.05f));
        for (std::int32_t n = d / POSE_FRAME_STEP_MS; n > 0; --n) {
            const float next = stepped_fraction(e, step);
            // The smallest positive float is 2^-149, so for a float this test means zero or below.
            // The entry then keeps its last fraction: from 0.02 with a step of -0.05 it stays at
            // 0.02.
            if (!e.looping && next <= FRACTION_FLOOR) break;
            // Once a step gives the same fraction back, the remaining ones would too. This ends
            // the loop early after a long gap for an anim standing at 1.
            if (next == e.fraction) break;
            e.fraction = next;
        }
    }
    // Only whole steps are consumed. When d is shorter than one step this gives back the old
    // last_time, so short calls add up instead of being lost.
    if (d > 0) e.last_time = time - d % POSE_FRAME_STEP_MS;
}

// Linear blend between start and target, counted from the set's weights_time. With start 0.2,
// target 1 and duration 100, the weight 25 ms in is 0.2 + 0.25 * 0.8 = 0.4. A key without a weight
// entry weighs 0.
float vehicle_anim_weight(const VehicleAnimSetCod1& set, std::uint64_t key, std::int32_t now) {
    for (const VehicleAnimWeightCod1& w : set.weights) {
        if (w.key != key) continue;
        // Also keeps the division below away from a zero duration.
        if (w.duration_ms <= 0.0f) return w.target;
        // The clamp holds the weight at start for a time before weights_time and at target once
        // the duration is over.
        const float q = std::clamp(static_cast<float>(now - set.weights_time) / w.duration_ms, 0.0f, 1.0f);
        return w.start + q * (w.target - w.start);
    }
    return 0.0f;
}

namespace {

// Drops the time entries of keys that weigh nothing at `now`.
void drop_weightless_times(VehicleAnimSetCod1& set, std::int32_t now) {
    // The comparison with zero is exact, so an anim just fading in, however light, keeps its
    // entry. Keys with no weight entry go too.
    std::erase_if(set.times,
                  [&](const auto& entry) { return vehicle_anim_weight(set, entry.first, now) == 0.0f; });
}

// A frozen set keeps its fractions, but its own time still moves on.
void step_set_times(VehicleAnimSetCod1& set, std::int32_t now) {
    if (!set.frozen) {
        for (auto& [key, entry] : set.times) step_anim_fraction(entry, now);
    }
    set.time = now;
}

// Weights toward the resolved ones, and the time entries that go with them.
void retarget_vehicle_anims(VehicleAnimSetCod1& set, const anim::WeightedNodes& resolved, std::int32_t now,
                            const anim::PlayerAnimScript& script) {
    // Collected apart from the set, because vehicle_anim_weight still reads the old weights and
    // their start time in both loops below.
    std::vector<VehicleAnimWeightCod1> weights;
    for (const auto& [key, target] : resolved) {
        const float w = vehicle_anim_weight(set, key, now);
        // An anim that weighs nothing starts at a thousandth of its target, so a nonzero target
        // gives it a nonzero weight from the first moment.
        const float start = w == 0.0f ? target * 0.001f : w;
        // A gap under 0.001 gets duration 0 and lands on the target at once. Otherwise the fade
        // restarts from the present weight on each call: toward 1 from 0.001, calls 50 ms apart
        // find 0.5005 and then 0.75025.
        weights.push_back({key, start, target, std::fabs(target - start) < 0.001f ? 0.0f : 100.0f});
    }
    for (const VehicleAnimWeightCod1& old : set.weights) {
        const bool kept =
            std::any_of(resolved.begin(), resolved.end(), [&](const auto& r) { return r.first == old.key; });
        const float w = vehicle_anim_weight(set, old.key, now);
        // Anims no longer resolved go to zero over a single millisecond. Those already at zero are
        // not carried over, which keeps the list from growing.
        if (!kept && w != 0.0f) weights.push_back({old.key, w, 0.0f, 1.0f});
    }
    set.weights = std::move(weights);
    set.weights_time = now;
    // Time entries without a live weight are dropped first, so an anim that comes back later
    // starts with a fresh entry.
    std::erase_if(set.times, [&](const auto& entry) {
        return std::none_of(set.weights.begin(), set.weights.end(), [&](const VehicleAnimWeightCod1& w) {
            return w.key == entry.first && (w.start != 0.0f || w.target != 0.0f);
        });
    });
    for (const VehicleAnimWeightCod1& w : set.weights) {
        const bool timed =
            std::any_of(set.times.begin(), set.times.end(), [&](const auto& e) { return e.first == w.key; });
        // An anim that already has an entry keeps its fraction across the retarget. Wider keys
        // must be skipped before the cast below, which would cut them down to the number of some
        // other anim.
        if (timed || w.key > UINT32_MAX) continue;
        const auto known = script.complete_anims.find(static_cast<std::uint32_t>(w.key));
        if (known == script.complete_anims.end()) continue;
        VehicleAnimTimeEntry entry;
        entry.last_time = now;
        entry.rate = known->second.first;
        entry.looping = known->second.second;
        set.times.emplace_back(w.key, entry);
    }
}

}  // namespace

// Trims the fading set's time entries, unless the set is frozen or its anim is among the active
// ones. It works at the set's own time, so it has to run before update_vehicle_anim_set moves that
// time to the new frame.
void reconcile_fading_vehicle_anims(VehicleAnimSetsCod1& sets, std::span<const std::int32_t> active) {
    if (!sets.fading || sets.fading->frozen) return;
    VehicleAnimSetCod1& fading = *sets.fading;
    if (std::any_of(active.begin(), active.end(),
                    [&](std::int32_t a) { return static_cast<std::uint64_t>(a) == fading.anim; }))
        return;
    for (auto& [key, entry] : fading.times) step_anim_fraction(entry, fading.time);
    drop_weightless_times(fading, fading.time);
}

// Steps both sets to now, then picks which set is current and which one fades, and retargets only
// the current one. A fading set keeps the weights of its last retarget.
void update_vehicle_anim_set(VehicleAnimSetsCod1& sets,
                             const std::optional<std::pair<std::uint64_t, anim::WeightedNodes>>& resolved,
                             std::int32_t now, const anim::PlayerAnimScript& script) {
    // Both sets are stepped before any of them changes place, so a set that starts to fade has
    // already reached this frame.
    if (sets.current) step_set_times(*sets.current, now);
    if (sets.fading) step_set_times(*sets.fading, now);
    if (!resolved) {
        // std::exchange empties current explicitly; a plain move would leave the optional engaged
        // with a moved-from set. With no current set, the fading one stays.
        if (sets.current) sets.fading = std::exchange(sets.current, std::nullopt);
        return;
    }
    if (!sets.current || sets.current->anim != resolved->first) {
        // Taken out first, since the current set may need the fading place. With A current and B
        // fading, resolving B makes B current again with its weights and times, while A fades.
        std::optional<VehicleAnimSetCod1> former = std::exchange(sets.fading, std::nullopt);
        const bool returns = former && former->anim == resolved->first;
        // The current set fades in place of the former fading one, which
        // stays only while nothing replaces it and it does not come back.
        if (sets.current) {
            sets.fading = std::exchange(sets.current, std::nullopt);
        } else if (!returns) {
            sets.fading = std::move(former);
        }
        if (returns) {
            sets.current = std::move(former);
        } else {
            sets.current = VehicleAnimSetCod1{resolved->first, now, now, false, {}, {}};
        }
    }
    // Runs for an unchanged anim as well, because the resolved weights can differ from frame to
    // frame.
    retarget_vehicle_anims(*sets.current, resolved->second, now, script);
}

// Events with these codes are kept out of the entity's ring by the copy loop in
// sync_player_entity_events_cod1. The parameter published there is not filtered by code.
bool entity_event_skipped(std::int32_t code) {
    return (code >= 140 && code <= 143) || code == 175 || code == 176;
}

// Joins the wrap count and the sequence into one rising number: 2 wraps and sequence 5 give 517.
// As 256 is a multiple of 4, the number modulo 4 still names the right slot of the ring.
std::uint32_t event_sequence(const EventRing& ring) { return ring.wraps * 256u + ring.sequence; }

// Keeps two separate positions in the player's ring: published hands out one event parameter per
// call, while copied passes on everything pending at once.
void sync_player_entity_events_cod1(EntityEventSyncCod1& sync, const EventRing& events,
                                    EventRing& entity_ring, std::int32_t& entity_event) {
    const std::uint32_t sequence = event_sequence(events);
    if (sync.published < sequence) {
        // A reader too far behind jumps to the oldest event still held. At sequence 10 with
        // published 3 it moves to 6, reads slot 2 and ends at 7.
        if (sequence - sync.published >= 5) sync.published = sequence - 4;
        entity_event = events.parms[sync.published % 4] & 0xff;
        ++sync.published;
    } else {
        entity_event = 0;
    }
    // Only the ring's last four events are still there to copy.
    const std::uint32_t first = std::max(sync.copied, sequence >= 4 ? sequence - 4 : 0u);
    for (std::uint32_t i = first; i < sequence; ++i) {
        const std::int32_t code = events.events[i % 4];
        if (!entity_event_skipped(code)) entity_ring.push(code, events.parms[i % 4]);
    }
    // Skipped codes count as copied too, so they are not looked at again.
    sync.copied = sequence;
}

// The parts are ORed together, so eflags may already carry bit 0 or bit 9. With ads, eflags 0x20
// and a dead playing player the word is 0x221.
std::uint32_t pose_flags_word(bool ads, std::uint32_t eflags, bool playing, bool dead) {
    return (ads ? 1u << 9 : 0u) | eflags | (playing && dead ? 1u : 0u);
}

// A mask given by the legs anim's script entry wins; the movetype's name decides only when that
// mask is 0.
std::uint32_t pose_movetype_mask(std::string_view movetype, const anim::LegsAnimFlags& legs_entry) {
    if (legs_entry.move_types != 0) return legs_entry.move_types;
    return anim::movetype_bit(movetype);
}

std::uint32_t pose_movetype_mask(std::uint8_t movetype, const anim::LegsAnimFlags& legs_entry) {
    if (legs_entry.move_types != 0) return legs_entry.move_types;
    // Every end frame asks for one of a few fixed names, and the name lookup
    // folds and compares text; the bits are looked up once, past the names
    // as the empty name.
    static const std::array<std::uint32_t, ANIM_MOVETYPE_NAMES.size() + 1> bits = [] {
        std::array<std::uint32_t, ANIM_MOVETYPE_NAMES.size() + 1> out{};
        for (std::size_t i = 0; i < ANIM_MOVETYPE_NAMES.size(); ++i)
            out[i] = anim::movetype_bit(ANIM_MOVETYPE_NAMES[i]);
        out[ANIM_MOVETYPE_NAMES.size()] = anim::movetype_bit(std::string_view{});
        return out;
    }();
    // A movetype past the table is clamped to the extra last slot, so any byte value gives a valid
    // index.
    return bits[std::min<std::size_t>(movetype, ANIM_MOVETYPE_NAMES.size())];
}

// Only seat 3 of vehicle type 1 has a special pose; the weapon then decides between gunner and
// plain seat.
VehiclePoseKind vehicle_pose_kind(std::uint8_t vehicle_type, std::int32_t seat, bool has_weapon) {
    if (vehicle_type != 1 || seat != 3) return VehiclePoseKind::None;
    return has_weapon ? VehiclePoseKind::JeepGunner : VehiclePoseKind::JeepSeat;
}

namespace {

// Shared by both overloads of advance_pose_clock_cod1, so the two feed the swing the same values.
anim::SwingInput pose_swing_input(const anim::LegsAnimFlags& legs, std::uint32_t flags_word,
                                  const PoseInputCod1& input) {
    anim::SwingInput swing;
    swing.mount_state = input.mount_state;
    swing.mount_yaw = input.mount_yaw;
    swing.legs = legs;
    swing.pitch = input.view_pitch;
    swing.yaw = input.view_yaw;
    swing.move_flags = flags_word;
    return swing;
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Member by member and bit for bit (a zero of the other sign or a NaN is
// another value); the sizes stop the build when a member is added and not
// compared.
static_assert(sizeof(anim::SwingState) == 20);
bool same_swing_state(const anim::SwingState& a, const anim::SwingState& b) {
    return same_bits(a.legs_yaw, b.legs_yaw) && same_bits(a.torso_yaw, b.torso_yaw) && same_bits(a.pitch, b.pitch) &&
           a.move_types == b.move_types && a.legs_swinging == b.legs_swinging &&
           a.torso_swinging == b.torso_swinging && a.pitch_swinging == b.pitch_swinging && a.holding == b.holding;
}

static_assert(sizeof(anim::LegsAnimFlags) == 12);
static_assert(sizeof(anim::SwingInput) == 36);
bool same_swing_input(const anim::SwingInput& a, const anim::SwingInput& b) {
    return a.mount_state == b.mount_state && same_bits(a.mount_yaw, b.mount_yaw) &&
           a.legs.move_types == b.legs.move_types && a.legs.pains == b.legs.pains && a.legs.strafe == b.legs.strafe &&
           same_bits(a.pitch, b.pitch) && same_bits(a.yaw, b.yaw) && same_bits(a.lean_yaw, b.lean_yaw) &&
           a.move_flags == b.move_flags;
}

}  // namespace

void advance_pose_clock_cod1(anim::SwingState& clock, const anim::LegsAnimFlags& legs,
                             std::uint32_t flags_word, const PoseInputCod1& input) {
    // A zero mask leaves the clock's earlier move types standing.
    if (legs.move_types != 0) clock.move_types = legs.move_types;
    anim::swing_body_angles(clock, anim::SWING_COD1, pose_swing_input(legs, flags_word, input),
                            static_cast<float>(POSE_FRAME_STEP_MS), input.swing_speed);
}

// Same step as the overload above, but it remembers a step that changed nothing and skips it while
// state, input and speed stay bit for bit the same. The swing config and frame step are constants,
// so they need no comparing.
void advance_pose_clock_cod1(anim::SwingState& clock, const anim::LegsAnimFlags& legs,
                             std::uint32_t flags_word, const PoseInputCod1& input,
                             std::optional<SwingRestCod1>& rest) {
    // Has to come before the comparison: a new mask changes the clock and so ends the rest.
    if (legs.move_types != 0) clock.move_types = legs.move_types;
    const anim::SwingInput swing = pose_swing_input(legs, flags_word, input);
    if (rest && same_swing_state(rest->state, clock) && same_swing_input(rest->input, swing) &&
        same_bits(rest->speed, input.swing_speed)) {
        return;
    }
    const anim::SwingState before = clock;
    anim::swing_body_angles(clock, anim::SWING_COD1, swing, static_cast<float>(POSE_FRAME_STEP_MS),
                            input.swing_speed);
    // The step gave its own starting state back, so repeating it with the same input would as
    // well. Any change drops the stored rest.
    if (same_swing_state(before, clock)) {
        rest = SwingRestCod1{clock, swing, input.swing_speed};
    } else {
        rest.reset();
    }
}

// Stamps start at 1, which leaves 0 free to mean that the clocks are not in a record. Relaxed
// order is enough because only the uniqueness of the number matters.
std::uint64_t next_pose_stamp_cod1() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

// True when the record holds the live clocks. A missing record, or one with another stamp, is an
// internal error, since the clocks would otherwise be read from the wrong place.
bool clocks_in_record(const PlayerPoseClocksCod1& clocks, const PoseRecordCod1* record) {
    if (clocks.in_record == 0) return false;
    if (record == nullptr || record->values_stamp != clocks.in_record)
        internal_error("pose clocks away from their record");
    return true;
}

}  // namespace

// The reference points into whichever struct holds the live clock, so it must not outlive that
// struct or be kept across a change of owner.
const anim::AnimClock& pose_legs_clock(const PlayerPoseClocksCod1& clocks, const PoseRecordCod1* record) {
    return clocks_in_record(clocks, record) ? record->legs_clock : clocks.legs;
}

const anim::AnimClock& pose_torso_clock(const PlayerPoseClocksCod1& clocks, const PoseRecordCod1* record) {
    return clocks_in_record(clocks, record) ? record->torso_clock : clocks.torso;
}

// Brings the clocks back from the record and clears the mark, after which the record can be
// restamped or dropped without losing them. Does nothing when they are already here.
void own_pose_clocks(PlayerPoseClocksCod1& clocks, const PoseRecordCod1* record) {
    if (!clocks_in_record(clocks, record)) return;
    clocks.legs = record->legs_clock;
    clocks.torso = record->torso_clock;
    clocks.in_record = 0;
}

// For a record that got a new stamp while it holds the clocks; with the old stamp kept, the next
// access would raise the internal error. The stamp is not checked here, so the caller must pass
// the record that holds them.
void restamp_pose_clocks(PlayerPoseClocksCod1& clocks, const PoseRecordCod1& record) {
    if (clocks.in_record != 0) clocks.in_record = record.values_stamp;
}

namespace {

// The rebuild with the clocks stepped in `legs` and `torso`, which are
// either `clocks`' own (the record then takes a copy of them) or the
// record's.
void build_pose_record(PoseRecordCod1& record, PlayerPoseClocksCod1& clocks, anim::AnimClock& legs,
                       anim::AnimClock& torso, const PoseInputCod1& input, bool& spawn_pending,
                       std::int32_t level_time, const anim::PlayerAnimScript* script) {
    // Every path below changes the values, the early returns included.
    record.values_stamp = next_pose_stamp_cod1();
    // Clocks stepped in the record stand there from here on, whatever
    // stops the rebuild.
    if (&legs == &record.legs_clock) clocks.in_record = record.values_stamp;
    static const PlayerAnimState no_anim;
    const PlayerAnimState& state = input.anim != nullptr ? *input.anim : no_anim;
    record.legs_anim = state.legs.wire();
    record.torso_anim = state.torso.wire();
    // Read and cleared in one go, so only the first rebuild after a spawn starts its clocks early.
    const bool spawned = std::exchange(spawn_pending, false);
    // The anims the legs clock plays in a vehicle before this frame steps it.
    std::vector<std::int32_t> active;
    if (script != nullptr && input.in_vehicle) {
        for (const anim::AnimSample& sample : anim::eval_anim_clock(legs, level_time))
            active.push_back(sample.anim);
    }
    if (script != nullptr) {
        const anim::AnimMoveInput move{input.seed, input.origin[0], input.origin[1], input.origin[2],
                                       pose_flags_word(input.ads, input.eflags, input.playing, input.dead)};
        const std::uint8_t mode = input.variant != 0 ? 1 : 0;
        // A fresh UO player's clocks start one frame early; the movement
        // sample is the frame's either way.
        const std::int32_t from = spawned ? level_time - POSE_FRAME_STEP_MS : level_time;
        anim::update_player_anims(legs, torso, *script, record.legs_anim, record.torso_anim, move, from,
                                  level_time, mode, clocks.stance_deadline_ms);
        record.legs_entry = anim::lookup_anim_name(*script, record.legs_anim);
    } else {
        // Without a script there is nothing to step: the clocks are made anew from the anim state
        // on each rebuild, and the empty legs entry lets the movetype name choose the mask below.
        legs = anim::new_anim_clock(record.legs_anim, static_cast<std::int32_t>(state.legs.start));
        torso = anim::new_anim_clock(record.torso_anim, static_cast<std::int32_t>(state.torso.start));
        record.legs_entry = {};
    }
    // The addresses tell whether the clocks were stepped in place; only clocks stepped outside the
    // record need copying into it.
    if (&legs != &record.legs_clock) record.legs_clock = legs;
    if (&torso != &record.torso_clock) record.torso_clock = torso;
    record.frame_step = POSE_FRAME_STEP_MS;
    record.vehicle_pose_kind = input.in_vehicle
                                   ? vehicle_pose_kind(input.vehicle_type, input.seat, input.has_weapon)
                                   : VehiclePoseKind::None;
    record.flags_word = pose_flags_word(input.ads, input.eflags, input.playing, input.dead);
    record.movetype_mask = pose_movetype_mask(input.movetype, record.legs_entry);
    // Needs the legs entry and flags word of this frame, so both are set above.
    advance_pose_clock_cod1(record.pose_clock, record.legs_entry, record.flags_word, input, clocks.swing_rest);
    record.leanf = input.leanf;
    record.vehicle_value = input.in_vehicle ? input.vehicle_value : 0.0f;
    record.vehicle_block_kind = !input.in_vehicle ? VehicleBlockKind::NoVehicle
                                : record.vehicle_pose_kind == VehiclePoseKind::JeepGunner
                                    ? VehicleBlockKind::Gunner
                                    : VehicleBlockKind::Seat;
    record.vehicle_seat = anim::TurretPoseInput{input.vehicle_type, input.seat, record.vehicle_value, 45.0f};
    if (input.variant != 0) {
        // The words are cleared only when the snapshot becomes set; while the variant stays
        // nonzero they are kept from rebuild to rebuild.
        if (!record.variant_snapshot.set) record.variant_snapshot.words = {};
        record.variant_snapshot.set = true;
    } else {
        record.variant_snapshot.set = false;
    }
    // Without a script the vehicle sets stay as the last rebuild left them.
    if (script == nullptr) return;
    std::optional<std::pair<std::uint64_t, anim::WeightedNodes>> resolved;
    // Outside a vehicle nothing is resolved, and the update below then turns the current set into
    // the fading one.
    if (record.vehicle_block_kind != VehicleBlockKind::NoVehicle)
        resolved = anim::resolve_player_anim(*script, record.legs_anim, record.vehicle_seat);
    reconcile_fading_vehicle_anims(record.vehicle_anims, active);
    update_vehicle_anim_set(record.vehicle_anims, resolved, level_time, *script);
}

}  // namespace

void build_player_pose_record_cod1(PoseRecordCod1& record, PlayerPoseClocksCod1& clocks,
                                   const PoseInputCod1& input, bool& spawn_pending, std::int32_t level_time,
                                   const anim::PlayerAnimScript* script) {
    // Must come before the rebuild, which gives the record a new stamp: a mark still holding the
    // old one would no longer match.
    own_pose_clocks(clocks, &record);
    build_pose_record(record, clocks, clocks.legs, clocks.torso, input, spawn_pending, level_time, script);
}

// Saves copying the clocks out and back on each frame. Afterwards the clocks in the player's
// struct are out of date, so read them through pose_legs_clock and pose_torso_clock, or call
// own_pose_clocks first.
void build_player_pose_record_in_place_cod1(PoseRecordCod1& record, PlayerPoseClocksCod1& clocks,
                                            const PoseInputCod1& input, bool& spawn_pending,
                                            std::int32_t level_time, const anim::PlayerAnimScript* script) {
    // The record's copy of the clocks is what this rebuild steps, so the
    // clocks move into it first unless the last rebuild left them there;
    // they stay there afterwards.
    if (!clocks_in_record(clocks, &record)) {
        record.legs_clock = clocks.legs;
        record.torso_clock = clocks.torso;
    }
    build_pose_record(record, clocks, record.legs_clock, record.torso_clock, input, spawn_pending, level_time,
                      script);
}

}  // namespace brov::game::cod1
