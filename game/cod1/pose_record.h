#pragma once
// The per-frame pose record of a CoD1/UO player: what the combat code poses
// the player's skeleton from for the bullet hit tests (the legs and torso
// clocks advanced to the frame, the anim wire values, the flags word, the
// movetype mask, the vehicle pose), rebuilt from the player's state once a
// frame; and the update of the entity-side event ring from the
// playerState's ring that goes with it.
//
// The clocks' arithmetic is the anim code's; this module keeps the
// per-player copies and their once-a-frame stepping.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "game/anim/anim_clock.h"
#include "game/anim/player_anim_lookup.h"
#include "game/anim/player_pose.h"
#include "game/cod1/player_anim_state.h"
#include "game/cod1/pmove.h"

namespace brov::game::cod1 {

struct PlayerModelKeyCod1;

inline constexpr std::int32_t POSE_FRAME_STEP_MS = 50;

// One time entry of a vehicle-seat anim blended into the pose.
struct VehicleAnimTimeEntry {
    std::int32_t last_time = 0;
    float fraction = 0.0f;
    float rate = 0.0f;
    float speed_scale = 1.0f;
    bool looping = false;
    bool single_precision = false;
};

// Advances the entry in whole 50 ms steps to `time`; the part of a step
// left over waits for the next call.
void step_anim_fraction(VehicleAnimTimeEntry& entry, std::int32_t time);

// One weight of a vehicle-seat anim set: it moves from `start` to `target`
// over `duration_ms` from the set's weight time (at once when the duration
// is not positive).
struct VehicleAnimWeightCod1 {
    std::uint64_t key = 0;  // the tree node
    float start = 0.0f;
    float target = 0.0f;
    float duration_ms = 0.0f;
};

// The vehicle-seat anims blended into the pose: the anim that drives the
// set, its weights and the time entries of the keys that weigh something.
struct VehicleAnimSetCod1 {
    std::uint64_t anim = 0;
    std::int32_t time = 0;          // of the last update
    std::int32_t weights_time = 0;  // when the weights were last set
    bool frozen = false;
    std::vector<VehicleAnimWeightCod1> weights;
    std::vector<std::pair<std::uint64_t, VehicleAnimTimeEntry>> times;
};

// The current set and the one fading out.
struct VehicleAnimSetsCod1 {
    std::optional<VehicleAnimSetCod1> current;
    std::optional<VehicleAnimSetCod1> fading;
};

// The weight `key` has in `set` at `now` (0 without an entry).
float vehicle_anim_weight(const VehicleAnimSetCod1& set, std::uint64_t key, std::int32_t now);

// Before the update: a fading set that is not frozen and whose anim is not
// among `active` (the anim numbers the legs clock plays) has its time
// entries stepped to its last update and loses those of keys that weigh
// nothing any more.
void reconcile_fading_vehicle_anims(VehicleAnimSetsCod1& sets, std::span<const std::int32_t> active);

// The update from the resolved anim (none: the current set fades and
// nothing plays): both sets step to `now`; a new anim makes the current
// set the fading one (a fading set of that anim comes back); the weights
// move toward the resolved ones over 100 ms and the keys the anim lost fade
// to 0; a new key the script has an anim for gets a time entry at 0.
void update_vehicle_anim_set(
    VehicleAnimSetsCod1& sets,
    const std::optional<std::pair<std::uint64_t, game::anim::WeightedNodes>>& resolved, std::int32_t now,
    const game::anim::PlayerAnimScript& script);

// How far the entity-side ring has followed the playerState's ring: the
// next event index to publish and the position copied up to.
struct EntityEventSyncCod1 {
    std::uint32_t published = 0;
    std::uint32_t copied = 0;
};

// The event codes the entity ring never gets.
bool entity_event_skipped(std::int32_t code);

// The playerState ring's full sequence: the carry word × 256 + the counter.
std::uint32_t event_sequence(const EventRing& ring);

// Publishes the next event parameter into `entity_event` (0 when nothing
// is behind; a lag of 5 or more jumps to the last four), then copies every
// event not copied yet into the entity's ring.
void sync_player_entity_events_cod1(EntityEventSyncCod1& sync, const EventRing& events,
                                    EventRing& entity_ring, std::int32_t& entity_event);

// The legs and torso clocks the frame keeps per player, with the stance
// deadline of the legs stepping.
// A swing of the body that left its angles as they were, with what fed it:
// the same angles fed the same again stay as they are, so a player at rest
// is not swung again.
struct SwingRestCod1 {
    game::anim::SwingState state;
    game::anim::SwingInput input;
    float speed = 0.0f;
};

// The legs and torso clocks stand where the last rebuild left them: the
// rebuild in place steps them inside its record, whose `legs_clock` and
// `torso_clock` are a copy of them, so while `in_record` is the stamp of
// that record they are that record's two clocks and `legs` and `torso` here
// are stale; the next rebuild in place then copies nothing. Read them through
// `pose_legs_clock` and `pose_torso_clock`, and take them back with
// `own_pose_clocks` before writing them outside a rebuild.
struct PlayerPoseClocksCod1 {
    game::anim::AnimClock legs;
    game::anim::AnimClock torso;
    std::int32_t stance_deadline_ms = 0;
    std::optional<SwingRestCod1> swing_rest;
    // 0: `legs` and `torso` are the clocks.
    std::uint64_t in_record = 0;
};

// The variant snapshot the later protocols keep beside the pose.
struct PoseVariantSnapshotCod1 {
    bool set = false;
    std::array<std::uint32_t, 24> words{};
};

// How a vehicle seat poses its occupant: only the jeep's seat 3 has a pose
// of its own, unarmed or as the gunner with a weapon.
enum class VehiclePoseKind : std::uint8_t { None = 0, JeepSeat = 1, JeepGunner = 2 };

// What the seat anims are resolved from: a seat's own anims, the jeep
// gunner's, or none outside vehicles.
enum class VehicleBlockKind : std::uint8_t { Seat = 0, Gunner = 1, NoVehicle = 2 };

// The pose record's plain values: copied as one block, since the record is
// copied into every hit pose several times a frame.
struct PoseRecordValuesCod1 {
    game::anim::AnimClock legs_clock;
    game::anim::AnimClock torso_clock;
    std::uint32_t legs_anim = 0;
    std::uint32_t torso_anim = 0;
    std::int32_t frame_step = POSE_FRAME_STEP_MS;
    VehiclePoseKind vehicle_pose_kind = VehiclePoseKind::None;
    game::anim::LegsAnimFlags legs_entry;
    std::uint32_t flags_word = 0;
    std::uint32_t movetype_mask = 0;
    float leanf = 0.0f;
    PoseVariantSnapshotCod1 variant_snapshot;
    // The seat's value of the client's vehicle record; 0 outside vehicles.
    float vehicle_value = 0.0f;
    game::anim::TurretPoseInput vehicle_seat;
    VehicleBlockKind vehicle_block_kind = VehicleBlockKind::NoVehicle;
    // The torso height and pitches as other clients see them.
    float torso_height = 0.0f;
    float torso_pitch = 0.0f;
    float waist_pitch = 0.0f;
    // The body's swing toward the view (legs yaw, torso yaw and pitch),
    // advanced one frame step each rebuild.
    game::anim::SwingState pose_clock;
};
static_assert(std::is_trivially_copyable_v<PoseRecordValuesCod1>);

// The pose record (rebuilt every frame).
struct PoseRecordCod1 : PoseRecordValuesCod1 {
    std::shared_ptr<const PlayerModelKeyCod1> model_key;
    VehicleAnimSetsCod1 vehicle_anims;
    // Names the plain values and the vehicle anim sets the record holds:
    // each change of them in place (a rebuild, the torso lerp written over
    // one) takes a new stamp from `next_pose_stamp_cod1`, and a copy takes
    // the stamp with them. Two records with one stamp other than 0 hold the
    // same plain values and sets, so a hit pose copied from the player's
    // record and not rebuilt since needs no copy again. 0: a record of no
    // rebuild, never taken as equal. The model key is not named by it.
    std::uint64_t values_stamp = 0;
};

// A stamp no record has had in this process; never 0.
std::uint64_t next_pose_stamp_cod1();

// The aim-down-sight flag << 9 | eFlags, with the dead flag as bit 0 in
// the playing state.
std::uint32_t pose_flags_word(bool ads, std::uint32_t eflags, bool playing, bool dead);

// 2 << n for the movetype's place in the pose code's 17 names (0 for no
// such name), replaced by the legs entry's movement bits when it has any.
std::uint32_t pose_movetype_mask(std::string_view movetype, const game::anim::LegsAnimFlags& legs_entry);
// The same mask for the movetype's number in the anim code's list of names;
// a number past the list stands for no name.
std::uint32_t pose_movetype_mask(std::uint8_t movetype, const game::anim::LegsAnimFlags& legs_entry);

// The jeep's seat 3 poses its occupant; every other seat has no pose.
VehiclePoseKind vehicle_pose_kind(std::uint8_t vehicle_type, std::int32_t seat, bool has_weapon);

// What one rebuild reads of the player.
struct PoseInputCod1 {
    const PlayerAnimState* anim = nullptr;
    bool ads = false;
    std::uint32_t eflags = 0;
    bool playing = false;
    bool dead = false;
    std::uint8_t movetype = 0;
    float leanf = 0.0f;
    std::uint8_t variant = 0;
    std::int32_t seed = 0;  // the frame value
    math::Vec3 origin{};
    // A vehicle seat: the vehicle type and seat, and whether a weapon is held.
    bool in_vehicle = false;
    std::uint8_t vehicle_type = 0;
    std::int32_t seat = 0;
    bool has_weapon = false;
    float vehicle_value = 0.0f;
    // The view the body swings toward (pitch, yaw in degrees), the swing
    // speed (`bg_swingSpeed`), and the turret mount: its state (0 none) and
    // yaw.
    float view_pitch = 0.0f;
    float view_yaw = 0.0f;
    float swing_speed = 0.0f;
    std::int32_t mount_state = 0;
    float mount_yaw = 0.0f;
};

// The pose clock one frame step on: the legs anim's movement types kept
// when it has any, then the body swung toward the view at the swing speed
// with the flags word's turret and mount bits.
void advance_pose_clock_cod1(game::anim::SwingState& clock, const game::anim::LegsAnimFlags& legs,
                             std::uint32_t flags_word, const PoseInputCod1& input);
// The same step, passed by when `rest` holds the clock and the step's input
// bit for bit; `rest` then keeps the step when it left the clock as it was,
// and nothing otherwise.
void advance_pose_clock_cod1(game::anim::SwingState& clock, const game::anim::LegsAnimFlags& legs,
                             std::uint32_t flags_word, const PoseInputCod1& input,
                             std::optional<SwingRestCod1>& rest);

// The clocks of `clocks`, given the record the rebuilds made them in (null:
// none). Clocks that stand in a record other than `record` are the internal
// error "pose clocks away from their record".
const game::anim::AnimClock& pose_legs_clock(const PlayerPoseClocksCod1& clocks, const PoseRecordCod1* record);
const game::anim::AnimClock& pose_torso_clock(const PlayerPoseClocksCod1& clocks, const PoseRecordCod1* record);
// The clocks copied back into `clocks` when they stand in `record`, so that
// they can be written there.
void own_pose_clocks(PlayerPoseClocksCod1& clocks, const PoseRecordCod1* record);
// After `record`'s stamp changed once more without its clocks changing.
void restamp_pose_clocks(PlayerPoseClocksCod1& clocks, const PoseRecordCod1& record);

// Rebuilds the pose record from the player's anim state at the level time:
// the clocks stepped (from 50 ms earlier, once, when `spawn_pending` is set,
// which is cleared), the wire values, flags word, movetype mask, the
// vehicle block, the variant snapshot and, with a script, the vehicle-seat
// anim set. Without a script the clocks restart on their anims at the
// parts' start times. The torso lerp and the model key are the caller's.
void build_player_pose_record_cod1(PoseRecordCod1& record, PlayerPoseClocksCod1& clocks,
                                   const PoseInputCod1& input, bool& spawn_pending, std::int32_t level_time,
                                   const game::anim::PlayerAnimScript* script);
// The same rebuild for clocks that travel with this record alone (a
// player's own): the clocks are stepped inside the record and stay there
// (`in_record`), so neither side copies them.
void build_player_pose_record_in_place_cod1(PoseRecordCod1& record, PlayerPoseClocksCod1& clocks,
                                            const PoseInputCod1& input, bool& spawn_pending,
                                            std::int32_t level_time, const game::anim::PlayerAnimScript* script);

}  // namespace brov::game::cod1
