#pragma once
// The CoD4 weapon state machine of the move: step code 7 (the weapon step,
// or breath holding alone without a weapon source; declared in pmove.h),
// the handlers of the states that fire, reload, drop and ready the offhand,
// and the starts of a reload and of a weapon switch. The step reads the
// weapon values from the record of `WeaponLookupCod4`: the keyed ones from
// its movement parameters by weapon-file name (0 without parameters), the
// others from the record's fields named by role.

#include <cstdint>

#include "game/cod4/pmove.h"

namespace brov::game::cod4 {

// Weapon states the step and its handlers name.
inline constexpr std::int32_t WEAPON_READY_COD4 = 0;
inline constexpr std::int32_t WEAPON_FIRING_COD4 = 5;
inline constexpr std::int32_t WEAPON_RECHAMBERING_COD4 = 6;
inline constexpr std::int32_t WEAPON_RELOADING_COD4 = 7;
inline constexpr std::int32_t WEAPON_RELOAD_START_COD4 = 9;
inline constexpr std::int32_t WEAPON_RELOAD_END_COD4 = 11;
inline constexpr std::int32_t WEAPON_OFFHAND_READY_COD4 = 18;

// The state handlers; each does nothing without a weapon source or a record
// of the weapon it works on.
void pm_weapon_fire_cod4(PmoveCod4& pm, bool delay_end);            // 0, 5, 6
void pm_weapon_reload_cod4(PmoveCod4& pm, bool delay_end);          // 7 to 10
void pm_begin_weapon_change_cod4(PmoveCod4& pm, bool quick);        // 3, 4 (quick)
void pm_weapon_offhand_ready_cod4(PmoveCod4& pm, bool delay_end);   // 18

// Starts the drop toward weapon `next` (0 = none); true unless refused (in
// states 3 and 4, or a weapon above 127 or not held).
bool pm_begin_weapon_switch_cod4(PlayerStateCod4& ps, const WeaponLookupCod4* weapons, std::int32_t next,
                                 bool quick);

// Starts a reload of `w` (states 0, 5, 6 and 22 to 24, with a weapon up);
// the body starts the reload proper (state 7, or 8 from 10).
void pm_begin_reload_cod4(PlayerStateCod4& ps, const WeaponRecordCod4& w);
void pm_reload_body_cod4(PlayerStateCod4& ps, const WeaponRecordCod4& w);

// The name the move driver calls code 7 by: the same step.
void pmove_step_weapon_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);

// The ways of setting `weapAnim`, each only while `pm_type` is 6 or less:
// anim n with the toggle flipped, anim n with the toggle kept, and anim 0
// unless the anim number is already 0. The prone mark: `pm_flags` gains
// 0x200 when it has 0x1.
void set_weapon_anim_cod4(PlayerStateCod4& ps, std::int32_t n);
void set_weapon_anim_kept_cod4(PlayerStateCod4& ps, std::int32_t n);
void idle_weapon_anim_cod4(PlayerStateCod4& ps);
void weapon_prone_mark_cod4(PlayerStateCod4& ps);

}  // namespace brov::game::cod4
