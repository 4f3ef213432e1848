#pragma once
// The answers of `getentarray` to string searches on plain script fields,
// kept per level so that a script repeating one search in a stretch where
// nothing changed pays for one scan. An answer holds while the entity
// table's access count and the host's game profile are those of the last
// reset and the searched field's write count is the one it was made at; the
// searching builtin checks and drops what no longer holds. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/entity/table.h"

namespace brov::game {
struct RulesProfile;
}

namespace brov::game::host {

struct EntArrayCacheEntry {
    std::string value_text;
    // Shared with the arrays built from it; never changed once made.
    std::shared_ptr<const std::vector<entity::EntityHandle>> handles;
    std::uint64_t slot = 0;
    // The field's write count when the entry was made; 0 for a field whose
    // writes the table does not count.
    std::uint64_t slot_version = 0;
};

struct EntArrayCache {
    std::uint64_t stamp_access = 0;
    const RulesProfile* stamp_profile = nullptr;
    std::vector<EntArrayCacheEntry> entries;
    // Every scan of the entity table a search made, cached or not; for tests
    // and benchmarks.
    std::uint64_t scans = 0;
};

}  // namespace brov::game::host
