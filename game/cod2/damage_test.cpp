/*
 * Runs damage through a fake combat host and checks what reaches the player. A hit goes to
 * cod2_damage_player, which scales it and starts the callback; the fake script answers by pushing
 * outcomes onto host.ops, and those are then applied to the victim's record. Some tests fill
 * host.ops by hand and call apply_player_damage_ops directly, or call the knockback functions
 * alone. Each test builds its own host, so no state passes from one to the next.
 */
#include "game/cod2/damage.h"

#include <gtest/gtest.h>

#include <limits>

#include "game/cod2/combat.h"
#include "game/cod2/combat_testing.h"
#include "game/cod2/draws.h"

namespace brov::game::cod2 {
namespace {

using testing::FakeCombatHost;
using testing::outcome_of;

// Two players 100 apart on x, with slot 1 as the victim. At location 4 the three multiplier
// sources differ (rifle 1.5, grenade 5.0, level table 0.5), so the damage that arrives tells which
// table was used.
struct DamageScene {
    FakeCombatHost host;
    DamageScene() {
        host.add_player(0, {0, 0, 0});
        host.add_player(1, {100, 0, 0});
        Cod2WeaponRecord rifle;
        rifle.name = "rifle_mp";
        rifle.loc_multipliers.fill(1.0f);
        rifle.loc_multipliers[2] = 0.0f;  // locHead
        rifle.loc_multipliers[4] = 1.5f;
        host.add_weapon(1, rifle);
        Cod2WeaponRecord grenade;
        grenade.name = "frag_mp";
        grenade.weaponType = WEAPON_TYPE_GRENADE;
        // With this table a hit of 40 would become 200; a result of 20 can only come from the
        // level's 0.5.
        grenade.loc_multipliers.fill(5.0f);
        host.add_weapon(2, grenade);
        host.state->hit_pose_set->damage.fill(0.5f);
        // The script's finish: every damage taken as given.
        host.on_damage = [](FakeCombatHost& h, const Cod2DamageRecord& r) { h.ops.push_back(outcome_of(r)); };
    }
    // The direction defaults to +x, so knockback shows up in velocity[0]. The final argument, 70,
    // is the lag that the callback values are checked against.
    void hit(std::int32_t damage, std::uint8_t weapon = 1, std::uint32_t location = 4,
             std::optional<math::Vec3> dir = math::Vec3{1, 0, 0}) {
        cod2_damage_player(host, 1, 0, 0, weapon, {100, 0, 40}, dir, damage, 0, "MOD_RIFLE_BULLET", location, 70);
    }
};

TEST(Cod2Damage, BulletWeaponsScaleByTheirOwnLocations) {
    DamageScene s;
    // The rifle's multiplier here is 0, so 40 scales to 0 and no callback starts at all.
    s.hit(40, 1, 2);
    EXPECT_TRUE(s.host.callbacks.empty());
    s.hit(40, 1, 4);
    ASSERT_EQ(s.host.callbacks.size(), 1u);
    // 40 x 1.5, from the rifle's own table.
    EXPECT_EQ(s.host.callbacks[0].damage, 60);
    EXPECT_EQ(s.host.callbacks[0].hit_location, "torso_upper");
    EXPECT_EQ(s.host.callbacks[0].weapon, "rifle_mp");
    EXPECT_EQ(s.host.callbacks[0].attacker, std::optional<std::uint64_t>(0));
    // The lag is the callback's value while it runs, then 0 again.
    ASSERT_GE(s.host.callback_values.size(), 2u);
    EXPECT_EQ(s.host.callback_values.front(), (std::pair<std::int32_t, std::int32_t>{70, 0}));
    EXPECT_EQ(s.host.callback_values.back(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
    // A grenade splash takes the level's table, whatever the file says.
    s.hit(40, 2, 4);
    ASSERT_EQ(s.host.callbacks.size(), 2u);
    // 40 x 0.5, from the level table.
    EXPECT_EQ(s.host.callbacks[1].damage, 20);
    // No weapon: the level table and the name "none".
    s.hit(40, 9, 4);
    EXPECT_EQ(s.host.callbacks[2].weapon, "none");
}

TEST(Cod2Damage, OnlyPlayersThatCanBeHurtStartTheCallback) {
    DamageScene s;
    // Each condition is set alone and put back before the next hit, so every refusal has a single
    // cause. The one check at the end covers them all, since any callback would stay in the list.
    s.host.records[1]->ps.pm_type = PM_SPECTATOR;
    s.hit(40);
    s.host.records[1]->ps.pm_type = PM_NORMAL;
    s.host.state->client_entries[1].noclip = true;
    s.hit(40);
    s.host.state->client_entries[1].noclip = false;
    s.host.games[1].takes_damage = false;
    s.hit(40);
    s.host.games[1].takes_damage = true;
    s.hit(0);
    // The scene adds only slots 0 and 1, so slot 6 has no player to hurt.
    cod2_damage_player(s.host, 6, 0, 0, 1, {}, std::nullopt, 40, 0, "MOD_MELEE", 4, 0);
    EXPECT_TRUE(s.host.callbacks.empty());
}

TEST(Cod2Damage, ThirtyThirdRecordDropsTheOldest) {
    DamageScene s;
    // With no script to answer, the records stay in host.pending, which makes its limit visible.
    s.host.on_damage = nullptr;
    for (std::int32_t n = 1; n <= 33; ++n) s.hit(n);
    ASSERT_EQ(s.host.pending.size(), 32u);
    // Hit n is recorded as n x 1.5 cut to an integer. Hit 1 has been dropped, so the front is hit
    // 2 with 3, and the back is hit 33 with 49.5 cut to 49.
    EXPECT_EQ(s.host.pending.front().damage, static_cast<std::int32_t>(2 * 1.5f));
    EXPECT_EQ(s.host.pending.back().damage, static_cast<std::int32_t>(33 * 1.5f));
}

TEST(Cod2Damage, FeedbackLastAttackerAndTheSaturatedSum) {
    DamageScene s;
    s.hit(40);
    const Cod2ClientRecord& r = *s.host.records[1];
    ASSERT_TRUE(r.last_attacker);
    EXPECT_EQ(r.last_attacker->client, 0u);
    EXPECT_EQ(r.last_attacker->time, s.host.time);
    EXPECT_EQ(r.damage_taken, 60);
    EXPECT_EQ(r.ps.damageTimer, 750);
    EXPECT_EQ(r.ps.damageDuration, 750);
    EXPECT_EQ(r.damage_dir, (math::Vec3{1, 0, 0}));
    EXPECT_FALSE(r.damage_from_world);
    // Scripts choose the damage; the frame's sum stops at the 32-bit limit.
    Cod2DamageOutcome big;
    big.target = 1;
    big.damage = std::numeric_limits<std::int32_t>::max();
    // Clears the 60 left by the first hit, so the sum starts from nothing and reaches the limit
    // through the two outcomes alone.
    s.host.records[1]->damage_taken = 0;
    // The first outcome already fills the sum to the limit; the second would wrap it negative if
    // the addition did not saturate.
    s.host.ops = {big, big};
    apply_player_damage_ops(s.host);
    EXPECT_EQ(s.host.records[1]->damage_taken, std::numeric_limits<std::int32_t>::max());
    // No direction: the damage came from the world.
    Cod2DamageOutcome world;
    world.target = 1;
    world.damage = 5;
    s.host.ops = {world};
    apply_player_damage_ops(s.host);
    EXPECT_TRUE(s.host.records[1]->damage_from_world);
    // Without a direction the victim's own origin is stored in its place, so damage_dir is a
    // direction only while damage_from_world is false.
    EXPECT_EQ(s.host.records[1]->damage_dir, s.host.records[1]->ps.origin);
}

TEST(Cod2Damage, OtherKindsGoBackInOrder) {
    DamageScene s;
    Cod2DamageOutcome frame_op;
    frame_op.kind = 2;
    frame_op.target = 1;
    Cod2DamageOutcome end;
    // A kind with all bits set closes the list: outcomes behind it are left where they are.
    end.kind = ~std::uint64_t{0};
    Cod2DamageOutcome hurt;
    hurt.target = 1;
    hurt.damage = 7;
    // Only the first hurt is applied, giving 7 and not 14. The second stands behind the end mark,
    // so it goes back with the frame op and the mark, three entries in their old order.
    s.host.ops = {frame_op, hurt, end, hurt};
    apply_player_damage_ops(s.host);
    EXPECT_EQ(s.host.records[1]->damage_taken, 7);
    ASSERT_EQ(s.host.ops.size(), 3u);
    EXPECT_EQ(s.host.ops[0].kind, 2u);
    EXPECT_EQ(s.host.ops[1].kind, end.kind);
}

TEST(Cod2Damage, KnockbackByStance) {
    // The expected speed is strength x knock / 250 with a strength of 1000. The expected pm_time
    // agrees with twice the knock and a floor of 50: knock 60 gives 120, while knocks 15 and 1
    // give 50.
    struct Case {
        std::int32_t pm_flags;
        std::int32_t damage;
        std::int32_t pm_time;
        float speed;
    };
    // Prone 100: 100 x 0.02 stays below 2, so knock 1. Standing 300: capped
    // at 60, pm_time 120.
    for (const Case c : {Case{0x1, 100, 50, static_cast<float>(1000.0 * 1 / 250.0)},
                         Case{0, 300, 120, static_cast<float>(1000.0 * 60 / 250.0)},
                         Case{0x2, 100, 50, static_cast<float>(1000.0 * 15 / 250.0)}}) {
        SCOPED_TRACE(c.damage);
        Cod2PlayerState ps;
        ps.pm_flags = c.pm_flags;
        apply_knockback(ps, c.damage, {1, 0, 0}, 1000.0f);
        EXPECT_EQ(ps.velocity[0], c.speed);
        EXPECT_EQ(ps.pm_time, c.pm_time);
        EXPECT_EQ(ps.pm_flags & 0x400, 0x400);
    }
    Cod2PlayerState turret;
    // With this eFlags bit set the knockback is skipped whole: neither the velocity nor pm_time
    // changes.
    turret.eFlags = 0x100;
    apply_knockback(turret, 300, {1, 0, 0}, 1000.0f);
    EXPECT_EQ(turret.velocity[0], 0.0f);
    EXPECT_EQ(turret.pm_time, 0);
    Cod2PlayerState running;
    // A pm_time already running is kept, yet the push itself is still added: 1000 x 60 / 250 =
    // 240.
    running.pm_time = 30;
    apply_knockback(running, 300, {0, 1, 0}, 1000.0f);
    EXPECT_EQ(running.pm_time, 30);
    EXPECT_EQ(running.velocity[1], 240.0f);
}

TEST(Cod2Damage, KnockbackStrengthCvar) {
    FakeCombatHost host;
    EXPECT_EQ(knockback_strength(host), 1000.0f);
    // An empty value counts as unset and gives the default, while "250x" is read up to its first
    // character that is no digit.
    host.cvars["g_knockback"] = "";
    EXPECT_EQ(knockback_strength(host), 1000.0f);
    host.cvars["g_knockback"] = "250x";
    EXPECT_EQ(knockback_strength(host), 250.0f);
}

TEST(Cod2Damage, GodModeKeepsKnockbackAndAttackerButNoFeedback) {
    DamageScene s;
    // This flag bit stops the damage sum and the feedback timer, but the push and the attacker
    // record are still written.
    s.host.state->client_entries[1].flags = 0x1;
    s.hit(300);
    const Cod2ClientRecord& r = *s.host.records[1];
    EXPECT_TRUE(r.last_attacker);
    EXPECT_GT(r.ps.velocity[0], 0.0f);
    EXPECT_EQ(r.damage_taken, 0);
    EXPECT_EQ(r.ps.damageTimer, 0);
}

TEST(Cod2Damage, DeathTurnsThePlayerAndDropsTheCookedGrenade) {
    DamageScene s;
    Cod2ClientRecord& r = *s.host.records[1];
    r.weapons.grenadeTimeLeft = 1800;
    // Weapon 2 is the scene's grenade. Together with the time left it makes a grenade in the hand,
    // which death must release with the remaining 1800 as its fuse.
    r.weapons.offhandWeapon = 2;
    r.ps.viewangles = {20, 30, 5};
    cod2::Cod2ClientEntry& entry = s.host.state->client_entries[1];
    entry.death_anim_count = 3;
    entry.death_anims[0].anim = 11;
    entry.death_anims[1].anim = 12;
    entry.death_anims[2].anim = 13;
    // Three animations are on offer and 12 is the one at index 1, so the choice is known before
    // the hit.
    entry.chosen_death_anim = 12;
    s.host.on_damage = [](FakeCombatHost& h, const Cod2DamageRecord& rec) {
        Cod2DamageOutcome op = outcome_of(rec, true);
        op.death_yaw = 180;
        h.ops.push_back(op);
    };
    // A fresh source that has to start at the same place as the host's own, so that drawing from
    // it after the hit foretells the launch velocity.
    level::SharedRandomCod2 mirror;
    s.hit(40);
    EXPECT_EQ(r.ps.pm_type, PM_DEAD);
    EXPECT_EQ(r.ps.maxs[2], 30.0f);
    // Only the yaw of the view survives death; pitch and roll go to 0.
    EXPECT_EQ(r.ps.viewangles, (std::array<float, 3>{0, 30, 0}));
    EXPECT_EQ(r.dead_view, 180);
    EXPECT_EQ(r.death_time, s.host.time);
    EXPECT_EQ(r.weapons.grenadeTimeLeft, 0);
    EXPECT_EQ(s.host.death_anims, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{1, 1}}));
    ASSERT_EQ(s.host.launches.size(), 1u);
    const auto& launch = s.host.launches[0];
    EXPECT_EQ(launch.kind, "launch");
    EXPECT_EQ(launch.weapon, 2);
    EXPECT_EQ(launch.fuse, 1800);
    // The player's origin raised by 40.
    EXPECT_EQ(launch.origin, (math::Vec3{100, 0, 40}));
    const auto u1 = static_cast<float>(random_fraction_cod2(mirror));
    const auto u2 = static_cast<float>(random_fraction_cod2(mirror));
    const auto u3 = static_cast<float>(random_fraction_cod2(mirror));
    // x and y spread over -160 to 160, while z uses its fraction unshifted and so does not point
    // down. The draws are taken in the order x, y, z.
    EXPECT_EQ(launch.velocity, (math::Vec3{(u1 * 2 - 1) * 160, (u2 * 2 - 1) * 160, u3 * 160}));
    // Three draws are what the velocity takes, so neither the animation nor the rest of the death
    // drew from the shared source.
    EXPECT_EQ(s.host.state->random->uses(), 3u);
    // A linked player dies linked; a dead one plays no second animation.
    Cod2DamageOutcome again = outcome_of(s.host.callbacks[0], true);
    s.host.ops = {again};
    apply_player_damage_ops(s.host);
    EXPECT_EQ(s.host.death_anims.size(), 1u);
    r.ps.pm_type = PM_NORMAL_LINKED;
    s.host.ops = {again};
    apply_player_damage_ops(s.host);
    EXPECT_EQ(r.ps.pm_type, PM_DEAD_LINKED);
}

}  // namespace
}  // namespace brov::game::cod2
