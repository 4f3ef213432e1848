/*
 * Holds the end-frame functions to fixed figures and, for the collision eject, to a second plain
 * implementation. Most tests fill a client record or player state by hand, call one function and
 * read the fields it changed. The collision tests work in layers: entries are made from records,
 * boxes from entries, rows from boxes, and the quick search over the rows must pick the partner
 * that a loop over the pairs picks. Wherever ejects are compared, both sides must start from equal
 * random streams and draw equally often, since the draws shape the velocities.
 */
#include "game/cod2/end_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/hash.h"
#include "game/cod2/draws.h"

namespace brov::game::cod2 {
namespace {

// Fills a store through insert_or_assign, so a name given twice keeps its last value. Values go in
// as text, which leaves the parsing to the code under test.
CvarStore cvars_of(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    CvarStore store;
    for (const auto& [name, value] : values) store.insert_or_assign(name, Cvar{std::string(value)});
    return store;
}

TEST(Cod2EndFrameCvars, LeadingNumbersTruncatedAndDefaultsForMissingOrEmpty) {
    // The three ways to a value in one store: 250.9 is cut to 250 and not rounded to 251, the
    // gravity is present but empty and so falls back to 800, and the eject speed is missing and
    // falls back to 25.
    const EndFrameCvars set = read_end_frame_cvars(cvars_of({{"g_speed", "250.9"}, {"g_gravity", ""}}));
    EXPECT_EQ(set.speed, 250);
    EXPECT_EQ(set.gravity, 800);
    EXPECT_EQ(set.eject_speed, 25);
    struct Case {
        std::string_view text;
        std::int32_t value;
    };
    // Text without a number gives 0 and not the default, which is kept for missing or empty cvars.
    // 2147483520 is 2^31 - 128, the largest float below 2^31, and is expected to give the upper
    // limit already rather than itself. In the last case the leading space is skipped and the
    // letters after the number are ignored.
    const Case cases[] = {{"abc", 0},
                          {"-3.9", -3},
                          {"2147483520", 2147483647},
                          {"1e40", 2147483647},
                          {"-1e40", std::numeric_limits<std::int32_t>::min()},
                          {" 12xyz", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The fallback of 25 is a value that no case expects, so a default taken by mistake shows
        // up as a failure.
        EXPECT_EQ(end_frame_cvar_int(cvars_of({{"g_playerCollisionEjectSpeed", c.text}}),
                                     "g_playerCollisionEjectSpeed", 25),
                  c.value);
    }
}

// The kept values are the fresh read of the store asked: after a change
// through the store, and for another store with other values.
TEST(Cod2EndFrameCvars, KeptValuesFollowEveryChangeOfTheStore) {
    CvarStore store = cvars_of({{"g_speed", "210"}});
    const auto same = [](const EndFrameCvars& a, const EndFrameCvars& b) {
        return a.speed == b.speed && a.gravity == b.gravity && a.eject_speed == b.eject_speed;
    };
    EXPECT_EQ(kept_end_frame_cvars(store).speed, 210);
    // Changes the value in place through what find returns, without an insert. The kept values
    // must notice this as well, or the answer would still be 210.
    store.find("g_speed")->value = "300";
    EXPECT_EQ(kept_end_frame_cvars(store).speed, 300);
    store.insert_or_assign("g_playerCollisionEjectSpeed", Cvar{"40"});
    EXPECT_TRUE(same(kept_end_frame_cvars(store), read_end_frame_cvars(store)));
    EXPECT_EQ(kept_end_frame_cvars(store).eject_speed, 40);
    // A second store asked between two reads of the first: the values kept for one must not be
    // handed out for the other, in either direction.
    const CvarStore other = cvars_of({{"g_gravity", "500"}});
    EXPECT_TRUE(same(kept_end_frame_cvars(other), read_end_frame_cvars(other)));
    EXPECT_TRUE(same(kept_end_frame_cvars(store), read_end_frame_cvars(store)));
    // Erasing counts as a change too: the speed falls back to its default of 190 and does not stay
    // at 300.
    store.erase("g_speed");
    EXPECT_EQ(kept_end_frame_cvars(store).speed, 190);
}

// A record with its defaults but for pm_type, so a test sees only the effects of the fields it
// sets itself.
Cod2ClientRecord player(std::int32_t pm_type) {
    Cod2ClientRecord record;
    record.ps.pm_type = pm_type;
    return record;
}

TEST(Cod2DamageFeedback, DamageScalesByMaxHealthAndKicksTheView) {
    struct Case {
        std::int32_t damage;
        std::int32_t count;
        float kick;
    };
    // The count is damage x 100 / maxhealth, at most 127, and the kick is a fifth of the count but
    // at least 5. With maxhealth 100, 30 gives 30 and 6; 500 is capped at 127, and 127 / 5 is
    // 25.4; 10 would give a kick of 2 and is raised to 5. The last case would overflow 32 bits
    // when multiplied by 100.
    const Case cases[] = {{30, 30, 6.0f}, {500, 127, 25.4f}, {10, 10, 5.0f}, {2147483647, 127, 25.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        Cod2ClientRecord record = player(PM_NORMAL);
        record.ps.aimSpreadScale = 240.0f;
        record.damage_taken = c.damage;
        // Damage from the world has no direction: yaw and pitch both become 255 and the whole kick
        // goes to the forward axis with a negative sign, leaving the side kick 0.
        record.damage_from_world = true;
        apply_damage_feedback(record, 100, 980);
        EXPECT_EQ(record.ps.damageCount, c.count);
        EXPECT_EQ(record.forward_kick, -c.kick);
        EXPECT_EQ(record.side_kick, 0.0f);
        // The spread grows by the count and stops at 255: from 240, a count of 10 gives 250, while
        // a count of 30 would give 270 and is cut.
        EXPECT_EQ(record.ps.aimSpreadScale, std::min(240.0f + static_cast<float>(c.count), 255.0f));
        EXPECT_EQ(record.ps.damageYaw, 255);
        EXPECT_EQ(record.ps.damagePitch, 255);
        EXPECT_EQ(record.ps.damageEvent, 1);
        EXPECT_EQ(record.kick_start_time, 980);
        // The damage is used up once it has become feedback; left in place it would be shown again
        // in the next frame.
        EXPECT_EQ(record.damage_taken, 0);
    }
}

TEST(Cod2DamageFeedback, TheDirectionGivesYawAndPitch) {
    struct Case {
        std::array<float, 3> dir;
        std::int32_t yaw;
        std::int32_t pitch;
    };
    // Angles are stored in 256 steps to the full circle, so 90 degrees is 64, 180 is 128 and 270
    // is 192. Straight up is a pitch of -90, which wraps to 270 and gives 192; straight down is 90
    // and gives 64. A vertical direction has yaw 0.
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, 0, 192},  {{0.0f, 0.0f, -1.0f}, 0, 64},  {{0.0f, 1.0f, 0.0f}, 64, 0},
        {{-1.0f, 0.0f, 0.0f}, 128, 0}, {{0.0f, -1.0f, 0.0f}, 192, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.dir));
        Cod2ClientRecord record = player(PM_NORMAL);
        // Some damage is needed here: with none the function returns before it looks at the
        // direction.
        record.damage_taken = 30;
        record.damage_dir = c.dir;
        apply_damage_feedback(record, 100, 0);
        EXPECT_EQ(record.ps.damageYaw, c.yaw);
        EXPECT_EQ(record.ps.damagePitch, c.pitch);
    }
    // Looking along +x, a hit from straight ahead kicks forward only.
    Cod2ClientRecord record = player(PM_NORMAL);
    record.damage_taken = 30;
    record.damage_dir = {1.0f, 0.0f, 0.0f};
    apply_damage_feedback(record, 100, 0);
    // The view angles are 0, so the direction lies wholly on the forward axis. The kick is +6
    // here, where the same damage from the world gives -6.
    EXPECT_EQ(record.forward_kick, 6.0f);
    // The comparison treats -0 and 0 as equal, so this asks for no side kick, not for a certain
    // sign of zero.
    EXPECT_EQ(record.side_kick, -0.0f);
}

TEST(Cod2DamageFeedback, NoMaxHealthKeepsTheDamageAndTheDeadKeepTheirFeedback) {
    Cod2ClientRecord record = player(PM_NORMAL);
    record.ps.damageCount = 9;
    record.damage_taken = 30;
    apply_damage_feedback(record, 0, 0);
    // The old count of 9 is cleared although no feedback could be worked out, while the 30 damage
    // stays for a frame in which maxhealth is known.
    EXPECT_EQ(record.ps.damageCount, 0);
    EXPECT_EQ(record.damage_taken, 30);
    // For the dead the function changes nothing at all: even the count stays 9, unlike in the
    // maxhealth 0 case above, and the damage goes on adding up.
    for (std::int32_t dead : {PM_DEAD, PM_DEAD_LINKED}) {
        Cod2ClientRecord corpse = player(dead);
        corpse.ps.damageCount = 9;
        corpse.damage_taken = 30;
        apply_damage_feedback(corpse, 100, 0);
        EXPECT_EQ(corpse.ps.damageCount, 9);
        EXPECT_EQ(corpse.damage_taken, 30);
        EXPECT_EQ(corpse.ps.damageEvent, 0);
    }
}

TEST(Cod2EndFrameSession, CheatsAndSessionStatesGivePmType) {
    struct Case {
        std::int32_t before;
        std::uint8_t noclip;
        std::uint8_t ufo;
        std::optional<std::string_view> session;
        std::int32_t after;
        std::uint32_t contents;
    };
    // Noclip wins over ufo, and either cheat wins over the session, as the "dead" row with both
    // set shows. Without cheats "playing" and "dead" move between the normal and the dead types
    // but keep the linked half. With no session at all pm_type stays as it was. Only the normal
    // and the normal linked results are solid; the others have contents 0.
    const Case cases[] = {
        {PM_NORMAL, 1, 0, "playing", PM_NOCLIP, 0},
        {PM_NORMAL, 1, 1, "dead", PM_NOCLIP, 0},
        {PM_NORMAL, 0, 1, "playing", PM_UFO, 0},
        {PM_NOCLIP, 0, 0, "playing", PM_NORMAL, CONTENTS_PLAYER},
        {PM_DEAD_LINKED, 0, 0, "playing", PM_NORMAL_LINKED, CONTENTS_PLAYER},
        {PM_NORMAL, 0, 0, "dead", PM_DEAD, 0},
        {PM_NORMAL_LINKED, 0, 0, "dead", PM_DEAD_LINKED, 0},
        {PM_NORMAL_LINKED, 0, 0, std::nullopt, PM_NORMAL_LINKED, CONTENTS_PLAYER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before * 100 + c.noclip * 10 + c.ufo);
        Cod2ClientRecord record = player(c.before);
        // Set beforehand to see three things in one value: the bits 0x3000000 must be cleared,
        // 0x800000 must be set, and the unrelated bit 0x1 must survive, which makes 0x800001.
        record.ps.pm_flags = 0x3000000 | 0x1;
        Cod2ClientEntry entry;
        entry.noclip = c.noclip;
        entry.ufo = c.ufo;
        // Speed 250 and gravity 600 differ from the defaults of 190 and 800, so the checks below
        // prove that the cvars passed in are the ones used.
        EXPECT_FALSE(end_frame_session_state(record, entry, c.session, EndFrameCvars{250, 600, 25}, 100, 0));
        EXPECT_EQ(record.ps.pm_type, c.after);
        EXPECT_EQ(record.contents, c.contents);
        EXPECT_EQ(record.ps.pm_flags, 0x800001);
        EXPECT_EQ(record.ps.speed, 250);
        EXPECT_EQ(record.ps.gravity, 600);
    }
}

TEST(Cod2EndFrameSession, ASpectatorGetsTheSpectatorDefaults) {
    Cod2ClientRecord record = player(PM_NORMAL);
    // Contents and ground entity start at values other than the expected ones, so that the zeros
    // below show a reset and not just an untouched default.
    record.contents = CONTENTS_PLAYER;
    record.ps.groundEntityNum = 1023;
    EXPECT_TRUE(end_frame_session_state(record, Cod2ClientEntry{}, "spectator", EndFrameCvars{}, 100, 0));
    EXPECT_EQ(record.ps.pm_type, PM_SPECTATOR);
    // A spectator's speed and gravity are fixed at 400 and 0; the cvars passed in, here 190 and
    // 800, have no part in it.
    EXPECT_EQ(record.ps.speed, 400);
    EXPECT_EQ(record.ps.gravity, 0);
    // The flags must equal this one value and not merely contain it.
    EXPECT_EQ(record.ps.pm_flags, PMF_SPECTATOR);
    EXPECT_EQ(record.ps.groundEntityNum, 0);
    EXPECT_EQ(record.contents, 0u);
    // Intermission is not spectating, so the result is false, yet "playing" does not bring the
    // player back to normal either. The contents are cleared because pm_type is not a normal one.
    Cod2ClientRecord waiting = player(PM_INTERMISSION);
    waiting.contents = CONTENTS_PLAYER;
    EXPECT_FALSE(end_frame_session_state(waiting, Cod2ClientEntry{}, "playing", EndFrameCvars{}, 100, 0));
    EXPECT_EQ(waiting.ps.pm_type, PM_INTERMISSION);
    EXPECT_EQ(waiting.contents, 0u);
}

TEST(Cod2Objectives, ATeamSeesItsOwnAndTheSharedObjectives) {
    objective::ObjectiveSlots objectives{};
    using objective::ObjectiveState;
    // The last field is the team: slot 0 is shared by both teams and slot 1 belongs to team 2.
    // Slot 2 has an icon but the state Empty, so it must stay empty for a team that could
    // otherwise see it.
    objectives[0] = objective::Objective{ObjectiveState::Active, {1.0f, 2.0f, 3.0f}, 4, 5, 0};
    objectives[1] = objective::Objective{ObjectiveState::Invisible, {}, 0, 0, 2};
    objectives[2] = objective::Objective{ObjectiveState::Empty, {}, 7, 0, 0};
    const auto team1 = copy_client_objectives(objectives, 1);
    const auto team2 = copy_client_objectives(objectives, 2);
    EXPECT_EQ(team1[0].state, ObjectiveState::Active);
    EXPECT_EQ(team1[0].icon, 4u);
    EXPECT_EQ(team1[1].state, ObjectiveState::Empty);
    // Invisible is a state of its own and not the empty state 0, so team 2 receives the slot while
    // team 1 gets it as Empty.
    EXPECT_EQ(team2[1].state, ObjectiveState::Invisible);
    EXPECT_EQ(team2[1].team, 2u);
    EXPECT_EQ(team2[2].state, ObjectiveState::Empty);
}

TEST(Cod2MirroredEvents, TheFilteredStayAndABurstMirrorsTheRingAsRead) {
    // The kept events are the runs 140 to 143 and 185 to 186. The second loop asks for the numbers
    // just outside both ends of each run.
    for (std::uint32_t e : {140u, 141u, 142u, 143u, 185u, 186u}) EXPECT_FALSE(mirrors_event(e)) << e;
    for (std::uint32_t e : {139u, 144u, 184u, 187u}) EXPECT_TRUE(mirrors_event(e)) << e;

    Cod2ClientRecord record;
    // Only the low byte of an event and of its parameter is mirrored: 0x1FF becomes 0xFF and 0x102
    // becomes 2. Event 141 is one of those kept back and takes no slot in the mirror, so 50 and 51
    // close up behind the first.
    record.ps.events = {0x1FF, 141, 50, 51};
    record.ps.eventParms = {0x102, 0, 7, 8};
    record.ps.eventSequence = 4;
    mirror_player_events(record);
    EXPECT_EQ(record.mirrored_sequence, 3u);
    EXPECT_EQ(record.mirrored[0].event, 0xFFu);
    EXPECT_EQ(record.mirrored[0].parm, 2u);
    EXPECT_EQ(record.mirrored[1].event, 50u);
    EXPECT_EQ(record.mirrored[2].event, 51u);
    // The mark follows the player state's sequence, not the number mirrored: 4 were read although
    // only 3 were copied.
    EXPECT_EQ(record.mirrored_up_to, 4);

    // Six new events through a ring of four: slots read again as they are.
    record.ps.eventSequence = 10;
    // Sequences 4 to 9 read slots 0, 1, 2, 3, 0, 1, as the slot is the sequence modulo 4.
    mirror_player_events(record);
    // 0xFF, 50, 51 and 0xFF again; the two 141s stay.
    EXPECT_EQ(record.mirrored_sequence, 3u + 4u);
    EXPECT_EQ(record.mirrored[3].event, 0xFFu);
    // The mirror is a ring of four as well: the first copy goes to slot 3 and the next, event 50,
    // wraps round and overwrites slot 0.
    EXPECT_EQ(record.mirrored[0].event, 50u);
    EXPECT_EQ(record.mirrored_up_to, 10);

    // A sequence that went back only moves the mark.
    record.ps.eventSequence = 2;
    mirror_player_events(record);
    EXPECT_EQ(record.mirrored_up_to, 2);
    EXPECT_EQ(record.mirrored_sequence, 7u);
}

PlayerCollisionEntry standing(float x, float y, float vx) {
    Cod2ClientRecord record;
    // The entry counts as playing only with this flag and the session "playing" together; without
    // either one, the collision tests would find no partner.
    record.ps.pm_flags = PMF_IN_PLAY;
    record.ps.origin = {x, y, 0.0f};
    record.ps.mins = {-15.0f, -15.0f, 0.0f};
    record.ps.maxs = {15.0f, 15.0f, 70.0f};
    record.ps.velocity = {vx, 0.0f, 0.0f};
    record.ps.speed = 190;
    record.contents = CONTENTS_PLAYER;
    // Goes through player_collision_entry rather than filling the entry by hand, so these tests
    // also cover how a record is turned into an entry.
    return player_collision_entry(&record, 100, "playing");
}

TEST(Cod2CollisionEject, TwoOverlappingMovingPlayersArePushedApart) {
    // Slots 1 and 2 both overlap slot 0, and slot 2 is the nearer one, so the answer depends on
    // slot order and not on distance.
    std::vector<PlayerCollisionEntry> entries{standing(0.0f, 0.0f, 10.0f), standing(10.0f, 0.0f, -10.0f),
                                              standing(5.0f, 0.0f, 10.0f)};
    script::SharedRandomCod2 random;
    const std::optional<CollisionEject> eject = player_collision_eject(0, entries, 25.0f, random);
    ASSERT_TRUE(eject.has_value());
    EXPECT_EQ(eject->other, 1u) << "only the first found";
    EXPECT_EQ(random.uses(), 2u);
    const float mine = std::hypot(eject->mine[0], eject->mine[1]);
    const float theirs = std::hypot(eject->theirs[0], eject->theirs[1]);
    // Both players move, so each is pushed at the speed passed in, 25, whatever their own
    // velocities are.
    EXPECT_NEAR(mine, 25.0f, 1e-4f);
    EXPECT_NEAR(theirs, 25.0f, 1e-4f);
    EXPECT_EQ(eject->mine[0], -eject->theirs[0]);
    EXPECT_EQ(eject->mine[1], -eject->theirs[1]);
    // The other player stands on the side of greater x, so a push apart must send this one towards
    // smaller x.
    EXPECT_LT(eject->mine[0], 0.0f);

    Cod2ClientRecord a;
    Cod2ClientRecord b;
    // An eject holds horizontal velocities only. The vertical part must come through untouched, or
    // a push in mid-air would change the jump or fall.
    b.ps.velocity[2] = 7.0f;
    apply_collision_eject(a, &b, *eject);
    EXPECT_EQ(a.ps.pm_time, 300);
    EXPECT_EQ(b.ps.pm_time, 300);
    EXPECT_EQ(a.ps.pm_flags & PMF_EJECTED, PMF_EJECTED);
    EXPECT_EQ(b.ps.pm_flags & PMF_EJECTED, PMF_EJECTED);
    EXPECT_EQ(a.contents, CONTENTS_EJECTED);
    EXPECT_EQ(b.ps.velocity[2], 7.0f);
}

TEST(Cod2CollisionEject, StillPlayersUseTheirSpeedsAndApartOrOutOfPlayFindNothing) {
    std::vector<PlayerCollisionEntry> still{standing(0.0f, 0.0f, 0.0f), standing(10.0f, 0.0f, 0.0f)};
    script::SharedRandomCod2 random;
    // Asked for slot 1, so the search has to leave out the asking player and still find the slot
    // before it.
    const auto eject = player_collision_eject(1, still, 25.0f, random);
    ASSERT_TRUE(eject.has_value());
    EXPECT_EQ(eject->other, 0u);
    // With neither player moving, the push takes the players' own speed of 190 instead of the 25
    // passed in.
    EXPECT_NEAR(std::hypot(eject->mine[0], eject->mine[1]), 190.0f, 1e-3f);

    // At 40 units the boxes stay apart even with their margins: one ends at 0 + 15 + 1 = 16 and
    // the other begins at 40 - 15 - 1 = 24.
    std::vector<PlayerCollisionEntry> apart{standing(0.0f, 0.0f, 1.0f), standing(40.0f, 0.0f, 1.0f)};
    EXPECT_FALSE(player_collision_eject(0, apart, 25.0f, random).has_value());
    std::vector<PlayerCollisionEntry> empty_slot{standing(0.0f, 0.0f, 1.0f),
                                                 player_collision_entry(nullptr, 0, {})};
    EXPECT_FALSE(player_collision_eject(0, empty_slot, 25.0f, random).has_value());
    // Still the two draws of the first eject: a search that finds nobody must not draw, because
    // the stream is shared and later results would shift.
    EXPECT_EQ(random.uses(), 2u);
}

// A crowd of players in play over several frames, each turn changing the
// player's own record before its eject as the end frame does, some dead,
// some spectating, some slots empty: the entries kept for the frame equal,
// at every turn, the entries made afresh for every slot then, and so give
// the same ejects from the same draws.
TEST(Cod2CollisionEject, EntriesKeptForTheFrameEqualFreshOnesAtEveryTurn) {
    constexpr std::size_t SLOTS = 24;
    std::mt19937 dice(0xc011);
    const auto roll = [&](int n) { return static_cast<int>(dice() % static_cast<unsigned>(n)); };
    std::vector<std::optional<Cod2ClientRecord>> records(SLOTS);
    std::vector<std::int32_t> health(SLOTS);
    std::vector<std::optional<std::string>> sessions(SLOTS);
    for (std::size_t slot = 0; slot < SLOTS; ++slot) {
        // Leaves about one slot in eight without a record, with health 0 and no session, to stand
        // for an empty slot.
        if (roll(8) == 0) continue;
        Cod2ClientRecord& r = records[slot].emplace();
        r.ps.mins = {-15.0f, -15.0f, 0.0f};
        r.ps.maxs = {15.0f, 15.0f, 70.0f};
        r.ps.speed = 190;
        health[slot] = roll(6) == 0 ? 0 : 100;
        sessions[slot] = roll(6) == 0 ? "spectator" : "playing";
    }
    // Reads the records at the moment of the call. The same function serves the kept entries and
    // the comparison, so a difference can only come from an entry that was not made again in time.
    const auto fresh = [&](std::size_t i) {
        const std::optional<std::string_view> session =
            sessions[i] ? std::optional<std::string_view>(*sessions[i]) : std::nullopt;
        return player_collision_entry(records[i] ? &*records[i] : nullptr, health[i], session);
    };
    // Two streams that start out equal, one for each way. They stay in step only while both ways
    // find the same partners.
    script::SharedRandomCod2 kept_random;
    script::SharedRandomCod2 fresh_random;
    // Declared outside the frame loop because the kept entries hold references to them and use
    // their storage again. Each new frame must overwrite what the last one left.
    std::vector<PlayerCollisionEntry> room;
    std::vector<PlayerCollisionBox> boxes;
    PlayerCollisionRows rows;
    std::size_t ejects = 0;
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        FrameCollisionEntries kept(room, boxes, rows, SLOTS, fresh);
        for (std::size_t slot = 0; slot < SLOTS; ++slot) {
            SCOPED_TRACE(slot);
            if (!records[slot]) continue;
            // The turn's own changes: a step within a small room, the stance,
            // in play or not, the contents.
            Cod2ClientRecord& r = *records[slot];
            // Boxes 30 units wide in a square of 120 overlap often, which the count of ejects at
            // the end relies on.
            r.ps.origin = {static_cast<float>(roll(120)), static_cast<float>(roll(120)),
                           static_cast<float>(roll(3))};
            r.ps.velocity = {static_cast<float>(roll(3) - 1), static_cast<float>(roll(3) - 1), 0.0f};
            r.ps.pm_flags = (roll(5) == 0 ? 0 : PMF_IN_PLAY) | roll(4);
            r.contents = roll(4) == 0 ? 0 : roll(2) == 0 ? CONTENTS_PLAYER : CONTENTS_EJECTED;
            // Must come after the record's changes and before the eject; otherwise this turn would
            // be judged by the player's old position.
            kept.changed(slot);
            std::vector<PlayerCollisionEntry> now;
            for (std::size_t i = 0; i < SLOTS; ++i) now.push_back(fresh(i));
            ASSERT_TRUE(std::equal(now.begin(), now.end(), kept.entries().begin(), kept.entries().end()));
            for (std::size_t i = 0; i < SLOTS; ++i) ASSERT_EQ(kept.boxes()[i], player_collision_box(now[i])) << i;
            // A dead player gets no eject of its own, but its entry was made again above, since
            // later turns still read it.
            if (health[slot] <= 0) continue;
            const std::optional<CollisionEject> from_kept = kept.eject(slot, 25.0f, kept_random);
            const std::optional<CollisionEject> from_fresh =
                player_collision_eject(slot, now, 25.0f, fresh_random);
            ASSERT_EQ(from_kept.has_value(), from_fresh.has_value());
            if (!from_kept) continue;
            EXPECT_EQ(from_kept->other, from_fresh->other);
            EXPECT_EQ(from_kept->mine, from_fresh->mine);
            EXPECT_EQ(from_kept->theirs, from_fresh->theirs);
            // Changes the other player's record as well as this one's, so two entries are out of
            // date until the call to pushed below.
            apply_collision_eject(r, records[from_kept->other] ? &*records[from_kept->other] : nullptr,
                                  *from_kept);
            kept.pushed(slot, *from_kept);
            ++ejects;
        }
    }
    EXPECT_EQ(kept_random.uses(), fresh_random.uses());
    // Keeps the test from passing with nothing to compare, should the crowd ever be too thin to
    // collide.
    EXPECT_GT(ejects, 10u) << "the crowd is close enough to push";
}

}  // namespace
}  // namespace brov::game::cod2

namespace brov::game::cod2 {
namespace {

TEST(Cod2HitTestRecord, OnlyMovingPlayersHaveOneWithTheEyeAtTheViewHeight) {
    brov::cod2::Cod2PlayerState ps;
    ps.origin = {1.0f, 2.0f, 3.0f};
    ps.mins = {-15.0f, -15.0f, 0.0f};
    ps.maxs = {15.0f, 15.0f, 70.0f};
    ps.viewHeightCurrent = 60.0f;
    for (std::int32_t pm_type : {PM_NORMAL, PM_NORMAL_LINKED, PM_NOCLIP, PM_UFO}) {
        ps.pm_type = pm_type;
        const Cod2ClientEntry::HitTest record = hit_test_record(ps);
        EXPECT_TRUE(record.valid) << pm_type;
        // With no lean the eye is the origin raised by the view height: 3 + 60 = 63.
        EXPECT_EQ(record.eye, (std::array<float, 3>{1.0f, 2.0f, 63.0f}));
        EXPECT_EQ(record.origin_again, ps.origin);
        EXPECT_EQ(record.maxs, ps.maxs);
    }
    for (std::int32_t pm_type : {PM_SPECTATOR, PM_INTERMISSION, PM_DEAD, PM_DEAD_LINKED}) {
        ps.pm_type = pm_type;
        EXPECT_FALSE(hit_test_record(ps).valid) << pm_type;
    }
    ps.pm_type = PM_NORMAL;
    ps.leanf = 0.5f;
    EXPECT_NE(hit_test_record(ps).eye, (std::array<float, 3>{1.0f, 2.0f, 63.0f})) << "a lean moves the eye";
}

TEST(Cod2EndOfFollowing, AFollowerGoesOnAtTheFollowedViewWithNoWeapons) {
    brov::cod2::Cod2PlayerState followed;
    followed.origin = {100.0f, 50.0f, 10.0f};
    followed.viewangles = {20.0f, 90.0f, 0.0f};
    // Three flags of which only 0x100000 may reach the follower; the check on eFlags below shows
    // that the other two are dropped.
    followed.eFlags = 0x100000 | 0x2 | 0x40;
    Cod2ClientRecord record = spectator_client_record(4, {}, {}, 0);
    // Following state, weapons and dead view are filled in so that the reset has something to
    // clear. The last command's angles are needed for the delta angles checked below.
    record.follow_mode = FOLLOW_TARGET;
    record.follow_target = 2;
    record.followed_frame_state = std::make_unique<Cod2FrameStateBytes>();
    record.weapons.weapons[0] = 0xF;
    record.last_cmd.angles = {10, 20, 30};
    record.dead_view = 45;
    Cod2ClientEntry entry;
    // Uses a new record for each session but the same entry, so the spawn counter runs on: two
    // resets here and one more below make 3.
    for (std::optional<std::string_view> session :
         {std::optional<std::string_view>("playing"), std::optional<std::string_view>("dead")}) {
        SCOPED_TRACE(std::string(*session));
        Cod2ClientRecord copy = spectator_client_record(4, {}, {}, 0);
        copy.last_cmd = record.last_cmd;
        reset_after_following(copy, entry, 4, follow_view_of(followed), session, 5000);
        EXPECT_EQ(copy.ps.pm_type, *session == "dead" ? PM_DEAD : PM_NORMAL);
    }
    reset_after_following(record, entry, 4, follow_view_of(followed), "playing", 5000);
    const brov::cod2::Cod2PlayerState& ps = record.ps;
    EXPECT_EQ(ps.origin, followed.origin);
    // Only the yaw is taken over; the followed player's pitch of 20 is dropped.
    EXPECT_EQ(ps.viewangles, (std::array<float, 3>{0.0f, 90.0f, 0.0f}));
    // The view in 16-bit angle units less the last command's angles, wrapped to 65536: pitch 0 -
    // 10 = 65526, yaw 90 degrees = 16384 - 20 = 16364, roll 0 - 30 = 65506. With these the next
    // command continues at the given view instead of jumping.
    EXPECT_EQ(ps.delta_angles, (std::array<std::int32_t, 3>{65526, 16364, 65506}));
    EXPECT_EQ(ps.pm_flags, 0x801000);
    EXPECT_EQ(ps.eFlags, 0x100000);
    EXPECT_EQ(ps.speed, 190);
    EXPECT_EQ(ps.gravity, 800);
    EXPECT_EQ(ps.groundEntityNum, 1023);
    // The command time is set 100 behind the time passed in, 5000 - 100.
    EXPECT_EQ(ps.commandTime, 4900);
    EXPECT_EQ(ps.clientNum, 4);
    EXPECT_EQ(record.follow_mode, FOLLOW_NONE);
    EXPECT_EQ(record.follow_target, -1);
    EXPECT_EQ(record.followed_frame_state, nullptr);
    EXPECT_EQ(record.weapons.weapons[0], 0u);
    EXPECT_EQ(record.dead_view, 0);
    EXPECT_EQ(entry.spawn_counter, 3u);
}

// The first other entry the turn's player meets, as written plainly: every
// pair through every axis, which the turn's loop is checked against.
std::optional<std::size_t> plain_collision_partner(std::size_t me,
                                                   std::span<const PlayerCollisionEntry> entries) {
    auto solid = [](const PlayerCollisionEntry& e) {
        return e.contents == CONTENTS_EJECTED || e.contents == CONTENTS_PLAYER;
    };
    // An index past the end finds nobody, which the caller uses by asking for one slot too many.
    if (me >= entries.size()) return std::nullopt;
    const PlayerCollisionEntry& a = entries[me];
    // The asking player's health is not looked at here, whereas a partner must have more than 0.
    if (a.state != CollisionSlotState::Playing || !solid(a)) return std::nullopt;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == me) continue;
        const PlayerCollisionEntry& b = entries[i];
        if (b.state != CollisionSlotState::Playing || b.health <= 0 || !solid(b)) continue;
        bool overlap = true;
        for (std::size_t k = 0; k < 2; ++k) {
            // Written as a negated "less or equal" so that a bound that is not a number fails the
            // overlap. Testing for "greater" would let it through.
            if (!(b.origin[k] + b.mins[k] - 1.0f <= a.origin[k] + a.maxs[k] + 1.0f &&
                  a.origin[k] + a.mins[k] - 1.0f <= b.origin[k] + b.maxs[k] + 1.0f))
                overlap = false;
        }
        if (!overlap) continue;
        if (!(a.origin[2] + a.top + 1.0f >= b.origin[2] + b.mins[2] - 1.0f &&
              a.origin[2] + a.mins[2] - 1.0f <= b.origin[2] + b.top + 1.0f))
            continue;
        // After the boxes comes a round test without margins. Players with half width 15 that are
        // 25 apart on both axes overlap as boxes, but 25² + 25² = 1250 exceeds 30² = 900, so they
        // do not collide. Two origins at the same infinity give a difference that is not a number;
        // the comparison is then false and the pair still counts.
        const double dx = static_cast<double>(b.origin[0]) - a.origin[0];
        const double dy = static_cast<double>(b.origin[1]) - a.origin[1];
        const double reach = static_cast<double>(b.maxs[0]) + a.maxs[0];
        if (dx * dx + dy * dy > reach * reach) continue;
        return i;
    }
    return std::nullopt;
}

// The eject of the turn's player `a` from `b` alone, the pair's own answer
// once the pair is chosen.
std::optional<CollisionEject> pair_eject(const PlayerCollisionEntry& a, const PlayerCollisionEntry& b,
                                         float speed, script::SharedRandomCod2& random) {
    // The asking player is put first, so the partner is always reported as slot 1 here. Callers
    // have to check the real slot number separately.
    const PlayerCollisionEntry pair[] = {a, b};
    return player_collision_eject(0, pair, speed, random);
}

using TwoWords = std::array<std::uint32_t, 2>;

// Comparing bits tells -0 from 0 and lets a value that is not a number equal itself, neither of
// which a float comparison does.
TwoWords bits_of(const std::array<float, 2>& v) { return std::bit_cast<TwoWords>(v); }

// The rows pass a slot exactly when it may be a partner and the box test
// of the eject holds, bound for bound, on boxes whose bounds often meet
// (a coarse grid), are not numbers, infinite or of either zero; the slots
// past the count never pass.
TEST(Cod2PlayerCollision, RowsPassTheSlotsWhoseBoxesTheEjectsTestPasses) {
    std::mt19937 gen(9041);
    const auto bound = [&]() -> float {
        switch (gen() % 10) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return gen() % 2 == 0 ? std::numeric_limits<float>::infinity()
                                          : -std::numeric_limits<float>::infinity();
            case 2: return gen() % 2 == 0 ? -0.0f : 0.0f;
            // Whole numbers from -3 to 3, few enough that bounds of different boxes are often
            // exactly equal.
            default: return static_cast<float>(static_cast<int>(gen() % 7) - 3);
        }
    };
    // Mostly a low bound and a high one above it, now and then any two.
    const auto pair = [&](float& low, float& high) {
        low = bound();
        // Usually 0 to 3 above the low bound; one time in four it is drawn freely and may lie
        // below it, so the rows may not rely on ordered bounds.
        high = gen() % 4 == 0 ? bound() : low + static_cast<float>(gen() % 4);
    };
    const auto box = [&] {
        PlayerCollisionBox b;
        pair(b.low_x, b.high_x);
        pair(b.low_y, b.high_y);
        pair(b.low_z, b.high_z);
        b.partner = gen() % 5 != 0;
        return b;
    };
    PlayerCollisionRows rows;
    std::size_t passed = 0;
    std::size_t missed = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Now and then more slots than one word of the masks holds.
        const std::size_t count = gen() % 4 == 0 ? gen() % 140 : gen() % 14;
        std::vector<PlayerCollisionBox> boxes(count);
        rows.reset(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Sets a throwaway box first. The second call must replace it wholly, including when a
            // partner turns into a slot that may be none.
            rows.set(i, box());
            boxes[i] = box();
            rows.set(i, boxes[i]);
        }
        ASSERT_EQ(rows.size(), count);
        // A part-filled block counts as a whole one: 5 slots need 2 blocks.
        ASSERT_EQ(rows.blocks(), (count + 3) / 4);
        for (int probe = 0; probe < 8; ++probe) {
            const PlayerCollisionBox mine = box();
            // One word covers 16 blocks of 4 slots. The words start with all bits set, so
            // overlapping_into has to write them entirely rather than add bits to what is there.
            std::vector<std::uint64_t> masks((rows.blocks() + 15) / 16, ~std::uint64_t{0});
            rows.overlapping_into(mine, masks);
            // Runs over the full words, past the count, to catch bits set for the unused slots of
            // the last block.
            for (std::size_t i = 0; i < masks.size() * 64; ++i) {
                const bool got = ((masks[i / 64] >> (i % 64)) & 1u) != 0;
                if (i >= count) {
                    ASSERT_FALSE(got) << i;
                    continue;
                }
                const PlayerCollisionBox& b = boxes[i];
                // Any comparison with a value that is not a number is false, so such a bound on
                // either side makes the expected answer a miss.
                const bool want = b.partner && b.low_x <= mine.high_x && mine.low_x <= b.high_x &&
                                  b.low_y <= mine.high_y && mine.low_y <= b.high_y && mine.high_z >= b.low_z &&
                                  mine.low_z <= b.high_z;
                ASSERT_EQ(got, want) << i;
                passed += want;
                missed += !want;
            }
        }
    }
    // Both outcomes must be frequent, or rows that pass everything or nothing could agree by
    // chance.
    EXPECT_GT(passed, 300u);
    EXPECT_GT(missed, 300u);
}

TEST(Cod2PlayerCollision, EjectsAnswerAsThePlainTestOfEveryPairOnAndOffTheEdges) {
    std::mt19937 gen(376);
    const auto roll = [&](std::uint32_t n) { return static_cast<std::uint32_t>(gen() % n); };
    // Coordinates on a coarse grid put many boxes exactly where their
    // margins meet; a few are not numbers or infinite.
    const auto coordinate = [&]() -> float {
        switch (roll(12)) {
            case 0:
                return std::numeric_limits<float>::quiet_NaN();
            case 1:
                return roll(2) == 0 ? std::numeric_limits<float>::infinity()
                                    : -std::numeric_limits<float>::infinity();
            case 2:
                return -0.0f;
            case 3:
                return static_cast<float>(gen()) * 1e-7f - 200.0f;
            default:
                // Multiples of 8 from -48 to 48. They fit the margins: with a top of 30, a player
                // 32 units below another just meets it, as 30 + 1 equals 32 - 1. Side by side at
                // 32 units the boxes of half width 15 meet too, but the round test refuses them,
                // 32 being more than 30.
                return static_cast<float>(static_cast<int>(roll(13)) - 6) * 8.0f;
        }
    };
    std::size_t ejects = 0;
    std::size_t asked = 0;
    // Every eject's bits mixed into one word: a chosen pair's eject comes
    // from the pair itself above, so its arithmetic is held here over the
    // seeded pairs.
    std::uint64_t mixed = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<PlayerCollisionEntry> entries(1 + roll(24));
        for (PlayerCollisionEntry& e : entries) {
            e.state = roll(6) == 0 ? CollisionSlotState::Out : CollisionSlotState::Playing;
            // From -1 to 2, so about half of the players are not alive and may not be partners,
            // though they still ask for their own.
            e.health = static_cast<std::int32_t>(roll(4)) - 1;
            e.contents = roll(5) == 0 ? 0 : roll(2) == 0 ? CONTENTS_PLAYER : CONTENTS_EJECTED;
            // The values within braces are drawn from left to right, so the seeded order is fixed.
            // Adding, removing or moving a draw changes every later one and with it the mixed word
            // at the end.
            e.origin = {coordinate(), coordinate(), roll(3) == 0 ? coordinate() : 0.0f};
            const float half = roll(4) == 0 ? static_cast<float>(roll(20)) : 15.0f;
            e.mins = {-half, -half, roll(4) == 0 ? coordinate() : 0.0f};
            e.maxs = {half, half};
            e.top = roll(3) == 0 ? 30.0f : 70.0f;
            e.velocity = {static_cast<float>(roll(3)) - 1.0f, 0.0f};
            e.speed = static_cast<float>(roll(300));
        }
        // Goes one past the last slot on purpose: that index must give no eject and no draws.
        for (std::size_t me = 0; me <= entries.size(); ++me) {
            SCOPED_TRACE(me);
            // New streams for each question, so the pair's eject starts from the same draws as the
            // search over the whole crowd.
            script::SharedRandomCod2 kept_random;
            script::SharedRandomCod2 plain_random;
            const std::optional<CollisionEject> kept =
                player_collision_eject(me, entries, 25.0f, kept_random);
            const std::optional<std::size_t> partner = plain_collision_partner(me, entries);
            const std::optional<CollisionEject> plain =
                partner ? pair_eject(entries[me], entries[*partner], 25.0f, plain_random) : std::nullopt;
            ++asked;
            ASSERT_EQ(kept.has_value(), partner.has_value());
            ASSERT_EQ(kept.has_value(), plain.has_value());
            EXPECT_EQ(kept_random.uses(), plain_random.uses());
            if (!kept) continue;
            ++ejects;
            EXPECT_EQ(kept->other, *partner);
            EXPECT_EQ(bits_of(kept->mine), bits_of(plain->mine));
            EXPECT_EQ(bits_of(kept->theirs), bits_of(plain->theirs));
            for (const std::uint32_t w : bits_of(kept->mine)) mixed = word_mix(mixed, w);
            for (const std::uint32_t w : bits_of(kept->theirs)) mixed = word_mix(mixed, w);
        }
    }
    EXPECT_GT(ejects, 500u);
    EXPECT_GT(asked, 4000u);
    // Depends on the seed, on the order of the draws and on the order of mixing as well as on the
    // eject's arithmetic, so a mismatch does not by itself point to the arithmetic; the fixed
    // pairs of the next test help to tell them apart.
    EXPECT_EQ(mixed, 0x50ca817244fd4640u);
}

// The seeded test above takes a chosen pair's eject from the pair alone, so
// the eject's own arithmetic is held here, to the bit, on fixed pairs from
// fresh draws: both moving, both still, one moving on a slant, and two at
// one spot, pushed by the draws alone.
TEST(Cod2CollisionEject, FixedPairsEjectToTheBit) {
    // Each player is `standing` at x, y with forward speed vx.
    struct Case {
        std::array<float, 3> a;
        std::array<float, 3> b;
        TwoWords mine;
        TwoWords theirs;
    };
    // The first two pairs stand alike and get the same draws, so they are pushed in the same
    // direction: 0.49 / 25 and 3.76 / 190 are both about 0.0198. Only the length differs, as the
    // second pair is still.
    const Case cases[] = {
        // About (-25, 0.49) and its opposite.
        {{0.0f, 0.0f, 10.0f}, {10.0f, 0.0f, -10.0f}, {0xc1c7f5feu, 0x3efd1b2cu}, {0x41c7f5feu, 0xbefd1b2cu}},
        // About (-190, 3.76) and its opposite: the players' own speeds.
        {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {0xc33df67eu, 0x4070736au}, {0x433df67eu, 0xc070736au}},
        // About (17.1, -18.2); the still one is pushed by -0 and 0.
        {{3.0f, 4.0f, 1.0f}, {-5.0f, 12.0f, 0.0f}, {0x4188f6c6u, 0xc191be14u}, {0x80000000u, 0x00000000u}},
        // About (-23.9, 7.41) and its opposite.
        {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0xc1bf0198u, 0x40ed345eu}, {0x41bf0198u, 0xc0ed345eu}},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        const auto& [a, b, mine, theirs] = cases[c];
        // A new stream for each case, so the expected bits do not depend on the order or number of
        // the cases.
        script::SharedRandomCod2 random;
        const std::optional<CollisionEject> eject =
            pair_eject(standing(a[0], a[1], a[2]), standing(b[0], b[1], b[2]), 25.0f, random);
        ASSERT_TRUE(eject.has_value());
        EXPECT_EQ(eject->other, 1u);
        EXPECT_EQ(random.uses(), 2u);
        EXPECT_EQ(bits_of(eject->mine), mine);
        EXPECT_EQ(bits_of(eject->theirs), theirs);
    }
}

}  // namespace
}  // namespace brov::game::cod2
