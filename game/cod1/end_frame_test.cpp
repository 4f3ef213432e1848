#include "game/cod1/end_frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "game/host/client_fields.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"

namespace brov::game::cod1 {
namespace {

TEST(EndFrameContents, TheScriptSessionOrWithoutOneTheDeadFlag) {
    struct Case {
        LifeState session;
        bool dead;
        game::entity::SessionState script_session;
        std::uint32_t contents;
    };
    using SS = game::entity::SessionState;
    const Case cases[] = {
        {LifeState::Playing, false, SS::Playing, CONTENTS_BODY_COD1},
        {LifeState::Playing, true, SS::Playing, CONTENTS_BODY_COD1},
        {LifeState::Playing, false, SS::None, CONTENTS_BODY_COD1},
        {LifeState::Playing, true, SS::None, 0},
        {LifeState::Playing, false, SS::Dead, 0},
        {LifeState::Playing, false, SS::Spectator, 0},
        {LifeState::Spectating, false, SS::Playing, 0},
        {LifeState::Spectating, false, SS::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.session) << " " << c.dead << " "
                                          << static_cast<int>(c.script_session));
        PlayerCod1 player = new_player_cod1({}, 0.0f, {});
        player.move.life_state = c.session;
        player.move.dead = c.dead;
        EXPECT_EQ(end_frame_contents_cod1(player, c.script_session), c.contents);
    }
}

// Without a script session a playing player keeps its body and, through
// the damage feedback, takes its settings' speed and gravity, which the
// spawn left at 0.
TEST(ClientEndFrames, PlayersWithoutAScriptSessionKeepTheirBodyAndGetTheirGravity) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    std::vector<std::optional<testing::TestSlotCod1>> slots(3);
    slots[1].emplace();
    slots[1]->player = new_player_cod1({}, 0.0f, {});
    PlayerCod1& player = *slots[1]->player;
    player.move.life_state = LifeState::Playing;
    player.move.ps.gravity = 0.0f;
    player.move.contents = 0;
    slots[2].emplace();
    slots[2]->player = new_player_cod1({}, 0.0f, {});
    FrameInputsCod1 inputs;
    inputs.client_slots = slots;
    inputs.level_time = 1000;
    const SnapshotArchiveCod1 archive;
    run_client_end_frames_cod1(*level, inputs, archive);
    EXPECT_EQ(player.move.ps.gravity, static_cast<float>(player.settings.gravity));
    EXPECT_EQ(player.move.ps.speed, static_cast<float>(player.settings.speed));
    EXPECT_EQ(player.move.contents, CONTENTS_BODY_COD1);
    EXPECT_TRUE(player.playing);
    // A spectator has no body and is no playing player.
    EXPECT_EQ(slots[2]->player->move.contents, 0u);
    EXPECT_FALSE(slots[2]->player->playing);
}

// Client slots drawn from `seed`: free ones, players without a client
// entity, and players whose entity's script session is playing, dead,
// spectating (choosing somebody to follow or not, with an archive time) or
// in intermission, over players that play or spectate themselves, follow
// somebody or not, keep a view from following or not, and hold a compass
// word from an earlier frame.
struct EndFrameScene {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    std::vector<std::optional<testing::TestSlotCod1>> slots;

    explicit EndFrameScene(std::uint32_t seed) {
        std::mt19937 rng(seed);
        auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
        constexpr std::string_view STATES[] = {"playing", "dead", "spectator", "intermission"};
        constexpr std::string_view TEAMS[] = {"axis", "allies", "none", "spectator"};
        const std::uint32_t count = 4 + pick(13);
        slots.resize(count);
        gsc::vm::ThrowawayCtx scratch(level->vm);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t kind = pick(8);
            if (kind == 0) continue;
            std::optional<testing::TestSlotCod1>& slot = slots[i];
            slot.emplace();
            slot->player = new_player_cod1(
                {static_cast<float>(64 * (i % 4)), static_cast<float>(64 * (i / 4)), 0.0f}, 0.0f, {});
            PlayerCod1& player = *slot->player;
            player.move.life_state = pick(3) == 0 ? LifeState::Spectating : LifeState::Playing;
            player.compass_friend_info = static_cast<std::int32_t>(1 + pick(63));
            player.think.following = pick(2) == 0;
            player.think.followed_client = pick(count);
            // A view left from following: a player playing again is put
            // back there, its client entity's origin and angles written.
            if (pick(3) == 0) {
                slot->follow.view.valid = true;
                slot->follow.view.from_archive = FOLLOW_LIVE;
                slot->follow.view.origin = {static_cast<float>(pick(500)), static_cast<float>(pick(500)), 0.0f};
                slot->follow.view.angles = {0.0f, static_cast<float>(pick(360)), 0.0f};
            }
            if (kind == 1) continue;
            game::entity::EntityTable& table = level->state->table();
            const game::entity::EntityHandle h = *table.init_client_entity(scratch.ctx, i, nullptr);
            std::vector<gsc::Value>& cells = *table.get(h.number, h.generation)->client_cells;
            gsc::AtomTable& atoms = level->vm.atoms();
            cells.at(game::entity::CLIENT_SESSIONSTATE) = gsc::Value::string(atoms.intern_exact(STATES[pick(4)]));
            cells.at(game::entity::CLIENT_SESSIONTEAM) = gsc::Value::string(atoms.intern_exact(TEAMS[pick(4)]));
            if (pick(2) == 0) {
                cells.at(game::entity::CLIENT_SPECTATORCLIENT) =
                    gsc::Value::integer(static_cast<std::int32_t>(pick(count + 2)) - 1);
            }
            cells.at(game::entity::CLIENT_ARCHIVETIME) = gsc::Value::integer(static_cast<std::int32_t>(50 * pick(3)));
        }
    }

    void run_end_frames(bool compass_reads_sessions) {
        FrameInputsCod1 inputs;
        inputs.client_slots = slots;
        inputs.protocol = 1;
        inputs.level_time = 1000;
        const SnapshotArchiveCod1 archive;
        run_client_end_frames_cod1(*level, inputs, archive, compass_reads_sessions);
    }
};

// The compass takes the sessions the frame read after each follow step; the
// plain path reads each one again. Both give every player the same compass
// word and flags, and the frame the same everything else.
TEST(ClientEndFrames, TheCompassOnTheFramesSessionReadsMatchesReadingThemAgain) {
    std::size_t kept_words = 0;
    std::size_t cleared_words = 0;
    std::size_t put_back = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        EndFrameScene kept(seed);
        EndFrameScene plain(seed);
        kept.run_end_frames(false);
        plain.run_end_frames(true);
        ASSERT_EQ(kept.slots.size(), plain.slots.size());
        gsc::vm::ThrowawayCtx kept_ctx(kept.level->vm);
        gsc::vm::ThrowawayCtx plain_ctx(plain.level->vm);
        for (std::size_t i = 0; i < kept.slots.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(kept.slots[i].has_value(), plain.slots[i].has_value());
            if (!kept.slots[i]) continue;
            const PlayerCod1& a = *kept.slots[i]->player;
            const PlayerCod1& b = *plain.slots[i]->player;
            EXPECT_EQ(a.compass_friend_info, b.compass_friend_info);
            EXPECT_EQ(a.eflag_bits, b.eflag_bits);
            EXPECT_EQ(a.move.contents, b.move.contents);
            EXPECT_EQ(a.playing, b.playing);
            EXPECT_EQ(a.think.following, b.think.following);
            EXPECT_EQ(a.think.followed_client, b.think.followed_client);
            EXPECT_EQ(a.move.ps.origin, b.move.ps.origin);
            const auto number = static_cast<std::uint32_t>(i);
            EXPECT_EQ(game::host::read_client_session_state(*kept.level->state, kept_ctx.ctx, number),
                      game::host::read_client_session_state(*plain.level->state, plain_ctx.ctx, number));
            EXPECT_EQ(kept.slots[i]->follow.follow_moved, plain.slots[i]->follow.follow_moved);
            if (kept.slots[i]->follow.follow_moved) ++put_back;
            if (a.compass_friend_info == 0) {
                ++cleared_words;
            } else {
                ++kept_words;
            }
        }
    }
    // Players the compass passed over (their words stay) and players it
    // looked at and found no friend for both came up often, and so did
    // players put back where their follow view was before the compass ran.
    EXPECT_GT(kept_words, 50u);
    EXPECT_GT(cleared_words, 50u);
    EXPECT_GT(put_back, 20u);
}

}  // namespace
}  // namespace brov::game::cod1
