#pragma once
// The CoD4 weapon and ammunition builtins: give, take, switch and query a
// player's weapons, fill and set its ammunition, its action slots and its
// secondary offhand class, read weapon definitions by name, drop a weapon
// and set a dropped weapon's ammunition. Weapons are found by name in the
// level's indexed weapon list, ASCII case ignored; the inventory rules are
// the inventory code's. Main thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// The weapon index a name argument finds: none when no row from 1 on has
// that name; not a String is BadType "takes a weapon name".
gsc::VmResult<std::optional<std::uint32_t>> weapon_index_arg_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                  std::span<const gsc::Value> args, std::size_t at);

#define BROV_COD4_WEAPON_BUILTIN(name)                                                                  \
    gsc::VmResult<gsc::Value> builtin_##name##_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, \
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
BROV_COD4_WEAPON_BUILTIN(giveweapon)
BROV_COD4_WEAPON_BUILTIN(takeweapon)
BROV_COD4_WEAPON_BUILTIN(takeallweapons)
BROV_COD4_WEAPON_BUILTIN(hasweapon)
BROV_COD4_WEAPON_BUILTIN(getweaponslist)
BROV_COD4_WEAPON_BUILTIN(getcurrentweapon)
BROV_COD4_WEAPON_BUILTIN(getcurrentoffhand)
BROV_COD4_WEAPON_BUILTIN(switchtoweapon)
BROV_COD4_WEAPON_BUILTIN(switchtooffhand)
BROV_COD4_WEAPON_BUILTIN(setspawnweapon)
BROV_COD4_WEAPON_BUILTIN(getoffhandsecondaryclass)
BROV_COD4_WEAPON_BUILTIN(setoffhandsecondaryclass)
BROV_COD4_WEAPON_BUILTIN(setactionslot)
BROV_COD4_WEAPON_BUILTIN(givemaxammo)
BROV_COD4_WEAPON_BUILTIN(givestartammo)
BROV_COD4_WEAPON_BUILTIN(getweaponammoclip)
BROV_COD4_WEAPON_BUILTIN(getweaponammostock)
BROV_COD4_WEAPON_BUILTIN(setweaponammoclip)
BROV_COD4_WEAPON_BUILTIN(setweaponammostock)
BROV_COD4_WEAPON_BUILTIN(anyammoforweaponmodes)
BROV_COD4_WEAPON_BUILTIN(dropitem)
BROV_COD4_WEAPON_BUILTIN(weaponclipsize)
BROV_COD4_WEAPON_BUILTIN(weaponmaxammo)
BROV_COD4_WEAPON_BUILTIN(weaponstartammo)
BROV_COD4_WEAPON_BUILTIN(isweaponcliponly)
BROV_COD4_WEAPON_BUILTIN(weaponinventorytype)
BROV_COD4_WEAPON_BUILTIN(weaponaltweaponname)
BROV_COD4_WEAPON_BUILTIN(weaponclass)
BROV_COD4_WEAPON_BUILTIN(itemweaponsetammo)
// The weapon's type name: "bullet", "grenade", "projectile" or
// "binoculars".
BROV_COD4_WEAPON_BUILTIN(weapontype)
// Whether the weapon fires one round a pull (fire type single shot), works
// a bolt between rounds, or has a fuse the thrower times; false where the
// weapon cache has no parameters for the weapon yet.
BROV_COD4_WEAPON_BUILTIN(weaponissemiauto)
BROV_COD4_WEAPON_BUILTIN(weaponisboltaction)
BROV_COD4_WEAPON_BUILTIN(isweapondetonationtimed)
// The player's owned weapons of the primary inventory type, in weapon
// order, as `getweaponslist` lists them.
BROV_COD4_WEAPON_BUILTIN(getweaponslistprimaries)
// The share of the weapon's ammunition the player holds, of its most or of
// its start amount (the clip for a clip-only weapon); 0 for a weapon the
// player does not own or whose amount is 0.
BROV_COD4_WEAPON_BUILTIN(getfractionmaxammo)
BROV_COD4_WEAPON_BUILTIN(getfractionstartammo)
// How far the player's weapon is raised to the sight, 0 (at the hip) to 1,
// from its player state; 0 for a client without one.
BROV_COD4_WEAPON_BUILTIN(playerads)
#undef BROV_COD4_WEAPON_BUILTIN

}  // namespace brov::game::cod4
