#pragma once
// CoD2 and CoD4 corpses: a body-queue body that `cloneplayer` made falls
// from where the player was, moving on with the player's velocity (its
// horizontal parts held to a maximum), slides with the root motion of its
// death animation, settles on the ground tilted to the slope and is removed
// when it lands in a volume that forbids corpses. A corpse is a body-queue
// record (its net state, what the clients see) with the corpse pass's own
// motion record beside it (animation state, where it is now, its box), kept
// per slot by the frame that runs the pass. The CoD2 frame runs
// `cod2_corpse_frame`; the CoD4 frame runs `corpse_think_cod4` per corpse
// and reads the hit and legs lists. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "game/bodies/body_queue.h"
#include "game/wire/entity_state.h"
#include "math/vec3.h"
#include "net/codec.h"
#include "world/collision/clip_world.h"
#include "world/collision/world.h"
#include "world/entity_numbers.h"
#include "world/xanim.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game {

// The corpse pass's part of a body-queue slot.
struct CorpseMotion {
    // 0 idle, 1 playing `anim_index` (its low 9 bits name the player
    // animation) at `anim_fraction` (0 to 1), 2 removed.
    std::uint32_t anim_state = 0;
    std::uint32_t anim_index = 0;
    float anim_fraction = 0.0f;
    math::Vec3 origin{};
    // The upper corner of the box; the lower one is always (-15, -15, 0).
    math::Vec3 maxs{15.0f, 15.0f, 30.0f};
    // Carried with the entity number into the corpse hit list.
    std::uint32_t second_number = 0;
};
using CorpseMotions = std::array<CorpseMotion, bodies::BODY_SLOTS>;

// One corpse: its body and its motion.
struct CorpseRecord {
    bodies::BodyRecord& body;
    CorpseMotion& motion;
};

// The trajectory a corpse falls and rests with, and the CoD4 pair taken by
// a corpse whose type is 9, 10 or 11.
inline constexpr std::int32_t CORPSE_FALL_TRAJECTORY = 5;
inline constexpr std::int32_t CORPSE_REST_TRAJECTORY = 1;
inline constexpr std::int32_t CORPSE_FALL_TRAJECTORY_ALT = 10;
inline constexpr std::int32_t CORPSE_REST_TRAJECTORY_ALT = 11;
// The ground entity number of a corpse come to rest, as the signed state field
// holds it.
inline constexpr std::int32_t CORPSE_WORLD_GROUND = static_cast<std::int32_t>(world::ENTITY_NUM_WORLD);
inline constexpr math::Vec3 CORPSE_MINS{-15.0f, -15.0f, 0.0f};
inline constexpr math::Vec3 CORPSE_MAXS_COD2{15.0f, 15.0f, 30.0f};
inline constexpr std::uint32_t CORPSE_TRACE_MASK = 0x10001u;
inline constexpr std::uint32_t NO_CORPSE_CONTENTS = 0x80000000u;
inline constexpr std::uint32_t CORPSE_HIT_FLAG = 0x80000u;
inline constexpr std::uint32_t CORPSE_REMOVED = 2;

// Starts a corpse's movement in its body state: "pos.trType" `tr_type`,
// "pos.trTime" `tr_time`, "pos.trBase" `origin`, "pos.trDelta" `velocity`
// with x and y each at most `max_speed` (no lower limit, z unchanged; a NaN
// maximum leaves them as they are, a NaN part becomes the maximum), and
// "groundEntityNum" 1023. Rows the table lacks are skipped.
void set_corpse_trajectory_fields(bodies::BodyRecord& record, const math::Vec3& origin, const math::Vec3& velocity,
                                  std::int32_t tr_time, float max_speed, std::int32_t tr_type,
                                  net::NetFieldTable table);
// The same, the motion then idle at `origin` with the box `maxs`.
void set_corpse_trajectory_fields(CorpseRecord record, const math::Vec3& origin, const math::Vec3& velocity,
                                  std::int32_t tr_time, float max_speed, std::int32_t tr_type,
                                  const math::Vec3& maxs, net::NetFieldTable table);

// "pos.trType" `tr_type`, "pos.trTime" 0, "pos.trBase" `point`, "pos.trDelta"
// zero.
void set_state_stationary_pos(wire::NetfieldValues& values, net::NetFieldTable table, std::int32_t tr_type,
                              const math::Vec3& point);

// The three fields "{name}[0]" to "{name}[2]" as floats; a row the table
// lacks is skipped on writing and reads as 0.
void write_state_vec3(wire::NetfieldValues& values, net::NetFieldTable table, std::string_view name,
                      const math::Vec3& v);
math::Vec3 read_state_vec3(const wire::NetfieldValues& values, net::NetFieldTable table, std::string_view name);

// The root motion of an animation between two fractions, turned by its yaw
// at the second; zero without a delta track.
math::Vec3 anim_root_delta(const world::XAnimV14& anim, float from, float to);

// One corpse step at level time `now` with the root motion of this frame:
// the fall, or the slide when the motion is longer than 1; true when the
// corpse landed in a no-corpse volume and is to be removed. A removed corpse
// does nothing.
bool corpse_think_cod2(const world::CollisionWorld& world, CorpseRecord record, std::int32_t now,
                       const math::Vec3& root_delta, net::NetFieldTable table);
// The same through the CoD4 clip map: walkable marking, the CoD4 trajectory
// numbers, a retry from 32 units up when the fall ends all solid, and the
// world as the ground.
bool corpse_think_cod4(const world::ClipWorld& clip, CorpseRecord record, std::int32_t now,
                       const math::Vec3& root_delta, net::NetFieldTable table);

// What the CoD2 corpse pass reads of its frame. `animation` finds the
// player animation of an anim index (none when the CoD2 player animation
// set is not loaded, or the animation does not load).
struct Cod2CorpseFrame {
    bodies::BodyQueue& bodies;
    CorpseMotions& motions;
    const world::CollisionWorld& world;
    net::NetFieldTable table;
    std::int32_t now = 0;
    std::int32_t step_ms = 0;
    std::function<std::shared_ptr<const world::XAnimV14>(std::uint32_t anim_index)> animation;
};

// The CoD2 corpse pass: each corpse advances its death animation and steps;
// the legs animation of the net state starts playing when it changed. The
// records of removed corpses are emptied (their motions reset); their entity
// numbers are returned for the frame to free.
std::vector<std::uint32_t> cod2_corpse_frame(Cod2CorpseFrame& frame);

// What a CoD2 level keeps for its corpse pass: the motions by body slot and
// the level time of the last pass.
struct Cod2LevelCorpses {
    CorpseMotions motions{};
    std::optional<std::int32_t> last_pass;
};

// The CoD2 frame's corpse step on a level at level time `now`: the pass over
// the level's body queue with the frame length since the last pass (0 on
// the first), then the entities of the removed corpses freed. Nothing runs
// without a collision world or a CoD2 field table; the death animations
// are found through `animation` (empty: none).
std::vector<std::uint32_t> run_level_cod2_corpses(
    host::GameHost& host, Cod2LevelCorpses& corpses, const world::CollisionWorld* world, std::int32_t now,
    const std::function<std::shared_ptr<const world::XAnimV14>(std::uint32_t anim_index)>& animation = {});

struct CorpseHitData {
    math::Vec3 origin{};
    math::Vec3 angles{};
    std::int32_t legs_anim = 0;
    std::int32_t torso_anim = 0;
    std::int32_t eflags = 0;
    std::int32_t client_num = 0;
};

struct CorpseHit {
    std::uint32_t number = 0;
    std::uint32_t second_number = 0;
    CorpseHitData data;
    math::Vec3 maxs{};
};

// None for a removed corpse.
std::optional<CorpseHitData> corpse_hit_data(const bodies::BodyRecord& body, const CorpseMotion& motion,
                                             net::NetFieldTable table);
// The corpses bullets can hit: used, not removed, eFlags bit 0x80000 set.
std::vector<CorpseHit> corpse_hit_list(const bodies::BodyQueue& bodies, const CorpseMotions& motions,
                                       net::NetFieldTable table);
// (entity number, legsAnim) of every used corpse not removed.
std::vector<std::pair<std::uint32_t, std::int32_t>> collect_corpse_legs_anims(const bodies::BodyQueue& bodies,
                                                                              const CorpseMotions& motions,
                                                                              net::NetFieldTable table);
// The entity numbers of the used records, in slot order.
std::vector<std::uint32_t> collect_corpse_numbers(const bodies::BodyQueue& bodies);

}  // namespace brov::game
