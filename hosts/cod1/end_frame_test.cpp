/*
 * Checks which players keep a solid body at the end of a frame. The first test feeds
 * end_frame_contents_cod1 a table of session states; the second runs the whole client end frames
 * over three slots and reads the results back from the players.
 */
#include "game/cod1/end_frame.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/client_sync.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "hosts/cod1/client.h"
#include "game/cod1/frame_testing.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {
namespace {

TEST(EndFrameContents, TheScriptSessionOrWithoutOneTheDeadFlag) {
    struct Case {
        LifeState session;
        bool dead;
        game::entity::SessionState script_session;
        std::uint32_t contents;
    };
    using SS = game::entity::SessionState;
    // The dead flag counts only without a script session: the first two rows differ in it and both
    // have a body, the next two differ in it and only the living player has one. The last two rows
    // give 0 because the player's own session is not playing.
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
        // A new player for each row keeps one case's state out of the next.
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
    // Slot 0 stays empty, so the run also has to pass over an unoccupied slot.
    std::vector<std::optional<ClientSlotCod1>> slots(3);
    slots[1].emplace();
    slots[1]->player = new_player_cod1({}, 0.0f, {});
    PlayerCod1& player = *slots[1]->player;
    player.move.life_state = LifeState::Playing;
    // Gravity and contents start at 0, so the checks below show that the end frame wrote them.
    player.move.ps.gravity = 0.0f;
    player.move.contents = 0;
    slots[2].emplace();
    slots[2]->player = new_player_cod1({}, 0.0f, {});
    FrameInputsCod1 inputs;
    SlotsLentCod1 lent_slots(slots);
    lent_slots.lend_to(inputs);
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

}  // namespace
}  // namespace brov::hosts::cod1
