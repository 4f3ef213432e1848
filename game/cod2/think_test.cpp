#include "game/cod2/think.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/anim/player_anim_lookup.h"
#include "game/cod2/anim_events.h"
#include "game/cod2/think_testing.h"
#include "game/host/level_state.h"
#include "game/rules_profile.h"

namespace brov::game::cod2 {
namespace {

// A think's services that record what they were asked, with a scripted
// move in place of the player movement.
struct ScriptedServices final : testing::ThinkServicesTesting {
    // False makes the spectator step end the think before the move, as for a spectator following
    // another player.
    bool spectator_answer = true;
    std::function<void(Cod2ClientRecord&, const Cod2UserCmd&)> move;
    std::vector<std::string> calls;
    std::vector<Cod2UserCmd> moves;
    std::vector<std::int32_t> view_msecs;
    std::vector<std::string> notifies;
    std::vector<Cod2ThinkEvent> attack_events;
    std::array<float, 3> entity_angles{};
    std::size_t player_boxes = 0;

    bool spectator_think_cod2(std::size_t, std::uint32_t, std::uint32_t) override {
        calls.push_back("spectator");
        return spectator_answer;
    }
    // Noted in view_msecs but not in calls, so the call order the tests compare has no entry for
    // the view motion.
    std::array<float, 2> update_view_motion(Cod2ClientRecord& record, std::int32_t, std::int32_t msec) override {
        view_msecs.push_back(msec);
        return record.weapon_angles;
    }
    void pmove_cod2(std::size_t, Cod2ClientRecord& record, const Cod2UserCmd& cmd,
                    const Cod2MoveBoxes& boxes) override {
        calls.push_back("move");
        moves.push_back(cmd);
        // Just the count is kept, because the boxes are views into storage that belongs to the
        // caller.
        player_boxes = boxes.players.size();
        // The command time moves forward before the scripted move runs and last_cmd is replaced
        // after it, so a script sees the new time together with the command before this one.
        record.ps.commandTime = cmd.server_time;
        if (move) move(record, cmd);
        record.last_cmd = cmd;
    }
    void add_recoil_kick(std::size_t, Cod2ClientRecord&) override { calls.push_back("recoil"); }
    void set_entity_origin_angles(std::size_t, const std::array<float, 3>&,
                                  const std::array<float, 3>& angles) override {
        calls.push_back("entity");
        entity_angles = angles;
    }
    void notify_client_event(std::size_t, std::string_view event) override { notifies.emplace_back(event); }
    void attack_entry(std::size_t, Cod2ClientRecord&, std::span<const Cod2ThinkEvent> events) override {
        calls.push_back("attack");
        // The span is copied, so the tests can still read the events once the think has returned.
        attack_events.assign(events.begin(), events.end());
    }
    void run_entity_touch(std::size_t, std::int32_t) override { calls.push_back("touch"); }
    void use_key(std::size_t, const Cod2UserCmd&, const Cod2UserCmd&) override { calls.push_back("use"); }
};

// Writes an event as the player movement would: into a ring of four, at the sequence number modulo
// 4. With the sequence at 5 the event lands in slot 1, over the one written at sequence 1. The
// cast to unsigned keeps the index within 0 to 3 for a negative sequence as well.
void add_event(Cod2PlayerState& ps, std::int32_t event, std::int32_t parm = 0) {
    const std::size_t i = static_cast<std::uint32_t>(ps.eventSequence) % 4;
    ps.events[i] = event;
    ps.eventParms[i] = parm;
    ++ps.eventSequence;
}

// The level time of the fixture's thinks. Expected times follow from it: a command is held between
// L − 1000 = 9000 and L + 200 = 10200.
constexpr std::int32_t L = 10000;

// A CoD2 level with client 0 playing at command time L − 50.
struct ThinkFixture {
    ThinkFixture() : level(level::new_level_state(RULES_COD2, {})) {
        // Two slots, of which the second stays empty; AnEmptySlotOnlyRefreshesTheWeaponRecords
        // thinks for that one.
        records.resize(2);
        Cod2ClientRecord rec;
        rec.ps.clientNum = 0;
        // 50 ms behind the level time, so a command at L is later than the last one and makes the
        // player move.
        rec.ps.commandTime = L - 50;
        rec.ps.pm_type = PM_NORMAL;
        rec.ps.maxs = {15.0f, 15.0f, 70.0f};
        rec.contents = CONTENTS_PLAYER;
        records[0] = std::move(rec);
        level->clients.records[0].state = 0;
    }
    void think(const Cod2UserCmd& cmd, std::size_t slot = 0) {
        cod2_client_think(Cod2ThinkWorld{*level, records, weapons, L}, services, slot, cmd);
    }
    // Dereferences slot 0 without a check, so it can't be used once a test has cleared or refilled
    // the records.
    Cod2ClientRecord& rec() { return *records[0]; }
    cod2::Cod2ClientEntry& entry() { return cod2_host_state(*level).client_entries[0]; }
    host::ClientGameState& client() { return level->clients.records[0]; }
    static Cod2UserCmd at(std::int32_t t) {
        Cod2UserCmd cmd;
        cmd.server_time = t;
        return cmd;
    }

    std::unique_ptr<level::LevelState> level;
    std::vector<std::optional<Cod2ClientRecord>> records;
    Cod2WeaponRecords weapons;
    ScriptedServices services;
};

TEST(Cod2Think, ACommandNoLaterThanTheCommandTimeOnlyBecomesTheLastCommand) {
    ThinkFixture f;
    // Equal to the command time of 9950, the edge of the rule: a command has to be strictly later
    // to cause a move.
    Cod2UserCmd cmd = ThinkFixture::at(L - 50);
    cmd.buttons = 0x1;
    cmd.forward_move = 127;
    f.think(cmd);
    EXPECT_TRUE(f.services.calls.empty());
    EXPECT_EQ(f.rec().last_cmd.forward_move, 127);
    // The pressed button reaches last_cmd but not the held buttons, which shows that the button
    // step was not run.
    EXPECT_EQ(f.rec().held_buttons, 0u);
    EXPECT_EQ(f.rec().ps.commandTime, L - 50);
}

TEST(Cod2Think, AFollowingSpectatorTakesTheClampedTimeAndDoesNotMove) {
    ThinkFixture f;
    f.rec().ps.pm_type = PM_SPECTATOR;
    // The command 5000 ms ahead is cut to L + 200. Without a move to write them, the command time
    // and the last command still have to take that clamped time, and the later steps, the use key
    // among them, are left out.
    f.services.spectator_answer = false;
    f.think(ThinkFixture::at(L + 5000));
    EXPECT_EQ(f.services.calls, (std::vector<std::string>{"spectator"}));
    EXPECT_EQ(f.rec().ps.commandTime, L + 200);
    EXPECT_EQ(f.rec().last_cmd.server_time, L + 200);
}

TEST(Cod2Think, CommandTimesAreClampedAndMarked) {
    ThinkFixture f;
    f.think(ThinkFixture::at(L + 5000));
    ASSERT_EQ(f.services.moves.size(), 1u);
    EXPECT_EQ(f.services.moves[0].server_time, L + 200);
    // 250 ms since the last move, but the view motion steps 200 at most.
    EXPECT_EQ(f.services.view_msecs, (std::vector<std::int32_t>{200}));
    // The mark keeps the time the client sent, 15000, while the move got 10200: a time ahead of
    // the level is marked unclamped.
    EXPECT_EQ(f.entry().command_time_mark, L + 5000);

    ThinkFixture behind;
    // The command time has to lie before the lower bound, or the clamped command would be no later
    // than it and would not move. Here 8999 is raised to 9000, against a command time of 7000, and
    // the mark takes the same bound.
    behind.rec().ps.commandTime = L - 3000;
    behind.think(ThinkFixture::at(L - 1001));
    EXPECT_EQ(behind.entry().command_time_mark, L - 1000);
    ASSERT_EQ(behind.services.moves.size(), 1u);
    EXPECT_EQ(behind.services.moves[0].server_time, L - 1000);
}

TEST(CommandTimeMark, TakesTheLaterMarkUnlessTheTimeIsAhead) {
    struct Case {
        std::int32_t mark, t, expected;
    };
    // With L = 10000 the rows read 9900 and 9500 give 9900, 9200 and 9500 give 9500, 10300 and
    // 10010 give 10010, 9100 and 5000 give 9100, 8800 and 5000 give 9000. The third is the one row
    // whose result lies below the old mark, so a mark that ran ahead can come back.
    const Case cases[] = {
        {L - 100, L - 500, L - 100},   // an older time keeps the mark
        {L - 800, L - 500, L - 500},   // a newer one moves it
        {L + 300, L + 10, L + 10},     // ahead of the level time: taken as is
        {L - 900, L - 5000, L - 900},  // far behind marks the bound, the mark is later
        {L - 1200, L - 5000, L - 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(cod2_command_time_mark(c.mark, c.t, L), c.expected);
    }
}

TEST(Cod2Think, TheLastFourEventsAreCollectedAndFireEventsKick) {
    ThinkFixture f;
    f.services.move = [](Cod2ClientRecord& rec, const Cod2UserCmd&) {
        // Six events go through a ring of four: the fifth and sixth land in slots 0 and 1, over
        // events 1 and 2. What can be collected is the third to the sixth, oldest first.
        add_event(rec.ps, 1);
        add_event(rec.ps, 2);
        add_event(rec.ps, EV_FIRE_WEAPON);
        add_event(rec.ps, EV_FIRE_WEAPON);
        add_event(rec.ps, EV_FIRE_WEAPON, 7);
        add_event(rec.ps, 168);
    };
    f.think(ThinkFixture::at(L));
    EXPECT_EQ(f.services.attack_events, (std::vector<Cod2ThinkEvent>{{EV_FIRE_WEAPON, 0},
                                                                      {EV_FIRE_WEAPON, 0},
                                                                      {EV_FIRE_WEAPON, 7},
                                                                      {168, 0}}));
    std::size_t kicks = 0;
    // The comparison adds 1 for a match, so this counts the kicks: one for each of the three fire
    // events, none for event 168.
    for (const std::string& call : f.services.calls) kicks += call == "recoil";
    EXPECT_EQ(kicks, 3u);
    EXPECT_EQ(f.services.notifies, (std::vector<std::string>{"binocular_enter"}));
    // The second slot is empty, so the single box is the moving player's own: the list does not
    // leave him out.
    EXPECT_EQ(f.services.player_boxes, 1u);
}

TEST(Cod2Think, BinocularEventsQueueTheirNotifiesInOrder) {
    ThinkFixture f;
    f.services.move = [](Cod2ClientRecord& rec, const Cod2UserCmd&) {
        // Four events just fill the ring, and their numbers are out of order to show that the
        // notifies follow the order of the events and not of their values. Event 168 gets a
        // fixture of its own below, as a fifth event would push out the first.
        for (std::int32_t e : {172, 169, 170, 171}) add_event(rec.ps, e);
    };
    f.think(ThinkFixture::at(L));
    EXPECT_EQ(f.services.notifies, (std::vector<std::string>{"binocular_drop", "binocular_exit", "binocular_fire",
                                                             "binocular_release"}));
    ThinkFixture g;
    g.services.move = [](Cod2ClientRecord& rec, const Cod2UserCmd&) { add_event(rec.ps, 168); };
    g.think(ThinkFixture::at(L));
    EXPECT_EQ(g.services.notifies, (std::vector<std::string>{"binocular_enter"}));
}

TEST(Cod2Think, OutOfPlayThereIsNoHitTestAndNoTouchButTheEntityAndUseKey) {
    for (std::int32_t pm_type : {PM_SPECTATOR, PM_INTERMISSION, PM_DEAD}) {
        SCOPED_TRACE(pm_type);
        ThinkFixture f;
        f.rec().ps.pm_type = pm_type;
        f.rec().ps.viewangles = {30.0f, 45.0f, 10.0f};
        // Set beforehand, so the check after the think shows that the old hit test was cleared and
        // not merely left unset.
        f.entry().hit_test.valid = true;
        f.think(ThinkFixture::at(L));
        EXPECT_FALSE(f.entry().hit_test.valid);
        const std::vector<std::string>& calls = f.services.calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "touch"), 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "entity"), 1);
        EXPECT_EQ(calls.back(), "use");
        // The entity takes the yaw of 45 but neither the pitch of 30 nor the roll of 10.
        EXPECT_EQ(f.services.entity_angles, (std::array<float, 3>{0.0f, 45.0f, 0.0f}));
    }
    ThinkFixture playing;
    playing.rec().ps.viewangles = {30.0f, 45.0f, 10.0f};
    playing.think(ThinkFixture::at(L));
    EXPECT_TRUE(playing.entry().hit_test.valid);
    // The last three calls are compared, so steps before the attack can change without breaking
    // this check.
    const std::vector<std::string> tail(playing.services.calls.end() - 3, playing.services.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"attack", "touch", "use"}));
    // Unlike the entity's angles, the entry keeps pitch, yaw and roll as the player's view has
    // them.
    EXPECT_EQ(playing.entry().view_angles, (math::Vec3{30.0f, 45.0f, 10.0f}));
}

TEST(Cod2Think, TheWeaponStateGoesBackSaturatedAndTheOwnedSetOnlyShrinks) {
    ThinkFixture f;
    // Bits 1 and 2 are owned. The move leaves bits 2 and 3, and the set that comes back is what
    // both have in common: 0110 and 1100 give 0100.
    f.client().weapons = 0b0110;
    f.client().weapon = 2;
    f.client().ammo[1] = 30;
    f.entry().offhand = 4;
    f.services.move = [](Cod2ClientRecord& rec, const Cod2UserCmd&) {
        // These checks run inside the move, so they show what the think copied in from the game
        // state before moving.
        EXPECT_EQ(rec.weapons.weapons[0], 0b0110u);
        EXPECT_EQ(rec.weapons.ammo[1], 30);
        EXPECT_EQ(rec.weapons.offhandWeapon, 4);
        rec.weapons.weapons[0] = 0b1100;  // gains 3, loses 1
        rec.weapons.weapon = 3;
        rec.weapons.offhandWeapon = 5;
        rec.weapons.ammo[1] = 40000;
        rec.weapons.ammoClip[2] = -40000;
    };
    f.think(ThinkFixture::at(L));
    EXPECT_EQ(f.client().weapons, 0b0100u);
    // The weapon in hand is taken from the move as it is, even though weapon 3 did not make it
    // into the owned set.
    EXPECT_EQ(f.client().weapon, 3u);
    EXPECT_EQ(f.entry().offhand, 5u);
    // The counts go back cut to the 16-bit signed range: 40000 becomes 32767 and −40000 becomes
    // −32768.
    EXPECT_EQ(f.client().ammo[1], 32767);
    EXPECT_EQ(f.client().ammo_in_clip[2], -32768);
}

// Checks the copying of ammunition slot by slot in both directions. Ammo and clip hold different
// patterns that change with the index (slot 0 holds −200 and 300, slot 1 holds −193 and 295), so a
// shifted or swapped copy shows up as a wrong number.
TEST(Cod2Think, EveryAmmoSlotGoesInWholeAndBackSaturatedAndTheMovesOwnSlotsStay) {
    ThinkFixture f;
    // The number of slots in the game state. The move's own arrays are longer, which is why index
    // kept is valid there and belongs to the move alone.
    const std::size_t kept = f.client().ammo.size();
    ASSERT_EQ(f.client().ammo_in_clip.size(), kept);
    for (std::size_t i = 0; i < kept; ++i) {
        f.client().ammo[i] = static_cast<std::int32_t>(i) * 7 - 200;
        f.client().ammo_in_clip[i] = 300 - static_cast<std::int32_t>(i) * 5;
    }
    // The move's slots past the game state's are its own.
    f.rec().weapons.ammo[kept] = 1234;
    f.rec().weapons.ammoClip.back() = -4321;
    // Each edge of the 16-bit range, and past it, in the first, last and
    // inner slots.
    constexpr std::array<std::pair<std::int32_t, std::int32_t>, 8> EDGES{{
        {std::numeric_limits<std::int32_t>::min(), -32768},
        {-32769, -32768},
        {-32768, -32768},
        {-32767, -32767},
        {32766, 32766},
        {32767, 32767},
        {32768, 32767},
        {std::numeric_limits<std::int32_t>::max(), 32767},
    }};
    // First, second, middle and last. The four differ from one another as long as there are at
    // least four slots; with fewer, two edges would fall on one slot.
    const std::array<std::size_t, 4> slots{0, 1, kept / 2, kept - 1};
    bool moved = false;
    f.services.move = [&](Cod2ClientRecord& rec, const Cod2UserCmd&) {
        moved = true;
        for (std::size_t i = 0; i < kept; ++i) {
            EXPECT_EQ(rec.weapons.ammo[i], static_cast<std::int32_t>(i) * 7 - 200) << i;
            EXPECT_EQ(rec.weapons.ammoClip[i], 300 - static_cast<std::int32_t>(i) * 5) << i;
        }
        EXPECT_EQ(rec.weapons.ammo[kept], 1234);
        EXPECT_EQ(rec.weapons.ammoClip.back(), -4321);
        for (std::size_t k = 0; k < slots.size(); ++k) {
            // The ammo takes the first four edges and the clip the last four. Slot 0 gets the
            // smallest 32-bit value and 32766; the last slot gets −32767 and the largest 32-bit
            // value.
            rec.weapons.ammo[slots[k]] = EDGES[k].first;
            rec.weapons.ammoClip[slots[k]] = EDGES[k + 4].first;
        }
    };
    f.think(ThinkFixture::at(L));
    // The checks inside the move count for nothing if it never ran, so that is made sure of first.
    ASSERT_TRUE(moved);
    for (std::size_t i = 0; i < kept; ++i) {
        SCOPED_TRACE(i);
        // Starts from the pattern the slot went in with; the four slots the move wrote take the
        // saturated edge instead. Slots the move left alone must come back unchanged.
        std::int32_t ammo = static_cast<std::int32_t>(i) * 7 - 200;
        std::int32_t clip = 300 - static_cast<std::int32_t>(i) * 5;
        for (std::size_t k = 0; k < slots.size(); ++k) {
            if (slots[k] != i) continue;
            ammo = EDGES[k].second;
            clip = EDGES[k + 4].second;
        }
        EXPECT_EQ(f.client().ammo[i], ammo);
        EXPECT_EQ(f.client().ammo_in_clip[i], clip);
    }
    EXPECT_EQ(f.rec().weapons.ammo[kept], 1234);
    EXPECT_EQ(f.rec().weapons.ammoClip.back(), -4321);
}

TEST(Cod2Think, ScriptButtonsCountHeldAndLatchedPresses) {
    struct Case {
        std::uint32_t buttons;
        std::uint8_t expected;
    };
    // What scripts see: 0x1 gives 0x01, while 0x08 and 0x20 both give 0x40 and so can't be told
    // apart there. 0x21 gives the two bits together, and 0x2 gives nothing although it is kept in
    // the held buttons.
    const Case cases[] = {{0x1, 0x01}, {0x08, 0x40}, {0x20, 0x40}, {0x21, 0x41}, {0x2, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        ThinkFixture f;
        Cod2UserCmd cmd = ThinkFixture::at(L);
        cmd.buttons = c.buttons;
        f.think(cmd);
        EXPECT_EQ(f.client().buttons, c.expected);
        EXPECT_EQ(f.rec().held_buttons, c.buttons);
    }
    // A press released in the next command still counts while latched.
    ThinkFixture f;
    // Both commands are later than the one before, 9980 after 9950 and then 10000, so both run a
    // full think. The second has no button down, and the 0x01 that scripts see comes from the
    // latched press alone.
    Cod2UserCmd cmd = ThinkFixture::at(L - 20);
    cmd.buttons = 0x1;
    f.think(cmd);
    cmd.server_time = L;
    cmd.buttons = 0;
    f.think(cmd);
    EXPECT_EQ(f.rec().latched_buttons, 0x1u);
    EXPECT_EQ(f.client().buttons, 0x01);
}

TEST(Cod2Think, NoAnimDataGivesNoDeathVariants) {
    ThinkFixture f;
    // An old variant is put in first, so the test shows the think wiping it. The services'
    // death_anim_context gives null, which stands for having no animation data.
    f.entry().death_anims[0] = {5, 100};
    f.entry().death_anim_count = 1;
    f.think(ThinkFixture::at(L));
    EXPECT_EQ(f.entry().death_anim_count, 0u);
    EXPECT_EQ(f.entry().death_anims[0].anim, 0);
}

TEST(Cod2Think, TheDeathEventGivesOneVariantPerAnimationOfItsItem) {
    constexpr std::string_view SCRIPT = "ANIMATIONS\nEVENTS\ndeath\n{\n\tweaponclass pistol\n\t{\n"
                                        "\t\tboth pd_pistol\n\t}\n\tdefault\n\t{\n\t\tboth pd_a\n"
                                        "\t\tboth pd_b\n\t\tboth pd_c\n\t}\n}\n";
    anim::PlayerAnimScript script;
    auto parsed = anim::parse_player_anim_script(SCRIPT);
    // Has to hold before the result is moved out in the next step; the parser's error is printed
    // if it does not.
    ASSERT_TRUE(parsed) << parsed.error().joined();
    script.parsed = std::move(*parsed);
    std::uint32_t n = 1;
    // The names are numbered from 1 in this order, so pd_pistol is 1 and pd_a, pd_b and pd_c are
    // 2, 3 and 4. Those are the animation numbers in the expected keys.
    for (const char* name : {"pd_pistol", "pd_a", "pd_b", "pd_c"}) script.numbering.names.insert_or_assign(name, n++);
    // Only pd_b has a length. Its 900 gives a duration of 950 below, and the animations without a
    // length come out at 550.
    script.event_anim_lengths = {{"pd_b", 900}};
    Cod2AnimEvents anims(script, {}, nullptr);
    const auto keys = [](const std::vector<cod2::Cod2DeathAnim>& v) {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (const cod2::Cod2DeathAnim& d : v) out.emplace_back(d.anim, d.duration);
        return out;
    };
    using Keys = std::vector<std::pair<std::int32_t, std::int32_t>>;
    Cod2PlayerState ps;
    ps.legsAnim = 0x200 | 3;  // the toggle of the running animation is not part of a key
    // The default item lists three animations and gives three variants, in the order of the
    // script. None of them carries the 0x200 set in legsAnim.
    EXPECT_EQ(keys(cod2_death_anim_variants(ps, &anims, 0, 0)), (Keys{{2, 550}, {3, 950}, {4, 550}}));
    // The pistol item has one animation; the player's own state is left as
    // it was.
    EXPECT_EQ(keys(cod2_death_anim_variants(ps, &anims, 0, 4)), (Keys{{1, 550}}));
    EXPECT_EQ(ps.legsAnim, 0x200 | 3);
    // A script without a death event gives none.
    anim::PlayerAnimScript empty;
    Cod2AnimEvents none(empty, {}, nullptr);
    EXPECT_TRUE(cod2_death_anim_variants(ps, &none, 0, 0).empty());
}

TEST(Cod2Think, AnEmptySlotOnlyRefreshesTheWeaponRecords) {
    ThinkFixture f;
    cod2_host_state(*f.level).weapon_names = {"missing_mp"};
    f.think(ThinkFixture::at(L), 1);
    EXPECT_TRUE(f.services.calls.empty());
    // No file set: the records stay as they were.
    EXPECT_EQ(f.weapons.records.size(), 1u);
    // The entry read here is client 0's: a think for slot 1 must not touch its mark.
    EXPECT_EQ(f.entry().command_time_mark, 0);
}

TEST(Cod2Think, NewEventsAreTheLastFourSinceTheSequence) {
    Cod2PlayerState ps;
    // Each parameter is ten times its event, so an event paired with the wrong parameter would
    // show. The sequence ends at 6.
    for (std::int32_t e = 1; e <= 6; ++e) add_event(ps, e, e * 10);
    // Six events are new since 0 but the ring holds four, so 1 and 2 are lost. Since 5 there is
    // one new event, and since 6 there is none.
    EXPECT_EQ(collect_new_events(ps, 0),
              (std::vector<Cod2ThinkEvent>{{3, 30}, {4, 40}, {5, 50}, {6, 60}}));
    EXPECT_EQ(collect_new_events(ps, 5), (std::vector<Cod2ThinkEvent>{{6, 60}}));
    EXPECT_TRUE(collect_new_events(ps, 6).empty());
}

// The fields of a box list, to compare lists made into different storage.
std::vector<std::array<float, 9>> box_fields(std::span<const world::EntityBox> boxes) {
    std::vector<std::array<float, 9>> out;
    for (const world::EntityBox& b : boxes)
        out.push_back({static_cast<float>(b.entity_num), static_cast<float>(b.owner), b.absmin[0],
                       b.absmin[1], b.absmin[2], b.absmax[0], b.absmax[1], b.absmax[2],
                       static_cast<float>(b.contents)});
    return out;
}

TEST(Cod2Think, MoveBoxesInKeptStorageEqualFreshOnesAndKeepTheirRoom) {
    ThinkFixture f;
    // A fixed seed gives the same engine sequence on each run, so a failing round can be repeated.
    // SCOPED_TRACE names the round.
    std::mt19937 rng(20261220);
    std::uniform_real_distribution<float> coord(-4000.0f, 4000.0f);
    std::vector<world::EntityBox> kept;
    // At most 64 records and 3 mantle blocks make 67 boxes, so 80 places are enough for any round.
    // The storage then has no cause to move, and the pointer taken next must stay the same to the
    // end.
    kept.reserve(80);
    const world::EntityBox* room = kept.data();
    cod2::Cod2HostState& state = cod2_host_state(*f.level);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        f.records.clear();
        f.records.resize(rng() % 65);
        for (std::optional<Cod2ClientRecord>& slot : f.records) {
            // About a third of the slots stay empty, and a quarter of the filled ones get no
            // contents; the list has to skip both kinds.
            if (rng() % 3 == 0) continue;
            Cod2ClientRecord rec;
            rec.contents = rng() % 4 == 0 ? 0 : CONTENTS_PLAYER;
            // Covers neither flag, 0x1, 0x2 and both together, which decide the height of the box.
            rec.ps.pm_flags = static_cast<std::int32_t>(rng() % 4);
            rec.ps.origin = {coord(rng), coord(rng), coord(rng)};
            rec.ps.mins = {-15.0f, -15.0f, 0.0f};
            rec.ps.maxs = {15.0f, 15.0f, 70.0f};
            slot = std::move(rec);
        }
        state.mantle_blocks.assign(rng() % 4, MantleBlock{});
        for (MantleBlock& block : state.mantle_blocks) {
            block.obstacle.entity_number = rng() % 1022;
            block.obstacle.client = rng() % 64;
            block.obstacle.first_corner = {coord(rng), coord(rng), coord(rng)};
            block.obstacle.second_corner = {coord(rng), coord(rng), coord(rng)};
        }
        const Cod2ThinkWorld world{*f.level, f.records, f.weapons, L};
        std::vector<world::EntityBox> fresh;
        // The two results go into different vectors because each is a view of its storage: a
        // second call on kept would overwrite what the first one shows.
        const Cod2MoveBoxes reused = cod2_move_boxes_into(world, state, kept);
        const Cod2MoveBoxes made = cod2_move_boxes_into(world, state, fresh);
        EXPECT_EQ(box_fields(reused.players), box_fields(made.players));
        EXPECT_EQ(box_fields(reused.mantle_blockers), box_fields(made.mantle_blockers));
        EXPECT_EQ(box_fields(reused.all()), box_fields(made.all()));
        // Mantle blocks are not filtered as players are; each one in the state gives a box.
        EXPECT_EQ(reused.mantle_blockers.size(), state.mantle_blocks.size());
        EXPECT_EQ(kept.data(), room);
    }
}

// Every field of every box, floats by their bits.
std::vector<std::array<std::uint32_t, 9>> box_bits(std::span<const world::EntityBox> boxes) {
    std::vector<std::array<std::uint32_t, 9>> out;
    for (const world::EntityBox& b : boxes)
        out.push_back({b.entity_num, b.owner, std::bit_cast<std::uint32_t>(b.absmin[0]),
                       std::bit_cast<std::uint32_t>(b.absmin[1]), std::bit_cast<std::uint32_t>(b.absmin[2]),
                       std::bit_cast<std::uint32_t>(b.absmax[0]), std::bit_cast<std::uint32_t>(b.absmax[1]),
                       std::bit_cast<std::uint32_t>(b.absmax[2]), b.contents});
    return out;
}

// The list built box by box, as a reader of the rule would write it.
std::vector<world::EntityBox> plain_move_boxes(std::span<const std::optional<Cod2ClientRecord>> records,
                                               const MantleBlockList& blocks, std::size_t& players) {
    std::vector<world::EntityBox> out;
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        // The entity number is the slot and not the place in the list, so leaving out a slot does
        // not renumber the players after it.
        if (!records[slot] || records[slot]->contents == 0) continue;
        const Cod2PlayerState& ps = records[slot]->ps;
        // The flag 0x1 is asked first and wins when both are set: flags 0x3 give a top of 30. The
        // fixed top replaces maxs[2] whatever that holds, so with the origin at z 100 and flag 0x2
        // the box ends at 150.
        float top = ps.maxs[2];
        if ((ps.pm_flags & 0x1) != 0) {
            top = 30.0f;
        } else if ((ps.pm_flags & 0x2) != 0) {
            top = 50.0f;
        }
        world::EntityBox box;
        box.entity_num = static_cast<std::uint32_t>(slot);
        box.owner = world::ENTITY_NUM_NONE;
        box.absmin = {ps.origin[0] + ps.mins[0], ps.origin[1] + ps.mins[1], ps.origin[2] + ps.mins[2]};
        box.absmax = {ps.origin[0] + ps.maxs[0], ps.origin[1] + ps.maxs[1], ps.origin[2] + top};
        box.contents = records[slot]->contents;
        out.push_back(box);
    }
    // Counted before the mantle blocks are added, so it marks where the players end in the shared
    // list.
    players = out.size();
    for (const MantleBlock& block : blocks) {
        const MantleObstacle& o = block.obstacle;
        // The corners are copied as they stand and are not sorted into a lower and an upper one.
        // The random blocks below therefore give boxes whose absmin may exceed their absmax, and
        // the list under test has to keep them so.
        out.push_back(world::EntityBox{o.entity_number, o.client, o.first_corner, o.second_corner, o.flags});
    }
    return out;
}

// One storage serving lists that grow and shrink round after round (slots
// empty, without contents, prone, ducked; mantle blocks coming and going):
// each time the views hold exactly the plain list, whatever the storage
// kept past them from a longer list before.
TEST(Cod2Think, MoveBoxesOverLongerEarlierListsEqualTheListBuiltBoxByBox) {
    ThinkFixture f;
    std::mt19937 rng(20261221);
    std::uniform_real_distribution<float> coord(-4000.0f, 4000.0f);
    std::uniform_real_distribution<float> extent(-80.0f, 80.0f);
    // No room is reserved, so the storage may move while it grows. The pointers are compared after
    // the call for that reason.
    std::vector<world::EntityBox> kept;
    cod2::Cod2HostState& state = cod2_host_state(*f.level);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        f.records.clear();
        f.records.resize(rng() % 65);
        for (std::optional<Cod2ClientRecord>& slot : f.records) {
            if (rng() % 4 == 0) continue;
            Cod2ClientRecord rec;
            const std::uint32_t contents[] = {0, CONTENTS_PLAYER, 0x2000000, 1};
            rec.contents = contents[rng() % 4];
            // Flag 0x4 is drawn as well, which plain_move_boxes ignores, to show that it does not
            // change the height.
            rec.ps.pm_flags = static_cast<std::int32_t>(rng() % 8);
            rec.ps.origin = {coord(rng), coord(rng), coord(rng)};
            rec.ps.mins = {extent(rng), extent(rng), extent(rng)};
            rec.ps.maxs = {extent(rng), extent(rng), extent(rng)};
            slot = std::move(rec);
        }
        state.mantle_blocks.assign(rng() % 6, MantleBlock{});
        for (MantleBlock& block : state.mantle_blocks) {
            block.obstacle.entity_number = rng() % 1022;
            block.obstacle.client = rng() % 64;
            block.obstacle.first_corner = {coord(rng), coord(rng), coord(rng)};
            block.obstacle.second_corner = {coord(rng), coord(rng), coord(rng)};
            block.obstacle.flags = rng();
        }
        const Cod2ThinkWorld world{*f.level, f.records, f.weapons, L};
        std::size_t players = 0;
        const std::vector<world::EntityBox> plain = plain_move_boxes(f.records, state.mantle_blocks, players);
        const Cod2MoveBoxes made = cod2_move_boxes_into(world, state, kept);
        // A wrong count ends the test here, before the boxes and the start of the blockers are
        // compared on the strength of it.
        ASSERT_EQ(made.players.size(), players);
        ASSERT_EQ(made.mantle_blockers.size(), state.mantle_blocks.size());
        EXPECT_EQ(box_bits(made.all()), box_bits(plain));
        EXPECT_EQ(made.players.data(), kept.data());
        // The blockers begin right behind the last player, without a gap. That is what lets all()
        // show both parts as one span.
        EXPECT_EQ(made.mantle_blockers.data(), kept.data() + players);
    }
}

TEST(Cod2Think, NewEventsIntoStorageAreTheListFormAndLeaveTheRestAlone) {
    std::mt19937 rng(77);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        Cod2PlayerState ps;
        const int added = static_cast<int>(rng() % 9);
        for (int e = 0; e < added; ++e)
            add_event(ps, static_cast<std::int32_t>(rng() % 200), static_cast<std::int32_t>(rng()));
        // May be greater than the number of events added (up to 9 against at most 8). No fixed
        // result is expected then; the two forms just have to agree.
        const std::int32_t before = static_cast<std::int32_t>(rng() % 10);
        std::array<Cod2ThinkEvent, MAX_THINK_EVENTS> room;
        // Events drawn above lie between 0 and 199, so −1 can't be one of them, and any place
        // written past the returned count shows up in the last loop.
        room.fill({-1, -1});
        const std::size_t n = collect_new_events_into(ps, before, room);
        EXPECT_EQ(std::vector<Cod2ThinkEvent>(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(n)),
                  collect_new_events(ps, before));
        for (std::size_t i = n; i < room.size(); ++i) EXPECT_EQ(room[i], (Cod2ThinkEvent{-1, -1}));
    }
}

}  // namespace
}  // namespace brov::game::cod2
