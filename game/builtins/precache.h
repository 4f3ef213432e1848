#pragma once
// The precache builtins: each puts a name into its configstring range so
// that clients load the asset with the gamestate. Models, shell shocks,
// shaders, strings and items may be registered only while the level's
// registration window is open (until the first wait of the level scripts);
// menus, head icons and status icons at any time. None reads its receiver;
// all return Undefined.

#include <span>

#include "game/host_types/game_host_fwd.h"

namespace brov::game::builtins {

#define BROV_PRECACHE_BUILTIN(name)                                                                           \
    gsc::VmResult<gsc::Value> builtin_##name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, \
                                             std::span<const gsc::Value> args)
BROV_PRECACHE_BUILTIN(precachemodel);
BROV_PRECACHE_BUILTIN(precacheshellshock);
BROV_PRECACHE_BUILTIN(precacheshader);
BROV_PRECACHE_BUILTIN(precachestring);
BROV_PRECACHE_BUILTIN(precachemenu);
BROV_PRECACHE_BUILTIN(precacheheadicon);
BROV_PRECACHE_BUILTIN(precachestatusicon);
BROV_PRECACHE_BUILTIN(precacheitem);
// The CoD1 family reads a turret's weapon file when the turret spawns, so
// the precache only checks its window and its argument.
BROV_PRECACHE_BUILTIN(precacheturret_cod1);
#undef BROV_PRECACHE_BUILTIN

}  // namespace brov::game::builtins
