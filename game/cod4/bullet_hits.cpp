/*
 * Finds what a single bullet segment strikes first. `bullet_world_cod4` copies the level's
 * players, corpses, bodies, missiles and brush models into a `BulletWorldCod4`, and
 * `bullet_hit_cod4` sends the segment through one stage per kind of target. The stages share one
 * `BulletBest`, whose fraction shrinks with each new winner and limits what later stages may
 * accept. The world stage has to run first, because it writes the best outright while the others
 * compete with it. Surface type, damageable handle and end position are worked out once, for the
 * final winner.
 */
#include "game/cod4/bullet_hits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "base/internal_error.h"
#include "cod4/skel.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/missile_services.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/view_geometry.h"
#include "game/combat/combat_tables.h"
#include "game/corpse.h"
#include "game/entity/fields.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/host/queries.h"
#include "game/script/load.h"
#include "game/trace_ops.h"
#include "gsc/vm/throwaway_ctx.h"
#include "world/collision/clip.h"
#include "world/collision/trace.h"

namespace brov::game::cod4 {

namespace {

using math::Vec3;
namespace cod4_collision = brov::cod4::collision;

// The surface type sits in five bits of the surface flags, from bit 20 up: flags 0x00700010
// shifted and masked give 7.
constexpr std::uint32_t BULLET_SURFACE_TYPE_SHIFT = 20;
// A missile record's contents from its contents byte.
constexpr std::uint32_t MISSILE_CONTENTS_SHIFT_COD4 = 21;
// These bits lie below the shifted byte, so the sum never carries into it. A byte of 1 gives
// 0x200000 + 0x2100 = 0x202100, and a byte of 0 still leaves 0x2100 to match a mask.
constexpr std::uint32_t MISSILE_CONTENTS_BASE_COD4 = 0x2100u;
constexpr std::uint32_t BULLET_SURFACE_TYPE_MASK = 0x1Fu;
// The player stage's box around a candidate's origin.
constexpr Vec3 BULLET_PLAYER_BOX_MINS{-64.0f, -64.0f, -32.0f};
// Posed corpses are filtered with this box too. It is only a cheap first test before bone boxes
// are traced, so a hit box that reaches outside it can be missed.
constexpr Vec3 BULLET_PLAYER_BOX_MAXS{64.0f, 64.0f, 72.0f};

// The running best of the search.
struct BulletBest {
    // Its fraction is the limit that later stages pass to their traces.
    BulletHit hit;
    // Kept apart from the fraction, since a segment that starts in solid counts as a hit even when
    // its fraction stays at 1.
    bool any = false;
};

bool bullet_takes_hit(const BulletBest& best, float fraction) { return fraction < best.hit.fraction; }

// A new winner: what it shares with every candidate is cleared first.
BulletHit& bullet_take_hit(BulletBest& best, float fraction, std::uint32_t surface_flags, std::uint32_t contents,
                        const Vec3& normal) {
    // Has to be read before the reset on the next line wipes it.
    const bool start_solid = best.hit.start_solid;
    // Without the full reset, a brush model that beats a player would keep that player's client
    // number and hit location.
    best.hit = BulletHit{};
    best.hit.fraction = fraction;
    best.hit.surface_flags = surface_flags;
    best.hit.contents = contents;
    best.hit.normal = normal;
    // The world trace's start-solid stays with whatever wins.
    best.hit.start_solid = start_solid;
    best.any = true;
    return best.hit;
}

// Turns a model-space normal into the world by an axis (forward, left, up).
Vec3 bullet_normal_into_world(const math::Axis& axis, const Vec3& n) {
    // Sums the axis rows weighted by the normal. With forward (0, 1, 0) and left (-1, 0, 0), the
    // normal (1, 0, 0) becomes (0, 1, 0).
    Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = n[0] * axis[0][i] + n[1] * axis[1][i] + n[2] * axis[2][i];
    return out;
}

Vec3 bullet_shifted(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Without an owner nobody is excluded; the test on the optional also guards the dereference.
bool bullet_excluded_by_owner(std::optional<std::uint32_t> owner, std::uint32_t number) {
    return owner && *owner == number;
}

// Writes the best directly instead of through `bullet_take_hit`, so run after another stage it
// would discard that stage's winner. Without a collision world the best stays as constructed and
// the entity stages still run.
void bullet_world_stage(const BulletWorldCod4& world, const BulletTrace& trace, BulletBest& best) {
    if (world.collision == nullptr) return;
    // The empty extents make this a point trace. The world uses its own mask, while the static
    // models below are traced with the general bullet mask.
    world::ClipTraceResult r =
        trace_set_walkable(*world.collision, trace.start, trace.end, {}, {}, BULLET_WORLD_MASK_COD4);
    // Saved before `r` is handed to the static model trace, which works on the same result; the
    // two readings are joined with "or" below.
    const bool start_solid = r.startsolid != 0;
    (void)cod4_collision::trace_static_models_cod4(world.collision->static_shapes, world.collision->static_tree,
                                              trace.start, trace.end, BULLET_MASK_COD4, r);
    best.hit.fraction = r.fraction;
    best.hit.normal = r.normal;
    best.hit.surface_flags = r.surface_flags;
    best.hit.contents = r.contents;
    best.hit.start_solid = start_solid || r.startsolid != 0;
    best.hit.all_solid = r.allsolid != 0;
    best.any = r.fraction < 1.0f || best.hit.start_solid;
}

// Tests the players that are live, playing and in an accepted movement type. Each passes the
// coarse box first and only then the hit test, which gets the best fraction so far.
void bullet_player_stage(const BulletWorldCod4& world, const BulletTrace& trace, const BulletHitTestsCod4& tests,
                  std::optional<std::uint32_t> owner, BulletBest& best) {
    const LocationPriorities& priorities =
        trace.ranked_priorities ? RANKED_LOCATION_PRIORITIES : FLAT_LOCATION_PRIORITIES;
    for (const BulletPlayerCod4& p : world.players) {
        // When the segment belongs to a missile, `owner` is the one who fired it, and the missile
        // passes through that player as well as through itself.
        if ((trace.shooter && *trace.shooter == p.client) || bullet_excluded_by_owner(owner, p.client)) continue;
        if (!p.live || !p.playing || (p.other_flags & 4) == 0) continue;
        if (p.pm_type != 0 && p.pm_type != 1 && p.pm_type != 6) continue;
        // An override replaces the player's origin for both the coarse box and the hit test, so
        // the two always agree on where the player stands.
        const Vec3* override = trace.position_overrides.find(p.client);
        const Vec3 origin = override != nullptr ? *override : p.origin;
        // The box must be reached before the current best: a player wholly behind a wall hit at
        // 0.3 is dropped here without a hit test.
        if (!combat::segment_touches_box(trace.start, trace.end, bullet_shifted(origin, BULLET_PLAYER_BOX_MINS),
                                      bullet_shifted(origin, BULLET_PLAYER_BOX_MAXS), best.hit.fraction)) {
            continue;
        }
        // Checked only once a player needs the hit test, so a world without a host works as long
        // as no listed player gets this far.
        if (world.host == nullptr) internal_error("bullet hit search: a listed player without a host");
        const std::optional<BulletPlayerHitCod4> hit = tests.player_hit_test(
            *world.host, p.client, origin, trace.start, trace.end, priorities, best.hit.fraction, trace.advance);
        if (!hit || !bullet_takes_hit(best, hit->fraction)) continue;
        // Only the yaw turns the normal back into the world; the player's view pitch plays no
        // part.
        const math::Axis axis = math::angles_to_entity_axis(0.0f, p.view_yaw, 0.0f);
        const bool world_start_solid = best.hit.start_solid;
        BulletHit& h = bullet_take_hit(best, hit->fraction, PLAYER_HIT_SURFACE_FLAGS_COD4, PLAYER_HIT_CONTENTS_COD4,
                                    bullet_normal_into_world(axis, hit->normal));
        h.kind = 1;
        // A player's entity number equals the client number, so both fields are set from it.
        h.client = p.client;
        h.entity = p.client;
        h.hit_location = hit->hit_location;
        // `bullet_take_hit` carries this flag forward, so a start inside a player also marks any
        // later winner.
        h.start_solid = world_start_solid || hit->start_solid;
    }
}

// A segment against an axis-aligned box at `origin`, as the point trace of
// the entity clip does it; none unless nearer than the best.
std::optional<world::TraceResult> bullet_box_trace(const BulletTrace& trace, const Vec3& origin, const Vec3& mins,
                                            const Vec3& maxs, std::uint32_t number, float best) {
    // The result starts with the best fraction instead of a full segment, so an unchanged fraction
    // afterwards means that nothing nearer was found.
    world::TraceResult box = world::fresh_trace_result(trace.end);
    box.fraction = best;
    world::clip_to_entities_host(box, trace.start, trace.end, {}, {}, bullet_shifted(origin, mins),
                                 bullet_shifted(origin, maxs), 0, number);
    // Also refuses a tie, so callers can take a returned box without asking `bullet_takes_hit`
    // again.
    if (!(box.fraction < best)) return std::nullopt;
    return box;
}

// A corpse without a pose is tested as one plain box and gets no hit location; a posed one is
// tested bone by bone, like a player.
void bullet_corpse_stage(const BulletWorldCod4& world, const BulletTrace& trace, BulletBest& best) {
    const LocationPriorities& priorities =
        trace.ranked_priorities ? RANKED_LOCATION_PRIORITIES : FLAT_LOCATION_PRIORITIES;
    for (const BulletCorpseCod4& c : world.corpses) {
        if (trace.shooter && *trace.shooter == c.number) continue;
        if (!c.posed) {
            const std::optional<world::TraceResult> box =
                bullet_box_trace(trace, c.origin, CORPSE_MINS, c.maxs, c.number, best.hit.fraction);
            if (!box) continue;
            BulletHit& h = bullet_take_hit(best, box->fraction, box->surface_flags, CORPSE_HIT_CONTENTS_COD4, box->normal);
            h.entity = c.number;
            continue;
        }
        // Done before the pose is requested, so corpses far from the segment or behind the best
        // hit cost no posing.
        if (!combat::segment_touches_box(trace.start, trace.end, bullet_shifted(c.origin, BULLET_PLAYER_BOX_MINS),
                                      bullet_shifted(c.origin, BULLET_PLAYER_BOX_MAXS), best.hit.fraction)) {
            continue;
        }
        // Without the callback posed corpses cannot be hit; they do not fall back to the plain
        // box.
        if (!world.pose_corpse) continue;
        const std::optional<CorpseBoneBoxesCod4> pose = world.pose_corpse(c.number);
        if (!pose) continue;
        // Pose angles replace the yaw as a whole. Angles (0, 0, 0) with yaw 90 use yaw 90, but
        // (10, 0, 0) with yaw 90 use pitch 10 and yaw 0.
        const bool angled = c.pose_angles[0] != 0.0f || c.pose_angles[1] != 0.0f || c.pose_angles[2] != 0.0f;
        const math::Axis axis = angled ? math::angles_to_entity_axis(c.pose_angles[0], c.pose_angles[1],
                                                                     c.pose_angles[2])
                                       : math::angles_to_entity_axis(0.0f, c.yaw, 0.0f);
        const std::optional<BoneBoxHitCod4> hit =
            trace_bone_boxes_cod4(*pose, c.origin, axis, trace.start, trace.end, priorities, best.hit.fraction);
        if (!hit || !bullet_takes_hit(best, hit->fraction)) continue;
        BulletHit& h = bullet_take_hit(best, hit->fraction, PLAYER_HIT_SURFACE_FLAGS_COD4, CORPSE_HIT_CONTENTS_COD4,
                                    bullet_normal_into_world(axis, hit->normal));
        h.entity = c.number;
        h.hit_location = hit->hit_location;
    }
}

// Shared by the hit body and missile stages. The contents are a fixed value for every such hit,
// while the surface flags and the three names come from the trace.
void bullet_entity_candidate(const BulletTrace& trace, const BulletHitTestsCod4& tests,
                            const host::TraceBody& body, BulletBest& best) {
    const std::optional<EntityHitCod4> hit =
        tests.trace_entities(body, trace.start, trace.end, best.hit.fraction, BULLET_MASK_COD4);
    if (!hit || !bullet_takes_hit(best, hit->fraction)) return;
    BulletHit& h = bullet_take_hit(best, hit->fraction, hit->surface_flags, ENTITY_HIT_CONTENTS_COD4, hit->normal);
    h.entity = body.number;
    h.model_name = hit->model_name;
    h.body_name = hit->second_name;
    h.part_name = hit->bone_name;
}

void bullet_hit_body_stage(const BulletWorldCod4& world, const BulletTrace& trace, const BulletHitTestsCod4& tests,
                    BulletBest& best) {
    for (const host::TraceBody& body : world.hit_bodies) {
        if (trace.shooter && *trace.shooter == body.number) continue;
        bullet_entity_candidate(trace, tests, body, best);
    }
}

// These entities have no model to trace, so each is a box of zero size at its origin. The contents
// come from the collected entry, not from the trace.
void bullet_modelless_stage(const BulletWorldCod4& world, const BulletTrace& trace, BulletBest& best) {
    for (const ModellessEntityCod4& e : world.modelless) {
        const std::optional<world::TraceResult> box = bullet_box_trace(trace, e.origin, {}, {}, e.number, best.hit.fraction);
        if (!box) continue;
        BulletHit& h = bullet_take_hit(best, box->fraction, box->surface_flags, e.contents, box->normal);
        h.entity = e.number;
    }
}

void bullet_entity_bounds_stage(const BulletWorldCod4& world, const BulletTrace& trace, const BulletHitTestsCod4& tests,
                         std::optional<std::uint32_t> owner, BulletBest& best) {
    for (const EntityBoundsRecord& r : world.entity_bounds) {
        if (trace.shooter && *trace.shooter == r.handle.number) continue;
        // `owner` is set only when the shooter is itself an owned missile, so a missile passes
        // other missiles of the same owner, while a player's bullet can strike them.
        if (owner && r.has_owner && r.owner == *owner) continue;
        bullet_entity_candidate(trace, tests, r.body, best);
    }
}

void bullet_brush_model_stage(const BulletWorldCod4& world, const BulletTrace& trace, BulletBest& best) {
    if (world.collision == nullptr) return;
    const std::uint64_t count = world.collision->submodels.size();
    for (const host::Cod4BrushModelRef& m : world.brush_models) {
        if (trace.shooter && *trace.shooter == m.number) continue;
        // An index at or past the count would read outside the submodels, and index 0 is not
        // accepted as an entity's model.
        if (m.model == 0 || m.model >= count) continue;
        const cod4_collision::EntityPlacementCod4 placement{m.model, m.number, m.origin, m.angles};
        const world::ClipTraceResult r = cod4_collision::trace_placed_model_cod4(*world.collision, placement, trace.start,
                                                                            trace.end, {}, {}, BULLET_MASK_COD4);
        if (!bullet_takes_hit(best, r.fraction)) continue;
        BulletHit& h = bullet_take_hit(best, r.fraction, r.surface_flags, r.contents, r.normal);
        h.entity = m.number;
        h.all_solid = r.allsolid != 0;
    }
}

// The no-type flag wins over everything and gives 0, without the fallback. With that flag clear,
// 0x00300000 gives 3, and type bits of 0 give the fallback.
std::uint32_t bullet_surface_type(std::uint32_t surface_flags, std::uint32_t fallback) {
    if ((surface_flags & NO_SURFACE_TYPE_FLAG_COD4) != 0) return 0;
    const std::uint32_t type = (surface_flags >> BULLET_SURFACE_TYPE_SHIFT) & BULLET_SURFACE_TYPE_MASK;
    return type != 0 ? type : fallback;
}

}  // namespace

// For example, a wall at 0.8 is beaten by a player at 0.5, and a corpse at 0.6 behind that player
// is then refused. Returns none only if no stage found a hit and the segment did not start in
// solid.
std::optional<BulletHit> bullet_hit_cod4(const BulletWorldCod4& world, const BulletTrace& trace,
                                         const BulletHitTestsCod4& tests) {
    BulletBest best;
    bullet_world_stage(world, trace, best);
    std::optional<std::uint32_t> owner;
    // Looked up once for the whole segment; the player and missile stages both need it.
    if (trace.shooter && world.missile_owner) owner = world.missile_owner(*trace.shooter);
    bullet_player_stage(world, trace, tests, owner, best);
    bullet_corpse_stage(world, trace, best);
    bullet_hit_body_stage(world, trace, tests, best);
    bullet_modelless_stage(world, trace, best);
    bullet_entity_bounds_stage(world, trace, tests, owner, best);
    bullet_brush_model_stage(world, trace, best);
    if (!best.any) return std::nullopt;

    BulletHit& h = best.hit;
    if (h.entity) {
        // The winner carries only an entity number; the map turns it into the full handle if that
        // entity takes damage. World hits have no entity and skip this.
        const auto d = world.damageable.find(*h.entity);
        if (d != world.damageable.end()) h.damageable = d->second;
    }
    h.surface_type = bullet_surface_type(h.surface_flags, trace.default_surface_type);
    // Interpolates in double and rounds to float once at the end. From 100 to 300 at fraction 0.25
    // the result is 150.
    const double f = h.fraction;
    for (std::size_t i = 0; i < 3; ++i) {
        const double s = trace.start[i];
        h.end_position[i] = static_cast<float>(s + (static_cast<double>(trace.end[i]) - s) * f);
    }
    // The move is written out because returning a member of a local object would otherwise copy
    // it, strings included.
    return std::move(best.hit);
}

// Moves the segment into the model's space and traces the posed boxes there. A line keeps its
// fractions under this mapping, so `best` and the returned fraction compare directly with world
// fractions. The returned normal stays in model space, and the caller turns it.
std::optional<BoneBoxHitCod4> trace_bone_boxes_cod4(const CorpseBoneBoxesCod4& model, const Vec3& origin,
                                                    const math::Axis& axis, const Vec3& start, const Vec3& end,
                                                    const LocationPriorities& priorities, float best) {
    // Points are row vectors here: the axes fill the first three rows and the origin the last,
    // which is why `local` adds elements 12 to 14.
    const Mat4 transform{axis[0][0], axis[0][1], axis[0][2], 0.0f, axis[1][0], axis[1][1], axis[1][2], 0.0f,
                         axis[2][0], axis[2][1], axis[2][2], 0.0f, origin[0],  origin[1],  origin[2],  1.0f};
    const Mat4 inverse = invert_matrix4(transform);
    // With an unrotated axis and origin (100, 0, 0), the point (110, 0, 5) becomes (10, 0, 5).
    const auto local = [&](const Vec3& p) {
        Vec3 out{};
        for (std::size_t j = 0; j < 3; ++j) {
            out[j] = p[0] * inverse[j] + p[1] * inverse[4 + j] + p[2] * inverse[8 + j] + inverse[12 + j];
        }
        return out;
    };
    world::BoneTraceResult r;
    // Bones without a pose, or poses without a bone, are left out, so neither list is read past
    // its end.
    const std::size_t count = std::min(model.bones.size(), model.posed.size());
    world::trace_bone_boxes_b(r, std::span(model.bones).first(count), model.posed, local(start), local(end),
                              priorities, best);
    if (r.state == world::BoneTraceState::NoHit) return std::nullopt;
    BoneBoxHitCod4 hit{r.bone, r.fraction, r.normal, r.hit_location};
    if (r.bone < count) {
        // The struck bone's axes, row i the image of axis i: the normal in
        // the bone's frame is its dot with each row.
        const world::BoneWorld& bone = model.posed[r.bone];
        const brov::cod4::AxisMatrixCod4 rows =
            brov::cod4::quat_to_matrix_b(brov::cod4::posed_bone_transform_cod4(bone.q, bone.t));
        Vec3 in_bone{};
        for (std::size_t j = 0; j < 3; ++j) {
            in_bone[j] = rows[3 * j] * r.normal[0] + rows[3 * j + 1] * r.normal[1] + rows[3 * j + 2] * r.normal[2];
        }
        // Snaps the normal to the bone axis it follows most closely. For (0.2, -0.9, 0.3) in the
        // bone's frame that is axis 1 with sign -1, so the result is the negated row 1. On a tie
        // the later axis wins.
        std::size_t largest = 0;
        for (std::size_t j = 1; j < 3; ++j) {
            if (std::fabs(in_bone[j]) >= std::fabs(in_bone[largest])) largest = j;
        }
        const float sign = in_bone[largest] < 0.0f ? -1.0f : 1.0f;
        hit.normal = {sign * rows[3 * largest], sign * rows[3 * largest + 1], sign * rows[3 * largest + 2]};
    }
    return hit;
}

// Encloses the boxes of a body's parts, each turned and moved by its part. None when no box was
// counted.
std::optional<world::ClipBounds> body_world_bounds_cod4(std::span<const PosedPartCod4> parts) {
    std::optional<world::ClipBounds> out;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const PosedPartCod4& part = parts[p];
        // Skipped parts do not count, unless the first part is skipped itself; then all parts
        // count.
        if (part.skipped && !parts[0].skipped) continue;
        for (const world::ClipBounds& box : part.boxes) {
            // All eight corners are needed, since after a rotation any of them can be the extreme
            // one. Bit 0 of `j` picks x, bit 1 picks y, and 4 to 7 take the upper z: `j` = 5 is
            // max x, min y, max z.
            for (std::uint32_t j = 0; j < 8; ++j) {
                const Vec3 corner{(j & 1u) != 0 ? box.maxs[0] : box.mins[0], (j & 2u) != 0 ? box.maxs[1] : box.mins[1],
                                  j < 4 ? box.mins[2] : box.maxs[2]};
                const Vec3 placed = bullet_shifted(math::rotate_by_quat(part.rotation, corner), part.position);
                // The first corner seeds the bounds, so no made-up starting point such as the
                // origin can widen them.
                if (!out) {
                    out = world::ClipBounds{placed, placed};
                    continue;
                }
                for (std::size_t i = 0; i < 3; ++i) {
                    out->mins[i] = std::min(out->mins[i], placed[i]);
                    out->maxs[i] = std::max(out->maxs[i], placed[i]);
                }
            }
        }
    }
    return out;
}

std::shared_ptr<const HitBodyCod4> merge_body_table_cod4(BodyTableCod4& cache, const std::vector<std::string>& key,
                                                         std::shared_ptr<const HitBodyCod4> body) {
    // An entry already under the key wins and the new body is dropped. Callers must go on with the
    // returned pointer, so that all users of a key share one body.
    return cache.try_emplace(key, std::move(body)).first->second;
}

// A body without counted boxes gives default bounds, so callers need no separate check.
world::ModelBounds hit_body_bounds_cod4(const HitBodyCod4& body) {
    const std::optional<world::ClipBounds> box = body_world_bounds_cod4(body.parts);
    if (!box) return {};
    return {box->mins, box->maxs};
}

// Gathers the entities whose contents match `mask` together with the damageable ones, each once,
// and turns them into trace bodies.
std::vector<host::TraceBody> collect_hit_bodies_cod4(script::Level& level, std::uint32_t mask) {
    level::LevelState& state = *level.state;
    std::vector<entity::EntityHandle> handles = host::collect_entity_numbers(state.table(), mask);
    // The entities that take damage count whatever their contents.
    for (const std::uint64_t packed : state.combat.damageable) {
        const entity::EntityHandle h = entity::EntityHandle::unpack(packed);
        // The generation check drops a handle whose entity is gone, even if its number has been
        // given to another entity.
        if (state.table().get(h.number, h.generation) == nullptr) continue;
        if (std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);
    }
    // The search keeps the first of two equal fractions, so sorting by number makes the lower
    // entity number win a tie, whatever order the handles came in.
    std::sort(handles.begin(), handles.end(),
              [](const entity::EntityHandle& a, const entity::EntityHandle& b) { return a.number < b.number; });
    gsc::vm::ThrowawayCtx scratch(level.vm);
    return host::collect_trace_bodies(state, scratch.ctx, handles);
}

// Turns the collidable missiles into records that the search can trace. Missiles that are removed,
// dead, outside the mask or without a colliding body are left out.
std::vector<EntityBoundsRecord> collect_entity_bounds_cod4(host::GameHost& host, std::uint32_t mask) {
    HostState& cod4 = cod4_host_state(host);
    std::vector<EntityBoundsRecord> out;
    for (const MissileRecordCod4& m : cod4.missiles) {
        if (!m.collidable || m.removed) continue;
        const std::uint32_t contents = (static_cast<std::uint32_t>(m.contents) << MISSILE_CONTENTS_SHIFT_COD4) +
                                       MISSILE_CONTENTS_BASE_COD4;
        if ((contents & mask) == 0 || !host.table().alive(m.entity.number, m.entity.generation)) continue;
        if (!model_collides_cod4(cod4.model_bodies, m.model)) continue;
        const TraceBodyPart part{fold_name(m.model), std::nullopt, m.entity, 1.0f};
        std::shared_ptr<const HitBodyCod4> body = model_body_cod4(cod4.model_bodies, std::span(&part, 1));
        if (!body) continue;
        // Measured while `body` is still held here; the record below moves it away.
        const world::ModelBounds box = hit_body_bounds_cod4(*body);
        EntityBoundsRecord r;
        r.handle = m.entity;
        r.body = host::TraceBody{m.entity.number, m.entity.generation, m.origin,
                                 math::angles_to_entity_axis(m.angles[0], m.angles[1], m.angles[2]), std::move(body),
                                 box.mins, box.maxs};
        const std::optional<std::uint32_t> owner = missile_owner_cod4(cod4, m.entity);
        r.has_owner = owner.has_value();
        // 0 is also a real number, so `owner` means something only when `has_owner` is set.
        r.owner = owner.value_or(0);
        r.contents = contents;
        out.push_back(std::move(r));
    }
    return out;
}

// The lists are copies taken at this moment, but the collision pointer, the host pointer and both
// callbacks refer to the live level. The result must not outlive the level, and changes made after
// the call do not show in its lists.
BulletWorldCod4 bullet_world_cod4(script::Level& level) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    BulletWorldCod4 world;
    world.host = &state;
    if (cod4.trace_world) world.collision = &cod4.trace_world->world();
    world.missile_owner = [&cod4](std::uint32_t number) {
        return missile_owner_cod4(cod4, entity::EntityHandle{number, 0});
    };
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        for (std::uint32_t slot = 0; slot < cod4.client_records.size(); ++slot) {
            const ClientRecordCod4& record = cod4.client_records[slot];
            if (!record.player) continue;
            const PlayerStateCod4 ps = read_ps_slots_cod4(*record.player);
            BulletPlayerCod4 p;
            p.client = slot;
            // A slot can hold a player record without a live client; such a player is listed but
            // skipped by the search.
            p.live = host::live_client_handle(state, slot).has_value();
            p.pm_type = ps.pm_type;
            p.other_flags = ps.otherFlags;
            // The test of `live` comes first, so the session state is read only for a client that
            // exists.
            p.playing = p.live &&
                        host::read_client_session_state(state, scratch.ctx, slot).state == entity::SessionState::Playing;
            p.origin = ps.origin;
            p.view_yaw = ps.viewangles[1];
            world.players.push_back(p);
        }
        for (const host::EntityOriginEntry& e : host::entities_without_model(state, scratch.ctx, BULLET_MASK_COD4)) {
            world.modelless.push_back({e.number, e.origin, e.contents});
        }
    }
    const net::NetFieldTable table = wire::cod2_wire_protocol().entity;
    for (std::size_t i = 0; i < state.body_queue.records.size(); ++i) {
        const std::optional<bodies::BodyRecord>& body = state.body_queue.records[i];
        if (!body) continue;
        BulletCorpseCod4 c;
        // The number follows from the queue slot, so empty slots still count: the record at index
        // 2 is `FIRST_BODY_NUMBER` + 2 even if index 1 is empty.
        c.number = static_cast<std::uint32_t>(bodies::FIRST_BODY_NUMBER + i);
        c.origin = read_state_vec3(body->state.values, table, "pos.trBase");
        c.yaw = read_state_vec3(body->state.values, table, "apos.trBase")[1];
        const BodyPoseSnapshotCod4* entry = corpse_pose_entry_cod4(level, c.number);
        // A corpse without a pose entry counts as not posed and is tested by its plain box.
        c.posed = entry != nullptr && entry->posed;
        world.corpses.push_back(c);
    }
    // Posing is put off until the search asks for it, which happens only for corpses whose coarse
    // box the segment touches.
    world.pose_corpse = [&level](std::uint32_t number) -> std::optional<CorpseBoneBoxesCod4> {
        std::optional<PosedHitBoxesCod4> posed = pose_corpse_hit_boxes_cod4(level, number);
        if (!posed) return std::nullopt;
        return CorpseBoneBoxesCod4{posed->model->bones, std::move(posed->bones)};
    };
    world.hit_bodies = collect_hit_bodies_cod4(level);
    // Keyed by number alone, since a hit knows only that. Stale handles are left out, so a reused
    // number cannot lead to the entity that had it before.
    for (const std::uint64_t packed : state.combat.damageable) {
        const entity::EntityHandle h = entity::EntityHandle::unpack(packed);
        if (state.table().get(h.number, h.generation) != nullptr) world.damageable.insert_or_assign(h.number, h);
    }
    world.entity_bounds = collect_entity_bounds_cod4(state, BULLET_MASK_COD4);
    world.brush_models = brush_model_refs_cod4(cod4.brush_models);
    return world;
}

}  // namespace brov::game::cod4
