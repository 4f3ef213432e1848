#pragma once
// The direction from a dying player to whoever killed it: the kill yaw of
// the death view, which the damage records of every game carry, and the
// small steps of it that a game's own kill reuses. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::script {

// An inflictor or attacker as the damage builtins pass it.
struct KillParty {
    enum class Tag : std::uint8_t { NonEntity = 0, Entity = 1, Absent = 2 };
    Tag tag = Tag::Absent;
    entity::EntityHandle handle{};

    static KillParty entity(entity::EntityHandle h) { return KillParty{Tag::Entity, h}; }
    static KillParty absent() { return KillParty{}; }
    static KillParty non_entity() { return KillParty{Tag::NonEntity, {}}; }
};

// Degrees from the victim to the attacker (else the inflictor), [0, 360)
// truncated; a party that is absent or the live victim itself does not
// count. Without one: the victim's own "angles" yaw truncated when it is
// live, else 0. A non-Vector "origin" or "angles" reads as zero.
std::int32_t yaw_towards_entity(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t victim,
                                KillParty inflictor, KillParty attacker);

// The script field `name` of `h` as a vector; a missing or non-Vector
// field reads as zero.
math::Vec3 kill_vector_field(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                             std::string_view name);

// The degrees of `p` seen from `q`, rounded to single; none when they share
// x and y (the yaw is then 0).
std::optional<float> kill_yaw_between(const math::Vec3& p, const math::Vec3& q);

// Truncation towards zero, saturated to the i32 range, NaN 0.
std::int32_t kill_yaw_int(double v);

}  // namespace brov::game::script
