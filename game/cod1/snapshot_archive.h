#pragma once
// The CoD1 snapshot archive: the newest frames' entity data, kept so that the
// snapshot building can read older frames. An entry shares every state that
// did not change since the entry before it, so a long history of a mostly
// still world costs little more than its changed states, and the ring is
// bounded, so memory stays bounded however long a level runs. Main thread
// only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "game/cod1/follow_view.h"
#include "platform/tick_trace.h"

namespace brov::game::cod1 {

struct FrameEntityStates;

// 1200 frames of 50 ms: one minute of history.
inline constexpr std::size_t ARCHIVE_CAPACITY = 1200;

// What the two tables, the companion part, the frame part and the further
// list hold is the CoD1 server side's to say; the archive only compares the
// states and the frame part, and shares what compares equal. Until that side
// is built, the parts it decides are held as 32-bit words, the form every
// network state takes here.
using ArchiveWords = std::vector<std::uint32_t>;

// A state as the frame built it: its words and one further word beside them.
struct ArchivedState {
    ArchiveWords words;
    std::uint32_t further = 0;

    bool operator==(const ArchivedState&) const = default;
};

// A table value: the state and the part that is shared alongside it. Either
// may be null.
struct ArchivedValue {
    std::shared_ptr<const ArchivedState> state;
    std::shared_ptr<const ArchiveWords> companion;
};

// Keyed by a 32-bit number, walked in ascending key order.
using ArchiveTable = std::map<std::uint32_t, ArchivedValue>;

struct SnapshotArchiveEntry {
    ArchiveTable first_table;
    ArchiveTable second_table;
    std::shared_ptr<const ArchiveWords> frame_part;  // compared as a whole; may be null
    std::vector<ArchiveWords> further_list;
    std::int32_t server_time = 0;
    // The frame's states as its messages were built from them, and each
    // slot's player as it was then (null for a slot nobody plays).
    std::shared_ptr<const FrameEntityStates> states;
    std::vector<std::shared_ptr<const ArchivedPlayerViewCod1>> views;
};

// Held by the CoD1 server record.
struct SnapshotArchiveCod1 {
    std::deque<std::shared_ptr<const SnapshotArchiveEntry>> entries;  // oldest first
    std::uint64_t pushed = 0;  // ever; dropping old entries does not lower it
    bool enabled = false;      // the archive switch; turning it off keeps the ring
};

// The frame that lies `back_ms` (> 0) back: at most 1200 frames, at least
// the oldest ever archived, moved up to the oldest the ring still holds.
// `archivetime` is what a script should read back: `back_ms`, 60000 when cut
// to the ring's reach, 50 ms a frame archived when it reaches before the
// first frame, 0 when no frame is found.
struct ArchiveFrameChoiceCod1 {
    bool found = false;
    std::int64_t frame = 0;
    std::int32_t archivetime = 0;
};
ArchiveFrameChoiceCod1 choose_archive_frame_cod1(const SnapshotArchiveCod1& archive, std::int32_t back_ms);

// The entry of frame number `frame`, or null when the ring no longer (or
// not yet) holds it.
const SnapshotArchiveEntry* archive_entry_cod1(const SnapshotArchiveCod1& archive, std::int64_t frame);

// Appends `entry` as the newest, dropping the oldest first when the ring is
// full; the dropped entry's parts live on while a later entry shares them.
void push_archive_entry(SnapshotArchiveCod1& archive, SnapshotArchiveEntry entry);

// For every key of `fresh` that `reference` also holds with a state of the
// same words and further word (or the very same state object), points both
// parts of the fresh value at the reference value's parts. Other values keep
// their own parts.
void share_unchanged_states(ArchiveTable& fresh, const ArchiveTable& reference);

// Shares with the newest entry, if any, whatever of `entry` did not change
// (both tables' unchanged states, and the frame part when it compares equal),
// then pushes it.
void archive_snapshot_entities(SnapshotArchiveCod1& archive, SnapshotArchiveEntry entry);

// The archive step of a CoD1 frame. The record provides `snapshot_archive`,
// `server_time` and `build_frame_entity_states_cod1(entry)`, which fills the
// entry's tables, frame part and further list for this frame. With the switch
// off nothing is built and nothing traced.
template <typename Server>
void SV_ArchiveSnapshot_cod1(Server& server) {
    if (!server.snapshot_archive.enabled) return;
    if (platform::tick_trace_on()) platform::tick_trace_write("SV_ArchiveSnapshot");
    SnapshotArchiveEntry entry;
    server.build_frame_entity_states_cod1(entry);
    entry.server_time = server.server_time;
    archive_snapshot_entities(server.snapshot_archive, std::move(entry));
}

}  // namespace brov::game::cod1
