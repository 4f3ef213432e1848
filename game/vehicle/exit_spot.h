#pragma once
// Where a player leaving a UO vehicle may stand: a fixed pattern of
// candidate spots around the vehicle, searched from the side the player
// leaves towards. A spot must overlap no player's box, stand on ground no
// deeper than 256 below, and be reachable by a box trace from the vehicle's
// centre. Main thread only.

#include <cstdint>
#include <optional>

#include "game/entity/table.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::vehicle {

inline constexpr std::uint32_t EXIT_SPOT_MASK = 0x2810011u;

// The player box searched with.
struct ExitBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// The candidate spot itself (not the ground under it); none when the
// vehicle is not in the map, the level has no collision world, the
// definition's half sizes are negative or not numbers, or all 512
// candidates fail. `preferred` (the vehicle's velocity) wins over the
// reference when its length is above 0; `skip_client` names a client whose
// own box does not block.
std::optional<math::Vec3> find_vehicle_exit_spot(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 entity::EntityHandle vehicle, const math::Vec3& reference,
                                                 const ExitBox& box, std::optional<math::Vec3> preferred,
                                                 std::optional<std::uint64_t> skip_client);

}  // namespace brov::game::vehicle
