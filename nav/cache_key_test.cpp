/*
 * Pins the byte layout of a cache key, the hash over it and the file path built from the two. Most
 * tests pass directory, map and build identity to the `_in` variant as arguments, so they don't
 * depend on process state and can compare results as plain values. The last test goes through the
 * process-wide directory and has to clear it again when it ends. Where two paths must differ, the
 * inputs usually share the readable part of the name, so the difference has to come from the hash.
 */
#include "nav/cache_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/file_hash.h"
#include "world/collision/scene_testing.h"

namespace brov::nav {
namespace {

// Only joined into paths and compared; no test here creates it.
const std::filesystem::path CACHE_KEY_TEST_DIR = "/cache";

// Leaves `hook_identity` at its default, which the test on empty identities relies on as its
// absent case.
NavJobInput cache_key_test_input(std::string name) {
    NavJobInput input;
    input.name = std::move(name);
    input.move_flavour = 1;
    input.sizes = {3, 0, 1, 2};
    input.seed_points = {{1, 2, 3}};
    input.entity_flags = {1, 0};
    input.world_words = {0};
    return input;
}

// `value()` throws when there is no path, so callers must pass a map identity other than 0.
std::filesystem::path cache_key_test_path(const NavJobInput& input, std::uint64_t build = 7, std::uint64_t map = 9) {
    return nav_cache_key_and_path_in(input, map, CACHE_KEY_TEST_DIR, build).value().path;
}

TEST(FilterNavFileName, KeepsAsciiLettersAndDigitsAndCutsAfterTheLimit) {
    struct Case {
        std::string label;
        std::string stem;
    };
    // In the third case é, -, €, ! and the emoji take 2, 1, 3, 1 and 4 bytes but count as five
    // characters, so five '_' come out. In the broken case the lone 0xC3 becomes one '_' and the z
    // after it is kept. With 47 x's the first é is character 48 and the second is cut.
    const Case cases[] = {
        {"mp_Harbor2", "mp_Harbor2"},
        {"map (falls 128 300)", "map__falls_128_300_"},
        // One '_' per character, whatever its length in bytes.
        {"caf\xC3\xA9-\xE2\x82\xAC!\xF0\x9F\x98\x80z", "caf_____z"},
        // A broken sequence ends at the break.
        {"a\xC3z", "a_z"},
        {std::string(60, 'x'), std::string(48, 'x')},
        {std::string(47, 'x') + "\xC3\xA9\xC3\xA9", std::string(47, 'x') + "_"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(filter_nav_file_name(c.label), c.stem) << c.label;
    EXPECT_EQ(filter_nav_file_name("abcdef", 3), "abc");
}

// Written out by hand rather than with the writer's helpers, so a change of field order or width
// shows up here.
TEST(NavCacheKey, TheKeyBytesFollowTheInputInOrder) {
    NavJobInput input;
    input.name = "ab";
    input.move_flavour = 2;
    input.hook_identity = "h";
    input.sizes = {1, 2, 3, 4};
    input.bound_points = {{1.0f, 0, 0}};
    input.entity_flags = {1};
    input.world_words = {0xA1B2C3D4u};
    const std::vector<std::uint8_t> key = nav_cache_key_bytes(input, 0x0102030405060708ull, 0x1112131415161718ull);
    // Key version 1 in four bytes, build and map identity in eight each, the name's length and
    // bytes, the move flavour widened to four bytes, then two 32-bit ones ahead of the hook
    // identity 'h'.
    std::vector<std::uint8_t> expected = {1, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13,
                                          0x12, 0x11, 2, 0, 0, 0, 'a', 'b', 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'h'};
    // Sizes take eight bytes each, unlike the 32-bit counts and flags around them.
    for (std::uint8_t size = 1; size <= 4; ++size) {
        expected.insert(expected.end(), {size, 0, 0, 0, 0, 0, 0, 0});
    }
    // An empty list still writes its zero count, so points cannot pass from one list to the next
    // without changing the key.
    expected.insert(expected.end(), {0, 0, 0, 0});                                            // list 1
    // One point: 1.0f has the bits 0x3F800000, stored low byte first as 00 00 80 3F.
    expected.insert(expected.end(), {1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0});  // list 2
    expected.insert(expected.end(), {0, 0, 0, 0});                                            // list 3
    expected.insert(expected.end(), {1, 0, 0, 0, 1, 0, 0, 0});
    expected.insert(expected.end(), {1, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1});
    EXPECT_EQ(key, expected);
    // With no bytes to mix in, FNV-1a returns its offset basis unchanged.
    EXPECT_EQ(nav_cache_key_hash({}), 0xcbf29ce484222325ull);
    EXPECT_EQ(nav_cache_key_hash(std::vector<std::uint8_t>{'a'}), 0xaf63dc4c8601ec8cull);
}

TEST(NavCacheKey, TheSameInputGivesTheSameKeyAndPath) {
    const world::CollisionWorld world = world::door_room();
    // The labels differ only in case; the key and the name "mp_a" below show that the case is
    // folded before the path is built.
    const NavJobInput a = build_nav_job_input("mp_A", world, {}, 0);
    const NavJobInput b = build_nav_job_input("MP_a", world, {}, 0);
    const auto first = nav_cache_key_and_path_in(a, 9, CACHE_KEY_TEST_DIR, 7);
    const auto second = nav_cache_key_and_path_in(b, 9, CACHE_KEY_TEST_DIR, 7);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->key, second->key);
    EXPECT_EQ(first->path, second->path);
    // Needs 26 bytes: "mp_a-", 16 hash digits, ".nav" and the final zero. The digits are
    // zero-padded, so a small hash keeps the same width.
    char name[64];
    std::snprintf(name, sizeof name, "mp_a-%016llx.nav",
                  static_cast<unsigned long long>(nav_cache_key_hash(first->key)));
    EXPECT_EQ(first->path, CACHE_KEY_TEST_DIR / name);
}

TEST(NavCacheKey, OpeningADoorChangesTheFileName) {
    const world::CollisionWorld shut = world::door_room();
    world::CollisionWorld open = world::door_room();
    world::ModelPlacement placement;
    placement.origin = {0, 0, 64};
    open.moved_submodels.update(open.has_moved_submodels, [&](auto& items) { items.push_back({1, placement}); });
    // Both inputs carry the label "door", so only the moved submodel can tell the keys apart.
    const NavJobInput shut_input = build_nav_job_input("door", shut, {}, 0);
    const NavJobInput open_input = build_nav_job_input("door", open, {}, 0);
    EXPECT_NE(nav_cache_key_bytes(shut_input, 7, 9), nav_cache_key_bytes(open_input, 7, 9));
    EXPECT_NE(cache_key_test_path(shut_input), cache_key_test_path(open_input));
}

TEST(NavCacheKey, ABuildIdentityChangesTheHashForEveryMap) {
    for (const char* map : {"mp_a", "mp_b", "x"}) {
        const NavJobInput input = cache_key_test_input(map);
        EXPECT_NE(cache_key_test_path(input, 7), cache_key_test_path(input, 8)) << map;
        EXPECT_NE(cache_key_test_path(input, 7, 9), cache_key_test_path(input, 7, 10)) << map;
    }
}

TEST(NavCacheKey, NamesThatShareAStemStillGetTheirOwnPaths) {
    // Both labels filter to "map_a", leaving the hash as the only difference.
    const NavJobInput blank = cache_key_test_input("map a");
    const NavJobInput bracket = cache_key_test_input("map(a");
    EXPECT_EQ(filter_nav_file_name(blank.name), filter_nav_file_name(bracket.name));
    EXPECT_NE(cache_key_test_path(blank), cache_key_test_path(bracket));

    // 40 a's and "-suffix-" make exactly 48 characters, so the cut falls just before "one" and
    // "two" and the stems are equal.
    const std::string long_name(40, 'a');
    const NavJobInput one = cache_key_test_input(long_name + "-suffix-one");
    const NavJobInput two = cache_key_test_input(long_name + "-suffix-two");
    const std::string stem = filter_nav_file_name(one.name);
    EXPECT_EQ(stem.size(), 48u);
    EXPECT_EQ(cache_key_test_path(one).filename().string().substr(0, 49), stem + "-");
    EXPECT_NE(cache_key_test_path(one), cache_key_test_path(two));
    // The key holds the whole name.
    const std::vector<std::uint8_t> key = nav_cache_key_bytes(one, 7, 9);
    EXPECT_NE(std::search(key.begin(), key.end(), one.name.begin(), one.name.end()), key.end());
}

TEST(NavCacheKey, AnEmptyHookIdentityIsNotAnAbsentOne) {
    NavJobInput absent = cache_key_test_input("m");
    NavJobInput empty = absent;
    empty.hook_identity = "";
    EXPECT_NE(nav_cache_key_bytes(absent, 7, 9), nav_cache_key_bytes(empty, 7, 9));
    EXPECT_NE(cache_key_test_path(absent), cache_key_test_path(empty));
}

TEST(NavCacheKey, NoPathWithoutADirectoryAMapIdentityOrABuildIdentity) {
    const NavJobInput input = cache_key_test_input("m");
    // A map identity of 0 counts as having none.
    EXPECT_EQ(nav_cache_key_and_path_in(input, 0, CACHE_KEY_TEST_DIR, 7), std::nullopt);
    EXPECT_EQ(nav_cache_key_and_path_in(input, 9, std::nullopt, 7), std::nullopt);
    EXPECT_EQ(nav_cache_key_and_path_in(input, 9, CACHE_KEY_TEST_DIR, std::nullopt), std::nullopt);

    // Cleared first, so the result doesn't hang on what ran earlier in the process.
    set_nav_cache_dir(std::nullopt);
    EXPECT_EQ(nav_cache_key_and_path(input, 9), std::nullopt);
    set_nav_cache_dir(CACHE_KEY_TEST_DIR);
    EXPECT_EQ(nav_cache_key_and_path(input, 0), std::nullopt);
    // The process setting and the running program's own hash.
    const auto live = nav_cache_key_and_path(input, 9);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->key, nav_cache_key_bytes(input, platform::program_file_hash().value(), 9));
    EXPECT_EQ(live->path.parent_path(), CACHE_KEY_TEST_DIR);
    // Other tests in this process must not inherit the directory.
    set_nav_cache_dir(std::nullopt);
}

}  // namespace
}  // namespace brov::nav
