/*
 * Runs one user command against a player state. `pmove_cod2` settles the aim and firing flags,
 * moves the player, then steps the weapon; `pmove_from_entity_cod2` does the movement alone. Both
 * go through `pmove_single_cod2`, which cuts the command's time into steps, and `pmove_step`
 * filters the input, updates the view and picks a kind of move by `pm_type`. The steps of one
 * command share a `Cod2PmoveContext`, so input zeroed or trace bits dropped in one step carry into
 * the next, while `Cod2PmoveLocals` starts anew each step.
 */
#include "game/cod2/pmove.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "base/internal_error.h"
#include "game/cod2/player_anim.h"
#include "game/cod2/pmove_steps.h"
#include "game/cod2/pmove_weapon.h"
#include "game/cod2/mantle.h"
#include "game/cod2/view_axis.h"
#include "game/movement/aim_spread.h"
#include "game/movement/move_arith.h"
#include "math/unit_vec.h"
#include "math/x87.h"

namespace brov::game::cod2 {

using detail::f32;
using detail::f64;
using math::Vec3;

// An entry that comes back has a non-null `def`, which the callers here dereference without a
// check. Negative indices, empty slots and entries without a definition all give none.
std::optional<Cod2WeaponEntry> Cod2WeaponList::weapon(std::int32_t index) const {
    if (index <= 0 || index >= count()) return std::nullopt;
    const auto& e = entries[static_cast<std::size_t>(index)];
    if (!e || e->def == nullptr) return std::nullopt;
    return e;
}

namespace detail {

// Finds a field's row through a per-thread cache of 256 slots, keyed by the address of the name's
// characters. Names at 0x1000 and 0x1400 both fall in slot 0 and evict each other, which costs a
// fresh lookup but cannot give a wrong row.
std::optional<std::size_t> weapon_field_row(std::string_view name) {
    struct Kept {
        const char* data = nullptr;
        std::size_t row = 0;
    };
    thread_local std::array<Kept, 256> kept{};
    Kept& k = kept[(reinterpret_cast<std::uintptr_t>(name.data()) >> 2) % kept.size()];
    const std::span<const brov::cod2::WeaponField> fields = brov::cod2::weapon_fields_cod2();
    // The same address can later hold other text, or be viewed with another length, so the name is
    // compared as well as the pointer.
    if (k.data == name.data() && k.row < fields.size() && fields[k.row].name == name) return k.row;
    const std::optional<std::size_t> row = brov::cod2::weapon_field_index(name);
    // Only a row found by the exact name is kept: the check above then
    // gives what the lookup would.
    if (row && *row < fields.size() && fields[*row].name == name) k = Kept{name.data(), *row};
    return row;
}

// Takes out the part of `v` along the normal `n`, and slightly more when moving into the plane or
// slightly less when moving away. With `v` = (0, 0, -100) and `n` = (0, 0, 1), `d` is -100,
// `backoff` is -100.1 and the new z is about 0.1, so the result points just off the surface either
// way.
Vec3 clip_velocity(const Vec3& v, const Vec3& n) {
    const float d = f32(dot_d(v, n));
    const float backoff = f32(f64(d) - f64(std::fabs(d)) * f64(0.001f));
    const double nb = -f64(backoff);
    return {f32(f64(v[0]) + f64(n[0]) * nb), f32(f64(v[1]) + f64(n[1]) * nb), f32(f64(v[2]) + f64(n[2]) * nb)};
}

std::int32_t angle_to_short(float degrees) {
    return movement::detail::degrees_to_units(f64(degrees)) & 0xFFFF;
}

// The trip through 16 bits does the wrapping, and also rounds the angle to the nearest step a
// short can hold. 270 comes back as -90, while exactly 180 stays 180.
float angle_normalize_180(float degrees) {
    const float a = short_to_angle(angle_to_short(degrees));
    return a > 180.0f ? a - 360.0f : a;
}

float angle_normalize_360(float degrees) { return movement::detail::normalise_360(degrees); }

// The events form a ring of four, indexed by the low two bits of the sequence: at sequence 5 the
// event goes to slot 1 and the sequence becomes 6. A fifth event overwrites the oldest. The
// unsigned addition lets the sequence wrap without signed overflow.
void add_event(Cod2PlayerState& ps, std::int32_t event, std::int32_t parm) {
    const auto slot = static_cast<std::size_t>(ps.eventSequence & 3);
    ps.events[slot] = event;
    ps.eventParms[slot] = parm;
    ps.eventSequence = static_cast<std::int32_t>(static_cast<std::uint32_t>(ps.eventSequence) + 1u);
}

void add_touch(Cod2PmoveContext& pm, std::int32_t entity) {
    if (!pm.touch_ents) pm.touch_ents.emplace();
    world::add_touch_entity(*pm.touch_ents, static_cast<std::uint32_t>(entity));
}

// Traces for the move and deals with starting inside another entity: that entity counts as
// touched, and the trace is repeated without bodies so that two overlapping players do not hold
// each other fast. The repeated trace can still start solid in something else.
world::MoveTraceCod2 move_trace(Cod2PmoveContext& pm, const Vec3& start, const Vec3& end, const Vec3& mins,
                                const Vec3& maxs, std::uint32_t mask) {
    world::MoveTraceCod2 t = world::pm_trace_cod2(pm.trace_ctx, start, end, mins, maxs, mask);
    // A body is always an entity; the world (1022) is never one.
    if (t.startsolid && t.hit_entity && t.entity_num != world::ENTITY_NUM_WORLD) {
        add_touch(pm, static_cast<std::int32_t>(t.entity_num));
        // Dropped from the context, not just from this trace, so later traces that take their mask
        // from it ignore bodies for the rest of the command. `mask` is a separate copy and needs
        // the same bit removed below.
        pm.tracemask &= ~CONTENTS_BODY_COD2;
        t = world::pm_trace_cod2(pm.trace_ctx, start, end, mins, maxs, mask & ~CONTENTS_BODY_COD2);
    }
    return t;
}

// The axes are a snapshot of the view angles, so this has to follow any change to them within a
// step.
void update_axes(const Cod2PlayerState& ps, Cod2PmoveLocals& pml) {
    const math::Axis axis = view_axis_cod2(ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]);
    pml.forward = axis[0];
    pml.right = axis[1];
    pml.up = axis[2];
}

// Works flag 0x100 out afresh: it needs the aim flag 0x40, no prone flag 0x1, button 0x1000 held
// and a weapon state outside 5 to 9. The buttons are those the step has already masked, so a
// frozen player loses the flag.
void update_aim_slowdown(Cod2PmoveContext& pm) {
    Cod2PlayerState& ps = *pm.ps;
    ps.pm_flags &= ~0x100;
    if ((ps.pm_flags & 0x40) != 0 && (ps.pm_flags & 0x1) == 0 && (pm.cmd.buttons & 0x1000u) != 0 &&
        (ps.weaponstate < 5 || ps.weaponstate > 9)) {
        ps.pm_flags |= 0x100;
    }
}

// `pm_time` times three flags together. In a 50 ms step a value of 80 drops to 30 and the flags
// stay; a value of 30 becomes 0 and clears them. When it is already 0 the flags are not touched.
// The two animation timers stop at 0.
void drop_timers(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    if (ps.pm_time != 0) {
        if (static_cast<std::int64_t>(ps.pm_time) <= pml.msec) {
            ps.pm_time = 0;
            ps.pm_flags &= ~(0x80000 | 0x400 | 0x200);
        } else {
            ps.pm_time -= pml.msec;
        }
    }
    ps.legsTimer = std::max(0, ps.legsTimer - pml.msec);
    ps.torsoTimer = std::max(0, ps.torsoTimer - pml.msec);
}

}  // namespace detail

namespace {

bool is_moving(const Cod2UserCmd& c) { return c.forward_move != 0 || c.right_move != 0; }

// The weapon the aim flag and the animation read: with the class-3 bit the
// first class-3 weapon, else the offhand one while it is selected for
// aiming, else the current one.
std::optional<Cod2WeaponEntry> pick_weapon(const Cod2PlayerState& ps, const Cod2WeaponState& ws,
                                           const Cod2WeaponLookup& lookup) {
    if ((ps.pm_flags & 0x20000) != 0) {
        // The bound is inclusive, so the scan may ask for the index equal to `count()`; the lookup
        // answers none for an unknown index.
        const std::int32_t last = std::min(lookup.count(), 127);
        for (std::int32_t i = 1; i <= last; ++i) {
            const auto w = lookup.weapon(i);
            if (w && detail::weapon_enum_value(*w->def, "weaponClass").value_or(-1) == 3) return w;
        }
        // With no class-3 weapon the answer is whatever index 0 gives, which for `Cod2WeaponList`
        // is none, rather than the weapon in hand.
        return lookup.weapon(0);
    }
    return lookup.weapon((ps.pm_flags & 0x10) != 0 ? ws.offhandWeapon : ws.weapon);
}

float weapon_float(const Cod2WeaponEntry& w, std::string_view field) {
    return detail::weapon_value<float>(*w.def, field).value_or(0.0f);
}

// Works the aim flag 0x40 out afresh from the button, the weapon and its state. It must run before
// the movement, because `prone_input_check` and `update_aim_slowdown` read the flag.
void update_aim_flag(Cod2PlayerState& ps, const Cod2WeaponState& ws, const Cod2UserCmd& cmd,
                     const Cod2UserCmd& old_cmd, const Cod2WeaponLookup& lookup) {
    ps.pm_flags &= ~0x40;
    if (ps.pm_type > 1) return;
    const auto w = pick_weapon(ps, ws, lookup);
    const std::int32_t st = ws.weaponstate;
    if (!w || (st >= 12 && st <= 16) ||
        !detail::weapon_value<bool>(*w->def, "aimDownSight").value_or(false) || st == 1 || st == 2 ||
        st == 10 || st == 11 || (cmd.buttons & 0x1000u) == 0) {
        return;
    }
    // Standing or crouched, holding the button is enough. Prone, a player who already held the
    // button and is moving does not aim; a fresh press or lying still does. Flag 0x800 then makes
    // `pmove_step` drop the movement input while the view-height target is 11.
    if ((ps.pm_flags & 0x1) == 0) {
        ps.pm_flags |= 0x40;
    } else if (!((old_cmd.buttons & 0x1000u) != 0 && is_moving(cmd))) {
        ps.pm_flags |= 0x40 | 0x800;
    }
}

// Settles the spread once for the whole command, not once per step. It runs before the movement,
// so ground, stance and velocity are those the previous command left.
void update_aim_spread(Cod2PlayerState& ps, const Cod2WeaponState& ws, const Cod2UserCmd& cmd,
                       const Cod2UserCmd& old_cmd, const Cod2WeaponLookup& lookup, std::int32_t msec) {
    const auto w = lookup.weapon(ws.weapon);
    std::optional<game::movement::HipSpreadRates> rates;
    if (w) {
        rates = game::movement::HipSpreadRates{weapon_float(*w, "hipSpreadDecayRate"),
                                               weapon_float(*w, "hipSpreadProneDecay"),
                                               weapon_float(*w, "hipSpreadDuckedDecay"),
                                               weapon_float(*w, "hipSpreadTurnAdd"),
                                               weapon_float(*w, "hipSpreadMoveAdd")};
    }
    game::movement::AimSpreadMove move;
    move.msec = msec;
    move.on_ground = ps.groundEntityNum != world::ENTITY_NUM_NONE || ps.pm_type == 1;
    move.prone = (ps.eFlags & 0x8) != 0;
    move.ducked = (ps.eFlags & 0x4) != 0;
    move.fully_aimed = ws.fWeaponPosFrac == 1.0f;
    move.moving = is_moving(cmd);
    move.pitch = cmd.angles[0];
    move.old_pitch = old_cmd.angles[0];
    move.yaw = cmd.angles[1];
    move.old_yaw = old_cmd.angles[1];
    move.velocity = {ps.velocity[0], ps.velocity[1], ps.velocity[2]};
    // A null pointer tells the callee that there is no weapon and so no rates. The pointer refers
    // to a local and is good for this call only.
    ps.aimSpreadScale = game::movement::settle_aim_spread(ps.aimSpreadScale, rates ? &*rates : nullptr, move);
}

bool is_locked(const Cod2PlayerState& ps) { return (ps.eFlags & 0x300) != 0; }

void foliage_sound(Cod2PmoveContext& pm) {
    Cod2PlayerState& ps = *pm.ps;
    const std::int64_t now = pm.cmd.server_time;
    if (pm.xyspeed >= 40.0f) {
        const float q = f32(f64(pm.xyspeed - 40.0f) / 140.0);
        const float m = std::min(q, 1.0f);
        // The gap between sounds shrinks with speed: 1500 ms at 40 units per second, 1000 ms at
        // 110, and 500 ms from 180 up.
        const std::int64_t interval = static_cast<std::int64_t>(1500.0 - 1000.0 * f64(m));
        if (static_cast<std::int64_t>(ps.foliageSoundTime) + interval < now) {
            const Vec3 mins{0.75f * pm.mins[0], 0.75f * pm.mins[1], 0.75f * pm.mins[2]};
            const Vec3 maxs{0.75f * pm.maxs[0], 0.75f * pm.maxs[1], 0.9f * pm.maxs[2]};
            // Start and end are the same point, so this is an overlap test with a shrunken box,
            // and only `startsolid` matters. It bypasses `move_trace`, so foliage is never
            // recorded as touched.
            const world::MoveTraceCod2 t = world::pm_trace_cod2(pm.trace_ctx, ps.origin, ps.origin, mins, maxs, 2);
            if (t.startsolid) {
                detail::add_event(ps, EV_FOLIAGE_SOUND, 0);
                ps.foliageSoundTime = pm.cmd.server_time;
            }
        }
    } else if (now - ps.foliageSoundTime > 500) {
        // After more than 500 ms without a sound, a slow player's timer is cleared, so the next
        // run through foliage need not wait out the old interval. A shorter dip in speed keeps it.
        ps.foliageSoundTime = 0;
    }
}

// Eases the smoothed horizontal velocity towards the real one. A player pushing against a wall may
// keep a high velocity while hardly moving, so the distance covered is used when it shows less
// than half the stored speed.
void smooth_velocity(Cod2PmoveContext& pm, const Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    float vx = ps.velocity[0];
    float vy = ps.velocity[1];
    const Vec3 moved = math::sub(ps.origin, pml.previous_origin);
    const double ft = f64(pml.frametime);
    const float moved_sq = f32(detail::dot_d(moved, moved) / (ft * ft));
    const float speed_sq = f32(detail::dot_d(ps.velocity, ps.velocity));
    // The squares are compared, hence the quarter. At a stored speed of 200, covering ground at 90
    // gives 8100 < 10000 and the measured speed is taken; at 120, 14400 keeps the stored one.
    if (f64(moved_sq) < f64(speed_sq) * 0.25) {
        // `msec` is at least 1, so this never divides by zero.
        const float inv = 1.0f / pml.frametime;
        vx = moved[0] * inv;
        vy = moved[1] * inv;
    }
    // The step's length in seconds is the share of the gap closed: a 50 ms step closes 5% of it.
    const float factor = std::min(pml.frametime, 1.0f);
    ps.smoothed_velocity[0] = ps.smoothed_velocity[0] + (vx - ps.smoothed_velocity[0]) * factor;
    ps.smoothed_velocity[1] = ps.smoothed_velocity[1] + (vy - ps.smoothed_velocity[1]) * factor;
}

// The mantle sees the move through this: its traces go through the move's
// trace context (and so its tape), its animation calls to the player's
// animation when the move has one.
class MantleHostCod2 final : public MoveHostCod2 {
public:
    explicit MantleHostCod2(Cod2PmoveContext& pm) : pm_(pm) {}

    world::MoveTraceCod2 trace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                               std::uint32_t mask) override {
        // Goes past `move_trace` on purpose of the mantle's own probing: a probe that starts
        // inside a body neither records a touch nor changes the move's trace mask.
        return world::pm_trace_cod2(pm_.trace_ctx, start, end, mins, maxs, mask);
    }
    void select_combat_move_anim_cod2(std::int32_t movement_type) override {
        if (pm_.anim_ctx != nullptr) {
            cod2::select_combat_move_anim_cod2(*pm_.ps, pm_.cmd.buttons, *pm_.anim_ctx, movement_type);
        }
    }
    void play_anim_script_event_cod2(std::int32_t event, std::int32_t arg1, std::int32_t arg2) override {
        cod2::play_anim_script_event_cod2(pm_, static_cast<PlayerAnimEvent>(event), arg1 != 0, arg2 != 0);
    }

private:
    Cod2PmoveContext& pm_;
};

PlayerStateCod2 mantle_state_in(const Cod2PlayerState& ps) {
    PlayerStateCod2 m;
    m.mantle.yaw = ps.mantleState.yaw;
    m.mantle.timer = ps.mantleState.timer;
    m.mantle.transIndex = ps.mantleState.transIndex;
    m.mantle.flags = static_cast<std::uint32_t>(ps.mantleState.flags);
    m.pm_type = ps.pm_type;
    m.pm_flags = ps.pm_flags;
    m.eFlags = ps.eFlags;
    m.weaponstate = ps.weaponstate;
    m.origin = ps.origin;
    m.velocity = ps.velocity;
    m.mins = ps.mins;
    m.maxs = ps.maxs;
    m.events.events = ps.events;
    m.events.eventParms = ps.eventParms;
    m.events.eventSequence = ps.eventSequence;
    return m;
}

// Copies back less than `mantle_state_in` took: `pm_type`, `weaponstate` and the bounds are input
// only, and a change to them in the mantle's state is lost. The event ring returns with its
// sequence, so events the mantle added keep their numbers.
void mantle_state_out(const PlayerStateCod2& m, Cod2PlayerState& ps) {
    ps.mantleState.yaw = m.mantle.yaw;
    ps.mantleState.timer = m.mantle.timer;
    ps.mantleState.transIndex = m.mantle.transIndex;
    ps.mantleState.flags = static_cast<std::int32_t>(m.mantle.flags);
    ps.pm_flags = m.pm_flags;
    ps.eFlags = m.eFlags;
    ps.origin = m.origin;
    ps.velocity = m.velocity;
    ps.events = m.events.events;
    ps.eventParms = m.events.eventParms;
    ps.eventSequence = m.events.eventSequence;
}

// The detector looks along the commanded horizontal direction; a running
// mantle then advances. True when the mantle advanced, which is the whole
// move of this step.
bool mantle_step(Cod2PmoveContext& pm, const Cod2PmoveLocals& pml) {
    if (!pm.settings.mantle_anims) return false;
    Cod2PlayerState& ps = *pm.ps;
    MantleHostCod2 host(pm);
    PlayerStateCod2 state = mantle_state_in(ps);
    PmoveCod2 mpm;
    mpm.mantle_switch = 1;
    mpm.mantle_anims = pm.settings.mantle_anims.get();
    mpm.ps = &state;
    mpm.probe_half_width = pm.settings.mantle_check_radius;
    mpm.probe_distance = pm.settings.mantle_check_range;
    mpm.max_wall_angle = pm.settings.mantle_check_angle;
    mpm.buttons = pm.cmd.buttons;
    mpm.clip_mask = pm.tracemask;
    mpm.duration_ms = pml.msec;
    mpm.host = &host;
    mpm.has_anim_handler = pm.anim_ctx != nullptr;
    const float fmove = static_cast<float>(pm.cmd.forward_move);
    const float rmove = static_cast<float>(pm.cmd.right_move);
    // The direction is not normalised, and the view's vertical part is left out. With no movement
    // input both values are zero.
    const float x = pml.forward[0] * fmove + pml.right[0] * rmove;
    const float y = pml.forward[1] * fmove + pml.right[1] * rmove;
    detect_mantle_cod2(mpm, x, y);
    // Read after the detection, so a mantle that starts in this step also advances in it.
    const bool advance = (state.pm_flags & movement::PMF_MANTLE) != 0;
    if (advance) advance_mantle_cod2(mpm);
    // Written back even when nothing advanced, so that what the detection stored is kept.
    mantle_state_out(state, ps);
    return advance;
}

void normal_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    // Taken once, before the mantle step can change the flags, so both guarded blocks below follow
    // the same choice.
    const bool mantling = (ps.pm_flags & 0x4) != 0;
    if (!mantling) {
        detail::stance_step(pm, pml);
        detail::ground_trace(pm, pml);
    }
    // A running mantle moves the player instead of the rest of the move.
    if (mantle_step(pm, pml)) return;
    if (!mantling) {
        detail::update_aim_slowdown(pm);
        if ((ps.pm_flags & 0x1) != 0) detail::prone_ground_checks(pm, pml);
    }
    // Slows a type 6 body on the ground by a fixed 20 units per second in each step, however long
    // the step is: 50 becomes 30, then 10, then a full stop. The test at zero keeps the body from
    // sliding backwards.
    if (ps.pm_type == 6 && pml.walking) {
        const math::UnitAndLength u = math::unit_vec3_and_len(ps.velocity);
        const float speed = u.length - 20.0f;
        if (speed <= 0.0f) {
            ps.velocity = {};
        } else {
            ps.velocity = {u.unit[0] * speed, u.unit[1] * speed, u.unit[2] * speed};
        }
    }
    detail::ladder_check(pm, pml);
    detail::drop_timers(pm, pml);
    // The ladder comes before the ground, so a player on a ladder who also stands on a floor still
    // climbs. The flag is tested after `ladder_check`.
    if ((ps.pm_flags & 0x20) != 0) {
        detail::ladder_move(pm, pml);
    } else if (pml.walking) {
        detail::landing_slowdown(pm, pml);
        // A jump that starts in this step is carried on as an air move at once, without a walk
        // move first.
        if (detail::jump_check(pm, pml)) {
            detail::air_move(pm, pml);
        } else {
            detail::walk_move(pm, pml);
        }
    } else {
        detail::air_move(pm, pml);
    }
    // The move has changed the origin, so the ground is traced again before the footsteps. The
    // smoothing comes last because it measures the distance covered over the whole step.
    detail::ground_trace(pm, pml);
    detail::footsteps(pm, pml);
    foliage_sound(pm);
    smooth_velocity(pm, pml);
}

// Decides whether new movement input lets a prone player out of aiming. It must run before
// `pmove_step` tests the aim flag to drop that input.
void prone_input_check(Cod2PmoveContext& pm) {
    Cod2PlayerState& ps = *pm.ps;
    if ((ps.pm_flags & 0x1) == 0) {
        ps.pm_flags &= ~0x800;
        return;
    }
    // Only a larger push than in the previous command counts: 0 to 127 does, holding 127 or
    // flipping to -127 does not. `std::abs` works on the promoted int, so -128 is in range.
    const auto grew = [](std::int8_t now, std::int8_t before) { return std::abs(now) > std::abs(before); };
    const bool moved = grew(pm.cmd.forward_move, pm.old_cmd.forward_move) ||
                       grew(pm.cmd.right_move, pm.old_cmd.right_move);
    const std::int32_t st = ps.weaponstate;
    if (!moved) {
        if ((ps.pm_flags & 0x40) == 0 && (st == 0 || st == 1 || st == 2 || st == 5)) ps.pm_flags &= ~0x800;
        return;
    }
    // In these weapon states the new input is ignored, and flags 0x40 and 0x800 stay as they are.
    if (st == 3 || (st >= 11 && st <= 16)) return;
    // These states are broken off instead. The offhand selection 0x10 is dropped, and states 17 to
    // 22 also lose the class-3 weapon bit 0x20000 that `pick_weapon` reads.
    if (st == 10 || st >= 17) {
        ps.pm_flags &= ~0x810;
        if (st <= 22 && st >= 17) {
            detail::add_event(ps, EV_RESET_ADS, 0);
            detail::add_event(ps, EV_BINOCULAR_EXIT, 0);
            ps.pm_flags &= ~0x20850;
        }
        ps.weaponstate = 0;
        // `ps.weaponstate` is only a copy that `pmove_cod2` refreshes from the weapon record after
        // the weapon step. The record is out of reach here, so the reset is noted in the player
        // state.
        ps.weapon_reset = true;
    }
    ps.pm_flags &= ~0x800;
    detail::add_event(ps, EV_RESET_ADS, 0);
    ps.pm_flags &= ~0x40;
}

void pmove_step(Cod2PmoveContext& pm) {
    Cod2PlayerState& ps = *pm.ps;
    Cod2PmoveLocals pml;
    // Flag 0x8000 freezes the player: no movement input, no velocity, and no buttons outside
    // 0x2300. That also removes button 0x40000, so the next block cannot run for a frozen player.
    if ((ps.pm_flags & 0x8000) != 0) {
        pm.cmd.buttons &= 0x2300u;
        pm.cmd.forward_move = 0;
        pm.cmd.right_move = 0;
        ps.velocity = {};
    }
    if ((pm.cmd.buttons & 0x40000u) != 0) {
        pm.cmd.buttons &= 0x42300u;
        pm.cmd.forward_move = 0;
        pm.cmd.right_move = 0;
    }
    ps.pm_flags &= ~0x10000;
    if (ps.pm_type > 5) pm.tracemask &= ~CONTENTS_BODY_COD2;
    prone_input_check(pm);
    if (ps.viewHeightTarget == 11 && (ps.pm_flags & 0x40) != 0) {
        pm.cmd.forward_move = 0;
        pm.cmd.right_move = 0;
    }
    if ((pm.cmd.buttons & 0x40000u) != 0) {
        ps.eFlags |= 0x200000;
    } else {
        ps.eFlags &= ~0x200000;
    }
    // Flag 0x1000 lasts until both buttons are up. The test uses the masked buttons, so a freeze
    // counts as letting go.
    if (ps.pm_type < 6 && (pm.cmd.buttons & (0x1u | 0x4000u)) == 0) ps.pm_flags &= ~0x1000;

    const std::int64_t dt = static_cast<std::int64_t>(pm.cmd.server_time) - ps.commandTime;
    pml.msec = static_cast<std::int32_t>(std::clamp<std::int64_t>(dt, 1, 200));
    pml.frametime = static_cast<float>(pml.msec) * 0.001f;
    pml.previous_origin = ps.origin;
    pml.previous_velocity = ps.velocity;
    // This ends the loop in `pmove_single_cod2`, which runs until `commandTime` reaches the
    // target. The step's length must be taken before it.
    ps.commandTime = pm.cmd.server_time;

    if (ps.pm_type > 5) {
        detail::update_lean(pm, pml);
    } else if (ps.pm_type != 5) {
        detail::update_view_angles(pm, pml);
    }
    detail::update_axes(ps, pml);
    // Flag 0x80 remembers the last direction: backward input sets it, other movement clears it,
    // and standing still leaves it alone. It is updated before the input may be zeroed below, so
    // it follows what the player asked for.
    if (pm.cmd.forward_move < 0) {
        ps.pm_flags |= 0x80;
    } else if (is_moving(pm.cmd)) {
        ps.pm_flags &= ~0x80;
    }
    if (ps.pm_type > 5 || (ps.viewHeightTarget == 11 && (ps.pm_flags & 0x800) != 0)) {
        pm.cmd.forward_move = 0;
        pm.cmd.right_move = 0;
    }
    ps.mantleState.flags &= ~0x8;

    const bool locked = is_locked(ps);
    switch (ps.pm_type) {
        case 1:
        case 7:
            detail::linked_move(pm, pml);
            break;
        case 2:
        case 3:
            detail::noclip_move(pm, pml);
            break;
        case 4:
            detail::spectator_move(pm, pml);
            break;
        case 5:
            // Type 5 does not move, but a player who was on a ladder is taken off it, with 0x40000
            // set in its place.
            if ((ps.pm_flags & 0x20) != 0) {
                ps.pm_flags = (ps.pm_flags & ~0x20) | 0x40000;
            }
            break;
        case 0:
        case 6:
            if (locked) {
                detail::linked_move(pm, pml);
            } else {
                normal_move(pm, pml);
            }
            break;
        default:
            break;
    }
    // Velocity is stored in whole units, so a remainder such as the 0.1 left by `clip_velocity`
    // disappears here. In the default rounding mode halves go to the even number: 2.5 becomes 2.
    for (float& v : ps.velocity) v = std::nearbyint(v);
}

}  // namespace

void pmove_single_cod2(Cod2PmoveContext& pm) {
    Cod2PlayerState& ps = *pm.ps;
    const std::int64_t target = pm.cmd.server_time;
    if (target < ps.commandTime) return;
    // Bounds the work after a long gap. A command 5000 ms ahead is simulated for its last 1000 ms
    // only, in 16 steps: fifteen of 66 ms and one of 10.
    if (static_cast<std::int64_t>(ps.commandTime) + 1000 < target) {
        ps.commandTime = static_cast<std::int32_t>(target - 1000);
    }
    pm.touch_ents.emplace();
    if (ps.commandTime == target) return;
    while (ps.commandTime != target) {
        const std::int64_t step = std::min<std::int64_t>(target - ps.commandTime, 66);
        // The command's time is rewritten to the end of each step: a 100 ms command runs as 66 and
        // 34. The last step restores the time as sent.
        pm.cmd.server_time = static_cast<std::int32_t>(ps.commandTime + step);
        pmove_step(pm);
        // From the second step on, the same input counts as held rather than newly pressed.
        pm.old_cmd = pm.cmd;
    }
}

namespace {

// The context points at the caller's player state, which must outlive it, but holds its own copies
// of the commands, settings and trace context. Changes the move makes to those do not reach the
// caller.
void prepare(Cod2PmoveContext& pm, Cod2PlayerState& ps, const Cod2UserCmd& cmd, const Cod2UserCmd& old_cmd,
             const world::TraceContext& trace_ctx, const Cod2PmoveSettings& settings) {
    pm.settings = settings;
    pm.ps = &ps;
    pm.trace_ctx = trace_ctx;
    pm.cmd = cmd;
    pm.old_cmd = old_cmd;
    pm.tracemask = pmove_tracemask_cod2(ps.pm_type);
    pm.mins = ps.mins;
    pm.maxs = ps.maxs;
}

}  // namespace

std::uint32_t pmove_tracemask_cod2(std::int32_t pm_type) {
    // Type 4 is tested first because it is also below 6. Of the three masks only the player's
    // includes the body bit.
    return pm_type == 4 ? MASK_SPECTATOR_COD2 : pm_type < 6 ? MASK_PLAYER_COD2 : MASK_DEAD_COD2;
}

void pmove_cod2(Cod2PlayerState& ps, Cod2WeaponState& weapon_state, const Cod2UserCmd& cmd, Cod2UserCmd& old_cmd,
                const world::TraceContext& trace_ctx, const Cod2PmoveSettings& settings,
                const Cod2WeaponLookup& weapon_lookup, Cod2AnimContext* anim_ctx) {
    std::int32_t msec = 0;
    // For other types `msec` stays 0, which skips the aim update and the weapon step. It is
    // measured now because the movement advances `commandTime`. The 200 ms cap is for aim and
    // weapon alone: a 500 ms command still moves the player for 500 ms.
    if (ps.pm_type == 0 || ps.pm_type == 1 || ps.pm_type == 6 || ps.pm_type == 7) {
        const std::int64_t dt = static_cast<std::int64_t>(cmd.server_time) - ps.commandTime;
        msec = static_cast<std::int32_t>(std::clamp<std::int64_t>(dt, 0, 200));
    }
    ps.eFlags &= ~0x40;
    const auto current = weapon_lookup.weapon(weapon_state.weapon);
    if (current) {
        // The slot indexes the 128 entries of `ammoClip` just below, so it has to be checked
        // first.
        if (current->clip_slot < 0 || current->clip_slot >= 128) {
            internal_error("cod2 pmove: weapon clip index out of range");
        }
        const auto clip = static_cast<std::size_t>(current->clip_slot);
        // Flag 0x40 is set only for a shot that could start: attack held, rounds in the clip,
        // weapon state 0 or 3, and flag 0x1000 clear. That last flag is still as the previous
        // command left it.
        if (ps.pm_type != 5 && weapon_state.ammoClip[clip] > 0 &&
            (weapon_state.weaponstate == 0 || weapon_state.weaponstate == 3) && (ps.pm_flags & 0x1000) == 0 &&
            (cmd.buttons & 0x1u) != 0) {
            ps.eFlags |= 0x40;
        }
    }
    if (msec > 0) {
        update_aim_flag(ps, weapon_state, cmd, old_cmd, weapon_lookup);
        update_aim_spread(ps, weapon_state, cmd, old_cmd, weapon_lookup, msec);
    }
    Cod2PmoveContext pm;
    prepare(pm, ps, cmd, old_cmd, trace_ctx, settings);
    // A CoD2 crowd standing still keeps its near lists move after move, so a
    // still mover's whole answers are given back more often than not.
    pm.trace_ctx.move_answers = world::MoveAnswers::Kept;
    // Has to be a named object: it lasts to the end of the function and so covers the whole move.
    // Declared after `pm`, it is destroyed before the trace context it was given.
    const world::NearEntitiesScope near(pm.trace_ctx, ps.origin, world::PLAYER_MOVE_REACH);
    pm.anim_ctx = anim_ctx;
    pm.weapon_speed_scale = current ? weapon_float(*current, "moveSpeedScale") : 0.0f;
    if (anim_ctx != nullptr) {
        // Chosen after the aim update and before the movement, whose animation calls read these
        // values. Without a weapon both become 0, so nothing stays from an earlier use of the
        // context.
        const auto w = pick_weapon(ps, weapon_state, weapon_lookup);
        anim_ctx->anim_weapon = w ? detail::weapon_enum_value(*w->def, "playerAnimType").value_or(0) : 0;
        anim_ctx->anim_weapon_class = w ? detail::weapon_enum_value(*w->def, "weaponClass").value_or(0) : 0;
    }
    const std::int32_t target_before = ps.viewHeightTarget;
    pmove_single_cod2(pm);
    // The caller keeps the command as sent: a button the move dropped for
    // one command (a held jump) still counts as held in the next.
    old_cmd = cmd;
    if (msec > 0) {
        // The weapon step is told whether the view-height target crossed
        // the prone height.
        Cod2WeaponStepContext step;
        // The weapon step gets the command as the move left it, so buttons masked by a freeze do
        // not reach the weapon either.
        step.cmd = pm.cmd;
        step.old_cmd = pm.old_cmd;
        step.anim_ctx = anim_ctx;
        step.msec = msec;
        step.prone_changed = (target_before == 11) != (ps.viewHeightTarget == 11);
        const std::int32_t first_event = ps.eventSequence;
        cod2_weapon_step(ps, weapon_state, step, weapon_lookup);
        ps.weaponstate = weapon_state.weaponstate;
        // Looks only at events the weapon step added. If the sequence went from 10 to 12, slots 2
        // and 3 are read.
        for (std::int32_t e = first_event; e != ps.eventSequence; ++e) {
            if (ps.events[static_cast<std::size_t>(e & 3)] == EV_USE_OFFHAND && anim_ctx != nullptr &&
                anim_ctx->offhand_lock == 0) {
                weapon_state.grenadeTimeLeft = 0;
            }
        }
    }
}

std::vector<std::uint32_t> pmove_from_entity_cod2(Cod2PlayerState& ps, const Cod2UserCmd& cmd,
                                                  Cod2UserCmd& old_cmd, const world::TraceContext& trace_ctx,
                                                  const Cod2PmoveSettings& settings, float weapon_speed_scale) {
    // `anim_ctx` stays null here, so the mantle runs without an animation handler. The player
    // state is changed in place.
    Cod2PmoveContext pm;
    prepare(pm, ps, cmd, old_cmd, trace_ctx, settings);
    pm.trace_ctx.move_answers = world::MoveAnswers::Kept;
    const world::NearEntitiesScope near(pm.trace_ctx, ps.origin, world::PLAYER_MOVE_REACH);
    pm.weapon_speed_scale = weapon_speed_scale;
    pmove_single_cod2(pm);
    old_cmd = cmd;
    return world::take_touch_list(*pm.touch_ents);
}

}  // namespace brov::game::cod2
