/*
 * Works out explosion damage and hands it on, target by target. A request becomes a job holding
 * its targets and is pushed on the host state's `radius_jobs`; the damage pass takes the last job,
 * asks the services whether the blast reaches each target, and turns hits into a script callback
 * for players or notifications for vehicles and other entities. A player's callback suspends the
 * pass, and the host op queued behind it continues from the job's saved `next`. Reach is a linear
 * falloff over distance, scaled by how many sample points of the target the explosion can see. The
 * line and sight tests used for this stand in the middle of the file, the services that join the
 * steps at its end.
 */
#include "game/cod4/radius.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "base/internal_error.h"
#include "cod4/collision/collision_world.h"
#include "game/area/area_tree.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/combat_services.h"
#include "game/cod4/damage.h"
#include "game/cod4/entity_damage.h"
#include "game/cod4/player_damage.h"
#include "game/host/client_fields.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/vehicle_damage.h"
#include "game/cod4/vehicle_models.h"
#include "game/cod4/view_geometry.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/mover/mover_hooks.h"
#include "game/script/context.h"
#include "net/codec.h"
#include "world/collision/clip_world.h"
#include "world/collision/shape_hit.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

using gsc::Value;

namespace {

constexpr std::string_view CALLBACK_FILE = "maps/mp/gametypes/_callbacksetup";
constexpr std::string_view PLAYER_DAMAGE_CALLBACK = "CodeCallback_PlayerDamage";
// Lowest health a vehicle is stored with, however large the blast.
constexpr std::int32_t HEALTH_FLOOR = -999;
// The weapon class of rocket launchers, which the vehicles' filter counts as
// heavy explosives.
constexpr std::uint32_t ROCKET_LAUNCHER_CLASS_COD4 = 6;

// Reads `second` as a generation, which holds for entity and vehicle targets. A player target
// carries its slot number there instead, so its handle must be looked up from the table.
entity::EntityHandle target_handle(const RadiusTarget& t) {
    return entity::EntityHandle{t.first, static_cast<std::uint32_t>(t.second)};
}

// Reads the script field at the moment of the call, so a player whose state an earlier callback
// changed is judged by the new state. A value that is not a string counts as not playing.
bool player_is_playing(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle player) {
    const Value state = host.get_field(ctx, player.number, player.generation, ctx.intern_exact("sessionstate"));
    return state.kind() == gsc::ValueKind::String && ctx.atoms().text(state.as_atom()) == "playing";
}

// One player target; true when its callback was queued.
bool hurt_player(host::GameHost& host, gsc::vm::ScriptCtx& ctx, HostState& state, std::size_t job_index,
                 std::uint32_t number) {
    // The flag skips players only; the job's other targets still take the blast.
    if (state.players_ignore_radius_damage) return false;
    const std::optional<entity::EntityHandle> player = host.table().entity_handle_at(number);
    if (!player || !player_is_playing(host, ctx, *player)) return false;
    if (!state.services->client_in_use(host, number)) return false;
    // No arguments means that the blast does not reach the player, and then no callback is queued.
    std::optional<std::vector<Value>> args =
        state.services->player_damage_args(host, ctx, state.radius_jobs.at(job_index), number);
    if (!args) return false;
    std::vector<Value> full = host.extra_callback_args(PLAYER_DAMAGE_CALLBACK, std::move(*args));
    // The callback does not run here: it is queued, with the host op behind it. The caller must
    // return to let both run, and the op then goes on with the job's next target.
    ctx.queue_script_call_then_host_op(ctx.intern_exact(CALLBACK_FILE), ctx.intern_exact(PLAYER_DAMAGE_CALLBACK),
                                       gsc::Receiver::entity(player->ent_id()), std::move(full),
                                       HOST_OP_COD4_RADIUS_DAMAGE);
    return true;
}

}  // namespace

// Runs the last job until a player's callback has been queued or the job is done; one pass ends at
// most one job. With targets player 3 and entity 40, the first pass sets `next` to 1, queues the
// callback and returns; the second handles 40, finds `next` at 2 and removes the job.
void cod4_radius_damage_impl(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    HostState& state = cod4_host_state(host);
    while (true) {
        if (state.radius_jobs.empty()) return;
        // The last job goes first, so one pushed while another is suspended is worked on before
        // the older one continues.
        const std::size_t job_index = state.radius_jobs.size() - 1;
        RadiusDamageJob& job = state.radius_jobs[job_index];
        if (job.next >= job.targets.size()) {
            state.radius_jobs.pop_back();
            // The flag ends with the job, so the one continued after it hurts players again unless
            // the flag is set anew.
            state.players_ignore_radius_damage = false;
            return;
        }
        // The position moves on before the target is handled. The pass may return in the middle of
        // this target, and would otherwise hurt the same player again when it continues.
        const RadiusTarget target = job.targets[job.next++];
        if (target.kind == 0) {
            // `second` is wider than a slot number; a value that does not fit is skipped rather
            // than cut down to some other player's slot.
            if (target.second > UINT32_MAX) continue;
            // A player who was not hurt queues nothing that would continue the job, so the loop
            // must go on by itself.
            if (hurt_player(host, ctx, state, job_index, static_cast<std::uint32_t>(target.second))) return;
            continue;
        }
        const entity::EntityHandle handle = target_handle(target);
        // Vehicles keep their health in the host state's own list, so they take the damage there
        // and not through the damageable entities below.
        if (target.kind == 1) {
            const std::optional<BlastHit> hit = state.services->blast_hit_read(host, ctx, job, handle);
            if (!hit) continue;
            // A job without a weapon counts as not being of class 6, and the weapon table is not
            // asked.
            const bool class_6 = job.has_weapon && state.services->weapon_class_is_6(host, job.weapon);
            const RadiusDamageJob& j = state.radius_jobs[job_index];
            std::vector<EntityNotification> notes =
                cod4_vehicle_radius_damage(host, ctx, handle, Value::entity(j.attacker.ent_id()), hit->damage,
                                           RADIUS_DAMAGE_FLAGS, j.means_of_death, class_6, hit->direction, hit->point);
            if (!notes.empty()) state.services->deliver(host, ctx, handle, std::move(notes));
            continue;
        }
        // Asked now and not only when the targets were gathered, because callbacks of earlier
        // targets may have run in between and changed what is damageable.
        if (!host.combat.damageable.contains(handle.packed())) continue;
        const std::optional<BlastHit> hit = state.services->blast_hit_read(host, ctx, job, handle);
        if (!hit) continue;
        std::vector<EntityNotification> notes =
            state.services->entity_damage_notifications(host, ctx, handle, state.radius_jobs[job_index], *hit);
        if (!notes.empty()) state.services->deliver(host, ctx, handle, std::move(notes));
    }
}

// Takes the damage off the vehicle's stored health and returns the notifications for the caller to
// deliver. The list is empty, and the health untouched, when the handle is no known vehicle or its
// damage filter refuses the hit.
std::vector<EntityNotification> cod4_vehicle_radius_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           entity::EntityHandle vehicle, const Value& attacker,
                                                           float amount, std::uint32_t flags,
                                                           std::string_view means_of_death, bool weapon_class_6,
                                                           const math::Vec3& direction, const math::Vec3& point) {
    HostState& state = cod4_host_state(host);
    const auto it = std::find_if(state.vehicles.begin(), state.vehicles.end(),
                                 [&](const HelicopterCod4& v) { return v.entity == vehicle; });
    if (it == state.vehicles.end()) return {};
    if (state.services->vehicle_unharmed(*it, means_of_death, flags, weapon_class_6)) return {};
    // Fractions are cut off, but a hit that passed the filter costs at least 1: 0.4 becomes 1 and
    // 150.7 becomes 150.
    const std::int32_t n = std::max(net::trunc_to_i32(amount), 1);
    // Subtracted in 64 bits so that a huge damage cannot overflow. From health 100, damage 150
    // stores -50, while 1500 gives -1400 and stores the floor of -999.
    const std::int64_t health = std::int64_t{it->health} - n;
    it->health = static_cast<std::int32_t>(std::max<std::int64_t>(health, HEALTH_FLOOR));
    const Value empty = Value::string(ctx.intern_exact(""));
    std::vector<EntityNotification> out;
    // Script receives these values by position, so the three empty strings must stay to keep the
    // flags in ninth place.
    out.push_back(EntityNotification{
        "damage",
        {Value::integer(n), attacker, Value::vector(unit_or_zero_cod4(direction)), Value::vector(point),
         Value::string(ctx.intern_exact(means_of_death)), empty, empty, empty,
         Value::integer(static_cast<std::int32_t>(flags))}});
    // Placed after "damage", so that listeners hear of the hit before the death it caused.
    if (health <= 0) out.push_back(EntityNotification{"death", {attacker}});
    return out;
}

}  // namespace brov::game::cod4

namespace brov::game::mover {

void MoverHostHooks::cod4_radius_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    cod4::cod4_radius_damage_impl(host, ctx);
}

}  // namespace brov::game::mover

namespace brov::game::cod4 {
namespace {

float radius_dot(const math::Vec3& a, const math::Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

math::Vec3 radius_sub(const math::Vec3& a, const math::Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// False as soon as one component is infinite or not a number.
bool radius_finite(const math::Vec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The player-state values the splash reads.
constexpr std::size_t RADIUS_PM_TYPE_SLOT = ps_slot_cod4("pm_type");
// `pm_type` from this value up means that the player takes no splash.
constexpr std::int32_t RADIUS_PM_DEAD = 4;
// About the square root of two. The search box reaches this much further than the range on each
// side, 141.4 units for a range of 100, so a candidate found in it may still be out of range; the
// falloff decides that.
constexpr float RADIUS_CANDIDATE_SCALE = 1.4142135f;
// Added to the height of the hit direction, so that a blast level with its target pushes it upward
// as well as away.
constexpr float RADIUS_LIFT = 24.0f;
// Weapons of this class keep their damage unscaled in `radius_damage_weapon_cod4`.
constexpr std::int32_t RADIUS_TURRET_CLASS = 7;

}  // namespace

// Traces the box through the world, then the line from start to end through the static models, and
// gives one result. Entities and brush models are not passed in, so they never block here. Nothing
// is returned when no trace world is loaded, which callers must tell apart from a clear trace.
std::optional<host::Cod4TraceResult> trace_world_cod4(const HostState& state, const math::Vec3& start,
                                                      const math::Vec3& mins, const math::Vec3& maxs,
                                                      const math::Vec3& end, std::uint32_t mask) {
    if (!state.trace_world) return std::nullopt;
    const host::Cod4TraceContext context{*state.trace_world, {}, {}};
    host::Cod4TraceResult r =
        host::cod4_trace(context, start, end, mins, maxs, world::ENTITY_NUM_NONE, mask);
    // Static models are tested only for finite end points; otherwise the world's own result
    // stands.
    if (radius_finite(start) && radius_finite(end)) {
        const brov::cod4::collision::CollisionWorldCod4& world = state.trace_world->world();
        world::ClipTraceResult record;
        // Static models are tested starting from the fraction the world trace reached, so the two
        // tests share one nearest hit.
        record.fraction = r.fraction;
        if (brov::cod4::collision::trace_static_models_cod4(world.static_shapes, world.static_tree, start, end, mask,
                                                            record)) {
            r.fraction = record.fraction;
            r.normal = record.normal;
            r.surface_flags = record.surface_flags;
            r.contents = record.contents;
            r.start_solid = false;
            r.all_solid = false;
            r.entity = STATIC_MODEL_ENTITY_COD4;
        }
    }
    r.entity = r.fraction >= 1.0f ? world::ENTITY_NUM_NONE : world::ENTITY_NUM_WORLD;
    return r;
}

// A point trace with the contents that do not block sight taken out of the mask. Without a loaded
// world every line is clear; a line that starts inside something solid is not.
bool world_line_clear_cod4(const HostState& state, const math::Vec3& start, const math::Vec3& end,
                           std::uint32_t mask) {
    const std::optional<host::Cod4TraceResult> r =
        trace_world_cod4(state, start, {}, {}, end, mask & ~SIGHT_DROPPED_CONTENTS_COD4);
    return !r || (!(r->fraction < 1.0f) && !r->start_solid);
}

// The first match is the first in list order, not the nearest along the segment. Shapes that are
// not corpses are tried before corpses: if corpse 3 and player 9 both touch, the answer is 9, and
// 3 is given only when nothing else touches and the mask includes corpses.
std::optional<std::uint32_t> first_entity_on_segment_cod4(std::span<const SegmentShapeCod4> shapes,
                                                          std::uint32_t pass, std::uint32_t mask,
                                                          const std::function<bool(const SegmentShapeCod4&)>& touches) {
    const auto test = [&](bool corpses) -> std::optional<std::uint32_t> {
        for (const SegmentShapeCod4& s : shapes) {
            if (s.corpse != corpses || (s.contents & mask) == 0) continue;
            // Neither the passed entity nor anything it owns can block its own line.
            if (s.number == pass || (s.owner && *s.owner == pass)) continue;
            if (touches(s)) return s.number;
        }
        return std::nullopt;
    };
    if (const std::optional<std::uint32_t> hit = test(false)) return hit;
    if ((mask & CORPSE_CONTENTS_COD4) != 0) return test(true);
    return std::nullopt;
}

// Lists the linked entities with contents in rising entity number. This order matters, because the
// segment search returns the first match in it. Free slots and the world entity are left out.
std::vector<SegmentShapeCod4> level_solid_entities_cod4(const host::GameHost& host) {
    const area::AreaTree& tree = host.geometry.area_tree;
    std::vector<SegmentShapeCod4> out;
    for (std::size_t n = 0; n < tree.links.size(); ++n) {
        const area::AreaLink& link = tree.links[n];
        if (!link.linked() || link.contents == 0) continue;
        const auto number = static_cast<std::uint32_t>(n);
        const std::optional<entity::EntityHandle> live = host.table().entity_handle_at(number);
        if (!live || number == world::ENTITY_NUM_WORLD) continue;
        SegmentShapeCod4 shape;
        shape.number = number;
        // An entity without an owner entry keeps `owner` unset, and so is never skipped as
        // belonging to the passed one.
        if (const auto owner = host.owners.find(live->packed()); owner != host.owners.end()) {
            shape.owner = owner->second.owner;
        }
        shape.contents = link.contents;
        shape.corpse = (link.contents & CORPSE_CONTENTS_COD4) != 0;
        shape.absmin = link.absmin;
        shape.absmax = link.absmax;
        out.push_back(shape);
    }
    return out;
}

// Tests the linked bounding boxes, not the exact shapes, so a line through an empty corner of a
// box still counts as a touch. Of several touched entities the lowest number wins, corpses last.
std::optional<std::uint32_t> level_first_entity_on_segment_cod4(const host::GameHost& host, const math::Vec3& start,
                                                                const math::Vec3& end, std::uint32_t pass,
                                                                std::uint32_t mask) {
    const std::vector<SegmentShapeCod4> shapes = level_solid_entities_cod4(host);
    return first_entity_on_segment_cod4(shapes, pass, mask, [&](const SegmentShapeCod4& s) {
        return world::segment_meets_box_cod4(s.absmin, s.absmax, start, end, 1.0f);
    });
}

// A point is visible when three tests in turn find nothing: the world with the brush models, the
// world with the static models, and the parts of vehicles. Without a loaded world every point is
// visible, and the vehicles are not tested either.
bool LevelExplosionSightCod4::point_visible(const math::Vec3& origin, const math::Vec3& point) {
    if (!state_.trace_world) return true;
    std::vector<host::Cod4BrushModelRef> models = brush_model_refs_cod4(state_.brush_models);
    // The target's own model would otherwise hide the points inside it, and the inflictor's would
    // block a blast that starts within it.
    std::erase_if(models, [&](const host::Cod4BrushModelRef& m) { return m.number == target_ || m.number == inflictor_; });
    const host::Cod4TraceResult r =
        host::cod4_trace(host::Cod4TraceContext{*state_.trace_world, {}, models}, origin, point, {}, {},
                         world::ENTITY_NUM_NONE, mask_ & ~SIGHT_DROPPED_CONTENTS_COD4);
    if (r.fraction < 1.0f || r.start_solid) return false;
    if (!world_line_clear_cod4(state_, origin, point, mask_)) return false;
    // The vehicle test needs the entity table to find live handles; without one it is left out.
    if (vehicles_table_ == nullptr) return true;
    std::vector<entity::EntityHandle> passed;
    // A number with no live entity, such as that of a job without an inflictor, adds nothing to
    // the list.
    for (const std::uint32_t number : {target_, inflictor_}) {
        if (const std::optional<entity::EntityHandle> h = vehicles_table_->entity_handle_at(number)) passed.push_back(*h);
    }
    return !vehicle_part_on_segment_cod4(*vehicles_table_, state_, origin, point, 1.0f, passed, mask_);
}

// A cosine of exactly -1 means no cone, and every point counts. Otherwise the angle to the axis
// decides: 0.5 keeps points within 60 degrees of it. `cone_axis` must have unit length for this to
// hold.
bool explosion_point_counts_cod4(const RadiusDamageParams& explosion, const math::Vec3& point) {
    if (explosion.cone_cos == -1.0f) return true;
    const math::Vec3 to = unit_or_zero_cod4(radius_sub(point, explosion.origin));
    return radius_dot(to, explosion.cone_axis) >= explosion.cone_cos;
}

// The cone is checked first, since it costs far less than the traces behind `point_visible`. With
// `first_only` the count stops at 1, which spares the remaining traces.
std::uint32_t visible_sample_points_cod4(ExplosionSightCod4& sight, const RadiusDamageParams& explosion,
                                         std::span<const math::Vec3> points, bool first_only) {
    std::uint32_t seen = 0;
    for (const math::Vec3& p : points) {
        if (!explosion_point_counts_cod4(explosion, p)) continue;
        if (!sight.point_visible(explosion.origin, p)) continue;
        ++seen;
        if (first_only) break;
    }
    return seen;
}

// Three visible points already give full damage: of five points, two seen give 2/3 and three or
// more give 1. With `all_or_nothing` a single visible point gives 1.
float explosion_visibility_cod4(ExplosionSightCod4& sight, const RadiusDamageParams& explosion,
                                std::span<const math::Vec3> points, bool all_or_nothing) {
    const std::uint32_t seen = visible_sample_points_cod4(sight, explosion, points, all_or_nothing);
    if (all_or_nothing) return seen > 0 ? 1.0f : 0.0f;
    return static_cast<float>(std::min<std::uint32_t>(seen, 3)) / 3.0f;
}

// Damage falls in a straight line from the maximum at the centre to the minimum at the edge, times
// the visibility `v`. With range 200, damage 100 to 20 and distance 50, `r` is 0.25 and the damage
// 0.75 * 80 + 20 = 80; at `v` 2/3 it is 53.
SplashHitCod4 splash_falloff_cod4(const RadiusDamageParams& explosion, const math::Vec3& target, float v) {
    double d2 = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const float d = explosion.origin[i] - target[i];
        d2 += static_cast<double>(d) * static_cast<double>(d);
    }
    const float range2 = explosion.range * explosion.range;
    // A target exactly at the range is missed, and a range of 0 never gets as far as the division
    // below. Written as negations, the tests also refuse values that are not numbers.
    if (!(static_cast<double>(range2) > d2) || !(v > 0.0f)) return {};
    const float r = static_cast<float>(std::sqrt(d2)) / explosion.range;
    const double falloff = static_cast<double>(v) *
                           ((1.0 - static_cast<double>(r)) *
                                (static_cast<double>(explosion.max_damage) - static_cast<double>(explosion.min_damage)) +
                            static_cast<double>(explosion.min_damage));
    SplashHitCod4 hit;
    // A hit is told by this flag and not by the damage, which may be cut down to 0 near the edge
    // when the minimum is small.
    hit.hit = true;
    hit.damage = net::trunc_to_i32(static_cast<float>(falloff));
    // Points from the explosion to the target and is not of unit length; whoever passes it to
    // script normalizes it.
    hit.direction = {target[0] - explosion.origin[0], target[1] - explosion.origin[1],
                     target[2] - explosion.origin[2] + RADIUS_LIFT};
    return hit;
}

// The splash on a player, measured to the origin of the player's view fields. An unused slot, a
// dead player and one out of range give no hit. Cover counts by degrees here, unlike for entities
// in `radius_damage_step_b_cod4`.
SplashHitCod4 radius_damage_step_a_cod4(const HostState& state, std::uint32_t client,
                                        const RadiusDamageParams& explosion, std::int32_t time,
                                        ExplosionSightCod4& sight) {
    if (client >= state.client_records.size() || !state.client_records[client].player) return {};
    const brov::cod4::PlayerStateSlots& ps = state.client_records[client].player->ps;
    if (static_cast<std::int32_t>(ps[RADIUS_PM_TYPE_SLOT]) >= RADIUS_PM_DEAD) return {};
    const ViewFieldsCod4 view = view_fields_from_slots_cod4(ps);
    // Tried with full visibility first, so that a player out of range costs no sight traces.
    if (!splash_falloff_cod4(explosion, view.origin, 1.0f).hit) return {};
    const float v = flashbang_radius_step_cod4({view, time, explosion.origin}, [&](std::span<const math::Vec3> points) {
        return explosion_visibility_cod4(sight, explosion, points, false);
    });
    return splash_falloff_cod4(explosion, view.origin, v);
}

// The splash on an entity, with distance measured to its origin but sight to its bounds. The
// points are the centre and the four corners of a rectangle through it that faces the explosion;
// one visible point is enough for the full falloff.
SplashHitCod4 radius_damage_step_b_cod4(const math::Vec3& origin, const math::Vec3& abs_mins,
                                        const math::Vec3& abs_maxs, const RadiusDamageParams& explosion,
                                        ExplosionSightCod4& sight) {
    if (!splash_falloff_cod4(explosion, origin, 1.0f).hit) return {};
    math::Vec3 c{};
    math::Vec3 half{};
    for (std::size_t i = 0; i < 3; ++i) {
        c[i] = (abs_mins[i] + abs_maxs[i]) * 0.5f;
        half[i] = (abs_maxs[i] - abs_mins[i]) * 0.5f;
    }
    // `d` points to the explosion, `r` is level and at right angles to it, and `u` is at right
    // angles to both. With the explosion straight above or below, `r` and `u` are zero and the
    // five points fall together on the centre.
    const math::Vec3 d = unit_or_zero_cod4(radius_sub(explosion.origin, c));
    const math::Vec3 r = unit_or_zero_cod4({-d[1], d[0], 0.0f});
    const math::Vec3 u{d[1] * r[2] - d[2] * r[1], d[2] * r[0] - d[0] * r[2], d[0] * r[1] - d[1] * r[0]};
    float a = 0.0f;
    float b = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        // Half the box's extent along each direction. For a box 32 by 32 by 64 and an explosion
        // along x, `a` is 16 and `b` is 32, so the corners lie 16 to either side and 32 up and
        // down.
        a += std::fabs(r[i]) * half[i];
        b += std::fabs(u[i]) * half[i];
    }
    std::array<math::Vec3, 5> points{c, c, c, c, c};
    const float sa[4] = {a, -a, a, -a};
    const float sb[4] = {b, b, -b, -b};
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t i = 0; i < 3; ++i) points[k + 1][i] = c[i] + sa[k] * r[i] + sb[k] * u[i];
    }
    const float v = explosion_visibility_cod4(sight, explosion, points, true);
    return splash_falloff_cod4(explosion, origin, v);
}

// Players and damageable entities come from the area tree, in its order, and the vehicles after
// them. Vehicles are added whatever their distance, so the reader of the list must still test
// range. An empty tree leaves the vehicles alone in the list.
std::vector<RadiusTarget> gather_damage_candidates_cod4(const host::GameHost& host, const HostState& state,
                                                        const RadiusDamageParams& explosion, std::uint32_t ignored) {
    std::vector<RadiusTarget> out;
    const float half = explosion.range * RADIUS_CANDIDATE_SCALE;
    const math::Vec3& o = explosion.origin;
    std::vector<std::uint32_t> numbers;
    if (!host.geometry.area_tree.nodes.empty()) {
        area::area_entities_in_box(host.geometry.area_tree, 0, {o[0] - half, o[1] - half, o[2] - half},
                                   {o[0] + half, o[1] + half, o[2] + half}, 0xFFFFFFFFu, numbers);
    }
    for (const std::uint32_t n : numbers) {
        if (n == ignored) continue;
        const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(n);
        if (!h) continue;
        const entity::GameEntity* e = host.table().get(h->number, h->generation);
        if (e == nullptr) continue;
        if (e->is_client()) {
            // A player is stored by slot, with the number in both places; the others carry their
            // generation, so that a reused number is not mistaken for them.
            out.push_back({CANDIDATE_PLAYER_COD4, n, n});
        } else if (host.combat.damageable.contains(h->packed())) {
            out.push_back({CANDIDATE_ENTITY_COD4, n, h->generation});
        }
    }
    std::vector<entity::EntityHandle> vehicles;
    for (const HelicopterCod4& v : state.vehicles) {
        if (v.entity.number != ignored) vehicles.push_back(v.entity);
    }
    // Sorted by number, so the order does not depend on how the vehicle list happens to be
    // arranged.
    std::stable_sort(vehicles.begin(), vehicles.end(),
                     [](const entity::EntityHandle& a, const entity::EntityHandle& b) { return a.number < b.number; });
    for (const entity::EntityHandle& v : vehicles) out.push_back({CANDIDATE_VEHICLE_COD4, v.number, v.generation});
    return out;
}

// Players are taken from the whole search box, but other entities only when their origin lies in a
// fixed box at the explosion: 32 units to each side and from 0 to 56 above it, whatever the range.
// For an explosion at 0, 0, 0 an entity at 20, -10, 40 is kept and one at height -1 is not.
// Whether it is damageable is left to the damage pass.
std::vector<RadiusTarget> entities_near_explosion(script::Level& level, const math::Vec3& origin, float range) {
    static constexpr math::Vec3 NEAR_MINS{-32.0f, -32.0f, 0.0f};
    static constexpr math::Vec3 NEAR_MAXS{32.0f, 32.0f, 56.0f};
    const level::LevelState& state = *level.state;
    std::vector<RadiusTarget> out;
    if (state.geometry.area_tree.nodes.empty()) return out;
    const float half = range * RADIUS_CANDIDATE_SCALE;
    const math::Vec3& o = origin;
    std::vector<std::uint32_t> numbers;
    area::area_entities_in_box(state.geometry.area_tree, 0, {o[0] - half, o[1] - half, o[2] - half},
                               {o[0] + half, o[1] + half, o[2] + half}, 0xFFFFFFFFu, numbers);
    for (const std::uint32_t n : numbers) {
        const std::optional<entity::EntityHandle> h = state.table().entity_handle_at(n);
        if (!h) continue;
        const entity::GameEntity* e = state.table().get(h->number, h->generation);
        if (e == nullptr) continue;
        if (e->is_client()) {
            out.push_back({CANDIDATE_PLAYER_COD4, n, n});
            continue;
        }
        const std::optional<math::Vec3> at = script::entity_origin_if_live(level, h->number, h->generation);
        if (!at) continue;
        bool near = true;
        for (std::size_t i = 0; i < 3; ++i) {
            near = near && (*at)[i] >= o[i] + NEAR_MINS[i] && (*at)[i] <= o[i] + NEAR_MAXS[i];
        }
        if (near) out.push_back({CANDIDATE_ENTITY_COD4, n, h->generation});
    }
    return out;
}

// Only records the explosion: damage is dealt when the damage pass takes the job. The targets are
// fixed here, so an entity that comes near later is not hurt, while one that has gone is skipped
// by the pass.
void make_radius_damage_request(script::Level& level, const damage::RadiusDamageRequest& request,
                                entity::EntityHandle attacker, std::optional<entity::EntityHandle> inflictor) {
    HostState& cod4 = cod4_host_state(*level.state);
    RadiusDamageJob job;
    const std::vector<WeaponDefCod4>& weapons = cod4.weapon_table.records;
    // The search starts at 1, as index 0 stands for no weapon. With "none" or an unknown name
    // `has_weapon` stays false, and the player damage falls back on the weapon of the inflictor or
    // attacker.
    for (std::uint32_t i = 1; i < weapons.size() && request.weapon != "none"; ++i) {
        if (weapons[i].name != request.weapon) continue;
        job.has_weapon = true;
        job.weapon = i;
        break;
    }
    job.means_of_death = request.means_of_death;
    job.attacker = attacker;
    job.origin = request.origin;
    // At least 1, since the falloff hits nothing at range 0; the target search below uses the
    // raised value too.
    job.range = std::max(request.range, 1.0f);
    job.max_damage = request.max_damage;
    job.min_damage = request.min_damage;
    job.has_inflictor = inflictor.has_value();
    if (inflictor) job.inflictor = *inflictor;
    job.targets = entities_near_explosion(level, request.origin, job.range);
    // Added at the end, where the damage pass looks for its job.
    cod4.radius_jobs.push_back(std::move(job));
}

}  // namespace brov::game::cod4

namespace brov::game::cod4 {
namespace {

RadiusDamageParams job_params(const RadiusDamageJob& job) {
    RadiusDamageParams p;
    p.has_inflictor = job.has_inflictor;
    p.inflictor = job.inflictor;
    p.origin = job.origin;
    p.max_damage = job.max_damage;
    p.min_damage = job.min_damage;
    p.range = job.range;
    p.cone_cos = job.cone_cos;
    p.cone_axis = job.cone_axis;
    return p;
}

// The sight test takes a plain number, so a missing inflictor becomes the number that names no
// entity.
std::uint32_t job_inflictor_number(const RadiusDamageJob& job) {
    return job.has_inflictor ? job.inflictor.number : world::ENTITY_NUM_NONE;
}

// The weapon an entity stands for: a live client's held weapon, else the
// weapon of its missile, else none.
std::uint32_t radius_entity_weapon(const host::GameHost& host, const HostState& state, entity::EntityHandle h) {
    // A freed entity has no weapon, even if its number is in use again under another generation.
    if (host.table().get(h.number, h.generation) == nullptr) return 0;
    if (h.number < state.client_records.size() && state.client_records[h.number].player &&
        host::live_client_handle(host, h.number)) {
        return state.client_records[h.number].player->ps[ps_slot_cod4("weapon")];
    }
    for (const MissileRecordCod4& m : state.missiles) {
        if (m.entity == h) return m.weapon;
    }
    return 0;
}

// Script must not be given an entity that has gone since the explosion, so a dead handle becomes
// an empty value.
gsc::Value radius_live_entity(const host::GameHost& host, entity::EntityHandle h) {
    if (host.table().get(h.number, h.generation) == nullptr) return gsc::Value{};
    return gsc::Value::entity(h.ent_id());
}

}  // namespace

// Builds the nine arguments of the player damage callback, settling the weapon's name and the
// final damage on the way. A weapon without a record gives the name "none" and leaves the damage
// unscaled.
std::vector<gsc::Value> radius_damage_weapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                  const RadiusDamageJob& job, std::int32_t damage,
                                                  const math::Vec3& direction) {
    const HostState& state = cod4_host_state(host);
    std::uint32_t weapon = 0;
    if (job.has_weapon) {
        weapon = job.weapon;
    } else {
        // The inflictor goes first, as a missile knows the weapon that fired it while its owner
        // may hold another by now.
        weapon = radius_entity_weapon(host, state, job.has_inflictor ? job.inflictor : job.attacker);
    }
    std::int64_t amount = damage;
    std::string name = "none";
    if (const std::shared_ptr<const Cod4WeaponDef> def = lookup_weapon_record_cod4(state, weapon)) {
        name = def->def.name;
        const WeaponRecordCod4* record = state.weapon_cache.weapon(static_cast<std::int32_t>(weapon));
        const brov::cod4::WeaponMoveParamsCod4* p = record != nullptr ? record->params.get() : nullptr;
        // Only type 0 weapons outside the turret class are scaled by their `locNone` factor:
        // damage 80 with a factor of 1.5 becomes 120, with the fraction cut off.
        if (p != nullptr && p->i32(brov::cod4::weapon_move_param_cod4("weaponType")) == 0 &&
            p->i32(brov::cod4::weapon_move_param_cod4("weaponClass")) != RADIUS_TURRET_CLASS) {
            const double scaled = static_cast<double>(damage) *
                                  static_cast<double>(p->f32(brov::cod4::weapon_move_param_cod4("locNone")));
            amount = net::trunc_f64_to_i32(scaled);
        }
    }
    // A player who was hit loses at least 1, even when falloff or scaling came to 0.
    const auto dealt = static_cast<std::int32_t>(std::max<std::int64_t>(amount, 1));
    // The order is that of the callback's parameters, which script reads by position.
    return {job.has_inflictor ? radius_live_entity(host, job.inflictor) : gsc::Value{},
            radius_live_entity(host, job.attacker),
            gsc::Value::integer(dealt),
            gsc::Value::integer(static_cast<std::int32_t>(RADIUS_DAMAGE_FLAGS)),
            gsc::Value::string(ctx.intern_exact(job.means_of_death)),
            gsc::Value::string(ctx.intern_exact(name)),
            gsc::Value::vector(job.origin),
            gsc::Value::vector(unit_or_zero_cod4(direction)),
            gsc::Value::string(ctx.intern_exact("none"))};
}

// Appends to the host's pending list instead of notifying at once. The order is kept, so a
// vehicle's "damage" stays ahead of its "death".
void radius_damage_step_c_cod4(host::GameHost& host, entity::EntityHandle entity,
                               std::vector<EntityNotification> notifications) {
    for (EntityNotification& n : notifications) {
        host.script.pending_notifies.push_back(host::PendingNotify{std::move(n.event), entity, std::move(n.args)});
    }
}

// Whether `means_of_death` is one of the words in a list separated by spaces. Whole words are
// compared: in "AB CD", "AB" is found and "A" is not.
bool finish_player_damage_step_cod4(std::string_view means_of_death, std::string_view words) {
    std::size_t at = 0;
    while (at <= words.size()) {
        const std::size_t end = std::min(words.find(' ', at), words.size());
        // The test on `end` keeps an empty name from matching the gap between two spaces or an
        // empty list.
        if (words.substr(at, end - at) == means_of_death && end > at) return true;
        at = end + 1;
    }
    return false;
}

void player_death_step_cod4(host::GameHost& host, std::optional<entity::EntityHandle> entity,
                            const gsc::Value& argument) {
    if (!entity) return;
    host.script.pending_notifies.push_back(host::PendingNotify{"death", *entity, {argument}});
}

// Decides whether and how hard the blast hits a vehicle or other entity. One with collision bodies
// is settled on the first of them, and a miss there is final; vehicles and entities without bodies
// go by their damage bounds and the five sight points. Nothing is returned for a target out of
// range, hidden or without bounds.
std::optional<BlastHit> CombatCod4Services::blast_hit_read(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           const RadiusDamageJob& job, entity::EntityHandle target) {
    HostState& cod4 = cod4_host_state(host);
    const bool vehicle = std::any_of(cod4.vehicles.begin(), cod4.vehicles.end(),
                                     [&](const HelicopterCod4& v) { return v.entity == target; });
    if (!vehicle) {
        // An entity with model collision takes the blast on its collision
        // box rather than on the bounds its script fields give.
        const entity::EntityHandle handles[] = {target};
        const std::vector<host::TraceBody> bodies = host::collect_trace_bodies(host, ctx, handles);
        if (!bodies.empty()) {
            const std::optional<ModelEntityDamageCod4> hit = radius_damage_body_cod4(
                cod4, bodies.front(), ExplosionParams{job.origin, job.max_damage, job.min_damage, job.range});
            if (!hit) return std::nullopt;
            return BlastHit{static_cast<float>(hit->damage), hit->direction, job.origin};
        }
    }
    const std::optional<DamageBoundsCod4> bounds =
        entity_damage_bounds_cod4(host, ctx, target.number, target.generation);
    if (!bounds) return std::nullopt;
    HostState& state = cod4;
    // Done before the sight is used, because its last test runs against the vehicles' parts.
    prepare_vehicle_models_cod4(state);
    LevelExplosionSightCod4 sight(state, target.number, job_inflictor_number(job), EXPLOSION_SIGHT_MASK_COD4,
                                  &host.table());
    const SplashHitCod4 hit =
        radius_damage_step_b_cod4(bounds->origin, bounds->mins, bounds->maxs, job_params(job), sight);
    // The point handed on is the centre of the explosion, not a place on the target.
    if (!hit.hit) return std::nullopt;
    return BlastHit{static_cast<float>(hit.damage), hit.direction, job.origin};
}

std::vector<EntityNotification> CombatCod4Services::entity_damage_notifications(host::GameHost& host,
                                                                                gsc::vm::ScriptCtx& ctx,
                                                                                entity::EntityHandle target,
                                                                                const RadiusDamageJob& job,
                                                                                const BlastHit& hit) {
    EntityDamageTexts texts;
    texts.means_of_death = job.means_of_death;
    return notify_entity_damage(host, ctx, target, radius_live_entity(host, job.attacker),
                                net::trunc_to_i32(hit.damage), static_cast<std::int32_t>(RADIUS_DAMAGE_FLAGS), texts,
                                hit.direction, hit.point);
}

bool CombatCod4Services::vehicle_unharmed(const HelicopterCod4& vehicle, std::string_view means_of_death,
                                          std::uint32_t flags, bool weapon_class_6) {
    return mod_flag_cod4(vehicle.damage_filter, means_of_death, flags, weapon_class_6);
}

// An index without a weapon record is not of the class.
bool CombatCod4Services::weapon_class_is_6(host::GameHost& host, std::uint32_t weapon) {
    const std::shared_ptr<const Cod4WeaponDef> record = lookup_weapon_record_cod4(cod4_host_state(host), weapon);
    return record != nullptr && record->def.weapon_class == ROCKET_LAUNCHER_CLASS_COD4;
}

// A slot counts as in use when it holds a player state, which the splash on players reads.
bool CombatCod4Services::client_in_use(host::GameHost& host, std::uint32_t client) {
    const HostState& state = cod4_host_state(host);
    return client < state.client_records.size() && state.client_records[client].player.has_value();
}

// Joins the two player steps: the splash gives damage and direction, and the weapon step turns
// them into callback arguments. No value means no hit, and the damage pass then goes to the next
// target without a callback.
std::optional<std::vector<gsc::Value>> CombatCod4Services::player_damage_args(host::GameHost& host,
                                                                            gsc::vm::ScriptCtx& ctx,
                                                                            const RadiusDamageJob& job,
                                                                            std::uint32_t client) {
    HostState& state = cod4_host_state(host);
    prepare_vehicle_models_cod4(state);
    LevelExplosionSightCod4 sight(state, client, job_inflictor_number(job), EXPLOSION_SIGHT_MASK_COD4, &host.table());
    const SplashHitCod4 hit = radius_damage_step_a_cod4(state, client, job_params(job), host.level_clock.time, sight);
    if (!hit.hit) return std::nullopt;
    return radius_damage_weapon_cod4(host, ctx, job, hit.damage, hit.direction);
}

void CombatCod4Services::deliver(host::GameHost& host, gsc::vm::ScriptCtx&, entity::EntityHandle entity,
                                 std::vector<EntityNotification> notifications) {
    radius_damage_step_c_cod4(host, entity, std::move(notifications));
}

// One instance serves every caller; it is built on the first call and lasts until the program
// ends, so the reference may be kept.
Cod4Services& combat_cod4_services() {
    static CombatCod4Services services;
    return services;
}

}  // namespace brov::game::cod4
