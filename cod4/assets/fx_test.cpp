/*
 * Builds small zone images with effects or impact tables, walks them and checks the kept assets,
 * the handles and the tally of unresolved references. Several cases place further elements or
 * assets behind the one under test, so a walk that takes too many or too few bytes also spoils
 * what comes later. A token is one of three things: `Null`, inline (the data follows in the
 * stream), or an offset to something placed earlier.
 */
#include "cod4/assets/fx.h"

#include <gtest/gtest.h>

#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::fx {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_NULL;
using tools::ff_offset;
using tools::FfFxElement;
using tools::FfFxVisual;
using tools::ZoneImageWriter;

// Type numbers for the image's asset list. The handles that come back carry other numbers, 22 for
// effects and 23 for impact tables.
constexpr std::uint32_t FX = 25;
constexpr std::uint32_t IMPACT_FX = 26;

// Walks an image whose one asset is an effect. The header's counts and the element token can be
// set apart from the elements written, so a header may claim something the stream does not hold;
// `keep` asks the walk to retain bulk data.
Result<ZoneAssets> walk_one_fx(const std::vector<FfFxElement>& elements, bool keep = false,
                               std::optional<std::array<std::int32_t, 3>> counts = std::nullopt,
                               std::uint32_t element_token = FF_INLINE) {
    ZoneImageWriter w({}, 1);
    w.entry(0, FX, FF_INLINE);
    tools::ff_fx(w, "fx/one", elements, counts, element_token);
    return walk_image(w, keep);
}

TEST(FxAssets, ElementCounts) {
    struct Case {
        std::array<std::int32_t, 3> counts;
        std::uint32_t token;
        std::size_t written;
        std::size_t kept;
    };
    // The sums are -1, 2, 2 and -4294967291. The negative ones and the `Null` token give no
    // elements, though the counts are kept as read. The last sum would wrap to 5 in 32 bits, and
    // the walk would then look for five elements that were not written.
    const Case cases[] = {
        {{-3, 1, 1}, FF_INLINE, 0, 0},
        {{2, 0, 0}, FF_NULL, 0, 0},
        {{1, -1, 2}, FF_INLINE, 2, 2},
        {{-2147483647 - 1, -2147483647 - 1, 5}, FF_INLINE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts[0]);
        Result<ZoneAssets> walked =
            walk_one_fx(std::vector<FfFxElement>(c.written), false, c.counts, c.token);
        ASSERT_TRUE(walked) << walked.error().joined();
        const Fx& fx = walked->kept.fx.at(0);
        EXPECT_EQ(fx.name, "fx/one");
        EXPECT_EQ(fx.counts, c.counts);
        EXPECT_EQ(fx.elements.size(), c.kept);
        // The fixture writer puts 0x44 at offset 4 and 0xCC at offset 12, so a swap of the two
        // words would show.
        EXPECT_EQ(fx.header_word_4, 0x44u);
        EXPECT_EQ(fx.header_word_12, 0xCCu);
        EXPECT_EQ(walked->entries.at(0), (AssetHandle{22, 0}));
    }
}

TEST(FxAssets, VisualsByKind) {
    struct Case {
        std::uint8_t kind;
        std::uint8_t count;
        std::vector<FfFxVisual> visuals;
        std::vector<FxVisual> kept;
    };
    // An offset token that leads to no asset. It gives an empty reference and does not fail the
    // walk.
    const std::uint32_t nowhere = ff_offset(0x40000F00);
    // Covers the ways the visual word is read. Kind 9 has an array of token pairs, so a count of 0
    // keeps nothing and a count of 2 needs four tokens. For the other kinds a count of 0 or 1
    // reads the word in place, which is why kinds 4 and 7 with a count of 0 still keep one visual.
    // Kind 6 ignores even an inline token, and with a count of 3 it keeps three empty visuals.
    const std::vector<Case> cases = {
        {9, 0, {}, {}},
        {9,
         2,
         {{FF_NULL, ""}, {nowhere, ""}, {FF_NULL, ""}, {FF_NULL, ""}},
         {MaterialPair{}, MaterialPair{}}},
        {6, 1, {{FF_INLINE, ""}}, {Empty{}}},
        {6, 3, {}, {Empty{}, Empty{}, Empty{}}},
        {0, 1, {}, {MaterialRef{}}},
        {4, 0, {{nowhere, ""}}, {MaterialRef{}}},
        {5, 1, {{nowhere, ""}}, {ModelRef{}}},
        {8, 1, {{FF_INLINE, "smoke"}}, {Named{"smoke", 8}}},
        {10, 2, {{FF_INLINE, "a"}, {FF_NULL, ""}}, {Named{"a", 10}, Named{std::nullopt, 10}}},
        {7, 0, {}, {Empty{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.kind} << " x" << int{c.count});
        FfFxElement e;
        e.kind = c.kind;
        e.visual_count = c.count;
        e.visuals = c.visuals;
        Result<ZoneAssets> walked = walk_one_fx({e});
        ASSERT_TRUE(walked) << walked.error().joined();
        const FxElement& element = walked->kept.fx.at(0).elements.at(0);
        EXPECT_EQ(element.kind, c.kind);
        EXPECT_EQ(element.visuals, c.kept);
        EXPECT_EQ(element.record.size(), FX_ELEMENT_BYTES);
    }
    // Of the three material tokens, the two offsets lead nowhere and the third is `Null`. An
    // unresolved offset is tallied as missing and a `Null` is not, hence 2.
    FfFxElement offsets;
    offsets.kind = 2;
    offsets.visual_count = 3;
    offsets.visuals = {{ff_offset(0x40000F00), ""}, {ff_offset(0x40000F04), ""}, {FF_NULL, ""}};
    Result<ZoneAssets> walked = walk_one_fx({offsets});
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->missing.at("Material"), 2u);
}

// Puts four elements in one effect, so a trail read at the wrong length would damage the elements
// after it.
TEST(FxAssets, NamesAndTrails) {
    FfFxElement none;
    none.names = {std::string("a"), std::nullopt, std::string("c")};
    FfFxElement no_vertices;
    no_vertices.trail.emplace();
    // Claims seven vertices behind a `Null` token. Taking 7 · 20 = 140 bytes for them would run
    // over the indices, which must still read correctly.
    no_vertices.trail->vertex_token = FF_NULL;
    no_vertices.trail->vertex_count = 7;
    // 0xFFFF has both bytes set, so a lost high byte or a sign extension would change it.
    no_vertices.trail->indices = {1, 0xFFFF, 3};
    FfFxElement full;
    full.trail.emplace();
    full.trail->words = {7, 8, 9};
    full.trail->vertices = {{1, 2, 3, 4, 5}, {-1, -2, 0.5f, 0.25f, 8}};
    full.trail->indices = {4};
    FfFxElement negative;
    negative.trail.emplace();
    // Here the tokens are left alone and the counts are negative: the trail must exist with both
    // lists empty.
    negative.trail->vertex_count = -4;
    negative.trail->index_count = -1;
    Result<ZoneAssets> walked = walk_one_fx({none, no_vertices, full, negative});
    ASSERT_TRUE(walked) << walked.error().joined();
    const auto& elements = walked->kept.fx.at(0).elements;
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].names, (std::array<std::optional<std::string>, 3>{"a", std::nullopt, "c"}));
    EXPECT_EQ(elements[0].trail.has_value(), false);
    ASSERT_TRUE(elements[1].trail);
    EXPECT_TRUE(elements[1].trail->vertices.empty());
    EXPECT_EQ(elements[1].trail->indices, (std::vector<std::uint16_t>{1, 0xFFFF, 3}));
    ASSERT_TRUE(elements[2].trail);
    EXPECT_EQ(elements[2].trail->words, (std::array<std::uint32_t, 3>{7, 8, 9}));
    ASSERT_EQ(elements[2].trail->vertices.size(), 2u);
    EXPECT_EQ(elements[2].trail->vertices[1], (std::array<float, 5>{-1, -2, 0.5f, 0.25f, 8}));
    EXPECT_EQ(elements[2].trail->indices, (std::vector<std::uint16_t>{4}));
    ASSERT_TRUE(elements[3].trail);
    EXPECT_TRUE(elements[3].trail->vertices.empty());
    EXPECT_TRUE(elements[3].trail->indices.empty());
}

// Without bulk data the samples are dropped, but the walk must still step over them to reach the
// second element.
TEST(FxAssets, SamplesAreKeptOnlyWithBulkData) {
    FfFxElement e;
    e.velocity_intervals = 2;
    e.visual_state_intervals = 0;
    FfFxElement one;
    // The largest count a byte can hold: 255 intervals need 256 records, which a sum kept in 8
    // bits would turn into 0.
    one.visual_state_intervals = 255;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Result<ZoneAssets> walked = walk_one_fx({e, one}, keep);
        ASSERT_TRUE(walked) << walked.error().joined();
        const auto& elements = walked->kept.fx.at(0).elements;
        if (!keep) {
            EXPECT_EQ(elements[0].velocity_samples, std::nullopt);
            EXPECT_EQ(elements[0].visual_state_samples, std::nullopt);
            EXPECT_EQ(elements[1].visual_state_samples, std::nullopt);
            continue;
        }
        ASSERT_TRUE(elements[0].velocity_samples);
        EXPECT_EQ(elements[0].velocity_samples->size(), 3u * 96);
        // Byte 5 of the writer's sample data has the value 5, so a block read from the wrong start
        // would not match.
        EXPECT_EQ(elements[0].velocity_samples->at(5), 5);
        ASSERT_TRUE(elements[0].visual_state_samples);
        EXPECT_EQ(elements[0].visual_state_samples->size(), 48u);
        // This element sets no velocity intervals and has no samples, so the field stays empty
        // even when bulk data is kept.
        EXPECT_EQ(elements[1].velocity_samples, std::nullopt);
        ASSERT_TRUE(elements[1].visual_state_samples);
        EXPECT_EQ(elements[1].visual_state_samples->size(), 256u * 48);
    }
}

// Three assets in one image: an effect to refer back to, a table without an array, and a full
// table.
TEST(FxAssets, ImpactTables) {
    ZoneImageWriter w({}, 3);
    w.entry(0, FX, FF_INLINE);
    tools::ff_fx(w, "fx/first", {});
    w.entry(1, IMPACT_FX, FF_INLINE);
    tools::ff_impact_fx(w, "none", std::nullopt);
    // 12 entries of 33 references, with entry e starting at 33 · e. Within an entry, 0 to 28 are
    // effects and 29 to 32 are extras.
    std::vector<std::uint32_t> tokens(12 * 33, FF_NULL);
    // Refers to the first asset through its slot in the asset list, so the walk must hand back
    // that effect's index, 0, and not keep a second copy.
    tokens[0] = ff_offset(w.entry_slot(0));
    tokens[33 + 30] = FF_INLINE;                   // entry 1, extra 1
    // Position 28 is the last effect of the last entry, right before the extras.
    tokens[11 * 33 + 28] = ff_offset(0x40000F00);  // resolves to nothing
    w.entry(2, IMPACT_FX, FF_INLINE);
    tools::ff_impact_fx(w, "default", tokens);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    const auto& tables = walked->kept.impact_fx;
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].name, "none");
    EXPECT_TRUE(tables[0].entries.empty());
    ASSERT_EQ(tables[1].entries.size(), 12u);
    for (const ImpactFxEntry& entry : tables[1].entries) {
        EXPECT_EQ(entry.effects.size(), 29u);
        EXPECT_EQ(entry.extra.size(), 4u);
    }
    EXPECT_EQ(tables[1].entries[0].effects[0], 0u);
    EXPECT_EQ(tables[1].entries[0].effects[1], std::nullopt);
    // The inline effect is kept after "fx/first" and so gets index 1. Its name carries the token's
    // position, 33 + 30 = 63.
    EXPECT_EQ(tables[1].entries[1].extra[1], 1u);
    EXPECT_EQ(tables[1].entries[11].effects[28], std::nullopt);
    EXPECT_EQ(walked->kept.fx.size(), 2u);
    EXPECT_EQ(walked->kept.fx[1].name, "impact63");
    // One offset led nowhere; the `Null` tokens are not counted.
    EXPECT_EQ(walked->missing.at("Fx"), 1u);
    // The index counts kept impact tables alone: "none" is 0 and "default" is 1, although this is
    // the third asset of the image.
    EXPECT_EQ(walked->entries.at(2), (AssetHandle{23, 1}));
}

// Cuts the image inside the data of an element and expects the whole walk to fail, not to return a
// partial effect.
TEST(FxAssets, ElementFailureEndsTheWalk) {
    FfFxElement e;
    e.names[0] = "x";
    ZoneImageWriter w({}, 1);
    w.entry(0, FX, FF_INLINE);
    tools::ff_fx(w, "fx/cut", {e});
    std::vector<std::uint8_t> image = w.image();
    image.resize(image.size() - 2);  // the element's name loses its NUL
    // Word 0 holds the image size less 44. It is set to match the shortened image, because opening
    // must succeed for the failure to come from the walk.
    testing::patch_u32(image, 0, static_cast<std::uint32_t>(image.size() - 44));
    auto header = testing::open_image(image);
    ASSERT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), false);
    ASSERT_FALSE(walked);
    // Checks just the context that names the asset's index and kind; the wording of the cause is
    // left open.
    EXPECT_NE(walked.error().joined().find("asset 0 (fx)"), std::string::npos) << walked.error().joined();
}

}  // namespace
}  // namespace brov::cod4::assets::fx
