#pragma once
// The level's random sources and the outcomes that tests and replays put
// ahead of them: the game's draws, the projectiles' draws, the scripts'
// `randomint` state and the queues a consumer pops before it draws. The
// level load seeds the sources from the level carry (game/script/load.h).

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game {

// Outcomes a consumer pops before it draws from a random source.
struct ForcedOutcomes {
    std::deque<bool> tracers;
    std::deque<std::int32_t> integers;
    std::deque<std::array<std::uint8_t, 12>> values;
    // Points an artillery shell falls at in place of its random one.
    std::deque<math::Vec3> shell_positions;
};

struct RandomSources {
    // The level load makes the two one shared cell.
    std::shared_ptr<math::GameRandom> game = std::make_shared<math::GameRandom>();
    std::shared_ptr<math::GameRandom> projectile = std::make_shared<math::GameRandom>();
    std::uint32_t script = 0x7F4A7C15u;
    ForcedOutcomes forced;
};

}  // namespace brov::game
