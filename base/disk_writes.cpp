/*
 * Keeps one process-wide atomic count; its release increment pairs with the acquire load, so
 * whoever sees a new count also sees the writes made before it.
 */
#include "base/disk_writes.h"

#include <atomic>

namespace brov {

namespace {

std::atomic<std::uint64_t> disk_writes{0};

}  // namespace

void note_disk_write() { disk_writes.fetch_add(1, std::memory_order_release); }

std::uint64_t disk_write_count() { return disk_writes.load(std::memory_order_acquire); }

}  // namespace brov
