#pragma once
// The CoD4 forms of the shared client builtins: each runs the shared builtin
// and then keeps the CoD4 client record in step. Main thread only.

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

}  // namespace brov::game::cod4
