#pragma once
// The CoD4 builtins that prepare a level and hide model parts: weapon and
// location-selector precaching, `hidepart` and `showpart`, and the mover
// angle snap of the CoD4 profile. Log target
// "brov_server::game::builtins::cod4". Main thread only.

#include <span>
#include <string_view>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::string_view LEVEL_BUILTINS_TARGET_COD4 = "brov_server::game::builtins::cod4";
// The three location-selector configstrings.
inline constexpr std::uint64_t LOCATION_SELECTOR_CONFIGSTRING_COD4 = 827;
inline constexpr std::uint64_t LOCATION_SELECTOR_COUNT_COD4 = 3;
inline constexpr std::uint64_t EXP_FOG_CONFIGSTRING_COD4 = 9;
inline constexpr std::uint64_t GAME_END_TIME_CONFIGSTRING_COD4 = 11;
inline constexpr std::uint64_t MAP_CENTER_CONFIGSTRING_COD4 = 12;
inline constexpr std::uint64_t MINIMAP_CONFIGSTRING_COD4 = 823;

gsc::VmResult<gsc::Value> builtin_precacheitem_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                    std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_precachelocationselector_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_hidepart_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_showpart_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_visionsetnaked_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_visionsetnight_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args);
// Configstring 9: the start distance, the density ln 2 / halfway distance,
// the colour, then the transition in milliseconds.
gsc::VmResult<gsc::Value> builtin_setexpfog_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args);
// Configstring 823: the quoted material and the four corners, six decimals.
gsc::VmResult<gsc::Value> builtin_setminimap_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                  std::span<const gsc::Value> args);
// Configstring 12: the vector, six decimals each.
gsc::VmResult<gsc::Value> builtin_setmapcenter_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                    std::span<const gsc::Value> args);
// Configstring 11: the Int in decimal.
gsc::VmResult<gsc::Value> builtin_setgameendtime_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      gsc::Receiver self, std::span<const gsc::Value> args);
// Sets the named cvar to the second argument's text (the empty text when
// there is none), created or replaced, and marks it serverinfo.
gsc::VmResult<gsc::Value> builtin_makedvarserverinfo_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver self, std::span<const gsc::Value> args);
// The bytes of a game log line that are written: all below 1024, else 1023
// moved back to the start of the UTF-8 character byte 1023 lies in.
std::size_t game_log_length_cod4(std::string_view text);
// The joined arguments to the server log and, cut to their written length,
// to the game log.
gsc::VmResult<gsc::Value> builtin_logprint_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);

// The receiver player's GUID text as it connected with it; the empty text
// when the client has no CoD4 record. Takes no arguments.
gsc::VmResult<gsc::Value> builtin_getguid_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const gsc::Value> args);

// Drops the receiver's origin to the floor below it through the level's
// collision world, warning when the dropped point is in solid; nothing
// without a world.
gsc::VmResult<gsc::Value> builtin_placespawnpoint_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       gsc::Receiver self, std::span<const gsc::Value> args);

// A mover's final angles: each component within 0.001 of a whole number
// (floor of v + 0.5, in double) becomes that number.
math::Vec3 snap_angles_cod4(const math::Vec3& angles);

}  // namespace brov::game::cod4
