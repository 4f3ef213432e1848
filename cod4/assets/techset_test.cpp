/*
 * Builds small zone images that hold technique sets, walks them, and checks what is kept, shared,
 * counted as missing or refused. Sets are described as plain data, written in order through
 * `ff_techset`, and read back with `walk_image`. Later sets can point at addresses the writer
 * reported for earlier ones, which is how sharing and wrong-kind references are set up. A last
 * check calls the handle walker directly, because it needs flags that an ordinary asset entry does
 * not exercise.
 */
#include "cod4/assets/techset.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>

#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::material {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::ff_offset;
using tools::FfPass;
using tools::FfShaderArg;
using tools::FfTechnique;
using tools::FfTechSet;
using tools::ZoneImageWriter;

// The type number written in the asset list. It is not the number in the resulting handle: the
// entry is written as 5 and comes back as `AssetHandle{4, 0}`.
constexpr std::uint32_t TECH_SET = 5;

// A writer with one technique set entry per given set; each set is made
// from what the sets before it placed, so offsets name real addresses.
using SetMaker = std::function<FfTechSet(const std::vector<tools::FfTechSetPlaced>&)>;
// The makers run one at a time, so set i sees the placements of sets 0 to i-1 and no others. A
// maker that indexes `placed[0]` therefore has to stand second or later in the list.
ZoneImageWriter techset_zone(const std::vector<SetMaker>& sets) {
    ZoneImageWriter w({}, sets.size());
    std::vector<tools::FfTechSetPlaced> placed;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        w.entry(i, TECH_SET, FF_INLINE);
        placed.push_back(tools::ff_techset(w, sets[i](placed)));
    }
    return w;
}

// For a set that needs no earlier address. The set is captured by value, so the maker stays valid
// after the caller's copy has gone.
SetMaker fixed(FfTechSet set) {
    return [set](const std::vector<tools::FfTechSetPlaced>&) { return set; };
}

// The slot's token and its technique have to be filled together: the token goes in the header, the
// technique's bytes follow in the stream.
FfTechSet one_technique(FfTechnique technique, std::size_t slot = 0) {
    FfTechSet set;
    set.name = "mc_l_sm";
    set.tokens[slot] = FF_INLINE;
    set.techniques[slot] = std::move(technique);
    return set;
}

// A pass with everything inline but no arguments, used as a base that tests add to. The two
// programs differ in length (two words and one), so a mix-up between the shaders shows.
FfPass lit_pass() {
    FfPass pass;
    pass.decl_token = FF_INLINE;
    pass.vertex_shader = {FF_INLINE, "vs_lit", {0x11, 0x22}};
    pass.pixel_shader = {FF_INLINE, "ps_lit", {0x33}};
    return pass;
}

TEST(TechSetAsset, NullSetIsItsHeaderAlone) {
    ZoneImageWriter w({}, 1);
    w.entry(0, TECH_SET, FF_INLINE);
    tools::ff_techset(w, FfTechSet{});
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    ASSERT_EQ(walked->kept.tech_sets.size(), 1u);
    const TechSet& set = walked->kept.tech_sets[0];
    EXPECT_EQ(set.name, "");
    for (const auto& slot : set.techniques) EXPECT_EQ(slot, std::nullopt);
    // The 148 header bytes go through block 0, and block 4 must still stand where the asset list
    // ended. Together these show that a set with empty slots takes nothing more from the stream.
    EXPECT_EQ(walked->high_water[0], 148u);
    EXPECT_EQ(walked->positions[4], w.asset_list_end());
    EXPECT_TRUE(walked->techniques.empty());
    EXPECT_EQ(walked->entries[0], (AssetHandle{4, 0}));
}

TEST(TechSetAsset, TechniquesAreReadOncePerAddress) {
    FfPass pass = lit_pass();
    pass.args = {{2, 5, 0x99, std::nullopt}};
    FfTechSet first = one_technique({"lit", 0x8001, {pass}});
    first.world_vert_format = 3;
    const SetMaker second = [](const std::vector<tools::FfTechSetPlaced>& placed) {
        FfTechSet set;
        // The first set's technique sits at this address, so the second set must get index 0 again
        // and not a new copy.
        set.tokens[0] = ff_offset(placed[0].techniques.at(0));
        // Never read as a technique: the first set's header.
        set.tokens[1] = ff_offset(placed[0].header);
        // An inline technique after a shared one and a missed one. It must get index 1, which
        // shows that neither of the other two added to the list.
        set.tokens[2] = FF_INLINE;
        set.techniques[2] = {"unlit", 2, {}};
        return set;
    };
    Result<ZoneAssets> walked = walk_image(techset_zone({fixed(first), second}));
    ASSERT_TRUE(walked) << walked.error().joined();
    const auto& sets = walked->kept.tech_sets;
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].world_vert_format, 3);
    EXPECT_EQ(sets[0].techniques[0], 0u);
    EXPECT_EQ(sets[1].techniques[0], 0u);
    EXPECT_EQ(sets[1].techniques[1], std::nullopt);
    EXPECT_EQ(sets[1].techniques[2], 1u);
    // The whole map is compared, so this also proves that the shared technique in slot 0 was not
    // counted as missing.
    EXPECT_EQ(walked->missing, (std::map<std::string, std::uint32_t, std::less<>>{{"technique", 1}}));
    ASSERT_EQ(walked->techniques.size(), 2u);
    const Technique& lit = walked->techniques[0];
    EXPECT_EQ(lit.name, "lit");
    EXPECT_EQ(lit.flags, 0x8001);
    ASSERT_EQ(lit.passes.size(), 1u);
    ASSERT_TRUE(lit.passes[0].vertex_decl);
    EXPECT_EQ(lit.passes[0].vertex_decl->size(), 100u);
    // Looks at the last byte as well as the size, to catch a declaration that has the right length
    // but was not filled to its end.
    EXPECT_EQ(lit.passes[0].vertex_decl->at(99), 100);
    EXPECT_EQ(lit.passes[0].vertex_shader->name, "vs_lit");
    EXPECT_EQ(lit.passes[0].vertex_shader->program,
              (std::vector<std::uint8_t>{0x11, 0, 0, 0, 0x22, 0, 0, 0}));
    EXPECT_EQ(lit.passes[0].pixel_shader->name, "ps_lit");
    EXPECT_EQ(walked->techniques[1].name, "unlit");
}

TEST(TechSetAsset, PassesShadersAndArguments) {
    // Values that ordinary float handling can hide or change: -0 compares equal to 0, a denormal
    // may be flushed to zero, and a NaN never equals itself. The literal has to survive bit for
    // bit.
    const float odd[4] = {-0.0f, std::numeric_limits<float>::denorm_min(), std::bit_cast<float>(0x7FC12345u),
                          1.5f};
    FfPass args = lit_pass();
    // One argument of each case: type 7 with an inline literal, type 2 whose value is a plain
    // word, and type 1 with a `Null` token, which must give no literal.
    args.args = {{7, 1, 0, std::array<float, 4>{odd[0], odd[1], odd[2], odd[3]}},
                 {2, 6, 0xDEADBEEF, std::nullopt},
                 {1, 2, FF_NULL, std::nullopt}};
    args.counts = {1, 1, 1};
    args.counts_set = true;
    args.sampler_flags = 0x5A;
    FfPass no_args;
    // The counts promise 3 + 2 + 1 = 6 arguments while the argument token is `Null`. The counts
    // must be kept as stored and the argument list must stay empty.
    no_args.counts = {3, 2, 1};
    no_args.counts_set = true;
    no_args.args_token = FF_NULL;
    // Program size 0 with a token: an empty program; a `Null` token: none.
    no_args.vertex_shader = {FF_INLINE, "vs_empty", {}, FF_INLINE};
    no_args.pixel_shader = {FF_INLINE, "", {}, FF_NULL};
    const FfTechSet first = one_technique({"passes", 0, {args, no_args}});
    // Shared by address: the first pass's declaration and vertex shader,
    // and its literal; a pixel shader at a vertex shader's address is a miss.
    const SetMaker second = [](const std::vector<tools::FfTechSetPlaced>& placed) {
        FfPass shared;
        shared.decl_token = ff_offset(placed[0].decls.at(0));
        shared.vertex_shader.token = ff_offset(placed[0].shaders.at(0));
        shared.pixel_shader.token = ff_offset(placed[0].shaders.at(0));
        shared.args = {{7, 0, ff_offset(placed[0].literals.at(0)), std::nullopt}};
        return one_technique({"shared", 0, {shared}});
    };
    Result<ZoneAssets> walked = walk_image(techset_zone({fixed(first), second}), true);
    ASSERT_TRUE(walked) << walked.error().joined();
    ASSERT_EQ(walked->techniques.size(), 2u);
    const TechniquePass& a = walked->techniques[0].passes.at(0);
    EXPECT_EQ(a.per_prim_arg_count, 1);
    EXPECT_EQ(a.custom_sampler_flags, 0x5A);
    ASSERT_EQ(a.args.size(), 3u);
    ASSERT_TRUE(a.args[0].literal);
    // Compares bit patterns, since `==` on the floats would fail for the NaN and would accept 0 in
    // place of -0.
    for (std::size_t f = 0; f < 4; ++f)
        EXPECT_EQ(std::bit_cast<std::uint32_t>((*a.args[0].literal)[f]),
                  std::bit_cast<std::uint32_t>(odd[f]));
    EXPECT_EQ(a.args[0].arg_type, 7);
    EXPECT_EQ(a.args[0].dest, 1);
    EXPECT_EQ(a.args[0].value, FF_INLINE);
    EXPECT_EQ(a.args[1].literal, std::nullopt);
    EXPECT_EQ(a.args[1].value, 0xDEADBEEFu);
    EXPECT_EQ(a.args[2].literal, std::nullopt);
    const TechniquePass& b = walked->techniques[0].passes.at(1);
    EXPECT_TRUE(b.args.empty());
    EXPECT_EQ(b.per_prim_arg_count, 3);
    EXPECT_EQ(b.stable_arg_count, 1);
    EXPECT_EQ(b.vertex_decl, std::nullopt);
    // An empty program and no program are different results: the first is a vector of size 0, the
    // second an empty optional.
    EXPECT_EQ(b.vertex_shader->program, std::vector<std::uint8_t>());
    EXPECT_EQ(b.pixel_shader->program, std::nullopt);
    const TechniquePass& c = walked->techniques[1].passes.at(0);
    EXPECT_EQ(c.vertex_decl, a.vertex_decl);
    EXPECT_EQ(c.vertex_shader, a.vertex_shader);
    EXPECT_EQ(c.pixel_shader, std::nullopt);
    ASSERT_TRUE(c.args.at(0).literal);
    // The NaN's bits reached through the second set's offset, so the shared literal is as exact as
    // the inline one.
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*c.args[0].literal)[2]), 0x7FC12345u);
    EXPECT_EQ(walked->missing, (std::map<std::string, std::uint32_t, std::less<>>{{"pixel shader", 1}}));
}

TEST(TechSetAsset, NameFollowsThePasses) {
    FfTechnique technique{"named_late", 0, {lit_pass()}};
    technique.name_first = true;
    // `one_technique` takes its argument by value, so the same technique can be written again
    // below with just the flag changed.
    Result<ZoneAssets> walked = walk_image(techset_zone({fixed(one_technique(technique))}));
    // Out of step: the pass bytes are read from the name's text.
    EXPECT_FALSE(walked);
    technique.name_first = false;
    walked = walk_image(techset_zone({fixed(one_technique(technique))}));
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->techniques.at(0).name, "named_late");
}

TEST(TechSetAsset, InsertTokens) {
    struct Case {
        std::string name;
        FfTechSet set;
    };
    // Each case puts the `Insert` token in a different pointer, and all must end in the same
    // error, with the asset's index and type in front.
    std::vector<Case> cases;
    {
        FfTechSet set;
        set.tokens[4] = FF_INSERT;
        cases.push_back({"slot", set});
    }
    {
        FfPass pass;
        pass.decl_token = FF_INSERT;
        cases.push_back({"vertex decl", one_technique({"t", 0, {pass}})});
    }
    {
        FfPass pass;
        pass.pixel_shader.token = FF_INSERT;
        cases.push_back({"shader", one_technique({"t", 0, {pass}})});
    }
    {
        FfPass pass;
        // Type 1 matters here: its value is a pointer token. For a type such as 2 the same number
        // would be kept as a plain word and nothing would be refused.
        pass.args = {{1, 0, FF_INSERT, std::nullopt}};
        cases.push_back({"literal", one_technique({"t", 0, {pass}})});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<ZoneAssets> walked = walk_image(techset_zone({fixed(c.set)}));
        ASSERT_FALSE(walked);
        EXPECT_EQ(walked.error().joined(), "asset 0 (techset): -2 token on a plain pointer");
    }
    // Without `ALLOW_INSERT` the set's own `Insert` is refused.
    ZoneImageWriter w({}, 0);
    auto open = open_walker(w);
    Result<std::optional<std::uint32_t>> refused = walk_asset_tech_set_srv(
        *open.walker, decode_pointer_token(FF_INSERT), 0x40000000, PUSH_TEMP | BY_SLOT);
    ASSERT_FALSE(refused);
    // `message()` is compared and not `joined()`: the handle walker is called directly, so no
    // asset entry is involved.
    EXPECT_EQ(refused.error().message(), "-2 token on a TechSet handle");
}

}  // namespace
}  // namespace brov::cod4::assets::material
