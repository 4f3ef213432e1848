/*
 * Works out where a moving sphere first meets a segment or a single end point, and turns a border
 * record into such a segment. border_segment yields end a, end b and e = a − b; sweep_segment
 * answers with a miss, a touch or the end that the nearest point lies past, and sweep_vertex
 * handles an end as a point. Both sweeps use the radius plus a skin of 0.125, and the bare radius
 * just for start_solid. Roundings, signs and comparisons go through the policy object, because a
 * bounded policy can give up there; plain arithmetic is static.
 */
#pragma once
// The operation sequences of the CoD4 segment, border and end-point sweeps,
// written once over a number policy (mesh4_arith.h). The grouping of every
// sum, each rounding to single and the strictness of every comparison are
// the retail x87 code's; a policy only chooses how each step is evaluated.
// A fast policy that gave up has run to the end on guesses; its caller
// throws the results away.

#include <array>

#include "math/vec3.h"
#include "world/clipmap/clip_map.h"
#include "world/clipmap/mesh4.h"

namespace brov::world::mesh4_kernel {

template <class P>
using Vec = std::array<typename P::N, 3>;

template <class P>
Vec<P> widen(const math::Vec3& x) {
    return {P::from_f32(x[0]), P::from_f32(x[1]), P::from_f32(x[2])};
}

// The segment is first taken as an endless line: the sphere is in its skin from s − half to s +
// half, and the ends are judged afterwards. With pc (0, −2, 0), a (10, 0, 0), e (20, 0, 0), v (0,
// 8, 0) and radius 0.875, cc = 25600, s = 0.25 and half = 0.125, so the entry is 0.125.
template <class P>
SegmentSweepResult sweep_segment(P& pol, const math::Vec3& pc, const math::Vec3& a, const math::Vec3& e_in,
                                 const math::Vec3& v_in, float radius, float fmax) {
    using N = typename P::N;
    SegmentSweepResult miss{};
    const Vec<P> e = widen<P>(e_in);
    const Vec<P> v = widen<P>(v_in);
    Vec<P> w{};
    // The last argument is the distance from a halfway point, in units of a double's last place,
    // within which a bounded policy must give up.
    for (int i = 0; i < 3; ++i) w[i] = P::from_f32(pol.round_short(P::sub(P::from_f32(pc[i]), P::from_f32(a[i])), 4));
    const Vec<P> c = {P::sub(P::mul(e[1], v[2]), P::mul(e[2], v[1])), P::sub(P::mul(e[2], v[0]), P::mul(e[0], v[2])),
                      P::sub(P::mul(e[0], v[1]), P::mul(e[1], v[0]))};
    N cc = P::from_f32(pol.round_short(P::square(c[0]), 8));
    cc = P::from_f32(pol.round_short(P::add(cc, P::square(c[1])), 10));
    cc = P::from_f32(pol.round_short(P::add(cc, P::square(c[2])), 10));
    const N r = P::add(P::from_f32(radius), P::constant(0.125));
    const float rf = pol.round_short(r, 4);
    // A skin radius of 0 (a box with mins above maxs) would divide by zero.
    if (rf == 0.0f) return miss;
    const N dw = P::dot3(c, w);
    const N dw2 = P::mul(dw, dw);
    const N disc = P::sub(P::mul(P::mul(r, r), cc), dw2);
    // Motion parallel to the segment, or none, makes c and disc zero and ends here, before
    // anything is divided by cc. Just grazing the skin is a miss too.
    if (pol.sign(disc) <= 0) return miss;
    const N l2 = P::dot3(e, e);
    const N lf = P::from_f32(pol.round_short(l2, 6));
    const N ld = P::mul(l2, disc);
    if (pol.sign(ld) <= 0) return miss;  // cannot happen once disc > 0; keeps the root defined
    const N half = P::from_f32(pol.round(P::div_exact(P::sqrt(ld), cc)));
    const N b_c = P::add(P::add(P::mul(P::sub(P::mul(e[0], w[2]), P::mul(w[0], e[2])), c[1]),
                                P::mul(P::sub(P::mul(w[1], e[2]), P::mul(e[1], w[2])), c[0])),
                         P::mul(P::sub(P::mul(w[0], e[1]), P::mul(e[0], w[1])), c[2]));
    const N s = P::div_exact(b_c, cc);
    if (pol.sign(P::add(s, half)) < 0) return miss;
    const N s0 = P::sub(s, half);
    if (pol.compare(s0, P::from_f32(fmax)) >= 0) return miss;
    SegmentSweepResult out{};
    if (pol.sign(s0) >= 0) {
        Vec<P> p{};
        for (int i = 0; i < 3; ++i) p[i] = P::add(w[i], P::mul(s0, v[i]));
        const N proj = P::dot3(e, p);
        // e points from end 1 to end 0, so zero or more is level with end 0 or past it, and −lf or
        // less is the same for end 1. Equality goes to the ends.
        if (pol.sign(proj) >= 0) {
            out.kind = SegmentSweepKind::BeyondEnd;
            out.end = 0;
            return out;
        }
        if (pol.compare(P::neg(proj), lf) >= 0) {
            out.kind = SegmentSweepKind::BeyondEnd;
            out.end = 1;
            return out;
        }
        const N tq = P::div_exact(P::neg(proj), lf);
        Vec<P> perp{};
        for (int i = 0; i < 3; ++i) perp[i] = P::add(p[i], P::mul(e[i], tq));
        const N inv = P::recip(P::from_f32(rf));
        out.kind = SegmentSweepKind::Touch;
        // The perpendicular is as long as the skin radius at the entry, so 1/rf makes it a unit
        // vector without a root. start_solid stays empty on this path.
        out.normal = {pol.round(P::mul(perp[0], inv)), pol.round(P::mul(P::from_f32(pol.round(perp[1])), inv)),
                      pol.round(P::mul(inv, P::from_f32(pol.round(perp[2]))))};
        out.fraction = pol.round(s0);
        return out;
    }
    // The centre starts inside the skin, so the ends are judged from the start offset w.
    const N proj0 = P::dot3(w, e);
    if (pol.sign(proj0) >= 0) {
        out.kind = SegmentSweepKind::BeyondEnd;
        out.end = 0;
        return out;
    }
    if (pol.compare(lf, P::neg(proj0)) <= 0) {
        out.kind = SegmentSweepKind::BeyondEnd;
        out.end = 1;
        return out;
    }
    const N tq0 = P::div_exact(P::neg(proj0), lf);
    Vec<P> perp0{};
    for (int i = 0; i < 3; ++i) perp0[i] = P::add(w[i], P::mul(e[i], tq0));
    if (pol.sign(P::dot3(perp0, v)) >= 0) return miss;
    const Vec<P> pf = {P::from_f32(pol.round(perp0[0])), P::from_f32(pol.round(perp0[1])),
                       P::from_f32(pol.round(perp0[2]))};
    const N len2 = P::dot3(pf, pf);
    // The rounded perpendicular can be zero although perp0 is not; the normal is then the zero
    // vector.
    const N k = pol.sign(len2) > 0 ? P::recip(P::sqrt(len2)) : P::constant(1.0);
    out.kind = SegmentSweepKind::Touch;
    out.normal = {pol.round(P::mul(pf[0], k)), pol.round(P::mul(pf[1], k)), pol.round(P::mul(pf[2], k))};
    out.fraction = 0.0f;
    const N rad = P::from_f32(radius);
    // Tests the start against the bare radius in squares, sparing a root and a division. In the
    // worked case started at y = −0.5, lhs is 400 · 19600 = 7840000 against 1600² = 2560000, so
    // the start is solid.
    const N lhs = P::mul(lf, P::sub(P::mul(P::mul(rad, rad), cc), P::from_f32(pol.round(dw2))));
    const N bcf = P::from_f32(pol.round(b_c));
    out.start_solid = pol.compare(lhs, P::mul(bcf, bcf)) > 0 ? 1 : 0;
    return out;
}

// End a lies at dist · normal + start · (normal_y, −normal_x), end b the same with start + length.
// Normal (0.6, 0.8), dist 5, start 1, length 3, base_z 2 and slope_z 0.5 give a = (3.8, 3.4, 2)
// and b = (6.2, 1.6, 3.5).
template <class P>
BorderSegment border_segment(P& pol, const ClipBorder& border, float offset, float start_z) {
    using N = typename P::N;
    const N nx = P::from_f32(border.normal_x);
    const N ny = P::from_f32(border.normal_y);
    const N dist = P::from_f32(border.dist);
    const N start = P::from_f32(border.start);
    const N length = P::from_f32(border.length);
    const N base_z = P::from_f32(border.base_z);
    const N ax = P::add(P::mul(dist, nx), P::mul(ny, start));
    const N ay = P::sub(P::mul(ny, dist), P::mul(nx, start));
    const N t = P::add(start, length);
    const float g = pol.round(P::mul(t, ny));
    const N bx = P::add(P::mul(dist, nx), P::from_f32(g));
    const N by = P::sub(P::mul(ny, dist), P::mul(t, nx));
    const N bz = P::add(P::mul(length, P::from_f32(border.slope_z)), base_z);
    BorderSegment out{};
    out.a = {pol.round(ax), pol.round(ay), border.base_z};
    out.b = {pol.round(bx), pol.round(by), pol.round(bz)};
    // Taken from the ends before their final rounding, so e can differ from out.a − out.b.
    out.e = {pol.round(P::sub(ax, bx)), pol.round(P::sub(ay, by)), pol.round(P::sub(base_z, bz))};
    out.centre_z = pol.round(P::add(P::from_f32(offset), P::from_f32(start_z)));
    return out;
}

// Solves |q + s·v| = r for the earlier s. With pc (−3, 0, 0), x at the origin, v (4, 0, 0),
// length_sq 16 and radius 0.875: dot = −12, f = 8, disc = 144 − 128 = 16 and s = (12 − 4) / 16 =
// 0.5.
template <class P>
VertexSweepResult sweep_vertex(P& pol, const math::Vec3& pc, const math::Vec3& x, bool round_x,
                               const math::Vec3& v_in, float length_sq, float radius, float fmax) {
    using N = typename P::N;
    VertexSweepResult miss{};
    const Vec<P> v = widen<P>(v_in);
    Vec<P> q{};
    for (int i = 0; i < 3; ++i) q[i] = P::sub(P::from_f32(pc[i]), P::from_f32(x[i]));
    const N dot = P::dot3(v, q);
    // This also drops a centre exactly on the point, so q2 is not zero where its root is divided
    // by.
    if (pol.sign(dot) >= 0) return miss;
    const N q2 = P::dot3(q, q);
    const N r = P::add(P::from_f32(radius), P::constant(0.125));
    // A zero skin radius would divide by zero below.
    if (pol.sign(r) == 0) return miss;
    const N f = P::sub(q2, P::mul(r, r));
    VertexSweepResult out{};
    out.touch = true;
    if (pol.sign(f) <= 0) {
        const N inv = P::recip(P::sqrt(q2));
        out.normal = {pol.round(P::mul(q[0], inv)), pol.round(P::mul(q[1], inv)), pol.round(P::mul(q[2], inv))};
        const N rad = P::from_f32(radius);
        out.start_solid = pol.compare(P::mul(rad, rad), q2) > 0 ? 1 : 0;
        out.fraction = 0.0f;
        return out;
    }
    // A motion whose squared length rounds to 0 would divide by zero.
    if (length_sq == 0.0f) return miss;
    const N lsq = P::from_f32(length_sq);
    const N dd = P::mul(dot, dot);
    const N disc = P::sub(dd, P::mul(f, lsq));
    // Refuses near-grazing paths, and keeps a negative disc from reaching the root.
    if (pol.compare(P::mul(P::from_f32(0.001f), dd), disc) > 0) return miss;
    const N s = P::div_exact(P::sub(P::neg(P::sqrt(disc)), dot), lsq);
    if (pol.compare(s, P::from_f32(fmax)) >= 0) return miss;
    Vec<P> c{};
    for (int i = 0; i < 3; ++i) c[i] = P::add(q[i], P::mul(v[i], s));
    if (round_x) c[0] = P::from_f32(pol.round(c[0]));
    const N inv_r = P::recip(r);
    const Vec<P> m = {P::mul(c[0], inv_r), P::mul(c[1], inv_r), P::mul(c[2], inv_r)};
    // One Newton step towards 1/√(m·m), enough because m is almost of unit length: m·m = 1.002
    // gives k = 0.999.
    const N k = P::mul(P::sub(P::constant(3.0), P::dot3(m, m)), P::constant(0.5));
    out.normal = {pol.round(P::mul(m[0], k)), pol.round(P::mul(P::from_f32(pol.round(m[1])), k)),
                  pol.round(P::mul(k, P::from_f32(pol.round(m[2]))))};
    out.fraction = pol.round(s);
    out.start_solid = 0;
    return out;
}

}  // namespace brov::world::mesh4_kernel
