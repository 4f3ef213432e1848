/*
 * Makes, drops and prunes the entries of the host's link map, which is keyed by child. Linking
 * first drops the child's earlier link, then resolves the parent's placement, tests for a cycle,
 * and stores the new record only when nothing failed. Dropping a live child's link also flags its
 * turret record, if it has one.
 */
#include "game/link_ops.h"

#include <string>

#include "game/host/game_host.h"
#include "game/link_tag.h"

namespace brov::game {

namespace {

using entity::EntityHandle;

// Looks the child up without inserting, so a child that is no turret gains no record.
void mark_turret_link_changed(host::GameHost& host, EntityHandle child) {
    if (auto it = host.linking.turrets.find(child); it != host.linking.turrets.end())
        it->second.link_changed = true;
}

// Whether linking `child` to `parent` closes a chain of parents.
bool closes_cycle(const LinkMap& links, EntityHandle child, EntityHandle parent) {
    // Linking A to B while B is linked to A starts at B, steps to A and returns true. An entity
    // linked to itself is caught on the first pass. The walk ends because the stored links hold no
    // cycle.
    EntityHandle at_parent = parent;
    while (true) {
        if (at_parent == child) return true;
        const auto it = links.find(at_parent);
        if (it == links.end()) return false;
        at_parent = it->second.parent;
    }
}

}  // namespace

bool remove_entity_link(host::GameHost& host, EntityHandle child) {
    if (host.linking.links.erase(child) == 0) return false;
    mark_turret_link_changed(host, child);
    return true;
}

Outcome<void, LinkFailure> link_entity_to(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle child,
                                          EntityHandle parent, std::optional<std::string_view> tag,
                                          const std::optional<LinkOffsets>& offsets) {
    remove_entity_link(host, child);
    // An empty tag becomes none here, so the lookup and the stored record treat both alike.
    if (tag && tag->empty()) tag.reset();
    const Orientation base = placement_of(entity_vector_field(host, ctx, parent, "origin"),
                                          entity_vector_field(host, ctx, parent, "angles"));
    // Resolved before the cycle test because a failed tag lookup is reported ahead of a cycle.
    TagOutcome placed = tag_world_orientation(host, ctx, parent, base, tag, !offsets.has_value());
    if (closes_cycle(host.linking.links, child, parent)) {
        if (!placed) return std::move(placed).error();
        // Even when no tag was asked for, a cycle through a parent with an empty model text is
        // reported as a missing model, unless that parent is a live client slot.
        if (!is_live_client_slot(host, parent) && entity_model_text(host, ctx, parent).empty()) {
            return LinkFailure{LinkError::ParentHasNoModel, {}, {}};
        }
        return LinkFailure{LinkError::Cycle, {}, {}};
    }
    if (!placed) return std::move(placed).error();
    const Orientation& t = *placed;
    LinkRecord record;
    // Copied because the record outlives the caller's view.
    if (tag) record.tag = std::string(*tag);
    record.parent = parent;
    if (offsets) {
        record.offset = placement_of(offsets->first, offsets->second);
    } else {
        const Orientation c = placement_of(entity_vector_field(host, ctx, child, "origin"),
                                           entity_vector_field(host, ctx, child, "angles"));
        // The child's world placement is taken into the frame of the tag or parent, so linking
        // does not move it.
        record.offset = host.rules().links_in_double ? world_to_local_f64(c, t) : world_to_local_f32(c, t);
    }
    host.linking.links.insert_or_assign(child, std::move(record));
    // A linked entity moves with its parent, not by a script move of its own.
    host.movers.erase(child.packed());
    // Nor by the trajectories a drop or a throw gave it.
    if (entity::GameEntity* e = host.table().get(child.number, child.generation); e != nullptr && e->kind_state) {
        e->kind_state->pos.reset();
        e->kind_state->apos.reset();
    }
    return {};
}

void prune_links(host::GameHost& host) {
    const entity::EntityTable& table = host.table();
    // Dead children go first, so the second pass flags turrets of living children only. The
    // generation is checked too, so a reused number does not keep an old link.
    std::erase_if(host.linking.links, [&](const auto& entry) {
        return !table.alive(entry.first.number, entry.first.generation);
    });
    for (auto it = host.linking.links.begin(); it != host.linking.links.end();) {
        const EntityHandle parent = it->second.parent;
        if (table.alive(parent.number, parent.generation)) {
            ++it;
            continue;
        }
        // Copied before the erase, which destroys the map entry holding the key.
        const EntityHandle child = it->first;
        it = host.linking.links.erase(it);
        mark_turret_link_changed(host, child);
    }
}

}  // namespace brov::game
