/*
 * Moves a player's held weapon through its states for one step of movement, and keeps aim, hip
 * spread, sprint and fatigue in line with it. The state is spread over weaponstate, weapon_time
 * (milliseconds until the current action ends) and weapon_delay (milliseconds until its effect,
 * such as the shot or the loaded rounds). weapon_step_cod1 drives it: the aim fraction and timers
 * move first, then deploying, melee, weapon change, reload, rechamber and firing are tried in that
 * order, and many branches end the step. The begin, start and finish functions set up a state with
 * its timers and animation, and later steps run it down. What happened leaves through the
 * MoveEvents list. The update functions at the end work on the same state, so an aim or sprint
 * flag they set decides what the weapon may do.
 */
#include "game/cod1/pmove_weapon.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "game/movement/move_arith.h"
#include "game/cod1/pmove_stance.h"
#include "math/math.h"
#include "world/bone_transforms.h"
#include "net/codec.h"

namespace brov::game::cod1 {
namespace {

using weapon::WeaponDef;
using weapon::WeaponSlot;

// This bit flips whenever an animation is set, so asking for the same animation twice still
// changes the value: setting 2 on a field holding 2 gives 0x202, and setting it again gives 2.
constexpr std::uint32_t ANIM_TOGGLE = 0x200u;

bool owned(const PlayerMoveState& s, std::uint32_t w) { return w < 64 && ((s.weapons >> w) & 1u) != 0; }
bool rechamber_bit(const PlayerMoveState& s) { return s.weapon < 64 && ((s.weaponrechamber >> s.weapon) & 1u) != 0; }
// The bound on the weapon number matters because shifting a 64-bit value by 64 or more is
// undefined. A number out of range has no rechamber bit and nothing is cleared.
void clear_rechamber(PlayerMoveState& s) {
    if (s.weapon < 64) s.weaponrechamber &= ~(std::uint64_t{1} << s.weapon);
}

// Returned by reference so that callers spend and refill ammo in place. Weapons whose definitions
// share a clip_index or ammo_index draw on the same count.
std::int32_t& clip_of(PlayerMoveState& s, const WeaponDef& d) { return brov::at(s.ammoclip, d.clip_index); }
std::int32_t& reserve_of(PlayerMoveState& s, const WeaponDef& d) { return brov::at(s.ammo, d.ammo_index); }

bool aimed(const PlayerMoveState& s) { return s.weapon_pos_frac > 0.75f; }
bool uo(const PlayerMoveState& s) { return s.variant == 2; }
bool deploy_class(const WeaponDef& d) { return d.weaponClass == "lmg" || d.weaponClass == "spotter"; }
// State 5 loads rounds and 7 is the opening part of a segmented reload; 6 and 8 are the same two
// after the trigger asked the reload to stop; 9 is the closing part.
bool reload_state(std::uint32_t st) { return st >= 5 && st <= 9; }

void push(MoveEvents& events, std::int32_t event, std::int32_t parm = 0) { events.push_back({event, parm}); }

// The fire delay of a reload or reload start: T the new weapon time, A the
// add time.
void delay_rule(PlayerMoveState& s, const WeaponDef& d, std::int32_t add) {
    // Read from the state, so the caller must set the new weapon_time before calling delay_rule.
    const std::int32_t T = s.weapon_time;
    if (d.boltAction && rechamber_bit(s)) {
        const std::int32_t B = weapon_ms(d.rechamberBoltTime);
        if (s.variant != 0) {
            // A pending rechamber comes first, so the delay is the bolt time, capped by the add
            // time and the weapon time. With T 2000, add 1200 and B 500 it is 500. The floor of 1
            // matters because a delay of 0 never counts as expired, and the bolt would then stay
            // pending.
            const std::int32_t m = add != 0 ? std::min(add, T) : T;
            s.weapon_delay = std::max(std::min(B, m), 1);
        } else {
            s.weapon_delay = B > 0 && B < T ? B : 1;
        }
        return;
    }
    // With no add time the delay equals the whole weapon time, so the rounds go in as the reload
    // ends.
    s.weapon_delay = add != 0 ? std::min(add, T) : T;
}

// Limits weapons that refuse a partial reload. With clipSize 8 and reloadAmmoAdd 4, a clip of 4
// has room for a full portion and passes, while a clip of 5 does not. If the portion is zero or
// not smaller than the clip, the clip must be empty.
bool room_for_reload(PlayerMoveState& s, const WeaponDef& d) {
    if (!d.noPartialReload) return true;
    const auto clip = static_cast<std::int16_t>(clip_of(s, d));
    if (d.reloadAmmoAdd > 0 && d.reloadAmmoAdd < d.clipSize) {
        return static_cast<std::int16_t>(d.clipSize - clip) >= d.reloadAmmoAdd;
    }
    return clip == 0;
}

// Pins the hip spread at its maximum during melee and while moving prone or sprinting. It reads
// weaponstate, so it has to run after the step has chosen its state.
void final_rule(PlayerMoveState& s, const MoveCommand& c) {
    const bool moving = c.forward != 0.0f || c.right != 0.0f;
    if ((moving && (s.stance == Stance::Prone || s.sprinting)) || s.weaponstate == 10 ||
        s.weaponstate == 11) {
        s.aim_spread_scale = 255.0f;
    }
}

void aim_position(PlayerMoveState& s, const MoveCommand&, const WeaponDef& d, std::int32_t ms) {
    if (!d.aimDownSight) {
        s.weapon_pos_frac = 0.0f;
        return;
    }
    const std::uint32_t st = s.weaponstate;
    bool in = false;
    // A segmented reload counts as reloading through all of states 5 to 9, an ordinary one in
    // state 5.
    const bool reloading = d.segmentedReload ? reload_state(st) : st == 5;
    if (reloading) {
        const bool follows = (st == 5 && !d.segmentedReload) || (st == 9 && d.segmentedReload);
        // The sights come back up near the end of the reload: with 300 ms left and a transition of
        // 400 ms the difference is -100, so the aim follows the held button again. Before that the
        // weapon is lowered, except for a held lmg in variant 2. The time read here is the one
        // from before this step's countdown.
        if (follows && s.weapon_time - weapon_ms(d.adsReloadTransTime) <= 0) {
            in = s.ads_held;
        } else {
            in = uo(s) && d.weaponClass == "lmg" && s.ads_held;
        }
    } else {
        in = s.ads_held && !(st == 4 && s.variant != 0 && d.no_rechamber_while_ads);
        // A shot waiting on the sights keeps raising them even if the aim button is released,
        // since fire_weapon_cod1 derives its delay from the aim still missing.
        if (st == 3 && s.weapon_delay != 0 && d.adsFire) in = true;
    }
    float rate = 0.0f;
    if (in) {
        const std::int32_t r = weapon_ms(d.adsTransInTime);
        rate = static_cast<float>(r < 1 ? 300 : r);
    } else {
        const std::int32_t r = weapon_ms(d.adsTransOutTime);
        rate = -static_cast<float>(r < 1 ? 500 : r);
    }
    // The rate is the time for the full travel, negative when lowering. A 50 ms step adds 0.2 with
    // a 250 ms transition, and takes away 0.1 with the 500 ms fallback. The fallbacks also keep
    // the divisor from being zero.
    s.weapon_pos_frac = std::clamp(static_cast<float>(ms) / rate + s.weapon_pos_frac, 0.0f, 1.0f);
}

// True when the step ends here.
bool cook_grenade(PlayerMoveState& s, const MoveCommand& c, const WeaponDef& d, std::int32_t ms, MoveEvents& events) {
    const std::int32_t fuse = weapon_ms(d.fuseTime);
    // Cooking starts when the aim button changes while the fuse is still full. Taking off 10 puts
    // the time below the fuse, which is the condition the countdown below tests: a 4000 ms fuse
    // becomes 3990 and, in the same 50 ms step, 3940.
    if (c.ads_pressed != s.ads_held_before && s.grenade_time_left >= fuse) {
        s.grenade_time_left -= 10;
        push(events, EV_GRENADE_COOK);
    }
    if (s.grenade_time_left <= 0) return false;
    if (s.grenade_time_left < fuse) s.grenade_time_left -= ms;
    if (s.grenade_time_left > 50) return false;
    // At 50 ms or less the grenade goes off in the hand, so one is taken from the clip here
    // instead of in fire_weapon_cod1. Clearing the time keeps it from being thrown as well, and
    // returning true skips the rest of the step, so the 1600 ms start counting down in the next
    // one.
    push(events, EV_FIRE_WEAPON, 50);
    s.grenade_time_left = 0;
    if (d.explosionInnerDamage != 0) push(events, EV_GRENADE_COOKED_OFF);
    std::int32_t& clip = clip_of(s, d);
    clip = std::max(clip - 1, static_cast<std::int32_t>(std::numeric_limits<std::int16_t>::min()));
    s.weapon_time = 1600;
    s.weapon_delay = 0;
    if (d.clipOnly && clip == 0 && reserve_of(s, d) == 0) push(events, EV_NOAMMO);
    return true;
}

void count_timers(PlayerMoveState& s, const MoveCommand& c, const WeaponDef* d, std::int32_t ms) {
    s.weapon_delay = std::max(s.weapon_delay - ms, 0);
    if (s.weapon_time == 0) return;
    s.weapon_time -= ms;
    if (s.weapon_time >= 1) return;
    // With the trigger held on a loaded semi-automatic, the time is put back to 1 each time it
    // runs out. It does not reach 0, so the step does not get to the next shot until the trigger
    // is released. An empty clip lets it reach 0, which a reload needs.
    if (d != nullptr && d->semiAuto && c.attack && c.weapon == s.weapon) {
        const bool loaded = clip_of(s, *d) != 0;
        s.weapon_time = loaded ? 1 : 0;
        const std::uint32_t st = s.weaponstate;
        if (loaded && (st == 3 || st == 4 || st == 10 || st == 11)) {
            weap_anim_idle_if_busy(s);
            s.weaponstate = 0;
        }
        return;
    }
    s.weapon_time = 0;
}

void deploy(PlayerMoveState& s, const WeaponDef& d, MoveEvents& events) {
    const std::uint32_t st = s.weaponstate;
    // A stance change during the breakdown is noted but does not return, so the checks below still
    // run. The states in the other branch are busy with something else, and deploying must not
    // overwrite their timers.
    if (st == 13 && s.stance_changed) {
        s.breakdown_on_stance = true;
    } else if (st == 1 || st == 2 || st == 10 || st == 11 || (reload_state(st) && s.ads_held)) {
        return;
    }
    // The aim fraction was already moved in this step, so a fraction of exactly 1 or 0 means the
    // gun is fully up or down and no new transition is needed. The tests on 12 and 13 keep a
    // running transition from restarting its timer.
    if (st != 12 && s.ads_held && s.weapon_pos_frac != 1.0f) {
        s.weaponstate = 12;
        s.weapon_time = weapon_ms(d.adsTransInTime);
        weap_anim_set(s, 19);
        push(events, EV_LMG_DEPLOY);
    } else if (st != 13 && !s.ads_held && s.weapon_pos_frac != 0.0f) {
        s.weaponstate = 13;
        s.weapon_time = weapon_ms(d.adsTransOutTime);
        weap_anim_set(s, 20);
        push(events, EV_LMG_BREAKDOWN);
    }
}

// True when a change began and the step ends.
bool weapon_change(PlayerMoveState& s, MoveCommand& c, const weapon::WeaponTable& weapons, MoveEvents& events) {
    const std::uint32_t st = s.weaponstate;
    // Rechambering and reloading may be broken off at any moment. Other states must have run out
    // their time, or have no pending delay and be neither firing nor in melee.
    const bool allowed = (st >= 4 && st <= 9) || s.weapon_time == 0 ||
                         (s.weapon_delay == 0 && st != 3 && st != 10 && st != 11);
    if (!allowed) return false;
    std::optional<std::uint32_t> target;
    // On a ladder or with weapons blocked, the request is ignored and the hands are emptied. The
    // same happens below when the held weapon is no longer owned.
    if (s.on_ladder || s.weapons_blocked_2) {
        if (s.weapon != 0) target = 0;
    } else if (s.weapon == 0 || owned(s, s.weapon)) {
        const std::uint32_t req = c.weapon;
        // A request for a weapon the player does not own, or a number above 63, is dropped without
        // an event. Weapon 0 needs no ownership.
        if (req != s.weapon && req <= 63 && (req == 0 || owned(s, req))) target = req;
        if (req == 0 && req != s.weapon) target = 0;
    } else {
        target = 0;
    }
    if (!target) return false;
    if (!begin_weapon_change_cod1(s, weapons, *target, events)) return false;
    // When there is nothing to put away the drop time is 0, so the new weapon starts to rise in
    // the same step.
    if (s.weaponstate == 2 && s.weapon_time == 0) finish_weapon_change_cod1(s, c.weapon, weapons, events);
    final_rule(s, c);
    return true;
}

// The opening part of a segmented reload has its own portion. Otherwise a portion of zero, or one
// not smaller than the clip, means a full clip.
std::int32_t reload_amount(PlayerMoveState& s, const WeaponDef& d) {
    if (s.weaponstate == 7 || s.weaponstate == 8) return std::min(d.reloadStartAdd, d.clipSize);
    return d.reloadAmmoAdd == 0 || d.reloadAmmoAdd >= d.clipSize ? d.clipSize : d.reloadAmmoAdd;
}

// Clears the pending rechamber, so a bolt weapon does not work its bolt again after the reload. A
// segmented reload then plays its closing part if that has a duration; the rest go straight to
// ready.
void reload_finish(PlayerMoveState& s, const WeaponDef& d, MoveEvents& events) {
    clear_rechamber(s);
    if (d.segmentedReload && weapon_ms(d.reloadEndTime) > 0) {
        s.weaponstate = 9;
        s.weapon_time = weapon_ms(d.reloadEndTime);
        weap_anim_set(s, 14);
        push(events, EV_RELOAD_END);
    } else {
        s.weaponstate = 0;
        weap_anim_idle(s);
    }
}

void reload_progress(PlayerMoveState& s, const WeaponDef& d, bool expired, MoveEvents& events) {
    if (expired) {
        // A bolt reload uses the delay twice. Take T 2000, add 1200 and B 500 in a variant other
        // than 0: the first expiry comes with 1500 ms left and throws the brass, the delay becomes
        // min(1200, 1500), and the second expiry with 300 ms left loads the rounds.
        if (d.boltAction && rechamber_bit(s)) {
            clear_rechamber(s);
            push(events, EV_EJECT_BRASS);
            const std::int32_t add = weapon_ms(d.reloadAddTime);
            s.weapon_delay = add == 0 ? s.weapon_time : std::min(add, s.weapon_time);
        } else {
            std::int32_t& clip = clip_of(s, d);
            std::int32_t& reserve = reserve_of(s, d);
            // Takes the smallest of the portion, the free room and the reserve, and not less than
            // zero. A clip of 3 out of 8 with 2 in reserve gains 2, leaving 5 and 0.
            const auto n = static_cast<std::int16_t>(
                std::max(0, std::min({reload_amount(s, d), d.clipSize - clip, reserve})));
            clip = static_cast<std::int16_t>(clip + n);
            reserve = static_cast<std::int16_t>(reserve - n);
        }
    }
    if (s.weapon_time != 0) return;
    const std::uint32_t st = s.weaponstate;
    const std::int32_t clip = clip_of(s, d);
    const bool more = reserve_of(s, d) != 0 && clip < d.clipSize && room_for_reload(s, d);
    // A segmented reload loops here, one portion at a time, until the clip is full or the reserve
    // is gone. State 6 does not match, so a trigger pull lets the running portion finish and then
    // ends the reload.
    if (st == 5 && d.segmentedReload && more) {
        clear_rechamber(s);
        begin_reload_cod1(s, d, events);
    } else if (st == 7 || (st == 8 && clip == 0)) {
        if (more) {
            begin_reload_cod1(s, d, events);
        } else {
            reload_finish(s, d, events);
        }
    } else if (st == 9) {
        s.weaponstate = 0;
        weap_anim_idle(s);
    } else {
        reload_finish(s, d, events);
    }
}

// The alternate weapon's slot takes the place of the current weapon's.
void slot_fix_up(PlayerMoveState& s, const weapon::WeaponTable& weapons, std::uint32_t target) {
    // Alternate links can form a ring, so visited weapons are remembered and the walk ends at a
    // repeat. The numbers fit the set: the caller has already turned away weapons above 63, and
    // later links are masked to 0 to 255.
    std::bitset<256> seen;
    std::uint32_t w = s.weapon;
    while (w != 0 && !seen.test(w)) {
        seen.set(w);
        const WeaponDef* d = weapon_def_at(weapons, w);
        if (d == nullptr) return;
        const WeaponSlot slot = weapon::parse_weapon_slot(*d);
        std::optional<std::uint32_t> k;
        if (slot == WeaponSlot::Primary || slot == WeaponSlot::PrimaryB) {
            if (s.weaponslots[1] == w) {
                k = 1;
            } else if (s.weaponslots[2] == w) {
                k = 2;
            }
        } else if (slot == WeaponSlot::Pistol || slot == WeaponSlot::Grenade || slot == WeaponSlot::SmokeGrenade) {
            const auto i = static_cast<std::uint32_t>(slot);
            if (s.weaponslots[i] == w) k = i;
        } else {
            return;
        }
        if (k) {
            const WeaponDef* t = owned(s, target) ? weapon_def_at(weapons, target) : nullptr;
            if (t == nullptr) return;
            const WeaponSlot s2 = weapon::parse_weapon_slot(*t);
            const bool primary = s2 == WeaponSlot::Primary || s2 == WeaponSlot::PrimaryB;
            const bool single = s2 == WeaponSlot::Pistol || s2 == WeaponSlot::Grenade || s2 == WeaponSlot::SmokeGrenade;
            // The target takes over the slot only if its own kind belongs there: a primary goes
            // into slot 1 or 2, the single-slot kinds into the slot of their own number. Otherwise
            // the slots stay as they were.
            if ((primary && *k <= 2) || (single && static_cast<std::uint32_t>(s2) == *k)) {
                s.weaponslots[*k] = static_cast<std::uint8_t>(target);
            }
            return;
        }
        w = d->alt_weapon_index & 0xFFu;
    }
}

}  // namespace

// Converts seconds to milliseconds, so 1.5 becomes 1500. The clamp makes an oversized value stop
// at the 32-bit limit instead of wrapping to the other sign.
std::int32_t weapon_ms(float seconds) {
    const std::int64_t v = net::trunc_to_i64(static_cast<double>(seconds) * 1000.0);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The number must stay below ANIM_TOGGLE, or it would disturb the flipping bit.
void weap_anim_set(PlayerMoveState& s, std::uint32_t anim) { s.weap_anim = ((s.weap_anim & ANIM_TOGGLE) ^ ANIM_TOGGLE) | anim; }
void weap_anim_idle(PlayerMoveState& s) { s.weap_anim = ~s.weap_anim & ANIM_TOGGLE; }
// Leaves an idle weapon alone, since weap_anim_idle flips the toggle on each call and would make
// an unchanged idle look newly started.
void weap_anim_idle_if_busy(PlayerMoveState& s) {
    if ((s.weap_anim & ~ANIM_TOGGLE) != 0) weap_anim_idle(s);
}

// Only variant 2 has limits: no firing while sprinting, an lmg must be held up almost completely,
// and a spotter needs the aim button and a weapon that fires from the sights.
bool can_fire_cod1(const PlayerMoveState& s, const WeaponDef& d) {
    if (!uo(s)) return true;
    if (s.sprinting) return false;
    if (d.weaponClass == "lmg") return s.ads_held && s.weapon_pos_frac >= 0.99f;
    if (d.weaponClass == "spotter") return s.ads_held && d.adsFire;
    return true;
}

void begin_reload_cod1(PlayerMoveState& s, const WeaponDef& d, MoveEvents& events) {
    const bool from_empty = clip_of(s, d) == 0 && (d.weaponType.empty() || d.weaponType == "bullet");
    // State 8 becomes 6, so a trigger pull made during the opening part still stops the reload
    // after this portion.
    s.weaponstate = s.weaponstate == 8 ? 6 : 5;
    s.weapon_time = weapon_ms(from_empty ? d.reloadEmptyTime : d.reloadTime);
    delay_rule(s, d, weapon_ms(d.reloadAddTime));
    weap_anim_set(s, from_empty ? 12 : 11);
    push(events, from_empty ? EV_RELOAD_FROM_EMPTY : EV_RELOAD);
}

// Plays the opening part first when the weapon has one with a duration, and reload_progress later
// moves on to the loading state. Without one, loading begins at once.
void start_reload_cod1(PlayerMoveState& s, const WeaponDef& d, MoveEvents& events) {
    if (d.segmentedReload && weapon_ms(d.reloadStartTime) > 0) {
        s.weaponstate = 7;
        s.weapon_time = weapon_ms(d.reloadStartTime);
        delay_rule(s, d, weapon_ms(d.reloadStartAddTime));
        weap_anim_set(s, 13);
        push(events, EV_RELOAD_START);
        return;
    }
    begin_reload_cod1(s, d, events);
}

void fire_weapon_cod1(PlayerMoveState& s, const WeaponDef& d, MoveEvents& events, bool delay_expired) {
    const bool grenade = d.weaponType == "grenade";
    std::int32_t& clip = clip_of(s, d);
    if (grenade) {
        // The first call pulls the pin and returns with the fuse time set. weapon_step_cod1 calls
        // again once the trigger is released, and the time left then makes this block be skipped
        // so the throw goes ahead.
        if (s.grenade_time_left == 0) {
            s.weapon_delay = weapon_ms(d.holdFireTime);
            s.weapon_time = 0;
            s.weaponstate = 3;
            if (clip > 0) {
                s.grenade_time_left = weapon_ms(d.fuseTime);
                weap_anim_set(s, 17);
                push(events, EV_PULLBACK_WEAPON);
                return;
            }
        }
    } else if (!(delay_expired && !d.adsFire && s.weaponstate == 3)) {
        // A delayed shot whose delay has run out is released here rather
        // than armed again, or a weapon with a fire delay never fires.
        s.weapon_delay = weapon_ms(d.fireDelay);
        s.weapon_time = weapon_ms(d.fireTime);
        if (d.adsFire) {
            // The shot waits for the sights to come up: at a fraction of 0.25 with a 300 ms
            // transition the delay is 225 ms. When it expires this runs again, and at a fraction
            // of 1 the delay is 0 and the shot leaves.
            const std::int32_t r = weapon_ms(d.adsTransInTime);
            const float t = static_cast<float>(r < 1 ? 300 : r);
            s.weapon_delay = net::trunc_to_i32((1.0f - s.weapon_pos_frac) * t);
        }
        if (d.boltAction && s.weapon < 64) s.weaponrechamber |= std::uint64_t{1} << s.weapon;
        s.weaponstate = 3;
    }
    if (clip > 0) {
        // The shot is armed but not due. The clip is untouched until the delay runs out and
        // weapon_step_cod1 calls again.
        if (s.weapon_delay != 0) return;
        --clip;
        if (grenade) {
            s.weaponstate = 3;
            s.weapon_time = weapon_ms(d.fireTime);
        }
        // A shot that is not fully aimed widens the spread: an add of 0.5 raises the scale by
        // 127.5, up to 255.
        if (s.weapon_pos_frac != 1.0f) {
            s.aim_spread_scale = std::min(s.aim_spread_scale + d.hipSpreadFireAdd * 255.0f, 255.0f);
        }
        // Gives 2 from the hip or 5 when aimed, plus 1 when this shot emptied the clip.
        weap_anim_set(s, (aimed(s) ? 5u : 2u) + (clip == 0 ? 1u : 0u));
        // The remaining fuse must be read before it is cleared, because the fire event carries it.
        const std::int32_t p = s.grenade_time_left;
        s.grenade_time_left = 0;
        if (clip == 0) {
            push(events, EV_FIRE_WEAPON_LASTSHOT, p);
            if (d.clipOnly && reserve_of(s, d) == 0 && d.weaponClass != "spotter") push(events, EV_NOAMMO);
        } else {
            push(events, EV_FIRE_WEAPON, p);
        }
        return;
    }
    if (reserve_of(s, d) >= 1) {
        start_reload_cod1(s, d, events);
        return;
    }
    if (!grenade) push(events, EV_NOAMMO);
    weap_anim_idle_if_busy(s);
    // Pushes back the next attempt, so holding the trigger on an empty weapon does not raise the
    // no-ammo event in each step.
    s.weapon_time += 500;
}

bool begin_weapon_change_cod1(PlayerMoveState& s, const weapon::WeaponTable& weapons, std::uint32_t target,
                              MoveEvents& events) {
    // Returns false if a weapon is already being put away, so the drop timer is not restarted, or
    // if a variant 2 lmg or spotter is still held up. Once it passes, the pending delay is
    // dropped, which also cancels a waiting shot.
    if (s.weaponstate == 2) return false;
    const WeaponDef* d = weapon_def_at(weapons, s.weapon);
    if (uo(s) && d != nullptr && deploy_class(*d) && (s.ads_held || s.weapon_pos_frac > 0.0001f)) return false;
    s.weapon_delay = 0;
    s.weaponstate = 2;
    // Nothing in hand to put away, or a grenade with its pin pulled: the drop takes no time, and
    // clearing the fuse means the grenade is not thrown by the next weapon.
    if (s.weapon == 0 || s.weapon > 63 || s.grenade_time_left > 0 || !owned(s, s.weapon)) {
        s.weapon_time = 0;
        if (s.grenade_time_left > 0) s.grenade_time_left = 0;
        if (uo(s)) push(events, EV_NO_WEAPON_TO_DROP, static_cast<std::int32_t>(s.weapon));
        return true;
    }
    if (d != nullptr && target != 0 && target == d->alt_weapon_index) {
        weap_anim_set(s, 15);
        push(events, EV_WEAPON_ALT);
        s.weapon_time = weapon_ms(d->altDropTime);
        slot_fix_up(s, weapons, target);
        return true;
    }
    // An empty clip-only weapon still takes its drop time, but there is nothing to show, so
    // animation and event are left out.
    if (d != nullptr && d->clipOnly && clip_of(s, *d) == 0) {
        s.weapon_time = weapon_ms(d->dropTime);
        return true;
    }
    weap_anim_set(s, 9);
    push(events, EV_PUTAWAY_WEAPON);
    s.weapon_time = d != nullptr ? weapon_ms(d->dropTime) : 0;
    return true;
}

void finish_weapon_change_cod1(PlayerMoveState& s, std::uint32_t requested, const weapon::WeaponTable& weapons,
                               MoveEvents& events) {
    const std::uint32_t old = s.weapon;
    std::uint32_t next = requested;
    // The request is checked again because ladder, blocking and ownership may have changed while
    // the old weapon was going down. Anything unfit becomes weapon 0.
    if (next > 63 || s.on_ladder || s.weapons_blocked_2 || next >= weapons.size() || !owned(s, next)) next = 0;
    s.weapon = next;
    // Choosing the old weapon again during the drop returns it to ready without a raise time or a
    // spread penalty.
    if (next == old) {
        s.weaponstate = 0;
        weap_anim_idle(s);
        return;
    }
    s.weaponstate = 1;
    const WeaponDef* nd = weapon_def_at(weapons, next);
    const WeaponDef* od = weapon_def_at(weapons, old);
    if (old == 0) {
        s.weapon_time = nd != nullptr ? weapon_ms(nd->raiseTime) : 0;
        s.aim_spread_scale = 255.0f;
        weap_anim_set(s, 10);
    } else if (next != 0 && od != nullptr && od->alt_weapon_index == next) {
        s.weapon_time = nd != nullptr ? weapon_ms(nd->altRaiseTime) : 0;
        // Switching to the alternate weapon costs less accuracy: the spread rises to at least 128,
        // not to the full 255.
        s.aim_spread_scale = std::max(s.aim_spread_scale, 128.0f);
        weap_anim_set(s, 16);
    } else {
        s.weapon_time = nd != nullptr ? weapon_ms(nd->raiseTime) : 0;
        s.aim_spread_scale = 255.0f;
        weap_anim_set(s, 10);
        push(events, EV_RAISE_WEAPON);
    }
}

void weapon_step_cod1(PlayerMoveState& s, MoveCommand& c, const weapon::WeaponTable& weapons, std::int32_t ms,
                      MoveEvents& events) {
    const WeaponDef* d = weapon_def_at(weapons, s.weapon);
    // Must be worked out before count_timers, which brings the delay down to 0 and so hides
    // whether it has just run out. A delay of 40 in a 50 ms step has expired; a delay that was
    // already 0 has not.
    const bool expired = s.weapon_delay > 0 && s.weapon_delay - ms < 1;
    if (d != nullptr) aim_position(s, c, *d, ms);
    if (d != nullptr && uo(s) && d->weaponType == "grenade" && d->cookOffHold && cook_grenade(s, c, *d, ms, events)) {
        return;
    }
    count_timers(s, c, d, ms);
    if (d != nullptr && uo(s) && deploy_class(*d)) deploy(s, *d, events);
    if (s.weapon_time == 0 && s.weaponstate == 1) {
        s.weaponstate = 0;
        weap_anim_idle(s);
    }
    // With no definition, changing weapon is all that can be done, and the code below may rely on
    // d not being null.
    if (d == nullptr) {
        weapon_change(s, c, weapons, events);
        final_rule(s, c);
        return;
    }
    // Melee.
    if (expired && s.weaponstate == 10) {
        // The delay ran out, so the blow lands and state 11 covers the recovery: a melee time of
        // 700 with a delay of 200 leaves 500 ms, or the current weapon time if that is longer.
        s.weapon_time = std::max(weapon_ms(d->meleeTime) - weapon_ms(d->meleeDelay), s.weapon_time);
        push(events, EV_FIRE_MELEE);
        s.weaponstate = 11;
    }
    const std::uint32_t st0 = s.weaponstate;
    if (!(uo(s) && (st0 == 13 || (s.ads_held && s.lmg_weapon)))) {
        // The latch allows one swing per press. It is set even when the state forbids the swing,
        // so a press made while raising a weapon is used up and the button must be released first.
        if (!c.button5) {
            s.melee_latch = false;
        } else if (d->meleeDamage != 0 && !expired && (reload_state(st0) || s.weapon_delay == 0) && !s.melee_latch &&
                   !(uo(s) && s.sprinting)) {
            s.melee_latch = true;
            if (st0 != 1 && st0 != 2 && st0 != 10 && st0 != 11) {
                weap_anim_set(s, 8);
                push(events, EV_MELEE_SWIPE);
                if (weapon_ms(d->meleeDelay) != 0) {
                    s.weapon_time = weapon_ms(d->meleeTime);
                    s.weapon_delay = weapon_ms(d->meleeDelay);
                    s.weaponstate = 10;
                }
                final_rule(s, c);
                return;
            }
        }
    }
    // Comes before reload and fire, so a new weapon choice wins over both. It ends the step, which
    // keeps d matched to the weapon in hand for the code below.
    if (weapon_change(s, c, weapons, events)) return;
    if (d->segmentedReload && c.attack) {
        if (s.weaponstate == 7) s.weaponstate = 8;
        if (s.weaponstate == 5) s.weaponstate = 6;
    }
    const std::int32_t clip = clip_of(s, *d);
    const std::int32_t reserve = reserve_of(s, *d);
    // In variant 2 a sprinting player, or an lmg that is not held up, does not begin a reload
    // here.
    const bool reload_skipped =
        uo(s) && (s.sprinting || (d->weaponClass == "lmg" && !(s.ads_held && s.weapon_pos_frac >= 0.99f)));
    const std::uint32_t st = s.weaponstate;
    if (!reload_skipped && (st == 0 || st == 3 || st == 4) && s.weapon_time == 0) {
        // Moving while prone holds back the automatic reload below, but not one the player asks
        // for.
        const bool moving_prone = s.stance == Stance::Prone && (c.forward != 0.0f || c.right != 0.0f);
        if (c.wbutton3 && reserve != 0 && static_cast<std::int16_t>(clip) < static_cast<std::int16_t>(d->clipSize) &&
            room_for_reload(s, *d)) {
            start_reload_cod1(s, *d, events);
            final_rule(s, c);
            return;
        }
        // State 3 is left out, so after the last shot the weapon first settles to ready and the
        // automatic reload starts in a later step.
        if (clip == 0 && st != 3 && reserve != 0 && !moving_prone) {
            start_reload_cod1(s, *d, events);
            final_rule(s, c);
            return;
        }
    }
    if (d->boltAction && rechamber_bit(s)) {
        if (s.weaponstate == 0 && (s.weapon_time == 0 || s.weapon_delay == 0)) {
            s.weaponstate = 4;
            s.weapon_time = weapon_ms(d->rechamberTime);
            const std::int32_t b = weapon_ms(d->rechamberBoltTime);
            // The bolt time is used when it falls inside the rechamber time. The 1 otherwise makes
            // the delay expire in the next step, so the brass is thrown and the bit cleared.
            s.weapon_delay = b > 0 && b < s.weapon_time ? b : 1;
            weap_anim_set(s, aimed(s) ? 7 : 4);
            push(events, EV_RECHAMBER_WEAPON);
        } else if (s.weaponstate == 4 && expired) {
            clear_rechamber(s);
            push(events, EV_EJECT_BRASS);
            if (s.weapon_time != 0) return;
        }
    }
    final_rule(s, c);
    // A move that ran the reload ends with it: the reload's own delay running
    // out must not reach the fire decision below as a pull of the trigger.
    if (reload_state(s.weaponstate)) {
        reload_progress(s, *d, expired, events);
        return;
    }
    if (s.weaponstate == 2) {
        if (s.weapon_time == 0) finish_weapon_change_cod1(s, c.weapon, weapons, events);
        return;
    }
    // A delayed shot falls due while its fire time is still running, so it has to pass the check
    // below that holds back a busy weapon.
    const bool expired_firing = expired && s.weaponstate == 3;
    if (s.weapon_time != 0 && !expired_firing) return;
    const auto to_ready = [&](bool idle, bool only_busy) {
        s.weaponstate = 0;
        if (idle) {
            if (only_busy) {
                weap_anim_idle_if_busy(s);
            } else {
                weap_anim_idle(s);
            }
        }
    };
    // Ends a deploy, breakdown or melee recovery by going back to ready. In other states it fires
    // or, when settling, returns to ready.
    const auto fire_or_settle = [&](bool settle) {
        const std::uint32_t now = s.weaponstate;
        if (now == 12 || now == 13) {
            to_ready(true, false);
        } else if (now == 11) {
            to_ready(true, true);
        } else if (!settle) {
            if (can_fire_cod1(s, *d)) fire_weapon_cod1(s, *d, events, expired_firing);
        } else {
            to_ready(now == 3, true);
        }
    };
    if (s.grenade_time_left == 0) {
        if (s.weapon_delay == 0) {
            // An expired delay counts as a pull, so a delayed shot goes off even if the trigger
            // was released in the meantime.
            const bool pull = expired || c.attack;
            if (s.weaponstate == 12 || s.weaponstate == 13 || s.weaponstate == 11) {
                fire_or_settle(false);
            } else if (pull) {
                if (can_fire_cod1(s, *d)) fire_weapon_cod1(s, *d, events, expired_firing);
            } else {
                fire_or_settle(true);
            }
        } else if (expired) {
            fire_or_settle(false);
        }
        return;
    }
    if (c.attack) {
        // While the trigger is held the delay is kept at 1 or more, so the grenade stays in the
        // hand. After release it must still run out any remaining hold time before the throw
        // below.
        s.weapon_delay = std::max(s.weapon_delay, 1);
        return;
    }
    if (s.weapon_delay > 0) return;
    s.weapon_delay = 0;
    fire_weapon_cod1(s, *d, events, false);
}

void cancel_weapon_on_prone_move_cod1(PlayerMoveState& s, const UserCmdCod1& u, const weapon::WeaponTable& weapons) {
    if (s.stance != Stance::Prone) return;
    const auto grew = [](std::int8_t now, std::int8_t before) {
        // Widening to int before the sign change lets -128 become 128, which an int8 cannot hold.
        const auto mag = [](std::int8_t v) { return static_cast<std::uint8_t>(v < 0 ? -static_cast<int>(v) : v); };
        return now != before && mag(now) > mag(before);
    };
    // Only a stronger push on an axis cancels: going from 0 to 127 does, easing from 127 to 0 or
    // holding steady does not.
    if (!grew(u.forward_move, s.last_forward_move) && !grew(u.right_move, s.last_right_move)) return;
    const std::uint32_t st = s.weaponstate;
    if (uo(s)) {
        const WeaponDef* d = weapon_def_at(weapons, s.weapon);
        if (s.ads_held && d != nullptr && d->weaponClass == "lmg") return;
        if (st <= 2 || st == 4) {
            s.ads_held = false;
            return;
        }
    } else if (st <= 2) {
        s.ads_held = false;
        return;
    }
    // A shot or a melee recovery runs to its end with the aim kept. A reload keeps its timers and
    // loses just the aim, while the remaining states are reset to ready.
    if (st == 3 || st == 11) return;
    if (!reload_state(st)) {
        s.weapon_time = 0;
        s.weapon_delay = 0;
        s.weaponstate = 0;
        if (u.weapon != 0) weap_anim_idle_if_busy(s);
    }
    s.ads_held = false;
}

void update_aim_spread_cod1(PlayerMoveState& s, const MoveCommand& c, const WeaponDef* d, float dt) {
    if (s.weaponstate == 10 || s.weaponstate == 11) {
        s.aim_spread_scale = 255.0f;
        return;
    }
    // Without a definition or a decay rate, the whole spread is gone in a single step.
    float change = -255.0f;
    if (d != nullptr && d->hipSpreadDecayRate != 0.0f) {
        const bool airborne = !s.on_ground && !s.linked;
        float decay = d->hipSpreadDecayRate;
        if (airborne) {
            decay *= 0.5f;
        } else if (s.variant != 0) {
            if (s.view_height_target == 40.0f) decay *= d->hipSpreadDuckedDecay;
            if (s.view_height_target == 11.0f) decay *= d->hipSpreadProneDecay;
        } else {
            if (s.stance == Stance::Crouch) decay *= d->hipSpreadDuckedDecay;
            if (s.stance == Stance::Prone) decay *= d->hipSpreadProneDecay;
        }
        float turn = 0.0f;
        float move = 0.0f;
        if (s.weapon_pos_frac != 1.0f) {
            if (d->hipSpreadTurnAdd != 0.0f) {
                for (int i = 0; i < 2; ++i) {
                    // The subtraction is done unsigned because the signed one could overflow. The
                    // result is then folded into -180 to 180, so a turn of 350 degrees counts as
                    // 10 the other way.
                    const auto delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.angles[i]) -
                                                                 static_cast<std::uint32_t>(s.last_cmd_angles[i]));
                    float a = std::fmod(static_cast<float>(delta) * movement::detail::DEGREES_PER_UNIT + 180.0f, 360.0f);
                    if (a < 0.0f) a += 360.0f;
                    a -= 180.0f;
                    turn += std::fabs(a) * 0.01f * d->hipSpreadTurnAdd;
                }
            }
            if (d->hipSpreadMoveAdd != 0.0f && (c.forward != 0.0f || c.right != 0.0f)) move = d->hipSpreadMoveAdd;
            if (airborne) move += 2.56f;
        }
        // Move and decay are rates and are scaled by the step time, while turn is already the
        // amount for this step. Standing still with a decay of 4 and a 0.05 s step, the change is
        // -0.2 * 255 = -51.
        change = (move * dt + turn - decay * dt) * 255.0f;
    }
    s.aim_spread_scale = std::clamp(s.aim_spread_scale + change, 0.0f, 255.0f);
}

}  // namespace brov::game::cod1

namespace brov::game::cod1 {

// Sweeps a box 38 units ahead at 8 units above the origin; c and s are the cosine and sine of the
// yaw. Anything hit on the way gives a fraction below 1 and a refusal.
bool deploy_probe_clear_cod1(const world::TraceContext& context, const math::Vec3& origin, float c, float s) {
    const math::Vec3 start{origin[0], origin[1], origin[2] + 8.0f};
    const math::Vec3 end{origin[0] + 38.0f * c, origin[1] + 38.0f * s, origin[2] + 8.0f};
    return world::trace_tape_offset_step(context, {6, 6, 6}, 0x810031u, start, end).fraction >= 1.0f;
}

ProneFit prone_fit_for_deploy_cod1(const world::TraceContext& context, const math::Vec3& origin,
                                   std::uint8_t variant, float yaw_degrees) {
    ProneFitRequest q;
    q.point = origin;
    q.yaw = yaw_degrees;
    q.length = 60.0f;
    q.variant = variant;
    q.short_probe = true;
    // Set without a check, so the caller must know that the player stands on the ground;
    // update_ads_cod1 tests this first.
    q.on_ground = true;
    return check_prone_position(context, q);
}

void update_ads_cod1(PlayerMoveState& s, const MoveCommand& c, const WeaponDef* d, const world::TraceContext& context,
                     MoveEvents& events) {
    if (d == nullptr) {
        s.ads_held = false;
        return;
    }
    const std::uint32_t st = s.weaponstate;
    const bool switching = st == 1 || st == 2 || st == 10 || st == 11;
    if (uo(s) && d->weaponClass == "lmg") {
        // During the breakdown, state 13, the gun may go up again only if the player is not asking
        // for another weapon.
        const bool state_ok = st > 13 || (!switching && (st != 13 || c.weapon == s.weapon));
        const bool supported = s.on_ground || s.ground_contact || s.linked;
        if (!(c.ads_pressed && d->aimDownSight) || !state_ok || !supported) {
            s.ads_held = false;
            return;
        }
        // The search for support below is made once, when the gun goes up. After that it stays up
        // until one of the conditions above fails.
        if (s.ads_held) return;
        const float yaw = s.yaw_radians;
        const float yaw_deg = yaw * movement::detail::RAD_TO_DEG;
        const float sy = math::sinf(yaw);
        const float cy = math::cosf(yaw);
        const math::Vec3 f = world::axis_from_quantised_yaw(yaw, world_flavour(context));
        // Looks for a rest 15 units in front of the player and 1 unit above that point.
        const math::Vec3 probe{movement::detail::f32(f[0] * 15.0 + s.origin[0]), movement::detail::f32(f[1] * 15.0 + s.origin[1]),
                               movement::detail::f32(f[2] * 15.0 + s.origin[2]) + 1.0f};
        const std::uint32_t contents = world::pm_point_contents(context, probe);
        if ((contents & 0x404000u) != 0) {
            s.prone_direction = yaw_deg;
            s.ads_held = true;
            // The content bits pick the stance: 0x400000 means crouching, 0x4000 alone means
            // standing.
            s.stance = (contents & 0x400000u) != 0 ? Stance::Crouch : Stance::Stand;
            s.ducked = s.stance == Stance::Crouch;
            return;
        }
        if (s.deploy_stance != NO_FORCED_STANCE) {
            s.prone_direction = yaw_deg;
            s.ads_held = true;
            s.stance = s.deploy_stance;
            s.ducked = s.deploy_stance == Stance::Crouch;
            return;
        }
        if (s.stance == Stance::Prone) {
            s.ads_held = true;
            return;
        }
        // The last choice is to lie down. The cheap sweep runs before the full prone check, and
        // the stance changes only if both pass, so a refusal leaves the body as it was.
        if (s.on_ground && deploy_probe_clear_cod1(context, s.origin, cy, sy)) {
            const ProneFit fit = prone_fit_for_deploy_cod1(context, s.origin, s.variant, yaw_deg);
            if (fit.fits) {
                s.torso_height = fit.torso_height;
                s.torso_pitch = fit.torso_pitch;
                s.waist_pitch = fit.waist_pitch;
                s.prone_direction = yaw_deg;
                s.stance = Stance::Prone;
                s.ads_held = true;
                return;
            }
        }
        s.deploy_refused = true;
        if (!c.wbutton1) push(events, s.ducked ? EV_STANCE_FORCE_CROUCH : EV_STANCE_FORCE_STAND);
        return;
    }
    const bool supported = s.on_ground || s.linked || (s.variant == 0 ? s.ground_plane : s.ground_contact);
    if (c.ads_pressed && d->aimDownSight && !switching && supported) {
        const bool moving = c.forward != 0.0f || c.right != 0.0f;
        // When a prone player who was already aiming moves, the flag is left as it is, so an aim
        // cancelled by that movement is not switched back on here.
        if (!(s.stance == Stance::Prone && s.ads_held_before && moving)) s.ads_held = true;
        return;
    }
    s.ads_held = false;
}

void update_sprint_uo(PlayerMoveState& s, const MoveCommand& c, const WeaponDef* d) {
    const bool was = s.sprinting;
    s.sprinting = false;
    if (!uo(s) || !c.button3) return;
    const bool grenade_in_hand =
        d != nullptr && d->weaponType == "grenade" &&
        (c.attack || s.weaponstate == 3 ||
         (d->cookOffHold && s.grenade_time_left != 0 && s.grenade_time_left < weapon_ms(d->fuseTime) &&
          owned(s, s.weapon)));
    if (!(s.fatigue_scale > 0.0f)) return;
    const bool free_body = s.stance != Stance::Prone && !s.ducked && !s.ads_held;
    // Starting needs more than keeping on. At a fatigue_scale of 0.2 a running sprint continues,
    // but a new one needs more than 0.25 and solid ground.
    if (was ? !free_body : !(s.fatigue_scale > 0.25f && free_body && s.on_ground)) return;
    if ((c.forward != 0.0f || c.right != 0.0f) && s.forced_stance == NO_FORCED_STANCE) {
        s.sprinting = !s.on_ladder && !grenade_in_hand && s.weaponstate != 13;
    }
}

void update_fatigue_uo(PlayerMoveState& s, const MoveCommand& c, float dt, MoveEvents& events) {
    // A free sprint leaves all of the fatigue state alone, including the time of the last sprint.
    if (!uo(s) || (s.sprinting && s.free_sprint)) return;
    const std::int32_t now = c.server_time;
    const double d = static_cast<double>(std::round(dt * 1000.0f));
    const double milli = static_cast<double>(0.001f);
    // Repeats the breath event at most once in 1700 ms while fatigued. Afterwards the stored time
    // returns to 0 once that interval has passed.
    const auto breath_sound = [&] {
        if (s.fatigued) {
            if (s.fatigue_sound_time + 1700 < now) {
                push(events, EV_OUT_OF_BREATH);
                s.fatigue_sound_time = now;
            }
        } else if (s.fatigue_sound_time > 0 && s.fatigue_sound_time + 1700 < now) {
            s.fatigue_sound_time = 0;
        }
    };
    if (s.sprinting) {
        s.last_sprint_time = now;
        // Drains a third per second, so a full scale lasts about 3 seconds and a 50 ms step costs
        // about 0.0167.
        s.fatigue_scale = movement::detail::f32(static_cast<double>(s.fatigue_scale) -
                                      d * milli * static_cast<double>(1.0f / 3.0f));
        if (s.fatigue_scale < 0.5f) {
            push(events, EV_OUT_OF_BREATH);
            s.fatigued = true;
        }
        if (s.fatigue_scale < 0.0f) s.fatigue_scale = 0.0f;
        return;
    }
    // Holding the sprint button blocks recovery even when no sprint is running.
    if (c.button3) {
        breath_sound();
        return;
    }
    // Recovery waits one second after the last sprint, then takes about 7 seconds from empty to
    // full. The fatigued flag, set below 0.5, is cleared at the full 1.0, so the breath sounds go
    // on through the recovery.
    if (now >= s.last_sprint_time + 1000) {
        s.fatigue_scale = movement::detail::f32(static_cast<double>(s.fatigue_scale) +
                                      d * milli * static_cast<double>(1.0f / 7.0f));
        if (s.fatigue_scale >= 1.0f) {
            s.fatigue_scale = 1.0f;
            s.fatigued = false;
        }
    }
    breath_sound();
}

}  // namespace brov::game::cod1
