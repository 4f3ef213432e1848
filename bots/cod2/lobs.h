#pragma once
// The CoD2 bots' offhand grenade lobs: whether a bot that sees an enemy at
// middle range lobs a grenade at it this tick, the throw angles found by
// flying the grenade through the level (the bots' `lob_probe` over the
// CoD2 records, friendly-fire check included), which also answers the
// brain's own throws. A lob under way lives in the hook tables' lob memory
// and reaches the brain adapter as the tick's `look_override`; the adapter
// releases or gives it up. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/text.h"
#include "bots/cod2/state.h"
#include "bots/host_state.h"
#include "bots/lob_search.h"
#include "bots/record.h"
#include "game/cod2/pmove.h"
#include "game/cod2/records.h"
#include "game/cod2/weapon_records.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::bots::cod2 {

// What the lobs read of the CoD2 game in one tick: the client records by
// slot (an empty optional a slot not in use), the level's weapon records,
// its cvars and its collision world. A missing part answers no lob.
struct Cod2LobGame {
    std::span<const std::optional<game::cod2::Cod2ClientRecord>> clients;
    const game::cod2::Cod2WeaponRecords* weapons = nullptr;
    const CvarStore* cvars = nullptr;
    const world::CollisionWorld* world = nullptr;
};

// `pick_grenade_weapon_cod2`: of the weapon indexes `first` to `last`
// (both included), the first the client holds (its bit in the 128-bit held
// mask) whose record is a grenade and whose two ammunition counts add up to
// more than 0. None when no index qualifies; a search resumes from the
// index after the one it found.
std::optional<std::uint8_t> pick_grenade_weapon_cod2(std::uint32_t first, std::uint32_t last,
                                                     const game::cod2::Cod2WeaponState& held,
                                                     const game::cod2::Cod2WeaponRecords& weapons);

// `lob_aim_point`: the point on the line from `own` to `enemy` at
// max(0, min(d − 150, max(d / 3, 250))) units from `own`, d being their
// distance; `own` itself when the two coincide.
math::Vec3 lob_aim_point(const math::Vec3& own, const math::Vec3& enemy);

// The objective record as the lob trigger reads it: a fixed point, or two
// flags that decide outright (the first yes, the second no), or a list of
// points with a current index.
struct LobObjective {
    bool fixed = false;
    std::optional<math::Vec3> fixed_point;
    bool decides_yes = false;
    bool decides_no = false;
    std::vector<math::Vec3> points;
    std::uint64_t index = 0;
    bool operator==(const LobObjective&) const = default;
};

// The record the bot's objective inputs carry, none without one: a zone
// list gives its zones' points at its rank, a list form its points from the
// first, a carrier form the objective zone's point as its fixed point; any
// other form has no point.
std::optional<LobObjective> lob_objective_of(const BotView& view);

// `objective_within_800`: whether the record's point lies within 800 units
// of `own` (squared distance below 640000). Point kind 1 uses the fixed
// point (no point when it is unset); otherwise the first flag says yes and
// the second no before the list is read, and the list gives its entry at
// the index modulo its length (no point when it is empty).
bool objective_within_800(const LobObjective& objective, const math::Vec3& own);

// The bot's retreat stage from its retreat record: 0 without a record or a
// retreat, else 1 for a fallback retreat, 4 for a priority one and 2 for any other mode. The
// record keeps no countdown, so the counting stage (3) never arises.
std::uint8_t retreat_stage_cod2(const BotRecord* record);

// `lob_probe_cod2`: the throw of the bot in `slot` with the grenade
// `weapon` toward `aim`, or no plan: for a slot not in use or a weapon
// without a record; when "scr_friendlyfire" (read leniently, missing as 0)
// is on and the bot is on team 1 or 2, for any other client in the game on
// its team standing nearer the aim point than the explosion radius; or when
// the search finds none. The throw leaves from the bot's eye (its origin
// raised by its view height) and must spare its origin. `teams` holds the
// tick's team code per slot (0 past its end).
LobPlan lob_probe_cod2(const Cod2LobGame& game, std::uint64_t slot, std::uint64_t weapon,
                       const math::Vec3& aim, std::span<const std::int32_t> teams);

// `plan_grenade_lob_cod2`, the "goal/pre route" step of the bot in `slot`
// with its inputs `view`: notes the retreat stage; a bot not in play loses
// its lob; a lob under way goes on; else a bot in use that sees an enemy
// 400 to under 1500 units away, throws nothing of its own, stands on the
// ground with the movement flag clear and is not linked starts one, when it
// newly retreats (stage 1 or 2) or its objective lies within 800 units,
// with its first grenade that has ammunition, toward `lob_aim_point`, when
// the probe finds a throw. A lob going on or just started clears the
// inputs' grenade flag and becomes the tick's `look_override`; in every
// other case the override is made inactive.
void plan_grenade_lob_cod2(BotHostState<Cod2BotHostState>& state, const Cod2LobGame& game, std::uint64_t slot,
                           BotView& view, std::span<const std::int32_t> teams);

}  // namespace brov::bots::cod2
