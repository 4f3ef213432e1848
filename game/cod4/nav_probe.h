#pragma once
// The CoD4 move step of the navigation walk tests: a generic probe command
// becomes a CoD4 user command, the probe body becomes a CoD4 movement state,
// one move runs against the collision world and the map's script brush
// models, and the result goes back into the body. The walker's cache slot
// keeps the whole movement state between steps, so what the body does not
// carry (bob, timers, the previous command) lasts while nobody moves the
// body in between. `NavBrushInput` (nav_inputs.h) is the CoD4
// `nav::MoveProbe`; its moves run here.

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "game/cod4/player_state.h"
#include "math/vec3.h"
#include "nav/move_probe.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"
#include "world/entity_text.h"

namespace brov::game::cod4 {

struct NavBrushInput;

// What the probe step keeps in the slot.
struct ProbeRecord {
    UsercmdCod4 previous;
    math::Vec3 origin_key{};
    math::Vec3 velocity_key{};
    PlayerStateCod4 state;
};

// What a probe move traces against: the world, no entity bodies, and the
// map's script brush models as extra solids.
struct ProbeTraceContext {
    const world::CollisionWorld* world = nullptr;
    std::span<const world::ModelEntity> solids;
};

// A box trace over the context from `start` to `end`, passing one entity.
using ProbeTrace = std::function<world::TraceResult(
    const ProbeTraceContext& context, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
    const math::Vec3& maxs, std::uint32_t pass_entity, std::uint32_t content_mask)>;

// One CoD4 player move on `state`; `previous` becomes `cmd`. Returns the
// move's events.
using InitPmoveCod4 = std::function<std::vector<std::int32_t>(
    PlayerStateCod4& state, const UsercmdCod4& cmd, UsercmdCod4& previous,
    const ProbeTraceContext& context, const ProbeTrace& trace, const nav::MoveParams& settings,
    const math::Vec3& extra)>;

// The CoD4 player move of the probe step: `init_pmove_cod4` with the
// default movement settings over the probe's trace, whose hits name the
// world unless the trace names an entity, walkable at a normal z of 0.7 or
// more. Its events are the entities the move touched.
InitPmoveCod4 probe_pmove_cod4();

// The CoD4 movement and trace the probe step runs on.
struct ProbeMoveHooks {
    InitPmoveCod4 pmove;
    ProbeTrace trace;
};

// The CoD4 command of a generic one: mapped buttons, forward and right move
// as -127, 0 or 127 by sign, the low 16 bits of the angles.
UsercmdCod4 probe_cmd_cod4(const nav::ProbeCmd& cmd);

// Builds the CoD4 command and runs `run_pmove_probe_cod4`. `previous_time`
// is when the body's last command ended.
void nav_probe_move_cod4(const NavBrushInput& input, nav::ProbeBody& body,
                         std::array<std::int32_t, 3>& delta_angles, nav::ProbeStateCache& cache,
                         std::int32_t previous_time, const nav::ProbeCmd& cmd);

struct ProbeMoveArgs {
    std::array<std::int32_t, 3>& delta_angles;
    const NavBrushInput& input;
    UsercmdCod4 cmd;
};

// One CoD4 move of the body: continues the cached movement state when the
// body's origin and velocity are still those the last step left, else
// starts from the body alone; writes the body, the delta angles and a new
// cached record back. Needs the input's movement and trace.
void run_pmove_probe_cod4(nav::ProbeBody& body, nav::ProbeStateCache& cache, std::int32_t previous_time,
                          const ProbeMoveArgs& args, const NavBrushInput& input);

// The movement state of a body without a cache.
PlayerStateCod4 fresh_probe_state(const nav::ProbeBody& body, std::int32_t previous_time);

// A delta angle back in angle units: to the nearest integer (halves away
// from zero), clamped to the i32 range, NaN 0.
std::int32_t delta_angle_units(float delta_degrees);

}  // namespace brov::game::cod4
