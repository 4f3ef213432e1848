#pragma once
// Small operations the frames share: the clip-map trace that marks walkable
// hits and the clip map's point contents (CoD4 corpses, movement, melee and
// bullet hits), the probe that finds where a player would end after
// mantling over an obstacle ahead (the CoD4 level preparation), and three
// adapters of the CoD1/UO entity pass. Main thread, except the two clip-map
// queries, which run on any thread that traces.

#include <cstdint>
#include <functional>
#include <optional>

#include "game/cod4/player_state.h"
#include "game/cod4/nav_inputs.h"
#include "game/cod4/nav_probe.h"
#include "game/entity/table.h"
#include "game/host/game_host.h"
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

inline constexpr std::uint32_t MANTLE_PROBE_MASK = 0x1000000u;
inline constexpr std::uint32_t MANTLE_SURFACE_FLAGS = 0x6000000u;
inline constexpr std::int32_t MANTLE_JUMP_BUTTON = 0x400;
inline constexpr std::int32_t MANTLE_IN_PROGRESS = 0x4;

// The CoD4 player move the probe simulates with (the CoD4 movement's to
// give; tests give doubles).
class MantleMoveContext {
public:
    virtual ~MantleMoveContext() = default;
    // One move of `state` by `cmd`, as the mantle probe runs it.
    virtual void move(cod4::PlayerStateCod4& state, const cod4::UsercmdCod4& cmd) = 0;
    // Whether the state's movement flags let a jump start a mantle.
    virtual bool jump_allowed(const cod4::PlayerStateCod4& state) const = 0;
};

// Where a player standing at `origin` and facing `yaw` (degrees) ends after
// mantling over what stands within 64 units ahead; none without such an
// obstacle (or one whose surface does not allow it), after 20 moves without
// a mantle, a jump that started none, or 70 moves. `yaw_units` is the yaw as
// a usercmd angle.
std::optional<math::Vec3> mantle_probe(const world::ClipWorld& clip, const math::Vec3& origin, float yaw,
                                       float half_width, std::int32_t yaw_units, MantleMoveContext& moves);

// Reads the movement flag of a CoD4 player state that lets a jump start a
// mantle.
using MantleJumpAllowed = std::function<bool(const cod4::PlayerStateCod4&)>;

// The navigation ledge probe's walk (`cod4::DropProbe`) as the mantle
// probe over the world's clip map, the player moved by `hooks.pmove` (with
// `hooks.trace` over the world alone and the walk's move parameters) and
// the jump allowed by `jump_allowed`. Each call answers none when the world
// has no clip map or the CoD4 player movement or its flag reader is absent.
cod4::DropProbe mantle_drop_probe(cod4::ProbeMoveHooks hooks, MantleJumpAllowed jump_allowed);

// Whether the entity is linked to a parent (direct links only) whose handle
// the set holds.
template <class HandleSet>
bool parent_in_set(const host::GameHost& host, const HandleSet& set, entity::EntityHandle handle) {
    const auto link = host.links.find(handle);
    return link != host.links.end() && set.contains(link->second.parent);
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
