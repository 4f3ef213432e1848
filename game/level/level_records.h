#pragma once
// The small per-level records a level state holds beside its entity table:
// the per-game host variant, the UO vehicles' state, the body queue, the
// queued client life-cycle events, the level's clock and start and the
// level-end request. Each starts in the empty form `new_level_state` gives
// it; the subsystems that own them fill them. The records only one game reads
// are declared here and defined in that game's folder, so this header, which
// most of the game code reads, does not rebuild with them; what the shared
// code asks of the CoD2 state is declared at the end and answered in
// game/cod2/host_state.cpp.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/internal_error.h"
#include "game/bodies/body_queue.h"
#include "game/entity/table.h"
#include "game/host_types/client_queues.h"
#include "game/vehicle/records.h"
#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game::cod2 {
struct Cod2HostState;
}
namespace brov::game::cod4 {
struct HostState;
}

namespace brov::game::level {

// Ends a game's host state in that game's folder (game/cod2/host_state.cpp,
// game/cod4/host_state.cpp), where its type is whole, so the holders of a
// level state need not see it. It takes over from the default deleter, so a
// state from the game's own `new_..._host_state` goes straight into a host
// variant.
void end_host_state(cod2::Cod2HostState* state);
void end_host_state(cod4::HostState* state);
template <class State>
struct HostStateDelete {
    HostStateDelete() = default;
    HostStateDelete(std::default_delete<State>) {}
    void operator()(State* state) const { end_host_state(state); }
};
using Cod2HostStatePtr = std::unique_ptr<cod2::Cod2HostState, HostStateDelete<cod2::Cod2HostState>>;
using Cod4HostStatePtr = std::unique_ptr<cod4::HostState, HostStateDelete<cod4::HostState>>;
// A fresh CoD2 host state: its source from seed 1 and no seed given.
Cod2HostStatePtr new_cod2_host_state();
// A fresh CoD4 host state, as `cod4::new_cod4_host_state` makes it.
Cod4HostStatePtr new_cod4_variant_state();

// None for the CoD1 family (host variant 0), CoD2 (1), CoD4 (2).
using HostVariant = std::variant<std::monostate, Cod2HostStatePtr, Cod4HostStatePtr>;

// The CoD2 state of a variant; null on the other games and between levels.
inline cod2::Cod2HostState* cod2_host_state(HostVariant& v) {
    const auto* held = std::get_if<Cod2HostStatePtr>(&v);
    return held ? held->get() : nullptr;
}
inline const cod2::Cod2HostState* cod2_host_state(const HostVariant& v) {
    const auto* held = std::get_if<Cod2HostStatePtr>(&v);
    return held ? held->get() : nullptr;
}

// The host variant number: 0 the CoD1 family, 1 CoD2, 2 CoD4.
inline std::uint32_t host_variant_number(const HostVariant& v) { return static_cast<std::uint32_t>(v.index()); }

// The UO vehicles' per-level state.
using VehicleWorld = vehicle::VehicleWorld;

using BodyQueue = bodies::BodyQueue;

// The level end the scripts asked for; the second of two requests in one
// level is refused by name.
enum class LevelEndRequest : std::uint8_t { None = 0, MapRestart = 1, ExitLevel = 2 };

// What the scripts' level-end builtins ask of the server: the request, set
// once per level, and whether the next level keeps the clients' state.
// The map cycle reads and clears `persist`.
struct LevelEnd {
    bool requested = false;
    bool persist = false;
    LevelEndRequest request = LevelEndRequest::None;
    // A game error the game code raised outside a script, for the frame to
    // handle; a later one replaces it.
    std::optional<std::string> game_error;
};

// The level's clock: the server time, in milliseconds, of the frame being
// run (the script phase may hold it at the previous frame's time while the
// game time is held); the game code and `gettime` read it.
struct LevelClock {
    std::int32_t time = 0;
};

// The level's start: the server time it started at, and whether resources
// may still be registered (open while the level bootstrap runs).
struct LevelStart {
    std::int32_t start_time = 0;
    bool precache_window_open = true;
};

// The clients' life-cycle events are the client records' (`host.clients.events`).
using ClientEventKind = host::ClientEventKind;
using ClientEvent = host::ClientEvent;

// What the damage and kill paths hand the player callbacks beyond their
// arguments, on the games whose profile asks for it (CoD2 and CoD4, each in
// its own host state): set just before CodeCallback_PlayerDamage or
// CodeCallback_PlayerKilled starts and 0 again once it has.
struct PlayerCallbackValues {
    // The shot's lag in milliseconds; 0 for the kill command.
    std::int32_t lag_ms = 0;
    // The chosen death animation's duration (ms).
    std::int32_t death_anim_duration = 0;
    friend bool operator==(const PlayerCallbackValues&, const PlayerCallbackValues&) = default;
};

}  // namespace brov::game::level

namespace brov::game::cod2 {

// What the shared game code asks of a CoD2 level's state. On a variant
// without one (another game, or between levels) each answers none or does
// nothing.

// The registered weapon names, index 1 first.
const std::vector<std::string>* registered_weapon_names(const level::HostVariant& v);
std::vector<std::string>* registered_weapon_names(level::HostVariant& v);
// Queues a dropped item for the frame to put at its player's tag; false
// when there is no CoD2 state to queue it on.
bool queue_item_drop(level::HostVariant& v, std::string tag, entity::EntityHandle item, std::uint64_t client);
// The values the player damage and death callbacks get beyond their
// arguments.
level::PlayerCallbackValues* player_callback_values(level::HostVariant& v);
const level::PlayerCallbackValues* player_callback_values(const level::HostVariant& v);
// Starts the shared random ring again from a level seed and keeps the seed.
void seed_shared_random(level::HostVariant& v, std::uint32_t seed);

}  // namespace brov::game::cod2

namespace brov::game::cod4 {

// The CoD4 state's answers to the same question, defined in
// game/cod4/host_state.cpp; null on a variant without one.
level::PlayerCallbackValues* player_callback_values(level::HostVariant& v);
const level::PlayerCallbackValues* player_callback_values(const level::HostVariant& v);
// Drops the CoD4 state's records keyed by `handle` (its physics object,
// script effect, team and owner mark and side-table entries), so that none
// outlives its entity; nothing on a variant without one.
void remove_entity_records(level::HostVariant& v, entity::EntityHandle handle);

}  // namespace brov::game::cod4
