/*
 * Runs one frame of a player on a mounted gun: `turret_use_update` finds the record by client
 * number, then either releases and relinks the player, or aims the gun, places the gunner, runs
 * the shot timers and reports shot, sounds and pose. The order of steps matters: `aim_turret` may
 * send a correction through `set_client_view_angles`, and on protocol 1 the shot direction then
 * reads those view angles. `turret_muzzle` turns that direction into a start point, and the pose's
 * angles reach the player only after the shot. What lasts between frames sits in `TurretRecord`
 * and `TurretUser`, both changed in place.
 */
#include "game/cod1/turret.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/area/area_tree.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/link_services.h"
#include "game/cod1/pmove.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/temp_entity/temp_entity.h"
#include "game/turret_ops.h"
#include "math/math.h"
#include "math/x87.h"
#include "world/collision/query.h"

namespace brov::game::cod1 {

namespace {

// The shot and fire timers drop by this much per call, so the update has to run once per 50 ms
// frame for the gun's rate to hold.
constexpr std::int32_t FRAME_MS = 50;
// CoD 1.1 turns the gun at most this far a frame.
constexpr float TURN_STEP = 15.0f;
constexpr std::int32_t EVENT_FIRE = 168;
constexpr std::int32_t EVENT_STOP_FIRE = 172;
constexpr std::uint32_t GUNNER_TRACE_MASK = 0x2810011;
// Degrees to 16-bit angle units, and degrees to radians in single.
constexpr float ANGLE_UNITS = 182.04444885253906f;
constexpr float TURRET_DEG_TO_RAD_F = 0.017453292f;

// min(max(x, lo), hi), with lo for a NaN x.
float clamp_arc(float x, float lo, float hi) {
    // `std::max` with a NaN first argument returns the NaN, so it is caught before the comparison.
    const float low = std::isnan(x) ? lo : std::max(x, lo);
    return std::min(low, hi);
}

// Truncation toward zero saturated to 32 bits, NaN as 0.
std::int32_t saturated_int(float v) {
    if (std::isnan(v)) return 0;
    // Casting an out-of-range float to int is undefined, so both ends are tested first. 2147483648
    // is exact in single precision, and the next float below it still fits in 32 bits.
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The product is formed in double and rounded to single once, at the end.
float deg_to_rad_f32(float degrees) { return static_cast<float>(static_cast<double>(degrees) * (math::X87_PI_D / 180.0)); }

// Positive pitch points down, hence the negated sine: pitch 0, yaw 0 gives (1, 0, -0). The result
// has unit length up to rounding, which `turret_muzzle` relies on when it scales it by a distance.
math::Vec3 fire_direction(float pitch, float yaw) {
    const double p = deg_to_rad_f32(pitch);
    const double y = deg_to_rad_f32(yaw);
    const float sp = static_cast<float>(math::sin(p));
    const float cp = static_cast<float>(math::cos(p));
    const float sy = static_cast<float>(math::sin(y));
    const float cy = static_cast<float>(math::cos(y));
    return {cp * cy, cp * sy, -sp};
}

math::Vec3 turret_add(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
math::Vec3 turret_sub(const math::Vec3& a, const math::Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// The rows of `axis` weighted by `v`: axis[0] v.x + axis[1] v.y + axis[2] v.z.
math::Vec3 by_axis(const math::Axis& axis, const math::Vec3& v) {
    math::Vec3 out{};
    // The brackets fix the order of the additions; another grouping can change the last bits of
    // the result.
    for (int c = 0; c < 3; ++c) out[c] = (axis[0][c] * v[0] + axis[1][c] * v[1]) + axis[2][c] * v[2];
    return out;
}
float length(const math::Vec3& v) { return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]); }

// A linear scan that stops at the first match. Records in any state but Free match, so a gun being
// let go is still found and can be released. The pointer leads into the turret map and holds only
// while that entry stays there.
std::pair<entity::EntityHandle, TurretRecord*> turret_of_user(level::LevelState& state, std::uint64_t client) {
    for (auto& [handle, record] : state.linking.turrets) {
        if (record.in_use != game::TurretUse::Free && record.user == client) return {handle, &record};
    }
    return {entity::EntityHandle{}, nullptr};
}

}  // namespace

std::int32_t cod1_protocol(const level::LevelState& state) { return state.rules().cod1_protocol; }

std::optional<math::Vec3> aim_turret(TurretRecord& r, std::uint32_t mode, const math::Vec3& view,
                                     const math::Vec3& turret) {
    // Both differences are relative to the turret's own facing, as the arcs are: a view yaw of 50
    // on a turret facing 10 gives 40.
    const float g = wrap_turret_angle(view[0] - turret[0]);
    const float o = wrap_turret_angle(view[1] - turret[1]);
    const float held_g = clamp_arc(g, r.pitch_limits.min, r.pitch_limits.max);
    const float held_o = clamp_arc(o, r.yaw_limits.min, r.yaw_limits.max);
    std::optional<math::Vec3> correction;
    if (mode != 0) {
        r.aim_pitch = held_g;
        r.aim_yaw = held_o;
    } else {
        // A view outside the arcs counts as limited even once the gun rests on the arc's edge, so
        // the view keeps being pulled back on every call.
        bool limited = !(held_g == g) || !(held_o == o);
        const auto approach = [&limited](float& aim, float target) {
            // The step is measured from the aim of the previous call. Aim 0 with target 40 goes
            // 15, 30, 40; the third call has 10 left, takes the target exactly and sets no limit.
            const float d = wrap_turret_angle(target - aim);
            if (d > TURN_STEP) {
                aim += TURN_STEP;
                limited = true;
            } else if (d < -TURN_STEP) {
                aim -= TURN_STEP;
                limited = true;
            } else {
                aim = target;
            }
        };
        approach(r.aim_pitch, held_g);
        approach(r.aim_yaw, held_o);
        // The correction goes back to world angles by adding the turret's facing. One limited axis
        // is enough to force both, each to the gun's current aim.
        if (limited) correction = math::Vec3{turret[0] + r.aim_pitch, turret[1] + r.aim_yaw, 0.0f};
    }
    r.aim_roll = 0.0f;
    r.aimed = true;
    // A set `toggle[0]` is used up by one call, which flips `toggle[1]`: {1, 0} becomes {0, 1} and
    // later calls leave it so.
    if (r.toggle[0] != 0) {
        r.toggle[0] = 0;
        r.toggle[1] ^= 1;
    }
    return correction;
}

// Without a movement record the given angles are stored as they are, with no limit applied. With
// one, everything below is derived from the limited angles, so the stored view and the delta
// angles agree.
void set_client_view_angles(TurretUser& user, const math::Vec3& given, TurretSteps& steps) {
    math::Vec3 angles = given;
    if (user.move != nullptr) {
        ClientMoveCod1& move = *user.move;
        angles = steps.limit_view_angles(move, given);
        for (int i = 0; i < 3; ++i) {
            // Going through a signed integer before the mask wraps negative angles: -90 becomes
            // -16384, then 49152.
            const auto units = static_cast<std::uint32_t>(saturated_int(angles[i] * ANGLE_UNITS)) & 0xFFFFu;
            const auto cmd = static_cast<std::uint32_t>(move.last_usercmd_angles[i]);
            // The subtraction is unsigned so that it wraps by definition. An angle of 90 is 16384
            // units; with a command of 100 the delta is 16284, and command plus delta gives 16384
            // again.
            move.ps.delta_angles[i] = static_cast<std::int32_t>((units - cmd) & 0xFFFFu);
        }
        move.ps.viewangles = angles;
        move.ps.yaw_radians = angles[1] * TURRET_DEG_TO_RAD_F;
        move.ps.pitch_radians_neg = angles[0] * -TURRET_DEG_TO_RAD_F;
    }
    user.view_angles = angles;
}

std::optional<math::Vec3> turret_muzzle(const TurretRecord& r, std::int32_t protocol, const math::Vec3& origin,
                                        const math::Vec3& angles, const math::Vec3& d, TurretSteps& steps) {
    if (!r.tags_found) return std::nullopt;
    math::Vec3 w1{};
    math::Vec3 w2{};
    if (protocol == 1) {
        const math::Axis a = math::angles_to_entity_axis(r.aim_pitch, r.aim_yaw, 0.0f);
        const math::Axis b = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
        const auto& p = r.tag_points;
        // On protocol 1 the points come from the stored tags: point 1 turns about point 0 and
        // point 2 about point 3, both by the aim. Only then are they turned by the turret's angles
        // and moved to its origin, so the two rotations can't be swapped.
        const math::Vec3 q1 = turret_add(by_axis(a, turret_sub(p[1], p[0])), p[0]);
        const math::Vec3 q2 = turret_add(by_axis(a, turret_sub(p[2], p[3])), p[3]);
        w1 = turret_add(by_axis(b, q1), origin);
        w2 = turret_add(by_axis(b, q2), origin);
    } else {
        const std::optional<std::pair<math::Vec3, math::Vec3>> points = steps.gun_points(r, origin, angles);
        if (!points) return std::nullopt;
        std::tie(w1, w2) = *points;
    }
    // Only the distance between the two points is used. The muzzle lies that far from the first
    // point along the shot direction, so it stays on the line of fire even where the second point
    // does not.
    const float reach = length(turret_sub(w2, w1));
    return math::Vec3{w1[0] + d[0] * reach, w1[1] + d[1] * reach, w1[2] + d[2] * reach};
}

void relink_client_after_turret(level::LevelState& state, std::uint64_t client, const TurretUser& user) {
    if (client >= state.geometry.area_tree.links.size()) return;
    const auto number = static_cast<std::uint32_t>(client);
    if (!state.geometry.area_tree.links[number].linked()) return;
    // Read before the unlink and passed to the new link, so the client keeps the contents he was
    // linked with.
    const std::uint32_t contents = state.geometry.area_tree.links[number].contents;
    area::area_unlink_entity(state.geometry.area_tree, number);
    math::Vec3 origin = user.origin;
    // Either byte being set keeps the fractions. Otherwise the origin is cut toward zero, 100.7 to
    // 100 and -100.7 to -100, in the local copy only; `user.origin` is unchanged.
    if (user.no_truncation[0] == 0 && user.no_truncation[1] == 0) {
        for (float& v : origin) v = std::trunc(v);
    }
    const math::Vec3 mins =
        user.small_box ? math::Vec3{-8.0f, -8.0f, -8.0f} : math::Vec3{-15.0f, -15.0f, 0.0f};
    const math::Vec3 maxs = user.move != nullptr ? player_maxs_for_stance(user.move->ps)
                                                 : math::Vec3{15.0f, 15.0f, 70.0f};
    area::AreaLinkParams params;
    for (int i = 0; i < 3; ++i) {
        // The box grows by one unit on each side: a small box at x 100 starts at 100 - 8 - 1 = 91.
        params.absmin[i] = origin[i] + mins[i] - 1.0f;
        params.absmax[i] = origin[i] + maxs[i] + 1.0f;
    }
    params.contents = contents;
    // A playing client with a body, as after letting go of the gun, gets a square reaching at
    // least 64 units each way. The min and max keep it from being smaller than the bounds above.
    if (user.spectator_state == brov::cod1::LifeState::Playing && user.no_body == 0) {
        params.explicit_box = true;
        params.box = {std::min(params.absmin[0], origin[0] - 64.0f), std::min(params.absmin[1], origin[1] - 64.0f),
                      std::max(params.absmax[0], origin[0] + 64.0f), std::max(params.absmax[1], origin[1] + 64.0f)};
    }
    area::area_link_entity(state.geometry.area_tree, number, params);
    if (host::ClientGameState* record = state.client_record(number)) record->last_linked_origin = origin;
}

float yaw_of_axis_degrees(const math::Quat& q) {
    const math::Vec3 x = math::rotate_by_quat(q, math::Vec3{1.0f, 0.0f, 0.0f});
    return math::atan2f(x[1], x[0]) * 57.29578f;
}

math::Vec3 rotate_point_about(const math::Quat& q, const math::Vec3& pivot, const math::Vec3& point) {
    return turret_add(pivot, math::rotate_by_quat(q, turret_sub(point, pivot)));
}

TurretFire turret_use_update(script::Level& level, std::uint64_t client, TurretUser& user, bool fire_held,
                             TurretSteps& steps) {
    TurretFire none;
    none.client = client;
    if (user.turret_slot == NO_TURRET_SLOT) return none;
    level::LevelState& state = *level.state;
    auto [turret, record] = turret_of_user(state, client);
    if (record == nullptr) return none;
    TurretRecord& r = *record;

    // This test comes before any aiming or timer work, so a released gun fires no shot even with
    // fire held.
    if (user.spectator_state != brov::cod1::LifeState::Playing || user.no_body != 0 || r.in_use != game::TurretUse::InUse) {
        if (auto events = steps.turret_release(state, client, user)) {
            for (const temp_entity::TempEntityEvent& e : *events) steps.emit_temp_entity(level, e);
        }
        // Runs whether or not the release returned events, and after it, because `turret_release`
        // may change `user`, from which the new box is built.
        relink_client_after_turret(state, client, user);
        return none;
    }

    const auto [t_origin, t_angles] = script::read_origin_angles_for_turret(level.vm, state, turret);
    const auto [loop_index, stop_index] = turret_sound_indexes(r, state.own.configstring_cursors, state.configstrings());
    const std::int32_t protocol = cod1_protocol(state);

    // Each frame starts at 1 and a shot raises it to 2 further down, so 2 lasts only for frames
    // that fire.
    if (protocol != 22) {
        user.viewlocked = 1;
        user.gunfx = 0;
    }
    user.viewlocked_ent = static_cast<std::int32_t>(turret.number);
    // Only mode 0 can return a correction, so on the other protocols the player's view is left
    // alone here.
    if (const std::optional<math::Vec3> correction =
            aim_turret(r, protocol == 1 ? 0 : 1, user.view_angles, t_angles)) {
        set_client_view_angles(user, *correction, steps);
    }

    std::optional<GunnerPose> pose;
    if (r.tags_found) pose = steps.gunner_pose(state, client, r, t_origin, t_angles, user);
    // Called without a pose too, since that is what drops the turret override.
    steps.apply_gunner_anims(state, client, pose);
    if (pose) {
        math::Vec3 p = pose->position;
        if (state.geometry.collision_world != nullptr) {
            // Traces from the turret's height to the gunner position at the same x and y. World
            // geometry in between stops the player at the hit height; without a collision world
            // the pose position is taken as it is.
            const world::TraceResult tr = world::trace_line_world(*state.geometry.collision_world, {p[0], p[1], t_origin[2]},
                                                                  p, GUNNER_TRACE_MASK, 0);
            if (tr.fraction < 1.0f) p[2] = tr.endpos[2];
        }
        user.origin = p;
    }

    TurretFire fire = none;
    bool shot = false;
    r.firing = false;
    r.shot_timer -= FRAME_MS;
    bool fired = false;
    // With a `fire_time` of 100 a shot leaves the timer at 100, the next frame at 50, and the one
    // after reaches 0 and fires again. Resetting to 0 keeps idle frames from saving up time for
    // extra shots.
    if (r.shot_timer < 1) {
        r.shot_timer = 0;
        if (fire_held && !r.blocked) {
            fired = true;
            r.shot_timer = r.fire_time;
            // Three times the shot interval, so under held fire each new shot refills the timer
            // before it runs out and the loop sound doesn't break.
            r.fire_timer = 3 * r.fire_time;
            r.firing = true;
            r.heat += r.fire_heat;
            user.turret_firing = true;
            if (protocol != 22) user.viewlocked = 2;
            const math::Vec3 d = protocol == 1 ? fire_direction(user.view_angles[0], user.view_angles[1])
                                               : fire_direction(t_angles[0] + r.aim_pitch, t_angles[1] + r.aim_yaw);
            // Heat and timers have already changed by now: without a muzzle the gun still counts
            // as fired, but no bullet and no fire event follow.
            if (const std::optional<math::Vec3> muzzle = turret_muzzle(r, protocol, t_origin, t_angles, d, steps)) {
                shot = true;
                fire.turret = static_cast<std::int32_t>(turret.number);
                fire.muzzle = *muzzle;
                fire.direction = d;
                fire.damage = r.damage;
                fire.bullet_kind =
                    r.rifle_bullet ? TurretBulletKindCod1::Rifle : TurretBulletKindCod1::Pistol;
            }
        }
    }
    if (!fired) user.turret_firing = false;

    const std::int32_t flash = r.fire_timer;
    std::uint32_t loop_sound = 0;
    bool stop = false;
    // Tests the value before this frame's 50 is taken off. At 50 the last frame is reached, and a
    // gun with a stop sound ends its loop and sends the stop event once; at 0 the loop index stays
    // 0.
    if (flash >= 1) {
        r.fire_timer = flash - FRAME_MS;
        loop_sound = loop_index;
        if (r.stop_fire_sound && flash < 51) {
            loop_sound = 0;
            stop = true;
        }
    }
    LinkServices& services = *state.link_services;
    // The generation check keeps events and sounds off an entity that has since taken the same
    // number.
    if (state.table().alive(turret.number, turret.generation)) {
        if (shot) services.add_entity_event(state, turret, EVENT_FIRE, 0);
        services.set_loop_sound(state, turret, loop_sound);
        if (stop) services.add_entity_event(state, turret, EVENT_STOP_FIRE, static_cast<std::int32_t>(stop_index));
    }

    if (pose) {
        const entity::EntityHandle self{static_cast<std::uint32_t>(client), state.table().generation(static_cast<std::uint32_t>(client))};
        script::ThrowawayCtx scratch(level.vm);
        (void)fields::host_set_field_unchecked(state, scratch.ctx, self.number, self.generation,
                                               scratch.ctx.intern_exact("origin"), gsc::Value::vector(user.origin));
        const entity::GameEntity* e = state.table().get(self.number, self.generation);
        if (e != nullptr && e->is_client()) {
            const float yaw = yaw_of_axis_degrees(pose->rotation);
            (void)fields::host_set_field_unchecked(state, scratch.ctx, self.number, self.generation,
                                                   scratch.ctx.intern_exact("angles"),
                                                   gsc::Value::vector(math::Vec3{0.0f, yaw, 0.0f}));
        }
        if (user.move != nullptr) {
            // Takes the full rotation, while the entity's angles above get the yaw alone.
            user.view_angles = math::quat_to_angles(pose->rotation);
            user.move->ps.viewangles = user.view_angles;
        }
    }
    return fire;
}

}  // namespace brov::game::cod1
