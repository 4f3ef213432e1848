#pragma once
// Which enemy a bot sees: the enemies in range and inside its view cone,
// the attacker who has just hurt it when he is visible, its current enemy
// unless someone visible is much nearer, else the nearest visible one. One
// generic pass with an instance per game, which differ in how they pick
// candidate players and in their line test; and the event test the CoD2
// and CoD4 hosts use to notice noisy player events.
//
// Everything here is pure over its inputs and reads the world only, so it
// runs on the frame thread or on the bots' workers alike.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "bots/record.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::bots {

// What a host hands the sight pass for one bot. `current_enemy` counts only
// with `track_current`, `attacker` only with `react_attacker`; the view
// angles are (pitch, yaw, roll) in degrees, the roll unread; a `view_cone`
// (full width, degrees) of 360 or more is no cone.
struct SightInputs {
    bool track_current = false;
    std::uint64_t current_enemy = 0;
    bool react_attacker = false;
    std::uint64_t attacker = 0;
    math::Vec3 origin{};
    math::Vec3 eye{};
    math::Vec3 view_angles{};
    float view_cone = 120.0f;
};

// A player the game's filter let through, with its eye point.
struct SightPlayer {
    std::uint64_t client = 0;
    math::Vec3 origin{};
    float view_height = 0.0f;
    math::Vec3 eye{};
    math::Vec3 velocity{};
};

// One kept candidate: squared 3-D distance between the origins, its eye,
// its client, its aim point (origin raised by two thirds of its view
// height) and its velocity.
struct SightCandidate {
    float dist_sq = 0.0f;
    math::Vec3 eye{};
    std::uint64_t target = 0;
    math::Vec3 aim_point{};
    math::Vec3 velocity{};
};

// The same-team rule: CoD1/UO skip only teammates (1 against 1, 2 against
// 2); CoD2/CoD4 outside "dm" also skip players without team 1 or 2, and in
// "dm" skip nobody.
enum class SameTeamRule : std::uint8_t { Cod1, Cod2Cod4, Deathmatch };

// Whether nothing blocks the bot's eye from the point.
using SightLineTest = std::function<bool(const math::Vec3& point)>;

// The generic pass over the filtered `players` (any order), the bot's own
// client `self` (never a candidate) and team, each client's team (a client
// beyond the table has team 0) and the game's line test.
Sighting sight_pass(const SightInputs& inputs, std::span<const SightPlayer> players, std::uint64_t self,
                    std::int32_t team, std::span<const std::int32_t> teams, SameTeamRule rule,
                    const SightLineTest& visible);

// A CoD1/UO client slot as the host reads it: in use and past connecting,
// playing (neither spectating nor in intermission), dead, and (UO only;
// false otherwise) driving a vehicle; `view_point` is the eye snapshots are
// culled from.
struct SightClientCod1 {
    std::uint64_t client = 0;
    bool connected = false;
    bool playing = false;
    bool dead = false;
    bool drives_vehicle = false;
    math::Vec3 origin{};
    float view_height = 0.0f;
    math::Vec3 view_point{};
    math::Vec3 velocity{};
};

// CoD1/UO: point traces from the bot's eye through `world`; without a world
// every point is visible.
Sighting sight_pass_cod1(const SightInputs& inputs, std::span<const SightClientCod1> clients,
                         std::uint64_t self, std::int32_t team, std::span<const std::int32_t> teams,
                         const world::CollisionWorld* world);

// A CoD2 or CoD4 candidate record: its player movement type, whether the
// entity holds a client in the game, whether the game client is dead.
struct SightClient {
    std::uint64_t client = 0;
    std::uint32_t pm_type = 0;
    bool in_game = false;
    bool dead = false;
    math::Vec3 origin{};
    float view_height = 0.0f;
    math::Vec3 velocity{};
};

// A smoke cloud of the CoD2 host: where and since when (level ms).
struct SmokeCloud {
    math::Vec3 position{};
    std::int32_t start_time = 0;
};

// An entity of the CoD4 host that blocks sight: its frame (origin and the
// three axes its box is given in) and its local box. Its hit shapes are
// traced through the host's `BlockerTrace`.
struct SightBlocker {
    std::uint32_t entity = 0;
    math::Vec3 origin{};
    std::array<math::Vec3, 3> axis{math::Vec3{1, 0, 0}, math::Vec3{0, 1, 0}, math::Vec3{0, 0, 1}};
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// Traces the segment against a blocker's hit shapes (content mask
// 0x2806831, fraction 1); whether anything was hit.
using BlockerTrace =
    std::function<bool(const SightBlocker& blocker, const math::Vec3& from, const math::Vec3& to)>;
inline constexpr std::uint32_t SIGHT_BLOCKER_MASK = 0x2806831u;

// The point trace from `eye` must pass, and no cloud aged 2 s to 35 s
// (level time) may have its centre, 48 units above its position, within
// 150 units of the segment.
bool los_check_cod2(const world::CollisionWorld& world, const math::Vec3& eye,
                    std::span<const SmokeCloud> smoke, std::int32_t level_time, const math::Vec3& point);

// The point trace between the points must pass, and no blocker whose box
// the segment enters at a parameter above 0 may be hit by it.
bool los_check_cod4(std::span<const SightBlocker> blockers, const BlockerTrace& trace,
                    const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to);

// The CoD2 instance: candidates are entities with a client and movement
// type 0 or 1, eyes at origin + view height, lines through `los_check_cod2`.
Sighting sight_pass_cod2(const SightInputs& inputs, std::span<const SightClient> clients, std::uint64_t self,
                         std::int32_t team, std::span<const std::int32_t> teams, bool deathmatch,
                         const world::CollisionWorld& world, std::span<const SmokeCloud> smoke,
                         std::int32_t level_time);

// The CoD4 instance: candidates of movement type 0 or 1, in the game and
// alive, eyes at origin + view height, lines through `los_check_cod4`.
Sighting sight_pass_cod4(const SightInputs& inputs, std::span<const SightClient> clients, std::uint64_t self,
                         std::int32_t team, std::span<const std::int32_t> teams, bool deathmatch,
                         const world::CollisionWorld& world, std::span<const SightBlocker> blockers,
                         const BlockerTrace& trace);

// Stores `sequence` as `key`'s value in `seen` and looks at the ring
// entries (index AND 3) from the previous value, but at most the last four,
// up to `sequence` − 1; whether one of them is in `wanted`. A first look at
// a key examines nothing.
bool recent_id_matches(std::unordered_map<std::uint64_t, std::int32_t>& seen, std::uint64_t key,
                       std::int32_t sequence, const std::array<std::int32_t, 4>& ring,
                       std::span<const std::int32_t> wanted);

}  // namespace brov::bots
