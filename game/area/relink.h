#pragma once
// Relinking: after a change of an entity's model, origin, angles, bounds or
// contents, the entity's angles snap to whole degrees within 0.001, its
// absolute bounds and placement box follow from its shape, it is linked in
// the game host's area tree, and its collision model moves (or its placed
// model is rewritten) in the collision world. Also the contents setter, the
// removal of placed models, the link toggle of movers and the builtins
// `setcontents`, `solid` and `notsolid`.
//
// Stale handles and free slots make every operation a no-op. Main thread
// only; the placed models change under the collision world's write lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/area/area_tree.h"
#include "game/host_types/game_host_fwd.h"
#include "game/rules_profile.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::area {

struct EntityPlacement {
    math::Vec3 origin{};
    math::Vec3 angles{};
};

// Each component moves to the nearest whole degree (truncation of v + 0.5,
// or floor where the profile says) when within 0.001 of it.
math::Vec3 snap_angles(const RulesProfile& rules, const math::Vec3& angles);

// Without `position` the entity's `origin` and `angles` fields place it (a
// field that is no vector counts as the zero vector).
void relink_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number, std::uint32_t generation,
                   const std::optional<EntityPlacement>& position = std::nullopt);

// Sets the contents of a live entity (not shape None) in the slot and its
// area row without relinking it, and in its placed model.
void set_entity_contents(host::GameHost& host, std::uint32_t number, std::uint32_t generation, std::uint32_t contents);

// Drops the placed model of a live brush entity without a collision model.
void remove_placed_model(host::GameHost& host, std::uint32_t number, std::uint32_t generation);

// Unlinks a resting toggle mover, or relinks it; false (and nothing done)
// unless its mover record has the toggle set, no binary mover and state 2.
bool toggle_entity_link(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                        std::uint32_t generation);

struct PlacedModelValue {
    math::Vec3 origin{};
    math::Vec3 angles{};
    std::uint32_t contents = 0;
};
// Replaces the entity's placed models by `value`, or removes them.
void set_placed_model(world::CollisionWorld& world, std::uint32_t entity, const std::optional<PlacedModelValue>& value);
void set_placed_model_contents(world::CollisionWorld& world, std::uint32_t entity, std::uint32_t contents);

// The model map radius of `name` plus those of the entity's attachments; none
// for an empty name. Asking on another game's host is an internal error.
std::optional<float> model_radius_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                       std::uint32_t generation, std::string_view name);
// The link of a CoD4 client entity at `origin`; none without a present
// client record.
std::optional<AreaLinkParams> client_link_params_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      std::uint32_t number, std::uint32_t generation,
                                                      const math::Vec3& origin);

// Stores the solid flag and the contents it implies; "needs an entity
// receiver" or "no such entity" otherwise.
gsc::VmResult<gsc::Value> set_entity_solid(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           bool solid);

// Entity methods of every game.
gsc::VmResult<gsc::Value> builtin_setcontents(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_solid(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_notsolid(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);

}  // namespace brov::game::area
