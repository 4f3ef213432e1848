#pragma once
// The live clients of a level as the bots' objective readers name them: an
// entity number with its handle, so that a carrier entity can be told as a
// client number. Main thread only.

#include <cstdint>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"

namespace brov::game::script {

// A live client's entity number and handle.
struct LiveEntityRef {
    std::uint32_t number = 0;
    game::entity::EntityHandle handle;
    friend bool operator==(const LiveEntityRef&, const LiveEntityRef&) = default;
};

// The live clients among entity numbers `first` to `last` - 1, ascending.
std::vector<LiveEntityRef> collect_live_entity_refs(const game::level::LevelState& state, std::uint32_t first,
                                                    std::uint32_t last);

}  // namespace brov::game::script
