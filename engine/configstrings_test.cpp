/*
 * Checks writes, number allocation, error texts, hint strings and vision sets against the real
 * layouts, with the expected indices written out as literals. Several tests put texts straight
 * into `table` to prepare a state without queuing a change, then call the function and read back
 * the table, the changes or the counters. Revisions and game-command sequence numbers are not
 * counted per table, so they are compared with values read earlier in the same test, never with
 * fixed numbers.
 */
#include "engine/configstrings.h"

#include <gtest/gtest.h>

#include <map>

#include "base/game_commands.h"
#include "engine/cvars.h"
#include "engine/stock_cvars.h"

namespace brov::engine {
namespace {

// A blank table with an allocator over it, so every kind's counter starts at the first index of
// its range.
struct Level {
    explicit Level(const ConfigStringLayout& layout)
        : cs(layout.table_length), alloc(ConfigStringAllocator::create(cs, layout)) {}
    // Must stay declared before `alloc`: members are initialised in declaration order, and
    // `create` reads this table.
    ConfigStrings cs;
    ConfigStringAllocator alloc;
};

TEST(ConfigStrings, EqualTextQueuesNothing) {
    ConfigStrings cs(2048);
    set_configstring(cs, 5, "x");
    // Read after the first set, so a number drawn by either of the two equal sets below would
    // show.
    const std::uint64_t before = current_game_command_sequence();
    set_configstring(cs, 5, "x");
    set_configstring_ref(cs, 5, "x");
    EXPECT_EQ(current_game_command_sequence(), before);
    EXPECT_EQ(cs.changes.size(), 1u);

    set_configstring(cs, 5, "y");
    set_configstring_ref(cs, 5, "z");
    ASSERT_EQ(cs.changes.size(), 3u);
    EXPECT_EQ(cs.changes[1], (ConfigStringChange{5, "y"}));
    EXPECT_EQ(cs.changes[2], (ConfigStringChange{5, "z"}));
    // The first real change takes the very next number, which also shows that the equal sets drew
    // none.
    EXPECT_EQ(cs.change_sequences[1], before + 1);
    EXPECT_EQ(cs.change_sequences[2], before + 2);
    EXPECT_EQ(cs.table[5], "z");
}

TEST(ConfigStrings, ARevisionChangesWithTheTextsOnly) {
    ConfigStrings a(2048);
    const ConfigStrings b(2048);
    EXPECT_NE(a.revision, 0u);
    // Both tables are blank, yet their revisions differ: a revision identifies a table's state, it
    // is not computed from the texts.
    EXPECT_NE(a.revision, b.revision);
    const std::uint64_t made = a.revision;
    // Slots start empty, so setting an empty text counts as no change.
    set_configstring(a, 5, "");
    set_configstring_ref(a, 6, "");
    EXPECT_EQ(a.revision, made);
    set_configstring(a, 5, "x");
    const std::uint64_t set = a.revision;
    EXPECT_NE(set, made);
    set_configstring_ref(a, 5, "x");
    EXPECT_EQ(a.revision, set);
    // A copy holds the same texts, so it keeps the revision until it changes.
    ConfigStrings copy = a;
    EXPECT_EQ(copy.revision, set);
    set_configstring_ref(copy, 5, "y");
    EXPECT_NE(copy.revision, set);
    // Revisions come from one counter, so a changed copy cannot land on another table's number.
    EXPECT_NE(copy.revision, b.revision);
    // Moves the revision though no text differs, as a direct write into `table` relies on.
    mark_configstrings_changed(a);
    EXPECT_NE(a.revision, set);
}

TEST(ConfigStrings, IndexBeyondTheTableIsInternal) {
    ConfigStrings cs(10);
    // With a length of 10 the last valid index is 9, so 10 is the first one outside.
    EXPECT_THROW(set_configstring(cs, 10, "x"), InternalError);
}

TEST(ConfigStrings, LayoutsFitTheirTablesAndAgreeWithTheProtocols) {
    for (const ConfigStringLayout* layout : {&cs_layout_cod11(), &cs_layout_uo(), &cs_layout_cod2(), &cs_layout_cod4()}) {
        SCOPED_TRACE(layout->version);
        for (const brov::cod1::CsRange& r : layout->kinds) {
            EXPECT_LE(r.first, r.last);
            EXPECT_LT(r.last, layout->table_length);
        }
        // The range is inclusive, hence the 1. For CoD 1.1, names 140 to 203 are 64 slots, so the
        // values fill 204 to 267.
        const std::uint32_t mirror_slots = layout->mirror_names.last - layout->mirror_names.first + 1;
        EXPECT_LT(layout->mirror_values_first + mirror_slots - 1, layout->table_length);
        ConfigStrings cs(layout->table_length);
        EXPECT_NO_THROW(ConfigStringAllocator::create(cs, *layout));
    }
    // The protocol code keeps its own copy of the ranges, and the two must agree index by index.
    // Protocol 22 selects the UO layout; 1 and 6 share the CoD 1.1 one.
    for (std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        const brov::cod1::Cod1Protocol* p = brov::cod1::cs_layout_for_protocol(static_cast<std::uint32_t>(protocol));
        ASSERT_NE(p, nullptr);
        const ConfigStringLayout& layout = cs_layout_for_cod1_protocol(protocol);
        for (std::size_t k = 0; k < CONFIGSTRING_KIND_COUNT; ++k) {
            EXPECT_EQ(layout.kinds[k].first, p->cs_layout.kinds[k].first);
            EXPECT_EQ(layout.kinds[k].last, p->cs_layout.kinds[k].last);
        }
    }
}

TEST(ConfigStrings, AllocatorStartsPastTheLastUsedSlot) {
    ConfigStrings cs(2048);
    cs.table[783] = "fx/b";  // a hole at 781 and 782
    cs.table[1101] = "shock";
    const auto alloc = ConfigStringAllocator::create(cs, cs_layout_cod11());
    // One past the used slot 783; the two holes before it are not given out again.
    EXPECT_EQ(alloc.next[static_cast<std::size_t>(ConfigStringKind::Effect)], 784u);
    EXPECT_EQ(alloc.next[static_cast<std::size_t>(ConfigStringKind::ShellShock)], 1102u);
    // No text lies in the model range, so its counter stays at the first index.
    EXPECT_EQ(alloc.next[static_cast<std::size_t>(ConfigStringKind::Model)], 269u);
}

TEST(ConfigStrings, EffectsGetNumbersOnceAndTheRangeRunsOut) {
    Level level(cs_layout_cod11());
    auto first = effect_index(level.alloc, level.cs, "fx/Smoke", true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value(), 1);
    EXPECT_EQ(level.cs.table[781], "fx/Smoke");
    auto second = effect_index(level.alloc, level.cs, "fx/fire", true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), 2);
    EXPECT_EQ(level.cs.table[782], "fx/fire");
    const std::size_t changes = level.cs.changes.size();
    // Passing false shows that a known name needs no permission to allocate, and the other case
    // shows that lookup ignores it.
    auto again = effect_index(level.alloc, level.cs, "FX/SMOKE", false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), 1);
    EXPECT_EQ(level.cs.changes.size(), changes);

    // The range 781 to 843 has 63 slots. Two are taken, so names 3 to 63 fill the rest, the last
    // at 781 + 62 = 843.
    for (int i = 3; i <= 63; ++i) {
        auto r = effect_index(level.alloc, level.cs, "fx/" + std::to_string(i), true);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.value(), i);
    }
    EXPECT_EQ(level.cs.table[843], "fx/63");
    auto full = effect_index(level.alloc, level.cs, "fx/64", true);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), gsc::VmError::bad_type("configstring range exhausted"));
    // Slot 844 belongs to neither the effects nor the `FxTag` range that starts at 845, so a write
    // past the end would show here.
    EXPECT_EQ(level.cs.table[844], "");
    // The counter already stood one past the range; the failed call must not move it further.
    EXPECT_EQ(level.alloc.next[static_cast<std::size_t>(ConfigStringKind::Effect)], 844u);
}

TEST(ConfigStrings, EmptyNamesAndNotPrecachedTexts) {
    Level level(cs_layout_cod11());
    // Both flags give 0, because the empty name is answered before the flag is read.
    for (bool may : {false, true}) {
        auto e = effect_index(level.alloc, level.cs, "", may);
        ASSERT_TRUE(e);
        EXPECT_EQ(e.value(), 0);
    }
    struct Case {
        ConfigStringKind kind;
        const char* text;
    };
    // `Tag` and `SoundAlias` stand for the kinds without a wording of their own, which use the
    // debug name.
    const Case cases[] = {
        {ConfigStringKind::Model, "model 'x' not precached"},
        {ConfigStringKind::Tag, "Tag \"x\" not precached"},
        {ConfigStringKind::Effect, "effect \"x\" not precached"},
        {ConfigStringKind::Localized, "localized string \"x\" not precached"},
        {ConfigStringKind::Shader, "shader \"x\" not precached"},
        {ConfigStringKind::SoundAlias, "SoundAlias \"x\" not precached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = configstring_index_or_error(level.alloc, level.cs, c.kind, "x", false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), gsc::VmError::custom(c.text));
    }
    // These wrappers build their message separately from `configstring_kind_name`, so the same
    // texts are checked again through them.
    EXPECT_EQ(shader_index(level.alloc, level.cs, "x", false).error(), gsc::VmError::custom("shader \"x\" not precached"));
    EXPECT_EQ(localized_string_index(level.alloc, level.cs, "x", false).error(),
              gsc::VmError::custom("localized string \"x\" not precached"));
    auto model = configstring_index_or_error(level.alloc, level.cs, ConfigStringKind::Model, "xmodel/a", true);
    ASSERT_TRUE(model);
    // The absolute index, not the position 1. It is the first model slot, so the refused lookup of
    // "x" above used up no number.
    EXPECT_EQ(model.value(), 269u);
}

TEST(ConfigStrings, NumberedTagNames) {
    Level level(cs_layout_cod11());
    // The higher effect number is registered first: positions follow the order of calls, not the
    // number in the name.
    auto a = numbered_configstring_index(level.alloc, level.cs, 12, "tag_origin");
    auto b = numbered_configstring_index(level.alloc, level.cs, 7, "tag_flash");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.value(), 1);
    EXPECT_EQ(b.value(), 2);
    EXPECT_EQ(level.cs.table[845], "12tag_origin");
    EXPECT_EQ(level.cs.table[846], "07tag_flash");
}

TEST(ConfigStrings, EachGameUsesItsOwnLayout) {
    struct Case {
        const ConfigStringLayout* layout;
        std::uint64_t effect;
    };
    // Each number is the first index of that game's effect range, so using another game's layout
    // would fail here.
    const Case cases[] = {{&cs_layout_cod4(), 1598}, {&cs_layout_cod2(), 847}, {&cs_layout_uo(), 918}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout->version);
        Level level(*c.layout);
        auto e = configstring_index_for(level.alloc, level.cs, ConfigStringKind::Effect, "fx/a");
        ASSERT_TRUE(e);
        EXPECT_EQ(e.value(), c.effect);
    }
}

TEST(ConfigStrings, Cod4RangesSurviveTheMirror) {
    CvarStore store = seed_retail_cvars_cod1(1);
    apply_cod4_stock_cvars(store);
    Level level(cs_layout_cod4());
    // Both names are registered before the cvars are mirrored, so the checks below would catch a
    // mirror that writes over them.
    auto effect = configstring_index_for(level.alloc, level.cs, ConfigStringKind::Effect, "fx/a");
    auto icon = configstring_index_for(level.alloc, level.cs, ConfigStringKind::StatusIcon, "icon");
    ASSERT_TRUE(effect && icon);
    EXPECT_EQ(effect.value(), 1598u);
    EXPECT_EQ(icon.value(), 2259u);
    ASSERT_FALSE(mirror_cvars_to_configstrings(store, cs_layout_cod4(), level.cs));
    EXPECT_EQ(level.cs.table[1598], "fx/a");
    EXPECT_EQ(level.cs.table[2259], "icon");
    EXPECT_EQ(level.cs.table[20], "bg_aimSpreadMoveSpeedThreshold");
    // Values sit at the same offset as their names: the name in slot 20 is the first, so its value
    // is in 148, the first value slot.
    EXPECT_EQ(level.cs.table[148], "11");
    EXPECT_EQ(level.cs.table[20 + 104], "ui_uav_axis");
}

TEST(ConfigStrings, MenuOffsetIsCaseSensitive) {
    ConfigStrings cs(2048);
    // Slot 1181 stays empty, so the expected offset 2 shows that slots are counted, not texts.
    cs.table[1180] = "team_marinesopfor";
    cs.table[1182] = "class";
    EXPECT_EQ(configstring_range_offset(cs, cs_layout_cod11(), "team_marinesopfor"), std::optional<std::uint32_t>(0));
    EXPECT_EQ(configstring_range_offset(cs, cs_layout_cod11(), "class"), std::optional<std::uint32_t>(2));
    EXPECT_EQ(configstring_range_offset(cs, cs_layout_cod11(), "CLASS"), std::nullopt);
}

TEST(ConfigStrings, WeaponHintStrings) {
    Level level(cs_layout_cod2());
    // The blank `dropHintString` and the missing `projectileModel` cover the two ways a key can
    // have no value; neither may take a slot.
    std::map<std::string, std::string> keys = {
        {"useHintString", "PLATFORM_USE"}, {"dropHintString", ""}, {"worldModel", "xmodel/w"}};
    // The returned view points into `keys`, so an entry must not change while a call is using it.
    auto lookup = [&](std::string_view key) -> std::optional<std::string_view> {
        auto it = keys.find(std::string(key));
        if (it == keys.end()) return std::nullopt;
        return std::string_view(it->second);
    };
    // Occupies the first hint slot, so the weapon's text has to go to 1279.
    level.cs.table[1278] = "OTHER";
    item_hint_strings(level.alloc, level.cs, lookup);
    EXPECT_EQ(level.cs.table[1279], "PLATFORM_USE");
    EXPECT_EQ(level.cs.table[335], "xmodel/w");
    item_hint_strings(level.alloc, level.cs, lookup);  // already there: nothing new
    EXPECT_EQ(level.cs.table[1280], "");
    EXPECT_EQ(level.cs.table[336], "");
    // Fills all 32 hint slots, 1278 to 1309, by direct writes.
    for (int i = 1278; i < 1310; ++i) level.cs.table[static_cast<std::size_t>(i)] = "taken" + std::to_string(i);
    keys["useHintString"] = "NEW";
    item_hint_strings(level.alloc, level.cs, lookup);
    // The slot just past the hint strings must stay blank: a new text with no room is dropped, not
    // written further on.
    EXPECT_EQ(level.cs.table[1310], "");
}

TEST(ConfigStrings, VisionSets) {
    gsc::AtomTable atoms;
    const gsc::Value name = gsc::Value::string(atoms.intern_exact("foo"));
    ConfigStrings cs(2442);
    struct Case {
        std::vector<gsc::Value> args;
        const char* text;  // null: usage error
    };
    // The time is covered as a fraction, left out, whole, and too large for 32 bits; the last
    // three rows lack a name, give a number as the name, and give a string as the time.
    const Case cases[] = {
        {{name, gsc::Value::number(2.5f)}, "\"foo\" 2500"},
        {{name}, "\"foo\" 1000"},
        {{name, gsc::Value::integer(3)}, "\"foo\" 3000"},
        {{name, gsc::Value::number(1e30f)}, "\"foo\" 2147483647"},
        {{}, nullptr},
        {{gsc::Value::integer(1)}, nullptr},
        {{name, name}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "usage");
        // Cleared for each case, so a text from the previous one can neither pass for a fresh
        // write nor hide that an error wrote nothing.
        cs.table[824].clear();
        const auto error = set_vision_configstring(cs, atoms, c.args, VISIONSET_NAKED_INDEX, VISIONSET_NAKED_USAGE);
        if (c.text) {
            EXPECT_FALSE(error);
            EXPECT_EQ(cs.table[824], c.text);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, gsc::VmError::bad_type("USAGE: VisionSetNaked( <visionset name>, <transition time> )"));
            EXPECT_EQ(cs.table[824], "");
        }
    }
}

}  // namespace
}  // namespace brov::engine
