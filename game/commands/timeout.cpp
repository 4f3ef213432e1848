/*
 * Starts and ends a team timeout on the state in `host.votes.timeouts` and tells the clients
 * through two neighbouring configstrings and a reply. A nonzero `length` means a timeout is
 * running and a nonzero `recovery_end` that one has been ended; either blocks a new one.
 * `timeout_command` records the calling team and the start time, and `timein_command` needs both
 * to check the caller and charge that team's bank. Each refusal returns before any of this state
 * is changed.
 */
#include "game/commands/timeout.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/command_text.h"
#include "engine/cvars.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"

namespace brov::game::commands {
namespace {

std::int32_t timeout_cvar_int(host::GameHost& host, std::string_view name) {
    return parse_int_lenient(engine::cvar_string_or(host.cvars(), name, ""));
}

std::vector<CommandReply> refuse(std::uint32_t client, std::string text) {
    return {CommandReply{ReplyTo::Client, client, std::move(text)}};
}

std::string sanitized_name(host::GameHost& host, std::uint32_t client) {
    const host::ClientGameState* r = host.client_record(client);
    return r ? clean_text_63(r->name) : std::string();
}

}  // namespace

TimeoutCaller timeout_caller_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client) {
    const std::optional<std::string> team = host::client_field_text(host, ctx, client, "sessionteam");
    TimeoutCaller out;
    if (team == "axis") {
        out.team = 1;
    } else if (team == "allies") {
        out.team = 2;
    } else if (team == "spectator") {
        out.team = 3;
    }
    // A spectator never counts as playing, whatever its session state reads. A team that cannot be
    // read is unequal to all three words and leaves the default in `out.team`.
    out.playing = out.team != 3 && host::client_field_text(host, ctx, client, "sessionstate") == "playing";
    return out;
}

std::vector<CommandReply> timeout_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                          std::int32_t server_time) {
    const std::int32_t allowed = timeout_cvar_int(host, "g_timeoutsAllowed");
    const std::int32_t length = timeout_cvar_int(host, "g_timeoutLength");
    if (allowed <= 0 || length <= 0) return refuse(client, e_reply("PATCH_1_5_TIMEOUT_NOTENABLED"));
    const TimeoutCaller caller = timeout_caller_state(host, ctx, client);
    if (!caller.playing) return refuse(client, e_reply("PATCH_1_5_TIMEOUT_MUSTBEPLAYING"));
    TimeoutState& t = host.votes.timeouts;
    if (t.recovery_end != 0 || t.length != 0) return refuse(client, e_reply("PATCH_1_5_TIMEOUT_ALREADYINPROGRESS"));
    if (caller.team != 1 && caller.team != 2) return refuse(client, e_reply("PATCH_1_5_TIMEOUT_INVALIDGAMETYPE"));
    const bool axis = caller.team == 1;
    const std::string_view team_word = axis ? "GAME_AXIS" : "GAME_ALLIES";
    // A reference, so the increment below reaches the shared state; the bank is a copy, since it
    // is charged in `timein_command` and not here.
    std::int32_t& called = axis ? t.called_axis : t.called_allies;
    const std::int32_t bank = axis ? t.bank_axis : t.bank_allies;
    if (called >= allowed)
        return refuse(client, fmt::format("e \"PATCH_1_5_TIMEOUT_MAXCALLED{}{}\"", KEY_MARK, team_word));
    if (bank <= 0)
        return refuse(client, fmt::format("e \"PATCH_1_5_TIMEOUT_MAXTIMEUSED{}{}\"", KEY_MARK, team_word));
    called += 1;
    t.calling_team = caller.team;
    // Cut to what the team has left: bank 40000 and g_timeoutLength 60000 give 40000. Both were
    // checked to be above 0, so `length` cannot become 0, which would read as no timeout.
    t.length = std::min(bank, length);
    t.start = server_time;
    engine::set_cvar(host.cvars(), "timescale", "0");
    const std::uint64_t cs = host.command_configstrings.timeout;
    engine::set_configstring(host.configstrings(), cs, std::to_string(t.length));
    engine::set_configstring(host.configstrings(), cs + 1,
                             fmt::format("PATCH_1_5_TIMEOUT_CALLED{}{}{}", KEY_MARK, team_word, TEXT_MARK));
    return {CommandReply{ReplyTo::All, client,
                         fmt::format("e \"PATCH_1_5_TIMEOUT_CALLED_PLAYERNAME{}{}\"", TEXT_MARK,
                                     sanitized_name(host, client))}};
}

std::vector<CommandReply> timein_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                         std::int32_t server_time) {
    if (timeout_cvar_int(host, "g_timeoutsAllowed") <= 0)
        return refuse(client, e_reply("PATCH_1_5_TIMEOUT_NOTENABLED"));
    TimeoutState& t = host.votes.timeouts;
    if (t.length == 0) return refuse(client, e_reply("PATCH_1_5_TIMEOUT_NONEINPROGRESS"));
    const TimeoutCaller caller = timeout_caller_state(host, ctx, client);
    if (!caller.playing) return refuse(client, e_reply("PATCH_1_5_TIMEIN_MUSTBEPLAYING"));
    if (caller.team != t.calling_team) return refuse(client, e_reply("PATCH_1_5_TIMEIN_WRONGTEAM"));
    // `timeout_command` stores 1 or 2 as the calling team, so anything but 1 is allies here.
    std::int32_t& bank = t.calling_team == 1 ? t.bank_axis : t.bank_allies;
    // Charges the time used, not the length granted: start 100000 and end 125000 take 25000 off. A
    // bank at 0 or below gets the team's next timeout refused.
    bank -= server_time - t.start;
    // Clears the running mark; from here `recovery_end`, when nonzero, is what keeps a new timeout
    // from starting.
    t.length = 0;
    const std::int32_t recovery = timeout_cvar_int(host, "g_timeoutRecovery");
    t.recovery_end = server_time + recovery;
    const std::uint64_t cs = host.command_configstrings.timeout;
    engine::set_configstring(host.configstrings(), cs, std::to_string(recovery));
    engine::set_configstring(host.configstrings(), cs + 1,
                             fmt::format("PATCH_1_5_TIMEOUT_ENDING{}", TEXT_MARK));
    return {CommandReply{ReplyTo::All, client,
                         fmt::format("e \"PATCH_1_5_TIMEIN_CALLED_PLAYERNAME{}{}\"", TEXT_MARK,
                                     sanitized_name(host, client))}};
}

}  // namespace brov::game::commands
