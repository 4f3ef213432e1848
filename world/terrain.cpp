/*
 * Turns a list of vertices and triangles into collision data, then clips rays and upright capsules
 * against it. A build appends one partition: the triangles with two face frames apiece, the sides
 * that survive sharing, and the corners those sides use. Clipping checks the variant, picks a
 * template instance and walks the partition's triangles in list order while carrying the best
 * fraction so far. Variant 0 keeps most intermediates in double and reads `face0` and `edges_a`;
 * variant 1 rounds many more to single and reads `face1` and `edges_a_single`. Triangle order and
 * the place of each rounding can therefore decide close results. Indices stored in triangles count
 * from the start of the whole terrain's lists, not from the partition.
 */
#include "world/terrain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/internal_error.h"
#include "math/vec3.h"

namespace brov::world {

namespace {

// Single rounding of a double intermediate; every stored value ends in one.
inline float r(double x) { return static_cast<float>(x); }

// Every dot product here sums x, then y, then z in double precision.
using math::dot_xy_then_z_in_double;

// Bounds start inverted, mins at this and maxs at its negative, so the first ordinary coordinate
// replaces both.
constexpr float FLOAT_MAX = 3.4028235e38f;

// ---------------------------------------------------------------------------
// Building.

struct EdgeEntry {
    // a to b is the direction the side had in the triangle that first brought it in; its edge
    // frame later runs the same way.
    std::uint16_t a;
    std::uint16_t b;
    // Third corner of the triangle that brought the side in, held for the comparison when another
    // triangle has the same side.
    std::uint16_t far;
};

// The smaller index goes in the high half, so both directions of a side share a key: (5, 3) and
// (3, 5) both give 3 * 65536 + 5 = 196613.
inline std::uint32_t pair_key(std::uint16_t p, std::uint16_t q) {
    return p < q ? (static_cast<std::uint32_t>(p) << 16) | q : (static_cast<std::uint32_t>(q) << 16) | p;
}

// The edge set, with an index by unordered end-point pair so that a record
// builds in linear time; the list never holds two entries for one pair, so
// the index finds the same entry as a search from the start would.
class EdgeSet {
public:
    // Three sides per triangle is the most that can be added, and the caller passes that number,
    // so the index need not rehash while it fills.
    explicit EdgeSet(std::size_t expected) { index_.reserve(expected); }

    const std::vector<EdgeEntry>& entries() const { return entries_; }

    // Position of the entry for {p, q}, or -1.
    std::int64_t find(std::uint16_t p, std::uint16_t q) const {
        // Positions found here hold until the next `remove`, which may move the last entry
        // elsewhere.
        const auto it = index_.find(pair_key(p, q));
        return it == index_.end() ? -1 : static_cast<std::int64_t>(it->second);
    }

    // Call this after `find` has returned -1 for the pair. `emplace` leaves an existing key alone,
    // so a second entry for one pair would sit in the list without being indexed.
    void append(EdgeEntry e) {
        index_.emplace(pair_key(e.a, e.b), static_cast<std::uint32_t>(entries_.size()));
        entries_.push_back(e);
    }

    // Moves the last entry into the removed one's place.
    void remove(std::size_t pos) {
        // The key has to be erased before the slot is overwritten below, since it is computed from
        // the entry still standing there.
        index_.erase(pair_key(entries_[pos].a, entries_[pos].b));
        const std::size_t last = entries_.size() - 1;
        // The moved entry's index record must follow it. With entries A, B, C, removing position 0
        // leaves C, B, and C's record changes from 2 to 0. When the last entry itself is removed,
        // writing the record would bring the erased key back.
        if (pos != last) {
            entries_[pos] = entries_[last];
            index_[pair_key(entries_[pos].a, entries_[pos].b)] = static_cast<std::uint32_t>(pos);
        }
        entries_.pop_back();
    }

private:
    // Order here becomes the order of the edge frames, and decides the order in which corner
    // points are stored.
    std::vector<EdgeEntry> entries_;
    // Pair key to position in `entries_`. Both members have to change together.
    std::unordered_map<std::uint32_t, std::uint32_t> index_;
};

// Whether a side met again closes over a sliver: the far corner lies strictly
// in front of the new triangle and that triangle is nearly flat against the
// distance to the far corner.
bool closes_sliver(const math::Vec3& v0, const math::Vec3& v1, const math::Vec3& vo, const math::Vec3& vf) {
    const math::Vec3 a = math::sub(v1, vo);
    const math::Vec3 b = math::sub(v0, vo);
    // (v1 - vo) x (v0 - vo) points the same way as the face normal of the new triangle, so a
    // positive dot product below means the far corner is on its front side. Its length is twice
    // the triangle's area.
    const math::Vec3 n = {
        r(static_cast<double>(a[1]) * b[2] - static_cast<double>(a[2]) * b[1]),
        r(static_cast<double>(a[2]) * b[0] - static_cast<double>(a[0]) * b[2]),
        r(static_cast<double>(a[0]) * b[1] - static_cast<double>(a[1]) * b[0]),
    };
    const math::Vec3 g = math::sub(vf, vo);
    const double closed_dot = dot_xy_then_z_in_double(g, n);
    // Written as a negated comparison so that a NaN also returns false and the side is kept.
    if (!(closed_dot > 0)) return false;
    auto dist2 = [](const math::Vec3& p, const math::Vec3& q) {
        const double dx = static_cast<double>(p[0]) - q[0];
        const double dy = static_cast<double>(p[1]) - q[1];
        const double dz = static_cast<double>(p[2]) - q[2];
        return (dx * dx + dy * dy) + dz * dz;
    };
    const double m0 = dist2(vf, v0);
    const double m1 = dist2(vf, v1);
    // The larger of the two squared distances from the far corner to the ends of the side.
    const double m = r(m0) < m1 ? m1 : m0;
    const double n2 = dot_xy_then_z_in_double(n, n);
    // With the far corner 100 units from the farther end, m is 10000 and the limit is 6.4e-5, so
    // the cross product must be shorter than 0.008 for the side to be dropped.
    return static_cast<double>(6.4e-9f) * m > n2;
}

// Builds the plane and two axes that turn a point into weights: u = u_axis·p - u_offset is the
// share of p1, v that of p2, and 1 - u - v that of p0. For p0 = (0,0,0), p1 = (4,0,0), p2 =
// (0,2,0) the axes are (0.25,0,0) and (0,0.5,0), both offsets are 0 and the normal is (0,0,-1).
// The order of operations and the places of rounding affect the last bits of the stored values.
TerrainFace face_variant0(const math::Vec3& p0, const math::Vec3& p1, const math::Vec3& p2, bool& zero_normal) {
    TerrainFace f;
    const math::Vec3d a = {static_cast<double>(p2[0]) - p0[0], static_cast<double>(p2[1]) - p0[1],
                       static_cast<double>(p2[2]) - p0[2]};
    const math::Vec3d b = {static_cast<double>(p1[0]) - p0[0], static_cast<double>(p1[1]) - p0[1],
                       static_cast<double>(p1[2]) - p0[2]};
    // The cross product is (p2 - p0) x (p1 - p0), so corners running counterclockwise seen from
    // above give a normal that points down.
    const math::Vec3d n = math::cross(a, b);
    const float len = r(std::sqrt(dot_xy_then_z_in_double(n, n)));
    // Reported apart from the face, because a zero normal alone makes the builder mark the
    // triangle degenerate.
    zero_normal = len == 0.0f;
    if (len != 0.0f) {
        const double inv = 1.0 / static_cast<double>(len);
        f.normal = {r(n[0] * inv), r(n[1] * inv), r(n[2] * inv)};
        f.dist = r(dot_xy_then_z_in_double(f.normal, p0));
    } else {
        f.normal = {r(n[0]), r(n[1]), r(n[2])};
        f.dist = 0.0f;
    }

    const math::Vec3 e1 = math::sub(p1, p0);
    const math::Vec3 e2 = math::sub(p2, p0);
    auto direction = [](const math::Vec3& e, float& l) {
        l = r(std::sqrt(dot_xy_then_z_in_double(e, e)));
        if (l == 0.0f) return e;
        const double inv = 1.0 / static_cast<double>(l);
        return math::Vec3{r(e[0] * inv), r(e[1] * inv), r(e[2] * inv)};
    };
    float l1 = 0.0f;
    float l2 = 0.0f;
    const math::Vec3 d1 = direction(e1, l1);
    const math::Vec3 d2 = direction(e2, l2);
    const double c = dot_xy_then_z_in_double(d1, d2);
    // With unit edge directions d1, d2 and c their cosine, (d1 - c * d2) * k / l1 has dot product
    // 1 with the first edge and 0 with the second, which is what makes it the u axis. Parallel
    // edges or an edge of no length can make k, i1 or i2 infinite; the builder looks for the
    // non-finite results instead of testing here.
    const double k = 1.0 / (1.0 - c * c);
    const double i1 = 1.0 / static_cast<double>(l1);
    const double i2 = 1.0 / static_cast<double>(l2);

    // The x component subtracts unrounded products, while y and z round both products first. The
    // three lines are therefore not interchangeable with one loop.
    f.u_axis[0] = r(static_cast<double>(r(k * d1[0] - c * (k * d2[0]))) * i1);
    f.u_axis[1] = r(static_cast<double>(r(static_cast<double>(r(k * d1[1])) - c * r(k * d2[1]))) * i1);
    const double uz = i1 * static_cast<double>(r(static_cast<double>(r(k * d1[2])) - c * r(k * d2[2])));
    f.u_axis[2] = r(uz);

    math::Vec3d vq{};
    for (int q = 0; q < 3; ++q) {
        vq[q] = i2 * static_cast<double>(r(static_cast<double>(r(k * d2[q])) - c * r(k * d1[q])));
        f.v_axis[q] = r(vq[q]);
    }
    // The z term uses the unrounded `uz`, and below it `vq[2]`, while x and y use the stored,
    // rounded axis. Using the stored z for all three could change the offset's last bits.
    f.u_offset = r((static_cast<double>(f.u_axis[0]) * p0[0] + static_cast<double>(f.u_axis[1]) * p0[1]) + uz * p0[2]);
    f.v_offset = r((static_cast<double>(f.v_axis[0]) * p0[0] + static_cast<double>(f.v_axis[1]) * p0[1]) + vq[2] * p0[2]);
    return f;
}

// Same plane and weight axes as `face_variant0`, with lengths, cosine and scale factors rounded to
// single on the way.
TerrainFace face_variant1(const math::Vec3& p0, const math::Vec3& p1, const math::Vec3& p2) {
    TerrainFace f;
    const math::Vec3 e1 = math::sub(p1, p0);
    const math::Vec3 e2 = math::sub(p2, p0);
    const math::Vec3 n = {
        r(static_cast<double>(e2[1]) * e1[2] - static_cast<double>(e2[2]) * e1[1]),
        r(static_cast<double>(e2[2]) * e1[0] - static_cast<double>(e2[0]) * e1[2]),
        r(static_cast<double>(e2[0]) * e1[1] - static_cast<double>(e2[1]) * e1[0]),
    };
    const float s2 = r(dot_xy_then_z_in_double(n, n));
    // The test is on the squared length after rounding. A normal about 1e-23 long squares to
    // 1e-46, which rounds to zero in single, so it counts as zero here although `face_variant0`
    // would still normalise a length of that size.
    if (s2 != 0.0f) {
        const float inv = 1.0f / std::sqrt(s2);
        f.normal = {inv * n[0], inv * n[1], inv * n[2]};
        f.dist = r(dot_xy_then_z_in_double(f.normal, p0));
    } else {
        f.normal = n;
        f.dist = 0.0f;
    }

    auto direction = [](const math::Vec3& e, float& l) {
        const float q = r(dot_xy_then_z_in_double(e, e));
        l = std::sqrt(q);
        if (q == 0.0f) return e;
        const float inv = 1.0f / l;
        return math::Vec3{e[0] * inv, e[1] * inv, e[2] * inv};
    };
    float l1 = 0.0f;
    float l2 = 0.0f;
    const math::Vec3 d1 = direction(e1, l1);
    const math::Vec3 d2 = direction(e2, l2);
    const float c = r(dot_xy_then_z_in_double(d1, d2));
    const float k = r(1.0 / (1.0 - static_cast<double>(c) * c));
    const double i1 = 1.0 / static_cast<double>(l1);
    const double i2 = 1.0 / static_cast<double>(l2);
    for (int q = 0; q < 3; ++q) {
        const float kd1 = k * d1[q];
        const float kd2 = k * d2[q];
        f.u_axis[q] = r(static_cast<double>(r(static_cast<double>(kd1) - static_cast<double>(c) * kd2)) * i1);
        f.v_axis[q] = r(static_cast<double>(r(static_cast<double>(kd2) - static_cast<double>(c) * kd1)) * i2);
    }
    f.u_offset = r(dot_xy_then_z_in_double(f.u_axis, p0));
    f.v_offset = r(dot_xy_then_z_in_double(f.v_axis, p0));
    return f;
}

// The axis least aligned with `dir`: y when |y| < min(|x|, 1), else x; z when
// it is smaller than both.
int least_axis(const math::Vec3& dir) {
    // A tie between x and y stays with x, and z must be strictly smaller to win: (1,0,0) gives y,
    // (0,0,1) gives x.
    const double ax = std::min(static_cast<double>(std::fabs(dir[0])), 1.0);
    const double ay = std::fabs(dir[1]);
    int j = ay < ax ? 1 : 0;
    if (std::min(ay, ax) > std::fabs(dir[2])) j = 2;
    return j;
}

// dir x p with one rounding per component. For perpendicular unit inputs the result completes a
// right-handed frame.
math::Vec3 cross_rounded(const math::Vec3& dir, const math::Vec3& p) {
    return {
        r(static_cast<double>(dir[1]) * p[2] - static_cast<double>(dir[2]) * p[1]),
        r(static_cast<double>(dir[2]) * p[0] - static_cast<double>(p[2]) * dir[0]),
        r(static_cast<double>(dir[0]) * p[1] - static_cast<double>(dir[1]) * p[0]),
    };
}

// Makes the frame in which capsule sweeps treat the edge as a cylinder: `dir` along it and two
// unit axes across it. From (0,0,0) to (2,0,0), dir is (1,0,0), the least aligned axis is y, axis1
// is (0,1,0), axis2 is (0,0,1) and length is 2.
TerrainEdge edge_frame_double(const math::Vec3& va, const math::Vec3& vb) {
    TerrainEdge e;
    const math::Vec3 d = math::sub(vb, va);
    const float len = r(std::sqrt(dot_xy_then_z_in_double(d, d)));
    math::Vec3 dir = d;
    double d2 = dot_xy_then_z_in_double(d, d);
    if (len != 0.0f) {
        const double inv = 1.0 / static_cast<double>(len);
        dir = {r(d[0] * inv), r(d[1] * inv), r(d[2] * inv)};
        d2 = dot_xy_then_z_in_double(dir, dir);
    }
    const int j = least_axis(dir);
    // Coinciding end points make d2 zero here and the cross axes NaN. Triangles that hold such a
    // side have a zero normal, so they are marked degenerate and clipping skips them.
    const double s = 1.0 / d2;
    const double h = static_cast<double>(dir[j]) * s;
    math::Vec3 p{};
    for (int q = 0; q < 3; ++q) {
        const double wq = q == j ? 1.0 : 0.0;
        // Takes the chosen world axis and removes its part along `dir`, which leaves a vector
        // across the edge. Starting from the least aligned axis keeps that remainder well away
        // from zero length.
        p[q] = r(wq - (s * dir[q]) * h);
    }
    const float lp = r(std::sqrt(dot_xy_then_z_in_double(p, p)));
    if (lp != 0.0f) {
        const double inv = 1.0 / static_cast<double>(lp);
        p = {r(p[0] * inv), r(p[1] * inv), r(p[2] * inv)};
    }
    e.origin = va;
    e.axis1 = p;
    e.axis2 = cross_rounded(dir, p);
    e.dir = dir;
    e.length = len;
    return e;
}

// The single-precision twin of `edge_frame_double`. Zero tests are on squared lengths and
// normalising multiplies by a single-precision inverse, so the low bits can differ between the
// two.
TerrainEdge edge_frame_single(const math::Vec3& va, const math::Vec3& vb) {
    TerrainEdge e;
    const math::Vec3 d = math::sub(vb, va);
    const float q = r(dot_xy_then_z_in_double(d, d));
    const float l = std::sqrt(q);
    math::Vec3 dir = d;
    if (q != 0.0f) {
        const float inv = 1.0f / l;
        dir = {d[0] * inv, d[1] * inv, d[2] * inv};
    }
    const int j = least_axis(dir);
    const float w = 1.0f / r(dot_xy_then_z_in_double(dir, dir));
    const float h = dir[j] * w;
    math::Vec3 p{};
    for (int c = 0; c < 3; ++c) {
        const double wc = c == j ? 1.0 : 0.0;
        p[c] = r(wc - static_cast<double>(dir[c] * w) * h);
    }
    const float pq = r(dot_xy_then_z_in_double(p, p));
    if (pq != 0.0f) {
        const float inv = 1.0f / std::sqrt(pq);
        p = {p[0] * inv, p[1] * inv, p[2] * inv};
    }
    e.origin = va;
    e.axis1 = p;
    e.axis2 = cross_rounded(dir, p);
    e.dir = dir;
    e.length = l;
    return e;
}

// Per-axis bounds that ignore NaN coordinates.
inline void grow_bounds(math::Vec3& mins, math::Vec3& maxs, const math::Vec3& p) {
    for (int q = 0; q < 3; ++q) {
        if (p[q] < mins[q]) mins[q] = p[q];
        if (p[q] > maxs[q]) maxs[q] = p[q];
    }
}

// Used on the axes and offsets of a new face, where infinities and NaN are the sign of parallel or
// zero-length edges.
inline bool finite(float x) { return std::isfinite(x); }

// ---------------------------------------------------------------------------
// Clipping.

// The triangles of a partition, checked once against the list.
struct TriangleRun {
    // Points into `terrain.triangles`, so it is valid until that list grows.
    const TerrainTriangle* first;
    std::uint32_t count;
    // List-wide index of `first`; adding the loop counter gives the triangle number that results
    // report.
    std::uint32_t base;
};

TriangleRun triangle_run(const TerrainCollision& terrain, const TerrainPartition& part) {
    // Added in 64 bits because two 32-bit values could wrap round and pass the test.
    const std::uint64_t end = static_cast<std::uint64_t>(part.first_triangle) + part.triangle_count;
    if (end > terrain.triangles.size()) internal_error("terrain partition runs past its triangles");
    return {terrain.triangles.data() + part.first_triangle, part.triangle_count, part.first_triangle};
}

// The entry points choose with `variant == 0 ? ... : ...`, which would take 2 or 255 as variant 1,
// hence the check before them.
void check_variant(std::uint8_t variant) {
    if (variant > 1) internal_error("terrain clip with an unknown collision variant");
}

template <int V>
const TerrainFace& face_of(const TerrainTriangle& t) {
    if constexpr (V == 0) {
        return t.face0;
    } else {
        return t.face1;
    }
}

// The builder pushes to both lists in step, so an index from `edge_a` serves either one.
template <int V>
const std::vector<TerrainEdge>& edges_of(const TerrainCollision& terrain) {
    if constexpr (V == 0) {
        return terrain.edges_a;
    } else {
        return terrain.edges_a_single;
    }
}

// Rounds to single precision in variant 1 only.
template <int V>
inline double rv(double x) {
    if constexpr (V == 0) {
        return x;
    } else {
        return static_cast<double>(r(x));
    }
}

// One-sided ray test: a triangle counts when the start is strictly in front of its plane and the
// end strictly behind. `best` is the limit on entry; without a hit the result keeps it as its
// fraction, with `hit` as the result type initialises it.
template <int V>
TerrainRayResult ray_impl(const TerrainCollision& terrain, const TerrainPartition& part, const math::Vec3& s,
                          const math::Vec3& e, float best) {
    TerrainRayResult result;
    result.fraction = best;
    const TriangleRun run = triangle_run(terrain, part);
    const math::Vec3 se = math::sub(e, s);
    // The weights may run 0.001 past the triangle's borders, so a ray aimed at a shared side is
    // not lost between neighbours through rounding.
    const double low = -static_cast<double>(0.001f);
    const double high = static_cast<double>(1.001f);
    for (std::uint32_t i = 0; i < run.count; ++i) {
        const TerrainTriangle& tri = run.first[i];
        // The range tests further down are all false for NaN, so a face with NaN axes would pass
        // as a hit if it were not skipped here.
        if (tri.degenerate) continue;
        const TerrainFace& f = face_of<V>(tri);
        const double de = rv<V>(dot_xy_then_z_in_double(e, f.normal) - f.dist);
        if (!(de < 0)) continue;
        const double ds = rv<V>(dot_xy_then_z_in_double(s, f.normal) - f.dist);
        if (!(ds > 0)) continue;
        double t = 0;
        math::Vec3d p{};
        if constexpr (V == 0) {
            // t stops the ray where it is still 0.125 from the plane, while `frac` is the true
            // crossing used for the inside test. With ds = 10 and de = -10, t = 9.875 / 20 =
            // 0.49375 and frac = 0.5. A start nearer than 0.125 gives a negative t, which is not
            // clamped.
            t = (ds - 0.125) / (ds - de);
            // Here t is unrounded but the stored fraction was rounded, so of two triangles at
            // equal t the later one can still replace the earlier if rounding went up. Variant 1
            // rounds t first and keeps the earlier one.
            if (!(t < result.fraction)) continue;
            const double frac = ds / (ds - de);
            for (int q = 0; q < 3; ++q) p[q] = frac * se[q] + s[q];
        } else {
            t = r((ds - 0.125) / (ds - de));
            if (!(t < result.fraction)) continue;
            const double frac = r(ds / (ds - de));
            for (int q = 0; q < 3; ++q) p[q] = r(frac * se[q] + s[q]);
        }
        const double u = rv<V>(dot_xy_then_z_in_double(f.u_axis, p) - f.u_offset);
        if (u < low || u > high) continue;
        const double v = rv<V>(dot_xy_then_z_in_double(f.v_axis, p) - f.v_offset);
        if (v < low) continue;
        const double sum = V == 0 ? u + v : v + u;
        if (sum > high) continue;
        result.hit = true;
        result.fraction = r(t);
        result.normal = f.normal;
        result.triangle = run.base + i;
    }
    return result;
}

// No tolerance here, unlike the ray test; a point just outside is left to the edge and corner
// tests. NaN gives false.
inline bool inside(double u, double v) { return u >= 0 && v >= 0 && u + v <= 1; }

// The axis of a capsule whose sphere lies wholly behind the plane (d <= -rho)
// reaches through the triangle between depths -rho and +rho. `h` is the
// offset from the sphere to the other end of the axis; K = n.z·h + d.
template <int V>
bool axis_through(const TerrainFace& f, const math::Vec3& c, double d, double rho, double h) {
    const double k_full = f.normal[2] * h + d;
    const double k_round = r(k_full);
    // If the other end is also at least rho behind, the axis does not reach the surface layer.
    // This return also covers n.z = 0, where k_full equals d, so the divisions below do not meet a
    // zero.
    if (rv<V>(k_full) <= -rho) return false;
    // Height offset at which the axis is at depth -rho. For n = (0,0,1), d = -10, rho = 4 and h =
    // 20, z1 is 6 and z2 below is 14.
    const double z1 = rv<V>((-rho - d) / f.normal[2]);
    const double ua = rv<V>(dot_xy_then_z_in_double(f.u_axis, c) - f.u_offset);
    const double va = rv<V>(dot_xy_then_z_in_double(f.v_axis, c) - f.v_offset);
    if (inside(rv<V>(z1 * f.u_axis[2] + ua), rv<V>(z1 * f.v_axis[2] + va))) return true;
    // When the axis ends before depth +rho, its end is tested instead. With h = 12 in the same
    // example, the end is at depth 2, less than 4, so z2 is 12.
    const double z2 = rho > k_round ? h : rv<V>((rho - d) / f.normal[2]);
    return inside(rv<V>(ua + z2 * f.u_axis[2]), rv<V>(va + z2 * f.v_axis[2]));
}

// A distance of exactly the radius does not count as touching. The variants differ in whether the
// subtraction is done in double or single.
template <int V>
bool corner_touches(const math::Vec3& c, const math::Vec3& corner, double rho2) {
    math::Vec3d w{};
    for (int q = 0; q < 3; ++q) {
        if constexpr (V == 0) {
            w[q] = static_cast<double>(c[q]) - corner[q];
        } else {
            w[q] = c[q] - corner[q];
        }
    }
    return rho2 > dot_xy_then_z_in_double(w, w);
}

template <int V>
bool edge_touches(const math::Vec3& c, const TerrainEdge& edge, double rho2) {
    const math::Vec3d w = {static_cast<double>(c[0]) - edge.origin[0], static_cast<double>(c[1]) - edge.origin[1],
                       static_cast<double>(c[2]) - edge.origin[2]};
    // Position of the centre along the edge. Past either end the answer is no, and that region is
    // left to the corner tests.
    const double s = rv<V>(dot_xy_then_z_in_double(edge.dir, w));
    if (!(0 <= s && s <= edge.length)) return false;
    math::Vec3d p{};
    for (int q = 0; q < 3; ++q) p[q] = rv<V>(w[q] - s * edge.dir[q]);
    return rho2 > dot_xy_then_z_in_double(p, p);
}

// Tests the capsule at `start` through one end sphere and, if that sphere is wholly behind a face,
// through its axis. The first triangle that touches settles the answer.
template <int V>
bool in_solid_impl(const TerrainCollision& terrain, const TerrainPartition& part, const TerrainCapsule& cap) {
    const TriangleRun run = triangle_run(terrain, part);
    const std::vector<TerrainEdge>& edges = edges_of<V>(terrain);
    const double rho = cap.radius;
    const double rho2 = rho * rho;
    const double k = V == 0 ? static_cast<double>(cap.half_height) - rho
                            : static_cast<double>(cap.half_height - cap.radius);
    const bool down = part.faces_down;
    // With half height 36, radius 16 and start z 100, k is 20, so an ordinary partition tests the
    // bottom sphere at z = 80 with the other end at h = 40. A partition that faces down tests the
    // top sphere at 120 with h = -40.
    const math::Vec3 c = {cap.start[0], cap.start[1], r(down ? cap.start[2] + k : cap.start[2] - k)};
    const double h = r(down ? -2 * k : 2 * k);
    auto corner = [&](std::int32_t idx) {
        // An index of -1 marks a corner or side that the build did not keep; it counts as no
        // contact.
        if (idx < 0 || static_cast<std::size_t>(idx) >= terrain.vertices_a.size()) return false;
        return corner_touches<V>(c, terrain.vertices_a[static_cast<std::size_t>(idx)], rho2);
    };
    auto edge = [&](std::int32_t idx) {
        if (idx < 0 || static_cast<std::size_t>(idx) >= edges.size()) return false;
        return edge_touches<V>(c, edges[static_cast<std::size_t>(idx)], rho2);
    };
    for (std::uint32_t i = 0; i < run.count; ++i) {
        const TerrainTriangle& tri = run.first[i];
        if (tri.degenerate) continue;
        const TerrainFace& f = face_of<V>(tri);
        const double d = rv<V>(dot_xy_then_z_in_double(c, f.normal) - f.dist);
        // In front by the radius or more means no contact; behind by as much leaves just the axis
        // to test. Past these lines the sphere cuts the plane.
        if (d >= rho) continue;
        if (d <= -rho) {
            if (axis_through<V>(f, c, d, rho, h)) return true;
            continue;
        }
        math::Vec3d q{};
        for (int a = 0; a < 3; ++a) q[a] = rv<V>(c[a] - d * f.normal[a]);
        const double u = rv<V>(dot_xy_then_z_in_double(f.u_axis, q) - f.u_offset);
        const double v = rv<V>(dot_xy_then_z_in_double(f.v_axis, q) - f.v_offset);
        if (inside(u, v)) return true;
        // For corner j, a negative weight means the point lies beyond the opposite side, so that
        // edge is tested; otherwise corner j is. With u = 0.3 and v = -0.2 the weights are 0.9,
        // 0.3 and -0.2, which tests corners 0 and 1 and then edge 2, the side from p0 to p1.
        if (u + v > 1 ? edge(tri.edge_a[0]) : corner(tri.corner_a[0])) return true;
        if (u < 0 ? edge(tri.edge_a[1]) : corner(tri.corner_a[1])) return true;
        if (v < 0 ? edge(tri.edge_a[2]) : corner(tri.corner_a[2])) return true;
    }
    return false;
}

// Sweep hits are stored this much before the contact. A face contact at or before this fraction
// counts as starting solid.
constexpr double HIT_BACKOFF = static_cast<double>(1e-5f);
constexpr double TIE_WINDOW = static_cast<double>(2.1e-5f);

// Flags a contact that loses to the stored best by a hair. Two features at t = 0.5: the first
// stores 0.49999, the second is not below that but lies 1e-5 away, inside the window, so the flag
// is set. A best of 1 or more does not count as a tie.
inline void tie_rule(double t, float best) {
    if (!(t < best) && best < 1.0f && std::fabs(t - static_cast<double>(best)) <= TIE_WINDOW) set_near_tie_flag();
}

// What a feature test did to the sweep.
enum class Feature { None, Hit, StartSolid };

// State carried across the triangles of one sweep. It refers to the caller's capsule rather than
// copying it.
struct Sweep {
    const TerrainCapsule& cap;
    math::Vec3 s;       // sphere centre at the start
    math::Vec3 d;       // the move
    float big_r;    // radius plus the surface epsilon
    double big_r2;  // its square in double precision
    // Already includes the backoff, so of two contacts at the same fraction the first in list
    // order is kept.
    float best;
    math::Vec3 normal{};
    std::uint32_t triangle = 0;
    std::uint8_t outcome = TERRAIN_SWEEP_NOTHING;
};

// Records a corner or edge hit at t (already rounded) below best.
inline Feature record_feature(Sweep& sw, float t, const math::Vec3& normal, std::uint32_t index) {
    // This looks at the best held before the new contact, not at t; with a best already that close
    // to the start there is no room left to move.
    if (sw.best <= 1e-5f) return Feature::StartSolid;
    sw.best = t - 1e-5f;
    sw.normal = normal;
    sw.triangle = index;
    sw.outcome = TERRAIN_SWEEP_HIT;
    return Feature::Hit;
}

// Solves |w + t * d| = big_r for the sphere centre's path. With w = (10,0,0), d = (-20,0,0) and
// big_r = 4, c is 84, b is -200 and l is 400, so the discriminant is 6400 and t = (200 - 80) / 400
// = 0.3; the centre is then at 4 and the normal is (1,0,0).
template <int V>
Feature sweep_corner(Sweep& sw, const math::Vec3& corner, std::uint32_t index) {
    math::Vec3d w{};
    for (int q = 0; q < 3; ++q) {
        if constexpr (V == 0) {
            w[q] = static_cast<double>(sw.s[q]) - corner[q];
        } else {
            w[q] = sw.s[q] - corner[q];
        }
    }
    const double c = rv<V>(dot_xy_then_z_in_double(w, w) - sw.big_r2);
    if (c <= 0) return Feature::StartSolid;
    const double b = rv<V>(dot_xy_then_z_in_double(sw.d, w));
    if (!(b < 0)) return Feature::None;
    // Must be the squared length of the capsule's `delta`, or the root below is wrong. b < 0
    // already rules out a zero move.
    const double l = sw.cap.delta_length_squared;
    const double disc = rv<V>(b * b - c * l);
    if (!(disc >= 0)) return Feature::None;
    const float t = r((-std::sqrt(disc) - b) / l);
    if (!(t < sw.best)) {
        tie_rule(t, sw.best);
        return Feature::None;
    }
    const double inv_r = 1.0 / static_cast<double>(sw.big_r);
    math::Vec3 normal{};
    for (int q = 0; q < 3; ++q) {
        const double at = rv<V>(w[q] + static_cast<double>(t) * sw.d[q]);
        normal[q] = r(at * inv_r);
    }
    return record_feature(sw, t, normal, index);
}

// Solves the same kind of quadratic across the edge: (a, b) is the centre's offset in the two
// cross axes, (da, db) the move in them, and s the position along the edge.
template <int V>
Feature sweep_edge(Sweep& sw, const TerrainEdge& edge, std::uint32_t index) {
    math::Vec3d w{};
    for (int q = 0; q < 3; ++q) {
        if constexpr (V == 0) {
            w[q] = static_cast<double>(sw.s[q]) - edge.origin[q];
        } else {
            w[q] = sw.s[q] - edge.origin[q];
        }
    }
    const math::Vec3& a1 = edge.axis1;
    const math::Vec3& a2 = edge.axis2;
    const math::Vec3& dir = edge.dir;
    const math::Vec3& dd = sw.d;
    double a = 0;
    double b = 0;
    double s = 0;
    double da = 0;
    double db = 0;
    if constexpr (V == 0) {
        // The terms of a, b and da are grouped and rounded differently from the shared dot
        // product. Replacing them with it can change the low bits and with them close results.
        a = r(w[2] * a1[2] + r(w[1] * a1[1] + r(a1[0] * w[0])));
        b = w[2] * a2[2] + r(a2[1] * w[1] + r(w[0] * a2[0]));
        s = (w[0] * dir[0] + w[1] * dir[1]) + w[2] * dir[2];
        da = r(static_cast<double>(a1[2]) * dd[2] + r(static_cast<double>(a1[1]) * dd[1] + (a1[0] * dd[0])));
        db = dot_xy_then_z_in_double(dd, a2);
    } else {
        a = r(dot_xy_then_z_in_double(a1, w));
        b = r(dot_xy_then_z_in_double(a2, w));
        s = r(dot_xy_then_z_in_double(dir, w));
        da = r(dot_xy_then_z_in_double(dd, a1));
        db = r(dot_xy_then_z_in_double(dd, a2));
    }
    const double c = rv<V>((b * b + a * a) - sw.big_r2);
    // Inside the endless cylinder is a solid start only when the centre is also between the edge's
    // ends; beyond them the corner tests decide.
    if (c <= 0) {
        if (0 <= s && s <= edge.length) return Feature::StartSolid;
        return Feature::None;
    }
    // c above uses the full b; from here on the rounded one is used. In variant 1 the two are
    // equal.
    const double rb = r(b);
    const double big_b = rv<V>(da * a + db * rb);
    // A move parallel to the edge has da = db = 0 and leaves here, before the division by big_a.
    if (!(big_b < 0)) return Feature::None;
    double big_a = 0;
    double disc = 0;
    if constexpr (V == 0) {
        big_a = da * da + db * db;
        disc = big_b * big_b - c * big_a;
    } else {
        big_a = r(da * da + db * db);
        disc = r(big_b * big_b - c * big_a);
    }
    // A path that just grazes the cylinder, with a discriminant of zero, is no hit, whereas the
    // corner test accepts a zero.
    if (!(disc > 0)) return Feature::None;
    const float t = r((-std::sqrt(disc) - big_b) / big_a);
    // The near-tie test runs before the check against the edge's ends, so a contact that the check
    // would refuse can still set the flag.
    if (!(t < sw.best)) {
        tie_rule(t, sw.best);
        return Feature::None;
    }
    const double along = rv<V>(dot_xy_then_z_in_double(dir, dd));
    const double st = rv<V>(along * t + static_cast<double>(r(s)));
    // The centre must be beside the edge at the moment of contact, not merely at the start.
    if (!(0 <= st && st <= edge.length)) return Feature::None;
    const double big_r = sw.big_r;
    const double ea = rv<V>((a + t * da) / big_r);
    const double eb = rv<V>((rb + t * db) / big_r);
    return record_feature(sw, t, edge_contact_normal(edge, ea, eb, V), index);
}

// Sweeps one end sphere, enlarged by 0.125, against the triangles; the rest of the capsule enters
// through the axis test at the start position. A solid start returns at once and drops any hit
// found earlier.
template <int V>
TerrainSweepResult sweep_impl(const TerrainCollision& terrain, const TerrainPartition& part,
                              const TerrainCapsule& cap, float best) {
    const TriangleRun run = triangle_run(terrain, part);
    const std::vector<TerrainEdge>& edges = edges_of<V>(terrain);
    const double rho = cap.radius;
    const double k = static_cast<double>(cap.half_height) - rho;
    const bool down = part.faces_down;
    float zs = 0;
    float ze = 0;
    float span = 0;
    if (down) {
        zs = r(cap.start[2] + k);
        ze = r(cap.end[2] + k);
        span = r(k * -2.0);
    } else {
        zs = r(cap.start[2] - k);
        ze = r(cap.end[2] - k);
        span = r(k + k);
    }
    Sweep sw{cap, {cap.start[0], cap.start[1], zs}, cap.delta, cap.radius + 0.125f, 0, best};
    sw.big_r2 = static_cast<double>(sw.big_r) * sw.big_r;
    const double big_r = sw.big_r;
    // The skip box covers the sphere at both ends of the move and the other end of the axis at the
    // start, which `axis_through` needs, with one unit to spare.
    const float m = sw.big_r + 1.0f;
    const float lo_x = std::min(cap.start[0], cap.end[0]) - m;
    const float hi_x = std::max(cap.start[0], cap.end[0]) + m;
    const float lo_y = std::min(cap.start[1], cap.end[1]) - m;
    const float hi_y = std::max(cap.start[1], cap.end[1]) + m;
    const float top = zs + span;
    const float lo_z = std::min(std::min(zs, ze), top) - m;
    const float hi_z = m + std::max(std::max(zs, ze), top);
    const math::Vec3 e = {cap.end[0], cap.end[1], ze};

    // The normal is that of the triangle's face even when a corner or edge found the solid start.
    auto start_solid = [&](const TerrainFace& f, std::uint32_t index) {
        TerrainSweepResult res;
        res.fraction = 0.0f;
        res.normal = f.normal;
        res.triangle = index;
        res.outcome = TERRAIN_SWEEP_START_SOLID;
        return res;
    };

    for (std::uint32_t i = 0; i < run.count; ++i) {
        const TerrainTriangle& tri = run.first[i];
        const std::uint32_t index = run.base + i;
        if (tri.degenerate) continue;
        if (lo_x > tri.maxs[0] || tri.mins[0] > hi_x || lo_y > tri.maxs[1] || tri.mins[1] > hi_y ||
            lo_z > tri.maxs[2] || tri.mins[2] > hi_z)
            continue;
        const TerrainFace& f = face_of<V>(tri);
        const double de = rv<V>(dot_xy_then_z_in_double(e, f.normal) - f.dist);
        // The sphere ends clear in front of the plane, so it cannot have crossed it; the test on
        // `delta` then drops moves that are parallel to the face or lead away from it.
        if (de >= big_r) continue;
        const double ds = rv<V>(dot_xy_then_z_in_double(sw.s, f.normal) - f.dist);
        const double delta = rv<V>(ds - de);
        if (delta <= 0) continue;
        if (ds <= -big_r) {
            if (axis_through<V>(f, sw.s, ds, big_r, span)) return start_solid(f, index);
            continue;
        }
        double t = 0;
        math::Vec3d p = math::widen(sw.s);
        // If the sphere already cuts the plane at the start, t stays 0 and p stays the start
        // centre. The weight axes lie in the plane, so p needs no projection onto it.
        if (ds >= big_r) {
            // With ds = 20, de = -20 and big_r = 15.125, t = 4.875 / 40 = 0.121875.
            t = rv<V>((ds - big_r) / delta);
            // The sphere cannot meet a corner or edge of the triangle before it meets the plane,
            // so a later plane contact rules out the whole triangle.
            if (t > sw.best) {
                tie_rule(t, sw.best);
                continue;
            }
            for (int q = 0; q < 3; ++q) p[q] = r(sw.s[q] + t * sw.d[q]);
        }
        const double u = rv<V>(dot_xy_then_z_in_double(f.u_axis, p) - f.u_offset);
        const double v = rv<V>(dot_xy_then_z_in_double(f.v_axis, p) - f.v_offset);
        const bool out0 = u + v > 1;
        const bool out1 = u < 0;
        const bool out2 = v < 0;
        if (!out0 && !out1 && !out2) {
            if (t <= HIT_BACKOFF) return start_solid(f, index);
            // A contact within the face ends work on this triangle, since its borders cannot be
            // met sooner.
            sw.best = r(t - HIT_BACKOFF);
            sw.normal = f.normal;
            sw.triangle = index;
            sw.outcome = TERRAIN_SWEEP_HIT;
            continue;
        }
        const bool out[3] = {out0, out1, out2};
        // Same pairing as in `in_solid_impl`: beyond a side its edge is swept, otherwise the
        // opposite corner. A hit lowers `best` for the features and triangles that follow.
        for (int j = 0; j < 3; ++j) {
            Feature got = Feature::None;
            if (out[j]) {
                const std::int32_t idx = tri.edge_a[static_cast<std::size_t>(j)];
                if (idx < 0) continue;
                got = sweep_edge<V>(sw, at(edges, static_cast<std::size_t>(idx)), index);
            } else {
                const std::int32_t idx = tri.corner_a[static_cast<std::size_t>(j)];
                if (idx < 0) continue;
                got = sweep_corner<V>(sw, at(terrain.vertices_a, static_cast<std::size_t>(idx)), index);
            }
            if (got == Feature::StartSolid) return start_solid(f, index);
        }
    }
    TerrainSweepResult res;
    res.fraction = sw.best;
    res.normal = sw.normal;
    res.triangle = sw.triangle;
    res.outcome = sw.outcome;
    return res;
}

}  // namespace

// Appends one partition and returns its index. The order of steps matters: the edge set has to be
// complete before corners and sides are numbered, because removals move entries.
std::uint32_t build_terrain_collision(TerrainCollision& terrain, std::span<const math::Vec3> vertices,
                                      std::span<const std::array<std::uint16_t, 3>> triangles) {
    // Later steps index `vertices` with these values without checking them again.
    for (const auto& t : triangles) {
        for (const std::uint16_t idx : t) {
            if (idx >= vertices.size()) internal_error("terrain triangle index beyond the vertex list");
        }
    }
    // Taken before the new edges are added, so entry positions can be turned into indices in the
    // whole list.
    const std::size_t ea0 = terrain.edges_a.size();

    // Edge set A.
    EdgeSet set(triangles.size() * 3);
    for (const auto& t : triangles) {
        for (int j = 0; j < 3; ++j) {
            const std::uint16_t s0 = t[static_cast<std::size_t>(j)];
            const std::uint16_t s1 = t[static_cast<std::size_t>((j + 1) % 3)];
            const std::uint16_t o = t[static_cast<std::size_t>((j + 2) % 3)];
            // For triangles (0,1,2) and (2,1,3), the first adds {0,1}, {1,2} and {2,0}. The second
            // finds {1,2} again and compares its corner 3 with the far corner 0; unless that
            // closes a sliver, five sides remain.
            const std::int64_t pos = set.find(s0, s1);
            if (pos < 0) {
                set.append({s0, s1, o});
                continue;
            }
            const std::uint16_t far = set.entries()[static_cast<std::size_t>(pos)].far;
            if (closes_sliver(vertices[s0], vertices[s1], vertices[o], vertices[far])) {
                // Afterwards the pair looks new, so a third triangle with the same side would add
                // it again.
                set.remove(static_cast<std::size_t>(pos));
            }
        }
    }
    const std::vector<EdgeEntry>& entries = set.entries();

    // Corner points, in entry order.
    std::vector<std::int32_t> corner_of(vertices.size(), -1);
    // A vertex whose sides were all removed keeps -1 and gets no corner test.
    for (const EdgeEntry& e : entries) {
        for (const std::uint16_t p : {e.a, e.b}) {
            if (corner_of[p] < 0) {
                corner_of[p] = static_cast<std::int32_t>(terrain.vertices_a.size());
                terrain.vertices_a.push_back(vertices[p]);
            }
        }
    }

    // Triangles.
    const std::uint32_t t0 = static_cast<std::uint32_t>(terrain.triangles.size());
    bool any_down = false;
    bool any_up = false;
    auto side = [&](std::uint16_t p, std::uint16_t q) -> std::int32_t {
        // A removed side gives -1 for both triangles that share it.
        const std::int64_t pos = set.find(p, q);
        return pos < 0 ? -1 : static_cast<std::int32_t>(pos + static_cast<std::int64_t>(ea0));
    };
    terrain.triangles.reserve(terrain.triangles.size() + triangles.size());
    for (const auto& t : triangles) {
        const math::Vec3& p0 = vertices[t[0]];
        const math::Vec3& p1 = vertices[t[1]];
        const math::Vec3& p2 = vertices[t[2]];
        TerrainTriangle tri;
        bool zero_normal = false;
        tri.face0 = face_variant0(p0, p1, p2, zero_normal);
        tri.face1 = face_variant1(p0, p1, p2);
        tri.corner_a = {corner_of[t[0]], corner_of[t[1]], corner_of[t[2]]};
        // Edge j lies opposite corner j. The sweep and solid tests rely on this pairing when they
        // choose between the two.
        tri.edge_a = {side(t[2], t[1]), side(t[2], t[0]), side(t[0], t[1])};
        tri.mins = {FLOAT_MAX, FLOAT_MAX, FLOAT_MAX};
        tri.maxs = {-FLOAT_MAX, -FLOAT_MAX, -FLOAT_MAX};
        for (const math::Vec3* p : {&p0, &p1, &p2}) grow_bounds(tri.mins, tri.maxs, *p);
        const TerrainFace& f = tri.face0;
        bool bad = zero_normal;
        for (int q = 0; q < 3; ++q) bad = bad || !finite(f.u_axis[q]) || !finite(f.v_axis[q]);
        bad = bad || !finite(f.u_offset) || !finite(f.v_offset);
        // Decided from the variant 0 face; both variants skip the triangle on this flag.
        tri.degenerate = bad;
        // Near-vertical faces, within 0.001 of a zero z, count for neither direction.
        if (f.normal[2] < -0.001) any_down = true;
        if (f.normal[2] > 0.001) any_up = true;
        terrain.triangles.push_back(tri);
    }

    // Edge frames in both forms, in entry order.
    terrain.edges_a.reserve(ea0 + entries.size());
    terrain.edges_a_single.reserve(terrain.edges_a_single.size() + entries.size());
    // Same order as the positions `side` handed out, so both edge lists must be filled from the
    // unchanged entry list.
    for (const EdgeEntry& e : entries) {
        terrain.edges_a.push_back(edge_frame_double(vertices[e.a], vertices[e.b]));
        terrain.edges_a_single.push_back(edge_frame_single(vertices[e.a], vertices[e.b]));
    }

    TerrainPartition part;
    part.first_triangle = t0;
    part.triangle_count = static_cast<std::uint32_t>(triangles.size());
    part.mins = {FLOAT_MAX, FLOAT_MAX, FLOAT_MAX};
    part.maxs = {-FLOAT_MAX, -FLOAT_MAX, -FLOAT_MAX};
    // Takes in all vertices passed, including those no triangle uses.
    for (const math::Vec3& p : vertices) grow_bounds(part.mins, part.maxs, p);
    // One face pointing up is enough to make clipping use the bottom sphere; so is a partition
    // made of walls alone.
    part.faces_down = any_down && !any_up;
    const std::uint32_t index = static_cast<std::uint32_t>(terrain.partitions.size());
    terrain.partitions.push_back(part);
    return index;
}

// Gives one byte per triangle of the whole terrain. It stays 0 without a leaf tree and for
// partitions whose model is not 0; `partition_models` needs an entry for each partition when there
// is a tree.
std::vector<std::uint8_t> terrain_triangle_in_leafs(const TerrainCollision& terrain,
                                                    std::span<const std::uint32_t> partition_models,
                                                    bool has_leaf_tree,
                                                    const TerrainLeafTest& box_leafs_all_hold) {
    std::vector<std::uint8_t> out(terrain.triangles.size(), 0);
    if (!has_leaf_tree) return out;
    for (std::uint32_t p = 0; p < terrain.partitions.size(); ++p) {
        const TerrainPartition& part = terrain.partitions[p];
        const TriangleRun run = triangle_run(terrain, part);
        if (at(partition_models, p) != 0) continue;
        for (std::uint32_t i = 0; i < run.count; ++i) {
            const TerrainTriangle& tri = run.first[i];
            math::Vec3 maxs = tri.maxs;
            // The box is raised by one unit at the top before the test, which also gives a flat,
            // level triangle some height.
            maxs[2] = maxs[2] + 1.0f;
            out[run.base + i] = box_leafs_all_hold(tri.mins, maxs, p) ? 1 : 0;
        }
    }
    return out;
}

// Pass the nearest fraction found so far as `best`; a hit is reported only if it comes before
// that.
TerrainRayResult trace_terrain_ray(const TerrainCollision& terrain, std::uint32_t partition, const math::Vec3& start,
                                   const math::Vec3& end, float best, std::uint8_t variant) {
    check_variant(variant);
    const TerrainPartition& part = at(terrain.partitions, partition);
    return variant == 0 ? ray_impl<0>(terrain, part, start, end, best) : ray_impl<1>(terrain, part, start, end, best);
}

// Reads just the capsule's start, radius and half height; the move plays no part.
bool terrain_capsule_in_solid(const TerrainCollision& terrain, std::uint32_t partition,
                              const TerrainCapsule& capsule, std::uint8_t variant) {
    check_variant(variant);
    const TerrainPartition& part = at(terrain.partitions, partition);
    return variant == 0 ? in_solid_impl<0>(terrain, part, capsule) : in_solid_impl<1>(terrain, part, capsule);
}

// a and b are the contact offset along axis1 and axis2, which `sweep_edge` has divided by the
// enlarged radius. The result is not normalised, so its length follows from them: with axes
// (0,1,0) and (0,0,1), a = 0.6 and b = 0.8 give (0, 0.6, 0.8).
math::Vec3 edge_contact_normal(const TerrainEdge& edge, double a, double b, std::uint8_t variant) {
    check_variant(variant);
    math::Vec3 n{};
    for (int q = 0; q < 3; ++q) {
        if (variant == 0) {
            n[q] = r(b * edge.axis2[q] + a * edge.axis1[q]);
        } else {
            n[q] = r(b * edge.axis2[q] + static_cast<double>(r(a * edge.axis1[q])));
        }
    }
    return n;
}

// With no contact the result carries `best` back unchanged and the outcome
// `TERRAIN_SWEEP_NOTHING`, so calls over several partitions can pass the fraction along.
TerrainSweepResult trace_terrain_capsule(const TerrainCollision& terrain, std::uint32_t partition,
                                         const TerrainCapsule& capsule, float best, std::uint8_t variant) {
    check_variant(variant);
    const TerrainPartition& part = at(terrain.partitions, partition);
    return variant == 0 ? sweep_impl<0>(terrain, part, capsule, best) : sweep_impl<1>(terrain, part, capsule, best);
}

}  // namespace brov::world
