#include "hosts/cod1/player_state_fields.h"

#include "net/codec.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::uint32_t FIRST_TEST_ENTITY = 32;
constexpr std::int32_t TEST_ENTITY_PERIOD = 4000;

}  // namespace

std::optional<std::size_t> player_field_index(const game::wire::WireProtocol& protocol, std::string_view name) {
    return net::find_row(protocol.player, name);
}

PlayerStateValues fill_player_state_fields(const ClientSlotCod1&, const game::wire::WireProtocol& protocol,
                                           std::int32_t, std::int32_t) {
    PlayerStateValues values;
    values.fields.assign(protocol.player.size(), 0);
    return values;
}

EntityStateValues fill_entity_state_fields(const ClientSlotCod1&, const game::wire::WireProtocol& protocol,
                                           std::uint32_t number, std::int32_t) {
    return EntityStateValues{game::wire::new_entity_values(protocol), number};
}

std::uint32_t player_eflags_cod1(const ClientSlotCod1&) { return 0; }

EntityStateValues test_entity_state(const math::Vec3& base, const game::wire::WireProtocol& protocol,
                                    std::uint32_t index, std::int32_t time) {
    EntityStateValues out{game::wire::new_entity_values(protocol), index + FIRST_TEST_ENTITY};
    const net::NetFieldTable table = protocol.entity;
    // Every 4 s the stream starts over from its base, as a whole-period step
    // even before time 0.
    std::int32_t periods = time / TEST_ENTITY_PERIOD;
    if (time % TEST_ENTITY_PERIOD < 0) --periods;
    const std::int32_t period_start = periods * TEST_ENTITY_PERIOD;
    game::wire::set_state_i32(out.values, table, "pos.trType", 2);
    game::wire::set_state_i32(out.values, table, "pos.trTime", period_start);
    game::wire::set_state_f32(out.values, table, "pos.trBase[0]", 64.0f * static_cast<float>(index) + base[0]);
    game::wire::set_state_f32(out.values, table, "pos.trBase[1]", base[1]);
    game::wire::set_state_f32(out.values, table, "pos.trBase[2]", base[2]);
    game::wire::set_state_f32(out.values, table, "pos.trDelta[1]", 100.0f);
    return out;
}

std::vector<EntityStateValues> collect_test_entity_states(std::uint32_t first, std::uint32_t end,
                                                          std::optional<std::uint32_t> skip, const math::Vec3& base,
                                                          const game::wire::WireProtocol& protocol,
                                                          std::int32_t time) {
    std::vector<EntityStateValues> out;
    for (std::uint32_t i = first; i < end; ++i) {
        if (skip == i) continue;
        out.push_back(test_entity_state(base, protocol, i, time));
    }
    return out;
}

ClientViewPoint client_view_point(const ClientSlotCod1&) { return {}; }

}  // namespace brov::hosts::cod1
