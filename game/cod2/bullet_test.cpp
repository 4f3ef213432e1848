/*
 * Fires single bullets through a fake host and checks what that host recorded: damage callbacks,
 * entity damage, triggers, traced lines and impact events. A test builds a scene, fills it with
 * players, cvars or a scripted wall, fires, and reads the records afterwards. Open scenes set no
 * collision world, so bodies and entities are what can stop a bullet there; wall scenes attach a
 * clip world with a scripted answer.
 */
#include "game/cod2/bullet.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/cod2/combat_testing.h"
#include "game/combat/dir_to_byte.h"
#include "testing/log_capture.h"
#include "world/collision/build.h"
#include "world/collision/clip_world_testing.h"

namespace brov::game::cod2 {
namespace {

using testing::FakeCombatHost;

// Full damage of 100 at short range, 50 from 400 units on. The location multipliers are filled
// with 1, so a number in a callback comes from falloff and the scale of the segment alone.
Cod2WeaponRecord bullet_weapon(bool rifle) {
    Cod2WeaponRecord w;
    w.name = rifle ? "rifle_mp" : "pistol_mp";
    w.rifleBullet = rifle;
    w.damage = 100;
    w.minDamage = 50;
    w.maxDamageRange = 90.0f;
    w.minDamageRange = 400.0f;
    w.loc_multipliers.fill(1.0f);
    return w;
}

struct BulletScene {
    FakeCombatHost host;
    Cod2WeaponRecord weapon;
    explicit BulletScene(bool rifle) : weapon(bullet_weapon(rifle)) {
        host.add_player(0, {0, 0, 0});
        host.add_weapon(1, weapon);
    }
    // The default line runs along x at height 40, through the bodies of players placed on the x
    // axis. The direction stays {1, 0, 0} whatever the end is, so a line given by a test has to
    // run along +x to agree with it. Pass number 0 is the shooter, whose own body the first
    // segment must leave out.
    void fire(const math::Vec3& start = {0, 0, 40}, const math::Vec3& end = {8192, 0, 40}) {
        BulletShot shot;
        shot.attacker = 0;
        shot.shooter = 0;
        shot.weapon = &weapon;
        shot.weapon_index = 1;
        shot.direction = {1, 0, 0};
        shot.end = end;
        Bullet_Fire_Extended(host, shot, 0, start, 1.0f, 0);
    }
};

// The squares are summed in double and rounded to single before the root. The tests compare damage
// cut to whole numbers, so a distance that differs in its last bits could move an expected value
// by one.
float distance(const math::Vec3& a, const math::Vec3& b) {
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    const float dz = b[2] - a[2];
    return std::sqrt(static_cast<float>((double(dx) * dx + double(dy) * dy) + double(dz) * dz));
}

TEST(Cod2Bullet, RifleGoesThroughPlayersAtHalfTheScaleEach) {
    BulletScene s(true);
    for (std::uint64_t c : {1u, 2u, 3u}) s.host.add_player(c, {100.0f * static_cast<float>(c), 0, 0});
    s.fire();
    ASSERT_EQ(s.host.callbacks.size(), 3u);
    math::Vec3 from{0, 0, 40};
    float scale = 1.0f;
    for (std::size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const Cod2DamageRecord& r = s.host.callbacks[n];
        EXPECT_EQ(r.target, n + 1);
        EXPECT_EQ(r.means_of_death, "MOD_RIFLE_BULLET");
        EXPECT_EQ(r.damage_flags, 32);
        EXPECT_EQ(r.weapon, "rifle_mp");
        EXPECT_EQ(r.hit_location, "none");
        // The falloff distance starts anew at each impact, while the scale carries over. The
        // bodies are met about 100 units apart, so the second hit has 100 - 50 * 10 / 310, about
        // 98, times 0.5, which gives 49.
        const std::int32_t amount = bullet_damage_at(s.weapon, distance(from, r.point));
        EXPECT_EQ(r.damage, static_cast<std::int32_t>(static_cast<double>(scale) * amount));
        from = r.point;
        scale *= 0.5f;
    }
    // The first body stands at 100 but its near side is met about 15 units earlier, which is still
    // inside the full damage range of 90.
    EXPECT_EQ(s.host.callbacks[0].damage, 100);
    // Falloff from the previous victim: the second and third are 100 apart.
    EXPECT_LT(s.host.callbacks[1].damage, 50);
    EXPECT_GT(s.host.callbacks[1].damage, 25);
    // Each segment passes the one just hit.
    ASSERT_GE(s.host.passes.size(), 4u);
    EXPECT_EQ(s.host.passes[1]->number, 1u);
    EXPECT_EQ(s.host.passes[2]->number, 2u);
    EXPECT_TRUE(s.host.temp_entities.empty());
}

TEST(Cod2Bullet, FriendlyFireOffStopsInTheFirstTeamMate) {
    struct Case {
        std::optional<std::string> friendly_fire;
        std::uint8_t victim_team;
        std::size_t hits;
    };
    // The first two cases show that an unset cvar counts as friendly fire off. The team mate still
    // gets its callback; what stops is the bullet's way on to client 2.
    for (const Case& c : {Case{"0", 1, 1}, Case{std::nullopt, 1, 1}, Case{"", 2, 2}, Case{"0", 3, 2},
                          Case{"1", 1, 2}}) {
        SCOPED_TRACE(int{c.victim_team});
        BulletScene s(true);
        if (c.friendly_fire) s.host.cvars["scr_friendlyfire"] = *c.friendly_fire;
        s.host.add_player(1, {100, 0, 0});
        s.host.add_player(2, {200, 0, 0});
        s.host.teams = {{0, 1}, {1, c.victim_team}, {2, 2}};
        s.fire();
        EXPECT_EQ(s.host.callbacks.size(), c.hits);
    }
}

TEST(Cod2Bullet, PistolStopsInTheFirstPlayer) {
    BulletScene s(false);
    s.host.add_player(1, {100, 0, 0});
    s.host.add_player(2, {200, 0, 0});
    s.fire();
    ASSERT_EQ(s.host.callbacks.size(), 1u);
    EXPECT_EQ(s.host.callbacks[0].means_of_death, "MOD_PISTOL_BULLET");
    EXPECT_EQ(s.host.callbacks[0].damage_flags, 0);
    // One traced line means that no second segment was started behind the victim.
    EXPECT_EQ(s.host.lines.size(), 1u);
}

// The clip world is shared with the collision world, so a test can change the answer after it is
// attached. The host holds a plain pointer to the scene's collision member, so a scene must stay
// where it was built.
struct WallScene : BulletScene {
    world::CollisionWorld collision = world::build_collision_world(world::BspFileV59{}, {});
    std::shared_ptr<world::testing::ScriptedClipWorld> clip = std::make_shared<world::testing::ScriptedClipWorld>();
    explicit WallScene(bool rifle) : BulletScene(rifle) {
        collision.attach_clip_world(clip);
        host.world = &collision;
    }
};

TEST(Cod2Bullet, GrazingGlassRestartsUntilTheDepthLimit) {
    // The depth limit is logged at debug level, so the capture has to be opened at that level to
    // see the line.
    brov::testing::LogCapture log("cod2_bullet_glass.log", "debug");
    WallScene s(false);
    s.clip->answer.fraction = 0.5f;
    s.clip->answer.normal = {0, 1, 0};  // h = 0: grazing
    s.clip->answer.contents = 0x10;
    s.fire({0, 0, 40}, {100, 0, 40});
    // The scripted fraction applies to each new segment, so the starts go 0, 50, 75, 87.5 and so
    // on without reaching the end. It is the depth limit that ends the bullet, after depths 0 to
    // 12.
    EXPECT_EQ(s.host.lines.size(), 13u);
    EXPECT_EQ(s.host.lines[1].start, (math::Vec3{50, 0, 40}));
    EXPECT_EQ(s.host.triggers.size(), 13u);
    EXPECT_TRUE(s.host.callbacks.empty());
    EXPECT_NE(log.text().find("Bullet_Fire_Extended: Too many resursions, bullet aborted"), std::string::npos);
    // Head on, the bullet steps a quarter unit past the glass.
    WallScene head_on(false);
    head_on.clip->answer.fraction = 0.5f;
    head_on.clip->answer.normal = {-1, 0, 0};
    head_on.clip->answer.contents = 0x10;
    head_on.fire({0, 0, 40}, {100, 0, 40});
    ASSERT_GE(head_on.host.lines.size(), 2u);
    EXPECT_EQ(head_on.host.lines[1].start, (math::Vec3{50.25f, 0, 40}));
}

TEST(Cod2Bullet, WallHitSendsTheImpactOfItsSurface) {
    WallScene s(false);
    s.clip->answer.fraction = 0.25f;
    s.clip->answer.normal = {-1, 0, 0};
    // The surface type sits in the flags from bit 20 up, so 5 << 20 has to arrive in the event as
    // 5.
    s.clip->answer.surface_flags = 5u << 20;
    s.clip->answer.contents = 1;
    s.fire({0, 0, 40}, {100, 0, 40});
    ASSERT_EQ(s.host.temp_entities.size(), 1u);
    const Cod2TempEntity& e = s.host.temp_entities[0];
    EXPECT_EQ(e.event, EV_BULLET_HIT_SMALL_GAME);
    EXPECT_EQ(e.origin, (math::Vec3{25, 0, 40}));
    EXPECT_EQ(e.surface_type, 5);
    EXPECT_EQ(e.parameter, static_cast<std::int32_t>(combat::dir_to_byte({-1, 0, 0})));
    EXPECT_EQ(e.second_byte, static_cast<std::int32_t>(combat::dir_to_byte({-1, 0, 0})));
    EXPECT_EQ(s.host.triggers.size(), 1u);
    // The triggers get the line only up to the impact, a quarter of 100 units, and not up to the
    // shot's end.
    EXPECT_EQ(s.host.triggers[0].end, (math::Vec3{25, 0, 40}));
    EXPECT_EQ(s.host.triggers[0].damage, 100);
    // A rifle sends the large impact; a surface of flag 0x10 none.
    WallScene rifle(true);
    rifle.clip->answer = s.clip->answer;
    rifle.fire({0, 0, 40}, {100, 0, 40});
    ASSERT_EQ(rifle.host.temp_entities.size(), 1u);
    EXPECT_EQ(rifle.host.temp_entities[0].event, EV_BULLET_HIT_LARGE_GAME);
    WallScene sky(false);
    sky.clip->answer = s.clip->answer;
    sky.clip->answer.surface_flags |= 0x10;
    sky.fire({0, 0, 40}, {100, 0, 40});
    EXPECT_TRUE(sky.host.temp_entities.empty());
}

TEST(Cod2Bullet, EntityHitsGoToTheEntityDamage) {
    BulletScene s(false);
    s.host.entity_answer = [](const math::Vec3&, const math::Vec3&) {
        // A fraction of 0.01 on the 8192 unit line is a hit at about 82 units, inside the full
        // damage range, hence the 100 below.
        return std::optional<Cod2EntityHit>(Cod2EntityHit{{300, 2}, 0.01f, {-1, 0, 0}, 0});
    };
    s.fire();
    // The hit entity is not on the damageable list yet, so the first shot must leave no damage
    // behind.
    EXPECT_TRUE(s.host.entity_damage.empty());
    s.host.damageable.push_back({300, 2});
    s.fire();
    ASSERT_EQ(s.host.entity_damage.size(), 1u);
    EXPECT_EQ(s.host.entity_damage[0].target.number, 300u);
    EXPECT_EQ(s.host.entity_damage[0].attacker, std::optional<std::uint64_t>(0));
    EXPECT_EQ(s.host.entity_damage[0].damage, 100);
    EXPECT_EQ(s.host.entity_damage[0].means_of_death, "MOD_PISTOL_BULLET");
}

TEST(Cod2Bullet, DamageFallsOffBetweenTheRanges) {
    Cod2WeaponRecord w = bullet_weapon(false);
    EXPECT_EQ(bullet_damage_at(w, 89.0f), 100);
    EXPECT_EQ(bullet_damage_at(w, 400.0f), 50);
    // 245 is midway between 90 and 400, so the damage is midway between 100 and 50.
    EXPECT_EQ(bullet_damage_at(w, 245.0f), 75);
    // Equal ranges leave a span of zero to interpolate over. The damage is then a step: full below
    // 90, the minimum from exactly 90 on.
    w.minDamageRange = 90.0f;
    EXPECT_EQ(bullet_damage_at(w, 89.9f), 100);
    EXPECT_EQ(bullet_damage_at(w, 90.0f), 50);
    EXPECT_EQ(bullet_damage_at(w, 1e6f), 50);
}

TEST(Cod2Bullet, HitLocationTexts) {
    EXPECT_EQ(hit_location_text(0), "none");
    EXPECT_EQ(hit_location_text(2), "head");
    EXPECT_EQ(hit_location_text(18), "gun");
    EXPECT_EQ(hit_location_text(200), "gun");
    EXPECT_EQ(hit_location_none_text(), "none");
}

}  // namespace
}  // namespace brov::game::cod2
