#include "hosts/cod2/rules_level.h"

#include <algorithm>
#include <iterator>

#include "game/level/script_passes.h"
#include "hosts/cod2/clients.h"

namespace brov::hosts::cod2 {

namespace {

// A spectator's speed and box, as the host's own seed of a client has them.
constexpr std::int32_t SPECTATOR_SPEED = 400;
constexpr std::int32_t SPECTATOR_PM_TYPE = 4;

}  // namespace

Cod2LevelRules::Cod2LevelRules(game::script::Level loaded, std::shared_ptr<const Cod2MapData> data,
                               brov::cod2::Cod2LevelWorld level_world, game::cod2::Cod2PmoveSettings settings)
    : level(std::move(loaded)), map_data(std::move(data)), world(std::move(level_world)), pmove(std::move(settings)) {
    game::level::LevelState& state = *level.state;
    cvars = state.cvars();
    configstrings = state.configstrings();
    state.server.cvars = &cvars;
    state.server.configstrings = &configstrings;
    script_frame_time = state.level_time;
}

void Cod2LevelRules::cod2_run_frame(std::int32_t server_time) {
    game::level::LevelState& state = *level.state;
    ++frame_counter;
    frame_time = server_time;
    const std::int32_t level_time = server_time - static_cast<std::int32_t>(level.start_time);
    game::level::run_script_passes(level, script_frame_time, level_time, false);
    for (auto& command : state.outgoing_commands) queued_commands.push_back(std::move(command));
    state.outgoing_commands.clear();
    std::move(state.game_log_queue.begin(), state.game_log_queue.end(), std::back_inserter(queued_log_lines));
    state.game_log_queue.clear();
}

void Cod2LevelRules::drop_queued_commands() {
    level.state->outgoing_commands.clear();
    queued_commands.clear();
}

void Cod2LevelRules::cod2_init_client_record(std::size_t slot, const ViewPoint& at) {
    if (players.size() <= slot) players.resize(slot + 1);
    SpectatorCod2 player;
    brov::cod2::Cod2PlayerState& ps = player.ps;
    ps.commandTime = frame_time;
    ps.pm_type = SPECTATOR_PM_TYPE;
    ps.origin = at.origin;
    ps.viewangles = at.angles;
    for (std::size_t i = 0; i < 3; ++i) ps.delta_angles[i] = angle_to_short(at.angles[i]);
    ps.speed = SPECTATOR_SPEED;
    ps.groundEntityNum = game::cod2::ENTITYNUM_NONE_COD2;
    ps.clientNum = static_cast<std::int32_t>(slot);
    ps.viewHeightTarget = 60;
    ps.viewHeightCurrent = 60.0f;
    ps.mins = {-15.0f, -15.0f, 0.0f};
    ps.maxs = {15.0f, 15.0f, 70.0f};
    player.old_cmd.server_time = frame_time;
    players[slot] = std::move(player);
}

void Cod2LevelRules::cod2_client_disconnect(std::size_t slot) {
    if (slot < players.size()) players[slot].reset();
}

std::optional<std::int32_t> Cod2LevelRules::pm_type(std::size_t slot) const {
    if (slot >= players.size() || !players[slot]) return std::nullopt;
    return players[slot]->ps.pm_type;
}

void Cod2LevelRules::cod2_client_think(std::size_t slot, const brov::cod2::Cod2UserCmd& cmd) {
    if (slot >= players.size() || !players[slot]) return;
    SpectatorCod2& player = *players[slot];
    if (!world.collision) {
        // Nothing to move through: time alone goes on.
        player.ps.commandTime = std::max(player.ps.commandTime, cmd.server_time);
        return;
    }
    world::TraceContext trace;
    trace.world = world.collision.get();
    const game::cod2::Cod2WeaponList no_weapons;
    game::cod2::pmove_cod2(player.ps, player.weapons, cmd, player.old_cmd, trace, pmove, no_weapons, nullptr);
}

std::optional<brov::cod2::Cod2PlayerState> Cod2LevelRules::cod2_build_player_state(std::size_t slot, std::int32_t) {
    if (slot >= players.size() || !players[slot]) return std::nullopt;
    return players[slot]->ps;
}

}  // namespace brov::hosts::cod2
