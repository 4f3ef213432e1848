/*
 * Appends entries to a bounded archive, first pointing each state that equals its counterpart in
 * the newest held entry at that entry's copy, so a run of unchanged frames shares one allocation.
 */
#include "hosts/cod1/snapshot_archive.h"

#include <utility>

namespace brov::hosts::cod1 {
namespace {

bool unchanged(const ArchivedValue& fresh, const ArchivedValue& reference) {
    // Also settles two nulls, and spares already shared states the comparison by content.
    if (fresh.state == reference.state) return true;
    if (!fresh.state || !reference.state) return false;
    return *fresh.state == *reference.state;
}

}  // namespace

void push_archive_entry(SnapshotArchiveCod1& archive, SnapshotArchiveEntry entry) {
    if (archive.entries.size() >= ARCHIVE_CAPACITY) archive.entries.pop_front();
    archive.entries.push_back(std::make_shared<const SnapshotArchiveEntry>(std::move(entry)));
    // Counts every push and is not lowered when the oldest entry is dropped.
    ++archive.pushed;
}

void share_unchanged_states(ArchiveTable& fresh, const ArchiveTable& reference) {
    // Both tables ascend by key, so one forward walk of the reference finds
    // every key a lookup would.
    auto ref = reference.begin();
    for (auto& [key, value] : fresh) {
        while (ref != reference.end() && ref->first < key) ++ref;
        if (ref == reference.end()) return;
        // With fresh keys 3, 7 and reference keys 5, 7, key 3 stops at 5 and is skipped, then 7
        // advances to its match.
        if (ref->first != key || !unchanged(value, ref->second)) continue;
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
    // Must follow the sharing, since the push changes what back() names and may drop an entry.
    push_archive_entry(archive, std::move(entry));
}

}  // namespace brov::hosts::cod1
