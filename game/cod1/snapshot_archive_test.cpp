/*
 * Checks what the archive keeps and what neighbouring entries share, mostly by comparing pointers,
 * because two equal but separate states would pass a comparison by value. Some tests drive the
 * whole frame step through a host that rebuilds its parts for each archived frame; the others hand
 * two entries, older then newer, straight to archive_snapshot_entities and look at entries 0 and
 * 1. The host's clock moves 50 ms after each frame whether or not the archive is enabled.
 */
#include "game/cod1/snapshot_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/main_loop_testing.h"
#include "platform/tick_trace.h"

namespace brov::game::cod1 {
namespace {

// A file that cannot be opened reads as an empty string, so a missing trace shows up as a failed
// comparison and not as an exception.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ArchivedValue value_of(ArchivedState state, ArchiveWords companion = {7}) {
    return ArchivedValue{std::make_shared<const ArchivedState>(std::move(state)),
                         std::make_shared<const ArchiveWords>(std::move(companion))};
}

// A CoD1 record whose world is plain data: every build makes fresh shared
// parts from it, as the server side does each frame, so whatever the two
// entries share the archive has shared.
struct ArchiveHost : engine::testing::TestHost<GameKind::Cod1> {
    SnapshotArchiveCod1 snapshot_archive;
    std::map<std::uint32_t, ArchivedState> first;
    std::map<std::uint32_t, ArchivedState> second;
    ArchiveWords frame_part{1, 2};
    int builds = 0;

    void build_frame_entity_states_cod1(SnapshotArchiveEntry& entry) {
        ++builds;
        for (const auto& [key, state] : first) entry.first_table[key] = value_of(state);
        for (const auto& [key, state] : second) entry.second_table[key] = value_of(state);
        entry.frame_part = std::make_shared<const ArchiveWords>(frame_part);
        // The build's number goes into the entry, so a test can tell which build the entry came
        // from.
        entry.further_list = {ArchiveWords{static_cast<std::uint32_t>(builds)}};
    }
    // Archives before the clock moves, so frame i, counted from 0, carries the starting time plus
    // 50 i.
    void frame() {
        SV_ArchiveSnapshot_cod1(*this);
        server_time += 50;
    }
};

// The three frames run at 1000, 1050 and 1100 with the switch off, on and off again, so exactly
// one entry, stamped 1050, and one trace line may result.
TEST(SnapshotArchive, SwitchOffBuildsAndTracesNothingAndKeepsTheRing) {
    // The process id keeps test processes that run at the same time from writing to one file.
    auto path = std::filesystem::path(::testing::TempDir()) /
                ("tick_trace_archive_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(platform::open_tick_trace(path));
    ArchiveHost host;
    host.server_time = 1000;
    host.first[3] = {{1, 2, 3}, 0};
    host.frame();
    EXPECT_TRUE(host.snapshot_archive.entries.empty());
    EXPECT_EQ(host.snapshot_archive.pushed, 0u);
    EXPECT_EQ(host.builds, 0);

    host.snapshot_archive.enabled = true;
    host.frame();
    host.snapshot_archive.enabled = false;
    host.frame();
    // The trace is still open here, so it is flushed before the file is read back.
    platform::tick_trace_flush();
    EXPECT_EQ(read_file(path), "SV_ArchiveSnapshot\n");
    ASSERT_EQ(host.snapshot_archive.entries.size(), 1u);
    EXPECT_EQ(host.snapshot_archive.entries.front()->server_time, 1050);
    EXPECT_EQ(host.snapshot_archive.entries.front()->further_list, std::vector<ArchiveWords>{ArchiveWords{1}});
    EXPECT_EQ(host.snapshot_archive.pushed, 1u);
    EXPECT_EQ(host.builds, 1);
    EXPECT_TRUE(platform::close_tick_trace());
}

TEST(SnapshotArchive, KeepsTheNewestEntriesAndCountsEveryPush) {
    struct Case {
        int frames;
        std::size_t held;
        std::int32_t oldest_time;  // frame i is archived at 1000 + 50 i
    };
    // The counts sit on both sides of the 1200 limit. After 2500 frames the first 1300 are gone,
    // so the oldest left is frame 1300, taken at 1000 + 65000 = 66000.
    const Case cases[] = {
        {1, 1, 1000},
        {1199, 1199, 1000},
        {1200, 1200, 1000},
        {1201, 1200, 1050},
        {2500, 1200, 1000 + 50 * 1300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ArchiveHost host;
        host.snapshot_archive.enabled = true;
        host.server_time = 1000;
        host.first[0] = {{9, 9}, 1};
        for (int i = 0; i < c.frames; ++i) host.frame();
        const SnapshotArchiveCod1& archive = host.snapshot_archive;
        ASSERT_EQ(archive.entries.size(), c.held);
        EXPECT_EQ(archive.pushed, static_cast<std::uint64_t>(c.frames));
        EXPECT_EQ(archive.entries.front()->server_time, c.oldest_time);
        EXPECT_EQ(archive.entries.back()->server_time, 1000 + 50 * (c.frames - 1));
        // A still world keeps sharing the first frame's state after that
        // frame's entry has gone.
        EXPECT_EQ(archive.entries.front()->first_table.at(0).state, archive.entries.back()->first_table.at(0).state);
    }
}

TEST(SnapshotArchive, AStateIsSharedOnlyWhenUnchanged) {
    const ArchivedState reference{{10, 20, 30}, 5};
    struct Case {
        const char* name;
        ArchivedState fresh;
        bool shared;
    };
    // Each unequal case differs from the reference in one respect. The extra word is 0, so a
    // comparison that stopped at the shorter length, or read missing words as 0, would wrongly
    // share it.
    const Case cases[] = {
        {"same words and further word", {{10, 20, 30}, 5}, true},
        {"first word", {{11, 20, 30}, 5}, false},
        {"middle word in its top bit", {{10, 20 | 0x80000000u, 30}, 5}, false},
        {"last word", {{10, 20, 31}, 5}, false},
        {"further word", {{10, 20, 30}, 6}, false},
        {"one word more", {{10, 20, 30, 0}, 5}, false},
        {"one word fewer", {{10, 20}, 5}, false},
    };
    // Both tables get the full set of cases, since each is shared by a call of its own.
    for (bool second_table : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (second_table ? " (second table)" : " (first table)"));
            SnapshotArchiveCod1 archive;
            SnapshotArchiveEntry older;
            SnapshotArchiveEntry newer;
            ArchiveTable& older_table = second_table ? older.second_table : older.first_table;
            ArchiveTable& newer_table = second_table ? newer.second_table : newer.first_table;
            // The companions differ in every case, {1} against {2}. Finding {1} in the newer entry
            // of the shared case shows that the companion follows the state's comparison and is
            // not compared itself.
            older_table[4] = value_of(reference, {1});
            newer_table[4] = value_of(c.fresh, {2});
            // A second owner of the newer parts, taken before the move. It gives the unshared
            // cases a pointer to compare with, and in the shared case a use_count of 1 proves that
            // the archive let go of them.
            const ArchivedValue own = newer_table[4];
            archive_snapshot_entities(archive, std::move(older));
            archive_snapshot_entities(archive, std::move(newer));
            ASSERT_EQ(archive.entries.size(), 2u);
            const auto table_of = [&](const SnapshotArchiveEntry& e) -> const ArchiveTable& {
                return second_table ? e.second_table : e.first_table;
            };
            const ArchivedValue& kept = table_of(*archive.entries[1]).at(4);
            const ArchivedValue& before = table_of(*archive.entries[0]).at(4);
            if (c.shared) {
                EXPECT_EQ(kept.state, before.state);
                EXPECT_EQ(kept.companion, before.companion);
                EXPECT_EQ(own.state.use_count(), 1);  // the fresh parts were released
                EXPECT_EQ(own.companion.use_count(), 1);
            } else {
                EXPECT_EQ(kept.state, own.state);
                EXPECT_EQ(kept.companion, own.companion);
            }
        }
    }
}

TEST(SnapshotArchive, KeysAreMatchedOneByOne) {
    // Keys only in the newer frame keep their own states, keys only in the
    // older one are not carried over, and equal states under other keys are
    // not shared.
    SnapshotArchiveCod1 archive;
    SnapshotArchiveEntry older;
    // Each state holds its own key as its one word, so equal keys have equal states until key 4 is
    // changed below.
    for (std::uint32_t key : {1u, 3u, 5u, 9u}) older.first_table[key] = value_of({{key}, 0});
    SnapshotArchiveEntry newer;
    for (std::uint32_t key : {0u, 3u, 4u, 9u, 12u}) newer.first_table[key] = value_of({{key}, 0});
    newer.first_table[4] = value_of({{5}, 0});  // the state key 5 had
    // Copying the table copies the pointers, not the states, so the newer frame's own objects can
    // still be recognised after the move.
    const ArchiveTable fresh = newer.first_table;
    archive_snapshot_entities(archive, std::move(older));
    archive_snapshot_entities(archive, std::move(newer));
    const ArchiveTable& before = archive.entries[0]->first_table;
    const ArchiveTable& now = archive.entries[1]->first_table;
    // Five keys are what the newer frame brought, so 1 and 5, which only the older one had, were
    // not added.
    ASSERT_EQ(now.size(), 5u);
    struct Case {
        std::uint32_t key;
        bool shared;
    };
    // The walk meets key 0 before the first reference key, key 4 while the reference stands at 5,
    // and key 12 after the reference has run out; none of these may share.
    for (Case c : {Case{0, false}, Case{3, true}, Case{4, false}, Case{9, true}, Case{12, false}}) {
        SCOPED_TRACE(c.key);
        if (c.shared) {
            EXPECT_EQ(now.at(c.key).state, before.at(c.key).state);
        } else {
            EXPECT_EQ(now.at(c.key).state, fresh.at(c.key).state);
        }
    }
}

// The newer value already points at the older state object but brings its own companion, {200}.
// Identity of the state is enough to count as unchanged, so the older companion, {100}, replaces
// it.
TEST(SnapshotArchive, TheSameStateObjectTakesTheReferenceCompanion) {
    SnapshotArchiveCod1 archive;
    SnapshotArchiveEntry older;
    older.first_table[2] = value_of({{1, 2}, 3}, {100});
    const std::shared_ptr<const ArchivedState> state = older.first_table[2].state;
    const std::shared_ptr<const ArchiveWords> companion = older.first_table[2].companion;
    SnapshotArchiveEntry newer;
    newer.first_table[2] = ArchivedValue{state, std::make_shared<const ArchiveWords>(ArchiveWords{200})};
    archive_snapshot_entities(archive, std::move(older));
    archive_snapshot_entities(archive, std::move(newer));
    EXPECT_EQ(archive.entries[1]->first_table.at(2).state, state);
    EXPECT_EQ(archive.entries[1]->first_table.at(2).companion, companion);
}

TEST(SnapshotArchive, TheFramePartIsSharedWhenEqual) {
    using Part = std::shared_ptr<const ArchiveWords>;
    const auto part = [](ArchiveWords w) { return std::make_shared<const ArchiveWords>(std::move(w)); };
    struct Case {
        const char* name;
        Part older;
        Part newer;
        bool shared;
    };
    // With one object in both entries the pointers are equal from the start, and the archive
    // leaves the frame part as it is.
    const Part same = part({4, 5});
    // A null on either side rules out sharing before the contents are compared, so the newer entry
    // keeps what it brought, even when that is null.
    const Case cases[] = {
        {"equal", part({4, 5}), part({4, 5}), true},
        {"same object", same, same, true},
        {"one word differs", part({4, 5}), part({4, 6}), false},
        {"one word more", part({4, 5}), part({4, 5, 0}), false},
        {"older has none", nullptr, part({4, 5}), false},
        {"newer has none", part({4, 5}), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotArchiveCod1 archive;
        SnapshotArchiveEntry older;
        older.frame_part = c.older;
        SnapshotArchiveEntry newer;
        newer.frame_part = c.newer;
        archive_snapshot_entities(archive, std::move(older));
        archive_snapshot_entities(archive, std::move(newer));
        EXPECT_EQ(archive.entries[1]->frame_part, c.shared ? c.older : c.newer);
    }
}

// Between the two frames one word of key 1 changes, key 3 appears, and key 0 of the second table
// changes in its further word only. Keys 0 and 2 of the first table and the frame part are rebuilt
// with equal contents and must end up shared.
TEST(SnapshotArchive, FramesShareWhatStoodStill) {
    ArchiveHost host;
    host.snapshot_archive.enabled = true;
    host.first = {{0, {{1, 1}, 0}}, {1, {{2, 2}, 0}}, {2, {{3, 3}, 0}}};
    host.second = {{0, {{4}, 0}}};
    host.frame();
    host.first[1].words[1] = 5;
    host.first[3] = {{6}, 0};  // spawned
    host.second[0].further = 1;
    host.frame();
    const SnapshotArchiveEntry& before = *host.snapshot_archive.entries[0];
    const SnapshotArchiveEntry& now = *host.snapshot_archive.entries[1];
    EXPECT_EQ(now.first_table.at(0).state, before.first_table.at(0).state);
    EXPECT_NE(now.first_table.at(1).state, before.first_table.at(1).state);
    EXPECT_EQ(now.first_table.at(2).state, before.first_table.at(2).state);
    ASSERT_NE(now.first_table.at(3).state, nullptr);
    // Key 3 has no older state to be compared with, so its contents are checked instead.
    EXPECT_EQ(*now.first_table.at(3).state, (ArchivedState{{6}, 0}));
    EXPECT_NE(now.second_table.at(0).state, before.second_table.at(0).state);
    EXPECT_EQ(now.frame_part, before.frame_part);
    EXPECT_EQ(now.server_time, before.server_time + 50);
}

}  // namespace
}  // namespace brov::game::cod1
