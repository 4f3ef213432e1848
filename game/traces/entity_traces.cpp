/*
 * Combines several collision sources into one nearest hit. Each trace starts from a world result
 * and lets later sources (boxes, brush models, model bodies, hit parts) replace it, mostly when
 * their fraction is strictly smaller, so on a tie the earlier source stays. The order of the steps
 * is therefore part of the result. Model collision is loaded through a cache on the host that also
 * tracks which files each level has used.
 */
#include "game/traces/entity_traces.h"

#include <string>
#include <utility>

#include "base/internal_error.h"
#include "base/text.h"
#include "fs/read.h"
#include "game/host/game_host.h"
#include "game/link_tag.h"
#include "world/collision/clip.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"
#include "world/props.h"
#include "world/xmodel_load.h"

namespace brov::game::host {

namespace {

using entity::EntityHandle;

constexpr std::uint32_t LINE_MASK = 0x802831u;
constexpr std::uint32_t COD2_WORLD_ONLY_MASK = 0x811u;
// Holds every bit of the world-only mask and adds 0x802080, so the full test meets all that the
// world-only test meets.
constexpr std::uint32_t COD2_SEGMENT_MASK = 0x802891u;
constexpr float WALKABLE_NORMAL_Z = 0.7f;
constexpr std::uint32_t BULLET_SHAPES_MASK = 0x2000000u;
constexpr std::uint32_t BULLET_CLIENTS_BIT = 0x4000u;
constexpr std::uint32_t PLAYER_HIT_CONTENTS = 0x2080u;

std::optional<EntityHit> line_step_hit(GameHost& host, const math::Vec3& start, const math::Vec3& end) {
    // Without a collision world there is no line hit, and `trace_line_to_entity` is left with the
    // model trace alone.
    if (host.geometry.collision_world == nullptr) return std::nullopt;
    const world::CollisionWorld& world = *host.geometry.collision_world;
    const world::TraceResult r = world::trace_line_world(world, start, end, LINE_MASK, 0);
    return line_hit_of(host.table(), r, world::trace_hit_entity_num(world, r));
}

}  // namespace

std::optional<EntityHit> line_hit_of(const entity::EntityTable& table, const world::TraceResult& result,
                                     std::uint32_t number) {
    // The number is checked first because 1022 and 1023 are not entity slots. The negated
    // comparison also turns away a NaN fraction, which `fraction >= 1.0f` would let through.
    if (number > 1021 || !(result.fraction < 1.0f) || result.hit_kind == world::TraceHit::Nothing) return std::nullopt;
    const std::optional<EntityHandle> live = table.entity_handle_at(number);
    if (!live) return std::nullopt;
    // The generation comes from the live slot, so the hit names this entity and not a later one
    // that reuses the number. The last value is the normal dotted with the end position, the
    // distance of the hit plane from the origin.
    return EntityHit{number, live->generation, result.fraction, result.normal,
                     math::dot_xy_then_z(result.normal, result.endpos)};
}

std::optional<EntityModelCollision> entity_model_collision(GameHost& host, std::string_view name) {
    EntityModelCollisionCache& cache = host.assets.model_collisions;
    // The cached value is itself optional: an entry that holds none is a remembered failure and is
    // returned without another load.
    if (auto hit = cache.models.find(name); hit != cache.models.end()) {
        if (auto replay = cache.replay_files.find(name); replay != cache.replay_files.end()) {
            // The list is moved out before the erase, which would destroy it. Taking it out of
            // `replay_files` also means that later lookups of the name skip this block.
            std::vector<std::string> files = std::move(replay->second);
            cache.replay_files.erase(replay);
            if (host.assets.file_set != nullptr) {
                for (const std::string& path : files) fs::mark_file_referenced(*host.assets.file_set, path);
            }
            cache.level_files.insert_or_assign(std::string(name), std::move(files));
        }
        return hit->second;
    }
    auto log = std::make_shared<fs::AccessLog>();
    const world::EntityAssetRequest request{host.assets.file_set, std::string(name)};
    std::optional<EntityModelCollision> loaded =
        world::entity_asset_load_step(log, request, [](const world::XModelV14& model) {
            world::PropCollisionLists lists = world::build_prop_collision(model);
            return std::make_pair(std::move(lists.triangles), std::move(lists.partitions));
        });
    // The paths are kept even when the load gave none, since the files were still read for this
    // level.
    cache.level_files.insert_or_assign(std::string(name), log->paths());
    cache.models.emplace(std::string(name), loaded);
    return loaded;
}

std::vector<TraceBody> collect_trace_bodies(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                            std::span<const EntityHandle> handles) {
    if (host.rules().game != GameKind::Cod4) internal_error("CoD4 host state on a non-CoD4 host");
    host::Cod4LinkHooks& services = host::cod4_link_hooks(host);
    std::vector<TraceBody> bodies;
    for (const EntityHandle h : handles) {
        const entity::GameEntity* e = host.table().get(h.number, h.generation);
        // Bodies are built only for handles that still resolve and have no parent link, so the
        // result can be shorter than `handles`. Match a body to its entity by number and
        // generation, never by index.
        if (e == nullptr || host.linking.links.contains(h)) continue;
        const std::string model = fold_name(entity_model_text(host, ctx, h));
        const math::Vec3 origin = entity_vector_field(host, ctx, h, "origin");
        const math::Vec3 angles = entity_vector_field(host, ctx, h, "angles");
        std::vector<TraceBodyPart> parts;
        // The entity's own model carries its handle and no tag; an attachment below carries its
        // tag and no handle.
        if (services.cod4_model_collides(host, model)) parts.push_back(TraceBodyPart{model, std::nullopt, h, 1.0f});
        for (const entity::Attachment& a : e->attachments) {
            std::string attached = fold_name(ctx.atoms().text(gsc::Atom{a.model}));
            if (!services.cod4_model_collides(host, attached)) continue;
            parts.push_back(TraceBodyPart{std::move(attached), fold_name(ctx.atoms().text(gsc::Atom{a.tag})),
                                          std::nullopt, 1.0f});
        }
        std::shared_ptr<const void> geometry = services.cod4_trace_body(host, parts);
        if (!geometry) continue;
        // The bounds are read before the next statement moves `geometry` into the body; afterwards
        // the pointer here would be empty.
        const world::ModelBounds box = services.cod4_trace_body_bounds(geometry.get());
        bodies.push_back(TraceBody{h.number, h.generation, origin,
                                   math::angles_to_entity_axis(angles[0], angles[1], angles[2]), std::move(geometry),
                                   box.mins, box.maxs});
    }
    return bodies;
}

std::optional<EntityHit> trace_line_to_entity(GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& start,
                                              const math::Vec3& end, const PassRecord& pass) {
    const std::optional<EntityHit> line = line_step_hit(host, start, end);
    const std::optional<EntityHit> model = host.link_services->bullet_trace_models_bodies(host, ctx, start, end, pass);
    if (!model) return line;
    // Both fractions measure the same segment, so they compare directly: a line hit at 0.4 beats a
    // model hit at 0.4 or 0.6, but loses to one at 0.3.
    if (line && line->fraction <= model->fraction) return line;
    return model;
}

bool cod2_trace_world_and_entities(GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& start,
                                   const math::Vec3& end, bool world_only, const PassRecord& pass) {
    if (host.rules().game != GameKind::Cod2) internal_error("CoD2 host state on a non-CoD2 host");
    const std::optional<float> fraction =
        host.link_services->cod2_clip_trace(start, end, world_only ? COD2_WORLD_ONLY_MASK : COD2_SEGMENT_MASK);
    // With no clip trace to ask, the segment counts as clear, and neither the collision world nor
    // the entities are tested.
    if (!fraction) return true;
    const bool clear = *fraction >= 1.0f;
    if (world_only) return clear;
    bool clear2 = true;
    if (host.geometry.collision_world != nullptr) {
        clear2 = world::trace_line_world(*host.geometry.collision_world, start, end, COD2_SEGMENT_MASK, 1).fraction >= 1.0f;
    }
    const std::optional<EntityHit> hit = trace_line_to_entity(host, ctx, start, end, pass);
    // All three tests must agree; a fraction of 1 means the end was reached.
    return clear && clear2 && (!hit || hit->fraction >= 1.0f);
}

Cod4TraceResult cod4_trace(const Cod4TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                           const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t pass_entity,
                           std::uint32_t mask) {
    Cod4TraceResult result = context.world.walkable_trace(start, end, mins, maxs, mask);
    // A trace that starts in solid counts as a world hit even if its fraction stayed at 1.
    result.entity = result.fraction < 1.0f || result.start_solid ? world::ENTITY_NUM_WORLD : world::ENTITY_NUM_NONE;
    // Nothing can be nearer than 0, so the remaining tests are skipped here and after each shape
    // and brush model.
    if (result.fraction == 0.0f) return result;
    for (const Cod4EntityShape& shape : context.shapes) {
        // An empty `owner` never equals a number, so an unowned shape is skipped only for its own
        // number or for contents the mask does not meet.
        if (shape.number == pass_entity || shape.owner == pass_entity || (shape.contents & mask) == 0) continue;
        if (shape.number < 64) {
            context.world.candidate_test(shape, start, end, mins, maxs, result);
        } else {
            // The box gets a result of its own, so its fraction can be compared with the best so
            // far. The bounds become absolute: an origin x of 100 with mins -16 and maxs 16 spans
            // 84 to 116.
            world::TraceResult box = world::fresh_trace_result(end);
            const math::Vec3 box_mins{shape.origin[0] + shape.mins[0], shape.origin[1] + shape.mins[1],
                                      shape.origin[2] + shape.mins[2]};
            const math::Vec3 box_maxs{shape.origin[0] + shape.maxs[0], shape.origin[1] + shape.maxs[1],
                                      shape.origin[2] + shape.maxs[2]};
            world::clip_to_entities_host(box, start, end, mins, maxs, box_mins, box_maxs, 0, shape.number);
            if (box.fraction < result.fraction) {
                result.fraction = box.fraction;
                result.normal = box.normal;
                result.surface_flags = 0;
                result.contents = shape.contents;
                result.entity = shape.number;
                // `start_solid` only accumulates, so an earlier start inside something is not
                // forgotten when a nearer box takes over; `all_solid` describes the new box alone.
                result.start_solid = box.startsolid != 0 || result.start_solid;
                result.all_solid = box.allsolid != 0;
                result.walkable = box.normal[2] >= WALKABLE_NORMAL_Z;
            } else if (box.startsolid != 0) {
                // A start inside this box is recorded even though its fraction did not win, and
                // the hit entity stays as it was.
                result.start_solid = true;
            }
        }
        if (result.fraction == 0.0f) return result;
    }
    for (const Cod4BrushModelRef& ref : context.brush_models) {
        // Model 0 means none, and the index must be below the count: with 5 models, 1 to 4 are
        // traced.
        if (ref.number == pass_entity || ref.model == 0 || ref.model >= context.world.model_count()) continue;
        context.world.trace_brush_model(ref, start, end, mins, maxs, mask, result);
        if (result.fraction == 0.0f) return result;
    }
    return result;
}

std::optional<Cod4TraceResult> cod4_bullet_trace_impl(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      const Cod4BulletWorld& world, const math::Vec3& start,
                                                      const math::Vec3& end, const PassRecord& pass,
                                                      std::uint32_t mask, bool passed) {
    if (!passed && host.rules().game != GameKind::Cod4) internal_error("CoD4 host state on a non-CoD4 host");
    const std::uint32_t pass_entity = pass.pass_entity;
    // This compares size and does not test a bit: a mask of 0x4000000 also brings the shapes in,
    // although it lacks bit 0x2000000.
    const std::span<const Cod4EntityShape> shapes =
        !passed && mask >= BULLET_SHAPES_MASK ? world.entity_shapes() : std::span<const Cod4EntityShape>{};
    std::optional<Cod4TraceResult> traced = world.trace_world(start, end, pass_entity, mask, shapes);
    if (!traced) return std::nullopt;
    Cod4TraceResult result = *traced;
    if (passed) {
        if (const std::optional<std::uint32_t> blocker = world.entity_blocking(start, end, pass_entity, mask)) {
            // With the fraction at 0, no candidate below can pass the strict comparison, so the
            // blocker keeps the result through that loop.
            result.fraction = 0.0f;
            result.entity = *blocker;
        }
    }

    std::vector<BulletCandidate> candidates;
    std::vector<EntityHandle> models;
    host.table().collect_live_entity_handles(entity::Slab::Entities, models);
    // `collect_trace_bodies` checks neither contents nor shape, so entities the mask does not meet
    // are removed before any geometry is built for them.
    std::erase_if(models, [&](EntityHandle h) {
        const entity::GameEntity* e = host.table().get(h.number, h.generation);
        return e == nullptr || e->deleted || e->shape != entity::EntityShape::Model || (e->contents & mask) == 0;
    });
    for (TraceBody& body : collect_trace_bodies(host, ctx, models)) {
        BulletCandidate c;
        c.number = body.number;
        // Owners are keyed by number and generation packed together, so a record left by an
        // earlier user of the slot does not match.
        if (auto o = host.owners.find(EntityHandle{body.number, body.generation}.packed()); o != host.owners.end()) {
            c.owner = o->second.owner;
        }
        c.contents = host.table().get(body.number, body.generation)->contents;
        // Moved last, because the lines above still read the body's number and generation.
        c.body = std::move(body);
        candidates.push_back(std::move(c));
    }
    for (BulletCandidate& c : world.model_bounds(mask)) candidates.push_back(std::move(c));
    for (const BulletCandidate& c : candidates) {
        if (c.number == pass_entity) continue;
        // The pass entity's own projectiles and the like are passed through by owner. With
        // `pass.flag` set, so are candidates that share the owner given in `pass`: if that owner
        // is 5, every candidate owned by 5 is skipped.
        if (c.owner && (*c.owner == pass_entity || (pass.flag && *c.owner == pass.owner))) continue;
        const std::optional<BulletHit> hit = world.entity_test(c, start, end);
        // Candidates need no sorting, since each must beat the best so far: hits at 0.6, 0.3 and
        // 0.5 leave 0.3.
        if (!hit || !(hit->fraction < result.fraction)) continue;
        result.fraction = hit->fraction;
        result.normal = hit->normal;
        result.surface_flags = hit->surface_flags;
        result.contents = c.contents;
        result.entity = c.number;
        result.walkable = hit->normal[2] >= WALKABLE_NORMAL_Z;
    }
    if (!passed && (mask & BULLET_CLIENTS_BIT) != 0) {
        for (const Cod4EntityShape& shape : world.client_shapes()) {
            if (shape.number != pass_entity) world.candidate_test(shape, start, end, result);
        }
    }
    for (const WeaponModelEntity& e : world.weapon_model_entities()) {
        if (e.number == pass_entity) continue;
        if (!passed) {
            world.candidate_test(Cod4EntityShape{std::nullopt, e.number, e.origin, e.mins, e.maxs, 0}, start, end,
                                 result);
        } else if (world.segment_overlaps(e, start, end)) {
            result.fraction = 0.0f;
            result.entity = e.number;
        }
    }
    std::optional<PassEntity> live_pass;
    if (pass_entity < world::ENTITY_NUM_WORLD) {
        // Numbers 1022 and 1023 have no slot, so only a smaller one is looked up. The handle takes
        // the slot's current generation, and whether the slot is alive is passed along separately.
        const EntityHandle h{pass_entity, host.table().generation(pass_entity)};
        live_pass = PassEntity{h, host.table().alive(h.number, h.generation)};
    }
    // A trace that began in solid leaves no length to search for players. The limit is what keeps
    // farther players out, as a returned hit replaces the result without another comparison.
    const float limit = result.start_solid ? 0.0f : result.fraction;
    if (const std::optional<BulletHit> hit = world.player_hit_test(start, end, limit, mask, live_pass)) {
        result.fraction = hit->fraction;
        result.normal = hit->normal;
        result.surface_flags = hit->surface_flags;
        result.entity = hit->entity;
        result.contents = PLAYER_HIT_CONTENTS;
        result.start_solid = false;
    }
    return result;
}

}  // namespace brov::game::host
