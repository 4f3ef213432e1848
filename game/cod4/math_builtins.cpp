/*
 * Turns script arguments into numbers or vectors, computes, and hands the result back as a script
 * value or a BadType or Custom error. The builtins are thin: shared helpers in the unnamed
 * namespaces do the argument checks, the picking and rounding, the line projection and the world
 * trace. Most of them depend on their arguments alone; only the weapon fire time and the two
 * traces read host state, and nothing here changes it. Precision is chosen per function, in places
 * by explicit grouping or widening, so rewriting a formula can change the last bits of a result.
 */
#include "game/cod4/math_builtins.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "game/cod4/builtin_checks.h"
#include "game/cod4/finish_damage.h"
#include "game/cod4/host_state.h"
#include "game/cod4/radius.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::cod4 {

namespace {

constexpr float MATH_RAD_TO_DEG = 57.29578f;
constexpr std::uint32_t PHYSICS_TRACE_MASK = 0x820011;
// The box is 30 wide and 70 tall with its lowest face at z 0, so a traced position is the middle
// of the box's underside.
constexpr math::Vec3 PLAYER_BOX_MINS{-15.0f, -15.0f, 0.0f};
constexpr math::Vec3 PLAYER_BOX_MAXS{15.0f, 15.0f, 70.0f};

// An Int exactly or a Float widened; none for anything else.
std::optional<double> math_wide_number(const gsc::Value& v) {
    if (v.is_int()) return static_cast<double>(v.as_int());
    if (v.is_float()) return static_cast<double>(v.as_float());
    return std::nullopt;
}

// The first argument as a number, or BadType with `text`.
gsc::VmResult<float> math_first_number(std::span<const gsc::Value> args, std::string_view text) {
    // The emptiness test has to come before args[0] is touched; cod4_number_arg then judges the
    // kind of the value.
    if (args.empty()) return gsc::VmError::bad_type(text);
    return cod4_number_arg(args[0], text);
}

// max and min: a NaN second operand gives the first, otherwise the
// comparison picks, so a NaN first operand gives the second.
gsc::VmResult<gsc::Value> math_pick(std::span<const gsc::Value> args, bool larger, std::string_view text) {
    // Arguments after the second are ignored.
    if (args.size() < 2) return gsc::VmError::bad_type(text);
    const std::optional<double> a = math_wide_number(args[0]);
    const std::optional<double> b = math_wide_number(args[1]);
    if (!a || !b) return gsc::VmError::bad_type(text);
    // Starting from the second operand means that a tie returns it, which shows only for zeros of
    // different sign: max of 0.0 and -0.0 is -0.0.
    double r = *b;
    if (std::isnan(*b) || (larger ? *a > *b : *a < *b)) r = *a;
    // Narrowing comes after the choice, so large Ints are compared exactly even where the float
    // result cannot tell them apart: 16777216 and 16777217 both come out as 16777216.0.
    return gsc::Value::number(static_cast<float>(r));
}

// floor and ceil: an Int is only converted.
gsc::VmResult<gsc::Value> math_round(std::span<const gsc::Value> args, bool up, std::string_view text) {
    if (args.empty()) return gsc::VmError::bad_type(text);
    // An Int has nothing to round, but the conversion to float can itself round a large one to a
    // neighbouring value.
    if (args[0].is_int()) return gsc::Value::number(static_cast<float>(args[0].as_int()));
    if (!args[0].is_float()) return gsc::VmError::bad_type(text);
    const float x = args[0].as_float();
    return gsc::Value::number(up ? std::ceil(x) : std::floor(x));
}

// Converts to degrees and, with wrap, lifts a negative angle by one turn, so -90 becomes 270. One
// turn is enough because the callers pass atan2f results, which lie within half a turn of zero.
float math_degrees(float radians, bool wrap) {
    const float d = radians * MATH_RAD_TO_DEG;
    return wrap && d < 0.0f ? d + 360.0f : d;
}

// (F_A·r.x − R_A·r.y) + U_A·r.z, in single precision.
math::Vec3 math_in_frame(const math::Axis& a, const math::Vec3& r) {
    math::Vec3 c{};
    // The second component counts against row 1 of the axis, so r = (0, 1, 0) gives that row
    // negated. The brackets fix the order of the single precision additions.
    for (int i = 0; i < 3; ++i) c[i] = (a[0][i] * r[0] - a[1][i] * r[1]) + a[2][i] * r[2];
    return c;
}

// Shared body of both physics traces, which differ only in the box. The script gets the point
// reached, not the fraction.
gsc::VmResult<gsc::Value> physics_trace(host::GameHost& host, std::span<const gsc::Value> args,
                                        const math::Vec3& mins, const math::Vec3& maxs) {
    if (args.size() < 2 || args[0].kind() != gsc::ValueKind::Vector || args[1].kind() != gsc::ValueKind::Vector) {
        return gsc::VmError::bad_type("takes a start and an end");
    }
    const math::Vec3 start = args[0].as_vector();
    const math::Vec3 end = args[1].as_vector();
    // The box corners go between start and end in this call, all four being vectors of one type,
    // so the compiler would not notice a swap.
    const std::optional<host::Cod4TraceResult> r =
        trace_world_cod4(cod4_host_state(host), start, mins, maxs, end, PHYSICS_TRACE_MASK);
    // No trace result counts as an unobstructed path with fraction 1. With a hit at 0.25 on the
    // way from z 0 to z -100 the point has z -25.
    return gsc::Value::vector(trace_point_at_cod4(start, end, r ? r->fraction : 1.0f));
}

}  // namespace

math::Vec3 trace_point_at_cod4(const math::Vec3& start, const math::Vec3& end, float fraction) {
    math::Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        const double s = start[i];
        // Single precision would lose the end of a long path: from 100000000 to 1 the difference
        // rounds to -100000000 and a fraction of 1 would land on 0. In double it lands on 1.
        out[i] = static_cast<float>(s + static_cast<double>(fraction) * (static_cast<double>(end[i]) - s));
    }
    return out;
}

// Carries the three axes of b into the frame of a, then reads the angles back from the resulting
// axes. With two yaws of 135 the forward axis is about (0, -1, 0), atan2f gives -90 and the wrap
// makes it 270.
math::Vec3 combine_angles_cod4(const math::Vec3& a, const math::Vec3& b) {
    const math::Axis axis_a = math::angles_to_axis(a[0], a[1], a[2]);
    const math::Axis axis_b = math::angles_to_axis(b[0], b[1], b[2]);
    const math::Vec3 f = math_in_frame(axis_a, axis_b[0]);
    const math::Vec3 r = math_in_frame(axis_a, axis_b[1]);
    const math::Vec3 u = math_in_frame(axis_a, axis_b[2]);
    const float yaw = math_degrees(math::atan2f(f[1], f[0]), true);
    // A rising forward axis gives a negative pitch, hence the minus. The horizontal length is
    // never negative, so the angle stays within 90 degrees of zero before the wrap: 30 degrees
    // upward is -30 and is returned as 330.
    const float pitch = math_degrees(math::atan2f(-f[2], math::hypotf(f[0], f[1])), true);
    // Roll comes from the heights of the other two axes, since the forward axis does not change
    // when it is rolled about itself. A roll of -10 stays -10.
    const float roll = math_degrees(math::atan2f(-r[2], u[2]), false);
    return {pitch, yaw, roll};
}

// The argument becomes a float before the sign is dropped, so an Int -5 returns the Float 5.0.
gsc::VmResult<gsc::Value> builtin_abs_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                           std::span<const gsc::Value> args) {
    const gsc::VmResult<float> x = math_first_number(args, "abs takes a number");
    if (!x) return x.error();
    return gsc::Value::number(std::fabs(*x));
}

// Int and Float may be mixed: min of 3 and 2.5 is 2.5.
gsc::VmResult<gsc::Value> builtin_min_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                           std::span<const gsc::Value> args) {
    return math_pick(args, false, "min takes numbers");
}

// Shares math_pick with min; only the direction flag and the error text differ.
gsc::VmResult<gsc::Value> builtin_max_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                           std::span<const gsc::Value> args) {
    return math_pick(args, true, "max takes numbers");
}

// Rounds toward negative infinity, so -1.5 gives -2.0 and not -1.0.
gsc::VmResult<gsc::Value> builtin_floor_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                             std::span<const gsc::Value> args) {
    return math_round(args, false, "floor takes a number");
}

// Rounds toward positive infinity, so -1.5 gives -1.0.
gsc::VmResult<gsc::Value> builtin_ceil_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                            std::span<const gsc::Value> args) {
    return math_round(args, true, "ceil takes a number");
}

// Calling it without an argument answers 0 instead of failing. The result is an Int, and a value
// of a kind other than String gives 0.
gsc::VmResult<gsc::Value> builtin_isstring_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                std::span<const gsc::Value> args) {
    return gsc::Value::integer(!args.empty() && args[0].kind() == gsc::ValueKind::String ? 1 : 0);
}

// Looks the weapon up in two steps: the script's name gives an index into the weapon table, and
// the name in that record gives the definition.
gsc::VmResult<gsc::Value> builtin_weaponfiretime_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                      std::span<const gsc::Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return gsc::VmError::bad_type("takes a weapon name");
    }
    const HostState& state = cod4_host_state(host);
    const std::optional<std::uint32_t> index =
        find_weapon_index_cod4(state.weapon_table, ctx.atoms().text(args[0].as_atom()));
    if (!index) return gsc::Value::number(0.0f);
    // The record's own name is the key here, not the script's text, because the first lookup
    // ignores case and the script may have spelled the name differently.
    const auto found = state.weapon_defs.find(state.weapon_table.records.at(*index).name);
    // A definition entry can be present but hold null, so both cases have to be ruled out before
    // it is dereferenced.
    if (found == state.weapon_defs.end() || !found->second) return gsc::Value::number(0.0f);
    // The stored time is in milliseconds: 100 becomes about 0.1 seconds.
    return gsc::Value::number(static_cast<float>(found->second->def.fire_time) * 0.001f);
}

// A negative number does not raise a script error; the square root gives NaN, which is passed on.
gsc::VmResult<gsc::Value> builtin_sqrt_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                            std::span<const gsc::Value> args) {
    const gsc::VmResult<float> x = math_first_number(args, "sqrt takes a number");
    if (!x) return x.error();
    return gsc::Value::number(std::sqrt(*x));
}

// The order of the arguments matters: the second rotation is applied within the frame of the
// first.
gsc::VmResult<gsc::Value> builtin_combineangles_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                     std::span<const gsc::Value> args) {
    if (args.size() < 2 || args[0].kind() != gsc::ValueKind::Vector || args[1].kind() != gsc::ValueKind::Vector) {
        return gsc::VmError::bad_type("combineAngles takes two vectors");
    }
    return gsc::Value::vector(combine_angles_cod4(args[0].as_vector(), args[1].as_vector()));
}

namespace {

// Where along a + t·d the point nearest p lies; a line of no length fails.
gsc::VmResult<float> line_parameter(const math::Vec3& a, const math::Vec3& d, const math::Vec3& p) {
    const float length_sq = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    // The test is on the squared length in single precision, so points so close that their squares
    // underflow to zero fail as well. It also guards the division below.
    if (length_sq == 0.0f) return gsc::VmError::custom("Line segment must not have zero length");
    return (((p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1]) + (p[2] - a[2]) * d[2]) / length_sq;
}

}  // namespace

// Clamps the line parameter to the segment. On the segment from the origin to (10, 0, 0), p = (4,
// 3, 0) gives (4, 0, 0), while p = (15, 3, 0) has parameter 1.5 and gives the end point.
gsc::VmResult<gsc::Value> builtin_pointonsegmentnearesttopoint_cod4(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                    gsc::Receiver,
                                                                    std::span<const gsc::Value> args) {
    if (args.size() < 3 || args[0].kind() != gsc::ValueKind::Vector || args[1].kind() != gsc::ValueKind::Vector ||
        args[2].kind() != gsc::ValueKind::Vector) {
        return gsc::VmError::bad_type("pointOnSegmentNearestToPoint takes three vectors");
    }
    const math::Vec3 a = args[0].as_vector();
    const math::Vec3 b = args[1].as_vector();
    const math::Vec3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const gsc::VmResult<float> at = line_parameter(a, d, args[2].as_vector());
    if (!at) return at.error();
    const float t = *at;
    // Beyond either end the given point itself is returned, free of the rounding that a + t * d
    // could add.
    if (t < 0.0f) return gsc::Value::vector(a);
    if (t > 1.0f) return gsc::Value::vector(b);
    return gsc::Value::vector({a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]});
}

// The z components are ignored: (0, 0, 0) and (3, 4, 100) are 5 apart.
gsc::VmResult<gsc::Value> builtin_distance2d_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                  std::span<const gsc::Value> args) {
    if (args.size() < 2 || args[0].kind() != gsc::ValueKind::Vector || args[1].kind() != gsc::ValueKind::Vector) {
        return gsc::VmError::bad_type("distance2d takes two vectors");
    }
    const math::Vec3 a = args[0].as_vector();
    const math::Vec3 b = args[1].as_vector();
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    return gsc::Value::number(std::sqrt(dx * dx + dy * dy));
}

// Works in single precision, unlike trace_point_at_cod4, so a fraction of 1 can differ from b by
// rounding. With x going from 10 to 20, a fraction of 1.5 gives 25.
gsc::VmResult<gsc::Value> builtin_vectorlerp_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                  std::span<const gsc::Value> args) {
    constexpr std::string_view text = "vectorLerp takes two vectors and a fraction";
    if (args.size() < 3 || args[0].kind() != gsc::ValueKind::Vector || args[1].kind() != gsc::ValueKind::Vector) {
        return gsc::VmError::bad_type(text);
    }
    // The fraction may be an Int or a Float and is checked only after both vectors, with the same
    // error text.
    const gsc::VmResult<float> f = cod4_number_arg(args[2], text);
    if (!f) return f.error();
    const math::Vec3 a = args[0].as_vector();
    const math::Vec3 b = args[1].as_vector();
    return gsc::Value::vector({a[0] + *f * (b[0] - a[0]), a[1] + *f * (b[1] - a[1]), a[2] + *f * (b[2] - a[2])});
}

// Unlike the segment builtin it leaves the parameter unclamped. For the line through the origin
// and (10, 0, 0) and p = (15, 3, 0) the nearest point is (15, 0, 0), so the result is (0, 3, 0).
gsc::VmResult<gsc::Value> builtin_vectorfromlinetopoint_cod4(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                             std::span<const gsc::Value> args) {
    if (args.size() < 3 || args[0].kind() != gsc::ValueKind::Vector || args[1].kind() != gsc::ValueKind::Vector ||
        args[2].kind() != gsc::ValueKind::Vector) {
        return gsc::VmError::bad_type("vectorFromLineToPoint takes three vectors");
    }
    const math::Vec3 a = args[0].as_vector();
    const math::Vec3 b = args[1].as_vector();
    const math::Vec3 p = args[2].as_vector();
    const math::Vec3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const gsc::VmResult<float> at = line_parameter(a, d, p);
    if (!at) return at.error();
    const float t = *at;
    return gsc::Value::vector({p[0] - (a[0] + t * d[0]), p[1] - (a[1] + t * d[1]), p[2] - (a[2] + t * d[2])});
}

gsc::VmResult<gsc::Value> builtin_physicstrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                    std::span<const gsc::Value> args) {
    // Empty corners make a box without size, so a single point is traced.
    return physics_trace(host, args, {}, {});
}

// Returns where the origin of the player box stops, so near a wall the point stays clear of it by
// the box's half width.
gsc::VmResult<gsc::Value> builtin_playerphysicstrace_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                          std::span<const gsc::Value> args) {
    return physics_trace(host, args, PLAYER_BOX_MINS, PLAYER_BOX_MAXS);
}

}  // namespace brov::game::cod4
