#pragma once
// The CoD4 snapshot world: what every client message of a frame shares (the
// client entries and the entity states of the frame, built once however many
// clients are due, and archived for the archived views), and per due client
// the entities it may see, its message and then its queued voice. Main
// thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cod4/net/delta.h"
#include "cod4/net/wire.h"
#include "game/wire/entity_state.h"

namespace brov::game::entity {
class EntityTable;
}
namespace brov::game::cod4 {
struct EntityStateWorldCod4;
struct HostState;
struct TempEventStateCod4;
}

namespace brov::hosts::cod4 {

struct Cod4Host;
struct SnapshotWorldCod4;

// An entity whose visibility is restricted: hidden from one client, shown
// only to one client, or shown only to the clients of a 64-bit mask.
enum class VisibilityKindCod4 : std::uint8_t { HiddenFromOne, ShownOnlyToOne, ShownToMask };
struct VisibilityEntryCod4 {
    std::uint32_t entity = 0;
    VisibilityKindCod4 kind = VisibilityKindCod4::HiddenFromOne;
    std::uint32_t client = 0;
    std::uint64_t mask = 0;
};

// The frame's states less the entities `viewer` may not see; a viewer above
// 63 never has its bit in a mask.
brov::cod4::EntityMapCod4 visible_set_cod4(const brov::cod4::EntityMapCod4& states,
                                           std::span<const VisibilityEntryCod4> restricted, std::uint32_t viewer);

// The frame's visibility list: each entity of `states` that `showtoplayer`
// gave one player is shown only to that player.
std::vector<VisibilityEntryCod4> shown_only_entries_cod4(const brov::game::entity::EntityTable& table,
                                                         const brov::cod4::EntityMapCod4& states);

// One archived frame: its level time, its states and its restricted list.
struct SnapshotArchiveEntryCod4 {
    std::int32_t time = 0;
    std::shared_ptr<const brov::cod4::EntityMapCod4> states;
    std::vector<VisibilityEntryCod4> restricted;
};
// Newest first.
using SnapshotArchiveCod4 = std::deque<SnapshotArchiveEntryCod4>;

// Puts the frame at the front unless the newest entry already has
// `level_time`, then keeps the newest 10000 / (1000 / `fps`) entries.
void push_snapshot_archive_cod4(SnapshotArchiveCod4& archive, std::int32_t level_time,
                                std::shared_ptr<const brov::cod4::EntityMapCod4> states,
                                std::vector<VisibilityEntryCod4> restricted, std::int32_t fps);

// The newest entry whose time is not after `time`; none when none is.
const SnapshotArchiveEntryCod4* archived_frame_cod4(const SnapshotArchiveCod4& archive, std::int32_t time);

// The word of a client entry that the client-state netfield `name` sends;
// a name the table lacks does not compile.
consteval std::size_t client_entry_word_cod4(std::string_view name) {
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::CLIENT_STATE_FIELDS_COD4) {
        if (row.name == name) return row.offset / 4u;
    }
    throw "not a CoD4 client-state netfield";
}
inline constexpr std::size_t CLIENT_ENTRY_TEAM_WORD_COD4 = client_entry_word_cod4("team");
inline constexpr std::size_t CLIENT_ENTRY_MODEL_WORD_COD4 = client_entry_word_cod4("modelindex");
inline constexpr std::size_t CLIENT_ENTRY_ATTACHED_MODEL_WORD_COD4 = client_entry_word_cod4("attachModelIndex[0]");
inline constexpr std::size_t CLIENT_ENTRY_ATTACHED_TAG_WORD_COD4 = client_entry_word_cod4("attachTagIndex[0]");
inline constexpr std::size_t CLIENT_ENTRY_ATTACHMENTS_COD4 = 6;
inline constexpr std::size_t CLIENT_ENTRY_NAME_WORD_COD4 = client_entry_word_cod4("name[0]");
// The game-side record's rank and prestige bytes, widened.
inline constexpr std::size_t CLIENT_ENTRY_RANK_WORD_COD4 = client_entry_word_cod4("rank");
inline constexpr std::size_t CLIENT_ENTRY_PRESTIGE_WORD_COD4 = client_entry_word_cod4("prestige");
inline constexpr std::size_t CLIENT_ENTRY_PERKS_WORD_COD4 = client_entry_word_cod4("perks");
// The vehicle the player rides, 1023 for none.
inline constexpr std::size_t CLIENT_ENTRY_NONE_WORD_COD4 = client_entry_word_cod4("attachedVehEntNum");
// The team code of a slot without a live player entity.
inline constexpr std::uint32_t TEAM_OTHER_COD4 = 3;

// The client entry of a slot without a level: its number, team 3 and `name`
// (at most 15 Latin-1 characters, zero-filled); the rest 0.
brov::cod4::ClientStateCod4 bare_client_entry_cod4(std::size_t slot, std::string_view name);

// The perks word: the `perks` slot, 0 when `otherFlags` has bit 2.
std::uint32_t client_perks_word_cod4(const brov::cod4::PlayerStateSlots& ps);

// What the players add to the ordinary states: each client's own number is
// first removed; one whose `otherFlags` has bit 4 and whose `pm_type` is 0,
// 1 or 6 then gets `state` under its number.
struct PlayerCaptureCod4 {
    std::uint32_t number = 0;
    std::uint32_t other_flags = 0;
    std::uint32_t pm_type = 0;
    brov::cod4::EntityStateCod4 state{};
};
// The state a player's capture sends: the mounted-turret step's override
// while its flag is set, else the state of the player-state slots; either way
// with the client entity's event ring (its head as the sequence byte, its
// four events and parameters). `slot` must be a client slot (below 64).
brov::cod4::EntityStateCod4 player_capture_state_cod4(const brov::game::cod4::HostState& cod4, std::size_t slot,
                                                      const brov::cod4::PlayerStateWireCod4& player);

// The capture's first three steps: the ordinary states (more than 20 sorted
// first, a later one of a number replacing an earlier), the players, then
// the states of the entity event requests.
brov::cod4::EntityMapCod4 capture_entity_states_cod4(
    std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> ordinary,
    std::span<const PlayerCaptureCod4> players,
    std::span<const std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> events = {});

// The states of the entity event requests in request order: each request
// that is not empty and whose entity is live gives its row with the
// entity's event ring merged in (`next_event_entity_state_cod4`).
std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> event_request_states_cod4(
    std::span<const std::optional<brov::game::wire::EntityStateRecord>> requests,
    const brov::game::cod4::EntityStateWorldCod4& world);

// The restricted-visibility entries of the frame's temp events: kind word 2
// hides one from the client its datum names, 3 shows it to that client
// alone and 4 to the clients of the datum's 64-bit mask; the other kinds are
// for everyone.
std::vector<VisibilityEntryCod4> temp_event_visibility_cod4(
    std::span<const brov::game::cod4::TempEventStateCod4> temps);

// What a due client sees this frame: the states, their restricted list and
// the viewer they are filtered for. The viewer is the slot, or the
// `clientNum` of its player state when it has one (a spectator following a
// player sees what that player sees). A record asking for an archived view
// (the killcam) takes the newest archived frame not after the time it asks
// for, with that frame's list; the current frame when none is.
struct ClientViewCod4 {
    const brov::cod4::EntityMapCod4* states = nullptr;
    std::span<const VisibilityEntryCod4> restricted;
    std::uint32_t viewer = 0;
};
ClientViewCod4 client_view_cod4(const Cod4Host& host, std::size_t slot, const SnapshotWorldCod4& world);

// `snapshot_world_cod4`: builds the cache when it is empty, then sends the
// slot its message with the entities of its view, then its queued voice.
void snapshot_world_cod4(Cod4Host& host, std::size_t slot, SnapshotWorldCod4& world);

}  // namespace brov::hosts::cod4
