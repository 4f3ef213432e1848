#pragma once
// The print, announcement, log and ambient-sound builtins, and the two text
// builders every player message of the scripts goes through: the marked
// message text (`format_script_args`) and the plain concatenation of the
// server and game logs (`logprint_text`). Log lines go to the target
// `brov_server::game::builtins::io` at info level.

#include <span>
#include <string>

#include "game/host/game_host.h"

namespace brov::game::builtins {

// The message text of `args`: 0x14 before a localized key or (on the CoD1
// family) a lettered piece that is not first, 0x15 before a literal piece
// after a localized one; player entities become their name and "^7", other
// entities and values without text are left out.
std::string format_script_args(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const gsc::Value> args);
// The arguments' texts, or their debug forms, joined with no separator.
std::string logprint_text(gsc::vm::ScriptCtx& ctx, std::span<const gsc::Value> args);
// Logs "script: {}" with `logprint_text` of `args`.
void write_script_log_line(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const gsc::Value> args);

#define BROV_IO_BUILTIN(name)                                                                                 \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_IO_BUILTIN(println);
BROV_IO_BUILTIN(logprint);
BROV_IO_BUILTIN(iprintln);
BROV_IO_BUILTIN(announcement);
BROV_IO_BUILTIN(clientannouncement);
BROV_IO_BUILTIN(ambientplay);
// Only the CoD4 layout places the fog configstring (index 9), so only the
// CoD4 set enters these; reached on another host they raise an internal error.
BROV_IO_BUILTIN(setexpfog);
BROV_IO_BUILTIN(setcullfog);
#undef BROV_IO_BUILTIN

}  // namespace brov::game::builtins
