/*
 * Creates and deletes the CoD2 host state that a host variant holds, and gives shared game code
 * access to parts of it. Each accessor first asks `level::cod2_host_state` for the state. When
 * that yields null, the pointer getters return null, a drop is refused and seeding does nothing.
 */
#include "game/cod2/host_state.h"

#include <utility>

namespace brov::game::level {

// Defined here, where the type is whole: `default_delete` does not compile on an incomplete type.
void end_host_state(cod2::Cod2HostState* state) { std::default_delete<cod2::Cod2HostState>{}(state); }

Cod2HostStatePtr new_cod2_host_state() { return Cod2HostStatePtr(new cod2::Cod2HostState()); }

}  // namespace brov::game::level

namespace brov::game::cod2 {

const std::vector<std::string>* registered_weapon_names(const level::HostVariant& v) {
    const Cod2HostState* state = level::cod2_host_state(v);
    return state ? &state->weapon_names : nullptr;
}

std::vector<std::string>* registered_weapon_names(level::HostVariant& v) {
    Cod2HostState* state = level::cod2_host_state(v);
    return state ? &state->weapon_names : nullptr;
}

bool queue_item_drop(level::HostVariant& v, std::string tag, entity::EntityHandle item, std::uint64_t client) {
    Cod2HostState* state = level::cod2_host_state(v);
    if (state == nullptr) return false;
    state->item_drops.push_back(ItemDropRequest{std::move(tag), item, client});
    return true;
}

level::PlayerCallbackValues* player_callback_values(level::HostVariant& v) {
    Cod2HostState* state = level::cod2_host_state(v);
    return state ? &state->callback_values : nullptr;
}

const level::PlayerCallbackValues* player_callback_values(const level::HostVariant& v) {
    const Cod2HostState* state = level::cod2_host_state(v);
    return state ? &state->callback_values : nullptr;
}

void seed_shared_random(level::HostVariant& v, std::uint32_t seed) {
    Cod2HostState* state = level::cod2_host_state(v);
    if (state == nullptr) return;
    // Ring and `random_seed` change together, so the kept seed is the one the ring last restarted
    // from.
    state->random->reseed(math::seed_crt_random(seed));
    state->random_seed = seed;
}

}  // namespace brov::game::cod2
