#pragma once
// What the CoD1/UO bots know of their world: the navigation upkeep that
// loads or builds the level's graph and builds it again once the script's
// brushes have changed and held still, the bots' world made fresh at a level
// start, and the per-bot survey, sight and cover inputs the bots' frame asks
// for, all read from the server's own records; the bots' commands, userinfo
// and usercmds land on the paths a network client's datagram reaches, and
// the record's bots' frame runs over this world. Main thread only; the graph
// builds run on the navigation jobs' own threads and are swapped in here,
// between two bots' frames.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bots/cod1/world.h"
#include "bots/record.h"
#include "bots/sight.h"
#include "bots/vehicle_nodes.h"
#include "game/level/level_world.h"
#include "nav/job.h"
#include "nav/level_source.h"

namespace brov::game::cod1 {
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// The CoD1/UO bots' world over the server record: what the behaviour in
// bots/cod1/ reads and writes of the game, answered from the record's
// level, client slots and bot state. It holds the record by reference and
// is made where a frame or a test needs one.
class BotWorldCod1 final : public bots::cod1::BotWorld {
  public:
    explicit BotWorldCod1(ServerStateCod1& server) : server_(server) {}

    std::size_t client_slot_count() const override;
    const game::cod1::PlayerCod1* held_player(std::uint64_t slot) const override;
    game::cod1::PlayerSlotsCod1 player_slots() override;
    game::cod1::LevelCod1* level() override;
    std::optional<std::string_view> level_gametype() const override;
    std::int32_t server_time() const override;
    std::string cvar_text(std::string_view name, std::string_view fallback) const override;
    const world::CollisionWorld* collision_world() const override;
    const nav::NavGraph* nav_graph() const override;
    std::uint64_t nav_generation() const override;
    bots::cod1::ObjectiveMemoryCod1& objective_memory() override;
    std::vector<std::optional<std::uint64_t>>& retrieval_runner_picks() override;
    bots::BotManager& bot_manager() override;
    bots::BotDriverMemory& driver_memory() override;
    bots::DrivePlanner& drive_planner() override;
    bool slot_in_use(std::uint64_t slot) const override;
    std::optional<bots::LastAttack> last_attack(std::uint64_t slot) const override;
    std::uint8_t level_serial() const override;
    std::shared_ptr<const nav::NavGraph> shared_nav_graph() const override;
    const bots::ScriptBrushTracker* script_brush_tracker() const override;
    bots::QuickStatementState& quick_statements() override;
    bots::TacticalMemory& tactical_memory() override;
    bots::posts::GuardPostState& guard_posts() override;
    std::vector<bots::NoiseEvent> take_noise_events() override;
    std::vector<bots::cod1::HeardExplosion> take_explosions() override;
    void run_bot_upkeep() override;
    void run_nav_upkeep() override;
    bots::BotInputAnswer read_bot_commands(std::uint64_t slot, std::uint8_t level_serial,
                                           std::vector<bots::BotCommand>& commands) override;
    bots::Sighting bot_sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table) override;
    std::optional<bots::BotView> survey_bot(std::uint64_t slot, const bots::Sighting& sighting) override;
    bots::CoverInput bot_cover_input(std::uint64_t slot, const bots::Sighting& sighting) override;
    void run_client_command(std::uint64_t slot, std::uint32_t sequence, std::string_view text) override;
    void apply_userinfo(std::uint64_t slot) override;
    void run_usercmds(std::uint64_t slot, std::span<const brov::cod1::UserCmdCod1> usercmds) override;
    void acknowledge_reliable(std::uint64_t slot) override;
    void purge_client_records(std::uint64_t slot) override;

  private:
    ServerStateCod1& server_;
};

// How long a changed brush revision must hold before the graph is built
// again.
inline constexpr std::int32_t BRUSH_SETTLE_MS = 2000;

// The level's brush revision; 0 without a level.
std::uint32_t level_brush_revision_cod1(const ServerStateCod1& server);

// Whether the graph may be trusted for the script's brushes: no rebuild job
// runs, no change waits and the built revision is the level's.
bool nav_current_for_brushes_cod1(const ServerStateCod1& server);

// The navigation job's variant byte: 1 for protocol 6, 2 for 22, else 0.
std::uint8_t nav_game_variant_cod1(std::int32_t protocol);

// The level's navigation source: the live collision and map worlds (shared
// with the level world), the spawn origins as seeds and the map's archive
// entry as its identity; none before a level world is installed.
std::shared_ptr<const nav::LevelNavSource> level_nav_source_cod1(const ServerStateCod1& server);

// A level start's cut: the bots' common state rebuilt without its
// navigation state.
void rebuild_bot_world_cod1(ServerStateCod1& server);

// The navigation upkeep, once per bots' frame: without a graph (and with a
// collision world) the load job is started once and polled, waiting unless
// the background flag is set; with a graph, a brush revision that differs
// from the built one and has held for `BRUSH_SETTLE_MS` starts one rebuild
// job, polled without waiting and installed when done, with the line "bots:
// navigation graph rebuilt over the script's brushes". A failed job stays
// spent: nothing more is started on that level.
void rebuild_nav_over_brushes(ServerStateCod1& server, const nav::NavJobSeams& seams = {});

// The level's vehicles in spawn order: each entity, its pose, blocking
// while its contents are solid, alive while its entity is live. Empty
// without a level.
std::vector<bots::TrackedVehicleInput> collect_tracked_vehicles(const ServerStateCod1& server);

// The player of a slot that is in use and past connecting; null otherwise
// (and for a slot past the table).
const game::cod1::PlayerCod1* held_player_cod1(const ServerStateCod1& server, std::uint64_t slot);

// What the sight pass is handed for the bot; none unless it is a live
// playing player.
std::optional<bots::SightInputs> bot_sight_inputs_cod1(const ServerStateCod1& server, std::uint64_t slot);

// The bot's sight of this frame: nothing while `br_bot_shoot` is off or the
// bot is not a live playing player, else the sight pass over every slot
// from its eye, with its record's memory and view cone (a bot without a
// record tracks nobody, reacts to its attacker and looks through 120
// degrees). A slot past the table is an internal error.
bots::Sighting update_bot_sight_cod1(const ServerStateCod1& server, std::uint64_t slot,
                                     const std::vector<std::int32_t>& team_table);

// The bot's view of the frame from the server's records; none when the slot
// holds no player. A slot past the table, or an ammunition or clip index of
// 64 or more, is an internal error.
std::optional<bots::BotView> survey_bot_world(const ServerStateCod1& server, std::uint64_t slot,
                                              const bots::Sighting& sighting);

// The bot's cover request. Without a sighting, a record or its wish for
// cover the cached choice is forgotten and nothing is asked (request 255,
// `state` 2); a cached choice under 250 ms old is reused while it is still
// the cover held; nothing is asked either without a graph, a world or the
// target's player. A target slot past the table is an internal error.
bots::CoverInput prepare_cover_input(ServerStateCod1& server, std::uint64_t slot, const bots::Sighting& sighting);

}  // namespace brov::hosts::cod1
