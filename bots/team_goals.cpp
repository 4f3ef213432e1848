/*
 * Turns the level's objective state into a goal or plan in the views of the playing teams' bots.
 * The state's variant picks one of two passes, and an empty variant leaves the views as they are.
 * Both passes compare a bot with the other entries, because its place in the team depends on them.
 * The team-plan pass also reads origins and movement flags from the views, so those must be filled
 * in first. Graph points come through goal_box and point_goal_answer, which use the caches in the
 * navigation state.
 */
#include "bots/team_goals.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "base/hash.h"
#include "nav/entry.h"

namespace brov::bots {
namespace {

// A client past the list gets team 0, which equals neither playing team, so it drops out of the
// team counts.
std::uint32_t team_of(std::span<const std::uint32_t> teams, std::uint64_t client) {
    return client < teams.size() ? teams[client] : 0;
}

float distance_squared(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

GoalBox goal_box(nav::BotNavState& nav, const nav::NavBox& box, bool present = true) {
    return {present, box.mins, box.maxs,
            nav::box_entry_point(nav.box_entry_cache, nav.nav_graph.get(), box.mins, box.maxs)};
}

// An absent box returns before the entry point query, so it costs no lookup and adds nothing to
// the cache.
GoalBox optional_goal_box(nav::BotNavState& nav, const OptionalGoalBox& box) {
    if (!box.present) return GoalBox{};
    return goal_box(nav, box.box);
}

// An unknown name must not become 0: clients without a team carry 0 and would then pass the team
// check in team_objective_goals.
std::uint32_t team_number(const std::string& name) {
    if (name == "axis") return 1;
    if (name == "allies") return 2;
    return 0xFFFFFFFFu;
}

void objective_list_goals(nav::BotNavState& nav, const TeamGoalsInput& input, const ObjectiveListState& state,
                          std::span<BotTickEntry> entries) {
    for (BotTickEntry& entry : entries) {
        if (entry.client >= input.teams.size()) continue;
        const std::uint32_t team = input.teams[entry.client];
        if (team != 1 && team != 2) continue;
        BotObjective goal;
        goal.copied_value = state.copied_value;
        // Counting lower client numbers makes the ordinal independent of the order of the entries.
        // With teams {1, 2, 1, 0}, client 2 finds client 0 below it on team 1 and gets 1.
        // Teammates without an entry are not counted.
        for (const BotTickEntry& other : entries)
            if (other.client < entry.client && team_of(input.teams, other.client) == team)
                ++goal.team_ordinal;
        if (state.sub_kind == 0) {
            // The first record of the bot's team and the first of another team are used; later
            // ones are ignored. If either is missing, the view's objective is left untouched.
            const ObjectiveRecord* own = nullptr;
            const ObjectiveRecord* enemy = nullptr;
            for (const ObjectiveRecord& r : state.objectives) {
                if (!own && r.team == team) own = &r;
                if (!enemy && r.team != team) enemy = &r;
            }
            if (!own || !enemy) continue;
            auto record = std::make_shared<ObjectiveGoalRecord>();
            record->own_holder = own->holder;
            record->own_first = optional_goal_box(nav, own->first);
            record->own_second = optional_goal_box(nav, own->second);
            record->own_main = goal_box(nav, own->main);
            record->own_holder_tag_low = static_cast<std::uint8_t>(own->holder.tag);
            record->enemy_holder = enemy->holder;
            record->enemy_first = optional_goal_box(nav, enemy->first);
            record->enemy_second = optional_goal_box(nav, enemy->second);
            record->enemy_main = goal_box(nav, enemy->main);
            // The enemy record's holder matters here. Its origin is filled in when tag 1 names
            // another client that has an origin; a bot holding the objective itself sets
            // held_by_self instead.
            const ObjectiveHolder& holder = enemy->holder;
            if (holder.tag == 1 && holder.client != entry.client &&
                holder.client < input.client_origins.size() && input.client_origins[holder.client]) {
                record->holder_seen = true;
                record->holder_origin = *input.client_origins[holder.client];
            }
            record->team_ordinal = goal.team_ordinal;
            record->held_by_self = holder.tag == 1 && holder.client == entry.client;
            // This counts the whole team list, with or without an entry, and includes the bot
            // itself, so a count of 1 means it has no teammates.
            std::size_t same_team = 0;
            for (const std::uint32_t t : input.teams) same_team += t == team ? 1 : 0;
            record->alone_in_team = same_team == 1;
            goal.tag = OBJECTIVE_GOAL;
            goal.list_goal = std::move(record);
        } else if (state.sub_kind == 2 && state.point) {
            goal.tag = OBJECTIVE_POINT_GOAL;
            goal.point_value = state.point->team;
            goal.objective_point = state.point->point;
            goal.goal_radius = state.point->radius;
            goal.answer_point = point_goal_answer(nav, *state.point);
            goal.own_point = state.point->team == team ? PointSide::Own : PointSide::Other;
        }
        // Other sub-kinds, and sub-kind 2 without a point, also arrive here and store a goal that
        // carries just the copied value and the ordinal.
        entry.view.objective = std::move(goal);
    }
}

void team_objective_goals(nav::BotNavState& nav, const TeamGoalsInput& input,
                          const TeamObjectivesState& state, std::span<BotTickEntry> entries) {
    const std::uint32_t first = team_number(state.first_team);
    const std::uint32_t second = team_number(state.second_team);
    // The boxes are resolved once per call and then copied into each plan, so the bots share the
    // same entry points.
    std::vector<GoalBox> boxes;
    boxes.reserve(state.boxes.size());
    for (const nav::NavBox& box : state.boxes) boxes.push_back(goal_box(nav, box));
    std::optional<math::Vec3> centre;
    if (state.area) {
        const nav::NavBox& b = state.area->box;
        centre = math::Vec3{(b.mins[0] + b.maxs[0]) * 0.5f, (b.mins[1] + b.maxs[1]) * 0.5f,
                            (b.mins[2] + b.maxs[2]) * 0.5f};
    }
    // These two lists are complete before the first plan is made, since each plan looks at the
    // other bots. Without an area every distance is 0, which leaves the choice of the nearest to
    // the client number.
    std::vector<BotNearArea> near_area;
    std::vector<BotInBox> in_boxes;
    for (const BotTickEntry& e : entries) {
        const bool alive = e.view.alive_and_moving;
        near_area.push_back({e.client, team_of(input.teams, e.client),
                             centre ? distance_squared(e.view.origin, *centre) : 0.0f, alive});
        bool inside = false;
        if (alive && e.view.pm_normal_linked) {
            for (const GoalBox& box : boxes) {
                if (bot_in_goal_box(e.view.origin, box)) {
                    inside = true;
                    break;
                }
            }
        }
        in_boxes.push_back({e.client, e.view.origin, inside});
    }
    for (BotTickEntry& entry : entries) {
        if (entry.client >= input.teams.size()) continue;
        const std::uint32_t team = input.teams[entry.client];
        if (team != first && team != second) continue;
        TeamObjectivesPlan plan;
        plan.boxes = boxes;
        plan.second_team = team == second;
        // The list includes the bot itself and bots that are not moving, so both ranking loops
        // below have to leave the bot out.
        const std::vector<std::uint64_t> mates = collect_vehicle_entries(near_area, team);
        const std::optional<std::uint8_t> bot_state =
            entry.client < input.bot_states.size() ? input.bot_states[entry.client] : std::nullopt;
        // A record in a state other than 1 ranks by plain client number and gets no mate. No
        // record at all takes the other branch, the same as state 1.
        if (bot_state && *bot_state != 1) {
            for (const std::uint64_t m : mates) plan.team_ordinal += m < entry.client ? 1 : 0;
        } else {
            // Team and seed fill the bits from 32 up, leaving the low bits to the client number
            // mixed in below. The base is 0 or 1 and is the same for the whole team, as no client
            // number enters it.
            const std::uint64_t mix = (std::uint64_t{team} << 32) ^ (std::uint64_t{input.seed} << 40);
            const std::uint64_t base = splitmix64(~mix) & 1u;
            if (team == first) {
                plan.team_ordinal = base;
                std::vector<BotInBox> members;
                for (const BotInBox& b : in_boxes)
                    if (team_of(input.teams, b.client) == team) members.push_back(b);
                // BotInBox carries no team, so the members must be filtered by team before this
                // search.
                if (const auto mate = vehicle_pairs_within_1500(members, entry.client, entry.view.origin)) {
                    plan.has_mate = true;
                    plan.mate_point = mate->position;
                }
            } else {
                // Every bot computes the same hashes and breaks ties by client number, so the team
                // agrees on one order without sharing state. Three bots with base 1 get 1, 2 and
                // 3.
                const std::uint64_t own_hash = splitmix64(entry.client ^ mix);
                std::uint64_t rank = 0;
                for (const std::uint64_t m : mates) {
                    if (m == entry.client) continue;
                    const std::uint64_t h = splitmix64(m ^ mix);
                    if (h < own_hash || (h == own_hash && m < entry.client)) ++rank;
                }
                plan.team_ordinal = base + rank;
            }
        }
        const BotNearArea* nearest = nullptr;
        for (const BotNearArea& n : near_area) {
            if (n.team != team || !n.alive) continue;
            if (!nearest) {
                nearest = &n;
                continue;
            }
            // Maps the float's bits to an integer that sorts in the float's order. For a negative
            // value it flips all bits but the sign: -2 becomes 0xBFFFFFFF, below -1 at 0xC07FFFFF.
            // Non-negative values keep their bits, and a NaN with a clear sign bit sorts after
            // infinity, so the result does not depend on list order.
            const auto key = [](float d) {
                std::int32_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
            };
            const std::int32_t a = key(n.distance_squared);
            const std::int32_t b = key(nearest->distance_squared);
            if (a < b || (a == b && n.client < nearest->client)) nearest = &n;
        }
        plan.nearest_to_area = nearest != nullptr && nearest->client == entry.client;
        if (state.area) {
            plan.has_area = true;
            // The centre was set above under the same condition, so it holds a value here.
            plan.area_centre = *centre;
            plan.area_point = state.area->point;
        }
        entry.view.plan_kind = PLAN_TEAM_OBJECTIVES;
        entry.view.team_plan = std::move(plan);
    }
}

}  // namespace

// The cache is matched on the exact point alone; the radius takes no part in the match.
math::Vec3 point_goal_answer(nav::BotNavState& nav, const ObjectivePoint& point) {
    for (const nav::PointGoal& cached : nav.point_goal_cache)
        if (cached.point == point.point) return cached.answer;
    if (!nav.nav_graph) return point.point;
    const math::Vec3 answer =
        nav::main_component_node_near(*nav.nav_graph, point.point, point.radius - 32.0f, 56.0f)
            .value_or(point.point);
    // The fallback to the point itself is cached too, so a search that found no node is not
    // repeated.
    nav.point_goal_cache.push_back({point.point, answer});
    return answer;
}

bool bot_in_goal_box(const math::Vec3& p, const GoalBox& box) {
    const math::Vec3& a = box.mins;
    const math::Vec3& b = box.maxs;
    // The 70 is the height from feet to head: with a floor at 0, feet at -70 still count. A box
    // narrower than 16 units on x or y has no spot that passes the inset, which leaves the answer
    // point as the way in.
    if (p[0] >= a[0] + 8.0f && p[0] <= b[0] - 8.0f && p[1] >= a[1] + 8.0f && p[1] <= b[1] - 8.0f &&
        p[2] <= b[2] && p[2] + 70.0f >= a[2])
        return true;
    const float dx = p[0] - box.answer[0];
    const float dy = p[1] - box.answer[1];
    return std::sqrt(dx * dx + dy * dy) < 16.0f && std::fabs(p[2] - box.answer[2]) < 32.0f;
}

std::vector<std::uint64_t> collect_vehicle_entries(std::span<const BotNearArea> entries, std::uint32_t key) {
    std::vector<std::uint64_t> clients;
    for (const BotNearArea& e : entries)
        if (e.team == key) clients.push_back(e.client);
    return clients;
}

std::optional<BotInBox> vehicle_pairs_within_1500(std::span<const BotInBox> entries, std::uint64_t client,
                                                  const math::Vec3& position) {
    std::optional<BotInBox> best;
    float best_distance = 0.0f;
    for (const BotInBox& e : entries) {
        if (e.client == client || !e.in_box) continue;
        const float d = distance_squared(e.position, position);
        // Written as a negation so that a NaN distance is rejected as well.
        if (!(d < 2250000.0f)) continue;
        if (!best || d < best_distance) {
            best = e;
            best_distance = d;
        }
    }
    return best;
}

void cod2_team_objective_goals(nav::BotNavState& nav, const TeamGoalsInput& input,
                               std::span<BotTickEntry> entries) {
    if (const auto* list = std::get_if<ObjectiveListState>(&input.objectives)) {
        objective_list_goals(nav, input, *list, entries);
    } else if (const auto* teams = std::get_if<TeamObjectivesState>(&input.objectives)) {
        team_objective_goals(nav, input, *teams, entries);
    }
}

}  // namespace brov::bots
