#pragma once
// Triggers: the records spawning builds for trigger entities, the spawn-time
// set-up of a trigger from its map keys, the sound alias registration of
// hurt triggers, and the touch tests (box in brush model, upright capsules
// of two clients, the `istouching` builtin, an entity's shape against a box).
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/configstrings.h"
#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "game/trigger/trigger_record.h"
#include "world/collision/world.h"
#include "world/entity_text.h"

namespace brov::game::trigger {

// One brush as its side planes; a model as its brushes.
using BrushPlanes = std::vector<world::CollisionPlane>;
using ModelBrushPlanes = std::vector<BrushPlanes>;

// The CoD2 and CoD4 trigger classes (exact bytes); none for anything else.
std::optional<TriggerKind> classify_trigger_cod2(std::string_view classname);

// Each inserts a new record for the handle, replacing any record it had.
void insert_trigger(TriggerMap& map, entity::EntityHandle handle, const TriggerShape& shape, TriggerKind kind,
                    bool kind_flag, std::int32_t wait);
void insert_radius_trigger(TriggerMap& map, entity::EntityHandle handle, const TriggerShape& shape, std::int32_t wait,
                           float radius);
void insert_hurt_trigger(TriggerMap& map, entity::EntityHandle handle, const TriggerShape& shape,
                         std::uint32_t sound_index, std::int32_t spawnflags, float life);
void insert_damage_trigger(TriggerMap& map, entity::EntityHandle handle, const TriggerShape& shape,
                           const DamageTriggerData& damage);

// The 1-based position of the alias in the sound-alias range, registering it
// when new; 0 (and a warning) when the range cannot take it.
std::uint32_t register_sound_alias(engine::ConfigStringAllocator& alloc, engine::ConfigStrings& cs,
                                   std::string_view alias);

// Writes the integer 5 into the entity's "dmg" when it is absent, undefined
// or the integer 0.
void default_hurt_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

// The contents a trigger's link gives its entity.
std::uint32_t trigger_link_contents(TriggerKind kind, bool kind_flag, std::int32_t spawnflags,
                                    bool brush_model);

// What the trigger set-up needs of the level.
struct TriggerSpawnLevel {
    // The bounds of the map's inline models, in model order.
    std::span<const world::InlineModelBoxes> inline_models;
    // Registers a hurt trigger's sound (`register_sound_alias`).
    std::function<std::uint32_t(std::string_view)> register_sound;
};

// Builds and registers the record of a trigger entity of `kind`, sets its
// health or damage default and applies its link. Fails with "{} not
// specified for trigger_radius at ({})" for a radius or disk trigger that
// lacks a key, or with the failed health write of a damage trigger.
Status spawn_trigger(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle, TriggerKind kind,
                     bool kind_flag, std::string_view classname, const world::SpawnArgs& args,
                     const TriggerSpawnLevel& level);

// Whether the box (centre, half extents) touches a brush of the model placed
// at `origin` (not rotated).
bool box_touches_brush_model(const math::Vec3& centre, const math::Vec3& half, const math::Vec3& origin,
                             std::span<const BrushPlanes> brushes);

// Whether the upright capsules inscribed in two absolute boxes touch.
bool capsules_touch(const math::Vec3& a_mins, const math::Vec3& a_maxs, const math::Vec3& b_mins,
                    const math::Vec3& b_maxs);

bool entities_touching(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle a, entity::EntityHandle b);

// A shape of a trigger as the script host and the CoD4 level test it.
struct ShapeQuery {
    std::optional<std::uint32_t> model;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::optional<float> radius;
};
// `capsule_test` picks the client capsule test over the box test for brush
// models.
bool entity_shape_touches_box(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                              const ShapeQuery& shape, const math::Vec3& box_mins, const math::Vec3& box_maxs,
                              bool capsule_test);

// Entity method: 1 when the receiver touches the argument entity, else 0.
gsc::VmResult<gsc::Value> builtin_istouching(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                             std::span<const gsc::Value> args);

}  // namespace brov::game::trigger
