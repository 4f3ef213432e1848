/*
 * Works out single steps of missile motion from plain values: a velocity change towards a target,
 * a random destabilisation vector, and the angles after a surface contact. Nothing is kept between
 * calls except in the records and the generator the caller passes in. The maths runs mostly in
 * double and is narrowed to single at chosen points, so moving a cast or reordering a product can
 * change the last bits of a result.
 */
#include "game/cod4/missiles.h"

#include <cmath>

#include "math/math.h"

namespace brov::game::cod4 {
namespace {

constexpr double FRAME = 0.05000000074505806;  // the single 0.05 widened
// Half the smallest positive single. A double above it rounds to a non-zero single, so "x > TINY"
// asks whether x is still positive after narrowing.
constexpr double TINY = 0x1p-150;
constexpr double INV_360_F = 0.0027777778450399637;  // the single 1/360 widened

// The data-bound forms: a NaN bound leaves x as it is.
template <typename T>
T at_least(T x, T lo) {
    return x < lo ? lo : x;
}
template <typename T>
T at_most(T x, T hi) {
    return x > hi ? hi : x;
}
template <typename T>
T within(T x, T m) {
    return at_most(at_least(x, -m), m);
}

double unit_draw(math::LaggedState& random) { return static_cast<double>(math::random_next_lagged(random)) * 0x1p-31; }

float wrap360(float x) {
    const double xc = static_cast<double>(x) * INV_360_F;
    // A tiny negative x gives floor -1 and a difference that rounds to 1, so w becomes exactly
    // 360; the next line turns that into 0.
    const double w = (xc - static_cast<double>(static_cast<float>(std::floor(xc)))) * 360.0;
    return static_cast<float>(w < 360.0 ? w : w - 360.0);
}

}  // namespace

// For 190 the quotient is about 0.528, floor(1.028) is 1, and -0.472 * 360 gives about -170.
double norm180_cod4(double a) { return (a * INV_360_F - std::floor(0.5 + a * INV_360_F)) * 360.0; }

void guided_missile_steer_cod4(GuidedFlightCod4& missile, const GuidedWeaponCod4& weapon,
                               const math::Vec3& target) {
    math::Vec3& vel = missile.velocity;
    const float s2 = vel[0] * vel[0] + vel[1] * vel[1];
    const float s = std::sqrt(s2);
    float ux = 0.0f;
    float uy = 0.0f;
    // With no horizontal speed the heading stays (0, 0), so for finite input along, lat and d2 are
    // all 0 and the velocity is left as it was.
    if (s2 != 0.0f) {
        ux = vel[0] / s;
        uy = vel[1] / s;
    }
    const float dx = target[0] - missile.origin[0];
    const float dy = target[1] - missile.origin[1];
    const double along = static_cast<double>(ux) * dx + static_cast<double>(uy) * dy;
    const double lat = static_cast<double>(uy) * dx - static_cast<double>(ux) * dy;
    const auto a_f = static_cast<float>(along);
    const auto b_f = static_cast<float>(lat);
    const double speed = weapon.projectileSpeed;
    const float m = weapon.maxSteeringAccel;
    const double md = m;
    // Radius of the tightest circle at this speed and acceleration: 1000 and 400 give 2500. The
    // square is taken in double, since an int product could overflow.
    const double turn_limit = speed * speed / md;
    const double ad = a_f;
    const double bd = b_f;

    double dvx = 0.0;
    double dvy = 0.0;
    if (along > TINY) {
        if (b_f != 0.0f) {
            // Signed radius of the circle that starts along the heading and passes through the
            // target: 1000 ahead and 200 to the left give 1040000 / -400 = -2600.
            const double radius = (ad * ad + bd * bd) / (2.0 * bd);
            // A target that needs a tighter circle than the limit gets no turn this frame. The
            // negated test lets a NaN through to the turn.
            if (!(turn_limit > std::fabs(radius))) {
                const double a = within(2.0 * static_cast<double>(s2) / radius, md);
                // (uy, -ux) is the heading turned right by 90 degrees, so a positive a steers
                // right, the side where lat is positive.
                dvx = static_cast<float>(a * uy * FRAME);
                dvy = -a * ux * FRAME;
            }
        }
    } else {
        const double radius = b_f != 0.0f ? (ad * ad + bd * bd) / (2.0 * bd) : 0.0;
        if (!(60.0 + turn_limit > std::fabs(radius))) {
            const float a = lat > TINY ? m : -m;
            dvx = static_cast<float>(a * uy) * 0.05f;
            dvy = -static_cast<double>(a) * ux * FRAME;
        }
    }

    double dvz = 0.0;
    const float d2 = a_f * a_f + b_f * b_f;
    if (d2 != 0.0f) {
        const float dz = target[2] - missile.origin[2];
        const double vz = vel[2];
        if (weapon.guidedMissileType == GUIDED_HELLFIRE && !missile.climbed) {
            // A target that is not ahead is measured by its full horizontal distance, which keeps
            // h from going negative.
            const double h = (along > TINY && s2 != 0.0f) ? along : static_cast<double>(std::sqrt(d2));
            const double t = h / speed;
            const double need = (0.5 * md * t + static_cast<double>(dz) / t) * 0.8999999761581421;
            const double half = 0.5 * static_cast<double>(s);
            // The other value when one of them is NaN.
            double cap = need < half ? need : half;
            if (std::isnan(need)) cap = half;
            if (std::isnan(half)) cap = need;
            if (vz >= cap) {
                missile.climbed = true;
            } else {
                // The gain of 20 times the 0.05 frame closes the whole gap at once when no bound
                // applies. The rise is held to 1000 * 0.05 = 50 per frame, whatever md is.
                dvz = at_least(at_most((cap - vz) * 20.0, 1000.0), -md) * FRAME;
            }
        } else {
            const float dist = std::sqrt(d2);
            const float c = a_f / dist;
            if (!(c < 0.0f)) {
                const auto vt = static_cast<float>(static_cast<double>(dz) *
                                                   std::fabs(static_cast<double>(s) * static_cast<double>(c)) /
                                                   static_cast<double>(dist));
                dvz = within((static_cast<double>(vt) - vz) * 20.0, md) * FRAME;
            }
        }
    }
    // Written last because vel refers to the missile's own velocity, which the steps above still
    // read.
    vel[0] = static_cast<float>(static_cast<double>(vel[0]) + dvx);
    vel[1] = static_cast<float>(static_cast<double>(vel[1]) + dvy);
    vel[2] = static_cast<float>(static_cast<double>(vel[2]) + dvz);
}

math::Vec3 rocket_destabilize_vector_cod4(math::LaggedState& random, const math::Vec3& previous, float scale,
                                          bool first) {
    // Drawn before the branch, so both modes advance the generator by three, in x, y, z order.
    const double u0 = unit_draw(random);
    const double u1 = unit_draw(random);
    const double u2 = unit_draw(random);
    if (first) {
        return {static_cast<float>(2.0 * u0 - 1.0) * scale, static_cast<float>(2.0 * u1 - 1.0) * scale,
                static_cast<float>(2.0 * u2 - 1.0) * scale};
    }
    math::Vec3 v{static_cast<float>(u0) * scale, static_cast<float>(u1) * scale, static_cast<float>(u2) * scale};
    if (previous[1] < 0.0f) v[0] = -v[0];
    if (previous[0] > 0.0f) v[1] = -v[1];
    return v;
}

math::Vec3 missile_bounce_angles_cod4(net::Trajectory& tr, std::int32_t time_ms, const math::Vec3& normal,
                                      bool bounced, math::LaggedState& random) {
    // The clock difference wraps as the game's 32-bit one does.
    const auto dt = static_cast<std::int32_t>(static_cast<std::uint32_t>(time_ms) -
                                              static_cast<std::uint32_t>(tr.trTime));
    const double t = static_cast<double>(dt) * 0.0010000000474974513;
    math::Vec3 a = tr.trBase;
    if (tr.trType == net::TrajectoryType::Linear || tr.trType == net::TrajectoryType::Gravity) {
        for (int i = 0; i < 3; ++i) {
            a[i] = static_cast<float>(static_cast<double>(tr.trBase[i]) + t * static_cast<double>(tr.trDelta[i]));
        }
        if (tr.trType == net::TrajectoryType::Gravity) {
            a[2] = static_cast<float>((static_cast<double>(tr.trBase[2]) + static_cast<double>(tr.trDelta[2]) * t) +
                                      (-400.0 * t) * t);
        }
    }
    // Returning here for steep surfaces also keeps the division by normal[2] below away from zero.
    if (normal[2] <= 0.1f) {
        if (bounced) {
            const auto r = static_cast<std::int32_t>(math::random_next_lagged(random) & 0x7fU);
            tr.trDelta[0] = wrap360(static_cast<float>(static_cast<double>(r - 63) + static_cast<double>(tr.trDelta[0])));
        }
        return a;
    }
    const float y = a[1] * 0.017453292f;
    const float slope = math::atanf((math::cosf(y) * normal[0] + math::sinf(y) * normal[1]) / normal[2]);
    const auto p = static_cast<float>(static_cast<double>(slope) * 180.0 / 3.141592653589793);
    const double big_d = static_cast<double>(p) - static_cast<double>(a[0]);
    const auto q = static_cast<float>(norm180_cod4(a[0]));
    // A pitch more than 90 from level rests reversed: 200 normalises to -160, so flat ground gives
    // 0 + 180.
    const float facing = std::fabs(q) <= 90.0f ? p : p + 180.0f;
    float pitch = facing;
    if (bounced) {
        const auto d = static_cast<float>(big_d - 360.0 * std::floor(0.5 + big_d * 0.002777777777777778));
        const double u = unit_draw(random);
        const auto k = static_cast<float>(static_cast<double>(tr.trDelta[0]) *
                                          (u * 0.30000001192092896 + 0.8500000238418579));
        if (std::fabs(d) >= 80.0f) {
            tr.trDelta[0] = k;
            pitch = q;
        } else {
            tr.trDelta[0] = -k;
            // From 45 up to 80 degrees off, the pitch moves a quarter of the way to the slope: q =
            // 0 and d = 60 give 15.
            pitch = std::fabs(d) < 45.0f ? facing : d * 0.25f + q;
        }
    }
    return {wrap360(pitch), a[1], a[2]};
}

}  // namespace brov::game::cod4
