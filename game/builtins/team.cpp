/*
 * Keeps the level's team scores and winner in host.scores and counts a team's living players. Team
 * names from scripts are first turned into a code, 1 for axis, 2 for allies and 0 for none, and
 * the rest of the code works with that number. The score array has the axis first, so code 1 maps
 * to index 0 and code 2 to index 1. Setting a score updates the array, the configstring and the
 * changed flag together.
 */
#include "game/builtins/team.h"

#include <string>

#include "engine/configstrings.h"
#include "game/builtins/set.h"
#include "game/builtins/value_kinds.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

// 1 for "axis", 2 for "allies" (exact case); `none_too` also takes "none"
// as 0.
VmResult<std::uint8_t> team_string_arg(gsc::vm::ScriptCtx& ctx, std::span<const Value> args, const char* not_text,
                                       const char* unknown, bool none_too) {
    // The kind must be tested before as_atom reads the value. A localized "axis" fails here too,
    // because its kind is not String.
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type(not_text);
    const std::string_view team = ctx.atoms().text(args[0].as_atom());
    if (team == "axis") return std::uint8_t{1};
    if (team == "allies") return std::uint8_t{2};
    if (none_too && team == "none") return std::uint8_t{0};
    return VmError::bad_type(unknown);
}

// Both score builtins go through here, so they share one pair of error texts, and "none" is
// refused: there is no score to read for it.
VmResult<std::uint8_t> score_team_arg(gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    return team_string_arg(ctx, args, "a team score takes a team string",
                           "illegal team string: must be allies, or axis", false);
}

}  // namespace

VmResult<Value> builtin_getteamscore(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    const VmResult<std::uint8_t> team = score_team_arg(ctx, args);
    if (!team) return team.error();
    return Value::integer(host.scores.teams[*team == 1 ? 0 : 1]);
}

VmResult<Value> builtin_setteamscore(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    const VmResult<std::uint8_t> team = score_team_arg(ctx, args);
    if (!team) return team.error();
    if (args.size() < 2 || !is_number(args[1])) return VmError::bad_type("setTeamScore takes a number");
    // The fraction is dropped toward zero, so 7.9 is stored as 7 and -2.5 as -2. The configstring
    // is made from this same integer and cannot differ from what getTeamScore returns.
    const std::int32_t score = whole(args[1]);
    const bool axis = *team == 1;
    host.scores.teams[axis ? 0 : 1] = score;
    engine::set_configstring(host.configstrings(), axis ? AXIS_TEAM_SCORE_CONFIGSTRING : ALLIES_TEAM_SCORE_CONFIGSTRING,
                             std::to_string(score));
    // Raised even when the new score equals the old one.
    host.scores.changed = true;
    return Value();
}

VmResult<Value> builtin_setwinningplayer(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                         std::span<const Value> args) {
    if (args.empty() || !is_entity(args[0])) return VmError::bad_type("setWinningPlayer takes a player");
    const entity::EntityHandle h = handle_of(args[0]);
    // The lookup takes number and generation, so a handle whose entity is gone gets its own error
    // before the player test.
    if (!host.table().get(h.number, h.generation)) return VmError::bad_type("no such entity");
    if (!is_player_handle(host.table(), h)) return VmError::bad_type("that entity is not a player");
    // Just the number is kept, without the generation.
    host.scores.winning_player = h.number;
    return Value();
}

VmResult<Value> builtin_setwinningteam(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                       std::span<const Value> args) {
    const VmResult<std::uint8_t> team = team_string_arg(ctx, args, "setWinningTeam takes a team string",
                                                        "illegal team string: must be allies, axis, or none", true);
    if (!team) return team.error();
    host.scores.winning_team = *team;
    return Value();
}

VmResult<Value> builtin_getteamplayersalive(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                            std::span<const Value> args) {
    const VmResult<std::uint8_t> team =
        team_string_arg(ctx, args, "getTeamPlayersAlive takes a team string",
                        "illegal team string: must be allies, or axis", false);
    if (!team) return team.error();
    std::int32_t alive = 0;
    // Goes through the client slots by number. A player counts when the record is in use and not
    // dead, the entity is live, the session team has the wanted code and the session state is
    // "playing".
    for (std::uint32_t n = 0; n < entity::CLIENT_SLOT_COUNT; ++n) {
        const host::ClientGameState* record = host.client_record(n);
        // The null test has to stand first, since the tests after it read the record.
        if (record == nullptr || !record->in_use() || record->dead || !is_live_player_number(host, n)) continue;
        if (host::read_client_session_team(host, ctx, n) != *team) continue;
        // The dead flag and this script field are separate: a client whose record is not dead
        // still drops out in another session state.
        if (host::client_field_text(host, ctx, n, "sessionstate") != "playing") continue;
        ++alive;
    }
    return Value::integer(alive);
}

VmResult<Value> builtin_updateclientnames(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver,
                                          std::span<const Value>) {
    // This host applies a client's new name as soon as its userinfo brings
    // it, in either name mode, so no name is ever left waiting here.
    return Value();
}

}  // namespace brov::game::builtins
