#pragma once
// The CoD4 bots' administration behind the console's bot words: bots added
// into free public slots through the CoD4 connection record, the start-up
// adder of `--bots`, the upkeep that tops the bots up, balances and moves
// them through the client-command path, and removal with the purge of the
// bot host state, which the administration holds from the first bot on.
// Log target "brov_server::engine::bots". Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bots/host_state.h"
#include "hosts/cod4/console_bots.h"

namespace brov::hosts::cod4 {

// The CoD4 part of the bot host state; its per-client tables belong to the
// bots' tick.
struct Cod4BotHostState {};

using BotHostStateCod4 = bots::BotHostState<Cod4BotHostState>;

Cod4BotHostState new_cod4_bot_tables();
BotHostStateCod4 new_bot_host_state_cod4(bool shoot);
// Forgets `slot` in every per-client table of the CoD4 part.
void purge_bot_client_cod4(Cod4BotHostState& part, std::uint64_t slot);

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
// The menu number of the first precached menu whose name starts "team_".
std::optional<std::uint32_t> find_team_menu_cod4(const Cod4Host& host);
// The bot asks for `team` through the team menu, at once.
void switch_bot_team_cod4(Cod4Host& host, std::size_t slot, std::uint8_t team);
// The upkeep of a bot frame.
void bot_upkeep_cod4(Cod4Host& host);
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
