#pragma once
// What the CoD1/UO client think keeps on a player record between usercmds:
// the buttons of the last usercmd, the follow target a spectator cycles, the
// hold the simulation ops and the follow frame set. The command times
// themselves are the slot's (raw: the highest usercmd time seen; clamped:
// the time the player has moved up to).

#include <cstdint>

namespace brov::hosts::cod1 {

struct PlayerThinkStateCod1 {
    std::uint8_t last_buttons = 0;
    // Bit 0x10 of the buttons of the newest usercmd that moved nothing.
    std::uint8_t button_10 = 0;
    // The player views another player: `followed_client`.
    bool following = false;
    std::uint32_t followed_client = 0;
    // Set: the player's moves run held (no reach box, no turret contents).
    bool hold = false;
};

}  // namespace brov::hosts::cod1
