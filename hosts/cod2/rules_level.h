#pragma once
// The least CoD2 game the level cycle needs until the game rules exist: the
// loaded level with its scripts, run by the frame, its cvars and
// configstrings being the rules' own so that the host's flush sees what the
// scripts set, and a spectator player per client kept at the intermission
// view. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "game/script/load.h"
#include "hosts/cod2/rules.h"

namespace brov::hosts::cod2 {

struct Cod2MapData;

class Cod2LevelRules : public Cod2Rules {
  public:
    // Takes the level and links its cvars and configstrings to the rules'.
    Cod2LevelRules(game::script::Level level, std::shared_ptr<const Cod2MapData> map_data);
    Cod2LevelRules(const Cod2LevelRules&) = delete;
    Cod2LevelRules& operator=(const Cod2LevelRules&) = delete;

    game::script::Level level;
    std::shared_ptr<const Cod2MapData> map_data;
    // The level time the script passes last ran at.
    std::int32_t script_frame_time = 0;

    // Sets the level time and frame counts, runs the script passes and
    // takes over the commands and log lines the scripts queued.
    void cod2_run_frame(std::int32_t server_time) override;
    // Drops the server commands the scripts queued so far.
    void drop_queued_commands();
};

}  // namespace brov::hosts::cod2
