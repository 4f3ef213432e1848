#pragma once
// The least CoD2 game the level cycle needs until the game rules exist: the
// loaded level with its scripts, run by the frame, its cvars and
// configstrings being the rules' own so that the host's flush sees what the
// scripts set, and a spectator player per client kept at the intermission
// view, moved by the player movement in the level's world. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cod2/world.h"
#include "game/cod2/pmove.h"
#include "game/script/load.h"
#include "hosts/cod2/rules.h"

namespace brov::hosts::cod2 {

struct Cod2MapData;

// A client's player while no game rules give it a body: its state, the
// weapon part the move carries and the last command it ran.
struct SpectatorCod2 {
    brov::cod2::Cod2PlayerState ps;
    game::cod2::Cod2WeaponState weapons;
    brov::cod2::Cod2UserCmd old_cmd;
};

class Cod2LevelRules : public Cod2Rules {
  public:
    // Takes the level and links its cvars and configstrings to the rules'.
    Cod2LevelRules(game::script::Level level, std::shared_ptr<const Cod2MapData> map_data,
                   brov::cod2::Cod2LevelWorld world = {}, game::cod2::Cod2PmoveSettings pmove = {});
    Cod2LevelRules(const Cod2LevelRules&) = delete;
    Cod2LevelRules& operator=(const Cod2LevelRules&) = delete;

    game::script::Level level;
    std::shared_ptr<const Cod2MapData> map_data;
    // The collision the moves trace against; without one a move only
    // advances the command time.
    brov::cod2::Cod2LevelWorld world;
    game::cod2::Cod2PmoveSettings pmove;
    // By slot; none for a slot without a client record.
    std::vector<std::optional<SpectatorCod2>> players;
    // The level time the script passes last ran at.
    std::int32_t script_frame_time = 0;

    // Sets the level time and frame counts, runs the script passes and
    // takes over the commands and log lines the scripts queued.
    void cod2_run_frame(std::int32_t server_time) override;
    // Drops the server commands the scripts queued so far.
    void drop_queued_commands();

    // A spectator at `at`, looking along its angles, its command time the
    // last frame's.
    void cod2_init_client_record(std::size_t slot, const ViewPoint& at) override;
    void cod2_client_disconnect(std::size_t slot) override;
    std::optional<std::int32_t> pm_type(std::size_t slot) const override;
    // Runs the movement with no weapons and no animation.
    void cod2_client_think(std::size_t slot, const brov::cod2::Cod2UserCmd& cmd) override;
    std::optional<brov::cod2::Cod2PlayerState> cod2_build_player_state(std::size_t slot, std::int32_t team) override;
};

}  // namespace brov::hosts::cod2
