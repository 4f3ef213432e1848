#pragma once
// The CoD4 bots' administration behind the console's bot words: bots added
// into free public slots through the CoD4 connection record, the start-up
// adder of `--bots`, the upkeep that tops the bots up, balances and moves
// them through the client-command path, and removal with the purge of the
// bot host state, which the administration holds from the first bot on.
// Log target "brov_server::engine::bots". Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bots/cod4/state.h"
#include "bots/host_state.h"
#include "game/cod4/entity_hits.h"
#include "game/cod4/player_state.h"
#include "hosts/cod4/console_bots.h"
#include "world/collision/clip_world.h"
#include "world/collision/world.h"

namespace brov::hosts::cod4 {

// The bots' CoD4 state, as the host's bot code names it.
using ClientView = bots::cod4::ClientView;
using Cod4LevelKey = bots::cod4::Cod4LevelKey;
using DamageMemoryEntry = bots::cod4::DamageMemoryEntry;
using Cod4CollisionHandles = bots::cod4::Cod4CollisionHandles;
using UseCommandCod4 = bots::cod4::UseCommandCod4;
using UseModeCod4 = bots::cod4::UseModeCod4;
using Cod4BotHostState = bots::cod4::Cod4BotHostState;
using BotHostStateCod4 = bots::cod4::BotHostStateCod4;

// The bots' `br_bot_*` settings: the running level's cvars while a level is
// loaded, else the engine's; a missing one reads 0 or off.
bots::BotSettings read_bot_settings_cod4(const Cod4Host& host);
void apply_bot_settings_cod4(BotHostStateCod4& state, const bots::BotSettings& settings);

// The connection record of a bot in `slot` with `userinfo`, flagged a bot
// with a fresh client state whose marker byte is 127.
void connect_bot_cod4(Cod4Host& host, std::size_t slot, const std::string& userinfo);
// Puts `record` under `slot`, replacing any record there.
void insert_bot_record_cod4(BotHostStateCod4& state, std::size_t slot, bots::BotRecord record);

// A new bot of `team` (with `level` when given, else `br_bot_skill`); none
// when no public slot is free.
std::optional<std::size_t> add_bot_cod4(Cod4Host& host, std::uint8_t team, std::optional<std::uint8_t> level);
// `--bots`: `count` bots, the state made with `shoot` at the first.
std::vector<std::size_t> add_bots_at_start_cod4(Cod4Host& host, std::uint32_t count, bool shoot);
// One row per slot in use, in slot order.
std::vector<bots::BotRow> list_bots_cod4(const Cod4Host& host);
// The free public slots, plus the bots when the state exists.
std::size_t bot_capacity_cod4(const Cod4Host& host);
// The game type text is not exactly "dm".
bool is_team_game_cod4(const Cod4Host& host);
// The upkeep of a bot frame; with a bot host state, every bot slot that is
// in use and not free also has its last packet time set to the server time,
// so that it never times out.
void bot_upkeep_cod4(Cod4Host& host);

// "bots/manage": activates connecting bots once the level has run 3000 ms
// since its first look (at once without a level or a bot host state),
// hands each active bot's new reliable server commands over (marked
// acknowledged and sent) and purges the bots that left.
void manage_bots_cod4(Cod4Host& host);

// One bot tick over the host.
using BotTickCod4 = std::function<void(Cod4Host&)>;
// The bots' step of every CoD4 server frame: the upkeep (profiled as
// "head/bots/admin"), then with a bot host state and a level the level
// change check and one tick for every 50 ms of level time, each under the
// graph's walk context or, without a graph, world kind 1 and falls 128 and
// 300. Without a level only "bots/manage" runs. `tick` is the bot tick
// (the driver's by default).
void run_bot_admin_cod4(Cod4Host& host, const BotTickCod4& tick = {});
// The host's bot host state; none before the first bot.
BotHostStateCod4* bot_host_state_cod4(Cod4Host& host);
const BotHostStateCod4* bot_host_state_cod4(const Cod4Host& host);

// The console's side of the CoD4 bots, holding the bot host state.
class Cod4BotAdmin final : public BotAdminCod4 {
  public:
    bots::BotManager* state() override { return host_state ? &host_state->admin : nullptr; }
    const bots::BotManager* state() const override { return host_state ? &host_state->admin : nullptr; }
    void create_state(const bots::BotSettings& settings) override;
    std::optional<std::size_t> add_bot(Cod4Host& host, std::uint8_t team, const bots::BotSettings& settings,
                                       std::optional<std::uint8_t> skill) override;
    std::vector<bots::BotRow> list_bots(const Cod4Host& host) const override { return list_bots_cod4(host); }
    void removebot(Cod4Host& host, std::optional<std::string_view> text, engine::ConsoleCapture& capture) override;
    bool bot_skill_matches(std::size_t slot, std::uint8_t level) const override;

    std::optional<BotHostStateCod4> host_state;
};

// Gives the host its bot administration.
void install_bot_admin_cod4(Cod4Host& host);

}  // namespace brov::hosts::cod4
