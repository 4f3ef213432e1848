#pragma once
// The script builtins that create, fill, animate and destroy HUD elements,
// for every served game: the shared HUD table, CoD2's `setwaypoint` and the
// CoD4 waypoint, target and text builtins.
//
// Every method checks its receiver first ("needs an entity receiver" for a
// receiver that is no entity reference, "needs a HUD element receiver" for
// one that names no live element), then its arguments in order, and writes
// the element only after every check passed: a failing call leaves the
// element as it was. A material or text registered inside the precache
// window stays registered even when a later check of the same call fails.
// Times in seconds become whole milliseconds of level time, rounded up for
// timers and clocks and to nearest for tweens, both in single precision and
// saturating to the i32 range (NaN 0). Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "game/entity/hud_slab.h"
#include "game/host_types/game_host_fwd.h"
#include "game/rules_profile.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::hud {

using Args = std::span<const gsc::Value>;
using BuiltinResult = gsc::VmResult<gsc::Value>;

// Seconds to milliseconds: ceil(s * 1000) and trunc(s * 1000 + 0.5), in f32,
// saturating.
std::int32_t seconds_to_ms_up(float seconds);
std::int32_t seconds_to_ms_nearest(float seconds);

// The name a material is looked up by: ASCII-lower-cased where the rules
// fold material names (CoD2, CoD4), else unchanged.
std::string shader_lookup_name(const RulesProfile& rules, std::string_view name);

// The two field groups a change of content clears.
void clear_content(entity::HudFields& f);
void clear_resize(entity::HudFields& f);

// The shared timer routine: type 4 to 7; `above_zero` refuses a time that is
// not above zero after rounding.
BuiltinResult hud_set_timer(host::GameHost& host, gsc::Receiver self, Args args, std::uint32_t type,
                            bool above_zero);
// The shared clock routine: type 8 (a time above zero) or 9 (any time).
BuiltinResult hud_set_clock(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args,
                            std::uint32_t type);
// The clock's write, once every check passed.
void hud_apply_clock(entity::HudFields& f, std::uint32_t type, std::int32_t time, std::int32_t duration,
                     std::int32_t material, std::int32_t width, std::int32_t height);

BuiltinResult builtin_newhudelem(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_newclienthudelem(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       Args args);
BuiltinResult builtin_destroy(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
// Every field of a new element again; the owners stay.
BuiltinResult builtin_reset(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_settext(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_setvalue(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_setshader(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_settimer(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_settimerup(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_settenthstimer(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     Args args);
BuiltinResult builtin_settenthstimerup(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       Args args);
BuiltinResult builtin_setclock(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_setclockup(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_fadeovertime(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_moveovertime(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_scaleovertime(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    Args args);
// CoD2: `value` = the number truncated (saturating); CoD4 adds the optional
// off-screen material.
BuiltinResult builtin_setwaypoint_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       Args args);
BuiltinResult builtin_setwaypoint_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                       Args args);
BuiltinResult builtin_settargetent(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self, Args args);
BuiltinResult builtin_cleartargetent(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     Args args);
// Succeeds whatever it is given; only a live player entity changes the
// element.
BuiltinResult builtin_setplayernamestring(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          Args args);
// Empties every localized-string configstring after the element's own text.
BuiltinResult builtin_clearalltextafterhudelem(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               gsc::Receiver self, Args args);

}  // namespace brov::game::hud
