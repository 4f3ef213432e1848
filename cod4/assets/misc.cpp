/*
 * Turns five small kinds of zone asset into kept records. A walker passes its variant number and
 * header size to `walk_asset_header_srv` along with a callback, which reads the fields, takes the
 * data behind them and appends the record to its own list in `walker.kept`. The index from
 * `append_kept` becomes the second half of the asset's handle. Inline data come from the walker's
 * current position, so the reads must run in the order the zone stores them. `BROV_TRY` leaves a
 * callback at the first error, before the append, so a half-read asset is not kept.
 */
#include "cod4/assets/misc.h"

#include "cod4/walk.h"

namespace brov::cod4::assets::misc {

namespace {

// These numbers are the first half of a handle, not the type numbers of the zone's asset list: a
// string table is listed as type 32 and its handle is {25, index}.
constexpr std::int32_t PHYS_PRESET_VARIANT = 0;
constexpr std::int32_t LIGHT_DEF_VARIANT = 16;
constexpr std::int32_t LOCALIZE_VARIANT = 20;
constexpr std::int32_t RAW_FILE_VARIANT = 24;
constexpr std::int32_t STRING_TABLE_VARIANT = 25;

}  // namespace

Result<std::optional<AssetHandle>> walk_physpreset_srv(ZoneWalker& walker, PointerToken token,
                                                       std::uint32_t slot, std::uint32_t flags,
                                                       std::string_view short_name) {
    return walk_asset_header_srv(walker, token, slot, flags, short_name, PHYS_PRESET_VARIANT, 44,
                                 [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
                                     PhysPreset preset;
                                     preset.name = BROV_TRY(read_zone_string_at_srv(w, header, 0));
                                     preset.second = BROV_TRY(read_zone_string_at_srv(w, header, 28));
                                     // The callback only borrows `header`, so this copies the 44
                                     // bytes. The words at 0 and 28 stay in the copy as stored
                                     // tokens; their strings are in `name` and `second`.
                                     preset.header = header.bytes;
                                     return append_kept(w.kept.phys_presets, std::move(preset));
                                 });
}

Result<std::optional<AssetHandle>> walk_stringtable_srv(ZoneWalker& walker, PointerToken token,
                                                        std::uint32_t slot, std::uint32_t flags,
                                                        std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, STRING_TABLE_VARIANT, 16,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            StringTable table;
            table.name = BROV_TRY(read_zone_string_at_srv(w, header, 0));
            table.columns = read_u32_at(header, 4);
            table.rows = read_u32_at(header, 8);
            // With a null token `columns` and `rows` still hold the header's numbers while `cells`
            // stays empty, so a reader must not take columns * rows for the size of `cells`.
            if (read_pointer_token(header, 12).kind != TokenKind::Null) {
                // Columns and rows of 2^31 must not wrap the byte count to 0,
                // which would read the cells past the bytes taken.
                const std::uint64_t bytes = BROV_TRY(checked_array_size({table.columns, table.rows, 4}));
                // The tokens of the whole table are taken in one run, before the strings they
                // name. A table of 2 columns and 2 rows takes 16 bytes, and 16 / 4 = 4 cells are
                // then read.
                const ZoneBytes cells = BROV_TRY(take_aligned_recorded_bytes_srv(w, 4, bytes));
                table.cells = BROV_TRY(read_string_array_srv(w, cells, 0, bytes / 4));
            }
            return append_kept(w.kept.string_tables, std::move(table));
        });
}

Result<std::optional<AssetHandle>> walk_rawfile_srv(ZoneWalker& walker, PointerToken token,
                                                    std::uint32_t slot, std::uint32_t flags,
                                                    std::string_view short_name) {
    return walk_asset_header_srv(walker, token, slot, flags, short_name, RAW_FILE_VARIANT, 12,
                                 [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
                                     RawFile file;
                                     file.name = BROV_TRY(read_zone_string_at_srv(w, header, 0));
                                     const std::uint32_t length = read_u32_at(header, 4);
                                     if (read_pointer_token(header, 8).kind != TokenKind::Null) {
                                         // An empty file still takes 1 byte and one of 3 bytes
                                         // takes 4; leaving the extra byte would start the next
                                         // read one byte early. The length is widened first
                                         // because 0xFFFFFFFF + 1 is 0 in 32 bits.
                                         ZoneBytes data =
                                             BROV_TRY(take_recorded_bytes_srv(w, std::uint64_t{length} + 1));
                                         // Shrinks the vector in place and then moves it out, so
                                         // the content is not copied a second time.
                                         data.bytes.resize(length);
                                         file.data = std::move(data.bytes);
                                     }
                                     return append_kept(w.kept.raw_files, std::move(file));
                                 });
}

Result<std::optional<AssetHandle>> walk_lightdef_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name) {
    return walk_asset_header_srv(walker, token, slot, flags, short_name, LIGHT_DEF_VARIANT, 16,
                                 [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
                                     LightDef def;
                                     def.name = BROV_TRY(read_zone_string_at_srv(w, header, 0));
                                     // The walk gets the address of the token's own slot, 4 bytes
                                     // into the header. A reference that resolves to nothing
                                     // leaves `image` empty and does not stop the walk.
                                     def.image =
                                         BROV_TRY(walk_asset_image_srv(w, read_pointer_token(header, 4),
                                                                       header.address + 4, REFERENCE_FLAGS));
                                     // Bytes 9 to 11 of the header lie between the two values and
                                     // are not read.
                                     def.byte = read_u8_at(header, 8);
                                     def.word = read_u32_at(header, 12);
                                     return append_kept(w.kept.light_defs, std::move(def));
                                 });
}

Result<std::optional<AssetHandle>> walk_localize_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name) {
    return walk_asset_header_srv(walker, token, slot, flags, short_name, LOCALIZE_VARIANT, 8,
                                 [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
                                     Localize entry;
                                     // The text's token comes first, so its characters are stored
                                     // first. With both strings inline, reading the name before
                                     // the text would give each field the other's string.
                                     entry.text = BROV_TRY(read_zone_string_at_srv(w, header, 0));
                                     entry.name = BROV_TRY(read_zone_string_at_srv(w, header, 4));
                                     return append_kept(w.kept.localizes, std::move(entry));
                                 });
}

}  // namespace brov::cod4::assets::misc
