#pragma once
// The level's sixteen compass objective slots, which the objective builtins
// fill and the snapshot code hands each client as its team sees them. The
// level holds them as `host.objectives`. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "math/vec3.h"
#include "world/entity_numbers.h"

namespace brov::game::objective {

// An objective slot's state, as the snapshots send it; a slot is shown only
// while it is not empty.
enum class ObjectiveState : std::uint32_t { Empty = 0, Active = 1, Invisible = 2, Current = 4 };

// One objective slot.
struct Objective {
    ObjectiveState state = ObjectiveState::Empty;
    math::Vec3 position{};
    std::uint32_t icon = 0;
    std::uint32_t entity = world::ENTITY_NUM_NONE;
    std::uint32_t team = 0;
};
inline constexpr std::size_t OBJECTIVE_COUNT = 16;
using ObjectiveSlots = std::array<Objective, OBJECTIVE_COUNT>;

}  // namespace brov::game::objective
