#pragma once
// A CoD1 bots' world for tests: every answer comes from its fields (no
// slots, no level, no world or graph, fresh objective memory, the books it
// holds), so a test sets what its case reads and overrides a hook only to
// watch it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/cod1/objective_memory.h"
#include "bots/cod1/world.h"
#include "game/cod1/frame.h"
#include "game/cod1/player.h"

namespace brov::bots::cod1::testing {

class FieldWorld : public BotWorld {
  public:
    std::size_t slot_count = 0;
    // The held players by slot; a slot missing here holds none.
    std::map<std::uint64_t, game::cod1::PlayerCod1> players;
    game::cod1::LevelCod1* running_level = nullptr;
    std::optional<std::string> gametype;
    std::int32_t time = 0;
    // The cvars by name; a name missing here reads as its fallback.
    std::map<std::string, std::string, std::less<>> cvars;
    const world::CollisionWorld* collision = nullptr;
    const nav::NavGraph* graph = nullptr;
    std::uint64_t generation = 0;
    ObjectiveMemoryCod1 memory;
    std::vector<std::optional<std::uint64_t>> runner_picks;
    BotManager manager;
    BotDriverMemory driver;
    DrivePlanner planner;
    GiveWayBooks books;

    std::size_t client_slot_count() const override { return slot_count; }
    const game::cod1::PlayerCod1* held_player(std::uint64_t slot) const override {
        const auto it = players.find(slot);
        return slot < slot_count && it != players.end() ? &it->second : nullptr;
    }
    game::cod1::LevelCod1* level() override { return running_level; }
    std::optional<std::string_view> level_gametype() const override {
        if (!gametype) return std::nullopt;
        return std::string_view(*gametype);
    }
    std::int32_t server_time() const override { return time; }
    std::string cvar_text(std::string_view name, std::string_view fallback) const override {
        const auto it = cvars.find(name);
        return it != cvars.end() ? it->second : std::string(fallback);
    }
    const world::CollisionWorld* collision_world() const override { return collision; }
    const nav::NavGraph* nav_graph() const override { return graph; }
    std::uint64_t nav_generation() const override { return generation; }
    game::cod1::PlayerSlotsCod1 player_slots() override { return {}; }
    ObjectiveMemoryCod1& objective_memory() override { return memory; }
    std::vector<std::optional<std::uint64_t>>& retrieval_runner_picks() override { return runner_picks; }
    BotManager& bot_manager() override { return manager; }
    BotDriverMemory& driver_memory() override { return driver; }
    DrivePlanner& drive_planner() override { return planner; }
    GiveWayBooks give_way_books(std::optional<std::span<const CurrentRoute>>) override { return books; }
};

}  // namespace brov::bots::cod1::testing
