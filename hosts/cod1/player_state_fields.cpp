/*
 * Finds rows of a protocol's player table by name and makes player and entity state values laid
 * out for the protocol passed in. Row numbers and values belong to that protocol: an index found
 * in one table must not be used on values made for another.
 */
#include "hosts/cod1/player_state_fields.h"

#include "net/codec.h"

namespace brov::hosts::cod1 {

std::optional<std::size_t> player_field_index(const game::wire::WireProtocol& protocol, std::string_view name) {
    return net::find_row(protocol.player, name);
}

PlayerStateValues fill_player_state_fields(const ClientSlotCod1&, const game::wire::WireProtocol& protocol,
                                           std::int32_t, std::int32_t) {
    PlayerStateValues values;
    // One zero for each row of the player table, so an index from player_field_index for the same
    // protocol is in range here.
    values.fields.assign(protocol.player.size(), 0);
    return values;
}

EntityStateValues fill_entity_state_fields(const ClientSlotCod1&, const game::wire::WireProtocol& protocol,
                                           std::uint32_t number, std::int32_t) {
    return EntityStateValues{game::wire::new_entity_values(protocol), number};
}

std::uint32_t player_eflags_cod1(const ClientSlotCod1&) { return 0; }

EntityStateValues test_entity_state(const math::Vec3&, const game::wire::WireProtocol& protocol, std::uint32_t index,
                                    std::int32_t) {
    // Test entities are numbered from 32 up: index 3 is entity 35.
    return EntityStateValues{game::wire::new_entity_values(protocol), index + 32};
}

std::vector<EntityStateValues> collect_test_entity_states(std::uint32_t, std::uint32_t, std::optional<std::uint32_t>,
                                                          const math::Vec3&, const game::wire::WireProtocol&,
                                                          std::int32_t) {
    return {};
}

ClientViewPoint client_view_point(const ClientSlotCod1&) { return {}; }

}  // namespace brov::hosts::cod1
