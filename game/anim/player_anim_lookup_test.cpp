/*
 * Checks the lookups against a small hand-written tree and script, whose turret nodes have middle
 * children with three, two and no children. The fixture parses both texts and sets the numbering
 * and one flags entry by hand, leaving the legs flags index empty until a test builds it. A seeded
 * test compares indexed answers with the search by name. The blend list tests need no tables and
 * build their records as locals.
 */
#include "game/anim/player_anim_lookup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "game/anim/animtree_testing.h"

namespace brov::game::anim {
namespace {

// Turret nodes whose middle children blend three and two ways, and one whose
// middle child has nothing below it.
constexpr const char* TURRET_BLEND_TREE = R"(pb_two
{
	two_mid
	{
		two_left
		two_centre
		two_right
	}
	two_other
}
pb_three
{
	three_first
	three_mid
	{
		three_l
		three_r
	}
	three_last
}
pb_bare
{
	bare_a
	bare_b
	bare_c
}
pl_walk
)";

// pb_three is marked in one clause only.
constexpr const char* SCRIPT = R"(DEFINES

ANIMATIONS

STATE combat
{
	turret
	{
		mounted mg42
		{
			both pb_two turretanim
			legs pb_bare turretanim
		}
		default
		{
			both pb_three
		}
	}
	walk
	{
		default
		{
			legs pl_walk
		}
	}
}

EVENTS

mount
{
	mounted mg42
	{
		both pb_three turretanim
	}
}
)";

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        Result<AnimTree> tree = build_animtree(TURRET_BLEND_TREE);
        ASSERT_TRUE(tree) << tree.error().message();
        script_.tree = std::move(*tree);
        Result<ParsedAnimScript> parsed = parse_player_anim_script(SCRIPT);
        ASSERT_TRUE(parsed) << parsed.error().message();
        script_.parsed = std::move(*parsed);
        // Slot 0 is the tree's node 0, and slots 1 to 4 must stay in step with the *_ANIM
        // constants below. Five entries make 5 the first number past the end.
        script_.numbering.order = {0, node("pb_two"), node("pb_three"), node("pb_bare"), node("pl_walk")};
        // The one name with flags, so a lookup of any other numbered anim must come back zero.
        script_.legs_flags.insert_or_assign("pl_walk", LegsAnimFlags{0x10, 0x4, true});
    }

    std::uint32_t node(std::string_view name) const { return testing::node_named(script_.tree, name); }

    PlayerAnimScript script_;
};

constexpr std::uint32_t TWO_ANIM = 1, THREE_ANIM = 2, BARE_ANIM = 3, WALK_ANIM = 4;

TEST_F(LookupTest, LegsFlagsIgnoreTheToggleAndMissAtTheEnd) {
    for (std::uint32_t anim : {WALK_ANIM, WALK_ANIM | ANIM_TOGGLE_BIT}) {
        const LegsAnimFlags flags = lookup_anim_name(script_, anim);
        EXPECT_EQ(flags.move_types, 0x10U);
        EXPECT_EQ(flags.pains, 0x4U);
        EXPECT_TRUE(flags.strafe);
    }
    // These miss in different ways: 5 is just past the numbering, 0x1FF is the largest slot the
    // mask allows, and TWO_ANIM has a node whose name carries no flags.
    for (std::uint32_t anim : {5U, 0x1FFU, TWO_ANIM}) {
        const LegsAnimFlags flags = lookup_anim_name(script_, anim);
        EXPECT_EQ(flags.move_types, 0U) << anim;
        EXPECT_EQ(flags.pains, 0U);
        EXPECT_FALSE(flags.strafe);
    }
    // With a sixth entry, number 5 now passes the slot check and has to be stopped by the node
    // check instead.
    script_.numbering.order.push_back(9999);  // a node the tree lacks
    EXPECT_EQ(lookup_anim_name(script_, 5).move_types, 0U);
}

// Seeded numberings over the tree (repeats, nodes the tree lacks, names in
// another case) indexed, then changed and indexed again: every anim number
// answers as the search by name.
TEST_F(LookupTest, IndexedFlagsAnswerAsTheSearchByNameOverSeededNumberings) {
    // The fixed seed repeats the same numberings on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(124);
    const auto node_count = static_cast<std::uint32_t>(script_.tree.nodes.size());
    std::size_t flagged = 0;
    for (int round = 0; round < 40; ++round) {
        // The upper bound is inclusive, so three of the possible values lie past the last node.
        std::uniform_int_distribution<std::uint32_t> pick(0, node_count + 2);
        // Counts run from an empty numbering to 600, beyond the 512 slots that 9 bits can address.
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 600)(rng);
        script_.numbering.order.clear();
        for (std::size_t i = 0; i < count; ++i) script_.numbering.order.push_back(pick(rng));
        script_.legs_flags.clear();
        for (std::uint32_t n = 0; n < node_count; ++n) {
            if (rng() % 2 != 0) continue;
            std::string name = script_.tree.nodes[n].name;
            // Upper-casing about half of the keys checks that the search ignores case while the
            // tree keeps its own spelling.
            if (rng() % 2 != 0)
                for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            script_.legs_flags.insert_or_assign(
                name, LegsAnimFlags{static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()),
                                    rng() % 2 != 0});
        }
        index_legs_flags(script_);
        ASSERT_EQ(script_.legs_flags_by_number.size(), count);
        // Runs through the 0x200 slots four times, so numbers with the toggle bit or a higher bit
        // set must answer like the plain slot.
        for (std::uint32_t anim = 0; anim < 0x800; ++anim) {
            const LegsAnimFlags got = lookup_anim_name(script_, anim);
            const LegsAnimFlags want = lookup_anim_name_uncached(script_, anim);
            ASSERT_EQ(got.move_types, want.move_types) << round << " " << anim;
            ASSERT_EQ(got.pains, want.pains) << round << " " << anim;
            ASSERT_EQ(got.strafe, want.strafe) << round << " " << anim;
            if (want.move_types != 0) ++flagged;
        }
    }
    // Guards against an empty success: if nearly all answers were zero, the comparisons above
    // would prove little.
    EXPECT_GT(flagged, 1000U);
}

TEST_F(LookupTest, ANumberingChangedInLengthAfterTheIndexIsSearchedByName) {
    index_legs_flags(script_);
    // The index still has five entries while the numbering has six. Reading the index alone would
    // give zero for number 5, so the flags show that the name search took over.
    script_.numbering.order.push_back(node("pl_walk"));
    EXPECT_EQ(lookup_anim_name(script_, 5).move_types, 0x10U);
}

TEST(FindAnimByName, TakesTheNameAsWritten) {
    Result<ParsedAnimScript> parsed = parse_player_anim_script(testing::fixture_text("playeranim.script"));
    ASSERT_TRUE(parsed) << parsed.error().message();
    ASSERT_NE(find_anim_by_name(*parsed, "death"), nullptr);
    EXPECT_EQ(find_anim_by_name(*parsed, "Death"), nullptr);
    // Leading white space is not trimmed in this lookup, unlike in lookup_lowercase_name.
    EXPECT_EQ(find_anim_by_name(*parsed, " death"), nullptr);
    EXPECT_EQ(find_anim_by_name(ParsedAnimScript{}, "death"), nullptr);
    EXPECT_TRUE(lookup_lowercase_name(*parsed, "pb_turret"));
    EXPECT_FALSE(lookup_lowercase_name(*parsed, "pb_death"));
}

TEST_F(LookupTest, TurretAnimsAreFoundTrimmedAndLowerCased) {
    EXPECT_TRUE(lookup_lowercase_name(script_.parsed, " PB_TWO "));
    EXPECT_TRUE(lookup_lowercase_name(script_.parsed, "\tPb_Three\n"));  // marked in the event only
    EXPECT_TRUE(lookup_lowercase_name(script_.parsed, "pb_bare"));
    EXPECT_FALSE(lookup_lowercase_name(script_.parsed, "pl_walk"));
    // A prefix of a turret anim's name is not a match; the whole name has to agree.
    EXPECT_FALSE(lookup_lowercase_name(script_.parsed, "pb_tw"));
}

TEST_F(LookupTest, TurretResolutionTakesTheMiddleChildren) {
    // Kind 5 ignores the offset, so 30 out of 45 must not bring in a side anim.
    const TurretPoseInput seat{5, 0, 30.0f, 45.0f};
    auto two = resolve_player_anim(script_, TWO_ANIM | ANIM_TOGGLE_BIT, seat);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->first, node("pb_two"));
    EXPECT_EQ(two->second, (WeightedNodes{{node("two_centre"), 1.0f}}));
    auto three = resolve_player_anim(script_, THREE_ANIM, seat);
    ASSERT_TRUE(three);
    // The middle of pb_three's three children is three_mid, and of its two children the earlier,
    // three_l, is taken.
    EXPECT_EQ(three->second, (WeightedNodes{{node("three_l"), 1.0f}}));
    // pb_bare is a turret anim, but its middle child bare_b has no children, so there is no leaf
    // to pose with.
    EXPECT_FALSE(resolve_player_anim(script_, BARE_ANIM, seat));
    EXPECT_FALSE(resolve_player_anim(script_, WALK_ANIM, seat));  // not a turret anim
    EXPECT_FALSE(resolve_player_anim(script_, 5, seat));
}

TEST_F(LookupTest, TurretResolutionBlendsBySeat) {
    const std::uint64_t l = node("two_centre"), first = node("two_left"), last = node("two_right");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        TurretPoseInput seat;
        std::optional<WeightedNodes> list;
    };
    // The first two rows blend: -22.5 / 45 gives 0.5 towards the last child, and 90 / 45 is cut to
    // 1 towards the first. The rows for kinds 2 and 5, and for kind 1 in mode 2, give the centre
    // alone. The final four are kind and mode pairs that pose nothing. The weights are exact in
    // binary, so plain equality works.
    const Case cases[] = {
        {{1, 1, -22.5f, 45.0f}, WeightedNodes{{l, 0.5f}, {last, 0.5f}}},
        {{1, 3, 90.0f, 45.0f}, WeightedNodes{{l, 0.0f}, {first, 1.0f}}},
        {{1, 1, 0.0f, 45.0f}, WeightedNodes{{l, 1.0f}}},
        {{1, 1, 0.0f, 0.0f}, WeightedNodes{{l, 0.0f}, {last, 1.0f}}},  // 0/0 counts as 1
        {{1, 1, nan, 45.0f}, WeightedNodes{{l, 0.0f}, {last, 1.0f}}},
        {{1, 2, -22.5f, 45.0f}, WeightedNodes{{l, 1.0f}}},
        {{5, 7, -22.5f, 45.0f}, WeightedNodes{{l, 1.0f}}},
        {{2, 2, -22.5f, 45.0f}, WeightedNodes{{l, 1.0f}}},
        {{2, 1, -22.5f, 45.0f}, std::nullopt},
        {{1, 0, -22.5f, 45.0f}, std::nullopt},
        {{1, 4, -22.5f, 45.0f}, std::nullopt},
        {{3, 1, -22.5f, 45.0f}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seat.kind << "/" << c.seat.mode << " " << c.seat.offset);
        auto r = resolve_player_anim(script_, TWO_ANIM, c.seat);
        ASSERT_EQ(r.has_value(), c.list.has_value());
        if (r) {
            EXPECT_EQ(r->second, *c.list);
        }
    }
}

TEST(BlendListWeights, EntriesBlendLinearlyFromTheirStart) {
    AnimBlendList record;
    record.start_ms = 1000;
    // Entry 4 rises from 0 to 1 over 200 ms, entry 5 has no blend time and holds 0.5, and entry 6
    // has a negative blend time, goes straight to -1 and is left out of each result.
    record.list = BlendListPart{77, {{4, 0.0f, 1.0f, 200.0f}, {5, 0.5f, 0.5f, 0.0f}, {6, 0.0f, -1.0f, -5.0f}}};
    struct Case {
        std::int32_t t;
        WeightedNodes weights;
    };
    // At 1050 entry 4 is 50 / 200 = 0.25 of the way. At 999 and 1000 its share is 0, so it drops
    // out. At 1200 the share reaches 1 and the target weight is used from then on.
    const Case cases[] = {
        {1050, {{4, 0.25f}, {5, 0.5f}}},
        {999, {{5, 0.5f}}},
        {1000, {{5, 0.5f}}},
        {1200, {{4, 1.0f}, {5, 0.5f}}},
        {5000, {{4, 1.0f}, {5, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto out = collect_blend_list_weights(record, c.t);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].first, 77U);
        EXPECT_EQ(out[0].second, c.weights);
    }
}

TEST(BlendListWeights, TheChainIsFollowedPastRecordsWithoutAList) {
    // The links are plain pointers to these locals, so all three records must outlive the calls
    // below.
    AnimBlendList third;
    third.list = BlendListPart{3, {{9, 0.0f, 0.0f, 0.0f}}};  // contributes an empty list
    AnimBlendList second;
    second.start_ms = 100;
    second.list = BlendListPart{2, {{8, 1.0f, 0.0f, 100.0f}}};
    second.link = &third;
    AnimBlendList first;
    first.link = &second;

    // The first record has no list and adds no element. The second, 50 ms into a 100 ms fall from
    // 1 to 0, weighs 0.5.
    auto out = collect_blend_list_weights(first, 150);
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0].first, 2U);
    EXPECT_EQ(out[0].second, (WeightedNodes{{8, 0.5f}}));
    EXPECT_EQ(out[1].first, 3U);
    EXPECT_TRUE(out[1].second.empty());

    // Cutting the link drops the third record, which shows that it was reached through the second.
    second.link = nullptr;
    out = collect_blend_list_weights(first, 150);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].first, 2U);
    EXPECT_TRUE(collect_blend_list_weights(AnimBlendList{}, 0).empty());
}

}  // namespace
}  // namespace brov::game::anim
