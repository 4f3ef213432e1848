#pragma once
// The CoD1/UO weapon in the move: the weapon state machine (fire, reload,
// rechamber, switch, melee, grenades, the UO deploy) and the aim spread. The
// clients predict every timer, state, animation and event of it, so each is
// the client's exactly. Weapon times are seconds in the definitions and go
// through `weapon_ms` at each use.

#include <cstdint>

#include "game/cod1/pmove.h"

namespace brov::game::cod1 {

inline constexpr std::int32_t EV_NOAMMO = 149;
inline constexpr std::int32_t EV_RELOAD = 151;
inline constexpr std::int32_t EV_RELOAD_FROM_EMPTY = 152;
inline constexpr std::int32_t EV_RELOAD_START = 153;
inline constexpr std::int32_t EV_RELOAD_END = 154;
inline constexpr std::int32_t EV_RAISE_WEAPON = 155;
inline constexpr std::int32_t EV_PUTAWAY_WEAPON = 156;
inline constexpr std::int32_t EV_WEAPON_ALT = 157;
inline constexpr std::int32_t EV_PULLBACK_WEAPON = 158;
inline constexpr std::int32_t EV_RECHAMBER_WEAPON = 162;
inline constexpr std::int32_t EV_EJECT_BRASS = 163;
inline constexpr std::int32_t EV_MELEE_SWIPE = 164;
inline constexpr std::int32_t EV_FIRE_MELEE = 165;
inline constexpr std::int32_t EV_LMG_DEPLOY = 4256;
inline constexpr std::int32_t EV_LMG_BREAKDOWN = 4257;
inline constexpr std::int32_t EV_GRENADE_COOK = 4278;
inline constexpr std::int32_t EV_NO_WEAPON_TO_DROP = 4298;
inline constexpr std::int32_t EV_GRENADE_COOKED_OFF = 4306;

// Seconds to whole ms: widened, × 1000, clamped to the i32 range, truncated,
// NaN 0.
std::int32_t weapon_ms(float seconds);

// The three writes of `weap_anim`: bit 0x200 flips on every (re)start.
void weap_anim_set(PlayerMoveState& state, std::uint32_t anim);
void weap_anim_idle(PlayerMoveState& state);
void weap_anim_idle_if_busy(PlayerMoveState& state);

// One move of the weapon; `ms` is the move's whole milliseconds.
void weapon_step_cod1(PlayerMoveState& state, MoveCommand& command, const weapon::WeaponTable& weapons,
                      std::int32_t ms, MoveEvents& events);
bool can_fire_cod1(const PlayerMoveState& state, const weapon::WeaponDef& def);
void start_reload_cod1(PlayerMoveState& state, const weapon::WeaponDef& def, MoveEvents& events);
void begin_reload_cod1(PlayerMoveState& state, const weapon::WeaponDef& def, MoveEvents& events);
// `delay_expired` is true for the call the weapon step makes when the fire
// delay ran out in the firing state.
void fire_weapon_cod1(PlayerMoveState& state, const weapon::WeaponDef& def, MoveEvents& events,
                      bool delay_expired = false);
// False when no drop began.
bool begin_weapon_change_cod1(PlayerMoveState& state, const weapon::WeaponTable& weapons, std::uint32_t target,
                              MoveEvents& events);
void finish_weapon_change_cod1(PlayerMoveState& state, std::uint32_t requested, const weapon::WeaponTable& weapons,
                               MoveEvents& events);
void cancel_weapon_on_prone_move_cod1(PlayerMoveState& state, const UserCmdCod1& usercmd,
                                      const weapon::WeaponTable& weapons);
// `dt` is the move's seconds, at most 0.066; a null definition decays at once.
void update_aim_spread_cod1(PlayerMoveState& state, const MoveCommand& command, const weapon::WeaponDef* def,
                            float dt);

inline constexpr std::int32_t EV_OUT_OF_BREATH = 4236;

// The ADS flag of the move, with United Offensive's lmg deploy: a support
// under the probe, a deploy stance, or lying down where the body fits;
// a refused deploy pushes (140, 0), or (141, 0) when ducked, unless
// `wbutton1` is set.
void update_ads_cod1(PlayerMoveState& state, const MoveCommand& command, const weapon::WeaponDef* def,
                     const world::TraceContext& context, MoveEvents& events);
// True when a small box 8 units up has 38 units clear along (c, s).
bool deploy_probe_clear_cod1(const world::TraceContext& context, const math::Vec3& origin, float c, float s);
struct ProneFit;
ProneFit prone_fit_for_deploy_cod1(const world::TraceContext& context, const math::Vec3& origin,
                                   std::uint8_t variant, float yaw_degrees);
// United Offensive: `sprinting` afresh from the sprint button and breath.
void update_sprint_uo(PlayerMoveState& state, const MoveCommand& command, const weapon::WeaponDef* def);
// United Offensive: breath drains in 3 s of sprint and comes back in 7 s,
// starting 1000 ms after the last sprint.
void update_fatigue_uo(PlayerMoveState& state, const MoveCommand& command, float dt, MoveEvents& events);

}  // namespace brov::game::cod1
