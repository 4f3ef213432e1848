#pragma once
// CoD4 images: a 36-byte header, the name, and a load definition (a 16-byte
// head and the pixel bytes) read in block `Temp`. The pixels are held only
// when the walk keeps bulk data (the map zone), once, by every image whose
// load definition names the same head.
//
// Header layout (offsets in bytes): 0 map type, 4 load definition, 11
// semantic, 24/26/28 u16 width, height, depth, 30 category, 31 delayed
// load flag, 32 name. Load definition head: 0 level count, 1 flags, 2 three
// u16 dimensions, 8 u32 format, 12 u32 pixel byte count.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::material {

struct ImageLoadDef {
    std::uint8_t level_count = 0;
    std::uint8_t flags = 0;
    std::array<std::uint16_t, 3> dimensions{};
    std::uint32_t format = 0;
    std::uint32_t data_size = 0;  // as stored
    // The pixels, shared by every copy; none when bulk data are not kept.
    SharedBytes data;
};
// Same head values and the same pixel bytes (or both without).
bool image_load_def_eq(const ImageLoadDef& a, const ImageLoadDef& b);

struct Image {
    std::string name;
    std::optional<ImageLoadDef> load_def;
    std::uint8_t map_type = 0;
    std::uint8_t semantic = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t depth = 0;
    std::uint8_t category = 0;
    bool delay_load = false;
};

// The image walker, as the type dispatch calls it.
Result<std::optional<AssetHandle>> walk_image_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                  std::uint32_t flags, std::string_view short_name);

// Enters a copy of `definition` under ("image load def", `address`).
void share_image_load_def_srv(ZoneWalker& walker, std::uint32_t address, const ImageLoadDef& definition);

}  // namespace brov::cod4::assets::material
