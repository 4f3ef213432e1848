#pragma once
// The cvar and level-control builtins: reading and setting the level's cvars
// (names found ignoring ASCII case), the serverinfo flag of script cvars, the
// level time, the archive flag, the client-name mode and the two level-end
// requests. None reads its receiver; every failure is a BadType raised
// before anything changes. The CoD4 set runs the four cvar readers and
// writers under its dvar names.

#include <span>
#include <string_view>

#include "game/host_types/game_host_fwd.h"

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
// The server time the level started at, in milliseconds.
BROV_CVAR_BUILTIN(getstarttime);
BROV_CVAR_BUILTIN(setarchive);
BROV_CVAR_BUILTIN(exitlevel);
BROV_CVAR_BUILTIN(map_restart);
BROV_CVAR_BUILTIN(setclientnamemode);
// The script votes' configstrings: the time, the display text and the yes
// and no counts.
BROV_CVAR_BUILTIN(setvotestring);
BROV_CVAR_BUILTIN(setvotetime);
BROV_CVAR_BUILTIN(setvoteyescount);
BROV_CVAR_BUILTIN(setvotenocount);
// Whether the game data has the map or the gametype. A name with a blank,
// a control byte, a quote, a semicolon or a backslash is neither.
BROV_CVAR_BUILTIN(mapexists);
BROV_CVAR_BUILTIN(isvalidgametype);
// Ends the level for the named map (optionally keeping the players' "pers"
// values, as `exitlevel` does); the map must be on the server and its name
// one word, so the console line it queues runs nothing else.
BROV_CVAR_BUILTIN(map);
// The map's north, from worldspawn's "northyaw", in degrees.
BROV_CVAR_BUILTIN(getnorthyaw);
#undef BROV_CVAR_BUILTIN

}  // namespace brov::game::builtins
