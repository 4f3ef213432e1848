#pragma once
// The script phase of a game frame: hands the level's script VM what game
// code queued since the last frame (client connects and disconnects,
// notifies, trigger touches) and then runs the scheduler once. The CoD1
// frame calls it at the start of its scripts step; the CoD2 and CoD4 frames
// and the settle frames of a map restart reach the same phase.
//
// Four passes, each in its profile span: "threads/client events",
// "threads/notifies", "threads/triggers", "threads/vm". The queues are taken
// out whole, so what the passes themselves queue waits for the next frame.
// Until the notifies pass game code reads the previous frame's time; from
// the scheduler pass on, the new one (on games that hold the game time, only
// once that pass is over). Main thread only.

#include <cstdint>

#include "game/script/load.h"

namespace brov::game::script {

// Runs the phase at `level_time`; `frame_time` is the level time the last
// phase ran at, kept by the caller with its level, and becomes `level_time`.
// The scheduler counts from the level's start time. With `game_time_hold`
// (CoD 1.5 and UO) the game time stays at the previous frame's time while
// the scheduler pass runs. A queued record naming an entity that is gone is
// dropped without a word; script errors are the VM's to report.
void run_script_passes(script::Level& level, std::int32_t& frame_time, std::int32_t level_time, bool game_time_hold);

}  // namespace brov::game::script
