/*
 * Walks a range of entity numbers and keeps those whose slot holds a live client.
 */
#include "game/script/live_refs.h"

#include <optional>

#include "game/host/game_host.h"

namespace brov::game::script {

std::vector<LiveEntityRef> collect_live_entity_refs(const game::level::LevelState& state, std::uint32_t first,
                                                    std::uint32_t last) {
    std::vector<LiveEntityRef> out;
    for (std::uint32_t n = first; n < last; ++n) {
        std::optional<game::entity::EntityHandle> h = state.table().entity_handle_at(n);
        // Free slots are skipped, and so are live entities that are no client; an empty range
        // gives an empty list.
        if (!h) continue;
        const game::entity::GameEntity* e = state.table().get(h->number, h->generation);
        if (e != nullptr && e->is_client()) out.push_back(LiveEntityRef{n, *h});
    }
    return out;
}

}  // namespace brov::game::script
