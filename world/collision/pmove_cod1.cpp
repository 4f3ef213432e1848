/*
 * Works out the ground plane and the player's box from a CoD1 move state. The state overload of
 * player_maxs_for_stance copies the box fields into a StanceBoxCod1 and hands them to the other
 * one, which asks stance_height only when neither size flag decides the box.
 */
#include "world/collision/pmove_cod1.h"

namespace brov::world {

std::optional<math::Vec3> ground_plane_of(const PmoveStateCod1& state) {
    if (state.ground_trace_normal) return state.ground_trace_normal;
    if (state.ground_plane) return state.ground_normal;
    return std::nullopt;
}

namespace {

// Variant 0 goes by the stance, variant 1 by the view height alone, and other values need both.
// View heights are compared exactly, so 40.5 counts as neither crouched nor prone.
float stance_height(const StanceBoxCod1& s) {
    const bool crouched = s.view_height == 40.0f;
    const bool prone = s.view_height == 11.0f;
    switch (s.variant) {
        case 0:
            if (s.stance == Stance::Prone && s.prone_flag_1) return 50.0f;
            return s.stance == Stance::Stand    ? 70.0f
                   : s.stance == Stance::Crouch ? 50.0f
                   : s.stance == Stance::Prone  ? 30.0f
                                                : 70.0f;
        case 1:
            return crouched ? 50.0f : prone ? 30.0f : 70.0f;
        default:
            // With view height 11 and prone_flag_2 clear, a prone stance gives 30 but a standing
            // one falls through to 70.
            if (s.stance == Stance::Prone) {
                if (crouched) return 50.0f;
                if (prone) return s.prone_flag_2 ? 50.0f : 30.0f;
                return 70.0f;
            }
            if (crouched) return s.prone_flag_2 ? 50.0f : 70.0f;
            if (prone && s.prone_flag_2) return 50.0f;
            return 70.0f;
    }
}

}  // namespace

math::Vec3 player_maxs_for_stance(const StanceBoxCod1& box) {
    // The small box wins when both size flags are set.
    if (box.small_box) return {8.0f, 8.0f, 16.0f};
    if (box.full_height) return {15.0f, 15.0f, 70.0f};
    return {15.0f, 15.0f, stance_height(box)};
}

math::Vec3 player_maxs_for_stance(const PmoveStateCod1& state) {
    return player_maxs_for_stance(StanceBoxCod1{state.stance, state.view_height, state.small_box,
                                                state.full_height, state.prone_flag_1, state.prone_flag_2,
                                                state.variant});
}

// Stance plays no part here: only the top of the box moves when the player crouches or lies down.
math::Vec3 player_mins_for_state(const PmoveStateCod1& state) {
    if (state.small_box) return {-8.0f, -8.0f, -8.0f};
    return {-15.0f, -15.0f, 0.0f};
}

}  // namespace brov::world
