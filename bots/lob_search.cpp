/*
 * Finds a grenade throw for a bot by simulating candidate throws and keeping the one that bursts
 * nearest the aim point. lob_probe gathers the thrower, weapon values and world from the game,
 * rules out throws that endanger teammates, and passes a LobThrow to search_lob_cod2. That wraps
 * lob_landing_cod2 as the flight that search_lob calls once per elevation. No state outlives a
 * call, and a default LobPlan stands for no throw.
 */
#include "bots/lob_search.h"

#include <algorithm>
#include <cmath>

#include "math/math.h"
#include "world/collision/query.h"

namespace brov::bots {

namespace {

constexpr float LOB_DEG_TO_RAD = 0.017453292f;
constexpr float LOB_RAD_TO_DEG = 57.29578f;
// The same step in two units: milliseconds count against the fuse, seconds move the grenade.
// Changing it means changing both, and the two gravity constants with them: 0.5 · 800 · 0.05² = 1
// and 800 · 0.05 = 40.
constexpr std::int32_t LOB_STEP_MS = 50;
constexpr float LOB_STEP_S = 0.05f;
// 800 units/s² over one step: the fall within it and the climb it costs.
constexpr float LOB_STEP_FALL = 1.0f;
constexpr float LOB_STEP_SLOWING = 40.0f;
// A weapon file's fuse is outside input: no flight is followed past a
// minute, far beyond any grenade's, so a huge fuse cannot stall the tick.
constexpr std::int32_t LOB_FLIGHT_LIMIT_MS = 60000;
// The pitch of a grenade without a fuse: it is dropped, not thrown.
constexpr float LOB_NO_FUSE_PITCH = 10.0f;

float lob_yaw(const math::Vec3& start, const math::Vec3& aim) {
    return math::atan2f(aim[1] - start[1], aim[0] - start[0]) * LOB_RAD_TO_DEG;
}

}  // namespace

float lob_distance(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

LobThrow lob_throw_from_eye(const math::Vec3& origin, float view_height, const LobGrenade& grenade) {
    LobThrow lob;
    lob.own = origin;
    lob.start = {origin[0], origin[1], origin[2] + view_height};
    lob.speed = static_cast<float>(grenade.speed);
    lob.up_speed = static_cast<float>(grenade.up_speed);
    lob.fuse_ms = grenade.fuse_ms;
    lob.explosion_radius = static_cast<float>(grenade.explosion_radius);
    return lob;
}

bool lob_friendly_fire_on(const CvarStore* cvars, std::span<const std::string_view> names) {
    if (cvars == nullptr) return false;
    for (const std::string_view name : names) {
        const Cvar* cvar = cvar_find(*cvars, name);
        if (cvar != nullptr && parse_int_lenient(cvar->value) != 0) return true;
    }
    return false;
}

bool teammate_near_point(std::uint64_t self, std::span<const std::int32_t> teams, const math::Vec3& point,
                         float radius, const LiveOrigin& live_origin) {
    if (self >= teams.size()) return false;
    const std::int32_t team = teams[self];
    // Slots with any other code do not form a team, so two slots both at 0 are not teammates.
    if (team != 1 && team != 2) return false;
    for (std::uint64_t other = 0; other < teams.size(); ++other) {
        // The cheap team test comes first, so live_origin is asked only about teammates.
        if (other == self || teams[other] != team) continue;
        const std::optional<math::Vec3> origin = live_origin(other);
        if (origin && lob_distance(*origin, point) < radius) return true;
    }
    return false;
}

math::Vec3 lob_landing_cod2(const world::CollisionWorld& world, const LobThrow& lob, float elevation,
                            float yaw) {
    // The cap bounds the loop below, which ends only by a hit or the fuse, to 60000 / 50 = 1200
    // traces.
    const std::int32_t fuse = std::min(lob.fuse_ms, LOB_FLIGHT_LIMIT_MS);
    math::Vec3 position = lob.start;
    if (fuse <= 0) return position;
    const float up = elevation * LOB_DEG_TO_RAD;
    const float turn = yaw * LOB_DEG_TO_RAD;
    // Elevation splits the projectile speed into a level and a rising part; the upward speed is
    // then added whole, whatever the elevation.
    const float across = math::cosf(up) * lob.speed;
    math::Vec3 velocity{across * math::cosf(turn), across * math::sinf(turn),
                        math::sinf(up) * lob.speed + lob.up_speed};
    for (std::int32_t elapsed = 0;;) {
        const math::Vec3 next{position[0] + velocity[0] * LOB_STEP_S, position[1] + velocity[1] * LOB_STEP_S,
                              position[2] + velocity[2] * LOB_STEP_S - LOB_STEP_FALL};
        // The climb is slowed only after the move, since LOB_STEP_FALL already covers the fall
        // within the step. Climbing at 200, the grenade rises 200 · 0.05 − 1 = 9 and goes on at
        // 160; slowing first would give 7.
        velocity[2] -= LOB_STEP_SLOWING;
        const world::TraceResult trace = world::trace_point_world(world, position, next);
        if (trace.fraction < 1.0f) return trace.endpos;
        position = next;
        elapsed += LOB_STEP_MS;
        // The fuse is checked after whole steps, so one of 120 ms bursts at 150 ms.
        if (elapsed >= fuse) return position;
    }
}

LobPlan search_lob(const math::Vec3& aim, float yaw, const LobFlight& fly, const LobConfirm& confirm) {
    LobPlan plan;
    // Starting at the reach makes one comparison do both jobs: being close enough and beating the
    // best so far.
    float best = LOB_LANDING_REACH;
    for (int i = 0; i < LOB_ELEVATION_COUNT; ++i) {
        const float elevation = LOB_LOWEST_ELEVATION + LOB_ELEVATION_STEP * static_cast<float>(i);
        const std::optional<LobTry> tried = fly(elevation);
        if (!tried) continue;
        const float miss = lob_distance(tried->burst, aim);
        // Written as a negation so that a NaN distance is refused as well. An equal miss is also
        // refused, which leaves the earlier, lower elevation in place.
        if (!(miss < best)) continue;
        // A refused throw leaves best alone, so a later one need not beat it: with misses of 120,
        // 60 (refused) and 90, the 90 wins.
        if (confirm && !confirm(tried->pitch)) continue;
        best = miss;
        plan = LobPlan{true, tried->pitch, yaw};
    }
    return plan;
}

LobPlan search_lob_cod2(const world::CollisionWorld& world, const LobThrow& lob, const math::Vec3& aim) {
    const float yaw = lob_yaw(lob.start, aim);
    if (lob.fuse_ms <= 0) {
        // For a throw from lob_throw_from_eye this distance is just the view height, so an eye 60
        // up with a radius of 250 gets no plan.
        if (lob_distance(lob.start, lob.own) < lob.explosion_radius) return {};
        if (!(lob_distance(lob.start, aim) < LOB_LANDING_REACH)) return {};
        return LobPlan{true, LOB_NO_FUSE_PITCH, yaw};
    }
    return search_lob(aim, yaw, [&](float elevation) -> std::optional<LobTry> {
        const math::Vec3 landing = lob_landing_cod2(world, lob, elevation, yaw);
        // Dropping the try here, before its miss is measured, keeps a burst too near the thrower
        // from displacing a usable throw.
        if (lob_distance(landing, lob.own) < lob.explosion_radius) return std::nullopt;
        // Pitch counts downward, so an elevation of 30 becomes pitch −30.
        return LobTry{-elevation, landing};
    });
}

LobPlan lob_probe(const LobGame& game, std::uint64_t slot, std::uint64_t weapon, const math::Vec3& aim,
                  std::span<const std::int32_t> teams) {
    const std::optional<LobThrower> thrower = game.thrower(slot);
    if (!thrower) return {};
    const std::optional<LobGrenade> grenade = game.grenade(slot, weapon);
    if (!grenade) return {};
    // With friendly fire off, the walk over the team list is skipped. The radius is measured
    // around the aim point because no burst is known yet, and a refusal here saves up to twenty
    // flights.
    if (game.friendly_fire() &&
        teammate_near_point(slot, teams, aim, static_cast<float>(grenade->explosion_radius),
                            [&game](std::uint64_t other) { return game.live_origin(other); })) {
        return {};
    }
    const world::CollisionWorld* world = game.collision();
    if (world == nullptr) return {};
    return search_lob_cod2(*world, lob_throw_from_eye(thrower->origin, thrower->view_height, *grenade), aim);
}

}  // namespace brov::bots
