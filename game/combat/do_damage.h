#pragma once
// The CoD1/UO `doDamage` of a player or a UO vehicle. A vehicle takes the
// hit through its damage step and gets the "damage" (and "death")
// notifies; a player in the game gets `CodeCallback_PlayerDamage` of the
// callback file after the vehicle-occupant filter, with the hit location
// "none" and no direction when the point is the player's origin. Nothing is
// applied here; everything is queued on the script context. A target that
// is neither gets nothing. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/entity/table.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::combat {

void do_damage_cod1(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle target,
                    std::optional<entity::EntityHandle> inflictor, std::optional<entity::EntityHandle> attacker,
                    const math::Vec3& point, std::int32_t damage, std::int32_t dflags,
                    std::string_view means_of_death);

}  // namespace brov::game::combat
