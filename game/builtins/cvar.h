#pragma once
// The cvar and level-control builtins: reading and setting the level's cvars
// (names found ignoring ASCII case), the serverinfo flag of script cvars, the
// level time, the archive flag, the client-name mode and the two level-end
// requests. None reads its receiver; every failure is a BadType raised
// before anything changes. The CoD4 set runs the four cvar readers and
// writers under its dvar names.

#include <span>
#include <string_view>

#include "game/host/game_host.h"

namespace brov::game::builtins {

// `fs_game`, `fs_basepath` or `fs_homepath`, ignoring ASCII case: names the
// scripts may not set.
bool is_fs_cvar_name(std::string_view name);

#define BROV_CVAR_BUILTIN(name)                                                                              \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_CVAR_BUILTIN(getcvar);
BROV_CVAR_BUILTIN(getcvarint);
BROV_CVAR_BUILTIN(getcvarfloat);
BROV_CVAR_BUILTIN(setcvar);
BROV_CVAR_BUILTIN(makecvarserverinfo);
BROV_CVAR_BUILTIN(gettime);
BROV_CVAR_BUILTIN(setarchive);
BROV_CVAR_BUILTIN(exitlevel);
BROV_CVAR_BUILTIN(map_restart);
BROV_CVAR_BUILTIN(setclientnamemode);
#undef BROV_CVAR_BUILTIN

}  // namespace brov::game::builtins
