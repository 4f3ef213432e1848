/*
 * Drives the bots' fight step tick by tick and checks the command it returns and the state it
 * leaves. Most cases pair a bot record, which carries state from tick to tick, with a hand-built
 * view that stands for what the game reports. Nothing simulates the game between ticks, so a
 * weapon switch, a primed grenade or a move happens just where a test edits the view. Counters are
 * therefore exact: a test runs up to the tick before a limit, checks that nothing has happened,
 * then runs one more. Expected random values come from an oracle seeded with the bot's own state,
 * so they must be read at the same point of the draw sequence as the code reads them.
 */
#include "bots/fight.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "bots/engage_testing.h"
#include "bots/grenade.h"
#include "testing/log_capture.h"

namespace brov::bots {
namespace {

using testing::DrawOracle;
using testing::ENGAGE_ENEMY;
using testing::engage_view;

// Weapon numbers double as bit positions in the owned-weapons mask, so they must differ and stay
// below 64. Neither may be 0, which the weaponless cases use for empty hands.
constexpr std::uint8_t RIFLE = 3;
constexpr std::uint8_t FRAG = 9;

// A bot in play on the ground at `origin` with a rifle in hand and a frag
// grenade it may cook.
BotView playing_view(const math::Vec3& origin, const std::optional<math::Vec3>& enemy = std::nullopt) {
    // The fields below are set on top of the engagement tests' view; without an enemy argument the
    // bot has nobody in sight.
    BotView view = engage_view(origin, enemy);
    view.self.alive_playing = true;
    view.self.on_ground = true;
    view.self.select_weapon = RIFLE;
    // Bits 3 and 9, so the mask is 8 + 512 = 520. The objective's act inputs get the same mask,
    // which keeps the two views of the inventory in agreement.
    view.self.owned_weapons = (std::uint64_t{1} << RIFLE) | (std::uint64_t{1} << FRAG);
    view.objective_act.held_mask = view.self.owned_weapons;
    // The rifle is wanted as well as held. A test that needs a bot without a weapon has to clear
    // this preference along with the weapon in hand.
    view.fight_step.preferences[1] = WeaponPreference{true, RIFLE};
    view.has_grenade = true;
    view.self.has_frag = true;
    view.self.frag_weapon = FRAG;
    view.self.frag_cook_hold = true;
    return view;
}

// With shooting off, a fire button in a returned command comes from the grenade throw, and an
// enemy in sight stays unshot for as long as a test needs.
BotRecord peaceful_bot() {
    BotRecord bot;
    bot.shoot = false;
    return bot;
}

// Starts from a half-finished throw and a live enemy memory to show that death wipes both on its
// first tick. The use button first goes down at dead tick 30, stays down for two ticks and comes
// back every 20 ticks.
TEST(FightStepDead, ADeadBotPressesOnlyUseOnItsRespawnTicks) {
    BotRecord bot = peaceful_bot();
    bot.fight_step.grenade_phase = GrenadePhase::Holding;
    bot.fight_step.turn_away = 90.0f;
    bot.fight_step.throw_target = math::Vec3{1, 2, 3};
    bot.fight_step.throw_filter = ThrowFilter{1, 4};
    bot.hunt_mode = MemoryKind::Seen;
    BotView view = playing_view({0, 0, 0});
    view.self.dead = true;
    view.self.alive_playing = false;
    for (std::uint32_t tick = 1; tick <= 75; ++tick) {
        SCOPED_TRACE(tick);
        const BotUsercmd cmd = bot_grenade_and_fight(bot, view);
        const bool press = tick == 30 || tick == 31 || tick == 50 || tick == 51 || tick == 70 || tick == 71;
        // Comparing with a whole default command, not just the buttons, also proves that a dead
        // bot sends no movement and no attack.
        BotUsercmd expected;
        expected.weapon = RIFLE;
        expected.buttons = press ? 0x40 : 0;
        EXPECT_EQ(cmd, expected);
        // Checked on the first dead tick because the reset must not wait for the respawn press.
        if (tick == 1) {
            EXPECT_EQ(bot.fight_step.deaths, 1u);
            EXPECT_EQ(bot.fight_step.grenade_phase, GrenadePhase::None);
            EXPECT_FALSE(bot.fight_step.turn_away);
            EXPECT_FALSE(bot.fight_step.throw_target);
            EXPECT_EQ(bot.fight_step.throw_filter, ThrowFilter{});
            EXPECT_EQ(bot.hunt_mode, MemoryKind::None);
        }
    }
    // Death is counted on the change from alive to dead, not per dead tick, while the think
    // counter goes on through all 75 ticks.
    EXPECT_EQ(bot.fight_step.deaths, 1u);
    EXPECT_EQ(bot.think_counter, 75u);
}

// The first call only stores the point and the distance. Later calls either improve the best
// distance by at least 16, which restarts the count, or add one idle tick.
TEST(FightStepTrackers, SixteenUnitsNearerIsProgressAndTheSixtiethIdleTickGivesUp) {
    const math::Vec3 target{100, 0, 0};
    struct Case {
        float drop;
        bool reset;
    };
    // From 100, a drop of 16 gives 84, which becomes the new best with the count at 0. A drop of
    // 15.9 gives 84.1: the best stays 100 and the count goes to 1, so small gains add up against
    // the old best.
    for (const Case c : {Case{16.0f, true}, Case{15.9f, false}}) {
        SCOPED_TRACE(c.drop);
        ProgressTracker t;
        EXPECT_FALSE(feed_tracker(t, target, 100.0f));
        EXPECT_FALSE(feed_tracker(t, target, 100.0f - c.drop));
        EXPECT_EQ(t.count, c.reset ? 0u : 1u);
        EXPECT_EQ(t.best, c.reset ? 100.0f - c.drop : 100.0f);
    }
    ProgressTracker t;
    EXPECT_FALSE(feed_tracker(t, target, 100.0f));
    // The call above started the tracker, so these are idle ticks 1 to 59 and the next call is the
    // 60th.
    for (int tick = 1; tick < 60; ++tick) EXPECT_FALSE(feed_tracker(t, target, 100.0f)) << tick;
    EXPECT_TRUE(feed_tracker(t, target, 100.0f));
    EXPECT_FALSE(t.set);
    // Another point starts over.
    EXPECT_FALSE(feed_tracker(t, target, 50.0f));
    // The same distance with the point one unit higher: had the tracker taken it for the same
    // target, the count would be 1.
    EXPECT_FALSE(feed_tracker(t, {100, 0, 1}, 50.0f));
    EXPECT_EQ(t.count, 0u);
}

// The bot never moves, so its distance to the second point stays 300. Tick 0 starts the goal
// tracker and the 60 idle ticks after it give the goal up, hence 61 rounds.
TEST(FightStepTrackers, AGoalGivenUpIsAvoidedFor1200TicksAndDroppedInOrder) {
    BotRecord bot = peaceful_bot();
    BotView view = playing_view({0, 0, 0});
    view.fight_step.second_point = math::Vec3{300, 0, 0};
    bot.avoided_spots = {AvoidedSpot{{1, 0, 0}, 3}, AvoidedSpot{{2, 0, 0}, 1}, AvoidedSpot{{3, 0, 0}, 5}};
    for (int tick = 0; tick < 61; ++tick) {
        // The step clears the request each tick, so it has to be raised again for the tracker to
        // be fed.
        bot.fight_step.goal_request = true;
        (void)bot_grenade_and_fight(bot, view);
        if (tick == 0) {
            // Words 3, 1 and 5 become 2, 0 and 4: the middle place is dropped and the other two
            // keep their order. Both have run out long before the goal is given up.
            ASSERT_EQ(bot.avoided_spots.size(), 2u);
            EXPECT_EQ(bot.avoided_spots[0].point, (math::Vec3{1, 0, 0}));
            EXPECT_EQ(bot.avoided_spots[1].point, (math::Vec3{3, 0, 0}));
        }
    }
    ASSERT_EQ(bot.avoided_spots.size(), 1u);
    EXPECT_EQ(bot.avoided_spots[0].point, (math::Vec3{300, 0, 0}));
    // Appended before the tick's count: 1199 left after it.
    EXPECT_EQ(bot.avoided_spots[0].word, 1199u);
    // 1199 less 1198 leaves one tick, at which the place is still avoided; the next count removes
    // it.
    for (int tick = 0; tick < 1198; ++tick) count_avoided_spots(bot);
    EXPECT_EQ(bot.avoided_spots.size(), 1u);
    count_avoided_spots(bot);
    EXPECT_TRUE(bot.avoided_spots.empty());
}

TEST(FightStepTrackers, AnObjectiveGivenUpIsHeldOffFor300Ticks) {
    BotRecord bot = peaceful_bot();
    FightStepBooks& s = bot.fight_step;
    // Give up by hand: the hold-off blocks the objective tracker while two
    // or more ticks are left, then ends.
    bot.held_point = math::Vec3{50, 0, 0};
    // 299 ticks take this from 300 to 1, and the point is still held at 1. The tick after that
    // brings it to 0 and releases the point.
    s.hold_off_ticks = 300;
    const BotView view = playing_view({0, 0, 0});
    for (int tick = 0; tick < 299; ++tick) {
        // Asked for again each tick, so an unset tracker shows the hold-off refusing the request
        // and not a lack of requests.
        s.objective_request = math::Vec3{50, 0, 0};
        (void)bot_grenade_and_fight(bot, view);
        ASSERT_TRUE(bot.held_point) << tick;
        EXPECT_FALSE(s.objective_tracker.set);
    }
    EXPECT_EQ(s.hold_off_ticks, 1u);
    (void)bot_grenade_and_fight(bot, view);
    EXPECT_FALSE(bot.held_point);
}

TEST(FightStepMemory, ASeenEnemyIsRememberedAheadAndForgottenWhenReached) {
    BotRecord bot = peaceful_bot();
    BotView view = playing_view({0, 0, 0}, math::Vec3{400, 0, 0});
    view.sight.velocity = {100, -60, 50};
    (void)bot_grenade_and_fight(bot, view);
    EXPECT_EQ(bot.hunt_mode, MemoryKind::Seen);
    // The remembered point leads the enemy by half its horizontal velocity: 400 + 100 / 2 = 450
    // and 0 - 60 / 2 = -30. The vertical speed of 50 is left out, so z stays 0.
    EXPECT_EQ(bot.hunt_target_point, (math::Vec3{450, -30, 0}));
    // The sighting tick itself does not use up any of the memory's time.
    EXPECT_EQ(bot.hunt_delay, bot.skill.sighting_memory_steps);
    EXPECT_EQ(bot.fight_step.last_enemy_speed, std::sqrt(100.0f * 100.0f + 60.0f * 60.0f));

    struct Case {
        const char* name;
        math::Vec3 origin;
        std::vector<math::Vec3> danger;
        std::uint32_t ticks;
        bool forgotten;
        std::uint32_t reach;
    };
    // The remembered point is (450, -30, 0). From (400, -30, 95) it is 50 across and 95 up, so it
    // counts as reached; from (386, -30, 0) it is exactly 64 across, which does not. Only arrival
    // raises the reach count: a danger point 330 units from the remembered point, or time running
    // out, forgets it without that.
    const Case cases[] = {
        {"far", {0, 0, 0}, {}, 100, false, 0},
        {"within 64 across and 96 up", {400, -30, 95}, {}, 100, true, 1},
        {"64 across", {386, -30, 0}, {}, 100, false, 0},
        {"a danger point near it", {0, 0, 0}, {{450, 300, 0}}, 100, true, 0},
        {"its last tick", {0, 0, 0}, {}, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord b = peaceful_bot();
        b.hunt_mode = MemoryKind::Seen;
        b.hunt_target_point = {450, -30, 0};
        b.hunt_delay = c.ticks;
        BotView v = playing_view(c.origin);
        v.fight.danger_points = c.danger;
        (void)bot_grenade_and_fight(b, v);
        EXPECT_EQ(b.hunt_mode, c.forgotten ? MemoryKind::None : MemoryKind::Seen);
        EXPECT_EQ(b.fight_step.memory_reach, c.reach);
    }
}

// The noise is about 583 units away and the remembered point 300. A bot on the move keeps the
// nearer memory, which just ages by a tick; a bot standing still takes the new noise with a full
// delay.
TEST(FightStepMemory, AHeardMemoryOnTheMoveSurvivesAFartherNoise) {
    for (const bool moving : {true, false}) {
        SCOPED_TRACE(moving);
        BotRecord bot = peaceful_bot();
        bot.hunt_mode = MemoryKind::Heard;
        bot.hunt_target_point = {300, 0, 0};
        bot.hunt_delay = bot.skill.noise_memory_steps - 9;
        BotView view = playing_view({0, 0, 0});
        view.self.flag_b10 = moving;
        view.noise_heard = true;
        view.noise_point = {300, 500, 0};
        (void)bot_grenade_and_fight(bot, view);
        EXPECT_EQ(bot.hunt_mode, MemoryKind::Heard);
        EXPECT_EQ(bot.hunt_target_point, (moving ? math::Vec3{300, 0, 0} : math::Vec3{300, 500, 0}));
        EXPECT_EQ(bot.hunt_delay, moving ? bot.skill.noise_memory_steps - 10 : bot.skill.noise_memory_steps);
    }
    // A noise beside a place given up is not taken.
    BotRecord bot = peaceful_bot();
    // The noise below is 40 units from this place, not on it, so the refusal works by nearness and
    // not by equal points.
    bot.avoided_spots = {AvoidedSpot{{300, 500, 0}, 10}};
    BotView view = playing_view({0, 0, 0});
    view.noise_heard = true;
    view.noise_point = {340, 500, 0};
    (void)bot_grenade_and_fight(bot, view);
    EXPECT_EQ(bot.hunt_mode, MemoryKind::None);
}

// A bot in the holding phase of a throw started by hand, with `r` the draw
// its switch will take.
struct Throwing {
    BotRecord bot = peaceful_bot();
    BotView view = playing_view({0, 0, 0});

    // The frag is already in hand, so the first tick completes the switch and draws the hold time.
    // The cooldown of 200 gives a value whose countdown shows whether the act step ran.
    explicit Throwing(bool cookable) {
        view.self.frag_cook_hold = cookable;
        view.self.select_weapon = FRAG;
        bot.fight_step.grenade_phase = GrenadePhase::Switching;
        bot.fight_step.return_weapon = RIFLE;
        bot.throw_phase = 200;
    }
    // Must be called before the tick whose draw it predicts, since that tick moves the bot's
    // random state on. The bot's own state is not advanced here.
    std::uint32_t next_draw() const {
        DrawOracle oracle{bot.rng};
        return oracle.next();
    }
    BotUsercmd tick() { return bot_grenade_and_fight(bot, view); }
};

TEST(FightStepGrenade, ACookableGrenadeIsHeldAndCookedFromItsFifthHeldTick) {
    for (const bool cookable : {true, false}) {
        SCOPED_TRACE(cookable);
        Throwing t(cookable);
        // Reports the grenade as primed, so the release is not put off by the wait for priming.
        t.view.self.holding_offhand = true;
        const std::uint32_t r = t.next_draw();
        // For a draw of 13, a cookable grenade is held 24 + 3 = 27 ticks and another kind 6 + 5 =
        // 11. The ranges are 24 to 33 and 6 to 13.
        const std::uint32_t hold = cookable ? 24 + r % 10 : 6 + r % 8;
        EXPECT_EQ(t.tick().weapon, FRAG);
        ASSERT_EQ(t.bot.fight_step.grenade_phase, GrenadePhase::Holding);
        EXPECT_EQ(t.bot.fight_step.hold_ticks, hold);
        // The switching tick set the hold time, so fire stays pressed for one tick less than it
        // and the tick after this loop lets go. Aim-down, which cooks the grenade, joins in from
        // the fifth tick.
        for (std::uint32_t held = 1; held < hold; ++held) {
            SCOPED_TRACE(held);
            const BotUsercmd cmd = t.tick();
            EXPECT_EQ(cmd.buttons & FIGHT_FIRE, FIGHT_FIRE);
            EXPECT_EQ((cmd.buttons & FIGHT_AIM_DOWN) != 0, cookable && held >= 5);
        }
        // The capture has to exist before the release tick, because that tick writes the throw
        // line; the bot's name is set here for the same line.
        brov::testing::LogCapture capture("fight_grenade.log", "info,brov_server::bots::grenade=debug");
        t.bot.name = "Bot1";
        const BotUsercmd release = t.tick();
        EXPECT_EQ(release.buttons & FIGHT_FIRE, 0);
        EXPECT_EQ(t.bot.fight_step.grenade_phase, GrenadePhase::SwitchingBack);
        EXPECT_EQ(t.bot.fight_step.throw_count, 1u);
        EXPECT_EQ(t.bot.quick_chat_choice, 2);
        EXPECT_NE(capture.text().find("Bot1 throws from [0, 0, 0], enemy None at -1, view [0, 0, 0]"),
                  std::string::npos)
            << capture.text();
        // The rifle is asked for while the view still shows the frag in hand. The throw ends only
        // once the view reports the rifle.
        EXPECT_EQ(t.tick().weapon, RIFLE);
        t.view.self.select_weapon = RIFLE;
        (void)t.tick();
        EXPECT_EQ(t.bot.fight_step.grenade_phase, GrenadePhase::None);
    }
}

TEST(FightStepGrenade, ANearEnemyTurnsTheBotAwayAndWithoutALobTheAimWaits) {
    for (const bool cookable : {true, false}) {
        SCOPED_TRACE(cookable);
        Throwing t(cookable);
        t.view.self.holding_offhand = true;
        t.view.sight = Sighting{true, ENGAGE_ENEMY, {200, 0, 0}, {}, ENGAGE_ENEMY};
        // Kind 1 with this entity lets the sighted enemy, and no other, move the throw target.
        t.bot.fight_step.throw_filter = ThrowFilter{1, ENGAGE_ENEMY};
        (void)t.tick();
        while (t.bot.fight_step.hold_ticks > 1) (void)t.tick();
        // Turning away is left to the last hold tick, so the bot still faces its target while the
        // hold time runs down.
        EXPECT_FALSE(t.bot.fight_step.turn_away);
        // The last hold tick: turned away, and no lob solution.
        EXPECT_NE(t.tick().buttons & FIGHT_FIRE, 0);
        ASSERT_TRUE(t.bot.fight_step.turn_away);
        // The enemy lies along +x at yaw 0, so directly away from it is 180.
        EXPECT_FLOAT_EQ(*t.bot.fight_step.turn_away, 180.0f);
        EXPECT_EQ(t.bot.fight_step.aim_wait, 1u);
        // Fire stays pressed through 16 waiting ticks in the hope of a lob solution, and the 17th
        // lets go without one. Letting go then counts as a throw only for the cookable grenade.
        for (int wait = 2; wait <= 16; ++wait) EXPECT_NE(t.tick().buttons & FIGHT_FIRE, 0) << wait;
        EXPECT_EQ(t.bot.fight_step.aim_wait, 16u);
        EXPECT_EQ(t.tick().buttons & FIGHT_FIRE, 0);
        EXPECT_EQ(t.bot.fight_step.grenade_phase, GrenadePhase::SwitchingBack);
        EXPECT_EQ(t.bot.fight_step.throw_count, cookable ? 1u : 0u);
    }
}

// The view never reports the grenade as held, so the hold runs down to its last tick and stays
// there. Fire is kept for 30 waits; the 31st goes back to the rifle, clears the wait and counts no
// throw.
TEST(FightStepGrenade, AGrenadeNeverPrimedIsGivenUpOnThe31stLastTick) {
    Throwing t(true);
    (void)t.tick();
    while (t.bot.fight_step.hold_ticks > 1) (void)t.tick();
    for (int wait = 1; wait <= 30; ++wait) EXPECT_NE(t.tick().buttons & FIGHT_FIRE, 0) << wait;
    EXPECT_EQ(t.bot.fight_step.grenade_phase, GrenadePhase::Holding);
    EXPECT_EQ(t.tick().buttons & FIGHT_FIRE, 0);
    EXPECT_EQ(t.bot.fight_step.grenade_phase, GrenadePhase::SwitchingBack);
    EXPECT_EQ(t.bot.fight_step.phase_weapon, RIFLE);
    EXPECT_EQ(t.bot.fight_step.prime_wait, 0u);
    EXPECT_EQ(t.bot.fight_step.throw_count, 0u);
}

TEST(FightStepGrenade, AGrenadeNotInHandWithin21TicksLeavesTheTickToTheEngagement) {
    Throwing t(true);
    t.view.self.select_weapon = RIFLE;
    t.bot.fight_step.throw_target = math::Vec3{400, 0, 0};
    // The view keeps showing the rifle, so the frag is asked for again on each tick while the wait
    // counts up to 20.
    for (int wait = 1; wait <= 20; ++wait) {
        EXPECT_EQ(t.tick().weapon, FRAG) << wait;
        EXPECT_EQ(t.bot.fight_step.switch_wait, static_cast<std::uint32_t>(wait));
    }
    // Taken after the 20 waits, so the drop of one belongs to the 21st tick alone: giving up the
    // throw does not cost the bot that tick's act step.
    const std::uint32_t cd_before = t.bot.throw_phase;
    (void)t.tick();
    EXPECT_EQ(t.bot.fight_step.grenade_phase, GrenadePhase::None);
    EXPECT_FALSE(t.bot.fight_step.throw_target);
    // The act step ran: its throw cooldown went down.
    EXPECT_EQ(t.bot.throw_phase, cd_before - 1);
    // A busy weapon does not count.
    Throwing busy(true);
    busy.view.self.select_weapon = RIFLE;
    busy.view.self.busy = 300;
    // 30 ticks are more than the 21 that would end the switch if busy ticks were counted.
    for (int k = 0; k < 30; ++k) (void)busy.tick();
    EXPECT_EQ(busy.bot.fight_step.grenade_phase, GrenadePhase::Switching);
}

TEST(FightStepGrenade, TheFleeMovementRunsStraightAwayFromALiveGrenade) {
    BotView view = playing_view({0, 0, 0});
    view.explosive = FoundPoint{true, {100, 0, 0}};
    BotUsercmd cmd;
    // Starts with stance bits and a downward move set, to show that fleeing drops the upper two
    // bits and the downward move but keeps the low two bits.
    cmd.buttons2 = 0xC3;
    cmd.upmove = -127;
    flee_movement(view, cmd);
    // The view faces +x, straight at the explosive, so running away is a full backward move with
    // no sideways part.
    EXPECT_EQ(cmd.forwardmove, -127);
    EXPECT_EQ(cmd.rightmove, 0);
    EXPECT_EQ(cmd.upmove, 0);
    EXPECT_EQ(cmd.buttons2, 0x03);
    // Facing +y (90 degrees), away along −x is to the left... a right move of
    // +127 with this yaw's sign.
    cmd = BotUsercmd{};
    // Command angles split a full turn into 65536 steps, so 16384 is 90 degrees.
    cmd.angles[1] = 16384;
    flee_movement(view, cmd);
    EXPECT_EQ(cmd.forwardmove, 0);
    // Facing +y, the bot's right is +x, so running toward -x is a negative right move.
    EXPECT_EQ(cmd.rightmove, -127);
    view.self.pm_normal_linked = true;
    cmd = BotUsercmd{};
    flee_movement(view, cmd);
    // The same view gave -127 before; with this flag set the command is left without a flee move.
    EXPECT_EQ(cmd.forwardmove, 0);
}

TEST(FightStepGrenade, TheThrowLogNamesTheEnemyWithItsDistance) {
    BotRecord bot;
    bot.name = "Bot1";
    BotView view = engage_view({10, 20, 30}, math::Vec3{100, 20, 30}, {0, 45, 0});
    // Only x differs, so the distance is 100 - 10 = 90. Without an enemy the line reads None at
    // -1, as the release test expects.
    EXPECT_EQ(throw_log_line(bot, view), "Bot1 throws from [10, 20, 30], enemy Some([100, 20, 30]) at 90, view [0, 45, 0]");
}

TEST(FightStepIdle, StuckBotsAskForASuicideOutsideRoundBasedGametypes) {
    struct Case {
        const char* name;
        std::uint32_t ticks;
        void (*set)(BotView&);
    };
    const Case cases[] = {
        {"airborne and still", 100, [](BotView& v) { v.self.on_ground = false; }},
        {"off the graph", 200, [](BotView& v) { v.self.stranded = true; }},
        {"weaponless", 200,
         [](BotView& v) {
             v.self.select_weapon = 0;
             // Both have to go: a wanted weapon would leave the bot something to switch to.
             v.fight_step.preferences = {};
         }},
    };
    for (const Case& c : cases) {
        for (const bool round_based : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << " round based " << round_based);
            BotRecord bot = peaceful_bot();
            BotView view = playing_view({0, 0, 0});
            c.set(view);
            view.self.gametype_sd = round_based;
            // Stops one tick short of the limit, so an early request fails here and the single
            // tick after it must raise the request, unless the gametype is round based.
            for (std::uint32_t tick = 1; tick < c.ticks; ++tick) {
                (void)bot_grenade_and_fight(bot, view);
                ASSERT_FALSE(bot.kill_request) << tick;
            }
            (void)bot_grenade_and_fight(bot, view);
            EXPECT_EQ(bot.kill_request, !round_based);
        }
    }
    // The weaponless request waits while the objective's approach tracker
    // runs (the act step later in the tick keeps that tracker).
    BotRecord bot = peaceful_bot();
    bot.objective_books.progress.set = true;
    // One tick short of the limit of 200. With the tracker running, that tick restarts the count
    // at 0, so a full 200 ticks must pass again before a request.
    bot.fight_step.weaponless = 199;
    BotView view = playing_view({0, 0, 0});
    view.self.select_weapon = 0;
    view.fight_step.preferences = {};
    (void)bot_grenade_and_fight(bot, view);
    EXPECT_FALSE(bot.kill_request);
    EXPECT_EQ(bot.fight_step.weaponless, 0u);
}

TEST(FightStepFinal, TheStanceClampAndTheIgnoredEnemy) {
    BotRecord bot = peaceful_bot();
    BotView view = playing_view({0, 0, 0}, math::Vec3{400, 0, 0});
    view.fight_step.stance_free = false;
    view.self.view_height = 60.0f;
    // The peaceful bot never fires: 200 ticks in sight ignore the enemy.
    for (int tick = 1; tick < 200; ++tick) (void)bot_grenade_and_fight(bot, view);
    EXPECT_EQ(bot.fight_step.fireless, 199u);
    EXPECT_FALSE(bot.fight_step.ignored);
    (void)bot_grenade_and_fight(bot, view);
    ASSERT_TRUE(bot.fight_step.ignored);
    EXPECT_EQ(bot.fight_step.ignored->entity, ENGAGE_ENEMY);
    EXPECT_EQ(bot.fight_step.ignored->ticks, 600u);
    // Another enemy keeps it ignored, and so does no enemy, to its end.
    view.sight.entity = 7;
    // 150 ticks stay under the 200 that would get this second enemy ignored in place of the first.
    // With the 449 below, 599 of the 600 ticks are used, which leaves 1.
    for (int tick = 0; tick < 150; ++tick) (void)bot_grenade_and_fight(bot, view);
    view.sight = Sighting{};
    for (int tick = 0; tick < 449; ++tick) (void)bot_grenade_and_fight(bot, view);
    ASSERT_TRUE(bot.fight_step.ignored);
    EXPECT_EQ(bot.fight_step.ignored->entity, ENGAGE_ENEMY);
    EXPECT_EQ(bot.fight_step.ignored->ticks, 1u);
    (void)bot_grenade_and_fight(bot, view);
    EXPECT_FALSE(bot.fight_step.ignored);
    EXPECT_EQ(bot.fight_step.fireless, 0u);
    // With the stance not free, neither stance bit may be sent, whatever the fight asked for.
    EXPECT_EQ(bot_grenade_and_fight(bot, view).buttons2 & (FIGHT_PRONE | FIGHT_CROUCH), 0);
}

TEST(FightStepFinal, SpawnPausesAreDrawnFromTheSaltedStateLeftUntouched) {
    struct Case {
        std::uint8_t kind;
        std::uint32_t lo;
        std::uint32_t hi;
    };
    // The upper bound is exclusive. A draw of 95 gives 95 % 40 = 15 for kind 0, 10 + 95 % 30 = 15
    // for kind 1 and 40 + 95 % 40 = 55 for kind 2.
    for (const Case c : {Case{0, 0, 40}, Case{1, 10, 40}, Case{2, 40, 80}}) {
        SCOPED_TRACE(int(c.kind));
        for (std::uint64_t seed = 1; seed < 60; ++seed) {
            BotRecord bot = peaceful_bot();
            bot.rng = seed;
            // The constant must match the one the pause draw mixes into the state. Mixing it in
            // gives the pause its own value without using up a draw of the bot's main sequence.
            DrawOracle oracle{seed ^ 0x5851F42D4C957F2DULL};
            const std::uint32_t pause = spawn_pause_draw(bot, static_cast<TeamRole>(c.kind));
            EXPECT_EQ(pause, c.lo + oracle.next() % (c.hi - c.lo));
            EXPECT_GE(pause, c.lo);
            EXPECT_LT(pause, c.hi);
            EXPECT_EQ(bot.rng, seed);
        }
    }
    // A round-based bot with an objective coming into play gets it.
    BotRecord bot = peaceful_bot();
    BotView view = playing_view({0, 0, 0});
    view.self.gametype_sd = true;
    view.team_role = TeamRole::LastDrawn;
    // An objective zone together with the round-based flag is what earns the pause; a new record
    // has not been in play, so the first tick counts as coming into play.
    view.objective_act.zone = ActionZone{};
    (void)bot_grenade_and_fight(bot, view);
    // The last draw of the tick, which leaves the state as it found it.
    const std::uint32_t pause = spawn_pause_draw(bot, TeamRole::LastDrawn);
    EXPECT_EQ(bot.fight_step.spawn_pause, pause);
    EXPECT_EQ(bot.quick_chat_choice, 0);
    EXPECT_FALSE(bot.just_spawned);
    (void)bot_grenade_and_fight(bot, view);
    // The tick that sets the pause does not shorten it; the countdown begins on the next one.
    EXPECT_EQ(bot.fight_step.spawn_pause, pause - 1);
}

}  // namespace
}  // namespace brov::bots
