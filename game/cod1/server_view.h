#pragma once
// What the CoD1/UO client think reads and changes of the server: its slot
// table (through the rules' view of it), the running level, the protocol,
// the server's clock, the level's collision and the falling-damage heights.
// The host builds one from its record for each call; the record must
// outlive it and keep its slot table's size while it is used. Main thread
// only.

#include <cstdint>

#include "game/cod1/player_slot.h"

namespace brov::game::level {
class LevelWorld;
}  // namespace brov::game::level

namespace brov::game::cod1 {

struct LevelCod1;

struct ServerViewCod1 {
    PlayerSlotsCod1 slots;
    // The level record, null without one (a record without a game state
    // counts as no running level to the think).
    LevelCod1* level = nullptr;
    std::int32_t protocol = 1;
    std::int32_t server_time = 0;
    // Null before a level's collision is loaded.
    game::level::LevelWorld* level_world = nullptr;
    float fall_damage_min_height = 256.0f;
    float fall_damage_max_height = 480.0f;
};

// `sync_game_client_records` over the view's slots and running level;
// nothing without one.
void sync_game_client_records(ServerViewCod1 server);

}  // namespace brov::game::cod1
