/*
 * Chooses the goal in the ctf, dom, hq and bas gametypes, with `choose_gametype_goal` picking the
 * function by the view's type. The first three are ladders in which the first matching case
 * returns. `bas_goal` runs in stages: a strike from a vehicle, a defuse, a search for a weapon,
 * then `attack`, which may turn to `defend` or `approach`. In ctf and bas the lowest bit of the
 * spread splits bots into two roles, and bas target choices shift that bit out where it has
 * served. Base lists hold indices into `bas.bases`, so they are valid only for that view.
 */
#include "bots/objective/uo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brov::bots {
namespace {

// Within 1000 units of a dropped flag a bot goes for it.
constexpr float FLAG_REACH_SQ = 1000000.0f;
// A launcher pickup this close to an intact base is left alone.
constexpr float BASE_CLEARANCE_SQ = 90000.0f;
// The square of 2000 units; `objective_distance_sq` results are compared with it directly.
constexpr float DEFUSE_REACH_SQ = 4000000.0f;
// Counted in 50 ms frames: 10.5 seconds here and 15.5 seconds for the breach below.
constexpr std::uint32_t BASE_USE_HOLD_FRAMES = 210;
constexpr std::uint32_t BREACH_USE_HOLD_FRAMES = 310;
// Plain distances, unlike the squared limits above; `pickup_search` squares them.
constexpr float NARROW_PICKUP_RADIUS = 800.0f;
constexpr float WIDE_PICKUP_RADIUS = 1500.0f;
// Units per second, used to estimate how long a bot needs to reach a planted base.
constexpr float BASE_RUN_SPEED = 190.0f;

// The attacking half of ctf: the enemy flag at home, then a dropped one, then a mate who carries
// it.
ObjectiveGoal ctf_closing(const CtfObjectiveView& ctf) {
    if (ctf.enemy_home) return StandAt{ctf.enemy_home_zone.walk_point};
    if (ctf.enemy_dropped) return StandAt{ctf.enemy_dropped_zone.walk_point};
    if (ctf.mate_carrier) return TrackPoint{*ctf.mate_carrier};
    return NoObjective{};
}

// The spot blocks an upright cylinder, 64 units in radius and 96 up and down, so a pickup on
// another floor can still be used.
bool near_avoided_spot(const BotRecord& record, const math::Vec3& p) {
    return std::any_of(record.avoided_spots.begin(), record.avoided_spots.end(), [&](const AvoidedSpot& s) {
        return std::hypot(s.point[0] - p[0], s.point[1] - p[1]) < 64.0f && std::fabs(s.point[2] - p[2]) < 96.0f;
    });
}

// The limit is 300 units squared. Breached bases do not count, and with no bases at all every
// point is clear.
bool clear_of_bases(const std::vector<BaseEntry>& bases, const math::Vec3& p) {
    return std::all_of(bases.begin(), bases.end(), [&](const BaseEntry& b) {
        return b.breached || objective_distance_sq(b.position, p) > BASE_CLEARANCE_SQ;
    });
}

bool loaded(const BotView& view, std::uint64_t weapon) {
    // The range test must come first, as shifting a 64-bit mask by 64 or more is undefined.
    return weapon < 64 && ((view.self.usable_weapons >> weapon) & 1u) != 0;
}

// What `bas_goal` does before attacking. The narrow search looks for guns within 800 units, the
// wide one for guns and launchers within 1500.
enum class Arms { Attack, NarrowSearch, WideSearch };

Arms arms_decision(const BotRecord& record, const BotView& view) {
    const bots::BotSelfView& self = view.self;
    if (self.has_primary) return Arms::Attack;
    if (view.has_launcher) {
        const bool pistol_ready = self.has_pistol && loaded(view, self.pistol_weapon);
        // A bot with a launcher looks for a gun only while it has a target to shoot and no loaded
        // pistol; otherwise the launcher is enough to attack.
        if (record.shoot && record.engaged_target && !pistol_ready) return Arms::NarrowSearch;
        return Arms::Attack;
    }
    if (self.has_pistol && loaded(view, self.pistol_weapon)) return Arms::Attack;
    // A `select_weapon` of 0 counts as no weapon, even if bit 0 of the mask is set.
    if (self.select_weapon >= 1 && loaded(view, self.select_weapon)) return Arms::Attack;
    return Arms::WideSearch;
}

std::optional<math::Vec3> pickup_search(const BotRecord& record, const BotView& view, const BasObjectiveView& bas,
                                        bool wide) {
    const float radius = wide ? WIDE_PICKUP_RADIUS : NARROW_PICKUP_RADIUS;
    const math::Vec3& origin = view.self.origin;
    std::optional<math::Vec3> best;
    float best_d = 0.0f;
    const auto consider = [&](const math::Vec3& p) {
        const float d = objective_distance_sq(p, origin);
        // Written as a negated `<` so that a NaN distance is refused as well.
        if (!(d < radius * radius) || near_avoided_spot(record, p)) return;
        if (!best || nearer(d, best_d)) {
            best = p;
            best_d = d;
        }
    };
    // Guns are considered before launchers, so on equal distance the gun stays chosen.
    for (const math::Vec3& p : bas.gun_pickups) consider(p);
    if (wide) {
        for (const math::Vec3& p : bas.launcher_pickups) {
            if (clear_of_bases(bas.bases, p)) consider(p);
        }
    }
    return best;
}

std::optional<ObjectiveGoal> vehicle_attack(const BotView& view, const BasObjectiveView& bas,
                                            const std::vector<std::size_t>& others) {
    // Only seat 1 makes a strike from the vehicle; other seats go on to the later stages.
    if (!view.vehicle_seat || view.vehicle_seat->seat != 1) return std::nullopt;
    for (const std::size_t i : others) {
        const BaseEntry& b = bas.bases[i];
        // The first intact base with an aim spot wins by list order, whatever its distance.
        if (!b.breached && b.aim_spot) return StrikeBase{b.aim_spot, b.position};
    }
    const BaseEntry* nearest = nullptr;
    float best_d = 0.0f;
    for (const std::size_t i : others) {
        const BaseEntry& b = bas.bases[i];
        if (b.breached) continue;
        const float d = objective_distance_sq(b.position, view.self.origin);
        if (nearest == nullptr || nearer(d, best_d)) {
            nearest = &b;
            best_d = d;
        }
    }
    if (nearest == nullptr) return std::nullopt;
    // Any intact base with an aim spot has already returned above, so this strike carries none and
    // aims by position alone.
    return StrikeBase{nearest->aim_spot, nearest->position};
}

// Returns a use goal if one of the bot's own planted bases can still be reached and defused in
// time, and this bot is among those to do it. An empty result lets `bas_goal` go on to the next
// stage.
std::optional<ObjectiveGoal> defuse(const BotRecord& record, const BotView& view, const BasObjectiveView& bas,
                                    const std::vector<std::size_t>& own, bool no_others) {
    const std::uint32_t u = record.use_frames;
    for (const std::size_t i : own) {
        const BaseEntry& b = bas.bases[i];
        if (!b.planted || !b.use_spot) continue;
        if (b.countdown) {
            float limit = 0.0f;
            if (u != 0) {
                // The use has begun, so only the rest of the hold counts: after 110 frames, 100 /
                // 20 leaves 5 seconds. Past 210 frames the rest is set to 0, since the unsigned
                // subtraction would wrap.
                limit = static_cast<float>(u > BASE_USE_HOLD_FRAMES ? 0u : BASE_USE_HOLD_FRAMES - u) / 20.0f;
            } else {
                // The use has not begun: running time, the 10.5 second hold and one second more.
                // From 950 units away that is 5 + 11.5 = 16.5 seconds, and a countdown at or below
                // this is passed over. A base without a countdown skips the test.
                limit = std::sqrt(objective_distance_sq(view.self.origin, b.use_spot->stand)) / BASE_RUN_SPEED +
                        10.5f + 1.0f;
            }
            if (*b.countdown <= limit) continue;
        }
        const bool close = objective_distance_sq(view.self.origin, b.use_spot->stand) < DEFUSE_REACH_SQ;
        // Three reasons to go: an odd spread while shooting, no other base to attack, or being
        // within 2000 units.
        if ((record.shoot && (bas.spread & 1) != 0) || no_others || close) {
            return UseAt{b.use_spot->stand, b.use_spot->look, use_tolerance(record, 112.0f), BASE_USE_HOLD_FRAMES};
        }
        // The first base still in time settles the matter; later planted bases are not tried for
        // this bot.
        return std::nullopt;
    }
    return std::nullopt;
}

ObjectiveGoal defend(const BasObjectiveView& bas, const std::vector<std::size_t>& own,
                     const std::vector<std::size_t>& breached_own) {
    // `attack` decides the role by bit 0, so the base is picked from the bits above it. A spread
    // of 7 gives 3, which among two bases is index 1.
    const std::uint64_t half = bas.spread >> 1;
    if (!breached_own.empty()) {
        const BaseEntry& b = bas.bases[breached_own[half % breached_own.size()]];
        return GoTo{b.use_spot ? b.use_spot->stand : b.position, 0.0f, 0};
    }
    std::vector<std::size_t> hit;
    for (const std::size_t i : own) {
        if (bas.bases[i].recently_hit) hit.push_back(i);
    }
    // Recently hit bases narrow the choice; with none hit, all own bases share the guards.
    const std::vector<std::size_t>& pool = hit.empty() ? own : hit;
    if (pool.empty()) return NoObjective{};
    return GoTo{bas.bases[pool[half % pool.size()]].position, 0.0f, 0};
}

ObjectiveGoal approach(const BotRecord& record, const BotView& view, const BasObjectiveView& bas,
                       const std::vector<std::size_t>& own, const BaseEntry& target) {
    // Approach points are ranked by distance from the own base nearest the target. Without own
    // bases the target itself is the reference.
    const BaseEntry* reference = &target;
    float best_d = 0.0f;
    bool found = false;
    for (const std::size_t i : own) {
        const float d = objective_distance_sq(bas.bases[i].position, target.position);
        if (!found || nearer(d, best_d)) {
            reference = &bas.bases[i];
            best_d = d;
            found = true;
        }
    }
    // Sorts a copy, so the view stays as it was. The stable sort keeps equal points in list order,
    // so the same spread index gets the same point on each call with the same input.
    std::vector<math::Vec3> points = target.approach_points;
    std::stable_sort(points.begin(), points.end(), [&](const math::Vec3& a, const math::Vec3& b) {
        return nearer(objective_distance_sq(a, reference->position), objective_distance_sq(b, reference->position));
    });
    std::optional<math::Vec3> chosen;
    if (!points.empty()) chosen = points[record.spread_index % points.size()];
    // With a launcher the bot can strike now; without one, the rest of the function looks for a
    // launcher on the way.
    if (view.has_launcher) {
        if (chosen) return StrikeBaseFrom{*chosen, target.aim_spot, target.position};
        return StrikeBase{target.aim_spot, target.position};
    }
    const math::Vec3 goal = chosen.value_or(target.position);
    std::optional<math::Vec3> best;
    float best_sum = 0.0f;
    for (const math::Vec3& p : bas.launcher_pickups) {
        if (!clear_of_bases(bas.bases, p) || near_avoided_spot(record, p)) continue;
        // Scores the whole detour and not the nearest pickup: 300 units to it and 400 on to the
        // goal beats 100 and 900.
        const float sum = std::sqrt(objective_distance_sq(p, view.self.origin)) + std::sqrt(objective_distance_sq(p, goal));
        if (!best || nearer(sum, best_sum)) {
            best = p;
            best_sum = sum;
        }
    }
    if (best) return Post{*best, *best};
    return GoTo{target.position, 0.0f, 0};
}

ObjectiveGoal attack(const BotRecord& record, const BotView& view, const BasObjectiveView& bas,
                     const std::vector<std::size_t>& own, const std::vector<std::size_t>& others,
                     const std::vector<std::size_t>& breached_own) {
    const bool shoot = record.shoot;
    const bool odd = (bas.spread & 1) != 0;
    std::optional<std::size_t> candidate;
    // A shooting bot looks for a base to finish: the first planted one with a use spot, else a
    // sole remaining base that is breached.
    if (shoot) {
        for (const std::size_t i : others) {
            if (bas.bases[i].planted && bas.bases[i].use_spot) {
                candidate = i;
                break;
            }
        }
        if (!candidate && others.size() == 1 && bas.bases[others[0]].breached) candidate = others[0];
    }
    // An odd shooting bot defends unless it has a candidate. The empty test also protects the
    // modulo below and must stay ahead of it.
    if (others.empty() || (odd && shoot && !own.empty() && !candidate)) return defend(bas, own, breached_own);
    std::size_t pick = 0;
    if (odd && candidate) {
        pick = *candidate;
    } else {
        // For shooting bots bit 0 has already chosen the role, and those that rotate here mostly
        // have it clear. Left in, spreads 4 and 6 would give the same base of two; shifted, they
        // give 2 and 3 and so different ones.
        const std::uint64_t base = (shoot ? bas.spread >> 1 : bas.spread) + record.rotation_seed;
        pick = others[base % others.size()];
    }
    const BaseEntry& target = bas.bases[pick];
    if (target.use_spot && target.planted) {
        // A countdown of 25 gives radius 0, while 12 or no countdown gives 520, the value from
        // which `goal_target_area` returns no area.
        const float radius = target.countdown && *target.countdown > 20.0f ? 0.0f : 520.0f;
        return GoTo{target.use_spot->stand, radius, 0};
    }
    // The planted case has returned above, so this covers a breached base with nothing planted on
    // it.
    if (target.use_spot && target.breached) {
        return UseAt{target.use_spot->stand, target.use_spot->look, use_tolerance(record, 112.0f),
                     BREACH_USE_HOLD_FRAMES};
    }
    if (target.breached) return GoTo{target.position, 0.0f, 0};
    return approach(record, view, bas, own, target);
}

}  // namespace

// Carriers are settled first. Of the others, those with an even spread close in on the enemy flag
// and those with an odd one look after their own, though a meet mark or a nearby dropped own flag
// draws both halves.
ObjectiveGoal ctf_goal(const BotRecord& record, const BotView& view, const CtfObjectiveView& ctf) {
    const math::Vec3& origin = view.self.origin;
    if (ctf.carrying) {
        if (ctf.own_home) return StandAt{ctf.enemy_goal_zone.walk_point};
        // With the hold switch off, a carrier whose flag is not at home waits in the goal zone,
        // and none of the cases below apply.
        if (record.ctf_hold_on == 0) return HoldZone{ctf.enemy_goal_zone};
        if (ctf.own_dropped) {
            if (ctf.alone || objective_distance_sq(origin, ctf.own_dropped_zone.walk_point) < FLAG_REACH_SQ) {
                return StandAt{ctf.own_dropped_zone.walk_point};
            }
            return GoTo{ctf.enemy_goal_zone.walk_point, 0.0f, 0};
        }
        if (ctf.alone) {
            if (ctf.meet_mark) return MeetAt{*ctf.meet_mark};
            return ReturnTo{record.carrier_side ? ctf.enemy_goal_zone.walk_point : ctf.own_goal_zone.walk_point};
        }
        return GoTo{ctf.enemy_goal_zone.walk_point, 0.0f, 0};
    }
    const bool odd = (ctf.spread & 1) != 0;
    if (ctf.own_dropped) {
        if (odd || ctf.enemy_carried_byte ||
            objective_distance_sq(origin, ctf.own_dropped_zone.walk_point) < FLAG_REACH_SQ) {
            return StandAt{ctf.own_dropped_zone.walk_point};
        }
        if (ctf.meet_mark) return MeetAt{*ctf.meet_mark};
        return ctf_closing(ctf);
    }
    if (ctf.meet_mark) return MeetAt{*ctf.meet_mark};
    if (!odd) return ctf_closing(ctf);
    if (ctf.own_home) {
        // Gives mode 1, or 3 in home guard mode; `goal_use_mode` reports either as 0 while
        // `use_mode_on` is 0.
        return GoTo{ctf.own_home_zone.walk_point, 0.0f, static_cast<std::uint8_t>(1 + 2 * (record.home_guard_mode ? 1 : 0))};
    }
    return GoTo{ctf.own_goal_zone.walk_point, 0.0f, 0};
}

ObjectiveGoal dom_goal(const BotRecord& record, const BotView& view, const DomObjectiveView& dom) {
    if (record.held_point) return ReturnTo{*record.held_point};
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < dom.flags.size(); ++i) {
        if (!dom.flags[i].owned) candidates.push_back(i);
    }
    if (!candidates.empty()) {
        // A preferred flag counts only while it is not owned. Finding it among the candidates also
        // proves that the number is within the list.
        if (record.preferred_flag &&
            std::find(candidates.begin(), candidates.end(), *record.preferred_flag) != candidates.end()) {
            return HoldZone{dom.flags[*record.preferred_flag].zone};
        }
        // Indexed by flag number and not by place among the candidates, because the comparison
        // receives flag numbers.
        std::vector<float> d(dom.flags.size(), 0.0f);
        for (const std::size_t i : candidates) d[i] = objective_distance_sq(dom.flags[i].zone.walk_point, view.self.origin);
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](std::size_t a, std::size_t b) { return nearer(d[a], d[b]); });
        // With three candidates, a spread of 4 takes the second nearest, so bots do not all run to
        // the closest flag.
        return HoldZone{dom.flags[candidates[dom.spread % candidates.size()]].zone};
    }
    // Reached when no flag is left to take, or there are none at all; owned flags are then shared
    // out to guard.
    if (dom.flags.empty()) return NoObjective{};
    return GoTo{dom.flags[dom.spread % dom.flags.size()].zone.walk_point, 0.0f, 1};
}

ObjectiveGoal hq_goal(const HqObjectiveView& hq) {
    switch (hq.radio_state) {
        // The second point travels with the goal because the marked-point tests measure it and not
        // the radio.
        case RADIO_NOT_OURS: return HoldRadio{hq.radio, hq.inner_radius, hq.capture_radius, hq.second_point};
        case RADIO_OURS: return GoTo{hq.radio, 0.0f, 1};
        case RADIO_NONE:
            if (hq.fallback) return GoTo{*hq.fallback, 0.0f, 0};
            return NoObjective{};
        default: return NoObjective{};
    }
}

ObjectiveGoal bas_goal(const BotRecord& record, const BotView& view, const BasObjectiveView& bas) {
    std::vector<std::size_t> own;
    std::vector<std::size_t> others;
    std::vector<std::size_t> breached_own;
    for (std::size_t i = 0; i < bas.bases.size(); ++i) {
        (bas.bases[i].own ? own : others).push_back(i);
        if (bas.bases[i].own && bas.bases[i].breached) breached_own.push_back(i);
    }
    // The order of the stages matters: a bot in the vehicle's seat 1 strikes before it would
    // defuse, and a defuse comes before any search for a weapon.
    if (std::optional<ObjectiveGoal> strike = vehicle_attack(view, bas, others)) return *strike;
    if (std::optional<ObjectiveGoal> use = defuse(record, view, bas, own, others.empty())) return *use;
    const Arms arms = arms_decision(record, view);
    if (arms != Arms::Attack) {
        // A search that finds nothing does not stop the bot; it goes on to attack with what it
        // has.
        if (std::optional<math::Vec3> pickup = pickup_search(record, view, bas, arms == Arms::WideSearch)) {
            return Post{*pickup, *pickup};
        }
    }
    return attack(record, view, bas, own, others, breached_own);
}

ObjectiveGoal choose_gametype_goal(const BotRecord& record, const BotView& view, const GametypeObjectiveView& mode) {
    // The ctf view is held through a pointer that is followed without a test, so a box placed in
    // the variant must have a view.
    if (const auto* ctf = std::get_if<CtfViewBox>(&mode)) return ctf_goal(record, view, *ctf->view);
    if (const auto* dom = std::get_if<DomObjectiveView>(&mode)) return dom_goal(record, view, *dom);
    if (const auto* hq = std::get_if<HqObjectiveView>(&mode)) return hq_goal(*hq);
    if (const auto* bas = std::get_if<BasObjectiveView>(&mode)) return bas_goal(record, view, *bas);
    return NoObjective{};
}

}  // namespace brov::bots
