#pragma once
// The CoD2 frame snapshot: every networked entity state of one server frame
// by entity number (the shared entity-state pass, then the players in play,
// the temp entities and the missiles; a later source wins for a number). The
// server host builds each client's snapshot from it and the archive keeps
// it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "game/cod2/records.h"
#include "game/cod2/wire.h"

namespace brov::game::host {
class GameHost;
}
namespace brov::gsc {
class AtomTable;
class Heap;
}  // namespace brov::gsc

namespace brov::game::cod2 {

using Cod2FrameSnapshot = std::map<std::uint32_t, Cod2EntityStateRecord>;

// An event time after the frame at `t`: kept while t is not past it (a
// wrapping difference), cleared once it is; 0 or less stays.
std::int32_t cod2_expire_event_time(std::int32_t event_time, std::int32_t t);

// The event time of the level's entities (level time in ms of an entity's
// last event; 0 or less: none), each kept for the entity generation it was
// set on so that a reused number starts without one.
class Cod2EventTimes {
public:
    void set(std::uint32_t number, std::uint32_t generation, std::int32_t time);
    // 0 for an entity without one or of another generation.
    std::int32_t get(std::uint32_t number, std::uint32_t generation) const;
    // Expires every live entity's time against `t` and forgets the entities
    // that are no longer live.
    void expire(const host::GameHost& host, std::int32_t t);

private:
    struct Entry {
        std::uint32_t generation = 0;
        std::int32_t time = 0;
    };
    std::map<std::uint32_t, Entry> by_number_;
};

// The entity state of `slot` for the frame snapshot: none past the records,
// for a free record and at pm_type 4 or more; else the player's state with
// its head icon and head icon team (low 2 bits) from the client entity's
// script fields.
std::optional<Cod2EntityStateRecord> cod2_client_frame_state(host::GameHost& host,
                                                             std::span<const std::optional<Cod2ClientRecord>> records,
                                                             std::size_t slot);

// Keeps the player's entity state (`cod2_player_entity_state`) in the
// client's game record, where the builtins read positions and anims; a
// spectator or a player at intermission keeps none.
void cod2_store_client_entity_copy(host::GameHost& host, const Cod2ClientRecord& record, std::size_t slot);

// The frame snapshot of the level at server time `t`. The live entities'
// event times are expired against `t` first.
Cod2FrameSnapshot cod2_build_frame_snapshot(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                            std::span<const std::optional<Cod2ClientRecord>> records,
                                            std::span<const Cod2MissileWire> missiles, Cod2EventTimes& event_times,
                                            std::int32_t t);

}  // namespace brov::game::cod2
