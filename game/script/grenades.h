#pragma once
// What a CoD1-family player's grenade throw and artillery call leave in the
// world. The client think has already decided that the weapon fires and
// where; these routines launch the grenade as a missile and give it its
// explosion kind and, for a weapon that can be shot, its arming window, or
// spawn a strike's marker entity, append the `ArtilleryStrike` the weapon
// describes and tell the calling player "artillery" with the target point.
//
// Spawns run on throwaway script contexts: nothing they queue reaches a
// script. Failures are logged under `brov_server::game::script` and lose the
// grenade or the barrage; the caller is not told. Main thread only, inside
// the client think, which passes its frame time minus 50 as `t`.

#include <cstdint>

#include "game/combat/temp_entities.h"
#include "game/entity/table.h"
#include "game/script/load.h"
#include "gsc/value.h"
#include "gsc/vm/vm.h"
#include "math/vec3.h"

namespace brov::game::script {

// The arming window of a grenade that can be shot: its fuse is cut to this
// many ms past the throw and the rest held.
inline constexpr std::int32_t GRENADE_ARMING_MS = 500;
inline constexpr std::uint8_t MISSILE_FUSE_HELD = 0x10;
// The contents and the box (relative to the grenade, before the widening by
// 1 on every side) a shootable grenade is linked with.
inline constexpr std::uint32_t SHOOTABLE_GRENADE_CONTENTS = 0x2000;
inline constexpr float SHOOTABLE_GRENADE_HALF_WIDTH = 6.0f;
inline constexpr float SHOOTABLE_GRENADE_HEIGHT = 6.0f;

// `launch_grenade` of the missile services on a throwaway context.
gsc::VmResult<entity::EntityHandle> launch_grenade_in_throwaway_context(
    Level& level, const combat::GrenadeLaunch& launch,
    combat::MissileServices& missiles = combat::default_missile_services());

// Launches the grenade, stores the weapon's explosion kind in its missile
// record (0 without a definition for the weapon index) and, for a
// "takeDamage" weapon whose grenade would explode later than t + 500, holds
// the fuse: flag 0x10, the old explode time held with its three bytes 1, the
// explode time t + 500, and an area link of contents 0x2000 over the box
// (-6, -6, 0) to (6, 6, 6) widened by 1, around the record's position. A
// failed launch warns "the grenade client {} threw was not spawned: {}".
void throw_grenade_cod1(Level& level, std::uint64_t client, std::uint8_t weapon, std::int32_t model_index,
                        const math::Vec3& start, const math::Vec3& velocity, const math::Vec3& thrower_velocity,
                        std::int32_t fuse, std::int32_t t,
                        combat::MissileServices& missiles = combat::default_missile_services());

// Spawns a plain entity on a throwaway context and writes its "classname"
// (String "rocket") and "origin" (the target) cells directly, without a
// setter or a link; a name the entity fields lack is skipped.
gsc::VmResult<entity::EntityHandle> spawn_rocket_marker(level::LevelState& state, gsc::vm::Vm& vm,
                                                        const math::Vec3& target);

// A weapon index with no definition does nothing and logs nothing.
// Otherwise spawns the marker (a failure warns "the barrage client {} called
// was not spawned: {}"), appends the strike the weapon file describes, and
// delivers "artillery" with the target to the caller's entity at once when
// that is a live client entity.
void call_artillery_cod1(Level& level, std::uint64_t client, std::uint8_t weapon, const math::Vec3& target,
                         std::int32_t t);

}  // namespace brov::game::script
