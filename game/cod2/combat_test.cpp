/*
 * Checks how hit-location damage text becomes a table, how backslash-separated pieces are split,
 * and how the hit pose loader and the per-client pose slots behave. Expected tables start from
 * full_loc_damage_table() and change at the locations a case names, so a stray write elsewhere
 * fails too. The loader tests serve files from an in-memory source and look for warnings in a
 * captured log.
 */
#include "game/cod2/combat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/internal_error.h"
#include "fs/asset_source_testing.h"
#include "testing/log_capture.h"

namespace brov::game::cod2 {
namespace {

using combat::HitLocation;

// The enum value is the array index, so the table has to be laid out in HitLocation order.
float at(const LocDamageTable& table, HitLocation location) { return table[static_cast<std::size_t>(location)]; }

TEST(Cod2LocDamageTable, TextsGiveTheirMultipliers) {
    struct Case {
        std::string_view text;
        std::vector<std::pair<HitLocation, float>> set;
    };
    // Names match in any case and a later pair replaces an earlier one, so HEAD 2 then head 3
    // gives 3. A value that is no number, an unknown name or a last name without a value changes
    // nothing. Spaces around a name or value are dropped.
    const Case cases[] = {
        {"LOCDMGTABLE\\head\\1.5\\helmet\\1.2", {{HitLocation::Head, 1.5f}, {HitLocation::Helmet, 1.2f}}},
        {"LOCDMGTABLE\\HEAD\\2\\head\\3", {{HitLocation::Head, 3.0f}}},
        {"LOCDMGTABLE\\none\\abc", {}},
        {"LOCDMGTABLE\\neck\\2\\gun", {{HitLocation::Neck, 2.0f}}},
        {"LOCDMGTABLE\\ torso_upper \\ 0.5 ", {{HitLocation::TorsoUpper, 0.5f}}},
        {"LOCDMGTABLE\\none\\\\head\\2", {{HitLocation::Head, 2.0f}}},
        {"LOCDMGTABLE\\\\\\gun\\0.25\\left_foot\\+1e1", {{HitLocation::Gun, 0.25f}, {HitLocation::LeftFoot, 10.0f}}},
        {"LOCDMGTABLE\\neck\\2x\\nowhere\\5", {}},
        {"LOCDMGTABLE", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<LocDamageTable> table = parse_loc_damage_table(c.text);
        // Stops here on failure, because the table is dereferenced below.
        ASSERT_TRUE(table.has_value());
        LocDamageTable expected = full_loc_damage_table();
        for (const auto& [location, value] : c.set) expected[static_cast<std::size_t>(location)] = value;
        EXPECT_EQ(*table, expected);
    }
}

// NaN is unequal to itself, so comparing whole tables could not check this; the two entries are
// tested by kind instead.
TEST(Cod2LocDamageTable, InfinityAndNanReadAsNumbers) {
    const std::optional<LocDamageTable> table = parse_loc_damage_table("LOCDMGTABLE\\head\\inf\\neck\\nan");
    ASSERT_TRUE(table.has_value());
    EXPECT_TRUE(std::isinf(at(*table, HitLocation::Head)));
    EXPECT_TRUE(std::isnan(at(*table, HitLocation::Neck)));
}

TEST(Cod2LocDamageTable, AWrongHeaderIsNoTable) {
    // Cut short, wrong case, one wrong letter and empty: unlike the location names, the header
    // must match in case.
    for (std::string_view text : {"LOCDMGTABL", "locdmgtable\\head\\2", "LOCDMGTABLX\\head\\2", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_loc_damage_table(text), std::nullopt);
    }
}

TEST(Cod2LocDamageTable, PiecesAfterTheFirstCountEvenWhenEmpty) {
    BackslashFields fields("\\\\a\\\\b\\");
    std::vector<std::string> pieces;
    while (auto piece = fields.split_backslash_fields()) pieces.emplace_back(*piece);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "b", ""}));
    // The loop already used up one end result; a further call must give the same.
    EXPECT_EQ(fields.split_backslash_fields(), std::nullopt);
}

TEST(Cod2HitPoses, WithoutFilesTheTableIsFullAndNothingIsSaid) {
    brov::testing::LogCapture log("cod2_hit_poses_none.log");
    const Cod2HitPoseSet set = cod2_load_hit_pose_anims(nullptr, nullptr);
    EXPECT_EQ(set.damage, full_loc_damage_table());
    EXPECT_FALSE(set.hit_anims.has_value());
    EXPECT_EQ(set.anim_types, nullptr);
    EXPECT_EQ(log.text().find("WARN"), std::string::npos);
}

TEST(Cod2HitPoses, ATableIsReadButMissingAnimsWarnAndTheSlotIsPutBack) {
    brov::testing::LogCapture log("cod2_hit_poses_warn.log");
    auto previous = std::make_shared<const fs::testing::MemorySource>();
    auto files = std::make_shared<fs::testing::MemorySource>();
    files->put("info/mp_lochit_dmgtable", "LOCDMGTABLE\\head\\4\xff");
    const auto saved = fs::set_thread_asset_source(previous);
    const Cod2HitPoseSet set = cod2_load_hit_pose_anims(files, files.get());
    EXPECT_EQ(at(set.damage, HitLocation::Head), 1.0f) << "4 followed by U+FFFD is no number";
    EXPECT_FALSE(set.hit_anims.has_value());
    // Taken before the restore below, so this sees what the loader left behind and not the source
    // saved at the start.
    EXPECT_EQ(fs::take_thread_asset_source(), previous);
    fs::restore_thread_asset_source(saved);
    const std::string text = log.text();
    EXPECT_NE(text.find("brov_server::game::cod2_combat] cod2: no player anims for the hit poses: "), std::string::npos)
        << text;
    EXPECT_NE(text.find("brov_server::game::cod2] cod2: no player anim script: "), std::string::npos) << text;
}

TEST(Cod2HitPoses, TheTableIsReadThroughTheCache) {
    fs::testing::MemorySource files;
    files.put("info/mp_lochit_dmgtable", "LOCDMGTABLE\\gun\\0.5");
    EXPECT_EQ(at(load_lochit_and_hit_anims_cod2(&files).damage, HitLocation::Gun), 0.5f);
    // With the source emptied, the second load can get 0.5 only from what the first one kept.
    files.files.clear();
    EXPECT_EQ(at(load_lochit_and_hit_anims_cod2(&files).damage, HitLocation::Gun), 0.5f);
}

TEST(Cod2HitPoses, SixtyFourDefaultStatesAndAResetReleasesTheRig) {
    std::vector<Cod2HitPoseState> poses;
    fill_client_poses(poses, COD2_POSE_SLOTS, Cod2HitPoseState{});
    ASSERT_EQ(poses.size(), 64u);
    for (const Cod2HitPoseState& pose : poses) {
        EXPECT_EQ(pose.cached_mode, HitBoxCacheCod2::Empty);
        EXPECT_EQ(pose.posable, 0);
        EXPECT_EQ(pose.legs.scale, 1.0f);
        EXPECT_EQ(pose.torso.rate_scale, 1.0f);
    }
    auto boxes = std::make_shared<const int>(1);
    // The slot's copy raises the count to 2; a count of 1 after the reset shows that the slot let
    // go of it.
    poses[5].cached_boxes = boxes;
    poses[5].cached_mode = HitBoxCacheCod2::SomeBones;
    reset_client_pose_cod2(poses, 5);
    EXPECT_EQ(boxes.use_count(), 1);
    EXPECT_EQ(poses[5].cached_mode, HitBoxCacheCod2::Empty);
    // Slots run from 0 to 63, so 64 is the first index past the end.
    EXPECT_THROW(reset_client_pose_cod2(poses, 64), InternalError);
}

}  // namespace
}  // namespace brov::game::cod2
