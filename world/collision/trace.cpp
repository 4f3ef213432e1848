/*
 * Builds the starting values of a trace, namely an empty result and the capsule or box that moves,
 * computes end positions, and keeps the near-tie flag of each thread.
 */
#include "world/collision/trace.h"

namespace brov::world {

namespace {

// One byte per thread; constant-initialised, so reading it needs no guard.
thread_local std::uint8_t near_tie = 0;

}  // namespace

TraceResult fresh_trace_result(const math::Vec3& end) {
    TraceResult result;
    result.endpos = end;
    return result;
}

math::Vec3 interpolated_endpos(const math::Vec3& start, const math::Vec3& end, float fraction) {
    math::Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = static_cast<float>(static_cast<double>(start[i]) +
                                    static_cast<double>(fraction) * (static_cast<double>(end[i]) - static_cast<double>(start[i])));
    }
    return out;
}

CapsuleShape capsule_shape(const math::Vec3& mins, const math::Vec3& maxs, std::uint8_t box) {
    CapsuleShape shape;
    for (int i = 0; i < 3; ++i) {
        shape.centre[i] = (mins[i] + maxs[i]) * 0.5f;
        shape.half_extents[i] = (maxs[i] - mins[i]) * 0.5f;
    }
    const float hx = shape.half_extents[0];
    const float hz = shape.half_extents[2];
    // The comparison is false for a NaN h.z, which leaves h.x.
    float radius = hx;
    // A box 30 wide and 70 high has hx = 15 and hz = 35: radius 15, rise 20. At 20 high, hz = 10
    // makes the radius 10 and the rise 0, a sphere. With `box` set the radius stays 15 and the
    // rise becomes -5.
    if (box == 0 && hz < hx) radius = hz;
    shape.radius = radius;
    const float rise = hz - radius;
    // The products are not the same as plain zeros: an infinite rise makes them NaN and a negative
    // one makes them -0.0.
    shape.offset = {0.0f * rise, 0.0f * rise, rise};
    return shape;
}

TraceShape trace_shape(const TraceRequest& request) {
    if (request.box != 0) return trace_shape(request, CapsuleShape{});
    return trace_shape(request, capsule_shape(request.mins, request.maxs, 0));
}

TraceShape trace_shape(const TraceRequest& request, const CapsuleShape& capsule) {
    TraceShape shape;
    shape.mins = request.mins;
    shape.maxs = request.maxs;
    if (request.box != 0) {
        shape.kind = TraceShape::Kind::Box;
        return shape;
    }
    shape.kind = TraceShape::Kind::Capsule;
    shape.centre = capsule.centre;
    shape.radius = capsule.radius;
    shape.offset = capsule.offset;
    return shape;
}

// Reading does not reset the flag; it stays set until it is cleared on the same thread.
bool near_tie_flag() { return near_tie != 0; }
void set_near_tie_flag() { near_tie = 1; }
void clear_near_tie_flag() { near_tie = 0; }

}  // namespace brov::world
