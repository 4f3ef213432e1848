/*
 * Drives the follow step, the hand-over on leaving, the followed states and the objective stamps
 * with plain values instead of a running level. A small world of slots is paired with a map-backed
 * game: tests put script sessions in, run one step, then read the slot's view and the values
 * written back. The session cache is checked differently, by sending the same calls to a cached
 * and an uncached game whose answers shift on every write. The objectives test is the one that
 * builds a level, since the stamps live in its client records.
 */
#include "game/cod1/follow_frame.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "game/cod1/follow_frame_testing.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/snapshot_archive_testing.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::cod1 {
namespace {

// The game side as plain values.
class FakeFollowGame final : public game::cod1::testing::FollowGameTesting {
public:
    // A slot missing here has no script session, which differs from a session whose state is
    // Playing or Spectator.
    std::map<std::size_t, FollowSessionCod1> sessions;
    std::map<std::size_t, std::uint32_t> teams;
    // Writes land in maps of their own and don't feed back into `sessions`. A second step
    // therefore reads the session the test set up, and an absent key proves that nothing was
    // written.
    std::map<std::size_t, std::int32_t> archivetimes;
    std::map<std::size_t, std::int32_t> spectator_clients;

    FollowSessionCod1 session(std::size_t slot) override {
        auto it = sessions.find(slot);
        return it == sessions.end() ? FollowSessionCod1{} : it->second;
    }
    std::uint32_t team(std::size_t slot) override {
        auto it = teams.find(slot);
        // 3 is neither axis nor allies, so a slot given no team isn't caught by a permission bit
        // for team 1 or 2.
        return it == teams.end() ? 3 : it->second;
    }
    void set_archivetime(std::size_t slot, std::int32_t value) override { archivetimes[slot] = value; }
    void set_spectator_client(std::size_t slot, std::int32_t value) override { spectator_clients[slot] = value; }
};

// Slots in use, each with a player but no script session until `play` or `spectate` gives it one.
// The vector keeps its size after construction, so references from `player` and `view` stay good
// while the world lives.
struct FollowWorld {
    std::vector<std::optional<testing::TestSlotCod1>> slots;
    FakeFollowGame game;

    explicit FollowWorld(std::size_t count) : slots(count) {
        for (std::size_t i = 0; i < count; ++i) {
            slots[i].emplace();
            // Players stand 100 units apart along x (slot 2 at x = 200), so a view or origin taken
            // from the wrong slot shows in a comparison.
            slots[i]->player = new_player_cod1({100.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f, {});
        }
    }
    // Sets the player's own state and the script session together, so code that looks at either
    // one finds slot `i` playing.
    void play(std::size_t i, std::uint32_t team) {
        slots[i]->player->move.life_state = LifeState::Playing;
        slots[i]->player->playing = true;
        game.sessions[i] = FollowSessionCod1{game::entity::SessionState::Playing, -1, 0, 0};
        game.teams[i] = team;
    }
    // Changes the script session alone: the player's life state, its `think` fields and its team
    // stay as they were. A test that needs a spectator already following sets `think.following`
    // and `think.followed_client` itself.
    void spectate(std::size_t i, std::int32_t spectator_client, std::int32_t archivetime, std::uint8_t permission) {
        game.sessions[i] = FollowSessionCod1{game::entity::SessionState::Spectator, spectator_client,
                                             archivetime, permission};
    }
    PlayerCod1& player(std::size_t i) { return *slots[i]->player; }
    FollowViewCod1& view(std::size_t i) { return slots[i]->follow.view; }
};

TEST(RunFollowFrame, ArchivedViewsAndTheArchivetimeWrittenBack) {
    struct Case {
        std::int32_t archivetime;
        std::int64_t count;
        std::size_t held;
        std::int64_t frame;
        std::optional<std::int32_t> written;
    };
    // One archive frame covers 50 ms. 5000 asks for 100 frames back and 100 are held, so frame
    // 1000 - 100 = 900 serves and nothing is written. 70000 asks for 1400 with 1200 held: the time
    // drops to 1200 * 50 = 60000 and the frame is 800. 3000 asks for 60 with 20 held, giving 1000
    // and frame 0.
    const Case cases[] = {
        {5000, 1000, 100, 900, std::nullopt},
        {70000, 2000, 1200, 800, 60000},
        {3000, 20, 20, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archivetime);
        FollowWorld w(2);
        w.play(1, 2);
        w.spectate(0, 1, c.archivetime, 0);
        const SnapshotArchiveCod1 archive = testing::archive_of(c.count, c.held, {1});
        run_follow_frame(w.slots, 0, &w.game, archive, nullptr, 1000);
        EXPECT_TRUE(w.player(0).think.following);
        EXPECT_EQ(w.player(0).think.followed_client, 1u);
        EXPECT_EQ(w.view(0).from_archive, FOLLOW_ARCHIVED);
        EXPECT_EQ(w.view(0).frame, c.frame);
        // The test archive's views carry their frame number as x, so this proves the view came
        // from that frame's entry and not merely that the number was computed.
        EXPECT_EQ(w.view(0).origin[0], static_cast<float>(c.frame));
        EXPECT_TRUE(w.view(0).chosen);
        EXPECT_FALSE(w.player(0).playing);
        if (c.written) {
            EXPECT_EQ(w.game.archivetimes.at(0), *c.written);
        } else {
            // A time that can be served as it stands must cause no write at all, not a write of
            // the same value.
            EXPECT_EQ(w.game.archivetimes.count(0), 0u);
        }
    }
}

TEST(RunFollowFrame, WithTheArchiveOffTheArchivetimeCountsDownToALiveView) {
    FollowWorld w(2);
    w.play(1, 2);
    w.player(1).move.ps.velocity = {3.0f, 4.0f, 0.0f};
    w.spectate(0, 1, 2000, 0);
    SnapshotArchiveCod1 archive = testing::archive_of(100, 100, {1});
    // The archive still holds 100 frames with client 1 in them, so 2000 ms could be served from
    // it. Turning it off is the sole reason the time runs down to 0 and the live player is used.
    archive.enabled = false;
    run_follow_frame(w.slots, 0, &w.game, archive, nullptr, 1000);
    EXPECT_EQ(w.game.archivetimes.at(0), 0);
    EXPECT_EQ(w.view(0).from_archive, FOLLOW_LIVE);
    EXPECT_EQ(w.view(0).origin, w.player(1).move.ps.origin);
    EXPECT_EQ(w.view(0).velocity, w.player(1).move.ps.velocity);
    EXPECT_EQ(w.slots[0]->follow.pm_flags_word, 0u);
}

TEST(RunFollowFrame, AForbiddenTeamIsNotFollowed) {
    // 0x02 is bit 1, which bars team 1; 0x12 adds bit 4, which demands that somebody be followed.
    // Slot 3 is on team 1 and so barred, while slot 1 on team 2 stays allowed.
    for (const std::uint8_t permission : {std::uint8_t{0x02}, std::uint8_t{0x12}}) {
        SCOPED_TRACE(int{permission});
        FollowWorld w(4);
        w.play(1, 2);
        w.play(3, 1);
        w.spectate(0, 3, 0, permission);
        run_follow_frame(w.slots, 0, &w.game, testing::archive_of(0, 0), nullptr, 1000);
        // The refused choice is cleared in the script field in both cases, even when bit 4 finds
        // another client to follow.
        EXPECT_EQ(w.game.spectator_clients.at(0), -1);
        if ((permission & 0x10) != 0) {
            EXPECT_TRUE(w.player(0).think.following);
            EXPECT_EQ(w.player(0).think.followed_client, 1u);
            // Slot 1 was picked by the step and not by "spectatorclient", so the view isn't marked
            // as chosen.
            EXPECT_FALSE(w.view(0).chosen);
            EXPECT_EQ(w.slots[0]->follow.pm_flags_word, 0u);
        } else {
            EXPECT_FALSE(w.player(0).think.following);
            EXPECT_FALSE(w.view(0).valid);
            EXPECT_EQ(w.slots[0]->follow.pm_flags_word, 0x80000u);
        }
    }
}

// With no "spectatorclient" and no bit 4, the client followed before is the one source of a view.
// Only the `think` fields are preset, so a valid view afterwards must have been built by this
// step.
TEST(RunFollowFrame, ASpectatorThatFollowsKeepsFollowing) {
    FollowWorld w(3);
    w.play(2, 2);
    w.spectate(0, -1, 0, 0);
    w.player(0).think.following = true;
    w.player(0).think.followed_client = 2;
    run_follow_frame(w.slots, 0, &w.game, testing::archive_of(0, 0), nullptr, 1000);
    EXPECT_TRUE(w.player(0).think.following);
    EXPECT_EQ(w.player(0).think.followed_client, 2u);
    EXPECT_TRUE(w.view(0).valid);
    EXPECT_EQ(w.slots[0]->follow.pm_flags_word, 0x100000u);
}

TEST(RunFollowFrame, APlayingFollowerIsPutBackWhereItsViewWas) {
    FollowWorld w(2);
    w.play(1, 2);
    w.spectate(0, 1, 0, 0);
    // The first step gives slot 0 a view at player 1. Without it there would be no last view to
    // return to once the session turns to Playing.
    run_follow_frame(w.slots, 0, &w.game, testing::archive_of(0, 0), nullptr, 1000);
    ASSERT_TRUE(w.view(0).valid);
    w.game.sessions[0] = FollowSessionCod1{game::entity::SessionState::Playing, -1, 0, 0};
    run_follow_frame(w.slots, 0, &w.game, testing::archive_of(0, 0), nullptr, 1050);
    // Slot 0 began at x = 0 and player 1 stands at x = 100, so equality holds only if the follower
    // was really moved.
    EXPECT_EQ(w.player(0).move.ps.origin, w.player(1).move.ps.origin);
    EXPECT_EQ(w.player(0).session(), LifeState::Playing);
    EXPECT_TRUE(w.player(0).playing);
    EXPECT_TRUE(w.slots[0]->follow.follow_moved);
    EXPECT_EQ(w.slots[0]->command_time[0], 1050);
    EXPECT_FALSE(w.player(0).think.following);
    EXPECT_FALSE(w.view(0).valid);
}

// Slot 2 has a player but isn't playing, so the search that starts after slot 1 passes over it and
// ends at slot 3. The follower's "spectatorclient" has to be -1, since a choice of its own rules
// out moving on.
TEST(RefollowAfterLeave, FollowersMoveOnOrStop) {
    for (const bool auto_next : {true, false}) {
        SCOPED_TRACE(auto_next);
        FollowWorld w(4);
        w.play(1, 2);
        w.play(3, 2);
        w.spectate(0, -1, 0, 0);
        w.player(0).think.following = true;
        w.player(0).think.followed_client = 1;
        refollow_after_leave(w.slots, 1, &w.game, nullptr, auto_next);
        EXPECT_EQ(w.player(0).think.following, auto_next);
        if (auto_next) {
            EXPECT_EQ(w.player(0).think.followed_client, 3u);
        }
    }
}

TEST(BuildFollowStates, LowerFollowersGetTheSavedFieldsAndEveryStateIsMarked) {
    const game::wire::WireProtocol& protocol = game::wire::cod1_wire_protocol(1);
    FollowWorld w(8);
    w.play(5, 2);
    w.player(5).cursor_hint = 7;
    w.player(5).move.ps.events.push(40, 1);
    // The saved copy is taken while the hint is 7 and one event is queued. The changes below come
    // after it, so saved and live values differ and each follower shows which it was given.
    w.slots[5]->follow.saved_values = fill_player_state_fields(*w.slots[5], protocol, 5, 0);
    w.slots[5]->follow.saved_events = w.player(5).move.ps.events;
    w.player(5).cursor_hint = 9;
    w.player(5).move.ps.events.push(41, 2);
    // One follower sits below the followed slot 5 and one above it: slot 2 must get the saved
    // fields, slot 7 the live ones.
    for (const std::size_t follower : {2u, 7u}) {
        w.spectate(follower, 5, 0, 0);
        run_follow_frame(w.slots, follower, &w.game, testing::archive_of(0, 0), nullptr, 1000);
    }
    const std::vector<std::optional<FollowStateCod1>> states = build_follow_states(w.slots, testing::archive_of(0, 0), 1000, 1);
    const std::size_t hint = *player_field_index(protocol, "serverCursorHint");
    const std::size_t pm = *player_field_index(protocol, "pm_flags");
    ASSERT_TRUE(states[2] && states[7]);
    EXPECT_EQ(states[2]->values.fields[hint], 7u);
    EXPECT_EQ(states[7]->values.fields[hint], 9u);
    // The events likewise: slot 2 sees the one event saved, slot 7 both.
    const std::size_t sequence = *player_field_index(protocol, "eventSequence");
    const std::size_t second = *player_field_index(protocol, "events[1]");
    EXPECT_EQ(states[2]->values.fields[sequence], 1u);
    EXPECT_EQ(states[2]->values.fields[second], 0u);
    EXPECT_EQ(states[7]->values.fields[sequence], 2u);
    EXPECT_EQ(states[7]->values.fields[second], 41u);
    for (const std::size_t follower : {2u, 7u}) {
        EXPECT_EQ(states[follower]->followed, 5u);
        // Bit 16 is set and bit 18 cleared for each follower; bit 17 is set because both chose
        // client 5 through "spectatorclient".
        EXPECT_NE(states[follower]->values.fields[pm] & 0x10000u, 0u);
        EXPECT_EQ(states[follower]->values.fields[pm] & 0x40000u, 0u);
        EXPECT_NE(states[follower]->values.fields[pm] & 0x20000u, 0u);
    }
    EXPECT_FALSE(states[0]);
    EXPECT_FALSE(states[5]);
}

// Slot 0 has no script session, so its life state decides and the other fields keep their
// defaults, -1 and 0. Slots 1 and 2 are answered from their script sessions.
TEST(SpectateStatusRows, ScriptSessionOrTheSessionByte) {
    FollowWorld w(3);
    w.play(1, 2);
    w.spectate(2, 1, 0, 6);
    w.slots[0]->player->move.life_state = LifeState::Spectating;
    const std::vector<SpectateStatusCod1> rows = spectate_status_rows(w.slots, &w.game);
    EXPECT_TRUE(rows[0].spectating);
    EXPECT_EQ(rows[0].spectator_client, -1);
    EXPECT_FALSE(rows[1].spectating);
    EXPECT_TRUE(rows[2].spectating);
    EXPECT_EQ(rows[2].spectator_client, 1);
    EXPECT_EQ(rows[2].permission, 6);
}

// A follow game whose every write changes what the sessions read, and which
// counts its calls, so that a kept answer that outlived a write shows.
class ChangingFollowGame final : public FollowGameCod1 {
  public:
    explicit ChangingFollowGame(std::size_t slots) : stamps_(slots, 0) {}

    FollowSessionCod1 session(std::size_t slot) override {
        ++session_reads;
        FollowSessionCod1 out;
        const std::int32_t stamp = stamps_.at(slot);
        // The state cycles with the stamp through Playing, Spectator and none. Stamp 4 gives 4 % 3
        // = 1, so Spectator, with client 3, archivetime 200 and permission 4.
        if (stamp % 3 != 2)
            out.state = stamp % 3 == 0 ? entity::SessionState::Playing : entity::SessionState::Spectator;
        out.spectator_client = stamp - 1;
        out.archivetime = 50 * stamp;
        out.permission = static_cast<std::uint8_t>(stamp & 7);
        return out;
    }
    std::uint32_t team(std::size_t slot) override { return static_cast<std::uint32_t>(stamps_.at(slot) & 3); }
    void set_archivetime(std::size_t slot, std::int32_t value) override { write(slot, value); }
    // Adding 7 flips the parity, so the same value moves the stamps by a different amount here
    // than through `set_archivetime`: 4 adds 1 there, but 11 adds 2 here.
    void set_spectator_client(std::size_t slot, std::int32_t value) override { write(slot, value + 7); }
    void set_origin_angles(std::size_t slot, const math::Vec3& origin, float) override {
        write(slot, static_cast<std::int32_t>(origin[0]));
    }

    std::vector<std::int32_t> writes;
    std::uint32_t session_reads = 0;

  private:
    // A write to one slot changes every slot's session, as a write the
    // kept answer does not know the reach of.
    void write(std::size_t slot, std::int32_t value) {
        // Slot and value share one number: slot 2 with value 5 is logged as 2005. Comparing the
        // logs checks target, value and order at once.
        writes.push_back(static_cast<std::int32_t>(slot) * 1000 + value);
        // Stamps grow by 1 or 2 and never by 0, so each write changes the client number and
        // archivetime that every slot reports.
        for (std::int32_t& s : stamps_) s += 1 + (value & 1);
    }

    std::vector<std::int32_t> stamps_;
};

bool same_follow_session(const FollowSessionCod1& a, const FollowSessionCod1& b) {
    return a.state == b.state && a.spectator_client == b.spectator_client && a.archivetime == b.archivetime &&
           a.permission == b.permission;
}

// Seeded runs of the calls a follow step makes: the session after the step
// is what a fresh read of the plain game answers then, and the writes and
// other answers reach the game unchanged.
TEST(FollowStepSession, AnswersAfterTheStepAsAFreshReadWould) {
    constexpr std::size_t STEP_SLOTS = 5;
    std::mt19937 random(1234);
    for (int run = 0; run < 400; ++run) {
        SCOPED_TRACE(run);
        ChangingFollowGame kept_inner(STEP_SLOTS);
        ChangingFollowGame plain(STEP_SLOTS);
        // One wrapper serves all six steps of a run, so an answer kept in one step and wrongly
        // used in a later one would also show.
        FollowStepSessionCod1 kept(kept_inner);
        std::uniform_int_distribution<std::size_t> slot_of(0, STEP_SLOTS - 1);
        for (int step = 0; step < 6; ++step) {
            const std::size_t follower = slot_of(random);
            const int calls = static_cast<int>(random() % 6);
            for (int c = 0; c < calls; ++c) {
                // About three calls in five hit the follower, which makes reads, writes and
                // repeated reads of the slot asked for at the end of the step frequent.
                const std::size_t slot = random() % 2 == 0 ? follower : slot_of(random);
                const auto value = static_cast<std::int32_t>(random() % 9);
                switch (random() % 5) {
                    case 0:
                        ASSERT_TRUE(same_follow_session(kept.session(slot), plain.session(slot)));
                        break;
                    case 1:
                        ASSERT_EQ(kept.team(slot), plain.team(slot));
                        break;
                    case 2:
                        kept.set_archivetime(slot, value), plain.set_archivetime(slot, value);
                        break;
                    case 3:
                        kept.set_spectator_client(slot, value), plain.set_spectator_client(slot, value);
                        break;
                    default: {
                        const math::Vec3 origin{static_cast<float>(value), 0.0f, 0.0f};
                        kept.set_origin_angles(slot, origin, 1.0f);
                        plain.set_origin_angles(slot, origin, 1.0f);
                    }
                }
            }
            ASSERT_TRUE(same_follow_session(kept.session_after_step(follower), plain.session(follower)));
        }
        // Only writes are compared. The read counts may differ, because a kept answer saves the
        // wrapped game a read.
        EXPECT_EQ(kept_inner.writes, plain.writes);
    }
}

TEST(FollowStepSession, ReadsAgainOnlyWhenTheStepDidNotReadTheFollowerSinceItsLastWrite) {
    struct Case {
        const char* name;
        std::vector<char> calls;  // r: read the follower, o: read another slot, w: write
        std::uint32_t reads_after;
    };
    // One slot's answer is kept at a time, so reading another slot replaces it and costs a fresh
    // read, just as a write does.
    const std::vector<Case> cases = {
        {"nothing read", {}, 1},
        {"the follower read", {'r'}, 0},
        {"another slot read last", {'r', 'o'}, 1},
        {"a write after the read", {'r', 'w'}, 1},
        {"read again after the write", {'r', 'w', 'r'}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangingFollowGame inner(3);
        FollowStepSessionCod1 kept(inner);
        for (char call : c.calls) {
            if (call == 'r') (void)kept.session(1);
            if (call == 'o') (void)kept.session(2);
            if (call == 'w') kept.set_archivetime(1, 4);
        }
        const std::uint32_t before = inner.session_reads;
        const FollowSessionCod1 answer = kept.session_after_step(1);
        // Checked before the direct `inner.session` call below, which raises the counter as well.
        EXPECT_EQ(inner.session_reads - before, c.reads_after);
        EXPECT_TRUE(same_follow_session(answer, inner.session(1)));
        // What was kept is forgotten: the next step reads anew.
        const std::uint32_t again = inner.session_reads;
        (void)kept.session_after_step(1);
        EXPECT_EQ(inner.session_reads - again, 1u);
    }
}

// A client's objectives stamp names what its list holds: a call that leaves
// the list as it was keeps the stamp, one that changes it (the level's
// objectives, or the team it is read for) takes a new one, which no other
// record holds; a record never stamped takes one on its first call.
TEST(TeamObjectives, TheStampMovesExactlyWhenTheClientsListChanges) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    game::level::LevelState& state = *level->state;
    using game::objective::ObjectiveState;
    state.objectives[0] = {ObjectiveState::Active, {1.0f, 2.0f, 3.0f}, 4, 5, 2};
    // Looks the record up at each call, so it gives the stamp as it is now.
    const auto stamp = [&](std::uint32_t client) { return state.client_record(client)->objectives_stamp; };
    EXPECT_EQ(stamp(1), 0u);
    // Axis sees nothing of objective 0, which leaves a fresh list as it was.
    EXPECT_EQ(team_objectives(state, 1, 1), net::Objectives{});
    const std::uint64_t first = stamp(1);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(team_objectives(state, 1, 1), net::Objectives{});
    EXPECT_EQ(stamp(1), first);
    // Allies see it: the list changes.
    const net::Objectives allies = team_objectives(state, 1, 2);
    const std::uint64_t seen = stamp(1);
    EXPECT_NE(seen, first);
    EXPECT_EQ(team_objectives(state, 1, 2), allies);
    EXPECT_EQ(stamp(1), seen);
    // Another client seeing the same list holds a stamp of its own.
    EXPECT_EQ(team_objectives(state, 2, 2), allies);
    EXPECT_NE(stamp(2), seen);
    // Back to axis: the objective goes with state 0 over its old words.
    EXPECT_EQ(team_objectives(state, 1, 1)[0].fields[3], 4u);
    const std::uint64_t hidden = stamp(1);
    EXPECT_NE(hidden, seen);
    // A change of the level's objectives that axis cannot see leaves axis's
    // list and its stamp.
    state.objectives[0].icon = 8;
    team_objectives(state, 1, 1);
    EXPECT_EQ(stamp(1), hidden);
    // Team 0 makes the objective visible to axis too. It is copied whole again, so the icon 8 set
    // earlier arrives only now, and the stamp moves with it.
    state.objectives[0].team = 0;
    EXPECT_EQ(team_objectives(state, 1, 1)[0].fields[3], 8u);
    EXPECT_NE(stamp(1), hidden);
}

}  // namespace
}  // namespace brov::game::cod1
