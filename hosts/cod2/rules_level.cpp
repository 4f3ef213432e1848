#include "hosts/cod2/rules_level.h"

#include <iterator>

#include "game/level/script_passes.h"

namespace brov::hosts::cod2 {

Cod2LevelRules::Cod2LevelRules(game::script::Level loaded, std::shared_ptr<const Cod2MapData> data)
    : level(std::move(loaded)), map_data(std::move(data)) {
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

}  // namespace brov::hosts::cod2
