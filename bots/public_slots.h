// The client slots a bot may take: those past the "sv_privateClients"
// reserve, as the CoD2 and CoD4 hosts count them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brov::engine {
struct EngineState;
}

namespace brov::bots {

// The first public slot: `private_clients` (the cvar's text) read leniently,
// never below 0.
std::size_t first_public_slot(std::string_view private_clients);

// The first slot not in use from the first public one; none when full.
std::optional<std::size_t> free_public_slot(const engine::EngineState& engine,
                                            std::string_view private_clients);

// The public slots not in use.
std::size_t free_public_slot_count(const engine::EngineState& engine, std::string_view private_clients);

// One draw of the engine's random source; 0 without one.
std::uint32_t engine_random_draw(engine::EngineState& engine);

}  // namespace brov::bots
