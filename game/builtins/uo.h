#pragma once
// The builtins United Offensive added to the CoD1 script API: a player's
// weapon slots by slot name, stance and attack button; damage to any entity
// from script; which entities take damage; an entity's box; mount triggers;
// an announcer sound to one player; and the heat of fixed turrets.
//
// `dodamage` on a player or a vehicle does nothing here: the damage of
// those belongs to the game rules, which reach it through their own damage
// routine. Main thread only.

#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::builtins {

gsc::VmResult<gsc::Value> builtin_getfullclipammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                  std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_getweaponslotammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_getweaponslotclipammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                        gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_attackbuttonpressed(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_getstance(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_settakedamage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_setbounds(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_playlocalannouncersound(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_dodamage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_dodamagemod(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_spawntriggermount(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_getturretheat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_getturretoverheating(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       gsc::Receiver self, std::span<const gsc::Value> args);

// The aim limits of a fixed turret, in degrees from its angles.
gsc::VmResult<gsc::Value> builtin_setrightarc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_setleftarc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                             std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_settoparc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                            std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_setbottomarc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const gsc::Value> args);
// Rewinds the effects a player's client shows by a whole number of seconds.
gsc::VmResult<gsc::Value> builtin_rewindfx(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);

}  // namespace brov::game::builtins
