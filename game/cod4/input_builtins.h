#pragma once
// The CoD4 builtins through which scripts read a player's buttons, velocity
// and eye, open and close his location selector and set his depth of field,
// and those that read or change player, team and grenade state: the team
// radar switches, the free-for-all score update, detonation, the ammunition
// count and a weapon's world model. Most only write a request into the
// CoD4 host state that the client end frame or the level frame carries
// out. Main thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// The selection word's radius code for a radius over a minimap `width`
// wide (1000 when the width is not above 0): the fraction clamped to 0..1
// times 63, rounded halves away from zero.
std::uint32_t location_radius_code_cod4(float radius, float width);

// The minimap's width from its configstrings: the extent of the rectangle
// along the map's east axis, which the north yaw turns; none while the
// minimap configstring holds no rectangle.
std::optional<float> minimap_width_cod4(host::GameHost& host);

#define BROV_COD4_INPUT_BUILTIN(name)                                                                   \
    gsc::VmResult<gsc::Value> builtin_##name##_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, \
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
BROV_COD4_INPUT_BUILTIN(attackbuttonpressed)
BROV_COD4_INPUT_BUILTIN(meleebuttonpressed)
BROV_COD4_INPUT_BUILTIN(usebuttonpressed)
BROV_COD4_INPUT_BUILTIN(adsbuttonpressed)
BROV_COD4_INPUT_BUILTIN(fragbuttonpressed)
BROV_COD4_INPUT_BUILTIN(secondaryoffhandbuttonpressed)
BROV_COD4_INPUT_BUILTIN(getvelocity)
BROV_COD4_INPUT_BUILTIN(geteye)
BROV_COD4_INPUT_BUILTIN(beginlocationselection)
BROV_COD4_INPUT_BUILTIN(endlocationselection)
BROV_COD4_INPUT_BUILTIN(setdepthoffield)
BROV_COD4_INPUT_BUILTIN(setteamradar)
BROV_COD4_INPUT_BUILTIN(getteamradar)
BROV_COD4_INPUT_BUILTIN(updatedmscores)
BROV_COD4_INPUT_BUILTIN(detonate)
BROV_COD4_INPUT_BUILTIN(getammocount)
BROV_COD4_INPUT_BUILTIN(getweaponmodel)
#undef BROV_COD4_INPUT_BUILTIN

}  // namespace brov::game::cod4
