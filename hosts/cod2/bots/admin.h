#pragma once
// The CoD2 bots' administration: bots added into free public slots through
// the CoD2 client connect, the start-up adder of `--bots`, the console's
// addbot and removebot, the upkeep that tops the bots up, balances and
// moves them through the client-command path, the bots' step at a level
// load, and the purge of a departing client from the bot host state, which
// exists from the first bot on. Log target "brov_server::engine::bots".
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bots/cod2/state.h"
#include "bots/console.h"
#include "bots/host_state.h"
#include "bots/settings.h"
#include "hosts/cod2/console_admin.h"
#include "hosts/cod2/host.h"

namespace brov::hosts::cod2 {

// The bots' `br_bot_*` settings from the host's cvars; a missing one reads
// 0 or off.
bots::BotSettings read_bot_settings_cod2(const Cod2Host& host);

// Pushes the settings into the state's bots.
void apply_bot_settings_cod2(BotHostStateCod2& state, const bots::BotSettings& settings);

// The CoD2 part of a fresh bot host state: empty per-client tables.
bots::cod2::Cod2BotHostState new_cod2_bot_tables();

// A fresh bot host state whose new bots shoot as `shoot` says.
BotHostStateCod2 new_bot_host_state_cod2(bool shoot);

// Both purges of `slot` when the host has a bot host state.
void purge_bot_slot_cod2(Cod2Host& host, std::size_t slot);

// The CoD2 client connect of a bot in the free `slot` with `userinfo`; the
// slot is then flagged a bot.
void connect_bot_cod2(Cod2Host& host, std::size_t slot, const std::string& userinfo);

// Puts `record` under `slot`, replacing any record there, with a fresh
// CoD2 bot table entry.
void insert_bot_record_cod2(BotHostStateCod2& state, std::size_t slot, bots::BotRecord record);

// A new bot of `team` (with `level` when given, else `br_bot_skill`); its
// slot, or none when no public slot is free.
std::optional<std::size_t> add_bot_cod2(Cod2Host& host, std::uint8_t team, std::optional<std::uint8_t> level);

// `--bots`: `count` bots, the state made with `shoot` at the first.
std::vector<std::size_t> add_bots_at_start_cod2(Cod2Host& host, std::uint32_t count, bool shoot);

// One row per slot in use, in slot order.
std::vector<bots::BotRow> list_bots_cod2(const Cod2Host& host);

// The "sv_privateClients" text, "0" when missing.
std::string private_clients_cod2(const Cod2Host& host);

// The free public slots, plus the bots when the state exists.
std::size_t bot_capacity_cod2(const Cod2Host& host);

// The game type text is not exactly "dm".
bool is_team_game_cod2(const Cod2Host& host);

// The upkeep of a bot frame.
void bot_upkeep_cod2(Cod2Host& host);

// A level load's step with a bot host state: the bots' world rebuilt (the
// graph kept when the map stayed), every bot's life reset, fresh CoD2
// tables; `bots_level_change` is told last. Nothing without a state.
void bots_level_load_cod2(Cod2Host& host, bool same_map);

// The console's side of the CoD2 bots.
class Cod2BotAdmin final : public BotAdminCod2 {
  public:
    explicit Cod2BotAdmin(Cod2Host& host) : host_(&host) {}
    void rebind(Cod2Host& host) { host_ = &host; }
    void addbot(Cod2Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) override;
    void removebot(Cod2Host& host, std::optional<std::string_view> name, engine::ConsoleCapture& capture) override;
    std::uint64_t manual_count() const override;
    const bots::BotRecord* record(std::size_t slot) const override;
    bool pinned(std::size_t slot) const override;
    bool bot_skill_matches(std::size_t slot, std::uint8_t level) const override;

  private:
    Cod2Host* host_;
};

// Gives the host its bot administration.
void install_bot_admin_cod2(Cod2Host& host);
// Points an installed administration at `host` again after a move.
void rebind_bot_admin_cod2(Cod2Host& host);

}  // namespace brov::hosts::cod2
