/*
 * Turns a named event into leg and torso animations in the player state. The name finds an entry
 * in the animation script, the player's state is laid out as an offer of conditions, the first
 * clause admitting that offer is taken, and one of its commands sets the animation numbers and
 * timers. The free functions do this work from the conditions passed in. Cod2AnimEvents holds the
 * script, weapon values, buttons and player between calls and builds those conditions afresh for
 * each one; without a player its events do nothing.
 */
#include "game/cod2/anim_events.h"

#include <algorithm>
#include <array>

#include "game/anim/anim_conditions.h"
#include "game/anim/player_anim_lookup.h"
#include "game/cod2/draws.h"
#include "game/cod2/player_anim.h"

namespace brov::game::cod2 {

namespace {

// A body part is busy while its timer is 50 or more, so one with 49 left can already be replaced.
constexpr std::int32_t TIMER_RUNNING = 50;
constexpr std::int32_t MIN_ANIM_MS = 500;
constexpr std::int32_t DURATION_PAD_MS = 50;

// The anim index of a name in the tree's numbering; none when it has none.
std::optional<std::int32_t> anim_index(const anim::PlayerAnimScript& script, std::string_view name) {
    const std::uint32_t* number = script.numbering.names.find(name);
    if (number == nullptr) return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

// A duration in the command wins as it stands, even a short one: 100 gives 150. Otherwise the
// known animation length counts, but never less than 500, so 320 gives 550 and 900 gives 950. The
// pad is added even for a null command, which gives 50.
std::int32_t command_duration(const anim::PlayerAnimScript& script, const anim::ScriptCommand* command) {
    std::int32_t d = 0;
    if (command != nullptr) {
        if (command->duration) {
            d = static_cast<std::int32_t>(*command->duration);
        } else {
            const auto it = script.event_anim_lengths.find(command->anim);
            d = it != script.event_anim_lengths.end() && it->second > static_cast<std::uint32_t>(MIN_ANIM_MS)
                    ? static_cast<std::int32_t>(it->second)
                    : MIN_ANIM_MS;
        }
    }
    return d + DURATION_PAD_MS;
}

// Flips the toggle bit of the old value while taking the new index, so starting the same animation
// twice still changes the stored number. Comparisons by index must therefore strip the bit first.
std::int32_t toggled(std::int32_t old_anim, std::int32_t index) {
    return (index & static_cast<std::int32_t>(anim::ANIM_NUMBER_MASK)) |
           ((old_anim & static_cast<std::int32_t>(anim::ANIM_TOGGLE_BIT)) ^
            static_cast<std::int32_t>(anim::ANIM_TOGGLE_BIT));
}

std::int32_t without_toggle(std::int32_t anim) { return anim & ~static_cast<std::int32_t>(anim::ANIM_TOGGLE_BIT); }

// Index 0 stands for no torso animation. With `keep`, a torso already cleared is left alone, its
// timer included, so that repeated calls don't flip the toggle each time.
void clear_torso(Cod2PlayerState& ps, bool keep, bool set_timer, std::int32_t d) {
    if (keep && without_toggle(ps.torsoAnim) == 0) return;
    ps.torsoAnim = toggled(ps.torsoAnim, 0);
    if (set_timer) ps.torsoTimer = d;
}

}  // namespace

namespace {

anim::AnimConditionOffer cod2_condition_offer(const Cod2PlayerState& ps, bool firing, const Cod2AnimConditions& context) {
    anim::AnimConditionOffer offer;
    offer.weapon_class = anim::anim_name_at(anim::ANIM_WEAPON_CLASS_NAMES, context.weapon_class);
    offer.weapon_position = (ps.pm_flags & 0x40) != 0 ? "ads" : "hip";
    offer.strafing = anim::anim_name_at(anim::ANIM_STRAFE_NAMES, ps.animStrafe);
    // The move type and the player anim type index tables, so values out of range leave their part
    // of the offer unset instead of reading past the end.
    if (ps.animMoveType >= 0 && ps.animMoveType < ANIM_MOVE_TYPE_COUNT) offer.move_type = anim_move_type_name(ps.animMoveType);
    if ((ps.eFlags & 0x300) != 0) offer.mounted = "mg42";
    offer.firing = firing;
    const std::int32_t t = context.player_anim_type;
    if (t >= 0 && static_cast<std::size_t>(t) < context.anim_types.size())
        offer.player_anim_type = context.anim_types[static_cast<std::size_t>(t)];
    return offer;
}

}  // namespace

bool anim_condition_matches(const anim::ScriptCondition& c, const Cod2PlayerState& ps, bool firing,
                            const Cod2AnimConditions& context) {
    return anim::anim_condition_admits(c, cod2_condition_offer(ps, firing, context));
}

// Order in the script matters: an earlier clause that admits the player hides every later one.
const anim::ScriptClause* find_anim_script_item_cod2(const Cod2PlayerState& ps, bool firing,
                                                     const Cod2AnimConditions& context,
                                                     const std::vector<anim::ScriptClause>& items) {
    return anim::first_admitting_item(items, cod2_condition_offer(ps, firing, context));
}

std::int32_t play_anim_script_item_cod2(Cod2PlayerState& ps, const anim::PlayerAnimScript& script,
                                        const anim::ScriptClause& item, std::size_t i, std::uint32_t flags) {
    const bool set_timer = (flags & ANIM_PLAY_SET_TIMER) != 0;
    const bool keep = (flags & ANIM_PLAY_CONTINUE) != 0;
    const bool force = (flags & ANIM_PLAY_FORCE) != 0;
    // The legs command sets the time for both parts when there is one at this index; a torso
    // command's own duration counts only without it.
    const anim::ScriptCommand* timed = i < item.legs.size() ? &item.legs[i] : i < item.torso.size() ? &item.torso[i] : nullptr;
    const std::int32_t d = command_duration(script, timed);
    if (i < item.legs.size()) {
        const anim::ScriptCommand& legs = item.legs[i];
        // A name without a number skips the legs together with their `both` flag, and the torso
        // command below still gets its turn.
        if (const std::optional<std::int32_t> a = anim_index(script, legs.anim)) {
            if (ps.legsTimer < TIMER_RUNNING || force) {
                // With `keep`, an animation that is already running goes on: neither its toggle
                // nor its timer is touched.
                if (!(keep && *a == without_toggle(ps.legsAnim))) {
                    ps.legsAnim = toggled(ps.legsAnim, *a);
                    if (set_timer) ps.legsTimer = d;
                }
                // A legs command for both parts owns the torso as well, so the torso is cleared if
                // free and the torso list is not looked at.
                if (legs.both) {
                    if (ps.torsoTimer < TIMER_RUNNING || force) clear_torso(ps, keep, set_timer, d);
                    return d;
                }
            } else if (legs.both) {
                // Reached only when the legs are busy and the call isn't forced, so the torso
                // timer alone decides. The legs keep their animation, but a free torso is still
                // cleared.
                if (ps.torsoTimer <= TIMER_RUNNING - 1) clear_torso(ps, keep, set_timer, d);
                return d;
            }
        }
    }
    if (i < item.torso.size()) {
        if (const std::optional<std::int32_t> a = anim_index(script, item.torso[i].anim)) {
            if ((ps.torsoTimer < TIMER_RUNNING || force) && !(keep && *a == without_toggle(ps.torsoAnim))) {
                ps.torsoAnim = toggled(ps.torsoAnim, *a);
                if (set_timer) ps.torsoTimer = d;
            }
        }
    }
    // The duration comes back even when busy timers or unknown names kept anything from being
    // written, so it is no proof that an animation started.
    return d;
}

Cod2AnimPlayed play_anim_event_by_name_cod2(Cod2PlayerState& ps, bool firing, const Cod2AnimConditions& context,
                                            std::string_view name, level::SharedRandomCod2* random, bool keep,
                                            bool force) {
    // From PM_DEAD upwards only the death event may play, so later events can't replace a death
    // animation.
    if (context.script == nullptr || (ps.pm_type >= PM_DEAD && name != "death")) return {};
    const anim::ScriptEntry* entry = anim::find_anim_by_name(context.script->parsed, name);
    if (entry == nullptr) return {};
    const anim::ScriptClause* item = find_anim_script_item_cod2(ps, firing, context, entry->clauses);
    if (item == nullptr) return {};
    // The longer list sets the range. With three legs commands and one torso command, index 2
    // plays legs only.
    const std::size_t n = std::max(item->legs.size(), item->torso.size());
    if (n == 0) return {};
    std::size_t index = 0;
    // The shared source is drawn from only once a clause with commands is found, so events that
    // play nothing don't advance it. Without a source the first command is used.
    if (random != nullptr) index = random_below_cod2(*random, static_cast<std::uint32_t>(n));
    index = std::min(index, n - 1);
    const std::uint32_t flags = (force ? ANIM_PLAY_FORCE : 0) | (keep ? ANIM_PLAY_CONTINUE | ANIM_PLAY_SET_TIMER : ANIM_PLAY_SET_TIMER);
    return {true, play_anim_script_item_cod2(ps, *context.script, *item, index, flags)};
}

// Plays the variant the caller chose instead of drawing one, with an index past the end held to
// the last command. It is forced, so running timers don't hold it back.
bool play_death_anim_variant_cod2(Cod2PlayerState& ps, bool firing, const Cod2AnimConditions& context,
                                  std::size_t index) {
    if (context.script == nullptr) return false;
    const anim::ScriptEntry* entry = anim::find_anim_by_name(context.script->parsed, "death");
    if (entry == nullptr) return false;
    const anim::ScriptClause* item = find_anim_script_item_cod2(ps, firing, context, entry->clauses);
    if (item == nullptr) return false;
    const std::size_t n = std::max(item->legs.size(), item->torso.size());
    if (n == 0) return false;
    (void)play_anim_script_item_cod2(ps, *context.script, *item, std::min(index, n - 1),
                                     ANIM_PLAY_FORCE | ANIM_PLAY_SET_TIMER);
    return true;
}

// The script and the type names are kept by pointer and span, not copied, so both must outlive
// this object. A null random source is accepted.
Cod2AnimEvents::Cod2AnimEvents(const anim::PlayerAnimScript& anim_script, std::span<const std::string> anim_types,
                               level::SharedRandomCod2* random)
    : anim_types_(anim_types), random_(random) {
    script = &anim_script;
}

Cod2AnimConditions Cod2AnimEvents::conditions() const {
    return Cod2AnimConditions{script, anim_types_, anim_weapon, anim_weapon_class};
}

void Cod2AnimEvents::play_anim_event(std::string_view name, bool force) {
    if (player == nullptr) return;
    (void)play_anim_event_by_name_cod2(*player, (buttons & 0x1) != 0, conditions(), name, random_, false, force);
}

// Firing comes from the buttons passed in, not from the stored ones that play_anim_event uses.
const anim::ScriptClause* Cod2AnimEvents::find_anim_script_item(const Cod2PlayerState& ps, std::uint32_t buttons_now,
                                                                const std::vector<anim::ScriptClause>& items) {
    return find_anim_script_item_cod2(ps, (buttons_now & 0x1) != 0, conditions(), items);
}

std::int32_t Cod2AnimEvents::play_anim_script_item(Cod2PlayerState& ps, const anim::ScriptClause& item,
                                                   std::int32_t index, std::uint32_t flags) {
    // A negative index must be stopped before the cast, which would turn it into a huge unsigned
    // number.
    if (script == nullptr || index < 0) return 0;
    return play_anim_script_item_cod2(ps, *script, item, static_cast<std::size_t>(index), flags);
}

std::optional<std::int32_t> Cod2AnimEvents::random_below(std::int32_t n) {
    // A range of zero or less has no valid result, so nothing is drawn and the shared sequence
    // stays where it was.
    if (random_ == nullptr || n <= 0) return std::nullopt;
    return static_cast<std::int32_t>(random_below_cod2(*random_, static_cast<std::uint32_t>(n)));
}

}  // namespace brov::game::cod2
