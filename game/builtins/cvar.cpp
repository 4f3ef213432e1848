/*
 * Implements script builtins that read and write cvars, request the end of a level, publish vote
 * state and answer questions about maps, gametypes and time. Each builtin that uses its arguments
 * checks them first and returns a VmError on a bad one, otherwise it reads or changes the shared
 * GameHost. Level changes are not carried out here: the request is stored in host.level_end and a
 * console command is queued. That stored request also makes later level-end calls fail, so the
 * first one wins. Differences between game versions come from host.rules().
 */
#include "game/builtins/cvar.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "fs/safe_path.h"
#include "game/builtins/client.h"
#include "game/builtins/io.h"
#include "game/builtins/set.h"
#include "game/commands/vote.h"
#include "game/host/game_host.h"
#include "game/spawn.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::VmError;
using gsc::VmResult;

constexpr std::string_view CVAR_TARGET = "brov_server::game::builtins::cvar";

constexpr std::array<std::string_view, 2> COD2_TEAM_COLOURS = {"g_TeamColor_Allies", "g_TeamColor_Axis"};
constexpr std::array<std::string_view, 12> COD4_TEAM_COLOURS = {
    "g_ScoresColor_Allies", "g_ScoresColor_Axis",  "g_ScoresColor_EnemyTeam", "g_ScoresColor_Free",
    "g_ScoresColor_MyTeam", "g_ScoresColor_Spectator", "g_TeamColor_Allies",  "g_TeamColor_Axis",
    "g_TeamColor_EnemyTeam", "g_TeamColor_Free",   "g_TeamColor_MyTeam",     "g_TeamColor_Spectator",
};

// The returned span points at the constant arrays above, so it stays valid after the call. A game
// without such cvars gets an empty span, and the loop in builtin_setcvar then runs zero times.
std::span<const std::string_view> team_colour_cvars(const host::GameHost& host) {
    switch (host.rules().team_colour_cvars) {
        case TeamColourCvars::None: break;
        case TeamColourCvars::Cod2: return COD2_TEAM_COLOURS;
        case TeamColourCvars::Cod4: return COD4_TEAM_COLOURS;
    }
    return {};
}

// CoD 1.5 and UO read a third `setcvar` argument as the archive flag.
bool setcvar_reads_archive(const host::GameHost& host) { return host.rules().setcvar_archive_arg; }

std::string_view restart_command(const host::GameHost& host) { return host.rules().restart_command; }

// Reads the first argument as a name and copies its text out of the atom table. Numbers are not
// converted and localized strings are not accepted: both give nullopt, like a missing argument,
// and the caller picks the error message.
std::optional<std::string> name_argument(gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) return std::nullopt;
    return ctx.atoms().text(args[0].as_atom());
}

// A cvar that does not exist reads as empty text, so the getters built on this cannot tell it from
// one that is set to an empty string, and neither case is a script error.
std::string cvar_text(host::GameHost& host, std::string_view name) {
    const Cvar* cvar = cvar_find(host.cvars(), name);
    return cvar ? cvar->value : std::string();
}

// Four components in 0..1, each a multiple of 1/255, as scripts print floats.
std::string team_colour_text(gsc::vm::ScriptCtx& ctx, std::string_view text) {
    // Words past the fourth are ignored, and a missing or unparsable word counts as 0. For example
    // "0.5 2" becomes the components 128/255, 1, 0 and 0.
    const std::vector<std::string_view> words = split_white_space(text);
    std::string out;
    for (std::size_t i = 0; i < 4; ++i) {
        float c = 0.0f;
        if (i < words.size()) {
            if (std::optional<float> parsed = gsc::parse_float_text(words[i])) c = *parsed;
        }
        // Written as a negated comparison so that NaN, which fails every ordered comparison,
        // becomes 0 along with the negative values. A plain c < 0 test would let NaN through to
        // the rounding.
        if (!(c >= 0.0f)) c = 0.0f;
        if (c > 1.0f) c = 1.0f;
        // Snaps to the nearest of 256 steps: 0.5 * 255 is 127.5, which rounds away from zero to
        // 128, and dividing by 255 gives about 0.50196.
        const float scaled = std::round(c * 255.0f);
        if (i) out += ' ';
        out += *ctx.value_to_string(Value::number(scaled / 255.0f));
    }
    return out;
}

// The persist argument of the two level-end builtins, after the pending
// request check.
VmResult<bool> level_end_argument(host::GameHost& host, std::span<const Value> args) {
    // A pending request fails the call before the argument is looked at. builtin_map also stores
    // ExitLevel, so a map_restart after a successful map call reports "exitlevel already called".
    if (host.level_end.request == level::LevelEndRequest::MapRestart) return VmError::bad_type("map_restart already called");
    if (host.level_end.request == level::LevelEndRequest::ExitLevel) return VmError::bad_type("exitlevel already called");
    if (args.empty()) return false;
    if (args[0].is_int()) return args[0].as_int() != 0;
    if (args[0].is_float()) {
        const float f = args[0].as_float();
        if (std::isnan(f)) return false;
        // Converting a float outside the int32 range is undefined behaviour in C++, so these two
        // bounds are answered before the cast. Such values are far from zero and count as true.
        if (f >= 2147483648.0f) return true;
        if (f <= -2147483648.0f) return true;
        // The cast drops the fraction before the test, so 0.9 and -0.5 are false while 1.5 is
        // true.
        return static_cast<std::int32_t>(f) != 0;
    }
    return VmError::bad_type("map_restart/exitLevel wants a number");
}

// Records the request and queues the console command that goes with it. Callers must have passed
// level_end_argument first, since this overwrites whatever request is stored.
void request_level_end(host::GameHost& host, level::LevelEndRequest request, bool persist, std::string_view command) {
    host.level_end.request = request;
    host.level_end.requested = true;
    host.level_end.persist = persist;
    host.console_commands().emplace_back(command);
}

}  // namespace

// Names are compared without regard to case, so a script cannot get past the check in
// builtin_setcvar by writing "FS_Game".
bool is_fs_cvar_name(std::string_view name) {
    return equal_folded(name, "fs_game") || equal_folded(name, "fs_basepath") ||
           equal_folded(name, "fs_homepath");
}

VmResult<Value> builtin_getcvar(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                std::span<const Value> args) {
    const std::optional<std::string> name = name_argument(ctx, args);
    if (!name) return VmError::bad_type("getCvar takes a cvar name");
    return Value::string(ctx.intern_exact(cvar_text(host, *name)));
}

VmResult<Value> builtin_getcvarint(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                   std::span<const Value> args) {
    const std::optional<std::string> name = name_argument(ctx, args);
    if (!name) return VmError::bad_type("getCvarInt takes a cvar name");
    return Value::integer(parse_int_lenient(cvar_text(host, *name)));
}

VmResult<Value> builtin_getcvarfloat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    const std::optional<std::string> name = name_argument(ctx, args);
    if (!name) return VmError::bad_type("getCvarFloat takes a cvar name");
    return Value::number(static_cast<float>(parse_float_lenient(cvar_text(host, *name))));
}

VmResult<Value> builtin_setcvar(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                std::span<const Value> args) {
    // The argument count is tested before the name, so args[1] is known to exist in the rest of
    // the function.
    const std::optional<std::string> name = args.size() >= 2 ? name_argument(ctx, args) : std::nullopt;
    if (!name) return VmError::bad_type("setCvar takes a name and a value");
    // A protected name is logged and ignored rather than raised as an error, so the script keeps
    // running. This comes before the value is rendered, so even an unrenderable value gives no
    // error here.
    if (is_fs_cvar_name(*name)) {
        log::warn(CVAR_TARGET, "setCvar: {} is write protected", *name);
        return Value();
    }
    std::optional<std::string> text;
    // A localized value goes through the script message formatter as a one-element argument list;
    // other kinds use the plain string conversion. Either may yield no text, which is the error
    // below.
    if (args[1].kind() == gsc::ValueKind::Localized) {
        text = format_script_args(host, ctx, args.subspan(1, 1));
    } else {
        text = ctx.value_to_string(args[1]);
    }
    if (!text) return VmError::bad_type("setCvar takes a renderable value");
    // Team colours are normalised before they are stored, so a later getCvar returns the rounded
    // components and not the text the script passed.
    for (std::string_view colour : team_colour_cvars(host)) {
        if (equal_folded(*name, colour)) {
            text = team_colour_text(ctx, *text);
            break;
        }
    }
    bool archive = false;
    if (args.size() >= 3 && setcvar_reads_archive(host)) {
        // The flag is read before the cvar is set, so a bad third argument fails the call with the
        // cvar unchanged. The first test asks whether there was an error; the flag itself is
        // *flag. Games that do not read the argument ignore it, whatever its type.
        VmResult<bool> flag = bool_argument(args[2]);
        if (!flag) return std::move(flag).error();
        archive = *flag;
    }
    // An INIT cvar is refused (and logged) by the checked set.
    if (set_cvar_checked(host.cvars(), *name, *text, engine::CvarSetter::Script)) return Value();
    // The flag is only ever added: passing false, or leaving the argument out, does not clear an
    // archive flag set earlier.
    if (archive) {
        if (Cvar* cvar = cvar_find_mut(host.cvars(), *name)) cvar->flags |= engine::CVAR_ARCHIVE;
    }
    return Value();
}

VmResult<Value> builtin_makecvarserverinfo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                           std::span<const Value> args) {
    const std::optional<std::string> name = args.size() >= 2 ? name_argument(ctx, args) : std::nullopt;
    if (!name) return VmError::bad_type("makeCvarServerInfo takes a name and a default value");
    const std::optional<std::string> fallback = ctx.value_to_string(args[1]);
    if (!fallback) return VmError::bad_type("makeCvarServerInfo takes a renderable default");
    engine::register_cvar(host.cvars(), *name, *fallback);
    // The cvar is looked up again after registration so that the flag lands on the entry in the
    // table, and the bit is or-ed in to keep the flags already there.
    if (Cvar* cvar = cvar_find_mut(host.cvars(), *name)) cvar->flags |= engine::CVAR_SCRIPT_SERVERINFO;
    return Value();
}

VmResult<Value> builtin_gettime(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value::integer(host.level_clock.time);
}

VmResult<Value> builtin_getstarttime(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                     std::span<const Value>) {
    return Value::integer(host.level_start.start_time);
}

VmResult<Value> builtin_setarchive(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                   std::span<const Value> args) {
    if (args.empty() || !args[0].is_number()) return VmError::bad_type("setarchive takes a bool");
    // Floats are compared with zero directly, without truncation, so 0.5 turns this on although
    // the same value is false as a persist argument.
    host.clients.archive_states = args[0].is_int() ? args[0].as_int() != 0 : args[0].as_float() != 0.0f;
    return Value();
}

VmResult<Value> builtin_exitlevel(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                  std::span<const Value> args) {
    const VmResult<bool> persist = level_end_argument(host, args);
    if (!persist) return persist.error();
    // Comes after the argument check, so a refused call leaves the request, the scores and the log
    // untouched.
    request_level_end(host, level::LevelEndRequest::ExitLevel, *persist, "map_rotate");
    host.scores.teams = {0, 0};
    const gsc::Atom score = ctx.intern_exact("score");
    for (std::uint32_t n = 0; n < entity::CLIENT_SLOT_COUNT; ++n) {
        // Slots without a live player are skipped, which is also what the unchecked dereference of
        // the handle on the next line relies on.
        if (!is_live_player_number(host, n)) continue;
        const entity::EntityHandle h = *host.table().entity_handle_at(n);
        (void)host.set_field(ctx, h.number, h.generation, score, Value::integer(0));
    }
    host.outgoing.game_log.push_back(engine::PendingLogLine{host.level_clock.time, "ExitLevel: executed\n"});
    return Value();
}

VmResult<Value> builtin_map_restart(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                    std::span<const Value> args) {
    const VmResult<bool> persist = level_end_argument(host, args);
    if (!persist) return persist.error();
    request_level_end(host, level::LevelEndRequest::MapRestart, *persist, restart_command(host));
    return Value();
}

VmResult<Value> builtin_setclientnamemode(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                          std::span<const Value> args) {
    const std::optional<std::string> mode = name_argument(ctx, args);
    if (!mode) return VmError::bad_type("setClientNameMode takes a mode string");
    // Mode names must match exactly, including case. An unknown one is an error and leaves the
    // current mode as it was.
    if (*mode == "auto_change") {
        host.clients.name_mode = host::ClientNameMode::AutoChange;
    } else if (*mode == "manual_change") {
        host.clients.name_mode = host::ClientNameMode::ManualChange;
    } else {
        return VmError::bad_type("setClientNameMode: unknown mode");
    }
    return Value();
}

namespace {

// The game-data name of a map or gametype argument, or none. Only names a
// console line keeps as one word pass, as the name ends up in a command
// line, and only plain relative paths, as it names a file of the data.
std::optional<std::string> level_name_argument(gsc::vm::ScriptCtx& ctx, std::span<const Value> args) {
    std::optional<std::string> name = name_argument(ctx, args);
    if (!name || !fs::safe_relative_path(*name)) return std::nullopt;
    for (const char c : *name) {
        // Plain char may be signed, so bytes from 0x80 up could be negative and would fail the
        // control character test. As unsigned values they pass, while spaces, control characters,
        // quotes, semicolons and backslashes reject the name.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '"' || c == ';' || c == '\\') return std::nullopt;
    }
    return name;
}

// Vote state fills four consecutive configstrings from the vote base: time at offset 0, the string
// at 1, yes count at 2 and no count at 3. Floats are converted with saturation, so a huge value
// does not overflow the integer.
VmResult<Value> set_vote_number(host::GameHost& host, std::span<const Value> args, std::uint64_t offset,
                                const char* message) {
    if (args.empty() || !args[0].is_number()) return VmError::bad_type(message);
    const std::int32_t n = args[0].is_int() ? args[0].as_int() : saturating_i32(args[0].as_float());
    engine::set_configstring(host.configstrings(), host.command_configstrings.vote + offset, std::to_string(n));
    return Value();
}

}  // namespace

VmResult<Value> builtin_setvotestring(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                      std::span<const Value> args) {
    if (args.empty() || (args[0].kind() != gsc::ValueKind::String && args[0].kind() != gsc::ValueKind::Localized)) {
        return VmError::bad_type("setVoteString takes a string");
    }
    // Writes the atom's own text, so a localized string is stored unformatted here, unlike in
    // builtin_setcvar.
    engine::set_configstring(host.configstrings(), host.command_configstrings.vote + 1,
                             std::string(ctx.atoms().text(args[0].as_atom())));
    return Value();
}

VmResult<Value> builtin_setvotetime(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                    std::span<const Value> args) {
    return set_vote_number(host, args, 0, "setVoteTime takes a time");
}

VmResult<Value> builtin_setvoteyescount(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                        std::span<const Value> args) {
    return set_vote_number(host, args, 2, "setVoteYesCount takes a count");
}

VmResult<Value> builtin_setvotenocount(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                       std::span<const Value> args) {
    return set_vote_number(host, args, 3, "setVoteNoCount takes a count");
}

VmResult<Value> builtin_mapexists(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                  std::span<const Value> args) {
    // The type is checked apart from level_name_argument, which returns nullopt for a wrong type
    // and for an unacceptable name alike. This way a non-string is a script error, while a name
    // such as "a;b" simply answers 0.
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) return VmError::bad_type("mapExists takes a map name");
    const std::optional<std::string> name = level_name_argument(ctx, args);
    return Value::integer(name && host.files().map_exists(*name) ? 1 : 0);
}

VmResult<Value> builtin_isvalidgametype(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                        std::span<const Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) {
        return VmError::bad_type("isValidGameType takes a gametype name");
    }
    const std::optional<std::string> name = level_name_argument(ctx, args);
    return Value::integer(name && commands::lookup_gametype(host, *name) ? 1 : 0);
}

VmResult<Value> builtin_map(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                            std::span<const Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::String) return VmError::bad_type("map takes a map name");
    const std::optional<std::string> name = level_name_argument(ctx, args);
    // The name is checked before any pending level end, so an unknown map gives this error even
    // when a request is already stored.
    if (!name || !host.files().map_exists(*name)) {
        return VmError::custom(fmt::format("map '{}' is not on the server", ctx.atoms().text(args[0].as_atom())));
    }
    // Dropping the map name puts the optional persist argument at index 0, where
    // level_end_argument looks for it. The slice is valid because args is known to be non-empty.
    const VmResult<bool> persist = level_end_argument(host, args.subspan(1));
    if (!persist) return persist.error();
    // Shares the ExitLevel request with builtin_exitlevel but queues a specific map instead of the
    // rotation, and does not reset team or player scores.
    request_level_end(host, level::LevelEndRequest::ExitLevel, *persist, "map " + *name);
    return Value();
}

VmResult<Value> builtin_getnorthyaw(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                    std::span<const Value>) {
    const engine::ConfigStrings& cs = host.configstrings();
    const std::uint32_t index = north_yaw_configstring(host);
    // An index beyond the table is read as empty text instead of reaching past the end.
    const std::string_view text = index < cs.table.size() ? std::string_view(cs.table[index]) : std::string_view();
    return Value::number(static_cast<float>(parse_float_lenient(text)));
}

}  // namespace brov::game::builtins
