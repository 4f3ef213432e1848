/*
 * Turns a client's typed words into game actions and sends back the resulting server commands. The
 * dispatcher snapshots pings, lower-cases the first word and picks a branch, and replies are
 * queued either to one slot or to all clients. The scoreboard joins two sources by slot number:
 * connection state from the host and script-visible entity fields from the game. Once a command
 * has been dispatched, a final flush runs whichever branch was taken.
 */
#include "hosts/cod4/client_commands.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "fs/install.h"

namespace brov::hosts::cod4 {

namespace {

// A field that can't be read counts as 0, so a scoreboard row is still produced for that client.
std::int64_t field_number(const Cod4CommandGame& game, std::size_t slot, std::string_view name) {
    std::optional<std::string> text = game.read_entity_field(slot, name);
    return text ? parse_int_lenient(*text) : 0;
}

std::int32_t cod4_cvar_int(const CvarStore& cvars, std::string_view name) {
    return parse_int_lenient(engine::cvar_string_or(cvars, name, ""));
}

// Commands go out in queue order; the slot is used only when the entry is meant for one client.
void deliver(engine::ServerHost& host, engine::ClientTable& table, const ServerCommandQueue& commands) {
    for (const QueuedServerCommand& c : commands) {
        if (c.one_client) {
            engine::add_server_command_cod4(host, table, c.slot, c.text);
        } else {
            engine::broadcast_command_cod4(host, table, c.text);
        }
    }
}

// Takes three coordinates and up to two optional angles; any other word count is ignored without a
// reply.
void set_view_pos(Cod4CommandGame& game, std::size_t slot, std::span<const std::string> words) {
    if (words.size() < 4 || words.size() > 6) return;
    auto word = [&](std::size_t i) {
        return i < words.size() ? static_cast<float>(parse_float_lenient(words[i])) : 0.0f;
    };
    std::array<float, 3> position{word(1), word(2), word(3)};
    // The fourth and fifth arguments are swapped on the way in. "setviewpos 10 20 30 90 5" gives
    // position {10, 20, 30} and angles {5, 90, 0}; without the 5, the first angle is 0.
    std::array<float, 3> angles{word(5), word(4), 0.0f};
    game.set_view_pos(slot, position, angles);
}

}  // namespace

// Unused connections keep their entry, because callers treat the index as the slot number.
std::vector<PingEntry> ping_list(const engine::ServerHost& host) {
    std::vector<PingEntry> out;
    out.reserve(host.engine.clients.size());
    for (const engine::ClientConn& c : host.engine.clients) out.push_back(PingEntry{c.in_use, c.ping});
    return out;
}

// Returns a 1-based position within the status icon range, leaving 0 for an empty name, no layout
// or no match. With a range of 10 to 12, a name found at 11 gives 2.
std::uint32_t status_icon_position(const engine::ConfigStrings& table,
                                   const engine::ConfigStringLayout* layout, std::string_view name) {
    if (name.empty() || !layout) return 0;
    brov::cod1::CsRange range = layout->kinds[static_cast<std::size_t>(engine::ConfigStringKind::StatusIcon)];
    // The range's last index is inclusive, and the size check covers a table shorter than the
    // layout expects.
    for (std::uint32_t i = range.first; i <= range.last && i < table.table.size(); ++i) {
        if (table.table[i] == name) return i - range.first + 1;
    }
    return 0;
}

std::string scoreboard_cod4(const engine::ServerHost& host, const Cod4CommandGame& game,
                            std::span<const PingEntry> pings) {
    std::string gametype = engine::cvar_string_or(host.cvars, "g_gametype", "");
    std::int32_t limit = cod4_cvar_int(host.cvars, fmt::format("scr_{}_scorelimit", gametype));
    // A score limit of 0 falls back to the round limit, so gametype "war" reads scr_war_scorelimit
    // and then scr_war_roundlimit.
    if (limit == 0) limit = cod4_cvar_int(host.cvars, fmt::format("scr_{}_roundlimit", gametype));
    std::vector<ScoreRow> rows;
    // Both bounds matter, since the connection list and the game's client count come from
    // different sources.
    for (std::size_t slot = 0; slot < pings.size() && slot < game.client_count(); ++slot) {
        if (!pings[slot].in_use) continue;
        ClientGameStateView state = game.client_game_state(slot);
        if (state.free) continue;
        ScoreRow row;
        row.slot = static_cast<std::uint32_t>(slot);
        row.score = field_number(game, slot, "score");
        row.deaths = field_number(game, slot, "deaths");
        row.kills = field_number(game, slot, "kills");
        row.assists = field_number(game, slot, "assists");
        row.flagged = state.flagged;
        row.ping = state.flagged ? -1 : pings[slot].ping;
        row.spectator = game.read_entity_field(slot, "sessionteam").value_or("") == "spectator";
        row.status_icon = status_icon_position(game.configstrings(), host.engine.version,
                                               game.read_entity_field(slot, "statusicon").value_or(""));
        rows.push_back(row);
    }
    // Unflagged players come first, then non-spectators, then higher score, then fewer deaths. The
    // slot breaks remaining ties, which makes the order deterministic even though std::sort isn't
    // stable.
    std::sort(rows.begin(), rows.end(), [](const ScoreRow& a, const ScoreRow& b) {
        return std::make_tuple(a.flagged, a.spectator, -a.score, a.deaths, a.slot) <
               std::make_tuple(b.flagged, b.spectator, -b.score, b.deaths, b.slot);
    });
    std::array<std::int32_t, 2> teams = game.team_scores();
    // The header holds the row count, both team scores and the limit. Each row then adds seven
    // numbers: " 3 15 40 2 0 9 1" is slot 3, score 15, ping 40, 2 deaths, no icon, 9 kills and 1
    // assist.
    std::string out = fmt::format("b {} {} {} {}", rows.size(), teams[0], teams[1], limit);
    for (const ScoreRow& r : rows) {
        out += fmt::format(" {} {} {} {} {} {} {}", r.slot, r.score, r.ping, r.deaths, r.status_icon, r.kills,
                           r.assists);
    }
    return out;
}

// Parses strictly, unlike the scoreboard: text that isn't a valid 32-bit integer gives 0, as does
// a missing game or field.
std::int32_t client_score_cod4(const Cod4CommandGame* game, std::size_t slot) {
    if (!game) return 0;
    std::optional<std::string> text = game->read_entity_field(slot, "score");
    if (!text) return 0;
    return parse_i32_strict(*text).value_or(0);
}

void client_command_cod4(engine::ServerHost& host, Cod4CommandOutput out, Cod4CommandGame* game,
                         std::size_t slot, std::span<const std::string> words,
                         std::string_view argument_text) {
    std::vector<PingEntry> pings = ping_list(host);
    // Returning here also skips the flush at the end.
    if (!game || words.empty()) return;
    std::string command = fs::ascii_lower(words[0]);
    if (command == "score") {
        engine::add_server_command_cod4(host, out.table, slot, scoreboard_cod4(host, *game, pings));
    } else if (command == "say" || command == "say_team") {
        deliver(host, out.table, game->say(slot, trim_white_space_start(argument_text), command == "say_team"));
    } else if (game->pm_type(slot) == PM_TYPE_COMMANDS_IGNORED) {
        // Only the scoreboard and chat run in this player state.
    } else if (command == "callvote" || command == "vote") {
        deliver(host, out.table, game->callvote(slot, words));
    } else if (command == "kill") {
        if (std::optional<std::string> reply = game->kill(slot)) {
            engine::add_server_command_cod4(host, out.table, slot, *reply);
        }
    } else if (command == "mr") {
        // The prefix is rebuilt in lower case, so the parser sees "mr" however the client typed
        // it.
        const std::string text = "mr " + std::string(argument_text);
        if (std::optional<game::commands::MenuResponse> answer = game::commands::parse_client_command_words(
                text, static_cast<std::int32_t>(host.engine.server_id), game::commands::MenuWordRule::NumberOrName)) {
            game->client_command_to_script(slot, *answer);
        }
    } else if (command == "setviewpos" && cod4_cvar_int(host.cvars, "sv_cheats") != 0) {
        set_view_pos(*game, slot, words);
    } else {
        log::debug(COD4_COMMAND_TARGET, "cod4: client {}: game command {:?} not handled", slot, words[0]);
    }
    flush_game_commands_cod4(host, out.table, out.sent, out.outbox);
}

}  // namespace brov::hosts::cod4
