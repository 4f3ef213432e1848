#pragma once
// Mounted guns as the bots of CoD2 and CoD4 see them: one row per turret of
// the level, the arc and stand-spot geometry both games' turret use reads,
// and the gunner's choice of target among the hostile players in the arc.
// Pure functions over the rows; main thread only by their callers.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "game/entity/table.h"
#include "game/turret.h"
#include "math/vec3.h"

namespace brov::bots {

// One turret of the level as the bots see it: the client slot on it (none
// while free), the turret entity, its yaw arc (minimum and maximum, degrees
// relative to its yaw), its origin and its yaw (degrees).
struct BotTurret {
    std::optional<std::uint64_t> user;
    game::entity::EntityHandle entity;
    std::array<float, 2> arc{};
    math::Vec3 origin{};
    float yaw = 0.0f;
    bool operator==(const BotTurret&) const = default;
};

// The row of a turret record: its user unless the record is free, its yaw
// limits as the arc, and the yaw of `angles`.
BotTurret bot_turret_row(game::entity::EntityHandle entity, game::TurretUse in_use, std::uint64_t user,
                         const game::AngleLimits& yaw_limits, const math::Vec3& origin,
                         const math::Vec3& angles);

// Whether the bearing of `point` from the turret, less its yaw and wrapped
// into (−180, 180], lies within the arc, both ends included.
bool turret_arc_covers(const BotTurret& turret, const math::Vec3& point);

// Where a gunner stands: `back` units behind the turret's origin along its
// yaw, at the origin's height.
math::Vec3 turret_stand_spot(const BotTurret& turret, float back);

// The row of `handle`; null when none is listed.
const BotTurret* turret_by_handle(std::span<const BotTurret> turrets, game::entity::EntityHandle handle);

// A player the gunner may shoot at and the point aimed at.
struct TurretTarget {
    std::uint64_t slot = 0;
    math::Vec3 point{};
    bool operator==(const TurretTarget&) const = default;
};

// Whether the gunner in `bot` counts `candidate` as an enemy: everyone in
// "dm" and whenever the bot's team (of `teams`, 0 past it) is neither 1 nor
// 2; else only a client of the other of the two teams, one past `teams`
// never.
bool turret_target_hostile(std::uint64_t bot, std::uint64_t candidate, std::span<const std::int32_t> teams,
                           bool dm);

// Of `candidates` (players in play, hostile, each with the point aimed at),
// those less than 1500 units from `eye` whose point lies within the
// turret's arc, nearest first and on equal distances the lower slot: the
// first whose line from the eye `line_clear` passes. None without one.
std::optional<TurretTarget> first_visible_turret_target(
    const BotTurret& turret, const math::Vec3& eye, std::span<const TurretTarget> candidates,
    const std::function<bool(const math::Vec3&)>& line_clear);

// The share of a target's view height the gunner aims at.
inline constexpr float TURRET_TARGET_HEIGHT_SHARE = 0.6666667f;

}  // namespace brov::bots
