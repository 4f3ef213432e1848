#pragma once
// The user-interface assets of the CoD4 zones: fonts, menu lists, menus and
// their items, with the records menus and items share (the window part,
// key-handler chains, statements). The server keeps them only so that the
// assets after them can be read and so that nothing read is lost.
//
// Layouts (offsets in bytes):
//   font 24: 0 name, 4 word, 8 glyph count, 12/16 materials, 20 glyphs
//            (24 bytes each).
//   menu list 12: 0 name, 4 menu count, 8 menu references.
//   menu 284: window part; 156/196/200/204/224 kept strings, 164 item
//             count, 208 key handlers, 212 statement, 220 a string and
//             264/272 statements read but not kept, 280 items.
//   window part (start of a menu and of an item): 0 and 52 strings, 152
//               material.
//   key-handler node 12: 0 key, 4 action, 8 next node.
//   statement 8 (inside its parent): 0 entry count, 4 entry tokens; an
//             entry is 12 bytes: 0 type, 4 code or value kind, 8 value.
//   item 372: window part; 180 type, 224 string, 236..272 ten strings,
//             276 key handlers, 280 string, 288 sound alias list, 300 type
//             data, 308..364 eight statements.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::ui {

struct Glyph {
    std::uint16_t letter = 0;
    std::array<std::uint8_t, 5> bytes{};  // offsets 2 to 6
    std::array<float, 4> floats{};        // offsets 8, 12, 16, 20
    bool operator==(const Glyph&) const = default;
};

struct Font {
    std::string name;
    std::uint32_t font_word_4 = 0;
    std::array<std::optional<std::uint32_t>, 2> materials;  // indexes among the kept materials
    std::vector<Glyph> glyphs;
};

struct MenuList {
    std::string name;
    std::vector<std::optional<std::uint32_t>> menus;  // indexes among the kept menus
};

struct MenuWindow {
    std::array<std::optional<std::string>, 2> texts;  // offsets 0 and 52
    std::optional<std::uint32_t> material;
    bool operator==(const MenuWindow&) const = default;
};

struct KeyHandler {
    std::uint32_t key = 0;
    std::string action;
    bool operator==(const KeyHandler&) const = default;
};

struct Operator {
    std::uint32_t code = 0;
    bool operator==(const Operator&) const = default;
};
struct Int {
    std::int32_t value = 0;
    bool operator==(const Int&) const = default;
};
struct Float {
    float value = 0;
    bool operator==(const Float&) const = default;
};
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Absent {
    bool operator==(const Absent&) const = default;
};
using StatementEntry = std::variant<Operator, Int, Float, Text, Absent>;

struct MenuStatement {
    std::vector<StatementEntry> entries;  // one per array slot
    bool operator==(const MenuStatement&) const = default;
};

inline constexpr std::uint32_t MAX_STATEMENT_ENTRIES = 4096;
inline constexpr std::size_t MAX_LIST_COLUMNS = 16;
inline constexpr std::size_t MAX_CHOICES = 32;

struct FieldData {
    std::array<float, 4> floats{};
    std::array<std::uint32_t, 3> words{};
};
struct ListData {
    std::optional<std::string> text;
    std::optional<std::uint32_t> material;
    std::array<float, 2> floats{};
    std::uint32_t word = 0;
    std::vector<std::array<std::uint32_t, 4>> columns;  // at most 16
    std::array<bool, 2> flags{};
    std::array<float, 4> first{};
    std::array<float, 4> second{};
};
struct ChoiceData {
    std::array<std::vector<std::string>, 2> lists;  // at most 32 each
    std::vector<float> floats;                      // at most 32
    bool flag = false;
};
struct NamedData {
    std::string text;
};
struct NoData {};
using ItemTypeData = std::variant<NoData, FieldData, ListData, ChoiceData, NamedData>;

struct MenuItem {
    std::vector<std::uint8_t> record;  // the 372 bytes
    MenuWindow window;
    std::uint32_t type = 0;
    std::optional<std::string> text;                   // offset 224
    std::array<std::optional<std::string>, 10> texts;  // offsets 236 to 272
    std::vector<KeyHandler> key_handlers;
    std::optional<std::string> text_280;
    ItemTypeData data;
    std::array<MenuStatement, 8> statements;
    std::vector<std::string> statement_texts;  // the text entries of the statement at 316
};

struct Menu {
    std::vector<std::uint8_t> header;  // the 284 bytes
    MenuWindow window;
    std::array<std::optional<std::string>, 5> texts;  // offsets 156, 196, 200, 204, 224
    std::vector<KeyHandler> key_handlers;
    MenuStatement statement;                     // offset 212
    std::vector<std::optional<MenuItem>> items;  // one per array slot
};

Result<std::optional<AssetHandle>> walk_font_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                 std::uint32_t flags, std::string_view short_name);
Result<std::optional<AssetHandle>> walk_menufile_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name);
Result<std::optional<AssetHandle>> walk_menu_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                 std::uint32_t flags, std::string_view short_name);

// The window part at the start of `parent`.
Result<MenuWindow> walk_menu_window_srv(ZoneWalker& walker, const ZoneBytes& parent);
// The chain from `first`, each non-`Null` node inline; nodes without an
// action are consumed and not kept.
Result<std::vector<KeyHandler>> walk_key_handlers_srv(ZoneWalker& walker, PointerToken first);
// The statement at `offset` of `parent`; "a menu statement of {} entries,
// past {}" above 4096 entries.
Result<MenuStatement> walk_menu_statement_srv(ZoneWalker& walker, const ZoneBytes& parent,
                                              std::size_t offset);
// One item at the current position of the top block (aligned by the caller).
Result<MenuItem> walk_menu_item_srv(ZoneWalker& walker);

// The texts of the statement's text entries, in order.
std::vector<std::string> collect_statement_texts(const MenuStatement& statement);

}  // namespace brov::cod4::assets::ui
