#pragma once
// The print, announcement, log and ambient-sound builtins, and the two text
// builders every player message of the scripts goes through: the marked
// message text (`format_script_args`) and the plain concatenation of the
// server and game logs (`logprint_text`). Log lines go to the target
// `brov_server::game::builtins::io` at info level.

#include <span>
#include <string>

#include "game/host_types/game_host_fwd.h"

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
// [fade time]: the ambient configstring without an alias, fading out by
// the level time plus the fade.
BROV_IO_BUILTIN(ambientstop);
// The message as a bold centre print ("g"): to every live player, or on a
// player receiver to that player only.
BROV_IO_BUILTIN(iprintlnbold);
// The message as iprintln sends it: to every live player, or (clientprint)
// to the player of the first argument.
BROV_IO_BUILTIN(allclientsprint);
BROV_IO_BUILTIN(clientprint);
// (command): queues one console command line for the server's command
// buffer; a text with ';' or a line break is refused, so one call is one
// command.
BROV_IO_BUILTIN(exec);
// Script files: openfile(name, mode) opens a game data file (a relative
// path through the level's mounted files) to read and returns its file number, or
// -1 when it is missing, every number is taken, or the mode is "write" or
// "append" (the server keeps no directory scripts may write into);
// freadln(n) reads its next line and returns the number of its
// comma-separated fields (-1 at the end), fgetarg(n, i) gives field i of
// that line, closefile(n) frees the number (1; 0 when it was not open), and
// fprintln fails, no file being open to write.
BROV_IO_BUILTIN(openfile);
BROV_IO_BUILTIN(closefile);
BROV_IO_BUILTIN(freadln);
BROV_IO_BUILTIN(fgetarg);
BROV_IO_BUILTIN(fprintln);
// The fog configstring sits at the layout's fog index.
BROV_IO_BUILTIN(setexpfog);
BROV_IO_BUILTIN(setcullfog);
#undef BROV_IO_BUILTIN

}  // namespace brov::game::builtins
