#include "game/cod4/combat_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/combat/dir_to_byte.h"
#include "game/commands/commands_testing.h"

namespace brov::game::cod4 {
namespace {

TEST(FlashbangSamplePointsCod4, SideOffsetAcrossTheLineToTheBang) {
    const math::Vec3 origin{0.0f, 0.0f, 0.0f};
    const math::Vec3 eye{0.0f, 0.0f, 60.0f};
    const auto points = flashbang_sample_points_cod4(origin, eye, {100.0f, 0.0f, 30.0f});
    EXPECT_EQ(points[0], (math::Vec3{0.0f, 0.0f, 30.0f}));
    // P = (-15 n d.y, 15 n d.x) with n = 1 / |d| in single precision.
    const float side = 15.0f * (1.0f / 100.0f) * 100.0f;
    EXPECT_EQ(points[1], (math::Vec3{0.0f, side, 60.0f}));
    EXPECT_EQ(points[2], (math::Vec3{0.0f, side, 0.0f}));
    EXPECT_EQ(points[3], (math::Vec3{0.0f, -side, 60.0f}));
    EXPECT_EQ(points[4], (math::Vec3{0.0f, -side, 0.0f}));
}

TEST(FlashbangSamplePointsCod4, StraightAboveGivesNoSideOffset) {
    const math::Vec3 origin{5.0f, 6.0f, 0.0f};
    const math::Vec3 eye{5.0f, 6.0f, 40.0f};
    const auto points = flashbang_sample_points_cod4(origin, eye, {5.0f, 6.0f, 500.0f});
    EXPECT_EQ(points[1], (math::Vec3{5.0f, 6.0f, 40.0f}));
    EXPECT_EQ(points[2], (math::Vec3{5.0f, 6.0f, 0.0f}));
    EXPECT_EQ(points[3], points[1]);
    EXPECT_EQ(points[4], points[2]);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, std::numeric_limits<float>::infinity(), 1e30f}) {
        (void)flashbang_sample_points_cod4(origin, eye, {bad, bad, bad});
    }
}

TEST(FlashbangRadiusStepCod4, HandsTheFivePointsToTheRadiusDamage) {
    FlashbangStepCod4 step;
    step.player.origin = {0.0f, 0.0f, 0.0f};
    step.player.viewHeightCurrent = 60.0f;
    step.player.viewHeightTarget = 60;
    step.position = {0.0f, 0.0f, 400.0f};
    std::vector<math::Vec3> seen;
    const float value = flashbang_radius_step_cod4(step, [&](std::span<const math::Vec3> points) {
        seen.assign(points.begin(), points.end());
        return 0.6f;
    });
    EXPECT_EQ(value, 0.6f);
    ASSERT_EQ(seen.size(), 5u);
    const math::Vec3 eye = brov::cod4::player_eye_point_cod4(step.player, 0);
    EXPECT_EQ(seen[0][2], eye[2] * 0.5f);
}

struct BulletFixture : commands::testing::CommandFixture {
    BulletFixture() : CommandFixture(RULES_COD4) {}
};

BulletTraceCod4 wall_hit() {
    BulletTraceCod4 t;
    t.fraction = 0.5f;
    t.surface_flags = 7u << 20;
    t.point = {10.0f, 20.0f, 30.0f};
    return t;
}

const std::vector<std::string> WEAPONS{"none", "ak47_mp", "m16_mp"};

TEST(ClientSideBulletEvent, CvarDecidesWhetherTheServerSendsImpacts) {
    for (const auto& [value, want] : std::vector<std::pair<std::optional<std::string>, std::size_t>>{
             {std::nullopt, 1}, {"0", 1}, {"1", 0}, {"  2x", 0}, {"abc", 1}}) {
        SCOPED_TRACE(value.value_or("(absent)"));
        BulletFixture f;
        if (value) f.cvar("sv_clientSideBullets", *value);
        client_side_bullet_event(*f.host, f.ctx, 5, "m16_mp", wall_hit(), {0.0f, 0.0f, 1.0f}, 4, WEAPONS);
        ASSERT_EQ(f.host->temp_entities.size(), want);
        if (want == 0) continue;
        const temp_entity::TempEntityEvent& e = f.host->temp_entities[0].event;
        EXPECT_EQ(e.event, 41);
        EXPECT_EQ(e.eventParm, static_cast<std::int32_t>(combat::dir_to_byte({0.0f, 0.0f, 1.0f})));
        EXPECT_EQ(e.surfType, 7);
        EXPECT_EQ(e.otherEntityNum, 5);
        EXPECT_EQ(e.weapon, 2);
        EXPECT_EQ(e.scale, 4);
        EXPECT_EQ(e.origin, (std::array<float, 3>{10.0f, 20.0f, 30.0f}));
        EXPECT_EQ(e.attackerEntityNum, 0);
        EXPECT_EQ(e.clientNum, 0);
    }
}

TEST(ClientSideBulletEvent, IneligibleHitsAndUnknownWeapons) {
    struct Case {
        const char* what;
        BulletTraceCod4 trace;
        std::size_t want;
    };
    BulletTraceCod4 through = wall_hit();
    through.fraction = 1.0f;
    BulletTraceCod4 no_mark = wall_hit();
    no_mark.surface_flags |= 0x4;
    BulletTraceCod4 entity = wall_hit();
    entity.entity_number = 3;
    BulletTraceCod4 tagged = wall_hit();
    tagged.entity_tag = 1;
    const Case cases[] = {{"through", through, 0}, {"no mark", no_mark, 0}, {"entity", entity, 0},
                          {"tagged", tagged, 0},   {"wall", wall_hit(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BulletFixture f;
        client_side_bullet_event(*f.host, f.ctx, 1, "raygun", c.trace, {1.0f, 0.0f, 0.0f}, 0, WEAPONS);
        ASSERT_EQ(f.host->temp_entities.size(), c.want);
        if (c.want) {
            EXPECT_EQ(f.host->temp_entities[0].event.weapon, 0);
        }
    }
}

GunKickParamsCod4 kick_record() {
    GunKickParamsCod4 w;
    w.adsGunKickPitchMin = 1.0f;
    w.adsGunKickPitchMax = 2.0f;
    w.adsGunKickYawMin = -1.0f;
    w.adsGunKickYawMax = 1.0f;
    w.hipGunKickPitchMin = 5.0f;
    w.hipGunKickPitchMax = 9.0f;
    w.hipGunKickYawMin = -3.0f;
    w.hipGunKickYawMax = 3.0f;
    w.adsGunKickReducedKickPercent = 40.0f;
    w.hipGunKickReducedKickPercent = 70.0f;
    return w;
}

TEST(AddGunKickCod4, TwoDiscardedDrawsThenPitchAndYaw) {
    struct Case {
        float ads;
        std::int32_t reduced;
        float pmin, pmax, ymin, ymax, b;
    };
    const Case cases[] = {
        {0.0f, 0, 5.0f, 9.0f, -3.0f, 3.0f, 1.0f},
        {0.5f, 0, 1.0f, 2.0f, -1.0f, 1.0f, 1.0f},
        {0.5f, 2, 1.0f, 2.0f, -1.0f, 1.0f, 70.0f * 0.01f},  // ADS ranges, hip percent below 1
        {1.0f, 2, 1.0f, 2.0f, -1.0f, 1.0f, 40.0f * 0.01f},  // exactly 1: the ADS percent
        {0.0f, 1, 5.0f, 9.0f, -3.0f, 3.0f, 70.0f * 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ads << " " << c.reduced);
        math::LaggedState rng = math::seed_crt_random(21);
        math::LaggedState copy = rng;
        (void)math::random_next_lagged(copy);
        (void)math::random_next_lagged(copy);
        const double r3 = math::random_next_lagged(copy);
        const double r4 = math::random_next_lagged(copy);
        GunKickCod4 kick{0.5f, -0.25f};
        add_gun_kick_cod4(kick, c.ads, c.reduced, kick_record(), rng);
        const float pitch =
            static_cast<float>(double{c.pmin} + double{static_cast<float>(c.pmax - c.pmin)} * r3 * 0x1p-31);
        EXPECT_EQ(kick.pitch, 0.5f + pitch * c.b);
        EXPECT_EQ(kick.yaw, static_cast<float>(-0.25 + double{c.b} * (double{c.ymin} +
                                                                      double{static_cast<float>(c.ymax - c.ymin)} *
                                                                          r4 * 0x1p-31)));
        EXPECT_EQ(rng.count, copy.count);
    }
}

TEST(PlayingClientOrigin, OnlyAPlayingClientHasOne) {
    BulletFixture f;
    f.add_client(2, "Alice", "axis", "playing");
    f.add_client(3, "Bob", "allies", "spectator");
    const entity::EntityHandle a = *f.table().entity_handle_at(2);
    f.host->set_field_unchecked(f.ctx, a.number, a.generation, f.atom("origin"), gsc::Value::vector({1.0f, 2.0f, 3.0f}));
    const entity::EntityHandle plain = f.spawn();
    const gsc::Atom state = f.atom("sessionstate");
    const gsc::Atom origin = f.atom("origin");
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, 2), (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, 3), std::nullopt);
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, plain.number), std::nullopt);
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, 9), std::nullopt);
    EXPECT_EQ(playing_client_origin(*f.host, f.ctx, state, origin, 5000), std::nullopt);
}

}  // namespace
}  // namespace brov::game::cod4
