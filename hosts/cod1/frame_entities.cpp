#include "hosts/cod1/frame_entities.h"

#include "hosts/cod1/server_state.h"

namespace brov::hosts::cod1 {

std::shared_ptr<const FrameEntityStates> build_frame_entity_states_cod1(ServerStateCod1& server) {
    auto states = std::make_shared<FrameEntityStates>();
    states->game_time = server.server_time;
    return states;
}

bool entity_is_broadcast(const game::entity::EntityTable&, std::uint32_t) { return false; }

std::vector<std::uint32_t> client_state_words(const game::wire::WireProtocol& protocol, const ClientStateInputs&,
                                              std::string_view) {
    return std::vector<std::uint32_t>(protocol.cod1_set != nullptr ? protocol.cod1_set->client.size() : 0, 0);
}

std::optional<float> cull_distance_squared_from_fog(std::int32_t, std::string_view) { return std::nullopt; }

}  // namespace brov::hosts::cod1
