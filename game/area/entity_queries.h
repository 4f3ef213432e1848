#pragma once
// Questions asked of the linked entities: the trace of one entity's shape,
// an entity's owner, which entity blocks a box first, the unlink that also
// disables an entity's collision model, and the clients a bullet tests.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "game/area/area_tree.h"
#include "game/host_types/game_host_fwd.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::game::area {

// Which shape a single-entity trace runs against: a collision model by id,
// the placed model of an entity number, or nothing.
using EntitySelector = world::TracePass;

// Reports the swept box to the trace-bounds recorder, then traces: the
// selected entity's placed model (a clear result when it has none or its
// contents miss `mask`), or else the selector's collision model.
world::TraceResult trace_one_entity(const world::CollisionWorld& world, const EntitySelector& selector,
                                    const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                    const math::Vec3& maxs, std::uint32_t mask);

// (entity number, owner) pairs the caller knows better than the owner map.
using OwnerOverrides = std::span<const std::pair<std::uint32_t, std::uint32_t>>;

// The override first, then the owner map of a live entity; else none.
std::optional<std::uint32_t> entity_owner_of(const host::GameHost& host, OwnerOverrides overrides,
                                             std::uint32_t number);

struct BlockerTarget {
    EntitySelector selector;
    std::uint32_t entity = 0;
};

// Whether the first entity, in gather order, that blocks the box at `point`
// is the target. False when the box starts in solid world.
bool first_blocker_is(const host::GameHost& host, OwnerOverrides overrides, const BlockerTarget& target,
                      std::uint32_t pass, const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs,
                      std::uint32_t mask, const world::CollisionWorld& world);

// Unlinks the entity and clears its collision model's enabled flag.
void unlink_and_disable_model(host::GameHost& host, std::uint32_t number, std::uint32_t generation);

// The part of a client game record the bullet trace needs: whether it is in
// use, its entity number and its hit-test record.
template <typename HitTest>
struct LinkedClientView {
    bool in_use = false;
    std::uint32_t entity = 0;
    const HitTest* hit_test = nullptr;
};

// A copy of the hit-test record of every client in use whose entity is
// linked with contents bit 0x2000000 and is not `pass`, in client order.
template <typename HitTest>
std::vector<HitTest> collect_linked_entities(std::span<const LinkedClientView<HitTest>> clients, const AreaTree& tree,
                                             std::uint32_t pass) {
    std::vector<HitTest> out;
    for (const LinkedClientView<HitTest>& c : clients) {
        if (!c.in_use || !c.hit_test || c.entity == pass || c.entity >= tree.links.size()) continue;
        const AreaLink& row = tree.links[c.entity];
        if (row.linked() && (row.contents & 0x2000000u) != 0) out.push_back(*c.hit_test);
    }
    return out;
}

}  // namespace brov::game::area
