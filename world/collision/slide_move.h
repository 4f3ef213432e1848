#pragma once
// The CoD1-family slide move: one movement step of a player's box along its
// velocity, stopping at what it hits and bending the velocity along the hit
// planes (and along the crease of two), up to four times.
//
// The movement state's variant byte picks the release: variant 0 forms dot
// products, clips and normalisations in double precision and stores them in
// single; variants 1 and 2 round every intermediate product to single and
// count values below 2^−150 in magnitude as zero. Variant 0 traces with the
// context's plain trace, variants 1 and 2 with the body rule of `pm_trace`.
//
// The movement state is the narrow face of the CoD1/UO player move that the
// collision code sees: the fields the slide move reads and writes, and the
// player box of a stance. The player move and its slice loop live with the
// game code; the collision code never sees more.

#include <cstdint>
#include <optional>

#include "math/vec3.h"
#include "world/collision/move_trace.h"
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

inline constexpr std::size_t SLIDE_MAX_PLANES = 8;
inline constexpr int SLIDE_MAX_BUMPS = 4;

// Moves the state's origin and rewrites its velocity. True when a trace
// stopped short, or when the move was blocked (all solid, out of planes or
// stopped in a corner); false for a free move.
bool slide_move_cod1(PmoveStateCod1& state, const TraceContext& context, float time, bool gravity, std::uint32_t mask);

// v − n·b with b = v·n scaled by 1.001 away from the plane, by the
// variant's arithmetic.
math::Vec3 over_clip_cod1(const math::Vec3& v, const math::Vec3& n, std::uint8_t variant);

}  // namespace brov::world
