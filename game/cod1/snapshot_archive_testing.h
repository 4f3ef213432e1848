#pragma once
// Snapshot archives for tests of what reads them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "game/cod1/snapshot_archive.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::cod1::testing {

// An archive of `held` entries, the newest being frame `count` - 1; frame
// k was taken at 50 k ms and holds a view of every slot in `viewed`.
inline SnapshotArchiveCod1 archive_of(std::int64_t count, std::size_t held, std::vector<std::size_t> viewed = {}) {
    SnapshotArchiveCod1 archive;
    archive.enabled = true;
    archive.pushed = static_cast<std::uint64_t>(count);
    for (std::int64_t k = count - static_cast<std::int64_t>(held); k < count; ++k) {
        auto entry = std::make_shared<SnapshotArchiveEntry>();
        entry->server_time = static_cast<std::int32_t>(50 * k);
        for (std::size_t v : viewed) {
            if (entry->views.size() <= v) entry->views.resize(v + 1);
            auto view = std::make_shared<ArchivedPlayerViewCod1>();
            view->origin = {static_cast<float>(k), 0.0f, 0.0f};
            view->values.fields.assign(game::wire::cod1_wire_protocol(1).player.size(), 0);
            entry->views[v] = std::move(view);
        }
        archive.entries.push_back(std::move(entry));
    }
    return archive;
}

}  // namespace brov::game::cod1::testing
