#pragma once
// The narrow face of the CoD1/UO player move that the collision code sees:
// the movement-state fields the slide move reads and writes, and the player
// box of a stance. The player move and its slice loop
// live with the game code; the collision code never sees more.

#include <cstdint>
#include <optional>

#include "math/vec3.h"
#include "world/stance.h"

namespace brov::world {

// The movement state of one CoD1 move as the slide move reads and writes it.
struct PmoveStateCod1 {
    math::Vec3 origin{};
    math::Vec3 velocity{};
    float gravity = 0.0f;
    std::int32_t pm_time = 0;  // non-zero: the velocity is restored after the slide
    // The plane normal of the ground trace, when the state holds one; it
    // counts before the stored ground normal.
    std::optional<math::Vec3> ground_trace_normal;
    bool ground_plane = false;  // set: `ground_normal` is the ground plane
    math::Vec3 ground_normal{};
    Stance stance = Stance::Stand;
    float view_height = 0.0f;  // 40 crouched, 11 prone
    bool small_box = false;
    bool full_height = false;
    bool prone_flag_1 = false;
    bool prone_flag_2 = false;
    std::uint8_t variant = 0;  // 0, 1 or 2: the release's rules and arithmetic
};

// The ground plane the state stands on, if any.
std::optional<math::Vec3> ground_plane_of(const PmoveStateCod1& state);

// The fields the player box is read from.
struct StanceBoxCod1 {
    Stance stance = Stance::Stand;
    float view_height = 0.0f;
    bool small_box = false;
    bool full_height = false;
    bool prone_flag_1 = false;
    bool prone_flag_2 = false;
    std::uint8_t variant = 0;
};

// The player box's maxs for the state's stance, by its variant's rules.
math::Vec3 player_maxs_for_stance(const StanceBoxCod1& box);
math::Vec3 player_maxs_for_stance(const PmoveStateCod1& state);
// (−8, −8, −8) with the small box, else (−15, −15, 0).
math::Vec3 player_mins_for_state(const PmoveStateCod1& state);

}  // namespace brov::world
