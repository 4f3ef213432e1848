#pragma once
// Five small asset kinds of the CoD4 zones: physics presets, string tables,
// raw files, light definitions and localized strings. Each walker follows
// the asset header walk of `cod4/walk.h`: the header is taken in the
// current block (aligned to 4, recorded), and what it points to is read with
// block `Virtual` pushed, field by field in header order.
//
// Header layouts (offsets in bytes):
//   PhysPreset  44: 0 name, 28 a second string; the rest is kept raw.
//   StringTable 16: 0 name, 4 columns, 8 rows, 12 cells (columns x rows
//                   string tokens, inline after aligning to 4).
//   RawFile     12: 0 name, 4 length, 8 data (length + 1 bytes, inline, not
//                   aligned; the last byte is not kept).
//   LightDef    16: 0 name, 4 image reference, 8 a byte, 12 a word.
//   Localize     8: 0 text, 4 name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::misc {

struct PhysPreset {
    std::optional<std::string> name;
    std::vector<std::uint8_t> header;   // the 44 bytes as taken
    std::optional<std::string> second;  // the string at offset 28
};

struct StringTable {
    std::optional<std::string> name;
    // Row after row: the cell of row r, column c is at r * columns + c.
    std::vector<std::optional<std::string>> cells;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
};

struct RawFile {
    std::optional<std::string> name;
    std::vector<std::uint8_t> data;
};

struct LightDef {
    std::optional<std::string> name;
    std::optional<std::uint32_t> image;  // index among the kept images
    std::uint32_t word = 0;              // offset 12
    std::uint8_t byte = 0;               // offset 8
};

struct Localize {
    std::optional<std::string> name;
    std::optional<std::string> text;
};

// The walkers, as the type dispatch calls them: the header token, the
// packed address of the slot that holds it, the header walk's flags and the
// short type name. They return the kept asset's handle, none, or the first
// error of the walk.
Result<std::optional<AssetHandle>> walk_physpreset_srv(ZoneWalker& walker, PointerToken token,
                                                       std::uint32_t slot, std::uint32_t flags,
                                                       std::string_view short_name);
Result<std::optional<AssetHandle>> walk_stringtable_srv(ZoneWalker& walker, PointerToken token,
                                                        std::uint32_t slot, std::uint32_t flags,
                                                        std::string_view short_name);
Result<std::optional<AssetHandle>> walk_rawfile_srv(ZoneWalker& walker, PointerToken token,
                                                    std::uint32_t slot, std::uint32_t flags,
                                                    std::string_view short_name);
Result<std::optional<AssetHandle>> walk_lightdef_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name);
Result<std::optional<AssetHandle>> walk_localize_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name);

}  // namespace brov::cod4::assets::misc
