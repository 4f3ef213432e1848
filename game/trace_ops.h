#pragma once
// Small operations the frames share: the clip-map trace that marks walkable
// hits and the clip map's point contents (CoD4 corpses, movement, melee and
// bullet hits, the mantle probe), and three adapters of the CoD1/UO entity
// pass. Main thread, except the two clip-map queries, which run on any
// thread that traces.

#include <cstdint>
#include <functional>
#include <optional>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/link_records.h"
#include "game/vehicle/think.h"
#include "gsc/atom.h"
#include "gsc/heap.h"
#include "math/vec3.h"
#include "world/collision/clip_world.h"

namespace brov::game {

// The clip map's box trace; a hit that is neither start-solid nor already
// walkable (a triangle edge's bit) is walkable when its normal's z is at
// least 0.7.
world::ClipTraceResult trace_set_walkable(const world::ClipWorld& clip, const math::Vec3& start,
                                          const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                          std::uint32_t content_mask);

// The contents of the clip map at the point.
std::uint32_t trace_filter_delegate(const world::ClipWorld& clip, const math::Vec3& point);

// Whether the entity is linked to a parent (direct links only) whose handle
// the set holds.
template <class HandleSet>
bool parent_in_set(const LinkRecords& linking, const HandleSet& set, entity::EntityHandle handle) {
    const auto link = linking.links.find(handle);
    return link != linking.links.end() && set.contains(link->second.parent);
}

// Interns "artillery" in a context of its own, whose queues are dropped.
gsc::Atom intern_artillery_atom(gsc::AtomTable& atoms, gsc::Heap& heap);

// `think_vehicle_if_due` in a fresh script context whose notify and call
// queues are dropped afterwards (the think's own notifies go to the host's
// pending list); whether the vehicle thought.
bool run_vehicle_step_in_context(host::GameHost& host, gsc::AtomTable& atoms, gsc::Heap& heap,
                                 entity::EntityHandle handle,
                                 const vehicle::DriveInputs& inputs,
                                 vehicle::VehicleThinkServices& services = vehicle::default_vehicle_think_services());

}  // namespace brov::game
