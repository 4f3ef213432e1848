/*
 * Decides whether a walk reaches its target by moving a probe player step by step and judging each
 * new position. `simulate_walk_move` builds an intent from the current position and hands it to
 * `run_pmove_probe`, which splits the step into timed commands; ground, ladder and origin are then
 * read back from the shared probe state. A step is tested for a fall first, then for arrival on
 * the ground, then for a jump or a stall. The step budget can grow after a jump, on a late landing
 * or on a ladder.
 */
#include "nav/walk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/float_text.h"
#include "math/yaw.h"
#include "nav/probe.h"
#include "nav/probe_params.h"

namespace brov::nav {
namespace {

constexpr float WALK_DEGREES_TO_RADIANS = 0.0174532924f;
constexpr float WALK_RUN_SPEED = 190.0f;
constexpr float WALK_ARRIVE_RADIUS = 8.0f;
constexpr std::int32_t WALK_STEP_MS = 50;
// The commands of a 50 ms ladder step, by (command time / 50) mod 4.
constexpr std::int32_t WALK_LADDER_SPLITS[4] = {5, 4, 3, 6};

// floor(2 × distance / 9.5): the 50 ms steps at 190 units/s for the
// distance, saturating, 0 for a negative or undefined one.
std::int64_t walk_steps_for(float distance) {
    // One step at full speed covers 9.5 units, so the factor 2 allows about twice the steps of a
    // straight run: 100 units give 21.
    const float steps = 2.0f * distance / 9.5f;
    // Negated so that NaN also returns 0; the cast below would be undefined for it.
    if (!(steps > 0.0f)) return 0;
    if (steps >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(std::floor(steps));
}

float walk_plane_distance(const math::Vec3& p, float x, float y) {
    const float dx = x - p[0];
    const float dy = y - p[1];
    return std::sqrt(dx * dx + dy * dy);
}

float walk_distance(const math::Vec3& a, const math::Vec3& b) {
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    const float dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::int32_t walk_command_end(std::int32_t start, std::int64_t offset) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(offset));
}

}  // namespace

std::int32_t heading_to_angle_units(float degrees) {
    const float units = degrees * 182.04444885253906f;
    // NaN and out-of-range values are answered before the cast, which is undefined for them. 2^31
    // is exact as a float while 2147483647 is not, hence the >= below.
    if (std::isnan(units)) return 0;
    if (units >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (units < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(units);
}

void init_probe_state(ProbeState& state, const math::Vec3& point, float yaw_degrees) {
    state.body = ProbeBody{};
    state.body.origin = point;
    state.body.yaw = yaw_degrees * WALK_DEGREES_TO_RADIANS;
    state.body.move_flavour = thread_game_version();
    state.cache.reset();
}

void run_pmove_probe(MoveContext& context, const world::CollisionWorld& world, ProbeState& state,
                     const MoveIntent& intent) {
    const std::shared_ptr<const MoveProbe> probe = active_move_probe();
    const ProbeInputs inputs{&world, &context.weapon};
    const auto run = [&](std::int32_t end) {
        MoveIntent cmd = intent;
        cmd.time = end;
        for (std::size_t k = 0; k < 3; ++k) {
            cmd.angles[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(intent.angles[k]) -
                                                      static_cast<std::uint32_t>(context.delta_angles[k]));
        }
        probe->probe_move_in(inputs, state.body, context.delta_angles, state.cache, context.command_time, cmd);
        context.command_time = end;
    };
    // `run` moves command_time on, so the step's start is kept and every end is counted from it.
    // The ladder split is also settled here: a ladder met during this step changes only the next
    // one.
    const std::int32_t t = context.command_time;
    const bool climbing = state.body.on_ladder && !state.body.has_ground;
    if (climbing) {
        // The unsigned modulo keeps the index within 0 to 3 even for a negative time. At time 100
        // the count is 3 and the ends are 116, 133 and 150; the last command lands on the full 50
        // ms.
        const std::int32_t count = WALK_LADDER_SPLITS[static_cast<std::uint32_t>(t / WALK_STEP_MS) % 4];
        for (std::int32_t j = 1; j <= count; ++j) run(walk_command_end(t, WALK_STEP_MS * j / count));
    } else if (context.explicit_timing) {
        std::int64_t offset = 0;
        for (const std::int32_t d : context.durations) {
            offset += d;
            run(walk_command_end(t, offset));
        }
    } else {
        run(walk_command_end(t, WALK_STEP_MS));
    }
}

void simulate_walk_move(WalkResult& result, const world::CollisionWorld& world, const WalkRequest& request,
                        WalkTrail& trail) {
    const math::Vec3& start = request.start;
    const float tx = request.target_x;
    const float ty = request.target_y;
    const float tz = request.target_z;
    const bool height_matters = request.arrival_mode == 1;
    const bool moving = request.initial_motion.has_value();
    const WalkStyle style = request.style;
    const float g = walk_plane_distance(start, tx, ty);

    result.status = WalkStatus::Failed;
    result.jumped = false;
    if (g < WALK_ARRIVE_RADIUS && (!height_matters || std::fabs(start[2] - tz) < WALK_ARRIVE_RADIUS)) {
        result.status = WalkStatus::Arrived;
        result.end = start;
        return;
    }

    ProbeState state;
    init_probe_state(state, start, 0.0f);
    if (moving) {
        state.body.velocity = *request.initial_motion;
    } else if (style != WalkStyle::JumpGaps && g > 0.0f) {
        // In mode 1 the start can lie straight below or above the target, with g at 0; the test
        // above keeps that out of the division.
        state.body.velocity = {(tx - start[0]) / g * WALK_RUN_SPEED, (ty - start[1]) / g * WALK_RUN_SPEED, 0.0f};
    }
    MoveContext context;
    if (request.speed_scale > 0.0f && request.speed_scale != 1.0f) {
        context.weapon = active_move_probe()->speed_weapon(float_text(request.speed_scale));
    }

    const std::int64_t k = walk_steps_for(g);
    std::int64_t budget = k + 4;
    if (request.arrival_mode != 0) budget = std::max<std::int64_t>(budget, 60);
    if (style == WalkStyle::BackpedalCreep) budget += 16;
    // Limits only the extension given on landing. For 100 units in mode 0, k is 21, the budget 25
    // and the cap 68.
    const std::int64_t cap = k + budget + 22;
    const float drop_limit = thread_fall_heights().fall_min_height - 6.0f;
    const float moving_drop_limit = 0.8f * drop_limit;
    const bool free_jump = probe_free_jump();
    const bool stall_jump = probe_stall_jump();
    const bool walks_forward = style == WalkStyle::Walk || style == WalkStyle::CrouchJump;

    std::int64_t i = 0;
    bool jump_next = false;
    bool jumped = false;
    bool crouch_in_air = false;
    bool airborne = false;
    bool stalled = false;
    bool want_jump = false;
    bool was_airborne = false;
    bool airborne_before_jump = false;
    bool ever_on_ladder = false;
    bool yaw_frozen = false;
    float frozen_yaw = 0.0f;
    // Without an initial motion, falls are measured from `reference`, which follows ground and
    // ladder and also rises with the walker in the air, so a jump's peak counts. `last_ground`
    // does not rise in the air.
    float reference = start[2];
    float last_ground = start[2];
    float ladder_top = std::numeric_limits<float>::lowest();
    bool arrived = false;
    bool dropped = false;

    // The walk's own jump: a budget for the rest of the way and the flags.
    const auto take_jump = [&](const math::Vec3& at) {
        budget = std::max(budget, i - 1 + walk_steps_for(walk_plane_distance(at, tx, ty)) + 18);
        jump_next = true;
        jumped = true;
        want_jump = false;
        stalled = false;
        // Remembers whether the walk had been in the air before this jump, so the jump's own air
        // time is not reported as a drop at the end.
        airborne_before_jump = was_airborne;
    };
    const auto clear_to_jump = [&]() {
        return free_jump || probe_jump_clearance(world, state, tx, ty, style == WalkStyle::CrouchJump);
    };

    while (true) {
        // An airborne walker gets up to 18 steps beyond the budget, so that a late jump can still
        // land.
        if (i >= budget && !(airborne && i < budget + 18)) break;
        const math::Vec3 p = state.body.origin;
        const bool on_ground = state.body.has_ground;
        const bool on_ladder = state.body.on_ladder;

        float yaw = 0.0f;
        std::int8_t forward = 127;
        float stall_radius = 2.0f;
        if (style == WalkStyle::Backpedal || style == WalkStyle::BackpedalCreep) {
            yaw = math::vector_to_yaw_cod4(p[0] - tx, p[1] - ty);
            forward = -127;
            if (style == WalkStyle::BackpedalCreep) {
                if (walk_plane_distance(p, tx, ty) > 24.0f || on_ladder) {
                    yaw_frozen = false;
                } else {
                    // A heading recomputed this close could swing round as the walker passes the
                    // target, so the first one inside 24 units is kept. The creep covers less per
                    // step, hence the lower stall radius.
                    if (!yaw_frozen) {
                        frozen_yaw = yaw;
                        yaw_frozen = true;
                    }
                    yaw = frozen_yaw;
                    forward = -15;
                    stall_radius = 0.5f;
                }
            }
        } else {
            yaw = math::vector_to_yaw_cod4(tx - p[0], ty - p[1]);
        }

        MoveIntent intent;
        intent.angles = {on_ladder ? -8192 : 0, heading_to_angle_units(yaw), 0};
        intent.forward = forward;
        intent.up = jump_next ? 127 : 0;
        // Takes effect on the step after the jump command, which sets the flag in the other
        // branch; back on the ground that branch clears it.
        if (crouch_in_air && !on_ground) {
            intent.up = -127;
            intent.buttons2 |= 0x80;
        } else {
            crouch_in_air = style == WalkStyle::CrouchJump && jump_next;
        }

        if (style == WalkStyle::JumpGaps && on_ground && !jumped) {
            // The step is tried on copies. If it ends on ground or a ladder, the copies become the
            // real state and context; otherwise the untouched originals run the same step with a
            // jump, so the clock advances once either way.
            ProbeState trial = state;
            MoveContext trial_context = context;
            run_pmove_probe(trial_context, world, trial, intent);
            if (trial.body.has_ground || trial.body.on_ladder) {
                state = std::move(trial);
                context = std::move(trial_context);
            } else {
                trial = ProbeState{};
                MoveIntent jump = intent;
                jump.up = 127;
                run_pmove_probe(context, world, state, jump);
                budget = std::max(budget, i + walk_steps_for(walk_plane_distance(p, tx, ty)) + 18);
                jumped = true;
                airborne_before_jump = was_airborne;
            }
        } else {
            run_pmove_probe(context, world, state, intent);
        }
        ++i;
        const math::Vec3 q = state.body.origin;
        const bool now_on_ground = state.body.has_ground;
        const bool now_on_ladder = state.body.on_ladder;
        const float left = walk_plane_distance(q, tx, ty);

        // Needs `airborne` from the step before, so it stands ahead of the update. Landing on step
        // 30 with 38 units left asks for a budget of 30 - 1 + 8 + 5 = 42, if the cap allows it.
        if (airborne && now_on_ground && i >= budget) {
            budget = std::max(budget, std::min(i - 1 + walk_steps_for(left) + 5, cap));
        }
        if (now_on_ladder) {
            ladder_top = std::max(ladder_top, q[2]);
            ever_on_ladder = true;
        }
        airborne = !now_on_ground && !now_on_ladder;

        if (now_on_ground) {
            // The fall test precedes arrival, so landing on the target from too high is still a
            // drop.
            if (q[2] < reference - drop_limit && !moving) {
                dropped = true;
                break;
            }
            if (left < WALK_ARRIVE_RADIUS && (request.arrival_mode == 0 || std::fabs(q[2] - tz) < WALK_ARRIVE_RADIUS)) {
                arrived = true;
                break;
            }
            reference = last_ground = q[2];
        } else if (now_on_ladder) {
            if (q[2] < reference - drop_limit && !moving) {
                dropped = true;
                break;
            }
            reference = last_ground = q[2];
        } else {
            if (state.body.ground_normal.has_value()) trail.points.push_back(q);
            trail.largest_drop = std::max(trail.largest_drop, start[2] - q[2]);
            reference = std::max(reference, q[2]);
            if (moving ? q[2] < last_ground - moving_drop_limit : q[2] < reference - drop_limit) {
                dropped = true;
                break;
            }
            was_airborne = true;
        }

        const bool wants = want_jump || (height_matters && tz - q[2] > 18.0f && left < 16.0f &&
                                         (!free_jump || q[2] - p[2] < 1.0f));
        if (wants && walks_forward && now_on_ground && !jumped && clear_to_jump()) {
            take_jump(q);
            continue;
        }

        // On a ladder only height counts as progress, scaled by 4: half a unit up or down reaches
        // the usual stall radius of 2.
        const float moved = now_on_ladder ? 4.0f * std::fabs(q[2] - p[2]) : walk_distance(p, q);
        if (now_on_ladder) {
            const std::int64_t rest = walk_steps_for(left);
            // Climbing extends the budget step by step, up to 304 more than the steps for the
            // remaining distance, so an endless ladder ends too.
            budget = std::min(std::max(budget, i - 1 + rest + 5), rest + 304);
        }
        if (moved >= stall_radius || (airborne && (jumped || ever_on_ladder))) {
            stalled = false;
            jump_next = false;
            continue;
        }
        // One short step is only noted; a second in a row leads to the jump or the end of the
        // walk.
        if (!stalled) {
            stalled = true;
            jump_next = false;
            continue;
        }
        if (walks_forward && !jumped) {
            if (now_on_ground) {
                if (!clear_to_jump()) break;
                take_jump(q);
                continue;
            }
            if (airborne && style == WalkStyle::Walk && stall_jump && state.body.ground_normal.has_value() &&
                !want_jump) {
                // On a steep plane there is no ground to jump from, so the jump waits until the
                // walker stands again. Another stall in the air meanwhile ends the walk.
                want_jump = true;
                stalled = false;
                jump_next = false;
                continue;
            }
        }
        break;
    }

    result.jumped = jumped;
    if (dropped) {
        result.status = WalkStatus::Dropped;
        return;
    }
    if (arrived) {
        const math::Vec3 end = state.body.origin;
        // The status is still Failed from the top of the function, so returning here rejects the
        // arrival and leaves `end` unwritten.
        if (probe_vertical_8192(world, end)) return;
        if (height_matters && ladder_top > std::max(start[2], tz) + 39.0f) return;
        result.status = WalkStatus::Arrived;
        result.end = end;
        return;
    }
    // Only air time before the walk's own jump makes an unfinished walk Dropped; for a walk that
    // never jumped, all of it counts.
    const bool airborne_own = jumped ? airborne_before_jump : was_airborne;
    result.status = airborne_own ? WalkStatus::Dropped : WalkStatus::Failed;
}

}  // namespace brov::nav
