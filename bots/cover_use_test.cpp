/*
 * Checks a bot's cover rules function by function and then once through engage_fight, mostly with
 * tables whose rows sit on either side of a limit. The hold and use tests put a record from
 * cover_record on a spot with hold_spot, pair it with a view and compare the record and the
 * usercmd after the call. Where a random draw decides, a DrawOracle started from the bot's own
 * random state foretells it, so it must be built just before the call that draws. Order matters in
 * the hold tests too: taking the spot resets the count that hold_cover then runs up.
 */
#include "bots/cover_use.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bots/aim_motor.h"
#include "bots/engage_testing.h"
#include "bots/objective.h"
#include "bots/objective_actions.h"
#include "bots/objective_actions_testing.h"
#include "bots/settings.h"

namespace brov::bots {
namespace {

using testing::DrawOracle;
using testing::engage_view;
using testing::view_choosing;

// Where the bot stands in the hold and use tests. Being off the world's origin, it makes code that
// takes a position for an offset produce a wrong direction.
const math::Vec3 COVER_ORIGIN{500.0f, 500.0f, 0.0f};

// The preset sets the skill and the seed fixes the draws, so a run repeats exactly. Setting the
// low bit keeps the random state odd and therefore nonzero, even for seed 0; seeds 4 and 5 give
// the same bot.
BotRecord cover_record(std::uint8_t level, std::uint64_t seed = 1) {
    BotRecord r;
    r.skill = skill_preset(level);
    r.rng = seed | 1;
    return r;
}

// A bot holding a spot at `spot` with the variant (`kind`, `lean`).
void hold_spot(BotRecord& r, const math::Vec3& spot, std::uint8_t kind, std::int8_t lean) {
    // What is held is spread over three places: the spot in `held_cover`, the kind in `fight` and
    // the lean in `cover_state`. They have to be set together, or the bot holds a spot with a
    // variant left from before. Look point, alternative and hold count stay as they were.
    r.held_cover.spot = spot;
    r.held_cover.state = CoverSpotState::Found;
    r.fight.cover_kind = kind;
    r.cover_state.lean = lean;
}

// Level 1 is both the answer for preset 1 and the fallback, so the altered rows start from presets
// 0, 2 and 3, where a change that went unnoticed would return 0, 2 or 3 instead of 1.
TEST(ProfileSkillLevel, EachPresetGivesItsLevelAndAnyOtherProfileOne) {
    struct Case {
        std::string name;
        std::uint8_t preset;
        std::function<void(SkillProfile&)> change;
        std::uint64_t level;
    };
    // The altered rows change one field each, by the least that exact comparison must notice: one
    // tick, one float step from nextafter, or a NaN, which differs even from itself.
    const std::vector<Case> cases{
        {"preset 0", 0, [](SkillProfile&) {}, 0},
        {"preset 1", 1, [](SkillProfile&) {}, 1},
        {"preset 2", 2, [](SkillProfile&) {}, 2},
        {"preset 3", 3, [](SkillProfile&) {}, 3},
        {"preset 0, one more reaction tick", 0, [](SkillProfile& p) { p.reaction_base += 1; }, 1},
        {"preset 2, a NaN cone decay", 2,
         [](SkillProfile& p) { p.cone_decay = std::numeric_limits<float>::quiet_NaN(); }, 1},
        {"preset 3, the next float of the run limit", 3,
         [](SkillProfile& p) { p.run_yaw_limit = std::nextafter(p.run_yaw_limit, 100.0f); }, 1},
        {"preset 0, a NaN view cone", 0,
         [](SkillProfile& p) { p.view_cone = std::numeric_limits<float>::quiet_NaN(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = cover_record(c.preset);
        c.change(r.skill);
        EXPECT_EQ(profile_skill_level(r), c.level);
    }
}

TEST(MayTakeCover, NeedsCoverFightsAndAnObjectiveThatLeavesTheBotFree) {
    const math::Vec3 p{1000.0f, 0.0f, 0.0f};
    struct Case {
        std::string name;
        std::int32_t kind;
        std::function<void(BotRecord&, BotView&)> change;
        bool allowed;
    };
    // Rows with kind -1 have no objective and so isolate the bot's own conditions. Kinds 3, 10 and
    // 11 leave the bot free by themselves, while 8 and 2 do so only with a marked point less than
    // 32 units from the objective's point: 31 passes, 32 does not.
    const std::vector<Case> cases{
        {"no objective", -1, [](BotRecord&, BotView&) {}, true},
        {"cover disabled", -1, [](BotRecord& r, BotView&) { r.wants_cover = false; }, false},
        {"does not fight", -1, [](BotRecord& r, BotView&) { r.shoot = false; }, false},
        {"machine gun ready", -1, [](BotRecord&, BotView& v) { v.fight.gun_ready = true; }, false},
        {"objective action reported", -1, [](BotRecord&, BotView& v) { v.objective_act.action_running = true; },
         false},
        {"objective action running", -1, [](BotRecord& r, BotView&) { r.objective_books.action_ticks = 3; },
         false},
        {"kind 3", 3, [](BotRecord&, BotView&) {}, true},
        {"kind 10", 10, [](BotRecord&, BotView&) {}, true},
        {"kind 11", 11, [](BotRecord&, BotView&) {}, true},
        {"kind 8", 8, [](BotRecord&, BotView&) {}, false},
        {"kind 2", 2, [](BotRecord&, BotView&) {}, false},
        {"kind 8, held point 31 units off", 8,
         [&](BotRecord& r, BotView&) { r.marked_point = math::Vec3{p[0] + 31.0f, 0.0f, 0.0f}; }, true},
        {"kind 8, held point 32 units off", 8,
         [&](BotRecord& r, BotView&) { r.marked_point = math::Vec3{p[0], 32.0f, 0.0f}; }, false},
        {"kind 2, held point on the zone's point", 2, [&](BotRecord& r, BotView&) { r.marked_point = p; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = cover_record(1);
        BotView v = view_choosing(c.kind, p);
        // Confirms, before the row's change is applied, that the view really leads to the
        // objective kind under test; otherwise a row could pass because of some other kind.
        ASSERT_EQ(static_cast<std::int32_t>(objective_goal_tag(choose_objective_goal(r, v))), c.kind);
        c.change(r, v);
        EXPECT_EQ(may_take_cover(r, v), c.allowed);
    }
}

TEST(TakeCoverSpot, CopiesTheOfferWithAFreshHoldAndTheEnemyAsLookPoint) {
    BotRecord r = cover_record(1);
    // Count and limit start at values other than 0 and 60, so the checks below show that taking
    // the spot resets them.
    r.fight.cover_hold_count = 17;
    r.fight.cover_hold_limit = 80;
    const CoverChoice offer{
        {7, 8, 9}, CoverSpotState::Found, {10, 20, 30}, CoverLean::Shows, 1, CoverSpotState::Found, 5};
    const math::Vec3 enemy{900, 0, 40};
    take_cover_spot(r, offer, enemy);
    EXPECT_EQ(r.held_cover, offer);
    EXPECT_EQ(r.fight.cover_hold_count, 0u);
    EXPECT_EQ(r.fight.cover_hold_limit, 60u);
    EXPECT_EQ(r.cover_state.look_point, enemy);
    // The offer's lean side 1 becomes a crouching alternative, while the variant in use is the
    // standing one without a lean.
    EXPECT_EQ(r.cover_state.alternative, (CoverVariant{COVER_CROUCHING, 1}));
    EXPECT_EQ(r.cover_state.offered, (CoverVariant{COVER_STANDING, 0}));
    EXPECT_EQ(r.fight.cover_kind, COVER_STANDING);
}

// With equal kinds, a standing hold stays whatever the leans, and a crouching one stays if its
// lean matches the offered lean or that of a crouching alternative. With different kinds, the
// alternative must have the held kind and, when crouching, the held lean too. Held {1, -1} against
// offered {1, 1} therefore stays with alternative {1, -1} but not with {1, 1} or {0, -1}.
TEST(TakeCoverSpot, ANearOfferKeepsTheHeldVariantByItsKindsAndLeans) {
    struct Case {
        std::string name;
        CoverVariant held;
        CoverVariant offered;
        CoverVariant alternative;
        bool keeps;
    };
    const CoverVariant none{};
    const std::vector<Case> cases{
        {"equal, standing", {0, 0}, {0, 1}, none, true},
        {"equal, crouching, same lean", {1, -1}, {1, -1}, none, true},
        {"equal, crouching, alternative with the held lean", {1, -1}, {1, 1}, {1, -1}, true},
        {"equal, crouching, alternative with another lean", {1, -1}, {1, 1}, {1, 1}, false},
        {"equal, crouching, no alternative", {1, -1}, {1, 1}, none, false},
        {"equal, crouching, standing alternative", {1, -1}, {1, 1}, {0, -1}, false},
        {"different, no alternative", {0, 0}, {1, 1}, none, false},
        {"different, standing alternative for a standing hold", {0, 0}, {1, 1}, {0, 1}, true},
        {"different, crouching alternative with the held lean", {1, -1}, {0, 0}, {1, -1}, true},
        {"different, crouching alternative with another lean", {1, -1}, {0, 0}, {1, 1}, false},
        {"different, alternative of the offered kind", {1, -1}, {0, 0}, {0, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keeps_held_variant(c.held, CoverOffer{{}, c.alternative, c.offered}), c.keeps);
    }
}

TEST(TakeCoverSpot, TheHeldVariantStaysOnlyForANearSpotWithHoldBySkill) {
    struct Case {
        std::string name;
        math::Vec3 offered_spot;
        bool hold_by_skill;
        CoverVariant after;
    };
    // The held spot is at x = 100, so 111 is 11 units away and counts as near, while 112 is 12
    // away and does not.
    const std::vector<Case> cases{
        {"11 units away", {111, 0, 0}, true, {1, -1}},
        {"12 units away", {112, 0, 0}, true, {0, 0}},
        {"near, hold by skill off", {105, 0, 0}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = cover_record(1);
        r.cover_state.hold_by_skill = c.hold_by_skill;
        hold_spot(r, {100, 0, 0}, COVER_CROUCHING, -1);
        CoverChoice offer;
        offer.spot = c.offered_spot;
        offer.state = CoverSpotState::Found;
        // The lean option gives the alternative {crouching, -1}, equal to the held variant, so
        // keeps_held_variant agrees in each row and only the distance or the hold-by-skill flag
        // decides.
        offer.lean_kind = CoverLean::Shows;
        offer.lean_side = -1;
        take_cover_spot(r, offer, {900, 0, 0});
        // The spot itself moves to the offered one in either case; only the variant can stay
        // behind.
        EXPECT_EQ(r.held_cover.spot, c.offered_spot);
        EXPECT_EQ((CoverVariant{r.fight.cover_kind, r.cover_state.lean}), c.after);
    }
}

TEST(HoldCover, TheSpotIsKeptForTheDrawnTicksOfTheSkillAfterSightIsLost) {
    struct Case {
        std::uint8_t level;
        std::uint32_t base;
        std::uint32_t span;
    };
    // Base and span give holds of 70 to 89 ticks at level 0 and 35 to 64 at level 3. A draw of 47
    // means 70 + 47 % 20 = 77 ticks at level 0 and 35 + 47 % 30 = 52 at level 3.
    for (const Case& c : {Case{0, 70, 20}, Case{3, 35, 30}}) {
        for (std::uint64_t seed = 1; seed < 40; seed += 3) {
            SCOPED_TRACE(::testing::Message() << "level " << int(c.level) << " seed " << seed);
            BotRecord r = cover_record(c.level, seed);
            hold_spot(r, COVER_ORIGIN, COVER_STANDING, 0);
            // Taking the spot already held starts the hold afresh at count 0 with limit 60. The
            // skill's limit then has to come from hold_cover, since the expected lengths differ
            // from 60.
            take_cover_spot(r, r.held_cover, {2000, 500, 0});
            // Built after the spot is taken and before the first hold tick, so the oracle's first
            // number is the one hold_cover has to use.
            DrawOracle oracle{r.rng};
            const std::uint32_t limit = c.base + oracle.next() % c.span;
            const BotView v = engage_view(COVER_ORIGIN, std::nullopt);
            std::uint32_t held = 0;
            // The cap of 200 ticks lies above the longest hold of 89, so a spot that is never
            // given up ends in a failed comparison and not in an endless loop.
            for (int tick = 0; tick < 200 && r.fight.cover_kind != FIGHT_COVER_NONE; ++tick) {
                BotUsercmd cmd;
                std::array<float, 2> out{};
                hold_cover(r, v, cmd, out);
                // The tick that gives up the spot is not counted: with a limit of 52, the bot
                // still holds after 52 calls and leaves in the 53rd.
                if (r.fight.cover_kind != FIGHT_COVER_NONE) ++held;
            }
            EXPECT_EQ(held, limit);
            EXPECT_GE(held, c.base);
            EXPECT_LT(held, c.base + c.span);
            EXPECT_FALSE(r.fight.cover_peeking);
        }
    }
}

TEST(HoldCover, TheBotTurnsTowardWhereTheEnemyWas) {
    BotRecord r = cover_record(1);
    hold_spot(r, COVER_ORIGIN, COVER_STANDING, 0);
    // The enemy was due +y of the bot, a yaw of 90 degrees, at the bot's own height.
    take_cover_spot(r, r.held_cover, {COVER_ORIGIN[0], COVER_ORIGIN[1] + 1000.0f, 0});
    const BotView v = engage_view(COVER_ORIGIN, std::nullopt);
    BotUsercmd cmd;
    std::array<float, 2> out{};
    hold_cover(r, v, cmd, out);
    // One call turns by a single turn step and does not jump to the target yaw; the pitch stays at
    // 0.
    EXPECT_FLOAT_EQ(out[1], r.skill.turn_step);
    EXPECT_EQ(out[0], 0.0f);
}

TEST(UseCover, AnExposedBotThatMustHideTakesThePeekChanceOfItsSkill) {
    struct Case {
        std::uint8_t level;
        std::uint32_t chance;
    };
    // The chance is counted in eighths: 0 at level 0 never takes the peek, 4 at level 2 takes it
    // for half of the draws.
    for (const Case& c : {Case{0, 0}, Case{2, 4}}) {
        int taken_count = 0;
        for (std::uint64_t seed = 1; seed < 64; seed += 4) {
            SCOPED_TRACE(::testing::Message() << "level " << int(c.level) << " seed " << seed);
            BotRecord r = cover_record(c.level, seed);
            hold_spot(r, COVER_ORIGIN, COVER_CROUCHING, -1);
            r.cover_state.alternative = {COVER_STANDING, 0};
            // The bot starts exposed and the empty clip below forces it to hide; this change from
            // exposed to hiding is where the chance is drawn.
            r.fight.cover_peeking = true;
            BotView v = engage_view(COVER_ORIGIN, std::nullopt);
            v.self.clip_ammo = 0;
            DrawOracle oracle{r.rng};
            // The low three bits of the draw give 0 to 7. At chance 4, a draw of 11 gives 3 and
            // takes the peek; a draw of 12 gives 4 and hides.
            const bool taken = (oracle.next() & 7) < c.chance;
            BotUsercmd cmd;
            use_cover(r, v, 0.0f, cmd);
            EXPECT_FALSE(r.fight.cover_peeking);
            if (taken) {
                ++taken_count;
                EXPECT_EQ(r.fight.cover_kind, COVER_STANDING);
                // Taking the chance uses up the alternative: it becomes the held variant, here
                // standing, and no alternative remains. The bot then stands without crouch or
                // lean.
                EXPECT_EQ(r.cover_state.alternative.kind, COVER_NO_VARIANT);
                EXPECT_EQ(cmd.buttons2, 0);
                EXPECT_EQ(cmd.upmove, 0);
            } else {
                EXPECT_EQ(r.fight.cover_kind, COVER_CROUCHING);
                // Hiding keeps the crouching variant but drops its lean, so crouch is the only bit
                // set although the held lean is -1.
                EXPECT_EQ(cmd.buttons2, FIGHT_CROUCH);
                EXPECT_EQ(cmd.upmove, -127);
            }
        }
        if (c.chance == 0) {
            EXPECT_EQ(taken_count, 0);
        } else {
            // The seeds 1 to 61 in steps of 4 make 16 runs, and at chance 4 both outcomes have to
            // turn up among them.
            EXPECT_GT(taken_count, 0);
            EXPECT_LT(taken_count, 16);
        }
    }
}

TEST(UseCover, WalksToTheSpotAndSetsTheStanceThere) {
    struct Case {
        std::string name;
        math::Vec3 offset;
        std::uint8_t kind;
        std::int8_t lean;
        std::uint16_t clip;
        std::int32_t busy;
        std::int8_t forward;
        std::int8_t right;
        std::uint8_t buttons;
        std::uint8_t buttons2;
        std::int8_t upmove;
    };
    // The usercmd comes in with fire and aim-down held, every second-byte
    // bit set and a jump.
    const std::vector<Case> cases{
        {"24 ahead", {24, 0, 0}, 0, 0, 30, 0, 64, 0, 0x11, 0x0F, 0},
        {"24 to the left", {0, 24, 0}, 0, 0, 30, 0, 0, -64, 0x11, 0x0F, 0},
        {"60 ahead", {60, 0, 0}, 0, 0, 30, 0, 127, 0, 0x11, 0x0F, 0},
        {"65 ahead", {65, 0, 0}, 0, 0, 30, 0, 127, 0, 0x01, 0x0F, 0},
        {"standing spot, exposed", {0, 0, 0}, 0, 0, 30, 300, 0, 0, 0x11, 0x0F, 0},
        {"standing spot, empty clip", {0, 0, 0}, 0, 0, 0, 0, 0, 0, 0x11, 0x8F, -127},
        {"standing spot, busy 301", {12, 0, 0}, 0, 0, 30, 301, 0, 0, 0x11, 0x8F, -127},
        {"crouching spot, lean left", {0, 0, 0}, 1, -1, 30, 0, 0, 0, 0x11, 0x9F, -127},
        {"crouching spot, lean right", {0, 0, 0}, 1, 1, 30, 0, 0, 0, 0x11, 0xAF, -127},
        {"crouching spot, no lean", {0, 0, 0}, 1, 0, 30, 0, 0, 0, 0x11, 0x8F, -127},
        {"crouching spot, hiding", {0, 0, 0}, 1, 1, 0, 0, 0, 0, 0x11, 0x8F, -127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = cover_record(1);
        // The bot stays put and the spot is shifted around it, so the offset is the way it has to
        // walk.
        hold_spot(r,
                  {COVER_ORIGIN[0] + c.offset[0], COVER_ORIGIN[1] + c.offset[1], COVER_ORIGIN[2] + c.offset[2]},
                  c.kind, c.lean);
        BotView v = engage_view(COVER_ORIGIN, std::nullopt);
        v.self.clip_ammo = c.clip;
        v.self.busy = c.busy;
        BotUsercmd cmd;
        // The incoming values differ from what the rows expect, so a stale jump, forward move or
        // lean bit would show up in the result.
        cmd.buttons = 0x11;
        cmd.buttons2 = 0xFF;
        cmd.upmove = 127;
        cmd.forwardmove = 9;
        use_cover(r, v, 0.0f, cmd);
        EXPECT_EQ(cmd.forwardmove, c.forward);
        EXPECT_EQ(cmd.rightmove, c.right);
        EXPECT_EQ(cmd.buttons, c.buttons);
        EXPECT_EQ(cmd.buttons2, c.buttons2);
        EXPECT_EQ(cmd.upmove, c.upmove);
    }
}

TEST(UseCover, NothingWithoutAHeldSpot) {
    // No spot is given to this record, so use_cover has to return before it clears any button or
    // the jump.
    BotRecord r = cover_record(1);
    const BotView v = engage_view(COVER_ORIGIN, std::nullopt);
    BotUsercmd cmd;
    cmd.buttons2 = 0xFF;
    cmd.upmove = 127;
    use_cover(r, v, 0.0f, cmd);
    EXPECT_EQ(cmd.buttons2, 0xFF);
    EXPECT_EQ(cmd.upmove, 127);
}

// Arriving, walking off and arriving again makes two uses in a row with the same variant. The
// second switches to the alternative, so the lean goes from left (0x10) to right (0x20).
TEST(UseCover, ASpotUsedTwiceInARowIsUsedWithItsAlternativeTheSecondTime) {
    BotRecord r = cover_record(1);
    hold_spot(r, COVER_ORIGIN, COVER_CROUCHING, -1);
    r.cover_state.alternative = {COVER_CROUCHING, 1};
    const BotView at = engage_view(COVER_ORIGIN, std::nullopt);
    const BotView away = engage_view({COVER_ORIGIN[0] + 100.0f, COVER_ORIGIN[1], 0.0f}, std::nullopt);
    BotUsercmd first;
    use_cover(r, at, 0.0f, first);
    EXPECT_EQ(first.buttons2, FIGHT_CROUCH | 0x10);
    BotUsercmd walk;
    // This walking tick ends the first use by clearing the peek; without it the next call at the
    // spot would continue that use and not start a second.
    use_cover(r, away, 0.0f, walk);
    EXPECT_FALSE(r.fight.cover_peeking);
    BotUsercmd second;
    use_cover(r, at, 0.0f, second);
    EXPECT_EQ(second.buttons2, FIGHT_CROUCH | 0x20);
    EXPECT_EQ(r.cover_state.uses, 2u);
    // Switching variant sets the repeat count back to 0, while the count of uses goes on to 2.
    EXPECT_EQ(r.cover_state.repeats, 0u);
    EXPECT_EQ(r.cover_state.last, (CoverVariant{COVER_CROUCHING, 1}));
}

TEST(FightCover, AnAimedBotTakesTheOfferedSpotOnlyFrom300Units) {
    struct Case {
        float distance;
        bool taken;
    };
    // The two distances lie on either side of the 300-unit limit, and everything else in the setup
    // is the same.
    for (const Case& c : {Case{400.0f, true}, Case{299.0f, false}}) {
        SCOPED_TRACE(c.distance);
        BotRecord r = cover_record(1);
        // With strafing off, the sideways move checked below comes from the walk to the spot.
        r.fight.strafe_enabled = false;
        const math::Vec3 enemy{c.distance, 0.0f, 0.0f};
        BotView v = engage_view({0, 0, 0}, enemy);
        v.self.full_auto = false;
        v.self.aims_down_sight = false;
        v.cover.spot = {0, 30, 0};
        v.cover.state = CoverSpotState::Found;
        r.fight.engagement =
            Engagement{testing::ENGAGE_ENEMY, {0.0f, 1.0f}, new_aim_state(v.sight, nullptr, 4.0f), 0, 36.0f, 0, 0};
        // The bot starts with a cover kind set, so the 299-unit row shows that cover is actively
        // left and not merely never taken.
        r.fight.cover_kind = COVER_STANDING;
        FightPlan plan;
        const BotUsercmd cmd = engage_fight(plan, r, v);
        if (c.taken) {
            EXPECT_EQ(r.held_cover, v.cover);
            EXPECT_EQ(r.cover_state.look_point, enemy);
            EXPECT_EQ(r.fight.cover_kind, COVER_STANDING);
            // The offered spot lies at y = 30, to the left of a bot facing the enemy along +x,
            // hence a negative rightmove.
            EXPECT_LT(cmd.rightmove, 0);
        } else {
            EXPECT_EQ(r.fight.cover_kind, FIGHT_COVER_NONE);
        }
    }
}

}  // namespace
}  // namespace brov::bots
