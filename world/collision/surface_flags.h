#pragma once
// The surface flags a collision world's pieces carry. A trace reports the
// flags of the piece that stopped it, and entity shapes and boxes report
// none, so a flag that no piece of the world carries is never in a trace's
// answer over it: a question that only asks for such a flag (the ladder
// check asks for the ladder flag) is answered without the trace.

#include <cstdint>

#include "world/collision/world.h"

namespace brov::world {

// Every flag of the world's brush sides and brushes, its volumes' sides,
// terrain triangles, patches and static model triangles, or-ed together;
// all bits when a clip world is attached, whose answers carry flags of
// their own. The moved submodels, placed copies and entity models carry the
// world's own pieces, so they add none.
std::uint32_t world_surface_flags(const CollisionWorld& world);

}  // namespace brov::world
