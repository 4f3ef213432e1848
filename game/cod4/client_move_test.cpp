/*
 * Checks the move of one client for one command, and the helpers around it, against numbers worked
 * out from a box room and a fixed clock. The move tests connect a client through player(), write
 * its player state slots by name, run client_move_cod4 with a hand-built command, then read back
 * the same slots and the copies published to the level. with_room() has to come before a move that
 * is meant to run, since a level without a collision world takes a shorter path. Tests declared
 * without the fixture call plain helpers directly and need no level.
 */
#include "game/cod4/client_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>

#include "game/cod4/client_record.h"
#include "game/cod4/level.h"
#include "game/cod4/player_anim_tables.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "game/script/clients.h"
#include "game/anim/animtree.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_anim_script.h"
#include "testing/log_capture.h"
#include "fs/asset_source_testing.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::Cod4UserCmd;
using brov::cod4::PlayerStateSlots;

// The level time SetUp installs, in milliseconds. It is large enough that the offsets used below,
// down to -2000, still give positive times.
constexpr std::int32_t MOVE_T = 5000;

// The room is built once, on first use, and shared by the tests that ask for it. A failed build is
// kept as null, which with_room() reports.
std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> move_room_world() {
    static const auto built = [] {
        auto w = testing::demo_room_world_cod4();
        return w ? *w : nullptr;
    }();
    return built;
}

// Slots are plain 32-bit words and a float is kept as its bit pattern, so it is bit_cast and not
// converted: 1.0f is stored as 0x3F800000, not as 1.
float move_slot_f(const PlayerStateSlots& ps, std::string_view name) {
    return std::bit_cast<float>(ps[testing::slot_named_cod4(name)]);
}
void move_set_f(PlayerStateSlots& ps, std::string_view name, float v) {
    ps[testing::slot_named_cod4(name)] = std::bit_cast<std::uint32_t>(v);
}
// Gives a reference so integer fields can be assigned in place; signed fields such as commandTime
// need a cast back when they are compared.
std::uint32_t& move_slot(PlayerStateSlots& ps, std::string_view name) { return ps[testing::slot_named_cod4(name)]; }

// A CoD4 level with players in the demo install's box room (floor z = 0,
// walls at x, y = 0 and 256).
class Cod4ClientMove : public ::testing::Test {
protected:
    // The clock is set after the load because the level state it belongs to comes from there. A
    // fatal failure here makes gtest skip the test body.
    void SetUp() override {
        fixture.load();
        ASSERT_TRUE(fixture.level);
        fixture.state().level_clock.time = MOVE_T;
    }
    // Call it before the first move. Tests that want the path without a world leave it out.
    void with_room() {
        ASSERT_TRUE(move_room_world());
        keep_collision_world_cod4(fixture.cod4(), move_room_world());
        fixture.state().cvars().insert_or_assign("g_speed", Cvar{"190"});
    }
    // A connected player standing in the room, `session` its session state
    // ("" leaves it unset).
    PlayerStateSlots& player(std::uint32_t client, std::string_view session) {
        // Can be called again for the same client inside one test: connecting rebuilds the player
        // state, so each loop pass starts from the same values.
        init_game_client_cod4(*fixture.level, client, "p" + std::to_string(client), {});
        // The connect above only queues its event. Running it here puts whatever it does ahead of
        // the values written below.
        script::run_client_events(*fixture.level);
        fixture.state().clients.records.at(client).state = 0;
        if (!session.empty()) fixture.set_text(fixture.handle(client), "sessionstate", session);
        PlayerStateSlots& ps = slots(client);
        // Bit 2 is left out on purpose: a spectator that has it counts as following and does not
        // move.
        move_slot(ps, "otherFlags") = 4;
        // Connecting leaves pm_type at 4, so it is put back to 0 here.
        move_slot(ps, "pm_type") = 0;
        // 50 ms behind the clock, so a command at MOVE_T is newer than the last one and makes a 50
        // ms move.
        move_slot(ps, "commandTime") = MOVE_T - 50;
        move_slot(ps, "groundEntityNum") = 1022;
        move_slot(ps, "viewHeightTarget") = 60;
        move_set_f(ps, "viewHeightCurrent", 60.0f);
        move_set_f(ps, "origin[0]", 64.0f);
        move_set_f(ps, "origin[1]", 128.0f);
        // An eighth of a unit above the floor at z = 0, so the player's box does not start out
        // touching it.
        move_set_f(ps, "origin[2]", 0.125f);
        move_set_f(ps, "moveSpeedScaleMultiplier", 1.0f);
        return ps;
    }
    // Needs a connected client, because the player state exists only from init_game_client_cod4
    // until free_client_slot_cod4. The reference must not be kept past the freeing.
    PlayerStateSlots& slots(std::uint32_t client) { return fixture.cod4().client_records.at(client).player->ps; }
    // Fields not named here keep their defaults, so a test spells out only what it depends on.
    static Cod4UserCmd cmd_at(std::int32_t time, std::int8_t forward = 0) {
        Cod4UserCmd c;
        c.server_time = time;
        c.forward_move = forward;
        return c;
    }
    testing::Cod4Level fixture;
};

TEST(ClientMoveCod4Clock, CommandTimesAreHeldWithinASecondBehindAnd200MsAhead) {
    struct Case {
        std::int32_t in;
        std::int32_t out;
    };
    // With the clock at 5000 the window is 4000 to 5200: 3500 becomes 4000, 5300 becomes 5200, and
    // 4000 itself is kept because the edge is inclusive. The two int32 extremes would show a clamp
    // that subtracts the times first and overflows. The smallest value is written as a difference
    // because 2147483648 does not fit an int literal.
    for (const Case c : {Case{MOVE_T - 1500, MOVE_T - 1000}, Case{MOVE_T + 300, MOVE_T + 200},
                         Case{MOVE_T + 100, MOVE_T + 100}, Case{MOVE_T - 1000, MOVE_T - 1000},
                         Case{-2147483647 - 1, MOVE_T - 1000}, Case{2147483647, MOVE_T + 200}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(clamp_command_time_cod4(c.in, MOVE_T), c.out);
    }
}

TEST_F(Cod4ClientMove, AMoveRunsAtTheClampedTime) {
    with_room();
    for (const std::int32_t ahead : {-1500, 300}) {
        SCOPED_TRACE(ahead);
        PlayerStateSlots& ps = player(0, "playing");
        // Set back to 3000 so that the early command, clamped from 3500 to 4000, is still newer
        // than the last. With the 4950 from player() it would be refused and no move would run.
        move_slot(ps, "commandTime") = MOVE_T - 2000;
        Cod4UserCmd cmd = cmd_at(MOVE_T + ahead);
        const std::optional<ClientMoveResultCod4> moved = client_move_cod4(*fixture.level, 0, cmd);
        const std::int32_t expected = ahead < 0 ? MOVE_T - 1000 : MOVE_T + 200;
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->server_time, expected);
        // The clamp is written back into the caller's command, not just into the result.
        EXPECT_EQ(cmd.server_time, expected);
        EXPECT_EQ(static_cast<std::int32_t>(move_slot(ps, "commandTime")), expected);
    }
}

TEST_F(Cod4ClientMove, ACommandNotNewerMovesOnlyAPlayerShowingAnotherClient) {
    with_room();
    // Client 0 sends the command. A clientNum of 0 is the client itself, so a command at the same
    // time as the last is refused; 5 is another client, and the move runs even though no time has
    // passed.
    for (const std::uint32_t shown : {0u, 5u}) {
        SCOPED_TRACE(shown);
        PlayerStateSlots& ps = player(0, "playing");
        move_slot(ps, "commandTime") = MOVE_T;
        move_slot(ps, "clientNum") = shown;
        Cod4UserCmd cmd = cmd_at(MOVE_T);
        EXPECT_EQ(client_move_cod4(*fixture.level, 0, cmd).has_value(), shown != 0);
    }
}

TEST_F(Cod4ClientMove, WithoutACollisionWorldOnlyTheTimeAndTheViewChange) {
    PlayerStateSlots& ps = player(0, "playing");
    move_set_f(ps, "delta_angles[1]", 10.0f);
    const PlayerStateSlots before = ps;
    // Full forward movement is asked for, so an origin that stays put shows that no move ran.
    Cod4UserCmd cmd = cmd_at(MOVE_T + 50, 127);
    cmd.angles = {0, 0x4000, 0};
    EXPECT_FALSE(client_move_cod4(*fixture.level, 0, cmd));
    EXPECT_EQ(static_cast<std::int32_t>(move_slot(ps, "commandTime")), MOVE_T + 50);
    // 0x4000 is a quarter of the 16-bit circle, 90 degrees, and the delta of 10 is added to it.
    EXPECT_EQ(move_slot_f(ps, "viewangles[1]"), 100.0f);
    // The four slots that may change are put back to their old values, so comparing the whole
    // arrays proves that no other slot was written.
    PlayerStateSlots rest = ps;
    for (const std::string_view name : {"commandTime", "viewangles[0]", "viewangles[1]", "viewangles[2]"}) {
        rest[testing::slot_named_cod4(name)] = before[testing::slot_named_cod4(name)];
    }
    EXPECT_EQ(rest, before);
}

TEST_F(Cod4ClientMove, AFreeSlotAndAnIntermissionDoNotMove) {
    with_room();
    // 5050 is newer than the last command and inside the clamp window, so the refusals below come
    // from the slot and the session state and not from the time. Slot 3 was never connected.
    Cod4UserCmd cmd = cmd_at(MOVE_T + 50);
    EXPECT_FALSE(client_move_cod4(*fixture.level, 3, cmd));
    PlayerStateSlots& ps = player(0, "intermission");
    EXPECT_FALSE(client_move_cod4(*fixture.level, 0, cmd));
    EXPECT_EQ(static_cast<std::int32_t>(move_slot(ps, "commandTime")), MOVE_T - 50);
}

TEST_F(Cod4ClientMove, ASpectatorFliesAtFreeLookSpeedUnlessTheMaskForbidsIt) {
    with_room();
    // Only 0x10 takes away free look and brings the speed to 0. The 0x06 case shows that other
    // forbidden bits leave it at 400.
    for (const std::uint8_t mask : {0x00, 0x10, 0x06}) {
        SCOPED_TRACE(static_cast<int>(mask));
        PlayerStateSlots& ps = player(0, "spectator");
        fixture.state().clients.records[0].spectate_forbidden = mask;
        Cod4UserCmd cmd = cmd_at(MOVE_T + 50);
        // A free spectator reports no result although its command was taken: commandTime reaches
        // 5050 below, whereas a following spectator's stays at 4950.
        EXPECT_FALSE(client_move_cod4(*fixture.level, 0, cmd));
        EXPECT_EQ(move_slot(ps, "pm_type"), 4u);
        EXPECT_EQ(move_slot(ps, "speed"), (mask & 0x10) != 0 ? 0u : 400u);
        EXPECT_EQ(static_cast<std::int32_t>(move_slot(ps, "commandTime")), MOVE_T + 50);
    }
}

TEST_F(Cod4ClientMove, AFollowingSpectatorDoesNotMove) {
    with_room();
    PlayerStateSlots& ps = player(0, "spectator");
    // The added 2 is what turns this spectator into a following one.
    move_slot(ps, "otherFlags") = 4 | 2;
    Cod4UserCmd cmd = cmd_at(MOVE_T + 50);
    EXPECT_FALSE(client_move_cod4(*fixture.level, 0, cmd));
    EXPECT_EQ(static_cast<std::int32_t>(move_slot(ps, "commandTime")), MOVE_T - 50);
}

TEST_F(Cod4ClientMove, APlayingPlayerWalksAlongItsFacingUntilTheWall) {
    with_room();
    PlayerStateSlots& ps = player(0, "playing");
    fixture.state().clients.records[0].health = 100;
    fixture.cod4().motion.bodies[0].in_use = true;
    float last_x = move_slot_f(ps, "origin[0]");
    std::int32_t t = MOVE_T;
    // Forty steps of 50 ms are two seconds, up to 380 units at a speed of 190, and the wall is met
    // after 177. The later steps therefore push against it, and x must not fall back. With zero
    // command angles the facing is along x, which is why y stays at 128.
    for (int i = 0; i < 40; ++i) {
        t += 50;
        // The clock has to advance with the commands. If it stayed at 5000, the fifth command, at
        // 5250, would be clamped to 5200, the time of the fourth, and be refused as not newer.
        fixture.state().level_clock.time = t;
        Cod4UserCmd cmd = cmd_at(t, 127);
        const std::optional<ClientMoveResultCod4> moved = client_move_cod4(*fixture.level, 0, cmd);
        ASSERT_TRUE(moved);
        const float x = move_slot_f(ps, "origin[0]");
        EXPECT_GE(x, last_x);
        EXPECT_EQ(move_slot_f(ps, "origin[1]"), 128.0f);
        last_x = x;
    }
    // The wall is at 256 and the standing box reaches 15 units from its origin, which leaves 241;
    // the tolerance allows for a small gap to the wall.
    EXPECT_NEAR(last_x, 241.0f, 0.2f);
    const ClientBodyCod4& body = fixture.cod4().motion.bodies[0];
    EXPECT_EQ(body.origin[0], last_x);
    // The standing height; the crouched player below has 50.
    EXPECT_EQ(body.height, 70.0f);
    // The published copies follow the player state.
    EXPECT_EQ(fixture.state().clients.records[0].origin[0], last_x);
    ASSERT_TRUE(fixture.cod4().client_records[0].previous_move);
    EXPECT_EQ(fixture.cod4().client_records[0].previous_move->server_time, t);
    // Without a weapon the aim is the view.
    EXPECT_EQ(fixture.cod4().motion.aim[0], (AimAnglesCod4{0.0f, 0.0f}));
}

TEST_F(Cod4ClientMove, AWalkingPlayerStopsAtAnotherPlayersBody) {
    with_room();
    PlayerStateSlots& stander = player(1, "playing");
    // player() puts each client at x = 64, so this one is moved 96 units along the walker's path,
    // well short of the wall. Had the walker missed the body it would have gone on to about 241.
    move_set_f(stander, "origin[0]", 160.0f);
    move_slot(stander, "clientNum") = 1;
    PlayerStateSlots& ps = player(0, "playing");
    move_slot(ps, "clientNum") = 0;
    std::int32_t t = MOVE_T;
    for (int i = 0; i < 40; ++i) {
        t += 50;
        fixture.state().level_clock.time = t;
        Cod4UserCmd cmd = cmd_at(t, 127);
        ASSERT_TRUE(client_move_cod4(*fixture.level, 0, cmd));
    }
    // The two standing boxes are 15 units either side of their origins.
    EXPECT_NEAR(move_slot_f(ps, "origin[0]"), 130.0f, 0.2f);
    // The body blocks the walker but is not pushed by it.
    EXPECT_EQ(move_slot_f(stander, "origin[0]"), 160.0f);
}

TEST_F(Cod4ClientMove, ACrouchedPlayersAreaBoxReaches51UnitsUp) {
    with_room();
    PlayerStateSlots& ps = player(0, "playing");
    // The flag, both view heights and the held button agree, so the player is already down when
    // the move starts and stays down, instead of being caught halfway between two heights.
    move_slot(ps, "pm_flags") = 0x2;
    move_slot(ps, "viewHeightTarget") = 40;
    move_set_f(ps, "viewHeightCurrent", 40.0f);
    Cod4UserCmd cmd = cmd_at(MOVE_T + 50);
    cmd.buttons = 0x200;
    ASSERT_TRUE(client_move_cod4(*fixture.level, 0, cmd));
    const area::AreaLink& link = fixture.state().geometry.area_tree.links.at(0);
    ASSERT_TRUE(link.linked());
    // The area box reaches one unit above the body: a height of 50 gives 51.
    EXPECT_FLOAT_EQ(link.absmax[2] - move_slot_f(ps, "origin[2]"), 51.0f);
    EXPECT_EQ(fixture.state().clients.records[0].player_height, 50.0f);
}

TEST_F(Cod4ClientMove, AStartedMantleLeavesABlockForItsLengthAndTheBuffer) {
    struct Case {
        std::optional<std::string> buffer;
        std::int32_t ms;
    };
    // An absent or unreadable buffer counts as 500, a leading plus is accepted, and numbers are
    // held to 0..60000. With 250 the block lasts until 5000 + 700 + 250 = 5950.
    const std::vector<Case> cases{{std::nullopt, 500}, {"", 500},      {"abc", 500}, {"-5", 0},
                                  {"99999", 60000},    {"+7", 7},      {"250", 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer.value_or("(absent)"));
        // Each case expects exactly one block, so the one from the case before must go first.
        fixture.cod4().frame.mantle_blocks.clear();
        if (c.buffer) {
            fixture.state().cvars().insert_or_assign("g_mantleBlockTimeBuffer", Cvar{*c.buffer});
        } else {
            // Erased and not just skipped, so that the case really runs without the cvar whatever
            // was set earlier.
            fixture.state().cvars().erase("g_mantleBlockTimeBuffer");
        }
        MantleResultCod4 mantle;
        mantle.started = 1;
        mantle.end = {10.0f, 20.0f, 30.0f};
        mantle.total_ms = 700;
        spawn_mantle_block_cod4(*fixture.level, 3, mantle, 70.0f);
        ASSERT_EQ(fixture.cod4().frame.mantle_blocks.size(), 1u);
        const MantleBlockCod4& block = fixture.cod4().frame.mantle_blocks.front();
        EXPECT_EQ(block.expiry, MOVE_T + 700 + c.ms);
        EXPECT_TRUE(fixture.state().table().alive(block.entity.number, block.entity.generation));
        // The box stands on the mantle's end point, with the height argument as its top. The owner
        // is client 3, while the number is that of the freshly spawned entity.
        EXPECT_EQ(block.body, (TraceBody{TRACE_BODY_MANTLE, 3, block.entity.number, {10.0f, 20.0f, 30.0f},
                                         {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}, 0x10000u}));
    }
}

TEST_F(Cod4ClientMove, AMantleBlockIsDroppedWhenNoEntityIsFree) {
    gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
    // Takes entities until the table refuses one, so the block's own spawn is sure to find it
    // full.
    while (fixture.state().table().spawn_entity(scratch.ctx)) {
    }
    // The capture has to be in place before the call, since the warning is the only trace a
    // dropped block leaves.
    brov::testing::LogCapture log("cod4_mantle_block_full.log", "warn");
    spawn_mantle_block_cod4(*fixture.level, 0, MantleResultCod4{1, {}, 100}, 70.0f);
    EXPECT_TRUE(fixture.cod4().frame.mantle_blocks.empty());
    EXPECT_NE(log.text().find("mantle block dropped: entity table full"), std::string::npos);
    EXPECT_NE(log.text().find("brov_server::game::mantle_block"), std::string::npos);
}

TEST(ClientMoveCod4Shapes, AMantleBlockIsItsClientsToPass) {
    const std::vector<TraceBody> bodies{
        {TRACE_BODY_PLAYER, 0, 2, {1.0f, 2.0f, 3.0f}, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 50.0f}, 0x2000000u},
        {TRACE_BODY_MANTLE, 4, 300, {5.0f, 6.0f, 7.0f}, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}, 0x10000u}};
    // The shapes keep the order of the bodies. Only the mantle body turns its second field into an
    // owner: the player's 0 must not come out as owner 0, which would let client 0 walk through
    // it.
    const std::vector<host::Cod4EntityShape> shapes = trace_shapes_cod4(bodies);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_FALSE(shapes[0].owner);
    EXPECT_EQ(shapes[0].number, 2u);
    EXPECT_EQ(shapes[0].maxs[2], 50.0f);
    EXPECT_EQ(shapes[1].owner, std::optional<std::uint32_t>{4});
    EXPECT_EQ(shapes[1].number, 300u);
    EXPECT_EQ(shapes[1].contents, 0x10000u);
}

TEST_F(Cod4ClientMove, SetViewPosPutsTheEyeAtThePoint) {
    PlayerStateSlots& ps = player(0, "playing");
    move_set_f(ps, "viewHeightCurrent", 60.0f);
    const std::uint32_t flags = move_slot(ps, "eFlags");
    client_command_step_cod4(*fixture.level, 0, {100.0f, 120.0f, 70.0f}, {10.0f, 45.0f, 0.0f});
    EXPECT_EQ(move_slot_f(ps, "origin[0]"), 100.0f);
    EXPECT_EQ(move_slot_f(ps, "origin[1]"), 120.0f);
    // The eye height of 70 less the view height of 60, plus 1.
    EXPECT_EQ(move_slot_f(ps, "origin[2]"), 11.0f);
    // The bit is flipped, not set, so a second teleport would turn it back; only the change from
    // the old value can be tested.
    EXPECT_EQ(move_slot(ps, "eFlags"), flags ^ 0x2u);
    EXPECT_NEAR(move_slot_f(ps, "viewangles[1]"), 45.0f, 0.01f);
    EXPECT_EQ(fixture.state().clients.records[0].origin[2], 11.0f);
    // An empty slot is left alone.
    client_command_step_cod4(*fixture.level, 5, {1.0f, 2.0f, 3.0f}, {});
}

TEST(ClientMoveCod4Usercmd, TheMoveKeepsTheChargeAndDropsTheLocationBytes) {
    // The values differ from field to field, so a mix-up between two fields shows. field7, field8
    // and last are non-zero so that the zeros expected in extra and last prove they were dropped.
    Cod4UserCmd c;
    c.server_time = 77;
    c.buttons = 0x401;
    c.angles = {1, 2, 3};
    c.field7 = 9;
    c.field8 = 8;
    c.field9 = 0x4000;
    c.field5 = 3;
    c.field6 = 4;
    c.forward_move = -127;
    c.right_move = 127;
    c.field10 = 60;
    c.last = 5;
    const UsercmdCod4 m = pmove_usercmd_cod4(c);
    EXPECT_EQ(m.serverTime, 77);
    EXPECT_EQ(m.buttons, 0x401);
    EXPECT_EQ(m.angles, (std::array<std::uint16_t, 3>{1, 2, 3}));
    EXPECT_EQ(m.weapon, 3);
    EXPECT_EQ(m.offHandIndex, 4);
    EXPECT_EQ(m.forwardmove, -127);
    EXPECT_EQ(m.rightmove, 127);
    EXPECT_EQ(m.meleeChargeYaw, 0x4000);
    EXPECT_EQ(m.meleeChargeDist, 60);
    EXPECT_EQ(m.extra, (std::array<std::uint8_t, 2>{}));
    EXPECT_EQ(m.last, 0);
}

// Tables whose "death" event has three legs variants and one torso anim for
// the rifle class, and one variant otherwise.
constexpr std::string_view DEATH_TREE_TEXT =
    "legs\n{\n\tpl_death_a\n\tpl_death_b\n\tpl_death_c\n\tpl_death_pistol\n}\ntorso\n{\n\tpt_death\n}\n";
// The pistol item comes first and has one legs anim, so a result with three choices can only come
// from the default item.
constexpr std::string_view DEATH_SCRIPT_TEXT =
    "ANIMATIONS\nSTATE combat\n{\n}\nEVENTS\n death\n {\n  weaponclass pistol\n  {\n   legs pl_death_pistol\n  }\n"
    "  default\n  {\n   legs pl_death_a\n   legs pl_death_b\n   legs pl_death_c\n   torso pt_death\n  }\n }\n";

// Uses EXPECT because gtest's ASSERT macros need a function returning void. The early return then
// keeps a failed result from being dereferenced, and the caller gets empty tables.
anim::PlayerAnimScript death_tables() {
    anim::PlayerAnimScript out;
    Result<anim::AnimTree> tree = anim::build_animtree(DEATH_TREE_TEXT);
    Result<anim::ParsedAnimScript> parsed = anim::parse_player_anim_script(DEATH_SCRIPT_TEXT);
    EXPECT_TRUE(tree && parsed);
    if (!tree || !parsed) return out;
    out.tree = std::move(*tree);
    out.parsed = std::move(*parsed);
    // Numbered from out.tree, as the local tree has already been moved from. The rows are sized
    // afterwards because they need one entry for each numbered anim.
    out.numbering =
        anim::number_anim_tree(out.tree, {"pl_death_a", "pl_death_b", "pl_death_c", "pl_death_pistol", "pt_death"});
    out.rows.resize(out.numbering.order.size());
    return out;
}

TEST(ClientMoveCod4Death, OneChoicePerVariantOfTheDeathItem) {
    const anim::PlayerAnimScript tables = death_tables();
    PlayerAnimContextCod4 anim;
    // The context only points at the tables, so they must outlive it.
    anim.script = &tables;
    PlayerStateCod4 ps;
    const std::vector<DeathAnimChoiceCod4> choices = death_anim_choices_from_cod4(ps, 0, anim);
    // Three legs variants against one torso anim: the longer list sets the count.
    ASSERT_EQ(choices.size(), 3u);
    const std::uint32_t* a = tables.numbering.names.find("pl_death_a");
    const std::uint32_t* c = tables.numbering.names.find("pl_death_c");
    ASSERT_TRUE(a && c);
    // The anim's number is in the low nine bits, so the bits above are masked off before
    // comparing.
    EXPECT_EQ(choices[0].legs_anim & 0x1FF, static_cast<std::int32_t>(*a));
    EXPECT_EQ(choices[2].legs_anim & 0x1FF, static_cast<std::int32_t>(*c));
    for (const DeathAnimChoiceCod4& choice : choices) EXPECT_GT(choice.legs_timer, 0);
    // The player state itself is left as it was.
    EXPECT_EQ(ps.legsAnim, 0);
    // No tables, no choices.
    EXPECT_TRUE(death_anim_choices_from_cod4(ps, 0, PlayerAnimContextCod4{}).empty());
}

TEST_F(Cod4ClientMove, APlayingMoveRefillsTheDeathChoicesFromTheLevelsAnimSet) {
    with_room();
    auto source = std::make_shared<fs::testing::MemorySource>();
    source->kind = GameKind::Cod4;
    source->put("animtrees/multiplayer.atr", DEATH_TREE_TEXT);
    source->put("mp/playeranim.script", DEATH_SCRIPT_TEXT);
    keep_player_anim_source_cod4(fixture.cod4(), source);
    const struct {
        std::string_view session;
        // Both moves run, but only the playing session refills the list.
        std::size_t choices;
    } cases[] = {{"playing", 3}, {"dead", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        player(0, c.session);
        // Emptied first, so that choices left by the playing case cannot pass for those of the
        // dead one.
        fixture.cod4().motion.death_anims[0].clear();
        Cod4UserCmd cmd = cmd_at(MOVE_T);
        ASSERT_TRUE(client_move_cod4(*fixture.level, 0, cmd));
        EXPECT_EQ(fixture.cod4().motion.death_anims[0].size(), c.choices);
    }
    // The names of the anims, read once: the root, then the tree's kept
    // nodes by number.
    ASSERT_TRUE(fixture.cod4().motion.anim_names);
    const std::vector<std::string>& names = *fixture.cod4().motion.anim_names;
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), "pl_death_b"), names.end());
}

TEST_F(Cod4ClientMove, WithoutTheLevelsAnimSetThereAreNoDeathChoices) {
    with_room();
    player(0, "playing");
    // A planted entry tells a list that was emptied by the move from one that was never touched.
    fixture.cod4().motion.death_anims[0].push_back({});
    Cod4UserCmd cmd = cmd_at(MOVE_T);
    ASSERT_TRUE(client_move_cod4(*fixture.level, 0, cmd));
    EXPECT_TRUE(fixture.cod4().motion.death_anims[0].empty());
    EXPECT_FALSE(fixture.cod4().motion.anim_names);
}

}  // namespace
}  // namespace brov::game::cod4
