/*
 * Advances one vehicle by one step. `vehicle_physics_step` notes the starting place, picks the
 * drive input from the driver or the auto drive, and then runs up to two passes. In a pass,
 * `integrate_move` turns forces into rates, velocity and a new place, the speed and blends follow
 * from the result, and a contact probe may ask for another pass. A vehicle at rest among resting
 * neighbours skips the move. `ps.published` is the working state throughout, and `ps.saved` is the
 * copy taken when a pass ends without such a request.
 */
#include "game/vehicle/physics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/vehicle/contact.h"
#include "game/vehicle/drive.h"
#include "game/vehicle/jolt.h"
#include "game/vehicle/vehicle_trace.h"
#include "math/x87.h"

namespace brov::game::vehicle {

using math::Vec3;

namespace {

// This is 1024 squared, compared with a squared distance to spare the root.
constexpr float WAKE_DISTANCE_SQUARED = 1048576.0f;
constexpr int PASS_LIMIT = 2;

// A neighbour pushed earlier in this step is judged by its new velocity from `pushed`, as the view
// still holds the old one.
bool neighbours_at_rest(const PhysicsState& ps, const WorldView& view, const std::vector<PushedVehicle>& pushed) {
    const Vec3& o = ps.published.origin;
    for (const VehicleMotion& m : view.motions) {
        const Vec3 d = math::sub(m.origin, o);
        if (!(dot(d, d) < WAKE_DISTANCE_SQUARED)) continue;
        Vec3 velocity = m.velocity;
        for (const PushedVehicle& p : pushed) {
            if (p.number == m.number) velocity = p.velocity;
        }
        if (!m.at_rest || !is_zero(velocity)) return false;
    }
    return true;
}

// Moves a blend 20 % of the way to its target, landing on it when close.
float blend_toward(float blend, float target) {
    const float diff = target - blend;
    const float step = diff * 0.2f;
    // Starting at 0 with a target of 1, the blend goes 0.2, 0.36, 0.488 and so on. The landing
    // ends what would otherwise be an endless approach.
    if (std::fabs(diff) <= 0.001f || std::fabs(diff) < std::fabs(step)) return target;
    return blend + step;
}

void update_speed_and_blends(PhysicsState& ps, const VehicleInfo& def) {
    const KinematicBlock& k = ps.published;
    ps.speed = std::fabs(k.local_velocity[0]);
    float ratio = def.max_speed > 0.0f ? ps.speed / def.max_speed : 0.0f;
    // Turning on the spot also works the engine. At half of top speed with a yaw rate of 90 and a
    // `rot_rate` of 60, the shares are 0.5 and 0.75, and the larger counts.
    if (def.rot_rate > 0.0f) ratio = std::max(ratio, std::fabs(k.yaw_rate) / (2.0f * def.rot_rate));
    // Written with a negation so that NaN ends as 1 too.
    if (!(ratio <= 1.0f)) ratio = 1.0f;
    ps.idle_blend = blend_toward(ps.idle_blend, 1.0f - ratio);
    ps.engine_blend = blend_toward(ps.engine_blend, ratio);
}

void integrate_move(PhysicsState& ps, const VehicleInfo& def, const WorldView& view, const DriveCommand& cmd,
                    const DriveForces& forces) {
    KinematicBlock& k = ps.published;
    const bool tank = is_type(def, VehicleType::Tank);
    const bool wheeled = tank || is_type(def, VehicleType::FourWheel);
    const GroundCheck first = vehicle_ground_check(ps, def, view, cmd.driver());
    // Drive forces act only on walkable ground. Elsewhere the rates and velocity carry on
    // unchanged up to the second ground check.
    if (first.walkable) {
        k.pitch_rate = k.pitch_rate + forces.pitch * PASS_SECONDS;
        k.yaw_rate = k.yaw_rate + forces.yaw * PASS_SECONDS;
        k.roll_rate = k.roll_rate + forces.roll * PASS_SECONDS;
    }
    k.angles[1] = quantise_angle16(k.prev_angles[1] + k.yaw_rate * PASS_SECONDS);
    // The move uses level axes, so drive forces push along the horizontal. For wheeled types
    // `settle_wheels` works out pitch and roll again at the end, from `prev_angles`.
    k.angles[0] = 0.0f;
    k.angles[2] = 0.0f;
    // The turret's yaw is relative to the hull, so taking off the hull's turn keeps it pointing
    // the same way in the world.
    if (tank) ps.turret_yaw = ps.turret_yaw - k.yaw_rate * PASS_SECONDS;
    const math::Axis axes = math::angles_to_entity_axis(k.angles[0], k.angles[1], k.angles[2]);

    bool moving = true;
    if (first.walkable) {
        const Vec3& a = forces.linear;
        for (int i = 0; i < 3; ++i) {
            k.velocity[i] = k.velocity[i] + ((axes[0][i] * a[0] + axes[1][i] * a[1]) + axes[2][i] * a[2]) * PASS_SECONDS;
        }
        apply_skid_friction(ps, tank);
        moving = !is_zero(k.velocity);
    }
    if (moving) {
        // Checked again because forces and friction may have changed the velocity since the first
        // check.
        const GroundCheck ground = vehicle_ground_check(ps, def, view, cmd.driver());
        if (ground.walkable) {
            Vec3 clipped = clip_vehicle_velocity(k.velocity, ground.normal);
            // If the clipped velocity still leads away from the ground, it keeps its new direction
            // but gets back the length it had before clipping.
            if (dot(clipped, ground.normal) > 0.0f) clipped = scale(normalize_vec3_len(clipped), vec3_length(k.velocity));
            k.velocity = clipped;
            // A velocity with nothing but a vertical part left does not move a vehicle on walkable
            // ground.
            moving = clipped[0] != 0.0f || clipped[1] != 0.0f;
        } else if (ground.on_ground) {
            k.velocity = clip_vehicle_velocity(k.velocity, ground.normal);
        }
        if (moving) {
            // `slide_move` works on the live state, so the step-up needs these copies of where the
            // move began.
            const Vec3 before_origin = k.origin;
            const Vec3 before_velocity = k.velocity;
            std::vector<std::uint32_t> touched;
            const bool airborne = !ground.walkable;
            if (slide_move(ps, def, view, ground, airborne, &touched)) {
                vehicle_step_up(ps, def, view, ground, airborne, before_origin, before_velocity, touched);
            }
        }
    }
    // Has to come before the wheels settle, and uses the level axes. Speed and the rest check both
    // read this result.
    for (int i = 0; i < 3; ++i) k.local_velocity[i] = dot(k.velocity, axes[i]);
    if (wheeled) settle_wheels(ps, def.type, def.suspension_travel, view, cmd.every_frame != 0);
}

}  // namespace

// The comparisons are exact, so the smallest leftover rate or lean keeps a vehicle awake.
bool vehicle_at_rest(const KinematicBlock& k) {
    return k.pitch_rate == 0.0f && k.yaw_rate == 0.0f && k.roll_rate == 0.0f && k.body_pitch_rate == 0.0f &&
           k.body_roll_rate == 0.0f && k.body_pitch == 0.0f && k.body_roll == 0.0f && is_zero(k.local_velocity) &&
           is_zero(k.velocity);
}

void start_auto_drive(PhysicsState& ps, std::int32_t now) {
    ps.auto_drive_until = now + 3000;
    // The throttle must have been held for more than 750: started at 9200 it carries over at
    // 10000, started at 9250 it does not. The clamp makes it fit the signed byte.
    const bool held = ps.throttle != 0 && now - ps.throttle_start_time > 750;
    ps.auto_drive_forward = held ? static_cast<std::int8_t>(std::clamp(ps.throttle, -127, 127)) : std::int8_t{0};
    ps.auto_drive_steer = 0;
}

void vehicle_physics_step(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const WorldView& view,
                          const DriveCommand& cmd) {
    KinematicBlock& k = ps.published;
    const std::int32_t now = cmd.level_time;
    // Set before anything moves, since the yaw, the wheel traces and the angular rates are all
    // worked out from these two.
    k.prev_origin = k.origin;
    k.prev_angles = k.angles;
    const Vec3 start_origin = k.origin;
    const Vec3 start_angles = k.angles;
    const auto finish = [&] {
        // While contacts keep coming within 1000 of each other this time stands still, so it marks
        // when the run of contacts began.
        if (now - ps.last_contact_time > 1000) ps.first_contact_time = now;
        result.moved = (k.origin != start_origin || k.angles != start_angles) ? 1 : 0;
    };
    if (is_type(def, VehicleType::Artillery)) {
        finish();
        return;
    }

    const bool tank = is_type(def, VehicleType::Tank);
    const int forward = cmd.forward_move;
    // A tank in reverse steers the other way: right 100 with forward -127 becomes -100.
    const int steer = (tank && forward < 0) ? -static_cast<int>(cmd.right_move) : cmd.right_move;
    int up = cmd.up_move;
    // Counts as input, so the drive forces run with this `up` even when no movement is asked for.
    if (tank && cmd.driver_aiming && def.turret_spans[0] == 0.0f && def.turret_spans[1] == 0.0f) up = 127;
    const bool gives_input = up != 0 || forward != 0 || cmd.right_move != 0;
    const std::uint8_t input_state = (!tank && up <= 0) ? 1 : 0;
    const float top_speed = def.max_speed * (cmd.close_speed != 0.0f ? cmd.close_speed : 1.0f);

    // Lives outside the loop so that the second pass still knows which vehicles the first one
    // pushed.
    std::vector<PushedVehicle> pushed;
    for (int pass = 1; pass <= PASS_LIMIT; ++pass) {
        const Vec3 velocity_before = k.velocity;
        DriveForces forces;
        bool ran = false;
        if (cmd.health > 0) {
            if (cmd.driver()) {
                // While input is locked the throttle is left as it was, and the vehicle goes on
                // with zero input or sleeps.
                if (cmd.capturing != 0 || now <= ps.input_lockout_until) {
                    result.drive_state = 1;
                } else {
                    // Must come before the throttle is stored. The time is taken on leaving 0, so
                    // going straight from forward to reverse keeps the older start, which
                    // `start_auto_drive` measures from.
                    if (forward != 0 && ps.throttle == 0) ps.throttle_start_time = now;
                    ps.throttle = forward;
                    result.drive_state = input_state;
                    if (gives_input) {
                        forces = vehicle_drive_forces(ps, def, cmd, forward, steer, up);
                        ran = true;
                    }
                }
            } else if (now < ps.auto_drive_until) {
                if (ps.auto_drive_forward != 0) {
                    forces = vehicle_drive_forces(ps, def, cmd, ps.auto_drive_forward, ps.auto_drive_steer, 0);
                    ran = true;
                } else if (ps.auto_drive_steer != 0) {
                    forces = vehicle_drive_forces(ps, def, cmd, 0, ps.auto_drive_steer, 0);
                    ran = true;
                }
            }
        }
        const bool asleep = !ran && vehicle_at_rest(k) && neighbours_at_rest(ps, view, pushed);
        if (asleep) {
            update_speed_and_blends(ps, def);
            ps.saved = k;
            break;
        }
        // Without input the forces are still worked out, with all moves at 0, because the vehicle
        // is not at rest or has an active neighbour.
        if (!ran) forces = vehicle_drive_forces(ps, def, cmd, 0, 0, 0);
        integrate_move(ps, def, view, cmd, forces);
        update_speed_and_blends(ps, def);
        const bool probe = cmd.has_collmap != 0 &&
                           (cmd.driver() || k.origin != ps.saved.origin || k.angles != ps.saved.angles);
        // If the second pass also returns true, the loop ends with `ps.saved` untouched. A
        // driverless vehicle that differs from that copy in place or angles is then probed again
        // next step.
        if (probe && vehicle_probe_contacts(result, ps, def, view, cmd, pass, velocity_before, top_speed, pushed)) {
            continue;
        }
        ps.saved = k;
        break;
    }
    finish();
}

}  // namespace brov::game::vehicle
