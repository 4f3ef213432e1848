#pragma once
// The bot state a CoD2 or CoD4 host keeps once bots are in use: the common
// state (the bot map lives in the administration's `records`), the game's
// own part, the administration and the settings last pushed into the bots.
// Beside it, the administration that both games run the same way over a
// `BotGameSide`: adding bots (one, at start-up, by addbot), the upkeep,
// removal and the push of changed settings. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/common_state.h"
#include "bots/console.h"
#include "bots/posts/posts_common.h"
#include "bots/settings.h"
#include "engine/reliable.h"

namespace brov::bots {

// What the console asks for and the upkeep keeps.
using BotAdminState = BotManager;

template <typename GamePart>
struct BotHostState {
    // The bot map is `admin.records`.
    BotAdminState admin;
    BotDriverMemory driver;
    TacticalMemory tactical;
    // Guard-post caches and post memories of the team deal; they name the
    // graph they were built on and empty themselves when it changes.
    posts::GuardPostState guard_posts;
    nav::BotNavState nav;
    GamePart game;
    // Whether settings were pushed yet; until then `admin.applied_*` mean
    // nothing.
    bool settings_applied = false;
    // The shoot flag new bots take.
    bool new_bot_shoot = true;
};

template <typename GamePart>
BotCommonParts common_parts(BotHostState<GamePart>& state) {
    return BotCommonParts{state.admin.records, state.driver, state.tactical, state.nav};
}

// A fresh state whose new bots shoot as `shoot` says.
template <typename GamePart>
BotHostState<GamePart> new_bot_host_state(GamePart game, bool shoot) {
    BotHostState<GamePart> state;
    state.game = std::move(game);
    state.new_bot_shoot = shoot;
    return state;
}

// The texts of `ring` from sequence `first` to `last`, in order; empty when
// `first` is past `last`.
std::vector<std::string> copy_command_ring(const engine::ReliableCommandRing& ring, std::int32_t first,
                                           std::int32_t last);

// The settings pushed into the bots of `admin` (the CoD2 and CoD4 form): the
// first push only records the shoot flag and level; later, a changed shoot
// flag sets every bot's `shoot` and `new_bot_shoot`, a changed level re-tunes
// the bots without an explicit level; retreat off clears every pending
// retreat plan.
void apply_bot_settings(BotAdminState& admin, bool& settings_applied, bool& new_bot_shoot,
                        const BotSettings& settings);

// A game's side of the shared administration.
class BotGameSide {
  public:
    virtual ~BotGameSide() = default;
    // "cod2" or "cod4".
    virtual std::string_view game_word() const = 0;
    virtual bool level_running() const = 0;
    // The game type text is exactly "dm".
    virtual bool dm() const = 0;
    virtual BotSettings settings() const = 0;
    // The cvar's text, empty when it does not exist.
    virtual std::string cvar_text(std::string_view name) const = 0;
    // The first free slot from the first public one; none when full.
    virtual std::optional<std::size_t> free_public_slot() const = 0;
    // The free public slots, plus the bots when the state exists.
    virtual std::size_t capacity() const = 0;
    // The host's state, made with `shoot` when it lacks one.
    virtual BotAdminState* admin() = 0;
    virtual void ensure_state(bool shoot) = 0;
    // The state's shoot flag for new bots (only asked once it exists).
    virtual bool new_bot_shoot() const = 0;
    // Connects a bot in `slot` through the game's own client connect.
    virtual void connect(std::size_t slot, const std::string& userinfo) = 0;
    // Puts `record` under `slot` in the bot map and the game part,
    // replacing what was there.
    virtual void insert(std::size_t slot, BotRecord record) = 0;
    // One draw of the game's random source.
    virtual std::uint32_t random_draw() = 0;
    virtual std::vector<BotRow> rows() = 0;
    // Drops the slot with "EXE_PLAYERKICKED" and purges it from the state.
    virtual void kick(std::size_t slot) = 0;
    virtual void switch_team(std::size_t slot, std::uint8_t team) = 0;
    virtual std::int32_t level_time() const = 0;
    // Pushes `settings` into the live bots.
    virtual void apply(const BotSettings& settings) = 0;
};

// The team and play state of a client's row from its team and session
// texts (none without a level): the team parsed, 2 unless allies or axis; a
// bot neither dead nor playing counts on the team its record asks for.
void settle_bot_row(BotRow& row, const BotRecord* record, const std::optional<std::string>& team,
                    const std::optional<std::string>& session);

// The weapon table, the shoot flag and the team word of a new bot's record.
BotRecord new_bot_record(std::string requested_team, bool shoot, std::uint32_t seed,
                         std::span<const NationWeapons> weapons);

// One bot of `team` in the first free public slot with the given level or
// `br_bot_skill`; none, with the warning "{}: no free slot for a bot", when
// there is none.
std::optional<std::size_t> add_bot_shared(BotGameSide& side, std::uint8_t team, std::optional<std::uint8_t> level,
                                          bool shoot_if_new, std::span<const NationWeapons> weapons);

// `count` bots at start-up: "autoassign" in dm, else allies, axis, allies by
// the number of bots; the first slot search that finds none ends the loop.
// `manual_bots` then covers the bots.
std::vector<std::size_t> add_bots_at_start_shared(BotGameSide& side, std::uint32_t count, bool shoot,
                                                  std::span<const NationWeapons> weapons);

// addbot with the words after the command word; its replies go to `out`.
void addbot_shared(BotGameSide& side, std::span<const std::string> words, std::span<const NationWeapons> weapons,
                   std::string& out);

// The upkeep (every 500 ms of level time, or at once when asked): without
// a state and with `br_bot_minplayers` 0 nothing; else settings pushed and
// the plan's adds, kicks and moves carried out.
void bot_upkeep_shared(BotGameSide& side, std::span<const NationWeapons> weapons);

// removebot with its text, over the shared removal; the replies go to
// `out`.
void removebot_shared(BotGameSide& side, std::optional<std::string_view> text, std::string& out);

}  // namespace brov::bots
