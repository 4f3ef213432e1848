/*
 * Translates a bot's self view into a fresh `RouteFlags`. Each optional output sets a flag or tag
 * beside its value, so a yaw of 0 still counts as present, and an absent output leaves the
 * defaults in place.
 */
#include "bots/route_flags.h"

namespace brov::bots {

RouteFlags route_flags_of(const bots::BotSelfView& self, const std::array<float, 2>& ladder_wall_normal) {
    RouteFlags f;
    if (self.steer_point) {
        f.goal_tag = 1;
        f.goal_point = *self.steer_point;
    }
    f.on_ground = self.on_ground ? 1 : 0;
    f.ladder = self.on_ladder ? 1 : 0;
    f.ladder_normal = ladder_wall_normal;
    // The triple holds the yaw first, then the two coordinates of the entry point.
    if (self.ladder_descent) {
        f.ladder_entry = true;
        f.ladder_entry_yaw = (*self.ladder_descent)[0];
        f.ladder_entry_point = {(*self.ladder_descent)[1], (*self.ladder_descent)[2]};
    }
    if (self.ladder_foot) {
        f.step_point = true;
        f.step_point_xy = *self.ladder_foot;
    }
    f.jump_allowed = self.on_jump_edge != 0 ? 1 : 0;
    f.crouch_jump = self.jump_edge_flag2 != 0;
    f.ladder_hold = self.climb_hold_flag != 0;
    if (self.ladder_jump) {
        f.jump_request_tag = 1;
        f.jump_request_yaw = *self.ladder_jump;
    }
    if (self.unstick) {
        f.fixed_heading = true;
        f.fixed_heading_yaw = *self.unstick;
    }
    f.clear_ahead = self.straight_run;
    return f;
}

}  // namespace brov::bots
