/*
 * Getters read public fields at the moment of the call, so a test can change a field between two
 * calls and the second sees the new value. Calls that act on the world append to a list, raise a
 * counter, edit the connection table or the bot state in place, or do nothing at all. The fields
 * are independent of each other: an action on one does not update the others. The bot state,
 * collision world and weapon records are plain pointers that this class does not free, so the test
 * keeps those objects alive while it is in use.
 */
#pragma once
// A CoD2 bots' world for tests: every answer comes from its fields (no
// connections, no level, no bot state, no world), every write is recorded,
// so a test sets what its case reads and overrides a hook only to watch
// it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bots/cod2/world.h"

namespace brov::bots::cod2::testing {

class FieldWorld : public BotWorld {
  public:
    // The administration's side.
    bool running = false;
    bool deathmatch = false;
    BotSettings bot_settings;
    // The cvars by name; a name missing here reads empty.
    std::map<std::string, std::string, std::less<>> cvars;
    // Stays as set: `connect` does not use it up, so a test that adds several bots moves it on
    // itself.
    std::optional<std::size_t> public_slot;
    std::size_t bot_capacity = 0;
    // Each draw returns this same number, which makes random choices repeatable; a loop that
    // redraws until the value differs would not end.
    std::uint32_t draw = 0;
    // Not derived from `state->admin.records`: `insert` adds no row here and `kick` removes none.
    std::vector<BotRow> bot_rows;
    std::int32_t time = 0;
    // The connections, by slot; `connections.size()` is the table's.
    std::vector<Cod2BotConnection> connections;
    std::map<std::size_t, std::vector<std::string>> queued;
    // The bots' state; null until a test or `ensure_state` makes one.
    BotHostStateCod2* state = nullptr;
    std::uint32_t id = 0;
    std::map<std::string, std::uint32_t, std::less<>> menus;
    // The server's menu configstrings, menu 0 first.
    std::vector<std::string> menu_texts;
    std::string map = "mp_demo";
    // The level's client records by slot; a slot missing here holds none.
    std::map<std::uint64_t, game::cod2::Cod2ClientRecord> records;
    const world::CollisionWorld* collision = nullptr;
    const game::cod2::Cod2WeaponRecords* weapons = nullptr;
    std::optional<Cod2HookGame> hooks;
    std::optional<Cod2LobGame> lobs;
    std::optional<Cod2UseGame> uses;
    Cod2GametypeGame gametype;
    std::vector<BotGameState> game_states;
    std::optional<std::vector<std::int32_t>> teams;
    std::optional<nav::LevelNavSource> nav_source;
    game::cod2::Cod2PmoveSettings pmove;

    // What was written.
    std::vector<std::pair<std::uint64_t, std::string>> commands;
    // Filled by both `client_think` and `land_usercmds`, so it shows the order in which commands
    // landed but not which call brought them.
    std::vector<std::pair<std::uint64_t, brov::cod2::Cod2UserCmd>> landed;
    std::vector<std::pair<std::size_t, std::string>> connected;
    std::vector<std::size_t> kicked;
    std::size_t level_frames = 0;
    std::size_t flushes = 0;
    std::size_t ticks = 0;

    std::string_view game_word() const override { return "cod2"; }
    bool level_running() const override { return running; }
    bool dm() const override { return deathmatch; }
    BotSettings settings() const override { return bot_settings; }
    // A cvar that holds empty text and one that is missing give the same answer.
    std::string cvar_text(std::string_view name) const override {
        const auto it = cvars.find(name);
        return it != cvars.end() ? it->second : std::string();
    }
    std::optional<std::size_t> free_public_slot() const override { return public_slot; }
    std::size_t capacity() const override { return bot_capacity; }
    // Points into the test's own `state`, so what the caller changes through it can be checked
    // there afterwards.
    BotAdminState* admin() override { return state != nullptr ? &state->admin : nullptr; }
    // Leaves `state` as it is; a test whose case needs state made on demand overrides this.
    void ensure_state(bool) override {}
    bool new_bot_shoot() const override { return state != nullptr && state->new_bot_shoot; }
    void connect(std::size_t slot, const std::string& userinfo) override { connected.emplace_back(slot, userinfo); }
    // Replaces the record of a slot that already has one; without a state the record is dropped.
    void insert(std::size_t slot, BotRecord record) override {
        if (state != nullptr) state->admin.records.insert_or_assign(slot, std::move(record));
    }
    std::uint32_t random_draw() override { return draw; }
    std::vector<BotRow> rows() override { return bot_rows; }
    void kick(std::size_t slot) override { kicked.push_back(slot); }
    void switch_team(std::size_t, std::uint8_t) override {}
    std::int32_t level_time() const override { return time; }
    // Does not touch `bot_settings`, so `settings()` goes on answering what the test put there.
    void apply(const BotSettings&) override {}

    // Shares `running` with `level_running`, so a level that is loaded but not running needs an
    // override.
    bool level_loaded() const override { return running; }
    std::size_t connection_count() const override { return connections.size(); }
    // Returns a copy, so changes reach the table only through `store_connection`. Both use `at`,
    // which throws `std::out_of_range` for a slot past the table.
    Cod2BotConnection connection(std::size_t slot) const override { return connections.at(slot); }
    void store_connection(std::size_t slot, const Cod2BotConnection& conn) override { connections.at(slot) = conn; }
    // Ignores the two numbers and returns the slot's whole list; it is not emptied, so a second
    // call returns the same commands again.
    std::vector<std::string> server_commands(std::size_t slot, std::int32_t, std::int32_t) const override {
        const auto it = queued.find(slot);
        return it != queued.end() ? it->second : std::vector<std::string>{};
    }
    void queue_client_begin(std::size_t) override {}
    std::optional<brov::cod2::Cod2UserCmd> test_client_command(std::size_t) override { return std::nullopt; }
    void client_think(std::size_t slot, const brov::cod2::Cod2UserCmd& cmd) override { landed.emplace_back(slot, cmd); }
    void flush_game_commands() override { ++flushes; }
    void bot_upkeep() override {}
    void bot_tick() override { ++ticks; }

    BotHostStateCod2* bot_state() const override { return state; }
    // The bound is checked before the index, so a slot past the table is simply not in use. With
    // three connections, slot 3 answers false here but throws in `slot_free_or_dropped`.
    bool slot_in_use(std::uint64_t slot) const override {
        return slot < connections.size() && connections[static_cast<std::size_t>(slot)].in_use;
    }
    bool slot_free_or_dropped(std::uint64_t slot) const override {
        const Cod2BotConnection& conn = connections.at(static_cast<std::size_t>(slot));
        // A zombie connection counts as dropped even while its `in_use` is still set, so both slot
        // questions can be true for one slot.
        return !conn.in_use || conn.state == BotConnState::Zombie;
    }
    std::uint32_t server_id() const override { return id; }
    std::optional<std::uint32_t> menu_index(std::string_view name) const override {
        const auto it = menus.find(name);
        if (it == menus.end()) return std::nullopt;
        return it->second;
    }
    // The span views `menu_texts` itself; adding or removing names while a caller holds it can
    // leave it dangling.
    std::span<const std::string> menu_configstrings() const override { return menu_texts; }
    // Reads 0 while `running` is false, whereas `level_time` gives `time` in both cases.
    std::int32_t game_level_time() const override { return running ? time : 0; }
    std::string_view map_name() const override { return map; }
    // The pointer leads into the map, where adding other slots does not move it; it ends when this
    // slot's entry is erased.
    const game::cod2::Cod2ClientRecord* client_record(std::uint64_t slot) const override {
        const auto it = records.find(slot);
        return it != records.end() ? &it->second : nullptr;
    }
    const world::CollisionWorld* collision_world() const override { return collision; }
    const game::cod2::Cod2WeaponRecords* weapon_records() const override { return weapons; }
    std::optional<Cod2HookGame> hook_game() const override { return hooks; }
    std::optional<Cod2LobGame> lob_game() const override { return lobs; }
    std::optional<Cod2UseGame> use_game() const override { return uses; }
    Cod2GametypeGame gametype_game() override { return gametype; }
    std::vector<BotGameState> client_game_states() const override { return game_states; }
    std::optional<std::vector<std::int32_t>> session_teams() override { return teams; }
    std::optional<nav::LevelNavSource> level_nav_source() const override { return nav_source; }
    game::cod2::Cod2PmoveSettings pmove_settings() const override { return pmove; }
    void client_command(std::uint64_t slot, std::string_view text) override { commands.emplace_back(slot, text); }
    // Flattens the batch into one entry per command, so batch boundaries are lost and an empty
    // batch leaves no trace.
    void land_usercmds(std::uint64_t slot, std::span<const brov::cod2::Cod2UserCmd> usercmds) override {
        for (const brov::cod2::Cod2UserCmd& cmd : usercmds) landed.emplace_back(slot, cmd);
    }
    void count_level_frame() override { ++level_frames; }
};

}  // namespace brov::bots::cod2::testing
