/*
 * Keeps the per-frame pose data of players and the animation fractions of vehicles. Time moves in
 * whole steps of POSE_FRAME_STEP_MS, and what is left over waits for a later call. Player events
 * pass from the player's ring to the entity through two cursors, one for the published parameter
 * and one for the copied ring. The pose record is built from the caller's input and from clocks
 * and a spawn flag that the caller must keep between frames, since both are updated here.
 */
#include "hosts/cod1/pose_record.h"

#include <algorithm>
#include <utility>

#include "game/anim/anim_step.h"
#include "game/anim/player_anim_lookup.h"
#include "hosts/cod1/player_anim.h"

namespace brov::hosts::cod1 {

namespace anim = game::anim;

namespace {

// 2^-150: at or below it a fraction that does not loop stops moving.
constexpr double FRACTION_FLOOR = 7.006492321624085e-46;
// About halfway between 1 and the float just below it, where a double starts to round to 1.0f.
constexpr double FRACTION_ONE = 0.99999997;

float stepped_fraction(const VehicleAnimTimeEntry& e, double step) {
    double f = static_cast<double>(e.fraction) + step;
    if (e.looping) {
        // Narrowed to float before wrapping, so a sum that rounds up to 1 wraps to 0 and the
        // result stays below 1. For example 0.95 + 0.1 = 1.05 wraps to 0.05.
        float r = static_cast<float>(f);
        while (r < 0.0f) r += 1.0f;
        while (r >= 1.0f) r -= 1.0f;
        return r;
    }
    f = std::min(f, 1.0);
    if (f >= FRACTION_ONE) return 1.0f;
    return static_cast<float>(f);
}

}  // namespace

// Moves the fraction by as many whole steps as fit since last_time. With last_time 1000 and time
// 1149 that is two steps, and last_time becomes 1100, so the other 49 ms count next time.
void step_anim_fraction(VehicleAnimTimeEntry& e, std::int32_t time) {
    const std::int32_t d = time - e.last_time;
    if (d >= POSE_FRAME_STEP_MS) {
        double step = static_cast<double>(e.speed_scale) * (static_cast<double>(e.rate) * 0.05);
        // Here the whole product is rounded in float arithmetic, which can differ in the last bits
        // from the double product above.
        if (e.single_precision) step = static_cast<float>(e.speed_scale * (e.rate * 0.05f));
        for (std::int32_t n = d / POSE_FRAME_STEP_MS; n > 0; --n) {
            const float next = stepped_fraction(e, step);
            // The value that reaches the floor is not stored: running backward from 0.02 by 0.05,
            // the fraction stays at 0.02.
            if (!e.looping && next <= FRACTION_FLOOR) break;
            // Once a step changes nothing, as at 1 or with a step of 0, further ones would not
            // either.
            if (next == e.fraction) break;
            e.fraction = next;
        }
    }
    // For a time before last_time the remainder is zero or negative, and without the check
    // last_time could move back and the same span be stepped twice.
    if (d > 0) e.last_time = time - d % POSE_FRAME_STEP_MS;
}

bool entity_event_skipped(std::int32_t code) {
    return (code >= 140 && code <= 143) || code == 175 || code == 176;
}

// The sequence carries into `wraps` after 256 events: 258 pushes read as 1 * 256 + 2.
std::uint32_t event_sequence(const game::movement::EventRing& ring) { return ring.wraps * 256u + ring.sequence; }

// Publishes at most one event parameter a call but copies all the waiting events at once, so the
// two cursors in `sync` can differ. entity_event is 0 when nothing waits.
void sync_player_entity_events_cod1(EntityEventSyncCod1& sync, const game::movement::EventRing& events,
                                    game::movement::EventRing& entity_ring, std::int32_t& entity_event) {
    const std::uint32_t sequence = event_sequence(events);
    if (sync.published < sequence) {
        // The ring holds four events, so a cursor five or more behind points at overwritten ones.
        // With six pending it jumps to index 2, the oldest still there.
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
        // Skipped codes are left out of the copy alone; their parameters are still published
        // above.
        if (!entity_event_skipped(code)) entity_ring.push(code, events.parms[i % 4]);
    }
    sync.copied = sequence;
}

// Bit 9 is aiming, and bit 0 is set when the player is both playing and dead. The entity flags are
// merged in as they are.
std::uint32_t pose_flags_word(bool ads, std::uint32_t eflags, bool playing, bool dead) {
    return (ads ? 1u << 9 : 0u) | eflags | (playing && dead ? 1u : 0u);
}

std::uint32_t pose_movetype_mask(std::string_view movetype, const anim::LegsAnimFlags& legs_entry) {
    // Move types named by the legs animation win over the player's own movement.
    if (legs_entry.move_types != 0) return legs_entry.move_types;
    return anim::movetype_bit(movetype);
}

std::uint8_t vehicle_pose_kind(std::uint8_t vehicle_type, std::int32_t seat, bool has_weapon) {
    if (vehicle_type != 1 || seat != 3) return 0;
    return has_weapon ? 2 : 1;
}

void build_player_pose_record_cod1(PoseRecordCod1& record, PlayerPoseClocksCod1& clocks, const PoseInputCod1& input,
                                   bool& spawn_pending, std::int32_t level_time, const anim::PlayerAnimScript* script) {
    // Static, so the reference below stays valid when the input has no animation state.
    static const PlayerAnimState no_anim;
    const PlayerAnimState& state = input.anim != nullptr ? *input.anim : no_anim;
    record.legs_anim = state.legs.wire();
    record.torso_anim = state.torso.wire();
    // Cleared whether or not there is a script, so a spawn seen without one is not replayed later.
    const bool spawned = std::exchange(spawn_pending, false);
    if (script != nullptr) {
        const anim::AnimMoveInput move{input.seed, input.origin[0], input.origin[1], input.origin[2],
                                       pose_flags_word(input.ads, input.eflags, input.playing, input.dead)};
        const std::uint8_t mode = input.variant != 0 ? 1 : 0;
        const auto step = [&](std::int32_t t) {
            anim::update_player_anims(clocks.legs, clocks.torso, *script, record.legs_anim, record.torso_anim, move,
                                      t, POSE_FRAME_STEP_MS, mode, clocks.stance_deadline_ms);
        };
        // A fresh spawn first steps the clocks one frame back: at level time 1000 they run at 950
        // and then at 1000.
        if (spawned) step(level_time - POSE_FRAME_STEP_MS);
        step(level_time);
        record.legs_entry = anim::lookup_anim_name(*script, record.legs_anim);
    } else {
        // With no script the clocks are rebuilt on each call from the start times of the two
        // parts.
        clocks.legs = anim::new_anim_clock(record.legs_anim, static_cast<std::int32_t>(state.legs.start));
        clocks.torso = anim::new_anim_clock(record.torso_anim, static_cast<std::int32_t>(state.torso.start));
        record.legs_entry = {};
    }
    record.legs_clock = clocks.legs;
    record.torso_clock = clocks.torso;
    record.frame_step = POSE_FRAME_STEP_MS;
    record.vehicle_pose_kind =
        input.in_vehicle ? vehicle_pose_kind(input.vehicle_type, input.seat, input.has_weapon) : 0;
    record.flags_word = pose_flags_word(input.ads, input.eflags, input.playing, input.dead);
    const std::string_view movetype =
        input.movetype < ANIM_MOVETYPE_NAMES.size() ? ANIM_MOVETYPE_NAMES[input.movetype] : std::string_view{};
    record.movetype_mask = pose_movetype_mask(movetype, record.legs_entry);
    record.leanf = input.leanf;
    if (input.variant != 0) {
        // The words are cleared when the variant first appears and kept while it stays, so the
        // flag must be tested before it is set.
        if (!record.variant_snapshot.set) record.variant_snapshot.words = {};
        record.variant_snapshot.set = true;
    } else {
        record.variant_snapshot.set = false;
    }
}

}  // namespace brov::hosts::cod1
