#pragma once
// A CoD4 bots' world for tests: every answer comes from its fields (no
// clients, no level, no bots' state, no set-up collision) and every write is
// kept in order, so a test sets what its case reads and looks at what the
// bots wrote, overriding a hook only to watch it. A bot connects into the
// lowest slot of the table not in use, which it then holds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bots/cod4/world.h"
#include "game/script/load.h"

namespace brov::bots::cod4::testing {

class FieldWorld : public BotWorld {
  public:
    std::string word = "cod4";
    bool running = false;
    bool deathmatch = false;
    BotSettings bot_settings;
    // The cvars by name; a name missing here reads empty.
    std::map<std::string, std::string, std::less<>> cvars;
    std::size_t bot_capacity = 0;
    std::uint32_t draw = 0;
    std::vector<BotRow> bot_rows;
    std::int32_t time = 0;

    std::size_t table_size = 0;
    // The slots holding a client and, among them, those whose client left.
    std::set<std::uint64_t> in_use;
    std::set<std::uint64_t> dropped;
    game::script::Level* running_level = nullptr;
    std::optional<BotHostStateCod4> state;
    std::uint32_t id = 0;
    std::string map;
    std::string entities;
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> collision;

    // What the bots wrote, in order.
    std::vector<std::pair<std::size_t, std::string>> connects;
    std::vector<std::size_t> kicks;
    std::vector<std::pair<std::size_t, std::uint8_t>> team_switches;
    std::vector<BotSettings> applied;
    std::size_t manages = 0;
    std::vector<std::pair<std::uint64_t, std::string>> client_commands;
    std::vector<std::pair<std::uint64_t, std::vector<brov::cod4::Cod4UserCmd>>> landed;
    std::size_t flushes = 0;

    std::string_view game_word() const override { return word; }
    bool level_running() const override { return running; }
    bool dm() const override { return deathmatch; }
    BotSettings settings() const override { return bot_settings; }
    std::string cvar_text(std::string_view name) const override {
        const auto it = cvars.find(name);
        return it != cvars.end() ? it->second : std::string();
    }
    std::optional<std::size_t> free_public_slot() const override {
        for (std::size_t slot = 0; slot < table_size; ++slot)
            if (!in_use.contains(slot)) return slot;
        return std::nullopt;
    }
    std::size_t capacity() const override { return bot_capacity; }
    BotAdminState* admin() override { return state ? &state->admin : nullptr; }
    void ensure_state(bool shoot) override {
        if (!state) state = new_bot_host_state_cod4(shoot);
    }
    bool new_bot_shoot() const override { return state && state->new_bot_shoot; }
    void connect(std::size_t slot, const std::string& userinfo) override {
        in_use.insert(slot);
        connects.emplace_back(slot, userinfo);
    }
    void insert(std::size_t slot, BotRecord record) override {
        if (state) state->admin.records.insert_or_assign(slot, std::move(record));
    }
    std::uint32_t random_draw() override { return draw; }
    std::vector<BotRow> rows() override { return bot_rows; }
    void kick(std::size_t slot) override { kicks.push_back(slot); }
    void switch_team(std::size_t slot, std::uint8_t team) override { team_switches.emplace_back(slot, team); }
    std::int32_t level_time() const override { return time; }
    void apply(const BotSettings& settings) override { applied.push_back(settings); }

    std::size_t client_table_size() const override { return table_size; }
    bool slot_in_use(std::uint64_t slot) const override { return slot < table_size && in_use.contains(slot); }
    bool slot_left(std::uint64_t slot) const override { return !slot_in_use(slot) || dropped.contains(slot); }
    game::script::Level* level() override { return running_level; }
    BotHostStateCod4* bot_state() override { return state ? &*state : nullptr; }
    std::uint32_t server_id() const override { return id; }
    std::string_view map_name() const override { return map; }
    std::string_view entity_text() const override { return entities; }
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> level_collision() const override {
        return collision;
    }
    void manage_bots() override { ++manages; }
    void run_client_command(std::uint64_t slot, std::string_view text) override {
        client_commands.emplace_back(slot, std::string(text));
    }
    void land_usercmds(std::uint64_t slot, std::span<const brov::cod4::Cod4UserCmd> usercmds) override {
        landed.emplace_back(slot, std::vector<brov::cod4::Cod4UserCmd>(usercmds.begin(), usercmds.end()));
    }
    void flush_game_commands() override { ++flushes; }
};

}  // namespace brov::bots::cod4::testing
