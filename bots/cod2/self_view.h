#pragma once
// The CoD2 bots' per-tick self view: one bot's `nav::BotSelfView` filled
// from its client record, its game state, the level's weapon table and
// missiles, and the bots' world; and the CoD2 entry of the projectile
// search.

#include <cstdint>
#include <optional>
#include <span>

#include "base/text.h"
#include "bots/self_view.h"
#include "game/cod2/missile_record.h"
#include "game/cod2/pmove.h"
#include "game/cod2/records.h"
#include "math/vec3.h"
#include "nav/level_source.h"

namespace brov::bots::cod2 {

// What the builders read of the CoD2 host, by client number; an empty
// optional is a free slot.
struct Cod2SelfViewHost {
    std::span<const std::optional<game::cod2::Cod2ClientRecord>> clients;
    std::span<const bots::BotGameState> game;
    const game::cod2::Cod2WeaponLookup* weapons = nullptr;
    std::span<const game::cod2::Cod2Missile> missiles;
    const CvarStore* cvars = nullptr;
    // The level's navigation source; its world is the one projectiles are
    // seen through (none: only the bot's own are seen).
    const nav::LevelNavSource* level = nullptr;
};

// The no-view record (target tag 2) for a free or out-of-range slot.
bots::BotSelfView build_bot_self_view_cod2(const bots::BotSelfViewWorld& world, const Cod2SelfViewHost& host,
                                           std::uint64_t client, const bots::BotTargetRecord& target);

// The nearest visible live explosive for the bot in `client`'s slot, from
// its origin, its eye (origin plus view height) and view yaw; none for a
// slot past the client count or not in play.
std::optional<math::Vec3> cod2_seen_entry_point(const Cod2SelfViewHost& host, std::uint64_t client);

}  // namespace brov::bots::cod2
