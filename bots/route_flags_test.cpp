/*
 * Checks `route_flags_of` one output at a time. Each table row sets an output on a fresh self view
 * and makes the matching change by hand on a default `RouteFlags`; the two records must then be
 * equal as a whole. The other tests cover the empty view and the outputs that feed no role.
 */
#include "bots/route_flags.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bots/record.h"

namespace brov::bots {
namespace {

TEST(RouteFlags, AFreshViewHoldsEveryRoleAtItsEmptyValue) {
    const BotView view;
    EXPECT_EQ(view.route, RouteFlags{});
    // Checked on its own, because the line above compares two default records and would pass with
    // any default divisor.
    EXPECT_EQ(view.route.speed_divisor, 1.0f);
    EXPECT_EQ(route_flags_of(view.self, {}), RouteFlags{});
}

// One follower output per row, and the roles it sets; every other role
// stays as a fresh record has it, the roles no output feeds included.
TEST(RouteFlags, EachFollowerOutputSetsTheFieldOfItsRole) {
    struct Case {
        const char* name;
        // `output` changes the self view as the follower would, and `role` makes the expected
        // change to the flags.
        std::function<void(bots::BotSelfView&)> output;
        std::array<float, 2> ladder_wall_normal;
        std::function<void(RouteFlags&)> role;
    };
    const std::vector<Case> cases{
        {"goal",
         [](bots::BotSelfView& v) {
             v.steer_point = math::Vec3{10, -20, 30};
         },
         {},
         [](RouteFlags& f) {
             f.goal_tag = 1;
             f.goal_point = {10, -20, 30};
         }},
        {"on-ground",
         [](bots::BotSelfView& v) { v.on_ground = true; },
         {},
         [](RouteFlags& f) { f.on_ground = 1; }},
        {"ladder flag",
         [](bots::BotSelfView& v) { v.on_ladder = true; },
         {},
         [](RouteFlags& f) { f.ladder = 1; }},
        {"ladder normal",
         [](bots::BotSelfView&) {},
         {0.6f, -0.8f},
         [](RouteFlags& f) {
             // The normal comes from the second argument of `route_flags_of`, so the row leaves
             // the view alone.
             f.ladder_normal = {0.6f, -0.8f};
         }},
        {"jump-allowed",
         [](bots::BotSelfView& v) { v.on_jump_edge = 1; },
         {},
         [](RouteFlags& f) { f.jump_allowed = 1; }},
        {"crouch-jump",
         [](bots::BotSelfView& v) { v.jump_edge_flag2 = 1; },
         {},
         [](RouteFlags& f) { f.crouch_jump = 1; }},
        {"ladder entry",
         [](bots::BotSelfView& v) {
             // Three different numbers expose a swap: 270 must land in the yaw, 12 and -4 in the
             // point.
             v.ladder_descent = std::array<float, 3>{270.0f, 12.0f, -4.0f};
         },
         {},
         [](RouteFlags& f) {
             f.ladder_entry = 1;
             f.ladder_entry_yaw = 270.0f;
             f.ladder_entry_point = {12.0f, -4.0f};
         }},
        {"step point",
         [](bots::BotSelfView& v) {
             v.ladder_foot = std::array<float, 2>{38.0f, 0.5f};
         },
         {},
         [](RouteFlags& f) {
             f.step_point = 1;
             f.step_point_xy = {38.0f, 0.5f};
         }},
        {"clear distance ahead",
         [](bots::BotSelfView& v) {
             // `want_straight_run` has no counterpart in the expected flags; only the distance is
             // carried over.
             v.want_straight_run = 1;
             v.straight_run = 412.5f;
         },
         {},
         [](RouteFlags& f) { f.clear_ahead = 412.5f; }},
        {"ladder-hold",
         [](bots::BotSelfView& v) { v.climb_hold_flag = 1; },
         {},
         [](RouteFlags& f) { f.ladder_hold = 1; }},
        {"jump request",
         [](bots::BotSelfView& v) { v.ladder_jump = 180.0f; },
         {},
         [](RouteFlags& f) {
             // The tag is what marks a request. In the next row the yaw is 0, equal to the empty
             // value, and the tag alone shows that a jump was asked for.
             f.jump_request_tag = 1;
             f.jump_request_yaw = 180.0f;
         }},
        {"jump request facing yaw 0",
         [](bots::BotSelfView& v) { v.ladder_jump = 0.0f; },
         {},
         [](RouteFlags& f) { f.jump_request_tag = 1; }},
        {"fixed-heading request",
         [](bots::BotSelfView& v) { v.unstick = -80.0f; },
         {},
         [](RouteFlags& f) {
             f.fixed_heading = 1;
             f.fixed_heading_yaw = -80.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotView view;
        c.output(view.self);
        view.route = route_flags_of(view.self, c.ladder_wall_normal);
        RouteFlags expected;
        c.role(expected);
        // Comparing whole records also catches a role that was set by mistake.
        EXPECT_EQ(view.route, expected);
    }
}

// The outputs no behaviour reads by role leave every role empty.
TEST(RouteFlags, TheAnnotationsWithoutARoleSetNone) {
    // The outputs are set together, so one comparison covers them, but a failure does not tell
    // which one leaked into a role.
    bots::BotSelfView v;
    v.on_lip_edge = 1;
    v.careful_step = 1;
    v.special_edge_walk = 1;
    v.teammate_ahead = 1;
    v.drop_ahead_ok = 1;
    v.drop_ahead_unsafe = 1;
    v.on_mantle_edge = 1;
    v.detour_made = 1;
    v.step_airborne = 1;
    EXPECT_EQ(route_flags_of(v, {}), RouteFlags{});
}

}  // namespace
}  // namespace brov::bots
