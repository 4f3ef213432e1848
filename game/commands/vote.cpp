/*
 * Runs client votes from the call to the console command. `callvote_command` screens the request,
 * has `build_vote` turn it into a command and a display text, and stores the result in
 * `host.votes.vote`; `vote_command` adds answers, and `check_vote` decides the outcome and later
 * queues the command. A nonzero `deadline` means a vote is running and a nonzero `execute_time`
 * means a passed one waits, and both share the one `vote_string`. Differences between games come
 * from `command_rules`, so the functions branch on rules more than on a game's name. Clients see a
 * vote through four configstrings in a row: time, text, yes count and no count.
 */
#include "game/commands/vote.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "base/command_text.h"
#include "engine/cvars.h"
#include "game/commands/command_rules.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "gsc/vm/interp.h"
#include "platform/stdin_console.h"

namespace brov::game::commands {
namespace {

// `name` is matched without regard to case. `allow_cvar` is read when the game's rules have a cvar
// per kind; otherwise `g_allowVote` decides for the whole table.
struct VoteKind {
    std::string_view name;
    std::string_view allow_cvar;
};

// Searched in this order; a game knows the first `vote_kinds` of them.
constexpr std::array<VoteKind, 12> VOTE_KINDS = {{
    {"map_restart", "g_allowVoteMapRestart"},
    {"map_rotate", "g_allowVoteMapRotate"},
    {"typemap", "g_allowVoteTypeMap"},
    {"map", "g_allowVoteMap"},
    {"g_gametype", "g_allowVoteGameType"},
    {"kick", "g_allowVoteKick"},
    {"clientkick", "g_allowVoteClientKick"},
    {"tempBanUser", "g_allowVoteTempBanUser"},
    {"tempBanClient", "g_allowVoteTempBanClient"},
    {"drawfriend", "g_allowVoteDrawFriend"},
    {"killcam", "g_allowVoteKillCam"},
    {"friendlyfire", "g_allowVoteFriendlyFire"},
}};

// An unset cvar is parsed as empty text, which the tests expect to read as 0: without
// `g_allowVote` voting is off.
std::int32_t cvar_int(host::GameHost& host, std::string_view name) {
    return parse_int_lenient(engine::cvar_string_or(host.cvars(), name, ""));
}

std::string cvar_text(host::GameHost& host, std::string_view name) {
    return engine::cvar_string_or(host.cvars(), name, "");
}

void set_cs(host::GameHost& host, std::uint64_t index, std::string text) {
    engine::set_configstring(host.configstrings(), index, std::move(text));
}

CommandReply to_caller(std::uint32_t client, std::string text) {
    return CommandReply{ReplyTo::Client, client, std::move(text)};
}

// The cast matters where `char` is signed: a byte such as 0xE9 would be negative there and wrongly
// count as below 0x20.
bool has_control_byte(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

std::string map_missing_reply() {
    // Built by appends: g++ 12 at -O2 warns falsely (array-bounds) on the
    // chained operator+ of a temporary string and a char.
    std::string out = "e \"";
    out += TEXT_MARK;
    out += "the server doesn't have that map\"";
    return out;
}

// The in-game record in use of a client number, else none.
const host::ClientGameState* in_game_record(host::GameHost& host, std::int64_t client) {
    // Must come before the cast, which would turn -1 into 4294967295.
    if (client < 0) return nullptr;
    const host::ClientGameState* r = host.client_record(static_cast<std::uint32_t>(client));
    if (!r || !r->in_use() || !r->in_game) return nullptr;
    return r;
}

std::string ascii_lower(std::string_view text) { return fold_name(text); }

}  // namespace

bool scripts_handle_votes(host::GameHost& host) {
    if (!host.rules().script_voting) return false;
    const Cvar* cvar = cvar_find(host.cvars(), "g_oldVoting");
    // The empty value is tested apart from the parse, so that a cvar without a value does not hand
    // the votes to the scripts.
    return cvar != nullptr && !cvar->value.empty() && parse_int_lenient(cvar->value) == 0;
}

std::vector<CommandReply> dispatch_vote(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                        std::span<const std::string> tokens, std::int32_t time) {
    // A bare "vote" passes an empty answer on, which counts as a no. An empty token list falls
    // through to the callvote path.
    if (!tokens.empty() && tokens[0].size() == 4 && equal_folded(tokens[0], "vote")) {
        return vote_command(host, ctx, client, tokens.size() > 1 ? std::string_view(tokens[1]) : "");
    }
    return callvote_command(host, ctx, client, tokens, time);
}

// The two kinds of empty result differ: `nullopt` means the gametype is unknown and the vote is
// refused, while an empty string means it is known but has no display text.
std::optional<std::string> lookup_gametype(host::GameHost& host, std::string_view name) {
    const std::string lower = ascii_lower(name);
    const CommandRules& rules = command_rules(host.rules().profile);
    host::GameDataFiles& files = host.files();
    // Such a game takes the list file as the sole authority, so a gametype script that is not
    // listed stays unknown. Without the file no gametype is known.
    if (rules.gametype_list_file) {
        const std::optional<std::string> list = files.read_text("maps/mp/gametypes/_gametypes.txt");
        if (!list) return std::nullopt;
        bool found = false;
        for (const std::string& token : tokenize_command_text(utf8_lossy(*list))) {
            found = found || equal_folded(token, lower);
        }
        if (!found) return std::nullopt;
    } else {
        // Names with a leading underscore are refused even when a script of that name exists, so
        // "_tdm" fails although `_tdm.gsc` is there.
        if (lower.starts_with('_')) return std::nullopt;
        if (!files.has_file(fmt::format("maps/mp/gametypes/{}.gsc", lower))) return std::nullopt;
    }
    const std::optional<std::string> display = files.read_text(fmt::format("maps/mp/gametypes/{}.txt", lower));
    if (!display) return std::string();
    const std::vector<std::string> tokens = tokenize_command_text(*display);
    // The first token is the name, and quotes keep its spaces: the text "\"Team Deathmatch\" x"
    // gives Team Deathmatch.
    return tokens.empty() ? std::string() : tokens[0];
}

// Expects a `kind` already found in the game's part of `VOTE_KINDS`, since whatever matches no
// branch is treated as friendlyfire. The values go into console commands as they are, so the
// caller must first have refused semicolons and control bytes. It changes no vote state itself.
std::variant<BuiltVote, std::string> build_vote(host::GameHost& host, std::string_view kind,
                                                std::string_view value, std::string_view value2) {
    const CommandRules& rules = command_rules(host.rules().profile);
    const auto is = [&](std::string_view k) { return equal_folded(kind, k); };
    if (is("map")) {
        // Where the rules skip this check, even an empty name passes: on CoD4 a bare "callvote
        // map" gives the command "map ".
        if (rules.map_file_checked && !host.files().map_exists(value)) return map_missing_reply();
        return BuiltVote{fmt::format("{} {}", kind, value),
                         fmt::format("GAME_VOTE_MAP{}{}", TEXT_MARK, value)};
    }
    if (is("map_restart")) {
        // Without fast restart the caller's own spelling is kept, so "MAP_RESTART" is queued in
        // capitals.
        return BuiltVote{rules.fast_restart ? std::string("fast_restart") : std::string(kind),
                         "GAME_VOTE_MAPRESTART"};
    }
    if (is("map_rotate")) return BuiltVote{std::string(kind), "GAME_VOTE_NEXTMAP"};
    if (is("g_gametype")) {
        const std::optional<std::string> display = lookup_gametype(host, value);
        if (!display) return e_reply("GAME_INVALIDGAMETYPE");
        return BuiltVote{fmt::format("{} {}; map_restart", kind, value),
                         fmt::format("GAME_VOTE_GAMETYPE{}{}", KEY_MARK, *display)};
    }
    if (is("typemap")) {
        const std::optional<std::string> display = lookup_gametype(host, value);
        if (!display) return e_reply("GAME_INVALIDGAMETYPE");
        // A part that equals the current setting is emptied, and the code below then builds a
        // command for what really changes.
        const std::string_view type_part = equal_folded(value, cvar_text(host, "g_gametype")) ? "" : value;
        // The file check looks at the map as it was typed, before the comparison with the current
        // map. An empty map is checked only where the rules ask for it; elsewhere it means that
        // the map stays.
        if (rules.map_file_checked && (!value2.empty() || rules.typemap_empty_map_checked) &&
            !host.files().map_exists(value2)) {
            return map_missing_reply();
        }
        const std::string_view map_part = equal_folded(value2, cvar_text(host, "mapname")) ? "" : value2;
        if (type_part.empty() && map_part.empty()) return e_reply("GAME_TYPEMAP_NOCHANGE");
        // Loading the map already restarts play, so no "map_restart" is added: war and mp_x give
        // "g_gametype war; map mp_x".
        if (!type_part.empty() && !map_part.empty()) {
            return BuiltVote{fmt::format("g_gametype {}; map {}", type_part, map_part),
                             fmt::format("GAME_VOTE_GAMETYPE{}{}{} - {}GAME_VOTE_MAP{}{}", KEY_MARK, *display,
                                         TEXT_MARK, KEY_MARK, TEXT_MARK, map_part)};
        }
        if (!type_part.empty()) {
            return BuiltVote{fmt::format("g_gametype {}; map_restart", type_part),
                             fmt::format("GAME_VOTE_GAMETYPE{}{}", KEY_MARK, *display)};
        }
        return BuiltVote{fmt::format("map {}", map_part),
                         fmt::format("GAME_VOTE_MAP{}{}", TEXT_MARK, map_part)};
    }
    const bool by_name = is("kick") || is("tempBanUser");
    const bool by_number = is("clientkick") || is("tempBanClient");
    if (by_name || by_number) {
        std::optional<std::uint32_t> found;
        if (by_name) {
            // Counts down and stops at the first match, so of several clients with the same
            // cleaned name the highest number is taken: with "Bob" on 3 and 5, the vote is against
            // 5.
            for (std::int32_t c = 63; c >= 0 && !found; --c) {
                const host::ClientGameState* r = in_game_record(host, c);
                if (r && equal_folded(clean_text_63(r->name), value)) found = static_cast<std::uint32_t>(c);
            }
        } else {
            const std::int32_t n = parse_int_lenient(value);
            // A result of 0 counts only for the exact text "0", because 0 may also come from text
            // that is no plain number. So "00" is refused rather than taken for client 0, and the
            // range test turns away "-1".
            if ((n != 0 || value == "0") && n >= 0 && n <= 63 && in_game_record(host, n)) {
                found = static_cast<std::uint32_t>(n);
            }
        }
        if (!found) return e_reply("GAME_CLIENTNOTONSERVER");
        // The first letter is enough to tell the kinds apart, as just four kinds get here. Votes
        // by name also end up as commands by client number, so "tempBanUser bob" becomes
        // `tempBanClient "5"`.
        const bool temp_ban = kind[0] == 't' || kind[0] == 'T';
        // The name reaches every client's screen: no control characters.
        const std::string name = replace_control_chars(host.clients.records[*found].name);
        return BuiltVote{fmt::format("{} \"{}\"", temp_ban ? "tempBanClient" : "clientkick", *found),
                         fmt::format("GAME_VOTE_KICK{}({}){}", TEXT_MARK, *found, name)};
    }
    if (is("drawfriend") || is("killcam")) {
        const bool draw = is("drawfriend");
        // The texts are compared, not the numbers, so "01" differs from a current "1".
        if (equal_folded(value, cvar_text(host, draw ? "scr_drawfriend" : "scr_killcam"))) {
            return e_reply(draw ? "PATCH_1_5_DRAWFRIEND_NOCHANGE" : "PATCH_1_5_KILLCAM_NOCHANGE");
        }
        return BuiltVote{fmt::format("{} {}", draw ? "setdrawfriend" : "setkillcam", value),
                         fmt::format("{}{}{}", draw ? "PATCH_1_5_VOTE_DRAWFRIEND" : "PATCH_1_5_VOTE_KILLCAM",
                                     KEY_MARK, value.starts_with('1') ? "MENU_ON" : "MENU_OFF")};
    }
    // friendlyfire, the last kind.
    if (equal_folded(value, cvar_text(host, "scr_friendlyfire"))) return e_reply("PATCH_1_5_FRIENDLYFIRE_NOCHANGE");
    // This is also the bounds check for `MODES` below: one character from '0' to '3' gives an
    // index from 0 to 3, so "2" shows as MENU_REFLECT.
    if (value.size() != 1 || value[0] < '0' || value[0] > '3') {
        return fmt::format("e \"PATCH_1_5_VOTE_ARG_NOTVALID{}{}\"", TEXT_MARK, value);
    }
    constexpr std::array<std::string_view, 4> MODES = {"MENU_OFF", "MENU_ON", "MENU_REFLECT", "MENU_SHARED"};
    return BuiltVote{fmt::format("setfriendlyfire {}", value),
                     fmt::format("PATCH_1_5_VOTE_FRIENDLYFIRE{}{}", KEY_MARK,
                                 MODES[static_cast<std::size_t>(value[0] - '0')])};
}

// The order of the checks decides which refusal a caller sees when several apply, and the tests
// pin it. The new vote is written to the record after `build_vote` has accepted it, so a refused
// request starts nothing.
std::vector<CommandReply> callvote_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                           std::span<const std::string> tokens, std::int32_t server_time) {
    const CommandRules& rules = command_rules(host.rules().profile);
    // `check_vote` picks its clock by the same rule. The two must agree, because the deadline
    // stored here is compared with the time read there.
    const std::int32_t time = rules.vote_clock_server_time ? server_time : host.table().clock();
    const auto refuse = [&](std::string_view key) { return std::vector<CommandReply>{to_caller(client, e_reply(key))}; };
    if (cvar_int(host, "g_allowVote") == 0) return refuse("GAME_VOTINGNOTENABLED");
    std::uint32_t in_use = 0;
    // Counts every record in use, spectators and bots too, unlike the tally in `check_vote`, which
    // leaves both out.
    for (const host::ClientGameState& r : host.clients.records) in_use += r.in_use() ? 1 : 0;
    if (in_use < rules.vote_min_clients) return refuse("GAME_VOTINGNOTENOUGHPLAYERS");
    if (host.votes.vote.deadline != 0) return refuse("GAME_VOTEALREADYINPROGRESS");
    if (host::client_field_text(host, ctx, client, "sessionteam") == "spectator") {
        return refuse("GAME_NOSPECTATORCALLVOTE");
    }
    const std::string_view kind = tokens.size() > 1 ? std::string_view(tokens[1]) : "";
    const std::string_view value = tokens.size() > 2 ? std::string_view(tokens[2]) : "";
    const std::string_view value2 = tokens.size() > 3 ? std::string_view(tokens[3]) : "";
    // A ";" in any argument would run as a console command of its own when
    // the vote passes, so it is refused on every game.
    if (kind.find(';') != std::string_view::npos || value.find(';') != std::string_view::npos ||
        value2.find(';') != std::string_view::npos || has_control_byte(kind) || has_control_byte(value) ||
        has_control_byte(value2)) {
        return refuse("GAME_INVALIDVOTESTRING");
    }
    const VoteKind* found = nullptr;
    // The bound hides the later kinds from games that lack them: on CoD4 "drawfriend" is in the
    // table but beyond the limit, so it is refused.
    for (std::size_t k = 0; k < rules.vote_kinds && !found; ++k) {
        if (equal_folded(kind, VOTE_KINDS[k].name)) found = &VOTE_KINDS[k];
    }
    if (!found) {
        return {to_caller(client, e_reply("GAME_INVALIDVOTESTRING")),
                to_caller(client,
                          fmt::format("e \"GAME_VOTECOMMANDSARE{}{}\"", TEXT_MARK, rules.vote_kind_list))};
    }
    // Without cvars per kind this reads `g_allowVote` again, which was already found to be nonzero
    // above.
    if (cvar_int(host, rules.per_kind_allow_cvars ? found->allow_cvar : std::string_view("g_allowVote")) == 0) {
        return refuse("GAME_VOTINGNOTENABLED");
    }
    // A passed vote may still be in its three-second wait. Its command is queued now, because the
    // new vote is about to overwrite the shared `vote_string` and it would be lost.
    if (host.votes.vote.execute_time != 0) {
        host.votes.vote.execute_time = 0;
        platform::queue_command_line(host.console_commands(), host.votes.vote.vote_string);
    }
    std::variant<BuiltVote, std::string> built = build_vote(host, kind, value, value2);
    if (std::string* reply = std::get_if<std::string>(&built)) return {to_caller(client, std::move(*reply))};
    BuiltVote& vote = std::get<BuiltVote>(built);

    host.votes.vote.vote_string = std::move(vote.vote_string);
    // Thirty seconds from now: a call at 2000 ends at 32000.
    host.votes.vote.deadline = time + 30000;
    // The caller's own yes is counted here, and the `voted` flag set below keeps it from being
    // cast twice.
    host.votes.vote.yes = 1;
    host.votes.vote.no = 0;
    // Flags left from the previous vote are cleared first; marking the caller has to follow, or
    // this loop would wipe the mark.
    for (host::ClientGameState& r : host.clients.records) r.voted = false;
    if (host::ClientGameState* caller = host.client_record(client)) caller->voted = true;

    const std::uint64_t v = host.command_configstrings.vote;
    // What the first configstring holds depends on the game. For a call at 1000 it is "31000", the
    // fixed "30000", or "31000 77" with a server id of 77.
    switch (rules.vote_time_text) {
        case VoteTimeText::Deadline:
            set_cs(host, v, std::to_string(host.votes.vote.deadline));
            break;
        case VoteTimeText::Fixed30000: set_cs(host, v, "30000"); break;
        case VoteTimeText::DeadlineAndServerId:
            set_cs(host, v, fmt::format("{} {}", host.votes.vote.deadline, cvar_int(host, "sv_serverid")));
            break;
    }
    set_cs(host, v + 1, std::move(vote.display));
    set_cs(host, v + 2, "1");
    set_cs(host, v + 3, "0");

    const host::ClientGameState* caller = host.client_record(client);
    // The caller's name reaches every client's screen: no control characters.
    const std::string name = caller ? replace_control_chars(caller->name) : std::string();
    return {CommandReply{ReplyTo::All, client, fmt::format("e \"GAME_CALLEDAVOTE{}{}\"", TEXT_MARK, name)}};
}

// The test is narrower than it looks: "Yes" is a no, as its first byte is a capital and its second
// is 'e', while "x1" is a yes.
bool vote_answer_is_yes(std::string_view answer) {
    if (!answer.empty() && answer[0] == 'y') return true;
    return answer.size() > 1 && (answer[1] == '1' || answer[1] == 'Y');
}

// An open complaint takes the answer before the vote does, so the same command can settle a
// complaint while a vote is running and leave the vote counts alone.
std::vector<CommandReply> vote_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                       std::string_view answer) {
    const CommandRules& rules = command_rules(host.rules().profile);
    host::ClientGameState* record = host.client_record(client);
    const bool yes = vote_answer_is_yes(answer);
    // The difference is the time left to answer: a deadline of 21500 at clock 1000 leaves 20500.
    // At 0 or less the answer goes to the vote.
    if (rules.complaints && record && record->complaint_deadline - host.table().clock() > 0) {
        host::ClientGameState* target = nullptr;
        if (record->complaint_target >= 0) {
            host::ClientGameState* t = host.client_record(static_cast<std::uint32_t>(record->complaint_target));
            if (t && t->in_use() && t->in_game) target = t;
        }
        // With the other client gone from the game there is nobody to charge, so the answer gets
        // no reply.
        if (!target) return {};
        // Copied before the reset below, because the number is still needed for the kick or the
        // warning.
        const std::uint32_t target_number = static_cast<std::uint32_t>(record->complaint_target);
        record->complaint_target = -1;
        record->complaint_deadline = 0;
        if (!yes) return {to_caller(client, "m -2")};
        target->complaints_received += 1;
        // With a limit of 2 the first complaint leaves 1 and warns the target; the second leaves 0
        // and marks it for the kick.
        const std::int32_t remaining = cvar_int(host, "g_complaintlimit") - target->complaints_received;
        if (remaining <= 0) {
            // The client is only noted here; dropping it is left to the command handler.
            host.votes.pending_complaint_kick = target_number;
            return {to_caller(client, "m -1")};
        }
        return {CommandReply{ReplyTo::Client, target_number,
                             fmt::format("e \"{}^1{}GAME_WARNING{}^7: {}GAME_COMPLAINTFILEDAGAINST{}{}\"",
                                         TEXT_MARK, KEY_MARK, TEXT_MARK, KEY_MARK, TEXT_MARK, remaining)},
                to_caller(client, "m -1")};
    }
    // Drops what is left of an expired complaint before the answer is taken as a vote.
    if (record) {
        record->complaint_target = -1;
        record->complaint_deadline = -1;
    }
    if (host.votes.vote.deadline == 0) return {to_caller(client, e_reply("GAME_NOVOTEINPROGRESS"))};
    // Comes before the team check, so a client that voted and then moved to the spectators is told
    // that its vote was already cast.
    if (record && record->voted) return {to_caller(client, e_reply("GAME_VOTEALREADYCAST"))};
    if (host::client_field_text(host, ctx, client, "sessionteam") == "spectator") {
        return {to_caller(client, e_reply("GAME_NOSPECTATORVOTE"))};
    }
    if (record) record->voted = true;
    const std::uint64_t v = host.command_configstrings.vote;
    if (yes) {
        // The count is raised first, as the configstring must show the new total. `check_vote`
        // reads the count, not the configstring.
        host.votes.vote.yes += 1;
        set_cs(host, v + 2, std::to_string(host.votes.vote.yes));
    } else {
        host.votes.vote.no += 1;
        set_cs(host, v + 3, std::to_string(host.votes.vote.no));
    }
    return {to_caller(client, e_reply("GAME_VOTECAST"))};
}

// Runs a waiting command first, then tallies the running vote. It does not wait for the deadline:
// as soon as the counts settle the result, the vote ends.
VoteCheck check_vote(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::int32_t server_time) {
    const CommandRules& rules = command_rules(host.rules().profile);
    const std::int32_t t = rules.vote_clock_server_time ? server_time : host.table().clock();
    // The comparison is strict, so a command due at 3000 is still held at 3000 and queued at 3001.
    // Clearing the time keeps it from being queued again on the next call.
    if (host.votes.vote.execute_time != 0 && host.votes.vote.execute_time < t) {
        host.votes.vote.execute_time = 0;
        platform::queue_command_line(host.console_commands(), host.votes.vote.vote_string);
    }
    if (host.votes.vote.deadline == 0) return {};
    std::int32_t n = 0;
    // The electorate is counted anew on each call, so clients who join, leave or change to
    // spectator during a vote move the majority.
    for (std::uint32_t c = 0; c < host.clients.records.size(); ++c) {
        const host::ClientGameState& r = host.clients.records[c];
        if (!r.in_use() || !r.in_game || r.bot) continue;
        if (host::client_field_text(host, ctx, c, "sessionteam") == "spectator") continue;
        ++n;
    }
    // Passing needs more than half: with 4 voters `half` is 2 and 3 yes votes are needed; with 5
    // voters it is also 2 and 3 are needed.
    const std::int32_t half = n / 2;
    const std::int32_t yes = host.votes.vote.yes;
    const std::int32_t no = host.votes.vote.no;
    const bool running = t < host.votes.vote.deadline;
    std::optional<bool> passed;
    switch (rules.tally) {
        case VoteTally::Abstain:
            if (running) {
                if (yes > half) {
                    passed = true;
                } else if (no > n - half - 1) {
                    passed = false;
                }
            } else {
                const Cvar* cvar = cvar_find(host.cvars(), "g_voteAbstainWeight");
                // A missing or empty weight counts as one half.
                const float w = (cvar == nullptr || cvar->value.empty())
                                    ? 0.5f
                                    : static_cast<float>(parse_float_lenient(cvar->value));
                const float abstain = static_cast<float>(n - yes - no);
                // Silent voters weigh in against the vote, rounded up. With 10 voters, 3 yes and 1
                // no there are 6 abstentions: weight 0.5 gives 1 + 3 = 4 and fails, 0.2 gives 1 +
                // 2 = 3, a tie that also fails, and 0 gives 1 and passes.
                const float against_f = static_cast<float>(no) + std::ceil(abstain * w);
                passed = gsc::vm::saturating_f32_to_i32(against_f) < yes;
            }
            break;
        case VoteTally::Running:
            // Here reaching the deadline fails the vote whatever the counts are.
            if (!running) {
                passed = false;
            } else if (yes > half) {
                passed = true;
            } else if (no > n - half - 1) {
                passed = false;
            }
            break;
        case VoteTally::Cod11:
            if (!running) {
                // As in the case above the deadline means failure, but no votes weigh more: half
                // of the voters is enough, so 2 of 5 stop a vote.
                passed = false;
            } else if (yes > half) {
                // Must be tested before the no votes. With a single voter `half` is 0, so the no
                // test would hold without one no vote, while the caller's own yes passes here.
                passed = true;
            } else if (no >= half) {
                passed = false;
            }
            break;
    }
    // Still open: too few votes either way and time left.
    if (!passed) return {};
    std::string message = e_reply(*passed ? "GAME_VOTEPASSED" : "GAME_VOTEFAILED");
    // The command waits three seconds, and `vote_string` must stay untouched until then. Clearing
    // the deadline below already allows a new vote to be called.
    if (*passed) host.votes.vote.execute_time = t + 3000;
    host.votes.vote.deadline = 0;
    VoteCheck out;
    // Depending on the game the result text goes into the outgoing queue or back to the caller, so
    // an empty `messages` does not mean that nothing ended; `ended` tells that.
    if (rules.vote_result_queued) {
        gsc::vm::push_game_command(host.outgoing.commands, false, 0, std::move(message));
    } else {
        out.messages.push_back(std::move(message));
    }
    // Blanks the time entry alone; the text and the counts keep their last values until the next
    // vote.
    set_cs(host, host.command_configstrings.vote, "");
    out.ended = true;
    return out;
}

// Changes the records directly and queues the notice itself, so the caller has nothing to send.
void clear_complaints_against(host::GameHost& host, std::uint32_t leaving) {
    const CommandRules& rules = command_rules(host.rules().profile);
    for (std::uint32_t c = 0; c < host.clients.records.size(); ++c) {
        host::ClientGameState& r = host.clients.records[c];
        if (rules.complaint_clear_skips_free && !r.in_use()) continue;
        if (r.complaint_target != static_cast<std::int32_t>(leaving)) continue;
        r.complaint_target = -1;
        r.complaint_deadline = 0;
        // The notice goes out for a client number below the slot limit, the record count and 64,
        // which also keeps the cast to eight bits exact. The complaint is cleared even when no
        // notice is sent.
        const std::size_t limit =
            std::min<std::size_t>({host.clients.slot_limit, host.clients.records.size(), 64});
        if (c < limit) gsc::vm::push_game_command(host.outgoing.commands, true, static_cast<std::uint8_t>(c), "m -2");
        return;
    }
}

}  // namespace brov::game::commands
