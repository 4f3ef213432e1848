/*
 * Builds a fresh CoD4 level state, finds it again inside a host's variant and drops an entity's
 * records from it. The variant holds the state only on a CoD4 host, so each accessor tests both
 * the alternative and the pointer before use. A fresh state gets its sealed stats blocks, weapon
 * table and client records here; its other members keep their defaults.
 */
#include "game/cod4/host_state.h"

#include <zlib.h>

#include <memory>
#include <variant>

#include "base/internal_error.h"
#include "game/cod4/radius.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {

Cod4Services& default_cod4_services() { return combat_cod4_services(); }

HostState& cod4_host_state(host::GameHost& host) {
    auto* state = std::get_if<level::Cod4HostStatePtr>(&host.host_variant);
    if (state == nullptr || !*state) internal_error("CoD4 host state on a non-CoD4 host");
    return **state;
}

// Does nothing on a host without CoD4 state, where `cod4_host_state` raises an internal error.
// Erasing an absent key is harmless, so the entity need not have a record in each map.
void remove_entity_records(level::HostVariant& v, entity::EntityHandle handle) {
    auto* state = std::get_if<level::Cod4HostStatePtr>(&v);
    if (state == nullptr || !*state) return;
    HostState& cod4 = **state;
    const std::uint64_t key = handle.packed();
    cod4.physics.erase(key);
    cod4.script_effects.erase(key);
    cod4.team_and_owner.erase(key);
    cod4.entity_words.erase(key);
    cod4.entity_sevens.erase(key);
    // A cloned body's legs animation is kept by its number alone, which
    // the next entity to take the number must not inherit.
    cod4.body_legs_anims.erase(handle.number);
}

level::PlayerCallbackValues* player_callback_values(level::HostVariant& v) {
    auto* state = std::get_if<level::Cod4HostStatePtr>(&v);
    // The pointer leads into the host state and must not outlive it.
    return state && *state ? &(*state)->callback_values : nullptr;
}

const level::PlayerCallbackValues* player_callback_values(const level::HostVariant& v) {
    const auto* state = std::get_if<level::Cod4HostStatePtr>(&v);
    return state && *state ? &(*state)->callback_values : nullptr;
}

void seal_stats_block_cod4(StatsBlock& block) {
    // The sum skips its own four bytes, so sealing twice gives the same block; any later change to
    // bytes 4 onwards needs a new seal.
    const auto crc = static_cast<std::uint32_t>(crc32(0L, block.data() + 4, static_cast<uInt>(block.size() - 4)));
    // Low byte first: a CRC of 0x12345678 is stored as 78 56 34 12.
    for (std::size_t i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

StatsBlock client_state_init_cod4() {
    StatsBlock block{};
    seal_stats_block_cod4(block);
    return block;
}

std::vector<StatsBlock> new_cod4_stats_slots(const StatsBlock& block, std::size_t count) {
    return std::vector<StatsBlock>(count, block);
}

Cod4WeaponTable new_cod4_single_lists() {
    Cod4WeaponTable table;
    // Index 0 must exist in all three lists before real weapons are added, so the first of those
    // gets index 1.
    table.records.emplace_back();
    table.ammo_names.emplace_back();
    table.clip_names.emplace_back();
    return table;
}

void fill_cod4_client_records(std::vector<ClientRecordCod4>& list, std::size_t n, const ClientRecordCod4& record) {
    list.insert(list.end(), n, record);
}

std::unique_ptr<HostState> new_cod4_host_state() {
    auto state = std::make_unique<HostState>();
    state->stats_blocks = new_cod4_stats_slots(client_state_init_cod4(), CLIENT_TABLE_COUNT_COD4);
    state->weapon_table = new_cod4_single_lists();
    // This appends, so the count is right only because the new state's list starts empty.
    fill_cod4_client_records(state->client_records, CLIENT_TABLE_COUNT_COD4, ClientRecordCod4{});
    return state;
}

}  // namespace brov::game::cod4

namespace brov::game::level {

// `default_delete` needs the complete `HostState`, which this file includes.
void end_host_state(cod4::HostState* state) { std::default_delete<cod4::HostState>{}(state); }

Cod4HostStatePtr new_cod4_variant_state() { return cod4::new_cod4_host_state(); }

}  // namespace brov::game::level
