/*
 * Drives the attack events of a client through a fake combat host and checks what the host
 * recorded: traced lines, triggers, temp entities, damage callbacks and launches. Nearly every
 * test starts from the same one-player scene and enters through the event handler, so event
 * numbers and dispatch are covered along with the actions. Random damage is checked either as a
 * range or against a second generator stepped in parallel.
 */
#include "game/cod2/melee.h"

#include <gtest/gtest.h>

#include "game/cod2/combat_testing.h"
#include "game/cod2/draws.h"

namespace brov::game::cod2 {
namespace {

using testing::FakeCombatHost;
using testing::outcome_of;

// Client 0 at the origin holds weapon 1. Its melee damage of 135 differs from its bullet damage of
// 40, so a test that mixed them up would fail.
struct MeleeScene {
    FakeCombatHost host;
    MeleeScene() {
        host.add_player(0, {0, 0, 0}).weapons.weapon = 1;
        Cod2WeaponRecord rifle;
        rifle.name = "rifle_mp";
        rifle.damage = 40;
        rifle.minDamage = 40;
        rifle.meleeDamage = 135;
        rifle.loc_multipliers.fill(1.0f);
        host.add_weapon(1, rifle);
    }
    // Sends event 164 rather than calling cod2_melee_swing, so the dispatch is tested too.
    void swing() {
        const Cod2MoveEvent e{164, 0};
        cod2_handle_attack_events(host, 0, std::span<const Cod2MoveEvent>(&e, 1));
    }
};

TEST(Cod2AttackEvents, ShotTimeFollowsTheAntilagCvar) {
    struct Case {
        std::optional<std::string> cvar;
        std::int32_t lag;
    };
    // A missing and an empty cvar both behave like "1". With the mark at 900, a lag of 100
    // corresponds to a level time of 1000, while "0" dates the shot at the level time and gives no
    // lag.
    for (const Case& c : {Case{"0", 0}, Case{"1", 100}, Case{std::nullopt, 100}, Case{"", 100}}) {
        SCOPED_TRACE(c.lag);
        MeleeScene s;
        if (c.cvar) s.host.cvars["g_antilag"] = *c.cvar;
        s.host.state->client_entries[0].command_time_mark = 900;
        s.host.archived.on = false;
        s.host.add_player(1, {100, 0, 0});
        const Cod2MoveEvent e{158, 0};
        cod2_handle_attack_events(s.host, 0, std::span<const Cod2MoveEvent>(&e, 1));
        ASSERT_EQ(s.host.callbacks.size(), 1u);
        EXPECT_EQ(s.host.callback_values.front().first, c.lag);
    }
}

TEST(Cod2Melee, MissWithoutWidthOrHeightEndsAtTheCentreLine) {
    MeleeScene s;
    s.host.cvars["player_meleeWidth"] = "0";
    s.host.cvars["player_meleeHeight"] = "0";
    s.swing();
    // With both sizes 0 the corners are skipped, leaving just the centre line. The trigger still
    // ran for that line, but neither an effect nor a random draw followed.
    EXPECT_EQ(s.host.lines.size(), 1u);
    EXPECT_EQ(s.host.triggers.size(), 1u);
    EXPECT_EQ(s.host.triggers[0].mod, "MOD_MELEE");
    EXPECT_EQ(s.host.triggers[0].damage, 135);
    EXPECT_TRUE(s.host.temp_entities.empty());
    EXPECT_EQ(s.host.state->random->uses(), 0u);
    // The centre line is the range straight ahead of the eye.
    EXPECT_EQ(s.host.lines[0].start, (math::Vec3{0, 0, 60}));
    EXPECT_EQ(s.host.lines[0].end, (math::Vec3{64, 0, 60}));
    // Defaults for missing or empty cvars; all four corners on a miss.
    MeleeScene wide;
    // An empty range must give the default of 64, which shows in the x of the corner checked
    // below.
    wide.host.cvars["player_meleeRange"] = "";
    wide.swing();
    EXPECT_EQ(wide.host.lines.size(), 5u);
    // The first corner has signs (1, 1): 10 to the right, which is -y for this view, and 10 up
    // from the eye height of 60.
    EXPECT_EQ(wide.host.lines[1].end, (math::Vec3{64, -10, 70}));
    EXPECT_TRUE(wide.host.temp_entities.empty());
}

TEST(Cod2Melee, CentreOnFlag0x10TriesTheCornersInOrder) {
    MeleeScene s;
    std::vector<std::pair<float, float>> corners;
    // Corners seen from the eye at (0, 0, 60) looking along x: right is -y.
    s.host.entity_answer = [&](const math::Vec3&, const math::Vec3& end) -> std::optional<Cod2EntityHit> {
        // Recovers the signs of a line from its end point. Both are 0 for the centre line, which
        // is answered with a flag 0x10 surface and so must be treated as a miss.
        const float sx = end[1] < 0.0f ? 1.0f : end[1] > 0.0f ? -1.0f : 0.0f;
        const float sy = end[2] > 60.0f ? 1.0f : end[2] < 60.0f ? -1.0f : 0.0f;
        if (sx == 0.0f) return Cod2EntityHit{{300, 1}, 0.5f, {-1, 0, 0}, 0x10};
        corners.emplace_back(sx, sy);
        // The third corner is answered with entity 301. The fourth would be answered with 302, so
        // a swing that went on past the first valid hit would damage the wrong entity.
        if (sx == -1.0f && sy == 1.0f) return Cod2EntityHit{{301, 1}, 0.25f, {-1, 0, 0}, 0};
        if (sx == -1.0f && sy == -1.0f) return Cod2EntityHit{{302, 1}, 0.25f, {-1, 0, 0}, 0};
        return std::nullopt;
    };
    s.host.damageable = {{301, 1}, {302, 1}};
    s.swing();
    // Three corners are recorded, not four: the search stops at the first valid hit.
    EXPECT_EQ(corners, (std::vector<std::pair<float, float>>{{1, 1}, {1, -1}, {-1, 1}}));
    ASSERT_EQ(s.host.temp_entities.size(), 1u);
    // Entity 301 is not a player, so the effect is the miss event even though damage follows.
    EXPECT_EQ(s.host.temp_entities[0].event, EV_MELEE_MISS_GAME);
    EXPECT_EQ(s.host.temp_entities[0].other_entity, 301);
    EXPECT_EQ(s.host.temp_entities[0].weapon, 1);
    ASSERT_EQ(s.host.entity_damage.size(), 1u);
    EXPECT_EQ(s.host.entity_damage[0].target.number, 301u);
    EXPECT_GE(s.host.entity_damage[0].damage, 135);
    EXPECT_LE(s.host.entity_damage[0].damage, 139);
    EXPECT_EQ(s.host.entity_damage[0].means_of_death, "MOD_MELEE");
}

TEST(Cod2Melee, PlayerHitsDoMeleeDamagePlusADraw) {
    MeleeScene s;
    s.host.add_player(1, {40, 0, 0});
    s.host.on_damage = [](FakeCombatHost& h, const Cod2DamageRecord& r) { (void)h, (void)r; };
    // A separate generator in the same starting state. It stays in step only if each swing takes
    // exactly one draw, so an extra draw anywhere in the swing breaks the comparison.
    level::SharedRandomCod2 mirror;
    for (int n = 0; n < 20; ++n) s.swing();
    ASSERT_EQ(s.host.callbacks.size(), 20u);
    bool varied = false;
    for (const Cod2DamageRecord& r : s.host.callbacks) {
        EXPECT_EQ(r.damage, 135 + static_cast<std::int32_t>(next_game_random(mirror) % 5));
        EXPECT_EQ(r.means_of_death, "MOD_MELEE");
        EXPECT_EQ(r.inflictor, std::optional<std::uint64_t>(0));
        varied = varied || r.damage != s.host.callbacks[0].damage;
    }
    // Guards against a draw that always gives the same extra damage, which the comparison with the
    // mirror alone would not reveal.
    EXPECT_TRUE(varied);
    ASSERT_EQ(s.host.temp_entities.size(), 20u);
    EXPECT_EQ(s.host.temp_entities[0].event, EV_MELEE_HIT_GAME);
    EXPECT_EQ(s.host.temp_entities[0].other_entity, 1);
    // No weapon record: only the draw.
    s.host.records[0]->weapons.weapon = 7;
    // Weapon 7 has no record in this scene, so the base damage is 0 and the result lies between 0
    // and 4.
    s.swing();
    EXPECT_EQ(s.host.callbacks.back().damage, static_cast<std::int32_t>(next_game_random(mirror) % 5));
    // On a turret nothing swings.
    s.host.records[0]->ps.eFlags = 0x200;
    const std::size_t lines = s.host.lines.size();
    // 0x200 is one of the two bits tested by the swing. An unchanged line count shows that it
    // ended before tracing.
    s.swing();
    EXPECT_EQ(s.host.lines.size(), lines);
}

TEST(Cod2AttackEvents, LandingPainShareOfTheMaximumHealth) {
    MeleeScene s;
    s.host.games[0].max_health = 120;
    // 150 is capped to the full 120, 0 does nothing, 25 gives 30, and event 93 lies outside the
    // landing range of 116 to 138. Two callbacks remain.
    const std::vector<Cod2MoveEvent> events{{116, 150}, {138, 0}, {120, 25}, {93, 100}};
    cod2_handle_attack_events(s.host, 0, events);
    EXPECT_EQ(s.host.falling_callbacks,
              (std::vector<std::pair<std::uint64_t, std::int32_t>>{{0, 120}, {0, static_cast<std::int32_t>(0.25f * 120)}}));
}

TEST(Cod2AttackEvents, OffhandThrowAndGrenadeSuicide) {
    MeleeScene s;
    s.host.records[0]->weapons.offhandWeapon = 4;
    // Event 1 has no action and must leave no launch behind.
    const std::vector<Cod2MoveEvent> events{{166, 0}, {197, 0}, {1, 0}};
    cod2_handle_attack_events(s.host, 0, events);
    ASSERT_EQ(s.host.launches.size(), 2u);
    EXPECT_EQ(s.host.launches[0].kind, "throw");
    EXPECT_EQ(s.host.launches[0].weapon, 4);
    EXPECT_EQ(s.host.launches[1].kind, "launch");
    EXPECT_EQ(s.host.launches[1].fuse, 0);
    EXPECT_EQ(s.host.launches[1].velocity, (math::Vec3{0, 0, 0}));
    // Index 1 is the second launch, the held grenade, and its fuse ends at the present time. The
    // thrown one gets no fuse time from the event handler.
    EXPECT_EQ(s.host.fuse_times, (std::vector<std::pair<std::size_t, std::int32_t>>{{1, s.host.time}}));
    // An empty slot does nothing.
    cod2_handle_attack_events(s.host, 5, events);
    EXPECT_EQ(s.host.launches.size(), 2u);
}

}  // namespace
}  // namespace brov::game::cod2
