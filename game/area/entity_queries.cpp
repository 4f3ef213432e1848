/*
 * Answers collision questions about single entities: what a box trace hits on one of them, who
 * owns it, and whether a chosen entity is the first to block a box standing at a point. The
 * blocker test ties the rest together: it rules out the static world, gathers nearby entities from
 * the area tree, drops those related by ownership, then traces the remainder one at a time.
 * Entities with no traceable shape are judged by their linked bounds instead. A separate routine
 * takes an entity out of the area tree and turns its submodel off.
 */
#include "game/area/entity_queries.h"

#include <algorithm>

#include "game/host/game_host.h"
#include "world/collision/clip.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"
#include "world/collision/statics.h"

namespace brov::game::area {

world::TraceResult trace_one_entity(const world::CollisionWorld& world, const EntitySelector& selector,
                                    const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                    const math::Vec3& maxs, std::uint32_t mask) {
    world::grow_traced_bounds(start, end, mins, maxs);
    if (selector.kind != EntitySelector::Kind::Entity) {
        return world::trace_submodel(world, selector.model, start, end, mins, maxs, mask);
    }
    // The match is copied out inside the read callback, so the clip below works on a local value
    // after the read has finished.
    std::optional<world::PlacedCopy> copy;
    world.placed_copies.read([&](const std::vector<world::PlacedCopy>& copies) {
        const auto it = std::find_if(copies.begin(), copies.end(),
                                     [&](const world::PlacedCopy& c) { return c.entity_num == selector.entity; });
        if (it != copies.end()) copy = *it;
    });
    // No placed copy, or contents sharing no bit with the mask, yields a fresh result for the end
    // point: contents 1 against mask 2 is never clipped.
    if (!copy || (copy->contents & mask) == 0) return world::fresh_trace_result(end);
    return world::clip_entity_model(world, *copy, start, end, mins, maxs, mask, 0, 0);
}

std::optional<std::uint32_t> entity_owner_of(const host::GameHost& host, OwnerOverrides overrides,
                                             std::uint32_t number) {
    // Overrides take precedence over the host's records, and the first match wins if a number is
    // listed twice.
    for (const auto& [entity, owner] : overrides) {
        if (entity == number) return owner;
    }
    const std::optional<entity::EntityHandle> handle = host.table().entity_handle_at(number);
    if (!handle) return std::nullopt;
    const auto it = host.owners.find(handle->packed());
    return it == host.owners.end() ? std::nullopt : it->second.owner;
}

namespace {

std::optional<EntitySelector> selector_of(const host::GameHost& host, std::uint32_t number) {
    const std::optional<entity::EntityHandle> handle = host.table().entity_handle_at(number);
    if (!handle) return std::nullopt;
    const entity::GameEntity* e = host.table().get(handle->number, handle->generation);
    // A nonzero model is traced as a submodel, while a stored zero means tracing by entity number.
    // With no model at all, only an owner record flagged trace_as_model gives a selector;
    // otherwise the caller falls back to bounds.
    if (e->collision_model) {
        return *e->collision_model != 0 ? EntitySelector::of_model(*e->collision_model)
                                        : EntitySelector::of_entity(number);
    }
    const auto it = host.owners.find(handle->packed());
    if (it != host.owners.end() && it->second.trace_as_model) return EntitySelector::of_entity(number);
    return std::nullopt;
}

}  // namespace

bool first_blocker_is(const host::GameHost& host, OwnerOverrides overrides, const BlockerTarget& target,
                      std::uint32_t pass, const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs,
                      std::uint32_t mask, const world::CollisionWorld& world) {
    if (world::trace_world_only_result(world, point, mins, maxs, mask)) return false;
    const std::optional<std::uint32_t> pass_owner = entity_owner_of(host, overrides, pass);
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (int i = 0; i < 3; ++i) {
        lo[i] = point[i] + mins[i];
        hi[i] = point[i] + maxs[i];
    }
    std::vector<std::uint32_t> candidates;
    // The tree takes a centre and half extents, widened here by one unit. With point 100, mins -16
    // and maxs 16, the box spans 84 to 116, giving centre 100 and half extent 17.
    area_gather_near(host.geometry.area_tree, 0, (lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (hi[0] - lo[0]) * 0.5f + 1.0f,
                     (hi[1] - lo[1]) * 0.5f + 1.0f, mask, candidates);
    for (const std::uint32_t c : candidates) {
        if (c == pass) continue;
        if (const std::optional<std::uint32_t> owner = entity_owner_of(host, overrides, c)) {
            if (*owner == pass || (pass_owner && *pass_owner == *owner)) continue;
        }
        std::optional<EntitySelector> selector;
        if (c == target.entity) {
            // The target uses the caller's selector rather than its host state; Kind::Nothing
            // leaves it empty, which leads to the bounds test.
            if (target.selector.kind != EntitySelector::Kind::Nothing) selector = target.selector;
        } else {
            selector = selector_of(host, c);
        }
        bool blocks = false;
        if (selector) {
            blocks = trace_one_entity(world, *selector, point, point, mins, maxs, mask).startsolid != 0;
        } else if (c < host.geometry.area_tree.links.size() && host.geometry.area_tree.links[c].linked()) {
            const AreaLink& row = host.geometry.area_tree.links[c];
            blocks = true;
            for (int i = 0; i < 3; ++i) {
                // Linked bounds are shrunk by one unit per side before comparing, and touching
                // counts: with hi at 116, an absmin of 115 overlaps but 115.5 does not.
                blocks = blocks && row.absmin[i] + 1.0f <= hi[i] && row.absmax[i] - 1.0f >= lo[i];
            }
        }
        // The first blocker in gather order decides the answer, not the nearest one.
        if (blocks) return c == target.entity;
    }
    return false;
}

void unlink_and_disable_model(host::GameHost& host, std::uint32_t number, std::uint32_t generation) {
    // Unlinking goes by number alone; the generation matters only for finding the entity whose
    // submodel is disabled.
    area_unlink_entity(host.geometry.area_tree, number);
    const entity::GameEntity* e = host.table().get(number, generation);
    if (e && e->collision_model && host.geometry.collision_world) host.geometry.collision_world->set_submodel_enabled(*e->collision_model, 0);
}

}  // namespace brov::game::area
