#pragma once
// The CoD4 callbacks of a benchmark level whose players all play, each
// spawned on an 8 by 8 grid 28 units apart in the box room.

#include <string_view>

namespace brov::bench {

inline constexpr std::string_view GRID_PLAYER_CALLBACKS_COD4 = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    n = self getentitynumber();
    self.sessionstate = "playing";
    col = n % 8;
    self spawn((col * 28 + 20, (n - col) / 8 * 28 + 20, 16), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
)";

}  // namespace brov::bench
