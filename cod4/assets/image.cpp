/*
 * Reads an image's fixed header from the zone and resolves the load definition it points to.
 * walk_image_srv passes a callback to the shared header walker; the callback reads the name, then
 * the definition in `Temp`, then the plain header fields. A definition read from the stream is
 * registered under an address, which is how a later offset token finds it instead of reading it
 * again.
 */
#include "cod4/assets/image.h"

#include <memory>
#include <vector>

#include "cod4/walk.h"

namespace brov::cod4::assets::material {

namespace {

constexpr std::int32_t IMAGE_VARIANT = 5;
constexpr std::uint32_t IMAGE_BYTES = 36;
// Two single bytes, 16-bit dimensions from offset 2 up to 8, then two 32-bit words at 8 and 12
// make 16.
constexpr std::uint32_t LOAD_DEF_HEAD_BYTES = 16;
constexpr std::string_view LOAD_DEF_KIND = "image load def";

// An inline (or, read the same way, `Insert`) load definition at the
// current position of `Temp`.
Result<ImageLoadDef> image_read_load_def(ZoneWalker& walker, PointerToken token) {
    BROV_TRY(align_current_srv(walker, 4));
    std::optional<std::uint32_t> insert_slot;
    // The slot is reserved before the head is read, so the order of reservations matches the
    // layout. Its address then replaces the head's as the registry key.
    if (token.kind == TokenKind::Insert) insert_slot = BROV_TRY(reserve_insert_slot_srv(walker));
    const ZoneBytes head = BROV_TRY(take_recorded_bytes_srv(walker, LOAD_DEF_HEAD_BYTES));
    ImageLoadDef def;
    def.level_count = read_u8_at(head, 0);
    def.flags = read_u8_at(head, 1);
    for (std::size_t i = 0; i < def.dimensions.size(); ++i) def.dimensions[i] = read_u16_at(head, 2 + 2 * i);
    def.format = read_u32_at(head, 8);
    def.data_size = read_u32_at(head, 12);
    std::optional<std::vector<std::uint8_t>> pixels =
        BROV_TRY(read_block_array_srv(walker, 1, def.data_size));
    // Held through a shared pointer, so the registered copy and the returned one use the same
    // pixels. Without an array `data` stays null while data_size keeps its value.
    if (pixels) def.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*pixels));
    share_image_load_def_srv(walker, insert_slot.value_or(head.address), def);
    return def;
}

// An offset that finds nothing is counted as missing and yields no definition, so the image is
// still kept.
Result<std::optional<ImageLoadDef>> image_load_def(ZoneWalker& walker, PointerToken token) {
    switch (token.kind) {
        case TokenKind::Null:
            return std::optional<ImageLoadDef>();
        case TokenKind::Offset:
            if (auto found = registry_fetch<ImageLoadDef>(walker, LOAD_DEF_KIND, token.address)) {
                return std::optional<ImageLoadDef>(*found);
            }
            count_missing_reference_srv(walker, LOAD_DEF_KIND);
            return std::optional<ImageLoadDef>();
        case TokenKind::Inline:
        case TokenKind::Insert:
            break;
    }
    return std::optional<ImageLoadDef>(BROV_TRY(image_read_load_def(walker, token)));
}

}  // namespace

// Pixels match by pointer or by content, but a null pointer and an empty vector count as
// different.
bool image_load_def_eq(const ImageLoadDef& a, const ImageLoadDef& b) {
    const bool same_pixels = a.data == b.data || (a.data && b.data && *a.data == *b.data);
    return a.level_count == b.level_count && a.flags == b.flags && a.dimensions == b.dimensions &&
           a.format == b.format && a.data_size == b.data_size && same_pixels;
}

void share_image_load_def_srv(ZoneWalker& walker, std::uint32_t address, const ImageLoadDef& definition) {
    registry_store(walker, LOAD_DEF_KIND, address, definition);
}

Result<std::optional<AssetHandle>> walk_image_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                  std::uint32_t flags, std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, IMAGE_VARIANT, IMAGE_BYTES,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            Image image;
            image.name = BROV_TRY(read_zone_string_at_srv(w, header, 32)).value_or(std::string());
            // `Temp` must be current while the definition is read, as alignment and reads act on
            // the current block.
            push_block_srv(w, ZoneBlock::Temp);
            image.load_def = BROV_TRY(image_load_def(w, read_pointer_token(header, 4)));
            BROV_TRY(pop_block_srv(w));
            image.map_type = read_u8_at(header, 0);
            image.semantic = read_u8_at(header, 11);
            image.width = read_u16_at(header, 24);
            image.height = read_u16_at(header, 26);
            image.depth = read_u16_at(header, 28);
            image.category = read_u8_at(header, 30);
            image.delay_load = read_u8_at(header, 31) != 0;
            return append_kept(w.kept.images, std::move(image));
        });
}

}  // namespace brov::cod4::assets::material
