#pragma once
// Two groups of player-state fields that the CoD2 and CoD4 moves share and
// send to clients: the event ring and the mantle state. Kept here, below the
// games and the game code, so the CoD4 weapon step and the shared mantle
// code work on the same records.

#include <array>
#include <cstdint>

namespace brov::net {

// The last four events of the player and their parameters; the client reads
// the ones newer than the sequence it saw.
struct EventRing {
    std::array<std::int32_t, 4> events{};
    std::array<std::int32_t, 4> eventParms{};
    std::int32_t eventSequence = 0;

    void push(std::int32_t event, std::int32_t parm) {
        const auto slot = static_cast<std::size_t>(eventSequence & 3);
        events[slot] = event;
        eventParms[slot] = parm;
        ++eventSequence;
    }
};

// The running or possible mantle (CoD4 netfields `mantleState.*`).
struct MantleState {
    float yaw = 0.0f;             // degrees, the direction the mantle faces
    std::int32_t timer = 0;       // ms since the mantle began
    std::int32_t transIndex = 0;  // the mantle type; read clamped to 0..6
    std::uint32_t flags = 0;
};

}  // namespace brov::net
