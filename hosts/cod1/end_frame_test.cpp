#include "hosts/cod1/end_frame.h"

#include <gtest/gtest.h>

#include "hosts/cod1/client.h"

namespace brov::hosts::cod1 {
namespace {

TEST(EndFrameContents, TheScriptSessionOrWithoutOneTheDeadFlag) {
    struct Case {
        std::uint8_t session;
        bool dead;
        std::uint8_t script_session;
        std::uint32_t contents;
    };
    const Case cases[] = {
        {SESSION_PLAYING, false, 0, CONTENTS_BODY_COD1},
        {SESSION_PLAYING, true, 0, CONTENTS_BODY_COD1},
        {SESSION_PLAYING, false, 255, CONTENTS_BODY_COD1},
        {SESSION_PLAYING, true, 255, 0},
        {SESSION_PLAYING, false, 1, 0},
        {SESSION_PLAYING, false, 2, 0},
        {SESSION_SPECTATOR, false, 0, 0},
        {SESSION_SPECTATOR, false, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.session} << " " << c.dead << " " << int{c.script_session});
        PlayerCod1 player = new_player_cod1({}, 0.0f, {});
        player.move.life_state = c.session;
        player.move.dead = c.dead;
        EXPECT_EQ(end_frame_contents_cod1(player, c.script_session), c.contents);
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
