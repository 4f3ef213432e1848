#pragma once
// A CoD4 bot's mounted guns and grenade throw-back, decided once per bot and
// tick before its probes. A bot on a turret swings it toward the nearest
// visible enemy in its arc and fires once on target, and leaves it when a
// threat comes from outside the arc or nothing has been in it for three
// seconds. A bot off a turret sets out for a free turret whose arc covers
// the enemy it sees (or one a teammate saw lately), straight when it is near
// on the same floor, by route when it is quiet and the gun stands on another
// floor, and presses use once the game offers the turret. With nothing to do
// with turrets, a live grenade under the use cursor with enough fuse left is
// picked up and thrown back above the thrower. The decision is the tick's
// one-shot use override, which the usercmd assembly turns into buttons and
// angles; the tables that carry plans, sightings, claims and looks across
// ticks are level tables of the CoD4 bot host state. Main thread only.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "bots/cod4/adapter.h"
#include "bots/record.h"
#include "bots/sight.h"
#include "bots/turret.h"
#include "game/entity/table.h"
#include "math/vec3.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::bots::cod4 {

// What the one-shot control override does with the buttons: the use key
// (held with `a` 1), the turret's (`a` fire and `b` use, all other buttons
// dropped, the view on `aim`), no button change, or no override at all.
enum class UseModeCod4 : std::uint8_t { Walk = 0, Turret = 1, None = 2, NoCommand = 255 };

// The one-shot control override of the bots' turret use, for the bot in
// `slot`; an `offhand_action` other than 2 presses frag that many times over
// with the view on `offhand`. Angles are (pitch, yaw) degrees.
struct UseCommandCod4 {
    std::uint64_t slot = 0;
    UseModeCod4 mode = UseModeCod4::NoCommand;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::array<float, 2> aim{};
    std::array<float, 2> offhand{};
    std::uint8_t offhand_action = 0;
    bool operator==(const UseCommandCod4&) const = default;
};

inline constexpr std::uint8_t OFFHAND_RELEASE = 0;
inline constexpr std::uint8_t OFFHAND_PICK_UP = 1;
inline constexpr std::uint8_t OFFHAND_NONE = 2;

// A bot's way to a turret or its time on one. Times are bot-clock
// milliseconds; the stand spot is the ground found behind the gun.
struct TurretPlan {
    bool active = false;
    game::entity::EntityHandle turret;
    std::int32_t start_time = 0;
    std::int32_t last_target_time = 0;
    math::Vec3 stand_spot{};
    bool use_toggle = false;
    bool mounted = false;
    bool by_route = false;
    bool operator==(const TurretPlan&) const = default;
};

// A turret and a team code.
struct TurretTeamKey {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    std::int32_t team = 0;
    auto operator<=>(const TurretTeamKey&) const = default;
};
TurretTeamKey turret_team_key(game::entity::EntityHandle turret, std::int32_t team);

// The throw-back look a bot holds: (pitch, yaw) degrees and ticks left.
struct ThrowbackLook {
    float pitch = 0.0f;
    float yaw = 0.0f;
    std::uint8_t ticks = 0;
    bool operator==(const ThrowbackLook&) const = default;
};

// The turret and throw-back tables of the CoD4 bot host state. The turret
// rows and the use override live one tick; the rest lives one level, and
// the per-bot entries go when the bot leaves.
struct Cod4GunTables {
    std::vector<BotTurret> turret_table;
    std::map<std::uint64_t, TurretPlan> turret_plans;
    // Bot to the time it last saw an enemy.
    std::map<std::uint64_t, std::int32_t> last_enemy_seen;
    // To the time a bot of the team saw an enemy inside the turret's arc and
    // more than 250 units from it.
    std::map<TurretTeamKey, std::int32_t> turret_coverage;
    // Bot to the time it last pressed use to leave a turret.
    std::map<std::uint64_t, std::int32_t> last_turret_leave;
    // To the time a bot of the team left the turret idle or set out for it
    // by route.
    std::map<TurretTeamKey, std::int32_t> turret_claims;
    std::map<std::uint64_t, ThrowbackLook> throwback_looks;
    UseCommandCod4 use_command;
};

// Forgets the per-bot entries of `slot`.
void purge_gun_bot_cod4(Cod4GunTables& tables, std::uint64_t slot);

// What the turret use reads of the tick beyond its tables: the client views,
// the game's dead flags and projectiles (none: nobody dead, no grenades),
// the bots' collision world (none: no trace passes, no target is seen), the
// graph (none: no spot has a node), the sight blockers with their trace,
// the bot clock and the switches.
struct GunGameCod4 {
    const ClientViews* views = nullptr;
    const Cod4AdapterGame* game = nullptr;
    const world::CollisionWorld* world = nullptr;
    const nav::NavGraph* graph = nullptr;
    std::span<const SightBlocker> blockers;
    BlockerTrace blocker_trace;
    std::int32_t now = 0;
    bool gametype_is_dm = false;
    bool bots_may_shoot = false;
    bool throwback_enabled = true;
};

// The decision of the bot in `bot` for this tick, written as the tables'
// `use_command`; `inputs` is its sense record (its origin, the seen enemy,
// the attacker note) whose move target and route goal are set while it
// walks to a turret. `teams` holds the clients' team codes by slot. The
// turret rows are held aside during the call and put back.
void bot_turret_cod4(Cod4GunTables& tables, const GunGameCod4& game, std::uint64_t bot, BotView& inputs,
                     std::span<const std::int32_t> teams);

// The stand spot of the bot's active plan by route that is not mounted yet,
// the goal its route walks to; none otherwise.
std::optional<math::Vec3> turret_goal_cod4(const Cod4GunTables& tables, std::uint64_t bot);

// The target of a gunner at `eye` on `turret`: the other clients of
// `views` in play (`pm_type` at most 1, a player, not dead), hostile to the
// bot, aimed at two thirds of their view height, the first visible by
// `los_check_cod4` of the nearest within 1500 units in the arc.
std::optional<TurretTarget> first_visible_candidate_cod4(const BotTurret& turret, const math::Vec3& eye,
                                                         const GunGameCod4& game, std::uint64_t bot,
                                                         std::span<const std::int32_t> teams);

// Whether a turret suits the bot's fight: with a seen enemy (`enemy`), the
// enemy lies in the arc more than 250 units from the gun; without one, the
// bot's team marked the turret's arc less than 8001 ms ago.
bool bot_gun_bearing_cod4(const Cod4GunTables& tables, const BotTurret& turret,
                          const std::optional<math::Vec3>& enemy, std::int32_t team, std::int32_t now);

// How the bot at `origin` may reach a turret: its ground spot (the floor
// found under the spot 48 units behind the gun), the horizontal distance to
// it, and whether it is reached by route rather than straight.
struct GunReach {
    math::Vec3 ground{};
    float distance = 0.0f;
    bool by_route = false;
};
// Straight when the ground lies within 400 units across and 40 in height
// and a player box passes to it; by route, when the bot sees no enemy and is
// quiet, within 800 across and more than 40 in height, unless the team
// claimed the turret less than 180000 ms ago, when no teammate is nearer to
// the ground and it has a graph node; none otherwise, or without a floor.
std::optional<GunReach> bot_gun_probe_cod4(const Cod4GunTables& tables, const GunGameCod4& game,
                                           const BotTurret& turret, std::uint64_t bot,
                                           const math::Vec3& origin, bool enemy_seen, bool quiet,
                                           std::span<const std::int32_t> teams);

// Whether the graph's nearest node to `point` lies within 48 units across
// and 18 in height; false without a graph or a node.
bool nav_node_at(const nav::NavGraph* graph, const math::Vec3& point);

// Whether no other client of the bot's team code with a view is strictly
// nearer (3D) to `point` than the bot; true with no team codes, false
// without the bot's view.
bool closest_of_team(const ClientViews& views, std::uint64_t bot, std::span<const std::int32_t> teams,
                     const math::Vec3& point);

// Whether a grenade's source counts as hostile to the bot: not without a
// source or when it is the bot; always when either lies past `teams`;
// otherwise when their codes differ or the bot's code is neither 1 nor 2.
bool is_hostile_source(std::optional<std::uint64_t> source, std::uint64_t bot,
                       std::span<const std::int32_t> teams);

// The turrets of the active plans of the bots other than `bot`, in slot
// order.
std::vector<game::entity::EntityHandle> claimed_turrets_cod4(const Cod4GunTables& tables, std::uint64_t bot);

}  // namespace brov::bots::cod4
