#pragma once
// CoD4's `finishplayerdamage`: the gametype's damage callback hands back
// the hit it decided on, and the victim loses health, is notified "damage",
// is knocked back and shown the blood events, and then survives (a damage
// effect queued for the frame), dies through the CoD4 kill or enters last
// stand. Main thread only; notifies and script calls are queued on the
// context and run after the builtin returns.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/cod4/host_state.h"
#include "game/cod4/kill.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::cod4 {

// The index of the first row of `table` from 1 on whose name equals `name`
// ignoring ASCII case; none for a table of fewer than two rows or no match.
std::optional<std::uint32_t> find_weapon_index_cod4(const Cod4WeaponTable& table, std::string_view name);

// `v` scaled by 1 / its length in single precision; zero when that factor
// is not a positive finite number (a zero, huge or non-finite length).
math::Vec3 unit_direction_cod4(const math::Vec3& v);

// The attacker words a damage effect carries: attacker-is-player, then the
// attacker's client slot, each 64-bit little-endian.
std::array<std::uint8_t, 16> attacker_reference_cod4(bool is_player, std::uint32_t client);

// What the damage path carries beside the kill record: whose the hit was,
// the weapon, the point and whether it struck the head.
struct FinishDamageCod4 {
    KillRecordCod4 record;
    bool attacker_is_player = false;
    std::uint32_t attacker_client = 0;
    std::uint32_t weapon = 0;
    math::Vec3 point{};
    bool is_head = false;
};

// Pushes the victim's body along the hit: nothing with damage flag 4, a
// body not in use, entity flags 0x100 or 0x200, or a knock of 0.
void apply_knockback_cod4(host::GameHost& host, std::uint32_t client, const FinishDamageCod4& hit);

// The two blood events of a bullet hit (41 to all but the victim, then 42,
// or 43 for a large-impact weapon, to the victim); nothing for any other
// means of death or a weapon that is not a bullet weapon.
void send_bullet_impact_events(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                               const FinishDamageCod4& hit, bool killed);

// Sets the last-stand flag with its 500 ms guard, queues the damage effect
// and `CodeCallback_PlayerLastStand` with its nine arguments.
void enter_last_stand(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, gsc::Receiver self,
                      const FinishDamageCod4& hit);

// self finishPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags,
// sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc[, psOffsetTime]). Health
// subtraction saturates at the 32-bit limits.
gsc::VmResult<gsc::Value> builtin_finishplayerdamage_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver self, std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
