/*
 * Checks key texts, rig building, tag lookup and failure reports against a ModelSource that counts
 * loads by name. The fixture gives each test its own source and cache, so counts start afresh and
 * no result carries over from another test.
 */
#include "game/hitrig.h"

#include <gtest/gtest.h>

#include "game/link_testing.h"
#include "testing/log_capture.h"

namespace brov::game {
namespace {

using testing::ModelSource;

// An attachment without a tag adds no "@", and variant 0 adds no "#".
TEST(HitRigs, KeyTextsNameTheModelItsAttachmentsAndTheVariant) {
    HitRigKey key{"m", {{"a", std::string("t")}, {"b", std::nullopt}}, 0};
    EXPECT_EQ(hit_rig_key_text(key), "m;a@t;b");
    key.variant = 3;
    EXPECT_EQ(hit_rig_key_text(key), "m;a@t;b#3");
}

// Only "body" and "gun" are supplied here; a test that asks for another name without adding it
// exercises a failed load.
struct RigFixture : ::testing::Test {
    RigFixture() {
        source.add("body", {{"tag_origin"}, {"J_Spine", 0, {0, 0, 10}}, {"tag_weapon_right", 1, {4, 0, 0}}});
        source.add("gun", {{"tag_gunroot"}, {"tag_flash", 0, {20, 0, 0}}});
    }
    ModelSource source;
    HitRigCache cache;
};

TEST_F(RigFixture, AttachedModelsHangAtTheirTagsAndAnAttachedRootResolvesToThatTag) {
    // "missing" is never added, so this also shows that a failed attachment does not stop the rig
    // from being built.
    const HitRigKey key{"body", {{"gun", std::string("tag_weapon_right")}, {"missing", std::nullopt}}, 0};
    const std::shared_ptr<const HitRig> rig = build_hit_rig(cache, source, key);
    ASSERT_NE(rig, nullptr);
    // The same pointer and a load count still at 1 show that the second request came from the
    // cache.
    EXPECT_EQ(build_hit_rig(cache, source, key), rig);
    EXPECT_EQ(source.loads["body"], 1);
    const std::optional<std::size_t> spine = rig_find_tag(cache, source, key, *rig, "j_spine");
    ASSERT_TRUE(spine);
    EXPECT_EQ(rig->skeleton.bones[*spine].name, "J_Spine");
    // The gun's first bone answers as the body bone it hangs on, whatever the case of the request.
    const std::optional<std::size_t> root = rig_find_tag(cache, source, key, *rig, "TAG_GUNROOT");
    ASSERT_TRUE(root);
    EXPECT_EQ(rig->skeleton.bones[*root].name, "tag_weapon_right");
    // The gun's other bone is still found under its own name.
    EXPECT_TRUE(rig_find_tag(cache, source, key, *rig, "tag_flash"));
    EXPECT_FALSE(rig_find_tag(cache, source, key, *rig, "tag_nothing"));
    EXPECT_EQ(rig_rest_pose(*rig).local.size(), rig->skeleton.bones.size());
}

// The two byte pairs are the upper and lower case of one accented letter in UTF-8. They differ in
// the bytes 0x89 and 0xa9, which must not fold, while the ASCII "tag_" does.
TEST_F(RigFixture, NamesFoldAsciiCaseOnly) {
    source.add("accent", {{"tag_\xc3\x89"}});
    const HitRigKey key{"accent", {}, 0};
    const std::shared_ptr<const HitRig> rig = build_hit_rig(cache, source, key);
    ASSERT_NE(rig, nullptr);
    EXPECT_TRUE(rig_find_tag(cache, source, key, *rig, "TAG_\xc3\x89"));
    EXPECT_FALSE(rig_find_tag(cache, source, key, *rig, "tag_\xc3\xa9"));
}

TEST_F(RigFixture, AMissingBodyModelIsReportedOnceAndRemembered) {
    brov::testing::LogCapture log("hitrig_body.log", "warn");
    const HitRigKey key{"m", {}, 0};
    EXPECT_EQ(build_hit_rig(cache, source, key), nullptr);
    EXPECT_EQ(build_hit_rig(cache, source, key), nullptr);
    const std::string text = log.text();
    const std::string line = "hit rig 'm': the body model would not load, hits read no location";
    ASSERT_NE(text.find(line), std::string::npos);
    // Searching from one past the first match finds nothing, so the warning was logged exactly
    // once over both calls.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
    EXPECT_EQ(source.loads["m"], 1);
}

TEST_F(RigFixture, AClipThatDoesNotLoadIsReportedOnceWithItsWholeChain) {
    brov::testing::LogCapture log("hitrig_clip.log", "warn");
    EXPECT_EQ(hit_rig_clip(cache, source, "pb_stand"), nullptr);
    EXPECT_EQ(hit_rig_clip(cache, source, "pb_stand"), nullptr);
    const std::string text = log.text();
    const std::string line = "hit rig clip 'pb_stand': loading xanim/pb_stand: clip file damaged";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
    // The second request must not reach the source again.
    EXPECT_EQ(source.loads["pb_stand"], 1);
}

}  // namespace
}  // namespace brov::game
