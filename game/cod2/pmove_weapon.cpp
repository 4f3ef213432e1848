/*
 * Advances one player's weapon by one command, as a state machine over `weaponstate` timed by two
 * countdowns: `weaponTime`, which keeps the weapon busy, and `weaponDelay`, which marks a moment
 * inside that time such as the shot or the rounds going in. `cod2_weapon_step` is the entry. It
 * handles resets and turrets, moves the sight, runs the countdowns, lets each request handler look
 * at the buttons in a fixed order, and then lets `step_state` act on the state they left.
 * Definitions are looked up by weapon number on each use, and results leave through the player
 * state, its events and the animation number.
 */
#include "game/cod2/pmove_weapon.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/internal_error.h"
#include "game/cod2/pmove_steps.h"
#include "game/cod2/weapon_records.h"
#include "game/movement/mantle_table.h"

namespace brov::game::cod2 {

using detail::add_event;

namespace {

using Entry = std::optional<Cod2WeaponEntry>;

constexpr std::uint32_t BUTTON_MELEE = 0x4;
constexpr std::uint32_t BUTTON_RELOAD = 0x10;
// Two bits, 0x20 and 0x8; the tests use `!= 0`, so either one counts as pressed.
constexpr std::uint32_t BUTTONS_BINOCULAR_FIRE = 0x28;
constexpr std::uint32_t BUTTON_ADS = 0x1000;
constexpr std::uint32_t BUTTON_BINOCULARS = 0x4000;
constexpr std::uint32_t BUTTON_FRAG = 0x10000;
constexpr std::uint32_t BUTTON_SMOKE = 0x20000;
constexpr std::uint32_t BUTTONS_OFFHAND = BUTTON_FRAG | BUTTON_SMOKE;
// The frag, smoke, reload and melee bits together with bit 0x1. Any one of them puts the
// binoculars away and also keeps them from being raised.
constexpr std::uint32_t BUTTONS_LEAVE_BINOCULARS = 0x30015;

constexpr std::int32_t PMF_PRONE = 0x1;
constexpr std::int32_t PMF_MANTLE = 0x4;
constexpr std::int32_t PMF_RELOAD = 0x8;
constexpr std::int32_t PMF_OFFHAND = 0x10;
constexpr std::int32_t PMF_ADS = 0x40;
constexpr std::int32_t PMF_ATTACK_HELD = 0x1000;
constexpr std::int32_t PMF_MELEE_HELD = 0x2000;
constexpr std::int32_t PMF_BREATH = 0x4000;
constexpr std::int32_t PMF_FROZEN = 0x8000;
constexpr std::int32_t PMF_BINOCULARS = 0x20000;
// Two separate bits, 0x4000000 and 0x20; either is enough to keep the weapon down.
constexpr std::int32_t PMF_LOWERED = 0x4000020;

// A field that yields no value reads as zero here, and as false, index 0 or 0.0 in the readers
// below. Callers therefore can't tell an absent field from a zero one, and several give zero a
// meaning of its own, such as "use the default time".
std::int32_t int_field(const Cod2WeaponEntry& w, std::string_view name) {
    return detail::weapon_value<std::int32_t>(*w.def, name).value_or(0);
}
bool bool_field(const Cod2WeaponEntry& w, std::string_view name) {
    return detail::weapon_value<bool>(*w.def, name).value_or(false);
}
std::int32_t enum_field(const Cod2WeaponEntry& w, std::string_view name) {
    return detail::weapon_enum_value(*w.def, name).value_or(0);
}
float float_field(const Cod2WeaponEntry& w, std::string_view name) {
    return detail::weapon_value<float>(*w.def, name).value_or(0.0f);
}
// Lets a timer be set from a weapon number that has no definition: the time becomes 0 and the
// state moves on at the next chance instead of waiting.
std::int32_t int_or_zero(const Entry& w, std::string_view name) { return w ? int_field(*w, name) : 0; }

// Returns a reference into the array, so callers change the counts through it. A bad slot number
// in a definition stops with an internal error instead of touching memory outside the array.
std::int32_t& slot(std::array<std::int32_t, 128>& counts, std::int32_t index) {
    if (index < 0 || index >= 128) internal_error("cod2 weapon step: ammo or clip slot out of range");
    return counts[static_cast<std::size_t>(index)];
}
std::int32_t& clip_of(Cod2WeaponState& ws, const Cod2WeaponEntry& w) { return slot(ws.ammoClip, w.clip_slot); }
std::int32_t& ammo_of(Cod2WeaponState& ws, const Cod2WeaponEntry& w) { return slot(ws.ammo, w.ammo_slot); }
// Borrows the range check of the writable version; the cast is sound because nothing is written
// and the count is returned by value.
std::int32_t clip_of(const Cod2WeaponState& ws, const Cod2WeaponEntry& w) {
    return clip_of(const_cast<Cod2WeaponState&>(ws), w);
}
std::int32_t ammo_of(const Cod2WeaponState& ws, const Cod2WeaponEntry& w) {
    return ammo_of(const_cast<Cod2WeaponState&>(ws), w);
}

// Weapon 37 is word 1 (37 >> 5), bit 5 (37 & 31). Numbers outside 0..127 have no bit and are
// ignored.
void set_bit(std::array<std::uint32_t, 4>& mask, std::int32_t weapon, bool on) {
    if (weapon < 0 || weapon >= 128) return;
    const std::uint32_t bit = 1u << (weapon & 31);
    auto& word = mask[static_cast<std::size_t>(weapon >> 5)];
    word = on ? word | bit : word & ~bit;
}

// Both ends are included; the state ranges below depend on that.
bool in(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

// Every new animation flips the toggle; none is written above `pm_type` 5.
void set_anim(Cod2PlayerState& ps, std::int32_t number) {
    if (ps.pm_type > 5) return;
    // The old number is dropped and bit 0x200 inverted, so the same animation twice in a row still
    // changes the value: playing 2 over 0x202 gives 2, and playing 2 again gives 0x202.
    ps.weapAnim = ((ps.weapAnim & 0x200) ^ 0x200) | number;
}
void set_idle_if_not(Cod2PlayerState& ps) {
    // The toggle is masked off before the comparison, so an idle that is already showing isn't
    // started again.
    if ((ps.weapAnim & ~0x200) != 0) set_anim(ps, 0);
}

// The mantle state counts solely while its flag is set. A mantle whose animation row has `over`
// equal to 10 leaves the weapon up.
bool mantling_with_weapon_down(const Cod2PlayerState& ps) {
    if ((ps.pm_flags & PMF_MANTLE) == 0) return false;
    movement::MantleState m;
    m.yaw = ps.mantleState.yaw;
    m.timer = ps.mantleState.timer;
    m.transIndex = ps.mantleState.transIndex;
    m.flags = static_cast<std::uint32_t>(ps.mantleState.flags);
    return movement::mantle_anim_row(m).over != 10;
}

// The share of the way into the sight covered per millisecond. A time of 0 means 300 ms, which
// also avoids dividing by zero. With 250 ms the rate is 0.004, so a 50 ms step moves the sight by
// 0.2.
double ads_in_rate(const Cod2WeaponEntry& w) {
    const std::int32_t t = int_field(w, "adsTransInTime");
    return 1.0 / (t != 0 ? static_cast<double>(t) : 300.0);
}
// The same for leaving the sight, with 500 ms as the default.
double ads_out_rate(const Cod2WeaponEntry& w) {
    const std::int32_t t = int_field(w, "adsTransOutTime");
    return 1.0 / (t != 0 ? static_cast<double>(t) : 500.0);
}

// The binoculars win over the offhand weapon when both flags are set. The answer can be 0, for
// example when no binoculars are defined, so callers must check the lookup.
std::int32_t sight_weapon(const Cod2PlayerState& ps, const Cod2WeaponState& ws, const Cod2WeaponLookup& lookup) {
    if ((ps.pm_flags & PMF_BINOCULARS) != 0) return find_binoculars_cod2(lookup);
    if ((ps.pm_flags & PMF_OFFHAND) != 0) return ws.offhandWeapon;
    return ws.weapon;
}

// Rounded to nearest, ties to even; above the range the top value, NaN 0.
std::int32_t round_to_i32(float v) {
    // NaN fails both range tests below and converting it to an integer is undefined, so it has to
    // be caught first.
    if (std::isnan(v)) return 0;
    const float r = std::nearbyint(v);
    // The largest int32 has no exact float; 2147483648 is the first float above the range, hence
    // `>=`. The lower limit is exact and fits, hence the strict `<` on the next line.
    if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// The binoculars or the sight put down at once.
void exit_binoculars(Cod2PlayerState& ps, Cod2WeaponState& ws) {
    add_event(ps, EV_RESET_ADS, 0);
    add_event(ps, EV_BINOCULAR_EXIT, 0);
    // 0x20850 is the binocular, ADS and offhand flags together with bit 0x800. Clearing ADS as
    // well keeps `update_sight` from moving the position back up after it is zeroed below.
    ps.pm_flags &= ~0x20850;
    ws.fWeaponPosFrac = 0.0f;
}

// Drops whatever the weapon was doing, with no put-away time. The binocular states need their exit
// events, so they are checked before the state is overwritten. `flags` lets the two callers clear
// different bits.
void stop_on_turret(Cod2PlayerState& ps, Cod2WeaponState& ws, std::int32_t flags) {
    ps.pm_flags &= ~flags;
    if (in(ws.weaponstate, 17, 22)) exit_binoculars(ps, ws);
    ws.weaponTime = 0;
    ws.weaponDelay = 0;
    ws.weaponstate = 0;
    set_anim(ps, 0);
}

// Moves `fWeaponPosFrac` between 0 (hip) and 1 (fully in the sight) by the elapsed time, using the
// times of the weapon that `sight_weapon` picks. A weapon without a sight goes to 0 at once.
void update_sight(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                  const Cod2WeaponLookup& lookup) {
    const Entry w = lookup.weapon(sight_weapon(ps, ws, lookup));
    if (!w || !bool_field(*w, "aimDownSight")) {
        ws.fWeaponPosFrac = 0.0f;
        ws.adsDelayTime = 0;
        return;
    }
    const std::int32_t st = ws.weaponstate;
    const bool segmented = bool_field(*w, "segmentedReload");
    // What forces the sight down: a reload (state 5, or 5 to 9 when it is segmented), a rechamber
    // the weapon can't do while sighted, or the ADS flag being off. The exception in the last case
    // is an `adsFire` weapon with its shot still pending, which stays on its way into the sight
    // until the shot goes off.
    const bool leaving = (st == 5 && !segmented) || (segmented && in(st, 5, 9)) ||
                         (st == 4 && !bool_field(*w, "rechamberWhileAds")) ||
                         ((ps.pm_flags & PMF_ADS) == 0 &&
                          !(bool_field(*w, "adsFire") && st == 3 && ws.weaponDelay != 0));
    const double msec = static_cast<double>(ctx.msec);
    if (leaving) {
        // A full sight is held for `ads_exit_delay` before it moves. The first leaving step stores
        // the deadline: at time 1000 with a delay of 100 that is 1100, and the sight is still up
        // at 1100 and starts down at 1150 with 50 ms steps. Once the position is below 1 this
        // branch no longer applies, so the delay isn't armed twice in one exit.
        if (ws.fWeaponPosFrac == 1.0f && ctx.ads_exit_delay > 0) {
            if (ws.adsDelayTime == 0) ws.adsDelayTime = ps.commandTime + ctx.ads_exit_delay;
            if (ps.commandTime <= ws.adsDelayTime) return;
        }
        ws.adsDelayTime = 0;
        if (ws.fWeaponPosFrac != 0.0f) {
            // The arithmetic is done in double and clamped before it is narrowed, so the position
            // ends on exactly 0 or 1, which the equality tests here and in `step_fire` rely on.
            ws.fWeaponPosFrac =
                static_cast<float>(std::clamp(static_cast<double>(ws.fWeaponPosFrac) - msec * ads_out_rate(*w), 0.0, 1.0));
        }
        return;
    }
    // Going back into the sight cancels a running exit delay, so the next exit starts a fresh one.
    ws.adsDelayTime = 0;
    if (ws.fWeaponPosFrac != 1.0f) {
        ws.fWeaponPosFrac =
            static_cast<float>(std::clamp(static_cast<double>(ws.fWeaponPosFrac) + msec * ads_in_rate(*w), 0.0, 1.0));
    }
}

// Counts `weaponTime` down to 0 without letting it stay negative. Zero means the weapon is free,
// so there is nothing to do then.
void update_weapon_time(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                        const Cod2WeaponLookup& lookup) {
    if (ws.weaponTime == 0) return;
    ws.weaponTime -= ctx.msec;
    if (ws.weaponTime > 0) return;
    const Entry hand = lookup.weapon(ws.weapon);
    const std::int32_t st = ws.weaponstate;
    // A semi-automatic weapon with the trigger still held, rounds in the clip and no other weapon
    // commanded isn't released yet. The time is put back to 1 on each such step, which stops
    // `cod2_weapon_step` before `step_state`, so one press gives one shot. The offhand states are
    // left out so that a held trigger can't stall a throw.
    if (hand && bool_field(*hand, "semiAuto") && !in(st, 12, 16) && (ctx.cmd.buttons & BUTTON_ATTACK) != 0 &&
        clip_of(ws, *hand) != 0 && ctx.cmd.weapon == ws.weapon) {
        // In a reload the time does reach 0; otherwise holding the trigger would keep the reload
        // from moving on.
        ws.weaponTime = in(st, 5, 9) ? 0 : 1;
        if (st == 3 || st == 4 || st == 10 || st == 11) {
            set_idle_if_not(ps);
            ws.weaponstate = 0;
        }
        return;
    }
    ws.weaponTime = 0;
}

// Takes the lowest-numbered owned weapon of the class that has a round in the clip or in reserve.
// Number 0 means no weapon, so the search starts at 1 and can return 0 for "none"; 127 is the last
// number the ownership mask can hold.
std::int32_t first_offhand(const Cod2WeaponState& ws, const Cod2WeaponLookup& lookup, std::int32_t offhand_class) {
    const std::int32_t last = std::min(lookup.count(), 127);
    for (std::int32_t i = 1; i <= last; ++i) {
        if (!weapon_bit(ws.weapons, i)) continue;
        const Entry w = lookup.weapon(i);
        if (!w || enum_field(*w, "offhandClass") != offhand_class) continue;
        if (ammo_of(ws, *w) + clip_of(ws, *w) != 0) return i;
    }
    return 0;
}

// Starts a throw when an offhand button is down. State 16, the hand weapon coming back after a
// throw, is let through on purpose so that throws can follow each other.
void select_offhand(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                    const Cod2WeaponLookup& lookup) {
    const std::int32_t st = ws.weaponstate;
    if (in(st, 12, 15) || in(st, 17, 22)) return;
    const std::int32_t commanded = ctx.cmd.second_index;
    // The commanded offhand weapon is remembered even when no throw is asked for. A throw then
    // overwrites it with the one found for the button's class.
    if (commanded < 128 && weapon_bit(ws.weapons, commanded)) ws.offhandWeapon = commanded;
    std::int32_t offhand_class = 0;
    // Frag wins when both buttons are held.
    if ((ctx.cmd.buttons & BUTTON_FRAG) != 0) {
        offhand_class = 1;
    } else if ((ctx.cmd.buttons & BUTTON_SMOKE) != 0) {
        offhand_class = 2;
    } else {
        return;
    }
    const std::int32_t found = first_offhand(ws, lookup, offhand_class);
    if (found == 0) {
        add_event(ps, EV_EMPTY_OFFHAND, 0);
        return;
    }
    add_event(ps, EV_SWITCH_OFFHAND, found);
    ws.offhandWeapon = found;
    // With empty hands, or with the hand weapon not yet back up, there is nothing to put away, so
    // state 12 is skipped.
    if (ws.weapon == 0 || st == 16) {
        begin_offhand_cod2(ps, ws, lookup);
        return;
    }
    ws.weaponstate = 12;
    ws.weaponTime = int_or_zero(lookup.weapon(ws.weapon), "quickDropTime");
    ws.weaponDelay = 0;
    add_event(ps, EV_RESET_ADS, 0);
    // 0x50 is the ADS and offhand flags. The offhand flag stays off while the hand weapon drops,
    // since `sight_weapon` would otherwise already answer with the grenade; `begin_offhand_cod2`
    // sets it.
    ps.pm_flags &= ~0x50;
    set_anim(ps, 17);
}

// Decides whether the held weapon has to go, and for what. It starts the drop through
// `begin_weapon_change_cod2`; the new weapon comes up later in `raise_new_weapon`.
void change_weapon(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                   const Cod2WeaponLookup& lookup) {
    const std::int32_t st = ws.weaponstate;
    if (in(st, 12, 22)) return;
    // A rechamber or reload (4 to 9) can be broken off at any moment. In other states the weapon
    // must be free, or have no delay pending and not be in a shot or melee.
    if (!(in(st, 4, 9) || ws.weaponTime == 0 || (ws.weaponDelay == 0 && st != 3 && st != 10 && st != 11))) return;
    const auto put_away_unless = [&](bool keep) {
        if (!keep) begin_weapon_change_cod2(ps, ws, ctx, lookup, 0);
    };
    // Being lowered or mantling overrides the command: whatever is held goes away, and with empty
    // hands nothing happens.
    if ((ps.pm_flags & PMF_LOWERED) != 0 || mantling_with_weapon_down(ps)) {
        put_away_unless(ws.weapon == 0);
        return;
    }
    const std::int32_t commanded = ctx.cmd.weapon;
    // A weapon removed from the player's mask while in hand is put away even if the command still
    // names it.
    const bool hand_owned = weapon_bit(ws.weapons, ws.weapon);
    if (commanded == ws.weapon) {
        // Number 0 is empty hands and needs no ownership, so it is let through separately.
        put_away_unless(commanded == 0 || hand_owned);
    } else if ((ps.pm_flags & PMF_FROZEN) != 0 && ws.weapon != 0) {
        put_away_unless(hand_owned);
    } else if (commanded == 0) {
        begin_weapon_change_cod2(ps, ws, ctx, lookup, 0);
    } else if (commanded >= 128 || !weapon_bit(ws.weapons, commanded) || commanded > lookup.count()) {
        put_away_unless(ws.weapon == 0 || hand_owned);
    } else {
        begin_weapon_change_cod2(ps, ws, ctx, lookup, commanded);
    }
}

// Starts reloads, asked for or automatic, and handles what can happen during one: a trigger press
// that cuts it short and a change of stance.
void update_reload(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                   const Cod2WeaponLookup& lookup) {
    if (in(ws.weaponstate, 12, 22)) return;
    const Entry hand = lookup.weapon(ws.weapon);
    if (!hand) return;
    const bool asked = (ps.pm_flags & PMF_RELOAD) != 0 || (ctx.cmd.buttons & BUTTON_RELOAD) != 0;
    // The request is used up here whether or not a reload starts, so it can't set one off much
    // later. A request made during an offhand or binocular state survives, because the function
    // has returned before this line.
    ps.pm_flags &= ~PMF_RELOAD;
    const std::int32_t st = ws.weaponstate;
    if (st == 0 || st == 3 || st == 4) {
        const bool prone_moving =
            (ps.pm_flags & PMF_PRONE) != 0 && (ctx.cmd.forward_move != 0 || ctx.cmd.right_move != 0);
        // An empty clip reloads by itself, except while crawling, where the player has to ask.
        // State 3 is left out because `step_fire` deals with an empty clip itself.
        if (clip_of(ws, *hand) == 0 && st != 3 && !prone_moving && ammo_of(ws, *hand) > 0) {
            begin_reload_cod2(ps, ws, ctx, lookup);
        } else if (asked && can_reload_cod2(ws, lookup)) {
            begin_reload_cod2(ps, ws, ctx, lookup);
        }
    }
    // A new trigger press during a segmented reload moves 5 to 6 or 7 to 8. The even numbers mean
    // "stop after this": the round under way still goes in, then the reload ends and the weapon
    // can fire. Holding the trigger from before doesn't count.
    if (bool_field(*hand, "segmentedReload") && (ws.weaponstate == 5 || ws.weaponstate == 7) &&
        (ctx.cmd.buttons & BUTTON_ATTACK) != 0 && (ctx.old_cmd.buttons & BUTTON_ATTACK) == 0) {
        ++ws.weaponstate;
    }
    // Going prone or getting up during a reload needs the reload animation again for the new
    // stance.
    if (in(ws.weaponstate, 5, 9) && ctx.prone_changed && !bool_field(*hand, "clipOnly")) {
        play_weapon_anim_event_cod2(ps, ws, ctx, lookup, WeaponAnimEvent::Reload, true);
    }
}

// Starts a melee swing, also out of a reload, which it ends by overwriting the state. A step on
// which a delay ran out is left alone, because that moment belongs to the shot, bolt or rounds
// that were waiting for it.
void update_melee(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                  const Cod2WeaponLookup& lookup, bool delay_done) {
    const Entry hand = lookup.weapon(ws.weapon);
    const std::int32_t st = ws.weaponstate;
    if (!hand || int_field(*hand, "meleeDamage") == 0 || delay_done || in(st, 12, 22)) return;
    if (!in(st, 5, 9) && ws.weaponDelay != 0) return;
    if ((ctx.cmd.buttons & BUTTON_MELEE) == 0) {
        ps.pm_flags &= ~PMF_MELEE_HELD;
        return;
    }
    if ((ps.pm_flags & PMF_MELEE_HELD) != 0) return;
    // The latch allows one swing per press. It is set before the checks below, so a press they
    // refuse is used up too, and the button has to be released first.
    ps.pm_flags |= PMF_MELEE_HELD;
    // No swing while any way into a sight that has an overlay reticle.
    if (!(ws.fWeaponPosFrac <= 0.0f || enum_field(*hand, "adsOverlayReticle") == 0)) return;
    if (st == 1 || st == 2 || st == 10 || st == 11) return;
    play_weapon_anim_event_cod2(ps, ws, ctx, lookup, WeaponAnimEvent::Melee, true);
    set_anim(ps, 8);
    add_event(ps, EV_MELEE_SWIPE, 0);
    const std::int32_t melee_time = int_field(*hand, "meleeTime");
    const std::int32_t melee_delay = int_field(*hand, "meleeDelay");
    // Without a delay the hit goes out now and state 11 is the recovery. Otherwise state 10 waits,
    // and `step_state` sends the hit when the delay runs out.
    if (melee_delay == 0) {
        ws.weaponTime = std::max(melee_time, ws.weaponTime);
        add_event(ps, EV_FIRE_MELEE, 0);
        ws.weaponstate = 11;
    } else {
        ws.weaponTime = melee_time;
        ws.weaponDelay = melee_delay;
        ws.weaponstate = 10;
    }
}

// False when the whole step ends here.
bool update_rechamber(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup, bool delay_done) {
    const Entry hand = lookup.weapon(ws.weapon);
    // Concerns bolt-action weapons whose rechamber bit is set. `step_fire` sets that bit when a
    // shot starts, and it stays until the bolt is worked or a reload takes its place.
    if (!hand || !bool_field(*hand, "boltAction") || in(ws.weaponstate, 12, 22) ||
        !weapon_bit(ws.weaponrechamber, ws.weapon)) {
        return true;
    }
    const std::int32_t st = ws.weaponstate;
    if (delay_done && st == 4) {
        set_bit(ws.weaponrechamber, ws.weapon, false);
        add_event(ps, EV_EJECT_BRASS, 0);
        // The bolt has moved but the rechamber time isn't over. The step has to end here:
        // `delay_done` is still true, and `step_fire` would take it for the end of a fire delay
        // and shoot.
        if (ws.weaponTime != 0) return false;
        ws.weaponstate = 0;
        set_anim(ps, 0);
        return true;
    }
    if (!(ws.weaponTime == 0 || (ws.weaponDelay == 0 && st != 3 && st != 4 && st != 10 && st != 11))) return true;
    if (st == 0) {
        // Above three quarters of the way into the sight the sighted animation is used.
        set_anim(ps, ws.fWeaponPosFrac > 0.75f ? 7 : 4);
        ws.weaponstate = 4;
        const std::int32_t time = int_field(*hand, "rechamberTime");
        const std::int32_t bolt = int_field(*hand, "rechamberBoltTime");
        ws.weaponTime = time;
        // The bolt moment has to fall inside the rechamber time. With a time of 1000 a bolt time
        // of 400 is used as it is, while 0 or 1200 becomes 1, so the brass goes out on the next
        // step.
        ws.weaponDelay = (bolt != 0 && bolt < time) ? bolt : 1;
        add_event(ps, EV_RECHAMBER_WEAPON, 0);
    } else if (st == 4) {
        ws.weaponstate = 0;
        set_anim(ps, 0);
    }
    return true;
}

// Leaves both countdowns alone; a caller that may still have time on them must clear them itself.
void to_ready(Cod2PlayerState& ps, Cod2WeaponState& ws) {
    ws.weaponstate = 0;
    set_anim(ps, 0);
}

// Runs when the drop in state 2 is over. The command is read again here, so the weapon that comes
// up is the one wanted now, not the one wanted when the drop began.
void raise_new_weapon(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                      const Cod2WeaponLookup& lookup) {
    const std::int32_t commanded = ctx.cmd.weapon;
    const bool allowed = commanded < 128 && weapon_bit(ws.weapons, commanded) &&
                         (ps.pm_flags & PMF_LOWERED) == 0 && !mantling_with_weapon_down(ps);
    const std::int32_t next = allowed ? commanded : 0;
    // The player went back to the same weapon during the drop, or has to stay empty-handed; no
    // raise is needed.
    if (next == ws.weapon) {
        to_ready(ps, ws);
        return;
    }
    const Entry old = lookup.weapon(ws.weapon);
    const std::int32_t old_number = ws.weapon;
    ws.weapon = next;
    // An alternate mode of the same weapon is raised faster or slower by its own field, and loses
    // less aim: the spread goes up to at least 128 instead of the full 255. The test for 0 matters
    // because a weapon without an alternate has 0 there.
    const bool alt = next != 0 && old && old->alt_weapon == next;
    ws.weaponstate = 1;
    const Entry now = lookup.weapon(next);
    ws.weaponTime = int_or_zero(now, alt ? "altRaiseTime" : "raiseTime");
    if (alt) {
        ps.aimSpreadScale = std::max(ps.aimSpreadScale, 128.0f);
        set_anim(ps, 16);
        return;
    }
    // Coming from empty hands, the raise sound event and body animation are left out; the weapon
    // animation below still plays.
    if (old_number != 0) {
        add_event(ps, EV_RAISE_WEAPON, 0);
        play_weapon_anim_event_cod2(ps, ws, ctx, lookup, WeaponAnimEvent::Raise, false);
    }
    ps.aimSpreadScale = 255.0f;
    set_anim(ps, 10);
}

// Runs states 5 and 6, one reload cycle each. The end of the delay puts the rounds in, and the end
// of the time decides what follows; both can fall on the same step, so the rounds are added first
// and the decision sees the new clip.
void step_reloading(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup, bool delay_done) {
    const Entry hand = lookup.weapon(ws.weapon);
    if (!hand) {
        to_ready(ps, ws);
        return;
    }
    if (delay_done) add_reload_ammo_cod2(ps, ws, lookup);
    if (ws.weaponTime != 0) return;
    // A finished cycle also counts as working the bolt.
    set_bit(ws.weaponrechamber, ws.weapon, false);
    if (!bool_field(*hand, "segmentedReload")) {
        to_ready(ps, ws);
    } else if (ws.weaponstate == 6 || !can_reload_cod2(ws, lookup)) {
        finish_reload_cod2(ps, ws, lookup);
    } else {
        start_reload_cod2(ps, ws, lookup);
    }
}

// Runs states 7 and 8, the opening part of a segmented reload, and decides whether any loading
// cycle follows.
void step_reload_start(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup, bool delay_done) {
    const Entry hand = lookup.weapon(ws.weapon);
    if (!hand) {
        to_ready(ps, ws);
        return;
    }
    if (delay_done) add_reload_ammo_cod2(ps, ws, lookup);
    if (ws.weaponTime != 0) return;
    const std::int32_t clip = clip_of(ws, *hand);
    const std::int32_t size = int_field(*hand, "clipSize");
    // A cut-short reload ends here if the clip holds something to fire. With an empty clip it goes
    // on for one cycle, since `start_reload_cod2` turns 8 into 6.
    if ((ws.weaponstate == 8 && clip != 0) || ammo_of(ws, *hand) == 0 || clip >= size) {
        set_bit(ws.weaponrechamber, ws.weapon, false);
        finish_reload_cod2(ps, ws, lookup);
        return;
    }
    bool finish = false;
    if (bool_field(*hand, "noPartialReload")) {
        const std::int32_t add = int_field(*hand, "reloadAmmoAdd");
        // A weapon that takes whole blocks stops when the next block doesn't fit: size 10, block 5
        // and 6 loaded leave room for 4, so it finishes. Without a usable block size, any round in
        // the clip ends it.
        finish = (add != 0 && add < size) ? size - clip < add : clip != 0;
    }
    if (finish) {
        finish_reload_cod2(ps, ws, lookup);
    } else {
        start_reload_cod2(ps, ws, lookup);
    }
}

// Handles a weapon that can shoot. It is entered twice for a delayed shot: the first call starts
// the delay and returns, and the second, with `delay_done` set, fires. That second call has to
// work even if the trigger has been released by then.
void step_fire(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
               const Cod2WeaponLookup& lookup, bool delay_done) {
    if (ws.weapon == 0) return;
    if ((ctx.cmd.buttons & BUTTON_ATTACK) == 0 && !delay_done) {
        if (ws.weaponstate == 3) set_idle_if_not(ps);
        ws.weaponstate = 0;
        return;
    }
    const Entry hand = lookup.weapon(ws.weapon);
    if (!hand) return;
    const Cod2WeaponEntry& w = *hand;
    const bool grenade = enum_field(w, "weaponType") == WEAPON_TYPE_GRENADE;
    // The fire start is skipped at the end of its own delay: starting again
    // there would push the shot back by the delay every time it ran out, and
    // a weapon with a fire delay would never fire.
    if (!grenade && !delay_done) {
        const std::int32_t fire_delay = int_field(w, "fireDelay");
        const std::int32_t fire_time = int_field(w, "fireTime");
        ws.weaponDelay = fire_delay;
        ws.weaponTime = fire_time;
        if (bool_field(w, "adsFire")) {
            const std::int32_t t = int_field(w, "adsTransInTime");
            const float rate = 1.0f / (t != 0 ? static_cast<float>(t) : 300.0f);
            // An `adsFire` weapon shoots when it reaches the sight, so the delay is the rest of
            // the way in and replaces `fireDelay`. A quarter of the way in with 400 ms to the
            // sight gives 0.75 * 400 = 300 ms.
            ws.weaponDelay = round_to_i32((1.0f - ws.fWeaponPosFrac) * (1.0f / rate));
        }
        play_weapon_anim_event_cod2(ps, ws, ctx, lookup, WeaponAnimEvent::Fire, true);
        if (bool_field(w, "boltAction")) set_bit(ws.weaponrechamber, ws.weapon, true);
        // The reduced-kick time starts with the first shot of a burst; later shots find state 3
        // and leave it running. With a fire time of 100, 3 bullets and no delay it is 300 ms.
        if (ws.weaponstate != 3) {
            const std::int32_t bullets = int_field(
                w, ws.fWeaponPosFrac < 1.0f ? "hipGunKickReducedKickBullets" : "adsGunKickReducedKickBullets");
            ws.weaponRestrictKickTime = fire_time * bullets + fire_delay;
        }
    } else if (grenade && (ctx.cmd.buttons & BUTTON_ATTACK) != 0 && !delay_done) {
        if (clip_of(ws, w) != 0) {
            ws.grenadeTimeLeft = int_field(w, "fuseTime");
            set_anim(ps, 19);
            add_event(ps, EV_PULLBACK_WEAPON, 0);
        }
        ws.weaponDelay = int_field(w, "holdFireTime");
        ws.weaponTime = 0;
    }
    ws.weaponstate = 3;
    // A reference, so the checks for the last round and for an empty clip further down see the
    // count after the shot.
    std::int32_t& clip = clip_of(ws, w);
    if (clip > 0) {
        // The shot is still waiting for its delay; state 3 is already set for the call that fires
        // it.
        if (ws.weaponDelay != 0) return;
        if ((ps.eFlags & 0x300) == 0) --clip;
        if (grenade) ws.weaponTime = int_field(w, "fireTime");
        const bool last = clip == 0;
        // Gives 2 from the hip and 3 for the last round there, 5 in the sight and 6 for the last
        // round there.
        set_anim(ps, 2 + (last ? 1 : 0) + (ws.fWeaponPosFrac > 0.75f ? 3 : 0));
        add_event(ps, last ? EV_FIRE_WEAPON_LASTSHOT : EV_FIRE_WEAPON, 0);
        if (ws.fWeaponPosFrac == 1.0f) {
            // Firing fully sighted through an overlay reticle drops the breath flag, except for
            // weapons of the item class.
            const Entry sight = lookup.weapon(sight_weapon(ps, ws, lookup));
            if (sight && enum_field(*sight, "adsOverlayReticle") != 0 &&
                enum_field(*sight, "weaponClass") != WEAPON_CLASS_ITEM) {
                ps.pm_flags &= ~PMF_BREATH;
            }
        } else {
            // The added spread is given as a share of 255: 0.5 adds 127.5. The sum is capped at
            // 255.
            const double add = static_cast<double>(float_field(w, "hipSpreadFireAdd")) * 255.0 +
                               static_cast<double>(ps.aimSpreadScale);
            ps.aimSpreadScale = std::min(static_cast<float>(add), 255.0f);
        }
        // A clip-only weapon with nothing left is taken from the player's mask. Once the weapon is
        // free, `change_weapon` finds it no longer owned and puts it away.
        if (bool_field(w, "clipOnly") && clip == 0 && ammo_of(ws, w) == 0) {
            set_bit(ws.weapons, ws.weapon, false);
            add_event(ps, EV_NOAMMO, 0);
        }
        return;
    }
    // The clip is empty but there is a reserve. `begin_reload_cod2` accepts state 3, which was set
    // just above.
    if (ammo_of(ws, w) > 0) {
        begin_reload_cod2(ps, ws, ctx, lookup);
        return;
    }
    if (!grenade) add_event(ps, EV_NOAMMO, 0);
    // The fire start above may have set the rechamber bit although no round was fired, so it is
    // taken back.
    set_bit(ws.weaponrechamber, ws.weapon, false);
    set_idle_if_not(ps);
    // Spaces out further attempts while the trigger is held on an empty weapon.
    ws.weaponTime += 500;
}

// Moves the timed states on: 12, 13, 14, 15, 16 and back to 0 for a throw, and 17, 18, 19, 20 for
// raising the binoculars, then 21, 22 and 0 for lowering them. The button presses that start or
// turn round the binoculars are handled in `update_binoculars_cod2`.
void step_offhand_and_binoculars(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                                 const Cod2WeaponLookup& lookup) {
    const Entry off = lookup.weapon(ws.offhandWeapon);
    const Entry hand = lookup.weapon(ws.weapon);
    switch (ws.weaponstate) {
        case 12:
            begin_offhand_cod2(ps, ws, lookup);
            break;
        case 13:
            ws.weaponstate = 14;
            ws.weaponTime = 0;
            ws.weaponDelay = 0;
            ps.pm_flags |= PMF_OFFHAND;
            // The fuse starts once the grenade is ready in the hand; `update_cooked_grenade`
            // counts it down from the next step.
            ws.grenadeTimeLeft = int_or_zero(off, "fuseTime");
            break;
        case 14:
            // The grenade is held as long as a button is down in both this and the previous
            // command. The delay of 1 runs out on the next step and brings the state back here to
            // look again.
            if ((ctx.cmd.buttons & BUTTONS_OFFHAND) != 0 && (ctx.old_cmd.buttons & BUTTONS_OFFHAND) != 0) {
                ws.weaponDelay = 1;
                break;
            }
            ws.weaponstate = 15;
            ps.pm_flags |= PMF_OFFHAND;
            ws.weaponTime = int_or_zero(off, "fireTime");
            ws.weaponDelay = 0;
            add_event(ps, EV_USE_OFFHAND, ws.offhandWeapon);
            set_anim(ps, 2);
            // The round leaves the clip before the check below, so throwing the last one reports
            // the offhand as empty.
            if (off) --clip_of(ws, *off);
            play_weapon_anim_event_cod2(ps, ws, ctx, lookup, WeaponAnimEvent::Fire, true);
            if (off && ammo_of(ws, *off) + clip_of(ws, *off) == 0) add_event(ps, EV_EMPTY_OFFHAND, 0);
            break;
        case 15:
            // With a weapon to bring back, state 16 lasts its raise time; with empty hands a delay
            // of 1 takes it through on the next step.
            if (ws.weapon != 0) {
                ws.weaponTime = int_or_zero(hand, "quickRaiseTime");
                ws.weaponDelay = 0;
                set_anim(ps, 18);
            } else {
                ws.weaponTime = 0;
                ws.weaponDelay = 1;
            }
            ws.weaponstate = 16;
            // 0x810 is the offhand flag and bit 0x800.
            ps.pm_flags &= ~0x810;
            break;
        case 16:
            ps.pm_flags &= ~0x810;
            ws.weaponTime = 0;
            ws.weaponDelay = 0;
            to_ready(ps, ws);
            break;
        // State 17 was the wait for the hand weapon to leave its sight; now it can be put down.
        case 17:
            ws.weaponstate = 18;
            ws.weaponTime = int_or_zero(hand, "quickDropTime");
            ws.weaponDelay = 0;
            set_anim(ps, 17);
            break;
        case 18:
            ws.weaponstate = 19;
            ws.weaponTime = int_or_zero(lookup.weapon(find_binoculars_cod2(lookup)), "adsTransInTime");
            ws.weaponDelay = 0;
            // From here on `sight_weapon` and the body animations answer with the binoculars
            // instead of the hand weapon.
            ps.pm_flags |= PMF_BINOCULARS;
            add_event(ps, EV_BINOCULAR_ENTER, 0);
            set_anim(ps, 0);
            break;
        case 19:
            ws.weaponstate = 20;
            ws.weaponTime = 0;
            ws.weaponDelay = 0;
            break;
        case 21:
            ws.weaponstate = 22;
            ps.pm_flags &= ~PMF_BINOCULARS;
            add_event(ps, EV_BINOCULAR_EXIT, 0);
            if (ctx.cmd.weapon == 0) {
                ws.weaponTime = 0;
                ws.weaponDelay = 1;
            } else {
                ws.weaponTime = int_or_zero(hand, "quickRaiseTime");
                ws.weaponDelay = 0;
                set_anim(ps, 18);
            }
            break;
        case 22:
            exit_binoculars(ps, ws);
            ws.weaponTime = 0;
            ws.weaponDelay = 0;
            to_ready(ps, ws);
            break;
        default:  // 20: the binoculars stay up
            break;
    }
}

// Runs when both countdowns are at 0 or the delay ended on this step. The states are 0 ready, 1
// raising, 2 dropping, 3 firing, 4 rechambering, 5 to 9 reloading, 10 and 11 melee before and
// after the hit, 12 to 16 throwing an offhand weapon, and 17 to 22 the binoculars.
void step_state(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                const Cod2WeaponLookup& lookup, bool delay_done) {
    switch (ws.weaponstate) {
        case 1:
        case 9:
        case 11:
            to_ready(ps, ws);
            break;
        case 2:
            raise_new_weapon(ps, ws, ctx, lookup);
            break;
        case 5:
        case 6:
            step_reloading(ps, ws, lookup, delay_done);
            break;
        case 7:
        case 8:
            step_reload_start(ps, ws, lookup, delay_done);
            break;
        case 10: {
            const Entry hand = lookup.weapon(ws.weapon);
            // The recovery lasts for what is left of the melee time: 500 with a delay of 100 gives
            // at least 400. A longer time already running is kept.
            ws.weaponTime =
                std::max(int_or_zero(hand, "meleeTime") - int_or_zero(hand, "meleeDelay"), ws.weaponTime);
            add_event(ps, EV_FIRE_MELEE, 0);
            ws.weaponstate = 11;
            break;
        }
        case 0:
        case 3:
        case 4:
            step_fire(ps, ws, ctx, lookup, delay_done);
            break;
        default:
            if (in(ws.weaponstate, 12, 22)) step_offhand_and_binoculars(ps, ws, ctx, lookup);
            break;
    }
}

// Burns the fuse of a held offhand grenade that can be cooked; true means it went off in the hand
// and the rest of the step must not run. With 120 ms left and 50 ms steps it goes 70, 20 and then
// off on the third. The time left is then no longer positive, so it can't go off twice.
bool update_cooked_grenade(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                           const Cod2WeaponLookup& lookup) {
    if ((ps.pm_flags & PMF_OFFHAND) == 0 || ws.grenadeTimeLeft <= 0) return false;
    const Entry off = lookup.weapon(ws.offhandWeapon);
    if (!off || enum_field(*off, "weaponType") != WEAPON_TYPE_GRENADE || !bool_field(*off, "cookOffHold")) {
        return false;
    }
    ws.grenadeTimeLeft -= ctx.msec;
    if (ws.grenadeTimeLeft > 0) return false;
    --clip_of(ws, *off);
    add_event(ps, EV_GRENADE_SUICIDE, 0);
    return true;
}

}  // namespace

// Numbers outside 0..127 count as not owned, so values from a command can be passed in unchecked.
bool weapon_bit(const std::array<std::uint32_t, 4>& mask, std::int32_t weapon) {
    if (weapon < 0 || weapon >= 128) return false;
    return (mask[static_cast<std::size_t>(weapon >> 5)] & (1u << (weapon & 31))) != 0;
}

// Takes the first definition of the binocular type, or 0 if there is none. It doesn't look at what
// the player owns.
std::int32_t find_binoculars_cod2(const Cod2WeaponLookup& lookup) {
    const std::int32_t last = std::min(lookup.count(), 127);
    for (std::int32_t i = 1; i <= last; ++i) {
        const Entry w = lookup.weapon(i);
        if (w && enum_field(*w, "weaponType") == WEAPON_TYPE_BINOCULARS) return i;
    }
    return 0;
}

void play_weapon_anim_event_cod2(const Cod2PlayerState& ps, const Cod2WeaponState& ws,
                                 const Cod2WeaponStepContext& ctx, const Cod2WeaponLookup& lookup,
                                 WeaponAnimEvent event, bool force) {
    Cod2AnimContext* anim = ctx.anim_ctx;
    // Without an animation context the weapon logic runs just the same; the body animation alone
    // is left out.
    if (anim == nullptr) return;
    std::int32_t number = ws.weapon;
    if ((ps.pm_flags & PMF_BINOCULARS) != 0) {
        number = find_binoculars_cod2(lookup);
    } else if ((ps.pm_flags & PMF_OFFHAND) != 0) {
        number = ws.offhandWeapon;
    }
    const Entry w = lookup.weapon(number);
    // The two values are the event's arguments; what the movement set for
    // the rest of the command is kept.
    const std::int32_t saved_type = anim->anim_weapon;
    const std::int32_t saved_class = anim->anim_weapon_class;
    anim->anim_weapon = w ? enum_field(*w, "playerAnimType") : 0;
    anim->anim_weapon_class = w ? enum_field(*w, "weaponClass") : 0;
    // The cast carries the number over unchanged, so each value of `WeaponAnimEvent` has to equal
    // that of the matching `PlayerAnimEvent`.
    anim->play_anim_event(player_anim_event_name(static_cast<PlayerAnimEvent>(event)), force);
    anim->anim_weapon = saved_type;
    anim->anim_weapon_class = saved_class;
}

// Starts the drop. `new_weapon` isn't stored: it is checked for ownership and tells a switch to
// the alternate from an ordinary one, while `raise_new_weapon` takes the number from the command.
// A drop already running isn't started again.
void begin_weapon_change_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                              const Cod2WeaponLookup& lookup, std::int32_t new_weapon) {
    if ((new_weapon != 0 && !weapon_bit(ws.weapons, new_weapon)) || ws.weaponstate == 2) return;
    ws.weaponDelay = 0;
    const Entry hand = in(ws.weapon, 1, 127) && weapon_bit(ws.weapons, ws.weapon) ? lookup.weapon(ws.weapon)
                                                                                 : std::nullopt;
    // With no owned weapon in hand, or with a grenade whose fuse is burning, there is no drop time
    // or animation. With both countdowns at 0, state 2 can be left on this same step.
    if (!hand || ws.grenadeTimeLeft > 0) {
        ws.weaponTime = 0;
        ws.weaponstate = 2;
        ws.grenadeTimeLeft = 0;
        return;
    }
    // An empty clip-only weapon has nothing left in the hand to put away, so its event and
    // animation are skipped.
    const bool has_ammo = !bool_field(*hand, "clipOnly") || clip_of(ws, *hand) != 0;
    ws.grenadeTimeLeft = 0;
    // A weapon without an alternate names 0 there; putting it away is a
    // plain drop, not a switch to the alternate.
    if (new_weapon != 0 && new_weapon == hand->alt_weapon) {
        add_event(ps, EV_WEAPON_ALT, 0);
        set_anim(ps, 15);
        ws.weaponstate = 2;
        ws.weaponTime = int_field(*hand, "altDropTime");
        return;
    }
    if (has_ammo) {
        add_event(ps, EV_PUTAWAY_WEAPON, 0);
        set_anim(ps, 9);
    }
    // The mantle has its own body animation, which the drop must not replace.
    if ((ps.pm_flags & PMF_MANTLE) == 0) {
        play_weapon_anim_event_cod2(ps, ws, ctx, lookup, WeaponAnimEvent::Drop, false);
    }
    ws.weaponstate = 2;
    ws.weaponTime = int_field(*hand, "dropTime");
}

// True when the clip has room, there is a reserve, and a weapon that takes whole blocks has room
// for one. Size 10 and block 5 allow it with 5 loaded but not with 6; without a usable block size
// the clip has to be empty.
bool can_reload_cod2(const Cod2WeaponState& ws, const Cod2WeaponLookup& lookup) {
    const Entry hand = lookup.weapon(ws.weapon);
    if (!hand) return false;
    const std::int32_t clip = clip_of(ws, *hand);
    const std::int32_t size = int_field(*hand, "clipSize");
    if (clip >= size || ammo_of(ws, *hand) == 0) return false;
    if (!bool_field(*hand, "noPartialReload")) return true;
    const std::int32_t add = int_field(*hand, "reloadAmmoAdd");
    if (add != 0 && add < size) return size - clip >= add;
    return clip == 0;
}

// Starts a reload from ready, firing or rechambering. A segmented reload with a start time goes
// through state 7 first; others go straight to the loading cycle.
void begin_reload_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                       const Cod2WeaponLookup& lookup) {
    const std::int32_t st = ws.weaponstate;
    if (st != 0 && st != 3 && st != 4) return;
    const Entry hand = lookup.weapon(ws.weapon);
    if (!hand) return;
    const Cod2WeaponEntry& w = *hand;
    if (!bool_field(w, "clipOnly")) play_weapon_anim_event_cod2(ps, ws, ctx, lookup, WeaponAnimEvent::Reload, true);
    add_event(ps, EV_RESET_ADS, 0);
    const std::int32_t start_time = int_field(w, "reloadStartTime");
    if (!bool_field(w, "segmentedReload") || start_time == 0) {
        start_reload_cod2(ps, ws, lookup);
        return;
    }
    set_anim(ps, 13);
    ws.weaponTime = start_time;
    ws.weaponstate = 7;
    add_event(ps, EV_RELOAD_START, 0);
    const std::int32_t start_add = int_field(w, "reloadStartAddTime");
    const std::int32_t d = start_add != 0 ? std::min(start_time, start_add) : start_time;
    // With the bolt still to be worked, the first delay ends at the bolt, and
    // `add_reload_ammo_cod2` then sets the rest of the way to the rounds. The minimum of 1 matters
    // because a delay of 0 means none is running and would never end.
    if (bool_field(w, "boltAction") && weapon_bit(ws.weaponrechamber, ws.weapon)) {
        ws.weaponDelay = std::max(std::min(d, int_field(w, "rechamberBoltTime")), 1);
    } else if (start_add != 0) {
        ws.weaponDelay = d;
    }
}

namespace {

// Solely weapon type index 0 has a separate reload from empty.
bool empty_reload(Cod2WeaponState& ws, const Cod2WeaponEntry& w) {
    return enum_field(w, "weaponType") == 0 && clip_of(ws, w) == 0;
}

// The reload's time, limited by `reloadAddTime` when that is set and shorter.
std::int32_t reload_add_time(Cod2WeaponState& ws, const Cod2WeaponEntry& w) {
    const std::int32_t time = int_field(w, empty_reload(ws, w) ? "reloadEmptyTime" : "reloadTime");
    const std::int32_t add = int_field(w, "reloadAddTime");
    return (add != 0 && add < time) ? add : time;
}

}  // namespace

// Starts one loading cycle. In a segmented reload it is called again for each further cycle.
void start_reload_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup) {
    const Entry hand = lookup.weapon(ws.weapon);
    if (!hand) return;
    const Cod2WeaponEntry& w = *hand;
    const bool empty = empty_reload(ws, w);
    const std::int32_t a = reload_add_time(ws, w);
    set_anim(ps, empty ? 12 : 11);
    ws.weaponTime = int_field(w, empty ? "reloadEmptyTime" : "reloadTime");
    add_event(ps, empty ? EV_RELOAD_FROM_EMPTY : EV_RELOAD, 0);
    // Carries a request to stop over from the opening part: 8 becomes 6, so this cycle is the
    // last.
    ws.weaponstate = ws.weaponstate == 8 ? 6 : 5;
    if (bool_field(w, "boltAction") && weapon_bit(ws.weaponrechamber, ws.weapon)) {
        ws.weaponDelay = std::max(std::min(a, int_field(w, "rechamberBoltTime")), 1);
    } else if (a != 0) {
        ws.weaponDelay = a;
    }
}

// Called when the delay runs out in states 5 to 8. With the bolt pending that happens twice: first
// the brass comes out, and then the rounds go in.
void add_reload_ammo_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup) {
    const Entry hand = lookup.weapon(ws.weapon);
    if (!hand) return;
    const Cod2WeaponEntry& w = *hand;
    const bool starting = ws.weaponstate == 7 || ws.weaponstate == 8;
    const std::int32_t start_time = int_field(w, "reloadStartTime");
    const std::int32_t start_add_time = int_field(w, "reloadStartAddTime");
    if (bool_field(w, "boltAction") && weapon_bit(ws.weaponrechamber, ws.weapon)) {
        set_bit(ws.weaponrechamber, ws.weapon, false);
        add_event(ps, EV_EJECT_BRASS, 0);
        if (starting && start_add_time == 0) return;
        if (ws.weaponTime != 0) {
            std::int32_t f = starting ? std::min(start_time, start_add_time) : reload_add_time(ws, w);
            const std::int32_t bolt = int_field(w, "rechamberBoltTime");
            // Sets the rest of the delay after the bolt. With the rounds due at 1500 and the bolt
            // at 400, the first delay was 400 and this one is 1100. If the cycle's time is already
            // over there is nothing to wait for, and the rounds go in now.
            f = bolt < f ? f - bolt : f - 1;
            if (f > 0) {
                ws.weaponDelay = f;
                return;
            }
        }
    }
    const std::int32_t size = int_field(w, "clipSize");
    std::int32_t add = 0;
    bool limits = false;
    if (starting) {
        add = int_field(w, "reloadStartAdd");
        // Zero differs between the two cases: in the opening it means no rounds, while in a normal
        // cycle it means fill the clip.
        if (add == 0) return;
        limits = add < size;
    } else {
        add = int_field(w, "reloadAmmoAdd");
        limits = add != 0 && add < size;
    }
    std::int32_t& clip = clip_of(ws, w);
    std::int32_t& ammo = ammo_of(ws, w);
    // What moves is limited by the room and by the reserve: size 30 with 12 loaded and 10 in
    // reserve moves 10, and an add of 5 cuts that to 5. The total of clip and reserve stays the
    // same.
    std::int32_t n = std::min(size - clip, ammo);
    if (limits && add < n) n = add;
    ammo -= n;
    clip += n;
}

// Ends a segmented reload. State 9 plays the closing part if the weapon has a time for it, and
// `step_state` then makes it ready.
void finish_reload_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup) {
    const std::int32_t end_time = int_or_zero(lookup.weapon(ws.weapon), "reloadEndTime");
    if (end_time == 0) {
        to_ready(ps, ws);
        return;
    }
    ws.weaponstate = 9;
    set_anim(ps, 14);
    ws.weaponTime = end_time;
    add_event(ps, EV_RELOAD_END, 0);
}

// State 13 lasts until the grenade is ready to throw. The offhand flag is set already, so the
// sight and body animations use the offhand weapon from now on.
void begin_offhand_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponLookup& lookup) {
    ws.weaponstate = 13;
    ws.weaponTime = int_or_zero(lookup.weapon(ws.offhandWeapon), "holdFireTime");
    ws.weaponDelay = 0;
    ps.pm_flags |= PMF_OFFHAND;
    add_event(ps, EV_PREP_OFFHAND, ws.offhandWeapon);
    set_anim(ps, 19);
}

// Handles the binocular buttons: leaving, fire press and release, raising and lowering. It runs
// before the other request handlers, which return when they find states 17 to 22.
void update_binoculars_cod2(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                            const Cod2WeaponLookup& lookup) {
    const Cod2UserCmd& cmd = ctx.cmd;
    const Cod2UserCmd& old = ctx.old_cmd;
    const std::int32_t st = ws.weaponstate;
    const bool up = in(st, 17, 22);
    // Choosing another weapon or pressing a leaving button drops the binoculars at once, without
    // states 21 and 22.
    if (up && (cmd.weapon != old.weapon || cmd.second_index != old.second_index ||
               (cmd.buttons & BUTTONS_LEAVE_BINOCULARS) != 0)) {
        exit_binoculars(ps, ws);
        ws.weaponDelay = 0;
        ws.weaponstate = 0;
        set_anim(ps, 0);
        // When no delay ended on this step, the 1 makes `cod2_weapon_step` return before
        // `step_state`, so the press that put the binoculars away doesn't also fire on the same
        // command.
        ws.weaponTime = (cmd.buttons & BUTTON_ATTACK) != 0 ? 1 : 0;
        return;
    }
    if (!up) {
        if (st != 0) return;
        const Entry hand = lookup.weapon(ws.weapon);
        // They can't be raised from any way into a sight with an overlay reticle.
        if (ws.fWeaponPosFrac > 0.0f && hand && enum_field(*hand, "adsOverlayReticle") != 0) return;
    }
    if ((cmd.buttons & BUTTONS_LEAVE_BINOCULARS) != 0) return;
    // The XOR finds a change in either fire bit, so a held button sends no further events. As long
    // as one of the two is down after the change, it counts as fire.
    if (st == 20 && ((cmd.buttons ^ old.buttons) & BUTTONS_BINOCULAR_FIRE) != 0) {
        add_event(ps, (cmd.buttons & BUTTONS_BINOCULAR_FIRE) != 0 ? EV_BINOCULAR_FIRE : EV_BINOCULAR_RELEASE, 0);
    }
    // What follows acts on the press, not on holding, so one press raises or lowers once.
    if ((cmd.buttons & BUTTON_BINOCULARS) == 0 || (old.buttons & BUTTON_BINOCULARS) != 0) return;
    const Entry hand = lookup.weapon(ws.weapon);
    switch (st) {
        // The hand weapon is still on its way down, so the raise is turned round and it comes back
        // up.
        case 18:
            ws.weaponstate = 22;
            ps.pm_flags &= ~PMF_BINOCULARS;
            add_event(ps, EV_BINOCULAR_EXIT, 0);
            if (cmd.weapon != 0) {
                ws.weaponTime = int_or_zero(hand, "quickRaiseTime");
                ws.weaponDelay = 0;
                set_anim(ps, 18);
            } else {
                ws.weaponTime = 0;
                ws.weaponDelay = 1;
            }
            break;
        case 19:
        case 20:
            ws.weaponstate = 21;
            // The exit delay is added because `update_sight` holds a full sight for that long
            // before it starts down.
            ws.weaponTime = int_or_zero(lookup.weapon(find_binoculars_cod2(lookup)), "adsTransOutTime") +
                            ctx.ads_exit_delay;
            ws.weaponDelay = 0;
            add_event(ps, EV_BINOCULAR_DROP, 0);
            set_anim(ps, 0);
            break;
        case 0: {
            const std::int32_t binoculars = find_binoculars_cod2(lookup);
            if (binoculars == 0) break;
            // A sighted weapon has to leave its sight first, including its exit delay; state 17
            // waits for that, and the drop follows.
            if (cmd.weapon != 0 && (cmd.buttons & BUTTON_ADS) != 0) {
                add_event(ps, EV_RESET_ADS, 0);
                ps.pm_flags &= ~PMF_ADS;
                ws.weaponTime = 0;
                ws.weaponDelay = int_or_zero(hand, "adsTransOutTime") + ctx.ads_exit_delay;
                ws.weaponstate = 17;
            } else if (cmd.weapon != 0) {
                ws.weaponstate = 18;
                ws.weaponTime = int_or_zero(hand, "quickDropTime");
                ws.weaponDelay = 0;
                set_anim(ps, 17);
            } else {
                ws.weaponstate = 19;
                ws.weaponTime = int_or_zero(lookup.weapon(binoculars), "adsTransInTime");
                ws.weaponDelay = 0;
                ps.pm_flags |= PMF_BINOCULARS;
                add_event(ps, EV_BINOCULAR_ENTER, 0);
                set_anim(ps, 0);
            }
            break;
        }
        default:
            break;
    }
}

void cod2_weapon_step(Cod2PlayerState& ps, Cod2WeaponState& ws, const Cod2WeaponStepContext& ctx,
                      const Cod2WeaponLookup& lookup) {
    // The reset is used once. The binoculars' sight position is zeroed too, because their states
    // are left without passing through the exit.
    if (ps.weapon_reset) {
        ps.weapon_reset = false;
        if (in(ws.weaponstate, 17, 22)) ws.fWeaponPosFrac = 0.0f;
        ws.weaponTime = 0;
        ws.weaponDelay = 0;
        ws.weaponstate = 0;
        set_anim(ps, 0);
    }
    const bool turret = (ps.eFlags & 0x300) != 0;
    if (turret && (ps.pm_type == 0 || ps.pm_type == 6)) {
        stop_on_turret(ps, ws, 0x810);
        return;
    }
    // Returns before the countdowns, so they stand still while this flag is set.
    if ((ps.pm_flags & PMF_ATTACK_HELD) != 0) return;
    if (ps.pm_type >= 6) {
        ws.weapon = 0;
        return;
    }
    if (turret) {
        stop_on_turret(ps, ws, 0x1810);
        return;
    }
    update_sight(ps, ws, ctx, lookup);
    if (update_cooked_grenade(ps, ws, ctx, lookup)) return;
    if (ws.weaponRestrictKickTime > 0) ws.weaponRestrictKickTime = std::max(0, ws.weaponRestrictKickTime - ctx.msec);
    update_weapon_time(ps, ws, ctx, lookup);
    bool delay_done = false;
    // `delay_done` is true for the one step on which the delay runs out: 120 ms with 50 ms steps
    // goes 70, 20 and then done on the third. A delay of 0 was never running and doesn't set it.
    if (ws.weaponDelay != 0) {
        ws.weaponDelay -= ctx.msec;
        if (ws.weaponDelay <= 0) {
            ws.weaponDelay = 0;
            delay_done = true;
        }
    }
    // Each handler sees the state left by the one before, so the order sets who wins: the
    // binoculars, then a throw, a weapon change, a reload, a melee and last the bolt.
    update_binoculars_cod2(ps, ws, ctx, lookup);
    select_offhand(ps, ws, ctx, lookup);
    change_weapon(ps, ws, ctx, lookup);
    update_reload(ps, ws, ctx, lookup);
    update_melee(ps, ws, ctx, lookup, delay_done);
    if (!update_rechamber(ps, ws, lookup, delay_done)) return;
    const bool prone_moving =
        (ps.pm_flags & PMF_PRONE) != 0 && (ctx.cmd.forward_move != 0 || ctx.cmd.right_move != 0);
    // Crawling and melee give the widest spread for as long as they last.
    if (prone_moving || ws.weaponstate == 10 || ws.weaponstate == 11) ps.aimSpreadScale = 255.0f;
    // While a countdown runs the state waits. The step on which the delay ends passes even with
    // `weaponTime` left, which is how a shot or the rounds of a reload fall in the middle of their
    // time.
    if (!delay_done && (ws.weaponDelay != 0 || ws.weaponTime != 0)) return;
    step_state(ps, ws, ctx, lookup, delay_done);
}

}  // namespace brov::game::cod2
