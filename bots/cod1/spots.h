#pragma once
// The geometry of the CoD1/UO bots' clear shots and grenade throws: whether
// a teammate's box stands in a line of fire and where nearby the bot could
// shoot past its teammates, and at which pitch and yaw a grenade bursts
// near a target without hurting the thrower or a protected teammate. The
// throws are checked along the game's own grenade flight, run on a scratch
// grenade that never enters the level's entity table or missile list.
// Neither service writes game state. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bots/cod1/player_boxes.h"
#include "bots/driver_memory.h"
#include "bots/record.h"
#include "game/cod1/missile_flight.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::cod1 {
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::bots::cod1 {

class BotWorld;

// Whether a teammate box, padded by 8, crosses the line of fire from `eye`
// to `target`. A teammate in the same vehicle as the bot (`own_vehicle`)
// never blocks.
bool line_of_fire_blocked(std::span<const PlayerBox> teammates, const std::optional<std::uint32_t>& own_vehicle,
                          const math::Vec3& eye, const math::Vec3& target);

// The remembered spot again when it is less than 3000 ms old, more than 16
// units across from the bot's origin, and the bot's eye moved there (by
// `eye_offset`) has a clear line of fire and a clear point trace to
// `target`.
std::optional<math::Vec3> reuse_clear_shot_spot(const std::optional<bots::SpotMemoryEntry>& remembered,
                                                std::int32_t now, const math::Vec3& origin,
                                                const math::Vec3& eye_offset, std::span<const PlayerBox> teammates,
                                                const std::optional<std::uint32_t>& own_vehicle,
                                                const math::Vec3& target, const world::CollisionWorld& world);

// A teammate a throw must spare: where it stands and how it moves.
struct ProtectedMate {
    math::Vec3 origin{};
    math::Vec3 velocity{};
};

// Everything a grenade plan reads, gathered once per plan. Times are
// milliseconds: `fuse` the weapon's fuse, `burst` when the planner expects
// the burst and `watch` from when the flight must keep clear of the thrower
// and the protected teammates.
struct LobScene {
    const world::CollisionWorld* world = nullptr;
    math::Vec3 eye{};
    math::Vec3 thrower_velocity{};
    math::Vec3 thrower_mins{};
    math::Vec3 thrower_maxs{};
    // The thrower's entity, which its own grenade passes through.
    std::optional<game::entity::EntityHandle> thrower;
    // Every other in-play player's box, already grown by 24.
    std::vector<PlayerBox> obstacles;
    std::vector<ProtectedMate> protected_mates;
    // The clients as the flight sees them.
    std::vector<game::cod1::MissileClient> clients;
    std::uint8_t weapon = 0;
    // The weapon's explosion kind: a smoke grenade ends its flight in water.
    std::uint32_t explosion_kind = 0;
    // The byte that picks the launch velocity's normalisation.
    std::uint8_t launch_mode = 0;
    float explosion_radius = 0.0f;
    float projectile_speed = 0.0f;
    float projectile_speed_up = 0.0f;
    std::int32_t fuse = 0;
    std::int32_t burst = 0;
    std::int32_t watch = 0;
    // The level time the flight starts at.
    std::int32_t now = 0;
    // The level's missile variants, copied into the scratch grenade.
    std::uint8_t variant_a = 0;
    std::uint8_t variant_b = 0;
};

// The fuse, burst and watch times of a weapon: the fuse in milliseconds
// (saturating, NaN 0); a cook-off grenade bursts 1250 ms and is watched
// from 2250 ms before its fuse ends.
void set_lob_fuse(LobScene& scene, float fuse_seconds, bool cook_off_hold);

// The scratch grenade's positions after each 50 ms step from the eye with
// `throw_velocity` (sample k at (k + 1) × 50 ms), until the fuse has run or
// the flight ends.
std::vector<math::Vec3> simulate_grenade_flight(const LobScene& scene, const math::Vec3& throw_velocity);

// One throw at `pitch` and `yaw` (degrees): where it is at the expected
// burst, and whether every watched sample keeps clear of the thrower's box
// and of each protected teammate. A flight too short to reach the burst is
// not safe.
struct ThrowOutcome {
    math::Vec3 burst{};
    bool safe = false;
};
ThrowOutcome simulate_throw(const LobScene& scene, float pitch, float yaw);

// `search_lob` toward `target` with the CoD1 flight: the throw that bursts
// nearest `target` (below 150 units) of the twenty pitches from 10 down to
// −85 whose arc reaches the target's height within 250 units of its
// distance, clears the other players, and stays safe two degrees either
// side. None without a world or with a protected teammate (now, in 1 s or
// in 2 s) within the blast radius of the target.
bots::LobPlan plan_lob(const LobScene& scene, const math::Vec3& target);

// The grenade plan of the bot in `slot` with weapon `weapon` toward
// `target`: none when the slot holds no player, the weapon has no entry or
// no level runs. "scr_friendlyfire" decides whether teammates are spared.
// A slot past the client table is an internal error.
bots::LobPlan plan_grenade_lob_cod1(BotWorld& world, std::uint64_t slot, std::uint64_t weapon,
                                    const math::Vec3& target, std::span<const std::int32_t> team_table);

// Whether a teammate of the bot in `slot` stands in its line of fire to
// `target`, and, when one does and `search` is set, a clear-shot spot: the
// remembered one while it holds, else the first nearby graph node from
// which the line of fire and a point trace are clear. Not blocked for a bot
// on no team or a slot without a player; a slot past the client table is
// an internal error.
bots::ClearShotSpot survey_bot_spots(BotWorld& world, std::uint64_t slot, const math::Vec3& target,
                                     std::span<const std::int32_t> team_table,
                                     const std::optional<bots::SpotMemoryEntry>& remembered, bool search);

}  // namespace brov::bots::cod1
