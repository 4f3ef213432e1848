#pragma once
// Chat: say, sayteam, saysquad and tell of one client (or of a script
// speaking for a player) with its game log line, its info log record and one
// reliable server command per recipient, and the client facts the chat, vote
// and timeout commands read. None of these fails: a number without a client
// game record reads as no name, no squad, no team and alive, and such a
// recipient is skipped. Main thread only. Log target
// `brov_server::game::say`.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/game_commands.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"

namespace brov::game::commands {

inline constexpr std::string_view SAY_TARGET = "brov_server::game::say";

enum class ChatMode : std::uint8_t { Say = 0, SayTeam = 1, Tell = 2, SaySquad = 3 };

// The chat text sent is cut to this many bytes, at a character boundary.
inline constexpr std::size_t CHAT_TEXT_BYTES = 149;

// At most `limit` bytes of `text`, moved back to the start of a character
// when the cut falls inside one.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t limit);

// (display name, GUID): the client's name through `clean_text_63` (empty
// without a record), and on CoD4 the GUID its CoD4 client record holds
// (empty elsewhere or without one).
std::pair<std::string, std::string> client_chat_identity(host::GameHost& host, std::uint32_t client);

// False when "sessionstate" reads "dead", "spectator" or "intermission";
// true for any other value and when it cannot be read.
bool client_is_alive_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client);

// Both "sessionteam" texts read, equal, and one of "axis", "allies",
// "spectator".
bool clients_on_same_team(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t a, std::uint32_t b);

// Queues the chat of `sender` on the host's outgoing commands and its line
// on the game log queue (not for tell).
void say_chat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t sender, bool single_recipient,
              std::uint32_t target, ChatMode mode, std::string_view text);

// Runs `say_chat` and hands back, in queue order, exactly the commands it
// queued, taking them off the host's outgoing queue again, so the client
// command handler sends them itself.
ServerCommandQueue client_say_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t sender,
                                      bool single_recipient, std::uint32_t target, ChatMode mode,
                                      std::string_view text);

}  // namespace brov::game::commands
