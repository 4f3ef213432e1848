/*
 * Turns link failures into script error text and moves placements between a parent's frame and the
 * world. Vectors are rows, so a local row is multiplied by the parent's rows to reach the world,
 * and the way back takes dot products with those same rows. The double forms widen their inputs
 * and round the results to single, while the others sum in single throughout. All functions here
 * are pure and share no state.
 */
#include "game/link.h"

#include <fmt/format.h>

#include "base/internal_error.h"

namespace brov::game {

std::string link_error_text(LinkError error, std::string_view tag, std::string_view model) {
    switch (error) {
        case LinkError::ParentHasNoModel: return "failed to link entity since parent has no model";
        case LinkError::TagMissing:
            return fmt::format("failed to link entity since tag '{}' does not exist in parent model '{}'", tag, model);
        case LinkError::Cycle: return "failed to link entity due to link cycle";
    }
    // Reached only by a value outside the three enumerators, which gives an empty text.
    return {};
}

AxisD widen_axis(const math::Axis& axis) {
    return {math::widen(axis[0]), math::widen(axis[1]), math::widen(axis[2])};
}

math::Axis transpose_axis(const AxisD& axis) {
    // The columns are picked through this table, as the games do; an index
    // outside it cannot come from the fixed entries.
    static constexpr std::array<std::size_t, 3> COLUMNS{0, 1, 2};
    math::Axis out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t c = at(COLUMNS, i);
        for (std::size_t j = 0; j < 3; ++j) out[i][j] = static_cast<float>(at(at(axis, j), c));
    }
    return out;
}

// The brackets fix the order of the sums: floating-point addition is not associative, so
// regrouping the terms can change the last bit.
math::Axis multiply_axis_f32(const math::Axis& a, const math::Axis& b) {
    math::Axis out{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out[i][j] = (a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j];
    }
    return out;
}

math::Axis multiply_axis_f64(const math::Axis& a, const AxisD& b) {
    math::Axis out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // A product of two widened floats is exact in double, so only the sums and the final cast
        // can round.
        const math::Vec3d r = math::widen(a[i]);
        for (std::size_t j = 0; j < 3; ++j) {
            out[i][j] = static_cast<float>((r[0] * b[0][j] + r[1] * b[1][j]) + r[2] * b[2][j]);
        }
    }
    return out;
}

// With a parent at (10, 0, 0) turned to yaw 90, forward is (0, 1, 0), so local origin (5, 0, 0)
// lands at (10, 5, 0).
Orientation local_to_world_f32(const Orientation& local, const Orientation& parent) {
    Orientation out;
    out.axis = multiply_axis_f32(local.axis, parent.axis);
    const math::Vec3& o = local.origin;
    const math::Axis& p = parent.axis;
    for (std::size_t j = 0; j < 3; ++j) {
        out.origin[j] = ((o[0] * p[0][j] + o[1] * p[1][j]) + o[2] * p[2][j]) + parent.origin[j];
    }
    return out;
}

Orientation local_to_world_f64(const Orientation& local, const Orientation& parent) {
    Orientation out;
    const AxisD p = widen_axis(parent.axis);
    out.axis = multiply_axis_f64(local.axis, p);
    const math::Vec3d o = math::widen(local.origin);
    for (std::size_t j = 0; j < 3; ++j) {
        // The parent's origin is added inside the cast; adding it afterwards would round twice.
        out.origin[j] = static_cast<float>(static_cast<double>(parent.origin[j]) +
                                           ((o[0] * p[0][j] + o[1] * p[1][j]) + o[2] * p[2][j]));
    }
    return out;
}

Orientation world_to_local_f64(const Orientation& world, const Orientation& parent) {
    Orientation out;
    const AxisD p = widen_axis(parent.axis);
    // The rows were widened from floats, so the transpose's rounding to single loses nothing.
    out.axis = multiply_axis_f64(world.axis, widen_axis(transpose_axis(p)));
    const math::Vec3d po = math::widen(parent.origin);
    const math::Vec3d wo = math::widen(world.origin);
    for (std::size_t j = 0; j < 3; ++j) {
        // Row j is used directly as column j of the inverse, which holds only while the parent's
        // rows are orthonormal.
        const float n = static_cast<float>(-((po[0] * p[j][0] + po[1] * p[j][1]) + po[2] * p[j][2]));
        out.origin[j] = static_cast<float>(static_cast<double>(n) + ((wo[0] * p[j][0] + wo[1] * p[j][1]) + wo[2] * p[j][2]));
    }
    return out;
}

Orientation world_to_local_f32(const Orientation& world, const Orientation& parent) {
    Orientation out;
    const math::Axis& c = world.axis;
    const math::Axis& t = parent.axis;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out.axis[i][j] = (c[i][0] * t[j][0] + c[i][1] * t[j][1]) + c[i][2] * t[j][2];
    }
    // Subtracting first makes the rounding differ from the double form, so the two cannot be
    // swapped.
    const math::Vec3 d = math::sub(world.origin, parent.origin);
    for (std::size_t j = 0; j < 3; ++j) out.origin[j] = (d[0] * t[j][0] + d[1] * t[j][1]) + d[2] * t[j][2];
    return out;
}

Orientation placement_of(const math::Vec3& origin, const math::Vec3& angles) {
    return Orientation{math::angles_to_entity_axis(angles[0], angles[1], angles[2]), origin};
}

}  // namespace brov::game
