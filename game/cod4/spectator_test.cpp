/*
 * Runs whole level frames with a few clients and checks which view the spectator's end frame left
 * in its player state. The fixture's client 1 stamps the level time into its origin and command
 * time before each frame, so a copied state tells which frame it came from. Client 0 is pointed at
 * it through the script cells for the followed client and the archive time. The tests cover the
 * archived view with its time shifts and its walk to a later frame, then the follow view, free
 * spectating, and the change from one to the other when the followed client leaves.
 */
#include "game/cod4/spectator.h"

#include <gtest/gtest.h>

#include "game/cod4/end_frame_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/poses_archive.h"
#include "game/host/client_fields.h"
#include "game/script/client_cells.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateSlots;
using testing::Cod4FrameClients;

constexpr std::size_t S_ORIGIN_X = ps_slot_cod4("origin[0]");
constexpr std::size_t S_COMMAND_TIME = ps_slot_cod4("commandTime");
constexpr std::size_t S_JUMP_TIME = ps_slot_cod4("jumpTime");
constexpr std::size_t S_DELTA_TIME = ps_slot_cod4("deltaTime");
constexpr std::size_t S_OTHER_FLAGS = ps_slot_cod4("otherFlags");
constexpr std::size_t S_PM_TYPE = ps_slot_cod4("pm_type");
constexpr std::size_t S_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t S_KILLCAM = ps_slot_cod4("killCamEntity");
constexpr std::size_t S_VIEWMODEL = ps_slot_cod4("viewmodelIndex");
constexpr std::size_t S_VIEWANGLES_PITCH = ps_slot_cod4("viewangles[0]");
// Word positions in a HUD element; they have to agree with those in spectator.cpp.
constexpr std::size_t HUD_FADE_START = 11;
constexpr std::size_t HUD_MOVE_START = 26;
constexpr std::size_t HUD_TIME = 28;

// Client 1's connect gives it an archived element that fades and moves.
constexpr std::string_view KILLCAM_CALLBACKS = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect()
{
    if (self getentitynumber() == 1)
    {
        h = newclienthudelem(self);
        h.x = 5;
        h fadeovertime(1);
        h moveovertime(1);
    }
}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";

class Cod4Spectator : public ::testing::Test {
protected:
    // A fatal failure here keeps the test bodies from running on a level that did not load.
    void SetUp() override { ASSERT_TRUE(level.loaded()); }
    // Client 1 plays and carries the level time in its origin; client 0
    // watches it.
    void watch(std::int32_t archive_time) {
        script::set_client_cell_spectatorclient(level.fixture.state(), 0, 1);
        script::set_client_cell_archivetime(level.fixture.state(), 0, archive_time);
    }
    // The stamp is made before the frame advances the clock, so the state archived at time T
    // carries T - 50 at the default step. Client 1 may not have joined yet, hence the check.
    void play_frames(int n, std::int32_t step = 0) {
        for (int i = 0; i < n; ++i) {
            if (level.fixture.cod4().client_records.at(1).player) {
                testing::set_ps_float(level.slots(1), S_ORIGIN_X, static_cast<float>(level.now()));
                level.slots(1)[S_COMMAND_TIME] = static_cast<std::uint32_t>(level.now());
            }
            level.frame(step);
        }
    }
    std::uint32_t archive_time(std::uint32_t client) {
        gsc::vm::ThrowawayCtx scratch(level.fixture.level->vm);
        return host::read_client_session_state(level.fixture.state(), scratch.ctx, client).archive_time;
    }
    ClientRecordCod4& record(std::uint32_t client) { return level.fixture.cod4().client_records.at(client); }

    Cod4FrameClients level{20, KILLCAM_CALLBACKS};
};

TEST_F(Cod4Spectator, AKillcamReplaysTheFollowedClientArchivetimeAgo) {
    level.add(0, "spectator");
    level.add(1);
    // 120 frames of 50 ms make 6000 ms of history, enough for the 5000 ms asked for below.
    play_frames(120);
    // Set on the spectator alone, to show that its voted flag outlives the copy of the other
    // client's state.
    level.fixture.state().clients.records.at(0).voted = true;
    watch(5000);
    play_frames(1);

    const std::int32_t t = level.now();
    const PlayerStateSlots& ps = level.slots(0);
    EXPECT_TRUE(record(0).archived_view);
    EXPECT_EQ(record(0).archived_view_time, t - 5000);
    // The frame of T - 5000 exists, so nothing is shifted.
    EXPECT_EQ(testing::ps_float(ps, S_ORIGIN_X), static_cast<float>(t - 5000 - 50));
    EXPECT_EQ(ps[S_COMMAND_TIME], static_cast<std::uint32_t>(t - 5000 - 50));
    // The flags are replaced as a whole, so nothing but the following bit is left.
    EXPECT_EQ(ps[S_OTHER_FLAGS], 2u);
    // No `killcamentity` was set, which gives the number for no entity.
    EXPECT_EQ(ps[S_KILLCAM], 1023u);
    EXPECT_EQ(ps[S_E_FLAGS] & 0x100000u, 0x100000u);
    EXPECT_EQ(archive_time(0), 5000u);

    // The next frame without the killcam clears the flag.
    watch(0);
    play_frames(1);
    EXPECT_FALSE(record(0).archived_view);
}

TEST_F(Cod4Spectator, AMissingFollowedClientWalksTheArchivetimeDownInOneFrame) {
    level.add(0, "spectator");
    play_frames(40);
    level.add(1);
    play_frames(80);
    // The first of the 80 frames just played lies 79 steps back.
    const std::int32_t joined = level.now() - 79 * 50;
    watch(5000);
    level.set_int(0, "killcamentity", 12);
    // The new frame is 80 * 50 = 4000 ms after the join, so the walk goes from 5000 down to 4000
    // in 20 steps, all inside this one frame.
    play_frames(1);

    const std::int32_t t = level.now();
    // The oldest usable frame is the one client 1 joined in.
    EXPECT_EQ(archive_time(0), static_cast<std::uint32_t>(t - joined));
    EXPECT_TRUE(record(0).archived_view);
    EXPECT_EQ(level.slots(0)[S_KILLCAM], 12u);
}

TEST_F(Cod4Spectator, WithNoEntryTheViewFallsBackAndTheFieldIsStoredOnlyWhenTheWalkRanOut) {
    level.add(0, "spectator");
    level.add(1);
    play_frames(3);
    // 30 ms at 20 fps points at this very frame, which is archived only
    // after the end frames: A runs to 0 with the offset, and the field stays.
    record(0).follow_target = 1;
    watch(30);
    play_frames(1);
    EXPECT_EQ(archive_time(0), 30u);
    EXPECT_FALSE(record(0).archived_view);
    EXPECT_EQ(level.slots(0)[S_OTHER_FLAGS] & 0xau, 0xau);
    EXPECT_EQ(record(0).follow_target, 1);

    // A negative offset time keeps the offset above 0 while A runs down;
    // nobody is in slot 7, so the walk ends at 0 and 0 is stored.
    script::set_client_cell_spectatorclient(level.fixture.state(), 0, 7);
    script::set_client_cell_archivetime(level.fixture.state(), 0, 40);
    // The offset starts at 40 + 100 = 140 ms and is 100 ms once A is 0. Both are 2 whole frames
    // back, where slot 7 has nobody.
    level.set_int(0, "psoffsettime", -100);
    play_frames(1);
    EXPECT_EQ(archive_time(0), 0u);
    EXPECT_FALSE(record(0).archived_view);
}

TEST_F(Cod4Spectator, TheArchivedViewShiftsItsTimesToNow) {
    level.add(0, "spectator");
    level.add(1);
    // Frames 70 ms apart: the frame found lies after the target time.
    play_frames(40, 70);
    // An unset time, which the shift has to leave at 0.
    level.slots(1)[S_JUMP_TIME] = 0;
    watch(1000);
    play_frames(1, 70);

    const std::int32_t t = level.now();
    // At 20 fps, 1000 ms is exactly 20 frames of 50 ms, so the target is not rounded.
    const std::int32_t target = t - 1000;
    const std::deque<ArchivedFrameCod4>& frames = level.fixture.cod4().end_frame.frame_archive;
    const auto found = std::find_if(frames.rbegin(), frames.rend(),
                                    [&](const ArchivedFrameCod4& f) { return f.time >= target; });
    ASSERT_NE(found, frames.rend());
    const std::int32_t d = target - found->time;
    // Guards the point of the test, since with no shift the checks below would prove little.
    // Frames 70 ms apart put the one found at T - 980, so d is -20.
    ASSERT_LT(d, 0);
    const PlayerStateSlots& ps = level.slots(0);
    const brov::cod4::PlayerStateWireCod4 archived = archived_client_state_cod4(found->clients.at(1));
    const PlayerStateSlots& then = archived.ps;
    EXPECT_EQ(static_cast<std::int32_t>(ps[S_COMMAND_TIME]), static_cast<std::int32_t>(then[S_COMMAND_TIME]) + d);
    EXPECT_EQ(ps[S_JUMP_TIME], 0u);
    EXPECT_EQ(static_cast<std::int32_t>(ps[S_DELTA_TIME]), static_cast<std::int32_t>(then[S_DELTA_TIME]) + d);
    const brov::cod4::HudElemCod4& was = archived.hud_archival[0];
    const brov::cod4::HudElemCod4& now = level.fixture.cod4().client_records.at(0).player->hud_archival[0];
    // An unset start would stay 0 and not show the shift.
    ASSERT_NE(was[HUD_MOVE_START], 0u);
    EXPECT_EQ(static_cast<std::int32_t>(now[HUD_MOVE_START]), static_cast<std::int32_t>(was[HUD_MOVE_START]) + d);
    EXPECT_EQ(static_cast<std::int32_t>(now[HUD_FADE_START]),
              std::min(static_cast<std::int32_t>(was[HUD_FADE_START]) + d, t));
    EXPECT_EQ(now[HUD_TIME], 0u);
    // The view time follows the archive time asked for, 20 frames of 50 ms, and not the time of
    // the frame found.
    EXPECT_EQ(record(0).archived_view_time, t + 50 * (1000 * 20 / -1000));
}

TEST_F(Cod4Spectator, FollowAndFreeSpectating) {
    level.add(0);
    level.add(1);
    level.add(2, "spectator");
    host::ClientGameState& game = level.fixture.state().clients.records.at(2);

    // Free look forbidden: client 1 is taken before client 0.
    game.spectate_forbidden = 0x10;
    play_frames(2);
    EXPECT_EQ(record(2).follow_target, 1);
    EXPECT_EQ(level.slots(2)[S_OTHER_FLAGS] & 0x1eu, 0xau);

    // Allowed everything: free spectating.
    game.spectate_forbidden = 0;
    // A target that is still set would be followed even with free look allowed.
    record(2).follow_target = -1;
    // Any value but 0 will do, to show that free spectating clears it.
    level.slots(2)[S_VIEWMODEL] = 4;
    play_frames(1);
    EXPECT_EQ(record(2).follow_target, -1);
    EXPECT_EQ(level.slots(2)[S_OTHER_FLAGS] & 0x8u, 0x8u);
    EXPECT_EQ(level.slots(2)[S_VIEWMODEL], 0u);
    // Forbids the three teams but not free look, so the client stays in free spectating and loses
    // just the spectating bit.
    game.spectate_forbidden = 0x7;
    play_frames(1);
    EXPECT_EQ(level.slots(2)[S_OTHER_FLAGS] & 0x8u, 0u);
}

TEST_F(Cod4Spectator, AFollowedClientThatLeftTheArchiveEndsTheFollowOnce) {
    level.add(0, "spectator");
    level.add(1);
    play_frames(1);
    // Nothing forbids free look here, so no target would be picked by itself.
    record(0).follow_target = 1;
    play_frames(1);
    ASSERT_EQ(level.slots(0)[S_OTHER_FLAGS] & 0x2u, 0x2u);
    const float pitch = testing::ps_float(level.slots(0), S_VIEWANGLES_PITCH);

    // The client archive still holds it in the frame it leaves.
    free_client_slot_cod4(*level.fixture.level, 1);
    // The first frame still follows the archived state; the second finds no entry and falls to
    // free spectating.
    play_frames(2);
    EXPECT_EQ(record(0).follow_target, -1);
    EXPECT_EQ(level.slots(0)[S_PM_TYPE], 4u);
    EXPECT_EQ(level.slots(0)[S_OTHER_FLAGS] & 0x2u, 0u);
    const float after = testing::ps_float(level.slots(0), S_VIEWANGLES_PITCH);
    // Ending the follow adds 15 degrees to the pitch. One more frame must not add them again, as
    // the following bit is already clear.
    EXPECT_FLOAT_EQ(after, pitch + 15.0f);
    play_frames(1);
    EXPECT_EQ(testing::ps_float(level.slots(0), S_VIEWANGLES_PITCH), after);
    EXPECT_EQ(level.slots(0)[S_PM_TYPE], 4u);
}

}  // namespace
}  // namespace brov::game::cod4
