/*
 * Tests a resting sphere or capsule against one triangle without square roots, by comparing
 * squared distances with the squared radius. test_triangle sends a zero half height to
 * sphere_test, which finds the triangle's nearest point through its edge coefficients s and t.
 * Other heights go to capsule_test, which tries the plane crossing, then the two segment ends,
 * then the three edges. The kernels are templates over a policy P that supplies the number type
 * and its operations. Where a value is rounded to single is part of the result, so steps cannot be
 * merged or reordered freely.
 */
#pragma once
// The CoD4 triangle position test: whether the trace's capsule, at rest at
// its start, overlaps one mesh triangle. It follows the retail x87 code's
// arithmetic to the rounding: a triangle whose corners are distinct is
// computed in double precision, one with two equal corners (as singles) in
// the software extended float, so the working precision W is a number
// policy of mesh4_arith.h. There are no bounds and no fallback here.
//
// No division meets a zero divisor: each is reached only below a comparison
// that makes its divisor non-zero, which matters for W = Ext80, whose
// division treats a zero divisor as an internal error.

#include <array>

#include "math/vec3.h"
#include "world/clipmap/mesh4_arith.h"

namespace brov::world {

// Contact of the capsule of `radius` around the vertical segment of
// `half_height` about `centre` (a sphere when the half height is ±0) with
// the triangle p0, p1, p2.
bool pos4_test_triangle(const math::Vec3& centre, float radius, float half_height, const math::Vec3& p0,
                        const math::Vec3& p1, const math::Vec3& p2);
// Whether two corners are equal as singles (+0 equals −0, NaN equals
// nothing): such a triangle is tested in the extended float.
bool pos4_degenerate(const math::Vec3& p0, const math::Vec3& p1, const math::Vec3& p2);

namespace pos4_kernel {

template <class P>
using Vec = std::array<typename P::N, 3>;

}  // namespace pos4_kernel

// In-plane containment: U = b·q2 − c·q1 and V = b·q1 − a·q2 both at least 0
// and U + V at most det.
template <class P>
bool pos4_inside_triangle(const typename P::N& q1, const typename P::N& q2, const typename P::N& a,
                          const typename P::N& b, const typename P::N& c, const typename P::N& det) {
    // With q = p0 − x, q1 = e0·q and q2 = e1·q, U and V are the coefficients of x along e0 and e1
    // multiplied by det, so no division is needed. For a = c = 100, b = 0 and q1 = q2 = −50, U = V
    // = 5000 and their sum 10000 equals det: a point on the far edge, still inside.
    const auto u = P::sub(P::mul(b, q2), P::mul(c, q1));
    const auto v = P::sub(P::mul(b, q1), P::mul(a, q2));
    return P::sign(u) >= 0 && P::sign(v) >= 0 && P::compare(P::add(u, v), det) <= 0;
}

// The squared distance between the segments T0 + σ·u and o + τ·g (σ, τ in
// [0, 1]) from A = u·u, B = u·g, C = g·g, D = u·w, E = g·w, F = w·w with
// w = T0 − o, rounded to single at the end.
template <class P>
float pos4_segment_distance_sq(const typename P::N& A, const typename P::N& B, const typename P::N& C,
                               const typename P::N& D, const typename P::N& E, const typename P::N& F) {
    using N = typename P::N;
    const auto twice = [](const N& x) { return P::add(x, x); };
    const auto near_end = [&]() -> N {
        // Best σ with τ held at 0, minimising F + 2σD + σ²A. σ is 0 for D ≥ 0 and 1 for −D ≥ A;
        // the division is left with 0 < −D < A, so A is positive there.
        if (P::sign(D) >= 0) return F;
        if (P::compare(P::neg(D), A) >= 0) return P::add(F, P::add(A, twice(D)));
        const N sigma = P::div(P::neg(D), A);
        return P::add(F, P::mul(sigma, P::add(twice(D), P::mul(A, sigma))));
    };
    const auto far_end = [&]() -> N {
        // The same with τ held at 1, where the square is F + C − 2E + 2σ(D − B) + σ²A. At σ = 1 it
        // becomes F + A + C + 2k with k = D − E − B.
        if (P::compare(D, B) >= 0) return P::add(F, P::sub(C, twice(E)));
        if (P::compare(P::sub(B, D), A) >= 0) {
            const N k = P::sub(P::sub(D, E), B);
            return P::add(F, P::add(P::add(P::add(A, C), k), k));
        }
        const N sigma = P::div(P::sub(B, D), A);
        const N db = P::sub(D, B);
        return P::add(F, P::sub(P::add(C, P::mul(sigma, P::add(P::add(P::mul(A, sigma), db), db))), twice(E)));
    };
    // sn / det is the unclamped σ of the two lines' closest points. When sn is at most 0, σ is
    // pinned to 0 and τ follows as E / C; a τ outside (0, 1) moves the work to near_end or
    // far_end, which choose σ afresh.
    const N sn = P::sub(P::mul(B, E), P::mul(C, D));
    N result{};
    if (P::sign(sn) <= 0) {
        if (P::sign(E) <= 0) {
            result = near_end();
        } else if (P::compare(E, C) >= 0) {
            result = far_end();
        } else {
            const N tau = P::div(E, C);
            result = P::add(F, P::mul(tau, P::sub(P::mul(C, tau), twice(E))));
        }
        return P::round(result);
    }
    // Pinning σ to 1 turns τ into (B + E) / C. Parallel segments, with det = 0, end in this branch
    // or the one above, since a positive sn is then already at least det; the division by det
    // further down needs that.
    const N det = P::sub(P::mul(A, C), P::mul(B, B));
    if (P::compare(sn, det) >= 0) {
        const N g = P::add(B, E);
        if (P::sign(g) <= 0) {
            result = near_end();
        } else if (P::compare(g, C) >= 0) {
            result = far_end();
        } else {
            const N tau = P::div(g, C);
            result = P::add(F, P::add(twice(D), P::add(A, P::mul(tau, P::sub(P::mul(C, tau), twice(g))))));
        }
        return P::round(result);
    }
    // σ now lies strictly between 0 and 1, so only τ = tn / det is left to check. Example: A = 4,
    // B = 0, C = 100, D = −2, E = 50, F = 27 give sn = tn = 200 and det = 400, so σ = τ = 0.5 and
    // the result is 27 − 25 − 1 = 1.
    const N tn = P::sub(P::mul(A, E), P::mul(B, D));
    if (P::sign(tn) <= 0) {
        result = near_end();
    } else if (P::compare(tn, det) >= 0) {
        result = far_end();
    } else {
        const N inv = P::div(P::constant(1.0), det);
        const N sigma = P::mul(sn, inv);
        const N tau = P::mul(tn, inv);
        result = P::add(F, P::add(P::mul(tau, P::sub(P::mul(C, tau), twice(E))),
                                  P::mul(sigma, P::add(twice(P::sub(D, P::mul(B, tau))), P::mul(A, sigma)))));
    }
    return P::round(result);
}

namespace pos4_kernel {

template <class P>
Vec<P> widen(const math::Vec3& x) {
    return {P::from_f32(x[0]), P::from_f32(x[1]), P::from_f32(x[2])};
}

// Rounds to single precision but stays in the working type, so later steps go on at full width
// from the shortened value.
template <class P>
typename P::N rounded(const typename P::N& x) {
    return P::from_f32(P::round(x));
}

template <class P>
Vec<P> rounded_edge(const Vec<P>& from, const Vec<P>& to) {
    return {rounded<P>(P::sub(to[0], from[0])), rounded<P>(P::sub(to[1], from[1])), rounded<P>(P::sub(to[2], from[2]))};
}

// clamp(k, m): 0 when k ≥ 0, 1 when −k ≥ m, else −k / m.
template <class P>
typename P::N clamp_coefficient(const typename P::N& k, const typename P::N& m) {
    if (P::sign(k) >= 0) return P::constant(0.0);
    if (P::compare(P::neg(k), m) >= 0) return P::constant(1.0);
    // Reached only with 0 < −k < m, so m is positive. For k = −50 and m = 100 the result is 0.5.
    return P::div(P::neg(k), m);
}

template <class P>
bool sphere_test(const math::Vec3& centre, float radius, const math::Vec3& c0, const math::Vec3& c1,
                 const math::Vec3& c2) {
    using N = typename P::N;
    const Vec<P> pc = widen<P>(centre);
    const Vec<P> p0 = widen<P>(c0);
    const Vec<P> p1 = widen<P>(c1);
    const Vec<P> p2 = widen<P>(c2);
    // e0 and e1 are rounded edges, while gx and gz keep the unrounded differences of the second
    // edge. c and b mix both forms and d2 uses only the rounded one; swapping them can change the
    // last bits and with them a borderline answer.
    const Vec<P> e0 = rounded_edge<P>(p0, p1);
    const Vec<P> e1 = rounded_edge<P>(p0, p2);
    const N gx = P::sub(p2[0], p0[0]);
    const N gz = P::sub(p2[2], p0[2]);
    const Vec<P> d = {P::sub(p0[0], pc[0]), P::sub(p0[1], pc[1]), P::sub(p0[2], pc[2])};
    const N a = rounded<P>(P::add(rounded<P>(P::add(P::mul(e0[0], e0[0]), P::mul(e0[1], e0[1]))), P::mul(e0[2], e0[2])));
    const N c = rounded<P>(P::add(rounded<P>(P::add(P::mul(gx, gx), P::mul(e1[1], e1[1]))), P::mul(gz, gz)));
    const N b = P::add(P::add(P::mul(gx, e0[0]), P::mul(e1[1], e0[1])), P::mul(gz, e0[2]));
    const N d1 = P::dot3(d, e0);
    const N d2 = P::dot3(d, e1);
    const N det = P::sub(P::mul(a, c), P::mul(b, b));
    // d runs from the centre to p0, so s_num / det and t_num / det are the coefficients along e0
    // and e1 of the centre's projection on the plane. Their signs and their sum against det choose
    // the region before anything is divided.
    const N s_num = P::sub(P::mul(b, d2), P::mul(c, d1));
    const N t_num = P::sub(P::mul(b, d1), P::mul(a, d2));
    N s{};
    N t{};
    bool inner = false;
    bool far_edge = false;
    const bool s_pos = P::sign(s_num) >= 0;
    const bool t_pos = P::sign(t_num) >= 0;
    const N zero = P::constant(0.0);
    const N one = P::constant(1.0);
    if (P::compare(P::add(s_num, t_num), det) <= 0) {
        if (s_pos && t_pos) {
            inner = true;
        } else if (s_pos || (!t_pos && P::sign(d1) < 0)) {
            // Edge 0 holds the nearest point. With both numerators negative, d1 < 0 picks this
            // edge because the projection on it lies beyond p0. Centre (5, −0.5, 0.5) over corners
            // (0, 0, 0), (10, 0, 0), (0, 10, 0) gives s_num = 5000, t_num = −500 and d1 = −50,
            // hence s = 0.5 and t = 0.
            s = clamp_coefficient<P>(d1, a);
            t = zero;
        } else {
            s = zero;
            t = clamp_coefficient<P>(d2, c);
        }
    } else if (s_pos) {
        if (t_pos) {
            far_edge = true;
        } else if (P::sign(P::add(a, d1)) > 0) {
            s = clamp_coefficient<P>(d1, a);
            t = zero;
        } else if (P::compare(P::add(a, d1), P::add(b, d2)) <= 0) {
            // Corner p1: the projection on edge 0 is at or past it, and a + d1 ≤ b + d2 says that
            // moving from p1 towards p2 gets no closer. Otherwise the far edge has a nearer point.
            s = one;
            t = zero;
        } else {
            far_edge = true;
        }
    } else if (P::sign(P::add(c, d2)) > 0) {
        // The mirror of the p1 region around p2, with edge 1, c and d2 in place of edge 0, a and
        // d1.
        s = zero;
        t = clamp_coefficient<P>(d2, c);
    } else if (P::compare(P::add(c, d2), P::add(b, d1)) <= 0) {
        s = zero;
        t = one;
    } else {
        far_edge = true;
    }
    if (inner) {
        // When p0 equals another corner, one edge is zero, so both numerators and det are 0 and
        // the region test reads as inner. Such a triangle gives no contact, and the division below
        // needs a non-zero det.
        if (P::sign(det) == 0) return false;
        const N inv = P::div(one, det);
        s = P::mul(s_num, inv);
        t = P::mul(t_num, inv);
    } else if (far_edge) {
        // Minimises along the edge from p2 to p1, where x = p0 + s·e0 + (1 − s)·e1. Centre (5.5,
        // 5.5, 0) gives d1 = d2 = −55, numer = 100 and denom = 200, so s = t = 0.5.
        const N numer = P::sub(P::add(P::sub(c, b), d2), d1);
        if (P::sign(numer) < 0) {
            s = zero;
            t = one;
        } else {
            const N denom = P::add(P::sub(a, P::add(b, b)), c);
            if (P::compare(numer, denom) >= 0) {
                s = one;
                t = zero;
            } else {
                s = P::div(numer, denom);
                t = P::sub(one, s);
            }
        }
    }
    Vec<P> x{};
    for (int i = 0; i < 3; ++i) x[i] = P::add(P::add(P::mul(e0[i], s), p0[i]), P::mul(e1[i], t));
    // The x difference stays at working width while y and z are rounded to single.
    const Vec<P> dl = {P::sub(x[0], pc[0]), rounded<P>(P::sub(x[1], pc[1])), rounded<P>(P::sub(x[2], pc[2]))};
    const N q = P::dot3(dl, dl);
    const N r = P::from_f32(radius);
    return P::compare(P::mul(r, r), q) > 0;
}

template <class P>
bool capsule_test(const math::Vec3& centre, float radius, float half_height, const math::Vec3& c0,
                  const math::Vec3& c1, const math::Vec3& c2) {
    using N = typename P::N;
    const Vec<P> pc = widen<P>(centre);
    const Vec<P> p0 = widen<P>(c0);
    const Vec<P> p1 = widen<P>(c1);
    const Vec<P> p2 = widen<P>(c2);
    const N h = P::from_f32(half_height);
    // top keeps the working width for the plane distance, while top32 is its rounded form used as
    // a position. bot has only the rounded form.
    const N top = P::add(pc[2], h);
    const N top32 = rounded<P>(top);
    const N bot = rounded<P>(P::sub(pc[2], h));
    const N rad = P::from_f32(radius);
    const N rr = rounded<P>(P::mul(rad, rad));
    const Vec<P> e0 = rounded_edge<P>(p0, p1);
    const Vec<P> e1 = rounded_edge<P>(p0, p2);
    const N fx = P::sub(p1[0], p0[0]);
    const N gz = P::sub(p2[2], p0[2]);
    // n is e0 × e1 without normalising, so dtop and dbot are signed distances multiplied by |n|.
    // For edges (10, 0, 0) and (0, 10, 0), n is (0, 0, 100) and an end 0.75 above the plane gives
    // 75.
    const Vec<P> n = {P::sub(P::mul(gz, e0[1]), P::mul(e0[2], e1[1])),
                      rounded<P>(P::sub(P::mul(e0[2], e1[0]), P::mul(fx, e1[2]))),
                      rounded<P>(P::sub(P::mul(fx, e1[1]), P::mul(e0[1], e1[0])))};
    const N k = P::dot3(n, p0);
    const N m = P::add(P::mul(n[0], pc[0]), P::mul(n[1], pc[1]));
    const N dtop = P::sub(P::add(P::mul(n[2], top), m), k);
    const N dbot = P::sub(P::add(m, P::mul(n[2], bot)), k);
    const N a = P::dot3(e0, e0);
    const N b = P::dot3(e1, e0);
    const N c = P::dot3(e1, e1);
    const N det = P::sub(P::mul(a, c), P::mul(b, b));
    const auto inside_at = [&](const Vec<P>& x) {
        const Vec<P> q = {P::sub(p0[0], x[0]), P::sub(p0[1], x[1]), P::sub(p0[2], x[2])};
        return pos4_inside_triangle<P>(P::dot3(e0, q), P::dot3(e1, q), a, b, c, det);
    };
    // The sign change is strict: an end exactly on the plane gives a product of 0 and is left to
    // the reach tests. Opposite signs also keep dtop − dbot away from 0. With |n| = 100 and ends
    // at 2.5 and −1.5, f = 250 / 400 = 0.625 and the crossing height is 0.
    const bool crossing = P::sign(P::mul(dtop, dbot)) < 0;
    if (crossing) {
        const N f = rounded<P>(P::div(dtop, P::sub(dtop, dbot)));
        const Vec<P> x = {P::add(P::mul(f, P::sub(pc[0], pc[0])), pc[0]), P::add(P::mul(f, P::sub(pc[1], pc[1])), pc[1]),
                          P::add(P::mul(f, P::sub(bot, top32)), top32)};
        if (inside_at(x)) return true;
    }
    // All three values carry the factor |n|², so radius and distance compare without a root: r = 1
    // and |n| = 100 give 10000, and an end exactly 1 away also gives 10000, which is out of reach.
    // A crossing segment may not leave early, as its middle can still pass near an edge. A zero
    // normal makes all three 0 and ends here.
    const N reach = P::mul(rr, P::dot3(n, n));
    const N top_sq = P::mul(dtop, dtop);
    const N bot_sq = P::mul(dbot, dbot);
    if (!crossing && P::compare(reach, top_sq) <= 0 && P::compare(reach, bot_sq) <= 0) return false;
    if (P::compare(reach, top_sq) > 0 && inside_at({pc[0], pc[1], top32})) return true;
    if (P::compare(reach, bot_sq) > 0) {
        const Vec<P> w = {P::sub(p0[0], pc[0]), P::sub(p0[1], pc[1]), P::sub(p0[2], bot)};
        // This dot product rounds each product and the first sum to single, so it cannot be
        // replaced by the P::dot3 used for e1.
        const N q1 = P::add(rounded<P>(P::add(rounded<P>(P::mul(e0[0], w[0])), rounded<P>(P::mul(e0[1], w[1])))),
                            rounded<P>(P::mul(e0[2], w[2])));
        if (pos4_inside_triangle<P>(q1, P::dot3(e1, w), a, b, c, det)) return true;
    }
    const Vec<P> u = {rounded<P>(P::sub(pc[0], pc[0])), rounded<P>(P::sub(pc[1], pc[1])), rounded<P>(P::sub(bot, top32))};
    const Vec<P> t0 = {pc[0], pc[1], top32};
    const Vec<P> e2 = rounded_edge<P>(p1, p2);
    // Origin and direction pairs for the edges p0 to p1, p0 to p2 and p1 to p2. They are measured
    // against the axis that starts at the top end t0 and runs down along u.
    const std::array<const Vec<P>*, 3> origins = {&p0, &p0, &p1};
    const std::array<const Vec<P>*, 3> dirs = {&e0, &e1, &e2};
    for (int i = 0; i < 3; ++i) {
        const Vec<P>& o = *origins[i];
        const Vec<P>& g = *dirs[i];
        const Vec<P> w = {P::sub(t0[0], o[0]), P::sub(t0[1], o[1]), P::sub(t0[2], o[2])};
        const float dist = pos4_segment_distance_sq<P>(P::dot3(u, u), P::dot3(u, g), P::dot3(g, g), P::dot3(u, w),
                                                       P::dot3(g, w), P::dot3(w, w));
        if (P::compare(rr, P::from_f32(dist)) > 0) return true;
    }
    return false;
}

template <class P>
bool test_triangle(const math::Vec3& centre, float radius, float half_height, const math::Vec3& p0,
                   const math::Vec3& p1, const math::Vec3& p2) {
    if (half_height == 0.0f) return sphere_test<P>(centre, radius, p0, p1, p2);
    return capsule_test<P>(centre, radius, half_height, p0, p1, p2);
}

}  // namespace pos4_kernel

}  // namespace brov::world
