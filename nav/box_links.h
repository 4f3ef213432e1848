#pragma once
// The climbs of the ladder boxes: for one face of a box, a spot in front of
// it from which a simulated player climbs to a standing place at the top,
// whether the top and the foot can be walked between, and the places to
// step off a top that is only the box's own upper surface. The climb itself
// is simulated move by move (at most 300); the spot probe and the walks go
// through the thread's probe memo. Every failure is an absent answer.

#include <cstdint>
#include <optional>
#include <vector>

#include "math/vec3.h"
#include "nav/phases.h"
#include "world/collision/world.h"

namespace brov::nav {

// A foot candidate at one height of a face: the first free spot in front
// of it, none free, or the height passed the box's top.
struct FootCandidate {
    enum class Kind : std::uint8_t { Free, None, TopPassed };
    Kind kind = Kind::None;
    math::Vec3 point{};
    bool operator==(const FootCandidate&) const = default;
};

// At height min z + 16 `k`, the spots 16 units in front of the face's
// centre, then 8 units to its -e side, +e, 16 to -e, +e (e along the face),
// the first where a player box of `stand_box` does not start in solid.
FootCandidate box_foot_candidates(const world::CollisionWorld& world, const BoxLinkItem& item, std::int32_t k,
                                  const ProbeBox& stand_box);

// The climb up the item's face, its exits left empty: foot (the floor spot
// in front of the face), top (where the climb came to rest), and whether
// each way may be walked.
std::optional<BoxLink> find_box_link(const world::CollisionWorld& world, const BoxLinkItem& item);

// The places to step off a top at `top` to either side of the face with
// normal `normal` (the left of the face first), at most one a side.
std::vector<BoxExit> box_top_exits(const world::CollisionWorld& world, const math::Vec3& normal,
                                   const math::Vec3& top);

// The two probes above as the box links' parallel phase asks them.
class ClimbBoxLinks final : public BoxLinkProbe {
public:
    std::optional<BoxLink> find_box_link(const world::CollisionWorld& world, const BoxLinkItem& item) const override;
    std::vector<BoxExit> box_top_exits(const world::CollisionWorld& world, const math::Vec3& normal,
                                       const math::Vec3& top) const override;
};

}  // namespace brov::nav
