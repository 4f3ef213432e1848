/*
 * Decides each tick which weapon a bot asks for, when it reloads and when it leaves its way to
 * visit a spot. Requests for another weapon go through one pending slot in the bot's fight state,
 * which is filled here when empty and resent in the command until the view shows the weapon
 * selected or the attempt is given up. Visits are a small state machine in the bot record: it is
 * advanced at the end of the tick, and the next tick's movement acts on it. The view is read and
 * left unchanged; the command and the bot record carry the results.
 */
#include "bots/weapons.h"

#include <limits>
#include <optional>
#include <variant>

#include "bots/objective.h"
#include "bots/objective_actions.h"

namespace brov::bots {

namespace {

// The builders' mask of the weapons the player holds.
bool weapon_held(const BotView& view, std::uint8_t weapon) {
    // The range test has to come first, because shifting a 64-bit mask by 64 or more is undefined.
    return weapon < 64 && ((view.self.owned_weapons >> weapon) & 1) != 0;
}

float weapons_dist_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// Tells whether the objective forbids leaving for a spot. The tests run in order of precedence: a
// running action or an active carrier record blocks before the objective's kind is looked at, and
// kinds below 2 do not block.
bool pick_up_blocked(const BotRecord& bot, const BotView& view) {
    const ObjectiveActionInputs& in = view.objective_act;
    if (bot.objective_books.action_ticks > 0 || in.action_running) return true;
    if (bot.plan_flag_a && objective_gives_reason(bot, view)) return true;
    if (const auto* carrier = std::get_if<CarrierRecordForm>(&in.record); carrier && carrier->active) {
        return true;
    }
    const ActionObjective o = action_objective(choose_objective_goal(bot, view));
    if (o.kind < 2) return false;
    const std::optional<math::Vec3> reference = objective_reference_point(o);
    // 1024 is 32 squared: a held point within 32 units of the objective's reference point lifts
    // the block for the kinds tested below.
    if (bot.held_point && reference && weapons_dist_sq(*bot.held_point, *reference) < 1024.0f) return false;
    if (o.kind == 4) return true;
    if (o.kind == 5 || o.kind == 6) return objective_reached(view, o);
    return false;
}

// Repeats the pending request in the command and returns true while it does. `pending` refers to
// the slot in the fight state, so resetting it here frees the slot for request_fighting_weapon.
bool carry_weapon_switch(BotRecord& bot, const BotView& view, BotUsercmd& cmd) {
    std::optional<std::uint8_t>& pending = bot.fight.pending_weapon_switch;
    WeaponHandling& w = bot.weapons;
    if (!pending) {
        w.switch_for.reset();
        return false;
    }
    // The tick count belongs to one wanted weapon, so a changed request starts again from zero
    // instead of inheriting the old one's time.
    if (w.switch_for != pending) {
        w.switch_for = pending;
        w.switch_ticks = 0;
    }
    const std::uint8_t wanted = *pending;
    if (wanted >= 64 || view.self.select_weapon == wanted || !weapon_held(view, wanted) ||
        w.switch_ticks >= SWITCH_GIVE_UP_TICKS) {
        pending.reset();
        w.switch_for.reset();
        return false;
    }
    cmd.weapon = wanted;
    w.switch_ticks += 1;
    return true;
}

// With an enemy in sight or seen within the last 20 ticks, just a clip of exactly 0 is worth
// reloading. In quiet times a clip below half is topped up as well, except for the special and
// grenade weapons.
bool reload_wanted(const BotRecord& bot, const BotView& view, bool switch_sent) {
    const bots::BotSelfView& self = view.self;
    if (switch_sent || self.busy != 0 || !weapon_held(view, self.select_weapon)) return false;
    const auto clip = static_cast<std::int16_t>(self.clip_ammo);
    const bool enemy_recent = view.sight.seen || bot.weapons.enemy_unseen_ticks < 20;
    if (enemy_recent || clip <= 0) return clip == 0;
    // Doubling the clip avoids rounding: of 30, a clip of 14 gives 28 and reloads, while 15 gives
    // 30 and does not.
    if (clip * 2 >= static_cast<std::int32_t>(self.clip_size)) return false;
    if (view.objective_act.special_weapon && self.select_weapon == *view.objective_act.special_weapon) return false;
    return !(self.has_frag && self.select_weapon == self.frag_weapon);
}

namespace {

constexpr std::uint32_t VISIT_COOLDOWN = 100;
constexpr std::uint32_t VISIT_LIMIT_TICKS = 200;
constexpr std::uint32_t VISIT_SPOT_TICKS = 60;

bool weapon_loaded(const BotView& view, std::uint8_t weapon) {
    return weapon_held(view, weapon) && ((view.self.usable_weapons >> weapon) & 1) != 0;
}

// Read as signed, the clip can be negative: reload_wanted does not reload on such a value, while
// the visit code counts it as empty.
std::int16_t clip_of(const BotView& view) { return static_cast<std::int16_t>(view.self.clip_ammo); }

bool special_or_grenade(const BotView& view, std::uint8_t weapon) {
    const std::optional<std::uint8_t>& special = view.objective_act.special_weapon;
    return (special && weapon == *special) || (view.self.has_frag && weapon == view.self.frag_weapon);
}

// The fighting weapon the view prefers: the main gun, else the pistol.
std::optional<std::uint8_t> preferred_fighting_weapon(const BotView& view) {
    if (view.self.has_primary && weapon_loaded(view, view.self.primary_weapon)) return view.self.primary_weapon;
    if (view.self.has_pistol && weapon_loaded(view, view.self.pistol_weapon)) return view.self.pistol_weapon;
    return std::nullopt;
}

// Away from the special or grenade weapon: the preferred one, else the
// lowest-numbered other weapon held with ammunition.
std::optional<std::uint8_t> fallback_weapon(const BotView& view) {
    if (const std::optional<std::uint8_t> preferred = preferred_fighting_weapon(view)) return preferred;
    for (std::uint8_t w = 1; w < 64; ++w) {
        if (weapon_loaded(view, w) && !special_or_grenade(view, w)) return w;
    }
    return std::nullopt;
}

// Fills the pending slot while an enemy is in sight, and leaves a request already waiting there
// alone.
void request_fighting_weapon(BotRecord& bot, const BotView& view) {
    if (!bot.shoot || !view.sight.seen || bot.fight.vehicle_attack || bot.fight.pending_weapon_switch) return;
    const std::uint8_t current = view.self.select_weapon;
    std::optional<std::uint8_t> wanted;
    if (special_or_grenade(view, current)) {
        wanted = fallback_weapon(view);
    } else {
        // 250000 is 500 squared. Within 500 units a weapon with rounds left is kept, as changing
        // would cost time: a pistol with 3 rounds stays at 400 units but gives way to a loaded
        // main gun at 600.
        const bool close = weapons_dist_sq(view.self.origin, view.sight.point) < 250000.0f;
        if (!(close && clip_of(view) > 0)) wanted = preferred_fighting_weapon(view);
    }
    if (wanted && *wanted != current) bot.fight.pending_weapon_switch = wanted;
}

// Stops at the visited spot: fighting from it with an enemy in sight, else
// crouching, reloading and watching the look point.
void spot_at_hand(BotUsercmd& cmd, BotRecord& bot, const BotView& view, std::array<float, 2>& final_view) {
    if (!bot.visit.visiting || !view.pickup.spot) return;
    const bool at = point_within_reach(view.self.origin, *view.pickup.spot);
    if (view.sight.seen) {
        if (at) cmd.forwardmove = cmd.rightmove = 0;
        return;
    }
    cmd.buttons &= static_cast<std::uint8_t>(~FIGHT_AIM_DOWN);
    if (!at) return;
    cmd.forwardmove = cmd.rightmove = 0;
    cmd.buttons2 |= FIGHT_CROUCH;
    cmd.upmove = -127;
    const std::int16_t clip = clip_of(view);
    // Any missing round is enough here, unlike the half-clip rule in reload_wanted: 25 of 30
    // reloads at the spot.
    if (clip >= 0 && clip < static_cast<std::int32_t>(view.self.clip_size) && view.self.busy == 0 &&
        weapon_held(view, view.self.select_weapon) && !bot.fight.pending_weapon_switch) {
        cmd.buttons2 |= WEAPON_RELOAD;
    }
    // The command's angles are derived from final_view, so the view is turned first and both stay
    // in agreement.
    final_view = turn_view_toward(view, angles_to_point(view, bot.visit.look_point), bot.skill.turn_step);
    cmd.angles = usercmd_angles(final_view[0], final_view[1], view);
}

// The bot carries the objective and may leave the way for a spot.
bool carrier_case(const BotRecord& bot, const BotView& view) {
    // A true result also guarantees that carried_goal is set, which consider_visit relies on when
    // it dereferences it.
    return view.fight.carried_goal && bot.plan_flag_a && bot.objective_books.carrier_role;
}

void start_visit(PickupVisit& visit, VisitMode mode, const BotView& view) {
    visit.visiting = true;
    visit.mode = mode;
    if (view.pickup.look_point) visit.look_point = *view.pickup.look_point;
    visit.ticks = 0;
    visit.ticks_at_spot = 0;
    visit.result = VisitEnd::None;
}

void end_visit(PickupVisit& visit, VisitEnd result, bool cool_down) {
    visit.visiting = false;
    visit.result = result;
    if (cool_down) visit.cooldown = VISIT_COOLDOWN;
}

// Starts at most one visit. The carrier case comes first because it is not subject to
// pick_up_blocked, which stops the other two.
void consider_visit(BotRecord& bot, const BotView& view) {
    PickupVisit& visit = bot.visit;
    const bots::BotSelfView& self = view.self;
    if (view.sight.seen && view.pickup.look_point && visit.cooldown <= 1 && carrier_case(bot, view)) {
        const float dx = view.sight.point[0] - self.origin[0];
        const float dy = view.sight.point[1] - self.origin[1];
        if (dx * dx + dy * dy < 1500.0f * 1500.0f &&
            heading_dot(self.origin, *view.fight.carried_goal, view.sight.point) > 0.5f) {
            start_visit(visit, VisitMode::Carrier, view);
            return;
        }
    }
    if (pick_up_blocked(bot, view) || bot.fight.pending_weapon_switch) return;
    const std::int64_t health = self.health;
    // With a maximum of 100, health 45 gives 4500 < 5000 and starts a visit. The mark then stands
    // at 45, so the same wound cannot start another; health must fall to 44, or rise above 45 and
    // clear the mark. The 64-bit products cannot overflow.
    if (health < visit.lowest_health && health * 100 < static_cast<std::int64_t>(self.max_health) * 50) {
        visit.lowest_health = self.health;
        start_visit(visit, VisitMode::Health, view);
    } else if (clip_of(view) <= 0 && weapon_held(view, self.select_weapon) && !visit.empty_clip_noted) {
        visit.empty_clip_noted = true;
        start_visit(visit, VisitMode::EmptyClip, view);
    }
}

// Advances a running visit by one tick. The mode's own ending is tested first and returns, so a
// visit that finishes on its last permitted tick is reported by that ending and not as timed out.
void continue_visit(BotRecord& bot, const BotView& view) {
    PickupVisit& visit = bot.visit;
    const bots::BotSelfView& self = view.self;
    visit.ticks += 1;
    if (view.pickup.spot) visit.spot = *view.pickup.spot;
    // Updated just while the enemy is visible, so the bot goes on watching the last look point
    // offered during the sighting.
    if (view.sight.seen && view.pickup.look_point) visit.look_point = *view.pickup.look_point;
    // Counts ticks within reach in total; stepping away does not set it back.
    if (point_within_reach(self.origin, visit.spot)) visit.ticks_at_spot += 1;
    const bool carrier = visit.mode == VisitMode::Carrier;
    if (carrier) {
        if (!carrier_case(bot, view) || visit.ticks_at_spot >= VISIT_SPOT_TICKS) {
            end_visit(visit, VisitEnd::Done, true);
            return;
        }
    } else if (visit.mode == VisitMode::EmptyClip) {
        const std::int16_t clip = clip_of(view);
        // A busy weapon keeps the visit going even with rounds in the clip, so that a reload can
        // finish.
        if (!(weapon_held(view, self.select_weapon) && (clip <= 0 || self.busy != 0))) {
            end_visit(visit,
                      pick_up_blocked(bot, view)   ? VisitEnd::Blocked
                      : clip > 0 && self.busy == 0 ? VisitEnd::Refilled
                                                   : VisitEnd::WeaponAway,
                      false);
            return;
        }
    } else {
        // Before arrival the visit goes on regardless of need. After arrival it takes a visible
        // enemy or a remaining need to stay, up to 60 ticks.
        const bool goes_on = visit.ticks_at_spot < VISIT_SPOT_TICKS &&
                             (visit.ticks_at_spot == 0 || view.sight.seen || view.pickup.visit_needed != 0);
        if (!goes_on) {
            end_visit(visit, pick_up_blocked(bot, view) ? VisitEnd::Blocked : VisitEnd::Done, false);
            return;
        }
    }
    if (!carrier && pick_up_blocked(bot, view)) {
        end_visit(visit, VisitEnd::Blocked, false);
    } else if (!view.pickup.spot) {
        end_visit(visit, VisitEnd::OfferGone, carrier);
    } else if (visit.ticks >= VISIT_LIMIT_TICKS) {
        end_visit(visit, VisitEnd::TimedOut, carrier);
    }
}

// The spot visits: started for low health, an empty clip or an enemy
// ahead of a carrier, ended by the need going away, the time spent, the
// offer withdrawn or the objective.
void run_visits(BotRecord& bot, const BotView& view) {
    PickupVisit& visit = bot.visit;
    if (!visit.enabled || !visit.spots_allowed || !bot.shoot || view.route.ladder != 0 ||
        view.fight.gun_deployed) {
        // Dropped without end_visit, so no result is recorded and no cooldown starts.
        visit.visiting = false;
        return;
    }
    // The cooldown holds back carrier visits alone. Set to 100, it has dropped to 1 after 99 ticks
    // that get this far, which is when consider_visit accepts it.
    if (visit.cooldown > 0) visit.cooldown -= 1;
    if (view.self.health > visit.lowest_health) visit.lowest_health = std::numeric_limits<std::int32_t>::max();
    if (clip_of(view) > 0 || !weapon_held(view, view.self.select_weapon)) visit.empty_clip_noted = false;
    if (visit.visiting) {
        continue_visit(bot, view);
    } else {
        consider_visit(bot, view);
    }
}

}  // namespace

void handle_weapons_and_pickups(BotUsercmd& cmd, BotRecord& bot, const BotView& view,
                                std::array<float, 2>& final_view) {
    // The order matters. The spot is handled from the visit state left by the previous tick, a
    // request made now is sent in the same tick, and the reload decision needs to know whether a
    // switch went out. The spot's own reload cannot clash with a new request, since one needs no
    // enemy in sight and the other needs one.
    spot_at_hand(cmd, bot, view, final_view);
    request_fighting_weapon(bot, view);
    const bool sent = carry_weapon_switch(bot, view, cmd);
    if (reload_wanted(bot, view, sent)) cmd.buttons2 |= WEAPON_RELOAD;
    run_visits(bot, view);
}

}  // namespace brov::bots
