#include "game/cod4/poses_archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/cod4/end_frame_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/poses_archive_testing.h"

namespace brov::game::cod4 {
namespace {

using testing::Cod4FrameClients;

constexpr std::size_t PO_ORIGIN_X = ps_slot_cod4("origin[0]");
constexpr std::size_t PO_E_FLAGS = ps_slot_cod4("eFlags");

TEST(Cod4PosesArchive, TheHistoryAndTheFrameArchiveKeepOneAndTenSecondsOfFrames) {
    struct Case {
        std::int32_t fps;
        std::size_t history;
        std::size_t archive;
    };
    for (const Case c : {Case{20, 20, 200}, Case{30, 30, 303}}) {
        SCOPED_TRACE(c.fps);
        EXPECT_EQ(position_history_limit_cod4(c.fps), c.history);
        EXPECT_EQ(frame_archive_limit_cod4(c.fps), c.archive);
        Cod4FrameClients level(c.fps);
        ASSERT_TRUE(level.loaded());
        level.add(0);
        for (std::size_t i = 0; i < c.archive + 5; ++i) level.frame();
        const EndFrameCod4& kept = level.fixture.cod4().end_frame;
        EXPECT_EQ(kept.position_history.size(), c.history);
        EXPECT_EQ(kept.frame_archive.size(), c.archive);
        EXPECT_EQ(kept.position_history.back().time, level.now());
        EXPECT_EQ(kept.frame_archive.front().time, level.now());
        EXPECT_EQ(kept.frame_archive.back().time,
                  level.now() - static_cast<std::int32_t>(c.archive - 1) * (1000 / c.fps));
    }
}

TEST(Cod4PosesArchive, KeyframesComeFirstAndAfterMoreThanFpsFramesAndTheRestShareThem) {
    Cod4FrameClients level(20);
    ASSERT_TRUE(level.loaded());
    level.add(0);
    level.add(1);
    const EndFrameCod4& kept = level.fixture.cod4().end_frame;

    level.frame();
    ASSERT_TRUE(kept.keyframe);
    EXPECT_EQ(kept.keyframe_counter, 0);
    for (std::size_t slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(kept.frame_archive.front().clients[slot].base.get(), kept.client_archive[slot].get());
        EXPECT_TRUE(kept.frame_archive.front().clients[slot].changes.empty());
        EXPECT_EQ((*kept.keyframe)[slot].get(), kept.client_archive[slot].get());
    }
    EXPECT_EQ(kept.frame_archive.front().clients[2].base, nullptr);

    // Client 1 moves from now on; client 0 stays as the keyframe saw it.
    for (int i = 1; i <= 21; ++i) {
        testing::set_ps_float(level.slots(1), PO_ORIGIN_X, static_cast<float>(i));
        level.frame();
        SCOPED_TRACE(i);
        if (i <= 20) {
            EXPECT_EQ(kept.keyframe_counter, 0);
            const std::vector<ArchivedClientCod4>& entry = kept.frame_archive.front().clients;
            EXPECT_EQ(entry[0].base.get(), (*kept.keyframe)[0].get());
            EXPECT_TRUE(entry[0].changes.empty());
            // Unchanged, client 0 keeps the one snapshot everywhere.
            EXPECT_EQ(kept.client_archive[0].get(), (*kept.keyframe)[0].get());
            // Client 1 keeps the keyframe's snapshot and only the words it
            // changed since; they give back its latest state whole.
            EXPECT_EQ(entry[1].base.get(), (*kept.keyframe)[1].get());
            EXPECT_FALSE(entry[1].changes.empty());
            EXPECT_LT(entry[1].changes.size(), 10u);
            EXPECT_EQ(archived_client_state_cod4(entry[1]), *kept.client_archive[1]);
            EXPECT_EQ(testing::ps_float(archived_client_state_cod4(entry[1]).ps, PO_ORIGIN_X), static_cast<float>(i));
            EXPECT_EQ(archived_ps_word_cod4(entry[1], PO_ORIGIN_X), kept.client_archive[1]->ps[PO_ORIGIN_X]);
        }
    }
    EXPECT_EQ(kept.keyframe_counter, 21);
    EXPECT_EQ(kept.frame_archive.front().clients[0].base.get(), kept.client_archive[0].get());
}

// A level's first keyframe comes before anyone plays. A client that joins
// after it, or moves further from its keyframe snapshot than the change
// limit, is archived whole once and the frames after it are built against
// that snapshot, so the archive holds one whole snapshot of it per keyframe
// period rather than one a frame; every frame still gives back its state.
TEST(Cod4PosesArchive, AClientTheKeyframeLacksCostsOneWholeSnapshotUntilTheNextKeyframe) {
    // The HUD arrays stay as the test sets them.
    struct KeptHud : RunningLevelStepsCod4 {
        void client_team_hud(script::Level&, std::uint32_t) override {}
    } steps;
    Cod4FrameClients level(20);
    ASSERT_TRUE(level.loaded());
    level.frame(0, &steps);
    const EndFrameCod4& kept = level.fixture.cod4().end_frame;
    ASSERT_TRUE(kept.keyframe);
    EXPECT_EQ((*kept.keyframe)[1], nullptr);
    const std::size_t empty_bytes = frame_archive_bytes_cod4(kept);

    level.add(1);
    std::vector<float> set;
    std::vector<const brov::cod4::PlayerStateWireCod4*> latest;
    for (int i = 1; i <= 20; ++i) {
        // From frame 10 on the client differs from its first archived
        // snapshot in every word of its archival HUD elements, more than
        // the change limit: a new late base.
        if (i == 10) {
            brov::cod4::PlayerStateWireCod4& player = *level.fixture.cod4().client_records.at(1).player;
            std::uint32_t n = 0;
            for (brov::cod4::HudElemCod4& e : player.hud_archival) {
                for (std::uint32_t& w : e) w = ++n;
            }
            ASSERT_GT(n, ARCHIVE_CHANGE_LIMIT_COD4);
        }
        testing::set_ps_float(level.slots(1), PO_ORIGIN_X, static_cast<float>(i));
        level.frame(0, &steps);
        set.push_back(static_cast<float>(i));
        latest.push_back(kept.client_archive[1].get());
    }
    // A latest snapshot that only the client archive holds is written over
    // in place; one a frame holds as its base is left as it is.
    EXPECT_NE(latest[0], latest[1]);
    for (std::size_t i = 2; i < 10; ++i) EXPECT_EQ(latest[i], latest[1]) << i;
    EXPECT_NE(latest[10], latest[9]);
    for (std::size_t i = 11; i < 20; ++i) EXPECT_EQ(latest[i], latest[10]) << i;
    EXPECT_EQ(kept.keyframe_counter, 0);
    const ClientSnapshotCod4 first = kept.frame_archive[19].clients[1].base;
    const ClientSnapshotCod4 second = kept.frame_archive[10].clients[1].base;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    for (std::size_t age = 0; age < 20; ++age) {
        SCOPED_TRACE(age);
        const ArchivedClientCod4& entry = kept.frame_archive[age].clients[1];
        EXPECT_EQ(entry.base, age < 11 ? second : first);
        // Only the frames that took a late base hold it with no changes.
        EXPECT_EQ(entry.changes.empty(), age == 19 || age == 10);
        EXPECT_EQ(testing::ps_float(archived_client_state_cod4(entry).ps, PO_ORIGIN_X), set[19 - age]);
        EXPECT_EQ(archived_client_state_cod4(entry).hud_archival[0][0], age < 11 ? 1u : 0u);
    }
    // Two late bases and the client archive's latest: three snapshots
    // beside the frames' own records, however many frames the period holds.
    const std::size_t frame_records =
        sizeof(ArchivedFrameCod4) + END_FRAME_CLIENTS_COD4 * sizeof(ArchivedClientCod4) + 64 * sizeof(ArchivedWordCod4);
    EXPECT_LE(frame_archive_bytes_cod4(kept) - empty_bytes,
              3 * sizeof(brov::cod4::PlayerStateWireCod4) + 20 * frame_records);

    // The next keyframe holds the client and lets the late bases go.
    level.frame(0, &steps);
    EXPECT_EQ(kept.keyframe_counter, 21);
    EXPECT_EQ((*kept.keyframe)[1].get(), kept.client_archive[1].get());
    EXPECT_EQ(kept.late_bases[1], nullptr);
}

// Snapshots let go by the archive are taken again for later ones; none may
// be taken while a frame still holds it. Three clients move every frame for
// more than four keyframe periods, so that blocks go round many times.
TEST(Cod4PosesArchive, EveryArchivedFrameGivesBackItsStateWhileSnapshotsAreTakenAgain) {
    Cod4FrameClients level(20);
    ASSERT_TRUE(level.loaded());
    for (std::uint32_t c = 0; c < 3; ++c) level.add(c);
    std::vector<std::pair<std::int32_t, float>> set;
    for (int i = 0; i < 95; ++i) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            testing::set_ps_float(level.slots(c), PO_ORIGIN_X, static_cast<float>(i * 10 + static_cast<int>(c)));
        }
        level.frame();
        set.emplace_back(level.now(), static_cast<float>(i * 10));
    }
    const EndFrameCod4& kept = level.fixture.cod4().end_frame;
    ASSERT_EQ(kept.frame_archive.size(), set.size());
    std::size_t at = set.size();
    for (const ArchivedFrameCod4& frame : kept.frame_archive) {
        --at;
        SCOPED_TRACE(at);
        ASSERT_EQ(frame.time, set[at].first);
        for (std::uint32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(testing::ps_float(archived_client_state_cod4(frame.clients[c]).ps, PO_ORIGIN_X),
                      set[at].second + static_cast<float>(c));
        }
    }
}

TEST(Cod4PosesArchive, ArchivedPositionsInterpolateAndRefuseOutsideTheFramesOrForAnAbsentClient) {
    Cod4FrameClients level(20);
    ASSERT_TRUE(level.loaded());
    level.add(0);
    level.add(1, "spectator");
    const std::int32_t first = level.now() + 50;
    for (int i = 0; i < 20; ++i) {
        testing::set_ps_float(level.slots(0), PO_ORIGIN_X, static_cast<float>(i * 10));
        level.frame();
    }
    const std::deque<PositionFrameCod4>& history = level.fixture.cod4().end_frame.position_history;
    ASSERT_EQ(history.front().time, first);
    const std::int32_t t = level.now();

    const ArchivedPositionCod4 between = archived_position_at(t, first + 125, 50, history, 0);
    EXPECT_EQ(between.kind, ArchivedPositionKind::Found);
    EXPECT_EQ(between.origin[0], 25.0f);
    EXPECT_EQ(archived_position_at(t, first + 100, 50, history, 0).origin[0], 20.0f);

    struct Case {
        std::int32_t shot;
        std::uint32_t client;
        ArchivedPositionKind kind;
    };
    for (const Case c : {Case{first - 501, 0, ArchivedPositionKind::OutOfRange},
                         Case{t + 501, 0, ArchivedPositionKind::OutOfRange},
                         Case{first + 125, 1, ArchivedPositionKind::Absent},
                         Case{first + 125, 7, ArchivedPositionKind::Absent}}) {
        SCOPED_TRACE(c.shot);
        EXPECT_EQ(archived_position_at(t, c.shot, 50, history, c.client).kind, c.kind);
    }
    EXPECT_EQ(archived_position_at(t, first, 50, {}, 0).kind, ArchivedPositionKind::OutOfRange);
}

// Four workers, each on its own thread.
struct FourThreads : ParallelSectionCod4 {
    std::size_t worker_count() const override { return 4; }
    void run(std::size_t workers, const std::function<void()>& body) override {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(body);
        for (std::thread& t : threads) t.join();
        calls.push_back("run");
    }
    void wake() override {}
    void rest() override { calls.push_back("rest"); }
    std::vector<std::string> calls;
};
struct PoseEverybody : testing::PoseServicesCod4Testing {
    FourThreads threads;
    bool pose_assets_ready(script::Level&, std::uint32_t) override { return true; }
    ParallelSectionCod4& section() override { return threads; }
};

TEST(Cod4PosesArchive, OnlyLivingPlayersArePosedAndTheWorkersKeepClientOrder) {
    Cod4FrameClients level(20);
    ASSERT_TRUE(level.loaded());
    for (std::uint32_t c = 0; c < 8; ++c) {
        testing::set_ps_float(level.add(c), PO_ORIGIN_X, static_cast<float>(c));
    }
    level.add(8, "dead");
    level.add(9, "spectator");
    level.slots(9)[PO_E_FLAGS] = 0;
    PoseEverybody services;

    poses_and_history_cod4(*level.fixture.level, services);

    const std::vector<PosedPlayerCod4>& posed = level.fixture.cod4().end_frame.posed_players;
    // The workers go to sleep once the poses are done.
    EXPECT_EQ(services.threads.calls, (std::vector<std::string>{"run", "rest"}));
    ASSERT_EQ(posed.size(), 8u);
    for (std::uint32_t c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(posed[c].client, c);
        EXPECT_EQ(posed[c].origin[0], static_cast<float>(c));
    }
    const PositionFrameCod4& recorded = level.fixture.cod4().end_frame.position_history.back();
    EXPECT_EQ(recorded.records[7].present, 1u);
    EXPECT_EQ(recorded.records[8].present, 0u);
    EXPECT_EQ(recorded.records[9].present, 0u);

    // Without a model the default services pose nobody.
    poses_and_history_cod4(*level.fixture.level);
    EXPECT_TRUE(level.fixture.cod4().end_frame.posed_players.empty());
}

TEST(Cod4PosesArchive, EveryClientThatFollowsNobodySendsSixtyThreeInItsSixBitValue) {
    Cod4FrameClients level(20);
    ASSERT_TRUE(level.loaded());
    // A player, a dead one, a spectator and a follower; only the follower
    // keeps the value it had.
    level.add(0);
    level.add(1, "dead");
    level.add(2, "spectator");
    level.add(3, "spectator");
    level.slots(3)[ps_slot_cod4("otherFlags")] = 0x2;
    for (std::uint32_t c = 0; c < 4; ++c) level.fixture.cod4().client_records.at(c).player->stats[3] = 5;

    poses_and_history_cod4(*level.fixture.level);

    for (std::uint32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(level.fixture.cod4().client_records.at(c).player->stats[3], c == 3 ? 5u : 63u);
    }
    // The other stats keep theirs.
    EXPECT_EQ(level.fixture.cod4().client_records.at(0).player->stats[0], 0u);
}

TEST(Cod4PosesArchive, TheVotedFlagIsPublishedAndTheFrameListsAreEmptiedInTheSameFrame) {
    Cod4FrameClients level(20);
    ASSERT_TRUE(level.loaded());
    level.add(0);
    level.add(1);
    level.fixture.state().clients.records.at(1).voted = true;
    level.fixture.state().clients.ammo_changes.push_back({});
    level.fixture.cod4().end_frame.radius_points.push_back({});

    level.frame();

    EXPECT_EQ(level.slots(0)[PO_E_FLAGS] & 0x100000u, 0u);
    EXPECT_EQ(level.slots(1)[PO_E_FLAGS] & 0x100000u, 0x100000u);
    EXPECT_TRUE(level.fixture.state().clients.ammo_changes.empty());
    EXPECT_TRUE(level.fixture.cod4().end_frame.radius_points.empty());

    level.fixture.state().clients.records.at(1).voted = false;
    level.frame();
    EXPECT_EQ(level.slots(1)[PO_E_FLAGS] & 0x100000u, 0u);
}

}  // namespace
}  // namespace brov::game::cod4
