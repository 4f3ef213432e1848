#pragma once
// The CoD4 move step of the navigation walk tests: a generic probe command
// becomes a CoD4 user command, the probe body becomes a CoD4 movement state,
// one move runs against the collision world and the map's script brush
// models, and the result goes back into the body. The walker's cache slot
// keeps the whole movement state between steps, so what the body does not
// carry (bob, timers, the previous command) lasts while nobody moves the
// body in between.

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cod4/pmove/player_state.h"
#include "math/vec3.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"
#include "world/entity_numbers.h"
#include "world/entity_text.h"

namespace brov::game::script {
struct NavBrushInput;
}

namespace brov::game::host {

// The generic player body of a navigation walk test.
struct NavProbeBody {
    std::optional<math::Vec3> ground_normal;
    math::Vec3 origin{};
    math::Vec3 velocity{};
    float yaw = 0;    // radians
    float pitch = 0;  // radians
    std::int32_t ground_entity = world::ENTITY_NUM_WORLD;
    std::uint8_t has_ground = 0;
    float move_timer = 0;  // ms
    std::uint8_t timer_flag = 0;
    float speed = 190;
    float gravity = 800;
    math::Vec3 ladder{};
    std::uint8_t on_ladder = 0;
    float time_since_jump = std::numeric_limits<float>::infinity();  // ms
    float jump_origin_height = 0;
    std::uint8_t jump_held = 0;
    std::uint8_t crouched = 0;
    std::uint8_t stance = 0;  // 0 standing, 1 crouching, 2 prone
};

// The generic user command of a navigation walk test.
struct NavProbeCmd {
    std::int32_t time = 0;
    std::array<std::int32_t, 3> angles{};  // 16-bit angle units
    std::uint8_t buttons = 0;
    std::uint8_t buttons2 = 0;
    std::int8_t forward = 0;
    std::int8_t right = 0;
    std::int8_t up = 0;
};

// The numbers the navigation graph builder uses for its player; the CoD4
// move takes them as its settings. The probe switch is off unless set.
struct NavMoveParams {
    float half_width = 15;
    float height = 70;
    float step_height = 18;
    float speed = 190;
    float gravity = 800;
    std::optional<bool> drop_probe;
};

// The walker's cache slot: any shared value, or nothing.
using ProbeStateCache = std::shared_ptr<std::any>;

// What the probe step keeps in the slot.
struct ProbeRecord {
    brov::cod4::UsercmdCod4 previous;
    math::Vec3 origin_key{};
    math::Vec3 velocity_key{};
    brov::cod4::PlayerStateCod4 state;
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
    brov::cod4::PlayerStateCod4& state, const brov::cod4::UsercmdCod4& cmd, brov::cod4::UsercmdCod4& previous,
    const ProbeTraceContext& context, const ProbeTrace& trace, const NavMoveParams& settings,
    const math::Vec3& extra)>;

// The CoD4 movement and trace the probe step runs on.
struct ProbeMoveHooks {
    InitPmoveCod4 pmove;
    ProbeTrace trace;
};

// The CoD4 command of a generic one: mapped buttons, forward and right move
// as -127, 0 or 127 by sign, the low 16 bits of the angles.
brov::cod4::UsercmdCod4 probe_cmd_cod4(const NavProbeCmd& cmd);

// Builds the CoD4 command and runs `run_pmove_probe_cod4`. `previous_time`
// is when the body's last command ended.
void nav_probe_move_cod4(const script::NavBrushInput& input, NavProbeBody& body,
                         std::array<std::int32_t, 3>& delta_angles, ProbeStateCache& cache,
                         std::int32_t previous_time, const NavProbeCmd& cmd);

struct ProbeMoveArgs {
    std::array<std::int32_t, 3>& delta_angles;
    const script::NavBrushInput& input;
    brov::cod4::UsercmdCod4 cmd;
};

// One CoD4 move of the body: continues the cached movement state when the
// body's origin and velocity are still those the last step left, else
// starts from the body alone; writes the body, the delta angles and a new
// cached record back. Needs the input's movement and trace.
void run_pmove_probe_cod4(NavProbeBody& body, ProbeStateCache& cache, std::int32_t previous_time,
                          const ProbeMoveArgs& args, const script::NavBrushInput& input);

// The movement state of a body without a cache.
brov::cod4::PlayerStateCod4 fresh_probe_state(const NavProbeBody& body, std::int32_t previous_time);

// A delta angle back in angle units: to the nearest integer (halves away
// from zero), clamped to the i32 range, NaN 0.
std::int32_t delta_angle_units(float delta_degrees);

}  // namespace brov::game::host
