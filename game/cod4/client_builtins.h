#pragma once
// The CoD4 client builtins: the forms of the shared ones that also keep the
// CoD4 client record in step, the commands sent to a player's game client
// (client dvars, menus, team scores), the HUD pulse, the rank, and what a
// script controls or asks of a player's body (frozen controls, disabled
// weapons, move speed, radar ping, health, mantle and ladder, view angles,
// ragdolls). Most only set a field that the CoD4 client end frame sends.
// Main thread only.

#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// stopShellShock, then the shell-shock flag of the player's CoD4 client
// record cleared; the shared builtin's errors unchanged and nothing cleared.
// Another game's host is the internal error "CoD4 host state on a non-CoD4
// host".
gsc::VmResult<gsc::Value> builtin_stopshellshock_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args);

// isTalking: the shared receiver checks, then the talking test on the
// player's CoD4 client record (0 unless its talking flag is set).
gsc::VmResult<gsc::Value> builtin_istalking_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args);

#define BROV_COD4_CLIENT_BUILTIN(name)                                                                  \
    gsc::VmResult<gsc::Value> builtin_##name##_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, \
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
// Commands and HUD.
BROV_COD4_CLIENT_BUILTIN(setclientdvars)
BROV_COD4_CLIENT_BUILTIN(setrank)
BROV_COD4_CLIENT_BUILTIN(closeingamemenu)
BROV_COD4_CLIENT_BUILTIN(setteamscore)
BROV_COD4_CLIENT_BUILTIN(setpulsefx)
// Player control and state.
BROV_COD4_CLIENT_BUILTIN(shellshock)
BROV_COD4_CLIENT_BUILTIN(setnormalhealth)
BROV_COD4_CLIENT_BUILTIN(freezecontrols)
BROV_COD4_CLIENT_BUILTIN(enableweapons)
BROV_COD4_CLIENT_BUILTIN(disableweapons)
BROV_COD4_CLIENT_BUILTIN(setmovespeedscale)
BROV_COD4_CLIENT_BUILTIN(pingplayer)
BROV_COD4_CLIENT_BUILTIN(ismantling)
BROV_COD4_CLIENT_BUILTIN(isonladder)
BROV_COD4_CLIENT_BUILTIN(getplayerangles)
BROV_COD4_CLIENT_BUILTIN(isragdoll)
BROV_COD4_CLIENT_BUILTIN(startragdoll)
#undef BROV_COD4_CLIENT_BUILTIN

}  // namespace brov::game::cod4
