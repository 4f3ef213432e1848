#pragma once
// The CoD4 perks: twenty names, one bit each of the player's perks word in
// its CoD4 client record, and the four methods the gametype scripts grant and
// remove them with. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// The perk names in bit order.
inline constexpr std::array<std::string_view, 20> PERK_NAMES_COD4 = {
    "specialty_gpsjammer",       "specialty_bulletaccuracy",  "specialty_fastreload",
    "specialty_rof",             "specialty_holdbreath",      "specialty_bulletpenetration",
    "specialty_grenadepulldeath", "specialty_pistoldeath",     "specialty_quieter",
    "specialty_parabolic",       "specialty_longersprint",    "specialty_detectexplosive",
    "specialty_explosivedamage", "specialty_exposeenemy",     "specialty_bulletdamage",
    "specialty_extraammo",       "specialty_twoprimaries",    "specialty_armorvest",
    "specialty_fraggrenade",     "specialty_specialgrenade",
};
inline constexpr std::uint32_t PERK_PISTOL_DEATH_COD4 = 1u << 7;

// The mask of the first perk whose name equals `name` ignoring ASCII case;
// none for a name in no row.
std::optional<std::uint32_t> perk_mask_cod4(std::string_view name);

// setPerk, unsetPerk and hasPerk: a player receiver and a perk name ("takes
// a perk name"); an unknown name changes nothing and hasPerk gives 0.
// clearPerks: a player receiver, its arguments ignored.
gsc::VmResult<gsc::Value> builtin_setperk_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_unsetperk_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                 std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_hasperk_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_clearperks_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                  std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
