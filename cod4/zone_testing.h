#pragma once
// Test helpers of the zone reader: zone images from the fixture writer read
// through the memory stream, and a walker set up as the asset list's pass
// sets it up, for tests that look at the walker's maps.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cod4/walk.h"
#include "cod4/zone.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::testing {

inline void patch_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Result<FastfileHeader> open_image(std::vector<std::uint8_t> image) {
    return read_zone_header(std::make_unique<MemoryZoneStream>(std::move(image)));
}

inline Result<ZoneAssets> walk_image(const tools::ZoneImageWriter& writer, bool keep = false) {
    FastfileHeader header = BROV_TRY(open_image(writer.image()));
    return walk_zone_assets_srv(std::move(header), keep);
}

// A walker over an opened image, with the header's entries to walk.
struct OpenWalker {
    std::vector<AssetEntry> entries;
    std::uint32_t list_end = 0;
    std::unique_ptr<ZoneWalker> walker;

    // Walks entry i as the pass does.
    Result<std::optional<AssetHandle>> walk(std::size_t i) {
        const std::uint32_t slot = packed_address(
            ZoneBlock::Virtual, static_cast<std::uint32_t>(list_end - 8 * entries.size() + 8 * i + 4));
        return walk_asset_by_type_srv(*walker, entries.at(i).asset_type, entries.at(i).header, slot);
    }
    // Walks every entry, stopping at the first failure.
    Status walk_all() {
        for (std::size_t i = 0; i < entries.size(); ++i) BROV_TRY(walk(i));
        return ok();
    }
};

inline OpenWalker open_walker(const tools::ZoneImageWriter& writer, bool keep = false) {
    auto header = open_image(writer.image());
    if (!header) {
        ADD_FAILURE() << header.error().joined();
        std::abort();
    }
    OpenWalker out;
    out.entries = header->assets;
    out.list_end = header->asset_list_end;
    out.walker = std::make_unique<ZoneWalker>(std::move(header->stream), header->block_sizes,
                                              header->asset_list_end, keep, header->script_strings);
    return out;
}

}  // namespace brov::cod4::testing
