#pragma once
// Give-way between CoD1/UO bots, which share narrow corridors, doorways and
// ladders and whose brains have no notion of courtesy. Around the follower
// core's call the CoD1/UO driver notices bots standing in the way and plans
// a detour around them (with a node test the core plans by while it lasts),
// backs off from a bot coming head-on, keeps off ladders and their ends
// while another client uses them, and sends one of two bots stalled at the
// same point aside.
//
// Every check reads the route at its current position and the frame's peer
// lists (the other clients' motion, in client-slot order; the first peer
// that qualifies is the first in that order) and writes only the bot's
// `FollowerState`. Node ids on the route index the graph; one that does not
// is an internal error.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "bots/follower_drivers.h"
#include "bots/self_view.h"
#include "math/vec3.h"
#include "nav/follower_core.h"
#include "nav/follower_queries.h"
#include "nav/follower_sim_moves.h"
#include "nav/graph.h"

namespace brov::bots {

// A bot's give-way point, tagged with that bot's client number.
struct GiveWayPoint {
    std::uint64_t client = 0;
    math::Vec3 point{};
};

// Another bot with a move point and moving: where it is and where its move
// points (its last move point minus its position).
struct PeerIntent {
    math::Vec3 position{};
    math::Vec3 intent{};
};

// Called at most once per frame, only when a back-off is running or may
// start.
using PeerIntents = std::function<std::vector<PeerIntent>()>;

// The CoD1/UO tick's inputs beyond a driver's own.
struct YieldInputs {
    // Every bot's give-way points, the bot's own included (they are skipped).
    std::span<const GiveWayPoint> give_way_points;
    PeerIntents peer_intents;
    // The simulated moves' world and the bot's state; none answers every
    // simulated move no.
    const nav::SimMoveWorld* sim_world = nullptr;
    const nav::SimMoveState* sim_state = nullptr;
};

// Whether this frame made or released a detour around standing bots (the
// route was then dropped). `others` are the other bots' give-way points.
bool replan_around_blockers(nav::FollowerState& state, const nav::NavGraph& graph, const math::Vec3& origin,
                            const nav::BotMotion& motion, std::span<const nav::PeerMotion> ground_peers,
                            std::span<const math::Vec3> others);

// The node test the core plans from scratch with while a detour stands: it
// keeps the route level with the bot, off the detour's nodes and clear of
// the bots given way to, except near a ladder.
nav::StartNodeTest give_way_node_filter(const nav::FollowerState& state, const nav::NavGraph& graph,
                                        const math::Vec3& origin);

// The point to step to when this bot and a ground peer have stalled side by
// side short of the same steer point for ten frames and this one is to make
// way; held for 20 frames.
std::optional<math::Vec3> deadlock_sidestep(nav::FollowerState& state, const math::Vec3& origin,
                                            const math::Vec3& steer, const nav::BotMotion& motion,
                                            std::span<const nav::PeerMotion> ground_peers);

// The head-on back-off step: the point to back off to this frame, or none
// (a back-off that ended this frame dropped the route).
std::optional<math::Vec3> head_on_backoff(nav::FollowerState& state, const nav::NavGraph& graph,
                                          const math::Vec3& origin, const nav::BotMotion& motion,
                                          const PeerIntents& intents);

// The point to wait at beside a ladder another client uses. It may step
// `path_index` back by one.
std::optional<math::Vec3> ladder_give_way(nav::FollowerState& state, const nav::NavGraph& graph,
                                          const math::Vec3& origin, const nav::BotMotion& motion,
                                          std::span<const nav::PeerMotion> ladder_peers,
                                          std::span<const nav::PeerMotion> ground_peers);

// Whether a bot climbing a ladder stops for a climber just above it.
bool ladder_peer_above(const nav::FollowerState& state, const nav::NavGraph& graph, const math::Vec3& origin,
                       const nav::BotMotion& motion, std::span<const nav::PeerMotion> ladder_peers);

// The top of the ladder to climb back to while someone comes up below a bot
// about to go down.
std::optional<math::Vec3> climber_below(const nav::FollowerState& state, const nav::NavGraph& graph,
                                        const math::Vec3& origin, const nav::BotMotion& motion,
                                        std::span<const nav::PeerMotion> ladder_peers);

// Whether a bot on the ground stands this frame for a climber coming up in
// front of it, towards `steer`; at most 60 frames in a row.
bool climber_wait(nav::FollowerState& state, const math::Vec3& origin, const nav::BotMotion& motion,
                  const math::Vec3& steer, std::span<const nav::PeerMotion> ladder_peers);

// Whether a bot on a climbing edge holds for someone above it who is not
// climbing; at most 60 frames in a row. `all_peers`: ladder peers, then
// ground peers.
bool climb_hold(nav::FollowerState& state, const nav::NavGraph& graph, const math::Vec3& origin,
                const nav::BotMotion& motion, std::span<const nav::PeerMotion> all_peers);

// One frame of a CoD1/UO bot, as the CoD2 and CoD4 drivers plus give-way.
DriverVerdict follow_path_with_yields_cod1(const FollowerTickInput& input, nav::FollowerState& state,
                                           std::uint32_t fail_count_before, std::uint64_t client,
                                           BotSelfView& view, const nav::FollowerGoal& goal,
                                           const nav::NavGraph& graph, const world::CollisionWorld* world,
                                           const BotRouteSurvey& survey, const YieldInputs& yields,
                                           std::uint32_t& budget, std::uint64_t& rng_state);

}  // namespace brov::bots
