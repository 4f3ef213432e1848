/*
 * Finds where an upright capsule, or a point, touches the triangles and borders of a clip map,
 * either at rest or along a straight motion. The tree walkers drop subtrees through box_separated,
 * turn a leaf into its partition and pass that partition's triangles to the contact or sweep
 * tests. The sweeps share one ClipTraceResult and measure new contacts against the fraction
 * already in it, so the caller must set fraction to the trace's limit first. Stamps in ctx.scratch
 * mark what the current trace has tested, so trace_stamp must differ from the values earlier
 * traces left there.
 */
#include "world/clipmap/mesh.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/internal_error.h"
#include "world/clipmap/mesh4.h"
#include "world/float_steps.h"

namespace brov::world {

namespace {

// For a triangle's edge_planes the result is read as a barycentric coordinate: a point is inside
// when both coordinates are at least about 0 and their sum is at most 1.
double plane_coord(const ClipTriPlane& e, const math::Vec3& p) { return dot_d(e.normal, p) - e.dist; }

// Marks an entry tested in this trace; false when it was already.
bool take_stamp(std::vector<std::uint32_t>& stamps, std::size_t index, std::uint32_t stamp) {
    // Slots need no clearing between traces, because one counts as untested while it differs from
    // the current stamp. With stamp 7, a slot holding 6 becomes 7 and gives true; a second call in
    // the same trace gives false.
    std::uint32_t& slot = at(stamps, index);
    if (slot == stamp) return false;
    slot = stamp;
    return true;
}

// The point at `t` along the capsule axis from the edge coordinates c0, c1
// lies inside the triangle.
bool axis_point_inside(const ClipTriangle& tri, float t, float c0, float c1) {
    // The axis is vertical, so moving by t along it changes a coordinate by t times the plane
    // normal's z. With c0 = 0.1, a normal z of 0.02 and t = 10, u is 0.3.
    const double u = static_cast<double>(t) * tri.edge_planes[0].normal[2] + c0;
    const double v = static_cast<double>(t) * tri.edge_planes[1].normal[2] + c1;
    return u >= -CLIP_TINY && v >= -CLIP_TINY && f32(u) + f32(v) <= 1.0f;
}

double sq_d(double x) { return x * x; }

bool vertex_in_reach(const SharedClipMap& map, std::int32_t vertex, const math::Vec3& p, double r2) {
    // A negative index means there is no vertex to test here, and it must be caught before the
    // cast to an unsigned index.
    if (vertex < 0) return false;
    const math::Vec3 d = math::sub(p, at(map.verts, static_cast<std::size_t>(vertex)));
    return (sq_d(d[0]) + sq_d(d[1])) + sq_d(d[2]) < r2;
}

bool edge_in_reach(const SharedClipMap& map, std::int32_t edge, const math::Vec3& p, double r2) {
    if (edge < 0) return false;
    const ClipEdge& e = at(map.edges, static_cast<std::size_t>(edge));
    const math::Vec3 w = math::sub(p, e.origin);
    // The axis is scaled by the inverse squared edge length, so this product is the fraction along
    // the edge. For an edge of length 4 along x the axis is (0.25, 0, 0); w = (2, 3, 0) gives s =
    // 0.5, k = 0.5 / 0.0625 = 8, and removing k times the axis leaves (0, 3, 0), a squared
    // distance of 9.
    const float s = f32(dot_d(w, e.axis));
    if (!(std::fabs(s - 0.5f) <= 0.5f)) return false;
    const float k = f32(s / dot_d(e.axis, e.axis));
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const float c = f32(static_cast<double>(w[i]) - static_cast<double>(k) * e.axis[i]);
        sum = i == 0 ? sq_d(c) : sum + sq_d(c);
    }
    return sum < r2;
}

bool cod2_triangle_contact(const ClipTraceContext& ctx, const ClipTriangle& tri) {
    const ClipSweep& sw = ctx.sweep;
    const math::Vec3& n = tri.plane.normal;
    const float r = sw.radius;
    // Picks the end sphere that lies deepest against the plane: the lower one for a normal that
    // points up or sideways, the upper one for a normal that points down. From p, the other
    // sphere's centre is 2 * hc further along z.
    const float hc = n[2] < 0 ? -sw.half_height : sw.half_height;
    const math::Vec3 p{sw.start[0], sw.start[1], sw.start[2] - hc};
    const float dist = f32((static_cast<double>(n[2]) * p[2] +
                            (static_cast<double>(n[1]) * p[1] + static_cast<double>(n[0]) * p[0])) -
                           tri.plane.dist);
    if (dist >= r) return false;
    // The deepest sphere is wholly behind the plane, so contact depends on the axis between the
    // spheres. With r = 15, hc = 20, an upright normal and dist = -20, other is 20; the axis is
    // within r of the plane from t1 = 5 to t2 = 35, and either end of that stretch lying inside
    // the triangle counts as contact.
    if (dist <= -r) {
        const float other = f32(2.0 * hc * n[2] + dist);
        // Passing this check means hc * n[2] is above zero, which also keeps the divisions by n[2]
        // below from dividing by zero.
        if (!(other > -r)) return false;
        const float c0 = f32(plane_coord(tri.edge_planes[0], p));
        const float c1 = f32(plane_coord(tri.edge_planes[1], p));
        const float t1 = f32((static_cast<double>(-r) - dist) / n[2]);
        if (axis_point_inside(tri, t1, c0, c1)) return true;
        const float t2 = other < r ? f32(2.0 * hc) : f32((static_cast<double>(r) - dist) / n[2]);
        return axis_point_inside(tri, t2, c0, c1);
    }
    math::Vec3 foot{};
    for (int i = 0; i < 3; ++i) foot[i] = f32(p[i] - static_cast<double>(dist) * n[i]);
    const double u = plane_coord(tri.edge_planes[0], foot);
    const double v = plane_coord(tri.edge_planes[1], foot);
    // Bit i is set when the foot point lies beyond edge i. With u = -0.2 and v = 0.5 the code is
    // 2, so the loop below tests vertex 0, edge 1 and vertex 2. The order of tri.edges and
    // tri.verts must match these bits.
    int code = 0;
    if (f32(u) + f32(v) > 1.0f) code |= 1;
    if (u < -CLIP_TINY) code |= 2;
    if (v < -CLIP_TINY) code |= 4;
    if (code == 0) return true;
    const double r2 = static_cast<double>(r) * r;
    for (int i = 0; i < 3; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const bool reach = (code >> i & 1) != 0 ? edge_in_reach(ctx.clip_map, tri.edges[k], p, r2)
                                                : vertex_in_reach(ctx.clip_map, tri.verts[k], p, r2);
        if (reach) return true;
    }
    return false;
}

void set_contact(ClipTraceResult& result) {
    result.fraction = 0;
    result.allsolid = 1;
    result.startsolid = 1;
}

const ClipPartition* tree_partition(const ClipTraceContext& ctx, const CollisionAabbTree& tree) {
    // In a leaf, first_child holds a partition index instead of a tree index. Several leaves may
    // name the same partition, and a null result tells the caller that this trace has already been
    // through it.
    const auto index = static_cast<std::size_t>(tree.first_child);
    const ClipPartition& partition = at(ctx.clip_map.partitions, index);
    if (!take_stamp(ctx.scratch.partition_stamps, index, ctx.scratch.trace_stamp)) return nullptr;
    return &partition;
}

std::size_t triangle_index(const ClipPartition& partition, std::size_t k) {
    return static_cast<std::size_t>(partition.first_tri) + k;
}

void point_against_triangle(const ClipTraceContext& ctx, const ClipTriangle& tri, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    const math::Vec3& n = tri.plane.normal;
    const auto dist_of = [&](const math::Vec3& q) {
        return (static_cast<double>(n[2]) * q[2] + (static_cast<double>(n[1]) * q[1] + static_cast<double>(n[0]) * q[0])) -
               tri.plane.dist;
    };
    const double de = dist_of(sw.end);
    // The point must start in front of the plane and end behind it, so a motion from back to front
    // passes through. Together the two checks keep den above zero.
    if (!(de < -CLIP_TINY)) return;
    const double ds_wide = dist_of(sw.start);
    if (!(ds_wide > CLIP_TINY)) return;
    const float ds = f32(ds_wide);
    const double den = static_cast<double>(ds) - f32(de);
    // The stored fraction stops 0.125 short of the plane, while t below is the true crossing used
    // for the inside test. With ds = 2 and de = -2, f is 1.875 / 4 = 0.46875 and t is 0.5. A start
    // closer than 0.125 gives a negative f, which becomes 0.
    double f = (static_cast<double>(ds) - 0.125) / den;
    if (f < -CLIP_TINY) f = 0;
    const float frac = f32(f);
    if (!(frac < result.fraction)) return;
    const float t = f32(ds / den);
    const math::Vec3 x{f32(static_cast<double>(t) * sw.delta[0] + sw.start[0]),
                       f32(static_cast<double>(t) * sw.delta[1] + sw.start[1]),
                       f32(static_cast<double>(sw.delta[2]) * t + sw.start[2])};
    const double u = plane_coord(tri.edge_planes[0], x);
    // The slack of about 0.001 on each side keeps a point that crosses on the seam of two
    // triangles from slipping between them through rounding.
    if (!(u >= -0.001000000105705112 && u <= 1.001000106334686)) return;
    const double v = plane_coord(tri.edge_planes[1], x);
    if (!(v >= -0.001000000105705112 && f32(v) + f32(u) <= 1.0010000467300415f)) return;
    result.fraction = frac;
    result.normal = n;
}

// The state of one sphere against one triangle's edges and vertices.
struct FeatureSweep {
    const ClipTraceContext& ctx;
    const ClipTriangle& tri;
    ClipTraceResult& result;
    math::Vec3 centre;  // the sphere centre at the start
    float big_r;        // the skin radius R
    bool walkable;
    // Begins as result.fraction and is lowered together with it, so each later edge or vertex must
    // be met earlier than the best one so far to replace it.
    float best;         // F′
};

// Replaces a steep contact normal by a walkable triangle's own.
math::Vec3 walkable_normal(const FeatureSweep& fs, const math::Vec3& normal, double low, double high) {
    // With the range 0 to 0.7, a contact normal with z = 0.5 is swapped for the triangle's own,
    // while z = -0.2 or z = 0.8 is kept. Callers pass slightly different bounds, and the lower
    // bound is inclusive while the upper is not.
    if (fs.walkable && normal[2] >= low && normal[2] < high) return fs.tri.plane.normal;
    return normal;
}

// True when the triangle is finished.
bool sweep_edge(FeatureSweep& fs, const ClipEdge& e) {
    const ClipSweep& sw = fs.ctx.sweep;
    const math::Vec3 w = math::sub(fs.centre, e.origin);
    // Dropping the part along the edge turns the problem into a moving point against a circle of
    // radius R in the plane of perp1 and perp0. The pairs (rm0, rm1) and (u0, u1) are the motion
    // and the start offset in that plane; b below zero means they approach.
    const float rm0 = f32(dot_d(sw.delta, e.perp1));
    const float rm1 = f32(dot_d(sw.delta, e.perp0));
    const float u0 = f32(dot_d(w, e.perp1));
    const float u1 = f32(dot_d(w, e.perp0));
    const double b = static_cast<double>(rm0) * u0 + static_cast<double>(rm1) * u1;
    if (!(b < -CLIP_TINY)) return false;
    const float q = f32(static_cast<double>(u0) * u0 + static_cast<double>(u1) * u1);
    const double big_r2 = static_cast<double>(fs.big_r) * fs.big_r;
    const double c = q - big_r2;
    // The sphere starts within the skin, so the contact is at fraction 0 and no root is needed.
    // startsolid is set just when the centre is also within the real radius; between the two radii
    // the sphere is touching but not stuck.
    if (c <= CLIP_TINY) {
        if (!(std::fabs(f32(dot_d(w, e.axis)) - 0.5f) <= 0.5f)) return false;
        math::Vec3 normal{};
        for (int i = 0; i < 3; ++i) normal[i] = f32(static_cast<double>(u0) * e.perp1[i] + (u1 * e.perp0[i]));
        const float len2 = math::dot_xy_then_z(normal, normal);
        if (len2 != 0) {
            const float len = std::sqrt(len2);
            for (float& x : normal) x = x / len;
        }
        fs.result.normal = walkable_normal(fs, normal, 0.0, 0.699999988079071);
        fs.result.fraction = 0;
        const double r = fs.ctx.sweep.radius;
        if (q < r * r) fs.result.startsolid = 1;
        return true;
    }
    const float bf = f32(b);
    const float len = f32(static_cast<double>(rm0) * rm0 + static_cast<double>(rm1) * rm1);
    const double disc = static_cast<double>(bf) * bf - static_cast<double>(f32(c)) * len;
    if (!(disc > CLIP_TINY)) return false;
    // Takes the earlier root. With u0 = 10, rm0 = -20, the other terms 0 and R = 6, b is -200, c
    // is 64, len is 400 and disc is 14400, so s = (200 - 120) / 400 = 0.2 and the offset there is
    // 10 - 4 = 6. As b is negative and c positive, the root cannot be negative, so there is no
    // lower check.
    const float s = f32((-static_cast<double>(bf) - std::sqrt(f32(disc))) / len);
    if (!(s < fs.best)) return false;
    const float px = f32(w[0] + static_cast<double>(s) * sw.delta[0]);
    const float py = f32(w[1] + static_cast<double>(s) * sw.delta[1]);
    const float pz = f32(static_cast<double>(sw.delta[2]) * s + w[2]);
    const float along = f32(static_cast<double>(e.axis[2]) * pz +
                            (static_cast<double>(px) * e.axis[0] + static_cast<double>(py) * e.axis[1]));
    // The circle test treats the edge as an endless line; this drops hits beyond its two ends,
    // which are left to the vertex tests.
    if (!(std::fabs(along - 0.5f) <= 0.5f)) return false;
    const double a0 = (u0 + static_cast<double>(s) * rm0) / fs.big_r;
    const double a1 = (u1 + static_cast<double>(s) * rm1) / fs.big_r;
    math::Vec3 normal{};
    for (int i = 0; i < 3; ++i) normal[i] = f32(a0 * e.perp1[i] + a1 * e.perp0[i]);
    fs.result.normal = walkable_normal(fs, normal, -CLIP_TINY, 0.6999999582767488);
    fs.result.fraction = s;
    fs.best = s;
    // A contact during the motion does not finish the triangle, because another edge or vertex may
    // still be met earlier.
    return false;
}

bool sweep_vertex(FeatureSweep& fs, const math::Vec3& vertex) {
    const ClipSweep& sw = fs.ctx.sweep;
    const math::Vec3 q3 = math::sub(fs.centre, vertex);
    const double b = dot_d(sw.delta, q3);
    // A centre exactly on the vertex gives b = 0 and leaves here, so the division by root below
    // does not meet a zero offset.
    if (!(b < -CLIP_TINY)) return false;
    const float q = f32((sq_d(q3[0]) + sq_d(q3[1])) + sq_d(q3[2]));
    const double c = q - static_cast<double>(fs.big_r) * fs.big_r;
    if (c <= CLIP_TINY) {
        const float root = std::sqrt(q);
        math::Vec3 normal{};
        for (int i = 0; i < 3; ++i) normal[i] = q3[i] / root;
        fs.result.normal = walkable_normal(fs, normal, 0.0, 0.699999988079071);
        fs.result.fraction = 0;
        const double r = sw.radius;
        if (q < r * r) fs.result.startsolid = 1;
        return true;
    }
    const float bf = f32(b);
    const double disc = static_cast<double>(bf) * bf - static_cast<double>(f32(c)) * sw.length_sq;
    // Unlike the edge test, a grazing touch is let through. If disc is slightly below zero the
    // square root is NaN, and the negated comparison on s then rejects it, so that comparison must
    // keep its form.
    if (!(disc >= -CLIP_TINY)) return false;
    const float s = f32((-static_cast<double>(bf) - std::sqrt(f32(disc))) / sw.length_sq);
    if (!(s < fs.best)) return false;
    const float inv = 1.0f / fs.big_r;
    math::Vec3 normal{};
    for (int i = 0; i < 3; ++i) normal[i] = f32(static_cast<double>(sw.delta[i]) * s + q3[i]) * inv;
    fs.result.normal = walkable_normal(fs, normal, 0.0, 0.699999988079071);
    fs.result.fraction = s;
    fs.best = s;
    return false;
}

void sweep_borders_cod2(const ClipTraceContext& ctx, const ClipPartition& partition, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    const float big_r = sw.radius + 0.125f;
    const double big_r2 = static_cast<double>(big_r) * big_r;
    const double r2 = static_cast<double>(sw.radius) * sw.radius;
    const math::Vec3& s0 = sw.start;
    const math::Vec3& d = sw.delta;
    // Treats the capsule's straight side as a circle moving in the xy plane against border lines,
    // and checks height last. The rounded ends are not handled here.
    for (std::size_t k = 0; k < partition.border_count; ++k) {
        const ClipBorder& bd = at(ctx.clip_map.borders, static_cast<std::size_t>(partition.first_border) + k);
        double dn_wide = static_cast<double>(d[0]) * bd.normal_x + static_cast<double>(d[1]) * bd.normal_y;
        if (!(dn_wide < -CLIP_TINY)) continue;
        const float dn = f32(dn_wide);
        const float gap = f32(static_cast<double>(s0[0]) * bd.normal_x + static_cast<double>(s0[1]) * bd.normal_y - bd.dist);
        // Time at which the circle's edge reaches the line. With R = 4, gap = 10 and dn = -20, t
        // is 0.3; with gap = 2 it is -0.1, meaning the circle already overlaps the line.
        const double t = (static_cast<double>(big_r) - gap) / dn;
        const float tf = f32(t);
        if (!(tf < result.fraction)) continue;
        // A negative time is accepted while it stands for at most R of travel backwards. Beyond
        // that the centre is too far behind the line, and the border is skipped.
        if (!(-big_r <= static_cast<double>(sw.length) * tf)) continue;
        const float cx = f32(static_cast<double>(d[0]) * tf + s0[0]);
        const float cy = f32(static_cast<double>(d[1]) * tf + s0[1]);
        // Position along the border measured from its start, in the direction (normal_y,
        // -normal_x). With normal (1, 0), start 0 and the circle centre at (4, -3), s is 3.
        const double s = static_cast<double>(cx) * bd.normal_y - static_cast<double>(cy) * bd.normal_x - bd.start;
        float frac = 0;
        float tc = 0;
        float position = 0;
        if (s >= -CLIP_TINY && s <= bd.length) {
            frac = t < -CLIP_TINY ? 0.0f : tf;
            tc = tf;
            position = f32(s);
        } else {
            // The line is met outside the border's span, so the circle is swept against the nearer
            // end point instead. A hit there still reports the border's own normal, not the
            // direction from the end point.
            const bool near_end = s < -CLIP_TINY;
            const float p = near_end ? bd.start : bd.start + bd.length;
            const float ex = f32(static_cast<double>(p) * bd.normal_y + static_cast<double>(bd.normal_x) * bd.dist);
            const float ey = f32(static_cast<double>(bd.normal_y) * bd.dist - static_cast<double>(p) * bd.normal_x);
            const float end_z = near_end ? bd.base_z : f32(bd.base_z + static_cast<double>(bd.slope_z) * bd.length);
            const float qx = s0[0] - ex;
            const float qy = s0[1] - ey;
            const double g = static_cast<double>(d[0]) * qx + static_cast<double>(d[1]) * qy;
            if (!(g < -CLIP_TINY)) continue;
            const float q2 = f32(static_cast<double>(qx) * qx + static_cast<double>(qy) * qy);
            if (q2 - big_r2 < -CLIP_TINY) {
                if (std::fabs(end_z - s0[2]) <= sw.half_height) {
                    result.normal = math::Vec3{bd.normal_x, bd.normal_y, 0};
                    result.fraction = 0;
                    if (q2 < r2) result.startsolid = 1;
                }
                continue;
            }
            const float gf = f32(g);
            const double disc = static_cast<double>(gf) * gf - static_cast<double>(f32(q2 - big_r2)) * sw.length_sq;
            if (!(disc >= -CLIP_TINY)) continue;
            const double root = (-static_cast<double>(gf) - std::sqrt(f32(disc))) / sw.length_sq;
            if (!(root > CLIP_TINY && root < result.fraction)) continue;
            frac = f32(root);
            tc = frac;
            position = near_end ? 0.0f : bd.length;
        }
        // Compares the sloping border's height at the touched position with the capsule centre's
        // height at that moment. tc keeps the unclamped time in the in-span case, so height is
        // taken at the line contact even when frac was raised to 0.
        const float zb = f32(static_cast<double>(bd.slope_z) * position + bd.base_z);
        if (std::fabs(f32(static_cast<double>(tc) * d[2] + s0[2]) - zb) <= sw.half_height) {
            result.fraction = frac;
            result.normal = math::Vec3{bd.normal_x, bd.normal_y, 0};
        }
    }
}

}  // namespace

// Separating-axis test between the motion's segment and the box grown by the moving shape's half
// extents. True means they are apart for certain; false means the caller has to look closer. Boxes
// that just touch count as not separated.
bool box_separated(const ClipTraceContext& ctx, const math::Vec3& origin, const math::Vec3& half_size, ClipBoxTest test) {
    const ClipSweep& sw = ctx.sweep;
    const math::Vec3& ad = sw.abs_half_delta;
    const math::Vec3& hd = sw.half_delta;
    // m and E of the axis tests, then the terms the cross axes take.
    math::Vec3 m{};
    std::array<double, 3> e{};
    double mz = 0;
    double ey_first = 0;
    double ey_third = 0;
    if (sw.mode == ClipArithMode::Cod2) {
        for (std::size_t i = 0; i < 3; ++i) {
            m[i] = sw.midpoint[i] - origin[i];
            e[i] = half_size[i] + sw.half_extents[i];
        }
        mz = m[2];
        ey_first = e[1];
        ey_third = e[1];
    } else {
        // This branch widens to double before subtracting and adding, then rounds chosen terms
        // back to float, and the choice depends on the kind of test. Making the terms uniform
        // could change the answer for boxes right at the limit.
        double mz_wide = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const double md = static_cast<double>(sw.midpoint[i]) - origin[i];
            m[i] = f32(md);
            e[i] = static_cast<double>(half_size[i]) + sw.half_extents[i];
            if (i == 2) mz_wide = md;
        }
        const bool position = test == ClipBoxTest::Position;
        mz = position ? mz_wide : m[2];
        ey_first = position ? f32(e[1]) : e[1];
        ey_third = f32(e[1]);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // With a centre distance of 10, a grown half size of 6 and a half motion of 3 on one axis,
        // 10 > 9 separates them.
        if (std::fabs(m[i]) > e[i] + ad[i]) return true;
    }
    // Skipping the cross axes can only keep more boxes, so no contact is lost; the triangle tests
    // just run more often.
    if (sw.axes_only != 0) return false;
    const double mx = m[0];
    const double my = m[1];
    // The remaining three axes are the cross products of the motion with x, y and z. They reject
    // boxes near a slanted motion that the three box axes alone would let through.
    if (std::fabs(f32(mz * hd[1] - my * hd[2])) > ey_first * ad[2] + e[2] * ad[1]) return true;
    if (std::fabs(f32(hd[2] * mx - mz * hd[0])) > ad[2] * e[0] + ad[0] * e[2]) return true;
    return std::fabs(f32(my * hd[0] - mx * hd[1])) > e[0] * ad[1] + ey_third * ad[0];
}

void position_aabb_tree(const ClipTraceContext& ctx, std::size_t tree_index, ClipTraceResult& result) {
    const CollisionAabbTree& tree = at(ctx.clip_map.aabb_trees, tree_index);
    if (box_separated(ctx, tree.origin, tree.half_size, ClipBoxTest::Position)) return;
    if (tree.child_count != 0) {
        for (std::size_t k = 0; k < tree.child_count; ++k) {
            position_aabb_tree(ctx, static_cast<std::size_t>(tree.first_child) + k, result);
            // One contact settles the position test, so the remaining children are skipped. The
            // flag is read after a child has been walked, so a startsolid set before the call
            // stops the walk after the first child.
            if (result.startsolid != 0) return;
        }
        return;
    }
    const ClipPartition* partition = tree_partition(ctx, tree);
    if (partition == nullptr) return;
    // The mesh is dereferenced without a check, so this walker may be used only for maps that have
    // one; position_aabb_tree_cod2 reads the prepared triangles instead.
    const ClipMesh& mesh = *ctx.clip_map.mesh;
    const ClipSweep& sw = ctx.sweep;
    for (std::size_t k = 0; k < partition->tri_count; ++k) {
        const auto& tri = at(mesh.tri_indices, triangle_index(*partition, k));
        if (pos4_test_triangle(sw.start, sw.radius, sw.half_height, at(mesh.verts, tri[0]), at(mesh.verts, tri[1]),
                               at(mesh.verts, tri[2]))) {
            set_contact(result);
            return;
        }
    }
}

void position_aabb_tree_cod2(const ClipTraceContext& ctx, std::size_t tree_index, ClipTraceResult& result) {
    const CollisionAabbTree& tree = at(ctx.clip_map.aabb_trees, tree_index);
    if (box_separated(ctx, tree.origin, tree.half_size, ClipBoxTest::Position)) return;
    if (tree.child_count != 0) {
        for (std::size_t k = 0; k < tree.child_count; ++k) {
            position_aabb_tree_cod2(ctx, static_cast<std::size_t>(tree.first_child) + k, result);
        }
        return;
    }
    const ClipPartition* partition = tree_partition(ctx, tree);
    if (partition == nullptr) return;
    // Runs through the whole partition even after a contact. set_contact writes the same values
    // each time, so repeated contacts do no harm.
    for (std::size_t k = 0; k < partition->tri_count; ++k) {
        if (cod2_triangle_contact(ctx, at(ctx.clip_map.triangles, triangle_index(*partition, k)))) set_contact(result);
    }
}

void sweep_aabb_tree(const ClipTraceContext& ctx, std::size_t tree_index, ClipTraceResult& result) {
    const CollisionAabbTree& tree = at(ctx.clip_map.aabb_trees, tree_index);
    // Tests the full motion and not the part up to result.fraction, so an early contact does not
    // prune later boxes; it takes effect in the triangle and border tests.
    if (box_separated(ctx, tree.origin, tree.half_size, ClipBoxTest::Sweep)) return;
    if (tree.child_count != 0) {
        for (std::size_t k = 0; k < tree.child_count; ++k) {
            sweep_aabb_tree(ctx, static_cast<std::size_t>(tree.first_child) + k, result);
        }
        return;
    }
    const ClipPartition* partition = tree_partition(ctx, tree);
    if (partition == nullptr) return;
    if (ctx.clip_map.mesh) {
        sweep_partition_cod4(ctx, *partition, result);
    } else {
        sweep_partition_cod2(ctx, *partition, result);
    }
}

void sweep_partition_cod2(const ClipTraceContext& ctx, const ClipPartition& partition, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    for (std::size_t k = 0; k < partition.tri_count; ++k) {
        const std::size_t index = triangle_index(partition, k);
        const ClipTriangle& tri = at(ctx.clip_map.triangles, index);
        if (sw.is_point != 0) {
            point_against_triangle(ctx, tri, result);
            continue;
        }
        // The offset is subtracted from z, so a positive half height means the lower sphere. A
        // triangle facing down can also be met by the upper sphere, hence the second sweep.
        sweep_sphere_cod2(ctx, index, sw.half_height, result);
        if (tri.plane.normal[2] < 0) sweep_sphere_cod2(ctx, index, -sw.half_height, result);
    }
    // Borders concern the straight side, which exists only with a nonzero half height, and they
    // can be met only by a motion with an x or y part.
    if (sw.is_point == 0 && (sw.delta[0] != 0 || sw.delta[1] != 0) && sw.half_height != 0 && partition.border_count != 0) {
        sweep_borders_cod2(ctx, partition, result);
    }
}

void sweep_sphere_cod2(const ClipTraceContext& ctx, std::size_t triangle, float offset, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    const ClipTriangle& tri = at(ctx.clip_map.triangles, triangle);
    const math::Vec3& n = tri.plane.normal;
    const float big_r = sw.radius + 0.125f;
    const float sz = sw.start[2] - offset;
    const float ez = sw.end[2] - offset;
    const auto dist_of = [&](const math::Vec3& c, float z) {
        return f32((static_cast<double>(z) * n[2] + (static_cast<double>(n[0]) * c[0] + static_cast<double>(n[1]) * c[1])) -
                   tri.plane.dist);
    };
    const float de = dist_of(sw.end, ez);
    if (!(big_r > de)) return;
    const float ds = dist_of(sw.start, sz);
    // The sphere must get closer to the plane by more than this margin, which drops motions along
    // or away from it and keeps the later division by ds - de away from zero.
    if (!(ds - de > 0.0001f)) return;
    const math::Vec3 centre{sw.start[0], sw.start[1], sz};
    if (ds <= -big_r) {
        const double other = 2.0 * offset * n[2] + ds;
        // If the offset and n[2] have opposite signs, other is no greater than ds and the sweep
        // ends here. For a triangle facing down, that leaves this case to the call with the
        // negative offset.
        if (!(other > -big_r)) return;
        const float c0 = f32(plane_coord(tri.edge_planes[0], centre));
        const float c1 = f32(plane_coord(tri.edge_planes[1], centre));
        const float t1 = f32((static_cast<double>(-big_r) - ds) / n[2]);
        if (!axis_point_inside(tri, t1, c0, c1)) {
            const float t2 = other >= big_r ? f32((static_cast<double>(big_r) - ds) / n[2]) : f32(2.0 * offset);
            if (!axis_point_inside(tri, t2, c0, c1)) return;
        }
        result.normal = n;
        result.fraction = 0;
        result.startsolid = 1;
        return;
    }
    float t = 0;
    math::Vec3 p = centre;
    // With a radius of 15, R is 15.125; ds = 20.125 and de = 10.125 give t = 5 / 10 = 0.5. A start
    // within the skin keeps t at 0 and tests the start position itself.
    if (static_cast<double>(ds) - big_r > 0) {
        t = f32((static_cast<double>(ds) - big_r) / (ds - de));
        if (t > result.fraction) return;
        p = math::Vec3{f32(sw.start[0] + static_cast<double>(t) * sw.delta[0]),
                       f32(sw.start[1] + static_cast<double>(t) * sw.delta[1]),
                       f32(static_cast<double>(sw.delta[2]) * t + sz)};
    }
    const double u = plane_coord(tri.edge_planes[0], p);
    const double v = plane_coord(tri.edge_planes[1], p);
    int code = 0;
    if (f32(u) + f32(v) > 1.0f) code |= 1;
    if (u < -CLIP_TINY) code |= 2;
    if (v < -CLIP_TINY) code |= 4;
    if (code == 0) {
        result.normal = n;
        result.fraction = t;
        if (sw.radius > ds) result.startsolid = 1;
        return;
    }
    // The normal swap in walkable_normal is enabled just for triangles with a normal z of at least
    // 0.7 and a motion that goes down.
    FeatureSweep fs{ctx, tri, result, centre, big_r, n[2] >= 0.7f && sw.end[2] < sw.start[2], result.fraction};
    ClipTraceScratch& scratch = ctx.scratch;
    for (std::size_t i = 0; i < 3; ++i) {
        if ((code >> i & 1) != 0) {
            const std::int32_t e = tri.edges[i];
            // An edge or vertex is stamped at its first test, hit or not, and a later triangle
            // that shares it skips it. The sign check must come first, since the index is cast to
            // unsigned.
            if (e < 0 || !take_stamp(scratch.edge_stamps, static_cast<std::size_t>(e), scratch.trace_stamp)) continue;
            if (sweep_edge(fs, at(ctx.clip_map.edges, static_cast<std::size_t>(e)))) return;
        } else {
            const std::int32_t v_index = tri.verts[i];
            if (v_index < 0 || !take_stamp(scratch.vert_stamps, static_cast<std::size_t>(v_index), scratch.trace_stamp)) {
                continue;
            }
            if (sweep_vertex(fs, at(ctx.clip_map.verts, static_cast<std::size_t>(v_index)))) return;
        }
    }
}

namespace {

// (x + y) + z of double vectors.
double dot_dd(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
}

void point_against_mesh_triangle(const ClipTraceContext& ctx, const std::array<math::Vec3, 3>& t, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    const math::Vec3& dl = sw.delta;
    std::array<double, 3> a{};
    std::array<double, 3> b{};
    std::array<double, 3> ar{};
    std::array<double, 3> br{};
    for (int i = 0; i < 3; ++i) {
        a[i] = static_cast<double>(t[0][i]) - t[2][i];
        b[i] = static_cast<double>(t[0][i]) - t[1][i];
        ar[i] = f32(a[i]);
        br[i] = f32(b[i]);
    }
    // The cross product of a and b, mixing wide and rounded operands. The mixture decides the last
    // bits of the result, so replacing ar or br with a or b is not a neutral cleanup.
    const std::array<double, 3> n = {b[2] * a[1] - b[1] * ar[2], ar[2] * br[0] - a[0] * br[2], b[1] * a[0] - br[0] * ar[1]};
    const std::array<double, 3> d3 = {dl[0], dl[1], dl[2]};
    const double d = dot_dd(n, d3);
    if (!(d < 0)) return;
    std::array<double, 3> w = {static_cast<double>(t[0][0]) - sw.start[0], static_cast<double>(t[0][1] - sw.start[1]),
                               static_cast<double>(t[0][2]) - sw.start[2]};
    const double bb = dot_dd(n, w);
    const double f = result.fraction;
    // The fraction is bb / d, compared without dividing; d is negative, so bb > f * d means bb / d
    // < f. With bb = -2, d = -8 and f = 1, -2 > -8 holds and the fraction is 0.25. No skin is
    // taken off here.
    if (!(bb <= 0 && bb > f * d)) return;
    w[0] = f32(w[0]);
    const std::array<double, 3> c = {w[2] * d3[1] - d3[2] * w[1], d3[2] * w[0] - w[2] * d3[0], d3[0] * w[1] - d3[1] * w[0]};
    const double s = dot_dd(b, c);
    const double u = dot_dd(a, c);
    // These are the barycentric limits multiplied by d. As d is negative the comparisons are
    // turned around: s / d and -u / d must be at least 0 and sum to at most 1.
    if (!(d <= s - u && u >= 0 && s <= 0 && d <= s)) return;
    const std::array<double, 3> nr = {f32(n[0]), f32(n[1]), f32(n[2])};
    const double l = (nr[0] * nr[0] + nr[1] * nr[1]) + nr[2] * nr[2];
    const double k = l > 0 ? 1.0 / std::sqrt(l) : 1.0;
    result.normal = {f32(nr[0] * k), f32(nr[1] * k), f32(nr[2] * k)};
    result.walkable = 0;
    result.fraction = f32(bb) / f32(d);
}

// The end-point test of a triangle's vertex candidate, in double.
void mesh_vertex_test(const ClipTraceContext& ctx, const math::Vec3& p, const math::Vec3& x, std::uint8_t walkable,
                      ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    const std::array<double, 3> q = {static_cast<double>(p[0]) - x[0], static_cast<double>(p[1]) - x[1],
                                     static_cast<double>(f32(p[2])) - x[2]};
    const std::array<double, 3> d3 = {sw.delta[0], sw.delta[1], sw.delta[2]};
    const double qd = dot_dd(q, d3);
    if (!(qd < 0)) return;
    const double r = sw.radius;
    const double big_r = r + 0.125;
    const double q2 = dot_dd(q, q);
    const double c = q2 - big_r * big_r;
    if (c <= 0) {
        const double inv = 1.0 / std::sqrt(q2);
        result.normal = {f32(q[0] * inv), f32(q[1] * inv), f32(q[2] * inv)};
        result.walkable = walkable;
        result.fraction = 0;
        if (q2 < r * r) result.startsolid = 1;
        return;
    }
    // A motion whose squared length rounds to 0 cannot be divided by.
    if (sw.length_sq == 0.0f) return;
    const double disc = qd * qd - c * sw.length_sq;
    // Drops near-grazing hits, where disc is under a thousandth of the squared approach term. It
    // also drops every negative disc, so the square root below has a valid input.
    if (static_cast<double>(0.001f) * (qd * qd) > disc) return;
    const double s = (-std::sqrt(disc) - qd) / sw.length_sq;
    if (s >= result.fraction) return;
    result.walkable = walkable;
    const double inv_r = 1.0 / big_r;
    const std::array<double, 3> m = {f32(q[0] + s * d3[0]) * inv_r, f32(q[1] + s * d3[1]) * inv_r,
                                     f32(q[2] + s * d3[2]) * inv_r};
    // One Newton step towards the inverse length, in place of a square root. It suits m because
    // its length is already close to 1: a squared length of 1.02 gives g = 0.99, which brings the
    // length to about 0.9998.
    const double g = (3.0 - dot_dd(m, m)) * 0.5;
    result.normal = {f32(m[0] * g), f32(static_cast<double>(f32(m[1])) * g), f32(static_cast<double>(f32(m[2])) * g)};
    result.fraction = f32(s);
}

void capsule_against_mesh_triangle(const ClipTraceContext& ctx, std::size_t index, const std::array<math::Vec3, 3>& t,
                                   ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    const math::Vec3& dl = sw.delta;
    std::array<double, 3> a{};
    std::array<double, 3> ar{};
    std::array<double, 3> br{};
    for (int i = 0; i < 3; ++i) {
        a[i] = static_cast<double>(t[0][i]) - t[2][i];
        ar[i] = f32(a[i]);
        br[i] = t[0][i] - t[1][i];
    }
    std::array<double, 3> n = {f32(a[1] * br[2] - a[2] * br[1]), f32(a[2] * br[0] - a[0] * br[2]),
                               a[0] * br[1] - a[1] * br[0]};
    const double d = n[2] * dl[2] + (static_cast<double>(f32(dl[0] * n[0])) + dl[1] * n[1]);
    if (!(d < 0)) return;
    n[2] = f32(n[2]);
    const double l = n[2] * n[2] + (n[1] * n[1] + n[0] * n[0]);
    const double len = std::sqrt(l);
    const double k = l > 0 ? 1.0 / len : 1.0;
    const std::array<double, 3> nn = {f32(n[0] * k), f32(n[1] * k), f32(n[2] * k)};
    const double hc = n[2] * k < -CLIP_TINY ? -static_cast<double>(sw.half_height) : sw.half_height;
    const std::array<double, 3> p = {sw.start[0], sw.start[1], sw.start[2] - hc};
    const double r = sw.radius;
    std::array<double, 3> foot{};
    // The point of the chosen end sphere nearest the plane's back side, relative to t[0]. Its
    // distance dist is therefore the centre's distance minus r, and a negative value means the
    // sphere starts across the plane or behind it.
    for (int i = 0; i < 3; ++i) foot[i] = p[i] - r * nn[i] - t[0][i];
    const double dist = dot_dd(foot, nn);
    double tf = 0;
    bool inside_mark = false;
    std::array<double, 3> cp{};
    if (dist < 0) {
        const std::array<double, 3> rel = {p[0] - t[0][0], p[1] - t[0][1], p[2] - t[0][2]};
        const double q = dot_dd(rel, nn);
        // Since the centre's distance is already below r here, this leaves just the case of a
        // sphere wholly behind the plane.
        if (q * q >= r * r) return;
        inside_mark = true;
        for (int i = 0; i < 3; ++i) cp[i] = rel[i] - q * nn[i];
    } else {
        // d was taken with the unnormalised normal, so len scales it back. With dist = 10.125, len
        // = 2 and d = -40, tf is 10 * 2 / 40 = 0.5. A start within the skin gives a negative tf,
        // which is raised to 0 when the face contact is stored.
        tf = f32(-static_cast<double>(f32(dist - 0.125)) * f32(len) / f32(d));
        if (tf >= result.fraction) return;
        cp = foot;
    }
    std::array<double, 3> m = {dl[1] * cp[2] - dl[2] * cp[1], dl[2] * cp[0] - dl[0] * cp[2],
                               dl[0] * cp[1] - dl[1] * cp[0]};
    const double e2 = static_cast<double>(f32(static_cast<double>(f32(br[0] * m[0])) + br[1] * m[1])) + br[2] * m[2];
    const math::Vec3 centre{f32(p[0]), f32(p[1]), f32(p[2])};
    bool have_candidate = false;
    math::Vec3 candidate{};
    std::uint8_t candidate_bit = 0;
    // Returns true when the triangle is finished by a contact.
    const auto edge = [&](std::size_t e, const math::Vec3& from, const math::Vec3& to) {
        const math::Vec3 ev{from[0] - to[0], from[1] - to[1], from[2] - to[2]};
        const EdgeSweepOutcome o = mesh4_sweep_edge(ctx, centre, from, ev, {from, to}, index, e, result);
        if (o.answer == EdgeAnswer::Hit) return true;
        if (o.answer == EdgeAnswer::End) {
            // When a second edge also ends at a vertex, its vertex replaces the first, while the
            // walkable bits of both edges are combined so that both must agree.
            candidate_bit = have_candidate ? static_cast<std::uint8_t>(candidate_bit & o.walkable) : o.walkable;
            candidate = o.vertex;
            have_candidate = true;
        }
        return false;
    };
    const auto finish_with_candidate = [&] {
        if (have_candidate) mesh_vertex_test(ctx, centre, candidate, candidate_bit, result);
    };
    // Negative e2 puts the contact point outside edge 2, positive e1 outside edge 1, and df above
    // e1 - e2 outside edge 0. Just those edges are swept; a vertex candidate is tested once none
    // of them has finished the triangle, and with no edge crossed the face itself is hit.
    if (e2 < 0) {
        if (edge(2, t[0], t[1])) return;
        for (double& x : m) x = f32(x);
    }
    const double e1 = dot_dd(ar, m);
    const double df = f32(d);
    if (e1 > 0) {
        if (edge(1, t[0], t[2])) return;
        if (!(df > static_cast<double>(f32(e1)) - f32(e2))) {
            finish_with_candidate();
            return;
        }
    } else if (!(df > e1 - f32(e2))) {
        if (e2 < 0) {
            finish_with_candidate();
            return;
        }
        result.normal = {static_cast<float>(nn[0]), static_cast<float>(nn[1]), static_cast<float>(nn[2])};
        result.walkable = 0;
        result.fraction = f32(std::max(tf, 0.0));
        result.startsolid = inside_mark ? 1 : 0;
        return;
    }
    if (edge(0, t[1], t[2])) return;
    finish_with_candidate();
}

void capsule_against_border(const ClipTraceContext& ctx, const ClipBorder& border, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    const double nx = border.normal_x;
    const double ny = border.normal_y;
    const double sx = sw.start[0];
    const double sy = sw.start[1];
    const double dx = sw.delta[0];
    const double dy = sw.delta[1];
    const double r = sw.radius;
    const double big_r = f32(r + 0.125);
    const double hc = sw.half_height;
    const double f = result.fraction;
    const double dn = ny * dy + nx * dx;
    if (!(dn < 0)) return;
    double t = ((border.dist - (ny * sy + nx * sx)) + big_r) / dn;
    // As dn is negative, t can be below zero when the circle already overlaps the line. Such a
    // time is kept if it stands for no more than big_r of travel.
    if (t >= f || -big_r > static_cast<double>(sw.length) * t) return;
    const double s = (ny * (t * dx + sx) - (t * dy + sy) * nx) - border.start;
    double contact = 0;
    double zb = 0;
    if (s >= 0 && s <= border.length) {
        contact = std::max(t, 0.0);
        zb = static_cast<double>(border.base_z) + static_cast<double>(border.slope_z) * s;
    } else {
        const bool far_end = s > border.length;
        const double pos = far_end ? static_cast<double>(border.start) + border.length : border.start;
        double ey = ny * border.dist - nx * pos;
        if (far_end) ey = f32(ey);
        const double ex = nx * border.dist + ny * pos;
        zb = far_end ? static_cast<double>(border.base_z) + static_cast<double>(border.slope_z) * border.length
                     : border.base_z;
        const double qx = sx - ex;
        const double qy = sy - ey;
        const double g = dy * qy + dx * qx;
        if (!(g < 0)) return;
        const double q2 = qx * qx + qy * qy;
        const double c = q2 - big_r * big_r;
        // Overlap at the start is settled before the length check, because it needs no division
        // and so also works for a motion too short to divide by.
        if (c < 0) {
            if (std::fabs(f32(zb - sw.start[2])) <= hc) {
                result.normal = {border.normal_x, border.normal_y, 0};
                result.fraction = 0;
                result.walkable = 0;
                if (q2 < r * r) result.startsolid = 1;
            }
            return;
        }
        // A motion whose squared length rounds to 0 cannot be divided by.
        if (sw.length_sq == 0.0f) return;
        const double disc = g * g - c * sw.length_sq;
        if (disc < 0) return;
        t = (-g - std::sqrt(disc)) / sw.length_sq;
        if (!(t > 0 && t < f)) return;
        contact = t;
    }
    // Height of the border above the capsule centre at the unclamped time t. Within hc it meets
    // the straight side; up to r beyond that, a rounded end may still touch it, so
    // mesh4_sweep_border takes over for that end.
    const double h = zb - (static_cast<double>(sw.delta[2]) * t + sw.start[2]);
    if (h >= -hc && h <= hc) {
        result.fraction = f32(contact);
        result.walkable = 0;
        result.normal = {border.normal_x, border.normal_y, 0};
    } else if (h > hc && h < hc + r) {
        // The sign follows h: positive for the upper end. This is the reverse of the offset in
        // sweep_sphere_cod2, where a positive value selects the lower sphere.
        mesh4_sweep_border(ctx, border, sw.half_height, result);
    } else if (h < -hc && h > -hc - r) {
        mesh4_sweep_border(ctx, border, -sw.half_height, result);
    }
}

}  // namespace

void sweep_partition_cod4(const ClipTraceContext& ctx, const ClipPartition& partition, ClipTraceResult& result) {
    const ClipSweep& sw = ctx.sweep;
    const ClipMesh& mesh = *ctx.clip_map.mesh;
    for (std::size_t k = 0; k < partition.tri_count; ++k) {
        const std::size_t index = triangle_index(partition, k);
        const std::array<math::Vec3, 3> t = fetch_triangle(mesh, index);
        if (sw.is_point != 0) {
            point_against_mesh_triangle(ctx, t, result);
        } else {
            capsule_against_mesh_triangle(ctx, index, t, result);
        }
    }
    // Triangles come first, so borders are measured against the fraction those left behind. A
    // point, a purely vertical motion or a capsule without a straight side has nothing to gain
    // from them.
    if (sw.is_point != 0 || (sw.delta[0] == 0.0f && sw.delta[1] == 0.0f) || sw.half_height == 0.0f) return;
    for (std::size_t k = 0; k < partition.border_count; ++k) {
        capsule_against_border(ctx, at(ctx.clip_map.borders, static_cast<std::size_t>(partition.first_border) + k), result);
    }
}

}  // namespace brov::world
