#pragma once
// What the level's team grouping found (`find_teams`, game/teams.h): the
// teams, and the entities in teams, masters included. The CoD1 map cycle
// reads it.

#include <cstdint>

namespace brov::game {

struct TeamRecords {
    std::uint32_t count = 0;
    std::uint32_t entity_count = 0;
};

}  // namespace brov::game
