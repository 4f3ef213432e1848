/*
 * Tests the step from a player's move to its published anims, on a one-player test level with a
 * three-anim script. `think` sets velocity, usercmd and level clock together and runs the whole
 * step, so the movement tests check the script's choice as it reaches the snapshot fields. Other
 * tests call the request and publish functions alone to check single hand-overs. Two more load the
 * demo fixture's script from memory and compare its anim numbers with lookups by name.
 */
#include "game/cod1/player_anim_drive.h"

#include <gtest/gtest.h>

#include <memory>

#include "fs/asset_source_testing.h"
#include "game/anim/player_anim.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/host/game_host.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod1 {
namespace {

namespace anim = game::anim;

// Walk, run and idle anims numbered 1, 2 and 3.
std::shared_ptr<const anim::PlayerAnimScript> walk_script() {
    auto s = std::make_shared<anim::PlayerAnimScript>();
    // The text holds just the "combat" state, with one unconditional legs command per movetype, so
    // the chosen number reveals the movetype.
    Result<anim::ParsedAnimScript> parsed = anim::parse_player_anim_script(
        "ANIMATIONS\nSTATE combat\n{\n\tidle\n\t{\n\t\tdefault\n\t\t{\n\t\t\tlegs pl_idle\n\t\t}\n\t}\n"
        "\trun\n\t{\n\t\tdefault\n\t\t{\n\t\t\tlegs pl_run\n\t\t}\n\t}\n"
        "\twalk\n\t{\n\t\tdefault\n\t\t{\n\t\t\tlegs pl_walk\n\t\t}\n\t}\n}\n");
    if (!parsed) internal_error("test script does not parse");
    s->parsed = std::move(*parsed);
    // The numbers are entered by hand because no animtree is loaded here; without them the parsed
    // names would have no number to publish.
    s->numbering.names.insert_or_assign("pl_walk", 1);
    s->numbering.names.insert_or_assign("pl_run", 2);
    s->numbering.names.insert_or_assign("pl_idle", 3);
    return s;
}

class PlayerAnimDriveTest : public ::testing::Test {
  protected:
    // The script needs a playing player on the ground: in the air the "combat" state would not be
    // evaluated and the legs would stay empty. Both view heights at 60 make the player stand.
    PlayerAnimDriveTest() {
        player.move.life_state = LifeState::Playing;
        player.move.ps.ground_entity_num = 1022;
        player.move.ps.view_height_lerp_target = 60.0f;
        player.move.ps.view_height_target = 60.0f;
    }
    LevelCod1& level() { return *level_; }
    // Uses one time for the level clock and the usercmd, so lock checks and start times agree. The
    // accumulator is new on each call and carries no events and no weapon change.
    void think(std::int8_t forward, float speed, std::int32_t time) {
        player.move.ps.velocity = {speed, 0.0f, 0.0f};
        ThinkAccumulatorCod1 acc;
        acc.holds_usercmd = true;
        acc.usercmd.forward_move = forward;
        acc.usercmd.server_time = time;
        level().state->level_clock.time = time;
        run_player_anim_think_cod1(level(), player, acc);
    }

    std::unique_ptr<LevelCod1> level_ = testing::level_cod1(1);
    PlayerCod1 player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {});
};

TEST_F(PlayerAnimDriveTest, MovingPlayerPublishesTheMoveAnimWithAFlippingToggle) {
    level().player_anims = walk_script();
    think(127, 190.0f, 1000);
    EXPECT_EQ(player.legs_anim.number, 2);  // running forward
    // The toggle starts at 0 and flips with each change of anim, which lets a client notice a
    // change: 0 to 1 for the run, and back to 0 for the idle below.
    EXPECT_EQ(player.legs_anim.toggle, 1);
    think(127, 190.0f, 1050);
    EXPECT_EQ(player.legs_anim.toggle, 1);  // no change, no flip
    // No input and no speed give the idle movetype, whose clause names `pl_idle`, number 3.
    think(0, 0.0f, 1100);
    EXPECT_EQ(player.legs_anim.number, 3);
    EXPECT_EQ(player.legs_anim.toggle, 0);
    EXPECT_EQ(player.think.anim.movetype, MOVETYPE_IDLE);
}

TEST_F(PlayerAnimDriveTest, AWalkingPlayerReportsTheWalkMovetype) {
    level().player_anims = walk_script();
    struct Case {
        const char* name;
        bool ads;
        float leanf;
        std::uint8_t variant;
        std::int32_t legs;
    };
    // Aiming down the sights walks; leaning walks only from 1.5 on.
    const Case cases[] = {{"running", false, 0.0f, 0, 2},     {"aiming", true, 0.0f, 0, 1},
                          {"leaning 1.1", false, 0.5f, 0, 2}, {"leaning 1.5", false, 0.5f, 1, 1},
                          {"leaning UO", false, -0.5f, 2, 1}};
    std::int32_t time = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.move.ps.ads_effective = c.ads;
        player.move.ps.leanf = c.leanf;
        player.move.ps.variant = c.variant;
        // The cases share one player, so time moves on by 50 ms per case and each think replaces
        // the legs the previous case left.
        think(127, 120.0f, time += 50);
        EXPECT_EQ(player.legs_anim.number, c.legs);
        // Movetype 3 is walking forward and 9 running forward, matching legs anims 1 and 2.
        EXPECT_EQ(player.think.anim.movetype, c.legs == 1 ? 3 : 9);
    }
}

TEST_F(PlayerAnimDriveTest, AHardLandingOfTheMoveBecomesThePendingLandOnce) {
    player.move.landing_time = 1234;
    take_move_legs_request(player);
    EXPECT_TRUE(player.think.anim.land_pending);
    EXPECT_EQ(player.think.anim.land_time, 1234);
    // The update consumes it; the same landing is not taken again.
    player.think.anim.land_pending = false;
    // `landing_time` still holds 1234, which equals the remembered `land_time`, so the second call
    // must not raise the flag again.
    take_move_legs_request(player);
    EXPECT_FALSE(player.think.anim.land_pending);
    player.move.landing_time = 1300;
    take_move_legs_request(player);
    EXPECT_TRUE(player.think.anim.land_pending);
    EXPECT_EQ(player.think.anim.land_time, 1300);
    // A fresh move record has landed nowhere.
    player.think.anim.land_pending = false;
    // 0 differs from the remembered 1300 too, so this needs the separate check for zero; without
    // it a respawned player would play a landing.
    player.move.landing_time = 0;
    take_move_legs_request(player);
    EXPECT_FALSE(player.think.anim.land_pending);
}

TEST(PlayerAnimDemoScript, TheDemoInstallsAnimsHaveTheNumbersTheFixtureNames) {
    fs::testing::MemorySource source;
    source.put("animtrees/multiplayer.atr", tools::cod1_multiplayer_animtree_text());
    source.put("mp/playeranim.script", tools::cod1_playeranim_script_text());
    // The loader reads from this memory source, so the xanims must be added before the load below.
    for (const auto& [path, bytes] : tools::cod1_player_xanims()) source.put(path, bytes);
    Result<anim::PlayerAnimScript> script = anim::load_player_anim_script(source);
    ASSERT_TRUE(script) << script.error().message();
    EXPECT_EQ(anim_number_by_name(*script, "pl_stand"), tools::COD1_DEMO_ANIM_STAND);
    EXPECT_EQ(anim_number_by_name(*script, "pl_walk"), tools::COD1_DEMO_ANIM_WALK);
    EXPECT_EQ(anim_number_by_name(*script, "pl_run"), tools::COD1_DEMO_ANIM_RUN);
    EXPECT_EQ(anim_number_by_name(*script, "pt_stand"), tools::COD1_DEMO_ANIM_TORSO_STAND);
    // `find` gives a null pointer for an event the script does not define; the streamed name tells
    // which one is missing.
    for (const char* event : {"jump", "land", "fireweapon", "reload", "lmg_breakdown"})
        EXPECT_NE(script->parsed.events.find(event), nullptr) << event;
}

TEST(PlayerAnimDemoScript, TheLoaderKeepsEveryCommandsNumberAsItsNameFindsIt) {
    fs::testing::MemorySource source;
    source.put("animtrees/multiplayer.atr", tools::cod1_multiplayer_animtree_text());
    source.put("mp/playeranim.script", tools::cod1_playeranim_script_text());
    for (const auto& [path, bytes] : tools::cod1_player_xanims()) source.put(path, bytes);
    Result<anim::PlayerAnimScript> script = anim::load_player_anim_script(source);
    ASSERT_TRUE(script) << script.error().message();
    std::size_t commands = 0;
    // Counts the commands it visits, so that the check after the loops can tell a real pass from a
    // script in which nothing was compared.
    const auto check = [&](const std::vector<anim::ScriptClause>& clauses) {
        for (const anim::ScriptClause& clause : clauses) {
            for (const std::vector<anim::ScriptCommand>* list : {&clause.legs, &clause.torso}) {
                for (const anim::ScriptCommand& command : *list) {
                    SCOPED_TRACE(command.anim);
                    ++commands;
                    const std::optional<std::uint32_t> by_name = anim_number_by_name(*script, command.anim);
                    // A command whose anim has no number must carry the explicit unnumbered
                    // marker, not a stale or default value.
                    EXPECT_EQ(command.number, by_name.value_or(anim::ANIM_COMMAND_UNNUMBERED));
                }
            }
        }
    };
    for (const auto& [name, entries] : script->parsed.states) {
        for (const anim::ScriptEntry& entry : entries) check(entry.clauses);
    }
    for (const auto& [name, entry] : script->parsed.events) check(entry.clauses);
    EXPECT_GT(commands, 0u);
}

TEST_F(PlayerAnimDriveTest, WithoutTheScriptNothingAnimates) {
    // The test level starts without `player_anims`, so the think returns early although the input
    // asks for a run.
    think(127, 190.0f, 1000);
    EXPECT_EQ(player.legs_anim.number, 0);
    EXPECT_EQ(player.legs_anim.toggle, 0);
}

TEST_F(PlayerAnimDriveTest, MoveLegsRequestBecomesThePendingJump) {
    player.think.anim.movetype = 9;
    // The first three values are the time, the kind and the backward flag, as the expectations
    // below read them back.
    player.move.legs_anim =
        game::cod1::LegsAnimRequest{1234, game::cod1::PendingJump::IgnoresLock, true, false, 0};
    take_move_legs_request(player);
    EXPECT_FALSE(player.move.legs_anim);
    EXPECT_EQ(player.think.anim.jump_pending, PendingJump::IgnoresLock);
    EXPECT_EQ(player.think.anim.jump_time, 1234);
    EXPECT_TRUE(player.think.anim.jump_backward);
    // The request carries no movetype of its own; 9 is copied from the animation record at the
    // moment of taking.
    EXPECT_EQ(player.think.anim.jump_movetype, 9);
}

TEST_F(PlayerAnimDriveTest, PublishedTimersFollowTheShownTimers) {
    // The lock ends at 1500 and the shown timer at 1400, so the published 1400 proves which of the
    // two is sent. The remaining values are anim 7, start 900 and toggle 1.
    player.think.anim.state.torso = PlayerAnimPart{true, 1500, true, 1400, 7, 900, 1};
    publish_player_anims(player);
    EXPECT_EQ(player.torso_anim.number, 7);
    EXPECT_EQ(player.torso_anim.toggle, 1);
    EXPECT_TRUE(player.torso_anim.timer_running);
    EXPECT_EQ(player.torso_anim.timer_end, 1400);
    // The legs were left at their defaults, which shows that the two parts are published
    // separately.
    EXPECT_FALSE(player.legs_anim.timer_running);
}

}  // namespace
}  // namespace brov::game::cod1
