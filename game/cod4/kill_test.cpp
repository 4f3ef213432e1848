/*
 * Runs kills on a loaded level with a victim in slot 0 and an attacker in slot 1, then drains the
 * queues as the VM would after a builtin. What the script received is read from level fields, what
 * the host recorded from the damage effects and client records. The yaw tests also call the
 * script-side `yaw_towards_entity`, so that both ways of finding the angle are held to the same
 * numbers.
 */
#include "game/cod4/kill.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "game/cod4/kill_testing.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state_testing.h"
#include "game/script/kill_yaw.h"

namespace brov::game::cod4 {
namespace {

using script::KillParty;
using testing::Cod4Level;

// Connects both players at construction. The level is loaded first, and a failed load leaves the
// handles at their defaults, so a test must assert `level` before it uses them.
struct KillLevel : Cod4Level {
    KillLevel() {
        load();
        // GoogleTest's fatal assertions cannot be used in a constructor, so it returns quietly and
        // leaves the check to the test.
        if (!level) return;
        victim = connect(0, "ann");
        attacker = connect(1, "bob");
    }
    gsc::Value str(std::string_view text) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return gsc::Value::string(scratch.ctx.intern_exact(text));
    }
    // A rifle hit with no direction given. The means of death appears twice, as text for the
    // services and as a script value for the callback.
    KillRecordCod4 record(entity::EntityHandle inflictor, entity::EntityHandle by) {
        KillRecordCod4 r;
        r.means_of_death = "MOD_RIFLE_BULLET";
        r.means_of_death_value = str("MOD_RIFLE_BULLET");
        r.weapon_value = str("m4_gl_mp");
        r.hit_location_value = str("head");
        r.inflictor = inflictor;
        r.attacker = by;
        r.damage = 120;
        r.damage_flags = 4;
        r.time_offset = 35;
        return r;
    }
    // Runs the kill inside a context that is then drained as after a builtin.
    void kill(const KillRecordCod4& r, KillServicesCod4& services = testing::no_kill_services()) {
        gsc::vm::ThrowawayCtx builtin(level->vm);
        run_player_killed_callback_cod4(state(), builtin.ctx, victim.number,
                                        gsc::Receiver::entity(victim.ent_id()), r, services);
        // Copied before the drain, so a test can still inspect the queued call afterwards.
        queued = builtin.calls;
        drain(builtin);
    }
    // Takes the parties as the script function does, apart from any kill, and changes no kill
    // state.
    std::int32_t yaw(KillParty inflictor, KillParty by) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return script::yaw_towards_entity(state(), scratch.ctx, victim.number, inflictor, by);
    }

    entity::EntityHandle victim{};
    entity::EntityHandle attacker{};
    gsc::vm::CallQueue queued;
};

gsc::Value ent(entity::EntityHandle h) { return gsc::Value::entity(h.ent_id()); }

TEST(KillYaw, FromTheVictimToTheAttacker) {
    struct Case {
        const char* name;
        math::Vec3 attacker;
        std::int32_t yaw;
    };
    // The victim stands at (100, 100). An attacker at (0, 100) gives the offset (-100, 0) and so
    // 180; one at (100, 0) gives (0, -100), which is -90 and wraps to 270.
    const Case cases[] = {
        {"due west", {0, 100, 0}, 180},
        {"due south", {100, 0, 0}, 270},
        {"due north", {100, 250, 0}, 90},
        {"same x and y, higher", {100, 100, 64}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new level for each case, so that the list holds only this kill's effect.
        KillLevel k;
        ASSERT_TRUE(k.level);
        k.place(k.victim, {100, 100, 0});
        k.place(k.attacker, c.attacker);
        EXPECT_EQ(k.yaw(KillParty::absent(), KillParty::entity(k.attacker)), c.yaw);
        k.kill(k.record(k.attacker, k.attacker));
        ASSERT_EQ(k.cod4().damage_effects.size(), 1u);
        const cod4::DamageEffectCod4& e = k.cod4().damage_effects[0];
        // Known even when the attacker is straight above and the yaw is 0, so a real 0 can be told
        // from no yaw.
        EXPECT_EQ(e.yaw_known, 1u);
        EXPECT_EQ(e.yaw, c.yaw);
    }
}

TEST(KillYaw, WithoutAnotherPartyTheVictimsOwnYawOrZero) {
    KillLevel k;
    ASSERT_TRUE(k.level);
    k.place(k.victim, {1, 2, 3}, {10, 359.9f, 0});
    // The victim's own yaw of 359.9 is cut to 359, not rounded up to 360.
    EXPECT_EQ(k.yaw(KillParty::absent(), KillParty::absent()), 359);
    // The live victim itself does not count, as attacker or inflictor.
    EXPECT_EQ(k.yaw(KillParty::entity(k.victim), KillParty::entity(k.victim)), 359);
    // A party that is no entity counts, from the origin.
    k.place(k.victim, {-5, 0, 0}, {0, 12, 0});
    // From (-5, 0) the origin lies along positive x, so the yaw is 0 and not the victim's own 12.
    EXPECT_EQ(k.yaw(KillParty::absent(), KillParty::non_entity()), 0);
    k.place(k.victim, {5, 0, 0}, {0, 12, 0});
    // From (5, 0) the origin lies the other way, which gives 180.
    EXPECT_EQ(k.yaw(KillParty::absent(), KillParty::non_entity()), 180);
    // With the slot freed there is no live victim to take a yaw from, so the result is 0.
    k.state().table().free_client_slot(0);
    EXPECT_EQ(k.yaw(KillParty::absent(), KillParty::absent()), 0);
}

TEST(Cod4KillCallback, NineArgumentsTheDeathNotifyAndTheVictimDead) {
    KillLevel k;
    ASSERT_TRUE(k.level);
    k.place(k.victim, {100, 100, 0});
    k.place(k.attacker, {0, 100, 0});
    // An inflictor other than the attacker, so that swapped arguments would show.
    const entity::EntityHandle grenade = k.spawn();
    KillRecordCod4 r = k.record(grenade, k.attacker);
    k.kill(r);

    EXPECT_EQ(k.level_field("killed_self"), ent(k.victim));
    EXPECT_EQ(k.level_field("killed_inflictor"), ent(grenade));
    EXPECT_EQ(k.level_field("killed_attacker"), ent(k.attacker));
    EXPECT_EQ(k.level_field("killed_damage"), gsc::Value::integer(120));
    EXPECT_EQ(k.level_field("killed_mod"), k.str("MOD_RIFLE_BULLET"));
    EXPECT_EQ(k.level_field("killed_weapon"), k.str("m4_gl_mp"));
    // No direction given: a zero Vector, not undefined.
    EXPECT_EQ(k.level_field("killed_dir"), gsc::Value::vector({0, 0, 0}));
    EXPECT_EQ(k.level_field("killed_hitloc"), k.str("head"));
    // The time offset and the duration come from the callback extras, not from the seven arguments
    // built in the kill. The duration is 0 because these services pick no animation.
    EXPECT_EQ(k.level_field("killed_time"), gsc::Value::integer(35));
    EXPECT_EQ(k.level_field("killed_anim"), gsc::Value::integer(0));
    EXPECT_EQ(k.level_field("killed_tenth"), gsc::Value::integer(0));
    // The "death" notify reached its script handler during the drain, with the attacker as
    // argument.
    EXPECT_EQ(k.level_field("death_self"), ent(k.victim));
    EXPECT_EQ(k.level_field("death_attacker"), ent(k.attacker));

    EXPECT_EQ(k.state().clients.records.at(0).health, 0);
    EXPECT_EQ(k.cod4().callback_values, (level::PlayerCallbackValues{0, 0}));
    ASSERT_EQ(k.queued.size(), 1u);
    EXPECT_EQ(k.queued[0].follow_up & 1u, 1u);
    // The victim's number; the victim is in slot 0, so 0 is a real client here.
    EXPECT_EQ(k.queued[0].host_op, 0u);

    ASSERT_EQ(k.cod4().damage_effects.size(), 1u);
    const cod4::DamageEffectCod4& e = k.cod4().damage_effects[0];
    EXPECT_EQ(e.victim, 0u);
    EXPECT_EQ(e.damage, 120);
    EXPECT_EQ(e.damage_flags, 4);
    EXPECT_EQ(e.killed, 1);
    EXPECT_FALSE(e.death_anim.present);
    // Due west towards the attacker, who is preferred to the grenade.
    EXPECT_EQ(e.yaw, 180);
}

TEST(Cod4KillCallback, AGivenDirectionAndADeathAnimationReachTheCallback) {
    // Picks a fixed animation of 1250 duration and notes what both services were called with.
    struct Anim : KillServicesCod4 {
        cod4::DeathAnimPick pick_death_anim_cod4(cod4::HostState&, std::uint64_t client) override {
            picked_for = client;
            return cod4::DeathAnimPick{true, 3, 4, 5, 0, 1250};
        }
        void drop_death_grenade(level::LevelState&, gsc::vm::ScriptCtx&, std::uint64_t client, gsc::Receiver,
                                std::string_view mod) override {
            dropped = std::string(mod) + " " + std::to_string(client);
        }
        // Starts at 99 because the victim is 0: a pick that never happened cannot pass for the
        // right one.
        std::uint64_t picked_for = 99;
        std::string dropped;
    } anim;
    KillLevel k;
    ASSERT_TRUE(k.level);
    KillRecordCod4 r = k.record(k.attacker, k.attacker);
    r.direction_flag = 1;
    // Unit length, since 0.36 + 0.64 = 1, as the record expects of a given direction.
    r.direction = {0, 0.6f, 0.8f};
    k.kill(r, anim);
    EXPECT_EQ(anim.picked_for, 0u);
    EXPECT_EQ(anim.dropped, "MOD_RIFLE_BULLET 0");
    EXPECT_EQ(k.level_field("killed_dir"), gsc::Value::vector({0, 0.6f, 0.8f}));
    EXPECT_EQ(k.level_field("killed_anim"), gsc::Value::integer(1250));
    ASSERT_EQ(k.cod4().damage_effects.size(), 1u);
    EXPECT_TRUE(k.cod4().damage_effects[0].death_anim.present);
    EXPECT_EQ(k.cod4().damage_effects[0].direction_flag, 1u);
    EXPECT_EQ(k.cod4().callback_values, (level::PlayerCallbackValues{0, 0}));
}

TEST(Cod4KillCallback, ASuicideByOwnGrenadeComputesNoYaw) {
    KillLevel k;
    ASSERT_TRUE(k.level);
    k.place(k.victim, {100, 100, 0});
    // Attacker and inflictor are both the live victim, so no other party is left to point at. The
    // callback and the notify still run, with the victim as attacker.
    k.kill(k.record(k.victim, k.victim));
    ASSERT_EQ(k.cod4().damage_effects.size(), 1u);
    EXPECT_EQ(k.cod4().damage_effects[0].yaw_known, 0u);
    EXPECT_EQ(k.cod4().damage_effects[0].yaw, 0);
    EXPECT_EQ(k.level_field("killed_attacker"), ent(k.victim));
    EXPECT_EQ(k.level_field("death_attacker"), ent(k.victim));
}

TEST(Cod4KillCallback, SpectatorsFollowingTheVictimGetTheScoreboard) {
    KillLevel k;
    ASSERT_TRUE(k.level);
    const entity::EntityHandle watcher = k.connect(2, "cat");
    k.set_text(watcher, "sessionstate", "spectator");
    host::ClientGameState& spectator = k.state().clients.records.at(2);
    // Sets the spectator to follow client 0, the victim.
    spectator.state = 1;
    spectator.state_value = 0;
    // Drops what connecting and the session change may have sent, so that the count below covers
    // the kill alone.
    k.state().outgoing.commands.clear();
    k.kill(k.record(k.attacker, k.attacker));
    // One command only: the attacker, who follows nobody, gets none.
    ASSERT_EQ(k.state().outgoing.commands.size(), 1u);
    EXPECT_EQ(k.state().outgoing.commands[0].slot, 2);
    EXPECT_EQ(k.state().outgoing.commands[0].text.substr(0, 2), "b ");
}

TEST(Cod4KillCallback, AnotherGameIsAnInternalError) {
    // A CoD1 level has no CoD4 host state, so the first line of the kill throws. The empty record
    // and the absent receiver are never looked at.
    level::testing::LevelFixture cod1(RULES_COD1_1_1);
    try {
        run_player_killed_callback_cod4(*cod1.level, cod1.ctx, 0, gsc::Receiver::none(), KillRecordCod4{},
                                        testing::no_kill_services());
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "CoD4 host state on a non-CoD4 host");
    }
}

}  // namespace
}  // namespace brov::game::cod4
