/*
 * Computes where a moving value stands at a given time, and moves the nine words that describe its
 * motion in and out of an entity's network state. Each evaluator turns time_ms into elapsed
 * seconds and then switches on the kind. The two double-precision entry points share one template,
 * whose policy struct fixes the rounding points, and hand the kinds it does not cover to the
 * single-precision evaluator. Results have to match to the last bit, so the grouping and type of
 * each operation are part of the behaviour. No state is kept between calls.
 */
#include "net/trajectory.h"

#include <cmath>
#include <fmt/format.h>

#include "base/internal_error.h"
#include "math/math.h"
#include "net/cod1_netfields.h"
#include "net/entity_core_fields.h"
#include "net/field_name.h"

namespace brov::net {

namespace {

// 0.001 as the clients hold it: the single-precision value, also where it
// enters double-precision steps.
constexpr float MS_F = 0.001f;
// Widening keeps the single-precision error: this is about 0.0010000000475, so a plain double
// 0.001 here would change the low bits of results.
constexpr double MS_D = static_cast<double>(MS_F);
constexpr float TWO_PI_F = 6.2831855f;
// The single-precision value with bits 0xC2F00001.
constexpr float WEAK_GRAVITY_F = -120.00000762939453f;

// T - t0 and t0 + D as the clients compute them: 32-bit, wrapping.
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    // Signed overflow is undefined while unsigned arithmetic wraps: -2147483648 minus 1 gives
    // 2147483647.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t clamped_elapsed(const Trajectory& tr, std::int32_t time_ms) {
    // Only the upper end is limited. With trTime 1000 and trDuration 500, time 90000 gives 500 and
    // time 200 gives -800; LinearStop raises that to 0 itself, while Accelerate and Decelerate use
    // it as it is.
    const std::int32_t end = wrap_add(tr.trTime, tr.trDuration);
    return wrap_sub(std::min(time_ms, end), tr.trTime);
}

// Seconds since the start for the linear kinds in double precision: the
// stopping kind (3) holds at its end and never runs backwards.
double linear_seconds(const Trajectory& tr, std::int32_t time_ms) {
    if (tr.trType == TrajectoryType::LinearStop) {
        const double t = static_cast<double>(clamped_elapsed(tr, time_ms)) * MS_D;
        return t < 0.0 ? 0.0 : t;
    }
    // Linear and Gravity have no limit at either end, so a time before trTime gives negative
    // seconds and extrapolates backwards.
    return static_cast<double>(wrap_sub(time_ms, tr.trTime)) * MS_D;
}

bool delta_is_zero(const Trajectory& tr) {
    // An exact comparison, which negative zero also meets; it keeps the single-precision evaluator
    // from taking the reciprocal of a zero length.
    return tr.trDelta[0] == 0.0f && tr.trDelta[1] == 0.0f && tr.trDelta[2] == 0.0f;
}

}  // namespace

math::Vec3 evaluate_trajectory(const Trajectory& tr, std::int32_t time_ms) {
    const math::Vec3& b = tr.trBase;
    const math::Vec3& d = tr.trDelta;
    // Starting from trBase lets a case leave with a plain break when there is no motion, and
    // covers type values that match no case.
    math::Vec3 out = b;
    switch (tr.trType) {
    case TrajectoryType::Linear: {
        const float t = static_cast<float>(wrap_sub(time_ms, tr.trTime)) * MS_F;
        for (int i = 0; i < 3; ++i) out[i] = (d[i] * t) + b[i];
        break;
    }
    case TrajectoryType::LinearStop: {
        float t = static_cast<float>(clamped_elapsed(tr, time_ms)) * MS_F;
        if (t < 0.0f) t = 0.0f;
        for (int i = 0; i < 3; ++i) out[i] = (d[i] * t) + b[i];
        break;
    }
    case TrajectoryType::Sine: {
        // A zero period would divide by zero in the phase below.
        if (tr.trDuration == 0) break;
        // The elapsed time is not limited, so the motion repeats. With trDuration 400, 100 ms in
        // is a quarter turn, where the sine is 1 and the offset is the whole of trDelta.
        const float phase =
            (static_cast<float>(wrap_sub(time_ms, tr.trTime)) / static_cast<float>(tr.trDuration)) * TWO_PI_F;
        const float s = math::sinf(phase);
        for (int i = 0; i < 3; ++i) out[i] = (s * d[i]) + b[i];
        break;
    }
    case TrajectoryType::Gravity:
    case TrajectoryType::WeakGravity:
    case TrajectoryType::Sink: {
        const float t = static_cast<float>(wrap_sub(time_ms, tr.trTime)) * MS_F;
        out[0] = (d[0] * t) + b[0];
        out[1] = (d[1] * t) + b[1];
        if (tr.trType == TrajectoryType::Sink) {
            // The sink term is linear in time: half a second lowers z by 40, on top of any trDelta
            // motion.
            out[2] = (t * -80.0f) + ((d[2] * t) + b[2]);
        } else {
            const float g = tr.trType == TrajectoryType::Gravity ? -400.0f : WEAK_GRAVITY_F;
            // The constants already include the half of g*t*t/2, so Gravity drops 400 units in the
            // first second. Keep the grouping (g * t) * t, as another order may round differently.
            out[2] = ((g * t) * t) + ((d[2] * t) + b[2]);
        }
        break;
    }
    case TrajectoryType::Accelerate:
    case TrajectoryType::Decelerate: {
        const float ds = static_cast<float>(tr.trDuration) * MS_F;
        // Both divisions below depend on this check: speed / ds needs a duration and 1 / speed
        // needs a nonzero trDelta.
        if (ds == 0.0f || delta_is_zero(tr)) break;
        const float t = static_cast<float>(clamped_elapsed(tr, time_ms)) * MS_F;
        const float speed = std::sqrt((d[2] * d[2]) + ((d[0] * d[0]) + (d[1] * d[1])));
        const float inv = 1.0f / speed;
        // Distance covered at constant acceleration speed / ds. A speed of 64 over one second
        // gives 32 at the end, half of what linear motion covers. The square makes it positive for
        // negative t too.
        const float s = (((speed / ds) * 0.5f) * t) * t;
        for (int i = 0; i < 3; ++i) {
            if (tr.trType == TrajectoryType::Accelerate) out[i] = (s * (d[i] * inv)) + b[i];
            else out[i] = ((t * d[i]) + b[i]) - (s * (d[i] * inv));
        }
        break;
    }
    case TrajectoryType::Stationary:
    case TrajectoryType::Interpolate:
        break;
    }
    return out;
}

namespace {

// The two double-precision evaluators agree but for where they round to
// single precision: `Steps::step` is each such point (the identity where
// the evaluation stays in double), `Steps::direction` the unit vector of
// trDelta, which each forms its own way.
template <typename Steps>
math::Vec3 evaluate_in_steps(const Trajectory& tr, std::int32_t time_ms) {
    const math::Vec3& b = tr.trBase;
    const math::Vec3& d = tr.trDelta;
    math::Vec3 out = b;
    switch (tr.trType) {
    case TrajectoryType::Linear:
    case TrajectoryType::LinearStop:
    case TrajectoryType::Gravity: {
        // Rounding keeps the sign, so clamping before it is the same.
        const double t = Steps::step(linear_seconds(tr, time_ms));
        // For Gravity the z written here is replaced below, because the fall has to be added
        // before the final rounding to single.
        for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(double{b[i]} + (double{d[i]} * t));
        if (tr.trType == TrajectoryType::Gravity)
            out[2] = static_cast<float>(((-400.0 * t) * t) + Steps::step(double{b[2]} + (double{d[2]} * t)));
        break;
    }
    case TrajectoryType::Accelerate:
    case TrajectoryType::Decelerate: {
        // A zero trDelta needs no check here: the direction comes back as zeros, so the
        // displacement is zero and trBase remains.
        if (tr.trDuration == 0) break;
        const double t = Steps::step(static_cast<double>(clamped_elapsed(tr, time_ms)) * MS_D);
        const double dx = d[0], dy = d[1], dz = d[2];
        const double sum = (dz * dz) + ((dy * dy) + (dx * dx));
        // The sum is passed unrounded so that each policy can choose where it first rounds.
        const std::array<float, 3> dir = Steps::direction(d, sum);
        const bool accelerate = tr.trType == TrajectoryType::Accelerate;
        std::array<double, 3> base{};
        for (int i = 0; i < 3; ++i)
            base[i] = accelerate ? double{b[i]} : Steps::step(double{b[i]} + (t * double{d[i]}));
        const float speed = static_cast<float>(std::sqrt(sum));
        const double a = Steps::step(double{speed} / (static_cast<double>(tr.trDuration) * MS_D));
        // The sign sits in the factor, so the last line can add for both kinds. With trBase 10,
        // trDelta 64 and one second, Accelerate gives 10 + 32 and Decelerate 74 - 32, both 42.
        const double s = ((a * (accelerate ? 0.5 : -0.5)) * t) * t;
        for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((double{dir[i]} * s) + base[i]);
        break;
    }
    case TrajectoryType::Stationary:
    case TrajectoryType::Interpolate:
    case TrajectoryType::Sine:
    case TrajectoryType::WeakGravity:
    case TrajectoryType::Sink:
        return evaluate_trajectory(tr, time_ms);
    }
    // A kind without a name gets here too, at trBase as `evaluate_trajectory` leaves it.
    return out;
}

struct DoubleSteps {
    static double step(double x) { return x; }
    // The length rounded to single, its reciprocal in double.
    static std::array<float, 3> direction(const math::Vec3& d, double sum) {
        const float speed = static_cast<float>(std::sqrt(sum));
        std::array<float, 3> dir{};
        // Returning zeros avoids an infinite reciprocal, and infinity times zero would be NaN.
        if (speed == 0.0f) return dir;
        const double inv = 1.0 / double{speed};
        for (int i = 0; i < 3; ++i) dir[i] = static_cast<float>(inv * double{d[i]});
        return dir;
    }
};

struct SingleSteps {
    // The cast rounds to single and the return widens again, so later steps run in double on a
    // rounded value.
    static double step(double x) { return static_cast<float>(x); }
    // The sum rounded to single, its root and reciprocal in single.
    static std::array<float, 3> direction(const math::Vec3& d, double sum) {
        const float sumf = static_cast<float>(sum);
        std::array<float, 3> dir{};
        // Also true for a tiny trDelta whose squares vanish in single precision: a sum of 1e-60
        // rounds to 0.
        if (sumf == 0.0f) return dir;
        const float inv = 1.0f / std::sqrt(sumf);
        for (int i = 0; i < 3; ++i) dir[i] = d[i] * inv;
        return dir;
    }
};

}  // namespace

math::Vec3 evaluate_trajectory_f64(const Trajectory& tr, std::int32_t time_ms) {
    return evaluate_in_steps<DoubleSteps>(tr, time_ms);
}

math::Vec3 evaluate_trajectory_f32(const Trajectory& tr, std::int32_t time_ms) {
    return evaluate_in_steps<SingleSteps>(tr, time_ms);
}

namespace {

// Index m here must name the same member as TRAJECTORY_MEMBERS[m]. Spelling the names out spares
// the common prefixes a string format on each read.
constexpr std::array<std::string_view, 9> POS_NAMES = {
    "pos.trType", "pos.trTime", "pos.trDuration", "pos.trBase[0]", "pos.trBase[1]", "pos.trBase[2]",
    "pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]"};
constexpr std::array<std::string_view, 9> APOS_NAMES = {
    "apos.trType", "apos.trTime", "apos.trDuration", "apos.trBase[0]", "apos.trBase[1]", "apos.trBase[2]",
    "apos.trDelta[0]", "apos.trDelta[1]", "apos.trDelta[2]"};

// The order must stay that of TRAJECTORY_MEMBERS, since the writer pairs word m with name m.
// Floats go through float_to_word rather than a numeric cast, which would drop their fractions.
std::array<std::uint32_t, 9> trajectory_words(const Trajectory& tr) {
    return {static_cast<std::uint32_t>(tr.trType), static_cast<std::uint32_t>(tr.trTime),
            static_cast<std::uint32_t>(tr.trDuration), float_to_word(tr.trBase[0]), float_to_word(tr.trBase[1]),
            float_to_word(tr.trBase[2]), float_to_word(tr.trDelta[0]), float_to_word(tr.trDelta[1]),
            float_to_word(tr.trDelta[2])};
}

}  // namespace

std::uint32_t read_trajectory_field(const Cod1NetfieldSet& set, Words state, std::string_view prefix, unsigned m) {
    // Has to come first, as m indexes the name arrays below without a further check.
    if (m >= TRAJECTORY_MEMBERS.size()) return 0;
    if (prefix == "pos") return static_cast<std::uint32_t>(netfield_get_i32(set, state, POS_NAMES[m]));
    if (prefix == "apos") return static_cast<std::uint32_t>(netfield_get_i32(set, state, APOS_NAMES[m]));
    return static_cast<std::uint32_t>(
        netfield_get_i32(set, state, fmt::format("{}.{}", prefix, TRAJECTORY_MEMBERS[m])));
}

Trajectory read_trajectory_fields(const Cod1NetfieldSet& set, Words state, std::string_view prefix) {
    std::array<std::uint32_t, 9> w{};
    // The two trajectories every entity has take their rows found once.
    if (prefix == "pos" || prefix == "apos") {
        w = netfield_get_trajectory(set, state, prefix == "apos");
    } else {
        for (unsigned m = 0; m < 9; ++m) w[m] = read_trajectory_field(set, state, prefix, m);
    }
    Trajectory tr;
    // Going through a signed value turns the word 0xFFFFFFFF into -1, a kind without a name, which
    // the evaluators leave at trBase.
    tr.trType = static_cast<TrajectoryType>(static_cast<std::int32_t>(w[0]));
    tr.trTime = static_cast<std::int32_t>(w[1]);
    tr.trDuration = static_cast<std::int32_t>(w[2]);
    for (int i = 0; i < 3; ++i) {
        tr.trBase[i] = word_to_float(w[3 + i]);
        tr.trDelta[i] = word_to_float(w[6 + i]);
    }
    return tr;
}

void write_trajectory_fields(const Trajectory& tr, std::span<std::uint32_t> words, NetFieldTable table,
                             std::string_view prefix) {
    const auto values = trajectory_words(tr);
    for (unsigned m = 0; m < 9; ++m) {
        const FieldName name("{}.{}", prefix, TRAJECTORY_MEMBERS[m]);
        const auto row = state_field_index(table, name);
        if (!row) continue;
        // The row is checked against the span at each store, so members stored before a failing
        // one remain written.
        at(words, *row) = values[m];
    }
}

}  // namespace brov::net
