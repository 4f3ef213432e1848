#include "game/cod4/turret.h"

#include <array>
#include <bit>
#include <string_view>

#include "base/internal_error.h"
#include "base/text.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/vehicle.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {

namespace {

constexpr std::array<std::string_view, 3> TURRET_POS_NAMES{"lerp.pos.trBase[0]", "lerp.pos.trBase[1]",
                                                           "lerp.pos.trBase[2]"};
constexpr std::array<std::string_view, 3> TURRET_APOS_NAMES{"lerp.apos.trBase[0]", "lerp.apos.trBase[1]",
                                                            "lerp.apos.trBase[2]"};
constexpr std::array<std::string_view, 3> TURRET_AIM_NAMES{"lerp.u.anonymous.data[0]", "lerp.u.anonymous.data[1]",
                                                           "lerp.u.anonymous.data[2]"};

std::uint32_t word_or_zero(const brov::cod4::EntityStateCod4& state, std::string_view name) {
    return entity_word_cod4(state, name).value_or(0u);
}

brov::cod4::EntityStateCod4 turret_state(const HostState& cod4, entity::EntityHandle handle,
                                         const TurretRecord& record, const brov::cod4::EntityStateCod4& old) {
    brov::cod4::EntityStateCod4 state{};
    state[brov::cod4::ENTITY_NUMBER_WORD] = handle.number;
    state[brov::cod4::ENTITY_TYPE_WORD] = TURRET_ETYPE_COD4;
    const auto put = [&state](std::string_view name, std::uint32_t value) {
        (void)set_entity_word_cod4(state, name, value);
    };
    const std::array<float, 3> aim{record.aim_pitch, record.aim_yaw, record.aim_roll};
    for (std::size_t i = 0; i < 3; ++i) {
        put(TURRET_POS_NAMES[i], turret_state_origin_component(old, i));
        put(TURRET_APOS_NAMES[i], turret_state_angle_component(old, i));
        put(TURRET_AIM_NAMES[i], std::bit_cast<std::uint32_t>(aim[i]));
    }
    put("lerp.apos.trType", word_or_zero(old, "lerp.apos.trType"));
    put("index", word_or_zero(old, "index"));
    put("weapon", turret_weapon_index_cod4(cod4, record.weapon_name));
    if (record.in_use != TurretUse::Free) put("otherEntityNum", static_cast<std::uint32_t>(record.user));
    put("lerp.eFlags", (record.toggle[1] != 0 ? TURRET_TOGGLE_EFLAG_COD4 : 0u) |
                           (record.firing ? TURRET_FIRED_EFLAG_COD4 : 0u));
    if (const auto ring = cod4.entity_event_rings.find(handle.packed()); ring != cod4.entity_event_rings.end()) {
        EntityEventBlockCod4 block;
        block.sequence = static_cast<std::uint8_t>(ring->second.head);
        for (std::size_t i = 0; i < 4; ++i) {
            block.events[i] = ring->second.events[i];
            block.parms[i] = ring->second.parms[i];
        }
        write_entity_events_cod4(block, state);
    }
    return state;
}

}  // namespace

std::vector<entity::EntityHandle> turret_list_cod4(const TurretMap& turrets) {
    std::vector<entity::EntityHandle> list;
    list.reserve(turrets.size());
    for (const auto& [handle, record] : turrets) list.push_back(handle);
    return list;
}

std::uint32_t turret_state_origin_component(const brov::cod4::EntityStateCod4& state, std::size_t k) {
    return word_or_zero(state, brov::at(TURRET_POS_NAMES, k));
}

std::uint32_t turret_state_angle_component(const brov::cod4::EntityStateCod4& state, std::size_t k) {
    return word_or_zero(state, brov::at(TURRET_APOS_NAMES, k));
}

std::uint32_t turret_weapon_index_cod4(const HostState& cod4, std::string_view name) {
    for (std::size_t i = 0; i < cod4.weapon_names.size(); ++i) {
        if (equal_folded(cod4.weapon_names[i], name)) return static_cast<std::uint32_t>(i + 1);
    }
    return 0;
}

EntityEventRingCod4& entity_event_ring_entry(HostState& cod4, entity::EntityHandle entity) {
    return cod4.entity_event_rings[entity.packed()];
}

void write_turret_entity_states_cod4(host::GameHost& host, brov::cod4::EntityMapCod4& states) {
    const std::vector<entity::EntityHandle> turrets = turret_list_cod4(host.linking.turrets);
    write_turret_entity_states_cod4(host, turrets, states);
}

void write_turret_entity_states_cod4(host::GameHost& host, std::span<const entity::EntityHandle> turrets,
                                     brov::cod4::EntityMapCod4& states) {
    const HostState& cod4 = cod4_host_state(host);
    for (const entity::EntityHandle handle : turrets) {
        const auto it = states.find(handle.number);
        if (it == states.end()) continue;
        const auto record = host.linking.turrets.find(handle);
        if (record == host.linking.turrets.end()) internal_error("no entry found for key");
        it->second = turret_state(cod4, handle, record->second, it->second);
    }
}

}  // namespace brov::game::cod4
