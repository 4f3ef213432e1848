/*
 * Runs one tick of a bot's route following, from its inputs to the steering and edge flags in its
 * view. Preparation writes the penalised pairs, avoid list, blocks and settings into the follower
 * state before the core follower runs on that state. The finishing steps then go in a fixed order,
 * steering, annotations, verdict, because later ones read view fields that earlier ones set.
 * Follower state lasts between ticks and holds the counters and remembered edges, while the frame
 * is rebuilt each time. The CoD2 and CoD4 entry points share this whole path.
 */
#include "bots/follower_drivers.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/hash.h"
#include "base/internal_error.h"

namespace brov::bots {
namespace {

constexpr std::uint32_t DRIVER_RECHECK_FRAMES = 40;
constexpr std::uint32_t DRIVER_KEEP_STILL_FRAMES = 40;
constexpr std::uint32_t DRIVER_LAUNCH_EASE_FRAMES = 40;
constexpr std::uint32_t DRIVER_NOTE_STALL = 10;
constexpr float DRIVER_STALL_STAMP_MS = 500.0f;
constexpr float DRIVER_JUMP_MEMORY_MS = 50.0f;
constexpr float DRIVER_KEEP_STILL_REACH = 48.0f;
// Also the height limit in mantle_landing_occupied, so changing it alters the mantle check as well
// as keeping still.
constexpr float DRIVER_KEEP_STILL_HEIGHT = 18.0f;
constexpr float DRIVER_VIA_REACH = 24.0f;
constexpr float DRIVER_DROP_DEPTH = 64.0f;
constexpr float DRIVER_NEAR_BOT = 64.0f;
constexpr float DRIVER_MATE_HEIGHT = 96.0f;
constexpr float DRIVER_MATE_SPEED = 60.0f;
constexpr float DRIVER_COS_45 = 0.70710677f;

// The edge being walked runs from the node before path_index to the node at it. With path {5, 9,
// 12} and index 1 this is 5 to 9, and driver_next_edge gives 9 to 12. Index 0 has no node behind
// it and index 3 is past the end, so both give nothing.
std::optional<nav::EdgeNodes> driver_current_edge(const nav::FollowerState& s) {
    if (s.path_index < 1 || s.path_index >= s.path.size()) return std::nullopt;
    return nav::EdgeNodes{s.path[s.path_index - 1], s.path[s.path_index]};
}

// Unlike the current edge, this exists at index 0 too, where it is the route's first edge. Adding
// to the index rather than subtracting from the size keeps an empty path from wrapping round.
std::optional<nav::EdgeNodes> driver_next_edge(const nav::FollowerState& s) {
    if (s.path_index + 1 >= s.path.size()) return std::nullopt;
    return nav::EdgeNodes{s.path[s.path_index], s.path[s.path_index + 1]};
}

// The route's edge record; a route step without one has every flag clear.
const nav::NavEdge* driver_edge(const nav::NavGraph& graph, const std::optional<nav::EdgeNodes>& edge) {
    if (!edge) return nullptr;
    if (edge->second >= graph.positions.size()) internal_error("route node outside the graph");
    return nav::find_nav_edge(graph, edge->first, edge->second);
}

// Gives up on an edge: it is blocked, the route is dropped and a fresh plan is asked for. Raising
// fail_count is what lets finish_driver_verdict report the give-up, by comparing it with the count
// its caller passed in.
void driver_block_current(nav::FollowerState& s, const nav::EdgeNodes& edge) {
    nav::block_edge(s, edge.first, edge.second);
    nav::reset_route(s);
    s.replan_fresh = true;
    s.fail_count += 1;
}

bool driver_in_list(std::span<const std::uint64_t> list, std::uint64_t client) {
    return std::find(list.begin(), list.end(), client) != list.end();
}

// The penalised pairs, factor and seed, and the objective mode's re-check
// of the route against pairs new this frame.
void driver_route_pairs(DriverFrame& f) {
    nav::FollowerState& s = f.state;
    const FollowerTickInput& in = f.input;
    // Last tick's pairs are kept aside so the re-check below can tell new pairs from ones the
    // route was already planned against. The clear is needed because a moved-from vector has no
    // guaranteed contents.
    std::vector<nav::NodePair> old_pairs = std::move(s.penalised_pairs);
    s.penalised_pairs.clear();
    std::vector<nav::NodePair> pairs;
    float factor = 1.0f;
    std::uint64_t seed = 0;
    bool recheck = false;
    bool chosen = false;
    const BotObjective* objective = f.view.objective ? &*f.view.objective : nullptr;
    if (objective != nullptr && objective->tag == OBJECTIVE_GOAL && objective->list_goal && in.share_routes &&
        in.spread_objective_routes) {
        // A bot without a team settles here with no pairs, factor 1 and seed 0, held or not. A
        // holder with a team takes its team's objective pairs at factor 2. A bot with a team that
        // is not holding leaves `chosen` false and falls through to the team rules below.
        const bool held = objective->list_goal->held_by_self;
        if (f.no_team) {
            recheck = held;
            chosen = true;
        } else if (held) {
            const auto entry = std::find_if(f.survey.objective_pairs.begin(), f.survey.objective_pairs.end(),
                                            [&](const TeamObjectivePairs& e) { return e.team == f.team; });
            if (entry != f.survey.objective_pairs.end()) pairs = entry->pairs;
            factor = 2.0f;
            seed = route_seed(f.team, f.client, in.route_salt);
            recheck = true;
            chosen = true;
        }
    }
    // Spreading over the survey's set weighs pairs at factor 4 and comes first. Otherwise a bot
    // that is not alone shares its team's pairs at factor 1, with a seed only when jitter is on. A
    // bot that is alone gets neither, since jitter_on already implies it is not.
    if (!chosen && !f.no_team) {
        if (in.share_routes && f.jitter_on && f.view.spread_team_routes == 1) {
            pairs = nav::team_route_pairs_in_set(f.survey.bot_routes, f.survey.spread_set, f.client, f.team);
            factor = 4.0f;
            seed = route_seed(f.team, f.client, in.route_salt);
        } else if (in.share_routes && !f.alone) {
            pairs = nav::team_route_pairs(f.survey.bot_routes, f.client, f.team);
            if (f.jitter_on) seed = route_seed(f.team, f.client, in.route_salt);
        }
    }
    // Written on every tick, even when no rule applied, so that pairs, factor and seed from an
    // earlier tick cannot linger.
    s.penalised_pairs = std::move(pairs);
    s.penalty_factor = factor;
    s.jitter_seed = seed;

    // The check runs when the count read is 0 or 1. After a reset sets it to 40, the next call
    // reads 40 and the fortieth reads 1, so a route dropped for new pairs is not dropped again for
    // the same reason on the ticks between.
    const std::uint32_t c = s.penalty_recheck_countdown;
    s.penalty_recheck_countdown = c > 0 ? c - 1 : 0;
    if (recheck && c <= 1) {
        // Starting one node back includes the edge now being walked, not just those after it.
        const std::size_t start = static_cast<std::size_t>(s.path_index > 0 ? s.path_index - 1 : 0);
        if (nav::path_meets_new_pairs(s.path, start, s.penalised_pairs, old_pairs)) {
            nav::reset_route(s);
            s.penalty_recheck_countdown = DRIVER_RECHECK_FRAMES;
        }
    }
}

// Reduces the move state to what the core needs; without one the motion is the default. Stalled
// means on the ground, slow, at least 500 ms since the stamp and not exempt. The speed test works
// out at 40 units: 39 gives 1.95 and passes, 40 gives 2.0 and does not. Vertical speed is left
// out.
nav::BotMotion driver_motion(const std::optional<FollowerMoveState>& move) {
    if (!move) return {};
    const float speed =
        std::sqrt(move->velocity[0] * move->velocity[0] + move->velocity[1] * move->velocity[1]);
    const bool stalled = move->on_ground && 0.05f * speed < 2.0f &&
                         move->ms_since_stamp >= DRIVER_STALL_STAMP_MS && !move->stall_exempt;
    return {move->velocity, stalled, move->on_ground, move->on_ladder};
}

// Walking to the launch point of a jump edge.
void driver_launch(DriverFrame& f, const FollowerMoveState& move) {
    nav::FollowerState& s = f.state;
    BotSelfView& v = f.view;
    const std::optional<math::Vec3> p = nav::jump_launch_point(
        s, f.graph, f.origin, {move.on_ground, move.on_ladder, move.ms_since_stamp, move.stall_exempt});
    if (!p) return;
    // A true re-check steers the bot at its own origin, which holds it in place for this tick.
    if (f.world != nullptr && nav::recheck_launch_edge(s, f.graph, *f.world, *p)) {
        v.steer_point = f.origin;
    } else if (const std::optional<nav::EdgeNodes> edge = driver_current_edge(s)) {
        // Only on a jump edge is the launch point a place to walk to: at the
        // lead-in of a planned start it is the origin itself, and steering
        // there would hold the bot where it stands.
        if (s.reprove_flag0_note == edge) s.reprove_flag0_note.reset();
        const bool same =
            s.launch_edge && s.launch_edge->from == edge->first && s.launch_edge->to == edge->second;
        // For the first 40 frames on one launch edge, with n from 0 to 39, each frame takes one
        // off progress_stall, so walking to the launch point does not count as being stuck. From
        // then on the stall is left to grow. Another edge starts the count again at 1.
        const std::uint32_t n = same ? s.launch_edge->frames : 0;
        if (!(same && n >= DRIVER_LAUNCH_EASE_FRAMES) && s.progress_stall > 0) s.progress_stall -= 1;
        s.launch_edge = nav::LaunchEdge{edge->first, edge->second, n + 1};
        v.steer_point = *p;
    }
    // These apply whenever there is a launch point, whichever branch ran. Clearing on_jump_edge
    // keeps the approach from being treated as the jump itself, and it also leaves jump_edge_flag2
    // at 0 later.
    v.careful_step = 1;
    v.special_edge_walk = 1;
    v.on_jump_edge = 0;
}

// Whether a teammate runs ahead the same way.
bool driver_teammate_ahead(const DriverFrame& f, const math::Vec3& steer) {
    const float dx = steer[0] - f.origin[0];
    const float dy = steer[1] - f.origin[1];
    const float inv = 1.0f / std::sqrt(dx * dx + dy * dy);
    // Steering at the bot's own position makes the length 0 and the inverse infinite; there is no
    // direction to compare, so no teammate counts as ahead.
    if (!(std::isfinite(inv) && inv > 0.0f)) return false;
    const float ux = dx * inv;
    const float uy = dy * inv;
    const float range = f.input.wide_teammate_scan ? 360.0f : 200.0f;
    for (const nav::PeerMotion& mate :
         nav::teammates_motion(f.survey.bots_off_ladders, f.client, f.survey.team_of_client, f.team)) {
        const float ox = mate.position[0] - f.origin[0];
        const float oy = mate.position[1] - f.origin[1];
        const float r = std::sqrt(ox * ox + oy * oy);
        const float speed =
            std::sqrt(mate.velocity[0] * mate.velocity[0] + mate.velocity[1] * mate.velocity[1]);
        // The mate must lie within 45 degrees of the steering direction and move within 60 degrees
        // of it. Steering along x, a mate 100 ahead and 80 aside is at r 128, and 100 beats 90.6,
        // so it is in the cone. With velocity (50, 90) its speed is 103, and 50 falls short of
        // 51.5, so it does not count.
        if (r < range && std::fabs(mate.position[2] - f.origin[2]) < DRIVER_MATE_HEIGHT &&
            ox * ux + oy * uy > r * DRIVER_COS_45 && speed > DRIVER_MATE_SPEED &&
            mate.velocity[0] * ux + mate.velocity[1] * uy > speed * 0.5f)
            return true;
    }
    return false;
}

bool driver_bot_near(std::span<const nav::BotPeerMotion> bots, std::uint64_t client,
                     const math::Vec3& origin) {
    // The bot's own entry must be skipped, or it would always find itself near. Distance is tested
    // as an upright cylinder, 64 units across the ground and 64 in height, both exclusive.
    return std::any_of(bots.begin(), bots.end(), [&](const nav::BotPeerMotion& b) {
        return b.client != client && nav::horizontal_distance(b.position, origin) < DRIVER_NEAR_BOT &&
               std::fabs(b.position[2] - origin[2]) < DRIVER_NEAR_BOT;
    });
}

DriverVerdict driver_run(const DriverGameRules& rules, const FollowerTickInput& input,
                         nav::FollowerState& state, std::uint32_t fail_count_before, std::uint64_t client,
                         BotSelfView& view, const nav::FollowerGoal& goal, const nav::NavGraph& graph,
                         const world::CollisionWorld* world, const BotRouteSurvey& survey,
                         std::uint32_t& budget, std::uint64_t& rng_state) {
    DriverFrame frame = prepare_driver_frame(rules, input, state, client, view, goal, graph, world, survey);
    nav::FollowerMove move;
    // The core gets the frame's origin and motion rather than the view's, so an origin override
    // reaches the core and the finishing steps alike.
    nav::follow_path_core(move, state, graph, world, goal, frame.origin, frame.motion, budget, rng_state);
    return finish_driver_frame(frame, move, fail_count_before);
}

}  // namespace

std::uint64_t route_seed(std::uint32_t team, std::uint64_t client, std::uint32_t salt) {
    // Packs the client into the low bits, the team from bit 32 and the low 24 bits of the salt
    // from bit 40. Team 2, client 5 and salt 1 give 0x10200000005 before mixing. The final OR
    // makes the seed odd, so it can never equal the 0 that driver_route_pairs uses for no seed.
    const std::uint64_t key = (std::uint64_t{team} << 32) ^ client ^ (std::uint64_t{salt & 0xFFFFFFu} << 40);
    return std::rotl(splitmix64(key), 17) | 1u;
}

std::uint8_t view_no_bot_checks(const BotSelfView& view) {
    return static_cast<std::uint8_t>(view.target.tag & 0xFFu);
}

// Tells whether the mantle ahead ends where another bot is standing still. It applies only on a
// flag4 edge while planning is enabled, and the landing is the edge's via point or, without one,
// its far node.
bool mantle_landing_occupied(const nav::FollowerState& state, const nav::NavGraph& graph,
                             const math::Vec3& origin, std::span<const nav::PeerMotion> others) {
    const std::optional<nav::EdgeNodes> edge = driver_current_edge(state);
    const nav::NavEdge* e = driver_edge(graph, edge);
    if (e == nullptr || !e->flag4 || state.planning_disabled) return false;
    const math::Vec3 landing = e->via_point.value_or(at(graph.positions, edge->second));
    // The landing must be more than 18 units above the bot and less than 96 away across the
    // ground. With the bot at height 40, a landing at 60 counts and one at 58 does not. The
    // negated form also turns a NaN into false.
    if (!(landing[2] - origin[2] > DRIVER_KEEP_STILL_HEIGHT) ||
        !(nav::horizontal_distance(landing, origin) < 96.0f))
        return false;
    // The speed here includes the vertical part, so a bot falling or climbing past the landing
    // does not count as holding it.
    return std::any_of(others.begin(), others.end(), [&](const nav::PeerMotion& o) {
        const math::Vec3& v = o.velocity;
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) < 10.0f &&
               nav::horizontal_distance(o.position, landing) < 32.0f &&
               std::fabs(o.position[2] - landing[2]) < DRIVER_KEEP_STILL_HEIGHT;
    });
}

DriverFrame prepare_driver_frame(const DriverGameRules& rules, const FollowerTickInput& input,
                                 nav::FollowerState& state, std::uint64_t client, BotSelfView& view,
                                 const nav::FollowerGoal& goal, const nav::NavGraph& graph,
                                 const world::CollisionWorld* world, const BotRouteSurvey& survey) {
    // The values are positional and must follow the order of DriverFrame's fields. The flags,
    // team, motion and origin start blank and are filled in below.
    DriverFrame f{rules,  input, state, client, view, goal, graph, world,
                  survey, false, false, false,  0,    {},   {}};
    nav::FollowerState& s = state;
    // Who the bot routes with.
    f.alone = view.plan_kind == PLAN_NONE && !view.team_plan && !view.objective;
    // A bot with no plan or objective is alone already; the survey can mark others alone too. This
    // has to be settled before jitter_on and the route pairs, which both depend on it.
    if (!f.alone) f.alone = driver_in_list(survey.solo_clients, client);
    f.jitter_on = input.jitter_routes && !f.alone;
    // A client past the end of the team table has no team. Its `team` then stays 0, which could
    // pass for a real team number, so code must test no_team before using it.
    f.no_team = client >= survey.team_of_client.size();
    if (!f.no_team) f.team = survey.team_of_client[client];

    driver_route_pairs(f);

    // The avoid list.
    if (!rules.avoid_from_step) {
        // Here a missing list leaves the earlier one in force. The step branches below replace it
        // on every tick instead, using the shared empty list when the step is absent or answers
        // with nothing.
        if (input.avoid_nodes) s.avoid_nodes = input.avoid_nodes;
    } else if (input.avoid_step) {
        const nav::SharedNodeList avoid = input.avoid_step(
            AvoidStepCall{s, graph, client, input.hold_hint, view_no_bot_checks(view), rules.avoid_switches,
                          survey.team_of_client, survey.bots_off_ladders, survey.step_state});
        s.avoid_nodes = avoid ? avoid : nav::shared_empty_node_list();
    } else {
        s.avoid_nodes = nav::shared_empty_node_list();
    }

    // The brain's block, then a CoD4 mantle whose landing another bot holds.
    if (input.block_current_edge) {
        if (const std::optional<nav::EdgeNodes> edge = driver_current_edge(s)) driver_block_current(s, *edge);
    }
    // Must come before the mantle check, which reads it from the state and would otherwise go by
    // last tick's value.
    s.planning_disabled = input.planning_disabled;
    if (rules.mantle_steering) {
        const std::vector<nav::PeerMotion> others = nav::other_bots_motion(survey.bots_off_ladders, client);
        if (mantle_landing_occupied(s, graph, view.origin, others)) {
            if (const std::optional<nav::EdgeNodes> edge = driver_current_edge(s))
                driver_block_current(s, *edge);
        }
    }

    // The settings the core's following reads.
    s.move_speed_scale = std::min(view.move_speed_scale, 1.0f);
    s.lethal_drop_override = input.lethal_drop_override;
    s.flag4_in_range = rules.flag4_in_range;
    s.wide_arrival = rules.wide_arrival;
    // Read again in finish_driver_annotations, where it lets a mantle edge count as a good drop
    // without probing the ground.
    s.flag4_drop_check = rules.flag4_drop_check_always || graph.move_hook != nullptr;
    s.flag0_extra_cost = rules.flag0_extra_cost;

    f.motion = driver_motion(input.move_state);
    f.origin = view.origin_override ? *view.origin_override : view.origin;
    return f;
}

void finish_driver_steering(DriverFrame& f, const nav::FollowerMove& move) {
    nav::FollowerState& s = f.state;
    BotSelfView& v = f.view;
    const std::optional<FollowerMoveState>& ms = f.input.move_state;

    // The steering, or the point to keep still at while the core is quiet.
    if (move.kind == 1) {
        s.last_move_point = move.point;
        s.no_move_ticks = 0;
    } else {
        s.no_move_ticks += 1;
    }
    // Counts ticks without a steering point: the fortieth in a row is still recent, the
    // forty-first is not, and the bot may no longer be held still. Any tick that steers sets the
    // count back to 0.
    const bool recent = s.no_move_ticks <= DRIVER_KEEP_STILL_FRAMES;
    v.steer_point = move.kind == 1 ? std::optional<math::Vec3>(move.point) : std::nullopt;
    std::optional<math::Vec3> keep_still;
    // Keeping still needs a real goal, no cooldown and firm ground off a ladder. A bot giving way
    // with no route stays where it is; otherwise it returns to its last steering point, if that is
    // within 48 units across and 18 in height. The point is only chosen here and is applied at the
    // end, after the steps that also write steer_point.
    if (move.kind == 0 && f.goal.kind != 0 && s.cooldown == 0 && !f.motion.on_ladder && f.motion.on_ground &&
        recent) {
        if (s.give_way_nodes && !s.give_way_nodes->empty() && s.path.empty()) {
            keep_still = f.origin;
        } else if (s.last_move_point &&
                   nav::horizontal_distance(*s.last_move_point, f.origin) < DRIVER_KEEP_STILL_REACH &&
                   std::fabs((*s.last_move_point)[2] - f.origin[2]) < DRIVER_KEEP_STILL_HEIGHT) {
            keep_still = s.last_move_point;
        }
    }

    // The ladder, the straight run and the memory of a jump edge taken.
    if (const std::optional<std::array<float, 2>> foot = nav::ladder_climb_foot(s, f.graph))
        v.ladder_foot = foot;
    // Cleared when there is no descent to line up with, whereas ladder_foot above keeps the value
    // the view came in with.
    if (const std::optional<nav::LadderDescent> d = nav::ladder_descent_alignment(s, f.graph)) {
        v.ladder_descent = std::array<float, 3>{d->yaw, d->x, d->y};
    } else {
        v.ladder_descent.reset();
    }
    if (v.want_straight_run != 0) v.straight_run = nav::straight_run_length(s, f.graph, f.origin);
    const std::optional<nav::EdgeNodes> current = driver_current_edge(s);
    const nav::NavEdge* edge = driver_edge(f.graph, current);
    // Remembering the edge has to precede the annotations. A flag0 edge with a stamp 30 ms old is
    // stored here, and the test below then finds it remembered and leaves on_jump_edge at 0 on
    // this same tick.
    if (ms && ms->ms_since_stamp < DRIVER_JUMP_MEMORY_MS && !ms->on_ladder && edge != nullptr &&
        edge->flag0) {
        s.remembered_flag0_edge = current;
    }

    // The edge annotations.
    v.on_jump_edge = 0;
    if (current) {
        // An edge carrying the reprove note is held back until the bot has stalled: with
        // progress_stall at 9 it is not yet a jump edge, at 10 it is. Without the note it counts
        // at once, unless it is the remembered one.
        v.on_jump_edge = edge != nullptr && edge->flag0 && s.remembered_flag0_edge != current &&
                         (s.reprove_flag0_note != current || s.progress_stall >= DRIVER_NOTE_STALL);
    } else if (s.path_index == 0) {
        // Before the first node there is no edge to ask, so the start code decides, provided a
        // route exists.
        v.on_jump_edge = s.start_route_code != 0 && !s.path.empty();
    }
    v.on_lip_edge = edge != nullptr && edge->flag1;
    // Only x and y move to the waypoint; the height of the steering point stays as the core gave
    // it.
    if (v.on_jump_edge != 0 && v.steer_point && edge != nullptr && edge->waypoint) {
        (*v.steer_point)[0] = (*edge->waypoint)[0];
        (*v.steer_point)[1] = (*edge->waypoint)[1];
    }
    v.careful_step = 0;
    v.special_edge_walk = 0;
    if (const std::optional<nav::EdgeNodes> next = driver_next_edge(s)) {
        const nav::NavEdge* ne = driver_edge(f.graph, next);
        v.careful_step = (ne != nullptr && ne->flag1) || s.reprove_request == next || s.special_edge == next;
        const nav::EdgePairCache& cache = s.flag0_walk_cache;
        // The cache holds the answer for a single edge, so it is used only when it is filled and
        // that edge is the special one. Otherwise it would describe some other edge.
        if (v.careful_step != 0 && s.special_edge && cache.answer != nav::PAIR_CACHE_EMPTY &&
            nav::EdgeNodes{cache.from, cache.to} == *s.special_edge) {
            v.special_edge_walk = cache.answer;
        }
    }

    // Runs after the annotations because it overrides careful_step, special_edge_walk and
    // on_jump_edge.
    if (ms) driver_launch(f, *ms);
    // Comes last so that the keep-still point wins over a launch point.
    if (keep_still) {
        v.steer_point = keep_still;
        v.careful_step = 1;
    }
}

void finish_driver_annotations(DriverFrame& f) {
    nav::FollowerState& s = f.state;
    BotSelfView& v = f.view;

    // The edge is read again: the launch re-check may have dropped the route.
    const std::optional<nav::EdgeNodes> now = driver_current_edge(s);
    const nav::NavEdge* now_edge = driver_edge(f.graph, now);
    v.on_mantle_edge = now_edge != nullptr && now_edge->flag4;
    // Steers at the via point until the bot is within 24 units of it, then leaves the steering
    // alone. Requiring careful_step to be 0 protects the launch and keep-still points, since both
    // set it to 1.
    if (f.rules.mantle_steering && v.on_mantle_edge != 0 && v.steer_point && now_edge->via_point &&
        v.careful_step == 0 && nav::horizontal_distance(*now_edge->via_point, f.origin) > DRIVER_VIA_REACH) {
        (*v.steer_point)[0] = (*now_edge->via_point)[0];
        (*v.steer_point)[1] = (*now_edge->via_point)[1];
    }

    // The two drop fields are separate answers: ok set means walkable, unsafe set means found
    // unwalkable, and both 0 means neither was established, as on a ladder. The unsafe probe runs
    // only when the rules ask for it and the first probe failed.
    v.drop_ahead_unsafe = 0;
    if (f.motion.on_ladder) {
        v.drop_ahead_ok = 0;
    } else if (s.flag4_drop_check && v.on_mantle_edge != 0) {
        v.drop_ahead_ok = 1;
    } else {
        v.drop_ahead_ok = nav::drop_ahead_walkable(s, f.graph, f.world, f.origin, DRIVER_DROP_DEPTH);
        if (f.rules.drop_ahead_unsafe && v.drop_ahead_ok == 0)
            v.drop_ahead_unsafe = nav::drop_ahead_unwalkable(s, f.graph, f.world, f.origin);
    }
    v.jump_edge_flag2 = v.on_jump_edge != 0 && now_edge != nullptr && now_edge->flag2;
}

DriverVerdict finish_driver_verdict(DriverFrame& f, std::uint32_t fail_count_before) {
    nav::FollowerState& s = f.state;
    BotSelfView& v = f.view;

    // When these conditions do not hold, teammate_ahead is not written and keeps the value the
    // view came in with.
    if (f.jitter_on && !f.no_team && view_no_bot_checks(v) == 0 && v.steer_point) {
        v.teammate_ahead = driver_teammate_ahead(f, *v.steer_point);
    }

    // A give-up this frame, and whether another bot stood near.
    if (s.fail_count <= fail_count_before) return DriverVerdict::Kept;
    // Reached only when fail_count has risen above the caller's count, for instance through a
    // block made during preparation. Both lists are searched because the survey splits bots by
    // whether they are on a ladder.
    if (driver_bot_near(f.survey.bots_on_ladders, f.client, f.origin) ||
        driver_bot_near(f.survey.bots_off_ladders, f.client, f.origin))
        return DriverVerdict::GaveUpNearBot;
    return DriverVerdict::GaveUpAlone;
}

DriverVerdict finish_driver_frame(DriverFrame& f, const nav::FollowerMove& move,
                                  std::uint32_t fail_count_before) {
    finish_driver_steering(f, move);
    finish_driver_annotations(f);
    return finish_driver_verdict(f, fail_count_before);
}

// The two entry points differ only in the rule set they pass, so a difference between the games
// belongs in DriverGameRules rather than here.
DriverVerdict follow_path_cod2(const FollowerTickInput& input, nav::FollowerState& state,
                               std::uint32_t fail_count_before, std::uint64_t client, BotSelfView& view,
                               const nav::FollowerGoal& goal, const nav::NavGraph& graph,
                               const world::CollisionWorld* world, const BotRouteSurvey& survey,
                               std::uint32_t& budget, std::uint64_t& rng_state) {
    return driver_run(COD2_DRIVER_RULES, input, state, fail_count_before, client, view, goal, graph, world,
                      survey, budget, rng_state);
}

DriverVerdict follow_path_cod4(const FollowerTickInput& input, nav::FollowerState& state,
                               std::uint32_t fail_count_before, std::uint64_t client, BotSelfView& view,
                               const nav::FollowerGoal& goal, const nav::NavGraph& graph,
                               const world::CollisionWorld* world, const BotRouteSurvey& survey,
                               std::uint32_t& budget, std::uint64_t& rng_state) {
    return driver_run(COD4_DRIVER_RULES, input, state, fail_count_before, client, view, goal, graph, world,
                      survey, budget, rng_state);
}

}  // namespace brov::bots
