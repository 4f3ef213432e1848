/*
 * Exercises the rewind against a fake host whose archive encodes the frame number in each player's
 * x, so an expected position directly names the frame that was read. The archive reader and the
 * time lookup are checked by themselves, and the rewind is checked for its gate, blending,
 * clamping and fallbacks. The last tests cover the moves themselves and how they are undone,
 * including a cvar change between rewind and restore and an error thrown from a trace.
 */
#include "game/cod2/antilag.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "game/cod2/combat_testing.h"
#include "game/cod2/weapon_fire.h"

namespace brov::game::cod2 {
namespace {

using testing::FakeCombatHost;

// Archive frames 0 .. n-1, client 0 at x = frame number, client 1 at
// x = 1000 + frame number.
void fill_archive(FakeCombatHost& host, std::int64_t n) {
    host.archived.archived = n;
    host.archived.held = std::min<std::int64_t>(n, 1200);
    // Fills no more than the newest 1200 frames, in step with `held`, so longer archives have
    // dropped their early frames as the real ring does.
    for (std::int64_t f = std::max<std::int64_t>(0, n - 1200); f < n; ++f) {
        host.archived.frames[f][0] = {static_cast<float>(f), 0, 0};
        host.archived.frames[f][1] = {static_cast<float>(1000 + f), 0, 0};
    }
}

// A frame whose archived player state puts client `c` at x = `x`.
std::shared_ptr<const Cod2ArchivedFrame> antilag_frame_with(std::size_t c, float x) {
    auto client = std::make_shared<Cod2ArchivedClient>();
    brov::cod2::Cod2PlayerState ps;
    ps.origin = {x, 2.0f, 3.0f};
    client->fields = brov::cod2::player_state_words(ps);
    auto frame = std::make_shared<Cod2ArchivedFrame>();
    // Slots below `c` stay null, which gives the reader a slot that exists but is empty.
    frame->clients.resize(c + 1);
    frame->clients[c] = client;
    return frame;
}

TEST(Cod2Antilag, TheSnapshotArchiveAnswersByFrameNumberFromItsNewestFrames) {
    Cod2SnapshotArchive archive;
    // Five archived, the last three held: frames 2, 3 and 4.
    archive.count = 5;
    archive.frames = {antilag_frame_with(0, 2.0f), antilag_frame_with(1, 3.0f), antilag_frame_with(0, 4.0f)};
    // The reader refers to the archive instead of copying it, so the archive has to outlive it.
    const Cod2SnapshotAntilagArchive read(archive, true);
    EXPECT_TRUE(read.enabled());
    EXPECT_FALSE(Cod2SnapshotAntilagArchive(archive, false).enabled());
    EXPECT_EQ(read.frames_archived(), 5);
    EXPECT_EQ(read.frames_held(), 3);
    EXPECT_EQ(read.client_origin(2, 0), (math::Vec3{2.0f, 2.0f, 3.0f}));
    EXPECT_EQ(read.client_origin(4, 0), (math::Vec3{4.0f, 2.0f, 3.0f}));
    EXPECT_EQ(read.client_origin(3, 1), (math::Vec3{3.0f, 2.0f, 3.0f}));
    // Dropped from the ring, not yet archived, a slot the frame lacks or
    // left empty, a client beyond the list.
    EXPECT_FALSE(read.client_origin(1, 0));
    EXPECT_FALSE(read.client_origin(5, 0));
    EXPECT_FALSE(read.client_origin(2, 1));
    EXPECT_FALSE(read.client_origin(3, 0));
    EXPECT_FALSE(read.client_origin(4, 9));
}

TEST(Cod2Antilag, GateFollowsTheCvarAndTheLag) {
    struct Case {
        std::optional<std::string> cvar;
        std::int32_t shot;
        bool rewinds;
    };
    // The limit is exclusive: at level time 1000 a shot at 950 lags exactly 50 and is not rewound,
    // while 949 is. The "00" and empty cases show that the cvar is compared as text, not as a
    // number.
    for (const Case& c : {Case{"0", 900, false}, Case{"1", 900, true}, Case{"", 900, true}, Case{std::nullopt, 900, true},
                          Case{"00", 900, true}, Case{"1", 950, false}, Case{"1", 949, true}}) {
        SCOPED_TRACE(c.shot);
        FakeCombatHost host;
        if (c.cvar) host.cvars["g_antilag"] = *c.cvar;
        host.add_player(0, {5, 5, 5});
        fill_archive(host, 100);
        const AntilagRewind r = cod2_antilag_rewind(host, c.shot);
        EXPECT_EQ(!r.origins.empty(), c.rewinds);
        EXPECT_EQ(!r.restore.empty(), c.rewinds);
    }
}

TEST(Cod2Antilag, InterpolatesBetweenTheTwoSamples) {
    FakeCombatHost host;
    host.time = 1000;
    host.add_player(0, {5, 5, 5});
    fill_archive(host, 100);
    struct Case {
        std::int32_t shot;
        float x;
    };
    // 930: D 50, A 150 ms back (frame 97), B 100 ms back (frame 98), f 0.6.
    // 900: D 100, f 0, A 200 ms back (frame 96). 901: D 50, f 1/50.
    const float f60 = 30.0f / 50.0f;
    const float f1 = 1.0f / 50.0f;
    // The expected values repeat the mix of float weight and double arithmetic used by the rewind,
    // because the comparison below is exact.
    for (const Case c : {Case{930, static_cast<float>(97.0 * (1.0 - double(f60)) + 98.0 * double(f60))},
                         Case{900, 96.0f}, Case{901, static_cast<float>(97.0 * (1.0 - double(f1)) + 98.0 * double(f1))}}) {
        SCOPED_TRACE(c.shot);
        const AntilagRewind r = cod2_antilag_rewind(host, c.shot);
        ASSERT_EQ(r.origins.count(0), 1u);
        EXPECT_EQ(r.origins.at(0).kind, AntilagKind::Rewound);
        EXPECT_EQ(r.origins.at(0).origin[0], c.x);
        cod2_antilag_restore(host, r.restore);
    }
}

TEST(Cod2Antilag, ArchiveOffFallsBackToTheCurrentPositionWithinReach) {
    FakeCombatHost host;
    host.time = 10000;
    host.add_player(0, {5, 6, 7});
    host.add_player(1, {1, 2, 3}).ps.pm_flags = 0;  // not in play: no current position
    host.archived.on = false;
    // The lag of 400 starts the nearer search at 450, and its tenth try lands on 0, the live
    // position. The older search finds nothing, so this one sample is used unblended.
    const AntilagRewind near = cod2_antilag_rewind(host, 10000 - 400);
    ASSERT_EQ(near.origins.count(0), 1u);
    EXPECT_EQ(near.origins.at(0).kind, AntilagKind::Rewound);
    EXPECT_EQ(near.origins.at(0).origin, (math::Vec3{5, 6, 7}));
    // Player 1 is still a candidate by pm_type but has no position to offer, so it gets no entry
    // at all.
    EXPECT_EQ(near.origins.count(1), 0u);
    cod2_antilag_restore(host, near.restore);
    // A lag of 460 rounds down to 450 and starts the search at 500; ten tries end at 50, one step
    // short of the live position.
    const AntilagRewind far = cod2_antilag_rewind(host, 10000 - 460);
    EXPECT_TRUE(far.origins.empty());
}

TEST(Cod2Antilag, EmptyArchiveMarksEveryPlayerOutOfTheBodies) {
    FakeCombatHost host;
    host.add_player(0, {5, 6, 7});
    host.add_player(2, {1, 2, 3});
    fill_archive(host, 0);
    // With no frames both lookups are clamped to time 0 and return the live position, so the
    // sample times are equal and the players are left out instead of moved.
    const AntilagRewind r = cod2_antilag_rewind(host, 900);
    ASSERT_EQ(r.origins.size(), 2u);
    EXPECT_EQ(r.origins.at(0).kind, AntilagKind::LeftOut);
    EXPECT_EQ(r.origins.at(2).kind, AntilagKind::LeftOut);
    EXPECT_TRUE(r.restore.empty());
}

TEST(Cod2Antilag, AMinuteBackClampsToTheOldestFrame) {
    FakeCombatHost host;
    host.time = 100000;
    host.add_player(0, {5, 6, 7});
    fill_archive(host, 2000);
    // 70000 ms is 1400 frames, which would be frame 600; the ring reaches back just to 2000 - 1200
    // = 800, so the time becomes 60000 and x is 800.
    std::int32_t t = 70000;
    const auto origin = cod2_archived_client_origin(host, true, 0, t);
    EXPECT_EQ(t, 60000);
    ASSERT_TRUE(origin);
    EXPECT_EQ((*origin)[0], 800.0f);
    // The samples start at 60050 and 60000. The first is clamped to 60000 and the second already
    // points at frame 800, so both report the same time and the player is left out.
    const AntilagRewind r = cod2_antilag_rewind(host, 100000 - 59950);
    ASSERT_EQ(r.origins.count(0), 1u);
    EXPECT_EQ(r.origins.at(0).kind, AntilagKind::LeftOut);
}

TEST(Cod2Antilag, LookupRewritesTheTimeWhereItClamps) {
    FakeCombatHost host;
    host.add_player(0, {5, 6, 7});
    fill_archive(host, 10);
    std::int32_t t = 1000;  // 20 frames back, only 10 archived
    auto o = cod2_archived_client_origin(host, true, 0, t);
    // The clamped time is the archive's whole span, 10 frames of 50 ms, and the frame read is
    // number 0.
    EXPECT_EQ(t, 10 * 1000 / 20);
    ASSERT_TRUE(o);
    EXPECT_EQ((*o)[0], 0.0f);
    t = 20;  // want = N: the current position
    o = cod2_archived_client_origin(host, true, 0, t);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(*o, (math::Vec3{5, 6, 7}));
    t = 100;
    EXPECT_FALSE(cod2_archived_client_origin(host, true, 5, t));  // nobody archived there
    // A miss in the archive leaves the time as it was, which lets a caller step on from it.
    EXPECT_EQ(t, 100);
}

TEST(Cod2Antilag, MovesHitTestAndEntityAndRestores) {
    FakeCombatHost host;
    host.add_player(0, {5, 6, 7});
    host.add_player(1, {1000, 0, 0});
    host.state->client_entries[0].hit_test.valid = true;
    host.state->client_entries[0].hit_test.origin = {5, 6, 7};
    fill_archive(host, 100);
    // The shot time is a multiple of 50, so the weight is 0 and the older sample, frame 96 at 200
    // ms back, is taken exactly.
    AntilagRewind r = cod2_antilag_rewind(host, 900);
    EXPECT_EQ(host.state->client_entries[0].hit_test.origin, (math::Vec3{96, 0, 0}));
    EXPECT_EQ(host.entity_origins[0], (math::Vec3{96, 0, 0}));
    EXPECT_EQ(host.entity_origins[1], (math::Vec3{1096, 0, 0}));
    // The player state keeps its own origin throughout; the live position lookup reads it, so it
    // must not follow the rewind.
    EXPECT_EQ(host.records[0]->ps.origin, (math::Vec3{5, 6, 7}));
    // An invalid hit-test record is neither moved nor made valid, while the same player's entity
    // is still rewound.
    EXPECT_FALSE(host.state->client_entries[1].hit_test.valid);
    cod2_antilag_restore(host, std::move(r.restore));
    EXPECT_EQ(host.state->client_entries[0].hit_test.origin, (math::Vec3{5, 6, 7}));
    EXPECT_EQ(host.entity_origins[0], (math::Vec3{5, 6, 7}));
    EXPECT_EQ(host.entity_origins[1], (math::Vec3{1000, 0, 0}));
}

TEST(Cod2Antilag, CvarTurnedOffDuringTheShotsLeavesThePlayersRewound) {
    FakeCombatHost host;
    host.add_player(0, {5, 6, 7});
    fill_archive(host, 100);
    AntilagRewind r = cod2_antilag_rewind(host, 900);
    host.cvars["g_antilag"] = "0";
    cod2_antilag_restore(host, std::move(r.restore));
    // The restore checks the cvar again and returns early, so the entity remains at frame 96's
    // position.
    EXPECT_EQ(host.entity_origins[0], (math::Vec3{96, 0, 0}));
}

TEST(Cod2Antilag, CandidatesArePlayersInPlayOnly) {
    FakeCombatHost host;
    host.add_player(0, {});
    host.add_player(1, {}).ps.pm_type = PM_SPECTATOR;
    host.add_player(2, {}).ps.pm_type = PM_DEAD;
    host.add_player(3, {}).ps.pm_type = PM_UFO;
    host.add_player(5, {});
    // The noclip-like types below spectator count as in play, the dead do not, and slots without a
    // player are skipped.
    EXPECT_EQ(cod2_antilag_candidates(host, 0, 8, std::nullopt), (std::vector<std::uint64_t>{0, 3, 5}));
    // An end beyond the client count is allowed, as such slots are passed over.
    EXPECT_EQ(cod2_antilag_candidates(host, 0, 100, 3), (std::vector<std::uint64_t>{0, 5}));
}

// An internal error in a shot's trace still puts everyone back.
class FaultingTraceHost : public FakeCombatHost {
public:
    std::optional<Cod2EntityHit> trace_line_to_entity(const math::Vec3&, const math::Vec3&,
                                                      std::optional<entity::EntityHandle>) override {
        // This throws InternalError and does not return, which is why the function has no return
        // statement.
        internal_error("a fault in the trace");
    }
};

TEST(Cod2Antilag, AnInternalErrorInTheShotsRestoresEveryone) {
    FaultingTraceHost host;
    host.add_player(0, {5, 6, 7});
    host.add_player(1, {500, 0, 0});
    for (std::uint64_t c : {0u, 1u}) {
        host.state->client_entries[c].hit_test.valid = true;
        // The hit-test records start at the live origins, so the checks after the throw can
        // compare both kinds of position with the same values.
        host.state->client_entries[c].hit_test.origin = host.records[c]->ps.origin;
    }
    fill_archive(host, 100);
    Cod2WeaponRecord rifle;
    rifle.damage = 40;
    math::Axis axis{{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
    // The error has to reach the caller even though the restore runs while the stack unwinds, and
    // both players must be back by then.
    EXPECT_THROW(cod2_fire_weapon(host, 0, 0, rifle, 1, axis, {5, 6, 67}, 0.0f, 900), InternalError);
    EXPECT_EQ(host.entity_origins[0], (math::Vec3{5, 6, 7}));
    EXPECT_EQ(host.entity_origins[1], (math::Vec3{500, 0, 0}));
    EXPECT_EQ(host.state->client_entries[0].hit_test.origin, (math::Vec3{5, 6, 7}));
    EXPECT_EQ(host.state->client_entries[1].hit_test.origin, (math::Vec3{500, 0, 0}));
}

}  // namespace
}  // namespace brov::game::cod2
