/*
 * Keeps a ring of frame entries and works out which archived frame lies a given time back. A new
 * entry is compared with the newest one held, takes over the parts that came out equal, and is
 * then appended, the oldest falling out at capacity. Frame numbers are derived, not stored: the
 * last entry is frame pushed - 1 and the first is pushed minus the ring's size, so pushed and
 * entries have to change together.
 */
#include "game/cod1/snapshot_archive.h"

#include <algorithm>
#include <utility>

namespace brov::game::cod1 {
namespace {

bool unchanged(const ArchivedValue& fresh, const ArchivedValue& reference) {
    if (fresh.state == reference.state) return true;
    if (!fresh.state || !reference.state) return false;
    return *fresh.state == *reference.state;
}

}  // namespace

// With 10 frames pushed, 1000 ms asks for frame -10 and gives frame 0 with archivetime 500. With
// 1300 pushed and a full ring, 100000 ms asks for frame -700 and gives frame 100 with archivetime
// 60000.
ArchiveFrameChoiceCod1 choose_archive_frame_cod1(const SnapshotArchiveCod1& archive, std::int32_t back_ms) {
    const auto n = static_cast<std::int64_t>(archive.pushed);
    const std::int64_t wanted = n - back_ms / 50;
    const std::int64_t reach = n - static_cast<std::int64_t>(ARCHIVE_CAPACITY);
    const std::int64_t m = std::max(wanted, reach);
    const std::int64_t start = std::max<std::int64_t>(m, 0);
    // Also taken for a back_ms from 0 to 49, which divides to 0 frames and so asks for the frame
    // not yet pushed.
    if (start >= n) return {};
    std::int32_t archivetime = back_ms;
    if (m < 0) {
        archivetime = static_cast<std::int32_t>(n * 1000 / 20);
    } else if (wanted < reach) {
        archivetime = 60000;
    }
    const std::int64_t frame = std::max(start, n - static_cast<std::int64_t>(archive.entries.size()));
    if (frame >= n) return {};
    return {true, frame, archivetime};
}

const SnapshotArchiveEntry* archive_entry_cod1(const SnapshotArchiveCod1& archive, std::int64_t frame) {
    const std::int64_t held_from =
        static_cast<std::int64_t>(archive.pushed) - static_cast<std::int64_t>(archive.entries.size());
    if (frame < held_from || frame >= static_cast<std::int64_t>(archive.pushed)) return nullptr;
    return archive.entries[static_cast<std::size_t>(frame - held_from)].get();
}

void push_archive_entry(SnapshotArchiveCod1& archive, SnapshotArchiveEntry entry) {
    if (archive.entries.size() >= ARCHIVE_CAPACITY) archive.entries.pop_front();
    archive.entries.push_back(std::make_shared<const SnapshotArchiveEntry>(std::move(entry)));
    ++archive.pushed;
}

void share_unchanged_states(ArchiveTable& fresh, const ArchiveTable& reference) {
    // Both tables ascend by key, so one forward walk of the reference finds
    // every key a lookup would.
    auto ref = reference.begin();
    for (auto& [key, value] : fresh) {
        while (ref != reference.end() && ref->first < key) ++ref;
        if (ref == reference.end()) return;
        // The walk stays put on a mismatch, since the next, larger fresh key may be the one it
        // matches.
        if (ref->first != key || !unchanged(value, ref->second)) continue;
        // This takes over the companion too, though only the states were compared.
        value = ref->second;
    }
}

void archive_snapshot_entities(SnapshotArchiveCod1& archive, SnapshotArchiveEntry entry) {
    if (!archive.entries.empty()) {
        const SnapshotArchiveEntry& reference = *archive.entries.back();
        share_unchanged_states(entry.first_table, reference.first_table);
        share_unchanged_states(entry.second_table, reference.second_table);
        if (entry.frame_part != reference.frame_part && entry.frame_part && reference.frame_part &&
            *entry.frame_part == *reference.frame_part) {
            entry.frame_part = reference.frame_part;
        }
    }
    push_archive_entry(archive, std::move(entry));
}

}  // namespace brov::game::cod1
