#pragma once
// The grenade lob search of the bots: twenty throw elevations, lowest
// first, each flown by the game's own flight, the burst nearest the aim
// point winning. Every game runs this one search; what tells them apart is
// the flight each hands it (`search_lob`). Beside it the flight of the CoD2
// bots, which the CoD4 bots' lob probe runs unchanged: each grenade flown
// through the collision world in 50 ms steps until it hits something or its
// fuse runs out. It reads nothing but the world and the throw it is given,
// so either game can hand it its own grenade's values. Beside that the
// probe both games run in front of that flight (`lob_probe`), reading the
// game through a small per-game policy (`LobGame`): the friendly-fire check
// that keeps a lob off a live teammate, and the throw made from a thrower's
// eye and a grenade's weapon values. Any thread; the world is only read.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/text.h"
#include "bots/record.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::bots {

// One throw as the search flies it: where the grenade leaves (the eye), the
// thrower's own position (its origin, which the blast must spare), the
// weapon's projectile and upward speeds (units/s), its fuse (ms) and its
// explosion radius.
struct LobThrow {
    math::Vec3 start{};
    math::Vec3 own{};
    float speed = 0.0f;
    float up_speed = 0.0f;
    std::int32_t fuse_ms = 0;
    float explosion_radius = 0.0f;
    bool operator==(const LobThrow&) const = default;
};

// The elevations tried, lowest first: −10 to 85 degrees in steps of 5.
inline constexpr int LOB_ELEVATION_COUNT = 20;
inline constexpr float LOB_LOWEST_ELEVATION = -10.0f;
inline constexpr float LOB_ELEVATION_STEP = 5.0f;
// A landing counts when it lies nearer the aim point than this.
inline constexpr float LOB_LANDING_REACH = 150.0f;

// One elevation's throw as a game flies it: the pitch a plan aims it at
// and where the grenade bursts.
struct LobTry {
    float pitch = 0.0f;
    math::Vec3 burst{};
};

// The throw at `elevation` degrees (up positive), or none for one the
// game's rules leave out.
using LobFlight = std::function<std::optional<LobTry>(float elevation)>;

// A last test of a throw that would win so far, by its pitch; an empty one
// takes every such throw. Games whose test is costly run it only here.
using LobConfirm = std::function<bool(float pitch)>;

// `search_lob`: of the twenty elevations from −10 to 85 degrees, the throw
// whose burst lies nearest `aim`, below 150 units, that `confirm` takes;
// the lower elevation on equal distances. The plan aims at the try's pitch
// and at `yaw`; none when no throw qualifies.
LobPlan search_lob(const math::Vec3& aim, float yaw, const LobFlight& fly, const LobConfirm& confirm = {});

// A grenade's weapon values as its weapon file gives them: projectile and
// upward speed (units/s), fuse (ms) and explosion radius.
struct LobGrenade {
    std::int32_t speed = 0;
    std::int32_t up_speed = 0;
    std::int32_t fuse_ms = 0;
    std::int32_t explosion_radius = 0;
    bool operator==(const LobGrenade&) const = default;
};

// The throw of `grenade` by a thrower standing at `origin` with its eye
// `view_height` above it (x and y unchanged): it leaves from the eye and
// must spare the origin.
LobThrow lob_throw_from_eye(const math::Vec3& origin, float view_height, const LobGrenade& grenade);

// Whether friendly fire is on for the lobs: any of the cvars `names`, read
// with `parse_int_lenient` (a missing cvar, or no cvar set at all, as 0), is
// not 0.
bool lob_friendly_fire_on(const CvarStore* cvars, std::span<const std::string_view> names);

// A client's origin when it counts as a live player; none otherwise (no
// such client, dead or not playing).
using LiveOrigin = std::function<std::optional<math::Vec3>(std::uint64_t slot)>;

// `teammate_near_point`: whether a live teammate of the bot in `self`
// stands strictly nearer `point` than `radius`. Never for a bot outside the
// team list `teams` or whose team code there is not 1 or 2; the teammates
// are the other slots of the list, from 0 up, with the bot's code, whose
// `live_origin` gives an origin.
bool teammate_near_point(std::uint64_t self, std::span<const std::int32_t> teams, const math::Vec3& point,
                         float radius, const LiveOrigin& live_origin);

// The straight distance between two points, as the lobs measure every
// reach and radius.
float lob_distance(const math::Vec3& a, const math::Vec3& b);

// Where a grenade thrown at `elevation` degrees (up positive) along `yaw`
// degrees comes down: each 50 ms step moves it by its velocity (less 1 unit
// of fall) and slows its climb by 40; the first step whose point line meets
// the world ends it at the hit point, else it ends where it is once the
// fuse has run (at the start with no fuse left).
math::Vec3 lob_landing_cod2(const world::CollisionWorld& world, const LobThrow& lob, float elevation,
                            float yaw);

// `search_lob_cod2`: `search_lob` toward `aim` with the flight of
// `lob_landing_cod2`, leaving out landings within the explosion radius of
// the thrower. The plan's pitch is minus the elevation and its yaw the
// direction from the start to the aim point. A grenade without a fuse bursts in the hand: pitch 10 when
// the start lies outside the radius of the thrower and within 150 of the
// aim point, else no plan.
LobPlan search_lob_cod2(const world::CollisionWorld& world, const LobThrow& lob, const math::Vec3& aim);

// The thrower as a lob reads it: its origin and its eye's height above it.
struct LobThrower {
    math::Vec3 origin{};
    float view_height = 0.0f;
};

// What the lob probe reads of a game, answered by each game's bots over
// that game's own records. Every answer is read only; the probe asks in no
// fixed order and may stop at the first that rules the throw out.
class LobGame {
  public:
    virtual ~LobGame() = default;
    // The thrower in `slot`; none for a slot without a player.
    virtual std::optional<LobThrower> thrower(std::uint64_t slot) const = 0;
    // The weapon values of the grenade `weapon` as the bot in `slot`
    // names it; none when that names no weapon record.
    virtual std::optional<LobGrenade> grenade(std::uint64_t slot, std::uint64_t weapon) const = 0;
    // Whether the game's friendly-fire setting spares teammates a blast.
    virtual bool friendly_fire() const = 0;
    // A client's origin while it counts as a live player; none otherwise.
    virtual std::optional<math::Vec3> live_origin(std::uint64_t slot) const = 0;
    // The world the grenade flies through; none without one.
    virtual const world::CollisionWorld* collision() const = 0;
};

// `lob_probe`: the throw of the bot in `slot` with `weapon` toward `aim`,
// or no plan: without its thrower or the grenade's values; when friendly
// fire is on and `teammate_near_point` finds a teammate of `teams` within
// the grenade's explosion radius of the aim point; without a world; or when
// `search_lob_cod2` finds no throw from the thrower's eye that spares its
// origin.
LobPlan lob_probe(const LobGame& game, std::uint64_t slot, std::uint64_t weapon, const math::Vec3& aim,
                  std::span<const std::int32_t> teams);

}  // namespace brov::bots
