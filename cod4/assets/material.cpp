/*
 * Turns one stored material into a kept `Material`, following its tokens to a technique set,
 * images and three tables. The bytes come from one forward stream, so the order of the calls is
 * the order of the stored data and cannot be changed freely. `walk_material_srv` passes a callback
 * to the common header walk; the callback reads the name, the technique set and then the tables
 * through `material_table`. The texture reader in turn walks images and water records. Images and
 * technique sets are held by index, while tables and water are held by value.
 */
#include "cod4/assets/material.h"

#include <utility>

#include "cod4/walk.h"

namespace brov::cod4::assets::material {

namespace {

// The material's number in a kept handle, not its type number in the zone's entry list, which is
// 4.
constexpr std::int32_t MATERIAL_VARIANT = 3;
constexpr std::uint32_t MATERIAL_BYTES = 80;
constexpr std::uint32_t TEXTURE_BYTES = 12;
constexpr std::uint32_t WATER_BYTES = 68;
// A hash of 4 bytes, a name of 12 and four floats of 4 each.
constexpr std::uint32_t CONSTANT_BYTES = 32;
constexpr std::uint32_t STATE_BITS_BYTES = 8;

// A water record as it is shared: its data and the image it names.
struct MaterialWaterEntry {
    MaterialWater water;
    // Kept beside the water because `MaterialWater` has no place for it; the texture reader moves
    // it into the texture's own `image`.
    std::optional<std::uint32_t> image;
};

// Grid bytes follow for any token but `Null`. M and N are the zone's, so
// the count is formed in 64 bits and the take's bound check refuses it
// before anything is allocated.
Result<std::optional<std::vector<std::uint8_t>>> material_water_grid(ZoneWalker& walker,
                                                                     const ZoneBytes& record,
                                                                     std::size_t token_at,
                                                                     std::uint64_t entry_bytes) {
    // A `Null` token returns before the size is formed, so M and N have no effect for a grid that
    // is absent.
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(record, token_at), 4))) {
        return std::optional<std::vector<std::uint8_t>>();
    }
    // For M = 3, N = 2 and 8-byte entries this is 48. For M = N = 0x10000 it is 34359738368, which
    // would wrap to 0 in 32 bits and pass the bound check.
    const std::uint64_t bytes =
        BROV_TRY(checked_array_size({read_u32_at(record, 12), read_u32_at(record, 16), entry_bytes}));
    // Gives none when bulk data are skipped, yet the position still moves past the grid. A kept
    // grid of 0 bytes is present and empty.
    return read_block_array_srv(walker, 4, bytes);
}

Result<MaterialWaterEntry> material_read_water(ZoneWalker& walker) {
    ZoneBytes record = BROV_TRY(take_recorded_bytes_srv(walker, WATER_BYTES));
    MaterialWaterEntry entry;
    entry.water.m = read_u32_at(record, 12);
    entry.water.n = read_u32_at(record, 16);
    // Pairs, terms, then the image: each call starts where the one before stopped, so swapping
    // them would read one part's bytes as another's.
    entry.water.grid_pairs = BROV_TRY(material_water_grid(walker, record, 4, 8));
    entry.water.grid_terms = BROV_TRY(material_water_grid(walker, record, 8, 4));
    entry.image = BROV_TRY(
        walk_asset_image_srv(walker, read_pointer_token(record, 64), record.address + 64, REFERENCE_FLAGS));
    // Moved out last, since the grid and image tokens above are still read from these bytes.
    entry.water.raw = std::move(record.bytes);
    return entry;
}

Result<std::vector<MaterialConstant>> material_read_constants(ZoneWalker& walker, std::uint64_t count) {
    // Taken before `out` is sized, so a table that does not fit its block fails without a list
    // being allocated.
    const ZoneBytes table = BROV_TRY(take_recorded_bytes_srv(walker, count * CONSTANT_BYTES));
    std::vector<MaterialConstant> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Entry 1 starts at 32, with its hash there, its name at 36 to 47 and its floats from 48.
        const std::size_t at = CONSTANT_BYTES * i;
        out[i].name_hash = read_u32_at(table, at);
        for (std::size_t b = 0; b < out[i].name.size(); ++b) out[i].name[b] = read_u8_at(table, at + 4 + b);
        out[i].literal = read_f32x4_at(table, at + 16);
    }
    return out;
}

Result<std::vector<MaterialStateBits>> material_read_state_bits(ZoneWalker& walker, std::uint64_t count) {
    const ZoneBytes table = BROV_TRY(take_recorded_bytes_srv(walker, count * STATE_BITS_BYTES));
    std::vector<MaterialStateBits> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].load_bits = {read_u32_at(table, STATE_BITS_BYTES * i),
                            read_u32_at(table, STATE_BITS_BYTES * i + 4)};
    }
    return out;
}

// A shared table: an empty list for `Null` or a miss.
template <typename T, typename Read>
Result<std::vector<T>> material_table(ZoneWalker& walker, const ZoneBytes& header, std::size_t token_at,
                                      std::string_view kind, std::uint32_t alignment, Read&& read) {
    // `read` runs only for a table stored in place. For a reference the list entered earlier is
    // copied, so its length holds and the count in this material's header is not consulted.
    std::optional<std::vector<T>> table = BROV_TRY(walk_shared_object_srv<std::vector<T>>(
        walker, read_pointer_token(header, token_at), kind, alignment, std::forward<Read>(read)));
    return std::move(table).value_or(std::vector<T>());
}

}  // namespace

Result<std::vector<MaterialTexture>> read_texture_table_srv(ZoneWalker& walker, std::uint64_t count) {
    // The entries are stored together and what they point to follows: for two textures, 24 bytes
    // of entries, then the first one's image or water, then the second one's. Hence the whole
    // table is taken before the loop.
    const ZoneBytes table = BROV_TRY(take_recorded_bytes_srv(walker, count * TEXTURE_BYTES));
    std::vector<MaterialTexture> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = TEXTURE_BYTES * i;
        MaterialTexture& texture = out[i];
        texture.name_hash = read_u32_at(table, at);
        texture.name_start = read_u8_at(table, at + 4);
        texture.name_end = read_u8_at(table, at + 5);
        texture.sampler_state = read_u8_at(table, at + 6);
        texture.semantic = read_u8_at(table, at + 7);
        const PointerToken token = read_pointer_token(table, at + 8);
        // The same four bytes name an image or a water record; only the semantic tells which.
        if (texture.semantic != WATER_SEMANTIC) {
            texture.image = BROV_TRY(walk_asset_image_srv(
                walker, token, table.address + static_cast<std::uint32_t>(at + 8), REFERENCE_FLAGS));
            continue;
        }
        std::optional<MaterialWaterEntry> water = BROV_TRY(
            walk_shared_object_srv<MaterialWaterEntry>(walker, token, "water", 4, material_read_water));
        // On `Null` or a miss the texture stays in the list with neither image nor water, although
        // its semantic still says water.
        if (water) {
            texture.image = water->image;
            texture.water = std::move(water->water);
        }
    }
    return out;
}

Result<std::optional<AssetHandle>> walk_material_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name) {
    // The callback gets the 80 header bytes already taken and returns the new material's index,
    // which goes into the handle.
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, MATERIAL_VARIANT, MATERIAL_BYTES,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            Material material;
            material.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
            material.technique_set = BROV_TRY(walk_asset_tech_set_srv(w, read_pointer_token(header, 64),
                                                                      header.address + 64, REFERENCE_FLAGS));
            // The counts stand in the header, apart from the tables they size. The readers capture
            // them by reference, which holds because each reader runs inside its `material_table`
            // call.
            const std::uint8_t textures = read_u8_at(header, 58);
            const std::uint8_t constants = read_u8_at(header, 59);
            const std::uint8_t state_bits = read_u8_at(header, 60);
            material.texture_table = BROV_TRY(material_table<MaterialTexture>(
                w, header, 68, "texture table", 4,
                [&](ZoneWalker& inner) { return read_texture_table_srv(inner, textures); }));
            // The constant table is aligned to 16, the others to 4: from position 11 it starts at
            // 16, where another table would start at 12.
            material.constant_table = BROV_TRY(material_table<MaterialConstant>(
                w, header, 72, "constant table", 16,
                [&](ZoneWalker& inner) { return material_read_constants(inner, constants); }));
            material.state_bits_table = BROV_TRY(material_table<MaterialStateBits>(
                w, header, 76, "state bits", 4,
                [&](ZoneWalker& inner) { return material_read_state_bits(inner, state_bits); }));
            material.game_flags = read_u8_at(header, 4);
            material.sort_key = read_u8_at(header, 5);
            material.surface_type_bits = read_u32_at(header, 16);
            // 34 bytes, offsets 24 to 57, ending just before the texture count at 58.
            for (std::size_t k = 0; k < TECHNIQUE_SLOTS; ++k)
                material.state_bits_entry[k] = read_u8_at(header, 24 + k);
            material.state_flags = read_u8_at(header, 61);
            material.camera_region = read_u8_at(header, 62);
            // Appended once everything has been read, so a failure above leaves no partial
            // material in the list. Images and technique sets walked on the way are already in
            // their own lists by then.
            return append_kept(w.kept.materials, std::move(material));
        });
}

}  // namespace brov::cod4::assets::material
