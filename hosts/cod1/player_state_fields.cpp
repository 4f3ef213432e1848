#include "hosts/cod1/player_state_fields.h"

#include "net/codec.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::uint32_t FIRST_TEST_ENTITY = 32;
constexpr std::int32_t TEST_ENTITY_PERIOD = 4000;
constexpr float PRONE_VIEW_HEIGHT = 11.0f;
constexpr float CROUCH_VIEW_HEIGHT = 40.0f;


float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// An angle as the network carries it: 16 bits of a turn, back in degrees
// from -180 to 180.
float network_angle(float degrees) {
    const auto bits = static_cast<std::uint32_t>(net::trunc_f64_to_i32(static_cast<double>(degrees) * 182.04444885253906)) & 0xFFFFu;
    float a = static_cast<float>(bits) * 0.0054931640625f;
    if (a > 180.0f) a -= 360.0f;
    return a;
}

// How far along its lerp the torso stands: 1 at the start of a lerp up, 0 at
// its end; lerps down the other way.
float torso_lerp_factor(const TorsoLerpInputs& in, std::int32_t time) {
    if (!in.lerp_time) return in.prone || in.lerp_target == PRONE_VIEW_HEIGHT ? 1.0f : 0.0f;
    // Times wrap as 32-bit counts.
    const auto e = static_cast<float>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(*in.lerp_time)));
    const auto by = [&](float down_ms, float up_ms) {
        return in.lerp_down ? clamp01(e / down_ms) : 1.0f - clamp01(e / up_ms);
    };
    if (in.prone || in.lerp_target == PRONE_VIEW_HEIGHT) {
        if (in.lerp_target == CROUCH_VIEW_HEIGHT) return by(in.quick ? 100.0f : 150.0f, 400.0f);
        if (in.lerp_target == PRONE_VIEW_HEIGHT) {
            const float duration = in.quick ? 200.0f : 400.0f;
            return by(duration, duration);
        }
        return by(200.0f, 200.0f);
    }
    if (in.lerp_target != CROUCH_VIEW_HEIGHT || in.lerp_down) return 0.0f;
    return 1.0f - clamp01(e / 400.0f);
}

}  // namespace

TorsoLerp entity_torso_lerp(const TorsoLerpInputs& inputs, std::int32_t time) {
    const float d = torso_lerp_factor(inputs, time);
    return TorsoLerp{inputs.torso_height * d, network_angle(inputs.torso_pitch) * d,
                     network_angle(inputs.waist_pitch) * d};
}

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
