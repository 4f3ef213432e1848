#pragma once
// A CoD1 bots' world for tests: every answer comes from its fields (by
// default no slots, no level, no world or graph, fresh objective and driver
// memory; no upkeep, no commands, empty sight, surveys and cover requests),
// and what the bots write is written down in its fields in call order, so a
// test sets what its case reads and overrides a hook only to watch it.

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

#include "bots/cod1/objective_memory.h"
#include "bots/cod1/world.h"
#include "engine/records.h"
#include "game/cod1/frame.h"
#include "game/cod1/player.h"

namespace brov::bots::cod1::testing {

// A slot record of the double's own table: the game half beside the
// engine's record of the client, as the rules' test tables hold them.
struct FieldSlot : game::cod1::PlayerSlotCod1, engine::ClientConn {};

class FieldWorld : public BotWorld {
  public:
    std::size_t slot_count = 0;
    // The held players by slot; a slot missing here holds none.
    std::map<std::uint64_t, game::cod1::PlayerCod1> players;
    // The client table the rules' slot view reads, for a case that needs
    // the slots themselves (a player's eye, its seat): a slot of it in use,
    // past connecting, with a player holds that player when `players` has
    // none for it.
    std::vector<std::optional<FieldSlot>> slot_table;
    game::cod1::LevelCod1* running_level = nullptr;
    std::optional<std::string> gametype;
    std::int32_t time = 0;
    // The cvars by name; a name missing here reads as its fallback.
    std::map<std::string, std::string, std::less<>> cvars;
    const world::CollisionWorld* collision = nullptr;
    // The graph `nav_graph` reads: `graph`, else `shared_graph`'s, which
    // `shared_nav_graph` hands out.
    const nav::NavGraph* graph = nullptr;
    std::shared_ptr<const nav::NavGraph> shared_graph;
    std::uint64_t generation = 0;
    ObjectiveMemoryCod1 memory;
    std::vector<std::optional<std::uint64_t>> runner_picks;
    BotManager manager;
    BotDriverMemory driver;
    DrivePlanner planner;
    // Slots in use beside the held players (every slot of `players` is in
    // use too).
    std::set<std::uint64_t> used_slots;
    std::map<std::uint64_t, LastAttack> attacks;
    std::uint8_t serial = 0;
    ScriptBrushTracker brush_tracker;
    QuickStatementState statements;
    TacticalMemory tactical;
    posts::GuardPostState posts;
    std::vector<NoiseEvent> noises;
    std::vector<HeardExplosion> explosions;

    // What the bots wrote, in call order.
    struct ClientCommand {
        std::uint64_t slot = 0;
        std::uint32_t sequence = 0;
        std::string text;
    };
    std::vector<ClientCommand> client_commands;
    std::vector<std::uint64_t> userinfo_applied;
    std::vector<std::pair<std::uint64_t, std::vector<brov::cod1::UserCmdCod1>>> usercmds;
    std::vector<std::uint64_t> acknowledged;
    std::vector<std::uint64_t> purged;

    std::size_t client_slot_count() const override { return slot_count; }
    const game::cod1::PlayerCod1* held_player(std::uint64_t slot) const override {
        if (slot >= slot_count) return nullptr;
        if (const auto it = players.find(slot); it != players.end()) return &it->second;
        if (slot >= slot_table.size() || !slot_table[slot]) return nullptr;
        const FieldSlot& client = *slot_table[slot];
        if (client.state == game::cod1::CS_CONNECTED || !client.player) return nullptr;
        return &*client.player;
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
    const nav::NavGraph* nav_graph() const override { return graph != nullptr ? graph : shared_graph.get(); }
    std::uint64_t nav_generation() const override { return generation; }
    game::cod1::PlayerSlotsCod1 player_slots() override { return slot_table; }
    ObjectiveMemoryCod1& objective_memory() override { return memory; }
    std::vector<std::optional<std::uint64_t>>& retrieval_runner_picks() override { return runner_picks; }
    BotManager& bot_manager() override { return manager; }
    BotDriverMemory& driver_memory() override { return driver; }
    DrivePlanner& drive_planner() override { return planner; }

    bool slot_in_use(std::uint64_t slot) const override {
        return slot < slot_count && (used_slots.contains(slot) || players.contains(slot) ||
                                     (slot < slot_table.size() && slot_table[slot].has_value()));
    }
    std::optional<LastAttack> last_attack(std::uint64_t slot) const override {
        const auto it = attacks.find(slot);
        if (it == attacks.end()) return std::nullopt;
        return it->second;
    }
    std::uint8_t level_serial() const override { return serial; }
    std::shared_ptr<const nav::NavGraph> shared_nav_graph() const override { return shared_graph; }
    const ScriptBrushTracker* script_brush_tracker() const override { return &brush_tracker; }
    QuickStatementState& quick_statements() override { return statements; }
    TacticalMemory& tactical_memory() override { return tactical; }
    posts::GuardPostState& guard_posts() override { return posts; }
    std::vector<NoiseEvent> take_noise_events() override { return std::exchange(noises, {}); }
    std::vector<HeardExplosion> take_explosions() override { return std::exchange(explosions, {}); }
    void run_bot_upkeep() override {}
    void run_nav_upkeep() override {}
    BotInputAnswer read_bot_commands(std::uint64_t, std::uint8_t, std::vector<BotCommand>&) override {
        return BotInputAnswer::Nothing;
    }
    Sighting bot_sight(std::uint64_t, const std::vector<std::int32_t>&) override { return {}; }
    std::optional<BotView> survey_bot(std::uint64_t, const Sighting&) override { return std::nullopt; }
    CoverInput bot_cover_input(std::uint64_t slot, const Sighting&) override {
        CoverInput none;
        none.slot = slot;
        none.request = CoverRequest::Cached;
        return none;
    }
    void run_client_command(std::uint64_t slot, std::uint32_t sequence, std::string_view text) override {
        client_commands.push_back(ClientCommand{slot, sequence, std::string(text)});
    }
    void apply_userinfo(std::uint64_t slot) override { userinfo_applied.push_back(slot); }
    void run_usercmds(std::uint64_t slot, std::span<const brov::cod1::UserCmdCod1> cmds) override {
        usercmds.emplace_back(slot, std::vector<brov::cod1::UserCmdCod1>(cmds.begin(), cmds.end()));
    }
    void acknowledge_reliable(std::uint64_t slot) override { acknowledged.push_back(slot); }
    void purge_client_records(std::uint64_t slot) override { purged.push_back(slot); }
};

}  // namespace brov::bots::cod1::testing
