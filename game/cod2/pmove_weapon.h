#pragma once
// The CoD2 weapon step: after the movement of every command with a duration
// it advances the weapon as the retail client predicts it (sight, timers,
// raise and drop, fire, rechamber, whole and segmented reload, melee, the
// offhand grenade with its cooked fuse, the binoculars). It changes only the
// weapon fields, a few movement flags and the event ring; the combat code
// makes bullets and grenades from the states and events left here.
//
// Weapon definitions come through the level's `Cod2WeaponLookup`; a weapon
// number without one ends the current action or does nothing. An ammo or
// clip slot outside 0 to 127 is an internal error.

#include <cstdint>
#include <string_view>

#include "game/cod2/pmove.h"

namespace brov::game::cod2 {

// The weapon step's events (the server's event table).
inline constexpr std::int32_t EV_NOAMMO = 146;
inline constexpr std::int32_t EV_EMPTY_OFFHAND = 148;
inline constexpr std::int32_t EV_RELOAD = 150;
inline constexpr std::int32_t EV_RELOAD_FROM_EMPTY = 151;
inline constexpr std::int32_t EV_RELOAD_START = 152;
inline constexpr std::int32_t EV_RELOAD_END = 153;
inline constexpr std::int32_t EV_RAISE_WEAPON = 154;
inline constexpr std::int32_t EV_PUTAWAY_WEAPON = 155;
inline constexpr std::int32_t EV_WEAPON_ALT = 156;
inline constexpr std::int32_t EV_PULLBACK_WEAPON = 157;
inline constexpr std::int32_t EV_FIRE_WEAPON = 158;
inline constexpr std::int32_t EV_FIRE_WEAPON_LASTSHOT = 160;
inline constexpr std::int32_t EV_RECHAMBER_WEAPON = 161;
inline constexpr std::int32_t EV_EJECT_BRASS = 162;
inline constexpr std::int32_t EV_MELEE_SWIPE = 163;
inline constexpr std::int32_t EV_FIRE_MELEE = 164;
inline constexpr std::int32_t EV_PREP_OFFHAND = 165;
inline constexpr std::int32_t EV_SWITCH_OFFHAND = 167;
inline constexpr std::int32_t EV_BINOCULAR_ENTER = 168;
inline constexpr std::int32_t EV_BINOCULAR_FIRE = 170;
inline constexpr std::int32_t EV_BINOCULAR_RELEASE = 171;
inline constexpr std::int32_t EV_BINOCULAR_DROP = 172;
inline constexpr std::int32_t EV_GRENADE_SUICIDE = 197;

// What the movement hands the weapon step for one command.
struct Cod2WeaponStepContext {
    Cod2UserCmd cmd;
    Cod2UserCmd old_cmd;
    Cod2AnimContext* anim_ctx = nullptr;  // none: no animation event plays
    std::int32_t msec = 0;
    std::int32_t ads_exit_delay = 0;  // always 0 for CoD2
    // The command crossed between prone and not prone.
    bool prone_changed = false;
};

// Anim-script events of the weapon: "fireweapon", "dropweapon",
// "raiseweapon", "reload", "meleeattack".
enum class WeaponAnimEvent : std::int32_t { Fire = 0, Drop = 1, Raise = 2, Reload = 3, Melee = 4 };

// One weapon step. `msec` of the context must be above 0.
void cod2_weapon_step(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                      const Cod2WeaponLookup& lookup);

// Plays a weapon anim-script event with the anim type and class of the
// binoculars when they are up, else of the offhand weapon when it is in
// hand, else of the weapon in hand; nothing without an animation context.
void play_weapon_anim_event_cod2(const Cod2PlayerState& ps, const Cod2WeaponState& ws,
                                 const Cod2WeaponStepContext& ctx, const Cod2WeaponLookup& lookup,
                                 WeaponAnimEvent event, bool force);

void begin_weapon_change_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                              const Cod2WeaponLookup& lookup, std::int32_t new_weapon);
void begin_reload_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                       const Cod2WeaponLookup& lookup);
void start_reload_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup);
void add_reload_ammo_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup);
void finish_reload_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup);
// False without a definition of the weapon in hand.
bool can_reload_cod2(const Cod2WeaponState& ws, const Cod2WeaponLookup& lookup);

// Offhand prepare: state 13 with the offhand's hold time.
void begin_offhand_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup);
void update_binoculars_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                            const Cod2WeaponLookup& lookup);
// The first weapon of `weaponType` 3 from 1 to min(count, 127), else 0.
std::int32_t find_binoculars_cod2(const Cod2WeaponLookup& lookup);

// The weapon's bit in the 128-bit mask; a number outside 0 to 127 is never
// set.
bool weapon_bit(const std::array<std::uint32_t, 4>& mask, std::int32_t weapon);

}  // namespace brov::game::cod2
