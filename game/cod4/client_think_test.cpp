/*
 * Checks the client think by running single usercmds on a loaded test level and reading what they
 * leave in the client records, the player state, the inventory and the queue of notifies. The
 * fixture makes clients in a chosen session state, and `ThinkRecorder` takes the place of the
 * move, the fire and the use action, so a test sees when the think reaches them and with what
 * usercmd. State in the level lasts from one think to the next, so tests that loop over cases on
 * one client reset the buttons or hold state a case depends on. The inactivity test, the compass
 * extents, the word splitter and the inventory copy are called directly.
 */
#include "game/cod4/client_think.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "game/cod4/client_record.h"
#include "game/cod4/pmove_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "game/script/clients.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::Cod4UserCmd;
using brov::cod4::PlayerStateSlots;

// Base level time in milliseconds. Tests add their offsets to it and give the usercmd the same
// time as the level clock.
constexpr std::int32_t THINK_T = 5000;

// Returns a reference to the slot, so the same call reads a value in an expectation and sets one
// on the left of an assignment.
std::uint32_t& think_slot(PlayerStateSlots& ps, std::string_view name) {
    return ps[testing::slot_named_cod4(name)];
}

// The think's outside steps, recorded; the move reports a move without
// moving unless told otherwise.
struct ThinkRecorder : ClientThinkServicesCod4 {
    // Copies of the usercmds as the think handed them over, so they show its corrections to weapon
    // and buttons.
    std::vector<Cod4UserCmd> moves;
    std::int32_t fires = 0;
    std::vector<entity::EntityHandle> uses;
    // When false the move reports none; tests that only look at the steps before the move use
    // this.
    bool move_runs = true;
    // The weapon the move switches the player state to, as the weapon state
    // machine does; none leaves it.
    std::optional<std::uint32_t> move_switches_to;
    std::optional<ClientMoveResultCod4> client_move(script::Level& level, std::uint32_t client,
                                                    Cod4UserCmd& cmd) override {
        // Recorded before the `move_runs` test, so a move that reports none still counts as one
        // that was asked for.
        moves.push_back(cmd);
        if (!move_runs) return std::nullopt;
        if (move_switches_to) {
            // Only the player state slot is written, not the inventory record; bringing the new
            // weapon back into the record is left to the think. The client must have a record with
            // a player, or `at` throws.
            cod4_host_state(*level.state).client_records.at(client).player->ps[testing::slot_named_cod4("weapon")] =
                *move_switches_to;
        }
        return ClientMoveResultCod4{0, cmd.server_time, {}};
    }
    void fire_weapon(script::Level&, std::uint32_t, std::int32_t, std::int32_t) override { ++fires; }
    void use_key(script::Level&, std::uint32_t, entity::EntityHandle h) override { uses.push_back(h); }
};

class Cod4ClientThink : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.load();
        ASSERT_TRUE(fixture.level);
        fixture.state().level_clock.time = THINK_T;
    }
    // Makes a client and returns the slots inside its record. Calling it again for the same number
    // sets the client up anew, so loops take the reference again on each pass.
    PlayerStateSlots& player(std::uint32_t client, std::string_view session, std::string_view team = "allies") {
        init_game_client_cod4(*fixture.level, client, "p" + std::to_string(client), {});
        // The queued client events run first, so the session values and slots written below are
        // the last ones set, and no notify of the setup is left for the tests that compare the
        // whole queue.
        script::run_client_events(*fixture.level);
        fixture.state().clients.records.at(client).state = 0;
        fixture.set_text(fixture.handle(client), "sessionstate", session);
        fixture.set_text(fixture.handle(client), "sessionteam", team);
        PlayerStateSlots& ps = fixture.cod4().client_records.at(client).player->ps;
        think_slot(ps, "pm_type") = 0;
        // Bit 0x2 is left clear here. A client that has it is following: its usercmd is recorded
        // but it neither moves, fires nor uses.
        think_slot(ps, "otherFlags") = 4;
        return ps;
    }
    void think(std::uint32_t client, const Cod4UserCmd& cmd) { client_think_cod4(*fixture.level, client, cmd, recorder); }
    static Cod4UserCmd cmd_at(std::int32_t time, std::uint32_t buttons = 0) {
        Cod4UserCmd c;
        c.server_time = time;
        c.buttons = buttons;
        return c;
    }
    void set_cvar(std::string_view name, std::string value) {
        fixture.state().cvars().insert_or_assign(std::string(name), Cvar{std::move(value)});
    }
    // Names of the notifies still waiting, in the order they were queued. Nothing here runs them,
    // so a test sees exactly what the think added.
    std::vector<std::string> notify_events() {
        std::vector<std::string> out;
        for (const host::PendingNotify& n : fixture.state().script.pending_notifies) out.push_back(n.event);
        return out;
    }
    testing::Cod4Level fixture;
    ThinkRecorder recorder;
};

TEST_F(Cod4ClientThink, AWeaponTheClientDoesNotOwnIsRecordedAsTheCurrentOne) {
    player(0, "playing");
    // Given as the weapon builtins give: into the inventory record, which the
    // think brings into the player state before the ownership test.
    ClientInventoryCod4& inv = fixture.cod4().motion.inventory[0];
    // The set holds one bit for each weapon number: bits 1 and 3 make weapons 1 and 3 the owned
    // ones.
    inv.weapons[0] = 1u << 1 | 1u << 3;
    inv.weapon = 1;
    inv.offHandIndex = 3;
    struct Case {
        std::uint8_t weapon;
        std::uint8_t offhand;
        std::uint8_t kept_weapon;
        std::uint8_t kept_offhand;
    };
    // 200 and 128 are not in the set, and neither are 2, 5 and 0, so those requests fall back to
    // weapon 1 and offhand 3. The third case asks for owned numbers and keeps them. The fourth
    // then shows that the fallback is the inventory's weapon 1, not the 3 of the usercmd before
    // it.
    for (const Case c : {Case{200, 200, 1, 3}, Case{2, 5, 1, 3}, Case{3, 1, 3, 1}, Case{128, 0, 1, 3}}) {
        SCOPED_TRACE(static_cast<int>(c.weapon));
        Cod4UserCmd cmd = cmd_at(THINK_T);
        cmd.field5 = c.weapon;
        cmd.field6 = c.offhand;
        think(0, cmd);
        const std::optional<Cod4UserCmd>& last = fixture.cod4().client_records[0].last_usercmd;
        ASSERT_TRUE(last);
        EXPECT_EQ(last->field5, c.kept_weapon);
        EXPECT_EQ(last->field6, c.kept_offhand);
        ASSERT_FALSE(recorder.moves.empty());
        // The move must get the corrected weapon too; correcting only the recorded usercmd would
        // let the move switch to a weapon the client lacks.
        EXPECT_EQ(recorder.moves.back().field5, c.kept_weapon);
    }
}

TEST_F(Cod4ClientThink, OnlyPlayingOrDeadClientsTakeTheWeaponRecord) {
    recorder.move_runs = false;
    std::uint32_t client = 0;
    for (const std::string_view session : {"playing", "dead", "spectator"}) {
        // Each session state gets its own client number, so nothing written for one can reach the
        // next.
        SCOPED_TRACE(session);
        PlayerStateSlots& ps = player(client, session);
        // The player state and the inventory start out different (0x10 and 4 against 0x6 and 2),
        // so the values found afterwards tell whether the copy was made.
        think_slot(ps, "weapons[0]") = 0x10;
        think_slot(ps, "weapon") = 4;
        ClientInventoryCod4& inv = fixture.cod4().motion.inventory[client];
        inv.weapons[0] = 0x6;
        inv.weapon = 2;
        think(client, cmd_at(THINK_T));
        ++client;
        const bool taken = session != "spectator";
        EXPECT_EQ(think_slot(ps, "weapons[0]"), taken ? 0x6u : 0x10u);
        EXPECT_EQ(think_slot(ps, "weapon"), taken ? 2u : 4u);
    }
}

TEST_F(Cod4ClientThink, AFollowingClientIsRecordedButDoesNotMoveFireOrUse) {
    PlayerStateSlots& ps = player(0, "playing");
    // Bit 0x2 marks the follower; the 4 is what every client of the fixture has.
    think_slot(ps, "otherFlags") = 4 | 2;
    set_cvar("g_useholdtime", "0");
    Cod4UserCmd cmd = cmd_at(THINK_T, 0x1 | 0x8);
    cmd.forward_move = 127;
    think(0, cmd);
    ASSERT_TRUE(fixture.cod4().client_records[0].last_usercmd);
    EXPECT_EQ(fixture.cod4().client_records[0].last_usercmd->forward_move, 127);
    EXPECT_TRUE(recorder.moves.empty());
    EXPECT_EQ(recorder.fires, 0);
    EXPECT_TRUE(recorder.uses.empty());
}

TEST_F(Cod4ClientThink, AFreeSlotThinksNothing) {
    // 7 is a free record and 200 is past the client records. Both must return before any step, and
    // only 7 has a record that can be looked at afterwards.
    think(7, cmd_at(THINK_T, 0x1));
    think(200, cmd_at(THINK_T, 0x1));
    EXPECT_TRUE(recorder.moves.empty());
    EXPECT_FALSE(fixture.cod4().client_records[7].last_usercmd);
}

TEST_F(Cod4ClientThink, ASpectatorsAttackFollowsTheNextPlayerItMayWatch) {
    struct Case {
        const char* name;
        std::uint8_t mask;
        std::int32_t follow_before;
        std::int32_t follow_after;
    };
    // Client 1 is a spectator and so is passed over, which leaves client 2 as the only candidate.
    // Mask 0x4 forbids its team, so the target stays -1. In the last case the search goes round
    // and ends on 2 again.
    for (const Case c : {Case{"allowed", 0x0, -1, 2}, Case{"team forbidden", 0x4, -1, -1},
                         Case{"already on the only one", 0x0, 2, 2}}) {
        SCOPED_TRACE(c.name);
        player(0, "spectator");
        player(1, "spectator");
        player(2, "playing", "allies");
        ClientRecordCod4& record = fixture.cod4().client_records[0];
        record.follow_target = c.follow_before;
        fixture.state().clients.records[0].spectate_forbidden = c.mask;
        // The pass before left the attack button in `last_buttons`; clearing it makes the attack a
        // new press in each case.
        fixture.cod4().last_buttons[0] = 0;
        recorder.move_runs = false;
        think(0, cmd_at(THINK_T, 0x1));
        EXPECT_EQ(record.follow_target, c.follow_after);
    }
}

TEST_F(Cod4ClientThink, PreviousCyclesBackwardAndWrapsPastTheFirst) {
    player(0, "spectator");
    player(1, "playing");
    player(5, "playing");
    recorder.move_runs = false;
    fixture.cod4().client_records[0].follow_target = 1;
    // Going back from 1 meets client 0, the spectator itself, then wraps to the high numbers and
    // stops at 5.
    think(0, cmd_at(THINK_T, 0x800));
    EXPECT_EQ(fixture.cod4().client_records[0].follow_target, 5);
}

TEST_F(Cod4ClientThink, TheFreeLookToggleStopsFollowingWhenFreeLookIsAllowed) {
    // Mask 0x10 forbids free look, so the same button press leaves the client on its target 2.
    for (const std::uint8_t mask : {0x0, 0x10}) {
        SCOPED_TRACE(static_cast<int>(mask));
        player(0, "spectator");
        player(2, "playing");
        ClientRecordCod4& record = fixture.cod4().client_records[0];
        record.follow_target = 2;
        fixture.state().clients.records[0].spectate_forbidden = mask;
        fixture.cod4().last_buttons[0] = 0;
        recorder.move_runs = false;
        think(0, cmd_at(THINK_T, 0x4));
        EXPECT_EQ(record.follow_target, mask == 0 ? -1 : 2);
    }
}

TEST_F(Cod4ClientThink, UseFiresOnceTheKeyWasHeldForTheHoldTime) {
    struct Step {
        std::int32_t at;
        std::uint32_t buttons;
    };
    struct Case {
        const char* name;
        const char* hold;
        std::vector<Step> steps;
        std::size_t uses;
        std::size_t used_at_step;
    };
    // In the first case the hold starts at 0 and lasts through the change from button 0x8 to 0x20,
    // since either one is the use key. At 499 it is 1 ms short, at 500 it fires, and at 600 the
    // key still held does not fire again. In the second case letting go at 300 ends the hold, so
    // the later times past 500 do nothing.
    const std::vector<Case> cases{
        {"held", "500", {{0, 0x8}, {300, 0x8}, {499, 0x20}, {500, 0x8}, {600, 0x8}}, 1, 3},
        {"released early", "500", {{0, 0x8}, {300, 0}, {600, 0}, {700, 0}}, 0, 0},
        {"at once", "0", {{0, 0x20}}, 1, 0},
        {"absent counts as 0", "", {{0, 0x8}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.uses.clear();
        PlayerStateSlots& ps = player(0, "playing");
        const entity::EntityHandle target = fixture.spawn();
        // A use needs both a hint and the entity it points at. The entity is spawned anew for each
        // case, so a handle kept from an earlier case would not match.
        think_slot(ps, "cursorHint") = 1;
        think_slot(ps, "cursorHintEntIndex") = target.number;
        fixture.cod4().last_buttons[0] = 0;
        // Drops the hold a former case armed; otherwise its start time and entity could carry over
        // into this one.
        fixture.cod4().client_records[0].use = {};
        // An empty `hold` means the cvar is removed, not set to an empty text.
        if (*c.hold == '\0') {
            fixture.state().cvars().erase("g_useholdtime");
        } else {
            set_cvar("g_useholdtime", c.hold);
        }
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            fixture.state().level_clock.time = THINK_T + c.steps[i].at;
            think(0, cmd_at(THINK_T + c.steps[i].at, c.steps[i].buttons));
            // At this step there must be exactly one use, and before it none. Later steps are
            // covered by the count after the loop. With `used_at_step` 0 and no use expected, only
            // that count is tested.
            if (c.uses != 0 && i == c.used_at_step) {
                ASSERT_EQ(recorder.uses.size(), 1u);
                EXPECT_EQ(recorder.uses[0], target);
            } else if (i < c.used_at_step) {
                EXPECT_TRUE(recorder.uses.empty());
            }
        }
        EXPECT_EQ(recorder.uses.size(), c.uses);
    }
}

TEST_F(Cod4ClientThink, UseIsNotArmedWhileTheWeaponIsBusyOrWithoutAHint) {
    struct Case {
        const char* name;
        std::uint32_t pm_flags;
        std::uint32_t weaponstate;
        std::uint32_t hint_entity_is_target;
    };
    // Each case differs from a client that could use by one thing: the mantling flag, weapon state
    // 16, or a hint that points at 1023 instead of the target.
    for (const Case c : {Case{"mantling", 0x4, 0, 1}, Case{"offhand", 0, 16, 1}, Case{"no hint entity", 0, 0, 0}}) {
        SCOPED_TRACE(c.name);
        recorder.uses.clear();
        PlayerStateSlots& ps = player(0, "playing");
        const entity::EntityHandle target = fixture.spawn();
        think_slot(ps, "cursorHint") = 1;
        think_slot(ps, "cursorHintEntIndex") = c.hint_entity_is_target != 0 ? target.number : 1023u;
        think_slot(ps, "pm_flags") = c.pm_flags;
        think_slot(ps, "weaponstate") = c.weaponstate;
        fixture.cod4().last_buttons[0] = 0;
        // With no hold time an armed key fires within the same think, so an empty list after one
        // think shows that it was not armed.
        set_cvar("g_useholdtime", "0");
        think(0, cmd_at(THINK_T, 0x8));
        EXPECT_TRUE(recorder.uses.empty());
    }
}

TEST_F(Cod4ClientThink, InactivityWarnsInTheLastTenSecondsAndDropsAfter) {
    player(0, "playing");
    set_cvar("g_inactivity", "30");
    // Moves the level clock and the usercmd time together, since the test judges one client at a
    // single moment.
    const auto check = [&](std::int32_t at, std::int8_t forward) {
        fixture.state().level_clock.time = THINK_T + at;
        Cod4UserCmd cmd = cmd_at(THINK_T + at);
        cmd.forward_move = forward;
        return inactivity_check_cod4(*fixture.level, 0, cmd);
    };
    // Moving at 0 sets the end to 30000. At 20000 exactly 10 s are left, which is not yet a
    // warning; 20001 warns. 25000 is quiet because the warning was given, 30000 is still within
    // the limit, and 30001 is past it.
    EXPECT_EQ(check(0, 127), InactivityCod4::Nothing);
    EXPECT_EQ(check(20000, 0), InactivityCod4::Nothing);
    EXPECT_EQ(check(20001, 0), InactivityCod4::Warn);
    EXPECT_EQ(check(25000, 0), InactivityCod4::Nothing);
    EXPECT_EQ(check(30000, 0), InactivityCod4::Nothing);
    EXPECT_EQ(check(30001, 0), InactivityCod4::Drop);
    // Attack restarts the clock as a move does.
    fixture.state().level_clock.time = THINK_T + 30002;
    EXPECT_EQ(inactivity_check_cod4(*fixture.level, 0, cmd_at(THINK_T + 30002, 0x1)), InactivityCod4::Nothing);
    // The attack at 30002 moved the end to 60002, so the last 10 s begin after 50002. A second
    // warning here also shows that the restart cleared the mark of the first.
    EXPECT_EQ(check(50003, 0), InactivityCod4::Warn);
}

TEST_F(Cod4ClientThink, InactivityIsNeverJudgedWithTheCvarAtZeroOrForSpectators) {
    player(0, "playing");
    player(1, "spectator");
    set_cvar("g_inactivity", "0");
    for (const std::int32_t at : {0, 60000, 200000}) {
        fixture.state().level_clock.time = THINK_T + at;
        EXPECT_EQ(inactivity_check_cod4(*fixture.level, 0, cmd_at(THINK_T + at)), InactivityCod4::Nothing);
    }
    // The limit is on again, so the answer for client 1 rests on its being a spectator.
    set_cvar("g_inactivity", "1");
    fixture.state().level_clock.time = THINK_T + 500000;
    EXPECT_EQ(inactivity_check_cod4(*fixture.level, 1, cmd_at(THINK_T + 500000)), InactivityCod4::Nothing);
}

TEST_F(Cod4ClientThink, SelectingALocationPassesOnlyItsButtonsAndConfirmsThePoint) {
    PlayerStateSlots& ps = player(0, "playing");
    think_slot(ps, "locationSelectionInfo") = 1;
    std::vector<std::string>& cs = fixture.state().configstrings().table;
    ASSERT_GT(cs.size(), 823u);
    cs[822] = "0";
    // The fifth word is never read as a number, but without it the text has too few pieces and no
    // extents are found.
    cs[823] = "0 0 256 256 extra";
    // 0x10000 confirms the location. Attack (0x1) and use (0x8) are taken out before the move and
    // before the buttons are kept, which leaves 0x1300.
    Cod4UserCmd cmd = cmd_at(THINK_T, 0x10000 | 0x1301 | 0x8);
    cmd.field7 = 127;   // u = 1
    cmd.field8 = 0x80;  // v = 0
    think(0, cmd);
    ASSERT_EQ(recorder.moves.size(), 1u);
    EXPECT_EQ(recorder.moves[0].buttons, 0x1300u);
    EXPECT_EQ(fixture.cod4().last_buttons[0], 0x1300u);
    ASSERT_EQ(notify_events(), std::vector<std::string>{"confirm_location"});
    const host::PendingNotify& n = fixture.state().script.pending_notifies.front();
    EXPECT_EQ(n.receiver, fixture.handle(0));
    ASSERT_EQ(n.args.size(), 1u);
    // u = 1 takes x to the far end of 0 to 256, and v = 0 leaves y at 0.
    EXPECT_EQ(n.args[0].as_vector(), (math::Vec3{256.0f, 0.0f, 0.0f}));
}

TEST_F(Cod4ClientThink, CancellingALocationNotifiesWithoutAPoint) {
    PlayerStateSlots& ps = player(0, "playing");
    think_slot(ps, "locationSelectionInfo") = 1;
    // 0x20000 cancels. No extents are set up, as this path needs no point.
    think(0, cmd_at(THINK_T, 0x20000));
    ASSERT_EQ(notify_events(), std::vector<std::string>{"cancel_location"});
    EXPECT_TRUE(fixture.state().script.pending_notifies.front().args.empty());
}

TEST(ClientThinkCod4Compass, ExtentsNeedFiveWordsTheFirstFourNumbers) {
    struct Case {
        const char* text;
        bool found;
    };
    // The last text ends in two blanks, so it splits into "1", "2", "3", "4" and two empty pieces;
    // an empty fifth piece is enough. The second text has only four pieces, and the third has one
    // that is not a number.
    for (const Case c : {Case{"0 0 256 256 x", true}, Case{"0 0 256 256", false}, Case{"0 0 x 256 1", false},
                         Case{"", false}, Case{"1 2 3 4  ", true}}) {
        SCOPED_TRACE(c.text);
        testing::Cod4Level f;
        f.load();
        ASSERT_TRUE(f.level);
        f.state().configstrings().table.at(823) = c.text;
        EXPECT_EQ(read_compass_extents_cod4(*f.level).has_value(), c.found);
    }
    EXPECT_EQ(selected_location_cod4(std::nullopt, 127, 127), math::Vec3{});
    // A quarter turn swaps the axes.
    const CompassExtentsCod4 turned{90.0f, {0.0f, 0.0f, 256.0f, 256.0f}};
    // u is 0 and v is 1 here. Without the turn v would move y; turned by 90 degrees it moves x, to
    // 256. The rotation goes through sine and cosine, hence the tolerance.
    const math::Vec3 p = selected_location_cod4(turned, 0x80, 127);
    EXPECT_NEAR(p[0], 256.0f, 0.01f);
    EXPECT_NEAR(p[1], 0.0f, 0.01f);
}

// N blanks give N + 1 pieces, so an empty text gives one empty piece, not none.
TEST(ClientThinkCod4Words, EverySingleBlankSplits) {
    EXPECT_EQ(split_words("a  b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split_words("a b c"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(split_words(""), (std::vector<std::string>{""}));
    EXPECT_EQ(split_words(" x "), (std::vector<std::string>{"", "x", ""}));
}

TEST_F(Cod4ClientThink, TheInventoryRecordIsWrittenIntoThePlayerState) {
    player(0, "playing");
    ClientInventoryCod4 inv;
    // The top bit of the last word shows that the copy covers the whole set and not just its first
    // word.
    inv.weapons = {0x6, 0, 0, 0x80000000u};
    inv.weaponold = {0x2, 0, 0, 0};
    inv.actionSlotType = {1, 2, 3, 0};
    inv.actionSlotParam = {4, 5, 6, 7};
    inv.weapon = 2;
    inv.offHandIndex = 1;
    inv.offhandSecondary = 1;
    inv.ammo[3] = 90;
    inv.ammoclip[5] = 30;
    brov::cod4::PlayerStateWireCod4& wire = *fixture.cod4().client_records[0].player;
    apply_weapon_record_cod4(wire, inv);
    PlayerStateSlots& ps = wire.ps;
    EXPECT_EQ(think_slot(ps, "weapons[0]"), 0x6u);
    EXPECT_EQ(think_slot(ps, "weapons[3]"), 0x80000000u);
    EXPECT_EQ(think_slot(ps, "weaponold[0]"), 0x2u);
    EXPECT_EQ(think_slot(ps, "actionSlotType[2]"), 3u);
    EXPECT_EQ(think_slot(ps, "actionSlotParam[3]"), 7u);
    EXPECT_EQ(think_slot(ps, "weapon"), 2u);
    EXPECT_EQ(think_slot(ps, "offHandIndex"), 1u);
    EXPECT_EQ(think_slot(ps, "offhandSecondary"), 1u);
    // The ammunition is read back through the reader the move code has for the player state, so
    // writer and reader must agree on where each entry lies.
    const PlayerStateCod4 read = read_ps_slots_cod4(wire);
    EXPECT_EQ(read.ammo[3], 90);
    EXPECT_EQ(read.ammoclip[5], 30);
}

TEST_F(Cod4ClientThink, AMoveWritesTheWeaponStateBackAndRunsTheFire) {
    PlayerStateSlots& ps = player(0, "playing");
    ClientInventoryCod4& given = fixture.cod4().motion.inventory[0];
    given.weapons[0] = 0x6;
    given.weapon = 1;
    given.offHandIndex = 4;
    // These slots are not among those the inventory overwrites at the start of the think, so they
    // are still there when the state is written back after the move.
    think_slot(ps, "weapFlags") = 0x2;
    think_slot(ps, "grenadeTimeLeft") = 1500;
    think_slot(ps, "pm_flags") = 0x40;
    // The move's own weapon switch is what the record keeps.
    recorder.move_switches_to = 2;
    think(0, cmd_at(THINK_T, 0x1));
    const ClientInventoryCod4& inv = fixture.cod4().motion.inventory[0];
    EXPECT_EQ(think_slot(ps, "weapon"), 2u);
    EXPECT_EQ(inv.weapon, 2u);
    // The owned set stays 0x6: the switch to weapon 2 changes what is held, not what is owned.
    EXPECT_EQ(inv.weapons[0], 0x6u);
    // 4 and 1500 are the offhand index and the grenade time from above, now in the record.
    EXPECT_EQ(inv.active_item, 4u);
    EXPECT_EQ(inv.grenade_live, 1u);
    EXPECT_EQ(inv.grenade_time_left, 1500);
    EXPECT_EQ(fixture.cod4().last_pm_flags[0], 0x40u);
    ASSERT_TRUE(fixture.cod4().frame.player_view[0]);
    EXPECT_EQ(recorder.fires, 1);
    EXPECT_EQ(fixture.cod4().motion.activity[0], 0x1);
    EXPECT_EQ(fixture.cod4().pressed_buttons[0], 0x1u);
}

}  // namespace
}  // namespace brov::game::cod4
