#pragma once
// The CoD1/UO game's world as the server record keeps it from level to
// level (`GameWorldCod1`): the level world it owns, which the think, the
// frame and the bots read, and the falling-damage heights of the level's
// cvars, which the think reads and the systeminfo carries. Main thread only.

#include <memory>

namespace brov::game::level {
class LevelWorld;
}  // namespace brov::game::level

namespace brov::game::cod1 {

struct GameWorldCod1 {
    // Null before a level's collision is loaded; the bots read it as a
    // `game::level::SharedLevelWorld`.
    std::shared_ptr<game::level::LevelWorld> level_world;
    float fall_damage_min_height = 256.0f;
    float fall_damage_max_height = 480.0f;
};

}  // namespace brov::game::cod1
