// The exact CoD4 mesh sweeps against an oracle of their own: each operation
// sequence written out a second time, straight-line, on the hardware x87.
// On x86-64 `long double` is the x87 extended format (64-bit mantissa,
// nearest even) and a store through a `volatile float` is the single store
// of the retail code, so the oracle computes what the retail code computes
// without sharing a line with the software extended float or with the
// kernels' templates. The inputs are seeded at random and built at the ties
// where the bounded fast variants must give up.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "math/bounded_f64.h"
#include "world/clipmap/mesh4.h"
#include "world/clipmap/mesh4_testing.h"

namespace brov::world {
namespace {

using math::Vec3;
using mesh4_testing::bits;
using mesh4_testing::same;

#if BROV_HAVE_X87_ORACLE

using X = long double;

// One store to single precision.
float st(X x) {
    volatile float f = static_cast<float>(x);
    return f;
}

SegmentSweepResult segment_miss() { return SegmentSweepResult{}; }

SegmentSweepResult segment_beyond(std::uint8_t end) {
    SegmentSweepResult r{};
    r.kind = SegmentSweepKind::BeyondEnd;
    r.end = end;
    return r;
}

SegmentSweepResult oracle_sweep_segment(const Vec3& P, const Vec3& A, const Vec3& E, const Vec3& V, float radius,
                                        float fmax) {
    const X ex = E[0];
    const X ey = E[1];
    const X ez = E[2];
    const X vx = V[0];
    const X vy = V[1];
    const X vz = V[2];
    // The centre's offset from end 0, stored.
    const X wx = st(X{P[0]} - X{A[0]});
    const X wy = st(X{P[1]} - X{A[1]});
    const X wz = st(X{P[2]} - X{A[2]});
    // E × V, kept extended.
    const X cx = ey * vz - ez * vy;
    const X cy = ez * vx - ex * vz;
    const X cz = ex * vy - ey * vx;
    // |C|², stored after each step.
    const X cc1 = st(cx * cx);
    const X cc2 = st(cc1 + cy * cy);
    const X cc = st(cc2 + cz * cz);
    const X R = X{radius} + X{0.125L};
    const X rf = st(R);
    // The product's own safe form: a skin radius of 0 cannot be divided by.
    if (rf == 0) return segment_miss();
    const X dw = (cx * wx + cy * wy) + cz * wz;
    const X dw2 = dw * dw;
    const X disc = (R * R) * cc - dw2;
    if (disc <= 0) return segment_miss();
    const X l2 = (ex * ex + ey * ey) + ez * ez;
    const X lf = st(l2);
    const X half = st(std::sqrt(l2 * disc) / cc);
    const X bc = ((ex * wz - wx * ez) * cy + (wy * ez - ey * wz) * cx) + (wx * ey - ex * wy) * cz;
    const X s = bc / cc;
    if (s + half < 0) return segment_miss();
    const X s0 = s - half;
    if (s0 >= X{fmax}) return segment_miss();
    SegmentSweepResult out{};
    out.kind = SegmentSweepKind::Touch;
    if (s0 >= 0) {
        const X px = wx + s0 * vx;
        const X py = wy + s0 * vy;
        const X pz = wz + s0 * vz;
        const X proj = (ex * px + ey * py) + ez * pz;
        if (proj >= 0) return segment_beyond(0);
        if (-proj >= lf) return segment_beyond(1);
        const X tq = (-proj) / lf;
        const X qx = px + ex * tq;
        const X qy = py + ey * tq;
        const X qz = pz + ez * tq;
        const X inv = X{1} / rf;
        out.normal = {st(qx * inv), st(X{st(qy)} * inv), st(inv * X{st(qz)})};
        out.fraction = st(s0);
        return out;
    }
    const X proj0 = (wx * ex + wy * ey) + wz * ez;
    if (proj0 >= 0) return segment_beyond(0);
    if (lf <= -proj0) return segment_beyond(1);
    const X tq0 = (-proj0) / lf;
    const X qx = wx + ex * tq0;
    const X qy = wy + ey * tq0;
    const X qz = wz + ez * tq0;
    if ((qx * vx + qy * vy) + qz * vz >= 0) return segment_miss();
    const X fx = st(qx);
    const X fy = st(qy);
    const X fz = st(qz);
    const X len2 = (fx * fx + fy * fy) + fz * fz;
    const X c = len2 > 0 ? X{1} / std::sqrt(len2) : X{1};
    out.normal = {st(fx * c), st(fy * c), st(fz * c)};
    out.fraction = 0.0f;
    const X rad = radius;
    const X bcf = st(bc);
    out.start_solid = lf * ((rad * rad) * cc - X{st(dw2)}) > bcf * bcf ? 1 : 0;
    return out;
}

BorderSegment oracle_border_segment(const ClipBorder& b, float offset, float start_z) {
    const X nx = b.normal_x;
    const X ny = b.normal_y;
    const X dist = b.dist;
    const X start = b.start;
    const X length = b.length;
    const X base_z = b.base_z;
    const X ax = dist * nx + ny * start;
    const X ay = ny * dist - nx * start;
    const X t = start + length;
    const float g = st(t * ny);
    const X bx = dist * nx + X{g};
    const X by = ny * dist - t * nx;
    const X bz = length * X{b.slope_z} + base_z;
    BorderSegment out{};
    out.a = {st(ax), st(ay), b.base_z};
    out.b = {st(bx), st(by), st(bz)};
    out.e = {st(ax - bx), st(ay - by), st(base_z - bz)};
    out.centre_z = st(X{offset} + X{start_z});
    return out;
}

VertexSweepResult oracle_sweep_vertex(const Vec3& P, const Vec3& Xp, bool round_x, const Vec3& V, float length_sq,
                                      float radius, float fmax) {
    const VertexSweepResult miss{};
    const X qx = X{P[0]} - X{Xp[0]};
    const X qy = X{P[1]} - X{Xp[1]};
    const X qz = X{P[2]} - X{Xp[2]};
    const X vx = V[0];
    const X vy = V[1];
    const X vz = V[2];
    const X dot = (vx * qx + vy * qy) + vz * qz;
    if (dot >= 0) return miss;
    const X q2 = (qx * qx + qy * qy) + qz * qz;
    const X R = X{radius} + X{0.125L};
    // The product's own safe form: a skin radius of 0 cannot be divided by.
    if (R == 0) return miss;
    const X F = q2 - R * R;
    VertexSweepResult out{};
    out.touch = true;
    if (F <= 0) {
        const X inv = X{1} / std::sqrt(q2);
        out.normal = {st(qx * inv), st(qy * inv), st(qz * inv)};
        const X rad = radius;
        out.start_solid = rad * rad > q2 ? 1 : 0;
        out.fraction = 0.0f;
        return out;
    }
    // The product's own safe form: a motion whose squared length is 0.
    if (length_sq == 0.0f) return miss;
    const X lsq = length_sq;
    const X dd = dot * dot;
    const X disc = dd - F * lsq;
    if (X{0.001f} * dd > disc) return miss;
    const X s = ((-std::sqrt(disc)) - dot) / lsq;
    if (s >= X{fmax}) return miss;
    X cx = qx + vx * s;
    const X cy = qy + vy * s;
    const X cz = qz + vz * s;
    if (round_x) cx = st(cx);
    const X inv_r = X{1} / R;
    const X mx = cx * inv_r;
    const X my = cy * inv_r;
    const X mz = cz * inv_r;
    const X k = (X{3} - ((mx * mx + my * my) + mz * mz)) * X{0.5L};
    out.normal = {st(mx * k), st(X{st(my)} * k), st(k * X{st(mz)})};
    out.fraction = st(s);
    out.start_solid = 0;
    return out;
}

float half_ulp(float x) { return (std::nextafter(std::fabs(x), INFINITY) - std::fabs(x)) * 0.5f; }

// Two singles whose difference p − a lies exactly halfway between two
// singles, or a few units from it.
std::pair<float, float> tie_difference(Mesh4Inputs& in) {
    const float p = std::ldexp(1.0f + static_cast<float>(in.pick(1U << 23)) * 0x1p-23f,
                               static_cast<int>(in.pick(12)) - 4);
    const float a = -in.near(half_ulp(p));
    return in.pick(2) == 0 ? std::pair{p, a} : std::pair{-a, -p};
}

struct SegmentInput {
    Vec3 p, a, e, v;
    float radius, fmax;
};

// A segment along x from a to a − L, the sphere moving along y: its entry
// into the skin, the nearest point's place against the ends and the entry
// against fmax all land on their comparisons' equalities (radius 0.875
// makes the skin radius 1), then are nudged by a few units.
SegmentInput segment_at_ties(Mesh4Inputs& in) {
    const float a = static_cast<float>(static_cast<int>(in.pick(9)) - 4);
    const float len = static_cast<float>(1 + in.pick(20));
    const float vy = std::ldexp(1.0f, static_cast<int>(in.pick(4)));
    const float fmax = in.pick(2) == 0 ? 1.0f : 0.5f;
    const float s = in.pick(3) == 0 ? fmax : static_cast<float>(in.pick(3)) * 0.25f;
    float px = a;
    switch (in.pick(4)) {
    case 0: px = a; break;                            // nearest point at end 0
    case 1: px = a - len; break;                      // at end 1
    case 2: px = a - len * 0.5f; break;               // in the middle
    default: px = a - len * in.fraction(); break;
    }
    SegmentInput c{{in.near(px), in.near(-1.0f - s * vy), 0.0f}, {a, 0, 0}, {len, 0, 0}, {0, vy, 0}, 0.875f, fmax};
    if (in.pick(3) == 0) c.radius = in.near(c.radius);
    if (in.pick(3) == 0) c.v[2] = in.near(0.0f);
    return c;
}

SegmentInput segment_seeded(Mesh4Inputs& in) {
    SegmentInput c{in.vec(), in.vec(), in.vec(), in.vec(), in.radius(), in.fraction()};
    switch (in.pick(4)) {
    case 0: {
        const auto [p, a] = tie_difference(in);
        c.p[0] = p;
        c.a[0] = a;
        break;
    }
    case 1: c.e = {in.near(c.e[0]), 0, 0}; break;
    case 2: c.v = {0, 0, 0}; break;
    default: break;
    }
    return c;
}

TEST(Mesh4X87Oracle, SegmentSweepMatchesTheHardware) {
    Mesh4Inputs in(0x53454721);
    int undecided = 0;
    for (int i = 0; i < 40000; ++i) {
        const SegmentInput c = i % 2 == 0 ? segment_seeded(in) : segment_at_ties(in);
        const SegmentSweepResult want = oracle_sweep_segment(c.p, c.a, c.e, c.v, c.radius, c.fmax);
        ASSERT_TRUE(same(mesh4_sweep_segment_exact(c.p, c.a, c.e, c.v, c.radius, c.fmax), want)) << i;
        const SegmentSweepResult fast = mesh4_sweep_segment_fast(c.p, c.a, c.e, c.v, c.radius, c.fmax);
        if (fast.kind == SegmentSweepKind::Undecided) {
            ++undecided;
        } else {
            ASSERT_TRUE(same(fast, want)) << i;
        }
        ASSERT_TRUE(same(mesh4_sweep_segment(c.p, c.a, c.e, c.v, c.radius, c.fmax), want)) << i;
    }
    // The tie inputs reach the exact fallback.
    EXPECT_GT(undecided, 100);
}

// A border whose far end's T·normalY is an exact single tie in double while
// the extended T sits a little above it (a length far below the double's
// unit at `start`), so the double and the extended round it apart; or a
// plain tie at 2^23 + odd/2.
ClipBorder border_at_ties(Mesh4Inputs& in) {
    ClipBorder b{};
    b.normal_x = in.pick(2) == 0 ? 0.0f : in.near(0.6f);
    b.dist = in.pick(2) == 0 ? 0.0f : in.any();
    b.base_z = in.any();
    b.slope_z = in.any();
    if (in.pick(2) == 0) {
        const int scale = static_cast<int>(in.pick(9)) - 4;
        b.normal_y = 257.0f / 512.0f;
        b.start = std::ldexp(65281.0f, scale);
        b.length = std::ldexp(in.pick(2) == 0 ? 0x1p-40f : -0x1p-40f, scale);
    } else {
        b.normal_y = in.pick(2) == 0 ? 0.5f : 0.75f;
        b.start = 16777216.0f;
        b.length = static_cast<float>(2 * in.pick(64) + 1);
    }
    if (in.pick(3) == 0) b.normal_y = in.near(b.normal_y);
    return b;
}

TEST(Mesh4X87Oracle, BorderSetupMatchesTheHardware) {
    Mesh4Inputs in(0x424f5244);
    int undecided = 0;
    for (int i = 0; i < 40000; ++i) {
        const ClipBorder b = i % 2 == 0 ? ClipBorder{in.any(), in.any(), in.any(), in.any(), in.any(), in.any(), in.any()}
                                        : border_at_ties(in);
        float offset = in.any();
        float start_z = in.any();
        if (in.pick(4) == 0) std::tie(offset, start_z) = tie_difference(in);
        const BorderSegment want = oracle_border_segment(b, offset, start_z);
        ASSERT_TRUE(same(mesh4_border_segment_exact(b, offset, start_z), want)) << i;
        *math::inexact_flag_ptr() = 0;
        const BorderSegment fast = mesh4_border_segment_fast(b, offset, start_z);
        const bool gave_up = *math::inexact_flag_ptr() != 0;
        *math::inexact_flag_ptr() = 0;
        if (gave_up) {
            ++undecided;
        } else {
            ASSERT_TRUE(same(fast, want)) << i;
        }
    }
    EXPECT_GT(undecided, 100);
}

struct VertexInput {
    Vec3 p, x;
    bool round_x;
    Vec3 v;
    float length_sq, radius, fmax;
};

// The centre at distance 5 from the point (3-4-5 and axis offsets) with
// radii that put the distance exactly at the skin radius or at the radius,
// nudged by a few units; the motion straight in or sideways.
VertexInput vertex_at_ties(Mesh4Inputs& in) {
    const Vec3 x{static_cast<float>(static_cast<int>(in.pick(9)) - 4), static_cast<float>(in.pick(5)), 0.5f};
    const Vec3 offsets[] = {{3, 4, 0}, {0, 0, 5}, {-4, 0, 3}, {0, -5, 0}};
    const Vec3 q = offsets[in.pick(4)];
    const float radii[] = {4.875f, 5.0f, 2.875f, 8.0f};
    VertexInput c{};
    c.x = x;
    c.p = {in.near(x[0] + q[0]), x[1] + q[1], in.near(x[2] + q[2])};
    c.radius = in.pick(2) == 0 ? radii[in.pick(4)] : in.near(radii[in.pick(4)]);
    const float speed = static_cast<float>(1 + in.pick(16));
    c.v = in.pick(2) == 0 ? Vec3{-q[0] / 5 * speed, -q[1] / 5 * speed, -q[2] / 5 * speed} : in.vec();
    c.length_sq = st((X{c.v[0]} * c.v[0] + X{c.v[1]} * c.v[1]) + X{c.v[2]} * c.v[2]);
    c.round_x = in.pick(2) == 0;
    c.fmax = in.fraction();
    return c;
}

VertexInput vertex_seeded(Mesh4Inputs& in) {
    VertexInput c{};
    c.p = in.vec();
    c.x = in.pick(3) == 0 ? Vec3{in.near(c.p[0]), c.p[1], in.near(c.p[2])} : in.vec();
    if (in.pick(4) == 0) std::tie(c.p[0], c.x[0]) = tie_difference(in);
    c.v = in.vec();
    c.length_sq = st((X{c.v[0]} * c.v[0] + X{c.v[1]} * c.v[1]) + X{c.v[2]} * c.v[2]);
    if (in.pick(8) == 0) c.length_sq = in.near(c.length_sq);
    c.round_x = in.pick(2) == 0;
    c.radius = in.radius();
    c.fmax = in.fraction();
    return c;
}

TEST(Mesh4X87Oracle, EndPointSweepMatchesTheHardware) {
    Mesh4Inputs in(0x56455254);
    int undecided = 0;
    for (int i = 0; i < 40000; ++i) {
        const VertexInput c = i % 2 == 0 ? vertex_seeded(in) : vertex_at_ties(in);
        const VertexSweepResult want = oracle_sweep_vertex(c.p, c.x, c.round_x, c.v, c.length_sq, c.radius, c.fmax);
        ASSERT_TRUE(same(mesh4_sweep_vertex_exact(c.p, c.x, c.round_x, c.v, c.length_sq, c.radius, c.fmax), want))
            << i;
        *math::inexact_flag_ptr() = 0;
        const VertexSweepResult fast = mesh4_sweep_vertex_fast(c.p, c.x, c.round_x, c.v, c.length_sq, c.radius, c.fmax);
        const bool gave_up = *math::inexact_flag_ptr() != 0;
        *math::inexact_flag_ptr() = 0;
        if (gave_up) {
            ++undecided;
        } else {
            ASSERT_TRUE(same(fast, want)) << i;
        }
        ASSERT_TRUE(same(mesh4_sweep_vertex(c.p, c.x, c.round_x, c.v, c.length_sq, c.radius, c.fmax), want)) << i;
    }
    EXPECT_GT(undecided, 100);
}

// The oracle itself on hand-worked cases, so that a fault shared by the
// oracle and the kernels would still show.
TEST(Mesh4X87Oracle, HandWorkedCases) {
    // A unit skin (radius 0.875) meeting the segment x in [−10, 10] from
    // y = −5 moving by 10 along y: the entry at y = −1, fraction 0.4, normal
    // (0, −1, 0).
    const SegmentSweepResult entry =
        oracle_sweep_segment({0, -5, 0}, {10, 0, 0}, {20, 0, 0}, {0, 10, 0}, 0.875f, 1.0f);
    ASSERT_EQ(entry.kind, SegmentSweepKind::Touch);
    EXPECT_EQ(entry.fraction, 0.4f);
    EXPECT_EQ(entry.normal, (Vec3{0, -1, 0}));
    EXPECT_FALSE(entry.start_solid.has_value());
    // The same centre level with end 0 or past end 1.
    EXPECT_EQ(oracle_sweep_segment({10, -5, 0}, {10, 0, 0}, {20, 0, 0}, {0, 10, 0}, 0.875f, 1.0f).kind,
              SegmentSweepKind::BeyondEnd);
    EXPECT_EQ(oracle_sweep_segment({-12, -5, 0}, {10, 0, 0}, {20, 0, 0}, {0, 10, 0}, 0.875f, 1.0f).end, 1);
    // The end point straight ahead at distance 3: the skin meets it after
    // 2 of the 4 units.
    const VertexSweepResult hit = oracle_sweep_vertex({-3, 0, 0}, {0, 0, 0}, true, {4, 0, 0}, 16, 0.875f, 1.0f);
    ASSERT_TRUE(hit.touch);
    EXPECT_EQ(hit.fraction, 0.5f);
    EXPECT_EQ(hit.normal, (Vec3{-1, 0, 0}));
    // A border of length 3 rising by 0.5 a unit from height 2.
    const BorderSegment s = oracle_border_segment({0.6f, 0.8f, 5.0f, 2.0f, 0.5f, 1.0f, 3.0f}, 1.0f, 4.0f);
    EXPECT_EQ(s.a[2], 2.0f);
    EXPECT_EQ(s.b[2], 3.5f);
    EXPECT_EQ(s.e[2], -1.5f);
    EXPECT_EQ(s.centre_z, 5.0f);
}

#endif

}  // namespace
}  // namespace brov::world
