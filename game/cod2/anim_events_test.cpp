/*
 * Plays items of a small anim script into fresh player states and checks which animation, toggle
 * bit and timer they leave behind. A lazily built script supplies the numbering and lengths, and
 * its clauses are used both as input and, by address, as the expected result of an item search.
 * The first tests play items directly to pin durations, flags and the split between legs and
 * torso. The later ones go through the event name and the conditions that choose the item.
 */
#include "game/cod2/anim_events.h"

#include <gtest/gtest.h>

#include "game/anim/player_anim_lookup.h"

namespace brov::game::cod2 {
namespace {

// In the reload event the pistol item stands before the default one, so the default is reached
// just when the weapon class does not match. That default holds one legs and two torso animations,
// which lets a test pass an index beyond the legs.
constexpr std::string_view SCRIPT = R"(ANIMATIONS
EVENTS
death
{
	default
	{
		both pd_death
		both pd_death_b
	}
}
reload
{
	weaponclass pistol
	{
		torso pr_pistol
	}
	default
	{
		legs pr_short
		torso pr_long
		torso pr_missing_legs_torso
	}
}
fireweapon
{
	firing
	{
		torso pf_fire
	}
}
)";

// The script with its numbering and lengths: "pr_short" is 300 ms,
// "pr_long" 800 ms, "pr_missing" is in no tree.
const anim::PlayerAnimScript& script() {
    // Built once and kept for the whole run, so pointers into its clauses stay comparable between
    // calls.
    static const anim::PlayerAnimScript s = [] {
        anim::PlayerAnimScript out;
        auto parsed = anim::parse_player_anim_script(SCRIPT);
        EXPECT_TRUE(parsed) << parsed.error().joined();
        if (parsed) out.parsed = std::move(*parsed);
        // Numbers start at 1, so a zero animation in the player state means none; pr_short becomes
        // 4 and pr_long 5, the values expected below.
        std::uint32_t n = 1;
        for (const char* name : {"pd_death", "pd_death_b", "pr_pistol", "pr_short", "pr_long", "pf_fire",
                                 "pr_missing_legs_torso"})
            out.numbering.names.insert_or_assign(name, n++);
        out.event_anim_lengths = {{"pr_short", 300}, {"pr_long", 800}};
        return out;
    }();
    return s;
}

// The event has to exist, since the lookup result is dereferenced unchecked; a clause index past
// the end throws from at().
const anim::ScriptClause& item(std::string_view event, std::size_t clause) {
    return anim::find_anim_by_name(script().parsed, event)->clauses.at(clause);
}

anim::ScriptClause single(std::string_view part, std::string_view anim) {
    anim::ScriptClause c;
    anim::ScriptCommand cmd;
    cmd.anim = std::string(anim);
    (part == "legs" ? c.legs : c.torso).push_back(cmd);
    return c;
}

TEST(Cod2AnimEvents, DurationsAreTheLengthAtLeast500Plus50) {
    struct Case {
        const char* anim;
        std::int32_t duration;
    };
    // 300 is raised to 500 and gives 550, 800 gives 850, and a name without a length counts as the
    // minimum, again 550.
    const Case cases[] = {{"pr_short", 550}, {"pr_long", 850}, {"nowhere", 550}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anim);
        Cod2PlayerState ps;
        EXPECT_EQ(play_anim_script_item_cod2(ps, script(), single("legs", c.anim), 0, 0x1), c.duration);
    }
    anim::ScriptClause fixed = single("legs", "pr_long");
    // A fixed duration skips the 500 minimum but still gets the 50 added: 120 + 50 = 170.
    fixed.legs[0].duration = 120;
    Cod2PlayerState ps;
    EXPECT_EQ(play_anim_script_item_cod2(ps, script(), fixed, 0, 0x1), 170);
}

TEST(Cod2AnimEvents, PlaysFlipTheToggleAndKeepLeavesARunningAnimation) {
    Cod2PlayerState ps;
    const anim::ScriptClause legs = single("legs", "pr_short");
    (void)play_anim_script_item_cod2(ps, script(), legs, 0, 0x1);
    EXPECT_EQ(ps.legsAnim, 4 | 0x200);
    EXPECT_EQ(ps.legsTimer, 550);
    // With the timer run out the same animation may start again, and the toggle bit flips back
    // from 0x204 to 4 so the restart shows.
    ps.legsTimer = 0;
    (void)play_anim_script_item_cod2(ps, script(), legs, 0, 0x1);
    EXPECT_EQ(ps.legsAnim, 4);

    // Any time left is enough for the continue flag to leave both animation and timer alone.
    ps.legsTimer = 10;
    (void)play_anim_script_item_cod2(ps, script(), legs, 0, 0x1 | ANIM_PLAY_CONTINUE);
    EXPECT_EQ(ps.legsAnim, 4);
    EXPECT_EQ(ps.legsTimer, 10);
}

TEST(Cod2AnimEvents, ARunningLegsTimerStillLetsTheTorsoPlay) {
    Cod2PlayerState ps;
    ps.legsTimer = 50;
    ps.legsAnim = 9;
    // The legs are kept, yet their pr_short still sets the duration: the torso's timer is 550, not
    // the 850 that pr_long would give by itself.
    const std::int32_t d = play_anim_script_item_cod2(ps, script(), item("reload", 1), 0, 0x1);
    EXPECT_EQ(d, 550);
    EXPECT_EQ(ps.legsAnim, 9);
    EXPECT_EQ(ps.legsTimer, 50);
    EXPECT_EQ(ps.torsoAnim, 5 | 0x200);
    EXPECT_EQ(ps.torsoTimer, 550);
    // Forced, the legs play too.
    (void)play_anim_script_item_cod2(ps, script(), item("reload", 1), 0, 0x1 | ANIM_PLAY_FORCE);
    EXPECT_EQ(ps.legsAnim, 4 | 0x200);
}

TEST(Cod2AnimEvents, AnIndexPastTheLegsPlaysTheTorsoWithItsDuration) {
    Cod2PlayerState ps;
    // Index 1 is beyond the single legs entry, so the legs stay at 0 and the second torso entry,
    // number 7, plays.
    const std::int32_t d = play_anim_script_item_cod2(ps, script(), item("reload", 1), 1, 0x1);
    EXPECT_EQ(d, 550);  // the torso anim has no length: 500 + 50
    EXPECT_EQ(ps.legsAnim, 0);
    EXPECT_EQ(ps.torsoAnim, 7 | 0x200);
}

TEST(Cod2AnimEvents, AWholeBodyAnimationClearsTheTorso) {
    Cod2PlayerState ps;
    ps.torsoAnim = 5;
    (void)play_anim_script_item_cod2(ps, script(), item("death", 0), 0, 0x10001);
    EXPECT_EQ(ps.legsAnim, 1 | 0x200);
    // The number 5 is gone but the toggle has flipped, and the torso timer follows the whole body
    // animation.
    EXPECT_EQ(ps.torsoAnim, 0x200);
    EXPECT_EQ(ps.torsoTimer, 550);
}

TEST(Cod2AnimEvents, TheDeadPlayOnlyDeathAndConditionsChooseTheItem) {
    // Weapon class 4 is what the script calls pistol; class 0 further down misses that item and
    // falls to the default.
    const Cod2AnimConditions context{&script(), {}, 0, 4};
    Cod2PlayerState ps;
    ps.pm_type = PM_DEAD;
    EXPECT_FALSE(play_anim_event_by_name_cod2(ps, false, context, "reload", nullptr, false, false).played);
    // Without a random source the first of the two death animations is drawn, hence number 1.
    const Cod2AnimPlayed death = play_anim_event_by_name_cod2(ps, false, context, "death", nullptr, false, true);
    EXPECT_TRUE(death.played);
    EXPECT_EQ(ps.legsAnim, 1 | 0x200);

    Cod2PlayerState alive;
    EXPECT_TRUE(play_anim_event_by_name_cod2(alive, false, context, "reload", nullptr, false, false).played);
    EXPECT_EQ(alive.torsoAnim, 3 | 0x200);  // the pistol item
    const Cod2AnimConditions rifle{&script(), {}, 0, 0};
    EXPECT_EQ(find_anim_script_item_cod2(alive, false, rifle, anim::find_anim_by_name(script().parsed, "reload")->clauses),
              &item("reload", 1));
    // The event's single item requires firing and there is no default behind it, so nothing plays
    // until the attack bit is set.
    EXPECT_FALSE(play_anim_event_by_name_cod2(alive, false, rifle, "fireweapon", nullptr, false, false).played);
    EXPECT_TRUE(play_anim_event_by_name_cod2(alive, true, rifle, "fireweapon", nullptr, false, false).played);
}

TEST(Cod2AnimEvents, ConditionKindsMatchThePlayer) {
    const std::vector<std::string> types{"none", "rifle"};
    // The context views the type names without owning them, so the vector must outlive it; anim
    // type 1 selects "rifle" by index.
    Cod2AnimConditions context{&script(), types, 1, 2};
    Cod2PlayerState ps;
    const auto cond = [](anim::ConditionKind kind, std::string name, std::vector<std::string> values) {
        anim::ScriptCondition c;
        c.kind = kind;
        c.name = std::move(name);
        c.values = std::move(values);
        return c;
    };
    EXPECT_TRUE(anim_condition_matches(cond(anim::ConditionKind::WeaponClass, "weaponclass", {"smg"}), ps, false, context));
    EXPECT_TRUE(anim_condition_matches(cond(anim::ConditionKind::WeaponPosition, "weapon_position", {"hip"}), ps, false,
                                       context));
    ps.pm_flags = 0x40;
    EXPECT_TRUE(anim_condition_matches(cond(anim::ConditionKind::WeaponPosition, "weapon_position", {"ads"}), ps, false,
                                       context));
    EXPECT_TRUE(anim_condition_matches(cond(anim::ConditionKind::Other, "playeranimtype", {"rifle"}), ps, false, context));
    // The value alone would fit, but a condition of kind Other is matched by its name as well.
    EXPECT_FALSE(anim_condition_matches(cond(anim::ConditionKind::Other, "other", {"rifle"}), ps, false, context));
    EXPECT_FALSE(anim_condition_matches(cond(anim::ConditionKind::Mounted, "mounted", {"mg42"}), ps, false, context));
    ps.eFlags = 0x200;
    EXPECT_TRUE(anim_condition_matches(cond(anim::ConditionKind::Mounted, "mounted", {"mg42"}), ps, false, context));
    ps.animMoveType = 10;
    EXPECT_TRUE(anim_condition_matches(cond(anim::ConditionKind::MoveType, "movetype", {"run"}), ps, false, context));
    ps.animStrafe = 3;
    EXPECT_FALSE(anim_condition_matches(cond(anim::ConditionKind::Strafing, "strafing", {"not"}), ps, false, context));
    context.weapon_class = 10;
    EXPECT_FALSE(anim_condition_matches(cond(anim::ConditionKind::WeaponClass, "weaponclass", {"item"}), ps, false,
                                        context));
}

}  // namespace
}  // namespace brov::game::cod2
