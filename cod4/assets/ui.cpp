/*
 * Reads fonts, menu lists and menus out of a zone and keeps them in the walker's lists. The three
 * asset walkers hand `walk_asset_header_srv` a header size and a function that decodes the header,
 * walks what hangs off it and returns the index of the kept asset. Nested data lies in the stream
 * in a fixed order and has no lengths to skip by, so each string, record or reference must be
 * consumed in that order even when its value is dropped. Fields of a record already taken can be
 * decoded at any time. The first error ends the walk of the asset.
 */
#include "cod4/assets/ui.h"

#include <algorithm>

#include "cod4/walk.h"

namespace brov::cod4::assets::ui {

namespace {

constexpr std::int32_t FONT_VARIANT = 17;
constexpr std::int32_t MENU_LIST_VARIANT = 18;
constexpr std::int32_t MENU_VARIANT = 19;
constexpr std::size_t GLYPH_BYTES = 24;
constexpr std::size_t KEY_HANDLER_BYTES = 12;
constexpr std::size_t STATEMENT_ENTRY_BYTES = 12;
constexpr std::size_t ITEM_BYTES = 372;
constexpr std::size_t FIELD_BYTES = 32;
// The record sizes agree with the offsets read below. A list has 16 columns of 16 bytes from 32,
// ending at 288, and its last token at 336, so 340 bytes. A choice has two arrays of 32 tokens, 32
// floats from 256, then the words at 384 and 388, so 392.
constexpr std::size_t LIST_BYTES = 340;
constexpr std::size_t CHOICE_BYTES = 392;
// The item types that give the token at offset 300 a meaning. For a type that is in none of these
// constants the token is not looked at and the item has `NoData`.
constexpr std::uint32_t LIST_TYPE = 6;
constexpr std::uint32_t CHOICE_TYPE = 12;
constexpr std::uint32_t NAMED_TYPE = 13;
constexpr std::uint32_t FIELD_TYPES[] = {0, 4, 9, 10, 11, 14, 16, 17, 18};

std::int32_t signed_at(const ZoneBytes& buffer, std::size_t offset) {
    return static_cast<std::int32_t>(read_u32_at(buffer, offset));
}

// A signed count taken as max(n, 0) and capped at `cap`.
std::size_t clamped_count(const ZoneBytes& buffer, std::size_t offset, std::size_t cap) {
    // With a cap of 16, a stored 0xFFFFFFFF reads as -1 and gives 0, 5 gives 5, and 40 gives 16.
    // Working in 64 bits lets the cap and the signed value be compared without conversion
    // surprises.
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(signed_at(buffer, offset), 0, static_cast<std::int64_t>(cap)));
}

Result<std::optional<std::uint32_t>> material_at(ZoneWalker& walker, const ZoneBytes& buffer,
                                                 std::size_t offset) {
    // The slot passed on is the zone address of the token itself: a token at offset 152 of a
    // record at address A has slot A + 152.
    return walk_asset_material_srv(walker, read_pointer_token(buffer, offset),
                                   buffer.address + static_cast<std::uint32_t>(offset), REFERENCE_FLAGS);
}

// A token that is not `Null` means the entry lies at the current position; an offset is not
// followed. The 12 bytes are taken before the type is looked at, so an entry of an unknown type is
// stepped over and becomes `Absent`.
Result<StatementEntry> walk_statement_entry(ZoneWalker& walker, PointerToken token) {
    if (token.kind == TokenKind::Null) return StatementEntry(Absent{});
    BROV_TRY(align_current_srv(walker, 4));
    const ZoneBytes entry = BROV_TRY(take_recorded_bytes_srv(walker, STATEMENT_ENTRY_BYTES));
    const std::uint32_t type = read_u32_at(entry, 0);
    if (type == 0) return StatementEntry(Operator{read_u32_at(entry, 4)});
    if (type != 1) return StatementEntry(Absent{});
    switch (read_u32_at(entry, 4)) {
        case 0:
            return StatementEntry(Int{signed_at(entry, 8)});
        case 1:
            return StatementEntry(Float{read_f32_at(entry, 8)});
        case 2: {
            // For this kind the value field is a string token, and the text may follow the entry
            // in the stream. It has to be read here, before the next entry.
            std::optional<std::string> text = BROV_TRY(read_zone_string_at_srv(walker, entry, 8));
            if (text) return StatementEntry(Text{std::move(*text)});
            return StatementEntry(Absent{});
        }
        default:
            return StatementEntry(Absent{});
    }
}

Glyph decode_glyph(const ZoneBytes& glyphs, std::size_t i) {
    const std::size_t base = GLYPH_BYTES * i;
    Glyph glyph;
    // The letter is little-endian: bytes 0x41, 0x01 give 0x0141. Five single bytes follow at 2 to
    // 6, byte 7 is not decoded, and four floats fill 8 to 23.
    glyph.letter = static_cast<std::uint16_t>(read_u8_at(glyphs, base) | read_u8_at(glyphs, base + 1) << 8);
    for (std::size_t b = 0; b < glyph.bytes.size(); ++b) glyph.bytes[b] = read_u8_at(glyphs, base + 2 + b);
    for (std::size_t f = 0; f < glyph.floats.size(); ++f)
        glyph.floats[f] = read_f32_at(glyphs, base + 8 + 4 * f);
    return glyph;
}

Result<ItemTypeData> walk_field_data(ZoneWalker& walker, const ZoneBytes& item) {
    // `ItemTypeData()` is the variant's first alternative, `NoData`, so an item whose token brings
    // no record here still has a valid value.
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(item, 300), 4))) return ItemTypeData();
    // All 32 bytes are taken although 28 are decoded (four floats, three words), because the next
    // read must start after the whole record.
    const ZoneBytes extra = BROV_TRY(take_recorded_bytes_srv(walker, FIELD_BYTES));
    FieldData data;
    data.floats = read_f32x4_at(extra, 0);
    for (std::size_t i = 0; i < data.words.size(); ++i) data.words[i] = read_u32_at(extra, 16 + 4 * i);
    return ItemTypeData(data);
}

Result<ItemTypeData> walk_list_data(ZoneWalker& walker, const ZoneBytes& item) {
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(item, 300), 4))) return ItemTypeData();
    const ZoneBytes extra = BROV_TRY(take_recorded_bytes_srv(walker, LIST_BYTES));
    ListData data;
    // The text and then the material are the two reads that can move the stream, so their order is
    // fixed. The other fields come from `extra` and could be decoded in any order.
    data.text = BROV_TRY(read_zone_string_at_srv(walker, extra, 288));
    data.material = BROV_TRY(material_at(walker, extra, 336));
    data.floats = {read_f32_at(extra, 16), read_f32_at(extra, 20)};
    data.word = read_u32_at(extra, 24);
    // The cap keeps the columns inside their own area: column 15 ends at 32 + 16 * 16 = 288, where
    // the text token begins.
    const std::size_t columns = clamped_count(extra, 28, MAX_LIST_COLUMNS);
    for (std::size_t c = 0; c < columns; ++c) {
        std::array<std::uint32_t, 4> column{};
        for (std::size_t w = 0; w < column.size(); ++w) column[w] = read_u32_at(extra, 32 + 16 * c + 4 * w);
        data.columns.push_back(column);
    }
    data.flags = {read_u32_at(extra, 292) != 0, read_u32_at(extra, 296) != 0};
    data.first = read_f32x4_at(extra, 304);
    data.second = read_f32x4_at(extra, 320);
    return ItemTypeData(std::move(data));
}

Result<ItemTypeData> walk_choice_data(ZoneWalker& walker, const ZoneBytes& item) {
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(item, 300), 4))) return ItemTypeData();
    const ZoneBytes extra = BROV_TRY(take_recorded_bytes_srv(walker, CHOICE_BYTES));
    std::array<std::vector<std::optional<std::string>>, 2> lists;
    // Both arrays are read over all 32 slots, whatever the count at 384 says, since strings past
    // the count still occupy the stream. The count trims the result afterwards.
    lists[0] = BROV_TRY(read_string_array_srv(walker, extra, 0, MAX_CHOICES));
    lists[1] = BROV_TRY(read_string_array_srv(walker, extra, 128, MAX_CHOICES));
    ChoiceData data;
    const std::size_t n = clamped_count(extra, 384, MAX_CHOICES);
    for (std::size_t l = 0; l < lists.size(); ++l) {
        // A missing string becomes an empty one and is not skipped, so that entry i of both lists
        // and of `floats` keeps belonging together.
        for (std::size_t i = 0; i < n; ++i) data.lists[l].push_back(lists[l][i].value_or(std::string()));
    }
    for (std::size_t i = 0; i < n; ++i) data.floats.push_back(read_f32_at(extra, 256 + 4 * i));
    data.flag = read_u32_at(extra, 388) != 0;
    return ItemTypeData(std::move(data));
}

Result<ItemTypeData> walk_type_data(ZoneWalker& walker, const ZoneBytes& item, std::uint32_t type) {
    if (std::find(std::begin(FIELD_TYPES), std::end(FIELD_TYPES), type) != std::end(FIELD_TYPES)) {
        return walk_field_data(walker, item);
    }
    if (type == LIST_TYPE) return walk_list_data(walker, item);
    if (type == CHOICE_TYPE) return walk_choice_data(walker, item);
    if (type == NAMED_TYPE) {
        // Here offset 300 is a string token and not a pointer to a record. Without a string the
        // item falls through to `NoData`.
        std::optional<std::string> text = BROV_TRY(read_zone_string_at_srv(walker, item, 300));
        if (text) return ItemTypeData(NamedData{std::move(*text)});
    }
    return ItemTypeData();
}

}  // namespace

std::vector<std::string> collect_statement_texts(const MenuStatement& statement) {
    std::vector<std::string> texts;
    for (const StatementEntry& entry : statement.entries) {
        if (const Text* text = std::get_if<Text>(&entry)) texts.push_back(text->text);
    }
    return texts;
}

Result<MenuWindow> walk_menu_window_srv(ZoneWalker& walker, const ZoneBytes& parent) {
    MenuWindow window;
    // Both strings come before the material in the stream, as their offsets do in the record.
    window.texts[0] = BROV_TRY(read_zone_string_at_srv(walker, parent, 0));
    window.texts[1] = BROV_TRY(read_zone_string_at_srv(walker, parent, 52));
    window.material = BROV_TRY(material_at(walker, parent, 152));
    return window;
}

Result<std::vector<KeyHandler>> walk_key_handlers_srv(ZoneWalker& walker, PointerToken first) {
    std::vector<KeyHandler> handlers;
    // Each node takes 12 bytes of the block, so a chain ends within the
    // block's size even when it loops back on itself in the stream.
    for (PointerToken token = first; token.kind != TokenKind::Null;) {
        // Aligned again for each node, because the action text read after the previous node can
        // end at any byte.
        BROV_TRY(align_current_srv(walker, 4));
        const ZoneBytes node = BROV_TRY(take_recorded_bytes_srv(walker, KEY_HANDLER_BYTES));
        std::optional<std::string> action = BROV_TRY(read_zone_string_at_srv(walker, node, 4));
        if (action) handlers.push_back({read_u32_at(node, 0), std::move(*action)});
        // The next token is tested for `Null` and never followed as an address: any other value
        // means that the next node comes next in the stream, after this node's action.
        token = read_pointer_token(node, 8);
    }
    return handlers;
}

Result<MenuStatement> walk_menu_statement_srv(ZoneWalker& walker, const ZoneBytes& parent,
                                              std::size_t offset) {
    MenuStatement statement;
    // The token decides, not the count: with a `Null` token the statement is empty even if its
    // count is positive, and the position is not moved.
    if (read_pointer_token(parent, offset + 4).kind == TokenKind::Null) return statement;
    BROV_TRY(align_current_srv(walker, 4));
    // A negative count is taken as 0. The alignment above has already happened by then, so an
    // empty statement with a token can still move the position by up to three bytes.
    const std::int64_t count = std::max<std::int64_t>(signed_at(parent, offset), 0);
    if (count > MAX_STATEMENT_ENTRIES) {
        return make_error("a menu statement of {} entries, past {}", count, MAX_STATEMENT_ENTRIES);
    }
    // All tokens come first and the entries after them: three entries mean 12 bytes of tokens,
    // then the inline entries one by one. A `Null` token still adds an `Absent`, so entry indices
    // match the stored array.
    const ZoneBytes tokens = BROV_TRY(take_recorded_bytes_srv(walker, static_cast<std::uint64_t>(count) * 4));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        statement.entries.push_back(
            BROV_TRY(walk_statement_entry(walker, read_pointer_token(tokens, 4 * i))));
    }
    return statement;
}

Result<MenuItem> walk_menu_item_srv(ZoneWalker& walker) {
    // The whole record is taken first, then its nested data in stream order. The type at 180 is
    // decoded late because it is a plain field; it is needed just before the type data is chosen.
    const ZoneBytes record = BROV_TRY(take_recorded_bytes_srv(walker, ITEM_BYTES));
    MenuItem item;
    item.window = BROV_TRY(walk_menu_window_srv(walker, record));
    item.text = BROV_TRY(read_zone_string_at_srv(walker, record, 224));
    for (std::size_t i = 0; i < item.texts.size(); ++i)
        item.texts[i] = BROV_TRY(read_zone_string_at_srv(walker, record, 236 + 4 * i));
    item.key_handlers = BROV_TRY(walk_key_handlers_srv(walker, read_pointer_token(record, 276)));
    item.text_280 = BROV_TRY(read_zone_string_at_srv(walker, record, 280));
    // Walked for what it enters in the walker's maps; the item keeps no
    // handle to it.
    BROV_TRY(walk_asset_sound_alias_list_srv(walker, read_pointer_token(record, 288), record.address + 288,
                                             REFERENCE_FLAGS));
    item.type = read_u32_at(record, 180);
    item.data = BROV_TRY(walk_type_data(walker, record, item.type));
    for (std::size_t s = 0; s < item.statements.size(); ++s)
        item.statements[s] = BROV_TRY(walk_menu_statement_srv(walker, record, 308 + 8 * s));
    // `statements[1]` is the statement at 308 + 8 * 1 = 316. The eight of them end at 372, the end
    // of the record.
    item.statement_texts = collect_statement_texts(item.statements[1]);
    item.record = record.bytes;
    return item;
}

Result<std::optional<AssetHandle>> walk_font_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                 std::uint32_t flags, std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, FONT_VARIANT, 24,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            Font font;
            font.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
            font.materials[0] = BROV_TRY(material_at(w, header, 12));
            font.materials[1] = BROV_TRY(material_at(w, header, 16));
            // Glyphs are read only when inline. For `Null` or an offset the font is kept without
            // glyphs and the miss is counted, while an `Insert` token fails the font.
            switch (read_pointer_token(header, 20).kind) {
                case TokenKind::Inline: {
                    BROV_TRY(align_current_srv(w, 4));
                    const std::uint32_t count = read_u32_at(header, 8);
                    const ZoneBytes glyphs =
                        BROV_TRY(take_recorded_bytes_srv(w, std::uint64_t{count} * GLYPH_BYTES));
                    for (std::size_t i = 0; i < count; ++i) font.glyphs.push_back(decode_glyph(glyphs, i));
                    break;
                }
                case TokenKind::Insert:
                    return Error("-2 token on a plain pointer");
                case TokenKind::Null:
                case TokenKind::Offset:
                    count_missing_reference_srv(w, "glyphs");
                    break;
            }
            font.font_word_4 = read_u32_at(header, 4);
            // Appended last, so a font that fails in any nested read leaves no half-filled entry
            // in the list. The menu and menu list walkers do the same.
            return append_kept(w.kept.fonts, std::move(font));
        });
}

Result<std::optional<AssetHandle>> walk_menufile_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, MENU_LIST_VARIANT, 12,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            MenuList list;
            list.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
            // The count at offset 4 is used only when the array is present; otherwise the list is
            // kept with no menus.
            if (BROV_TRY(align_block_position_srv(w, read_pointer_token(header, 8), 4))) {
                const std::uint32_t count = read_u32_at(header, 4);
                const ZoneBytes array = BROV_TRY(take_recorded_bytes_srv(w, std::uint64_t{count} * 4));
                for (std::size_t i = 0; i < count; ++i) {
                    // The array of references is taken whole, then the menus are walked in turn.
                    // Each gets the address of its own token as slot, array address + 4 * i, and a
                    // reference without a result still holds its place in the list.
                    list.menus.push_back(BROV_TRY(walk_asset_menu_srv(
                        w, read_pointer_token(array, 4 * i),
                        array.address + static_cast<std::uint32_t>(4 * i), REFERENCE_FLAGS)));
                }
            }
            return append_kept(w.kept.menu_lists, std::move(list));
        });
}

Result<std::optional<AssetHandle>> walk_menu_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                 std::uint32_t flags, std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, MENU_VARIANT, 284,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            Menu menu;
            menu.window = BROV_TRY(walk_menu_window_srv(w, header));
            // Not one run of strings: 164 is the item count, and the fifth kept string, at 224,
            // has to wait until the key handlers, the statement and the string at 220 have been
            // read.
            constexpr std::size_t FIRST_TEXTS[] = {156, 196, 200, 204};
            for (std::size_t t = 0; t < 4; ++t)
                menu.texts[t] = BROV_TRY(read_zone_string_at_srv(w, header, FIRST_TEXTS[t]));
            menu.key_handlers = BROV_TRY(walk_key_handlers_srv(w, read_pointer_token(header, 208)));
            menu.statement = BROV_TRY(walk_menu_statement_srv(w, header, 212));
            // The result is dropped, but the read must stay: it moves the stream past the text.
            // The same goes for the statements at 264 and 272 below.
            BROV_TRY(read_zone_string_at_srv(w, header, 220));
            menu.texts[4] = BROV_TRY(read_zone_string_at_srv(w, header, 224));
            BROV_TRY(walk_menu_statement_srv(w, header, 264));
            BROV_TRY(walk_menu_statement_srv(w, header, 272));
            if (BROV_TRY(align_block_position_srv(w, read_pointer_token(header, 280), 4))) {
                const std::uint64_t count =
                    static_cast<std::uint64_t>(std::max<std::int32_t>(signed_at(header, 164), 0));
                const ZoneBytes slots = BROV_TRY(take_recorded_bytes_srv(w, count * 4));
                for (std::size_t i = 0; i < count; ++i) {
                    // This also aligns the position for `walk_menu_item_srv`, which does not align
                    // by itself. An empty slot adds an empty optional: three slots with nothing in
                    // the middle give three items, the second without a value.
                    if (!BROV_TRY(align_block_position_srv(w, read_pointer_token(slots, 4 * i), 4))) {
                        menu.items.emplace_back();
                        continue;
                    }
                    menu.items.emplace_back(BROV_TRY(walk_menu_item_srv(w)));
                }
            }
            menu.header = header.bytes;
            return append_kept(w.kept.menus, std::move(menu));
        });
}

}  // namespace brov::cod4::assets::ui
