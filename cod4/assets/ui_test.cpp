/*
 * Builds small zone images in memory with the fixture writer, walks them, and checks which fonts,
 * menus, menu lists and item data are kept. Several tests go through walk_menu or walk_item and
 * look at the finished ZoneAssets. Tests that need the walker's own maps, or that step through
 * entries one at a time, use open_walker instead, and those that start from raw bytes use
 * open_image. The token handed to a writer call (inline, null, offset or insert) picks the path
 * under test. Several failures are compared by exact text, so rewording an error breaks tests
 * here.
 */
#include "cod4/assets/ui.h"

#include <gtest/gtest.h>

#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::ui {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::ff_offset;
using tools::FfMenu;
using tools::FfMenuItem;
using tools::FfStatement;
using tools::FfStatementEntry;
using tools::ZoneImageWriter;

// Type numbers as written into the zone's asset list. Handles number their kinds differently: an
// entry of type 19 walks to AssetHandle{17, 2} in FontGlyphs.
constexpr std::uint32_t FONT = 19;
constexpr std::uint32_t MENU_LIST = 20;
constexpr std::uint32_t MENU = 21;

// The menu is the sole entry, so a failure reads "asset 0 (menu): ..." and a success leaves it at
// kept.menus.at(0).
Result<ZoneAssets> walk_menu(const FfMenu& menu) {
    ZoneImageWriter w({}, 1);
    w.entry(0, MENU, FF_INLINE);
    tools::ff_menu(w, menu);
    return walk_image(w);
}

// Wraps the item as the single one of an otherwise default menu, so callers find it at
// menus.at(0).items.at(0).
Result<ZoneAssets> walk_item(const FfMenuItem& item) {
    FfMenu menu;
    menu.items = {item};
    return walk_menu(menu);
}

// Covers four token kinds for the glyph array. A null token with a count of 9 and an offset at
// which nothing was stored both leave the font without glyphs while the walk goes on, and together
// they bring the missing count to 2. An insert token ends the walk.
TEST(UiAssets, FontGlyphs) {
    ZoneImageWriter w({}, 3);
    w.entry(0, FONT, FF_INLINE);
    tools::ff_font(w, "fonts/normalfont", 3);
    w.entry(1, FONT, FF_INLINE);
    tools::ff_font(w, "fonts/null", 9, FF_NULL);
    w.entry(2, FONT, FF_INLINE);
    tools::ff_font(w, "fonts/offset", 9, ff_offset(0x40000000));
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    const auto& fonts = walked->kept.fonts;
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts[0].name, "fonts/normalfont");
    EXPECT_EQ(fonts[0].font_word_4, 16u);
    ASSERT_EQ(fonts[0].glyphs.size(), 3u);
    // The last of the three glyphs comes out right only if the two before it were read at their
    // full size.
    EXPECT_EQ(fonts[0].glyphs[2], (Glyph{'c', {1, 2, 3, 4, 5}, {2, 2.25f, 2.5f, 2.75f}}));
    EXPECT_TRUE(fonts[1].glyphs.empty());
    EXPECT_TRUE(fonts[2].glyphs.empty());
    EXPECT_EQ(walked->missing.at("glyphs"), 2u);
    EXPECT_EQ(walked->entries.at(2), (AssetHandle{17, 2}));

    ZoneImageWriter insert({}, 1);
    insert.entry(0, FONT, FF_INLINE);
    tools::ff_font(insert, "fonts/insert", 1, FF_INSERT);
    Result<ZoneAssets> refused = walk_image(insert);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().joined(), "asset 0 (font): -2 token on a plain pointer");
}

TEST(UiAssets, MenuItemsAndTheirSlots) {
    FfMenu menu;
    menu.window.texts = {std::string("main"), std::nullopt};
    menu.texts = {std::string("a"), std::nullopt, std::string("c"), std::nullopt, std::string("e")};
    // These three fields are not kept, yet their data lies in the stream. Filling them shows that
    // the walk reads past it; otherwise the items checked below would come out wrong.
    menu.text_220 = "not kept";
    menu.statement_264 = tools::ff_statement({tools::ff_text("hidden")});
    menu.statement_272 = tools::ff_statement({tools::ff_int(3)});
    FfMenuItem item;
    item.text = "first";
    // The absent middle item must stay as an empty entry, so that the third keeps index 2 instead
    // of moving to 1.
    menu.items = {item, std::nullopt, item};
    menu.items[2]->text = "third";
    Result<ZoneAssets> walked = walk_menu(menu);
    ASSERT_TRUE(walked) << walked.error().joined();
    const Menu& kept = walked->kept.menus.at(0);
    EXPECT_EQ(kept.header.size(), 284u);
    EXPECT_EQ(kept.window.texts[0], "main");
    EXPECT_EQ(kept.texts,
              (std::array<std::optional<std::string>, 5>{"a", std::nullopt, "c", std::nullopt, "e"}));
    ASSERT_EQ(kept.items.size(), 3u);
    EXPECT_EQ(kept.items[0]->text, "first");
    EXPECT_FALSE(kept.items[1].has_value());
    EXPECT_EQ(kept.items[2]->text, "third");

    // A negative count with an inline array takes no slots: the writer
    // writes none.
    FfMenu negative;
    negative.item_count = -2;
    negative.items_token = FF_INLINE;
    Result<ZoneAssets> none = walk_menu(negative);
    ASSERT_TRUE(none) << none.error().joined();
    EXPECT_TRUE(none->kept.menus.at(0).items.empty());
}

// A field whose value is dropped must still report its errors, since a walk that carried on would
// read the following data from the wrong place.
TEST(UiAssets, FailuresOfTheUnkeptFieldsEndTheWalk) {
    // The entry list stays empty while the count says 4097, so the expected error has to come from
    // the check of the count.
    const auto too_long = [] {
        FfStatement s;
        s.count = 4097;
        return s;
    };
    FfMenu at_264;
    at_264.statement_264 = too_long();
    FfMenu at_272;
    at_272.statement_272 = too_long();
    for (const FfMenu& menu : {at_264, at_272}) {
        Result<ZoneAssets> walked = walk_menu(menu);
        ASSERT_FALSE(walked);
        EXPECT_EQ(walked.error().joined(), "asset 0 (menu): a menu statement of 4097 entries, past 4096");
    }
    ZoneImageWriter w({}, 1);
    w.entry(0, MENU, FF_INLINE);
    FfMenu cut;
    cut.text_220 = "abc";
    tools::ff_menu(w, cut);
    std::vector<std::uint8_t> image = w.image();
    image.pop_back();  // the string at 220 loses its NUL
    // The first word is set to the new size less 44, so that it agrees with the shortened image.
    // Opening then still succeeds and the failure falls to the walk, which is the part under test.
    testing::patch_u32(image, 0, static_cast<std::uint32_t>(image.size() - 44));
    auto header = testing::open_image(image);
    ASSERT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), false);
    ASSERT_FALSE(walked);
    EXPECT_NE(walked.error().joined().find("asset 0 (menu)"), std::string::npos);
}

TEST(UiAssets, Statements) {
    using K = FfStatementEntry::Kind;
    // The first four entries carry a value. The last four must come out as Absent rather than be
    // dropped, so that each entry keeps its position in the statement.
    FfStatement all =
        tools::ff_statement({tools::ff_operator(12), tools::ff_int(-5), tools::ff_float(0.75f),
                             tools::ff_text("ui_x"), tools::ff_entry(K::Null), tools::ff_entry(K::NullText),
                             tools::ff_entry(K::OtherValue), tools::ff_entry(K::OtherType)});
    // 4096 is the largest count accepted, and the one value in the last slot shows that the list
    // is read to its end.
    FfStatement full;
    full.entries.assign(4096, tools::ff_entry(K::Null));
    full.entries[4095] = tools::ff_int(1);
    FfStatement negative;
    negative.count = -1;
    // There is an entry here but a null token. The token decides, and the statement comes out
    // empty.
    FfStatement null_token = tools::ff_statement({tools::ff_int(1)});
    null_token.token = FF_NULL;
    FfMenu menu;
    menu.statement = all;
    FfMenuItem item;
    item.statements[0] = full;
    item.statements[1] =
        tools::ff_statement({tools::ff_text("one"), tools::ff_operator(1), tools::ff_text("two")});
    item.statements[2] = negative;
    item.statements[3] = null_token;
    menu.items = {item};
    Result<ZoneAssets> walked = walk_menu(menu);
    ASSERT_TRUE(walked) << walked.error().joined();
    const Menu& kept = walked->kept.menus.at(0);
    EXPECT_EQ(kept.statement.entries,
              (std::vector<StatementEntry>{Operator{12}, Int{-5}, Float{0.75f}, Text{"ui_x"}, Absent{},
                                           Absent{}, Absent{}, Absent{}}));
    const MenuItem& first = *kept.items.at(0);
    EXPECT_EQ(first.statements[0].entries.size(), 4096u);
    EXPECT_EQ(first.statements[0].entries[4095], StatementEntry(Int{1}));
    EXPECT_TRUE(first.statements[2].entries.empty());
    EXPECT_TRUE(first.statements[3].entries.empty());
    // Texts are gathered across the item's statements in order, leaving out the operator between
    // them. The menu's own "ui_x" is not among them, as it belongs to the menu's statement.
    EXPECT_EQ(first.statement_texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(collect_statement_texts(MenuStatement{}), std::vector<std::string>());

    // One past the limit, this time with real entries behind the count, gives the same error as a
    // bare count does.
    FfStatement over;
    over.entries.assign(4097, tools::ff_entry(K::Null));
    FfMenu bad;
    bad.statement = over;
    Result<ZoneAssets> refused = walk_menu(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().joined(), "asset 0 (menu): a menu statement of 4097 entries, past 4096");
}

// The handler without a text is left out of the kept list, but the chain is followed past it: key
// 3 is still found.
TEST(UiAssets, KeyHandlerChains) {
    FfMenu menu;
    menu.key_handlers = {{1, "first"}, {2, std::nullopt}, {3, "third"}};
    Result<ZoneAssets> walked = walk_menu(menu);
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->kept.menus.at(0).key_handlers, (std::vector<KeyHandler>{{1, "first"}, {3, "third"}}));
}

TEST(UiAssets, MenuListFailureEndsTheWalk) {
    FfMenu good;
    good.texts[0] = "ok";
    FfMenu bad;
    FfStatement over;
    over.count = 5000;
    bad.statement = over;
    ZoneImageWriter w({}, 2);
    w.entry(0, MENU_LIST, FF_INLINE);
    tools::ff_menu_list(w, "ui_mp/a.txt", {good, std::nullopt});
    w.entry(1, MENU_LIST, FF_INLINE);
    tools::ff_menu_list(w, "ui_mp/b.txt", {good, bad, good});
    // Walking one entry at a time lets the test inspect what the first list kept and then see that
    // the failure of the second adds no list.
    auto open = open_walker(w);
    ASSERT_TRUE(open.walk(0));
    const MenuList& list = open.walker->kept.menu_lists.at(0);
    EXPECT_EQ(list.name, "ui_mp/a.txt");
    // The list holds indexes into the kept menus, not the menus themselves: 0 for the first, none
    // for the empty slot.
    EXPECT_EQ(list.menus, (std::vector<std::optional<std::uint32_t>>{0u, std::nullopt}));
    Result<std::optional<AssetHandle>> failed = open.walk(1);
    ASSERT_FALSE(failed);
    // message() gives the bare text, without the "asset 0 (menu): " prefix that joined() shows in
    // the other tests.
    EXPECT_EQ(failed.error().message(), "a menu statement of 5000 entries, past 4096");
    EXPECT_EQ(open.walker->kept.menu_lists.size(), 1u);

    // A null array token gives a list without menus, not a failure, even though a menu was handed
    // to the writer.
    ZoneImageWriter empty({}, 1);
    empty.entry(0, MENU_LIST, FF_INLINE);
    tools::ff_menu_list(empty, "ui_mp/none.txt", {good}, FF_NULL);
    Result<ZoneAssets> none = walk_image(empty);
    ASSERT_TRUE(none) << none.error().joined();
    EXPECT_TRUE(none->kept.menu_lists.at(0).menus.empty());
}

TEST(UiAssets, ItemTypeData) {
    struct Case {
        std::uint32_t type;
        std::int32_t columns;
        std::int32_t choices;
        std::uint32_t token;
        // Expected index of the alternative held in `data`. With inline data, types 0 and 18 give
        // 1, type 6 gives 2, type 12 gives 3 and type 13 gives 4. The null and offset rows give 0,
        // and so do types 5 and 19 even with an inline token.
        std::size_t variant;
        std::size_t count;  // columns or choices kept
    };
    // Counts are clamped at both ends: 20 columns are kept as 16 and -3 as 0, 40 choices are kept
    // as 32, while 7 stay 7.
    const Case cases[] = {
        {6, 20, 0, FF_INLINE, 2, 16},   {6, -3, 0, FF_INLINE, 2, 0}, {6, 5, 0, FF_NULL, 0, 0},
        {12, 0, 40, FF_INLINE, 3, 32},  {12, 0, 0, FF_INLINE, 3, 0}, {12, 0, 7, FF_INLINE, 3, 7},
        {13, 0, 0, FF_NULL, 0, 0},      {13, 0, 0, FF_INLINE, 4, 0}, {0, 0, 0, FF_NULL, 0, 0},
        {0, 0, 0, FF_INLINE, 1, 0},     {18, 0, 0, FF_INLINE, 1, 0}, {5, 0, 0, FF_INLINE, 0, 0},
        {15, 0, 0, ff_offset(4), 0, 0}, {19, 0, 0, FF_INLINE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.columns << " " << c.choices);
        FfMenuItem item;
        item.type = c.type;
        item.columns = c.columns;
        item.choices = c.choices;
        item.data_token = c.token;
        item.named = "named";
        Result<ZoneAssets> walked = walk_item(item);
        ASSERT_TRUE(walked) << walked.error().joined();
        const MenuItem& kept = *walked->kept.menus.at(0).items.at(0);
        EXPECT_EQ(kept.type, c.type);
        // Each block below is skipped unless its alternative is held, so this check is what makes
        // a wrong alternative fail.
        ASSERT_EQ(kept.data.index(), c.variant);
        if (const auto* list = std::get_if<ListData>(&kept.data)) {
            EXPECT_EQ(list->columns.size(), c.count);
            EXPECT_EQ(list->text, "list");
            EXPECT_EQ(list->floats, (std::array<float, 2>{0.5f, 1.5f}));
            EXPECT_EQ(list->word, 9u);
            EXPECT_EQ(list->flags, (std::array<bool, 2>{true, false}));
            EXPECT_EQ(list->first, (std::array<float, 4>{0, 1, 2, 3}));
            EXPECT_EQ(list->second, (std::array<float, 4>{4, 5, 6, 7}));
            if (c.count > 0) {
                // The one list row that keeps columns keeps 16, so this is column 15 and its words
                // start at 4 * 15 = 60. A new row with another count would need other numbers.
                EXPECT_EQ(list->columns.back(), (std::array<std::uint32_t, 4>{60, 61, 62, 63}));
            }
        }
        if (const auto* choice = std::get_if<ChoiceData>(&kept.data)) {
            EXPECT_EQ(choice->lists[0].size(), c.count);
            EXPECT_EQ(choice->lists[1].size(), c.count);
            EXPECT_EQ(choice->floats.size(), c.count);
            EXPECT_TRUE(choice->flag);
            if (c.count > 0) {
                // For the row with 40 choices the last one kept is "value31" with 31 / 4 = 7.75;
                // for the row with 7 it is "value6" with 1.5.
                EXPECT_EQ(choice->lists[1].back(), "value" + std::to_string(c.count - 1));
                EXPECT_EQ(choice->floats.back(), static_cast<float>(c.count - 1) / 4);
            }
        }
        if (const auto* field = std::get_if<FieldData>(&kept.data)) {
            EXPECT_EQ(field->floats, (std::array<float, 4>{1, 2, 3, 4}));
            EXPECT_EQ(field->words, (std::array<std::uint32_t, 3>{5, 6, 7}));
        }
        if (const auto* named = std::get_if<NamedData>(&kept.data)) {
            EXPECT_EQ(named->text, "named");
        }
    }
}

TEST(UiAssets, ItemTextsHandlersAndSounds) {
    FfMenuItem item;
    item.window.texts = {std::string("w0"), std::string("w52")};
    item.text = "t224";
    // Fills slots 0, 3, 6 and 9 with a text naming the slot's offset: 236 + 4 * 9 = 272 gives
    // "t272". The gaps show that absent texts keep their place.
    for (std::size_t i = 0; i < 10; i += 3) item.texts[i] = "t" + std::to_string(236 + 4 * i);
    item.key_handlers = {{9, "k"}};
    item.text_280 = "t280";
    item.sound = "mouse_click";
    FfMenu menu;
    menu.items = {item};
    ZoneImageWriter w({}, 1);
    w.entry(0, MENU, FF_INLINE);
    tools::ff_menu(w, menu);
    // The walker itself is needed here, because its slots and headers maps are searched below.
    auto open = open_walker(w);
    ASSERT_TRUE(open.walk_all());
    const MenuItem& kept = *open.walker->kept.menus.at(0).items.at(0);
    EXPECT_EQ(kept.record.size(), 372u);
    EXPECT_EQ(kept.window.texts[1], "w52");
    EXPECT_EQ(kept.text, "t224");
    EXPECT_EQ(kept.texts[0], "t236");
    EXPECT_EQ(kept.texts[1], std::nullopt);
    EXPECT_EQ(kept.texts[9], "t272");
    EXPECT_EQ(kept.key_handlers, (std::vector<KeyHandler>{{9, "k"}}));
    EXPECT_EQ(kept.text_280, "t280");
    // The alias list is walked and entered in the maps though the item keeps
    // no handle to it.
    ASSERT_EQ(open.walker->kept.sound_alias_lists.size(), 1u);
    EXPECT_EQ(open.walker->kept.sound_alias_lists[0].name, "mouse_click");
    // Kind 6, index 0 is the handle of the one alias list. Only its presence is checked, not the
    // address it is stored under. The comparison binds before |=, so each pass ORs in one result.
    bool in_slots = false;
    for (const auto& [address, handle] : open.walker->slots) in_slots |= handle == AssetHandle{6, 0};
    EXPECT_TRUE(in_slots);
    bool in_headers = false;
    for (const auto& [address, handle] : open.walker->headers) in_headers |= handle == AssetHandle{6, 0};
    EXPECT_TRUE(in_headers);
}

TEST(UiAssets, UiMpShapedZone) {
    ZoneImageWriter w = tools::ff_ui_mp_zone(4, 6);
    auto header = testing::open_image(w.image());
    ASSERT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), false);
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->kept.fonts.size(), 2u);
    EXPECT_EQ(walked->kept.fonts[0].glyphs.size(), 95u);
    ASSERT_EQ(walked->kept.menus.size(), 4u);
    EXPECT_EQ(walked->kept.menus[3].items.size(), 6u);
    EXPECT_EQ(walked->kept.menu_lists.size(), 1u);
    EXPECT_EQ(walked->kept.menu_lists[0].menus, (std::vector<std::optional<std::uint32_t>>{0u, 1u, 2u, 3u}));
    // Each of the 4 menus has 6 items, and 24 separate alias lists are kept.
    EXPECT_EQ(walked->kept.sound_alias_lists.size(), 4u * 6);
    EXPECT_TRUE(walked->missing.empty());
    for (std::size_t b = 0; b < ZONE_BLOCK_COUNT; ++b) {
        SCOPED_TRACE(b);
        // The reader must advance each block exactly as far as the writer did. A wrong size or
        // alignment at the end of a block could leave the kept values right and still show here.
        EXPECT_EQ(walked->high_water[b], w.high_water(static_cast<tools::FfBlock>(b)));
    }
}

}  // namespace
}  // namespace brov::cod4::assets::ui
