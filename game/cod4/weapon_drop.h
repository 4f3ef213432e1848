#pragma once
// A CoD4 player's weapon thrown into the world and the grenades a death
// leaves. A dropped weapon is an entity with a record in the level's
// dropped-weapon list: it flies from the player's hand (or body) on a
// falling trajectory with a random throw, carries the ammunition the player
// had for it beyond what his other weapons keep, and takes one of a limited
// number of slots, a full set giving up the weapon farthest from the playing
// clients. A death drops the grenade in hand and, with Martyrdom, a live one;
// both are queued for the frame's damage-effects step, which spawns them.
// The draws come from the level generator. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/cod4/host_state.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// The log target of the CoD4 weapon-drop and death lines of the builtins.
inline constexpr std::string_view COMBAT_BUILTINS_TARGET_COD4 = "brov_server::game::builtins::cod4_combat";
inline constexpr std::string_view DEFAULT_GRENADE_DEATH_COD4 = "frag_grenade_short_mp";

// `g_maxDroppedWeapons` read leniently (16 when missing or empty), held to
// 2 to 32.
std::uint32_t dropped_weapon_limit_cod4(const CvarStore& cvars);

// u(r) = 2·r·2⁻³¹ − 1 of a draw of the level generator.
double lagged_unit_cod4(std::uint32_t r);

// The ammunition a weapon keeps with its owner: its shared cap, a clip-only
// weapon's clip, else the `maxAmmo` of the other owned weapons on its pool
// (a shared cap met among them ending the sum). `weapon` must index `list`.
std::int64_t kept_ammo_reserve_cod4(std::span<const WeaponDefCod4> list, const WeaponInventoryCod4& inv,
                                    std::uint64_t weapon);

// Throws weapon `weapon` of client `client`: the new entity, none when the
// client's body is not in use, or Custom "G_Spawn: no free entities" with
// nothing changed. `tag` is where the weapon leaves the body (found on the
// posed skeleton, the start pulled in to the first solid between body and
// tag); `spared` is never recycled. During a bullet event the start is the
// client's rewound place (see `drop_start_position`).
gsc::VmResult<std::optional<entity::EntityHandle>> cod4_drop_weapon(
    host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, std::uint32_t weapon,
    std::optional<std::string_view> tag, std::optional<entity::EntityHandle> spared);

// The grenades of client `client`'s death at `self`'s origin raised by 40:
// the one in hand with its fuse, and with Martyrdom (never for
// "MOD_SUICIDE") `perk_grenadeDeath` with its asset's fuse; nothing when
// `self` is no entity or has no Vector origin. A grenade name that is no
// weapon is logged and dropped.
void drop_death_grenade(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                        gsc::Receiver self, std::string_view means_of_death);

// Whether the client owns weapon `weapon` (1 to 127, in the table) and has
// clip or stock rounds for it.
bool weapon_has_ammo(const HostState& cod4, std::uint32_t client, std::uint32_t weapon);

// Whether the weapon or one of its alternates (at most four in all, a chain
// that loops back examined once) has clip or stock rounds, owned or not.
bool any_ammo_for_weapon_modes(const HostState& cod4, std::uint32_t client, std::uint32_t weapon);

}  // namespace brov::game::cod4
