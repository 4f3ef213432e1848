#pragma once
// The message a CoD2 client gets each time it is due: its unacknowledged
// reliable commands, the delta snapshot of what it may see (or, for a
// client watching a killcam, what it could see back then), download blocks
// and a ping sample, handed to the shared send path; then its queued voice.
//
// What all clients of a tick share (the client entries, the game's frame
// snapshot and its entity cores) is built once per tick into the frame
// cache; only the player state, the visible set and the message are built
// per client. Log target "brov_server::cod2". Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cod1/net/entity_bounds.h"
#include "cod2/net/delta.h"
#include "cod2/player_state.h"
#include "hosts/cod2/rules.h"
#include "net/msg.h"

namespace brov::hosts::cod2 {

struct Cod2Host;
struct FrameCacheCod2;

// An entity type above this is never sent.
inline constexpr std::uint32_t LAST_SENT_ETYPE_COD2 = 208;
// The killcam never looks further back than this many archive frames.
inline constexpr std::int32_t ARCHIVE_FRAMES_BACK_COD2 = 1200;
inline constexpr std::size_t CLIENT_ENTRY_ATTACHMENTS = 6;

// `SV_SendClientSnapshot_cod2`: fills the cache at the tick's first call,
// builds and sends the slot's message, then relays its queued voice.
void SV_SendClientSnapshot_cod2(Cod2Host& host, std::size_t slot, FrameCacheCod2& cache);

// The same message for one client now, from data built for this call alone;
// no voice. Used to get a drop's command out before the slot goes quiet.
void cod2_send_message_now(Cod2Host& host, std::size_t slot);

// Fills `cache` with the tick's shared data, in the lists the last tick's
// cache handed back (`cod2_keep_frame_cache_room`).
void cod2_fill_frame_cache(Cod2Host& host, FrameCacheCod2& cache);
// Hands the lists of a tick's cache, done with, to the next tick's.
void cod2_keep_frame_cache_room(Cod2Host& host, FrameCacheCod2& cache);

// The message of `slot`: empty for a free slot; reliable commands and the
// snapshot for an active or dropped client; download blocks for all but a
// dropped one; and the ping sample of the message.
// `frame` is the frame snapshot whose send rules apply to `cores`, none
// without a game.
net::MsgBuf cod2_build_client_message(Cod2Host& host, std::size_t slot, std::span<const brov::cod2::ClientState> entries,
                                      const FrameSnapshotCod2* frame, std::span<const EntityCoreCod2> cores);
// The same written over `msg`, whatever it held; its room serves again.
// `cores_source` is the entity source of `cores` (0: none), which the
// snapshot carries when its entities are the cores' own states; then each
// state carries the revision `core_revisions` holds at its number (0 past
// its end), or none when it is empty. `entries_revision` is the client
// list revision (`ClientListRevisionsCod2`) of `entries` (0: none), which
// the snapshot carries when its list is `entries` as given. `shared_entries`,
// when given, is the tick's own list, which the snapshot then holds rather
// than copies. `core_states`, when given, holds the state of each core in
// order, made once for the tick by `cod2_fill_frame_cache`: a snapshot of
// the cores' own states then points into it rather than copying them, and
// the frame that lets go of such a list last gives it back to the host's
// frame cache room, for a later tick to fill.
void cod2_build_client_message_into(
    Cod2Host& host, std::size_t slot, std::span<const brov::cod2::ClientState> entries,
    const FrameSnapshotCod2* frame, std::span<const EntityCoreCod2> cores, net::MsgBuf& msg,
    std::uint64_t cores_source = 0, std::span<const std::uint64_t> core_revisions = {},
    std::uint64_t entries_revision = 0,
    const std::shared_ptr<const std::vector<brov::cod2::ClientState>>& shared_entries = {},
    const std::shared_ptr<const std::vector<brov::cod2::EntityState>>& core_states = {});

// The entry of a client without game data: team code 3 and the client number.
brov::cod2::ClientState cod2_client_name_entry(std::size_t slot, std::string_view name);

// The entries of the slots from `first` on that are in use and past
// connecting (dropped ones included), completed by the game when one runs.
std::vector<brov::cod2::ClientState> cod2_client_entries(const Cod2Host& host, std::size_t first, Cod2Rules* game);
// The same into `out`, which is cleared first and keeps its storage.
void cod2_client_entries_into(const Cod2Host& host, std::size_t first, Cod2Rules* game,
                              std::vector<brov::cod2::ClientState>& out);

// The entity core of a state at `time`, its box widened through the world's
// inline models.
brov::cod1::EntityCore cod2_entity_core_from_state(const brov::cod1::EntityWorldView& world,
                                                   std::span<const std::uint32_t, brov::cod2::ENTITY_WORDS> state,
                                                   std::int32_t time);
// The same written over `out`, whose leaf lists keep their room.
void cod2_entity_core_from_state_into(const brov::cod1::EntityWorldView& world,
                                      std::span<const std::uint32_t, brov::cod2::ENTITY_WORDS> state,
                                      std::int32_t time, brov::cod1::EntityCore& out);

// The core of one snapshot entity: none for an eType above 208; no position
// for one marked as having none.
std::optional<EntityCoreCod2> cod2_entity_core_entry(const brov::cod1::EntityWorldView& world, std::int32_t time,
                                                     const brov::cod2::EntityState& entity, bool positioned);

// The cores of a frame's entities, ascending by number.
std::vector<EntityCoreCod2> cod2_collect_entity_cores(const FrameSnapshotCod2& frame,
                                                      const brov::cod1::EntityWorldView& world, std::int32_t time);
// The same into `out`, whose earlier cores are written over (their room
// kept) and the rest dropped; the number order is kept in `order`,
// likewise reused.
void cod2_collect_entity_cores_into(const FrameSnapshotCod2& frame, const brov::cod1::EntityWorldView& world,
                                    std::int32_t time, std::vector<EntityCoreCod2>& out,
                                    std::vector<const brov::cod2::EntityState*>& order);

// The entity numbers the frame's send rules keep from `viewer`, ascending.
std::vector<std::uint32_t> excluded_entities(const FrameSnapshotCod2& frame, std::uint32_t viewer);
// The same into `out`, which is cleared first and keeps its storage.
void excluded_entities_into(const FrameSnapshotCod2& frame, std::uint32_t viewer,
                            std::vector<std::uint32_t>& out);

// The cores left for `viewer`: not the viewer itself, not excluded, and
// either without a position or in sight of `eye`; their nonzero times
// (pos.trTime, apos.trTime, time, time2) moved by `time_shift`. The order
// of the cores is kept.
std::vector<brov::cod2::EntityState> cod2_cull_entities(const Cod2Rules& game, std::span<const EntityCoreCod2> cores,
                                                        std::uint32_t viewer, std::span<const std::uint32_t> excluded,
                                                        const math::Vec3& eye, std::int32_t time_shift);
// The same into `out`, which is cleared first and keeps its storage.
void cod2_cull_entities_into(const Cod2Rules& game, std::span<const EntityCoreCod2> cores, std::uint32_t viewer,
                             std::span<const std::uint32_t> excluded, const math::Vec3& eye, std::int32_t time_shift,
                             std::vector<brov::cod2::EntityState>& out);

// What a viewer is sent: the visible entities and, for an archived view,
// that frame's client entries (the archive's own, valid until it next
// changes).
struct VisibleEntitiesCod2 {
    std::vector<brov::cod2::EntityState> entities;
    std::optional<std::span<const brov::cod2::ClientState>> archived_clients;
    // True when `entities` are in number order for certain; when false they
    // may still be.
    bool in_order = false;
};

// The entities the viewer of `ps` sees: from the killcam archive while its
// `archivetime` is positive and the game keeps frames (the wanted frame
// limited to 1200 back and to frame 0, the first held frame after it used,
// and `archivetime` written back when cut), else from `cores`.
// `frame` holds the current send rules (none: no rules). The entities are
// written over `storage`, whose contents do not matter, keeping its buffer.
VisibleEntitiesCod2 cod2_visible_entities(Cod2Rules& game, const FrameSnapshotCod2* frame,
                                          std::span<const EntityCoreCod2> cores, std::size_t slot,
                                          const brov::cod2::Cod2PlayerState& ps,
                                          std::vector<brov::cod2::EntityState> storage = {});

// The entity states a level starts with, keyed by number; states of an
// eType above 208 are left out.
brov::cod2::Baselines cod2_build_baselines(std::span<const brov::cod2::EntityState> states);

// The 2048-byte download blocks one message may carry: the client's rate,
// or max(`sv_maxRate`, 1000) when `sv_maxRate` is set and the rate reaches
// it, times the snapshot interval, as max(1, (rate × interval / 1000 +
// 2048) / 2048); 1 for a rate of 0.
std::int32_t cod2_download_blocks(std::int32_t rate, std::int32_t max_rate, std::int32_t snapshot_interval);

}  // namespace brov::hosts::cod2
