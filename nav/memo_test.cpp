/*
 * Checks the memo from whole builds down to single helpers, mostly against one shared floor room.
 * A small build double takes the place of a graph build; its result comes out the same with or
 * without an old table, so the logged counts of calls reused, run and kept are what show whether
 * the table was used. Other tests plant entries in a KeptMemo or a NavMemo by hand to force a hit,
 * a wrong answer kind or a full table. The rest pin the stored box form, key words, shard numbers
 * and identity comparison, with NaN, infinity and negative zero as the edge cases.
 */
#include "nav/memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "base/internal_error.h"
#include "testing/log_capture.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace brov::nav {
namespace {

const float memo_inf = std::numeric_limits<float>::infinity();
const float memo_nan = std::numeric_limits<float>::quiet_NaN();

// Built on the first call and shared by the later ones, so tests must leave it as it is; a change
// to the room would shift the probe boxes that several tests spell out as numbers.
const world::CollisionWorld& memo_floor_world() {
    static const world::CollisionWorld w = world::build_collision_world(tools::nav_room_floor().record, {});
    return w;
}

// A build double: flag probes at nine points across the floor, three of
// them asked twice, 12 memoised calls in all.
int memo_build_double(const world::CollisionWorld& world) {
    int drops = 0;
    for (int n = 0; n < 12; ++n) {
        // Calls 9, 10 and 11 go back to i = 0, 1 and 2, so x = -400, -300 and -200 are the points
        // asked twice; i = 8 gives the far end, x = 400.
        const int i = n < 9 ? n : n - 9;
        drops += memo_flag_probe(world, {static_cast<float>(i * 100 - 400), 0.0f, 1.0f}) ? 1 : 0;
    }
    return drops;
}

// The size is fixed at 0 MB because the figure is in whole MiB: nine entries of 72 bytes are 648
// bytes. The helper suits tables of up to 14,563 entries.
std::string memo_stats_line(std::uint64_t reused, std::uint64_t run, std::uint64_t kept) {
    return "nav memo: " + std::to_string(reused) + " calls reused, " + std::to_string(run) + " run, " +
           std::to_string(kept) + " kept in 0 MB";
}

// All 12 calls are expected to run although three repeat a key: an answer made during a build is
// not reused within it. The repeats fall away when the list is sorted, which leaves 9 entries.
TEST(NavMemoBuild, AFirstBuildRunsEveryCallAndKeepsTheDistinctKeys) {
    const brov::testing::LogCapture log("nav_memo_first.log");
    const world::CollisionWorld& world = memo_floor_world();
    // The build returns the version byte it sees while running, which is how the test learns that
    // the variant 2 was set on the thread during the build.
    const auto built =
        log_nav_memo_stats(nullptr, world, 2, false, [&] { return std::make_pair(memo_build_double(world), thread_game_version()); });
    EXPECT_EQ(built.graph.second, 2);
    EXPECT_EQ(thread_probe_memo(), nullptr);
    ASSERT_NE(built.kept, nullptr);
    EXPECT_EQ(built.kept->entries.size(), 9u);
    EXPECT_TRUE(std::is_sorted(built.kept->entries.begin(), built.kept->entries.end(),
                               [](const MemoEntry& a, const MemoEntry& b) { return a.key < b.key; }));
    EXPECT_EQ(built.kept->move_variant, 2);
    EXPECT_EQ(built.kept->fall_heights, thread_fall_heights());
    const std::string text = log.text();
    EXPECT_NE(text.find(memo_stats_line(0, 12, 9)), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::nav::memo"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO"), std::string::npos) << text;
}

// The table comes from variant 0 under the thread's usual fall heights. A difference in either
// rule must turn the whole table away, giving 0 reused and 12 run, and not just some of its
// entries.
TEST(NavMemoBuild, ARebuildReusesUnderTheSameRulesAndIgnoresTheTableUnderOthers) {
    const world::CollisionWorld& world = memo_floor_world();
    const auto first = log_nav_memo_stats(nullptr, world, 0, false, [&] { return memo_build_double(world); });
    ASSERT_NE(first.kept, nullptr);
    struct Case {
        const char* name;
        std::uint8_t variant;
        FallHeights falls;
        std::uint64_t reused;
    };
    // The NaN case holds because a NaN equals nothing, so fall heights that contain one cannot
    // match those of the kept table.
    const Case cases[] = {
        {"same rules", 0, {}, 12},
        {"another version byte", 1, {}, 0},
        {"another fall minimum", 0, {128.0f, 480.0f}, 0},
        {"a NaN fall maximum", 0, {256.0f, memo_nan}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const brov::testing::LogCapture log("nav_memo_rebuild.log");
        const ScopedFallHeights falls(c.falls);
        const auto again = log_nav_memo_stats(first.kept, world, c.variant, false, [&] { return memo_build_double(world); });
        EXPECT_EQ(again.graph, first.graph);
        EXPECT_NE(log.text().find(memo_stats_line(c.reused, 12 - c.reused, 9)), std::string::npos) << log.text();
        ASSERT_NE(again.kept, nullptr);
        // Nine entries are kept even when all 12 calls were reused: a reused answer goes into the
        // new table as well, so the build after this one can still find it.
        EXPECT_EQ(again.kept->entries.size(), 9u);
    }
}

// Covers the path from a fingerprint difference to a rerun: the solid is in the old fingerprint
// alone, its box counts as changed, and the kept answers whose grown boxes meet it are run again.
TEST(NavMemoBuild, AChangedSolidRerunsOnlyTheAnswersItsBoxReaches) {
    const world::CollisionWorld& world = memo_floor_world();
    const auto first = log_nav_memo_stats(nullptr, world, 0, false, [&] { return memo_build_double(world); });
    ASSERT_NE(first.kept, nullptr);
    // The previous world had one more solid, over the probes at x = -400
    // and -300 (each traces 48 units about its point).
    auto previous = std::make_shared<KeptMemo>(*first.kept);
    // Only the fingerprint is edited, not the room, so the drops stay the same. The solid spans x
    // -420 to -330. The probe at -300 traced from -348, grown to -350, and is reached; the one at
    // -200 traced from -248, grown to -250, and is not.
    previous->world[{world::FingerprintKey::Submodel, 77}] = {{1, 2}, {-420, -10, -50}, {-330, 10, 20}};
    const brov::testing::LogCapture log("nav_memo_changed.log");
    const auto again = log_nav_memo_stats(previous, world, 0, false, [&] { return memo_build_double(world); });
    EXPECT_EQ(again.graph, first.graph);
    // -400 and -300 are asked twice each: 4 run, 8 reused.
    EXPECT_NE(log.text().find(memo_stats_line(8, 4, 9)), std::string::npos) << log.text();
}

// Even with the memo off the version byte must be set, here to 1, since the probes run under the
// movement rules either way. The kept table passed in must go unused.
TEST(NavMemoBuild, TheNoMemoFlagLeavesTheSlotLogsNothingAndKeepsNothing) {
    const world::CollisionWorld& world = memo_floor_world();
    const brov::testing::LogCapture log("nav_memo_none.log");
    const auto first = log_nav_memo_stats(nullptr, world, 0, false, [&] { return memo_build_double(world); });
    const auto none = log_nav_memo_stats(first.kept, world, 1, true, [&] {
        EXPECT_EQ(thread_probe_memo(), nullptr);
        EXPECT_EQ(thread_game_version(), 1);
        return memo_build_double(world);
    });
    EXPECT_EQ(none.kept, nullptr);
    EXPECT_EQ(none.graph, first.graph);
    const std::string text = log.text();
    // The one line break belongs to the statistics line of the first build; a second would mean
    // that the build without a memo had logged too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// The slot must be emptied by a scope guard and not by a statement after the build, which a thrown
// exception would skip. A memo left behind would answer later probes on this thread.
TEST(NavMemoBuild, AFailingBuildEmptiesTheSlot) {
    const world::CollisionWorld& world = memo_floor_world();
    // The lambda names its return type because its body only throws; deduced, it would be void,
    // and log_nav_memo_stats could not hold such a graph in its optional.
    EXPECT_THROW((void)log_nav_memo_stats(nullptr, world, 0, false,
                                          [&]() -> int {
                                              // Seeing the memo here gives the check after the
                                              // throw its meaning: the slot was filled and then
                                              // emptied, not empty all along.
                                              EXPECT_NE(thread_probe_memo(), nullptr);
                                              throw std::runtime_error("build failed");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(thread_probe_memo(), nullptr);
}

DependencyBox memo_box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return DependencyBox::from_traced({{x0, y0, z0}, {x1, y1, z1}});
}

TEST(DependencyBoxes, StoredAsI16AndReadBack) {
    struct Case {
        TracedBox traced;
        std::array<std::int16_t, 6> stored;
        TracedBox read;
    };
    // Rounding goes outward, so the stored box covers the traced one: 0.5 to 9.1 becomes 0 to 10.
    // A single NaN opens all three axes, and a single axis with max below min, such as y from 1 to
    // 0, empties the whole box. Values past the i16 range, such as 40000, clamp to the end value
    // and read back as infinity, which errs towards a rerun.
    const Case cases[] = {
        {{}, {32767, 32767, 32767, -32768, -32768, -32768}, {}},
        {{{0.5f, -0.5f, -3}, {9.1f, 10, -0.2f}}, {0, -1, -3, 10, 10, 0}, {{0, -1, -3}, {10, 10, 0}}},
        {{{1, memo_nan, 1}, {2, 2, 2}}, {-32768, -32768, -32768, 32767, 32767, 32767},
         {{-memo_inf, -memo_inf, -memo_inf}, {memo_inf, memo_inf, memo_inf}}},
        {{{-1e6f, 0, 0}, {40000, 1, 1}}, {-32768, 0, 0, 32767, 1, 1}, {{-memo_inf, 0, 0}, {memo_inf, 1, 1}}},
        {{{1, 1, 1}, {5, 0, 5}}, {32767, 32767, 32767, -32768, -32768, -32768}, {}},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(n);
        const DependencyBox box = DependencyBox::from_traced(cases[n].traced);
        EXPECT_EQ(box.v, cases[n].stored);
        // For an empty box only the stored form is checked; the third column of those cases is not
        // read.
        if (box.empty()) continue;
        EXPECT_EQ(box.read_back(), cases[n].read);
    }
}

// The margin includes its edge: a box ending at x = 100 grows to 102 and meets one that starts at
// 102, but not one that starts at 102.5. All three axes have to overlap, so a box from y = 20,
// grown to 18, misses one that ends at y = 10.
TEST(DependencyBoxes, StaleWhenTheBoxGrownByTwoMeetsAChangedBox) {
    const TracedBox near{{102, 0, 0}, {200, 10, 10}};
    const TracedBox farther{{102.5f, 0, 0}, {200, 10, 10}};
    const TracedBox unbounded{{-memo_inf, -memo_inf, -memo_inf}, {memo_inf, memo_inf, memo_inf}};
    const TracedBox empty{};
    struct Case {
        const char* name;
        DependencyBox box;
        std::vector<TracedBox> changed;
        bool stale;
    };
    // Empty boxes on either side meet nothing, even when the other side is unbounded. A NaN acts
    // differently by side: in a recorded box it was stored as unbounded and meets any non-empty
    // change, while in a changed box it stays a NaN and meets nothing.
    const Case cases[] = {
        {"an empty box whatever changed", DependencyBox::from_traced({}), {unbounded, near}, false},
        {"2 units away", memo_box(0, 0, 0, 100, 5, 5), {near}, true},
        {"2.5 units away", memo_box(0, 0, 0, 100, 5, 5), {farther}, false},
        {"apart on another axis", memo_box(0, 20, 0, 100, 30, 5), {near}, false},
        {"NaN recorded, something changed", memo_box(memo_nan, 0, 0, 1, 1, 1), {farther}, true},
        {"NaN recorded, only an empty change", memo_box(memo_nan, 0, 0, 1, 1, 1), {empty}, false},
        {"an unbounded change", memo_box(-3000, 500, 9, -2990, 510, 12), {unbounded}, true},
        {"stored 32767 reads back +infinity", memo_box(0, 0, 0, 90000, 1, 1), {{{1e9f, 0, 0}, {1e9f, 1, 1}}}, true},
        {"a box wholly beyond 32767", memo_box(90000, 0, 0, 90001, 1, 1), {{{1e9f, 0, 0}, {1e9f, 1, 1}}}, false},
        {"nothing changed", memo_box(0, 0, 0, 1, 1, 1), {}, false},
        {"a changed box with a NaN meets nothing", memo_box(-10, -10, -10, 10, 10, 10),
         {{{memo_nan, 0, 0}, {1, 1, 1}}}, false},
        {"the first meeting box decides", memo_box(0, 0, 0, 100, 5, 5), {farther, empty, near}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memo_entry_stale(c.box, c.changed), c.stale);
    }
}

world::FingerprintEntry memo_solid(std::uint32_t word, const math::Vec3& mins, const math::Vec3& maxs) {
    return {{word}, mins, maxs};
}

// The two worlds share b, c and f. Of these c is equal and gives no box, b has moved and gives its
// old and new box, and f gives two boxes although its entries look alike, because its NaN is
// unequal to itself.
TEST(ChangedBoxes, GoneNewMovedAndEmptyInKeyOrder) {
    using Key = world::FingerprintKey;
    const Key a{Key::Submodel, 1};
    const Key b{Key::Submodel, 2};
    const Key c{Key::Submodel, 3};
    const Key d{Key::EntityModel, 4};
    const Key e{Key::EntityModel, 5};
    const Key f{Key::EntityModel, 6};
    const world::FingerprintEntry empty = memo_solid(0, {1, 1, 1}, {0, 0, 0});
    const world::CollisionFingerprint old_world{
        {a, memo_solid(1, {0, 0, 0}, {1, 1, 1})},   // gone
        {b, memo_solid(2, {2, 2, 2}, {3, 3, 3})},   // moved
        {c, memo_solid(3, {4, 4, 4}, {5, 5, 5})},   // the same
        {e, empty},                                   // gone, but empty
        {f, memo_solid(6, {memo_nan, 0, 0}, {1, 1, 1})},  // a NaN never compares equal
    };
    world::CollisionFingerprint new_world{
        {b, memo_solid(2, {12, 2, 2}, {13, 3, 3})},
        {c, memo_solid(3, {4, 4, 4}, {5, 5, 5})},
        {d, memo_solid(4, {6, 6, 6}, {7, 7, 7})},  // new
        {f, memo_solid(6, {memo_nan, 0, 0}, {1, 1, 1})},
    };
    // A plain comparison of boxes would fail on the NaN ones, so two NaNs count as equal here.
    // Only the mins need this, as no maxs in these worlds hold a NaN.
    const auto same = [](const TracedBox& x, const TracedBox& y) {
        for (std::size_t k = 0; k < 3; ++k) {
            const bool both_nan = std::isnan(x.mins[k]) && std::isnan(y.mins[k]);
            if (!both_nan && x.mins[k] != y.mins[k]) return false;
            if (x.maxs[k] != y.maxs[k]) return false;
        }
        return true;
    };
    const TracedBox nan_box{{memo_nan, 0, 0}, {1, 1, 1}};
    // The changed keys of the old world come first, each with its old box ahead of its new one.
    // Then follows d, which the new world alone holds, so it stands after f despite its smaller
    // number.
    const std::vector<TracedBox> expected{{{0, 0, 0}, {1, 1, 1}}, {{2, 2, 2}, {3, 3, 3}}, {{12, 2, 2}, {13, 3, 3}},
                                          nan_box, nan_box, {{6, 6, 6}, {7, 7, 7}}};
    const std::vector<TracedBox> boxes = changed_boxes(old_world, new_world);
    ASSERT_EQ(boxes.size(), expected.size());
    for (std::size_t n = 0; n < boxes.size(); ++n) EXPECT_TRUE(same(boxes[n], expected[n])) << n;
    // With f still in it the world would differ from itself through the NaN; without f the
    // comparison must come out empty.
    new_world.erase(f);
    EXPECT_TRUE(changed_boxes(new_world, new_world).empty());
}

// An enclosing recording has to learn the probe's box on a hit too, when nothing is traced.
// Otherwise an outer answer built on a reused inner one would miss changes that the inner one
// depends on.
TEST(ProbeMemoRecording, TheInnerBoxHoldsItsOwnTracesTheOuterBothHitOrMiss) {
    const world::CollisionWorld& world = memo_floor_world();
    const math::Vec3 point{0, 0, 1};
    auto kept = std::make_shared<KeptMemo>();
    // The planted box lies far from anything the probe would trace, so an outer box that reaches x
    // = -500 can only have got it from the kept entry.
    kept->entries.push_back({false, flag_probe_key(point), memo_box(-500, -500, -500, -490, -490, -490)});
    struct Case {
        const char* name;
        std::shared_ptr<const KeptMemo> previous;
        TracedBox inner;
    };
    const Case cases[] = {
        // The drop probe's 16 lines, 48 units about the point.
        {"miss", nullptr, {{-48, -48, -255}, {48, 48, 17}}},
        {"hit", kept, {{-500, -500, -500}, {-490, -490, -490}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto memo = std::make_shared<NavMemo>(c.previous, std::vector<TracedBox>{});
        const ScopedProbeMemo installed(memo);
        TraceRecording outer;
        (void)world::trace_line_world(world, {300, 300, 10}, {300, 300, 20}, world::PLAYER_SOLID_MASK, 0);
        (void)memo_flag_probe(world, point);
        const TracedBox box = outer.close();
        const std::vector<MemoEntry> entries = memo->drain();
        // One entry is expected in both cases: a miss appends its new answer, and a hit appends
        // the old one again with its old box.
        ASSERT_EQ(entries.size(), 1u);
        const TracedBox inner = entries[0].box.read_back();
        EXPECT_EQ(inner.mins[0], c.inner.mins[0]);
        EXPECT_EQ(inner.maxs[0], c.inner.maxs[0]);
        EXPECT_EQ(inner.maxs[2], c.inner.maxs[2]);
        // The outer recording joins its own trace at x = 300, z 10 to 20, with the inner box. On a
        // miss x runs from -48 to 300, on a hit from -500 to 300, and the top stays at z = 20 both
        // times.
        EXPECT_EQ(box.mins[0], std::min(c.inner.mins[0], 300.0f));
        EXPECT_EQ(box.maxs[0], 300.0f);
        EXPECT_EQ(box.maxs[2], std::max(c.inner.maxs[2], 20.0f));
        // Both recordings must be closed by now; one left open would go on gathering the traces of
        // later tests.
        EXPECT_EQ(world::thread_traced_bounds().recording, 0);
    }
}

// The words not given stay zero. At most ten may be passed, since the copy does not check the
// length.
ProbeKey memo_key(std::initializer_list<std::uint32_t> words) {
    ProbeKey key;
    std::copy(words.begin(), words.end(), key.words.begin());
    return key;
}

TEST(MemoShards, TheRotateXorHashPicksTheShard) {
    struct Case {
        ProbeKey key;
        std::size_t shard;
    };
    // A word's place counts, not just its value. A 1 in the last word is folded to 1, and the top
    // six bits of 0x9E3779B1 are 39. A 1 in the first word is rotated nine more times by 5, 45
    // bits or 13 net, so the multiplier is shifted left by 13 and its top six bits are 59.
    const Case cases[] = {
        {memo_key({}), 0},
        {memo_key({1}), 59},
        {memo_key({0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 39},
        {memo_key({0x3f800000, 0x40000000, 0x40400000, 0, 0, 0, 0, 0, 0, 0x2000}), 54},
        {memo_key({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 56},
    };
    NavMemo memo;
    for (const Case& c : cases) {
        EXPECT_EQ(memo_shard_of(c.key), c.shard);
        insert_memo_entry(memo, {false, c.key, {}});
    }
    // Drained shard by shard.
    std::vector<ProbeKey> order;
    for (const MemoEntry& e : memo.drain()) order.push_back(e.key);
    // The shards run 0, 39, 54, 56, 59, so the second case comes out last. Callers that need key
    // order have to sort the drained list, as keep_drained_memo does.
    EXPECT_EQ(order, (std::vector<ProbeKey>{cases[0].key, cases[2].key, cases[3].key, cases[4].key, cases[1].key}));
    EXPECT_TRUE(memo.drain().empty());
}

// The first words are the even numbers 0 to 72, which leaves a gap after each entry for a key that
// must not be found. Trying every length from 0 to 37 takes the search through the empty table and
// through odd and even sizes.
TEST(MemoFind, EveryKeyOfASortedTableAndNoneBetween) {
    std::vector<MemoEntry> table;
    for (std::uint32_t n = 0; n < 37; ++n) table.push_back({n % 2 == 0, memo_key({n * 2, 0xFFFFFFFFu}), {}});
    for (std::size_t size = 0; size <= table.size(); ++size) {
        const std::span<const MemoEntry> part(table.data(), size);
        for (std::uint32_t n = 0; n < 37; ++n) {
            const MemoEntry* found = find_memo_entry(part, memo_key({n * 2, 0xFFFFFFFFu}));
            EXPECT_EQ(found != nullptr, n < size);
            if (found != nullptr) {
                // The address is compared, not the contents: the result points into the caller's
                // table, so it holds only as long as that table is neither changed nor freed.
                EXPECT_EQ(found, &table[n]);
            }
            EXPECT_EQ(find_memo_entry(part, memo_key({n * 2 + 1, 0})), nullptr);
        }
        // This key sorts just below the first entry, so the search must also give null at the
        // front of the table.
        EXPECT_EQ(find_memo_entry(part, memo_key({0, 0xFFFFFFFEu})), nullptr);
    }
}

TEST(MemoKeys, TheWordsOfEachKind) {
    WalkRequest walk;
    walk.start = {1, 2, 3};
    walk.initial_motion = math::Vec3{4, 5, 6};
    walk.target_x = 7;
    walk.target_y = 8;
    walk.arrival_mode = 1;
    walk.target_z = 9;
    walk.style = WalkStyle::BackpedalCreep;
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    EXPECT_EQ(walk_probe_key(walk, true, false).words,
              (std::array<std::uint32_t, 10>{bits(1), bits(2), bits(3), bits(4), bits(5), bits(6), bits(7), bits(8),
                                             bits(9), 3u | 0x100u | 0x200u | 0x400u}));
    WalkRequest plain;
    plain.target_z = 9;  // not given: arrival in the plane
    plain.speed_scale = 2.0f;
    // With only free_jump on, the last word is 0x800, which ties that bit to the flag. A request's
    // unused fields must be zero, or equal walks would get different keys.
    EXPECT_EQ(walk_probe_key(plain, false, true).words,
              (std::array<std::uint32_t, 10>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x800u}));
    EXPECT_EQ(spot_probe_key({1, 2, 3}, 90).words,
              (std::array<std::uint32_t, 10>{bits(1), bits(2), bits(3), bits(90), 0, 0, 0, 0, 0, 0x1000u}));
    // Keys hold raw float bits, so -0.0 gives 0x80000000 and differs from 0.0. Two such points
    // have separate entries, at the cost of one more run.
    EXPECT_EQ(flag_probe_key({-0.0f, 2, 3}).words,
              (std::array<std::uint32_t, 10>{0x80000000u, bits(2), bits(3), 0, 0, 0, 0, 0, 0, 0x2000u}));
    // The walk key reads the thread's flags.
    const ScopedStallJump stall(true);
    const ScopedFreeJump free(true);
    EXPECT_EQ(probe_key_of(ProbeRequest{walk}).words[9], 3u | 0x100u | 0x200u | 0x400u | 0x800u);
}

TEST(MemoTags, AKeptAnswerOfAnotherKindIsAnInternalError) {
    const world::CollisionWorld& world = memo_floor_world();
    struct Case {
        MemoEntry entry;
        std::function<void()> call;
        std::string message;
    };
    // Each entry has the right key but an answer of another kind, so the lookup succeeds and the
    // unpacking must fail. The walk key is made with both probe flags off, so the thread has to
    // have them off too; otherwise the lookup would miss and the probe would simply run.
    const Case cases[] = {
        {{true, walk_probe_key(WalkRequest{}, false, false), {}}, [&] { (void)memo_walk(world, WalkRequest{}); },
         "a walk's key answers a walk"},
        {{WalkResult{}, spot_probe_key({}, 0), {}}, [&] { (void)memo_spot_probe(world, {}, 0); },
         "a spot probe's key answers a spot"},
        {{SpotAnswer{}, flag_probe_key({}), {}}, [&] { (void)memo_flag_probe(world, {}); },
         "a flag probe's key answers a flag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto kept = std::make_shared<KeptMemo>();
        kept->entries.push_back(c.entry);
        // With no changed boxes the planted entry cannot be stale, whatever box it has, so it is
        // bound to be given back.
        const ScopedProbeMemo installed(std::make_shared<NavMemo>(kept, std::vector<TracedBox>{}));
        try {
            c.call();
            ADD_FAILURE() << "no internal error";
        } catch (const InternalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(MemoKeep, TheMegabyteFigureAndTheCap) {
    // The figure is rounded down: 1,000,000 entries are 72,000,000 bytes, or 68.7 MiB, which gives
    // 68. One MiB is 1,048,576 bytes; 14,563 entries take 1,048,536 and fall just short, 14,564
    // take 1,048,608 and pass it.
    EXPECT_EQ(nav_memo_megabytes(1'000'000), 68u);
    EXPECT_EQ(nav_memo_megabytes(14'563), 0u);
    EXPECT_EQ(nav_memo_megabytes(14'564), 1u);
    EXPECT_EQ(nav_memo_megabytes(NAV_MEMO_KEEP_CAP), 549u);
    for (const std::size_t distinct : {4u, 5u}) {
        SCOPED_TRACE(distinct);
        const brov::testing::LogCapture log("nav_memo_cap.log");
        NavMemo memo;
        for (std::uint32_t n = 0; n < distinct; ++n) {
            insert_memo_entry(memo, {false, memo_key({n}), {}});
            insert_memo_entry(memo, {true, memo_key({n}), {}});
        }
        // Each key went in twice, so four keys make eight drained entries. The cap of 4 is held
        // against the list after the repeats are gone, and a list of exactly the cap is still
        // kept.
        const auto kept = keep_drained_memo(memo, {}, 0, 4);
        EXPECT_EQ(kept != nullptr, distinct == 4);
        if (kept != nullptr) {
            EXPECT_EQ(kept->entries.size(), 4u);
        }
        // The line is logged for five keys as well, and says 5 kept although no table is returned.
        // The other counts are 0 because entries put in directly are neither reused nor run.
        EXPECT_NE(log.text().find("0 calls reused, 0 run, " + std::to_string(distinct) + " kept in 0 MB"),
                  std::string::npos);
    }
}

std::vector<ProbeKey> memo_append_from(std::size_t threads) {
    // 4000 entries over 1000 keys, dealt round the threads.
    std::vector<ProbeKey> keys;
    // The seed is fixed, so each call makes the same keys and results for different thread counts
    // can be compared. The second word, n % 3, lets one first word form up to three keys.
    std::mt19937 random(7);
    for (std::uint32_t n = 0; n < 4000; ++n) keys.push_back(memo_key({static_cast<std::uint32_t>(random() % 1000), n % 3}));
    NavMemo memo;
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // With three threads, thread 0 takes entries 0, 3, 6 and so on. Equal keys can
            // therefore arrive from different threads at once, and only the shard locks keep those
            // appends apart.
            for (std::size_t n = t; n < keys.size(); n += threads) insert_memo_entry(memo, {false, keys[n], {}});
        });
    }
    // All threads must have finished before the drain, or entries added after it would be lost;
    // `keys` is also sorted in place further down, which no worker may still be reading.
    for (std::thread& w : workers) w.join();
    const auto kept = keep_drained_memo(memo, {}, 0);
    std::vector<ProbeKey> out;
    for (const MemoEntry& e : kept->entries) out.push_back(e.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    EXPECT_EQ(out, keys);
    return out;
}

TEST(MemoShards, EightThreadsLoseNoEntryAndTheDrainedListDoesNotDependOnThem) {
    EXPECT_EQ(memo_append_from(8), memo_append_from(1));
    EXPECT_EQ(memo_append_from(3), memo_append_from(1));
}

MemoWorldIdentity memo_identity() {
    MemoWorldIdentity id;
    id.name = "mp_room #00000000000000ab";
    id.flavour = 2;
    id.sizes = {1, 2, 3, 4};
    // The NaN is there on purpose: with ordinary float comparison this identity would differ from
    // its own copy, and no kept memo under it would be found again.
    id.points = {std::vector<math::Vec3>{{1, 2, 3}}, std::vector<math::Vec3>{{0.0f, memo_nan, 5}}, {}};
    id.entity_flags = {1, 0};
    id.dynamic_words = {-1, 7};
    return id;
}

TEST(KeptMemoTable, IdentitiesDifferByAnyFieldFloatsByTheirBits) {
    const MemoWorldIdentity base = memo_identity();
    EXPECT_FALSE(world_identity_differs(base, memo_identity()));  // a NaN of the same bits is the same
    struct Case {
        const char* name;
        std::function<void(MemoWorldIdentity&)> edit;
    };
    // Each edit touches one field. The negative zero equals the 0.0 it replaces as a float and
    // differs only in its sign bit, so this case fails if the points are compared by value.
    const Case cases[] = {
        {"name", [](MemoWorldIdentity& id) { id.name += "x"; }},
        {"flavour", [](MemoWorldIdentity& id) { id.flavour = 0; }},
        {"hook text present", [](MemoWorldIdentity& id) { id.hook_identity = ""; }},
        {"a size", [](MemoWorldIdentity& id) { id.sizes[3] = 5; }},
        {"first list length", [](MemoWorldIdentity& id) { id.points[0].push_back({}); }},
        {"a negative zero", [](MemoWorldIdentity& id) { id.points[1][0][0] = -0.0f; }},
        {"third list", [](MemoWorldIdentity& id) { id.points[2].push_back({}); }},
        {"entity flags", [](MemoWorldIdentity& id) { id.entity_flags[1] = 1; }},
        {"dynamic words", [](MemoWorldIdentity& id) { id.dynamic_words.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoWorldIdentity other = memo_identity();
        c.edit(other);
        EXPECT_TRUE(world_identity_differs(base, other));
        // Asking both ways round catches a comparison that walks only the first list's length and
        // so overlooks extra items in the other.
        EXPECT_TRUE(world_identity_differs(other, base));
    }
    MemoWorldIdentity a = memo_identity();
    MemoWorldIdentity b = memo_identity();
    a.hook_identity = "cod4 move";
    b.hook_identity = "cod4 move";
    EXPECT_FALSE(world_identity_differs(a, b));
}

TEST(KeptMemoTable, DroppingAnIdentityRemovesItsRecordsInPlaceAndReleasesTheirMemos) {
    const MemoWorldIdentity a = memo_identity();
    MemoWorldIdentity b = memo_identity();
    b.name = "other";
    MemoWorldIdentity c = memo_identity();
    c.flavour = 1;
    std::vector<KeptMemoRecord> table{{a, std::make_shared<KeptMemo>()},
                                      {b, std::make_shared<KeptMemo>()},
                                      {a, std::make_shared<KeptMemo>()},
                                      {c, std::make_shared<KeptMemo>()}};
    // Weak pointers watch the two memos without keeping them alive, so they expire only if the
    // drop gives up the last owner. The shared pointer to the second memo serves to recognise the
    // surviving record.
    const std::weak_ptr<const KeptMemo> first = table[0].memo;
    const std::weak_ptr<const KeptMemo> third = table[2].memo;
    const std::shared_ptr<const KeptMemo> second = table[1].memo;
    // Both records of a go, the first and the third, and b and c close up in their old order. The
    // match relies on bitwise comparison, as these identities contain a NaN.
    drop_kept_memos_of(table, a);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].memo, second);
    EXPECT_EQ(table[1].identity.flavour, 1u);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(third.expired());
    // No record matches any more, so a second drop must leave the table alone.
    drop_kept_memos_of(table, a);
    EXPECT_EQ(table.size(), 2u);

    // Here the matches stand in the middle and at the end, where the table above had one at the
    // front; c and b must remain in that order.
    std::vector<MemoWorldIdentity> identities{c, a, b, a};
    remove_world_identity(identities, a);
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(identities[0].flavour, 1u);
    EXPECT_EQ(identities[1].name, "other");
}

}  // namespace
}  // namespace brov::nav
