/*
 * Finds the damage triggers a segment crosses, queues their "damage" notify and decides whether
 * they fire. notify_damage_trigger narrows the candidates with the area tree, tests the exact
 * shape and then hands each hit to damage_trigger_touch; damage aimed at a trigger enters at
 * damage_trigger_hit_at and skips the geometry. Both ways share the trigger records, the "health"
 * field and the entity's next_think, which carry accumulated damage and the re-arm wait from one
 * hit to the next. The filters run before anything is changed, so a refused hit leaves no think or
 * touch record behind.
 */
#include "game/script/damage_triggers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "game/area/area_tree.h"
#include "game/combat/combat_tables.h"
#include "game/damage/damage_trigger.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/touch.h"
#include "game/traces/shapes.h"
#include "world/collision/clip.h"

namespace brov::game::script {

namespace {

using entity::EntityHandle;
using math::Vec3;
using trigger::TriggerKind;

// Contents mask for the area query; a trigger entity needs this bit in its contents to be found by
// a segment.
constexpr std::uint32_t DAMAGE_TRIGGER_CONTENTS = 0x400000u;
// 64 bits wide so that subtracting a very negative script "health" from it cannot overflow.
constexpr std::int64_t FULL_HEALTH = 32000;

// CoD2's list; CoD4 keeps its own, which the filter does not know.
constexpr std::array<std::string_view, 16> MEANS_OF_DEATH_COD2 = {
    "MOD_UNKNOWN",    "MOD_PISTOL_BULLET",     "MOD_RIFLE_BULLET", "MOD_GRENADE",  "MOD_GRENADE_SPLASH",
    "MOD_PROJECTILE", "MOD_PROJECTILE_SPLASH", "MOD_MELEE",        "MOD_HEAD_SHOT", "MOD_CRUSH",
    "MOD_TELEFRAG",   "MOD_FALLING",           "MOD_SUICIDE",      "MOD_TRIGGER_HURT", "MOD_EXPLOSIVE",
    "MOD_IMPACT",
};

// One filter bit and the means of death it refuses. `names` is a view of a backing array that
// lives as long as the table it is written in, so a row should stay part of a namespace-scope
// table.
struct FilterRow {
    std::uint32_t bit;
    std::initializer_list<std::string_view> names;
};

// A set spawnflags bit refuses the names in its row. A name may stand in several rows, so
// MOD_GRENADE is refused by 0x4 as well as by 0x8. Names that a game's list lacks simply never
// match, and a bit without a row, such as 0x80, refuses nothing.
const std::array<FilterRow, 8> BASE_FILTER = {{
    {0x1, {"MOD_PISTOL_BULLET"}},
    {0x2, {"MOD_RIFLE_BULLET"}},
    {0x4, {"MOD_GRENADE", "MOD_GRENADE_SPLASH", "MOD_PROJECTILE", "MOD_PROJECTILE_SPLASH"}},
    {0x8,
     {"MOD_GRENADE", "MOD_GRENADE_SPLASH", "MOD_PROJECTILE", "MOD_PROJECTILE_SPLASH", "MOD_MORTAR",
      "MOD_MORTAR_SPLASH", "MOD_DYNAMITE", "MOD_DYNAMITE_SPLASH", "MOD_AIRSTRIKE", "MOD_EXPLOSIVE"}},
    {0x10, {"MOD_GRENADE_SPLASH", "MOD_PROJECTILE_SPLASH", "MOD_MORTAR_SPLASH", "MOD_DYNAMITE_SPLASH"}},
    {0x20, {"MOD_MELEE"}},
    {0x40, {"MOD_LAVA"}},
    {0x100,
     {"MOD_UNKNOWN", "MOD_KICKED", "MOD_GRABBER", "MOD_WATER", "MOD_SLIME", "MOD_CRUSH", "MOD_TELEFRAG",
      "MOD_FALLING", "MOD_SUICIDE", "MOD_TRIGGER_HURT"}},
}};

// Differs from the base table in more than the artillery names: there is no 0x40 row, so that bit
// has no effect here, and the 0x100 row is shorter.
const std::array<FilterRow, 7> UO_FILTER = {{
    {0x1, {"MOD_PISTOL_BULLET"}},
    {0x2, {"MOD_RIFLE_BULLET"}},
    {0x4,
     {"MOD_GRENADE", "MOD_GRENADE_SPLASH", "MOD_PROJECTILE", "MOD_PROJECTILE_SPLASH", "MOD_ARTILLERY",
      "MOD_ARTILLERY_SPLASH"}},
    {0x8,
     {"MOD_GRENADE", "MOD_GRENADE_SPLASH", "MOD_PROJECTILE", "MOD_PROJECTILE_SPLASH", "MOD_MORTAR",
      "MOD_MORTAR_SPLASH", "MOD_DYNAMITE", "MOD_DYNAMITE_SPLASH", "MOD_ARTILLERY", "MOD_ARTILLERY_SPLASH",
      "MOD_EXPLOSIVE"}},
    {0x10,
     {"MOD_GRENADE_SPLASH", "MOD_PROJECTILE_SPLASH", "MOD_MORTAR_SPLASH", "MOD_DYNAMITE_SPLASH",
      "MOD_ARTILLERY_SPLASH"}},
    {0x20, {"MOD_MELEE"}},
    {0x100,
     {"MOD_UNKNOWN", "MOD_WATER", "MOD_CRUSH", "MOD_TELEFRAG", "MOD_FALLING", "MOD_SUICIDE", "MOD_TRIGGER_HURT"}},
}};

// Reads the same rule that means_of_death_names switches on, so the filter table and the name list
// change together.
bool uo_tables(const level::LevelState& state) {
    return state.rules().means_of_death == MeansOfDeathNames::UnitedOffensive;
}

// A damage trigger's record; null for anything else, also for a record
// whose grenade touch is refused.
const trigger::TriggerRecord* damage_record(const level::LevelState& state, EntityHandle h) {
    // A non-null result also promises that `damage` is set, which lets callers dereference it
    // without a test of their own.
    const trigger::TriggerRecord* r = trigger_record(state, h);
    if (r == nullptr || r->kind != TriggerKind::Damage || !r->damage) return nullptr;
    return r->damage->grenade_touch_damage != trigger::GrenadeTouch::Refused ? r : nullptr;
}

// Casting a float outside the int range is undefined behavior, so NaN becomes 0 and large values
// are clamped first. The upper test uses >= because 2147483648.0f is exactly 2^31, one more than
// the largest int. Otherwise the fraction is dropped: -1.9 gives -1.
std::int32_t to_int_toward_zero(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The grouping fixes the order of the float additions; another order can round differently and
// move a borderline hit.
float f32_dot(const Vec3& a, const Vec3& n) { return (a[0] * n[0] + a[1] * n[1]) + a[2] * n[2]; }

// Whether the segment (relative to the brush model's origin) crosses the
// brush; a start inside counts.
bool brush_crossed(const Vec3& s, const Vec3& e, std::span<const world::CollisionPlane> planes) {
    // Clips the segment against planes whose normals point out of the brush. `enter` is the last
    // fraction at which it passes to the inner side of a plane, `leave` the first at which it
    // passes out. For x from -100 to 100 and a brush from -16 to 16, enter is 84 / 200 = 0.42 and
    // leave is 116 / 200 = 0.58, so it crosses.
    float enter = 0.0f;
    float leave = 1.0f;
    bool started_outside = false;
    for (const world::CollisionPlane& p : planes) {
        const float a = f32_dot(s, p.normal) - p.dist;
        const float b = f32_dot(e, p.normal) - p.dist;
        if (a > 0.0f) {
            // Both ends in front of one plane means a convex brush cannot be reached. An end
            // exactly on the plane is a miss too, and past this line a - b is above zero.
            if (b >= 0.0f) return false;
            started_outside = true;
            const float t = a / (a - b);
            if (t > enter) enter = t;
        } else if (b > 0.0f) {
            // Here a <= 0 and b > 0, so the divisor is never zero and t lies between 0 and 1.
            const float t = a / (a - b);
            if (t < leave) leave = t;
        }
    }
    // A start behind all planes is a hit wherever the segment ends. From outside, the segment must
    // spend some length in the brush: enter equal to leave, a mere touch of an edge, is a miss.
    return !(started_outside && leave <= enter);
}

bool segment_hits_trigger(level::LevelState& state, const trigger::TriggerRecord& record, EntityHandle t,
                          const Vec3& origin, const Vec3& start, const Vec3& end) {
    const std::uint32_t model = record.shape.model;
    // The planes are relative to the model's origin, so the segment is moved there instead of the
    // planes being moved to the world. A nonzero model with no plane list falls through to the box
    // test at the end.
    if (record.shape.brush_model != 0 && model != 0 && model < state.geometry.brush_plane_lists.size() &&
        !state.geometry.brush_plane_lists[model].empty()) {
        const Vec3 s{start[0] - origin[0], start[1] - origin[1], start[2] - origin[2]};
        const Vec3 e{end[0] - origin[0], end[1] - origin[1], end[2] - origin[2]};
        const auto& brushes = state.geometry.brush_plane_lists[model];
        return std::any_of(brushes.begin(), brushes.end(), [&](const auto& planes) { return brush_crossed(s, e, planes); });
    }
    // Model 0 has no plane list to use, so the entity's placed copy in the collision world is
    // tested, with a mask that accepts any contents bit. Without a collision world this is a miss.
    if (record.shape.brush_model != 0 && model == 0) {
        return state.geometry.collision_world != nullptr &&
               segment_hits_placed_model(*state.geometry.collision_world, t.number, start, end, 0xFFFFFFFFu);
    }
    const Vec3 lo{record.shape.mins[0] + origin[0], record.shape.mins[1] + origin[1], record.shape.mins[2] + origin[2]};
    const Vec3 hi{record.shape.maxs[0] + origin[0], record.shape.maxs[1] + origin[1], record.shape.maxs[2] + origin[2]};
    return host::intersect_ray_box(start, end, lo, hi).has_value();
}

// A missing or non-vector "origin" counts as (0, 0, 0), which leaves the trigger's shape where its
// own coordinates put it.
Vec3 origin_of(level::LevelState& state, gsc::vm::ScriptCtx& ctx, EntityHandle h) {
    const std::optional<gsc::Value> v =
        fields::read_script_field(state, ctx, h.number, h.generation, ctx.atoms().intern_atom("origin"));
    return v && v->kind() == gsc::ValueKind::Vector ? v->as_vector() : Vec3{};
}

// The codes are compared with the trigger's `team`. 0 stands for text that is no known team, and
// the caller lets such an attacker through; a spectator has code 3 and is therefore refused by a
// trigger of team 1 or 2.
std::uint32_t team_code(std::string_view text) {
    if (text == "axis") return 1;
    if (text == "allies") return 2;
    if (text == "spectator") return 3;
    return 0;
}

}  // namespace

// An empty list switches the means-of-death filter off: means_of_death_position then gives 0,
// which is already past the end, and damage_trigger_mod_allowed passes it.
std::span<const std::string_view> means_of_death_names(const level::LevelState& state) {
    switch (state.rules().means_of_death) {
    case MeansOfDeathNames::Cod1: return combat::MEANS_OF_DEATH_COD1;
    case MeansOfDeathNames::UnitedOffensive: return combat::MEANS_OF_DEATH_UO;
    case MeansOfDeathNames::Cod2: return MEANS_OF_DEATH_COD2;
    case MeansOfDeathNames::None: break;
    }
    return {};
}

std::int32_t means_of_death_position(const level::LevelState& state, std::string_view means_of_death) {
    const std::span<const std::string_view> names = means_of_death_names(state);
    const auto it = std::find(names.begin(), names.end(), means_of_death);
    return it == names.end() ? 0 : static_cast<std::int32_t>(it - names.begin());
}

// One matching row is enough to refuse. With spawnflags 0x9 and MOD_DYNAMITE, row 0x1 does not
// list the name but row 0x8 does, so the result is false.
bool damage_trigger_mod_allowed(std::uint32_t spawnflags, std::int32_t position,
                                std::span<const std::string_view> names, bool uo_table) {
    if (position < 0 || static_cast<std::size_t>(position) >= names.size()) return true;
    const std::string_view name = names[static_cast<std::size_t>(position)];
    const std::span<const FilterRow> rows = uo_table ? std::span<const FilterRow>(UO_FILTER)
                                                     : std::span<const FilterRow>(BASE_FILTER);
    for (const FilterRow& row : rows) {
        if ((spawnflags & row.bit) == 0) continue;
        if (std::find(row.names.begin(), row.names.end(), name) != row.names.end()) return false;
    }
    return true;
}

// The first copy with this entity number decides: if its contents miss the mask, the search ends
// without a hit. The trace has zero extents, so it is a line and not a swept box. The returns
// inside the callback end the callback, and the result travels out through `hit`.
bool segment_hits_placed_model(const world::CollisionWorld& world, std::uint32_t number, const Vec3& start,
                               const Vec3& end, std::uint32_t mask) {
    bool hit = false;
    world.placed_copies.read([&](const std::vector<world::PlacedCopy>& list) {
        for (const world::PlacedCopy& record : list) {
            if (record.entity_num != number) continue;
            if ((record.contents & mask) == 0) return;
            const world::TraceResult r = world::clip_entity_model(world, record, start, end, Vec3{}, Vec3{}, mask, 1, 0);
            hit = r.fraction < 1.0f || r.startsolid != 0;
            return;
        }
    });
    return hit;
}

DamageTriggerFire damage_trigger_touch(level::LevelState& state, gsc::vm::ScriptCtx& ctx, EntityHandle t,
                                       EntityHandle attacker, std::int32_t damage, std::int32_t means_of_death) {
    const trigger::TriggerRecord* record = damage_record(state, t);
    if (record == nullptr) return DamageTriggerFire::NotFired;
    // Copied so that the wait and accumulate values used below do not depend on the record staying
    // unchanged through the calls in between.
    const trigger::DamageTriggerData data = *record->damage;
    // Applies to clients whose "sessionteam" is a known team. Other entities, such as a grenade,
    // and clients without a team pass.
    if (state.rules().damage_trigger_teamname && data.team != 0) {
        const entity::GameEntity* a = state.table().get(attacker.number, attacker.generation);
        if (a != nullptr && a->is_client()) {
            const std::optional<gsc::Value> v = fields::read_script_field(
                state, ctx, attacker.number, attacker.generation, ctx.atoms().intern_atom("sessionteam"));
            if (v && v->kind() == gsc::ValueKind::String) {
                const std::uint32_t team = team_code(ctx.atoms().text(v->as_atom()));
                if (team != 0 && team != data.team) return DamageTriggerFire::NotFired;
            }
        }
    }
    // For a linked trigger next_think neither blocks the hit nor gets set below, so it can fire
    // again on the very next hit and is not removed here.
    const bool linked = state.linking.linkto_enabled.count(t.packed()) != 0;
    const entity::GameEntity* live = state.table().get(t.number, t.generation);
    if (live != nullptr && !linked && live->next_think != 0) return DamageTriggerFire::NotFired;
    // A threshold of 0 or less is off; a hit equal to the threshold passes.
    if (data.threshold > 0 && damage < data.threshold) return DamageTriggerFire::NotFired;
    if (!damage_trigger_mod_allowed(static_cast<std::uint32_t>(data.spawnflags), means_of_death,
                                    means_of_death_names(state), uo_tables(state))) {
        return DamageTriggerFire::NotFired;
    }
    const std::optional<gsc::Value> health =
        fields::read_script_field(state, ctx, t.number, t.generation, ctx.atoms().intern_atom("health"));
    // Damage so far is read from the health field, and this hit's `damage` is not added here. A
    // health of 31880 means 120 accumulated. A health that is not an integer counts as the full
    // 32000, so it meets an accumulate of up to that amount.
    const std::int64_t accumulated =
        health && health->kind() == gsc::ValueKind::Int ? FULL_HEALTH - health->as_int() : FULL_HEALTH;
    if (data.accumulate != 0 && accumulated < data.accumulate) return DamageTriggerFire::NotFired;

    DamageTriggerFire result = DamageTriggerFire::Fired;
    // The order of the two conditions matters: without a means of death no touch record is pushed
    // and the result stays Fired.
    if (means_of_death != NO_MEANS_OF_DEATH && !push_touch_record(state, t, attacker)) {
        result = DamageTriggerFire::FiredRecordsFull;
    }
    if (!linked) {
        if (data.wait > 0.0f) {
            // Drawn even if data.random is 0, so skipping the draw would shift the later numbers
            // of the shared generator. The factor is 2^-31: an r of 2^30 becomes 0.5, then 1.0,
            // then a spread of 0. With wait 2 and random 0.5 the delay runs from 1500 to 2500.
            const float r = static_cast<float>(state.randoms.game->next_int());
            float spread = r * 4.656612873077393e-10f;
            spread = spread + spread;
            spread = spread + -1.0f;
            const float delay = (data.wait + data.random * spread) * 1000.0f;
            schedule_think(state, t, entity::THINK_CLEAR, to_int_toward_zero(delay));
        } else {
            // Without a positive wait the trigger is a one-shot and is freed after a delay of 100.
            // Until then its nonzero next_think refuses further hits.
            schedule_think(state, t, entity::THINK_FREE, 100);
        }
    }
    damage::reset_damage_trigger_health(state, ctx, t);
    return result;
}

void notify_damage_trigger(level::LevelState& state, gsc::vm::ScriptCtx& ctx, EntityHandle attacker,
                           const Vec3& start, const Vec3& end, std::int32_t damage, std::int32_t means_of_death,
                           bool grenade_only) {
    // The bounding box of the whole segment, sorted per axis because the segment may run in either
    // direction. It gathers too many triggers on a diagonal, which is why segment_hits_trigger
    // follows.
    const Vec3 lo{std::min(start[0], end[0]), std::min(start[1], end[1]), std::min(start[2], end[2])};
    const Vec3 hi{std::max(start[0], end[0]), std::max(start[1], end[1]), std::max(start[2], end[2])};
    std::vector<std::uint32_t> found;
    area::area_entities_in_box(state.geometry.area_tree, 0, lo, hi, DAMAGE_TRIGGER_CONTENTS, found);
    for (const std::uint32_t n : found) {
        // The query yields bare entity numbers; the handle adds the current generation, and a
        // number without an entity is skipped.
        const std::optional<EntityHandle> t = state.table().entity_handle_at(n);
        if (!t) continue;
        const trigger::TriggerRecord* record = damage_record(state, *t);
        if (record == nullptr) continue;
        if (grenade_only && record->damage->grenade_touch_damage != trigger::GrenadeTouch::On) continue;
        const Vec3 origin = origin_of(state, ctx, *t);
        if (!segment_hits_trigger(state, *record, *t, origin, start, end)) continue;
        // Queued before the firing decision, so scripts get "damage" for refused hits too, and see
        // it ahead of a "trigger" queued below.
        state.script.pending_notifies.push_back(
            host::PendingNotify{"damage", *t, {gsc::Value::integer(damage), entity_value(attacker)}});
        if (damage_trigger_touch(state, ctx, *t, attacker, damage, means_of_death) ==
            DamageTriggerFire::FiredRecordsFull) {
            state.script.pending_notifies.push_back(host::PendingNotify{"trigger", *t, {entity_value(attacker)}});
        }
        // Looked up again because the record may have changed during the touch. Firing has already
        // reset the health, so this matters for a refused hit: without accumulate its damage is
        // forgotten, with accumulate it is kept for the next hit.
        const trigger::TriggerRecord* after = damage_record(state, *t);
        if (after != nullptr && after->damage->accumulate == 0) damage::reset_damage_trigger_health(state, ctx, *t);
    }
}

// The scratch context has to live until the call returns, since the field reads and notify values
// are made through it.
void run_damage_trigger_closure(gsc::vm::Vm& vm, level::LevelState& state, EntityHandle attacker, const Vec3& start,
                                const Vec3& end, std::int32_t damage, std::int32_t means_of_death) {
    ThrowawayCtx scratch(vm);
    notify_damage_trigger(state, scratch.ctx, attacker, start, end, damage, means_of_death, true);
}

DamageTriggerFire damage_trigger_direct_damage(level::LevelState& state, gsc::vm::ScriptCtx& ctx, EntityHandle t,
                                               EntityHandle attacker, std::int32_t damage,
                                               std::string_view means_of_death) {
    return damage_trigger_hit_at(state, ctx, t, attacker, damage, means_of_death_position(state, means_of_death));
}

// Unlike the segment path this queues neither "damage" nor "trigger". On FiredRecordsFull the
// caller has to queue "trigger" itself.
DamageTriggerFire damage_trigger_hit_at(level::LevelState& state, gsc::vm::ScriptCtx& ctx, EntityHandle t,
                                        EntityHandle attacker, std::int32_t damage, std::int32_t means_of_death) {
    if (damage_record(state, t) == nullptr) return DamageTriggerFire::NotFired;
    const DamageTriggerFire result = damage_trigger_touch(state, ctx, t, attacker, damage, means_of_death);
    const trigger::TriggerRecord* after = damage_record(state, t);
    if (after != nullptr && after->damage->accumulate == 0) damage::reset_damage_trigger_health(state, ctx, t);
    return result;
}

}  // namespace brov::game::script
