#pragma once
// The making of CoD4 grenades and rockets and a grenade's answer to an
// impact: the entity slot and its missile record (trajectories, launch
// delay, fuse, cooking, spin, a rocket's curvature and guidance values), the
// bounce by the surface's two factors, the slide, the stick and the rest,
// and the impact event in the record's own ring. Level times plus fixed
// offsets wrap in 32 bits as the game's own arithmetic does, so a level
// running near the top of the clock never overflows. Weapon values from zone
// data (NaN, infinities, huge numbers) convert without undefined behaviour.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cod4/weapon_move_params.h"
#include "game/cod4/host_state.h"
#include "game/cod4/missile.h"
#include "game/script/load.h"
#include "math/game_random.h"
#include "math/vec3.h"
#include "net/trajectory.h"

namespace brov::game::cod4 {

// The bounce flag of a grenade's entity flags and a rocket's flags.
inline constexpr std::uint32_t MISSILE_BOUNCE_FLAG_COD4 = 0x01000000;
inline constexpr std::uint32_t MISSILE_ROCKET_FLAG_COD4 = 0x400;
inline constexpr std::int32_t MISSILE_IMPACT_EVENT_COD4 = 44;
// A fuse that never ran, and the longest any missile flies.
inline constexpr std::int32_t MISSILE_IDLE_FUSE_MS_COD4 = 30000;
inline constexpr std::int32_t MISSILE_LONGEST_FUSE_MS_COD4 = 60000;

// What a shot hands to the rocket spawn.
struct RocketRequestCod4 {
    std::int32_t owner_kind = 0;
    std::uint32_t owner = 0;
    std::string owner_team;
    // The request values, carried into the record unchanged.
    std::uint8_t owner_override = 0;
    std::uint32_t override_owner = 0;
    std::uint32_t request_word = 0;
    bool has_target = false;
    entity::EntityHandle target{};
    math::Vec3 start{};
    // Need not be of unit length.
    math::Vec3 direction{};
    math::Vec3 added_velocity{};
    math::Vec3 target_offset{};
    // 1: add the grenade launch delay.
    std::uint32_t launch_delay = 0;
};

// `a` + `b` wrapped in 32 bits.
std::int32_t wrap_time_cod4(std::int32_t a, std::int64_t b);

// The launch delay of a missile of that speed: (speed × −35) / 600 + 85 in
// single precision, truncated, clamped to 20..50 ms.
std::int32_t missile_launch_delay_cod4(float speed);

// A trDelta component as the record stores it: truncated toward zero to a
// whole number, NaN 0, saturated at the 32-bit ends.
float missile_delta_component_cod4(float v);
math::Vec3 missile_delta_cod4(const math::Vec3& v);

// The spin of a rotating grenade of that pitch from four 31-bit draws: a
// linear angle trajectory from `now` whose pitch rate is ∓(320 − 480 r1/2³¹)
// and roll rate ∓(180 − 360 r3/2³¹), positive only when r2 (r4) is exactly
// 2³⁰.
net::Trajectory grenade_spin_cod4(float pitch, std::int32_t now, std::uint32_t r1, std::uint32_t r2,
                                  std::uint32_t r3, std::uint32_t r4);

// A grenade of `owner` at `start` with `velocity`: a new entity slot named
// "grenade" and its record (which the caller pushes), "grenade_fire" queued
// on a live owner. None when no slot is free.
std::optional<MissileRecordCod4> spawn_grenade_cod4(script::Level& level, std::uint32_t owner,
                                                    const math::Vec3& start, const math::Vec3& velocity,
                                                    std::uint32_t weapon_index,
                                                    const brov::cod4::WeaponMoveParamsCod4& weapon, bool may_rotate,
                                                    std::int32_t fuse_ms);

// A grenade thrown by hand (`launched` false) or from a launcher along the
// client's aim from its eye, the thrower's own velocity along the throw
// added; pushed onto the missile list. False when the client has no player
// state or no slot was free.
bool throw_grenade_cod4(script::Level& level, std::uint32_t client, std::uint32_t weapon_index,
                        const brov::cod4::WeaponMoveParamsCod4& weapon, bool launched);

// The rocket record of an entity the caller spawned, pushed onto the list;
// the entity is named "rocket".
void spawn_rocket_cod4(script::Level& level, entity::EntityHandle rocket, std::uint32_t weapon_index,
                       const brov::cod4::WeaponMoveParamsCod4& weapon, const RocketRequestCod4& request);

// A missile's answer to the trace of this frame's move: the bounce, slide,
// stick or rest, then the impact event. The surface type of the recorded
// event; 1 when it moves on with no event, 0 at rest without one.
std::uint32_t missile_impact_check_cod4(script::Level& level, MissileRecordCod4& missile,
                                        const MissileTraceCod4& trace,
                                        const brov::cod4::WeaponMoveParamsCod4& weapon);

// A copy of the record of that entity (number and generation), none when
// the list has none.
std::optional<MissileRecordCod4> find_missile_cod4(const HostState& state, entity::EntityHandle missile);

// Sets the entity's "classname"; nothing for a stale handle.
void set_missile_classname(script::Level& level, entity::EntityHandle missile, std::string_view name);

}  // namespace brov::game::cod4
