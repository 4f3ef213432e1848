/*
 * Checks which differences between two jobs make their inputs unequal and which do not. Most tests
 * call build_nav_job_input on a small door-room world with one argument or one piece of thread
 * state changed, then compare either whole inputs or single fields. Fall heights and the movement
 * hook are not arguments: they are put in force by scoped objects that must be alive when the
 * input is built. The last three tests go one level lower and check the words that
 * world_state_words gives for moving parts, because a shifted door has to lead to another input.
 */
#include "nav/job_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <memory>

#include "nav/probe_testing.h"
#include "world/collision/scene_testing.h"

namespace brov::nav {
namespace {

// Expected words are written as bit patterns because the word list holds floats as raw 32-bit
// values, not as rounded numbers.
std::uint32_t job_input_test_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The second no-go volume is deliberately empty: it still counts, so the recorded number of
// volumes is 2. The single fill region becomes two points in the input.
LevelNavSource job_input_test_source() {
    LevelNavSource source;
    source.seed_points = {{1, 2, 3}};
    source.bound_points = {{4, 5, 6}};
    source.fill_regions = {{{0, 0, 0}, {8, 8, 8}}};
    source.no_go_volumes = {{{0, 0, 1, 4}}, {}};
    return source;
}

TEST(NavJobInput, LabelsDifferingOnlyInAsciiCaseGiveTheSameInput) {
    const world::CollisionWorld snapshot = world::door_room();
    const LevelNavSource source = job_input_test_source();
    const NavJobInput a = build_nav_job_input("MP_Harbor", snapshot, source, 1);
    const NavJobInput b = build_nav_job_input("mp_hARBOR", snapshot, source, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.name, "mp_harbor");
    // Bytes past ASCII are not letters and stay as they are.
    EXPECT_EQ(build_nav_job_input("\xC3\x89T\xC3\x89", snapshot, source, 1).name, "\xC3\x89t\xC3\x89");
    // Label, world and lists match the earlier inputs after lower-casing, so the flavour, 2
    // against 1, is what separates them.
    EXPECT_FALSE(build_nav_job_input("mp_harbor", snapshot, source, 2) == a);
}

TEST(NavJobInput, TheLabelCarriesTheFallsOnlyWhenTheyAreNotTheDefaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* label;
        FallHeights falls;
        NavLabelOptions options;
        const char* name;
    };
    // One height off its default is enough to print both: {256, 481} gives "(falls 256 481)".
    // Whole heights print without a decimal point, 256.5 keeps its fraction, and NaN equals no
    // default, so it gets the suffix too. When several suffixes apply, their order is falls,
    // mantles, lip.
    const Case cases[] = {
        {"Map", {256.0f, 480.0f}, {}, "map"},
        {"Map", {256.0f, 481.0f}, {}, "map (falls 256 481)"},
        {"MiXed_Case", {128.0f, 300.0f}, {}, "mixed_case (falls 128 300)"},
        {"Map", {256.5f, 480.0f}, {}, "map (falls 256.5 480)"},
        {"Map", {nan, 480.0f}, {}, "map (falls NaN 480)"},
        {"Map", {256.0f, 480.0f}, {true, true}, "map (mantles)"},
        {"cod4 Mp_X", {128.0f, 300.0f}, {true, false}, "cod4 mp_x (falls 128 300) (mantles) (no lip)"},
        {"Map", {256.0f, 480.0f}, {false, false}, "map (no lip)"},
    };
    const world::CollisionWorld snapshot = world::door_room();
    for (const Case& c : cases) {
        // The label takes the heights of the calling thread, so they must be in force before the
        // input is built on the next line.
        const ScopedFallHeights falls(c.falls);
        EXPECT_EQ(build_nav_job_input(c.label, snapshot, {}, 0, c.options).name, c.name) << c.name;
    }
}

TEST(NavJobInput, RecordsTheSourceListsTheSizesAndTheHook) {
    const world::CollisionWorld snapshot = world::door_room();
    const LevelNavSource source = job_input_test_source();
    // Built before any hook is installed, so that it can serve as the input without an identity.
    const NavJobInput plain = build_nav_job_input("m", snapshot, source, 0);
    EXPECT_EQ(plain.hook_identity, std::nullopt);
    EXPECT_EQ(plain.sizes, (std::array<std::uint64_t, 4>{snapshot.brushes.size(), snapshot.terrain.partitions.size(),
                                                         snapshot.patches.size(), 2}));
    EXPECT_EQ(plain.seed_points, source.seed_points);
    EXPECT_EQ(plain.bound_points, source.bound_points);
    EXPECT_EQ(plain.fill_points, (std::vector<math::Vec3>{{0, 0, 0}, {8, 8, 8}}));

    // The hook stays in force until the end of the test, which is why the plain input has to be
    // built above this line.
    const ScopedMoveHook hook(std::make_shared<testing::RecordingMoveHook>(testing::ProbeScript{}, ""));
    const NavJobInput hooked = build_nav_job_input("m", snapshot, source, 0);
    // An empty identity is still an identity.
    EXPECT_EQ(hooked.hook_identity, std::optional<std::string>(""));
    // World, lists, label and flavour are the same for both, so a missing identity and a present
    // one must compare as different.
    EXPECT_FALSE(hooked == plain);
}

// There are four submodels but two flags. Flag 0 stays 1 and flag 1 is cleared, while submodels 2
// and 3 have no flag and count as solid, which gives 1, 0, 1, 1.
TEST(NavJobInput, EntityFlagsAreOneForASetFlagOrANumberPastTheFlagList) {
    world::CollisionWorld snapshot;
    snapshot.submodels.resize(4);
    snapshot.submodel_enabled = world::AtomicBytes(2, 1);
    snapshot.set_submodel_enabled(1, 0);
    EXPECT_EQ(build_nav_job_input("m", snapshot, {}, 0).entity_flags, (std::vector<std::uint8_t>{1, 0, 1, 1}));
}

TEST(NavJobInput, FloatsCompareByTheirBits) {
    const world::CollisionWorld snapshot = world::door_room();
    LevelNavSource nan_source;
    nan_source.seed_points = {{std::numeric_limits<float>::quiet_NaN(), 0, 0}};
    // With ordinary float comparison NaN differs from itself, so two jobs with this seed point
    // could never share a graph.
    EXPECT_EQ(build_nav_job_input("m", snapshot, nan_source, 0), build_nav_job_input("m", snapshot, nan_source, 0));
    LevelNavSource zero;
    zero.seed_points = {{0.0f, 0, 0}};
    LevelNavSource negative_zero;
    negative_zero.seed_points = {{-0.0f, 0, 0}};
    // Ordinary comparison would call these equal. Their bits differ in the sign, 0x00000000
    // against 0x80000000.
    EXPECT_FALSE(build_nav_job_input("m", snapshot, zero, 0) == build_nav_job_input("m", snapshot, negative_zero, 0));
}

TEST(NavJobInput, TheMemoKeyNamesTheMapAndDropsTheBoxesAndTheFlags) {
    const world::CollisionWorld snapshot = world::door_room();
    const NavJobInput input = build_nav_job_input("Mp_A", snapshot, job_input_test_source(), 1);
    // Without flags in the input, the later check that the key has none would prove nothing.
    ASSERT_FALSE(input.entity_flags.empty());
    // The identity starts with a zero byte, so the expected name also checks the padding to 16
    // digits.
    const NavJobInput key = nav_memo_key(input, 0x00ab00000000cd01ull);
    EXPECT_EQ(key.name, "mp_a #00ab00000000cd01");
    EXPECT_TRUE(key.fill_points.empty());
    EXPECT_TRUE(key.entity_flags.empty());
    // Putting back the three fields the key changes must restore the whole input. A change to any
    // other field, such as the seed points or the world words, shows up in this comparison.
    NavJobInput rest = key;
    rest.name = input.name;
    rest.fill_points = input.fill_points;
    rest.entity_flags = input.entity_flags;
    EXPECT_EQ(rest, input);
}

// With nothing moved, placed or added the list is one word long, and that word follows the
// collision variant.
TEST(WorldStateWords, AWorldWithEveryBrushModelInPlaceIsItsMovementFlagWord) {
    world::CollisionWorld shut = world::door_room();
    EXPECT_EQ(world_state_words(shut), (std::vector<std::uint32_t>{shut.variant()}));
    shut.set_collision_variant(1);
    EXPECT_EQ(world_state_words(shut), (std::vector<std::uint32_t>{1}));
}

TEST(WorldStateWords, MovedSubmodelsThenPlacedCopiesThenEntityModels) {
    world::CollisionWorld w;
    world::ModelPlacement placement;
    placement.origin = {1, 2, 3};
    placement.axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    world::PlacedCopy plain_copy;
    plain_copy.entity_num = 7;
    plain_copy.contents = 9;
    plain_copy.origin = {4, 5, 6};
    plain_copy.axis.fill(2.0f);
    world::PlacedCopy rotated_copy = plain_copy;
    // The two copies differ in this flag alone. An unrotated copy gives 6 words and leaves its
    // axis out; a rotated one adds its nine axis floats, 15 words in all.
    rotated_copy.rotated = 1;
    world::EntityModel model;
    // Numbers wider than 32 bits keep their low half: 0x100000003 is written as 3, and the
    // submodel number 0x100000002 below as 2.
    model.model = 0x100000003ull;
    model.entity_num = 11;
    model.contents = 12;
    model.placement = placement;
    w.moved_submodels.update(w.has_moved_submodels, [&](auto& items) { items.push_back({0x100000002ull, placement}); });
    w.placed_copies.update(w.has_placed_copies, [&](auto& items) {
        items.push_back(plain_copy);
        items.push_back(rotated_copy);
    });
    w.entity_models.update(w.has_entity_models, [&](auto& items) { items.push_back(model); });

    const std::uint32_t one = job_input_test_bits(1.0f);
    const std::uint32_t zero = job_input_test_bits(0.0f);
    // A placement takes 12 words: three for the origin, then the nine axis values, here an
    // identity matrix.
    const std::vector<std::uint32_t> placement_words = {job_input_test_bits(1.0f), job_input_test_bits(2.0f),
                                                        job_input_test_bits(3.0f), one, zero, zero, zero, one, zero,
                                                        zero, zero, one};
    // The leading 0 is the movement flag word and the 2 is the moved submodel's number. In all, 1
    // + 13 + 6 + 15 + 16 gives 51 words.
    std::vector<std::uint32_t> expected = {0, 2};
    expected.insert(expected.end(), placement_words.begin(), placement_words.end());
    const std::vector<std::uint32_t> copy_words = {0xFFFFFFFFu, 7, 9, job_input_test_bits(4.0f),
                                                   job_input_test_bits(5.0f), job_input_test_bits(6.0f)};
    expected.insert(expected.end(), copy_words.begin(), copy_words.end());
    expected.insert(expected.end(), copy_words.begin(), copy_words.end());
    expected.insert(expected.end(), 9, job_input_test_bits(2.0f));
    expected.insert(expected.end(), {0xFFFFFFFEu, 3, 11, 12});
    expected.insert(expected.end(), placement_words.begin(), placement_words.end());
    EXPECT_EQ(world_state_words(w), expected);
}

TEST(WorldStateWords, OpeningTheDoorChangesTheWordsAndTheInput) {
    const world::CollisionWorld shut = world::door_room();
    world::CollisionWorld open = world::door_room();
    // The move below names submodel 1, which exists only if the room has at least two.
    ASSERT_GT(open.submodels.size(), 1u);
    world::ModelPlacement placement;
    placement.origin = {0, 0, 64};
    placement.axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    open.moved_submodels.update(open.has_moved_submodels, [&](auto& items) { items.push_back({1, placement}); });
    EXPECT_NE(world_state_words(open), world_state_words(shut));
    EXPECT_FALSE(build_nav_job_input("m", open, {}, 0) == build_nav_job_input("m", shut, {}, 0));
}

}  // namespace
}  // namespace brov::nav
