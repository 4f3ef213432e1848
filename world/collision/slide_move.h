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

#include <cstdint>

#include "world/collision/move_trace.h"
#include "world/collision/pmove_cod1.h"

namespace brov::world {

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
