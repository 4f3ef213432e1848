/*
 * Computes angle wraps, clamps, a turret aim step and a few vector products as chains of Ext80
 * operations, narrowing to float or double where a result is stored or compared. One private wrap
 * underlies both the public normalization and the wrapped difference; the aim step passes such
 * differences through the clamp before adding them. Because each operation can round, regrouping a
 * sum or narrowing earlier may change the last bit of a result. Nothing is kept between calls. The
 * field lookup at the end is plain string matching, apart from this arithmetic.
 */
#include "math/x87_angle_steps.h"

#include "base/internal_error.h"
#include "base/text.h"
#include "math/math.h"

namespace brov::math {

namespace {

Ext80 ext_of(float x) { return x87_from_f32(x); }

// The single 1/360 widened.
Ext80 inv_360() { return x87_from_f32(X87_INV_360); }

// Subtracts the nearest whole number of turns: 270 gives q of about 0.75, floor(1.25) = 1, and
// -0.25 * 360 = -90.
Ext80 wrap_180_ext(const Ext80& x) {
    const Ext80 q = x87_mul(x, inv_360());
    const Ext80 whole = x87_floor(x87_add(q, ext_of(0.5f)));
    return x87_mul(x87_sub(q, whole), ext_of(360.0f));
}

// Must run before the first element access: callers index vectors by k and a matrix by up to k +
// 6, so 2 is the last index that fits.
std::size_t component_index(std::size_t k) {
    if (k > 2) internal_error("vector component index above 2");
    return k;
}

}  // namespace

double angle_normalize_180_x87(double x) { return x87_to_f64(wrap_180_ext(x87_from_f64(x))); }

Ext80 vector_op_x87_b(const Ext80& a, const Ext80& b) { return wrap_180_ext(x87_sub(a, b)); }

Ext80 clamp_symmetric_x87(const Ext80& x, const Ext80& m) {
    if (x87_to_f64(x87_sub(x, m)) > 0.0) return m;
    // The negated comparison also sends a NaN sum to -m, which a plain "below 0" test would not.
    if (!(x87_to_f64(x87_add(x, m)) >= 0.0)) return x87_neg(m);
    return x;
}

void vector_op_x87_a(std::array<float, 4>& aim) {
    // The inputs are widened before anything is written back, so the later stores to aim cannot
    // disturb a step. The goal itself stays unchanged.
    const Ext80 goal = ext_of(aim[0]);
    const Ext80 angle = ext_of(aim[1]);
    const Ext80 second = ext_of(aim[2]);
    const Ext80 base = x87_add(angle, ext_of(aim[3]));
    const Ext80 limit = x87_mul(ext_of(0.05f), ext_of(200.0f));
    const Ext80 a = x87_add(base, clamp_symmetric_x87(vector_op_x87_b(goal, base), limit));
    // Ext80{} is zero, so the second angle heads for 0 the short way: 50 has a difference of about
    // -50, clamped to about -10, and lands near 40.
    const Ext80 p = x87_add(second, clamp_symmetric_x87(vector_op_x87_b(Ext80{}, second), limit));
    // Follows the base as just moved and still extended, not the stored one.
    const Ext80 y = x87_add(angle, clamp_symmetric_x87(vector_op_x87_b(a, angle), ext_of(10.0f)));
    aim[1] = x87_to_f32(y);
    aim[2] = x87_to_f32(p);
    // The base is rounded to a single before the subtraction but y is not, so the lag can differ
    // from the rounded difference of the two extended values.
    aim[3] = x87_to_f32(x87_sub(ext_of(x87_to_f32(a)), y));
}

std::pair<Ext80, Ext80> missile_helper_a_cod4(float degrees) {
    // Rounding the radians to a single comes first, since sinf and cosf take that single.
    const float a = x87_to_f32(x87_mul(x87_from_f64(0.017453292519943295), ext_of(degrees)));
    return {ext_of(sinf(a)), ext_of(cosf(a))};
}

float missile_helper_b_cod4(float t, float a, float b) {
    // t is not limited to 0..1; values outside it extrapolate past a or b.
    const Ext80 xa = ext_of(a);
    return x87_to_f32(x87_add(xa, x87_mul(x87_sub(ext_of(b), xa), ext_of(t))));
}

float missile_helper_c_cod4(const Vec3& p, const std::array<float, 9>& m, const Vec3& o, std::size_t i) {
    const std::size_t k = component_index(i);
    // Walks column k of the matrix: elements k, k + 3 and k + 6.
    const Ext80 xy = x87_add(x87_mul(ext_of(p[0]), ext_of(m[k])), x87_mul(ext_of(p[1]), ext_of(m[k + 3])));
    const Ext80 xyz = x87_add(xy, x87_mul(ext_of(p[2]), ext_of(m[k + 6])));
    return x87_to_f32(x87_add(xyz, ext_of(o[k])));
}

float missile_param_component_cod4(const Vec3& a, const Vec3& b, float s, std::size_t k) {
    const std::size_t i = component_index(k);
    return x87_to_f32(x87_add(x87_mul(ext_of(a[i]), ext_of(s)), ext_of(b[i])));
}

float missile_param_component_b_cod4(const Vec3& p, const Vec3& q, const Ext80& s, std::size_t k) {
    const std::size_t i = component_index(k);
    return x87_to_f32(x87_add(ext_of(p[i]), x87_mul(ext_of(q[i]), s)));
}

float dot_x87(const std::array<Ext80, 3>& a, const Vec3& v) {
    const Ext80 xy = x87_add(x87_mul(a[0], ext_of(v[0])), x87_mul(a[1], ext_of(v[1])));
    return x87_to_f32(x87_add(xy, x87_mul(a[2], ext_of(v[2]))));
}

std::vector<std::string> find_vehicle_info_field(std::span<const std::pair<std::string, std::string>> entries,
                                                 std::span<const std::string_view> names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string_view name : names) {
        // A fresh string per name keeps an unmatched name from inheriting the previous text, and
        // the output stays aligned with names.
        std::string value;
        for (const auto& [key, text] : entries) {
            if (equal_folded(key, name)) {
                // Stopping here makes the earliest of several entries with the same folded key
                // win.
                value = text;
                break;
            }
        }
        out.push_back(std::move(value));
    }
    return out;
}

}  // namespace brov::math
