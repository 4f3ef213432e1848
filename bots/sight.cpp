/*
 * Chooses the enemy a bot sees in one pass, with one selection routine shared by all the games.
 * Each game's entry point filters its clients into a common player list and supplies its own line
 * test: world only for CoD1, world and smoke for CoD2, world and blocking boxes for CoD4. The
 * shared pass then filters by team, range and view cone, sorts by distance and runs the line tests
 * last. At the end stands a separate helper that looks for wanted events in a four-slot ring.
 */
#include "bots/sight.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "math/math.h"
#include "world/collision/query.h"

namespace brov::bots {

namespace {

// 1500 units squared, to compare with squared distances.
constexpr float SIGHT_RANGE_SQ = 2'250'000.0f;
constexpr float SIGHT_DEG_TO_RAD = 0.017453292f;
constexpr float SIGHT_KEEP_FACTOR = 0.6f;

// The IEEE total order of floats as a signed integer order.
std::int32_t sight_total_order(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    // Negative floats grow in size as their bits count up, so their lower 31 bits are flipped to
    // reverse them. −0.0 becomes −1, just below +0.0 at 0.
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

float sight_dist_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// A client beyond the table counts as team 0, which is neither of the two sides.
std::int32_t sight_team_of(std::span<const std::int32_t> teams, std::uint64_t client) {
    return client < teams.size() ? teams[client] : 0;
}

// A bot outside teams 1 and 2 skips nobody. For a bot in team 1, a player of team 0 stays a
// candidate under the CoD1 rule but is skipped under the CoD2 and CoD4 rule.
bool sight_team_skips(SameTeamRule rule, std::int32_t team, std::int32_t other) {
    if (team != 1 && team != 2) return false;
    switch (rule) {
        case SameTeamRule::Cod1:
            return other == team;
        case SameTeamRule::Cod2Cod4:
            return other == team || (other != 1 && other != 2);
        case SameTeamRule::Deathmatch:
            return false;
    }
    return false;
}

// The point of the candidate that the line test passes, its aim point
// first; none when neither passes.
std::optional<math::Vec3> sight_visible_point(const SightCandidate& c, const SightLineTest& visible) {
    if (visible(c.aim_point)) return c.aim_point;
    if (visible(c.eye)) return c.eye;
    return std::nullopt;
}

Sighting sight_answer(const SightCandidate& c, const math::Vec3& point) {
    return Sighting{true, c.target, point, c.velocity, c.target};
}

math::Vec3 raised(const math::Vec3& origin, float height) {
    return {origin[0], origin[1], origin[2] + height};
}

}  // namespace

// Preference runs in order: the attacker when reacting, then a clearly closer enemy, then the
// current enemy, then whoever is nearest. Each is accepted only with a clear line to its aim point
// or eye. `self` and `teams` use the same client numbers as the players.
Sighting sight_pass(const SightInputs& inputs, std::span<const SightPlayer> players, std::uint64_t self,
                    std::int32_t team, std::span<const std::int32_t> teams, SameTeamRule rule,
                    const SightLineTest& visible) {
    // The cone is a full angle, so half of it is compared: a cone of 100 degrees lets through 50
    // to each side.
    const float cone_cos = math::cosf(inputs.view_cone * SIGHT_DEG_TO_RAD * 0.5f);
    const float pitch = inputs.view_angles[0] * SIGHT_DEG_TO_RAD;
    const float yaw = inputs.view_angles[1] * SIGHT_DEG_TO_RAD;
    const float cos_pitch = math::cosf(pitch);
    // Positive pitch looks down, hence the negated sine for the upward part.
    const math::Vec3 forward{math::cosf(yaw) * cos_pitch, math::sinf(yaw) * cos_pitch, -math::sinf(pitch)};
    // Needed as a case of its own, since past 360 the half angle's cosine rises again and would
    // cut off players behind.
    const bool no_cone = inputs.view_cone >= 360.0f;

    std::vector<SightCandidate> candidates;
    for (const SightPlayer& player : players) {
        if (player.client == self) continue;
        if (sight_team_skips(rule, team, sight_team_of(teams, player.client))) continue;
        const float dist_sq = sight_dist_sq(player.origin, inputs.origin);
        // Written as a negated comparison so that a NaN distance is dropped too. Exactly 1500
        // units still passes.
        if (!(dist_sq <= SIGHT_RANGE_SQ)) continue;
        // Aims at two thirds of the view height: 40 above the origin for a view height of 60.
        const math::Vec3 aim = raised(player.origin, player.view_height * 0.6666667f);
        // The tracked enemy and the attacker are let through even behind the bot; range and team
        // still apply to them.
        const bool exempt = (inputs.track_current && player.client == inputs.current_enemy) ||
                            (inputs.react_attacker && player.client == inputs.attacker) || no_cone;
        if (!exempt) {
            math::Vec3 dir{aim[0] - inputs.eye[0], aim[1] - inputs.eye[1], aim[2] - inputs.eye[2]};
            const float inverse = 1.0f / std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            // Fails when the aim point coincides with the eye, where the inverse is infinite. The
            // zero direction then gives a cosine of 0, which passes only cones of about 180
            // degrees or more.
            if (std::isnormal(inverse) && inverse > 0.0f) {
                dir = {dir[0] * inverse, dir[1] * inverse, dir[2] * inverse};
            } else {
                dir = {0.0f, 0.0f, 0.0f};
            }
            const float along = dir[0] * forward[0] + dir[1] * forward[1] + dir[2] * forward[2];
            if (along < cone_cos) continue;
        }
        candidates.push_back(SightCandidate{dist_sq, player.eye, player.client, aim, player.velocity});
    }
    // Nearest first, and the lower client number on equal distance, so the result doesn't depend
    // on the order of the input.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SightCandidate& a, const SightCandidate& b) {
                         const std::int32_t ka = sight_total_order(a.dist_sq);
                         const std::int32_t kb = sight_total_order(b.dist_sq);
                         return ka != kb ? ka < kb : a.target < b.target;
                     });

    // The attacker wins at any distance within range if it can be seen; otherwise the pass goes on
    // as usual.
    if (inputs.react_attacker) {
        for (const SightCandidate& c : candidates) {
            if (c.target != inputs.attacker) continue;
            if (const auto point = sight_visible_point(c, visible)) return sight_answer(c, *point);
            break;
        }
    }
    // Stays infinite unless the current enemy is visible, so that without one any candidate is
    // close enough.
    float threshold = INFINITY;
    std::optional<Sighting> fallback;
    if (inputs.track_current) {
        for (const SightCandidate& c : candidates) {
            if (c.target != inputs.current_enemy) continue;
            if (const auto point = sight_visible_point(c, visible)) {
                fallback = sight_answer(c, *point);
                // The factor applies to distance, so it is squared here. With the current enemy at
                // 1000 units the limit is 360,000, and only someone nearer than 600 takes over.
                // This keeps the bot from flipping between enemies at similar range.
                threshold = c.dist_sq * SIGHT_KEEP_FACTOR * SIGHT_KEEP_FACTOR;
            }
            break;
        }
    }
    // The list is sorted, so the first visible candidate is the nearest one.
    for (const SightCandidate& c : candidates) {
        if (!(c.dist_sq < threshold)) continue;
        // Both of these clients had their line tests above, so they are not traced again.
        if (inputs.track_current && c.target == inputs.current_enemy) continue;
        if (inputs.react_attacker && c.target == inputs.attacker) continue;
        if (const auto point = sight_visible_point(c, visible)) return sight_answer(c, *point);
    }
    // Nobody closer was visible: keep the current enemy if it was seen, else give the empty
    // answer.
    return fallback.value_or(Sighting{});
}

// Takes the eye of each client from its own `view_point`, where the other games raise the origin
// by the view height.
Sighting sight_pass_cod1(const SightInputs& inputs, std::span<const SightClientCod1> clients,
                         std::uint64_t self, std::int32_t team, std::span<const std::int32_t> teams,
                         const world::CollisionWorld* world) {
    std::vector<SightPlayer> players;
    players.reserve(clients.size());
    for (const SightClientCod1& c : clients) {
        if (!c.connected || !c.playing || c.dead || c.drives_vehicle) continue;
        players.push_back(SightPlayer{c.client, c.origin, c.view_height, c.view_point, c.velocity});
    }
    const SightLineTest visible = [&](const math::Vec3& point) {
        // Without a world every line is clear. A fraction of 1 means the trace reached the point
        // unhindered.
        return world == nullptr || world::trace_point_world(*world, inputs.eye, point).fraction == 1.0f;
    };
    return sight_pass(inputs, players, self, team, teams, SameTeamRule::Cod1, visible);
}

namespace {

// `need_alive` decides whether the `dead` flag excludes a client: CoD4 asks for it, while CoD2
// relies on the `in_game` and `pm_type` tests alone.
std::vector<SightPlayer> sight_players_cod2_cod4(std::span<const SightClient> clients, bool need_alive) {
    std::vector<SightPlayer> players;
    players.reserve(clients.size());
    for (const SightClient& c : clients) {
        if (!c.in_game || c.pm_type > 1 || (need_alive && c.dead)) continue;
        players.push_back(
            SightPlayer{c.client, c.origin, c.view_height, raised(c.origin, c.view_height), c.velocity});
    }
    return players;
}

SameTeamRule sight_rule_cod2_cod4(bool deathmatch) {
    return deathmatch ? SameTeamRule::Deathmatch : SameTeamRule::Cod2Cod4;
}

}  // namespace

// The world trace comes first; the smoke clouds matter only for a line the world leaves open.
bool los_check_cod2(const world::CollisionWorld& world, const math::Vec3& eye,
                    std::span<const SmokeCloud> smoke, std::int32_t level_time, const math::Vec3& point) {
    if (world::trace_point_world(world, eye, point).fraction != 1.0f) return false;
    const math::Vec3 seg{point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]};
    // The lower limit avoids a division by zero when the point is at the eye.
    const float seg_sq = std::max(seg[0] * seg[0] + seg[1] * seg[1] + seg[2] * seg[2], 0.000001f);
    for (const SmokeCloud& cloud : smoke) {
        // Unsigned on purpose: before start plus 2000 the subtraction wraps to a huge age and the
        // cloud is ignored. A cloud started at 10,000 blocks from 12,000 up to and including
        // 45,000.
        const std::uint32_t age =
            static_cast<std::uint32_t>(level_time) - 2000u - static_cast<std::uint32_t>(cloud.start_time);
        if (age > 33'000u) continue;
        const math::Vec3 centre = raised(cloud.position, 48.0f);
        const math::Vec3 rel{centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
        // The place on the line closest to the cloud's centre, held between its ends, so a cloud
        // behind the eye is measured from the eye itself.
        const float t =
            std::clamp((rel[0] * seg[0] + rel[1] * seg[1] + rel[2] * seg[2]) / seg_sq, 0.0f, 1.0f);
        const math::Vec3 near{eye[0] + seg[0] * t, eye[1] + seg[1] * t, eye[2] + seg[2] * t};
        // The cloud acts as a sphere of radius 150 around the raised centre; a line at exactly 150
        // passes.
        if (std::sqrt(sight_dist_sq(centre, near)) < 150.0f) return false;
    }
    return true;
}

namespace {

// Moves a world point into the blocker's frame by projecting its offset on each axis row, which
// lets the box be tested as axis-aligned.
math::Vec3 blocker_local(const SightBlocker& blocker, const math::Vec3& point) {
    const math::Vec3 rel{point[0] - blocker.origin[0], point[1] - blocker.origin[1],
                         point[2] - blocker.origin[2]};
    math::Vec3 local{};
    for (std::size_t k = 0; k < 3; ++k) {
        const math::Vec3& a = blocker.axis[k];
        local[k] = rel[0] * a[0] + rel[1] * a[1] + rel[2] * a[2];
    }
    return local;
}

// Whether the local segment crosses the box and enters it after its start.
bool blocker_entered(const SightBlocker& blocker, const math::Vec3& from, const math::Vec3& to) {
    const math::Vec3 a = blocker_local(blocker, from);
    const math::Vec3 b = blocker_local(blocker, to);
    // The segment is cut by each pair of box planes in turn, and `enter` to `leave` is the part
    // inside all pairs so far. From −20 to 20 through a box of −10 to 10 this gives 0.25 to 0.75.
    float enter = -INFINITY;
    float leave = INFINITY;
    for (std::size_t k = 0; k < 3; ++k) {
        const float move = b[k] - a[k];
        // With hardly any movement along this axis the division is unusable; the start must
        // already lie between the planes.
        if (std::fabs(move) < 0.000001f) {
            if (a[k] < blocker.mins[k] || a[k] > blocker.maxs[k]) return false;
            continue;
        }
        float t0 = (blocker.mins[k] - a[k]) / move;
        float t1 = (blocker.maxs[k] - a[k]) / move;
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    if (enter > leave || leave < 0.0f || enter > 1.0f) return false;
    // A segment that starts inside the box has `enter` at or below 0 and doesn't count, so a box
    // around the eye doesn't blind the bot.
    return enter > 0.0f;
}

}  // namespace

bool los_check_cod4(std::span<const SightBlocker> blockers, const BlockerTrace& trace,
                    const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to) {
    if (world::trace_point_world(world, from, to).fraction != 1.0f) return false;
    for (const SightBlocker& blocker : blockers) {
        // The box test spares most exact traces. With an empty `trace`, no blocker stops the line.
        if (blocker_entered(blocker, from, to) && trace && trace(blocker, from, to)) return false;
    }
    return true;
}

Sighting sight_pass_cod2(const SightInputs& inputs, std::span<const SightClient> clients, std::uint64_t self,
                         std::int32_t team, std::span<const std::int32_t> teams, bool deathmatch,
                         const world::CollisionWorld& world, std::span<const SmokeCloud> smoke,
                         std::int32_t level_time) {
    // The `dead` flag is not consulted for this game.
    const std::vector<SightPlayer> players = sight_players_cod2_cod4(clients, false);
    const SightLineTest visible = [&](const math::Vec3& point) {
        return los_check_cod2(world, inputs.eye, smoke, level_time, point);
    };
    return sight_pass(inputs, players, self, team, teams, sight_rule_cod2_cod4(deathmatch), visible);
}

Sighting sight_pass_cod4(const SightInputs& inputs, std::span<const SightClient> clients, std::uint64_t self,
                         std::int32_t team, std::span<const std::int32_t> teams, bool deathmatch,
                         const world::CollisionWorld& world, std::span<const SightBlocker> blockers,
                         const BlockerTrace& trace) {
    // Here clients flagged dead are left out before the pass.
    const std::vector<SightPlayer> players = sight_players_cod2_cod4(clients, true);
    const SightLineTest visible = [&](const math::Vec3& point) {
        return los_check_cod4(blockers, trace, world, inputs.eye, point);
    };
    return sight_pass(inputs, players, self, team, teams, sight_rule_cod2_cod4(deathmatch), visible);
}

// Reports whether a wanted event entered the ring since the last call for this key. `sequence`
// counts the events written so far, so the newest is at `sequence` − 1. The first call for a key
// only records the count and returns false, as older events are not news.
bool recent_id_matches(std::unordered_map<std::uint64_t, std::int32_t>& seen, std::uint64_t key,
                       std::int32_t sequence, const std::array<std::int32_t, 4>& ring,
                       std::span<const std::int32_t> wanted) {
    const auto [entry, inserted] = seen.try_emplace(key, sequence);
    // Must be read before the next line overwrites the entry.
    const std::int64_t previous = inserted ? sequence : entry->second;
    entry->second = sequence;
    // The ring holds four events, so older ones are given up: going from 0 to 10 checks 6 to 9,
    // going from 5 to 7 checks 5 and 6. The 64-bit arithmetic keeps the subtraction from
    // overflowing. If the count went backwards, the loop doesn't run and the new count is simply
    // kept.
    const std::int64_t start = std::max<std::int64_t>(previous, std::int64_t{sequence} - 4);
    for (std::int64_t i = start; i < sequence; ++i) {
        const std::int32_t event = ring[static_cast<std::size_t>(i & 3)];
        if (std::find(wanted.begin(), wanted.end(), event) != wanted.end()) return true;
    }
    return false;
}

}  // namespace brov::bots
