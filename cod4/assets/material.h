#pragma once
// CoD4 materials: the 80-byte header, the technique set, and three
// sub-tables (textures with their water records, constants, state bits)
// that several materials may share by address. A shared table is copied
// into every material that names it; the map build reads the copies.
//
// Header layout (offsets in bytes): 0 name, 4 game flags, 5 sort key, 16
// u32 surface type bits, 24 34 state-bits indices (one per technique slot),
// 58/59/60 texture, constant and state-bits counts, 61 state flags, 62
// camera region, 64 technique set, 68 texture table (12-byte entries), 72
// constant table (32-byte entries, aligned to 16), 76 state-bits table
// (8-byte entries). A texture entry: 0 u32 name hash, 4 name start, 5 name
// end, 6 sampler state, 7 semantic, 8 an image, or for semantic 11 a
// 68-byte water record: 4 grid pairs (M x N x 8 bytes), 8 grid terms
// (M x N x 4 bytes), 12 u32 M, 16 u32 N, 64 an image.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod4/assets/image.h"
#include "cod4/assets/techset.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::material {

inline constexpr std::uint8_t WATER_SEMANTIC = 11;

struct MaterialWater {
    std::vector<std::uint8_t> raw;  // the 68 bytes as stored, tokens included
    // M x N x 8 and M x N x 4 bytes; none when their token is `Null` or bulk
    // data are not kept.
    std::optional<std::vector<std::uint8_t>> grid_pairs;
    std::optional<std::vector<std::uint8_t>> grid_terms;
    std::uint32_t m = 0;
    std::uint32_t n = 0;
    bool operator==(const MaterialWater&) const = default;
};

struct MaterialTexture {
    std::uint32_t name_hash = 0;
    std::uint8_t name_start = 0;
    std::uint8_t name_end = 0;
    std::uint8_t sampler_state = 0;
    std::uint8_t semantic = 0;
    // Index among the kept images; for a water texture the water's image.
    std::optional<std::uint32_t> image;
    std::optional<MaterialWater> water;
    bool operator==(const MaterialTexture&) const = default;
};

struct MaterialConstant {
    std::uint32_t name_hash = 0;
    std::array<std::uint8_t, 12> name{};  // as stored, NUL padding included
    std::array<float, 4> literal{};
    bool operator==(const MaterialConstant&) const = default;
};

struct MaterialStateBits {
    std::array<std::uint32_t, 2> load_bits{};
    bool operator==(const MaterialStateBits&) const = default;
};

struct Material {
    std::string name;
    std::uint8_t game_flags = 0;
    std::uint8_t sort_key = 0;
    std::uint32_t surface_type_bits = 0;
    std::array<std::uint8_t, TECHNIQUE_SLOTS> state_bits_entry{};
    std::uint8_t state_flags = 0;
    std::uint8_t camera_region = 0;
    std::optional<std::uint32_t> technique_set;  // index among the kept technique sets
    std::vector<MaterialTexture> texture_table;
    std::vector<MaterialConstant> constant_table;
    std::vector<MaterialStateBits> state_bits_table;
};

// The material walker, as the type dispatch calls it.
Result<std::optional<AssetHandle>> walk_material_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name);

// `count` texture entries at the current position, each followed by the
// image or water record it points to.
Result<std::vector<MaterialTexture>> read_texture_table_srv(ZoneWalker& walker, std::uint64_t count);

}  // namespace brov::cod4::assets::material
