/*
 * Runs the client end frame on a small loaded level and checks what it writes back. A typical case
 * connects client 0, puts input into the frame facts, the damage record or raw player state words,
 * calls the end frame alone and reads the same records again. No level frame runs in between, so
 * the clock moves only where a case sets it, and state left by one end frame carries into the
 * next. The last case calls the kick and random animation functions directly, without a level.
 */
#include "game/cod4/end_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/cvars.h"
#include "fs/asset_source_testing.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/player_anim_tables.h"
#include "game/cod4/pmove_anim_testing.h"
#include "game/cod4/pmove_wire.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateSlots;
using testing::Cod4FrameClients;

// Indexes of player state words, resolved from field names at compile time. The words are unsigned
// 32-bit, so a float such as the aim spread has to go through `ps_float` and `set_ps_float`, which
// copy its bits.
constexpr std::size_t E_DAMAGE_COUNT = ps_slot_cod4("damageCount");
constexpr std::size_t E_DAMAGE_EVENT = ps_slot_cod4("damageEvent");
constexpr std::size_t E_DAMAGE_PITCH = ps_slot_cod4("damagePitch");
constexpr std::size_t E_DAMAGE_YAW = ps_slot_cod4("damageYaw");
constexpr std::size_t E_AIM_SPREAD = ps_slot_cod4("aimSpreadScale");
constexpr std::size_t E_PM_TYPE = ps_slot_cod4("pm_type");
constexpr std::size_t E_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t E_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t E_OTHER_FLAGS = ps_slot_cod4("otherFlags");
constexpr std::size_t E_VIEWMODEL = ps_slot_cod4("viewmodelIndex");
constexpr std::size_t E_SPEED = ps_slot_cod4("speed");
constexpr std::size_t E_GRAVITY = ps_slot_cod4("gravity");
constexpr std::size_t E_EVENT_SEQUENCE = ps_slot_cod4("eventSequence");
constexpr std::size_t E_EVENT_0 = ps_slot_cod4("events[0]");
constexpr std::size_t E_PARM_0 = ps_slot_cod4("eventParms[0]");
// The player's own event ring has four slots; the event with sequence number n sits in slot n & 3,
// its parameter at the same place in `E_PARMS`.
constexpr std::array<std::size_t, 4> E_EVENTS{E_EVENT_0, ps_slot_cod4("events[1]"), ps_slot_cod4("events[2]"),
                                              ps_slot_cod4("events[3]")};
constexpr std::array<std::size_t, 4> E_PARMS{E_PARM_0, ps_slot_cod4("eventParms[1]"), ps_slot_cod4("eventParms[2]"),
                                             ps_slot_cod4("eventParms[3]")};

class Cod4EndFrame : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so `end_frame` does not dereference
    // an absent level.
    void SetUp() override { ASSERT_TRUE(level.loaded()); }
    void end_frame(std::uint32_t client, EndFrameServicesCod4& services = default_end_frame_services_cod4()) {
        cod4_client_end_frame(*level.fixture.level, client, services);
    }
    // A reference into the live level state: values written before `end_frame` are its input,
    // values read afterwards are its result.
    DamageStateCod4& damage(std::uint32_t client) { return level.fixture.cod4().end_frame.damage.at(client); }
    ClientFrameFactsCod4& facts(std::uint32_t client) { return level.fixture.cod4().end_frame.facts.at(client); }
    void set_time(std::int32_t t) { level.fixture.state().level_clock.time = t; }

    Cod4FrameClients level;
};

// Damage without a direction: count, aim spread and kick all follow from one amount, with a limit
// on each.
TEST_F(Cod4EndFrame, DamageGivesTheFeedbackCountEventSpreadAndKick) {
    struct Case {
        std::int32_t amount;
        float spread_before;
        std::uint32_t count;
        float spread_after;
        float kick_pitch;
    };
    // 50 damage gives a kick of 50 × 0.2 = 10. A spread of 230 + 50 stops at 255. 300 damage is
    // cut to a count of 127 first, and both the spread and the kick (127 × 0.2 = 25.4) use the cut
    // value. 10 damage would kick by 2 and is raised to the minimum of 5.
    for (const Case c : {Case{50, 0.0f, 50, 50.0f, -10.0f}, Case{50, 230.0f, 50, 255.0f, -10.0f},
                         Case{300, 0.0f, 127, 127.0f, -25.4f}, Case{10, 0.0f, 10, 10.0f, -5.0f}}) {
        SCOPED_TRACE(c.amount);
        PlayerStateSlots& ps = level.add(0);
        testing::set_ps_float(ps, E_AIM_SPREAD, c.spread_before);
        // Read before the end frame and compared as a difference, so the case does not depend on
        // the counter's starting value.
        const std::uint32_t event = ps[E_DAMAGE_EVENT];
        damage(0) = DamageStateCod4{};
        damage(0).pending_amount = c.amount;
        end_frame(0);
        EXPECT_EQ(ps[E_DAMAGE_COUNT], c.count);
        EXPECT_EQ(ps[E_DAMAGE_EVENT], event + 1);
        EXPECT_EQ(testing::ps_float(ps, E_AIM_SPREAD), c.spread_after);
        // Both angles at 255 stand for damage without a direction; a hit with one gives real
        // angles, as the next test shows.
        EXPECT_EQ(ps[E_DAMAGE_PITCH], 255u);
        EXPECT_EQ(ps[E_DAMAGE_YAW], 255u);
        EXPECT_FLOAT_EQ(damage(0).kick_angles[0], c.kick_pitch);
        EXPECT_EQ(damage(0).kick_angles[1], 0.0f);
        EXPECT_EQ(damage(0).kick_time, level.now() - 20);
        // The amount is consumed, so the next end frame does not count the same hit again.
        EXPECT_EQ(damage(0).pending_amount, 0);
        EXPECT_FLOAT_EQ(damage(0).aim_spread_fraction, c.spread_after / 255.0f);
    }
}

TEST_F(Cod4EndFrame, ADirectionGivesTheDamageAnglesAndAKickAlongTheView) {
    PlayerStateSlots& ps = level.add(0);
    damage(0).pending_amount = 50;
    damage(0).pending_direction_flag = 1;
    damage(0).pending_direction = {0.0f, 1.0f, 0.0f};
    end_frame(0);
    // Yaw 90 of 360 is 64 of 256; looking along x, a hit from the left
    // kicks the yaw by minus the magnitude.
    EXPECT_EQ(ps[E_DAMAGE_YAW], 64u);
    EXPECT_EQ(ps[E_DAMAGE_PITCH], 0u);
    // The hit is at a right angle to the view's forward axis, so the pitch share of the kick is 0
    // up to rounding and the full magnitude of 50 × 0.2 goes to the yaw.
    EXPECT_NEAR(damage(0).kick_angles[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(damage(0).kick_angles[1], -10.0f);
    // The direction's flag moves from pending to last, so a later hit without a direction does not
    // inherit this one.
    EXPECT_EQ(damage(0).last_direction_flag, 1);
    EXPECT_EQ(damage(0).pending_direction_flag, 0);
}

TEST_F(Cod4EndFrame, TheDamageCountHoldsFor500MsAndNeverClearsForTheDead) {
    PlayerStateSlots& ps = level.add(0);
    const std::int32_t hit = level.now();
    damage(0).pending_amount = 40;
    end_frame(0);
    ASSERT_EQ(ps[E_DAMAGE_COUNT], 40u);
    // The kick is dated 20 ms before the hit.
    set_time(hit + 480);
    end_frame(0);
    EXPECT_EQ(ps[E_DAMAGE_COUNT], 40u);
    // The kick time is hit − 20, so hit + 480 was exactly 500 ms later and still held the count;
    // this is 501 ms. The `pm_type` of 7 set below still holds it for one end frame, and the next
    // call at the same clock clears it.
    set_time(hit + 481);
    ps[E_PM_TYPE] = 7;
    end_frame(0);
    EXPECT_EQ(ps[E_DAMAGE_COUNT], 40u);
    end_frame(0);
    EXPECT_EQ(ps[E_DAMAGE_COUNT], 0u);

    // A dead player gets no feedback at all, so nothing clears it.
    damage(0).pending_amount = 40;
    end_frame(0);
    level.set_text(0, "sessionstate", "dead");
    set_time(hit + 5000);
    end_frame(0);
    EXPECT_EQ(ps[E_DAMAGE_COUNT], 40u);
    EXPECT_EQ(ps[E_PM_TYPE], 7u);
    // No max health: no feedback and the damage stays pending.
    level.set_text(0, "sessionstate", "playing");
    level.fixture.state().clients.records.at(0).max_health = 0;
    damage(0).pending_amount = 40;
    end_frame(0);
    EXPECT_EQ(damage(0).pending_amount, 40);
}

TEST_F(Cod4EndFrame, ThePingMarkerLasts3000MsAndShellShockSetsItsBitAndAnimatesOnce) {
    PlayerStateSlots& ps = level.add(0);
    const std::int32_t t = level.now();
    facts(0).ping_until = t + 3000;
    // The end is exclusive: the marker still shows at 2999 ms and is gone at exactly `ping_until`.
    for (const auto& [at, on] : std::vector<std::pair<std::int32_t, bool>>{{t, true}, {t + 2999, true}, {t + 3000, false}}) {
        SCOPED_TRACE(at);
        set_time(at);
        end_frame(0);
        EXPECT_EQ((ps[E_E_FLAGS] & 0x400000u) != 0, on);
    }

    // Overrides only the animation lookup, to count how often the end frame asks for it; the other
    // steps stay the level's own.
    struct CountingServices : LevelEndFrameServicesCod4 {
        int asked = 0;
        std::optional<PlayerAnimContextCod4> player_anims(script::Level&, std::uint32_t) override {
            ++asked;
            return PlayerAnimContextCod4{&testing::player_anim_tables_cod4(), 0, 0};
        }
    } services;
    facts(0).shellshock_start = ShellshockChangeCod4::Start;
    end_frame(0, services);
    EXPECT_EQ(ps[E_PM_FLAGS] & 0x10000u, 0x10000u);
    // Two more end frames without a new request keep the flag but must not ask for the animation
    // again, or it would be started anew each frame.
    end_frame(0, services);
    end_frame(0, services);
    EXPECT_EQ(ps[E_PM_FLAGS] & 0x10000u, 0x10000u);
    EXPECT_EQ(services.asked, 1);
    facts(0).shellshock_start = ShellshockChangeCod4::Stop;
    end_frame(0, services);
    EXPECT_EQ(ps[E_PM_FLAGS] & 0x10000u, 0u);
}

// The served level answers the player animations from its anim set, for
// the client's current weapon's class; none while it has no set.
TEST_F(Cod4EndFrame, TheServedPlayerAnimationsAreTheLevelsSetForTheCurrentWeapon) {
    PlayerStateSlots& ps = level.add(0);
    LevelEndFrameServicesCod4 served;
    EXPECT_FALSE(served.player_anims(*level.fixture.level, 0));

    auto source = std::make_shared<fs::testing::MemorySource>();
    source->kind = GameKind::Cod4;
    source->put("animtrees/multiplayer.atr", tools::cod4_multiplayer_animtree_text());
    source->put("mp/playeranim.script", tools::cod4_playeranim_script_text());
    HostState& cod4 = level.fixture.cod4();
    keep_player_anim_source_cod4(cod4, source);
    // Three records make index 2 valid. The class, 3, differs from the index, so an answer that
    // returned the weapon number instead of its class would fail.
    cod4.weapon_table.records.resize(3);
    cod4.weapon_table.records[2].weapon_class = 3;
    ps[ps_slot_cod4("weapon")] = 2;
    const std::optional<PlayerAnimContextCod4> anims = served.player_anims(*level.fixture.level, 0);
    ASSERT_TRUE(anims);
    // Compares pointers: the answer must be the level's own set, not a second one built from the
    // same source.
    EXPECT_EQ(anims->script, ensure_player_anims_cod4(cod4));
    EXPECT_NE(anims->script, nullptr);
    EXPECT_EQ(anims->weapon_class, 3u);
}

TEST_F(Cod4EndFrame, IntermissionAndTheStateRefresh) {
    PlayerStateSlots& ps = level.add(0);
    engine::set_cvar(level.fixture.state().cvars(), "g_speed", "211");
    // Text that is no number reads as gravity 0.
    engine::set_cvar(level.fixture.state().cvars(), "g_gravity", "no number");
    level.fixture.state().clients.records.at(0).view_model = 3;
    facts(0).frozen_controls = 1;
    facts(0).weapon_flags = 0x80;
    // 0x1c | 0x40 is 0x5c; the playing end frame drops 0x08 and 0x10 and leaves 0x44.
    ps[E_OTHER_FLAGS] = 0x1c | 0x40;
    end_frame(0);
    EXPECT_EQ(ps[E_SPEED], 211u);
    EXPECT_EQ(ps[E_GRAVITY], 0u);
    EXPECT_EQ(ps[E_OTHER_FLAGS], 0x44u);
    EXPECT_EQ(ps[E_VIEWMODEL], 3u);
    EXPECT_EQ(ps[E_PM_FLAGS] & 0x800u, 0x800u);
    EXPECT_EQ(ps[ps_slot_cod4("weapFlags")] & 0x80u, 0x80u);
    EXPECT_EQ(ps[E_PM_TYPE], 0u);
    EXPECT_TRUE(level.fixture.cod4().motion.bodies.at(0).in_use);

    level.set_text(0, "sessionstate", "intermission");
    // Neither the playing value 0 nor the expected 5, so the check proves that the intermission
    // end frame writes the type itself.
    ps[E_PM_TYPE] = 6;
    end_frame(0);
    EXPECT_EQ(ps[E_PM_TYPE], 5u);
    EXPECT_EQ(ps[E_VIEWMODEL], 0u);
    // Intermission also drops bit 0x04, which the playing end frame kept; the unrelated 0x40
    // survives both.
    EXPECT_EQ(ps[E_OTHER_FLAGS], 0x40u);
}

TEST_F(Cod4EndFrame, OnlyTheEntityEventsReachTheRingAndTheHeadWraps) {
    PlayerStateSlots& ps = level.add(0);
    const EntityEventRingCod4& ring = level.fixture.cod4().end_frame.event_rings.at(0);
    // Events that stay with the player: the sequence moves past them, but the entity ring's head
    // does not.
    const std::vector<std::uint32_t> never{6, 7, 8, 13, 14, 19, 20, 31, 32, 33, 34, 37, 42, 43};
    for (const std::uint32_t event : never) {
        SCOPED_TRACE(event);
        const std::uint32_t seq = ps[E_EVENT_SEQUENCE];
        ps[E_EVENTS[seq & 3]] = event;
        ps[E_EVENT_SEQUENCE] = seq + 1;
        end_frame(0);
        EXPECT_EQ(ring.head, 0u);
    }
    // Six new events, 50 to 55: the ring of four keeps 52 to 55.
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t seq = ps[E_EVENT_SEQUENCE];
        ps[E_EVENTS[seq & 3]] = 50 + i;
        ps[E_PARMS[seq & 3]] = 0x100 + i;
        ps[E_EVENT_SEQUENCE] = seq + 1;
    }
    end_frame(0);
    // The first two of the six were overwritten in the player's ring before the end frame ran, so
    // the head moves by 4, not 6.
    EXPECT_EQ(ring.head, 4u);
    EXPECT_EQ(ring.events, (std::array<std::uint8_t, 4>{52, 53, 54, 55}));
    // The entity ring keeps one byte per parameter, so 0x102 to 0x105 arrive as 2 to 5.
    EXPECT_EQ(ring.parms, (std::array<std::uint8_t, 4>{2, 3, 4, 5}));

    // The head stands at 4, so 252 more events bring it to 256, which wraps to 0 and counts one
    // overflow. Each event gets its own end frame, because more than four at once would lose some.
    for (int i = 0; i < 252; ++i) {
        const std::uint32_t seq = ps[E_EVENT_SEQUENCE];
        ps[E_EVENTS[seq & 3]] = 60;
        ps[E_EVENT_SEQUENCE] = seq + 1;
        end_frame(0);
    }
    EXPECT_EQ(ring.head, 0u);
    EXPECT_EQ(ring.overflow, 1u);
}

TEST(Cod4EndFrameParts, TheKickMagnitudeIsClampedAndARandomAnimPlaysOnlyWhenAllowed) {
    // 0 × 0.2 is raised to 5, 100 gives 20, and 1000 would give 200 but stops at 90.
    for (const auto& [count, pitch] : std::vector<std::pair<std::int32_t, float>>{{0, -5.0f}, {100, -20.0f}, {1000, -90.0f}}) {
        SCOPED_TRACE(count);
        EXPECT_FLOAT_EQ(damage_kick_cod4(count, std::nullopt, {}, 1000).pitch, pitch);
    }
    // A direction straight along the view gives a positive pitch, the opposite sign of the kick
    // without a direction.
    EXPECT_FLOAT_EQ(damage_kick_cod4(100, math::Vec3{1.0f, 0.0f, 0.0f}, {}, 1000).pitch, 20.0f);

    const PlayerAnimContextCod4 anims{&testing::player_anim_tables_cod4(), 0, 0};
    // A fixed seed makes the choice of variant the same in every run.
    math::LaggedState random = math::seed_crt_random(5);
    PlayerStateCod4 ps;
    EXPECT_TRUE(play_random_player_anim_cod4(ps, 0, anims, "jump", random, false, true));
    EXPECT_NE(ps.legsAnim, 0);
    EXPECT_FALSE(play_random_player_anim_cod4(ps, 0, anims, "no such anim", random, false, true));
    ps.pm_type = 7;
    // The same name started above, so the refusal comes from `pm_type` 7 alone.
    EXPECT_FALSE(play_random_player_anim_cod4(ps, 0, anims, "jump", random, false, true));
    // "death" is allowed at this `pm_type`, so here it is the empty animation context that
    // refuses.
    EXPECT_FALSE(play_random_player_anim_cod4(ps, 0, PlayerAnimContextCod4{}, "death", random, false, true));
}

}  // namespace
}  // namespace brov::game::cod4
