#pragma once
// The CoD2 bots' world over the server host: what the behaviour in
// bots/cod2/ reads and writes of the game, answered from the host's
// connections, its level's records and the bot host state beside them, and
// the entries of the host's frame into the bots' frame and tick. Main
// thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/cod2/driver.h"
#include "bots/cod2/world.h"
#include "hosts/cod2/host.h"

namespace brov::hosts::cod2 {

// The same type as the server host's bot state.
using BotHostStateCod2 = bots::cod2::BotHostStateCod2;

class Cod2LevelRules;

// It holds the host by reference and is made where a frame or a test needs
// one; the seams, when given, are those of the tick the frame runs (else
// the tick makes its own).
class BotWorldCod2 final : public bots::cod2::BotWorld {
  public:
    explicit BotWorldCod2(Cod2Host& host, const bots::cod2::Cod2TickSeams* seams = nullptr)
        : host_(host), seams_(seams) {}

    // The administration's side.
    std::string_view game_word() const override { return "cod2"; }
    bool level_running() const override;
    bool dm() const override;
    bots::BotSettings settings() const override;
    std::string cvar_text(std::string_view name) const override;
    std::optional<std::size_t> free_public_slot() const override;
    std::size_t capacity() const override;
    bots::BotAdminState* admin() override;
    void ensure_state(bool shoot) override;
    bool new_bot_shoot() const override;
    void connect(std::size_t slot, const std::string& userinfo) override;
    void insert(std::size_t slot, bots::BotRecord record) override;
    std::uint32_t random_draw() override;
    std::vector<bots::BotRow> rows() override;
    void kick(std::size_t slot) override;
    void switch_team(std::size_t slot, std::uint8_t team) override;
    std::int32_t level_time() const override;
    void apply(const bots::BotSettings& settings) override;

    // The frame's side: a connection's reliable ring gives the numbers an
    // acknowledgement moves and the texts it hands over.
    bool level_loaded() const override;
    std::size_t connection_count() const override;
    bots::cod2::Cod2BotConnection connection(std::size_t slot) const override;
    void store_connection(std::size_t slot, const bots::cod2::Cod2BotConnection& conn) override;
    std::vector<std::string> server_commands(std::size_t slot, std::int32_t first,
                                             std::int32_t last) const override;
    void queue_client_begin(std::size_t slot) override;
    std::optional<brov::cod2::Cod2UserCmd> test_client_command(std::size_t slot) override;
    void client_think(std::size_t slot, const brov::cod2::Cod2UserCmd& cmd) override;
    void flush_game_commands() override;
    void bot_upkeep() override;
    void bot_tick() override;

    // The tick's side.
    BotHostStateCod2* bot_state() const override;
    bool slot_in_use(std::uint64_t slot) const override;
    bool slot_free_or_dropped(std::uint64_t slot) const override;
    std::uint32_t server_id() const override;
    std::optional<std::uint32_t> menu_index(std::string_view name) const override;
    std::span<const std::string> menu_configstrings() const override;
    std::int32_t game_level_time() const override;
    std::string_view map_name() const override;
    const game::cod2::Cod2ClientRecord* client_record(std::uint64_t slot) const override;
    const world::CollisionWorld* collision_world() const override;
    const game::cod2::Cod2WeaponRecords* weapon_records() const override;
    std::optional<bots::cod2::Cod2HookGame> hook_game() const override;
    std::optional<bots::cod2::Cod2LobGame> lob_game() const override;
    std::optional<bots::cod2::Cod2UseGame> use_game() const override;
    bots::cod2::Cod2GametypeGame gametype_game() override;
    std::vector<bots::BotGameState> client_game_states() const override;
    std::optional<std::vector<std::int32_t>> session_teams() override;
    std::optional<nav::LevelNavSource> level_nav_source() const override;
    game::cod2::Cod2PmoveSettings pmove_settings() const override;
    void client_command(std::uint64_t slot, std::string_view text) override;
    void land_usercmds(std::uint64_t slot, std::span<const brov::cod2::Cod2UserCmd> usercmds) override;
    void count_level_frame() override;

  private:
    Cod2LevelRules* rules() const;

    Cod2Host& host_;
    const bots::cod2::Cod2TickSeams* seams_;
};

// The hooks' view of a loaded level: its client records, missiles, weapon
// table, configstrings, cvars, collision world and level time. No client is
// marked dead beyond its move type.
bots::cod2::Cod2HookGame hook_game_cod2(const Cod2LevelRules& rules);

// The lobs' view of a loaded level: its client records, weapon records,
// cvars and collision world.
bots::cod2::Cod2LobGame lob_game_cod2(const Cod2LevelRules& rules);

// The turret and pickup hook's view of a loaded level: its client records,
// collision world, level time, level state and weapon records.
bots::cod2::Cod2UseGame use_game_cod2(const Cod2LevelRules& rules);

// `land_bot_cmds_cod2`: for each usercmd in order, stop at a free slot;
// run it through the client think when its server time is later (signed)
// than the slot's last usercmd time, which it then becomes. A slot past the
// table is an internal error.
void land_bot_cmds_cod2(Cod2Host& host, std::uint64_t slot,
                        std::span<const brov::cod2::Cod2UserCmd> usercmds);

// The bots' tick over the host's world with the given seams, or with the
// default ones.
void bot_tick_cod2(Cod2Host& host, const bots::cod2::Cod2TickSeams& seams);
void bot_tick_cod2(Cod2Host& host);

// The tick under the graph's walk context, over the host's world.
void run_bot_tick_cod2(std::uint8_t kind, const nav::NavGraph& graph, Cod2Host& host,
                       const bots::cod2::Cod2TickSeams& seams);

// The give-way books of the host's clients and bots, read over its world
// when the brain first asks in a tick.
bots::GiveWayKeeper::TakeBooks cod2_give_way_books(Cod2Host& host);

// The bots' frame (`SV_BotFrame_cod2` with the default seams): the upkeep,
// the test clients' commands, then delivery and flush only without a
// level, else the tick.
void bot_frame_cod2(Cod2Host& host, const bots::cod2::Cod2TickSeams* seams);

}  // namespace brov::hosts::cod2
