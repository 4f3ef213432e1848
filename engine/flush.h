#pragma once
// The game-command flush: during a frame the game only records configstring
// changes, server commands and console texts; after the frame these are
// drained into the clients' reliable rings in the order the game produced
// them (both carry numbers of the one game-command sequence counter). Also
// the CoD4 configstring broadcast: the immediate one of a change the game
// makes, and the per-tick comparison of the whole table with the copy last
// sent, which catches the changes made outside the game (server and system
// info, cvar mirrors).

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_commands.h"
#include "engine/clients.h"
#include "engine/configstrings.h"
#include "engine/game_log.h"

namespace brov::engine {

// The queues of the loaded game, none when no game is loaded.
struct GameOutbox {
    ConfigStrings* configstrings = nullptr;  // its `changes` and `change_sequences`
    ServerCommandQueue* commands = nullptr;
    std::vector<std::string>* console = nullptr;
    // CoD4 writes the game log with every flush; CoD2 at the heartbeat.
    std::vector<PendingLogLine>* game_log_lines = nullptr;
    std::optional<GameLog>* game_log = nullptr;  // none: no log open
};

// The texts as last broadcast, by index (CoD4), kept beside the server's
// own table.
struct SentConfigstrings {
    std::vector<std::string> texts;
};

// CoD4: stores a change of the game in the table and the sent copy and
// queues "d {} {}" for every client in the game; indexes 0 and 1, indexes
// beyond the table and a text already stored do nothing.
void set_configstring_cod4(ServerHost& host, ClientTable& table, SentConfigstrings& sent, std::size_t index,
                           std::string_view text);

// The indexes from `first` to `end` (exclusive) where the two tables
// differ, an index only one table has counting as different.
std::vector<std::size_t> changed_configstring_indexes_cod4(std::span<const std::string> current,
                                                           std::span<const std::string> sent, std::size_t first,
                                                           std::size_t end);

// CoD4's head step: rebuilds the system info (`write_systeminfo`), then
// broadcasts, once, every index whose text differs from the sent copy,
// after the copy takes the whole table.
void sync_info_configstrings_cod4(ServerHost& host, ClientTable& table, SentConfigstrings& sent,
                                  const std::function<void()>& write_systeminfo = {});

// CoD4: writes the game's queued game-log lines (discarded without an open
// log); nothing when no game is loaded.
void flush_game_log_cod4(GameOutbox game);

// CoD2's `cod2_set_configstring`, which the CoD2 host supplies.
using SetConfigstringCod2 = std::function<void(std::size_t index, std::string_view text)>;

// Drains the game's queues: each server command after the configstring
// changes numbered below it, then the changes left; the console texts go to
// the server's command queue and run at the next tick. CoD4 then writes the
// game log.
void flush_game_commands_cod2(ServerHost& host, ClientTable& table, GameOutbox game,
                              const SetConfigstringCod2& set_configstring);
void flush_game_commands_cod4(ServerHost& host, ClientTable& table, SentConfigstrings& sent, GameOutbox game);

}  // namespace brov::engine
