#pragma once
// A count of this process's changes to files on disk (writes, renames,
// removals), bumped by every path that makes one once it is made. What keeps
// a file's text for a while (a chain of config execs) drops it when the count
// has moved, so a command that writes a file and then reads it reads what it
// wrote. Any thread.

#include <cstdint>

namespace brov {

// Bumped after a file change of this process; never before it, so a reader
// that saw the new count cannot have kept a text read before the change.
void note_disk_write();

// How many changes `note_disk_write` has seen.
std::uint64_t disk_write_count();

}  // namespace brov
