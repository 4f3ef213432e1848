/*
 * Moves a CoD4 weapon on when the timers of its state run out. run_weapon_expiry picks a handler
 * by `weaponstate`, and the handler writes the next state with its timers, flags, events and
 * animation into the player state, the one place the steps share. The paths are 12, 13, 14, 0 for
 * the knife, 15, 16, 18 and 17, 19, 20, 0 for an offhand grenade, and 22, 23. Handlers use
 * `context.ps` unchecked, because run_weapon_expiry rejects a null one before it calls them.
 */
#include "game/cod4/weapon_expiry.h"

#include "base/internal_error.h"
#include "game/cod4/pmove_weapon.h"

namespace brov::game::cod4 {

namespace {

// A bit of `pm_flags`, not to be confused with the equal value of the `weapAnim` toggle. done and
// state_19 clear it.
constexpr std::int32_t PMF_WEAPON_LOCK = 0x200;
constexpr std::int32_t WEAPF_OFFHAND = 0x2;
// The highest valid index, not a count, so the range checks below use <=.
constexpr std::size_t MAX_AMMO_INDEX = AMMO_SLOTS - 1;
constexpr std::size_t MAX_CLIP_INDEX = CLIP_SLOTS - 1;

// A missing lookup and an unknown number both give nullptr, so callers need one check.
const WeaponRecordCod4* record_of(const WeaponStepContextCod4& c, std::int32_t number) {
    return c.lookup != nullptr ? c.lookup->weapon(number) : nullptr;
}

// Anim 0 restarted: flipping the toggle makes the client restart it even
// when the number is already 0. The animation writes reach the client only
// for live player types.
void back_to_idle(PlayerStateCod4& ps) {
    // An anim of 5 with the toggle clear becomes 0x200; 0x205 becomes 0.
    if (ps.pm_type <= 6) ps.weapAnim = ~ps.weapAnim & WEAP_ANIM_TOGGLE_COD4;
}

void set_anim(PlayerStateCod4& ps, std::int32_t n) { set_weapon_anim_cod4(ps, n); }
void lock_when_bit_1(PlayerStateCod4& ps) { weapon_prone_mark_cod4(ps); }

// Ends states 14, 20 and 24, and state 13 without a knife. Unlike reset_weapon_state_cod4 it also
// clears both timers, the offhand flag and the lock.
void done(PlayerStateCod4& ps) {
    ps.weapFlags &= ~WEAPF_OFFHAND;
    ps.pm_flags &= ~PMF_WEAPON_LOCK;
    ps.weaponTime = 0;
    ps.weaponDelay = 0;
    ps.weaponstate = 0;
    back_to_idle(ps);
}

void state_12(WeaponStepContextCod4& c) {
    PlayerStateCod4& ps = *c.ps;
    ps.weaponstate = 13;
    ps.events.push(31, 0);
    lock_when_bit_1(ps);
}

void state_13(WeaponStepContextCod4& c) {
    PlayerStateCod4& ps = *c.ps;
    const WeaponRecordCod4* r = record_of(c, ps.weapon);
    // Without a record or a knife model there is nothing to raise, so the sequence ends in state 0
    // instead of 14.
    if (r == nullptr || !r->knifeModel) {
        done(ps);
        return;
    }
    ps.weaponstate = 14;
    ps.weaponTime = r->quickRaiseTime;
    ps.weaponDelay = 0;
    set_anim(ps, 20);
    lock_when_bit_1(ps);
}

void state_done(WeaponStepContextCod4& c) { done(*c.ps); }

void state_15(WeaponStepContextCod4& c) {
    PlayerStateCod4& ps = *c.ps;
    const WeaponRecordCod4* r = record_of(c, ps.offHandIndex);
    ps.weaponstate = 16;
    ps.weapFlags |= WEAPF_OFFHAND;
    ps.weaponTime = r != nullptr ? r->holdFireTime : 0;
    ps.weaponDelay = 0;
    std::int32_t anim = 18;
    // ENTITY_NUM_NONE means the player's own grenade: event 32 and anim 26. A grenade being thrown
    // back sends no event and keeps anim 18.
    if (ps.throwBackGrenadeOwner == world::ENTITY_NUM_NONE) {
        ps.events.push(32, ps.offHandIndex);
        anim = 26;
    }
    set_anim(ps, anim);
    lock_when_bit_1(ps);
}

void state_16(WeaponStepContextCod4& c) {
    PlayerStateCod4& ps = *c.ps;
    ps.weapFlags |= WEAPF_OFFHAND;
    ps.weaponstate = 18;
    ps.weaponTime = 0;
    ps.weaponDelay = 0;
    // A grenade being thrown back keeps the fuse time it has left; only the player's own starts
    // with the full fuse.
    if (ps.throwBackGrenadeOwner == world::ENTITY_NUM_NONE) {
        const WeaponRecordCod4* r = record_of(c, ps.offHandIndex);
        ps.grenadeTimeLeft = r != nullptr ? r->fuseTime : 0;
    }
}

// Takes one grenade of the record's reserve when it has ammunition in its
// reserve or its clip; the clip itself is never drawn from.
bool take_grenade(PlayerStateCod4& ps, const WeaponRecordCod4& r) {
    const bool has_reserve_slot = r.ammo_index <= MAX_AMMO_INDEX;
    // The sum is taken in 64 bits, so two large counts cannot overflow. An index out of range
    // counts as 0.
    const std::int64_t reserve = has_reserve_slot ? ps.ammo[r.ammo_index] : 0;
    const std::int64_t total = r.clip_index <= MAX_CLIP_INDEX ? reserve + ps.ammoclip[r.clip_index] : reserve;
    if (total <= 0) return false;
    if (has_reserve_slot) {
        std::int32_t& count = ps.ammo[r.ammo_index];
        // A reserve of -1 with a clip of 2 totals 1 and passes; the reserve is then raised to 0,
        // not lowered to -2.
        count = count > 0 ? count - 1 : 0;
    }
    return true;
}

void state_17(WeaponStepContextCod4& c) {
    PlayerStateCod4& ps = *c.ps;
    ps.weapFlags |= WEAPF_OFFHAND;
    ps.weaponstate = 19;
    ps.events.push(33, ps.offHandIndex);
    // Event 33 is already out for both kinds of grenade; one thrown back costs no ammunition.
    if (ps.throwBackGrenadeOwner != world::ENTITY_NUM_NONE) return;
    const WeaponRecordCod4* r = record_of(c, ps.offHandIndex);
    if (r == nullptr || !take_grenade(ps, *r)) ps.events.push(13, 0);
}

void state_19(WeaponStepContextCod4& c) {
    PlayerStateCod4& ps = *c.ps;
    ps.weaponstate = 20;
    ps.weapFlags &= ~WEAPF_OFFHAND;
    // The held weapon, not the offhand one, is raised again, so its record gives the time.
    if (const WeaponRecordCod4* r = record_of(c, ps.weapon)) {
        ps.weaponTime = r->quickRaiseTime;
        ps.weaponDelay = 0;
        set_anim(ps, 20);
    } else {
        ps.weaponTime = 0;
        ps.weaponDelay = 1;
    }
    // Cleared only now, since states 15 to 17 read the owner; the next grenade counts as the
    // player's own.
    ps.throwBackGrenadeOwner = world::ENTITY_NUM_NONE;
    ps.throwBackGrenadeTimeLeft = 0;
    ps.pm_flags &= ~PMF_WEAPON_LOCK;
}

void state_22(WeaponStepContextCod4& c) {
    PlayerStateCod4& ps = *c.ps;
    ps.weaponstate = 23;
    ps.weaponTime = 0;
    ps.weaponDelay = 0;
    set_anim(ps, 24);
}

// The weapon step's handlers need the move; a context without one runs
// nothing of them.
void state_fire(WeaponStepContextCod4& c) {
    if (c.pm != nullptr) pm_weapon_fire_cod4(*c.pm, c.delay_end);
}
void state_drop(WeaponStepContextCod4& c) {
    if (c.pm != nullptr) pm_begin_weapon_change_cod4(*c.pm, false);
}
void state_quick_drop(WeaponStepContextCod4& c) {
    if (c.pm != nullptr) pm_begin_weapon_change_cod4(*c.pm, true);
}
void state_offhand_ready(WeaponStepContextCod4& c) {
    if (c.pm != nullptr) pm_weapon_offhand_ready_cod4(*c.pm, c.delay_end);
}

constexpr std::array<WeaponExpiryHandler, WEAPON_EXPIRY_SLOTS> make_table() {
    // Value-initialised, so slots not set below (7 to 10, 21, 23) stay nullptr.
    std::array<WeaponExpiryHandler, WEAPON_EXPIRY_SLOTS> t{};
    t[0] = state_fire;
    t[1] = reset_weapon_state_cod4;
    t[2] = reset_weapon_state_cod4;
    t[3] = state_drop;
    t[4] = state_quick_drop;
    t[5] = state_fire;
    t[6] = state_fire;
    t[11] = reset_weapon_state_cod4;
    t[12] = state_12;
    t[13] = state_13;
    t[14] = state_done;
    t[15] = state_15;
    t[16] = state_16;
    t[17] = state_17;
    t[18] = state_offhand_ready;
    t[19] = state_19;
    t[20] = state_done;
    t[22] = state_22;
    t[24] = state_done;
    return t;
}

}  // namespace

void reset_weapon_state_cod4(WeaponStepContextCod4& context) {
    context.ps->weaponstate = 0;
    back_to_idle(*context.ps);
}

namespace {
constexpr std::array<WeaponExpiryHandler, WEAPON_EXPIRY_SLOTS> TABLE = make_table();
}  // namespace

const std::array<WeaponExpiryHandler, WEAPON_EXPIRY_SLOTS>& weapon_expiry_table() { return TABLE; }

bool run_weapon_expiry(WeaponStepContextCod4& context) {
    if (context.ps == nullptr) internal_error("a CoD4 weapon expiry without a player");
    const std::int32_t state = context.ps->weaponstate;
    if (state < 0 || static_cast<std::size_t>(state) >= WEAPON_EXPIRY_SLOTS) return false;
    // Tested before the table, whose slots 7 to 10 are empty.
    if (state >= 7 && state <= 10) {
        if (context.pm == nullptr) return false;
        pm_weapon_reload_cod4(*context.pm, context.delay_end);
        return true;
    }
    const WeaponExpiryHandler handler = TABLE[static_cast<std::size_t>(state)];
    if (handler == nullptr) return false;
    handler(context);
    return true;
}

}  // namespace brov::game::cod4
