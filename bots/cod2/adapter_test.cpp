/*
 * Runs the adapter and the menu pick on small hand-built states and checks the commands and
 * weapons that come back. The adapter tests share a rig that holds the host state, the bot record,
 * the client and the inputs; a test changes the fields it is about, runs a tick and compares the
 * result. The host state lives in the rig, so repeated ticks on one rig check what is carried
 * over, and a loop that builds a new rig per case carries nothing between cases. The menu tests
 * need no rig and pass an allow test and a seed straight in.
 */
#include "bots/cod2/adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "game/cod2/pmove.h"
#include "game/cod2/records.h"

namespace brov::bots::cod2 {
namespace {

using brov::cod2::Cod2UserCmd;

constexpr std::uint64_t ADAPTED_BOT = 3;
// Grenade and rifle have different non-zero numbers, so a mix-up of weapon and offhand index, or
// an index left at 0, shows in the checks.
constexpr std::uint8_t ADAPTED_GRENADE = 5;
constexpr std::int32_t ADAPTED_RIFLE = 2;

// One bot standing on the floor at level time 1000, a grenade in its kit,
// looking along (0, 0) with zero delta angles.
struct AdapterRig {
    Cod2BotHostState state;
    BotRecord record;
    Cod2AdapterClient client;
    BotView inputs;
    // What the standing test answers. It is read when the adapter asks, so a test can change it
    // between ticks.
    bool stand_clear = false;
    int stand_asks = 0;

    AdapterRig() {
        state.hooks.level_time = 1000;
        record.skill.turn_step = 15.0f;
        client.weapon = ADAPTED_RIFLE;
        // The forced stance looks at this field and the number of commands at on_ground below, so
        // a test that puts the bot in the air sets the one its step reads.
        client.ground_entity = 0;
        inputs.self.on_ground = true;
        inputs.self.has_frag = true;
        inputs.self.frag_weapon = ADAPTED_GRENADE;
        // The grenade step tests this flag and not has_frag, so clearing this one alone takes the
        // grenade away.
        inputs.has_grenade = true;
    }

    std::optional<std::vector<Cod2UserCmd>> run(const BotUsercmd& cmd) {
        const Cod2StandClear clear = [this](const math::Vec3&) {
            ++stand_asks;
            return stand_clear;
        };
        return bot_adapter_cod2(state, ADAPTED_BOT, &record, &client, cmd, inputs, clear);
    }
    Cod2UserCmd one(const BotUsercmd& cmd) {
        const auto out = run(cmd);
        // A missing result is tested first, so size is never read from an empty optional. The
        // failure is recorded and a blank command returned, which lets the caller finish its own
        // checks.
        if (!out || out->size() != 1) {
            ADD_FAILURE() << "one command expected";
            return {};
        }
        return out->front();
    }
};

// The CoD2 buttons are derived from these three fields: two button bytes and the up move, whose
// sign asks for a jump or a crouch.
BotUsercmd generic(std::uint8_t buttons, std::uint8_t buttons2, std::int8_t upmove,
                   std::uint8_t weapon = ADAPTED_RIFLE) {
    BotUsercmd cmd;
    cmd.buttons = buttons;
    cmd.buttons2 = buttons2;
    cmd.upmove = upmove;
    cmd.weapon = weapon;
    return cmd;
}

// With no grenade selected and no lob, edge, event or request, the steps after the table must
// leave the draft alone. Crouch by up move and prone together come out as prone only.
TEST(Cod2BotAdapter, GenericButtonsBecomeCod2Buttons) {
    struct Case {
        const char* name;
        BotUsercmd cmd;
        std::uint32_t buttons;
    } const cases[] = {
        {"fire crouching by the up move", generic(0x01, 0, -127), 0x1 | 0x200},
        {"fire prone", generic(0x01, 0x40, -127), 0x1 | 0x100},
        {"jump", generic(0, 0, 127), 0x400},
        {"aim down the sights", generic(0x10, 0, 0), 0x1000},
        {"reload and leans", generic(0, 0x38, 0), 0x10 | 0x40 | 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterRig rig;
        BotUsercmd cmd = c.cmd;
        cmd.angles = {100, -200, 7};
        cmd.forwardmove = 127;
        cmd.rightmove = -64;
        const Cod2UserCmd out = rig.one(cmd);
        EXPECT_EQ(out.buttons, c.buttons);
        EXPECT_EQ(out.weapon, ADAPTED_RIFLE);
        EXPECT_EQ(out.second_index, 0);
        EXPECT_EQ(out.angles, cmd.angles);
        EXPECT_EQ(out.forward_move, 127);
        EXPECT_EQ(out.right_move, -64);
        // A single command is stamped 50 ms after the level time of 1000.
        EXPECT_EQ(out.server_time, 1050);
    }
}

// One rig runs through the whole throw, because the result of a tick depends on the mark the tick
// before left. The mark goes from absent to false, to true, stays true over the release and is
// absent again once the rifle is selected.
TEST(Cod2BotAdapter, TheGrenadeIsHeldFromTheOffhandAndThrownWhenFireStops) {
    AdapterRig rig;
    const auto tick = [&](std::uint8_t buttons, std::uint8_t weapon) {
        return rig.one(generic(buttons, 0, 0, weapon));
    };
    Cod2UserCmd out = tick(0x10, ADAPTED_GRENADE);  // selected, not firing
    EXPECT_EQ(out.buttons, COD2_BUTTON_THROW);
    EXPECT_EQ(out.weapon, ADAPTED_RIFLE);
    EXPECT_EQ(out.second_index, ADAPTED_GRENADE);
    // Marked false, not absent: the grenade is held but no fire was asked for yet, so idling goes
    // on holding it.
    EXPECT_EQ(rig.state.hooks.adapter.throw_marks.at(ADAPTED_BOT), false);
    out = tick(0x01, ADAPTED_GRENADE);  // asks to fire: still held
    EXPECT_EQ(out.buttons, COD2_BUTTON_THROW);
    EXPECT_EQ(rig.state.hooks.adapter.throw_marks.at(ADAPTED_BOT), true);
    out = tick(0x01, ADAPTED_GRENADE);
    EXPECT_EQ(out.buttons, COD2_BUTTON_THROW);
    out = tick(0, ADAPTED_GRENADE);  // stops asking: released, the throw
    EXPECT_EQ(out.buttons, 0u);
    EXPECT_EQ(out.second_index, ADAPTED_GRENADE);
    // Still marked, so another idle tick with the grenade selected would leave the button up
    // rather than start a new hold.
    EXPECT_EQ(rig.state.hooks.adapter.throw_marks.at(ADAPTED_BOT), true);
    out = tick(0x01, ADAPTED_RIFLE);  // any other command drops the mark
    EXPECT_EQ(out.buttons, COD2_BUTTON_FIRE);
    EXPECT_EQ(out.second_index, 0);
    EXPECT_FALSE(rig.state.hooks.adapter.throw_marks.contains(ADAPTED_BOT));
    // Without a grenade available the command passes as it stands.
    rig.inputs.has_grenade = false;
    out = tick(0x01, ADAPTED_GRENADE);
    EXPECT_EQ(out.buttons, COD2_BUTTON_FIRE);
    EXPECT_EQ(out.weapon, ADAPTED_GRENADE);
    EXPECT_FALSE(rig.state.hooks.adapter.throw_marks.contains(ADAPTED_BOT));
}

// The counter is the number of ticks the lob has already waited; the adapter adds one on the tick
// it handles.
Cod2LookOverride lob_for(std::uint64_t bot, float pitch, float yaw, std::int32_t counter) {
    Cod2LookOverride lob;
    lob.active = true;
    lob.bot = bot;
    lob.lob.angles = {pitch, yaw};
    lob.lob.counter = counter;
    lob.lob.weapon = ADAPTED_GRENADE;
    return lob;
}

TEST(Cod2BotAdapter, TheLobTurnsByTheTurnStepHoldsAndReleasesOnceAimed) {
    AdapterRig rig;
    rig.state.hooks.lobs[ADAPTED_BOT] = lob_for(ADAPTED_BOT, -30.0f, 40.0f, 0).lob;
    rig.state.hooks.look_override = lob_for(ADAPTED_BOT, -30.0f, 40.0f, 0);
    BotUsercmd cmd = generic(0x11, 0, 0);
    cmd.forwardmove = 127;
    Cod2UserCmd out = rig.one(cmd);
    // Each axis by at most 15 degrees: pitch -15, yaw 15.
    EXPECT_EQ(out.angles[0], static_cast<std::int32_t>(-15.0f * 182.04445f));
    // The factor is 65536 / 360 units per degree and the cast drops the fraction: 15 degrees are
    // 2730 units.
    EXPECT_EQ(out.angles[1], static_cast<std::int32_t>(15.0f * 182.04445f));
    EXPECT_EQ(out.buttons, COD2_BUTTON_LOB_HOLD);
    EXPECT_EQ(out.second_index, ADAPTED_GRENADE);
    // The run forward planned along yaw 0, seen from yaw 15.
    EXPECT_EQ(out.forward_move, 127);
    // Yaw grows to the left, so keeping the old direction from a view 15 degrees further left
    // takes some movement to the right.
    EXPECT_GT(out.right_move, 0);
    EXPECT_EQ(rig.state.hooks.lobs.at(ADAPTED_BOT).counter, 1);
    EXPECT_FALSE(rig.state.hooks.look_override.active);

    // Within 2 degrees on both axes but not yet in the offhand state: held.
    rig.inputs.self.view_angles = {-29.0f, 38.5f, 0.0f};
    rig.state.hooks.look_override = lob_for(ADAPTED_BOT, -30.0f, 40.0f, 1);
    out = rig.one(generic(0, 0, 0));
    EXPECT_EQ(out.buttons, COD2_BUTTON_LOB_HOLD);
    // In the offhand state: released, the entry gone and the lob counted.
    rig.client.weapon_state = COD2_WEAPON_STATE_OFFHAND;
    rig.state.hooks.look_override = lob_for(ADAPTED_BOT, -30.0f, 40.0f, 2);
    out = rig.one(generic(0, 0, 0));
    EXPECT_EQ(out.buttons, 0u);
    EXPECT_EQ(out.second_index, ADAPTED_GRENADE);
    EXPECT_FALSE(rig.state.hooks.lobs.contains(ADAPTED_BOT));
    EXPECT_EQ(rig.state.hooks.adapter.lob_count, 1u);
}

TEST(Cod2BotAdapter, ALobNotReleasedIn60TicksIsDroppedAndAnotherBotsLobIsIgnored) {
    AdapterRig rig;
    // The rig does not feed a turn back into the view, so each tick starts at yaw 0 again and a
    // target at 170 stays out of reach.
    rig.inputs.self.view_angles = {0.0f, 0.0f, 0.0f};
    // Stored counts of 58 and 59 become 59 and 60, and 60 is the last tick that still holds.
    for (std::int32_t counter : {58, 59}) {
        rig.state.hooks.look_override = lob_for(ADAPTED_BOT, 0.0f, 170.0f, counter);
        EXPECT_EQ(rig.one(generic(0, 0, 0)).buttons, COD2_BUTTON_LOB_HOLD);
        EXPECT_EQ(rig.state.hooks.lobs.at(ADAPTED_BOT).counter, counter + 1);
    }
    // 60 becomes 61, past the limit: no button, no entry, and no addition to the lob count, which
    // covers releases alone.
    rig.state.hooks.look_override = lob_for(ADAPTED_BOT, 0.0f, 170.0f, 60);
    EXPECT_EQ(rig.one(generic(0, 0, 0)).buttons, 0u);
    EXPECT_FALSE(rig.state.hooks.lobs.contains(ADAPTED_BOT));
    EXPECT_EQ(rig.state.hooks.adapter.lob_count, 0u);

    rig.state.hooks.look_override = lob_for(ADAPTED_BOT + 1, 0.0f, 170.0f, 0);
    const Cod2UserCmd out = rig.one(generic(0x01, 0, 0));
    EXPECT_EQ(out.buttons, COD2_BUTTON_FIRE);
    EXPECT_EQ(out.angles, (std::array<std::int32_t, 3>{}));
    EXPECT_FALSE(rig.state.hooks.look_override.active);
}

// On a flagged edge the mantle bit decides both ways: it holds back a jump that was asked for and
// presses one that was not. The 0x7 row has every lower bit but not that one, and 0x8 | 0x2 shows
// that an extra bit changes nothing.
TEST(Cod2BotAdapter, OnARouteEdgeFlaggedForMantlesJumpIsSentOnlyWhileAMantleIsAtHand) {
    struct Case {
        const char* name;
        bool edge;
        std::int32_t mantle_flags;
        std::int8_t upmove;
        std::uint32_t buttons;
    } const cases[] = {
        {"no edge, jump", false, 0, 127, 0x400},
        {"edge, jump, no mantle", true, 0, 127, 0},
        {"edge, jump, mantle", true, 0x8, 127, 0x400},
        {"edge, no jump asked, mantle", true, 0x8 | 0x2, 0, 0x400},
        {"edge, no mantle bit", true, 0x7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterRig rig;
        // Also stores false for the first case, so an entry that is present but unset has to act
        // like no entry.
        rig.state.route_edge_flags[ADAPTED_BOT] = c.edge;
        rig.client.mantle_flags = c.mantle_flags;
        EXPECT_EQ(rig.one(generic(0, 0, c.upmove)).buttons, c.buttons);
    }
}

// Event number n goes into ring place n & 3 and the sequence then points past it, which is the
// layout the adapter scans backwards from sequence - 1.
void raise_event(Cod2AdapterClient& client, std::int32_t event) {
    client.events[static_cast<std::size_t>(client.event_sequence & 3)] = event;
    ++client.event_sequence;
}

TEST(Cod2BotAdapter, TheGameForcesACrouchUntilItStandsTheBotOrTheBotCanStand) {
    AdapterRig rig;
    // The command asks for prone throughout, so the answer shows the state: prone means free,
    // crouch means forced.
    const BotUsercmd prone = generic(0, 0x40, -127);
    rig.client.ground_entity = 1023;                       // in the air: no standing test
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_PRONE);  // first look: no events yet
    raise_event(rig.client, game::cod2::EV_STANCE_FORCE_CROUCH);
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_CROUCH);
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_CROUCH);  // kept without new events
    EXPECT_EQ(rig.stand_asks, 0);
    // Stand, then crouch: the newest decides.
    raise_event(rig.client, game::cod2::EV_STANCE_FORCE_STAND);
    // An unrelated event on top of the stand event; the scan has to step over it to find the
    // stance.
    raise_event(rig.client, 7);
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_PRONE);
    raise_event(rig.client, game::cod2::EV_STANCE_FORCE_STAND);
    raise_event(rig.client, game::cod2::EV_STANCE_FORCE_CROUCH);
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_CROUCH);
    // On the ground with no room to stand: still crouched; with room: free.
    rig.client.ground_entity = 0;
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_CROUCH);
    EXPECT_EQ(rig.stand_asks, 1);
    rig.stand_clear = true;
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_PRONE);
    EXPECT_FALSE(rig.state.hooks.adapter.forced_crouch.contains(ADAPTED_BOT));
    // Another move type leaves the set and the events are not applied.
    rig.stand_clear = false;
    raise_event(rig.client, game::cod2::EV_STANCE_FORCE_CROUCH);
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_CROUCH);
    rig.client.move_type = 1;
    raise_event(rig.client, game::cod2::EV_STANCE_FORCE_CROUCH);
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_PRONE);
    rig.client.move_type = 0;
    // The crouch event raised under the other move type was already counted as seen, so coming
    // back does not apply it late.
    EXPECT_EQ(rig.one(prone).buttons, COD2_BUTTON_PRONE);
}

// Kind 2 is neither the walk nor the pickup, so the mode is the only part that acts.
Cod2UseRequest turret_request(std::uint8_t mode, bool press, bool leave) {
    Cod2UseRequest request;
    request.kind = 2;
    request.bot = ADAPTED_BOT;
    request.mode = mode;
    request.turret_press = press;
    request.leave = leave;
    request.turret_angles = {10.0f, -90.0f};
    return request;
}

TEST(Cod2BotAdapter, OnATurretTheRequestReplacesButtonsAxesAndAngles) {
    AdapterRig rig;
    rig.client.delta_angles = {100, 200, 0};
    BotUsercmd cmd = generic(0x11, 0x80, 127);
    cmd.forwardmove = 127;
    cmd.rightmove = 127;
    cmd.angles = {1, 2, 3};
    struct Case {
        bool press;
        bool leave;
        std::uint32_t buttons;
    } const cases[] = {{true, false, 0x1}, {false, true, 0x8}, {true, true, 0x9}, {false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        rig.state.hooks.use_request = turret_request(1, c.press, c.leave);
        const Cod2UserCmd out = rig.one(cmd);
        EXPECT_EQ(out.buttons, c.buttons);
        EXPECT_EQ(out.forward_move, 0);
        EXPECT_EQ(out.right_move, 0);
        EXPECT_EQ(out.angles[0], (game::cod2::angle_to_short_cod2(10.0f) - 100) & 0xFFFF);
        EXPECT_EQ(out.angles[1], (game::cod2::angle_to_short_cod2(-90.0f) - 200) & 0xFFFF);
        // The turret sets pitch and yaw; the third angle passes through from the command.
        EXPECT_EQ(out.angles[2], 3);
        EXPECT_EQ(rig.state.hooks.use_request.kind, COD2_NO_USE_REQUEST);
    }
    // Walking to a turret: use follows the request, the rest stands.
    rig.state.hooks.use_request = turret_request(0, true, false);
    EXPECT_EQ(rig.one(generic(0x01, 0, 0)).buttons, 0x1u | 0x8u);
    rig.state.hooks.use_request = turret_request(0, false, false);
    EXPECT_EQ(rig.one(generic(0x41, 0, 0)).buttons, 0x1u);
    // Another bot's request is not this bot's.
    Cod2UseRequest other = turret_request(1, true, true);
    other.bot = ADAPTED_BOT + 1;
    rig.state.hooks.use_request = other;
    EXPECT_EQ(rig.one(generic(0x10, 0, 0)).buttons, 0x1000u);
}

TEST(Cod2BotAdapter, APickupTurnsTowardTheItemSwitchesWeaponAndPressesUse) {
    AdapterRig rig;
    Cod2UseRequest request;
    request.kind = 1;
    request.bot = ADAPTED_BOT;
    // With a step of 15, pitch 5 is reached in one tick while yaw 90 gets only as far as 15.
    request.angles = {5.0f, 90.0f};
    request.weapon_flag = true;
    request.weapon = 9;
    request.use = true;
    rig.state.hooks.use_request = request;
    const Cod2UserCmd out = rig.one(generic(0x11, 0, 0));
    EXPECT_EQ(out.buttons, COD2_BUTTON_USE);
    EXPECT_EQ(out.weapon, 9);
    EXPECT_EQ(out.angles[0], static_cast<std::int32_t>(5.0f * 182.04445f));
    EXPECT_EQ(out.angles[1], static_cast<std::int32_t>(15.0f * 182.04445f));
    // Walking to it (kind 0): no turn, fire dropped, use as asked.
    request.kind = 0;
    request.use = false;
    request.weapon_flag = false;
    rig.state.hooks.use_request = request;
    const Cod2UserCmd walk = rig.one(generic(0x11, 0, 0));
    EXPECT_EQ(walk.buttons, 0u);
    EXPECT_EQ(walk.weapon, ADAPTED_RIFLE);
    EXPECT_EQ(walk.angles, (std::array<std::int32_t, 3>{}));
}

// The first four rows trace the breath itself: start at 0, wait while recovering, hold to 2999,
// let go at 3000. The rows after them break one condition at a time.
TEST(Cod2BotAdapter, BreathIsHeldOnAFullScopeWithAnEnemyInSight) {
    struct Case {
        const char* name;
        bool scope;
        float ads;
        std::uint8_t buttons;
        bool seen;
        std::int32_t pm_flags;
        std::int32_t breath;
        bool held;
    } const cases[] = {
        {"fresh breath", true, 1.0f, 0x10, true, 0, 0, true},
        {"recovering", true, 1.0f, 0x10, true, 0, 50, false},
        {"holding below 3000", true, 1.0f, 0x10, true, 0x4000, 2999, true},
        {"holding at 3000", true, 1.0f, 0x10, true, 0x4000, 3000, false},
        {"no scope", false, 1.0f, 0x10, true, 0, 0, false},
        {"not fully aimed", true, 0.99f, 0x10, true, 0, 0, false},
        {"not aiming", true, 1.0f, 0x01, true, 0, 0, false},
        {"no enemy", true, 1.0f, 0x10, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterRig rig;
        rig.client.weapon_holds_breath = c.scope;
        rig.client.ads_frac = c.ads;
        rig.client.pm_flags = c.pm_flags;
        rig.client.breath_time = c.breath;
        rig.inputs.sight.seen = c.seen;
        const std::uint32_t buttons = rig.one(generic(c.buttons, 0, 0)).buttons;
        EXPECT_EQ((buttons & COD2_BUTTON_HOLD_BREATH) != 0, c.held);
    }
}

// Command i of n is stamped at the level time plus 50 * i / n, rounded down: at 1050 with four
// commands the first falls on 1062.5 and becomes 1062. The last lands on the end of the tick. The
// bottom two rows drop one condition each and fall back to a single command.
TEST(Cod2BotAdapter, AnAirborneBotWithTheMovementFlagSendsSeveralCommands) {
    struct Case {
        std::int32_t level_time;
        bool on_ground;
        std::int32_t pm_flags;
        std::vector<std::int32_t> times;
    } const cases[] = {
        {1000, false, 0x20, {1010, 1020, 1030, 1040, 1050}},
        {1050, false, 0x20, {1062, 1075, 1087, 1100}},
        {1100, false, 0x20, {1116, 1133, 1150}},
        {1150, false, 0x20, {1158, 1166, 1175, 1183, 1191, 1200}},
        {1000, true, 0x20, {1050}},
        {1000, false, 0, {1050}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level_time);
        AdapterRig rig;
        rig.state.hooks.level_time = c.level_time;
        rig.inputs.self.on_ground = c.on_ground;
        rig.client.pm_flags = c.pm_flags;
        const auto out = rig.run(generic(0x01, 0, 0));
        ASSERT_TRUE(out);
        std::vector<std::int32_t> times;
        for (const Cod2UserCmd& cmd : *out) {
            times.push_back(cmd.server_time);
            EXPECT_EQ(cmd.buttons, COD2_BUTTON_FIRE);
        }
        EXPECT_EQ(times, c.times);
    }
}

TEST(Cod2BotAdapter, NoRecordOrAFreeSlotGivesNoCommandsAndKeepsEveryMemory) {
    AdapterRig rig;
    // Both memories, the lob and the request hold something beforehand, and the command selects
    // the grenade, so a step run by mistake would change a value.
    rig.state.hooks.adapter.throw_marks[ADAPTED_BOT] = true;
    rig.state.hooks.adapter.forced_crouch.insert(ADAPTED_BOT);
    rig.state.hooks.look_override = lob_for(ADAPTED_BOT, 1.0f, 2.0f, 3);
    rig.state.hooks.use_request = turret_request(1, true, false);
    const Cod2AdapterMemory memory = rig.state.hooks.adapter;
    const Cod2StandClear clear;
    EXPECT_FALSE(bot_adapter_cod2(rig.state, ADAPTED_BOT, nullptr, &rig.client,
                                  generic(0x01, 0, 0, ADAPTED_GRENADE), rig.inputs, clear));
    EXPECT_FALSE(bot_adapter_cod2(rig.state, ADAPTED_BOT, &rig.record, nullptr,
                                  generic(0x01, 0, 0, ADAPTED_GRENADE), rig.inputs, clear));
    EXPECT_EQ(rig.state.hooks.adapter, memory);
    EXPECT_EQ(rig.state.hooks.look_override, lob_for(ADAPTED_BOT, 1.0f, 2.0f, 3));
    EXPECT_EQ(rig.state.hooks.use_request, turret_request(1, true, false));
    // With both, the view is remembered.
    rig.inputs.self.view_angles = {1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(rig.run(generic(0, 0, 0)));
    EXPECT_EQ(rig.state.hooks.adapter.view_memory.at(ADAPTED_BOT), (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
}

// The allow test over a store of `scr_allow_*` values.
WeaponAllowed allow_from(const CvarStore& store) {
    // Captures the store by reference, so the store has to outlive the returned test.
    return [&store](std::string_view name) { return allow_cvar_set(store, name); };
}

CvarStore store_of(std::initializer_list<std::pair<const char*, const char*>> values) {
    CvarStore store;
    for (const auto& [name, value] : values) store.insert_or_assign(name, Cvar{value, 0});
    return store;
}

// Every weapon the menu offers, by trying every pick index.
std::vector<std::string> offered(std::string_view suffix, const WeaponAllowed& allowed) {
    std::vector<std::string> out;
    // The seed is hashed, so neighbouring seeds land on scattered indices and 4096 of them are
    // plenty for these short lists. Weapons come out in the order first hit, not in table order.
    for (std::uint64_t seed = 0; seed < 4096; ++seed) {
        const std::optional<std::string> weapon = answer_cod2_menu(suffix, {}, allowed, seed);
        // Whether there is an answer does not depend on the seed, so the first empty one ends the
        // search.
        if (!weapon) return out;
        if (std::find(out.begin(), out.end(), *weapon) == out.end()) out.push_back(*weapon);
    }
    return out;
}

TEST(Cod2WeaponMenu, SuffixesOfferTheirNationsListsInTableOrder) {
    const WeaponAllowed all = [](std::string_view) { return true; };
    // The name holds two nations, so their lists follow each other and shotgun_mp, which is in
    // both, appears twice.
    const auto lists = match_menu_name(cod2_weapon_table(), "americangerman");
    ASSERT_TRUE(lists);
    EXPECT_EQ(build_menu_responses(*lists, all),
              (std::vector<std::string>{"m1carbine_mp", "m1garand_mp", "thompson_mp", "bar_mp",
                                        "springfield_mp", "greasegun_mp", "shotgun_mp", "kar98k_mp", "g43_mp",
                                        "mp40_mp", "mp44_mp", "kar98k_sniper_mp", "shotgun_mp"}));
    std::vector<std::string> german = offered("german", all);
    std::sort(german.begin(), german.end());
    EXPECT_EQ(german, (std::vector<std::string>{"g43_mp", "kar98k_mp", "kar98k_sniper_mp", "mp40_mp",
                                                "mp44_mp", "shotgun_mp"}));
    EXPECT_FALSE(answer_cod2_menu("japanese", {}, all, 1));
    EXPECT_FALSE(answer_cod2_menu("", {}, all, 1));
}

TEST(Cod2WeaponMenu, TheShotgunNeedsANonZeroAllowValue) {
    struct Case {
        const char* value;
        bool offered;
    } const cases[] = {{"0.0", false}, {"abc", false}, {nullptr, false}, {"1", true}, {"0.5", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        // The kar98k stays allowed, so a missing shotgun comes from its own value and not from an
        // empty menu.
        CvarStore store = store_of({{"scr_allow_kar98k", "1"}});
        if (c.value) store.insert_or_assign("scr_allow_shotgun", Cvar{c.value, 0});
        const std::vector<std::string> weapons = offered("german", allow_from(store));
        EXPECT_EQ(std::find(weapons.begin(), weapons.end(), "shotgun_mp") != weapons.end(), c.offered);
        EXPECT_NE(std::find(weapons.begin(), weapons.end(), "kar98k_mp"), weapons.end());
    }
    const CvarStore none;
    EXPECT_FALSE(answer_cod2_menu("german", {}, allow_from(none), 7));
}

TEST(Cod2WeaponMenu, ThePickHashesTheSeedAndPrefersTheLeastTaken) {
    const CvarStore store =
        store_of({{"scr_allow_m1garand", "1"}, {"scr_allow_thompson", "1"}, {"scr_allow_bar", "1"}});
    const WeaponAllowed allowed = allow_from(store);
    const std::vector<std::string> list{"m1garand_mp", "thompson_mp", "bar_mp"};
    for (std::uint64_t seed : {0ULL, 1ULL, 2ULL, 12345ULL, 0xFFFFFFFFFFFFFFFFULL, 0x8000000000000001ULL}) {
        SCOPED_TRACE(seed);
        const std::uint64_t h = (seed * 0x9E3779B97F4A7C15ULL) >> 33;
        EXPECT_EQ(answer_cod2_menu("american", {}, allowed, seed), list[h % 3]);
        // With the garand taken once and the others not, the pick is among
        // the two untaken, by the same hash.
        const std::vector<std::string> taken{"m1garand_mp", "shotgun_mp"};
        // The garand, entry 0, drops out, so the index runs over entries 1 and 2. shotgun_mp is
        // not on offer here and its count plays no part.
        EXPECT_EQ(answer_cod2_menu("american", taken, allowed, seed), list[1 + h % 2]);
        // Everything taken once: all three again.
        const std::vector<std::string> each{"bar_mp", "m1garand_mp", "thompson_mp"};
        EXPECT_EQ(answer_cod2_menu("american", each, allowed, seed), list[h % 3]);
    }
}

}  // namespace
}  // namespace brov::bots::cod2
