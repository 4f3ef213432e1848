#pragma once
// A CoD4 client's reliable commands: the sequence kept without gaps, flood
// protection of the game's commands, and the commands the connection itself
// answers (the pure check, the download family, userinfo, disconnect and the
// voice mutes); everything else goes to the game's client commands. Log
// targets "brov_server::cod4" and "brov_server::cod4::download". Main thread
// only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brov::hosts::cod4 {

struct Cod4Host;
class Cod4CommandGame;

// The window of flood protection after each limited command.
inline constexpr std::int32_t FLOOD_WINDOW_COD4 = 800;
// The longest userinfo kept.
inline constexpr std::size_t USERINFO_CHARS_COD4 = 1023;


// Whether the text is a command flood protection never limits: beginning
// "team " or "score" or "mr ".
bool flood_exempt_cod4(std::string_view text);

// `execute_client_command_cod4`: `text` is the command's raw Latin-1 bytes;
// `restricted` (a message of another level) lets only `userinfo` and
// `disconnect` act. Game commands go to `game`, else to the running level;
// without either they are dropped. True while the client is still connected.
bool execute_client_command_cod4(Cod4Host& host, std::size_t slot, std::int32_t sequence, std::string_view text,
                                 bool restricted, Cod4CommandGame* game = nullptr);

// The slot's userinfo changed: its rate, its snapshot interval, whether it
// may send voice and, with a level, the player's name in the game (kept back
// while the level's name mode is manual and the client has a player state).
void userinfo_changed_cod4(Cod4Host& host, std::size_t slot);

}  // namespace brov::hosts::cod4
