#pragma once
// Players stuck inside each other (after a spawn, a teleport or a mover)
// are pushed apart by the client end frames: once a frame, for each player
// in turn, `find_push_apart` looks for the first other player whose box
// overlaps its own and gives both of them a horizontal push velocity. The
// test works on the per-slot summaries the frame builds, so it sees every
// player as the frame left it before any push of this frame was applied.
//
// The random draws break the tie of two players on the exact same spot;
// the symmetric-offset flag (clear only under protocol 1) selects the
// older form of the offset and of the normalisation, and makes a
// non-playing summary before the overlap end the scan. Main thread only.

#include <cstddef>
#include <optional>
#include <span>

#include "hosts/cod1/client.h"
#include "math/game_random.h"

namespace brov::hosts::cod1 {

// A push-apart of player p: the other player and both push velocities.
struct PushApartCod1 {
    std::size_t other = 0;
    std::array<float, 2> push{};
    std::array<float, 2> other_push{};
};

// The first player whose box overlaps p's (touching counts) and whose
// origin lies within the two boxes' x extents horizontally, with both
// pushes; none when p is free, not a live player, not solid or corpse, or
// overlaps nobody. Draws two values from `random` only on an overlap.
std::optional<PushApartCod1> find_push_apart(std::size_t p, std::span<const PlayerSummaryCod1> summaries,
                                             math::GameRandom& random, bool symmetric);

// The unit vector of (dx + offset x, dy + offset y); the zero vector as it
// stands.
std::array<float, 2> push_direction(bool symmetric, float dx, float dy, double offset_x, double offset_y);

}  // namespace brov::hosts::cod1
