#pragma once
// The CoD2 bots' mounted guns and weapon pickups, run once per bot and tick
// before its think. A bot that sees an enemy walks to a free turret whose
// arc covers the enemy, mounts it with the use key, swings it toward the
// nearest enemy in its arc and fires, and leaves it after four seconds
// without a target. A bot without a proper weapon walks to a weapon lying
// nearby and takes it with the use key, giving an item up after six
// seconds and leaving it alone for twenty. The hook leaves its decisions as
// the scripted goal point of the bot's view (for the goal choice) and as
// the tick's turret and pickup request (for the brain adapter); the per-bot
// memories in the bot host state carry claims and choices across ticks.
// Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "bots/cod2/state.h"
#include "bots/host_state.h"
#include "bots/record.h"
#include "game/cod2/records.h"
#include "game/cod2/weapon_records.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::bots::cod2 {

// The contents the reach, floor and sweep traces stop at, and those of
// items lying in the world.
inline constexpr std::uint32_t COD2_BOT_REACH_MASK = 0x2810011u;
inline constexpr std::uint32_t COD2_BOT_ITEM_CONTENTS = 0x200000u;

// What the hook reads of a loaded level: the client records by slot (an
// empty optional a slot not in use), the collision world (none: no trace
// passes), the level time, the level's entities with their area index
// (none: no items) and its weapon records (none: no weapon is pickable).
struct Cod2UseGame {
    std::span<const std::optional<game::cod2::Cod2ClientRecord>> clients;
    const world::CollisionWorld* world = nullptr;
    std::int32_t level_time = 0;
    const game::level::LevelState* level = nullptr;
    const game::cod2::Cod2WeaponRecords* weapons = nullptr;
};

// A weapon a bot walks to: a bullet weapon that is not a pistol and has no
// offhand class. False for an index without a record.
bool pickable_weapon_cod2(const game::cod2::Cod2WeaponRecords& weapons, std::int64_t index);

// (pitch, yaw) in degrees from `from` toward `to`: pitch = −atan2(dz,
// horizontal distance), clamped to [−80, 80]; yaw = atan2(dy, dx).
std::array<float, 2> aim_angles_to(const math::Vec3& from, const math::Vec3& to);

// The turrets the bots other than `slot` have claimed, in slot order.
std::vector<game::entity::EntityHandle> claimed_turrets_cod2(
    const std::map<std::uint64_t, Cod2TurretMemory>& memory, std::uint64_t slot);

// The client a gunner at `eye` on `turret` shoots at and the point aimed at
// (two thirds of its view height up). Among the other clients in play (move
// type 0 or 1) that are enemies of `bot` (everyone in "dm", and whenever the
// bot's team is neither 1 nor 2; else a client of the other of the two
// teams, one past `teams` never), those less than 1500 units from the eye
// whose bearing from the turret lies within its arc, nearest first (equal
// distances in slot order), the first with a clear line from the eye. None
// without one.
using Cod2TurretTarget = TurretTarget;
std::optional<Cod2TurretTarget> turret_target_cod2(
    const BotTurret& turret, const math::Vec3& eye, std::uint64_t bot,
    std::span<const std::optional<game::cod2::Cod2ClientRecord>> clients, std::span<const std::int32_t> teams,
    bool dm, const world::CollisionWorld& world);

// The turret the bot of `slot` goes to for the enemy its view sees: of the
// turrets neither occupied nor claimed by another bot whose arc covers the
// enemy from more than 250 units and whose stand spot (40 units behind the
// gun along its yaw) has a floor within the bot's reach (320 units across,
// 40 in height, a clear player box sweep), the one whose floor point lies
// nearest the bot horizontally, the earlier on a tie. None without a seen
// enemy or a world.
std::optional<game::entity::EntityHandle> choose_turret_cod2(const Cod2HookTables& hooks,
                                                             const Cod2UseGame& game, std::uint64_t slot,
                                                             const BotView& view,
                                                             std::span<const BotTurret> turrets);

// A weapon lying near a bot: the item entity and the centre of its bounds.
struct Cod2PickupCandidate {
    game::entity::EntityHandle item;
    math::Vec3 centre{};
    bool operator==(const Cod2PickupCandidate&) const = default;
};

// The live items of a pickable weapon of the level whose bounds meet the box
// 600 units around `point` across and 128 up and down, with their centres
// less than 600 units from it, in the area walk's order.
std::vector<Cod2PickupCandidate> nearby_entities_cod2(const Cod2UseGame& game, const math::Vec3& point);

// Each row's pick-up spot offer: the pickable weapons lying near the bot
// (`nearby_entities_cod2` at its origin, by their centres); CoD2 players
// regain health by themselves, so no health item is offered.
void deal_pickup_offers_cod2(const Cod2UseGame& game, std::span<BotViewRow> rows);

// The items the bots other than `slot` have chosen, in slot order.
std::vector<game::entity::EntityHandle> claimed_pickups_cod2(
    const std::map<std::uint64_t, Cod2PickupMemory>& memory, std::uint64_t slot);

// Of `candidates`, neither tried nor claimed, those whose centre lies less
// than 64 units above or below `bot_height` and to which a player box sweeps
// clear from `bot` (at the bot's height): the nearest to `bot`, the earlier
// on a tie.
std::optional<Cod2PickupCandidate> choose_pickup_cod2(std::span<const Cod2PickupCandidate> candidates,
                                                      std::span<const Cod2TriedPickup> tried,
                                                      std::span<const game::entity::EntityHandle> claimed,
                                                      float bot_height, const world::CollisionWorld& world,
                                                      const math::Vec3& bot);

// The hook for the bot of `slot`: its turret and pickup memories brought up
// to date, the scripted goal point of `view` set (its route flag cleared)
// when the bot walks to a turret or an item, and the state's request
// written for this bot. `teams` is the tick's team code per client slot.
// The bot looks for a pickup only while it is in play, stands on the
// ground, is not linked, sees no enemy, may shoot and has no pickable
// weapon with ammunition among the view's usable weapons; near the item it
// turns to it holding its first pickable weapon, so that the pickup
// replaces that one.
void bot_turrets_and_pickups_cod2(BotHostState<Cod2BotHostState>& state, const Cod2UseGame& game,
                                  std::uint64_t slot, BotView& view, std::span<const std::int32_t> teams);

// Where the bot of `slot` is headed by its memories, for the goal choice of
// the next tick, which runs before this hook: the stand spot of a claimed
// turret it has not mounted (while the turret is among `hooks.turrets`),
// else the centre of a chosen item; none otherwise.
std::optional<math::Vec3> remembered_use_goal_cod2(const Cod2HookTables& hooks, std::uint64_t slot);

// Whether a suicide the bot of `slot` asked for goes out: not while this
// tick's request is the bot's own and its pickup memory holds a chosen
// item.
bool bot_may_suicide_cod2(const Cod2HookTables& hooks, std::uint64_t slot);

}  // namespace brov::bots::cod2
