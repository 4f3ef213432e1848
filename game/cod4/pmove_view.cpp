/*
 * Turns a move's command angles into the player's view angles and then holds the view inside the
 * limits of the player's state. The step function builds the angles from command plus delta, then
 * applies the limits for clamped arcs, mantling, a ladder or lying prone. The view is rebuilt from
 * command and delta on the next step, so a limit that moves the view also writes to delta_angles.
 * Prone is the longest path: body direction and view are settled together by asking a callback
 * whether the body fits.
 */
#include "game/cod4/pmove_view.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "game/cod4/pmove.h"
#include "game/cod4/pmove_slide.h"
#include "math/x87_angle_steps.h"
#include "math/yaw.h"

namespace brov::game::cod4 {

namespace {

constexpr float VIEW_TURN_UNIT = 0.0027777778f;
// A 16-bit command covers one full turn in units of 360 / 65536 degrees, so 16384 is 90 degrees.
constexpr double COMMAND_ANGLE_UNIT = 0.0054931640625;
constexpr std::int32_t VIEW_PMF_MANTLING = 0x4;
constexpr std::int32_t PM_TYPE_FROZEN = 5;
constexpr std::int32_t PM_TYPE_LAST_MOVING = 6;
constexpr std::uint32_t VIEW_CLAMPED_EFLAGS = 0x300;
constexpr float PRONE_PITCH_LIMIT = 45.0f;
constexpr double PRONE_TURN_RATE = 55.0;
constexpr float PRONE_FEET = 45.0f;
constexpr float PRONE_FEET_FAR = 50.0f;
constexpr double PRONE_SPAN = 240.0;
// Far more steps than a turn of whole degrees needs; only a value that is
// no angle runs out of them.
constexpr int PRONE_STEP_LIMIT = 1024;
constexpr int MANTLE_STEP_LIMIT = 65536;

bool ext_positive(const math::Ext80& x) { return math::x87_to_f64(x) > 0.0; }
bool ext_negative(const math::Ext80& x) { return math::x87_to_f64(x) < 0.0; }

// The clamp of an angle `e` (how far the view is past `base`) to `range`:
// what the delta angle takes and the angle the view stops at; none inside.
bool clamp_to_arc(double e, float base, float range, float& delta, float& angle) {
    // Callers pass base minus view. With base 90, range 30 and view 40, `e` is 50: the 20 left
    // over go to the delta and the view stops at 60. Exactly on the edge counts as inside.
    if (e > range) {
        e -= range;
    } else if (e < -range) {
        e += range;
    } else {
        return false;
    }
    delta = static_cast<float>(delta + e);
    angle = static_cast<float>(angle_360_cod4(e > 0.0 ? static_cast<double>(base) - range
                                                      : static_cast<double>(base) + range));
    return true;
}

// One degree (or the rest, when less) of the view toward the direction.
struct ProneViewTurn {
    bool full = false;
    double step = 0.0;
};
// 2.5 degrees give a full step of 1; 0.4 gives a step of 0.4 with `full` unset, which tells the
// loops that this step closes the gap.
ProneViewTurn prone_view_turn(double toward) {
    ProneViewTurn t;
    t.full = std::abs(toward) > 1.0;
    t.step = t.full ? (toward > 0.0 ? 1.0 : -1.0) : toward;
    return t;
}

// The strict test of a prone body facing `h` with the view at `yaw`: the
// feet swing between the two and lie from 45 to 50 units back.
bool prone_fits_between(const ProneFitsCod4& fits, double h, double yaw) {
    // With `h` 90 and `yaw` 30, `e` is 60 and `l` 0.25, so the test runs at yaw 45 and 48.75
    // units. With no gap it is `h` itself at 50 units.
    const double e = angle_180_cod4(h - yaw);
    const double l = std::abs(e) / PRONE_SPAN;
    return fits(static_cast<float>(angle_360_cod4(h - e * (1.0 - l))),
                static_cast<float>(l * PRONE_FEET + (1.0 - l) * PRONE_FEET_FAR), true);
}

void turn_prone_view(PlayerStateCod4& ps, double step) {
    ps.delta_angles[1] = static_cast<float>(ps.delta_angles[1] + step);
    ps.viewangles[1] = static_cast<float>(angle_360_cod4(ps.viewangles[1] + step));
}

// A command angle with its delta, turned into -180..180 (`angle`), and
// that angle turned once more and rounded to single (the view angle it
// gives unless the pitch limits step in).
struct CommandTurnCod4 {
    math::Ext80 angle;
    float view = 0.0f;
};

CommandTurnCod4 command_turn_cod4(std::uint16_t command, float delta) {
    // Every move turns its three command angles, which stay the same while
    // the player's view does, so the last turns are kept (per thread) by the
    // command and the bits of the delta.
    struct Kept {
        // Command and delta bits fill separate halves, so equal keys mean equal inputs. Command 0
        // with delta 0.0 has key 0, the same as an empty slot, hence the separate `used`.
        std::uint64_t key = 0;
        bool used = false;
        CommandTurnCod4 turn;
    };
    thread_local std::array<Kept, 64> kept{};
    const auto bits = std::bit_cast<std::uint32_t>(delta);
    const std::uint64_t key = (std::uint64_t{command} << 32) | bits;
    // The shift leaves the top 6 bits, an index from 0 to 63; it has to change along with the size
    // of the table.
    Kept& slot = kept[((command * 0x9E3779B1u) ^ (bits * 0x85EBCA77u)) >> 26];
    if (slot.used && slot.key == key) return slot.turn;
    const double a = command * COMMAND_ANGLE_UNIT;
    const math::Ext80 zero = math::x87_from_f32(0.0f);
    const math::Ext80 angle =
        math::vector_op_x87_b(math::x87_add(math::x87_from_f64(a), math::x87_from_f32(delta)), zero);
    slot = {key, true, {angle, math::x87_to_f32(math::vector_op_x87_b(angle, zero))}};
    return slot.turn;
}

void view_command_angles(PlayerStateCod4& ps, const UsercmdCod4& cmd, const RulesCod4& rules) {
    const math::Ext80 zero = math::x87_from_f32(0.0f);
    for (std::size_t i = 0; i < 3; ++i) {
        const CommandTurnCod4 turn = command_turn_cod4(cmd.angles[i], ps.delta_angles[i]);
        math::Ext80 t = turn.angle;
        bool limited = false;
        if (i == 0) {
            const double a = cmd.angles[0] * COMMAND_ANGLE_UNIT;
            const math::Ext80 down = math::x87_from_f32(rules.view_pitch_down);
            const math::Ext80 up = math::x87_from_f32(rules.view_pitch_up);
            if (ext_positive(math::x87_sub(t, down))) {
                // The delta is set afresh, not adjusted, so that command plus delta is the limit.
                // With a limit of 85, a command of 90 degrees gets delta -5, and a command turned
                // back moves the view at once.
                ps.delta_angles[0] = static_cast<float>(rules.view_pitch_down - a);
                t = down;
                limited = true;
            } else if (ext_negative(math::x87_add(t, up))) {
                ps.delta_angles[0] = static_cast<float>(-rules.view_pitch_up - a);
                t = math::x87_neg(up);
                limited = true;
            }
        }
        ps.viewangles[i] = limited ? math::x87_to_f32(math::vector_op_x87_b(t, zero)) : turn.view;
    }
}

void view_clamp_arcs(PlayerStateCod4& ps, float start_yaw) {
    if (ps.viewAngleClampRange[0] < 180.0f) {
        const double e = angle_180_cod4(static_cast<double>(ps.viewAngleClampBase[0]) - ps.viewangles[0]);
        clamp_to_arc(e, ps.viewAngleClampBase[0], ps.viewAngleClampRange[0], ps.delta_angles[0], ps.viewangles[0]);
    }
    if (ps.viewAngleClampRange[1] < 180.0f) {
        // Two wrapped parts are added so the sum can pass 180 and keep its direction. With base 0,
        // range 175, start 170 and view 190 the sum is -190 and the view goes back to 175; base
        // minus view wrapped once would be 170, inside the range.
        const double o = angle_180_cod4(static_cast<double>(start_yaw) - ps.viewangles[1]) +
                         angle_180_cod4(static_cast<double>(ps.viewAngleClampBase[1]) - start_yaw);
        clamp_to_arc(o, ps.viewAngleClampBase[1], ps.viewAngleClampRange[1], ps.delta_angles[1], ps.viewangles[1]);
    }
}

void view_mantle_cap(PlayerStateCod4& ps, float w) {
    double o = angle_180_cod4(static_cast<double>(ps.mantleState.yaw) - ps.viewangles[1]);
    if (!(o < -w || o > w)) return;
    // With a cap of zero the loops would never bring `o` inside; the count, shared by both, ends
    // them.
    int steps = 0;
    while (o < -w && steps++ < MANTLE_STEP_LIMIT) o += w;
    while (o > w && steps++ < MANTLE_STEP_LIMIT) o -= w;
    ps.delta_angles[1] = static_cast<float>(ps.delta_angles[1] + o);
    ps.viewangles[1] = static_cast<float>(angle_360_cod4(o > 0.0 ? static_cast<double>(ps.mantleState.yaw) - w
                                                                 : static_cast<double>(ps.mantleState.yaw) + w));
}

void view_ladder_cap(PlayerStateCod4& ps, float cap) {
    const double b = static_cast<double>(math::vector_to_yaw_cod4(ps.vLadderVec[0], ps.vLadderVec[1])) + 180.0;
    const double c = angle_180_cod4(b - ps.viewangles[1]);
    const float base = static_cast<float>(b);
    clamp_to_arc(c, base, cap, ps.delta_angles[1], ps.viewangles[1]);
}

void view_prone_pitch(PlayerStateCod4& ps) {
    const float r = ps.proneDirectionPitch;
    const double n = angle_180_cod4(static_cast<double>(r) - ps.viewangles[0]);
    if (n > PRONE_PITCH_LIMIT) {
        ps.delta_angles[0] = static_cast<float>(ps.delta_angles[0] + (n - PRONE_PITCH_LIMIT));
        ps.viewangles[0] = static_cast<float>(math::angle_normalize_180_x87(static_cast<double>(r) - PRONE_PITCH_LIMIT));
    } else if (n < -PRONE_PITCH_LIMIT) {
        ps.delta_angles[0] = static_cast<float>(ps.delta_angles[0] + (n + PRONE_PITCH_LIMIT));
        ps.viewangles[0] = static_cast<float>(math::angle_normalize_180_x87(static_cast<double>(r) + PRONE_PITCH_LIMIT));
    }
}

}  // namespace

// The angle is narrowed to single before it is scaled to turns. 270 gives -90, and both 180 and
// -180 give -180.
double angle_180_cod4(double x) {
    const float q = static_cast<float>(x) * VIEW_TURN_UNIT;
    const float r = q - std::floor(q + 0.5f);
    return static_cast<double>(r) * 360.0;
}

double angle_360_cod4(double x) {
    const float q = static_cast<float>(x) * VIEW_TURN_UNIT;
    const float r = q - std::floor(q);
    double a = static_cast<double>(r) * 360.0;
    // For a tiny negative angle `q` minus its floor rounds to 1 in single precision, which would
    // give 360; it becomes 0.
    if (a >= 360.0) a -= 360.0;
    return a;
}

math::Ext80 command_view_angle_x87(std::uint16_t command, float delta) { return command_turn_cod4(command, delta).angle; }

void settle_prone_yaw_cod4(PlayerStateCod4& ps, std::int32_t msec, float cap, float start_yaw, bool follow,
                           const ProneFitsCod4& fits) {
    const double y = ps.viewangles[1];
    bool changed = false;
    const double g0 = angle_180_cod4(static_cast<double>(ps.proneDirection) - y);
    // The body starts to follow 5 degrees before the cap: with a cap of 50, once the gap passes
    // 45.
    const double z = static_cast<double>(cap) - 5.0;
    if (g0 > z || g0 < -z || (follow && g0 != 0.0)) {
        // At 55 degrees a second, a step of 50 ms allows 2.75 degrees; when that covers the gap,
        // the first candidate is the view's own yaw.
        const double h = msec * PRONE_TURN_RATE * 0.001;
        double g = h > std::abs(g0) ? y : (g0 > 0.0 ? ps.proneDirection - h : ps.proneDirection + h);
        bool searching = true;
        for (int i = 0; i < PRONE_STEP_LIMIT; ++i) {
            if (prone_fits_between(fits, g, y)) {
                if (fits(static_cast<float>(y), PRONE_FEET, false) && fits(static_cast<float>(g), PRONE_FEET, false)) {
                    ps.proneDirection = static_cast<float>(g);
                } else {
                    changed = true;
                }
                break;
            }
            // Each failed try walks the candidate up to one degree back toward the present
            // direction. Once the rest of the gap is taken, `searching` is off and that last
            // candidate is still tested before the search gives up.
            if (!searching) break;
            const double m = angle_180_cod4(static_cast<double>(ps.proneDirection) - g);
            searching = std::abs(m) > 1.0;
            const ProneViewTurn t = prone_view_turn(m);
            if (!t.full) changed = true;
            g = angle_360_cod4(g + t.step);
        }
    }

    double heading = ps.proneDirection;
    double toward = angle_180_cod4(heading - ps.viewangles[1]);
    if (toward != 0.0) {
        bool fitted = fits(static_cast<float>(heading), PRONE_FEET, false);
        if (!(fitted && prone_fits_between(fits, heading, ps.viewangles[1]))) {
            // The body does not fit, so the view now gives way and turns toward it. If nothing
            // fits on the way, a gap of 2.5 takes turns of 1, 1 and 0.5, and the step that is not
            // full ends the loop.
            ProneViewTurn t = prone_view_turn(toward);
            for (int i = 0; i < PRONE_STEP_LIMIT; ++i) {
                turn_prone_view(ps, t.step);
                toward = angle_180_cod4(static_cast<double>(ps.proneDirection) - ps.viewangles[1]);
                if (!fitted) heading = angle_360_cod4(heading + toward);
                fitted = fits(static_cast<float>(heading), PRONE_FEET, false);
                if (fitted && prone_fits_between(fits, heading, ps.viewangles[1])) {
                    ps.proneDirection = static_cast<float>(heading);
                    changed = true;
                    break;
                }
                if (!t.full) {
                    changed = true;
                    break;
                }
                t = prone_view_turn(toward);
            }
        }
    }

    const double off = angle_180_cod4(static_cast<double>(ps.proneDirection) - ps.viewangles[1]);
    if (off > cap) {
        ps.delta_angles[1] = static_cast<float>(ps.delta_angles[1] + (off - cap));
        ps.viewangles[1] = static_cast<float>(angle_360_cod4(static_cast<double>(ps.proneDirection) - cap));
    } else if (off < -cap) {
        ps.delta_angles[1] = static_cast<float>(ps.delta_angles[1] + (off + cap));
        ps.viewangles[1] = static_cast<float>(angle_360_cod4(static_cast<double>(ps.proneDirection) + cap));
    }

    if (!changed) return;
    ps.pm_flags |= PMF_PRONE_SETTLED_COD4;
    const double o = angle_180_cod4(static_cast<double>(start_yaw) - ps.viewangles[1]);
    const double from_view = angle_180_cod4(y - ps.viewangles[1]);
    // When the starting yaw and the commanded yaw lie on the same side of the settled view, and
    // the start within a degree, 98% of the way back to the start is taken: an offset of 0.5
    // leaves 0.01.
    if (std::abs(o) <= 1.0 && (from_view > 0.0) == (o > 0.0) && (from_view < 0.0) == (o < 0.0)) {
        turn_prone_view(ps, o * 0.98);
    }
}

void pmove_view_angles_step_cod4(PmoveCod4& pm, std::int32_t msec) {
    PlayerStateCod4& ps = *pm.ps;
    if (ps.pm_type == PM_TYPE_FROZEN) return;
    if (ps.pm_type > PM_TYPE_LAST_MOVING) {
        pmove_update_lean_cod4(pm, static_cast<float>(msec));
        return;
    }
    // Saved before the command overwrites it; the yaw arc and the prone settling measure from it.
    const float start_yaw = ps.viewangles[1];
    view_command_angles(ps, pm.cmd, pm.rules);

    if ((static_cast<std::uint32_t>(ps.eFlags) & VIEW_CLAMPED_EFLAGS) != 0) {
        view_clamp_arcs(ps, start_yaw);
        // Clamped and mantling views leave early, so they get neither the prone settling nor the
        // lean update; the ladder cap below falls through to both.
        return;
    }
    if ((ps.pm_flags & VIEW_PMF_MANTLING) != 0 && pm.rules.mantle_enable) {
        view_mantle_cap(ps, pm.rules.mantle_view_yawcap);
        return;
    }
    if ((ps.pm_flags & PMF_LADDER_COD4) != 0 && pm.rules.ladder_yawcap != 0.0f &&
        ps.groundEntityNum == world::ENTITY_NUM_NONE) {
        view_ladder_cap(ps, pm.rules.ladder_yawcap);
    }
    if ((ps.pm_flags & PMF_PRONE_COD4) != 0) {
        const ProneFitsCod4 fits = [&pm, &ps](float yaw, float feet, bool strict) {
            ProneCheckCod4 check;
            check.origin = ps.origin;
            check.yaw = yaw;
            check.feet_dist = feet;
            check.already_prone = true;
            check.on_ground = ps.groundEntityNum != world::ENTITY_NUM_NONE;
            check.ground_walkable = true;
            check.store_pitches = strict;
            return check_prone_cod4(pm, check);
        };
        settle_prone_yaw_cod4(ps, msec, pm.rules.prone_yawcap, start_yaw, false, fits);
        view_prone_pitch(ps);
    }
    // Types 2 to 4 have their view turned but get no lean update here.
    if (ps.pm_type < 2 || ps.pm_type > 4) pmove_update_lean_cod4(pm, static_cast<float>(msec));
}

}  // namespace brov::game::cod4
