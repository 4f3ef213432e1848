#pragma once
// The CoD4 radius damage, worked off as a stack of jobs in the CoD4 host
// state: players are hurt through the gametype's player damage callback, a
// script thread of its own, so each player hit queues that callback with
// host operation -3 after it and returns; the script host then calls the
// routine again to go on with the next target. A radius damage started from
// inside a callback pushes a newer job, which is finished first. What a
// blast does to each target is CoD4 combat's (`Cod4Services`). Main thread
// only.

#include <cstdint>
#include <string_view>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// The host operation that resumes the routine after a player callback.
inline constexpr std::uint32_t HOST_OP_COD4_RADIUS_DAMAGE = static_cast<std::uint32_t>(-3);
// The damage flags of a radius damage.
inline constexpr std::uint32_t RADIUS_DAMAGE_FLAGS = 5;

// Works on the newest job until it ends (the job is removed and the players'
// ignore flag cleared) or a player callback was queued. A skipped target
// (gone, not playing, ignored) is no error. A non-CoD4 host is an internal
// error.
void cod4_radius_damage_impl(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// The vehicle's "damage" notification (the damage, at least 1; the
// attacker; the unit direction, zero when it has no length; the point; the
// means of death; three empty strings; the flags) and, when the health falls
// to 0 or below, "death" with the attacker. The health does not go below
// -999. Empty when the handle names no vehicle or its definition leaves it
// unharmed.
std::vector<EntityNotification> cod4_vehicle_radius_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           entity::EntityHandle vehicle, const gsc::Value& attacker,
                                                           float amount, std::uint32_t flags,
                                                           std::string_view means_of_death, bool weapon_class_6,
                                                           const math::Vec3& direction, const math::Vec3& point);

}  // namespace brov::game::cod4
