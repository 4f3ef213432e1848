/*
 * Advances a player's weapon by one movement step, as a state machine over the numbered
 * `weaponstate`, the count-down timers `weaponTime` and `weaponDelay`, and flag words in the
 * player state. `pm_weapon_cod4` drives it: aim, breath, fuse and timers move first, then the
 * buttons may start a sprint, offhand, switch, reload or melee, then the bolt is worked, and last
 * a state whose timer has run out goes to `run_weapon_expiry`. The order matters, since later
 * stages read the state and timers that earlier ones have just changed. The exported fire and
 * reload functions take a `delay_end` flag, which parts the call that starts an action from the
 * one that completes its delay. Results leave through the player state: timers, ammunition, the
 * animation number and a small event ring.
 */
#include "game/cod4/pmove_weapon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/internal_error.h"
#include "cod4/net/delta.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/pmove_anim.h"
#include "game/movement/mantle_table.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::saturate_to_i32;
using brov::cod4::weapon_move_param_cod4;

// The image offsets of the keyed values the state machine reads.
namespace weapon_key {
// The keys are constexpr, so the names are looked up while compiling and the running code carries
// just 16-bit values.
constexpr std::uint16_t weaponType = weapon_move_param_cod4("weaponType");
constexpr std::uint16_t weaponClass = weapon_move_param_cod4("weaponClass");
constexpr std::uint16_t fireType = weapon_move_param_cod4("fireType");
constexpr std::uint16_t offhandClass = weapon_move_param_cod4("offhandClass");
constexpr std::uint16_t clipSize = weapon_move_param_cod4("clipSize");
constexpr std::uint16_t reloadAmmoAdd = weapon_move_param_cod4("reloadAmmoAdd");
constexpr std::uint16_t reloadStartAdd = weapon_move_param_cod4("reloadStartAdd");
constexpr std::uint16_t fireDelay = weapon_move_param_cod4("fireDelay");
constexpr std::uint16_t fireTime = weapon_move_param_cod4("fireTime");
constexpr std::uint16_t rechamberTime = weapon_move_param_cod4("rechamberTime");
constexpr std::uint16_t rechamberBoltTime = weapon_move_param_cod4("rechamberBoltTime");
constexpr std::uint16_t holdFireTime = weapon_move_param_cod4("holdFireTime");
constexpr std::uint16_t reloadTime = weapon_move_param_cod4("reloadTime");
constexpr std::uint16_t reloadEmptyTime = weapon_move_param_cod4("reloadEmptyTime");
constexpr std::uint16_t reloadAddTime = weapon_move_param_cod4("reloadAddTime");
constexpr std::uint16_t reloadStartTime = weapon_move_param_cod4("reloadStartTime");
constexpr std::uint16_t reloadStartAddTime = weapon_move_param_cod4("reloadStartAddTime");
constexpr std::uint16_t reloadEndTime = weapon_move_param_cod4("reloadEndTime");
constexpr std::uint16_t dropTime = weapon_move_param_cod4("dropTime");
constexpr std::uint16_t raiseTime = weapon_move_param_cod4("raiseTime");
constexpr std::uint16_t altDropTime = weapon_move_param_cod4("altDropTime");
constexpr std::uint16_t altRaiseTime = weapon_move_param_cod4("altRaiseTime");
constexpr std::uint16_t quickDropTime = weapon_move_param_cod4("quickDropTime");
constexpr std::uint16_t quickRaiseTime = weapon_move_param_cod4("quickRaiseTime");
constexpr std::uint16_t firstRaiseTime = weapon_move_param_cod4("firstRaiseTime");
constexpr std::uint16_t emptyRaiseTime = weapon_move_param_cod4("emptyRaiseTime");
constexpr std::uint16_t emptyDropTime = weapon_move_param_cod4("emptyDropTime");
constexpr std::uint16_t sprintInTime = weapon_move_param_cod4("sprintInTime");
constexpr std::uint16_t sprintOutTime = weapon_move_param_cod4("sprintOutTime");
constexpr std::uint16_t fuseTime = weapon_move_param_cod4("fuseTime");
constexpr std::uint16_t meleeDelay = weapon_move_param_cod4("meleeDelay");
constexpr std::uint16_t meleeTime = weapon_move_param_cod4("meleeTime");
constexpr std::uint16_t meleeChargeDelay = weapon_move_param_cod4("meleeChargeDelay");
constexpr std::uint16_t meleeChargeTime = weapon_move_param_cod4("meleeChargeTime");
constexpr std::uint16_t adsKickBullets = weapon_move_param_cod4("adsGunKickReducedKickBullets");
constexpr std::uint16_t hipKickBullets = weapon_move_param_cod4("hipGunKickReducedKickBullets");
constexpr std::uint16_t rechamberWhileAds = weapon_move_param_cod4("rechamberWhileAds");
constexpr std::uint16_t boltAction = weapon_move_param_cod4("boltAction");
constexpr std::uint16_t segmentedReload = weapon_move_param_cod4("segmentedReload");
constexpr std::uint16_t noPartialReload = weapon_move_param_cod4("noPartialReload");
// Role-named values with a key of their own: aim to fire, the aim-resume
// time, hold to throw, cooking and clip-only.
constexpr std::uint16_t adsFire = weapon_move_param_cod4("adsFire");
constexpr std::uint16_t adsReloadTransTime = weapon_move_param_cod4("adsReloadTransTime");
constexpr std::uint16_t holdButtonToThrow = weapon_move_param_cod4("holdButtonToThrow");
constexpr std::uint16_t cookOffHold = weapon_move_param_cod4("cookOffHold");
constexpr std::uint16_t clipOnly = weapon_move_param_cod4("clipOnly");
}  // namespace weapon_key

constexpr std::int32_t BUTTON_ATTACK = 0x1;
constexpr std::int32_t BUTTON_MELEE = 0x4;
constexpr std::int32_t BUTTON_RELOAD = 0x10;
constexpr std::int32_t BUTTON_FRAG = 0x4000;
constexpr std::int32_t BUTTON_SECONDARY = 0x8000;
constexpr std::int32_t BUTTONS_OFFHAND = BUTTON_FRAG | BUTTON_SECONDARY;
constexpr std::int32_t BUTTON_SECOND_THROW = 0x80000;

constexpr std::int32_t WF_RELOAD_REQUEST = 0x1;
constexpr std::int32_t WF_OFFHAND = 0x2;
constexpr std::int32_t WF_HOLDING_BREATH = 0x4;
constexpr std::int32_t WF_DISABLED = 0x80;
// Set in `pm_weapon_cod4` when attack goes down on a burst weapon, and cleared by the first shot
// counted after that. It lets a press made during the pause after a burst start a new burst.
constexpr std::int32_t WF_FRESH_TRIGGER = 0x100;

constexpr std::int32_t PMF_PRONE = 0x1;
constexpr std::int32_t PMF_MANTLING = 0x4;
constexpr std::int32_t PMF_LADDER = 0x8;
constexpr std::int32_t PMF_AIMING = 0x10;
constexpr std::int32_t PMF_PRONE_MARK = 0x200;
constexpr std::int32_t PMF_FROZEN = 0x400;
// Covers both `PMF_FROZEN` (0x400) and `PMF_NO_FIRE` (0x800).
constexpr std::int32_t PMF_FROZEN_ALL = 0xC00;
constexpr std::int32_t PMF_NO_FIRE = 0x800;
constexpr std::int32_t PMF_SPRINTING = 0x8000;
constexpr std::int32_t PMF_MELEE_CHARGE = 0x20000;
constexpr std::int32_t EF_VIEW_LOCKED = 0x300;
constexpr std::int32_t PERK_FAST_RELOAD = 0x4;
constexpr std::int32_t PERK_FAST_FIRE = 0x8;
constexpr std::int32_t PERK_LONG_BREATH = 0x10;
// As the owner of a thrown-back grenade, "no entity" means that the grenade is the player's own.
// Such a grenade costs a round when it goes off in the hand.
constexpr std::uint32_t OWN_GRENADE = world::ENTITY_NUM_NONE;
// The weapon sets are four 32-bit words, so 4 * 32 = 128 indices fit.
constexpr std::int32_t WEAPON_INDEX_LIMIT = 128;
constexpr std::int32_t CLASS_PISTOL = 4;
constexpr std::int32_t CLASS_ITEM = 9;
constexpr std::int32_t MANTLE_OVER_KEEPS_WEAPON = 10;

// True for the one step in which the button goes down; a button held over from the last command
// does not count.
bool button_pressed_now(const PmoveCod4& pm, std::int32_t button) {
    return button_down(pm.cmd, button) && !button_down(pm.oldcmd, button);
}

// A missing record or missing parameters read as 0. Callers lean on this: `weapon_flag` and
// `is_grenade` are false for a null record, so a true answer from them also proves that the record
// exists.
std::int32_t weapon_int(const WeaponRecordCod4* w, std::uint16_t key) {
    return w != nullptr && w->params != nullptr ? w->params->i32(key) : 0;
}
bool weapon_flag(const WeaponRecordCod4* w, std::uint16_t key) { return weapon_int(w, key) != 0; }
bool is_grenade(const WeaponRecordCod4* w) { return weapon_int(w, weapon_key::weaponType) == 1; }
// For these types the number is also the count of shots in a burst: type 3 fires until
// `weaponShotCount` reaches 3.
bool is_burst_fire(std::int32_t fire_type) { return in_range(fire_type, 2, 4); }

std::int32_t saturate_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

const WeaponRecordCod4* weapon_record_of(const WeaponLookupCod4* weapons, std::int32_t number) {
    return weapons != nullptr ? weapons->weapon(number) : nullptr;
}

bool weapon_bit(const std::array<std::int32_t, 4>& set, std::int32_t index) {
    if (index < 0 || index >= WEAPON_INDEX_LIMIT) return false;
    // Index 37 is word 1 (37 >> 5), bit 5 (37 & 31). The word is made unsigned first so that bit
    // 31 shifts down without its sign.
    return ((static_cast<std::uint32_t>(set[static_cast<std::size_t>(index >> 5)]) >> (index & 31)) & 1u) != 0;
}
void set_weapon_bit(std::array<std::int32_t, 4>& set, std::int32_t index, bool on) {
    // An index outside the set is ignored here and reads as false in `weapon_bit`, so callers may
    // pass a raw index from a command.
    if (index < 0 || index >= WEAPON_INDEX_LIMIT) return;
    auto& word = set[static_cast<std::size_t>(index >> 5)];
    const std::uint32_t mask = 1u << (index & 31);
    const std::uint32_t bits = static_cast<std::uint32_t>(word);
    word = static_cast<std::int32_t>(on ? bits | mask : bits & ~mask);
}

// The ammunition of a record's clip and reserve; an index outside its array
// names nothing.
std::int32_t* clip_ammo(PlayerStateCod4& ps, const WeaponRecordCod4& w) {
    return w.clip_index < CLIP_SLOTS ? &ps.ammoclip[w.clip_index] : nullptr;
}
std::int32_t* reserve_ammo(PlayerStateCod4& ps, const WeaponRecordCod4& w) {
    return w.ammo_index < AMMO_SLOTS ? &ps.ammo[w.ammo_index] : nullptr;
}
std::int32_t clip_rounds(PlayerStateCod4& ps, const WeaponRecordCod4& w) {
    const std::int32_t* c = clip_ammo(ps, w);
    return c != nullptr ? *c : 0;
}
std::int32_t reserve_rounds(PlayerStateCod4& ps, const WeaponRecordCod4& w) {
    const std::int32_t* r = reserve_ammo(ps, w);
    return r != nullptr ? *r : 0;
}

// True when an event `event` was added since the ring stood at `sequence`,
// looking at no more than the newest four.
bool event_added_since(const PlayerStateCod4& ps, std::int32_t sequence, std::int32_t event) {
    // The difference is taken in 64 bits so that it cannot overflow. When nothing was added it is
    // 0 and the loop does not run.
    const std::int64_t added = static_cast<std::int64_t>(ps.events.eventSequence) - sequence;
    for (std::int64_t i = 1; i <= std::min<std::int64_t>(added, 4); ++i) {
        // The ring has four slots and `eventSequence` is the next one to write, so the newest
        // event is one behind it: at sequence 10 that is slot 9 & 3 = 1.
        const auto slot = static_cast<std::size_t>((ps.events.eventSequence - i) & 3);
        if (ps.events.events[slot] == event) return true;
    }
    return false;
}

void weapon_anim_event(PmoveCod4& pm, PlayerAnimEventCod4 event) {
    play_player_anim_event_cod4(pm, static_cast<std::int32_t>(event), false, false);
}

// A mantle whose climb-over anim puts the weapon away.
bool mantle_puts_weapon_away(const PmoveCod4& pm) {
    const PlayerStateCod4& ps = *pm.ps;
    return pm.rules.mantle_enable && (ps.pm_flags & PMF_MANTLING) != 0 &&
           movement::mantle_anim_row(ps.mantleState).over != MANTLE_OVER_KEEPS_WEAPON;
}

// Timer time after the perk factors.
std::int32_t perk_timer_time(const PmoveCod4& pm, std::int32_t msec) {
    const PlayerStateCod4& ps = *pm.ps;
    float factor = 0.0f;
    // The perk is chosen by the state held before this step's timers move. States 7 to 11 are the
    // reload, 5 and 6 are firing and rechambering.
    if (in_range(ps.weaponstate, 7, 11) && (ps.perks & PERK_FAST_RELOAD) != 0) {
        factor = pm.rules.perk_weap_reload_multiplier;
    } else if (in_range(ps.weaponstate, 5, 6) && (ps.perks & PERK_FAST_FIRE) != 0) {
        factor = pm.rules.perk_weap_rate_multiplier;
    } else {
        return msec;
    }
    // A factor of 0 cannot divide. Returning the longer of the two timers makes both run out in
    // this one step.
    if (factor == 0.0f) return std::max(ps.weaponTime, ps.weaponDelay);
    // A factor below 1 makes the timers run faster: 50 msec at 0.5 gives 100 msec of timer time.
    // Adding 0.5 before the floor rounds to the nearest whole.
    return saturate_to_i32(std::floor(static_cast<double>(msec) / static_cast<double>(factor) + 0.5));
}

// Counts `timer` down by `t`; true when it reached 0 now.
bool count_down(std::int32_t& timer, std::int32_t t) {
    // A timer already at 0 reports false, so its end is seen in one step and not again in the
    // steps after it. A timer of 30 counted down by 50 stops at 0 and reports true.
    if (timer == 0) return false;
    timer = saturate_i32(std::max<std::int64_t>(static_cast<std::int64_t>(timer) - t, 0));
    return timer == 0;
}

// Moves `fWeaponPosFrac` between 0 (at the hip) and 1 (fully aimed). The weapon's state may force
// the aim in or out, whatever the aiming flag says.
void step_aim(PmoveCod4& pm, const PmoveLocalsCod4& pml, const WeaponRecordCod4* w) {
    PlayerStateCod4& ps = *pm.ps;
    ps.adsDelayTime = 0;
    if (w == nullptr || w->aim_flag != 1) {
        ps.fWeaponPosFrac = 0.0f;
        return;
    }
    const std::int32_t s = ps.weaponstate;
    bool in = false;
    // A weapon that aims in order to fire keeps raising the sight while its shot is delayed, even
    // if the player is not asking to aim.
    if (weapon_flag(w, weapon_key::adsFire) && ps.weaponDelay != 0 && s == WEAPON_FIRING_COD4) {
        in = true;
    } else if ((ps.pm_flags & PMF_AIMING) != 0) {
        // What is left of the timer beyond the aim-resume time. With 300 msec left and a resume
        // time of 250, `r` is 50 and the sight stays down; once 250 are left, `r` is 0 and it
        // comes back up while the reload ends.
        const std::int64_t r = static_cast<std::int64_t>(ps.weaponTime) - weapon_int(w, weapon_key::adsReloadTransTime);
        if (s == WEAPON_RECHAMBERING_COD4 && !weapon_flag(w, weapon_key::rechamberWhileAds)) {
            in = false;
        } else if (weapon_flag(w, weapon_key::segmentedReload)) {
            in = !(in_range(s, 7, 10) || (s == WEAPON_RELOAD_END_COD4 && r > 0));
        } else {
            in = !(s == WEAPON_RELOADING_COD4 && r > 0);
        }
    }
    if (in ? ps.fWeaponPosFrac >= 1.0f : ps.fWeaponPosFrac <= 0.0f) return;
    const double rate = in ? static_cast<double>(w->ads_in_rate) : -static_cast<double>(w->ads_out_rate);
    // The rates are in fractions per millisecond, so a rate of 0.004 over 50 msec moves the aim by
    // 0.2.
    const float next = static_cast<float>(static_cast<double>(ps.fWeaponPosFrac) + pml.msec * rate);
    ps.fWeaponPosFrac = std::clamp(next, 0.0f, 1.0f);
}

// The fuse of a held grenade; true when it went off and the step ends.
bool step_grenade_fuse(PmoveCod4& pm, const PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = *pm.ps;
    const WeaponRecordCod4* g =
        weapon_record_of(pm.weapons, (ps.weapFlags & WF_OFFHAND) != 0 ? ps.offHandIndex : ps.weapon);
    // A fuse at 0 or below is not burning, so the -1 written below keeps the same grenade from
    // going off again in the next step.
    if (!is_grenade(g) || ps.grenadeTimeLeft <= 0) return false;
    // Without `cookOffHold` the fuse stays as it is while the grenade is in the hand.
    if (weapon_flag(g, weapon_key::cookOffHold)) ps.grenadeTimeLeft = saturate_i32(static_cast<std::int64_t>(ps.grenadeTimeLeft) - pml.msec);
    if (ps.grenadeTimeLeft > 0) return false;
    ps.grenadeTimeLeft = -1;
    ps.events.push(62, ps.offHandIndex);
    // A grenade picked up to be thrown back belongs to someone else and takes nothing from the
    // player's clip.
    if (ps.throwBackGrenadeOwner == OWN_GRENADE) {
        if (std::int32_t* clip = clip_ammo(ps, *g)) *clip = std::max(*clip - 1, 0);
    }
    // The caller stops here, so timers, buttons and state handlers are left alone in the step in
    // which the grenade goes off.
    return true;
}

// The timer; true when the burst pause started (the delay then waits).
bool step_weapon_timer(PmoveCod4& pm, const WeaponRecordCod4* w, std::int32_t t) {
    PlayerStateCod4& ps = *pm.ps;
    // The rest runs just in the step in which `weaponTime` reaches 0. Otherwise the caller goes on
    // to count `weaponDelay`.
    if (!count_down(ps.weaponTime, t)) return false;
    const std::int32_t f = weapon_int(w, weapon_key::fireType);
    const std::int32_t n = ps.weaponShotCount;
    const bool fresh = (ps.weapFlags & WF_FRESH_TRIGGER) != 0;
    // The burst is complete once the count reaches the fire type. The cooldown then becomes the
    // new timer, so a setting of 0.2 seconds holds the weapon for 200 msec, in the ready state.
    if (w != nullptr && ps.weaponstate == WEAPON_FIRING_COD4 && is_burst_fire(f) && (n == 0 || n >= f)) {
        ps.weaponTime = saturate_to_i32(std::nearbyint(static_cast<double>(pm.rules.burst_fire_cooldown) * 1000.0));
        idle_weapon_anim_cod4(ps);
        ps.weaponstate = WEAPON_READY_COD4;
        return true;
    }
    // These weapons need the trigger let go before they act again: a single-shot weapon after its
    // shot, a burst weapon after a full burst without a new press, and a hold-to-throw grenade.
    const bool waits = (f == 1 && n >= 1 && !fresh) || (is_burst_fire(f) && n >= f && !fresh) ||
                       (is_grenade(w) && weapon_flag(w, weapon_key::holdButtonToThrow));
    // An empty clip, or a command that names another weapon, is not held up here, so a reload or a
    // switch can still follow while the trigger stays down.
    if (w != nullptr && waits && button_down(pm.cmd, BUTTON_ATTACK) && !in_range(ps.weaponstate, 15, 20) &&
        ps.weapon == pm.cmd.weapon && clip_rounds(ps, *w) != 0) {
        if (in_range(ps.weaponstate, 7, 11)) {
            ps.weaponShotCount = 0;
        } else {
            // A timer of 1 runs out again in the next step, which repeats this test. Because it is
            // not 0, the state handler is not run and no shot is fired while the trigger stays
            // down.
            ps.weaponTime = 1;
            const std::int32_t s = ps.weaponstate;
            if (s == 5 || s == 6 || in_range(s, 12, 14)) {
                idle_weapon_anim_cod4(ps);
                ps.weaponstate = WEAPON_READY_COD4;
            }
        }
        return false;
    }
    // A fresh press counts as not held, which resets the shot count and lets the next burst begin
    // from 0.
    const bool held = button_down(pm.cmd, BUTTON_ATTACK) && !fresh;
    // A burst under way keeps its count although the trigger was released. With type 3 and one
    // shot fired, the count stays 1 and the other two shots follow.
    if (!held && !(is_burst_fire(f) && n >= 1 && n < f)) ps.weaponShotCount = 0;
    return false;
}

void sprint_weapon_states(PmoveCod4& pm, const WeaponRecordCod4* w) {
    PlayerStateCod4& ps = *pm.ps;
    const std::int32_t s = ps.weaponstate;
    if (w == nullptr || pm.cmd.weapon == 0) return;
    // Sprinting may break in on the ready state and on a reload. Firing, melee, grenade and switch
    // states have to end first.
    if (!(s == 0 || in_range(s, 7, 11) || in_range(s, 21, 24))) return;
    const bool sprinting = (ps.pm_flags & PMF_SPRINTING) != 0;
    // While the sprint ends in state 24, a new sprint does not restart the animation; it has to
    // wait until that state is left.
    if (sprinting && !in_range(s, 22, 24)) {
        ps.weaponstate = 22;
        ps.weaponTime = weapon_int(w, weapon_key::sprintInTime);
        ps.weaponDelay = 0;
        set_weapon_anim_cod4(ps, 23);
    } else if (!sprinting && (s == 22 || s == 23)) {
        ps.weaponstate = 24;
        ps.weaponTime = weapon_int(w, weapon_key::sprintOutTime);
        ps.weaponDelay = 0;
        set_weapon_anim_cod4(ps, 25);
    }
}

bool has_ammo(PlayerStateCod4& ps, const WeaponRecordCod4& r) {
    // A grenade waiting to be thrown back counts as ammunition, so a player with no grenades left
    // can still throw it.
    if (ps.throwBackGrenadeTimeLeft > 0) return true;
    return static_cast<std::int64_t>(clip_rounds(ps, r)) + reserve_rounds(ps, r) > 0;
}

// The first held offhand of `cls` (with ammunition when `loaded`), or 0.
std::int32_t find_offhand(PmoveCod4& pm, std::int32_t cls, bool loaded) {
    PlayerStateCod4& ps = *pm.ps;
    // Needs a non-null `pm.weapons`, which `step_offhand` checks before it calls. The count is
    // capped because the owned set has no bits beyond 128.
    const std::int32_t count = std::min(pm.weapons->count(), WEAPON_INDEX_LIMIT);
    // Index 0 means no weapon, so the search starts at 1 and 0 can stand for "none found".
    for (std::int32_t k = 1; k < count; ++k) {
        const WeaponRecordCod4* r = pm.weapons->weapon(k);
        if (r == nullptr || weapon_int(r, weapon_key::offhandClass) != cls || !weapon_bit(ps.weapons, k)) continue;
        if (!loaded || has_ammo(ps, *r)) return k;
    }
    return 0;
}

void step_offhand(PmoveCod4& pm, const WeaponRecordCod4* w) {
    PlayerStateCod4& ps = *pm.ps;
    const std::int32_t s = ps.weaponstate;
    if (in_range(s, 15, 19) || s == 25 || s == 26) return;
    if ((ps.weapFlags & WF_DISABLED) != 0 || (ps.pm_flags & PMF_SPRINTING) != 0) return;
    // A grenade in hand that is being held by its own button is not interrupted by the offhand
    // one. `w` is non-null here because `is_grenade` is false for null.
    if (is_grenade(w) && !weapon_flag(w, weapon_key::holdButtonToThrow) &&
        button_down(pm.cmd, w->second_throw ? BUTTON_SECOND_THROW : BUTTON_ATTACK)) {
        return;
    }
    // A wish for another offhand is taken over before the buttons are read, so it lasts even if
    // nothing is thrown in this step.
    if (pm.cmd.offHandIndex < WEAPON_INDEX_LIMIT && weapon_bit(ps.weapons, pm.cmd.offHandIndex)) {
        ps.offHandIndex = pm.cmd.offHandIndex;
    }
    std::int32_t cls = 0;
    if (button_down(pm.cmd, BUTTON_FRAG)) {
        cls = 1;
    } else if (button_down(pm.cmd, BUTTON_SECONDARY)) {
        cls = ps.offhandSecondary == 0 ? 2 : 3;
    } else {
        return;
    }
    if (pm.weapons == nullptr) {
        ps.events.push(13, 0);
        return;
    }
    const std::int32_t k = find_offhand(pm, cls, true);
    if (k == 0) {
        ps.events.push(13, 0);
        // The second search ignores ammunition. It parts "owns one, but it is empty", which adds
        // event 67 or 68, from "owns none", which adds just event 13.
        if (find_offhand(pm, cls, false) != 0) ps.events.push(button_down(pm.cmd, BUTTON_FRAG) ? 67 : 68, 0);
        return;
    }
    ps.events.push(34, k);
    ps.offHandIndex = k;
    // A weapon in hand has to be lowered first, in state 15. With empty hands, or in state 20
    // where a throw was just called off, the grenade comes up at once.
    if ((ps.weapon != 0 && s != 20) || ps.cursorHintEntIndex != static_cast<std::int32_t>(world::ENTITY_NUM_NONE)) {
        ps.weaponstate = 15;
        ps.weapFlags &= ~WF_OFFHAND;
        ps.events.push(14, 0);
        ps.pm_flags &= ~PMF_AIMING;
        ps.throwBackGrenadeOwner = OWN_GRENADE;
        ps.weaponDelay = 0;
        if (w != nullptr) {
            ps.weaponTime = weapon_int(w, weapon_key::quickDropTime);
            set_weapon_anim_cod4(ps, 19);
        } else {
            // With no weapon record there is no drop time to read, so a fixed 100 msec is used.
            ps.weaponTime = 100;
        }
        return;
    }
    ps.weaponstate = 16;
    ps.weapFlags |= WF_OFFHAND;
    ps.weaponTime = weapon_int(pm.weapons->weapon(k), weapon_key::holdFireTime);
    ps.weaponDelay = 0;
    // A grenade of the player's own is readied with its animation and event 32. One picked up for
    // throwing back is shown being raised and sends no such event.
    if (ps.throwBackGrenadeOwner == OWN_GRENADE) {
        set_weapon_anim_cod4(ps, 26);
        ps.events.push(32, ps.offHandIndex);
    } else {
        set_weapon_anim_cod4(ps, 18);
    }
    weapon_prone_mark_cod4(ps);
}

// Chooses which weapon the player should be moving to and starts the drop. Forced cases come
// first: mantling or a ladder, then disabled weapons, and after those what the command asks for.
void step_switching(PmoveCod4& pm) {
    PlayerStateCod4& ps = *pm.ps;
    const std::int32_t s = ps.weaponstate;
    if (pm.weapons == nullptr || in_range(s, 12, 20) || s == 25 || s == 26) return;
    // States 6 to 11, rechambering and reloading, may be broken off while their timers run. Others
    // wait for `weaponTime` to end, except that a state other than firing with no delay pending
    // may also be left early.
    if (!(in_range(s, 6, 11) || ps.weaponTime == 0 || (s != WEAPON_FIRING_COD4 && ps.weaponDelay == 0))) return;
    const std::int32_t c = pm.cmd.weapon;
    const bool mantle_quick = (ps.mantleState.flags & 0x10u) != 0;
    // Blocks a switch that the player asks for, but not the forced ones.
    const bool frozen = ps.weapon != 0 && (ps.pm_flags & PMF_FROZEN_ALL) != 0;
    auto to = [&](std::int32_t next, bool quick) {
        // Empty hands have nothing to put away. Without this test a player on a ladder would begin
        // a new drop again and again.
        if (next == 0 && ps.weapon == 0) return false;
        return pm_begin_weapon_switch_cod4(ps, pm.weapons, next, quick);
    };
    bool switched = false;
    if (mantle_puts_weapon_away(pm) || (ps.pm_flags & PMF_LADDER) != 0) {
        switched = to(0, true);
    } else if ((ps.weapFlags & WF_DISABLED) != 0) {
        switched = to(0, false);
    } else if (c == ps.weapon) {
        // The command names the weapon that is still being lowered, so the drop is called off and
        // the weapon is ready at once.
        if (s == 3 || s == 4) {
            ps.weapFlags &= ~(WF_DISABLED | WF_OFFHAND);
            ps.pm_flags &= ~(PMF_PRONE_MARK | PMF_LADDER);
            ps.weaponTime = 0;
            ps.weaponDelay = 0;
            ps.weaponstate = WEAPON_READY_COD4;
            set_weapon_anim_kept_cod4(ps, 1);
            return;
        }
    } else if (c == 0) {
        if (!frozen) switched = to(0, mantle_quick);
    } else if (c < WEAPON_INDEX_LIMIT && c < pm.weapons->count() && weapon_bit(ps.weapons, c) && !frozen) {
        switched = to(c, mantle_quick);
    }
    // A weapon that is no longer in the owned set is put away, even if the player asked for
    // nothing or the request was refused.
    if (!switched && ps.weapon != 0 && !weapon_bit(ps.weapons, ps.weapon)) to(0, false);
}

// True when a reload of `w` may start: the clip lacks rounds the reserve
// holds, and a weapon without partial reloads has room for a whole load.
bool reload_wanted(PlayerStateCod4& ps, const WeaponRecordCod4& w) {
    const std::int32_t* reserve = reserve_ammo(ps, w);
    if (reserve == nullptr || *reserve <= 0) return false;
    const std::int32_t clip = clip_rounds(ps, w);
    const std::int32_t size = weapon_int(&w, weapon_key::clipSize);
    const std::int64_t missing = static_cast<std::int64_t>(size) - clip;
    if (missing <= 0) return false;
    if (!weapon_flag(&w, weapon_key::noPartialReload)) return true;
    const std::int32_t add = weapon_int(&w, weapon_key::reloadAmmoAdd);
    // A load as large as the clip, or of no given size, replaces the whole clip, so it has to be
    // empty first.
    if (add == 0 || add >= size) return clip == 0;
    // With a clip of 30 and loads of 10, 22 rounds leave room for 8 and the reload is refused; 20
    // rounds leave room for 10 and it may start.
    return missing >= add;
}

void reload_decision(PmoveCod4& pm, const WeaponRecordCod4* w) {
    PlayerStateCod4& ps = *pm.ps;
    if (w == nullptr || in_range(ps.weaponstate, 12, 20)) return;
    const bool requested = (ps.weapFlags & WF_RELOAD_REQUEST) != 0;
    // The request is used up here even if no reload follows, so it cannot start one in a later
    // step.
    ps.weapFlags &= ~WF_RELOAD_REQUEST;
    // Pressing attack cuts a round-by-round reload short. States 8 and 10 are the interrupted
    // forms of the loading and start states; `pm_weapon_reload_cod4` ends the reload from them.
    if (button_pressed_now(pm, BUTTON_ATTACK) && weapon_flag(w, weapon_key::segmentedReload)) {
        if (ps.weaponstate == WEAPON_RELOADING_COD4) {
            ps.weaponstate = 8;
        } else if (ps.weaponstate == WEAPON_RELOAD_START_COD4) {
            const std::int32_t start = weapon_int(w, weapon_key::reloadStartTime);
            // The start phase must be more than 0.4 done before a press counts. With a start time
            // of 1000 and 500 left, 0.5 has passed and the press is taken; with 700 left it is 0.3
            // and the press is dropped.
            if (start == 0 || !(static_cast<double>(static_cast<std::int64_t>(start) - ps.weaponTime) / start >
                                static_cast<double>(0.4f))) {
                return;
            }
            ps.weaponstate = 10;
        }
    }
    const std::int32_t s = ps.weaponstate;
    if (!(s == 0 || s == 5 || s == 6 || in_range(s, 21, 26))) return;
    const bool asked = button_down(pm.cmd, BUTTON_RELOAD) || requested;
    // An empty clip reloads by itself when there is a reserve. It waits while the weapon is firing
    // or in a sprint state, where the reload button is still obeyed by the test below.
    if (clip_rounds(ps, *w) <= 0 && reserve_rounds(ps, *w) > 0 && s != 5 && !in_range(s, 22, 24)) {
        pm_begin_reload_cod4(ps, *w);
        return;
    }
    if (asked && reload_wanted(ps, *w)) pm_begin_reload_cod4(ps, *w);
}

void step_melee(PmoveCod4& pm, const WeaponRecordCod4* w, bool delay_end) {
    PlayerStateCod4& ps = *pm.ps;
    const std::int32_t s = ps.weaponstate;
    if (w == nullptr || in_range(s, 1, 4) || in_range(s, 12, 20) || s == 25 || s == 26) return;
    // When a delay ended in this step, its action is still due in the state handler. Starting a
    // melee now would replace the state before that action was carried out.
    if (!button_pressed_now(pm, BUTTON_MELEE) || w->melee == 0 || delay_end) return;
    if (w->hold_breath != 0 && ps.fWeaponPosFrac > 0.0f) return;
    // A pending delay blocks melee so that an armed shot is not lost. A reload is the exception
    // and may be broken off.
    if (ps.weaponDelay != 0 && !in_range(s, 7, 11)) return;
    if (pm.cmd.meleeChargeDist != 0) {
        ps.pm_flags |= PMF_MELEE_CHARGE;
        // The command holds the yaw as a 16-bit turn: 16384 becomes 90 degrees.
        ps.meleeChargeYaw = static_cast<float>(pm.cmd.meleeChargeYaw) * 360.0f / 65536.0f;
        ps.meleeChargeDist = pm.cmd.meleeChargeDist;
    } else {
        ps.pm_flags &= ~PMF_MELEE_CHARGE;
        ps.meleeChargeYaw = 0.0f;
        ps.meleeChargeDist = 0;
    }
    ps.meleeChargeTime = 0;
    // The charge's time is the weapon's own; the player's was just cleared.
    const std::int32_t charge_time = weapon_int(w, weapon_key::meleeChargeTime);
    // The weapon must also support a charge and give it a time of at least 1. Otherwise the
    // ordinary melee times are used, while the charge flag, yaw and distance stay set.
    const bool charge = (ps.pm_flags & PMF_MELEE_CHARGE) != 0 && w->params != nullptr && w->params->melee_charge &&
                        charge_time >= 1;
    if (charge) {
        ps.weaponTime = charge_time;
        ps.weaponDelay = weapon_int(w, weapon_key::meleeChargeDelay);
        set_weapon_anim_cod4(ps, 9);
    } else {
        ps.weaponTime = weapon_int(w, weapon_key::meleeTime);
        ps.weaponDelay = weapon_int(w, weapon_key::meleeDelay);
        set_weapon_anim_cod4(ps, 8);
    }
    ps.weaponstate = 12;
    ps.events.push(30, 0);
    weapon_prone_mark_cod4(ps);
    if (!w->knifeModel) {
        weapon_anim_event(pm, PlayerAnimEventCod4::MeleeAttack);
    } else {
        weapon_anim_event(pm, charge ? PlayerAnimEventCod4::KnifeMeleeCharge : PlayerAnimEventCod4::KnifeMelee);
    }
}

// Lets a player back out of a grenade that needs its button held until the throw. Other grenades
// are thrown by the release and are not touched here.
void call_off_grenade(PmoveCod4& pm, const WeaponRecordCod4* w) {
    PlayerStateCod4& ps = *pm.ps;
    if (pm.weapons == nullptr) return;
    if (ps.weaponstate == 16) {
        const WeaponRecordCod4* o = pm.weapons->weapon(ps.offHandIndex);
        if (!weapon_flag(o, weapon_key::holdButtonToThrow) || button_down(pm.cmd, BUTTONS_OFFHAND)) return;
        ps.weaponstate = 20;
        ps.weapFlags &= ~WF_OFFHAND;
        if (w != nullptr) {
            ps.weaponTime = weapon_int(w, weapon_key::quickRaiseTime);
            ps.weaponDelay = 0;
            set_weapon_anim_cod4(ps, 20);
        } else {
            // With no weapon to raise again, a delay of 1 runs out in the next step and brings the
            // state handler round to leave state 20.
            ps.weaponTime = 0;
            ps.weaponDelay = 1;
        }
        ps.throwBackGrenadeOwner = OWN_GRENADE;
        ps.throwBackGrenadeTimeLeft = 0;
        ps.pm_flags &= ~PMF_PRONE_MARK;
        return;
    }
    // The same for a grenade carried as the main weapon: letting go in the firing state clears
    // both timers and makes it ready, with no throw.
    if (is_grenade(w) && weapon_flag(w, weapon_key::holdButtonToThrow) && ps.weaponstate == WEAPON_FIRING_COD4 &&
        !button_down(pm.cmd, BUTTON_ATTACK)) {
        ps.weapFlags &= ~WF_OFFHAND;
        ps.pm_flags &= ~PMF_PRONE_MARK;
        ps.weaponTime = 0;
        ps.weaponDelay = 0;
        ps.weaponstate = WEAPON_READY_COD4;
        set_weapon_anim_kept_cod4(ps, 1);
    }
}

// The rechamber of a bolt-action weapon; true when the step ends.
bool step_rechamber(PmoveCod4& pm, const WeaponRecordCod4* w, bool delay_end) {
    PlayerStateCod4& ps = *pm.ps;
    // The mark in `weaponrechamber` is set by firing and stays with that weapon, so a bolt not yet
    // worked before a switch is still owed when the weapon comes back.
    if (!weapon_flag(w, weapon_key::boltAction) || !weapon_bit(ps.weaponrechamber, ps.weapon)) return false;
    if (ps.weaponstate == WEAPON_READY_COD4) {
        if (ps.weaponTime != 0 && ps.weaponDelay != 0) return false;
        const std::int32_t rechamber = weapon_int(w, weapon_key::rechamberTime);
        std::int32_t bolt = weapon_int(w, weapon_key::rechamberBoltTime);
        // The bolt has to move before the rechamber time ends. With a rechamber time of 1000, a
        // bolt time of 1200 or 0 becomes 1, so the delay still ends and clears the mark.
        if (bolt == 0 || bolt >= rechamber) bolt = 1;
        // Above 0.75 of the way to full aim the aimed animation is played, the same limit that
        // firing uses.
        set_weapon_anim_cod4(ps, ps.fWeaponPosFrac > 0.75f ? 7 : 4);
        ps.weaponstate = WEAPON_RECHAMBERING_COD4;
        ps.weaponTime = rechamber;
        ps.weaponDelay = bolt;
        ps.events.push(28, 0);
        return false;
    }
    if (ps.weaponstate != WEAPON_RECHAMBERING_COD4) return false;
    if (delay_end) {
        // The round counts as chambered from here on. If the rest of the animation is broken off,
        // the bolt need not be worked again.
        set_weapon_bit(ps.weaponrechamber, ps.weapon, false);
        ps.events.push(29, 0);
        // The delay has been dealt with here. Going on would run the state handler because
        // `delay_end` is set, although the rechamber time is not over.
        if (ps.weaponTime != 0) return true;
    }
    if (ps.weaponTime == 0) {
        idle_weapon_anim_cod4(ps);
        ps.weaponstate = WEAPON_READY_COD4;
    }
    return false;
}

void run_state_handler(PmoveCod4& pm, bool delay_end) {
    PlayerStateCod4& ps = *pm.ps;
    // The same weapon lookup and `delay_end` are handed on, so the handler can tell an ended delay
    // from an ended timer.
    WeaponStepContextCod4 context{&ps, pm.weapons, &pm, delay_end};
    run_weapon_expiry(context);
}

// The add time of the reload proper: `reloadAddTime` when it falls inside
// the reload's time, else that time.
std::int32_t reload_add_time(PlayerStateCod4& ps, const WeaponRecordCod4& w, std::int32_t* time_out) {
    // The longer or shorter empty reload applies to weapon type 0 alone; other types use
    // `reloadTime` even with an empty clip.
    const bool empty = clip_rounds(ps, w) == 0 && weapon_int(&w, weapon_key::weaponType) == 0;
    const std::int32_t t = weapon_int(&w, empty ? weapon_key::reloadEmptyTime : weapon_key::reloadTime);
    if (time_out != nullptr) *time_out = t;
    const std::int32_t add = weapon_int(&w, weapon_key::reloadAddTime);
    // With a reload time of 2000, an add time of 1400 is used as it is, while 2500 or 0 gives
    // 2000: the rounds then arrive as the reload ends.
    return add != 0 && add < t ? add : t;
}

bool reload_done(PlayerStateCod4& ps, const WeaponRecordCod4& w) {
    const std::int32_t* reserve = reserve_ammo(ps, w);
    const std::int32_t* clip = clip_ammo(ps, w);
    // Without a clip or a reserve no round can move, so the reload counts as done instead of
    // repeating for ever.
    if (reserve == nullptr || clip == nullptr) return true;
    const std::int32_t size = weapon_int(&w, weapon_key::clipSize);
    if (*clip >= size || *reserve <= 0) return true;
    if (!weapon_flag(&w, weapon_key::noPartialReload)) return false;
    const std::int32_t add = weapon_int(&w, weapon_key::reloadAmmoAdd);
    // With a clip of 8 and loads of 4, a clip of 5 lacks 3 and is done, because a full load no
    // longer fits.
    if (add != 0 && add < size) return static_cast<std::int64_t>(size) - *clip < add;
    return *clip != 0;
}

}  // namespace

void set_weapon_anim_cod4(PlayerStateCod4& ps, std::int32_t n) {
    // Flips the toggle bit with each call, so playing the same number twice still changes
    // `weapAnim` and the repeat can be told from the first. Player types above 6 keep their value.
    if (ps.pm_type <= 6) ps.weapAnim = ((ps.weapAnim & WEAP_ANIM_TOGGLE_COD4) ^ WEAP_ANIM_TOGGLE_COD4) | n;
}

void set_weapon_anim_kept_cod4(PlayerStateCod4& ps, std::int32_t n) {
    // Changes the number but not the toggle bit, so setting the number already in place leaves
    // `weapAnim` unchanged and does not look like a restart.
    if (ps.pm_type <= 6) ps.weapAnim = (ps.weapAnim & WEAP_ANIM_TOGGLE_COD4) | n;
}

void idle_weapon_anim_cod4(PlayerStateCod4& ps) {
    // Does nothing when idle is already playing; otherwise calls in step after step would keep
    // flipping the toggle bit.
    if ((ps.weapAnim & ~WEAP_ANIM_TOGGLE_COD4) != 0) set_weapon_anim_cod4(ps, 0);
}

void weapon_prone_mark_cod4(PlayerStateCod4& ps) {
    if ((ps.pm_flags & PMF_PRONE) != 0) ps.pm_flags |= PMF_PRONE_MARK;
}

// Moves `holdBreathScale` toward 0 while the breath is held and above 1 while gasping.
// `holdBreathTimer` counts up during a hold and down after it.
void pm_hold_breath_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    const WeaponRecordCod4* r =
        weapon_record_of(pm.weapons, (ps.weapFlags & WF_OFFHAND) != 0 ? ps.offHandIndex : ps.weapon);
    const bool can_hold = r != nullptr && r->hold_breath != 0 && weapon_int(r, weapon_key::weaponClass) != CLASS_ITEM;
    if (ps.pm_type >= 7 || (ps.pm_flags & PMF_FROZEN) != 0 || (ps.eFlags & EF_VIEW_LOCKED) != 0) return;
    std::int64_t hold = saturate_to_i32(static_cast<double>(static_cast<float>(pm.rules.breath_hold_time * 1000.0f)));
    // The perk adds five seconds before the test below, so it gives a hold time even when the rule
    // itself is 0.
    if ((ps.perks & PERK_LONG_BREATH) != 0) hold += 5000;
    if (hold <= 0) {
        ps.weapFlags &= ~WF_HOLDING_BREATH;
        ps.holdBreathScale = 1.0f;
        ps.holdBreathTimer = 0;
        return;
    }
    const std::int64_t gasp =
        saturate_to_i32(static_cast<double>(static_cast<float>(pm.rules.breath_gasp_time * 1000.0f)));
    const bool holding = can_hold && (pm.cmd.buttons & BUTTON_HOLD_BREATH_COD4) != 0;
    const float f = ps.fWeaponPosFrac;
    std::int64_t t = ps.holdBreathTimer;
    float target = 1.0f;
    float rate = pm.rules.breath_gasp_lerp;
    bool release = true;
    // A hold needs full aim. It may go on if already begun, but a new one starts only when the
    // timer is back at 0, so short releases do not win extra time.
    if (holding && f == 1.0f && ((ps.weapFlags & WF_HOLDING_BREATH) != 0 || t == 0)) {
        const std::int64_t next = t + pml.msec;
        if (next > hold) {
            // Holding too long is punished: with a hold of 4000 and a gasp of 2000, passing 4000
            // sets the timer to 6000, and all of it has to run down before the next hold.
            t = hold + gasp;
        } else {
            t = std::max<std::int64_t>(next, 0);
            ps.weapFlags |= WF_HOLDING_BREATH;
            target = 1.0f - f;
            rate = pm.rules.breath_hold_lerp;
            release = false;
        }
    } else {
        t = std::max<std::int64_t>(t - pml.msec, 0);
    }
    if (release) {
        ps.weapFlags &= ~WF_HOLDING_BREATH;
        const double whole = static_cast<double>(hold + gasp);
        // The scale fades with the timer. At full aim with a gasp scale of 3, a full timer gives
        // 3, half of it gives 2, and 0 gives 1.
        target = static_cast<float>(
            1.0 + static_cast<double>(f) *
                      ((static_cast<double>(pm.rules.breath_gasp_scale) - 1.0) * static_cast<double>(t) / whole));
    }
    ps.holdBreathTimer = saturate_i32(t);
    const double d = static_cast<double>(target) - ps.holdBreathScale;
    const double step = static_cast<double>(pml.frametime) * (static_cast<double>(rate) * d);
    // A step longer than the distance left would overshoot, and a very small distance would be
    // approached without end, so in both cases the target is taken directly.
    if (std::fabs(step) > std::fabs(d) || std::fabs(d) <= 0.001) {
        ps.holdBreathScale = target;
    } else {
        ps.holdBreathScale = static_cast<float>(ps.holdBreathScale + step);
    }
}

void pm_weapon_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    if (ps.pm_type > 6) {
        ps.weapon = 0;
        return;
    }
    // Leaving before anything is counted also stops the timers, so a frozen player resumes at the
    // same point of the action.
    if ((ps.pm_flags & PMF_FROZEN) != 0 || (ps.eFlags & EF_VIEW_LOCKED) != 0) return;
    const WeaponRecordCod4* w = weapon_record_of(pm.weapons, ps.weapon);
    // The aim moves first because the breath code reads the new `fWeaponPosFrac`.
    step_aim(pm, pml, w);
    pm_hold_breath_cod4(pm, pml);
    if (step_grenade_fuse(pm, pml)) return;
    const std::int32_t fire_type = weapon_int(w, weapon_key::fireType);
    // Has to come before the timer step, which reads the flag to decide whether a finished burst
    // may be followed by another.
    if (button_pressed_now(pm, BUTTON_ATTACK) && is_burst_fire(fire_type)) ps.weapFlags |= WF_FRESH_TRIGGER;
    if (ps.weaponRestrictKickTime > 0) ps.weaponRestrictKickTime = std::max(ps.weaponRestrictKickTime - pml.msec, 0);
    // Perks speed up just the two weapon timers. Aim, breath, fuse and kick restriction run on the
    // plain step time.
    const std::int32_t t = perk_timer_time(pm, pml.msec);
    bool delay_end = false;
    // When the burst pause has just begun the delay is not counted, so `delay_end` stays false for
    // this step.
    if (!step_weapon_timer(pm, w, t)) delay_end = count_down(ps.weaponDelay, t);
    const std::int32_t n = ps.weaponShotCount;
    // Between the first and last shot of a burst no input is looked at: the player cannot switch,
    // reload, sprint or strike until the burst is complete.
    if (!(is_burst_fire(fire_type) && n >= 1 && n < fire_type)) {
        pm_toggle_event_cod4(pm, pml);
        sprint_weapon_states(pm, w);
        step_offhand(pm, w);
        // The ring position is noted so that the player animation is played just when the switch
        // really began, which event 23 shows. A refused switch adds no such event.
        const std::int32_t before_switch = ps.events.eventSequence;
        step_switching(pm);
        if (event_added_since(ps, before_switch, 23) && (ps.pm_flags & PMF_MANTLING) == 0) {
            weapon_anim_event(pm, PlayerAnimEventCod4::DropWeapon);
        }
        const std::int32_t before_reload = ps.events.eventSequence;
        reload_decision(pm, w);
        // Event 19 is added by `pm_begin_reload_cod4` once it accepts a reload.
        if (event_added_since(ps, before_reload, 19) && !weapon_flag(w, weapon_key::clipOnly)) {
            weapon_anim_event(pm, PlayerAnimEventCod4::Reload);
        }
        step_melee(pm, w, delay_end);
        call_off_grenade(pm, w);
    }
    if (step_rechamber(pm, w, delay_end)) return;
    const bool moving = pm.cmd.forwardmove != 0 || pm.cmd.rightmove != 0;
    // Crawling without full aim and the melee states open the spread to its maximum of 255.
    if (((ps.pm_flags & PMF_PRONE) != 0 && moving && ps.fWeaponPosFrac != 1.0f) || in_range(ps.weaponstate, 12, 14)) {
        ps.aimSpreadScale = 255.0f;
    }
    // The handler runs when nothing is left to wait for, or when a delay has just ended while
    // `weaponTime` is still running, as with a delayed shot.
    if ((ps.weaponTime == 0 && (ps.weaponDelay == 0 || delay_end)) || delay_end) run_state_handler(pm, delay_end);
}

// Goes through entry 7 of the step table instead of calling `pm_weapon_cod4` directly, so the
// table decides what runs.
void pmove_step_weapon_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) { pmove_steps_cod4()[7](pm, pml); }

// Firing may take two calls. The first arms the weapon and sets its timers, and if a delay results
// it returns before any round is used. The call with `delay_end` then spends the round.
void pm_weapon_fire_cod4(PmoveCod4& pm, bool delay_end) {
    PlayerStateCod4& ps = pmove_player(pm);
    const WeaponRecordCod4* w = weapon_record_of(pm.weapons, ps.weapon);
    if (w == nullptr) return;
    const bool grenade = is_grenade(w);
    const std::int32_t fire_button = grenade && w->second_throw ? BUTTON_SECOND_THROW : BUTTON_ATTACK;
    const std::int32_t fire_type = weapon_int(w, weapon_key::fireType);
    const bool burst_on =
        is_burst_fire(fire_type) && ps.weaponShotCount >= 1 && ps.weaponShotCount < fire_type;
    // A delay that has ended and a burst under way both fire without the trigger. In other cases
    // it must be down, and some weapons must also stand on the ground.
    if (!delay_end && !burst_on &&
        (!button_down(pm.cmd, fire_button) || (ps.groundEntityNum == world::ENTITY_NUM_NONE && w->no_fire_in_air))) {
        if (ps.weaponstate == WEAPON_FIRING_COD4) idle_weapon_anim_cod4(ps);
        ps.weaponstate = WEAPON_READY_COD4;
        return;
    }
    if (grenade && delay_end && !weapon_flag(w, weapon_key::holdButtonToThrow) && button_down(pm.cmd, fire_button)) {
        // A grenade whose button is still down is not thrown. The delay of 1 ends in the next step
        // and asks again, until the button is released.
        ps.weaponDelay = 1;
        return;
    }
    if ((ps.pm_flags & PMF_NO_FIRE) != 0) return;
    if (clip_rounds(ps, *w) <= 0) {
        const std::int32_t before = ps.events.eventSequence;
        if (reserve_rounds(ps, *w) > 0) {
            pm_begin_reload_cod4(ps, *w);
        } else {
            if (!grenade) ps.events.push(11, 0);
            set_weapon_bit(ps.weaponrechamber, ps.weapon, false);
            idle_weapon_anim_cod4(ps);
            // The extra 500 msec spaces out the empty trigger, so event 11 is not added in each
            // step while the button is held.
            if (!grenade) ps.weaponTime = saturate_i32(static_cast<std::int64_t>(ps.weaponTime) + 500);
        }
        if (event_added_since(ps, before, 19) && !weapon_flag(w, weapon_key::clipOnly)) {
            weapon_anim_event(pm, PlayerAnimEventCod4::Reload);
        }
        return;
    }
    // The arming of a weapon that is not a grenade is not repeated at the
    // call that ends its delay: that call fires the armed shot.
    const bool armed = delay_end && !grenade;
    if (grenade && !delay_end) {
        ps.grenadeTimeLeft = weapon_int(w, weapon_key::fuseTime);
        set_weapon_anim_cod4(ps, 26);
        ps.events.push(25, ps.weapon);
        // For a grenade the delay alone runs while it is readied. `weaponTime` is set further
        // down, when it leaves the hand.
        ps.weaponTime = 0;
        ps.weaponDelay = weapon_int(w, weapon_key::holdFireTime);
    } else if (grenade) {
        weapon_anim_event(pm, PlayerAnimEventCod4::FireWeapon);
    } else if (!armed) {
        const std::int32_t fire_time = weapon_int(w, weapon_key::fireTime);
        const std::int32_t fire_delay = weapon_int(w, weapon_key::fireDelay);
        ps.weaponTime = fire_time;
        if (weapon_flag(w, weapon_key::adsFire)) {
            // The shot waits for the rest of the aim. At 0.25 of the way with a rate of 0.005 per
            // msec, that is 0.75 / 0.005 = 150 msec.
            ps.weaponDelay = saturate_to_i32((1.0 - static_cast<double>(ps.fWeaponPosFrac)) /
                                             static_cast<double>(w->ads_in_rate));
        } else {
            ps.weaponDelay = fire_delay;
        }
        if (weapon_flag(w, weapon_key::boltAction)) set_weapon_bit(ps.weaponrechamber, ps.weapon, true);
        // Set for the first shot of a run alone, because later ones find the weapon already in the
        // firing state. With a fire time of 100, 4 bullets and no delay, the restriction lasts 400
        // msec.
        if (ps.weaponstate != WEAPON_FIRING_COD4) {
            const std::int32_t kick = weapon_int(w, ps.fWeaponPosFrac >= 1.0f ? weapon_key::adsKickBullets : weapon_key::hipKickBullets);
            ps.weaponRestrictKickTime = saturate_i32(static_cast<std::int64_t>(fire_time) * kick + fire_delay);
        }
        weapon_anim_event(pm, PlayerAnimEventCod4::FireWeapon);
    }
    ps.weaponstate = WEAPON_FIRING_COD4;
    weapon_prone_mark_cod4(ps);
    // The call that ends a delay does not count again, or one delayed shot would count as two.
    if (!armed && in_range(fire_type, 1, 4)) {
        if (ps.weaponShotCount == 0) ps.weapFlags &= ~WF_FRESH_TRIGGER;
        // The count stops at 4, the longest burst, which is enough for the tests that compare it
        // with the fire type.
        ps.weaponShotCount = std::min(ps.weaponShotCount + 1, 4);
    }
    if (ps.weaponDelay != 0) return;
    // The pointer cannot be null here: a clip index outside the array counts as 0 rounds, and that
    // case returned earlier.
    std::int32_t* clip = clip_ammo(ps, *w);
    *clip = std::max(*clip - 1, 0);
    const bool empty = *clip == 0;
    if (grenade) ps.weaponTime = weapon_int(w, weapon_key::fireTime);
    // Adds 3 for an aimed shot and 1 for the last round. Aimed at 0.8 with the last round fired
    // gives 2 + 3 + 1 = 6.
    set_weapon_anim_cod4(ps, 2 + (ps.fWeaponPosFrac > 0.75f ? 3 : 0) + (empty ? 1 : 0));
    ps.events.push(empty ? 27 : 26, 0);
    // Short of full aim each shot widens the spread, so a `fire_spread` of 0.2 adds 51, up to 255.
    // At full aim it does not grow, but the shot ends a held breath.
    if (ps.fWeaponPosFrac != 1.0f) {
        const float grown = static_cast<float>(static_cast<double>(ps.aimSpreadScale) +
                                               static_cast<double>(w->fire_spread) * 255.0);
        ps.aimSpreadScale = std::min(grown, 255.0f);
    } else if (w->hold_breath != 0 && weapon_int(w, weapon_key::weaponClass) != CLASS_ITEM) {
        ps.weapFlags &= ~WF_HOLDING_BREATH;
    }
    if (empty && reserve_rounds(ps, *w) <= 0 && !w->second_throw) ps.events.push(11, 0);
}

// Starts a reload from the ready, firing, rechambering and sprint states. A segmented weapon with
// a start time goes through the start phase first; others go straight to `pm_reload_body_cod4`.
void pm_begin_reload_cod4(PlayerStateCod4& ps, const WeaponRecordCod4& w) {
    const std::int32_t s = ps.weaponstate;
    if (!(s == 0 || s == 5 || s == 6 || in_range(s, 22, 24)) || ps.weapon == 0) return;
    ps.weaponShotCount = 0;
    ps.events.push(14, 0);
    // Callers look for this event to learn that the reload was accepted, so it must not be added
    // before the test above.
    ps.events.push(19, 0);
    const std::int32_t start = weapon_int(&w, weapon_key::reloadStartTime);
    if (!weapon_flag(&w, weapon_key::segmentedReload) || start == 0) {
        pm_reload_body_cod4(ps, w);
        return;
    }
    ps.weaponstate = WEAPON_RELOAD_START_COD4;
    ps.weaponTime = start;
    set_weapon_anim_cod4(ps, 15);
    ps.events.push(17, 0);
    const std::int32_t start_add = weapon_int(&w, weapon_key::reloadStartAddTime);
    // Rounds added by the start phase cannot come after it ends: with a start of 500, an add time
    // of 700 becomes 500.
    const std::int32_t s_add = start_add != 0 ? std::min(start_add, start) : 0;
    if (weapon_flag(&w, weapon_key::boltAction) && weapon_bit(ps.weaponrechamber, ps.weapon)) {
        // With a bolt still to work, the delay first stops at whichever comes earlier, the bolt or
        // the added rounds. It is at least 1, because a delay of 0 would never report its end.
        ps.weaponDelay = std::max(1, std::min(s_add != 0 ? s_add : start, weapon_int(&w, weapon_key::rechamberBoltTime)));
    } else if (s_add != 0) {
        ps.weaponDelay = s_add;
    }
}

// One pass of loading. A whole-clip reload uses it once, a segmented one again for each load.
void pm_reload_body_cod4(PlayerStateCod4& ps, const WeaponRecordCod4& w) {
    const bool empty = clip_rounds(ps, w) == 0 && weapon_int(&w, weapon_key::weaponType) == 0;
    std::int32_t t = 0;
    const std::int32_t add = reload_add_time(ps, w, &t);
    set_weapon_anim_cod4(ps, empty ? 14 : 13);
    ps.weaponTime = t;
    ps.events.push(empty ? 16 : 15, 0);
    // An interruption in the start phase is carried over: state 10 becomes 8, so this pass is the
    // last one.
    ps.weaponstate = ps.weaponstate == 10 ? 8 : WEAPON_RELOADING_COD4;
    if (weapon_flag(&w, weapon_key::boltAction) && weapon_bit(ps.weaponrechamber, ps.weapon)) {
        // The delay stops at the bolt first when it comes before the rounds: with an add time of
        // 1000 and a bolt time of 600 it is 600.
        ps.weaponDelay = std::max(1, std::min(add, weapon_int(&w, weapon_key::rechamberBoltTime)));
    } else if (add != 0) {
        ps.weaponDelay = add;
    }
}

// Runs in two cases. An ended delay works the bolt or moves rounds into the clip; an ended
// `weaponTime` picks the next phase. Both may happen in one call.
void pm_weapon_reload_cod4(PmoveCod4& pm, bool delay_end) {
    PlayerStateCod4& ps = pmove_player(pm);
    const WeaponRecordCod4* w = weapon_record_of(pm.weapons, ps.weapon);
    if (w == nullptr) return;
    const bool start_phase = ps.weaponstate == 9 || ps.weaponstate == 10;
    const bool segmented = weapon_flag(w, weapon_key::segmentedReload);
    if (delay_end) {
        bool rounds = true;
        if (weapon_flag(w, weapon_key::boltAction) && weapon_bit(ps.weaponrechamber, ps.weapon)) {
            set_weapon_bit(ps.weaponrechamber, ps.weapon, false);
            ps.events.push(29, 0);
            const std::int32_t start_add = weapon_int(w, weapon_key::reloadStartAddTime);
            // The start phase adds no rounds for this weapon, so its delay was there for the bolt
            // alone.
            if (start_phase && start_add == 0) {
                rounds = false;
            } else if (ps.weaponTime != 0) {
                std::int64_t l = start_phase ? std::min(start_add, weapon_int(w, weapon_key::reloadStartTime))
                                             : reload_add_time(ps, *w, nullptr);
                const std::int32_t bolt = weapon_int(w, weapon_key::rechamberBoltTime);
                // One delay serves both events. After a bolt at 600, rounds due at 1000 get a new
                // delay of 400 and are added when that ends.
                l -= bolt < l ? bolt : 1;
                if (l > 0) {
                    ps.weaponDelay = saturate_i32(l);
                    rounds = false;
                }
            }
        }
        const std::int32_t amount = weapon_int(w, start_phase ? weapon_key::reloadStartAdd : weapon_key::reloadAmmoAdd);
        std::int32_t* reserve = reserve_ammo(ps, *w);
        std::int32_t* clip = clip_ammo(ps, *w);
        if (rounds && !(start_phase && amount == 0) && reserve != nullptr && clip != nullptr) {
            const std::int32_t size = weapon_int(w, weapon_key::clipSize);
            // The load is bounded by the reserve and by the room in the clip, so rounds are
            // neither created nor lost.
            std::int64_t g = std::min<std::int64_t>(*reserve, static_cast<std::int64_t>(size) - *clip);
            // With a clip of 8 holding 2, a reserve of 20 and an amount of 1, `g` falls from 6 to
            // 1. An amount of 0, or of a whole clip or more, fills all the room there is.
            if (amount != 0 && amount < size && amount <= g) g = amount;
            if (g > 0) {
                *reserve = saturate_i32(*reserve - g);
                *clip = saturate_i32(*clip + g);
                ps.events.push(20, 0);
            }
        }
    }
    if (ps.weaponTime != 0) return;
    // Attack may be held and not just pressed here, so a segmented reload stops at the next load
    // while the trigger is down.
    if (button_down(pm.cmd, BUTTON_ATTACK) && segmented) ps.weaponstate = start_phase ? 10 : 8;
    const bool done = reload_done(ps, *w);
    // An interrupted start phase goes on to the loading pass if the clip is empty, so the player
    // gets something to fire.
    if (start_phase && !done && (ps.weaponstate == 9 || clip_rounds(ps, *w) == 0)) {
        pm_reload_body_cod4(ps, *w);
        return;
    }
    // Loading is over or about to repeat, and the bolt counts as worked, so no rechamber follows
    // the reload.
    set_weapon_bit(ps.weaponrechamber, ps.weapon, false);
    // Repeats until `reload_done` is true. State 8 fails this test, which is how a press of attack
    // ends the series.
    if (!done && ps.weaponstate == WEAPON_RELOADING_COD4 && segmented) {
        pm_reload_body_cod4(ps, *w);
        return;
    }
    const std::int32_t end = weapon_int(w, weapon_key::reloadEndTime);
    if ((!start_phase && !segmented) || end == 0) {
        ps.weaponstate = WEAPON_READY_COD4;
        set_weapon_anim_cod4(ps, 0);
        return;
    }
    ps.weaponstate = WEAPON_RELOAD_END_COD4;
    ps.weaponTime = end;
    set_weapon_anim_cod4(ps, 16);
    ps.events.push(18, 0);
}

// Starts lowering the weapon in hand; `ps.weapon` itself is not changed here but in
// `pm_begin_weapon_change_cod4`. False means that no switch was started.
bool pm_begin_weapon_switch_cod4(PlayerStateCod4& ps, const WeaponLookupCod4* weapons, std::int32_t next,
                                 bool quick) {
    const std::int32_t s = ps.weaponstate;
    if (s == 3 || s == 4) return false;
    if (next != 0 && (next < 0 || next >= WEAPON_INDEX_LIMIT || !weapon_bit(ps.weapons, next))) return false;
    // A pistol is drawn quickly whatever the caller asked for.
    if (next != 0 && weapon_int(weapon_record_of(weapons, next), weapon_key::weaponClass) == CLASS_PISTOL) quick = true;
    if (in_range(s, 7, 11)) ps.events.push(2, s);
    const bool sprinting = (ps.pm_flags & PMF_SPRINTING) != 0;
    // A weapon that is no longer owned has no record here, so the drop takes no time and plays no
    // animation.
    const WeaponRecordCod4* o = weapon_bit(ps.weapons, ps.weapon) ? weapon_record_of(weapons, ps.weapon) : nullptr;
    std::int32_t time = 0;
    // A grenade with its fuse burning is dropped without a drop time or animation, and the fuse is
    // cleared below.
    if (o != nullptr && ps.grenadeTimeLeft < 1) {
        if (next != 0 && !sprinting && next == o->alt_weapon) {
            time = weapon_int(o, weapon_key::altDropTime);
            set_weapon_anim_cod4(ps, 17);
            ps.events.push(24, 0);
        } else {
            std::int32_t anim = 21;
            if (clip_rounds(ps, *o) > 0) {
                time = weapon_int(o, quick ? weapon_key::quickDropTime : weapon_key::dropTime);
                anim = quick ? 19 : 10;
            } else {
                time = weapon_int(o, weapon_key::emptyDropTime);
            }
            ps.events.push(23, 0);
            // A sprinting player keeps the current weapon animation; the drop time still applies.
            if (!sprinting) set_weapon_anim_cod4(ps, anim);
        }
    }
    ps.grenadeTimeLeft = 0;
    ps.weaponTime = time;
    ps.weaponDelay = 0;
    ps.weaponstate = quick ? 4 : 3;
    weapon_prone_mark_cod4(ps);
    return true;
}

// Puts the next weapon into the hand once the old one is down. The choice is read again from the
// current command, so the player may have changed their mind during the drop.
void pm_begin_weapon_change_cod4(PmoveCod4& pm, bool quick) {
    PlayerStateCod4& ps = pmove_player(pm);
    if (pm.weapons == nullptr) return;
    std::int32_t c = pm.cmd.weapon;
    if (c >= WEAPON_INDEX_LIMIT || c >= pm.weapons->count() || !weapon_bit(ps.weapons, c)) c = 0;
    if ((ps.pm_flags & PMF_LADDER) != 0 || (ps.weapFlags & WF_DISABLED) != 0 || mantle_puts_weapon_away(pm)) c = 0;
    const std::int32_t old = ps.weapon;
    ps.weapon = c;
    // The player went back to the weapon just lowered, or still has empty hands, so nothing is
    // raised and no time is spent.
    if (c == old) {
        ps.weaponstate = WEAPON_READY_COD4;
        set_weapon_anim_cod4(ps, 0);
        return;
    }
    const std::int32_t before = ps.events.eventSequence;
    // `weaponold` remembers which weapons have been raised before, so the first-raise animation is
    // played once for each until its bit is cleared.
    const bool first = !weapon_bit(ps.weaponold, c);
    set_weapon_bit(ps.weaponold, c, true);
    const WeaponRecordCod4* r = pm.weapons->weapon(c);
    const WeaponRecordCod4* o = old != 0 ? pm.weapons->weapon(old) : nullptr;
    const bool sprinting = (ps.pm_flags & PMF_SPRINTING) != 0;
    if (old != 0 && !sprinting && o != nullptr && c == o->alt_weapon) {
        ps.weaponstate = 2;
        ps.weaponTime = weapon_int(r, weapon_key::altRaiseTime);
        // Changing to the alternate weapon costs less accuracy than a full switch, which sets 255:
        // a spread of 40 goes up to 128, and 200 stays as it is.
        ps.aimSpreadScale = std::max(ps.aimSpreadScale, 128.0f);
        set_weapon_anim_cod4(ps, 18);
    } else {
        ps.weaponstate = 1;
        std::uint16_t key = weapon_key::raiseTime;
        std::int32_t anim = 11;
        // The order sets which animation wins: a first raise goes before an empty clip, and an
        // empty clip before a quick raise.
        if (first) {
            key = weapon_key::firstRaiseTime;
            anim = 12;
        } else if (r != nullptr && clip_rounds(ps, *r) == 0) {
            key = weapon_key::emptyRaiseTime;
            anim = 22;
        } else if (quick) {
            key = weapon_key::quickRaiseTime;
            anim = 20;
        }
        ps.weaponTime = weapon_int(r, key);
        ps.aimSpreadScale = 255.0f;
        set_weapon_anim_cod4(ps, anim);
        if (old != 0) ps.events.push(first ? 22 : 21, 0);
    }
    weapon_prone_mark_cod4(ps);
    // A clip-only weapon with no rounds left leaves the owned set once it has been put away.
    // Weapons with `second_throw` are kept.
    if (o != nullptr && old < WEAPON_INDEX_LIMIT && weapon_flag(o, weapon_key::clipOnly) && !o->second_throw &&
        clip_rounds(ps, *o) <= 0 && reserve_rounds(ps, *o) <= 0) {
        set_weapon_bit(ps.weapons, old, false);
    }
    if (event_added_since(ps, before, 21) || event_added_since(ps, before, 22)) weapon_anim_event(pm, PlayerAnimEventCod4::RaiseWeapon);
}

void pm_weapon_offhand_ready_cod4(PmoveCod4& pm, bool) {
    PlayerStateCod4& ps = pmove_player(pm);
    const WeaponRecordCod4* o = weapon_record_of(pm.weapons, ps.offHandIndex);
    if (o == nullptr) return;
    // Counts as held only when the button is down in both this command and the last one.
    const bool released = !button_down(pm.cmd, BUTTONS_OFFHAND) || !button_down(pm.oldcmd, BUTTONS_OFFHAND);
    if (!released && !weapon_flag(o, weapon_key::holdButtonToThrow)) {
        // The grenade stays in the hand while the button is held. The delay of 1 brings this
        // function back in the next step to look again.
        ps.weaponDelay = 1;
        return;
    }
    // The throw begins here: `WF_OFFHAND` makes the fuse and breath code look at the offhand
    // weapon, and `fireDelay` sets how long the arm moves first.
    ps.weaponstate = 17;
    ps.weapFlags |= WF_OFFHAND;
    ps.weaponTime = weapon_int(o, weapon_key::fireTime);
    ps.weaponDelay = weapon_int(o, weapon_key::fireDelay);
    set_weapon_anim_cod4(ps, 2);
    weapon_anim_event(pm, PlayerAnimEventCod4::FireWeapon);
}

}  // namespace brov::game::cod4
