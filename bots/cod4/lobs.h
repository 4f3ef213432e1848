#pragma once
// The CoD4 bots' grenade lobs: the "probes/lob" answer for a bot that wants
// to lob at a point. The grenade is the bot's weapon-list entry at its
// grenade slot; no lob is planned when friendly fire is on and a live
// teammate stands in the blast, otherwise the throw angles come from the
// bots' lob probe (`lob_probe`) flown through the bots' collision world.
// Main thread only, inside the bot tick.

#include <cstdint>
#include <span>

#include "bots/cod4/state.h"
#include "bots/record.h"
#include "game/script/load.h"
#include "math/vec3.h"

namespace brov::bots::cod4 {

// `lob_probe_cod4`: the throw of the bot in `slot` toward `point` with the
// grenade at `grenade_slot` (1-based) of its `weapon_lists` entry, or no
// plan: without `level`, the bot's `ClientView` or weapon list; for a slot
// of 0 or past the list, or a weapon index there of 0 or past the level's
// weapon cache; when friendly fire is on ("scr_team_fftype", or while that
// reads 0 "scr_friendlyfire", each read leniently, missing as 0) and
// `teammate_near_point_cod4` finds a teammate within the weapon's explosion
// radius; without the collision handles; or when the search finds no throw.
// The throw leaves from the bot's eye (its origin raised by
// `viewHeightCurrent`) with the weapon cache's projectile and upward speeds,
// fuse and explosion radius, and must spare the bot's origin. `teams` is
// the tick's team list.
LobPlan lob_probe_cod4(const Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                       std::uint8_t grenade_slot, const math::Vec3& point,
                       std::span<const std::int32_t> teams);

// `teammate_near_point` over the CoD4 clients: a teammate counts when it
// has a `ClientView` and is alive (`pm_type` at most 1, `otherFlags` bit
// value 4, its game client not marked dead).
bool teammate_near_point_cod4(const Cod4BotHostState& part, game::script::Level* level, std::uint64_t slot,
                              std::span<const std::int32_t> teams, const math::Vec3& point, float radius);

}  // namespace brov::bots::cod4
