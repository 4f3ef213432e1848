/*
 * Finds and counts unused client slots by walking from the end of the private reserve to the end
 * of the client list, and draws from the engine's random source.
 */
#include "bots/public_slots.h"

#include <algorithm>

#include "base/text.h"
#include "engine/records.h"
#include "math/game_random.h"

namespace brov::bots {

std::size_t first_public_slot(std::string_view private_clients) {
    // Clamped before the cast, as a negative reserve would otherwise become a huge index.
    return static_cast<std::size_t>(std::max(parse_int_lenient(private_clients), 0));
}

std::optional<std::size_t> free_public_slot(const engine::EngineState& engine,
                                            std::string_view private_clients) {
    for (std::size_t slot = first_public_slot(private_clients); slot < engine.clients.size(); ++slot) {
        if (!engine.clients[slot].in_use) return slot;
    }
    return std::nullopt;
}

std::size_t free_public_slot_count(const engine::EngineState& engine, std::string_view private_clients) {
    std::size_t free = 0;
    // A reserve past the client list skips the loop and gives 0.
    for (std::size_t slot = first_public_slot(private_clients); slot < engine.clients.size(); ++slot) {
        if (!engine.clients[slot].in_use) ++free;
    }
    return free;
}

std::uint32_t engine_random_draw(engine::EngineState& engine) {
    return engine.random ? math::game_random(*engine.random) : 0;
}

}  // namespace brov::bots
