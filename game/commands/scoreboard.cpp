/*
 * Turns the client records into the text of the `b` command in three steps: read one row per
 * record in use, sort the rows, then format them after the two team scores. `scoreboard_rows`
 * chains the steps for a caller that has a script context, and `scoreboard_for_client` makes a
 * context first. `scoreboard_to_spectators` queues the result for the clients waiting on one
 * operation number. Sorting has to come before formatting, since the byte limit drops rows from
 * the end.
 */
#include "game/commands/scoreboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/stable_merge_sort.h"

namespace brov::game::commands {
namespace {

// A signed decimal integer filling the whole text; 0 otherwise.
std::int64_t strict_i64(const std::optional<std::string>& text) {
    // No partial number counts: for `12abc` `from_chars` stops at `a`, so `ptr` is not `end` and
    // the result is 0. A leading space or plus sign and a value past 64 bits also give 0.
    if (!text || text->empty()) return 0;
    std::int64_t value = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) return 0;
    return value;
}

std::uint32_t status_icon_position(host::GameHost& host, const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    const engine::ConfigStrings& cs = host.configstrings();
    const brov::cod1::CsRange& range = host.configstring_layout().range(engine::ConfigStringKind::StatusIcon);
    // `range.last` is inclusive, and the table size guards against a range that reaches past it. A
    // match at `first + 2` gives 3, which leaves 0 free for no icon.
    for (std::uint64_t i = range.first; i <= range.last && i < cs.table.size(); ++i) {
        if (cs.table[i] == *text) return static_cast<std::uint32_t>(i - range.first + 1);
    }
    return 0;
}

int compare_rows(const ScoreboardRow& a, const ScoreboardRow& b) {
    const bool fa = a.flag;
    const bool fb = b.flag;
    if (fa != fb) return fa ? 1 : -1;
    // Two flagged rows compare equal whatever their scores, so the stable sort keeps them in the
    // order they were read.
    if (fa) return 0;
    if (a.spectator != b.spectator) return a.spectator ? 1 : -1;
    if (a.spectator) return a.client < b.client ? -1 : (a.client > b.client ? 1 : 0);
    if (a.score != b.score) return a.score > b.score ? -1 : 1;
    if (a.deaths != b.deaths) return a.deaths < b.deaths ? -1 : 1;
    return 0;
}

}  // namespace

std::vector<ScoreboardRow> read_scoreboard_rows(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    std::vector<ScoreboardRow> rows;
    for (std::uint32_t c = 0; c < host.clients.records.size(); ++c) {
        const host::ClientGameState& record = host.clients.records[c];
        if (!record.in_use()) continue;
        ScoreboardRow row;
        row.client = c;
        row.score = strict_i64(host::client_field_text(host, ctx, c, "score"));
        row.deaths = strict_i64(host::client_field_text(host, ctx, c, "deaths"));
        row.status_icon = status_icon_position(host, host::client_field_text(host, ctx, c, "statusicon"));
        row.flag = record.ping_flag;
        // A flagged client shows -1; any other ping is capped, so 1500 becomes 999.
        row.ping = record.ping_flag ? -1 : std::min(record.ping, 999);
        row.spectator = host::client_field_text(host, ctx, c, "sessionteam") == "spectator";
        rows.push_back(row);
    }
    return rows;
}

void sort_scoreboard_rows(std::vector<ScoreboardRow>& rows) { stable_merge_sort(rows, compare_rows); }

std::string scoreboard_rows(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    std::vector<ScoreboardRow> rows = read_scoreboard_rows(host, ctx);
    sort_scoreboard_rows(rows);
    return format_scoreboard_rows(rows, host.scores.teams[0], host.scores.teams[1]);
}

std::string format_scoreboard_rows(std::span<const ScoreboardRow> rows, std::int64_t axis_score,
                                   std::int64_t allies_score) {
    std::string text;
    std::size_t written = 0;
    for (const ScoreboardRow& r : rows) {
        const std::string row = fmt::format(" {} {} {} {} {}", r.client, r.score, r.ping, r.deaths, r.status_icon);
        // Stops at the first row that does not fit instead of trying shorter later ones, so the
        // rows sent are an unbroken top part of the order. The `b` head is not counted in the
        // limit.
        if (text.size() + row.size() > SCOREBOARD_ROW_BYTES) break;
        text += row;
        ++written;
    }
    return fmt::format("b {} {} {}{}", written, axis_score, allies_score, text);
}

std::string scoreboard_for_client(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host) {
    gsc::vm::ScriptCtx ctx(atoms, heap, host.script.deferred_notifies, host.script.deferred_calls, gsc::StructId{},
                           gsc::ArrayId{});
    return scoreboard_rows(host, ctx);
}

void scoreboard_to_spectators(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::int32_t n) {
    // Keeps the number below 64, so the cast to `uint8_t` cannot lose bits.
    const std::size_t limit = std::min<std::size_t>(host.clients.records.size(), 64);
    for (std::uint32_t c = 0; c < host.clients.records.size(); ++c) {
        const host::ClientGameState& record = host.clients.records[c];
        if (record.state != 1 || record.state_value != n) continue;
        if (host::client_field_text(host, ctx, c, "sessionstate") != "spectator") continue;
        std::string text = scoreboard_rows(host, ctx);
        if (c < limit) gsc::vm::push_game_command(host.outgoing.commands, true, static_cast<std::uint8_t>(c),
                                                  std::move(text));
    }
}

}  // namespace brov::game::commands
