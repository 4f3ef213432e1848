#pragma once
// The scoreboard: the game command "b" built from every client game record
// in use, the same for all games. Fields are read through the host's field
// reader as text; a field that is missing or does not parse reads as 0 (or
// as no spectator), so the builder never fails. Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "game/host_types/game_host_fwd.h"
#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/vm/ctx.h"

namespace brov::game::commands {

// The row text is cut before the first row that would take it past this.
inline constexpr std::size_t SCOREBOARD_ROW_BYTES = 1024;

struct ScoreboardRow {
    std::uint32_t client = 0;
    std::int64_t score = 0;
    std::int64_t deaths = 0;
    // 1-based in the status-icon configstrings; 0 when not there.
    std::uint32_t status_icon = 0;
    std::int32_t ping = 0;
    bool flag = false;
    bool spectator = false;
    friend bool operator==(const ScoreboardRow&, const ScoreboardRow&) = default;
};

// The rows of the records in use in ascending client number, unsorted.
std::vector<ScoreboardRow> read_scoreboard_rows(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// Sorts stably: unflagged rows first; among them players by score
// descending, then deaths ascending, then spectators by client number;
// flagged rows keep their order at the end.
void sort_scoreboard_rows(std::vector<ScoreboardRow>& rows);

// "b {rows written} {axis score} {allies score}" and the rows in the order
// given, each " {client} {score} {ping} {deaths} {icon}", as many as fit in
// 1024 bytes.
std::string format_scoreboard_rows(std::span<const ScoreboardRow> rows, std::int64_t axis_score,
                                   std::int64_t allies_score);

// The records' rows sorted and formatted with the team scores.
std::string scoreboard_rows(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// The same inside a script context of its own over the host's queues (the
// "score" client command).
std::string scoreboard_for_client(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host);

// Host operation `n`: queues the scoreboard to each client whose record
// waits on `n` (state word 1, value n) and whose "sessionstate" reads
// "spectator", when its number is below the record count and 64.
void scoreboard_to_spectators(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::int32_t n);

}  // namespace brov::game::commands
