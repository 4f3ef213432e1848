/*
 * Takes a bot through the use of a vehicle: choosing one, boarding it, then driving, aiming,
 * firing and leaving from its seat. The view is first turned into boxes and, when seated, a seat
 * record; the boarding step reads the boxes and the seated step needs the seat. Progress between
 * ticks lives in `bot.crew`, whose counters advance once per call, so running a step twice in a
 * tick would halve its time limits. Both steps replace the user command but keep its weapon.
 * Clearing the crew state preserves the boarding cooldown, and leaving a vehicle sets a new one.
 */
#include "bots/vehicle_crew.h"

#include <algorithm>
#include <cmath>

#include "bots/aim.h"
#include "bots/aim_motor.h"
#include "bots/goal.h"
#include "bots/queries.h"
#include "bots/stuck.h"
#include "math/math.h"

namespace brov::bots {

namespace {

constexpr float DEG = 57.29578f;
constexpr float RAD = 0.017453292f;
constexpr float BOARD_REACH = 900.0f;
constexpr float PRESS_REACH = 90.0f;
constexpr float WALK_IN_REACH = 30.0f;
constexpr std::uint32_t PRESS_LIMIT = 40;
constexpr std::uint32_t APPROACH_LIMIT = 400;
// The still time below grows by 50 ms a call, so at that pace 600 ticks are 30 seconds and 1200
// are a minute.
constexpr std::uint32_t FAILED_COOLDOWN = 600;
constexpr std::uint32_t LEFT_COOLDOWN = 1200;
// This is 3000 units squared, compared with squared distances to spare the root.
constexpr float TARGET_RANGE_SQ = 9000000.0f;
// The offset keeps the vehicle's own target apart from a sighted one when the reaction compares
// ids: own entity 5 becomes 69.
constexpr std::uint64_t OWN_TARGET_ID_BASE = 64;
constexpr std::uint32_t OWN_TARGET_LOST_LIMIT = 200;
constexpr float STEER_DEAD_BAND = 6.0f;
constexpr float SPOT_TURN_LIMIT = 50.0f;
constexpr std::int8_t FULL = 127;
constexpr std::uint32_t MANOEUVRE_TICKS = 30;
constexpr std::uint32_t WINDOW_TICKS = 30;
constexpr float WINDOW_DISTANCE = 45.0f;
constexpr float TURN_TEST_DEGREES = 15.0f;
constexpr std::int32_t STILL_GROWTH_MS = 2500;
constexpr std::uint32_t BLOCKED_LIMIT = 40;
constexpr std::uint32_t MANOEUVRE_LIMIT = 4;
constexpr float FIRE_CONE = 4.0f;
constexpr std::uint32_t AVOID_TICKS = 1200;
constexpr std::uint8_t USE = 0x40;
constexpr std::uint8_t FIRE = 0x01;

float horizontal(const math::Vec3& a, const math::Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

float bearing(const math::Vec3& from, const math::Vec3& to) {
    return math::atan2f(to[1] - from[1], to[0] - from[0]) * DEG;
}

float length(const math::Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

std::uint32_t count_down(std::uint32_t n) { return n > 0 ? n - 1 : 0; }

// A cooldown of 0 leaves a running cooldown as it is rather than clearing it. The chosen id and
// its box go together, since the boarding step treats either one missing as no choice at all.
void drop_boarding(BotRecord& bot, std::uint32_t cooldown) {
    VehicleCrewState& c = bot.crew;
    bot.chosen_vehicle.reset();
    c.boarding_box.reset();
    c.approach_ticks = 0;
    c.press_ticks = 0;
    if (cooldown > 0) c.boarding_cooldown = cooldown;
}

void take_boarding(BotRecord& bot, const VehicleBox& box) {
    bot.chosen_vehicle = box.id;
    bot.crew.boarding_box = box;
    // The tick of the choice counts as the first tick of the approach.
    bot.crew.approach_ticks = 1;
    bot.crew.press_ticks = 0;
}

// An objective can only widen the reach: a range of 0 becomes 900 for its box, while other boxes
// keep 0.
float board_limit(const VehicleBox& box, float range, bool objective_wants) {
    return objective_wants && box.objective ? std::max(range, BOARD_REACH) : range;
}

// The middle of the bounds is relative to the vehicle, so it is turned by the yaw before the
// origin is added. Bounds from (-50, -30) to (150, 30) have their middle at (50, 0), which at yaw
// 90 lies 50 units along +y from the origin.
math::Vec3 box_centre(const VehicleBox& box) {
    const float cx = (box.mins[0] + box.maxs[0]) * 0.5f;
    const float cy = (box.mins[1] + box.maxs[1]) * 0.5f;
    const float c = math::cosf(box.yaw * RAD);
    const float s = math::sinf(box.yaw * RAD);
    return {box.origin[0] + c * cx - s * cy, box.origin[1] + s * cx + c * cy,
            box.origin[2] + (box.mins[2] + box.maxs[2]) * 0.5f};
}

// Whether the goal is the objective's own: the driver has arrived. An
// objective without a goal of its own is never arrived at.
bool same_goal(const MoveGoal& a, const std::optional<MoveGoal>& objective) {
    if (!objective) return false;
    const MoveGoal& b = *objective;
    const auto idle = [](MoveGoal::Kind k) { return k == MoveGoal::Kind::Stay || k == MoveGoal::Kind::Free; };
    // Stay and Free both mean there is nowhere to drive, so they match each other.
    if (idle(a.kind) && idle(b.kind)) return true;
    return a.kind == MoveGoal::Kind::GoTo && b.kind == MoveGoal::Kind::GoTo && a.point == b.point;
}

// A fire target of the tick.
struct FireTarget {
    std::uint64_t id = 0;
    math::Vec3 point{};
    math::Vec3 velocity{};
    bool fire_allowed = true;
    bool own = false;
};

// A sighted enemy in range comes before the vehicle's own target, which only a driver who aims the
// gun may use. A target that must not be fired at is still returned: the gun keeps following it
// and the flag holds back the trigger alone.
std::optional<FireTarget> choose_fire_target(BotRecord& bot, const BotView& view, const VehicleCrewInputs& in,
                                             const CrewSeatInputs& seat) {
    VehicleCrewState& c = bot.crew;
    if (view.sight.seen && squared_distance(view.sight.point, seat.vehicle_origin) < TARGET_RANGE_SQ) {
        return FireTarget{view.sight.entity, view.sight.point, view.sight.velocity, !in.enemy_no_fire, false};
    }
    const bool aiming_driver = seat.seat == 1 && seat.flags.driver_aims_gun;
    if (seat.own_target && aiming_driver &&
        squared_distance(seat.own_target->point, seat.vehicle_origin) < TARGET_RANGE_SQ) {
        const VehicleOwnTarget& t = *seat.own_target;
        // An unreachable target is kept for 200 ticks in a row and dropped on the 201st; one
        // reachable tick starts the count again.
        c.target_lost_ticks = t.reachable ? 0 : c.target_lost_ticks + 1;
        if (c.target_lost_ticks <= OWN_TARGET_LOST_LIMIT) {
            return FireTarget{t.entity + OWN_TARGET_ID_BASE, t.point, t.velocity, !t.no_fire, true};
        }
    }
    return std::nullopt;
}

// The nearest active entry of the objective list that is not excluded.
std::optional<CrewLookEntry> nearest_look_entry(const BotView& view, const VehicleCrewInputs& in) {
    std::optional<CrewLookEntry> best;
    float best_sq = 0.0f;
    for (const CrewLookEntry& e : in.look_entries) {
        if (!e.active) continue;
        const float d = squared_distance(e.point, view.self.origin);
        if (!best || d < best_sq) {
            best = e;
            best_sq = d;
        }
    }
    return best;
}

// A new target, or one whose reaction has lapsed, gets a fresh delay and the widest aim error. The
// same target keeps its remaining delay and its already narrowed error, so calling this on each
// tick does not restart the reaction.
void renew_reaction(BotRecord& bot, std::uint64_t id) {
    CrewReaction& r = bot.crew.reaction;
    const SkillProfile& p = bot.skill;
    if (!r.active || r.target_id != id) {
        const std::uint64_t draw = xorshift64_star(bot.rng);
        r.active = true;
        r.target_id = id;
        // With base 4 and span 3 the delay is 4 to 6 ticks; the check on the span avoids a
        // remainder by zero.
        r.delay_ticks =
            p.reaction_base + (p.reaction_span > 0 ? static_cast<std::uint32_t>(draw % p.reaction_span) : 0);
        r.aim_error = p.cone_start;
        r.jitter_sine = 0.0f;
        r.jitter_cosine = 1.0f;
        // Zero makes the first aimed tick draw a real direction in place of the placeholder above.
        r.jitter_ticks = 0;
    }
    r.lost_ticks = 0;
}

// A brief loss of the target keeps the reaction alive. With `memory_ticks` at 10, the eleventh
// tick without a target ends it, and the next target starts anew.
void lose_reaction(BotRecord& bot) {
    CrewReaction& r = bot.crew.reaction;
    r.lost_ticks += 1;
    if (r.lost_ticks > bot.skill.memory_ticks) r.active = false;
}

struct DriveCommand {
    std::int8_t throttle = 0;
    std::int8_t steer = 0;
};

// Sets up 30 ticks of full reverse with the given steering. The current still time is stored so
// that later growth is measured from here. The fourth manoeuvre also asks to leave the vehicle,
// though it is still driven; progress in between does not lower the count.
void start_manoeuvre(BotRecord& bot, const CrewSeatInputs& seat, std::int8_t steer, bool& want_out) {
    CrewUnstick& u = bot.crew.unstick;
    u.ticks_left = MANOEUVRE_TICKS;
    u.stored_still_ms = seat.still_ms;
    u.start = seat.vehicle_origin;
    u.throttle = static_cast<std::int8_t>(-FULL);
    u.steer = steer;
    u.manoeuvres += 1;
    u.window_ticks = 0;
    u.turn_ticks = 0;
    if (u.manoeuvres >= MANOEUVRE_LIMIT) want_out = true;
}

// The driving toward `point` with the unstick manoeuvres over it.
DriveCommand drive_toward(BotRecord& bot, const CrewSeatInputs& seat, const math::Vec3& point,
                          bool& want_out) {
    VehicleCrewState& c = bot.crew;
    CrewUnstick& u = c.unstick;
    const SeatFlags& f = seat.flags;
    DriveCommand d;
    // A positive error means the point lies to the left, hence the negative steering below. At yaw
    // 350 with the point at bearing 10 the error is 20, not -340.
    const float error = wrap_degrees(bearing(seat.vehicle_origin, point) - seat.vehicle_yaw);
    if (error > STEER_DEAD_BAND) {
        d.steer = static_cast<std::int8_t>(-FULL);
    } else if (error < -STEER_DEAD_BAND) {
        d.steer = FULL;
    }
    // A vehicle that can turn on the spot stops its throttle beyond 50 degrees rather than driving
    // a wide curve.
    const bool sharp_turn = f.turns_on_spot && std::fabs(error) > SPOT_TURN_LIMIT;
    d.throttle = sharp_turn ? std::int8_t{0} : FULL;

    if (u.ticks_left > 0) {
        const bool backwards = u.throttle < 0;
        const bool way_blocked = backwards ? f.blocked_behind : f.blocked_ahead;
        u.ticks_left -= 1;
        if (u.ticks_left == 0) {
            // Remembers whether the reverse itself got nowhere; the turn test further down uses
            // this to give up on the vehicle.
            u.stalled = seat.still_ms >= 1 && horizontal(seat.vehicle_origin, u.start) < WINDOW_DISTANCE;
            c.unstick_anchor = seat.vehicle_origin;
        }
        // If the manoeuvre's own way is blocked, ordinary driving takes this tick, though the
        // manoeuvre's time still runs.
        if (!way_blocked) return DriveCommand{u.throttle, u.steer};
        return d;
    }

    // The still time has fallen, so the vehicle moved. With a stored 3000 left in place, the next
    // standstill would be noticed at 5500 ms instead of 2500.
    if (seat.still_ms < u.stored_still_ms) u.stored_still_ms = 0;
    const bool forward = d.throttle >= 0;
    const bool travel_blocked = forward ? f.blocked_ahead : f.blocked_behind;
    if (travel_blocked) {
        u.window_ticks = 0;
        u.turn_ticks = 0;
        u.blocked_ticks += 1;
        if (u.blocked_ticks >= BLOCKED_LIMIT) {
            u.blocked_ticks = 0;
            // Reversing helps only with room behind; when both ways are blocked, the count simply
            // starts over.
            if (f.blocked_ahead && !f.blocked_behind) {
                start_manoeuvre(bot, seat, 0, want_out);
                // This tick already drives the manoeuvre, so 29 of its 30 ticks remain.
                u.ticks_left -= 1;
                return DriveCommand{u.throttle, u.steer};
            }
        }
        return d;
    }
    // Counting down rather than clearing lets an obstacle that flickers in and out still add up to
    // the limit.
    u.blocked_ticks = count_down(u.blocked_ticks);

    bool start = seat.still_ms - u.stored_still_ms >= STILL_GROWTH_MS;
    // Turning on the spot covers no distance, so progress is judged by yaw: less than 15 degrees
    // over 30 counted ticks means stuck. Ticks with a still time of 0 pause the count without
    // clearing it.
    if (!start && sharp_turn && seat.still_ms > 0 && d.steer != 0) {
        if (u.turn_ticks == 0) u.turn_yaw = seat.vehicle_yaw;
        u.turn_ticks += 1;
        if (u.turn_ticks >= WINDOW_TICKS) {
            u.turn_ticks = 0;
            if (std::fabs(wrap_degrees(seat.vehicle_yaw - u.turn_yaw)) < TURN_TEST_DEGREES) {
                if (u.stalled) want_out = true;
                start = true;
            }
        }
    } else if (!sharp_turn) {
        u.turn_ticks = 0;
    }
    // In ordinary driving, progress is the distance from the window's first position; under 45
    // units after 30 ticks starts a manoeuvre.
    if (!start && !sharp_turn) {
        if (u.window_ticks == 0) c.unstick_anchor = seat.vehicle_origin;
        u.window_ticks += 1;
        if (u.window_ticks >= WINDOW_TICKS) {
            u.window_ticks = 0;
            if (horizontal(seat.vehicle_origin, c.unstick_anchor) < WINDOW_DISTANCE) start = true;
        }
    }
    if (!start) return d;
    // With the point straight ahead there is no steering to keep, so full steering is used to
    // avoid backing along the same line.
    start_manoeuvre(bot, seat, d.steer != 0 ? d.steer : FULL, want_out);
    u.ticks_left -= 1;
    return DriveCommand{u.throttle, u.steer};
}

// The aim point with its horizontal lead for a projectile of `speed`.
math::Vec3 lead_point(const math::Vec3& origin, const math::Vec3& target, const math::Vec3& velocity,
                      float speed) {
    // A speed of zero or less, or NaN, gives no lead and avoids the division.
    if (!(speed > 0.0f)) return target;
    float t = length(math::sub(target, origin)) / speed;
    for (int k = 0; k < 2; ++k) {
        const math::Vec3 ahead{target[0] + velocity[0] * t, target[1] + velocity[1] * t,
                               target[2] + velocity[2] * t};
        t = length(math::sub(ahead, origin)) / speed;
    }
    return {target[0] + velocity[0] * t, target[1] + velocity[1] * t, target[2]};
}

// The error angle of the skill's model for a target `distance` away moving
// `across` units per second across the line of sight.
float error_offset(const SkillProfile& p, float error, float distance, float across, float vehicle_speed) {
    const float d = std::max(distance, 1.0f);
    const float moving = std::min(std::fabs(vehicle_speed) / 190.0f, 1.0f);
    const float k = (1.0f + d / p.error_range) * (error + across * p.lag_seconds) *
                    (1.0f + moving * moving * (p.move_error_factor - 1.0f));
    return math::atanf(k / d) * DEG;
}

}  // namespace

// Besides reading the view, this advances the still time in the crew state, so it must run once
// per tick. Without a seat that time returns to 0 and the result has no seat record, which the
// seated step can't do without.
VehicleCrewInputs vehicle_crew_inputs(BotRecord& bot, const BotView& view) {
    VehicleCrewInputs in;
    for (const BoardableVehicle& b : view.boardable_vehicles) {
        VehicleBox box{b.entity, b.origin, b.yaw, b.mins, b.maxs, false, {}};
        box.extra[0] = static_cast<std::uint8_t>(b.driver_turret);
        in.boxes.push_back(box);
    }
    in.steer_point = view.self.steer_point;
    for (const ObjectiveListEntry& e : view.fight.objective_entries) {
        in.look_entries.push_back(CrewLookEntry{e.point, e.active});
    }
    if (!view.vehicle_seat) {
        bot.crew.still_ms = 0;
        return in;
    }
    const VehicleSeatState& s = *view.vehicle_seat;
    VehicleCrewState& c = bot.crew;
    // Speed below 1 counts as standing, so 100 such calls in a row make 5000 ms.
    c.still_ms = std::fabs(s.vehicle_speed) < 1.0f ? c.still_ms + 50 : 0;
    CrewSeatInputs seat;
    seat.kind = s.has_turret ? SeatKind::Turret : SeatKind::Other;
    seat.seat = s.seat;
    seat.vehicle_origin = s.vehicle_origin;
    seat.vehicle_yaw = s.vehicle_yaw;
    seat.turret_yaw = s.turret_yaw;
    seat.has_gun = s.has_turret;
    // Without turret tags, aiming starts from the bot's eye.
    seat.gun_position = s.turret_tags ? s.turret_tags->muzzle : bot_eye_point(view);
    seat.projectile_speed = s.projectile_speed;
    seat.vehicle_speed = s.vehicle_speed;
    seat.still_ms = c.still_ms;
    const cod1::VehicleTarget& t = view.vehicle_target;
    if (t.state != VehicleTargetState::None) {
        seat.own_target =
            VehicleOwnTarget{t.entity, t.centre, t.velocity,
                             t.state == VehicleTargetState::Missed || !t.launch_clear, t.spot_ok};
    }
    SeatFlags& f = seat.flags;
    f.driver_aims_gun = s.seat == 1 && s.driver_turret;
    f.turns_on_spot = s.driver_turret;
    f.ride = s.seat >= 3;
    f.passive = s.seat == 2 && !s.has_turret;
    f.leave_when_idle = s.route_short || s.vehicles_off;
    f.early_hold = s.shared;
    f.must_leave = s.capturing;
    f.fire_continuously = view.self.full_auto;
    f.blocked_ahead = s.blocked_ahead;
    f.blocked_behind = s.blocked_behind;
    f.blocked_turning = s.crowded;
    in.seat = seat;
    return in;
}

// The point is turned into the vehicle's own frame, then measured to the nearest edge of its
// bounds; inside them it is 0, and height is ignored. With bounds of 100 by 50 either side, a
// point 130 ahead and 90 to the side overhangs by 30 and 40, so it is 50 away.
float vehicle_box_distance(const math::Vec3& point, const VehicleBox& box) {
    const float dx = point[0] - box.origin[0];
    const float dy = point[1] - box.origin[1];
    const float s = math::sinf(box.yaw * RAD);
    const float c = math::cosf(box.yaw * RAD);
    const float forward = dy * s + dx * c;
    const float side = dy * c - dx * s;
    const float ex = std::max({box.mins[0] - forward, forward - box.maxs[0], 0.0f});
    const float ey = std::max({box.mins[1] - side, side - box.maxs[1], 0.0f});
    return std::hypot(ex, ey);
}

std::optional<std::size_t> find_vehicle_to_board(std::span<const VehicleBox> boxes, const math::Vec3& origin,
                                                 float range, bool objective_wants_vehicle) {
    std::optional<std::size_t> best;
    float best_distance = 0.0f;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const float d = vehicle_box_distance(origin, boxes[i]);
        // The comparison is strict, so a range of 0 refuses even a box the bot is standing in.
        if (!(d < board_limit(boxes[i], range, objective_wants_vehicle))) continue;
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// How far a bot may go for a vehicle depends on its objective: 900 units with no goal or a free
// one, 400 when the goal is more than 1500 away, and otherwise 0, which leaves only boxes the
// objective asks for.
float boarding_range(const BotRecord& bot, const BotView& view) {
    const std::optional<MoveGoal> goal = objective_move_goal(bot, view);
    if (!goal || goal->kind == MoveGoal::Kind::Free) return BOARD_REACH;
    if (goal->kind == MoveGoal::Kind::GoTo &&
        squared_distance(goal->point, view.self.origin) > 1500.0f * 1500.0f) {
        return 400.0f;
    }
    return 0.0f;
}

// Returns true only when it has taken over the command to press use at the vehicle. On false the
// command is untouched, so the caller's movement stands, but the choice and the counters may have
// changed.
bool boarding_step(BotRecord& bot, const BotView& view, const VehicleCrewInputs& in, BotUsercmd& cmd) {
    VehicleCrewState& c = bot.crew;
    c.boarding_cooldown = count_down(c.boarding_cooldown);
    const math::Vec3& origin = view.self.origin;
    const std::span<const VehicleBox> boxes(in.boxes);
    const float range = boarding_range(bot, view);
    const bool wants = in.objective_wants_vehicle;
    if (!bot.chosen_vehicle || !c.boarding_box) {
        if (c.boarding_cooldown > 0) return false;
        const std::optional<std::size_t> found = find_vehicle_to_board(boxes, origin, range, wants);
        if (!found) return false;
        take_boarding(bot, boxes[*found]);
    } else {
        const auto same = std::find_if(boxes.begin(), boxes.end(),
                                       [&](const VehicleBox& b) { return b.id == *bot.chosen_vehicle; });
        if (same == boxes.end()) {
            drop_boarding(bot, 0);
            return false;
        }
        // The vehicle may have moved since the last tick, so its box is replaced while the choice
        // stays.
        c.boarding_box = *same;
        // An out-of-range choice is exchanged only if another box is in range; otherwise it stays
        // until the approach limit ends it.
        if (!(vehicle_box_distance(origin, *same) < board_limit(*same, range, wants))) {
            const std::optional<std::size_t> found = find_vehicle_to_board(boxes, origin, range, wants);
            if (found && boxes[*found].id != *bot.chosen_vehicle) {
                take_boarding(bot, boxes[*found]);
                // The increment below brings this to 1, as for a first choice.
                c.approach_ticks = 0;
            }
        }
        c.approach_ticks += 1;
    }
    const VehicleBox& box = *c.boarding_box;
    const float distance = vehicle_box_distance(origin, box);
    if (distance > PRESS_REACH) {
        if (c.approach_ticks > APPROACH_LIMIT) drop_boarding(bot, FAILED_COOLDOWN);
        return false;
    }
    // Time near the box is limited separately from the approach, and stepping away does not clear
    // it. After 40 such ticks the vehicle is given up for the cooldown.
    c.press_ticks += 1;
    if (c.press_ticks > PRESS_LIMIT) {
        drop_boarding(bot, FAILED_COOLDOWN);
        return false;
    }
    const std::array<float, 2> look = angles_toward(bot_eye_point(view), box_centre(box));
    // The blank command below would otherwise lose the selected weapon.
    const std::uint8_t weapon = cmd.weapon;
    cmd = BotUsercmd{};
    cmd.weapon = weapon;
    cmd.angles = usercmd_angles(look[0], look[1], view);
    // Use goes down on every second tick, giving repeated presses rather than one long hold.
    const bool was = c.use_toggle;
    c.use_toggle = !was;
    if (!was) cmd.buttons |= USE;
    if (distance > WALK_IN_REACH) cmd.forwardmove = FULL;
    return true;
}

// Runs one seated tick; `in.seat` must be set, as it is read unchecked. The target is settled
// first because the idle counters, driving, aim and trigger all depend on it. The leave check
// comes last so that it can overrule the movement and fire already written to the command.
void crew_step(BotRecord& bot, const BotView& view, const VehicleCrewInputs& in, BotUsercmd& cmd) {
    const CrewSeatInputs& seat = *in.seat;
    const SeatFlags& f = seat.flags;
    VehicleCrewState& c = bot.crew;
    const std::uint8_t weapon = cmd.weapon;
    cmd = BotUsercmd{};
    cmd.weapon = weapon;

    c.seated_ticks += 1;
    // Boarding ended with the first seated tick, so its choice is dropped here and the stuck check
    // starts from the vehicle's present place.
    if (c.seated_ticks == 1) {
        c.entries += 1;
        bot.chosen_vehicle.reset();
        c.boarding_box.reset();
        c.approach_ticks = 0;
        c.press_ticks = 0;
        c.stuck_anchor = seat.vehicle_origin;
        c.stuck_ticks = 0;
    }
    if (seat.seat != c.seat_seen) c.seat_presses = 0;
    c.seat_seen = seat.seat;
    bot.route_reset = true;
    reset_stuck_anchor(bot, view);

    const float view_pitch = view.self.view_angles[0];
    const float view_yaw = view.self.view_angles[1];
    // A passive passenger just holds the view. Returning here skips the leave checks below, so
    // such a seat acts only on a request made earlier.
    if (f.passive && !c.leave_request) {
        cmd.angles = usercmd_angles(view_pitch, view_yaw, view);
        c.idle_ticks = 0;
        c.unstick.turn_ticks = 0;
        c.stuck_anchor = seat.vehicle_origin;
        return;
    }

    const bool may_shoot = bot.shoot;
    const bool driver = seat.seat == 1;
    const std::optional<FireTarget> target = choose_fire_target(bot, view, in, seat);
    std::optional<math::Vec3> look_point;
    if (!target) {
        std::optional<CrewLookEntry> entry;
        if (driver && seat.has_gun) entry = nearest_look_entry(view, in);
        if (entry) look_point = entry->point;
    }
    // With a target but no leave to shoot, neither branch runs and the reaction stays frozen.
    if (target && may_shoot) {
        renew_reaction(bot, target->id);
    } else if (!target) {
        lose_reaction(bot);
    }

    bool want_out = false;
    if (!driver) {
        // Riding in seat 3 or higher at speed 30 or more is not idling, even without a target.
        const bool riding = f.ride && std::fabs(seat.vehicle_speed) >= 30.0f;
        c.idle_ticks = target || riding ? 0 : c.idle_ticks + 1;
        // Moving over 300 units from the anchor counts as progress and restarts the stuck count;
        // ticks with a target don't add to it.
        if (squared_distance(seat.vehicle_origin, c.stuck_anchor) > 300.0f * 300.0f) {
            c.stuck_anchor = seat.vehicle_origin;
            c.stuck_ticks = 0;
        } else if (!target) {
            c.stuck_ticks += 1;
        }
    }

    DriveCommand drive;
    bool driving = false;
    std::optional<math::Vec3> drive_point;
    if (driver) {
        // A driver without a gun to aim drives at a seen enemy within 500 units and 90 degrees of
        // the nose.
        if (!f.driver_aims_gun && view.sight.seen) {
            const math::Vec3& e = view.sight.point;
            const float hd = horizontal(e, seat.vehicle_origin);
            if (hd < 500.0f &&
                std::fabs(wrap_degrees(bearing(seat.vehicle_origin, e) - seat.vehicle_yaw)) < 90.0f) {
                // The floor of 150 keeps the lead short in a slow vehicle: 300 units at speed 100
                // gives 2 seconds, not 3.
                const float t = hd / std::max(std::fabs(seat.vehicle_speed), 150.0f);
                const math::Vec3& v = view.sight.velocity;
                drive_point = math::Vec3{e[0] + v[0] * t, e[1] + v[1] * t, e[2]};
            }
        }
        if (!drive_point) drive_point = in.steer_point;
        // The driver waits out the first 200 ticks when `early_hold` is set, and stops to aim
        // while the gun has a target.
        const bool hold = (f.early_hold && c.seated_ticks <= 200) || (f.driver_aims_gun && target);
        if (!hold) {
            // Within 48 units the driver counts as arrived.
            if (!drive_point || horizontal(*drive_point, seat.vehicle_origin) <= 48.0f) {
                if (f.leave_when_idle) {
                    want_out = true;
                } else {
                    const MoveGoal goal = pick_reaction_goal(bot, view);
                    // The hunted point has been reached, so it is avoided for a while and the hunt
                    // ends; otherwise it could be picked again at once.
                    if (goal.kind == MoveGoal::Kind::GoTo && bot.hunt_mode != MemoryKind::None &&
                        goal.point == bot.hunt_target_point) {
                        bot.avoided_spots.push_back(AvoidedSpot{goal.point, AVOID_TICKS});
                        bot.hunt_mode = MemoryKind::None;
                    }
                    // Being at the objective's own goal is a reason to get out, but only once the
                    // vehicle has slowed.
                    if (std::fabs(seat.vehicle_speed) < 30.0f &&
                        same_goal(goal, objective_move_goal(bot, view))) {
                        want_out = true;
                    }
                }
            } else {
                drive = drive_toward(bot, seat, *drive_point, want_out);
                driving = true;
            }
        }
    }

    float pitch = view_pitch;
    float yaw = view_yaw;
    bool aimed = false;
    if (target) {
        CrewReaction& r = c.reaction;
        const math::Vec3 origin = seat.has_gun ? seat.gun_position : bot_eye_point(view);
        const bool reacting = may_shoot && r.active;
        // During the delay the view stays where it was and `aimed` stays false, so no shot is
        // fired.
        if (reacting && r.delay_ticks > 0) {
            r.delay_ticks -= 1;
        } else {
            const math::Vec3 aim = lead_point(origin, target->point, target->velocity, seat.projectile_speed);
            const std::array<float, 2> straight = angles_toward(origin, aim);
            pitch = straight[0];
            yaw = straight[1];
            if (reacting) {
                const SkillProfile& p = bot.skill;
                // The error shrinks on each aimed tick down to its floor: a start of 20 with decay
                // 0.9 gives 18, then 16.2.
                r.aim_error = std::max(r.aim_error * p.cone_decay, p.cone_floor);
                // The direction of the error holds for 4 to 8 ticks, so the aim drifts instead of
                // shaking every tick.
                if (r.jitter_ticks == 0) {
                    const std::uint64_t a = xorshift64_star(bot.rng);
                    const float angle = static_cast<float>(a % 360) * RAD;
                    r.jitter_sine = math::sinf(angle);
                    r.jitter_cosine = math::cosf(angle);
                    r.jitter_ticks = 4 + static_cast<std::uint32_t>(xorshift64_star(bot.rng) % 5);
                }
                r.jitter_ticks -= 1;
                const math::Vec3 line = math::sub(target->point, origin);
                const float d = length(line);
                float across = 0.0f;
                if (d > 0.0f) {
                    const math::Vec3& v = target->velocity;
                    const float along = (v[0] * line[0] + v[1] * line[1] + v[2] * line[2]) / d;
                    // Removing the part along the line of sight leaves the crossing speed: speed
                    // 50 with 30 along gives 40. Rounding could make the difference slightly
                    // negative, so it is held at 0 before the root.
                    across =
                        std::sqrt(std::max(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - along * along, 0.0f));
                }
                const float offset = error_offset(p, r.aim_error, d, across, seat.vehicle_speed);
                pitch += offset * r.jitter_sine;
                yaw += offset * r.jitter_cosine;
            }
            aimed = true;
        }
    } else if (driver) {
        const std::optional<math::Vec3> toward = look_point ? look_point : drive_point;
        if (toward) {
            const std::array<float, 2> a = angles_toward(bot_eye_point(view), *toward);
            pitch = a[0];
            yaw = a[1];
        }
        cmd.upmove = FULL;
    }

    if (target && aimed && may_shoot && target->fire_allowed && c.reaction.active) {
        // A turret fires by where its barrel points, not the wanted view, since the two may
        // differ. Other seats from 3 up compare with the current view and, unless fire is
        // continuous, pull the trigger on even ticks only.
        if (seat.kind == SeatKind::Turret) {
            if (std::fabs(wrap_degrees(yaw - seat.turret_yaw)) < FIRE_CONE) cmd.buttons |= FIRE;
        } else if (seat.seat >= 3) {
            const bool tick_ok = f.fire_continuously || c.seated_ticks % 2 == 0;
            if (tick_ok && std::fabs(wrap_degrees(yaw - view_yaw)) < FIRE_CONE) cmd.buttons |= FIRE;
        }
    }
    if (driving) {
        cmd.forwardmove = drive.throttle;
        cmd.rightmove = drive.steer;
    }

    const bool pending_unstick = driving;
    // After 1800 seated ticks the bot leaves as soon as it has no target.
    if (c.seated_ticks > 1800 && !target) want_out = true;
    if (!f.ride && !pending_unstick && seat.still_ms >= 5000 && c.idle_ticks > 40) want_out = true;
    // Idle and stuck ticks grow in this function only outside the driver's seat, so a driver meets
    // these limits just with counts brought from another seat.
    if (c.stuck_ticks > 160 || c.idle_ticks > 100 || f.must_leave) want_out = true;
    // The request outlasts the tick that raised it, so the bot keeps trying to leave until the
    // crew state is cleared.
    if (want_out) c.leave_request = true;
    if (c.leave_request) {
        cmd.buttons &= static_cast<std::uint8_t>(~FIRE);
        cmd.forwardmove = 0;
        cmd.rightmove = 0;
        // Seats take turns pressing use, each on one tick in four while the vehicle stands. At 250
        // ms the turn is 5 % 4 = 1, which is seat 2's. While the vehicle rolls the turn stays 0,
        // which is seat 1's.
        const std::int64_t turn = (static_cast<std::int64_t>(std::max(seat.still_ms, 0)) / 50) % 4;
        const std::int64_t mine = (static_cast<std::int64_t>(seat.seat) - 1) % 4;
        if (turn == mine) {
            cmd.buttons |= USE;
            c.seat_presses += 1;
        }
    }
    cmd.angles = usercmd_angles(pitch, yaw, view);
}

// The boarding cooldown is carried over the reset, so clearing the crew state does not allow
// boarding early.
void clear_vehicle_crew(BotRecord& bot) {
    const std::uint32_t cooldown = bot.crew.boarding_cooldown;
    bot.crew = VehicleCrewState{};
    bot.crew.boarding_cooldown = cooldown;
    bot.chosen_vehicle.reset();
}

void note_left_vehicle(BotRecord& bot) {
    // Clearing comes first because it puts the old cooldown back, which the new one must then
    // replace.
    clear_vehicle_crew(bot);
    bot.crew.boarding_cooldown = LEFT_COOLDOWN;
}

}  // namespace brov::bots
