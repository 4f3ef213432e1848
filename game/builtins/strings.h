#pragma once
// The script string builtins of CoD2: type test, substring test, cut-out,
// ASCII lower case and tokens. Texts are the bytes of interned atoms (UTF-8
// by convention); case handling is ASCII only. Main thread only.

#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::builtins {

gsc::VmResult<gsc::Value> builtin_isstring(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_issubstr(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_getsubstr(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_tolower(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_strtok(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                         std::span<const gsc::Value> args);

}  // namespace brov::game::builtins
