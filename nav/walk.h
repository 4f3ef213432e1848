#pragma once
// The simulated walk: can a player standing at a start get to a target by
// ordinary movement, and where does it end up? A probe player is put at the
// start and driven one synthetic 50 ms command at a time through the
// thread's movement hook, or the default probe when there is none
// (probe_params.h), steering toward the target every step, jumping,
// crouch-jumping, climbing ladders and backing up as the walk's style asks,
// until it arrives, stalls, runs out of steps or falls further than a fall
// that hurts. Every loop is bounded by the walk's step budget, and a walk
// never fails: every outcome is a status.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "math/vec3.h"
#include "nav/move_probe.h"
#include "world/collision/world.h"

namespace brov::nav {

// The probe player: the generic body and the probe's own state between two
// commands (ProbeStateCache).
struct ProbeState {
    ProbeBody body;
    ProbeStateCache cache;
};

// The synthetic command of one step: a command without its time, which
// `run_pmove_probe` sets.
using MoveIntent = ProbeCmd;

// What lasts between the commands of one probe.
struct MoveContext {
    // Explicit timing: each step runs as three commands of these
    // durations (ms) instead of one of 50, except while on a ladder in the
    // air.
    bool explicit_timing = false;
    std::array<std::int32_t, 3> durations{};
    ProbeWeapon weapon;
    std::int32_t command_time = 0;            // ms
    std::array<std::int32_t, 3> delta_angles{};  // 16-bit angle units
};

enum class WalkStyle : std::uint8_t {
    Walk = 0,            // face the target, run forward
    JumpGaps = 1,        // like Walk, but jump where a step would leave the ground
    Backpedal = 2,       // face away from the target, run backward
    BackpedalCreep = 3,  // like Backpedal, but creep the last 24 units with a frozen yaw
    CrouchJump = 4,      // like Walk; jumps crouch in the air and are cleared for the crouched box
};

enum class WalkStatus : std::uint8_t { Arrived = 0, Failed = 1, Dropped = 2 };

struct WalkResult {
    WalkStatus status = WalkStatus::Failed;
    bool jumped = false;      // the walk made a jump of its own
    math::Vec3 end{};         // written only with Arrived
    bool operator==(const WalkResult&) const = default;
};

// The positions where the airborne walker slid on a plane too steep to
// stand on, and the largest drop below the start height seen in the air.
struct WalkTrail {
    std::vector<math::Vec3> points;
    float largest_drop = 0.0f;
};

struct WalkRequest {
    math::Vec3 start{};
    // The walker's velocity at the start; with one the walk neither gets the
    // 190-unit push toward the target nor the drop test on the ground.
    std::optional<math::Vec3> initial_motion;
    float speed_scale = 1.0f;
    float target_x = 0.0f;
    float target_y = 0.0f;
    // 0: arrive in the plane; 1: also within 8 units of `target_z`.
    std::int32_t arrival_mode = 0;
    float target_z = 0.0f;
    WalkStyle style = WalkStyle::Walk;
};

// A fresh probe player at `point` facing `yaw_degrees`, made for the thread's
// game version byte; the probe fills in the rest of its own state from the
// body on the first command.
void init_probe_state(ProbeState& state, const math::Vec3& point, float yaw_degrees);

// Runs one step (50 ms, or the context's three explicit durations) of the
// intent on the probe player and advances the context's command time. On a
// ladder in the air the 50 ms run as 5, 4, 3 or 6 commands in rotation by
// the command time. A thread with neither a movement hook nor a default
// probe raises the internal error "no player move for the navigation probes".
void run_pmove_probe(MoveContext& context, const world::CollisionWorld& world, ProbeState& state,
                     const MoveIntent& intent);

// One walk test; appends to `trail`.
void simulate_walk_move(WalkResult& result, const world::CollisionWorld& world, const WalkRequest& request,
                        WalkTrail& trail);

// A heading in degrees as a command angle: × 182.04444885253906 truncated
// (NaN 0, 2^31 or more 2147483647, below -2^31 the lowest i32).
std::int32_t heading_to_angle_units(float degrees);

}  // namespace brov::nav
