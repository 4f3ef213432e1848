/*
 * Turns a player's motion and stance into a bob cycle, footstep events and script-driven
 * animations. pm_footsteps_cod4 measures the horizontal speed, hands a request to
 * pm_legs_anim_cod4, then advances bobCycle and raises a footstep when it passes a step point. The
 * request becomes a move type, whose "combat" entry is matched against the player's conditions and
 * started in legsAnim and torsoAnim. Named events take the same match and start path but set the
 * timers, which hold off unforced starts while at 50 or more. The speed must be known before the
 * legs request, and the strafe class before the match.
 */
#include "game/cod4/pmove_anim.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/internal_error.h"
#include "cod4/net/delta.h"
#include "game/anim/anim_conditions.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_lookup.h"
#include "game/cod4/pmove_slide.h"
#include "game/cod4/pmove_walk.h"

namespace brov::game::cod4 {

namespace {

// Indexed by move type, so the order is fixed: the literals in pm_legs_anim_cod4 and
// LEGS_MOVING_COD4 are positions here, for example 10 "run", 32 "flinch_forward" and 42
// "stumble_sprint_forward". The strings must equal the entry names in the script.
constexpr std::array<std::string_view, ANIM_MOVE_TYPE_COUNT_COD4> MOVE_TYPE_NAMES_COD4 = {
    "** unused **", "idle", "idlecr", "idleprone", "walk", "walkbk", "walkcr", "walkcrbk", "walkprone",
    "walkpronebk", "run", "runbk", "runcr", "runcrbk", "turnright", "turnleft", "turnrightcr", "turnleftcr",
    "climbup", "climbdown", "sprint", "mantle_root", "mantle_up_57", "mantle_up_51", "mantle_up_45",
    "mantle_up_39", "mantle_up_33", "mantle_up_27", "mantle_up_21", "mantle_over_high", "mantle_over_mid",
    "mantle_over_low", "flinch_forward", "flinch_backward", "flinch_left", "flinch_right", "stumble_forward",
    "stumble_backward", "stumble_walk_forward", "stumble_walk_backward", "stumble_crouch_forward",
    "stumble_crouch_backward", "stumble_sprint_forward",
};

// In the order of PlayerAnimEventCod4; an event is found in the script by this name.
constexpr std::array<std::string_view, ANIM_EVENT_COUNT_COD4> EVENT_NAMES_COD4 = {
    "fireweapon", "jump", "jumpbk", "land", "dropweapon", "raiseweapon", "reload", "meleeattack",
    "knife_melee", "knife_melee_charge",
};

// Indexed by the context's anim_type: 3 is "smg", 14 is "briefcase".
constexpr std::array<std::string_view, 15> PLAYER_ANIM_TYPE_NAMES_COD4 = {
    "none", "other", "pistol", "smg", "autorifle", "mg", "sniper", "rocketlauncher",
    "explosive", "grenade", "turret", "c4", "m203", "hold", "briefcase",
};

// Legs move types while moving, by stance row; columns fast, fast
// flinching, slow, slow flinching.
constexpr std::array<std::array<std::int32_t, 4>, 6> LEGS_MOVING_COD4 = {{
    {10, 36, 4, 38},
    {8, 8, 8, 8},
    {12, 40, 6, 40},
    {11, 37, 5, 39},
    {9, 9, 9, 9},
    {13, 41, 7, 41},
}};

// Bob factors by stance row: normal, slow.
constexpr std::array<std::array<float, 2>, 6> BOB_FACTORS_COD4 = {{
    {0.335f, 0.305f},
    {0.25f, 0.24f},
    {0.34f, 0.315f},
    {0.36f, 0.325f},
    {0.25f, 0.24f},
    {0.34f, 0.315f},
}};

// A legs or torso timer at or above this counts as running: 50 blocks an unforced start, 49 does
// not.
constexpr std::int32_t ANIM_TIMER_RUNNING_COD4 = 50;
// The floor for a length taken from the anim itself; a duration fixed in the script may be
// shorter.
constexpr std::int32_t ANIM_MIN_LENGTH_MS_COD4 = 500;
constexpr std::int32_t ANIM_PAD_MS_COD4 = 50;
constexpr std::int32_t VIEW_PRONE_COD4 = 11;
constexpr std::int32_t VIEW_CROUCH_LOW_COD4 = 22;
constexpr std::int32_t VIEW_CROUCH_COD4 = 40;
constexpr std::int32_t VIEW_STAND_COD4 = 60;

// Both crouch heights count as ducked, though the transition blend and some legs requests test 40
// alone.
bool is_ducked_view(std::int32_t h) { return h == VIEW_CROUCH_LOW_COD4 || h == VIEW_CROUCH_COD4; }

bool is_flinching(const PlayerStateCod4& ps) {
    // A hit counts as a flinch until the timer falls to 500 below its duration: with duration 1000
    // a timer of 600 flinches and 500 does not. Durations of 500 or less clamp to 0, so any
    // positive timer flinches. The 64-bit subtraction cannot overflow.
    const std::int64_t window = std::max<std::int64_t>(0, static_cast<std::int64_t>(ps.damageDuration) - 500);
    return ps.damageTimer > window;
}

// Gives the new number the opposite toggle bit to the old anim: from 0, number 5 becomes 0x205,
// and starting 5 again gives plain 5. The number must come without the toggle bit.
std::int32_t toggled_anim(std::int32_t old_anim, std::int32_t number) {
    return number ^ ((old_anim & static_cast<std::int32_t>(anim::ANIM_TOGGLE_BIT)) ^
                     static_cast<std::int32_t>(anim::ANIM_TOGGLE_BIT));
}

std::int32_t anim_without_toggle(std::int32_t a) { return a & ~static_cast<std::int32_t>(anim::ANIM_TOGGLE_BIT); }

// Empty for a name the numbering lacks; the start then leaves that body part alone.
std::optional<std::int32_t> anim_number_of(const anim::PlayerAnimScript& tables, std::string_view name) {
    const std::uint32_t* number = tables.numbering.names.find(name);
    if (number == nullptr) return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

// The anim's length in ms; 0 for an anim the rows do not know.
std::int32_t anim_length_ms(const anim::PlayerAnimScript& tables, std::int32_t number) {
    // A negative number wraps to a huge index here and fails the bound check below.
    const auto n = static_cast<std::size_t>(number);
    if (n >= tables.rows.size() || tables.rows[n].state == anim::AnimRowState::None) return 0;
    // Clamped so that the cast cannot turn a large length negative.
    return static_cast<std::int32_t>(std::min<std::uint32_t>(tables.rows[n].length_ms, 0x7fffffff));
}

std::int32_t command_duration(const anim::PlayerAnimScript& tables, const anim::ScriptCommand* command) {
    // An index past both command lists arrives here as null and gets 550.
    if (command == nullptr) return ANIM_MIN_LENGTH_MS_COD4 + ANIM_PAD_MS_COD4;
    // A fixed duration skips the 500 ms floor, so 100 gives 150.
    if (command->duration) {
        // The pad is added in 64 bits and the sum then cut to the largest int32.
        return static_cast<std::int32_t>(std::min<std::uint64_t>(*command->duration + 50ULL, 0x7fffffff));
    }
    // An unknown name or row gives length 0 and so the floor: 550. A length of 800 gives 850, one
    // of 400 gives 550.
    const std::optional<std::int32_t> number = anim_number_of(tables, command->anim);
    const std::int32_t length = number ? anim_length_ms(tables, *number) : 0;
    return (length > ANIM_MIN_LENGTH_MS_COD4 ? length : ANIM_MIN_LENGTH_MS_COD4) + ANIM_PAD_MS_COD4;
}

// The torso set to anim 0 by a legs anim that also clears it.
void clear_torso_anim(PlayerStateCod4& ps, bool keep, bool force, bool set_timers, std::int32_t duration) {
    if (!force && ps.torsoTimer >= ANIM_TIMER_RUNNING_COD4) return;
    // Starting anim 0 again would flip the toggle and look like a restart, so a torso that is
    // already clear stays as it is.
    if (keep && anim_without_toggle(ps.torsoAnim) == 0) return;
    ps.torsoAnim = toggled_anim(ps.torsoAnim, 0);
    // The torso takes the legs' duration, so both timers end together when both are started at
    // once.
    if (set_timers) ps.torsoTimer = duration;
}

// The stance factor of the bob cycle.
double anim_stance_factor(const PlayerStateCod4& ps, std::int32_t server_time) {
    // A lerp time of 0 means no view height change is under way, and the target alone decides.
    if (ps.viewHeightLerpTime != 0) {
        double p = (static_cast<double>(server_time) - ps.viewHeightLerpTime) / 400.0;
        // Keeps the blend between its end values when the command time lies before the start or
        // more than 400 ms after it.
        p = p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
        if (p != 0.0) {
            // Going prone slides from 0.65 to 0.15; halfway, at 200 ms, the factor is 0.4.
            if (ps.viewHeightLerpTarget == VIEW_PRONE_COD4) return static_cast<float>((1.0 - p) * 0.65 + 0.15 * p);
            // Only a rise to the crouch height blends upward. Other changes, such as going down
            // from standing to crouch, use the target's factor at once.
            if (ps.viewHeightLerpTarget == VIEW_CROUCH_COD4 && !ps.viewHeightLerpDown)
                return static_cast<float>((1.0 - p) * 0.15 + 0.65 * p);
        }
    }
    // Every result is at least 0.15, so the caller's division by it cannot fail on this factor.
    if (ps.viewHeightTarget == VIEW_PRONE_COD4) return 0.15;
    if (is_ducked_view(ps.viewHeightTarget)) return 0.65;
    return 1.0;
}

// The speed the bob cycle is measured against (single precision).
double anim_speed_factor(const PmoveCod4& pm, bool slow, bool sprint) {
    const PlayerStateCod4& ps = *pm.ps;
    const UsercmdCod4& cmd = pm.cmd;
    const RulesCod4& rules = pm.rules;
    // Softens the strafe penalty to three quarters: a scale of 0.8 gives 0.85.
    const double s = (static_cast<double>(rules.strafe_speed_scale) - 1.0) * 0.75 + 1.0;
    double i = ps.speed;
    // A diagonal takes the mean of the strafe factor and 1, for example 0.925 for 0.85. Backward
    // motion below does the same with its own scale, and a backward diagonal is multiplied by both
    // means.
    if (cmd.rightmove != 0) i *= cmd.forwardmove != 0 ? (s + 1.0) * 0.5 : s;
    if (cmd.forwardmove < 0) {
        i *= cmd.rightmove != 0 ? (static_cast<double>(rules.back_speed_scale) + 1.0) * 0.5
                                : static_cast<double>(rules.back_speed_scale);
    }
    // Slow wins over sprint when both are set.
    const double j = slow ? 0.4 * i : (sprint ? static_cast<double>(rules.sprint_speed_scale) * i : i);
    if (ps.weapon != 0) {
        // Steady aim passes over the normal weapon scale and takes the aiming one below. A scale
        // of 0 or less is not applied, and if neither applies the speed stays unscaled.
        if (pm.moveSpeedScale > 0.0f && (ps.pm_flags & PMF_STEADY_AIM_COD4) == 0)
            return static_cast<float>(static_cast<double>(pm.moveSpeedScale) * static_cast<float>(j));
        if (pm.adsMoveSpeedScale > 0.0f)
            return static_cast<float>(static_cast<double>(pm.adsMoveSpeedScale) * static_cast<float>(j));
    }
    return static_cast<float>(j);
}

std::int32_t advance_step_cycle(std::int32_t cycle, std::int32_t msec, double step) {
    return brov::cod4::saturate_to_i32(static_cast<float>(static_cast<double>(cycle) + msec * step)) & 255;
}

// Adding 64 puts the two step points at 64 and 192, where bit 7 changes: 60 to 70 becomes 124 to
// 134 and passes, 10 to 20 does not. It works in both directions, and the wrap from 255 to 0 is no
// step point.
bool passed_footstep(std::int32_t old_cycle, std::int32_t new_cycle) {
    return (((old_cycle + 64) ^ (new_cycle + 64)) & 0x80) != 0;
}

}  // namespace

std::string_view anim_move_type_name_cod4(std::int32_t move_type) {
    if (move_type < 0 || move_type >= ANIM_MOVE_TYPE_COUNT_COD4) internal_error("CoD4 anim move type above 42");
    return MOVE_TYPE_NAMES_COD4[static_cast<std::size_t>(move_type)];
}

std::string_view anim_event_name_cod4(std::int32_t event) {
    if (event < 0 || event >= ANIM_EVENT_COUNT_COD4) internal_error("CoD4 anim event above 9");
    return EVENT_NAMES_COD4[static_cast<std::size_t>(event)];
}

const anim::ScriptClause* match_anim_item_cod4(const PlayerStateCod4& ps, std::int32_t buttons,
                                               const PlayerAnimContextCod4& context,
                                               const std::vector<anim::ScriptClause>& items) {
    anim::AnimConditionOffer offer;
    offer.all_lists = true;
    offer.weapon_class = anim::anim_name_at(anim::ANIM_WEAPON_CLASS_NAMES, context.weapon_class);
    offer.weapon_position = (ps.pm_flags & PMF_ADS_COD4) != 0 ? "ads" : "hip";
    offer.strafing = anim::anim_name_at(anim::ANIM_STRAFE_NAMES, ps.move_dir_class);
    // anim_class still holds the class stored by the last successful combat match, because
    // combat_anim_class_cod4 writes it after matching. A movetype condition thus tests that class
    // and not the one being requested.
    offer.move_type = anim::anim_name_at(MOVE_TYPE_NAMES_COD4, ps.anim_class);
    if ((ps.eFlags & EF_MOUNTED_COD4) != 0) offer.mounted = "mg42";
    offer.firing = (buttons & 0x1) != 0;
    if (ps.pm_type == 6) offer.perk = "laststand";
    offer.player_anim_type = anim::anim_name_at(PLAYER_ANIM_TYPE_NAMES_COD4, context.anim_type);
    return anim::first_admitting_item(items, offer);
}

// Legs and torso are judged separately, each by its own timer and current anim, so one may start
// while the other is refused. The return value speaks for the legs alone.
std::int32_t start_player_anim_cod4(PlayerStateCod4& ps, const anim::PlayerAnimScript& tables,
                                    const anim::ScriptClause& item, std::int32_t index, std::uint32_t flags) {
    if (index < 0) return -1;
    const auto i = static_cast<std::size_t>(index);
    const bool set_timers = (flags & ANIM_START_SET_TIMERS_COD4) != 0;
    const bool keep = (flags & ANIM_START_KEEP_RUNNING_COD4) != 0;
    const bool force = (flags & ANIM_START_FORCE_COD4) != 0;
    // The legs command sets the duration for both parts; the torso command counts only when the
    // legs list is too short for the index.
    const anim::ScriptCommand* timed = i < item.legs.size() ? &item.legs[i] : (i < item.torso.size() ? &item.torso[i] : nullptr);
    const std::int32_t duration = command_duration(tables, timed);
    bool legs_changed = false;
    if (i < item.legs.size()) {
        const anim::ScriptCommand& legs = item.legs[i];
        // A legs name without a number is skipped together with its "both" flag, and the torso
        // command below still gets its turn.
        if (const std::optional<std::int32_t> number = anim_number_of(tables, legs.anim)) {
            const bool running = !force && ps.legsTimer > ANIM_TIMER_RUNNING_COD4 - 1;
            // Compared without the toggle bit, which differs between two starts of the same anim.
            const bool same = keep && anim_without_toggle(ps.legsAnim) == *number;
            if (!running && !same) {
                ps.legsAnim = toggled_anim(ps.legsAnim, *number);
                if (set_timers) ps.legsTimer = duration;
                legs_changed = true;
            }
            // The torso is cleared even if the legs were refused or kept, under its own checks,
            // and the item's torso list is then not read.
            if (legs.both) {
                clear_torso_anim(ps, keep, force, set_timers, duration);
                return legs_changed ? duration : -1;
            }
        }
    }
    if (i < item.torso.size()) {
        if (const std::optional<std::int32_t> number = anim_number_of(tables, item.torso[i].anim)) {
            if ((force || ps.torsoTimer < ANIM_TIMER_RUNNING_COD4) &&
                !(keep && anim_without_toggle(ps.torsoAnim) == *number)) {
                ps.torsoAnim = toggled_anim(ps.torsoAnim, *number);
                if (set_timers) ps.torsoTimer = duration;
            }
        }
    }
    return legs_changed ? duration : -1;
}

bool combat_anim_class_cod4(PlayerStateCod4& ps, std::int32_t buttons, const PlayerAnimContextCod4& context,
                            std::int32_t move_type, bool force) {
    // Looked up before the early returns, so a bad move type is an internal error even without a
    // script.
    const std::string_view name = anim_move_type_name_cod4(move_type);
    if (ps.pm_type > 6 || context.script == nullptr) return false;
    const anim::PlayerAnimScript& tables = *context.script;
    const std::vector<anim::ScriptEntry>* combat = tables.parsed.states.find("combat");
    if (combat == nullptr) return false;
    const auto entry =
        std::find_if(combat->begin(), combat->end(), [&](const anim::ScriptEntry& e) { return e.name == name; });
    if (entry == combat->end()) return false;
    // Must come before anim_class is set below, since the match reads the old value.
    const anim::ScriptClause* item = match_anim_item_cod4(ps, buttons, context, entry->clauses);
    if (item == nullptr) return false;
    // The longer list sets the count, so an index may lie beyond the shorter one, which then
    // starts nothing. A count of 0 must leave here, before the modulo.
    const std::size_t count = std::max(item->legs.size(), item->torso.size());
    if (count == 0) return false;
    // Stored once an item is found, even if a running anim then holds back the start; the result
    // is true in that case too.
    ps.anim_class = static_cast<std::uint8_t>(move_type);
    // The same client keeps the same variant from move to move without stored state: with three
    // anims, client 5 takes index 2. The unsigned cast keeps a negative client number from giving
    // a negative index.
    const auto index = static_cast<std::int32_t>(static_cast<std::uint32_t>(ps.clientNum) % count);
    // No timer flag is passed, so these anims never hold off the next one, while an event's timer
    // of 50 or more holds them off.
    start_player_anim_cod4(ps, tables, *item, index,
                           ANIM_START_KEEP_RUNNING_COD4 | (force ? ANIM_START_FORCE_COD4 : 0U));
    return true;
}

void play_player_anim_event_cod4(PmoveCod4& pm, std::int32_t event, bool force, bool flag) {
    const std::string_view name = anim_event_name_cod4(event);
    PlayerStateCod4& ps = pmove_player(pm);
    if (pm.anim == nullptr || pm.anim->script == nullptr || ps.pm_type >= 7) return;
    const anim::PlayerAnimScript& tables = *pm.anim->script;
    // Events are looked up in the parsed script as a whole and not in the "combat" state.
    const anim::ScriptEntry* entry = anim::find_anim_by_name(tables.parsed, name);
    if (entry == nullptr) return;
    const anim::ScriptClause* item = match_anim_item_cod4(ps, pm.cmd.buttons, *pm.anim, entry->clauses);
    if (item == nullptr) return;
    const std::size_t count = std::max(item->legs.size(), item->torso.size());
    if (count == 0) return;
    std::size_t index = pm.random != nullptr ? static_cast<std::size_t>(pm.random->next() % count) : 0;
    index = std::min(index, count - 1);
    const std::uint32_t flags = (flag ? ANIM_START_FORCE_COD4 : 0U) |
                                (force ? ANIM_START_KEEP_RUNNING_COD4 | ANIM_START_SET_TIMERS_COD4
                                       : ANIM_START_SET_TIMERS_COD4);
    start_player_anim_cod4(ps, tables, *item, static_cast<std::int32_t>(index), flags);
}

// Picks a preferred move type and a fallback. The fallback is tried only when the first is empty
// or finds no item in the script.
bool pm_legs_anim_cod4(PmoveCod4& pm, const LegsRequestCod4& request) {
    PlayerStateCod4& ps = pmove_player(pm);
    const bool flinching = is_flinching(ps);
    std::optional<std::int32_t> first;
    std::optional<std::int32_t> fallback;
    const std::int32_t view = ps.viewHeightTarget;
    switch (request.kind) {
        case 0:
            // Reads the stance flags and not the view height, prone before ducked, and has no
            // fallback.
            first = (ps.pm_flags & PMF_PRONE_COD4) != 0 ? 3 : ((ps.pm_flags & PMF_DUCKED_COD4) != 0 ? 2 : 1);
            break;
        case 1:
            if (flinching && view == VIEW_STAND_COD4) {
                // Flinch directions 0 to 2 map to 32 to 34; any other value gives 35.
                first = ps.flinchYawAnim >= 0 && ps.flinchYawAnim <= 2 ? 32 + ps.flinchYawAnim : 35;
            } else {
                first = view == VIEW_PRONE_COD4 ? 3 : (is_ducked_view(view) ? 2 : 1);
                fallback = view == VIEW_CROUCH_COD4 ? 2 : (flinching ? 32 : 1);
            }
            break;
        case 2:
            // Relies on xyspeed from this move. Above 120 the current legs anim is left alone.
            if (pm.xyspeed > 120.0f) return false;
            if (view == VIEW_CROUCH_COD4) first = 2;
            if (view == VIEW_PRONE_COD4) first = 3;
            fallback = flinching ? 32 : 1;
            break;
        case 3: {
            const double f = pm.cmd.forwardmove;
            const double r = pm.cmd.rightmove;
            // Needs a stick that is off centre, or the ratio below divides 0 by 0;
            // pm_footsteps_cod4 sends kind 3 only then.
            const double stick = std::sqrt(f * f + r * r);
            // Forward 64 with right 127 has length 142 and ratio 0.45, a strafe; 127 with 127
            // gives 0.71 and counts as straight.
            if (std::abs(f) / stick > 0.5) {
                ps.move_dir_class = 0;
            } else {
                ps.move_dir_class = pm.cmd.rightmove <= 0 ? 1 : 2;
            }
            if (request.row < 0 || request.row > 5) internal_error("CoD4 legs row above 5");
            // Sprint has its own anims for the standing forward row only; other rows ignore the
            // flag.
            if (request.row == 0 && request.sprint) {
                first = flinching ? 42 : 20;
            } else {
                // Slow adds 2 and flinching 1, so a slow flinching runner in row 0 uses column 3,
                // move type 38.
                const std::size_t column = (request.slow ? 2U : 0U) + (flinching ? 1U : 0U);
                first = LEGS_MOVING_COD4[static_cast<std::size_t>(request.row)][column];
            }
            fallback = 1;
            break;
        }
        case 4:
            first = ps.velocity[2] < 0.0f ? 19 : 18;
            break;
        default:
            internal_error("CoD4 legs request kind above 4");
    }
    // Tested after the switch, so the strafe class is updated and bad requests are reported even
    // without an anim context.
    if (pm.anim == nullptr) return false;
    const std::int32_t buttons = pm.cmd.buttons;
    if (first && combat_anim_class_cod4(ps, buttons, *pm.anim, *first, false)) return true;
    return fallback && combat_anim_class_cod4(ps, buttons, *pm.anim, *fallback, false);
}

void pm_ladder_footstep_cod4(PmoveCod4& pm) {
    PlayerStateCod4& ps = pmove_player(pm);
    if (pm.trace == nullptr) internal_error("a CoD4 move without a trace");
    const LadderBoxCod4 box = ladder_box_cod4(pm);
    math::Vec3 end{};
    // Probes 31 units against the ladder vector: from x 10 with vector -1 the end is x 41.
    for (std::size_t i = 0; i < 3; ++i) end[i] = static_cast<float>(ps.origin[i] - 31.0 * ps.vLadderVec[i]);
    // Without the body bit in the mask no body can be met, so the player
    // trace's body retry never runs here.
    const std::uint32_t mask = pm.tracemask & ~(world::CONTENTS_BODY | 0x10000u);
    const MoveTraceCod4 t = pm.trace->trace(ps.origin, end, box.mins, box.maxs, ps.clientNum, mask);
    const auto surface = static_cast<std::int32_t>((t.surface_flags >> 20) & 31);
    ps.events.push(EV_FOOTSTEP_RUN_COD4,
                   t.fraction < 1.0f && surface != 0 ? surface : LADDER_FOOTSTEP_DEFAULT_SURFACE_COD4);
}

void pm_footstep_event_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml, std::int32_t old_cycle,
                            std::int32_t new_cycle, bool check) {
    // Callers pass their own conditions in check, so the cycle can advance silently.
    if (!check || !passed_footstep(old_cycle, new_cycle)) return;
    PlayerStateCod4& ps = pmove_player(pm);
    if (ps.groundEntityNum == world::ENTITY_NUM_NONE) {
        if ((ps.pm_flags & PMF_LADDER_COD4) != 0) pm_ladder_footstep_cod4(pm);
        return;
    }
    const std::uint32_t flags = pml.ground_trace.surface_flags;
    // The surface type sits in bits 20 to 24: 3 << 20 gives 3.
    const auto surface = static_cast<std::int32_t>((flags >> 20) & 31);
    if ((flags & SURF_NO_STEPS_COD4) != 0 || surface == 0) return;
    // The first match wins, in the order prone, steady aim or leaning, sprint; run is what
    // remains.
    std::int32_t event = EV_FOOTSTEP_RUN_COD4;
    if ((ps.pm_flags & PMF_PRONE_COD4) != 0) {
        event = EV_FOOTSTEP_PRONE_COD4;
    } else if (steady_aim_or_leaning(ps)) {
        event = EV_FOOTSTEP_WALK_COD4;
    } else if (ps.sprintState.lastSprintStart != 0 && ps.sprintState.lastSprintStart > ps.sprintState.lastSprintEnd) {
        event = EV_FOOTSTEP_SPRINT_COD4;
    }
    ps.events.push(event, surface);
}

void pm_footsteps_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    if (ps.pm_type > 6) return;
    const double vx = ps.velocity[0];
    const double vy = ps.velocity[1];
    // Set before any request, since kind 2 compares it with 120. Vertical speed is left out.
    pm.xyspeed = static_cast<float>(std::sqrt(static_cast<float>(vx * vx + vy * vy)));
    if ((ps.eFlags & EF_MOUNTED_COD4) != 0) {
        pm_legs_anim_cod4(pm, {0});
        return;
    }
    const bool slow = steady_aim_or_leaning(ps);
    bool idle_in_air = false;
    if (ps.groundEntityNum == world::ENTITY_NUM_NONE) {
        if (ps.pm_type == 1) {
            idle_in_air = true;
        } else {
            if ((ps.pm_flags & PMF_LADDER_COD4) == 0 ||
                static_cast<std::int64_t>(pm.cmd.serverTime) - ps.jumpTime < 300) {
                // Off the ladder, or within 300 ms of a jump, the legs anim and the bob cycle stay
                // as they are.
                return;
            }
            pm_legs_anim_cod4(pm, {4});
            const double vz = ps.velocity[2];
            // On a ladder the vertical speed drives the cycle, so climbing down runs it backward.
            const double step = static_cast<float>(slow ? vz / 38.1 * 0.35 : vz / 95.25 * 0.45);
            const std::int32_t old_cycle = ps.bobCycle;
            ps.bobCycle = advance_step_cycle(ps.bobCycle, pml.msec, step);
            if (passed_footstep(old_cycle, ps.bobCycle)) pm_ladder_footstep_cod4(pm);
            return;
        }
    }
    if (idle_in_air || ps.pm_type == 1 || pm.xyspeed < pm.rules.move_threshold) {
        // The cycle restarts only when nearly at rest; a slow drift below the threshold keeps its
        // phase.
        if (pm.xyspeed < 1.0f) ps.bobCycle = 0;
        pm_legs_anim_cod4(pm, {1});
        return;
    }
    if (pm.cmd.forwardmove == 0 && pm.cmd.rightmove == 0) {
        pm_legs_anim_cod4(pm, {2});
        return;
    }
    const std::int32_t view = ps.viewHeightTarget;
    const std::int32_t stance = view == VIEW_PRONE_COD4 ? 1 : (is_ducked_view(view) ? 2 : 0);
    const bool backward = (ps.pm_flags & PMF_BACKWARD_COD4) != 0;
    // Standing, prone and ducked are 0, 1 and 2, so ducked backward is row 5.
    const std::int32_t row = stance + (backward ? 3 : 0);
    const bool sprint = (ps.pm_flags & PMF_SPRINTING_COD4) != 0;
    pm_legs_anim_cod4(pm, {3, slow, sprint, row});

    float bob = BOB_FACTORS_COD4[static_cast<std::size_t>(row)][slow ? 1 : 0];
    if (sprint && row == 0) bob = pm.rules.sprint_camera_bob;
    const double n = anim_speed_factor(pm, slow, sprint);
    const double h = anim_stance_factor(ps, pm.cmd.serverTime);
    // At the full speed of the stance the ratio is 1 and the step equals the bob factor: 190 over
    // 190 with 0.335 moves the cycle 16.75 in 50 ms.
    const double e = bob * (static_cast<double>(pm.xyspeed) / (n * h));
    const std::int32_t old_cycle = ps.bobCycle;
    ps.bobCycle = advance_step_cycle(ps.bobCycle, pml.msec, e);
    // Crouched, prone and steady aiming players advance the cycle silently. Leaning alone does not
    // silence it.
    const bool due = view != VIEW_PRONE_COD4 && !is_ducked_view(view) &&
                     (ps.pm_flags & PMF_STEADY_AIM_COD4) == 0 && pm.xyspeed >= pm.rules.footsteps_threshold;
    pm_footstep_event_cod4(pm, pml, old_cycle, ps.bobCycle, due);
}

}  // namespace brov::game::cod4
