#pragma once
// The route flags of a bot's frame, by the role the walking and stuck steps
// read them under.
//
// The route follower writes its outputs into the bot's `nav::BotSelfView`
// under its own names; the behaviours read them here, by role. This is the
// one place where each role is tied to its output. The roles no follower
// output feeds (jump arm, forced jump and its mode, arrival, precise
// arrival, slow walk, straight approach, reach behind, drop, look lock,
// running, anchor reset, soft reset, the run state and the speed divisor)
// keep their empty values: flag 0, tag 0, divisor 1.

#include <array>
#include <cstdint>

#include "bots/self_view.h"
#include "math/vec3.h"

namespace brov::bots {

struct RouteFlags {
    // The point to walk to next; tag 1 when present.
    std::uint32_t goal_tag = 0;
    math::Vec3 goal_point{};
    bool on_ground = false;
    bool ladder = false;
    // The horizontal normal of the ladder surface the bot is on.
    std::array<float, 2> ladder_normal{};
    // Where and facing which way to get onto a ladder from above.
    bool ladder_entry = false;
    float ladder_entry_yaw = 0.0f;
    std::array<float, 2> ladder_entry_point{};
    // The foot of a climb the bot lines up with sideways.
    bool step_point = false;
    std::array<float, 2> step_point_xy{};
    bool jump_allowed = false;
    bool jump_arm = false;
    bool forced_jump = false;
    // 1: jump when far.
    std::uint8_t forced_jump_mode = 0;
    bool crouch_jump = false;
    bool arrival = false;
    bool precise_arrival = false;
    bool slow_walk = false;
    bool straight_approach = false;
    bool reach_behind = false;
    bool drop = false;
    bool ladder_hold = false;
    bool look_lock = false;
    bool running = false;
    bool anchor_reset = false;
    bool soft_reset = false;
    // A jump off a ladder facing `jump_request_yaw`; tag 1 when present.
    std::uint32_t jump_request_tag = 0;
    float jump_request_yaw = 0.0f;
    // A heading to walk for a few frames to get unstuck.
    bool fixed_heading = false;
    float fixed_heading_yaw = 0.0f;
    // Tag 0 is no run.
    std::uint32_t run_state = 0;
    float run_fraction = 0.0f;
    float clear_ahead = 0.0f;
    float speed_divisor = 1.0f;
    bool operator==(const RouteFlags&) const = default;
};

// The route flags of `self` as the follower left it this frame, with the
// ladder normal of the bot's move state (x and y; a host field, since the
// follower does not keep it).
RouteFlags route_flags_of(const bots::BotSelfView& self, const std::array<float, 2>& ladder_wall_normal);

}  // namespace brov::bots
