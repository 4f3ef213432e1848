#pragma once
// The body queue: the bodies dead players leave when the gametype script
// clones them, in a ring of eight slots that are entity numbers 64 to 71.
// A body is no simulated entity but a stored entity state that goes into
// every snapshot as it is, settled on the ground once when it is made. The
// ninth body takes the first one's slot; each reuse flips the slot's toggle,
// which the state carries so that the clients see a new body.
//
// A CoD1-family body is refreshed once, in the next frame, from its player's
// state as it stands at the end of the cloning frame, keeping where it was
// cloned. A flag bit of the body's eFlags is cleared once it is old enough.

#include <array>
#include <cstdint>
#include <optional>

#include "game/wire/entity_state.h"
#include "world/collision/world.h"

namespace brov::game::bodies {

inline constexpr std::uint32_t FIRST_BODY_NUMBER = 64;
inline constexpr std::uint32_t BODY_SLOTS = 8;

// Clears `mask` in the word of row `index` once the body is `delay` ms old.
struct FlagClear {
    std::size_t index = 0;
    std::uint32_t mask = 0;
    std::uint32_t delay = 0;
};

struct BodyRecord {
    // The client a CoD1-family body is still to be refreshed from.
    std::optional<std::uint32_t> refresh;
    std::optional<FlagClear> flag_clear;
    wire::EntityStateRecord state;
    // Level time, ms.
    std::int32_t created_at = 0;
};

struct BodyQueue {
    std::array<std::optional<BodyRecord>, BODY_SLOTS> records{};
    // Bodies handed out this level; the next slot is this modulo 8.
    std::uint64_t counter = 0;
    std::array<std::uint8_t, BODY_SLOTS> toggles{};
};

// The player entity states the refresh reads.
class BodyClients {
public:
    virtual ~BodyClients() = default;
    // The entity state of `client` while its slot is in use; none otherwise.
    virtual std::optional<wire::NetfieldValues> player_entity_state(std::uint32_t client) = 0;
};

// A CoD1-family body from the player's entity state: eType 2, the player's
// client number, animations and position, the slot's toggle in eFlags bit
// 0x8 and bit 0x800 set, then settled.
wire::NetfieldValues build_body_state_cod1(const wire::NetfieldValues& player, std::uint8_t toggle, std::int32_t time,
                                           const world::CollisionWorld* world, const wire::WireProtocol& protocol);

// Puts a body at rest; with a world, on the floor found by a player box
// traced 128 units down. Over empty space or from inside solid the position
// stays.
void settle_body_state(wire::NetfieldValues& values, const world::CollisionWorld* world,
                       const wire::WireProtocol& protocol);

// Clones a CoD1-family player into the next slot and asks for its refresh
// from `refresh_client`; gives the body's entity number.
std::uint32_t clone_body_state_cod1(BodyQueue& queue, const wire::NetfieldValues& player,
                                    std::uint32_t refresh_client, std::int32_t time,
                                    const world::CollisionWorld* world, const wire::WireProtocol& protocol);

// The CoD2 and CoD4 clone: the caller's body values get the slot's toggle in
// eFlags bit 0x2 and are settled; with `flag_clear` (mask, delay) and an
// eFlags row, those bits are cleared once the body is that old. Gives the
// body's entity number.
struct FlagClearOption {
    std::uint32_t mask = 0;
    std::uint32_t delay = 0;
};
std::uint32_t clone_body_state(BodyQueue& queue, wire::NetfieldValues body, std::int32_t time,
                               const world::CollisionWorld* world, const wire::WireProtocol& protocol,
                               std::optional<FlagClearOption> flag_clear);

// The refresh step, once per frame before the bodies' states are used: every
// pending refresh is taken; a client that still yields a state rebuilds the
// body with the fourteen placement fields kept from the first build.
void body_entity_state(BodyQueue& queue, BodyClients& clients, const wire::WireProtocol& protocol,
                       const world::CollisionWorld* world);

// The timed flag clearing for entity number `number` (a no-op outside 64 to
// 71 and for an empty slot); idempotent, run every frame.
void update_body_flags(BodyQueue& queue, std::uint32_t number, std::int32_t now, const wire::WireProtocol& protocol);

// The body's "pos.trBase" words when `number` is a slot holding a body and
// the table has all three rows; none otherwise.
std::optional<std::array<std::uint32_t, 3>> body_state_field(const BodyQueue& queue, std::uint32_t number,
                                                             const wire::WireProtocol& protocol);

// Empties body slot `record` (0 to 7) when its entity is freed; past 7
// nothing.
void clear_body_record(BodyQueue& queue, std::uint32_t record);

}  // namespace brov::game::bodies
