/*
 * Tests the animation update itself, with a small hand-numbered script and no level or player
 * record. The fixture's `run` passes a persistent record, an input, a weapon and a random source
 * through one update, so a test can set a lock or a pending input, run, and read the legs and
 * torso. The expectations cover the order in which landings, jumps, breakdowns, events and the
 * "combat" state act, and the locks that hold them back. Later tests call condition building,
 * clause matching, event choice and movetype computation directly, and one runs two forms of the
 * same script in lockstep.
 */
#include "game/cod1/player_anim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "game/anim/player_anim.h"

namespace brov::game::cod1 {
namespace {

namespace anim = game::anim;

// A script with the walk, run and climb anims, the move and weapon events
// and a "combat" state, numbered by hand so the tests can name numbers.
constexpr std::string_view SCRIPT = R"(
DEFINES

set weapons rifles = kar98k m1garand

ANIMATIONS

STATE combat
{
	idle
	{
		mounted vehpassenger2
		{
			legs pl_passenger
		}
		weapons rifles
		{
			legs pl_stand
			both pb_rifle_stand
		}
		default
		{
			legs pl_stand
			torso pt_stand
		}
	}
	idlecr
	{
		default
		{
			legs pl_crouch
		}
	}
	walk
	{
		default
		{
			legs pl_walk
		}
	}
	run
	{
		default
		{
			legs pl_run
		}
	}
	climbup
	{
		default
		{
			legs pl_climbup
		}
	}
	climbdown
	{
		default
		{
			legs pl_climbdown
		}
	}
}

EVENTS

land
{
	default
	{
		legs pl_land
		torso pt_land
	}
}
jump
{
	default
	{
		legs pl_jump
	}
}
jumpbk
{
	default
	{
		legs pl_jumpbk
	}
}
fireweapon
{
	weapons
	{
		torso pt_never
	}
	firing whatever
	{
		torso pt_fire
	}
}
reload
{
	default
	{
		legs pl_reload duration 300
		torso pt_reload
	}
}
lmg_breakdown
{
	movetype walk
	{
		legs pl_breakdown
		torso pt_breakdown
	}
	default
	{
		torso pt_breakdown duration 200
	}
}
raiseweapon
{
	default
	{
		legs pl_raise duration 100
		torso pt_raise duration 100
	}
}
)";

// An anim's number is its position here plus one, so `pl_stand` is 1 and `pt_stand` is 2; 0 stays
// free to mean no anim. Reordering is harmless as long as tests ask `num` for the number.
constexpr const char* ANIMS[] = {
    "pl_stand", "pt_stand",  "pl_walk",  "pl_run",     "pl_climbup",   "pl_climbdown",  "pl_land",
    "pt_land",  "pl_jump",   "pl_jumpbk", "pt_fire",   "pt_reload",    "pl_breakdown",  "pt_breakdown",
    "pl_raise", "pt_raise",  "pl_passenger", "pb_rifle_stand", "pl_crouch", "pl_reload", "pt_never",
};

anim::PlayerAnimScript make_script() {
    anim::PlayerAnimScript s;
    Result<anim::ParsedAnimScript> parsed = anim::parse_player_anim_script(SCRIPT);
    if (!parsed) internal_error("test script does not parse");
    s.parsed = std::move(*parsed);
    // One extra row lets an anim's number index its row directly, with row 0 for no anim.
    s.rows.resize(std::size(ANIMS) + 1);
    for (std::uint32_t i = 0; i < std::size(ANIMS); ++i) s.numbering.names.insert_or_assign(ANIMS[i], i + 1);
    // Anims left out have no length of their own, so they set a lock only when their command gives
    // a duration. `pt_never` and `pl_stand` rely on this.
    s.event_anim_lengths = {{"pl_land", 300}, {"pt_land", 300}, {"pl_jump", 700}, {"pl_jumpbk", 700},
                            {"pt_fire", 100}, {"pt_reload", 1000}, {"pt_breakdown", 600}};
    return s;
}

// A misspelled name fails the test and returns 0, which would otherwise pass for an empty part.
std::uint32_t num(std::string_view name) {
    for (std::uint32_t i = 0; i < std::size(ANIMS); ++i)
        if (name == ANIMS[i]) return i + 1;
    ADD_FAILURE() << "no anim " << name;
    return 0;
}

// The neutral input: on the ground, at full view height and not moving. Tests change just the
// fields they are about.
PlayerAnimInputCod1 standing() {
    PlayerAnimInputCod1 p;
    p.on_ground = true;
    p.view_height_lerp_target = 60.0f;
    p.view_height_target = 60.0f;
    return p;
}

// The record lives as long as the test, so a second `run` sees the locks, toggles and anims left
// by the first. The default pistol is not in the script's rifles list and falls through to the
// default clauses.
class PlayerAnimTest : public ::testing::Test {
  protected:
    // `now` stamps the start times and `check` is the time locks are measured against. They are
    // separate because the level clock and the usercmd time can differ.
    void run(const AnimUsercmd& cmd = {}, std::vector<AnimEventCod1> events = {}, std::int32_t now = 1000,
             std::int32_t check = 1000) {
        const PlayerAnimContext ctx{script, weapon, combat_weapon};
        run_player_anim_script_cod1(record, player, ctx, cmd, now, check, events, random);
    }

    anim::PlayerAnimScript script = make_script();
    PlayerAnimRecordCod1 record;
    PlayerAnimInputCod1 player = standing();
    AnimWeaponName weapon{"colt", "pistol"};
    std::optional<AnimWeaponName> combat_weapon;
    math::GameRandom random;
};

TEST_F(PlayerAnimTest, StandingStillKeepsTheStrafeDirection) {
    // The values are forward, right and buttons. A positive right move means Right, no input keeps
    // the last side, and a forward move of 4 beside a right move of -3 gives None instead of Left.
    run(AnimUsercmd{0, 5, 0});
    EXPECT_EQ(record.strafe, AnimStrafe::Right);
    run(AnimUsercmd{0, 0, 0});
    EXPECT_EQ(record.strafe, AnimStrafe::Right);
    run(AnimUsercmd{0, -3, 0});
    EXPECT_EQ(record.strafe, AnimStrafe::Left);
    run(AnimUsercmd{4, -3, 0});
    EXPECT_EQ(record.strafe, AnimStrafe::None);
}

TEST_F(PlayerAnimTest, LinkedPlayerKeepsStrafeAndAirborne) {
    record.strafe = AnimStrafe::Left;
    record.was_airborne = true;
    player.linked = true;
    // An unlinked player with this input would lose both values: the forward move would set the
    // strafe to None, and standing on the ground would clear `was_airborne`.
    run(AnimUsercmd{10, 0, 0});
    EXPECT_EQ(record.strafe, AnimStrafe::Left);
    EXPECT_TRUE(record.was_airborne);
}

TEST_F(PlayerAnimTest, CombatStateSetsTheRestingAnims) {
    run();
    EXPECT_EQ(record.state.legs.anim, num("pl_stand"));
    EXPECT_EQ(record.state.torso.anim, num("pt_stand"));
    // The legs went from no anim to `pl_stand`, one flip from 0 to 1. `pl_stand` has no length, so
    // no lock is set and the state can replace it freely later.
    EXPECT_EQ(record.state.legs.toggle, 1);
    EXPECT_EQ(record.state.legs.start, 1000u);
    EXPECT_FALSE(record.state.legs.lock_set);
    // The same choice again changes nothing.
    run(AnimUsercmd{}, {}, 1100, 1100);
    EXPECT_EQ(record.state.legs.toggle, 1);
    EXPECT_EQ(record.state.legs.start, 1000u);
}

TEST_F(PlayerAnimTest, CombatStateDropsABothTorsoCommandAndClearsTheTorso) {
    run();
    ASSERT_EQ(record.state.torso.anim, num("pt_stand"));
    // The upper-case name still matches `kar98k` in the rifles list. That clause asks for
    // `pl_stand` on the legs plus a `both` anim.
    weapon = {"KAR98K", "rifle"};
    run(AnimUsercmd{}, {}, 1200, 1200);
    EXPECT_EQ(record.state.legs.anim, num("pl_stand"));
    // The `both` command does not reach the torso from a state, and the torso is emptied instead
    // of keeping `pt_stand`.
    EXPECT_EQ(record.state.torso.anim, 0u);
    EXPECT_EQ(record.state.torso.toggle, 0);  // flipped twice
    EXPECT_EQ(record.state.torso.start, 1200u);
}

TEST_F(PlayerAnimTest, SecondWeaponPairReplacesTheWeaponInTheCombatLookupOnly) {
    // With the rifle alone the torso would end up empty, as in the test above. Getting `pt_stand`
    // proves the lookup used the pistol of the second pair.
    weapon = {"kar98k", "rifle"};
    combat_weapon = AnimWeaponName{"colt", "pistol"};
    run();
    EXPECT_EQ(record.state.torso.anim, num("pt_stand"));
}

TEST_F(PlayerAnimTest, LegsFirstRuleClearsTheTorsoWithTheLegsTimer) {
    run();
    const std::uint8_t torso_toggle = record.state.torso.toggle;
    // In the air the "combat" state does not put the torso back.
    player.on_ground = false;
    run(AnimUsercmd{}, {AnimEventCod1{ANIM_EV_RELOAD_B, 0, 1010, 0}}, 1020, 1020);
    const PlayerAnimPart& legs = record.state.legs;
    const PlayerAnimPart& torso = record.state.torso;
    EXPECT_EQ(legs.anim, num("pl_reload"));
    EXPECT_TRUE(legs.lock_set);
    // The lock counts from the event's time, 1010, and not from the update's 1020: 300 ms of
    // duration plus 50 gives 1360.
    EXPECT_EQ(legs.lock_end, 1010 + 300 + 50);
    // The clause names `pt_reload` too, yet the legs win and the torso is emptied. It still flips
    // its toggle and shows the legs' timer, but takes no lock.
    EXPECT_EQ(torso.anim, 0u);
    EXPECT_EQ(torso.toggle, torso_toggle ^ 1);
    // The toggle sits above the anim number in the wire value, so it must be masked off before
    // comparing with 0.
    EXPECT_EQ(torso.wire() & anim::ANIM_NUMBER_MASK, 0u);
    EXPECT_EQ(torso.timer(1100), legs.timer(1100));
    // 1360 - 1100 = 260 ms are left.
    EXPECT_EQ(legs.timer(1100), 260);
    EXPECT_FALSE(torso.lock_set);
}

TEST_F(PlayerAnimTest, LandAndJumpTogetherPlayOnlyTheLand) {
    record.was_airborne = true;
    record.land_pending = true;
    record.land_time = 990;
    record.jump_pending = PendingJump::Plain;
    record.jump_time = 995;
    run();
    EXPECT_EQ(record.state.legs.anim, num("pl_land"));
    // `pl_land` is 300 ms long but is raised to the 500 ms minimum, so the lock ends at 990 + 500
    // + 50 = 1540.
    EXPECT_EQ(record.state.legs.lock_end, 990 + 500 + 50);
    // The jump is used up even though it did not play; left pending, it would start in a later
    // update.
    EXPECT_EQ(record.jump_pending, PendingJump::None);
    EXPECT_FALSE(record.land_pending);
    EXPECT_FALSE(record.was_airborne);
}

TEST_F(PlayerAnimTest, BlockedLandLetsTheJumpPlay) {
    record.state.legs.lock_set = true;
    record.state.legs.lock_end = 1000;
    record.was_airborne = true;
    record.land_pending = true;
    record.land_time = 999;  // before the lock's end: blocked
    record.jump_pending = PendingJump::IgnoresLock;
    record.jump_time = 980;
    // Checking at 900 leaves 100 ms on the lock, above the 50 ms needed to hold, so the lock is
    // still set when the landing is tried.
    run(AnimUsercmd{}, {}, 1000, 900);
    EXPECT_EQ(record.state.legs.anim, num("pl_jump"));
    // The jump counts from its own time: 980 + 700 + 50 = 1730. Its 700 ms are above the minimum
    // and stay as they are.
    EXPECT_EQ(record.state.legs.lock_end, 980 + 700 + 50);
}

TEST_F(PlayerAnimTest, JumpWaitsForTheLegsLockUnlessItIgnoresIt) {
    struct Case {
        PendingJump kind;
        std::int32_t jump_time;
        bool backward;
        bool plays;
    };
    // The legs are locked until 2000. A plain jump at 1500 is too early, one at exactly 2000 may
    // play, and one that ignores the lock plays at 1500. The last row also checks that the
    // backward flag selects `pl_jumpbk`.
    const Case cases[] = {
        {PendingJump::Plain, 1500, false, false},
        {PendingJump::Plain, 2000, false, true},
        {PendingJump::IgnoresLock, 1500, true, true},
    };
    for (const Case& c : cases) {
        record = PlayerAnimRecordCod1{};
        // The values are the lock flag and end, the shown flag and end, the anim, the start and
        // the toggle.
        record.state.legs = PlayerAnimPart{true, 2000, false, 0, num("pl_run"), 0, 0};
        record.jump_pending = c.kind;
        record.jump_time = c.jump_time;
        record.jump_backward = c.backward;
        // Airborne, not evaluated: nothing but the jump changes the legs.
        player.on_ground = false;
        run(AnimUsercmd{}, {}, 1000, 1000);
        const std::uint32_t want = c.plays ? num(c.backward ? "pl_jumpbk" : "pl_jump") : num("pl_run");
        EXPECT_EQ(record.state.legs.anim, want) << int(c.kind) << " " << c.jump_time;
        // Being in the air is remembered whether or not the jump played.
        EXPECT_TRUE(record.was_airborne);
    }
}

TEST_F(PlayerAnimTest, LegsLockHoldsFromFiftyMillisecondsOn) {
    // A lock ending at 1050 still holds at 1000, while one ending at 1049 is dropped and the
    // resting `pl_stand` takes the legs. A change of the comparison by one millisecond would fail
    // here.
    for (const auto& [ends_after, holds] : {std::pair{50, true}, std::pair{49, false}, std::pair{51, true}}) {
        record = PlayerAnimRecordCod1{};
        record.state.legs = PlayerAnimPart{true, 1000 + ends_after, false, 0, num("pl_land"), 0, 0};
        run(AnimUsercmd{}, {}, 1000, 1000);
        EXPECT_EQ(record.state.legs.anim, holds ? num("pl_land") : num("pl_stand")) << ends_after;
        EXPECT_EQ(record.state.legs.lock_set, holds) << ends_after;
    }
}

TEST_F(PlayerAnimTest, AnimWithoutLengthSetsNoLockAndKeepsTheShownTimer) {
    record.state.torso.shown_set = true;
    record.state.torso.shown_end = 1234;
    // No torso lock, so the state would clear the torso: stop it evaluating.
    player.on_ground = false;
    player.view_height_lerp_target = 60.0f;
    // Takes `pt_never` straight from its clause, because matching would not select it: its
    // `weapons` condition lists no values. It has neither a length nor a duration.
    const AnimChoice choice{nullptr, &script.parsed.events.find("fireweapon")->clauses[0].torso[0]};
    // Applying the command directly leaves out the rest of the update, so nothing else can touch
    // the torso.
    apply_anim_commands(record.state, choice, 1000, 1000, script);
    EXPECT_EQ(record.state.torso.anim, num("pt_never"));
    EXPECT_FALSE(record.state.torso.lock_set);
    EXPECT_EQ(record.state.torso.toggle, 1);
    EXPECT_TRUE(record.state.torso.shown_set);
    EXPECT_EQ(record.state.torso.shown_end, 1234);
    // Applying it again is no change at all.
    apply_anim_commands(record.state, choice, 1100, 1100, script);
    // The same anim without a lock is no change: the toggle does not flip and the start stays at
    // 1000 instead of moving to 1100.
    EXPECT_EQ(record.state.torso.toggle, 1);
    EXPECT_EQ(record.state.torso.start, 1000u);
}

TEST_F(PlayerAnimTest, LengthIsRaisedToFiveHundredAndDurationTakenAsIt) {
    const anim::ScriptClause& land = script.parsed.events.find("land")->clauses[0];
    const anim::ScriptClause& reload = script.parsed.events.find("reload")->clauses[0];
    PlayerAnimState s;
    // The two times are told apart here: 900 becomes the start, while the lock and shown timer
    // count from 1000, giving 1000 + 500 + 50.
    apply_anim_commands(s, AnimChoice{&land.legs[0], nullptr}, 900, 1000, script);
    EXPECT_EQ(s.legs.lock_end, 1550);
    EXPECT_EQ(s.legs.shown_end, 1550);
    EXPECT_EQ(s.legs.start, 900u);
    apply_anim_commands(s, AnimChoice{&reload.legs[0], nullptr}, 900, 1000, script);
    // A duration written in the script is not raised to 500: 1000 + 300 + 50.
    EXPECT_EQ(s.legs.lock_end, 1350);
    // A lock set makes even the same anim start again.
    const std::uint8_t toggle = s.legs.toggle;
    apply_anim_commands(s, AnimChoice{&reload.legs[0], nullptr}, 950, 1100, script);
    EXPECT_EQ(s.legs.toggle, toggle ^ 1);
    // The restart counts anew from 1100, giving 1100 + 300 + 50, and does not extend the old end
    // of 1350.
    EXPECT_EQ(s.legs.lock_end, 1450);
}

TEST_F(PlayerAnimTest, BreakdownAtTheEventTimePlaysFirst) {
    // The breakdown plays pt_breakdown for 200 ms; the fire event at the
    // same time then replaces the torso again.
    player.weaponstate = 3;
    // Movetype 0 does not match the `movetype walk` clause, so the default clause with its 200 ms
    // torso anim applies. The weapon state of 3 makes the player count as firing, which the fire
    // event's clause needs.
    record.breakdowns = {PendingBreakdownCod1{1010, 0}};
    run(AnimUsercmd{}, {AnimEventCod1{ANIM_EV_FIRE_WEAPON, 0, 1010, 0}}, 1020, 1020);
    EXPECT_EQ(record.state.torso.anim, num("pt_fire"));
    EXPECT_EQ(record.state.torso.toggle, 0);  // breakdown, fire
    // `pt_fire` is 100 ms long and raised to 500, so this is 1560. The breakdown's lock, taken at
    // the same time, did not hold the fire anim back.
    EXPECT_EQ(record.state.torso.lock_end, 1010 + 500 + 50);
    EXPECT_TRUE(record.breakdowns.empty());
}

TEST_F(PlayerAnimTest, BreakdownsAfterTheLastEventPlayAtTheEnd) {
    record.breakdowns = {PendingBreakdownCod1{1015, 0}};
    run(AnimUsercmd{}, {AnimEventCod1{ANIM_EV_FIRE_WEAPON, 0, 1010, 0}}, 1020, 1020);
    // Not firing: the fire event matched nothing; the breakdown came after.
    EXPECT_EQ(record.state.torso.anim, num("pt_breakdown"));
    // The script's duration of 200 is used in place of the 600 ms length: 1015 + 200 + 50 = 1265.
    EXPECT_EQ(record.state.torso.lock_end, 1015 + 200 + 50);
}

TEST_F(PlayerAnimTest, BreakdownWithLegsTakesTheLegsFirst) {
    // Movetype 3 is walking, so the first clause matches, which names both legs and torso. The
    // legs take it and the torso is emptied.
    record.breakdowns = {PendingBreakdownCod1{1010, 3}};
    player.on_ground = false;
    run(AnimUsercmd{}, {}, 1020, 1020);
    EXPECT_EQ(record.state.legs.anim, num("pl_breakdown"));
    EXPECT_EQ(record.state.torso.anim, 0u);
    // The emptied torso starts at the update's 1020, not at the breakdown's 1010.
    EXPECT_EQ(record.state.torso.start, 1020u);
}

TEST_F(PlayerAnimTest, BreakdownOfThePlayingTorsoRenewsItsTimersWhenFlagged) {
    for (const bool flagged : {true, false}) {
        record = PlayerAnimRecordCod1{};
        // Rows are indexed by anim number. The flag decides whether a breakdown that is already
        // playing gets new timers.
        script.rows[num("pt_breakdown")].moving_flagged = flagged ? 1 : 0;
        script.rows[num("pt_breakdown")].state = anim::AnimRowState::Anim;
        // The lock ends at 1100 and is checked at 1020, so 80 ms remain and the running anim is
        // still held when the breakdown arrives.
        record.state.torso = PlayerAnimPart{true, 1100, true, 1100, num("pt_breakdown"), 500, 1};
        record.breakdowns = {PendingBreakdownCod1{1010, 0}};
        run(AnimUsercmd{}, {}, 1020, 1020);
        EXPECT_EQ(record.state.torso.lock_end, flagged ? 1010 + 200 + 50 : 1100) << flagged;
        EXPECT_EQ(record.state.torso.shown_end, flagged ? 1260 : 1100) << flagged;
        // Renewing moves just the timers. A flipped toggle or a new start would show up as the
        // anim beginning again.
        EXPECT_EQ(record.state.torso.toggle, 1) << flagged;
        EXPECT_EQ(record.state.torso.start, 500u) << flagged;
    }
}

TEST_F(PlayerAnimTest, BreakdownOfMovetype255ClearsTheTorso) {
    record.state.torso = PlayerAnimPart{true, 5000, true, 5000, num("pt_reload"), 500, 0};
    // The clear acts although the torso is locked until 5000, and flips the toggle once from 0 to
    // 1.
    record.breakdowns = {PendingBreakdownCod1{1010, BREAKDOWN_CLEAR_TORSO}};
    run(AnimUsercmd{}, {}, 1020, 1020);
    EXPECT_EQ(record.state.torso.anim, 0u);
    EXPECT_EQ(record.state.torso.toggle, 1);
    EXPECT_EQ(record.state.torso.start, 1020u);
}

TEST_F(PlayerAnimTest, WeaponSwapKeepsALockedPart) {
    // At 1000 the legs have 60 ms left and keep their anim, while the torso has 49 ms left and
    // gives way. This shows that the swap tests each part against its own lock.
    record.state.legs = PlayerAnimPart{true, 1060, false, 0, num("pl_run"), 0, 0};
    record.state.torso = PlayerAnimPart{true, 1049, false, 0, num("pt_reload"), 0, 0};
    player.on_ground = false;
    run(AnimUsercmd{}, {AnimEventCod1{ANIM_EV_RAISE_WEAPON, 0, 1000, 0}}, 1000, 1000);
    EXPECT_EQ(record.state.legs.anim, num("pl_run"));
    EXPECT_EQ(record.state.torso.anim, num("pt_raise"));
    // The 100 ms duration is taken as written, so the new lock ends at 1150.
    EXPECT_EQ(record.state.torso.lock_end, 1000 + 100 + 50);
}

TEST_F(PlayerAnimTest, SkippedEventCodesChangeNothing) {
    // The first run settles the resting anims, so the second would change the state only if one of
    // the two codes played something. The comparison covers the timers and toggles as well as the
    // anims.
    run();
    const PlayerAnimState before = record.state;
    run(AnimUsercmd{}, {AnimEventCod1{154, 0, 1000, 0}, AnimEventCod1{160, 0, 1000, 0}}, 1000, 1000);
    EXPECT_EQ(record.state, before);
}

TEST_F(PlayerAnimTest, NoUpdateForANonPlayingOrDyingPlayer) {
    // The first run must leave the record at its defaults, which lets the second half reuse it for
    // the death flag.
    player.session = brov::cod1::LifeState::Spectating;
    run();
    EXPECT_EQ(record.state, PlayerAnimState{});
    player.session = brov::cod1::LifeState::Playing;
    record.death_started = true;
    run();
    EXPECT_EQ(record.state, PlayerAnimState{});
}

// The numbers the loader keeps on the commands play as the names would: the
// same frames, events, breakdowns and weapons run on a script searched by
// name and on the same script indexed, with one commanded anim left out of
// both numberings.
TEST(PlayerAnimIndexedCommandsTest, PlayAsTheSearchByName) {
    anim::PlayerAnimScript by_name = make_script();
    // Erased before the copy, so both scripts lack the number and both must treat `pl_walk` alike.
    ASSERT_TRUE(by_name.numbering.names.erase("pl_walk"));
    // The copy has to come before the indexing; otherwise both scripts would carry numbers and
    // nothing would be compared with the search by name.
    anim::PlayerAnimScript indexed = by_name;
    anim::index_command_anims(indexed);
    const anim::ScriptEntry* reload = indexed.parsed.events.find("reload");
    ASSERT_NE(reload, nullptr);
    ASSERT_FALSE(reload->clauses.empty());
    ASSERT_FALSE(reload->clauses[0].legs.empty());
    EXPECT_EQ(reload->clauses[0].legs[0].number, num("pl_reload"));
    bool unnumbered = false;
    for (const auto& [name, entries] : indexed.parsed.states) {
        for (const anim::ScriptEntry& entry : entries) {
            for (const anim::ScriptClause& clause : entry.clauses) {
                for (const anim::ScriptCommand& command : clause.legs) {
                    EXPECT_NE(command.number, anim::ANIM_COMMAND_UNINDEXED) << command.anim;
                    if (command.anim == "pl_walk") {
                        EXPECT_EQ(command.number, anim::ANIM_COMMAND_UNNUMBERED);
                        unnumbered = true;
                    }
                }
            }
        }
    }
    // Proves that the loops reached `pl_walk`; without it the check inside the condition could
    // pass by not running.
    EXPECT_TRUE(unnumbered);

    // Each script has its own record and random source, both starting from the same defaults, so a
    // difference later on comes from the scripts.
    PlayerAnimRecordCod1 records[2];
    math::GameRandom randoms[2];
    std::vector<std::uint32_t> seen;
    const std::int32_t codes[] = {ANIM_EV_FIRE_WEAPON, ANIM_EV_RELOAD_B, ANIM_EV_RAISE_WEAPON, ANIM_EV_DROP_WEAPON,
                                  ANIM_EV_LMG_BREAKDOWN};
    // The frames are 50 ms apart, from 1000 to 12950. The remainders use different periods so that
    // air, ladder, speed, weapon and pending inputs meet in many combinations while the run stays
    // repeatable.
    for (std::int32_t frame = 0; frame < 240; ++frame) {
        SCOPED_TRACE(frame);
        const std::int32_t now = 1000 + 50 * frame;
        PlayerAnimInputCod1 p = standing();
        p.on_ground = frame % 11 != 5;
        // The speed goes round in threes: running at 190, walking at 60 and standing. The forward
        // move below is 0 on the standing frames, so input and speed agree.
        p.horizontal_speed = frame % 3 == 0 ? 190.0f : frame % 3 == 1 ? 60.0f : 0.0f;
        p.walking = frame % 3 == 1;
        p.weaponstate = frame % 4 == 0 ? 3 : 0;
        p.on_ladder = frame % 37 == 9;
        const AnimUsercmd cmd{static_cast<std::int8_t>(frame % 3 == 2 ? 0 : 127),
                              static_cast<std::int8_t>(frame % 5 - 2), 0};
        std::vector<AnimEventCod1> events;
        // One event on every sixth frame, stepping through the codes: frame 1 fires, frame 7
        // reloads, and frame 31 fires again. It is dated 20 ms before the update.
        if (frame % 6 == 1) events.push_back(AnimEventCod1{codes[frame / 6 % 5], 0, now - 20, 0});
        const AnimWeaponName weapon = frame % 20 < 10 ? AnimWeaponName{"kar98k", "rifle"}
                                                      : AnimWeaponName{"colt", "pistol"};
        std::optional<AnimWeaponName> combat_weapon;
        if (frame % 13 == 7) combat_weapon = AnimWeaponName{"colt", "pistol"};
        for (int k = 0; k < 2; ++k) {
            PlayerAnimRecordCod1& record = records[k];
            if (frame % 17 == 3) {
                record.land_pending = true;
                record.land_time = now - 10;
            }
            if (frame % 19 == 4) {
                // Both kinds occur: frame 4 queues a plain jump and frame 23 one that ignores the
                // lock.
                record.jump_pending = frame % 2 == 0 ? PendingJump::Plain : PendingJump::IgnoresLock;
                record.jump_time = now - 5;
                record.jump_backward = frame % 3 == 0;
            }
            if (frame % 23 == 8) record.breakdowns = {PendingBreakdownCod1{now - 30, 0}};
            const PlayerAnimContext ctx{k == 0 ? by_name : indexed, weapon, combat_weapon};
            run_player_anim_script_cod1(record, p, ctx, cmd, now, now, events, randoms[k]);
        }
        // Stops at the first difference, since later frames would merely repeat its consequences.
        ASSERT_EQ(records[0].state, records[1].state);
        // The draws must match too: a script that drew once more would give the same state now and
        // diverge at a later random choice. One number is taken from both sources, so they stay in
        // step.
        ASSERT_EQ(randoms[0].next_int(), randoms[1].next_int());
        // Reading one record is enough, because the states were just found equal.
        for (const std::uint32_t a : {records[0].state.legs.anim, records[0].state.torso.anim}) {
            if (std::find(seen.begin(), seen.end(), a) == seen.end()) seen.push_back(a);
        }
    }
    // The frames reach more than the resting anims.
    EXPECT_GE(seen.size(), 6u);
}

TEST(PlayerAnimConditionsTest, ConditionKeysAgainstTheConditions) {
    const anim::PlayerAnimScript script = make_script();
    const std::vector<anim::ScriptClause>& fire = script.parsed.events.find("fireweapon")->clauses;
    AnimConditions c;
    c.weapon = "colt";
    EXPECT_EQ(match_anim_item(fire, c), nullptr);  // "weapons" without values, and not firing
    c.firing = true;
    // The script writes `firing whatever`, so the value after the key has no influence; the firing
    // flag alone decides.
    EXPECT_EQ(match_anim_item(fire, c), &fire[1]);
}

TEST(PlayerAnimConditionsTest, PassengerInSeatFourMatchesVehpassenger2) {
    const anim::PlayerAnimScript script = make_script();
    PlayerAnimInputCod1 p = standing();
    // Seat kind 4 is the second passenger, as 4 - 2 = 2. Vehicle type 7 is neither 2 nor 5 and so
    // reads as a jeep.
    p.vehicle = AnimVehicleSeat{4, 7, SeatMotion::Forward};
    const AnimConditions c = build_anim_conditions(p, {"", ""}, AnimUsercmd{0, 0, 1}, AnimStrafe::None, 0);
    EXPECT_EQ(c.mounted, "vehpassenger2");
    EXPECT_EQ(c.vehicle, "jeep");
    EXPECT_EQ(c.vehicle_motion, "forward");
    EXPECT_EQ(c.weapon, "none");
    EXPECT_TRUE(c.firing);
    // The `mounted` clause stands first in the "idle" entry, before the default that would also
    // match, so this checks that the first match wins.
    EXPECT_EQ(choose_anim_state(script, "combat", c).legs->anim, "pl_passenger");
}

TEST(PlayerAnimConditionsTest, MountedVehicleAndFiringTexts) {
    struct Case {
        std::optional<AnimVehicleSeat> vehicle;
        std::uint8_t turret;
        std::uint8_t buttons;
        std::uint32_t weaponstate;
        std::optional<std::string> mounted, vehicle_name, motion;
        bool firing;
    };
    // Firing has two sources. In a seat or at a turret the attack button counts and the weapon
    // state does not; on foot it is the reverse, with weapon state 3. Turret 255 means none, and a
    // vehicle without motion leaves that text unset.
    const Case cases[] = {
        {AnimVehicleSeat{1, 2, SeatMotion::Idle}, 255, 0, 3, "vehdriver", "tank", "idle", false},
        {AnimVehicleSeat{2, 5, SeatMotion::Reversing}, 255, 1, 0, "vehgunner", "flak88", "reversing", true},
        {AnimVehicleSeat{3, 0, SeatMotion::None}, 255, 0, 0, "vehpassenger1", "jeep", std::nullopt, false},
        {std::nullopt, 4, 1, 0, "mg42", std::nullopt, std::nullopt, true},
        {std::nullopt, 255, 1, 0, std::nullopt, std::nullopt, std::nullopt, false},
        {std::nullopt, 255, 0, 3, std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const Case& k : cases) {
        PlayerAnimInputCod1 p = standing();
        p.vehicle = k.vehicle;
        p.turret = k.turret;
        p.weaponstate = k.weaponstate;
        const AnimConditions c = build_anim_conditions(p, {"M1Garand", "Rifle"}, AnimUsercmd{0, 0, k.buttons},
                                                       AnimStrafe::None, 0);
        EXPECT_EQ(c.mounted, k.mounted);
        EXPECT_EQ(c.vehicle, k.vehicle_name);
        EXPECT_EQ(c.vehicle_motion, k.motion);
        EXPECT_EQ(c.firing, k.firing);
        // Name and class are lowered before matching, so the script's lower-case names fit.
        EXPECT_EQ(c.weapon, "m1garand");
        EXPECT_EQ(c.weapon_class, "rifle");
    }
}

TEST(PlayerAnimConditionsTest, EachKeyHoldsOnlyOnItsValue) {
    auto cond = [](anim::ConditionKind kind, std::vector<std::string> values) {
        return anim::ScriptCondition{kind, "", std::move(values)};
    };
    AnimConditions c;
    c.weapon = "colt";
    c.weapon_class = "pistol";
    c.ads = true;
    c.strafe = AnimStrafe::Left;
    c.movetype = 4;
    c.mounted = "mg42";
    c.vehicle = "tank";
    c.vehicle_motion = "idle";
    using K = anim::ConditionKind;
    // A `weapons` key holds if one of its values fits, so the colt after the luger is enough. An
    // `Other` key fails even when its value equals the weapon's name, and `Firing` fails because
    // the flag was left unset.
    const std::pair<anim::ScriptCondition, bool> cases[] = {
        {cond(K::Weapons, {"luger", "colt"}), true},   {cond(K::Weapons, {"luger"}), false},
        {cond(K::WeaponClass, {"pistol"}), true},      {cond(K::WeaponPosition, {"ads"}), true},
        {cond(K::WeaponPosition, {"hip"}), false},     {cond(K::Strafing, {"left"}), true},
        {cond(K::Strafing, {"right"}), false},         {cond(K::MoveType, {"walkbk"}), true},
        {cond(K::MoveType, {"walk"}), false},          {cond(K::Mounted, {"mg42"}), true},
        {cond(K::Vehicle, {"tank"}), true},            {cond(K::Vehicle, {"jeep"}), false},
        {cond(K::VehicleMotion, {"idle"}), true},      {cond(K::Other, {"colt"}), false},
        {cond(K::Firing, {}), false},
    };
    for (const auto& [condition, holds] : cases) {
        // A clause with a single condition and no commands, so the result depends on that
        // condition alone.
        const anim::ScriptClause item{{condition}, {}, {}};
        EXPECT_EQ(match_anim_item(std::span(&item, 1), c) != nullptr, holds)
            << static_cast<int>(condition.kind) << " " << (condition.values.empty() ? "" : condition.values[0]);
    }
}

TEST(PlayerAnimEventTest, OneDrawPicksTheLegsAndTorsoEntries) {
    anim::PlayerAnimScript script = make_script();
    Result<anim::ParsedAnimScript> parsed = anim::parse_player_anim_script(
        "ANIMATIONS\nEVENTS\npain\n{\n\tdefault\n\t{\n\t\tlegs a1 torso b1\n\t\tlegs a2 torso b2\n\t\tlegs a3\n\t}\n}\n");
    ASSERT_TRUE(parsed);
    script.parsed = std::move(*parsed);
    math::GameRandom random;
    // The copy is made before the event plays, so its first number is the one the event will draw.
    math::GameRandom copy = random;
    const std::uint32_t w = copy.next_int();
    const AnimChoice choice = play_anim_event(script, "pain", AnimConditions{}, random);
    ASSERT_NE(choice.legs, nullptr);
    ASSERT_NE(choice.torso, nullptr);
    // There are three legs entries and two torso entries, and the one number is reduced by each
    // count. With w = 5 the legs take entry 5 % 3 + 1 = 3 and the torso 5 % 2 + 1 = 2, so a pair
    // need not come from the same line.
    EXPECT_EQ(choice.legs->anim, "a" + std::to_string(w % 3 + 1));
    EXPECT_EQ(choice.torso->anim, "b" + std::to_string(w % 2 + 1));
    // An unknown event draws nothing.
    const AnimChoice none = play_anim_event(script, "Pain", AnimConditions{}, random);
    // Event names are matched with their case: "Pain" does not find "pain".
    EXPECT_EQ(none.legs, nullptr);
    // Equal numbers here mean both sources have drawn once so far. A draw for the unknown event
    // would put them out of step.
    EXPECT_EQ(random.next_int(), copy.next_int());
}

TEST(PlayerAnimMovetypeTest, OneRowPerStanceSpeedLadderAndVariant) {
    struct Case {
        const char* what;
        std::uint8_t variant;
        std::uint8_t stance;
        float lerp_target;
        float target;
        bool crouch_flag;
        bool backward;
        bool walking;
        float speed;
        std::int8_t forward;
        bool ladder;
        float vz;
        bool vehicle;
        std::uint8_t want;
    };
    // The rows also fix which rule wins. A vehicle gives 0 even at speed 300, a ladder is read
    // before the speed, and a vertical speed of 0 on it counts as up. A speed of 9.9 is still at
    // rest despite full input. Without input a crouched or prone player rests at speed 50, but a
    // standing one gets the run movetype 9.
    const Case cases[] = {
        {"vehicle", 2, 0, 60, 60, false, false, false, 300, 127, false, 0, true, 0},
        {"prone backward", 0, 2, 11, 11, false, true, false, 50, -127, false, 0, false, 8},
        {"prone forward", 2, 2, 11, 11, false, false, false, 50, 127, false, 0, false, 7},
        {"crouch running backward", 1, 1, 40, 40, true, true, false, 150, -127, false, 0, false, 12},
        {"crouch walking backward", 2, 1, 40, 40, true, true, true, 50, -127, false, 0, false, 6},
        {"crouch walking", 0, 1, 60, 40, true, false, true, 50, 100, false, 0, false, 5},
        {"crouch running", 0, 1, 60, 40, true, false, false, 150, 100, false, 0, false, 11},
        {"ladder down", 0, 0, 60, 60, false, false, false, 0, 127, true, -1, false, 14},
        {"ladder up", 1, 0, 60, 60, false, false, false, 200, 127, true, 0, false, 13},
        {"slow", 1, 0, 60, 60, false, false, false, 9.9f, 127, false, 0, false, 0},
        {"crouched at rest", 2, 1, 40, 40, true, false, false, 50, 0, false, 0, false, 1},
        {"stand forced", 2, 0, 60, 60, false, false, false, 50, 0, false, 0, false, 9},
        {"stand walking", 0, 0, 60, 60, false, false, true, 50, 127, false, 0, false, 3},
        {"stand walking backward", 0, 0, 60, 60, false, true, true, 50, -127, false, 0, false, 4},
        {"stand running backward", 2, 0, 60, 60, false, true, false, 190, -127, false, 0, false, 10},
        {"prone at rest", 0, 2, 11, 11, false, false, false, 50, 0, false, 0, false, 2},
    };
    for (const Case& c : cases) {
        PlayerAnimInputCod1 p = standing();
        p.variant = c.variant;
        p.stance = static_cast<world::Stance>(c.stance);
        p.view_height_lerp_target = c.lerp_target;
        p.view_height_target = c.target;
        p.crouch_flag = c.crouch_flag;
        p.backward_flag = c.backward;
        p.walking = c.walking;
        p.horizontal_speed = c.speed;
        p.on_ladder = c.ladder;
        p.vertical_velocity = c.vz;
        if (c.vehicle) p.vehicle = AnimVehicleSeat{1, 2, SeatMotion::Idle};
        EXPECT_EQ(compute_movetype_cod1(p, c.forward, 0), c.want) << c.what;
    }
}

TEST(PlayerAnimMovetypeTest, TurretAndLinkedTakeTheStanceOrRestingMovetype) {
    PlayerAnimInputCod1 p = standing();
    // 0 is a turret in use; 255 is the value for none. The speed of 200 and the forward input are
    // then ignored and the prone stance gives 2.
    p.turret = 0;
    p.stance = world::Stance::Prone;
    p.view_height_lerp_target = 60.0f;
    p.horizontal_speed = 200.0f;
    EXPECT_EQ(compute_movetype_cod1(p, 127, 0), 2);
    p.variant = 1;
    // With variant 1 the view height target decides in place of the stance: 40 reads as crouched
    // although `stance` is still Prone.
    p.view_height_target = 40.0f;
    EXPECT_EQ(compute_movetype_cod1(p, 127, 0), 1);
    p.turret = 255;
    // The turret is given up first, so the result of 1 now comes from the link alone.
    p.linked = true;
    EXPECT_EQ(compute_movetype_cod1(p, 127, 0), 1);
    // Under protocol 1 a linked player moves as any other.
    p.variant = 0;
    p.stance = world::Stance::Stand;
    EXPECT_EQ(compute_movetype_cod1(p, 127, 0), 9);
    // Protocol 6 walks when leaning.
    p.variant = 1;
    p.linked = false;
    p.view_height_target = 60.0f;
    p.leanf = 0.5f;
    // `walking` was not set, so the lean of 0.5 by itself turns the run, 9, into a walk, 3.
    EXPECT_EQ(compute_movetype_cod1(p, 127, 0), 3);
}

TEST_F(PlayerAnimTest, ClimbingEvaluatesTheCombatState) {
    player.on_ground = false;
    // The ladder makes up for the missing ground: without it the airborne player would skip the
    // "combat" state and the legs would stay empty.
    player.on_ladder = true;
    player.vertical_velocity = -5.0f;
    run(AnimUsercmd{127, 0, 0});
    EXPECT_EQ(record.movetype, MOVETYPE_CLIMB_DOWN);
    EXPECT_EQ(record.state.legs.anim, num("pl_climbdown"));
}

TEST_F(PlayerAnimTest, AirborneUnderLaterProtocolsEvaluatesOnAStanceChange) {
    player.on_ground = false;
    player.variant = 2;
    player.view_height_target = 40.0f;
    player.stance = world::Stance::Stand;
    // A target of 40 means crouching while the stance still says Stand. That mismatch is what lets
    // the state be evaluated in the air, giving the crouched idle.
    run();
    EXPECT_EQ(record.state.legs.anim, num("pl_crouch"));
    // Cleared so that the final 0 shows that nothing was chosen, and is not hidden by the crouch
    // anim from the first run.
    record = PlayerAnimRecordCod1{};
    // Stance and target height now agree, so there is no change to show and the airborne player is
    // left alone.
    player.stance = world::Stance::Crouch;
    run();
    EXPECT_EQ(record.state.legs.anim, 0u);
}

}  // namespace
}  // namespace brov::game::cod1
