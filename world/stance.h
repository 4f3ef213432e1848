#pragma once
// A player's stance as the CoD1-family move records keep it. The values are
// the records' byte as it goes out: CoD1 1.1's player state sends it as it
// stands, the entity state's flag word holds 32 times it, and the stance
// events count from their standing event by it.

#include <cstdint>

namespace brov::world {

// `None` stands where a record may hold no stance: a move with no forced
// stance, a turret nobody mounted, a leave that puts the user in none.
enum class Stance : std::uint8_t { Stand = 0, Crouch = 1, Prone = 2, None = 255 };

// The stance's byte, for the wire words and event numbers built from it.
constexpr std::uint8_t stance_code(Stance stance) { return static_cast<std::uint8_t>(stance); }

}  // namespace brov::world
