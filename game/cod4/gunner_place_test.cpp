/*
 * Checks the gunner offsets against a small anim tree and script built in memory, with clips
 * placed straight into the cache. The fixture numbers the tree's nodes by hand, so each test picks
 * a case by passing a legs anim number. Each offset is distinct in the main case, which makes a
 * wrong order of groups or clips show up as a wrong value.
 */
#include "game/cod4/gunner_place.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "fs/asset_source_testing.h"
#include "game/anim/animtree_testing.h"
#include "game/anim/player_anim_script.h"

namespace brov::game::cod4 {
namespace {

// Each top-level node stands for one case: a full set of clips, clips without root translation, a
// clip that cannot be loaded, and a node the script does not mark as a turret anim.
constexpr const char* GUNNER_TREE = R"(pb_gun
{
	g_a
	{
		a1
		a2
	}
	g_b
	{
		b1
		b2
	}
	g_c
	{
		c1
		c2
	}
}
pb_still
{
	still_group
	{
		no_delta
		rot_only
	}
}
pb_broken
{
	fine_group
	{
		a1
	}
	broken_group
	{
		gone
	}
}
pl_walk
{
	w_group
	{
		a1
	}
}
)";

// The first three nodes carry the turretanim word, one of them under an event instead of a state.
// The walk node lacks it, which is what the test for a node that is no turret anim depends on.
constexpr const char* GUNNER_SCRIPT = R"(DEFINES

ANIMATIONS

STATE combat
{
	turret
	{
		mounted mg42
		{
			both pb_gun turretanim
			legs pb_still turretanim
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
		both pb_broken turretanim
	}
}
)";

// The clip moves 5 units along x between its first and last key, so reading any frame but the
// first would give a different x than `start`.
std::shared_ptr<const world::XAnimV14> clip_moving_from(const std::string& name, math::Vec3 start) {
    auto clip = std::make_shared<world::XAnimV14>();
    clip->name = name;
    clip->frames = 10;
    clip->framerate = 30.0f;
    world::XAnimPart delta;
    delta.trans_keys = {{0, start}, {9, {start[0] + 5.0f, start[1], start[2]}}};
    clip->delta = std::move(delta);
    return clip;
}

class GunnerPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Result<anim::AnimTree> tree = anim::build_animtree(GUNNER_TREE);
        ASSERT_TRUE(tree) << tree.error().message();
        script_.tree = std::move(*tree);
        Result<anim::ParsedAnimScript> parsed = anim::parse_player_anim_script(GUNNER_SCRIPT);
        ASSERT_TRUE(parsed) << parsed.error().message();
        script_.parsed = std::move(*parsed);
        // Entry 0 is a filler, so that the numbers 1 to 4 match the anim constants used by the
        // tests.
        script_.numbering.order = {0, node("pb_gun"), node("pb_still"), node("pb_broken"), node("pl_walk")};

        ExactNameTable<std::shared_ptr<const world::XAnimV14>> clips;
        float x = 1.0f;
        for (const char* name : {"a1", "a2", "b1", "b2", "c1", "c2"}) {
            // With x counting up from 1, a1 starts at (1, -1, 0.5) and c2 at (6, -6, 3).
            clips.emplace(name, clip_moving_from(name, {x, -x, 0.5f * x}));
            x += 1.0f;
        }
        auto no_delta = std::make_shared<world::XAnimV14>();
        no_delta->frames = 2;
        clips.emplace("no_delta", no_delta);
        auto rot_only = std::make_shared<world::XAnimV14>();
        rot_only->frames = 2;
        // This clip has a root track with rotation keys only, so it takes a different path to zero
        // than the clip with no root track at all.
        rot_only->delta = world::XAnimPart{};
        rot_only->delta->rot_keys = {{0, {0.0f, 0.0f, 0.0f, 1.0f}}};
        clips.emplace("rot_only", rot_only);
        cache_ = std::make_unique<world::XAnimCache>(std::move(clips));
        source_.kind = GameKind::Cod4;
    }

    std::uint32_t node(std::string_view name) const { return anim::testing::node_named(script_.tree, name); }

    anim::PlayerAnimScript script_;
    std::unique_ptr<world::XAnimCache> cache_;
    fs::testing::MemorySource source_;
};

constexpr std::int32_t GUN_ANIM = 1, STILL_ANIM = 2, BROKEN_ANIM = 3, WALK_ANIM = 4;

TEST_F(GunnerPlaceTest, GroupsComeLastChildFirstAndLastAnimFirst) {
    const auto groups = gunner_place_cod4(script_, *cache_, source_, GUN_ANIM);
    ASSERT_TRUE(groups);
    const std::vector<GunnerGroupCod4> expected = {
        {{6.0f, -6.0f, 3.0f}, {5.0f, -5.0f, 2.5f}},  // g_c: c2, c1
        {{4.0f, -4.0f, 2.0f}, {3.0f, -3.0f, 1.5f}},  // g_b: b2, b1
        {{2.0f, -2.0f, 1.0f}, {1.0f, -1.0f, 0.5f}},  // g_a: a2, a1
    };
    EXPECT_EQ(*groups, expected);
}

TEST_F(GunnerPlaceTest, BitsAboveTheAnimNumberAreIgnored) {
    const auto plain = gunner_place_cod4(script_, *cache_, source_, GUN_ANIM);
    ASSERT_TRUE(plain);
    // The last value is negative as a signed number, yet its low nine bits are still 1.
    for (const std::int32_t legs : {GUN_ANIM | 0x200, GUN_ANIM | 0x7FFFFE00, static_cast<std::int32_t>(0xFFFFFE01u)}) {
        SCOPED_TRACE(legs);
        const auto flagged = gunner_place_cod4(script_, *cache_, source_, legs);
        ASSERT_TRUE(flagged);
        EXPECT_EQ(*flagged, *plain);
    }
}

TEST_F(GunnerPlaceTest, AnimsWithoutRootTranslationGiveZero) {
    const auto groups = gunner_place_cod4(script_, *cache_, source_, STILL_ANIM);
    ASSERT_TRUE(groups);
    const std::vector<GunnerGroupCod4> expected = {{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    EXPECT_EQ(*groups, expected);
}

TEST_F(GunnerPlaceTest, NoResult) {
    struct Case {
        const char* what;
        std::int32_t legs;
    };
    // The numbering holds five entries, so 5 is the first number past its end, and 0x1FF is the
    // largest that the mask lets through.
    const Case cases[] = {
        {"an anim below does not load", BROKEN_ANIM},
        {"the node is no turret anim", WALK_ANIM},
        {"the number is past the numbering", 5},
        {"the highest number", 0x1FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(gunner_place_cod4(script_, *cache_, source_, c.legs));
    }
}

TEST_F(GunnerPlaceTest, ANumberedNodePastTheTreeIsAnInternalError) {
    // The new entry makes 5 a valid number, so the size check passes and the failure comes from
    // looking up node 9999 in the tree.
    script_.numbering.order.push_back(9999);
    EXPECT_THROW(gunner_place_cod4(script_, *cache_, source_, 5), InternalError);
}

}  // namespace
}  // namespace brov::game::cod4
