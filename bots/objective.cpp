/*
 * Chooses one goal for a bot and derives from it the use mode, the gate and the areas a host asks
 * about. The `objective_query_*` functions choose the goal afresh and pass it to the matching
 * `goal_*` function. Bots with the same view are shared out over zones and posts by a spread
 * number taken modulo the number of choices, so each list is tested for empty before it is
 * indexed. The record's marked point links the later queries: once it lies near the goal's point,
 * the gate opens and the target query, not the span query, gives the circle.
 */
#include "bots/objective.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bots/objective/uo.h"
#include "math/math.h"
#include "nav/graph.h"

namespace brov::bots {
namespace {

// A bomb is held while defused for this many frames (10.5 s).
constexpr std::uint32_t DEFUSE_HOLD_FRAMES = 210;
// A marked point counts as the goal's within 32 units.
constexpr float MARK_REACH_SQ = 1024.0f;
// How fast a bot covers ground, in units per second, for the return race.
constexpr float RUN_SPEED = 190.0f;
// Radius of the ring of posts that `post_around` lays around a box centre.
constexpr float POST_RING = 40.0f;
// An eighth of a turn in radians, so posts 1 to 8 go once round the ring.
constexpr float POST_STEP = 0.7853982f;

ObjectiveGoal go_to(const math::Vec3& point, float radius, std::uint8_t mode) { return GoTo{point, radius, mode}; }

// A planted bomb outranks zone guarding: the defuser uses it and other defenders gather within 96
// units of it. Before that, a defender guards the preferred zone or one dealt out by the spread.
ObjectiveGoal sd_defender(const BotRecord& record, const SdObjectiveView& sd) {
    if (sd.planted) {
        if (sd.defuser) {
            // With tag 2 the hold is the fixed defuse length; for other tags the view gives the
            // number of frames.
            const std::uint32_t hold = sd.bomb_target.tag == 2 ? DEFUSE_HOLD_FRAMES : sd.bomb_target.use_frames;
            return UseAt{sd.planted->bomb_origin, sd.planted->bomb_centre, use_tolerance(record, 48.0f), hold};
        }
        return go_to(sd.planted->bomb_origin, 96.0f, 2);
    }
    std::uint64_t index = 0;
    // A preferred zone number past the end of the list is not an error: the choice falls back to
    // the spread.
    if (sd.tag == SD_PREFERRED_ZONE && record.preferred_zone_on != 0 && record.plan_flag_a != 0 &&
        sd.preferred_zone < sd.bomb_zones.size()) {
        index = sd.preferred_zone;
    } else {
        // This test must come before the modulo below, which would divide by zero on an empty
        // list.
        if (sd.bomb_zones.empty()) return NoObjective{};
        // With a spread of 5, a spread index of 2 and two zones, 7 % 2 picks zone 1; the bot with
        // the next spread index gets zone 0.
        index = (record.spread_index + sd.spread) % sd.bomb_zones.size();
    }
    return go_to(sd.bomb_zones[index].walk_point, 0.0f, 1);
}

// The first case that applies wins: a planted bomb, then the stand point of tag 1, then the rally
// point, then a zone.
ObjectiveGoal sd_attacker(const BotRecord& record, const SdObjectiveView& sd) {
    if (sd.planted) return go_to(sd.planted->bomb_origin, 96.0f, 1);
    if (sd.bomb_target.tag == 1) return StandAt{sd.bomb_target.point};
    if (sd.rally_point) return go_to(*sd.rally_point, 96.0f, 0);
    if (sd.bomb_zones.empty()) return NoObjective{};
    const ObjectiveZone& zone = sd.bomb_zones[(sd.spread + record.spread_index) % sd.bomb_zones.size()];
    // The zone is settled by now, and only the kind of goal differs. Tag 0 with an even
    // `zone_pick` walks to the zone's point; an odd pick or another tag enters the zone, which
    // also makes the goal subject to `goal_gated`.
    if (sd.bomb_target.tag == 0 && (sd.zone_pick & 1) == 0) return go_to(zone.walk_point, 0.0f, 0);
    return EnterZone{zone};
}

// The index of the entry nearest by `point_of`, among those `point_of`
// gives a point for; the earlier on a tie.
template <typename PointOf>
std::optional<std::size_t> nearest_entry(const std::vector<RetrievalEntry>& entries, const math::Vec3& origin,
                                         PointOf&& point_of) {
    std::optional<std::size_t> best;
    float best_d = 0.0f;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::optional<math::Vec3> p = point_of(entries[i]);
        if (!p) continue;
        const float d = objective_distance_sq(*p, origin);
        // The `!best` test has to come first, since `best_d` starts at 0 and no real distance
        // would beat it.
        if (!best || nearer(d, best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

std::optional<math::Vec3> nearest_carrier_point(const std::vector<RetrievalEntry>& entries,
                                                const math::Vec3& origin) {
    const std::optional<std::size_t> i = nearest_entry(entries, origin, [](const RetrievalEntry& e) {
        // An entry this bot holds itself is passed over, or it could be sent to meet itself.
        return e.held_by_me ? std::nullopt : e.carrier_point;
    });
    if (!i) return std::nullopt;
    return entries[*i].carrier_point;
}

// Distance is measured to the entry's walk point, not to whoever carries it.
std::optional<std::size_t> nearest_held(const std::vector<RetrievalEntry>& entries, const math::Vec3& origin) {
    return nearest_entry(entries, origin, [](const RetrievalEntry& e) -> std::optional<math::Vec3> {
        if (!e.held) return std::nullopt;
        return e.walk_point;
    });
}

// Whether the race home is lost: the bot lies farther from the objective
// than it could run before the objective returns.
bool too_far_to_return(const RetrievalEntry& e, const math::Vec3& origin) {
    // `box_centre` must be set; both callers test it first. With 10 seconds left the bot covers
    // 1900 units, so a box 2000 units away counts as lost.
    const float d = std::sqrt(objective_distance_sq(*e.box_centre, origin));
    return d > e.return_seconds_left * RUN_SPEED;
}

// A held entry comes first: the runner goes for its walk point, others meet the nearest carrier.
// With nothing held, the defenders spread over one point per entry.
ObjectiveGoal retrieval_defender(const BotRecord& record, const RetrievalObjectiveView& re, const math::Vec3& origin) {
    if (const std::optional<std::size_t> held = nearest_held(re.entries, origin)) {
        const RetrievalEntry& e = re.entries[*held];
        const ObjectiveGoal goal = go_to(e.walk_point, e.reach, 0);
        if (re.runner) return goal;
        if (const std::optional<math::Vec3> carrier = nearest_carrier_point(re.entries, origin)) {
            return MeetAt{*carrier};
        }
        if (!record.keep_goto) {
            for (const RetrievalEntry& m : re.entries) {
                // This takes the first held entry with a marker in list order, which need not be
                // the nearest one chosen above.
                if (m.held && m.marker_point) return ReturnTo{*m.marker_point};
            }
        }
        return goal;
    }
    // Each entry adds at most one point: its home if the probe succeeded or the race is lost, else
    // its box. An entry with neither adds none, so the spread indexes this list and not the
    // entries.
    std::vector<math::Vec3> points;
    for (const RetrievalEntry& e : re.entries) {
        if (e.home_point && e.probe_ok) {
            points.push_back(*e.home_point);
        } else if (e.home_point && e.box_centre && too_far_to_return(e, origin)) {
            points.push_back(*e.home_point);
        } else if (e.box_centre) {
            points.push_back(*e.box_centre);
        }
    }
    if (points.empty()) return NoObjective{};
    return go_to(points[re.spread % points.size()], 0.0f, 1);
}

// Bit k of `post_slots` offers post k, where 0 is the centre and 1 to 8 lie on the ring. If bits 1
// and 3 are set and the spread index is 5, then 5 % 2 picks post 3, at 90 degrees, which is 40
// units along +y. The entry must have a `box_centre`.
ObjectiveGoal post_around(const RetrievalEntry& e, std::uint32_t spread_index) {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t k = 0; k <= 8; ++k) {
        if ((e.post_slots >> k) & 1u) numbers.push_back(k);
    }
    // With none of the nine bits set, all nine posts are open to choice instead of none.
    const std::uint32_t k = numbers.empty() ? spread_index % 9 : numbers[spread_index % numbers.size()];
    const math::Vec3 centre = *e.box_centre;
    // Post 0 has to leave here, because `k - 1` below is unsigned and would wrap.
    if (k == 0) return Post{centre, centre};
    float s = 0.0f;
    float c = 0.0f;
    math::sincosf(static_cast<float>(k - 1) * POST_STEP, s, c);
    return Post{centre, {centre[0] + POST_RING * c, centre[1] + POST_RING * s, centre[2]}};
}

// Tried in order: carry what the bot holds, cut off a lone box at its home, post around the
// nearest box, escort a carrier, then go to a held entry's walk point.
ObjectiveGoal retrieval_attacker(const BotRecord& record, const RetrievalObjectiveView& re, const math::Vec3& origin) {
    for (const RetrievalEntry& e : re.entries) {
        if (e.held_by_me) return StandAt{e.walk_point};
    }
    const RetrievalEntry* boxed = nullptr;
    std::size_t boxes = 0;
    for (const RetrievalEntry& e : re.entries) {
        if (!e.box_centre) continue;
        // Remembers the first box only. The pointer is read just when the count is exactly one, so
        // it is set by then.
        if (boxes++ == 0) boxed = &e;
    }
    if (boxes == 1 && boxed->home_point && (boxed->probe_ok || too_far_to_return(*boxed, origin))) {
        return go_to(*boxed->home_point, 0.0f, 0);
    }
    const std::optional<std::size_t> open = nearest_entry(re.entries, origin, [](const RetrievalEntry& e) {
        // Entries whose probe succeeded are left out here, even if they have a box.
        return e.probe_ok ? std::nullopt : e.box_centre;
    });
    if (open) return post_around(re.entries[*open], record.spread_index);
    // A known carrier is followed only if the view asks for an escort; otherwise the bot drops to
    // the walk point below.
    if (const std::optional<math::Vec3> carrier = nearest_carrier_point(re.entries, origin); carrier && re.escort) {
        return TrackPoint{*carrier};
    }
    if (const std::optional<std::size_t> held = nearest_held(re.entries, origin)) {
        return go_to(re.entries[*held].walk_point, re.entries[*held].reach, 0);
    }
    return NoObjective{};
}

bool marked_near(const BotRecord& record, const math::Vec3& point) {
    return record.marked_point && objective_distance_sq(*record.marked_point, point) < MARK_REACH_SQ;
}

}  // namespace

std::uint32_t objective_goal_tag(const ObjectiveGoal& goal) {
    // `GoTo`, for example, sits at index 4 and has tag 3. `NoObjective` is handled apart because
    // its index 0 less one would wrap.
    return goal.index() == 0 ? NO_OBJECTIVE_TAG : static_cast<std::uint32_t>(goal.index() - 1);
}

// A `HoldRadio` is measured at its second point and not at the radio, and a `Post` at the post and
// not at its centre.
std::optional<math::Vec3> objective_goal_point(const ObjectiveGoal& goal) {
    if (const auto* g = std::get_if<StandAt>(&goal)) return g->point;
    if (const auto* g = std::get_if<MeetAt>(&goal)) return g->point;
    if (const auto* g = std::get_if<ReturnTo>(&goal)) return g->point;
    if (const auto* g = std::get_if<UseAt>(&goal)) return g->stand;
    if (const auto* g = std::get_if<EnterZone>(&goal)) return g->zone.walk_point;
    if (const auto* g = std::get_if<HoldZone>(&goal)) return g->zone.walk_point;
    if (const auto* g = std::get_if<HoldRadio>(&goal)) return g->second_point;
    if (const auto* g = std::get_if<Post>(&goal)) return g->post;
    return std::nullopt;
}

float objective_distance_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Keys give even a NaN a fixed place. The sorts in the gametype goals rely on that, since plain
// `<` on NaN is no valid sort order.
bool nearer(float a, float b) { return nav::float_order_key(a) < nav::float_order_key(b); }

float use_tolerance(const BotRecord& record, float far) {
    return record.use_counter >= 1 && record.use_counter <= 99 ? 16.0f : far;
}

ObjectiveGoal choose_objective_goal(const BotRecord& record, const BotView& view) {
    const math::Vec3& origin = view.self.origin;
    // Once a gametype view is set its answer is final: a `NoObjective` from it does not fall
    // through to the blocks below.
    if (view.gametype_objective.index() != 0) return choose_gametype_goal(record, view, view.gametype_objective);
    if (view.retrieval_objective) {
        return view.retrieval_objective->defender ? retrieval_defender(record, *view.retrieval_objective, origin)
                                                  : retrieval_attacker(record, *view.retrieval_objective, origin);
    }
    if (view.sd_objective.tag != SD_ABSENT) {
        return view.sd_objective.defender ? sd_defender(record, view.sd_objective)
                                          : sd_attacker(record, view.sd_objective);
    }
    return NoObjective{};
}

// Mode 2 needs `use_mode_on` to be exactly 1, while modes 1 and 3 accept any non-zero value and
// mode 4 needs no switch. With `use_mode_on` at 2, mode 1 passes and mode 2 becomes 0.
std::uint8_t goal_use_mode(const BotRecord& record, const ObjectiveGoal& goal) {
    const auto* g = std::get_if<GoTo>(&goal);
    if (g == nullptr) return 0;
    switch (g->mode) {
        case 1: return record.use_mode_on != 0 ? 1 : 0;
        case 2: return record.use_mode_on == 1 && record.use_mode_two_on != 0 ? 2 : 0;
        case 3: return record.use_mode_on != 0 ? 3 : 0;
        case 4: return 4;
        default: return 0;
    }
}

bool goal_gated(const BotRecord& record, const ObjectiveGoal& goal) {
    if (!record.zone_gate_on || record.plan_flag_a == 0) return false;
    if (!std::holds_alternative<EnterZone>(goal) && !std::holds_alternative<HoldZone>(goal) &&
        !std::holds_alternative<HoldRadio>(goal)) {
        return false;
    }
    // The three goal kinds that get here all have a point, so the dereference holds. A new kind
    // let through above must have one too.
    return !marked_near(record, *objective_goal_point(goal));
}

std::optional<ObjectiveQueryArea> goal_target_area(const BotRecord& record, const ObjectiveGoal& goal) {
    if (std::holds_alternative<NoObjective>(goal)) return std::nullopt;
    // The marked point is tested before the goal's kind, so a nearby mark replaces a zone or radio
    // area with a plain circle.
    if (const std::optional<math::Vec3> point = objective_goal_point(goal); point && marked_near(record, *point)) {
        return CircleArea{*point, 48.0f, 400.0f};
    }
    if (const auto* g = std::get_if<GoTo>(&goal); g && g->mode != 4 && g->radius < 520.0f) {
        // Radius 0 gives a circle of 48 and 400; radius 96 gives 96 and max(246, 250) + 150 = 400;
        // radius 200 gives 200 and 500. From 520 up there is no target area.
        return CircleArea{g->point, std::max(g->radius, 48.0f), std::max(g->radius + 150.0f, 250.0f) + 150.0f};
    }
    if (const auto* g = std::get_if<HoldZone>(&goal)) return g->zone;
    if (const auto* g = std::get_if<HoldRadio>(&goal)) {
        // Works on a copy, so the goal keeps its full radii while the query gets both drawn in by
        // 16 units.
        HoldRadio radio = *g;
        radio.inner_radius -= 16.0f;
        radio.capture_radius -= 16.0f;
        return radio;
    }
    return std::nullopt;
}

std::optional<ObjectiveQueryArea> goal_span_area(const BotRecord& record, const ObjectiveGoal& goal) {
    if (!std::holds_alternative<EnterZone>(goal) && !std::holds_alternative<UseAt>(goal) &&
        !std::holds_alternative<StandAt>(goal)) {
        return std::nullopt;
    }
    const math::Vec3 point = *objective_goal_point(goal);
    // For these three kinds `goal_target_area` gives this same circle when the mark is near, so
    // exactly one of the two queries answers.
    if (marked_near(record, point)) return std::nullopt;
    return CircleArea{point, 48.0f, 400.0f};
}

// Each query of this group repeats the whole choice; a caller that needs several can choose once
// and use the `goal_*` forms.
std::uint8_t objective_query_point(const BotRecord& record, const BotView& view) {
    return goal_use_mode(record, choose_objective_goal(record, view));
}

bool objective_query_gated(const BotRecord& record, const BotView& view) {
    return goal_gated(record, choose_objective_goal(record, view));
}

std::optional<ObjectiveQueryArea> objective_query_target(const BotRecord& record, const BotView& view) {
    return goal_target_area(record, choose_objective_goal(record, view));
}

std::optional<ObjectiveQueryArea> objective_query_span(const BotRecord& record, const BotView& view) {
    return goal_span_area(record, choose_objective_goal(record, view));
}

// The tests run in order and the first that passes makes the bot ready. The found flee point is
// looked at last, and without one the answer is no.
bool check_engage_ready(const BotRecord& record, const BotView& view, bool objective_holds_bot) {
    if (view.hunt_kind == 0 || record.probe_hold != 0) return true;
    // Step kinds -1 to 8 skip this test and can become ready only through the ones further down.
    if (record.step_kind < -1 || record.step_kind > 8) {
        float d = objective_distance_sq(view.self.origin, record.step_anchor);
        const float s = record.step_radius_sq;
        // A NaN distance is replaced by the step's own squared radius, which then decides alone.
        if (std::isnan(d)) d = s;
        // 225 is 15 units squared. Taking the larger value means that both the distance and the
        // step's radius must be below 15.
        if (std::max(d, s) < 225.0f) return true;
    }
    if (objective_holds_bot || view.flag_b20) return true;
    if (view.flee_result.found) {
        const math::Vec3& p = view.flee_result.point;
        const math::Vec3& o = view.self.origin;
        return std::hypot(p[0] - o[0], p[1] - o[1]) < 24.0f && std::fabs(p[2] - o[2]) < 48.0f;
    }
    return false;
}

}  // namespace brov::bots
