/*
 * Checks the fight by running it on small hand-made views and comparing the usercmd and the bot's
 * record with values worked out here. Many tests build a record with `fight_record`, a view with
 * `engage_view` and an engagement with `engage_now`, then call `engage_fight` for one or more
 * ticks. Where the outcome is random, a DrawOracle starts from the record's random state and
 * repeats the expected draws in the same order, so a draw added, dropped or moved shows up as a
 * different state. Other draws are held back by setting their countdowns high or emptying the
 * clip.
 */
#include "bots/engage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "bots/aim_motor.h"
#include "bots/engage_testing.h"
#include "bots/settings.h"
#include "math/math.h"
#include "testing/log_capture.h"

namespace brov::bots {
namespace {

using testing::DrawOracle;
using testing::ENGAGE_ENEMY;
using testing::engage_view;

// The lowest bit is set, so the random state never starts at zero and an even seed gives the same
// run as the odd one after it: 4 and 5 both start at 5. A test that compares `rng` with its seed,
// such as the one using 11, must pass an odd one.
BotRecord fight_record(std::uint8_t level, std::uint64_t seed) {
    BotRecord r;
    r.skill = skill_preset(level);
    r.rng = seed | 1;
    return r;
}

// An engagement with the seen enemy past its reaction.
void engage_now(BotRecord& r, const BotView& v) {
    // With the reaction at 0 the next `engage_fight` aims at once. The aim state gets no random
    // state, so `r.rng` is unchanged and an oracle may be taken before or after this call. The
    // cone floor and start are read here, so a test changes `r.skill` first and overrides
    // engagement fields such as `cone` or `enemy` afterwards. The rest of the fight state, such as
    // the burst and the strafe countdown, is kept.
    r.fight.engagement = Engagement{ENGAGE_ENEMY,
                                    {0.0f, 1.0f},
                                    new_aim_state(v.sight, nullptr, r.skill.cone_floor),
                                    0,
                                    r.skill.cone_start,
                                    0,
                                    0};
}

// The pitch stays 0. The yaw counts even where a test looks at the moves alone, because the
// planned axes are turned from this yaw to that of the final view when the plan's movement is
// kept.
FightPlan plan_of(std::int8_t forward, std::int8_t right, float yaw) {
    FightPlan plan;
    plan.cmd.forwardmove = forward;
    plan.cmd.rightmove = right;
    plan.yaw = yaw;
    return plan;
}

// The angle in degrees a usercmd unit of angle mode 1 with delta 0 stands
// for.
float unit_degrees(std::int32_t unit) { return static_cast<float>(unit) / 182.04444f; }

// ---------------------------------------------------------------------------
// Engagement bookkeeping and reaction.

TEST(EngageBookkeeping, ANewRecordStartsUnengagedWithItsSwitches) {
    const BotRecord r;
    // Being engaged is told by the aim state having a value; the enemy number alone does not say
    // it.
    EXPECT_FALSE(r.fight.engagement.aim.has_value());
    EXPECT_FALSE(r.fight.lost_enemy.active);
    EXPECT_EQ(r.fight.first_contact, FirstContact::None);
    EXPECT_TRUE(r.fight.reacquire);
    EXPECT_TRUE(r.fight.human_aim);
    EXPECT_TRUE(r.fight.strafe_enabled);
    EXPECT_FALSE(r.fight.carrier_filter);
    EXPECT_EQ(r.fight.cover_kind, FIGHT_COVER_NONE);
    EXPECT_EQ(r.shoot, true);
}

// While the reaction runs, the plan must come out untouched although the enemy is seen, and the
// sight and kick histories must still shift, so that the first aimed tick has real past samples to
// work from. The bounds come from the profile: level 3 waits 2 or 3 ticks, level 0 waits 8 to 13.
TEST(EngageBookkeeping, ANewEnemyWaitsOutItsReactionWithOnlyTheHistoryShifting) {
    struct Case {
        std::uint8_t level;
        std::uint64_t seed;
        std::uint32_t lo;
        std::uint32_t hi;
    };
    const Case cases[] = {{3, 1, 2, 3},       {3, 0xabc, 2, 3}, {3, 0x77, 2, 3},      {0, 1, 8, 13},
                          {0, 0x5eed, 8, 13}, {0, 777, 8, 13},  {0, 0x1234567, 8, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << int(c.level) << " seed " << c.seed);
        BotRecord r = fight_record(c.level, c.seed);
        DrawOracle o{r.rng};
        // The reaction is the first draw of a new engagement, ahead of the three for the aim
        // state. Swapping them would change the length of the wait for the same seed.
        const std::uint32_t want = r.skill.reaction_base + o.next() % r.skill.reaction_span;
        ASSERT_GE(want, c.lo);
        ASSERT_LE(want, c.hi);
        for (int i = 0; i < 3; ++i) o.next();  // the fresh aim state
        const FightPlan plan = plan_of(50, -20, 0.0f);
        // Full equality, angles included, holds because the plan looks along pitch 0 and yaw 0,
        // which must come out as zero units in this view.
        BotUsercmd expected = plan.cmd;
        for (std::uint32_t t = 1; t <= want; ++t) {
            SCOPED_TRACE(t);
            // The enemy moves one unit along y and the kick grows by 0.25 each tick, so every
            // history slot holds a value that tells which tick it came from.
            BotView view = engage_view({0, 0, 0}, math::Vec3{500, static_cast<float>(t), 0});
            view.fight.kick = {0.25f * static_cast<float>(t), 0.0f};
            EXPECT_EQ(engage_fight(plan, r, view), expected);
            // After the four opening draws the state must stand still until the wait is over.
            EXPECT_EQ(r.rng, o.state);
            EXPECT_EQ(r.fight.engagement.cone, r.skill.cone_start);
            // The tick that meets the enemy already counts: a wait of 3 reads 2 after the first
            // call and 0 after the third.
            EXPECT_EQ(r.fight.engagement.reaction, want - t);
            const AimMotorState& aim = *r.fight.engagement.aim;
            EXPECT_EQ(aim.track.samples[0].position, view.sight.point);
            // A fresh aim state has its older samples filled with the first sighting, so on tick 1
            // the previous sample is y = 1 as well. From tick 2 on it is the sighting of the tick
            // before, y = t − 1.
            EXPECT_EQ(aim.track.samples[1].position[1], t == 1 ? 1.0f : static_cast<float>(t - 1));
            EXPECT_EQ(r.fight.kick_history[0], view.fight.kick);
        }
        // The call after the wait is the first that aims, and the first that narrows the cone.
        // With level 1's numbers that step would be 36 × 0.85 = 30.6, never going under the floor.
        const BotView view = engage_view({0, 0, 0}, math::Vec3{500, 0, 0});
        engage_fight(plan, r, view);
        EXPECT_EQ(r.fight.engagement.cone,
                  std::max(r.skill.cone_start * r.skill.cone_decay, r.skill.cone_floor));
    }
}

// Each row meets enemy 5 anew. A re-seen enemy takes its cone from the lost-enemy memory, somewhat
// widened: 20 becomes 25, 40 would pass the start and is held at 36, and 1 stays under the floor
// and is lifted to 4. A hit by the new enemy starts the cone at 27, three quarters of 36. With the
// flag off, another enemy in the memory, or a memory 20 ticks old, the plain reaction applies.
TEST(EngageBookkeeping, ReacquireAndRetaliationShortenTheReaction) {
    enum class Path { Plain, Reacquire, Damage };
    struct Case {
        const char* name;
        std::optional<LostEnemy> lost;
        std::optional<std::uint64_t> damage_from;
        bool reacquire;
        Path path;
        float cone;
    };
    const Case cases[] = {
        {"first sight", std::nullopt, std::nullopt, true, Path::Plain, 36.0f},
        {"re-seen, cone 20", LostEnemy{true, 5, 20.0f, 3}, std::nullopt, true, Path::Reacquire, 25.0f},
        {"re-seen, cone 40 held at the start", LostEnemy{true, 5, 40.0f, 3}, std::nullopt, true,
         Path::Reacquire, 36.0f},
        {"re-seen, cone 1 held at the floor", LostEnemy{true, 5, 1.0f, 3}, std::nullopt, true,
         Path::Reacquire, 4.0f},
        {"re-seen, flag off", LostEnemy{true, 5, 20.0f, 3}, std::nullopt, false, Path::Plain, 36.0f},
        {"the lost enemy was another", LostEnemy{true, 7, 20.0f, 3}, std::nullopt, true, Path::Plain, 36.0f},
        {"the lost memory ran out", LostEnemy{true, 5, 20.0f, 20}, std::nullopt, true, Path::Plain, 36.0f},
        {"hit by the new enemy", std::nullopt, 5, true, Path::Damage, 27.0f},
        {"hit by the new enemy, flag off", std::nullopt, 5, false, Path::Plain, 36.0f},
        {"hit by another", std::nullopt, 9, true, Path::Plain, 36.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both marks are tried because the paths treat them differently: a re-seen enemy leaves
        // `first_contact` as it was, while the plain and the damage path set it to Made.
        for (FirstContact mark : {FirstContact::None, FirstContact::Made}) {
            BotRecord r = fight_record(1, 0x5151);
            r.fight.reacquire = c.reacquire;
            r.fight.first_contact = mark;
            if (c.lost) r.fight.lost_enemy = *c.lost;
            BotView view = engage_view({0, 0, 0}, math::Vec3{400, 0, 0});
            if (c.damage_from) view.fight.damage = DamageEvent{*c.damage_from, 100, {1, 0, 0}};
            DrawOracle o{r.rng};
            // Level 1 draws 4 to 7 ticks, and the shortening is an integer division after the
            // draw: 1 or 2 ticks when re-seen, 2 or 3 when hit. The draw is made on all three
            // paths, so the random sequence does not depend on which one applies.
            std::uint32_t want = 4 + o.next() % 4;
            if (c.path == Path::Reacquire) want /= 3;
            if (c.path == Path::Damage) want /= 2;
            engage_fight(FightPlan{}, r, view);
            // One less than the wait, since this call has already run its first tick.
            EXPECT_EQ(r.fight.engagement.reaction, want - 1);
            EXPECT_EQ(r.fight.engagement.cone, c.cone);
            EXPECT_EQ(r.fight.first_contact, c.path == Path::Reacquire ? mark : FirstContact::Made);
        }
    }
}

TEST(EngageBookkeeping, ANewEnemyPutsTheRunningEngagementInMemory) {
    BotRecord r = fight_record(1, 3);
    BotView view = engage_view({0, 0, 0}, math::Vec3{400, 0, 0});
    engage_now(r, view);
    // `engage_now` engages the enemy that is in view, so the number is changed to 7 to make that
    // sighting a new enemy. Enemy 7 must then go into the memory with its cone of 12 as it stood,
    // not narrowed once more, and its burst must not carry over to enemy 5.
    r.fight.engagement.enemy = 7;
    r.fight.engagement.cone = 12.0f;
    r.fight.burst = 4;
    engage_fight(FightPlan{}, r, view);
    EXPECT_TRUE(r.fight.lost_enemy.active);
    EXPECT_EQ(r.fight.lost_enemy.enemy, 7u);
    EXPECT_EQ(r.fight.lost_enemy.cone, 12.0f);
    EXPECT_EQ(r.fight.engagement.enemy, ENGAGE_ENEMY);
    EXPECT_EQ(r.fight.burst, 0u);
}

TEST(EngageBookkeeping, AnUnseenEnemyIsRememberedForTheMemoryTicks) {
    // The same run with and without cover. In cover the unseen count is held at 0, so the
    // engagement outlives the memory ticks; without it the count rises by one a tick.
    for (const bool cover : {false, true}) {
        SCOPED_TRACE(cover);
        BotRecord r = fight_record(1, 3);
        const BotView seen = engage_view({0, 0, 0}, math::Vec3{400, 0, 0});
        engage_now(r, seen);
        r.fight.engagement.cone = 9.0f;
        r.fight.burst = 3;
        r.fight.crouch = 4;
        r.fight.prone = 5;
        if (cover) {
            r.fight.cover_kind = 1;
            r.fight.cover_hold_limit = 60;
        }
        const BotView unseen = engage_view({0, 0, 0}, std::nullopt);
        const std::uint32_t memory = r.skill.memory_ticks;
        // The limit is inclusive: with the count equal to `memory_ticks` the bot is still engaged,
        // and only the next call ends it.
        for (std::uint32_t t = 1; t <= memory; ++t) {
            engage_fight(FightPlan{}, r, unseen);
            ASSERT_TRUE(r.fight.engagement.aim.has_value());
            EXPECT_EQ(r.fight.engagement.unseen, cover ? 0 : t);
        }
        engage_fight(FightPlan{}, r, unseen);
        EXPECT_EQ(r.fight.engagement.aim.has_value(), cover);
        if (!cover) {
            EXPECT_TRUE(r.fight.lost_enemy.active);
            EXPECT_EQ(r.fight.lost_enemy.enemy, ENGAGE_ENEMY);
            // The cone is still 9 after all these ticks, because it narrows on aimed ticks and
            // none of these is one. The memory starts its own count at 0, which the re-seen rule
            // later compares.
            EXPECT_EQ(r.fight.lost_enemy.cone, 9.0f);
            EXPECT_EQ(r.fight.lost_enemy.ticks, 0u);
            EXPECT_EQ(r.fight.burst, 0u);
            EXPECT_EQ(r.fight.crouch, 0u);
            EXPECT_EQ(r.fight.prone, 0u);
        }
    }
}

TEST(EngageBookkeeping, WithTheFightsFlagOffThePlanPassesUnchanged) {
    BotRecord r = fight_record(3, 11);
    // The view offers a seen enemy, a fresh hit and a danger point, each of which would act on a
    // fighting bot. With `shoot` off none may change the plan, start an engagement or use a draw,
    // so the random state stays at 11 after five ticks.
    r.shoot = false;
    BotView view = engage_view({0, 0, 0}, math::Vec3{400, 0, 0});
    view.fight.damage = DamageEvent{5, 10, {0, 1, 0}};
    view.fight.danger_points = {{10, 0, 0}};
    FightPlan plan = plan_of(90, -30, 20.0f);
    plan.pitch = 5.0f;
    plan.cmd.buttons = 0x04;
    plan.cmd.upmove = 10;
    for (int t = 0; t < 5; ++t) {
        BotUsercmd want = plan.cmd;
        want.angles = usercmd_angles(5.0f, 20.0f, view);
        EXPECT_EQ(engage_fight(plan, r, view), want);
    }
    EXPECT_FALSE(r.fight.engagement.aim.has_value());
    EXPECT_EQ(r.rng, 11u);
}

// ---------------------------------------------------------------------------
// Aiming.

TEST(EngageAim, TheSimpleModelRedrawsItsErrorDirectionWhenItsCountdownRunsOut) {
    BotRecord r = fight_record(1, 0xdead);
    r.fight.human_aim = false;
    // A strafe countdown of 1000 outlasts the 40 ticks, so no strafe, prone or crouch draws mix
    // with the ones counted here.
    r.fight.strafe_countdown = 1000;
    BotView view = engage_view({0, 0, 0}, math::Vec3{600, 0, 0});
    view.self.clip_ammo = 0;  // no fire draws
    engage_now(r, view);
    DrawOracle o{r.rng};
    std::array<float, 2> direction{0.0f, 1.0f};
    std::uint32_t countdown = 0;
    int draws = 0;
    for (int t = 0; t < 40; ++t) {
        SCOPED_TRACE(t);
        // The engagement starts with its countdown at 0, so the first tick draws. The direction
        // comes first, a whole degree from 0 to 359, then the countdown of 4 to 8. At an angle of
        // 0 the direction is (0, 1), all of the error in yaw.
        if (countdown == 0) {
            const float angle = static_cast<float>(o.next() % 360) / 57.29578f;
            direction = {math::sinf(angle), math::cosf(angle)};
            countdown = o.next() % 5 + 4;
            EXPECT_GE(countdown, 4u);
            EXPECT_LE(countdown, 8u);
            ++draws;
        }
        // The tick that draws also counts, so a countdown of 4 gives four ticks with one
        // direction, the drawing tick among them.
        countdown -= 1;
        engage_fight(FightPlan{}, r, view);
        EXPECT_EQ(r.rng, o.state);
        EXPECT_EQ(r.fight.engagement.error_direction, direction);
        EXPECT_EQ(r.fight.engagement.reroll, countdown);
    }
    // Even with the longest countdown of 8, forty ticks draw at ticks 0, 8, 16, 24 and 32, which
    // makes five.
    EXPECT_GE(draws, 5);
}

TEST(EngageAim, TheSimpleErrorAngleGrowsWithOwnSpeed) {
    for (const float speed : {0.0f, 95.0f, 190.0f, 400.0f}) {
        SCOPED_TRACE(speed);
        BotRecord r = fight_record(1, 5);
        r.fight.human_aim = false;
        r.fight.strafe_countdown = 1000;
        // A step of 360 degrees lets the view reach the wanted angles in one tick, so the usercmd
        // shows the error itself and not a part of the turn towards it.
        r.skill.turn_step = 360.0f;
        BotView view = engage_view({0, 0, 0}, math::Vec3{500, 0, 0});
        view.self.delta_angles_deg = math::Vec3{};
        view.self.speed = speed;
        view.sight.velocity = {0, 0, 0};
        engage_now(r, view);
        const BotUsercmd cmd = engage_fight(FightPlan{}, r, view);
        // The factor grows with the square of the speed up to 190 units a second: 1 at rest, 1 +
        // 0.75 × 0.25 = 1.1875 at 95, 1.75 at 190 and still 1.75 at 400.
        const double k = (1.75 - 1.0) * std::pow(std::min(speed / 190.0, 1.0), 2) + 1.0;
        // The cone has narrowed once in this tick before it is used, 36 × 0.85 = 30.6. At rest and
        // 500 units away that gives atan(30.6 × 1.5 / 500), about 5.2 degrees.
        const double cone = 36.0 * 0.85;
        const double e = std::atan(k * cone * (1.0 + 500.0 / 1000.0) / 500.0) * 57.29578;
        const auto& d = r.fight.engagement.error_direction;
        // The enemy lies straight ahead, so the whole angle is error, shared out by the direction.
        // A unit is about 0.0055 degrees, so 0.01 leaves room for the cut to whole units.
        EXPECT_NEAR(unit_degrees(cmd.angles[0]), d[0] * e, 0.01);
        EXPECT_NEAR(unit_degrees(cmd.angles[1]), d[1] * e, 0.01);
    }
}

// The lean moves the eye sideways only: the third part of `lean_eye_offset` is not used, and the
// height is the origin plus the view height plus the extra height.
math::Vec3 eye_of(const BotView& v) {
    return {v.self.origin[0] + v.self.lean_eye_offset[0], v.self.origin[1] + v.self.lean_eye_offset[1],
            v.self.origin[2] + v.self.view_height + v.fight.extra_eye_height};
}

// Written out here so that the expected angles do not come from the function being tested. The
// result is compared exactly, so the order of the float operations matters. For a point 500 units
// straight above, the horizontal distance counts as 1, the angle is about −89.9 and the pitch is
// held at −80.
std::array<float, 2> angles_from(const math::Vec3& eye, const math::Vec3& p) {
    const float dx = p[0] - eye[0];
    const float dy = p[1] - eye[1];
    const float dz = p[2] - eye[2];
    const float h = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
    return {std::clamp(-(math::atan2f(dz, h) * 57.29578f), -80.0f, 80.0f), math::atan2f(dy, dx) * 57.29578f};
}

TEST(EngageAim, TheHumanLikeModelCombinesPredictionNoiseAndTheDelayedKick) {
    // The kick history has five slots, so a delay of 2 reads its own slot while 7 must be held at
    // the last one, index 4.
    for (const std::uint32_t delay : {2u, 7u}) {
        SCOPED_TRACE(delay);
        BotRecord r = fight_record(2, 0xface);
        r.skill.kick_delay = delay;
        BotView view = engage_view({10, 20, 0}, math::Vec3{300, 120, 20}, {1.0f, 15.0f, 0.0f});
        view.self.view_height = 60.0f;
        view.fight.extra_eye_height = 2.0f;
        view.sight.velocity = {0, 50, 0};
        view.fight.kick = {0.3f, -0.2f};
        view.self.speed = 120.0f;
        engage_now(r, view);
        // This replaces the state from `engage_now` with one that draws from `r.rng` and remembers
        // another position and velocity for the enemy. It must come before the copy below, so that
        // both sides start from the same random state.
        r.fight.engagement.aim =
            new_aim_state(Sighting{true, 5, {290, 110, 20}, {0, 40, 0}, 5}, &r.rng, 2.5f);
        // Each slot gets its own value, so reading the wrong one cannot pass unnoticed.
        for (std::size_t k = 0; k < 5; ++k)
            r.fight.kick_history[k] = {0.1f * static_cast<float>(k + 1), -0.05f * static_cast<float>(k + 1)};
        r.fight.aim_tick = 40;

        // The copy is carried through the tick by hand in the order the fight uses: shift the
        // histories, narrow the cone, predict, work out the error, draw the noise, subtract the
        // kick. The noise step changes both the aim state and the random state, so it is run once
        // on the copy and never on `r`.
        BotRecord e = r;
        AimMotorState& s = *e.fight.engagement.aim;
        // The shift runs from the oldest slot down, since going upward would copy sample 0 into
        // all of them.
        for (std::size_t k = 4; k > 0; --k) s.track.samples[k] = s.track.samples[k - 1];
        s.track.samples[0] = {view.sight.point, view.sight.velocity};
        for (std::size_t k = 4; k > 0; --k) e.fight.kick_history[k] = e.fight.kick_history[k - 1];
        e.fight.kick_history[0] = view.fight.kick;
        const float cone = std::max(e.fight.engagement.cone * 0.84f, 2.5f);
        const math::Vec3 eye = eye_of(view);
        const std::array<float, 2> aim = angles_from(eye, predict_target_point(s.track, eye, 0.045f));
        // The distance for the error is taken from the bot's origin to the sighted point, whereas
        // the aim goes from the eye to the predicted point. Here it is sqrt(290² + 100² + 20²),
        // about 307.
        const math::Vec3 d = math::sub(view.sight.point, view.self.origin);
        const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float sp = std::min(120.0f / 190.0f, 1.0f);
        const float kf = (1.5f - 1.0f) * (sp * sp) + 1.0f;
        const float err = math::atanf(kf * (1.0f + distance / 1300.0f) * cone / distance) * 57.29578f;
        const ViewAngles noise = aim_noise_step(s, e.rng);
        // The slot is read after the shift. With a delay of 2 it holds the former slot 1, (0.2,
        // −0.1), so the pitch loses 0.16 and the yaw gains 0.08. With 7 it is the former slot 3,
        // (0.4, −0.2).
        const auto& kick = e.fight.kick_history[std::min<std::uint32_t>(delay, 4)];
        const ViewAngles wanted{aim[0] + noise[0] * err - kick[0] * 0.8f,
                                aim[1] + noise[1] * err - kick[1] * 0.8f};

        engage_fight(FightPlan{}, r, view);
        const AimMotorState& got = *r.fight.engagement.aim;
        // The wanted angles are compared as stored by the aim motor, before the motor's turn, and
        // exactly: one operation done in another order would show.
        EXPECT_EQ(got.previous_wanted, wanted);
        EXPECT_EQ(got.previous_tick, 40u);
        EXPECT_EQ(got.track.samples[0].position, view.sight.point);
        EXPECT_EQ(got.track.samples[1].position, (math::Vec3{290, 110, 20}));
        EXPECT_EQ(r.fight.kick_history[0], view.fight.kick);
        EXPECT_EQ(r.fight.engagement.cone, cone);
    }
}

// One scale serves both axes. An error of (−18, 24) is 30 long, so a step of 10 covers a third of
// it, (−6, 8). From yaw 170 to −170 the error wraps to 20, within the step of 30, and the yaw ends
// at 190, unwrapped. A pitch of 350 is first taken as −10, only 5 away from −5.
TEST(EngageAim, TheTurnRuleSharesTheStepAlongTheError) {
    EXPECT_EQ(turn_toward({0.0f, 0.0f}, {0.0f, 30.0f}, 10.0f), (std::array<float, 2>{0.0f, 10.0f}));
    EXPECT_EQ(turn_toward({0.0f, 0.0f}, {-18.0f, 24.0f}, 10.0f), (std::array<float, 2>{-6.0f, 8.0f}));
    EXPECT_EQ(turn_toward({0.0f, 170.0f}, {0.0f, -170.0f}, 30.0f), (std::array<float, 2>{0.0f, 190.0f}));
    EXPECT_EQ(turn_toward({350.0f, 0.0f}, {-5.0f, 0.0f}, 30.0f), (std::array<float, 2>{-5.0f, 0.0f}));
}

TEST(EngageAim, PitchAtAnEnemyStraightAboveIsHeldBeforeAndAfterTheTurn) {
    // Without a kick, the hold at ±80 on the aim decides. The kick of 10 is subtracted after that
    // hold and takes the wanted pitch past −85, where the hold after the turn stops it.
    for (const float kick : {0.0f, 10.0f}) {
        SCOPED_TRACE(kick);
        BotRecord r = fight_record(1, 5);
        r.fight.human_aim = false;
        r.fight.strafe_countdown = 1000;
        r.skill.turn_step = 360.0f;
        // Both the floor and the cone must be 0 to leave no aim error: with the floor of 4 kept,
        // the cone would be lifted back to 4 on this tick.
        r.skill.cone_floor = 0.0f;
        BotView view = engage_view({0, 0, 0}, math::Vec3{0, 0, 500});
        view.self.delta_angles_deg = math::Vec3{};
        view.fight.kick = {kick, 0.0f};
        engage_now(r, view);
        r.fight.engagement.cone = 0.0f;
        const BotUsercmd cmd = engage_fight(FightPlan{}, r, view);
        EXPECT_EQ(cmd.angles[0], usercmd_angles(kick == 0.0f ? -80.0f : -85.0f, 0.0f, view)[0]);
    }
}

// ---------------------------------------------------------------------------
// The fire decision.

TEST(EngageFire, DecideFireTable) {
    // What the call must leave behind. It names the draws as well as the counters, since the
    // random state is compared at the end of every row.
    enum class Then { Nothing, Clears, BurstGoesOn, BurstEnds, BurstStarts, SemiCools };
    struct Case {
        const char* name;
        std::uint8_t level;
        bool automatic;
        std::int32_t interval;
        std::uint32_t burst;
        float offset;  // in cone angles
        float distance;
        Then then;
        bool fires;
        std::int16_t clip = 30;
        bool retreating = false;
        bool launcher = false;
        bool allowed = true;
        std::uint32_t cd = 0;
        std::int32_t busy = 0;
    };
    // A running burst goes on up to and including 4.5 cone angles, but a new one cannot start
    // there, as its chance has fallen to 0. Going off target ends a burst without a shot and still
    // draws a cooldown. An empty clip, a retreat or the anti-vehicle weapon in hand clears the
    // burst without drawing; not being allowed, cooling down or a busy weapon leaves it alone.
    const Case cases[] = {
        {"burst at exactly 4.5 cone angles", 1, true, 100, 3, 4.5f, 300, Then::BurstGoesOn, true},
        {"no burst at exactly 4.5 cone angles", 1, true, 100, 0, 4.5f, 300, Then::Nothing, false},
        {"the burst's last shot", 1, true, 100, 1, 1.0f, 300, Then::BurstEnds, true},
        {"the burst's last shot, level 0", 0, true, 100, 1, 1.0f, 300, Then::BurstEnds, true},
        {"a burst off target", 1, true, 100, 2, 4.6f, 300, Then::BurstEnds, false},
        {"a burst within 800", 1, true, 100, 0, 1.0f, 800, Then::BurstStarts, true},
        {"a burst beyond 800", 1, true, 100, 0, 0.5f, 801, Then::BurstStarts, true},
        {"500 ms at 2 cone angles", 1, false, 500, 0, 2.0f, 300, Then::Nothing, false},
        {"499 ms at 3 cone angles", 1, false, 499, 0, 3.0f, 300, Then::Nothing, false},
        {"a shot at 500 ms", 1, false, 500, 0, 1.0f, 300, Then::SemiCools, true},
        {"a shot at 500 ms, level 0", 0, false, 500, 0, 1.0f, 300, Then::SemiCools, true},
        {"a shot at 100 ms", 1, false, 100, 0, 1.0f, 300, Then::SemiCools, true},
        {"a shot at 0 ms", 1, false, 0, 0, 1.0f, 300, Then::SemiCools, true},
        {"an empty clip", 1, true, 100, 3, 1.0f, 300, Then::Clears, false, 0},
        {"retreating", 1, true, 100, 3, 1.0f, 300, Then::Clears, false, 30, true},
        {"the anti-vehicle weapon in hand", 1, false, 500, 3, 1.0f, 300, Then::Clears, false, 30, false,
         true},
        {"not allowed", 1, false, 500, 0, 1.0f, 300, Then::Nothing, false, 30, false, false, false},
        {"cooling down", 1, false, 500, 0, 1.0f, 300, Then::Nothing, false, 30, false, false, true, 2},
        {"weapon busy", 1, false, 500, 0, 1.0f, 300, Then::Nothing, false, 30, false, false, true, 0, 50},
    };
    // Multiplying and dividing by 2 is exact in floats, so the rows at exactly 4.5, 3 and 2 cone
    // angles land on the limit and not beside it.
    const float cone_angle = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = fight_record(c.level, 0xf12e);
        r.fight.burst = c.burst;
        r.fight.cd = c.cd;
        BotView view = engage_view({0, 0, 0}, math::Vec3{c.distance, 0, 0});
        view.self.full_auto = c.automatic;
        view.self.shot_interval = c.interval;
        view.self.clip_ammo = static_cast<std::uint16_t>(c.clip);
        view.self.busy = c.busy;
        view.fight.retreating = c.retreating;
        view.fight.anti_vehicle_available = c.launcher;
        view.fight.anti_vehicle_in_hand = c.launcher;
        DrawOracle o{r.rng};
        const SkillProfile& p = r.skill;
        const auto extra = [&] {
            // The draw is skipped when the span is 0, which also avoids a modulo by zero. The
            // oracle must skip it too, or its state would run one draw ahead.
            const std::uint32_t s = p.cooldown_extra_span != 0 ? o.next() % p.cooldown_extra_span : 0;
            return p.cooldown_extra_base + s;
        };
        BotUsercmd cmd;
        decide_fire(r, view, c.distance, c.offset * cone_angle, cone_angle, c.allowed, cmd);
        EXPECT_EQ((cmd.buttons & FIGHT_FIRE) != 0, c.fires);
        switch (c.then) {
            case Then::Nothing:
                EXPECT_EQ(r.fight.burst, c.burst);
                // In the cooling-down row `cd` stays at 2: `decide_fire` reads the cooldown and
                // sets it, but does not count it down.
                EXPECT_EQ(r.fight.cd, c.cd);
                break;
            case Then::Clears:
                EXPECT_EQ(r.fight.burst, 0u);
                break;
            case Then::BurstGoesOn:
                EXPECT_EQ(r.fight.burst, c.burst - 1);
                EXPECT_EQ(r.fight.cd, 0u);
                break;
            case Then::BurstEnds: {
                // This draw comes before the extra one. It gives 3 to 6 ticks; level 1 adds
                // nothing to that, while level 0 adds at least 4 and reaches 18 at most.
                const std::uint32_t low = o.next() & 3;
                const std::uint32_t cd = 3 + low + extra();
                EXPECT_EQ(r.fight.burst, 0u);
                EXPECT_EQ(r.fight.cd, cd);
                EXPECT_GE(cd, c.level == 0 ? 7u : 3u);
                EXPECT_LE(cd, c.level == 0 ? 18u : 6u);
                break;
            }
            case Then::BurstStarts: {
                // The limit of 800 units belongs to the long bursts: 2 to 7 shots there, 1 to 3
                // beyond. Within one cone angle the start takes no chance draw, so the length is
                // the first draw.
                const std::uint32_t burst = c.distance <= 800 ? o.next() % 6 + 2 : o.next() % 3 + 1;
                EXPECT_EQ(r.fight.burst, burst);
                EXPECT_GE(burst, c.distance <= 800 ? 2u : 1u);
                EXPECT_LE(burst, c.distance <= 800 ? 7u : 3u);
                break;
            }
            case Then::SemiCools: {
                // The base matches one tick for 50 ms of shot interval, 2 at 100 and 10 at 500,
                // and an interval of 0 counts as 4 ticks. With the spread of 0 to 2, the weapon at
                // 100 ms cools for 2 to 4 ticks before any extra.
                const std::uint32_t n = c.interval <= 0 ? 4 : c.interval == 100 ? 2 : 10;
                const std::uint32_t spread = o.next() % 3;
                EXPECT_EQ(r.fight.cd, n + spread + extra());
                break;
            }
        }
        EXPECT_EQ(r.rng, o.state);
    }
}

TEST(EngageFire, BetweenOneAndGConeAnglesTheShotIsAChance) {
    struct Case {
        bool automatic;
        std::int32_t interval;
        float g;
    };
    for (const Case& c : {Case{true, 100, 4.5f}, Case{false, 499, 3.0f}, Case{false, 500, 2.0f}}) {
        SCOPED_TRACE(c.g);
        int fired = 0;
        for (std::uint64_t seed = 1; seed <= 60; ++seed) {
            BotRecord r = fight_record(1, seed * 0x9e37);
            BotView view = engage_view({0, 0, 0}, math::Vec3{300, 0, 0});
            view.self.full_auto = c.automatic;
            view.self.shot_interval = c.interval;
            const float offset = 1.5f;
            const float cone_angle = 1.0f;
            DrawOracle o{r.rng};
            const float chance = (c.g - offset / cone_angle) / (c.g - 1.0f);
            const bool want = static_cast<float>(o.next() % 1000) < chance * 1000.0f;
            BotUsercmd cmd;
            decide_fire(r, view, 300.0f, offset, cone_angle, true, cmd);
            EXPECT_EQ((cmd.buttons & FIGHT_FIRE) != 0, want);
            fired += want ? 1 : 0;
        }
        // Both outcomes must occur among the 60 seeds, or the comparison above would not have
        // tried one of the two branches.
        EXPECT_GT(fired, 0);
        EXPECT_LT(fired, 60);
    }
}

TEST(EngageFire, AimingDownTheSightsAndWhenThatAllowsFire) {
    struct Case {
        const char* name;
        bool scoped;
        bool automatic;
        float distance;
        float fraction;
        bool aims_down;
        bool fires;
    };
    // Asking for the sights and waiting for them are separate rules. An automatic weapon aims down
    // beyond 400 but fires meanwhile up to 700, past which it waits. The semi-automatic one at 450
    // and the scoped one past 200 wait as soon as they aim down, and 0.99 is not enough for the
    // semi-automatic one. Where the bot does not aim down, the fraction plays no part.
    const Case cases[] = {
        {"scoped beyond 200", true, false, 201, 1.0f, true, true},
        {"scoped at 199", true, false, 199, 0.0f, false, true},
        {"scoped beyond 200, sights half up", true, false, 201, 0.5f, true, false},
        {"automatic beyond 400, below 700", false, true, 401, 0.0f, true, true},
        {"automatic at 399", false, true, 399, 0.0f, false, true},
        {"automatic beyond 700, sights coming up", false, true, 701, 0.0f, true, false},
        {"automatic beyond 700, sights up", false, true, 701, 1.0f, true, true},
        {"semi-automatic at 450, sights at 0.99", false, false, 450, 0.99f, true, false},
        {"semi-automatic at 450, sights up", false, false, 450, 1.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = fight_record(1, 99);
        BotView view = engage_view({0, 0, 0}, math::Vec3{c.distance, 0, 0});
        view.self.scoped = c.scoped;
        view.self.full_auto = c.automatic;
        view.self.ads_frac = c.fraction;
        engage_now(r, view);
        const BotUsercmd cmd = engage_fight(FightPlan{}, r, view);
        EXPECT_EQ((cmd.buttons & FIGHT_AIM_DOWN) != 0, c.aims_down);
        EXPECT_EQ((cmd.buttons & FIGHT_FIRE) != 0, c.fires);
    }
}

TEST(EngageFire, TheDeployedMachineGunKeepsToItsArc) {
    struct Case {
        const char* name;
        math::Vec3 enemy;
        bool deployed;
        float view_yaw;
        float fraction;
        bool fires;
        bool aims_down;
        std::uint32_t cooldown;
    };
    // Outside its arc, whether through the enemy's height or the view's yaw, the gun is given up
    // with a cooldown of 40 and no button is pressed. Inside, it fires from a sight fraction of
    // 0.99 on. Not deployed yet, it holds the aim button and does not fire.
    const Case cases[] = {
        {"enemy 63 degrees below", {100, 0, -200}, true, 0.0f, 1.0f, false, false, 40},
        {"view 60 degrees off the centre", {300, 0, 0}, true, 60.0f, 1.0f, false, false, 40},
        {"within the arc, sights at 0.98", {300, 0, 0}, true, 0.0f, 0.98f, false, true, 0},
        {"within the arc, sights at 0.99", {300, 0, 0}, true, 0.0f, 0.99f, true, true, 0},
        {"not deployed yet", {300, 0, 0}, false, 0.0f, 1.0f, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = fight_record(1, 21);
        r.fight.gun_patience = 5;
        BotView view = engage_view({0, 0, 0}, c.enemy, {0.0f, c.view_yaw, 0.0f});
        view.self.full_auto = false;
        view.self.ads_frac = c.fraction;
        view.fight.gun_ready = true;
        view.fight.gun_deployed = c.deployed;
        engage_now(r, view);
        // The plan asks for full movement on both axes, and the checks below want it dropped: the
        // bot stands still at the gun even in the ticks that give it up.
        const BotUsercmd cmd = engage_fight(plan_of(127, 127, 0.0f), r, view);
        EXPECT_EQ((cmd.buttons & FIGHT_FIRE) != 0, c.fires);
        EXPECT_EQ((cmd.buttons & FIGHT_AIM_DOWN) != 0, c.aims_down);
        EXPECT_EQ(r.fight.gun_cooldown, c.cooldown);
        EXPECT_EQ(r.fight.gun_hold, 60u);
        EXPECT_EQ(cmd.forwardmove, 0);
        EXPECT_EQ(cmd.rightmove, 0);
        if (c.cooldown == 0) {
            // From 5, a deployed gun resets the patience to 0 and one still deploying counts on to
            // 6.
            EXPECT_EQ(r.fight.gun_patience, c.deployed ? 0u : 6u);
        }
    }
}

TEST(EngageFire, AnUndeployedGunRunsOutOfPatienceAfterTenTicks) {
    BotRecord r = fight_record(1, 21);
    BotView view = engage_view({0, 0, 0}, math::Vec3{300, 0, 0});
    view.self.full_auto = false;
    view.fight.gun_ready = true;
    engage_now(r, view);
    // Ten calls keep waiting with the aim button held. The eleventh gives up, clears the patience
    // and sets the cooldown to 40, and the twelfth shows the cooldown running down.
    for (std::uint32_t t = 1; t <= 10; ++t) {
        const BotUsercmd cmd = engage_fight(FightPlan{}, r, view);
        EXPECT_NE(cmd.buttons & FIGHT_AIM_DOWN, 0);
        EXPECT_EQ(r.fight.gun_patience, t);
        EXPECT_EQ(r.fight.gun_cooldown, 0u);
    }
    engage_fight(FightPlan{}, r, view);
    EXPECT_EQ(r.fight.gun_patience, 0u);
    EXPECT_EQ(r.fight.gun_cooldown, 40u);
    engage_fight(FightPlan{}, r, view);
    EXPECT_EQ(r.fight.gun_cooldown, 39u);
}

// A vehicle 1000 units ahead crossing at 200 units a second.
BotView vehicle_view(float projectile_speed, float view_yaw) {
    // No enemy is seen, so the vehicle is the only target. The deltas are zero degrees, so that
    // `unit_degrees` gives the view's yaw directly.
    BotView view = engage_view({0, 0, 0}, std::nullopt, {0.0f, view_yaw, 0.0f});
    view.self.delta_angles_deg = math::Vec3{};
    view.fight.anti_vehicle_available = true;
    view.fight.anti_vehicle_in_hand = true;
    view.fight.vehicle = VehicleTarget{{1000, 0, 0}, {0, 200, 0}, projectile_speed, 0, true, false};
    return view;
}

double three_round_lead_yaw() {
    double y = 0.0;
    // Each round takes the flight time to the last predicted point: 1 second gives y = 200, then
    // the distance of 1019.8 gives about 203.96, and the third round about 204.1. Stopping after
    // fewer rounds would miss by more than the tolerance of the first check. The yaw is about 11.5
    // degrees, and it holds for a projectile speed of 1000.
    for (int i = 0; i < 3; ++i) y = 200.0 * std::hypot(1000.0, y) / 1000.0;
    return std::atan2(y, 1000.0) * 57.29578;
}

TEST(EngageVehicle, TheLeadFollowsThreeRoundsOfFlightTime) {
    BotRecord r = fight_record(1, 8);
    r.skill.turn_step = 360.0f;
    const double lead = three_round_lead_yaw();
    EXPECT_NEAR(std::tan(lead / 57.29578) * 1000.0, 204.1, 0.1);  // about 200 units ahead
    BotUsercmd cmd = engage_fight(FightPlan{}, r, vehicle_view(1000.0f, 0.0f));
    EXPECT_NEAR(unit_degrees(cmd.angles[1]), lead, 0.01);
    EXPECT_TRUE(r.fight.vehicle_attack);
    // A projectile speed of 0 means no lead: the bot aims at the vehicle itself, and the flight
    // time is not divided by zero.
    cmd = engage_fight(FightPlan{}, r, vehicle_view(0.0f, 0.0f));
    EXPECT_NEAR(unit_degrees(cmd.angles[1]), 0.0, 0.01);
}

TEST(EngageVehicle, InsideTheWindowItFiresOnAlternateTicks) {
    const auto lead = static_cast<float>(three_round_lead_yaw());
    struct Case {
        float view_yaw;
        int shots;
    };
    // A view 1.9 degrees off the lead still fires and one 2.5 off does not, so the window ends
    // between them. The view is the same on all six ticks, so the pause between shots comes from
    // the record alone: ticks 0, 2 and 4 fire.
    for (const Case& c : {Case{lead, 3}, Case{lead + 1.9f, 3}, Case{lead + 2.5f, 0}}) {
        SCOPED_TRACE(c.view_yaw);
        BotRecord r = fight_record(1, 8);
        int fired = 0;
        for (int t = 0; t < 6; ++t) {
            const BotUsercmd cmd = engage_fight(FightPlan{}, r, vehicle_view(1000.0f, c.view_yaw));
            const bool fire = (cmd.buttons & FIGHT_FIRE) != 0;
            if (c.shots > 0) {
                EXPECT_EQ(fire, t % 2 == 0);
            }
            fired += fire ? 1 : 0;
        }
        EXPECT_EQ(fired, c.shots);
        EXPECT_EQ(r.fight.vehicle_shots, static_cast<std::uint32_t>(c.shots));
    }
}

TEST(EngageVehicle, WithoutTheLauncherInHandItAsksForIt) {
    BotRecord r = fight_record(1, 8);
    // The view already points along the lead, so the missing weapon is the one reason not to fire.
    BotView view = vehicle_view(1000.0f, static_cast<float>(three_round_lead_yaw()));
    view.fight.anti_vehicle_in_hand = false;
    view.launcher_weapon = 9;
    const BotUsercmd cmd = engage_fight(FightPlan{}, r, view);
    EXPECT_EQ(cmd.buttons & FIGHT_FIRE, 0);
    EXPECT_EQ(r.fight.pending_weapon_switch, std::optional<std::uint8_t>{9});
    EXPECT_FALSE(r.fight.retaliation_shot);
}

TEST(EngageVehicle, ACloserEnemyOutsideTheVehicleIsFoughtInstead) {
    for (const bool aboard : {false, true}) {
        SCOPED_TRACE(aboard);
        BotRecord r = fight_record(1, 8);
        BotView view = vehicle_view(1000.0f, 0.0f);
        view.sight.seen = true;
        view.sight.slot = ENGAGE_ENEMY;
        view.sight.entity = ENGAGE_ENEMY;
        view.sight.point = {500, 0, 0};
        // The occupants are a bit mask by player slot. The seen enemy, at 500, is nearer than the
        // vehicle at 1000 and would be fought instead, unless its own bit is set; then the vehicle
        // stays the target.
        if (aboard) view.fight.vehicle->occupants = 1ull << ENGAGE_ENEMY;
        engage_fight(FightPlan{}, r, view);
        EXPECT_EQ(r.fight.vehicle_attack, aboard);
    }
}

// ---------------------------------------------------------------------------
// Fight movement and the ticks without aim.

TEST(EngageMovement, StrafeProneAndCrouchPeriodsFollowTheirDraws) {
    // Counted over all 160 runs, so that the test cannot pass without having started a prone and a
    // crouch period.
    int prone_started = 0;
    int crouch_started = 0;
    for (const float distance : {1000.0f, 900.0f}) {
        for (const bool scoped : {false, true}) {
            for (std::uint64_t seed = 1; seed <= 40; ++seed) {
                SCOPED_TRACE(::testing::Message() << distance << " " << scoped << " " << seed);
                BotRecord r = fight_record(3, seed * 0x2545);
                r.fight.human_aim = false;
                BotView view = engage_view({0, 0, 0}, math::Vec3{distance, 0, 0});
                view.self.clip_ammo = 0;
                view.self.scoped = scoped;
                engage_now(r, view);
                // Together with the simple aim model and the empty clip, this leaves the strafe,
                // prone and crouch draws as the only ones of the tick.
                r.fight.engagement.reroll = 100;
                DrawOracle o{r.rng};
                // The strafe countdown starts at 0, so the first tick draws a new period, in this
                // order: direction, length, whether to move, and then prone or crouch.
                const std::int8_t direction = (o.next() & 1) != 0 ? -127 : 127;
                const std::uint32_t countdown = (o.next() & 15) + 8;
                // One draw decides two things. Below 0.75 the bot moves while aiming, and below
                // 0.1875 it also goes prone if it is farther than 900, so it goes prone only in a
                // period in which it would move.
                const float q = static_cast<float>(o.next() % 1000) / 1000.0f;
                const bool moving = q < 0.75f;
                std::uint32_t prone = 0;
                std::uint32_t crouch = 0;
                // At exactly 900 no prone starts. Whenever prone is passed over, the crouch draw
                // is made instead, with a chance of one in two for a scoped weapon and one in four
                // for others; after a prone it is not made at all.
                if (distance > 900.0f && moving && q < 0.75f * 0.25f) {
                    prone = o.next() % 40 + 40;
                } else if ((o.next() & (scoped ? 1u : 3u)) == 0) {
                    crouch = o.next() % 30 + 20;
                }
                const BotUsercmd cmd = engage_fight(FightPlan{}, r, view);
                EXPECT_EQ(r.rng, o.state);
                EXPECT_EQ(r.fight.strafe_direction, direction);
                EXPECT_EQ(r.fight.strafe_countdown, countdown);
                EXPECT_GE(countdown, 8u);
                EXPECT_LE(countdown, 23u);
                EXPECT_EQ(r.fight.moving_while_aiming, moving);
                // A period started this tick has run its first tick.
                EXPECT_EQ(r.fight.prone, prone == 0 ? 0 : prone - 1);
                EXPECT_EQ(r.fight.crouch, crouch == 0 ? 0 : crouch - 1);
                EXPECT_EQ((cmd.buttons2 & FIGHT_PRONE) != 0, prone != 0);
                EXPECT_EQ((cmd.buttons2 & FIGHT_CROUCH) != 0, crouch != 0);
                if (prone != 0 || crouch != 0) {
                    EXPECT_EQ(cmd.upmove, -127);
                }
                if (crouch != 0) {
                    EXPECT_GE(crouch, 20u);
                    EXPECT_LE(crouch, 49u);
                }
                if (scoped) {
                    EXPECT_NE(cmd.forwardmove, 127);
                }
                prone_started += prone != 0 ? 1 : 0;
                crouch_started += crouch != 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(prone_started, 0);
    EXPECT_GT(crouch_started, 0);
}

TEST(EngageMovement, AProneRunIsCancelledBelow675) {
    for (const float distance : {674.0f, 676.0f}) {
        SCOPED_TRACE(distance);
        BotRecord r = fight_record(1, 4);
        // A countdown still running keeps a new period from being drawn, so the prone run set
        // below is the one under test. Farther than 675 it goes on, the count falls from 10 to 9
        // and the bot lies still. Nearer, it is dropped at once and the button is not pressed.
        r.fight.strafe_countdown = 5;
        r.fight.prone = 10;
        BotView view = engage_view({0, 0, 0}, math::Vec3{distance, 0, 0});
        view.self.clip_ammo = 0;
        engage_now(r, view);
        const BotUsercmd cmd = engage_fight(FightPlan{}, r, view);
        const bool lying = distance > 675.0f;
        EXPECT_EQ(r.fight.prone, lying ? 9u : 0u);
        EXPECT_EQ((cmd.buttons2 & FIGHT_PRONE) != 0, lying);
        if (lying) {
            EXPECT_EQ(cmd.upmove, -127);
            EXPECT_EQ(cmd.forwardmove, 0);
            EXPECT_EQ(cmd.rightmove, 0);
        }
    }
}

TEST(EngageMovement, ForwardmoveByWeaponAndDistance) {
    struct Case {
        const char* name;
        bool scoped;
        bool automatic;
        std::int32_t interval;
        float distance;
        std::int8_t forward;
    };
    // Being scoped goes before the distance rule: at 5000 units the other rows' rules would send
    // the bot forward, yet it stays. Backing off close up depends on the shot interval, from 500
    // ms on.
    const Case cases[] = {
        {"scoped far away", true, false, 1000, 5000, 0},
        {"automatic beyond 350", false, true, 100, 351, 127},
        {"automatic within 350", false, true, 100, 349, 0},
        {"semi-automatic beyond 700", false, false, 100, 701, 127},
        {"a slow weapon close up backs off", false, false, 500, 299, -127},
        {"a fast weapon close up stands", false, false, 499, 299, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = fight_record(1, 4);
        r.fight.strafe_countdown = 5;
        r.fight.moving_while_aiming = true;
        BotView view = engage_view({0, 0, 0}, math::Vec3{c.distance, 0, 0});
        view.self.clip_ammo = 0;
        view.self.scoped = c.scoped;
        view.self.full_auto = c.automatic;
        view.self.shot_interval = c.interval;
        view.self.aims_down_sight = false;
        engage_now(r, view);
        const BotUsercmd cmd = engage_fight(FightPlan{}, r, view);
        EXPECT_EQ(cmd.forwardmove, c.forward);
        // The sideways move follows the strafe in every row, also where the forward move is 0.
        EXPECT_EQ(cmd.rightmove, r.fight.strafe_direction);
    }
}

TEST(EngageMovement, TheRetreatMoveKeepsItsLargerAxisAt127) {
    const math::Vec3 points[] = {{-500, 300, 0}, {100, 0, 0}, {30, -90, 0}, {-2, -1, 0}};
    for (const math::Vec3& point : points) {
        SCOPED_TRACE(point[0]);
        BotRecord r = fight_record(1, 4);
        // A crouch is running and the plan asks for crouch and prone as well; the retreat must
        // drop all of them, since the bot has to run upright.
        r.fight.crouch = 5;
        BotView view = engage_view({0, 0, 0}, math::Vec3{500, 0, 0});
        view.fight.retreating = true;
        view.retreat_result = FoundPoint{true, point};
        engage_now(r, view);
        FightPlan plan;
        plan.cmd.buttons2 = FIGHT_CROUCH | FIGHT_PRONE;
        const BotUsercmd cmd = engage_fight(plan, r, view);
        // The moves give a direction and not a distance: a point two units away still asks for
        // full speed.
        EXPECT_EQ(std::max(std::abs(cmd.forwardmove), std::abs(cmd.rightmove)), 127);
        EXPECT_EQ(cmd.buttons & (FIGHT_AIM_DOWN | FIGHT_FIRE), 0);
        EXPECT_EQ(cmd.buttons2 & (FIGHT_CROUCH | FIGHT_PRONE), 0);
        EXPECT_EQ(cmd.upmove, 0);
    }
    // At yaw 0, x lies ahead and y to the left, so a point along y gives a negative rightmove. On
    // a diagonal both axes reach 127. A point straight above has no horizontal direction and gives
    // no move.
    EXPECT_EQ(move_axes_toward({0, 0, 0}, {100, 0, 0}, 0.0f), (std::array<std::int8_t, 2>{127, 0}));
    EXPECT_EQ(move_axes_toward({0, 0, 0}, {0, 100, 0}, 0.0f), (std::array<std::int8_t, 2>{0, -127}));
    EXPECT_EQ(move_axes_toward({0, 0, 0}, {100, 100, 0}, 0.0f), (std::array<std::int8_t, 2>{127, -127}));
    EXPECT_EQ(move_axes_toward({5, 5, 0}, {5, 5, 40}, 0.0f), (std::array<std::int8_t, 2>{0, 0}));
}

TEST(EngageMovement, ThePlannedMovementPriorityKeepsThePlan) {
    struct Case {
        const char* name;
        std::vector<math::Vec3> danger;
        std::vector<ObjectiveListEntry> entries;
        bool keeps;
    };
    // Just inside the 520 units that count for an entry; the other entries are copies with one
    // thing changed, so each row tests one condition. The value may be up to and including 20, but
    // in mode 1 already 10.5 is too much.
    const ObjectiveListEntry near{1, 1, 5.0f, 1, {519, 0, 0}, 0};
    ObjectiveListEntry far = near;
    far.point = {521, 0, 0};
    ObjectiveListEntry low_mode = near;
    low_mode.mode = 1;
    low_mode.value = 10.5f;
    ObjectiveListEntry at_twenty = near;
    at_twenty.value = 20.0f;
    ObjectiveListEntry past_twenty = near;
    past_twenty.value = 20.5f;
    ObjectiveListEntry inactive = near;
    inactive.active = 0;
    const Case cases[] = {
        {"a danger point at 359", {{0, 359, 0}}, {}, true},
        {"a danger point at 361", {{0, 361, 0}}, {}, false},
        {"a danger point 360 above", {{0, 0, 360}}, {}, false},
        {"an entry within 520", {}, {near}, true},
        {"an entry beyond 520", {}, {far}, false},
        {"an entry of mode 1 at 10.5", {}, {low_mode}, false},
        {"an entry at 20", {}, {at_twenty}, true},
        {"an entry at 20.5", {}, {past_twenty}, false},
        {"an inactive entry", {}, {inactive}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = fight_record(1, 4);
        r.fight.human_aim = false;
        r.fight.strafe_countdown = 5;
        // Without aim error the final view is at yaw 0 exactly. Any error would turn the view and
        // with it the expected axes.
        r.skill.cone_floor = 0.0f;
        BotView view = engage_view({0, 0, 0}, math::Vec3{500, 0, 0});
        view.fight.danger_points = c.danger;
        view.fight.objective_entries = c.entries;
        engage_now(r, view);
        r.fight.engagement.cone = 0.0f;
        // The plan walks along yaw 90 while the view faces the enemy at yaw 0, so a kept plan
        // comes out as a full move to the left, (0, −127). At 500 units the bot would otherwise go
        // forward and aim down the sights, which tells the two outcomes apart.
        FightPlan plan = plan_of(127, 0, 90.0f);
        plan.cmd.upmove = -50;
        plan.cmd.buttons2 = 0x04;
        const BotUsercmd cmd = engage_fight(plan, r, view);
        if (c.keeps) {
            EXPECT_EQ(cmd.forwardmove, 0);
            EXPECT_EQ(cmd.rightmove, -127);
            EXPECT_EQ(cmd.upmove, -50);
            EXPECT_EQ(cmd.buttons2, 0x04);
            EXPECT_EQ(cmd.buttons & FIGHT_AIM_DOWN, 0);
        } else {
            EXPECT_EQ(cmd.forwardmove, 127);
            EXPECT_NE(cmd.buttons & FIGHT_AIM_DOWN, 0);
        }
    }
}

TEST(EngageMovement, TheDamageTurnFacesAnUnseenAttacker) {
    struct Case {
        const char* name;
        std::int32_t age;
        math::Vec3 direction;
        bool reacquire;
        std::uint8_t look_lock;
        bool turns;
        float pitch_wanted;
    };
    // The direction is the way the shot travelled, so the bot turns to face against it: (0, 1, 0)
    // asks for yaw −90. A shot travelling steeply upward came from below and asks for a pitch
    // downward, held at 45. A vertical direction has no yaw to turn to, so nothing happens.
    const Case cases[] = {
        {"a hit 1499 ms ago", 1499, {0, 1, 0}, true, 0, true, 0.0f},
        {"a hit from below held at 45", 10, {0, 1, 5}, true, 0, true, 45.0f},
        {"a hit 1500 ms ago", 1500, {0, 1, 0}, true, 0, false, 0.0f},
        {"re-acquire off", 10, {0, 1, 0}, false, 0, false, 0.0f},
        {"look-lock on", 10, {0, 1, 0}, true, 1, false, 0.0f},
        {"no horizontal part", 10, {0, 0, 1}, true, 0, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord r = fight_record(1, 4);
        r.fight.reacquire = c.reacquire;
        BotView view = engage_view({0, 0, 0}, std::nullopt);
        view.self.delta_angles_deg = math::Vec3{};
        view.fight.damage = DamageEvent{9, c.age, c.direction};
        view.route.look_lock = c.look_lock;
        FightPlan plan = plan_of(127, 0, 0.0f);
        const BotUsercmd cmd = engage_fight(plan, r, view);
        EXPECT_EQ(cmd.buttons & FIGHT_FIRE, 0);
        if (c.turns) {
            // 15 degrees is level 1's turn step. For the level hit the yaw goes to −15; for the
            // one from below the error is about 100.6 degrees long, and the step becomes about
            // (6.7, −13.4).
            const std::array<float, 2> turned = turn_toward({0.0f, 0.0f}, {c.pitch_wanted, -90.0f}, 15.0f);
            EXPECT_EQ(cmd.angles, usercmd_angles(turned[0], turned[1], view));
            // The axes are rotated by the turn made, so the bot keeps walking along yaw 0 while it
            // looks round. With the view at −15, forward stays 127 and rightmove becomes about
            // −34.
            const auto axes = rotate_move_axes(127, 0, 0.0f, turned[1]);
            EXPECT_EQ(cmd.forwardmove, axes[0]);
            EXPECT_EQ(cmd.rightmove, axes[1]);
        } else {
            EXPECT_EQ(cmd.angles, usercmd_angles(0.0f, 0.0f, view));
            EXPECT_EQ(cmd.forwardmove, 127);
        }
    }
}

TEST(EngageMovement, RotateMoveAxes) {
    struct Case {
        std::int8_t f;
        std::int8_t r;
        float planned;
        float view;
        std::array<std::int8_t, 2> want;
    };
    // The larger axis keeps its planned size and is not shortened by the turn: 100 forward seen 45
    // degrees off would be about 71 on each axis and is scaled back up to 100.
    const Case cases[] = {
        {127, 0, 90.0f, 0.0f, {0, -127}}, {0, 0, 90.0f, 0.0f, {0, 0}},
        {127, 0, 0.0f, 0.0f, {127, 0}},   {100, 0, 45.0f, 0.0f, {100, -100}},
        {0, 127, 0.0f, 90.0f, {-127, 0}}, {-127, 0, 180.0f, 0.0f, {127, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.f) << " " << int(c.r) << " " << c.planned << " " << c.view);
        EXPECT_EQ(rotate_move_axes(c.f, c.r, c.planned, c.view), c.want);
    }
}

TEST(EngageMovement, NearestPointWithin) {
    // Three points are 200 away horizontally, and the first in the list wins although the last is
    // nearer in height. The point straight above has a horizontal distance of 0 but is 400 too
    // high, and the first is 400 away.
    const std::vector<math::Vec3> points = {
        {400, 0, 0}, {0, 200, 10}, {200, 0, -10}, {0, 0, 400}, {-200, 0, 0}};
    EXPECT_EQ(nearest_point_within(points, {0, 0, 0}), (math::Vec3{0, 200, 10}));
    EXPECT_EQ(nearest_point_within({}, {0, 0, 0}), std::nullopt);
    EXPECT_EQ(nearest_point_within(points, {1000, 1000, 0}), std::nullopt);
}

// ---------------------------------------------------------------------------
// The usercmd angles.

TEST(EngageAngles, TheAngleOutputTable) {
    struct Case {
        const char* name;
        std::optional<math::Vec3> degrees;
        std::array<std::int32_t, 3> units;
        float pitch;
        float yaw;
        std::array<std::int32_t, 3> want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    // The degree row fits adding a half and then cutting toward zero: 1820.4 gives 1820, 3640.9
    // gives 3641, and −910.2 becomes −909.7 and then −909. In units, 90 degrees are 16384, less
    // 100 is 16284 and less −7 is 16391. The delta is subtracted with wrap-around, so negating the
    // smallest integer gives it back.
    const Case cases[] = {
        {"degrees, all zero", math::Vec3{}, {}, 0.0f, 0.0f, {0, 0, 0}},
        {"degrees, relative", math::Vec3{10, -20, 5}, {}, 20.0f, 0.0f, {1820, 3641, -909}},
        {"units, 90 degrees", std::nullopt, {100, -7, 0}, 90.0f, 90.0f, {16284, 16391, 0}},
        {"units, roll wraps", std::nullopt, {0, 0, min}, 0.0f, 0.0f, {0, 0, min}},
        {"units, roll negated", std::nullopt, {0, 0, 12}, 0.0f, 0.0f, {0, 0, -12}},
        {"units, NaN", std::nullopt, {0, 0, 0}, nan, 1.0f, {0, 182, 0}},
        {"units, saturated", std::nullopt, {0, 1, 0}, 1e9f, 0.0f, {2147483647, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotView view;
        // Whether this has a value chooses the mode. When it is empty, the 16-bit units set below
        // are subtracted instead.
        view.self.delta_angles_deg = c.degrees;
        view.self.delta_angles = c.units;
        EXPECT_EQ(usercmd_angles(c.pitch, c.yaw, view), c.want);
    }
    EXPECT_EQ(saturate_angle_units(2147483520.0f), 2147483520);
    // 2147483520 is the largest float below 2³¹. The next one is 2³¹ itself, which does not fit
    // the integer and must be saturated before it is converted.
    EXPECT_EQ(saturate_angle_units(std::nextafter(2147483520.0f, 3e9f)), 2147483647);
    EXPECT_EQ(saturate_angle_units(nan), 0);
    EXPECT_EQ(saturate_angle_units(-1.9f), -1);
    EXPECT_EQ(saturate_angle_units(-3e9f), min);
}

// ---------------------------------------------------------------------------
// The trace line.

TEST(EngageTrace, OneAimedTickWritesOneLineAtTraceLevel) {
    for (const bool trace : {true, false}) {
        SCOPED_TRACE(trace);
        // The capture has to exist before the tick runs, and each pass makes a new one, so the
        // info pass cannot see the line of the trace pass.
        const brov::testing::LogCapture capture(
            "engage_trace.log", trace ? "brov_server::bots::engage=trace" : "brov_server::bots::engage=info");
        BotRecord r = fight_record(3, 4);
        r.fight.human_aim = false;
        r.fight.strafe_countdown = 5;
        // With no turn and no narrowing, the line's numbers follow from the setup: the view stays
        // on the enemy, 100 units away at yaw 90, `err` stays at the starting cone of 24, and
        // `off` is the kick's half degree.
        r.skill.turn_step = 0.0f;
        r.skill.cone_decay = 1.0f;
        BotView view = engage_view({1, 2, 3}, math::Vec3{1, 102, 3}, {0.0f, 90.0f, 0.0f});
        view.fight.kick = {0.5f, 0.0f};
        engage_now(r, view);
        engage_fight(FightPlan{}, r, view);
        const std::string text = capture.text();
        if (trace) {
            EXPECT_NE(text.find("BOT org=[1, 2, 3] e=5 dist=100 off=0.500 cone=5.711 err=24.0 cd=0 busy=0 "
                                "ads_frac=0 fil=false clip=30 view=[0, 90, 0] aim=[0, 90]\n"),
                      std::string::npos)
                << text;
            // The first and the last match being the same place means there is exactly one line
            // for the tick.
            EXPECT_EQ(text.find("BOT"), text.rfind("BOT"));
        } else {
            EXPECT_EQ(text.find("BOT"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace brov::bots
