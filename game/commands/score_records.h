#pragma once
// What the level keeps for scores: the team scores as `setteamscore` keeps
// them, the winner the scripts named last, and whether a score changed since
// the frame last looked. The level holds one `ScoreRecords`
// (`host.scores`). Main thread only.

#include <array>
#include <cstdint>
#include <optional>

namespace brov::game::commands {

struct ScoreRecords {
    // Axis, then allies.
    std::array<std::int32_t, 2> teams{};
    // A player's entity number, and the team (0 none, 1 axis, 2 allies).
    std::optional<std::uint32_t> winning_player;
    std::uint8_t winning_team = 0;
    bool changed = false;
};

}  // namespace brov::game::commands
