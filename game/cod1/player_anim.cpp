/*
 * Works out, for one player and one update, which leg and torso anims play and how long they hold.
 * run_player_anim_script_cod1 first settles strafe and movetype, turns them and the weapon into
 * conditions, and looks up script clauses with those. The chosen commands point into the script
 * and are written to the two parts of the player's state, where a lock keeps a timed anim from
 * being replaced. Land or jump comes first, then move events merged by time with pending
 * breakdowns, and last the "combat" state, which fills whichever part no lock holds.
 */
#include "game/cod1/player_anim.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/text.h"
#include "game/anim/player_anim_lookup.h"

namespace brov::game::cod1 {

namespace anim = game::anim;

// Milliseconds left on the shown timer, 0 once it has run out: with shown_end 1550, t 1000 gives
// 550 and t 1600 gives 0. The subtraction is done unsigned because signed overflow would be
// undefined.
std::int32_t PlayerAnimPart::timer(std::int32_t t) const {
    if (!shown_set) return 0;
    const auto left = static_cast<std::int32_t>(static_cast<std::uint32_t>(shown_end) - static_cast<std::uint32_t>(t));
    return std::max(left, 0);
}

namespace {

// An absent weapon becomes the word "none", so a script condition can name it. Other names are
// folded because has_value compares exactly.
std::string lower_or_none(std::string_view name) {
    if (name.empty()) return "none";
    return fold_name(name);
}

bool has_value(const anim::ScriptCondition& c, std::string_view v) {
    return std::find(c.values.begin(), c.values.end(), v) != c.values.end();
}

bool has_optional(const anim::ScriptCondition& c, const std::optional<std::string>& v) {
    return v.has_value() && has_value(c, *v);
}

// A condition holds when one of its listed values matches the player's. Firing ignores the list,
// an unset optional matches nothing, and Other is false, so a clause carrying such a condition is
// never picked.
bool condition_holds(const anim::ScriptCondition& c, const AnimConditions& k) {
    switch (c.kind) {
        case anim::ConditionKind::Weapons: return has_value(c, k.weapon);
        case anim::ConditionKind::WeaponClass: return has_value(c, k.weapon_class);
        case anim::ConditionKind::WeaponPosition: return k.ads && has_value(c, "ads");
        case anim::ConditionKind::Strafing:
            return (k.strafe == AnimStrafe::Left && has_value(c, "left")) ||
                   (k.strafe == AnimStrafe::Right && has_value(c, "right"));
        case anim::ConditionKind::MoveType:
            // The range test must come before the indexing, since movetypes also arrive here from
            // events and pending records.
            return k.movetype < ANIM_MOVETYPE_NAMES.size() && has_value(c, ANIM_MOVETYPE_NAMES[k.movetype]);
        case anim::ConditionKind::Mounted: return has_optional(c, k.mounted);
        case anim::ConditionKind::Firing: return k.firing;
        case anim::ConditionKind::Vehicle: return has_optional(c, k.vehicle);
        case anim::ConditionKind::VehicleMotion: return has_optional(c, k.vehicle_motion);
        case anim::ConditionKind::Other: return false;
    }
    return false;
}

// The length a command holds its part for, when known.
std::optional<std::int32_t> command_length(const anim::ScriptCommand& command, const anim::PlayerAnimScript& script) {
    // A duration on the command wins and is taken as it is; only a table length is raised to the
    // minimum. A duration of 300 stays 300, a table length of 300 becomes 500. No value at all
    // means the part gets no lock, which differs from a length of 0.
    if (command.duration) return static_cast<std::int32_t>(*command.duration);
    const auto it = script.event_anim_lengths.find(command.anim);
    if (it == script.event_anim_lengths.end()) return std::nullopt;
    return static_cast<std::int32_t>(std::max(it->second, ANIM_MIN_LENGTH_MS));
}

// The number of a command's anim: kept on the command by the loader, else
// looked up by name.
std::optional<std::uint32_t> command_anim_number(const anim::PlayerAnimScript& script,
                                                 const anim::ScriptCommand& command) {
    // The two markers are not numbers and must not reach a part: unindexed falls back to the name,
    // unnumbered means there is nothing to play.
    if (command.number == anim::ANIM_COMMAND_UNINDEXED) return anim_number_by_name(script, command.anim);
    if (command.number == anim::ANIM_COMMAND_UNNUMBERED) return std::nullopt;
    return command.number;
}

// Flipping the toggle is what makes a restart of the same anim visible, so callers must skip this
// call when nothing changes. Lock and shown timer are left to the caller.
void change_part(PlayerAnimPart& part, std::uint32_t anim, std::uint32_t now) {
    part.anim = anim;
    part.toggle ^= 1u;
    part.start = now;
}

// Only the anim itself matters for a part without a script length: that
// part gets no lock and keeps its shown timer.
void apply_one(PlayerAnimPart& part, const anim::ScriptCommand* command, std::int32_t now, std::int32_t event_time,
               const anim::PlayerAnimScript& script) {
    if (command == nullptr) return;
    const std::optional<std::uint32_t> number = command_anim_number(script, *command);
    if (!number) return;
    const std::optional<std::int32_t> length = command_length(*command, script);
    // Counted from the time of the event, not from now: an event at 10000 with a length of 800
    // ends at 10850.
    const std::int32_t end = event_time + length.value_or(0) + ANIM_LOCK_MARGIN_MS;
    // Without this return an untimed anim that is already playing would flip its toggle and
    // restart. A timed one does restart, even when it is the same anim.
    if (*number == part.anim && !part.lock_set && !length) return;
    change_part(part, *number, static_cast<std::uint32_t>(now));
    // An untimed anim also drops a lock left by the previous one. lock_end is then meaningless, so
    // test lock_set before reading it.
    part.lock_set = length.has_value();
    part.lock_end = end;
    if (length) {
        part.shown_set = true;
        part.shown_end = end;
    }
}

// The torso gives way to the legs: no anim and the legs' shown timer.
void torso_follows_legs(PlayerAnimState& state, std::int32_t now) {
    // Call this after the legs have been applied, because it copies their shown timer. The toggle
    // flips even if the torso had no anim before.
    PlayerAnimPart& torso = state.torso;
    torso.lock_set = false;
    torso.shown_set = state.legs.shown_set;
    torso.shown_end = state.legs.shown_end;
    change_part(torso, 0, static_cast<std::uint32_t>(now));
}

void apply_legs_first(PlayerAnimState& state, const AnimChoice& choice, std::int32_t now, std::int32_t event_time,
                      const anim::PlayerAnimScript& script) {
    // With a command for one part only there is nothing to give way, so that part is applied and
    // the other stays as it was.
    if (choice.legs == nullptr || choice.torso == nullptr) {
        apply_anim_commands(state, choice, now, event_time, script);
        return;
    }
    apply_anim_commands(state, AnimChoice{choice.legs, nullptr}, now, event_time, script);
    torso_follows_legs(state, now);
}

// The margin inside lock_end and the one tested here cancel out, so a lock lasts exactly the
// anim's length. With lock_end 10850 it holds at 10800 (50 left) and is gone at 10801 (49 left).
bool lock_holds(const PlayerAnimPart& part, std::int32_t time) {
    return part.lock_set && part.lock_end - time >= ANIM_LOCK_MARGIN_MS;
}

// Takes the choice by value so that it can strike out the commands of locked parts. Unlike
// apply_legs_first, legs and torso are handled independently and a torso command is kept beside a
// legs command.
void apply_weapon_swap(PlayerAnimState& state, AnimChoice choice, std::int32_t now, std::int32_t event_time,
                       const anim::PlayerAnimScript& script) {
    if (lock_holds(state.legs, event_time)) choice.legs = nullptr;
    if (lock_holds(state.torso, event_time)) choice.torso = nullptr;
    apply_anim_commands(state, choice, now, event_time, script);
}

// Several codes share one script event; a code without a name is skipped by the caller.
std::optional<std::string_view> event_name(std::int32_t code) {
    switch (code) {
        case ANIM_EV_RELOAD_A:
        case ANIM_EV_RELOAD_B:
        case ANIM_EV_RELOAD_C: return "reload";
        case ANIM_EV_RAISE_WEAPON: return "raiseweapon";
        case ANIM_EV_DROP_WEAPON: return "dropweapon";
        case ANIM_EV_FIRE_WEAPON:
        case ANIM_EV_FIRE_WEAPON_LAST: return "fireweapon";
        case ANIM_EV_MELEE: return "meleeattack";
        case ANIM_EV_LMG_DEPLOY: return "lmg_deploy";
        case ANIM_EV_LMG_BREAKDOWN: return "lmg_breakdown";
        default: return std::nullopt;
    }
}

// Works on a copy, so an event is matched with the movetype recorded for it while the update's own
// conditions stay intact.
AnimConditions with_movetype(AnimConditions conditions, std::uint8_t movetype) {
    conditions.movetype = movetype;
    return conditions;
}

// Ends in one of three ways: the torso is cleared, the breakdown anim is started, or, when that
// anim is already playing, its timers are extended.
void play_breakdown(PlayerAnimState& state, const PendingBreakdownCod1& entry, const AnimConditions& conditions,
                    std::int32_t now, const anim::PlayerAnimScript& script, math::GameRandom& random) {
    PlayerAnimPart& torso = state.torso;
    if (entry.movetype == BREAKDOWN_CLEAR_TORSO) {
        // The test keeps the toggle from flipping on a torso that is already empty.
        if (torso.anim != 0) change_part(torso, 0, static_cast<std::uint32_t>(now));
        return;
    }
    const AnimChoice choice =
        play_anim_event(script, "lmg_breakdown", with_movetype(conditions, entry.movetype), random);
    if (choice.torso == nullptr) {
        apply_anim_commands(state, choice, now, entry.time, script);
        return;
    }
    const std::optional<std::uint32_t> number = command_anim_number(script, *choice.torso);
    // An empty number never equals a value, so it takes this branch too; past it, number can be
    // dereferenced. The mask leaves just the number bits of the playing anim for the comparison.
    if (number != (torso.anim & anim::ANIM_NUMBER_MASK)) {
        if (choice.legs == nullptr) {
            apply_anim_commands(state, choice, now, entry.time, script);
        } else {
            apply_anim_commands(state, AnimChoice{choice.legs, nullptr}, now, entry.time, script);
            torso_follows_legs(state, now);
        }
        return;
    }
    // The breakdown of the anim already playing only renews its timers,
    // and only for an anim the tables know as flagged and present.
    if (*number >= script.rows.size()) return;
    const anim::AnimRow& row = script.rows[*number];
    if (row.moving_flagged == 0 || row.state == anim::AnimRowState::None) return;
    const std::optional<std::int32_t> length = command_length(*choice.torso, script);
    if (!length) return;
    // Start and toggle stay untouched, so the anim runs on without a visible restart while its end
    // moves to the breakdown's time plus length and margin.
    const std::int32_t end = entry.time + *length + ANIM_LOCK_MARGIN_MS;
    torso.lock_set = true;
    torso.lock_end = end;
    torso.shown_set = true;
    torso.shown_end = end;
}

// The "combat" state's part: kept while its lock holds, else the chosen
// anim when it is another one.
void settle_part(PlayerAnimPart& part, const anim::ScriptCommand* command, bool clear_without, std::int32_t now,
                 std::int32_t check_time, const anim::PlayerAnimScript& script) {
    if (lock_holds(part, check_time)) return;
    // From here the lock has run out. Clearing it also lets apply_one recognise an unlocked,
    // unchanged anim later.
    part.lock_set = false;
    if (command == nullptr) {
        // The torso is settled with clear_without set and falls back to no anim; the legs are
        // settled without it and keep their last one.
        if (clear_without && part.anim != 0) change_part(part, 0, static_cast<std::uint32_t>(now));
        return;
    }
    const std::optional<std::uint32_t> number = command_anim_number(script, *command);
    // The state is looked up again on later updates, so an unchanged anim must not be restarted.
    // No lock or shown timer is set here, which leaves the part free for the next event.
    if (number && *number != part.anim) change_part(part, *number, static_cast<std::uint32_t>(now));
}

// A linked player depends on the variant alone. In the air, with no ladder, seat or turret,
// variant 0 skips the state, and others run it just while the stance is changing: a target height
// of 11 with a standing stance runs it.
bool combat_state_runs(const PlayerAnimInputCod1& p) {
    if (p.linked) return p.variant != 0;
    if (p.on_ground || p.on_ladder || p.vehicle || p.turret != 255) return true;
    if (p.variant == 0) return false;
    const world::Stance target_stance = p.view_height_target == 40.0f   ? world::Stance::Crouch
                                        : p.view_height_target == 11.0f ? world::Stance::Prone
                                                                        : world::Stance::Stand;
    return target_stance != p.stance;
}

}  // namespace

std::optional<std::uint32_t> anim_number_by_name(const anim::PlayerAnimScript& script, std::string_view name) {
    const std::uint32_t* n = script.numbering.names.find(name);
    if (n == nullptr) return std::nullopt;
    return *n;
}

// Returns an index into ANIM_MOVETYPE_NAMES. Two answers are prepared, the stance to move in and
// the index for resting, and the tests below pick one. Their order matters: vehicle, then turret
// or link, then ladder, then speed.
std::uint8_t compute_movetype_cod1(const PlayerAnimInputCod1& p, std::int8_t forward_move, std::int8_t right_move) {
    if (p.vehicle) return MOVETYPE_IDLE;
    enum Stance : std::uint8_t { Stand, Crouch, Prone };
    Stance moving = Stand;
    std::uint8_t resting = 0;
    // Set when the target height is a standing one. Such a player sliding at speed 50 with no keys
    // pressed still counts as moving, while a crouched or prone one rests.
    bool forced = false;
    if (p.variant == 0) {
        if (p.view_height_lerp_target == 11.0f) {
            moving = Prone;
            resting = 2;
        } else {
            if (p.stance == world::Stance::Prone) {
                moving = Prone;
            } else if (p.crouch_transition && p.view_height_lerp_target == 40.0f) {
                // While the view moves toward crouch height, the stance being left can still
                // decide: going down gives crouch, coming up from below stays prone.
                moving = p.view_height_lerp_down ? Crouch : Prone;
            } else {
                moving = p.crouch_flag ? Crouch : Stand;
            }
            resting = p.view_height_lerp_target == 40.0f ? 1 : 0;
            forced = p.view_height_lerp_target != 40.0f;
        }
    } else if (p.view_height_target == 40.0f) {
        moving = Crouch;
        resting = 1;
    } else if (p.view_height_target == 11.0f) {
        moving = Prone;
        resting = 2;
    } else {
        moving = Stand;
        resting = 0;
        forced = true;
    }
    // With variant 0 only a turret leads here, since a link counts just for the other variants.
    if (p.turret != 255 || (p.linked && p.variant != 0))
        return p.variant == 0 ? world::stance_code(p.stance) : resting;
    // Hanging still on a ladder, with velocity 0, counts as climbing up.
    if (p.on_ladder) return p.vertical_velocity >= 0.0f ? MOVETYPE_CLIMB_UP : MOVETYPE_CLIMB_DOWN;
    if (p.horizontal_speed < 10.0f) return resting;
    // Between 10 and 120 the player needs a pressed move key, or forced, to count as moving; above
    // 120 speed alone is enough.
    if (!(p.horizontal_speed > 120.0f) && forward_move == 0 && right_move == 0 && !forced) return resting;
    const bool walking = p.walking || (p.variant == 1 && p.leanf != 0.0f);
    switch (moving) {
        // Prone has no running index, so walking is not consulted: 7 is "walkprone", 8
        // "walkpronebk".
        case Prone: return p.backward_flag ? 8 : 7;
        case Crouch: return p.backward_flag ? (walking ? 6 : 12) : (walking ? 5 : 11);
        case Stand: break;
    }
    // For example, standing, moving backward and not walking gives 10, "runbk".
    return p.backward_flag ? (walking ? 4 : 10) : (walking ? 3 : 9);
}

AnimConditions build_anim_conditions(const PlayerAnimInputCod1& p, const AnimWeaponName& weapon,
                                     const AnimUsercmd& usercmd, AnimStrafe strafe, std::uint8_t movetype) {
    AnimConditions c;
    c.weapon = lower_or_none(weapon.name);
    c.weapon_class = fold_name(weapon.weapon_class);
    if (p.vehicle) {
        const AnimVehicleSeat& v = *p.vehicle;
        if (v.seat_kind == 1) {
            c.mounted = "vehdriver";
        } else if (v.seat_kind == 2) {
            c.mounted = "vehgunner";
        } else {
            // Passengers are numbered from 1, so seat kind 3 becomes "vehpassenger1".
            c.mounted = "vehpassenger" + std::to_string(static_cast<int>(v.seat_kind) - 2);
        }
        c.vehicle = v.vehicle_type == 2 ? "tank" : v.vehicle_type == 5 ? "flak88" : "jeep";
        // A motion other than these three leaves the value unset, and a vehicle motion condition
        // then fails.
        if (v.motion == SeatMotion::Idle) c.vehicle_motion = "idle";
        if (v.motion == SeatMotion::Forward) c.vehicle_motion = "forward";
        if (v.motion == SeatMotion::Reversing) c.vehicle_motion = "reversing";
    } else if (p.turret != 255) {
        c.mounted = "mg42";
    }
    c.ads = p.ads;
    // In a seat or at a turret the lowest button bit tells whether the player fires; on foot the
    // weapon state does.
    c.firing = (p.turret != 255 || p.vehicle) ? (usercmd.buttons & 1u) != 0 : p.weaponstate == 3;
    c.strafe = strafe;
    c.movetype = movetype;
    return c;
}

// The order in the script is the priority. An item without conditions always matches, so items
// placed after it are never reached.
const anim::ScriptClause* match_anim_item(std::span<const anim::ScriptClause> items, const AnimConditions& k) {
    for (const anim::ScriptClause& item : items) {
        if (std::all_of(item.conditions.begin(), item.conditions.end(),
                        [&](const anim::ScriptCondition& c) { return condition_holds(c, k); }))
            return &item;
    }
    return nullptr;
}

AnimChoice play_anim_event(const anim::PlayerAnimScript& script, std::string_view name,
                           const AnimConditions& conditions, math::GameRandom& random) {
    const anim::ScriptEntry* event = anim::find_anim_by_name(script.parsed, name);
    if (event == nullptr) return {};
    const anim::ScriptClause* item = match_anim_item(event->clauses, conditions);
    // Returning before the draw means a lookup without a result does not advance the random
    // sequence.
    if (item == nullptr || (item->legs.empty() && item->torso.empty())) return {};
    // One draw serves both lists, so lists of equal size give matching entries. With w = 7, three
    // legs commands yield index 1 and two torso commands also index 1.
    const std::uint32_t w = random.next_int();
    AnimChoice choice;
    if (!item->legs.empty()) choice.legs = &item->legs[w % item->legs.size()];
    if (!item->torso.empty()) choice.torso = &item->torso[w % item->torso.size()];
    return choice;
}

// Takes the first command instead of a random one, so the same conditions give the same anim on
// each update and settle_part has nothing to restart.
AnimChoice choose_anim_state(const anim::PlayerAnimScript& script, std::string_view name,
                             const AnimConditions& conditions) {
    const std::vector<anim::ScriptEntry>* state = script.parsed.states.find(name);
    if (state == nullptr || conditions.movetype >= ANIM_MOVETYPE_NAMES.size()) return {};
    const std::string_view block_name = ANIM_MOVETYPE_NAMES[conditions.movetype];
    const auto block = std::find_if(state->begin(), state->end(),
                                    [&](const anim::ScriptEntry& e) { return e.name == block_name; });
    if (block == state->end()) return {};
    const anim::ScriptClause* item = match_anim_item(block->clauses, conditions);
    if (item == nullptr) return {};
    AnimChoice choice;
    if (!item->legs.empty()) choice.legs = &item->legs.front();
    if (!item->torso.empty()) choice.torso = &item->torso.front();
    return choice;
}

void apply_anim_commands(PlayerAnimState& state, const AnimChoice& choice, std::int32_t now, std::int32_t event_time,
                         const anim::PlayerAnimScript& script) {
    apply_one(state.legs, choice.legs, now, event_time, script);
    apply_one(state.torso, choice.torso, now, event_time, script);
}

void run_player_anim_script_cod1(PlayerAnimRecordCod1& record, const PlayerAnimInputCod1& p,
                                 const PlayerAnimContext& context, const AnimUsercmd& usercmd, std::int32_t now,
                                 std::int32_t check_time, std::span<const AnimEventCod1> events,
                                 math::GameRandom& random) {
    // Leaves before the pending land, jump and breakdowns are taken, so they stay in the record.
    if (p.session != brov::cod1::LifeState::Playing || record.death_started) return;
    const anim::PlayerAnimScript& script = context.script;
    PlayerAnimState& state = record.state;
    if (!p.linked) {
        // Forward or backward movement cancels strafing even with a sideways key held. With no
        // movement at all, the last direction is kept.
        if (usercmd.forward_move != 0) {
            record.strafe = AnimStrafe::None;
        } else if (usercmd.right_move > 0) {
            record.strafe = AnimStrafe::Right;
        } else if (usercmd.right_move < 0) {
            record.strafe = AnimStrafe::Left;
        }
    }
    record.movetype = compute_movetype_cod1(p, usercmd.forward_move, usercmd.right_move);
    const AnimConditions conditions =
        build_anim_conditions(p, context.weapon, usercmd, record.strafe, record.movetype);

    // Both are taken out of the record even if a link or a lock then stops them, so an old land or
    // jump is not replayed in a later update.
    const bool land = std::exchange(record.land_pending, false);
    const PendingJump jump = std::exchange(record.jump_pending, PendingJump::None);
    if (!p.linked) {
        // Compared with the full lock_end, margin included: with 10850, a landing at 10849 is
        // blocked and one at 10850 plays.
        const bool land_blocked = state.legs.lock_set && record.land_time < state.legs.lock_end;
        // A landing that plays wins over a jump of the same update; a blocked one lets the jump
        // have its turn.
        if (p.on_ground && record.was_airborne && land && !land_blocked) {
            apply_legs_first(state, play_anim_event(script, "land", conditions, random), now, record.land_time,
                             script);
        } else if (jump != PendingJump::None) {
            // The lookup comes before the lock test, so a jump that the lock rejects may still use
            // up a random draw.
            const AnimChoice choice = play_anim_event(script, record.jump_backward ? "jumpbk" : "jump",
                                                      with_movetype(conditions, record.jump_movetype), random);
            if (jump == PendingJump::IgnoresLock || !state.legs.lock_set ||
                record.jump_time >= state.legs.lock_end)
                apply_legs_first(state, choice, now, record.jump_time, script);
        }
    }

    const std::vector<PendingBreakdownCod1> breakdowns = std::exchange(record.breakdowns, {});
    std::size_t next = 0;
    const auto play_breakdowns_until = [&](std::optional<std::int32_t> until) {
        // Stops at the first later breakdown, so the merge relies on ascending times. On a tie the
        // breakdown goes first: breakdowns at 100 and 250 with events at 100 and 200 run as
        // breakdown 100, event 100, event 200, breakdown 250.
        for (; next < breakdowns.size() && (!until || breakdowns[next].time <= *until); ++next)
            play_breakdown(state, breakdowns[next], conditions, now, script, random);
    };
    for (const AnimEventCod1& event : events) {
        play_breakdowns_until(event.time);
        const std::optional<std::string_view> name = event_name(event.code);
        if (!name) continue;
        const AnimChoice choice = play_anim_event(script, *name, with_movetype(conditions, event.movetype), random);
        // Raising or dropping a weapon respects running locks; the other events override them.
        if (event.code == ANIM_EV_RAISE_WEAPON || event.code == ANIM_EV_DROP_WEAPON) {
            apply_weapon_swap(state, choice, now, event.time, script);
        } else {
            apply_legs_first(state, choice, now, event.time, script);
        }
    }
    // Plays the breakdowns later than the last event, or all of them when there were no events.
    play_breakdowns_until(std::nullopt);

    // Must follow the events, so that locks they have just set protect their anims from the
    // state's choice.
    if (combat_state_runs(p)) {
        // A copy only for the old weapon of a weapon change.
        std::optional<AnimConditions> swapped;
        if (context.combat_weapon) {
            swapped.emplace(conditions);
            swapped->weapon = lower_or_none(context.combat_weapon->name);
            swapped->weapon_class = fold_name(context.combat_weapon->weapon_class);
        }
        AnimChoice choice = choose_anim_state(script, "combat", swapped ? *swapped : conditions);
        // A torso command marked both is dropped, which makes settle_part clear an unlocked torso.
        if (choice.torso != nullptr && choice.torso->both) choice.torso = nullptr;
        settle_part(state.legs, choice.legs, false, now, check_time, script);
        settle_part(state.torso, choice.torso, true, now, check_time, script);
    } else {
        // Without the state, the torso is emptied once its lock runs out and the legs keep what
        // they have.
        settle_part(state.torso, nullptr, true, now, check_time, script);
    }
    // Written last because the landing test above needs the value from the previous update.
    if (!p.linked) record.was_airborne = !p.on_ground;
}

}  // namespace brov::game::cod1
