// A CoD1-family player on a turret of a loaded room level: the aim within
// the arcs per protocol, the shots and sounds of held fire, the release, and
// the conversions of a forced view.
#include "game/cod1/turret.h"
#include "game/cod1/turret_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/area/area_tree.h"
#include "game/link_testing.h"
#include "game/script/damage_testing.h"
#include "game/turret_ops.h"

namespace brov::game::cod1 {
namespace {

using entity::EntityHandle;
using game::testing::EventRecord;
using game::testing::FakeServices;
using script::testing::PrintingLevel;
using script::ThrowawayCtx;

constexpr float ANGLE_INF = std::numeric_limits<float>::infinity();
constexpr float ANGLE_NAN = std::numeric_limits<float>::quiet_NaN();

// Only the arcs are set; the aim starts at 0, which the first expected steps of 15 and -15 depend
// on.
TurretRecord arcs(float pitch_min, float pitch_max, float yaw_min, float yaw_max) {
    TurretRecord r;
    r.pitch_limits = {pitch_min, pitch_max};
    r.yaw_limits = {yaw_min, yaw_max};
    return r;
}

TEST(AimTurret, ProtocolOneTurnsFifteenDegreesAFrameAndForcesTheView) {
    // `aims` and `forced` run in parallel, one entry per call on the same record, so each entry
    // builds on the aim the calls before it left.
    struct Case {
        const char* name;
        std::uint32_t mode;
        float view_yaw;
        std::vector<float> aims;
        std::vector<bool> forced;
    };
    // In the third case a view of 90 is held to the arc's 60. The fourth call has exactly 15 left,
    // which is not more than the step, so it lands on 60; the view is still forced there because
    // 60 is not the 90 asked for.
    const Case cases[] = {
        {"1.1 inside the arcs", 0, 40.0f, {15.0f, 30.0f, 40.0f}, {true, true, false}},
        {"1.5 inside the arcs", 1, 40.0f, {40.0f, 40.0f, 40.0f}, {false, false, false}},
        {"1.1 beyond the arc", 0, 90.0f, {15.0f, 30.0f, 45.0f, 60.0f, 60.0f}, {true, true, true, true, true}},
        {"1.5 beyond the arc", 1, 90.0f, {60.0f, 60.0f}, {false, false}},
        {"1.1 a turn the other way", 0, -20.0f, {-15.0f, -20.0f}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TurretRecord r = arcs(-30.0f, 30.0f, -60.0f, 60.0f);
        // Starts with the flip pending. The first call uses it up, so the result is {0, 1} however
        // many calls a case makes.
        r.toggle = {1, 0};
        // The turret faces yaw 10: the view is relative to it.
        for (std::size_t i = 0; i < c.aims.size(); ++i) {
            SCOPED_TRACE(i);
            const std::optional<math::Vec3> v = aim_turret(r, c.mode, {0.0f, 10.0f + c.view_yaw, 0.0f},
                                                           {0.0f, 10.0f, 0.0f});
            EXPECT_EQ(r.aim_yaw, c.aims[i]);
            EXPECT_EQ(v.has_value(), c.forced[i]);
            if (v) {
                // The forced view is in world angles: an aim of 15 on a turret facing 10 gives 25.
                EXPECT_EQ(*v, (math::Vec3{0.0f, 10.0f + c.aims[i], 0.0f}));
            }
        }
        EXPECT_EQ(r.aimed, true);
        EXPECT_EQ(r.aim_roll, 0.0f);
        EXPECT_EQ(r.toggle, (std::array<std::uint8_t, 2>{0, 1}));
    }
}

TEST(AimTurret, NonFiniteAndHugeViewsStayInTheArcs) {
    // Covers NaN, both infinities, values far beyond a turn and a finite angle some 364 turns out.
    for (const float v : {ANGLE_NAN, ANGLE_INF, -ANGLE_INF, 1e30f, -1e30f, 131073.5f}) {
        SCOPED_TRACE(v);
        for (const std::uint32_t mode : {0u, 1u}) {
            // A fresh record per mode. From an aim of 0 mode 0 can move no more than 15 degrees in
            // one call, while mode 1 jumps straight to the held value and so reaches the clamp.
            TurretRecord r = arcs(-30.0f, 30.0f, -60.0f, 60.0f);
            (void)aim_turret(r, mode, {v, v, v}, {0.0f, 0.0f, 0.0f});
            // Comparisons with NaN are false, so these bounds also fail if a NaN gets into the
            // aim.
            EXPECT_GE(r.aim_pitch, -30.0f);
            EXPECT_LE(r.aim_pitch, 30.0f);
            EXPECT_GE(r.aim_yaw, -60.0f);
            EXPECT_LE(r.aim_yaw, 60.0f);
        }
    }
}

TEST(SetClientViewAngles, DeltaAnglesMakeTheCommandReadAsTheView) {
    struct Case {
        float angle;
        std::int32_t command;
        std::int32_t delta;
    };
    // NaN converts to 0, and 0 - 7 wraps to 65529. Positive infinity and 1e30 saturate to the
    // largest integer, whose low 16 bits are 65535; negative infinity saturates to the smallest,
    // whose low bits are 0. A full turn of 360 is 65536 units and wraps to 0.
    const Case cases[] = {
        {90.0f, 0, 16384},     {90.0f, 100, 16284}, {-90.0f, 0, 49152}, {ANGLE_NAN, 7, 65529},
        {ANGLE_INF, 0, 65535}, {-ANGLE_INF, 0, 0},  {1e30f, 0, 65535},  {360.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        ClientMoveCod1 move;
        // All three axes get the same angle and command, so one expected delta serves for each of
        // them.
        move.last_usercmd_angles = {c.command, c.command, c.command};
        TurretUser user;
        user.move = &move;
        testing::TurretStepsTesting steps;
        set_client_view_angles(user, {c.angle, c.angle, c.angle}, steps);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(move.ps.delta_angles[i], c.delta) << i;
        // NaN does not equal itself, so these checks would fail on a correct result. Infinities
        // compare equal and stay in.
        if (!std::isnan(c.angle)) {
            EXPECT_EQ(move.ps.viewangles[1], c.angle);
            EXPECT_EQ(move.ps.yaw_radians, c.angle * 0.017453292f);
            EXPECT_EQ(move.ps.pitch_radians_neg, c.angle * -0.017453292f);
        }
    }
}

// The room level with a turret entity and client 0 ("ann") on it.
struct TurretScene {
    // `link_services` and `user.move` point at members of this object, so a scene has to stay
    // where it was built; a copy would still point into the first one.
    explicit TurretScene(const RulesProfile& profile) : p(profile) {
        EXPECT_TRUE(p.level);
        level::LevelState& s = *p.level->state;
        s.link_services = &services;
        ThrowawayCtx scratch(p.level->vm);
        turret = *s.table().spawn_entity(scratch.ctx);
        TurretRecord r = arcs(-30.0f, 30.0f, -60.0f, 60.0f);
        r.in_use = game::TurretUse::InUse;
        r.user = 0;
        // Two frames of 50 ms, which gives a shot every other frame under held fire.
        r.fire_time = 100;
        r.fire_heat = 0.25f;
        r.damage = 30;
        r.rifle_bullet = 1;
        r.tags_found = true;
        // With no aim the two points land at x 10 and x 20. The reach is therefore 10, and a shot
        // along x starts at 20.
        r.tag_points = {math::Vec3{0, 0, 0}, math::Vec3{10, 0, 0}, math::Vec3{20, 0, 0}, math::Vec3{0, 0, 0}};
        r.loop_fire_sound = "mg_loop";
        r.stop_fire_sound = "mg_stop";
        // The map holds a copy of `r`. Later changes have to go through `record()` to have an
        // effect.
        s.linking.turrets[turret] = r;
        loop = sound("mg_loop");
        stop = sound("mg_stop");
        // Any value but `NO_TURRET_SLOT` will do: the record is found by its `user` of 0, not by
        // this slot.
        user.turret_slot = 0;
        user.move = &move;
    }
    std::uint32_t sound(std::string_view alias) {
        level::LevelState& s = *p.level->state;
        // Looks the alias up in the level's config strings and turns its index into a position
        // counted from 1 within the sound range, so that 0 is left to mean no sound.
        const auto index = engine::configstring_index_for(s.own.configstring_cursors, s.configstrings(),
                                                          engine::ConfigStringKind::SoundAlias, alias);
        return static_cast<std::uint32_t>(*index -
                                          s.configstring_layout().range(engine::ConfigStringKind::SoundAlias).first + 1);
    }
    TurretRecord& record() { return p.level->state->linking.turrets.at(turret); }
    // The steps are new for each frame, but `user` and the record persist, so timers, aim and view
    // carry over from call to call.
    TurretFire frame(bool fire) {
        testing::TurretStepsTesting steps;
        return turret_use_update(*p.level, 0, user, fire, steps);
    }

    PrintingLevel p;
    FakeServices services;
    EntityHandle turret;
    std::uint32_t loop = 0;
    std::uint32_t stop = 0;
    ClientMoveCod1 move;
    TurretUser user;
};

TEST(TurretUseUpdate, HeldFireShootsEveryOtherFrameAndStopsTheLoopWithItsSound) {
    TurretScene t(RULES_COD1_1_1);
    std::vector<TurretBulletKindCod1> kinds;
    std::vector<std::int32_t> timers;
    std::vector<std::uint32_t> loops;
    for (int frame = 0; frame < 4; ++frame) {
        const TurretFire f = t.frame(true);
        kinds.push_back(f.bullet_kind);
        timers.push_back(t.record().shot_timer);
        // The loop sound is set on every frame of a living turret, even to 0, so an entry is there
        // to be read each time.
        loops.push_back(t.services.loop_sounds.at(t.turret.packed()));
        if (frame == 0) {
            EXPECT_EQ(f.damage, 30);
            EXPECT_EQ(f.turret, static_cast<std::int32_t>(t.turret.number));
            // Along the view (0, 0): the gun's ten units beyond the first point.
            EXPECT_EQ(f.direction, (math::Vec3{1.0f, 0.0f, -0.0f}));
            EXPECT_EQ(f.muzzle, (math::Vec3{20.0f, 0.0f, 0.0f}));
            // The shot sets 3 * 100 = 300, and the same call already takes 50 off.
            EXPECT_EQ(t.record().fire_timer, 250);
            EXPECT_EQ(t.user.viewlocked, 2);
        }
    }
    EXPECT_EQ(kinds, (std::vector<TurretBulletKindCod1>{TurretBulletKindCod1::Rifle, NO_SHOT,
                                                        TurretBulletKindCod1::Rifle, NO_SHOT}));
    // Read after each call: the shot leaves 100, the idle frame 50, then 50 - 50 = 0 allows the
    // next shot, which sets 100 again.
    EXPECT_EQ(timers, (std::vector<std::int32_t>{100, 50, 100, 50}));
    EXPECT_EQ(loops, (std::vector<std::uint32_t>{t.loop, t.loop, t.loop, t.loop}));
    // Two shots at 0.25 each; nothing in the update lowers the heat.
    EXPECT_FLOAT_EQ(t.record().heat, 0.5f);
    // Fire released: the flash timer runs down from 200 to the stop sound.
    loops.clear();
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(t.frame(false).bullet_kind, NO_SHOT);
        loops.push_back(t.services.loop_sounds.at(t.turret.packed()));
    }
    // The timer enters these frames at 200, 150, 100, 50 and 0. The loop plays for the first
    // three, the frame at 50 swaps it for the stop event, and the last finds nothing left to run.
    EXPECT_EQ(loops, (std::vector<std::uint32_t>{t.loop, t.loop, t.loop, 0, 0}));
    // The whole list is compared, so it also shows that the stop event comes once and not again on
    // the fifth frame.
    std::vector<EventRecord> want;
    want.push_back({t.turret, 168, 0});
    want.push_back({t.turret, 168, 0});
    want.push_back({t.turret, 172, static_cast<std::int32_t>(t.stop)});
    EXPECT_EQ(t.services.events, want);
    EXPECT_EQ(t.user.turret_firing, 0);
}

TEST(TurretUseUpdate, WithoutTagsTheGunHeatsButFiresNoBullet) {
    TurretScene t(RULES_COD1_1_1);
    // Without tags `turret_muzzle` returns none, which leaves the shot unreported although the gun
    // has gone through its firing branch.
    t.record().tags_found = false;
    const TurretFire f = t.frame(true);
    EXPECT_EQ(f.bullet_kind, NO_SHOT);
    EXPECT_EQ(t.record().firing, true);
    EXPECT_FLOAT_EQ(t.record().heat, 0.25f);
    EXPECT_EQ(t.user.turret_firing, 1);
    // No fire event without a muzzle, and no stop event yet, as the fire timer is at 250 after
    // this frame.
    EXPECT_TRUE(t.services.events.empty());
}

TEST(TurretUseUpdate, ViewLockedIsWrittenExceptOnUnitedOffensive) {
    for (const RulesProfile* profile :
         {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_UO}) {
        TurretScene t(*profile);
        // 9 is a value the update doesn't write, so finding it afterwards shows the field was left
        // alone.
        t.user.viewlocked = 9;
        t.user.gunfx = 9;
        t.user.view_angles = {0.0f, 40.0f, 0.0f};
        (void)t.frame(false);
        const bool uo = profile == &RULES_UO;
        EXPECT_EQ(t.user.viewlocked, uo ? 9 : 1);
        EXPECT_EQ(t.user.gunfx, uo ? 9 : 0);
        EXPECT_EQ(t.user.viewlocked_ent, static_cast<std::int32_t>(t.turret.number));
        // Only 1.1 forces the view after its 15-degree step.
        const bool forced = profile == &RULES_COD1_1_1;
        // The view of 40 lies inside the yaw arc of 60, so on 1.1 it is the step limit and not the
        // arc that pulls it back to 15.
        EXPECT_EQ(t.user.view_angles[1], forced ? 15.0f : 40.0f);
        EXPECT_EQ(t.record().aim_yaw, forced ? 15.0f : 40.0f);
    }
}

// Releases with two events and counts the calls.
class ReleasingSteps final : public testing::TurretStepsTesting {
public:
    int releases = 0;
    std::vector<std::int32_t> emitted;
    std::optional<std::vector<temp_entity::TempEntityEvent>> turret_release(level::LevelState& state,
                                                                            std::uint64_t client,
                                                                            TurretUser&) override {
        ++releases;
        // Freeing the record is what keeps the next frame from releasing again, since the search
        // by user skips Free records.
        for (auto& [h, r] : state.linking.turrets) {
            if (r.user == client) r.in_use = game::TurretUse::Free;
        }
        temp_entity::TempEntityEvent a;
        a.event = 11;
        temp_entity::TempEntityEvent b;
        b.event = 12;
        return std::vector<temp_entity::TempEntityEvent>{a, b};
    }
    // Keeps the event numbers in the order of the calls, so the test can tell 11, 12 from 12, 11.
    void emit_temp_entity(script::Level&, const temp_entity::TempEntityEvent& e) override { emitted.push_back(e.event); }
};

TEST(TurretUseUpdate, SpectatorsBodilessClientsAndLetGoTurretsAreReleased) {
    struct Case {
        const char* name;
        brov::cod1::LifeState spectator;
        std::uint8_t no_body;
        TurretUse use_state;
        // True where the relink should use the wide square, that is where the client still plays
        // and has a body.
        bool square;
    };
    const Case cases[] = {
        {"spectator", brov::cod1::LifeState::Spectating, 0, TurretUse::InUse, false},
        {"no body", brov::cod1::LifeState::Playing, 1, TurretUse::InUse, false},
        {"let go", brov::cod1::LifeState::Playing, 0, TurretUse::LettingGo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TurretScene t(RULES_COD1_1_1);
        level::LevelState& s = *t.p.level->state;
        t.record().in_use = c.use_state;
        t.user.spectator_state = c.spectator;
        t.user.no_body = c.no_body;
        t.user.small_box = true;
        // The fractions make the cut toward zero visible: the relinked origin has to be (100, 200,
        // 10).
        t.user.origin = {100.7f, 200.2f, 10.9f};
        // The client has to be linked beforehand, because the relink returns early for an unlinked
        // one.
        area::AreaLinkParams linked;
        linked.contents = 0x2000000;
        linked.absmin = {100, 200, 10};
        linked.absmax = {101, 201, 11};
        area::area_link_entity(s.geometry.area_tree, 0, linked);
        ReleasingSteps steps;
        // Fire is held on purpose: the release returns before the firing code, so still no shot
        // may come out.
        EXPECT_EQ(turret_use_update(*t.p.level, 0, t.user, true, steps).bullet_kind, NO_SHOT);
        EXPECT_EQ(steps.releases, 1);
        EXPECT_EQ(steps.emitted, (std::vector<std::int32_t>{11, 12}));
        const area::AreaLink& link = s.geometry.area_tree.links.at(0);
        ASSERT_TRUE(link.linked());
        EXPECT_EQ(link.link_contents, 0x2000000u);
        // Each lower bound is the cut origin less 8 for the small box and less 1 for the margin,
        // so x is 91.
        EXPECT_EQ(link.absmin, (math::Vec3{100.0f - 9.0f, 200.0f - 9.0f, 10.0f - 9.0f}));
        EXPECT_EQ(s.clients.records[0].last_linked_origin, (math::Vec3{100.0f, 200.0f, 10.0f}));
        // The ±64 square only while playing with a body.
        const float x_min = c.square ? 100.0f - 64.0f : 100.0f - 9.0f;
        // 100 - 64 = 36 after letting go, 91 for the spectator and the bodiless client.
        EXPECT_EQ(link.box[0], x_min);
        // Released: the next frame finds no turret.
        EXPECT_EQ(turret_use_update(*t.p.level, 0, t.user, true, steps).bullet_kind, NO_SHOT);
        // Still 1: the second call ended at the missing record, before the release branch.
        EXPECT_EQ(steps.releases, 1);
    }
}

TEST(TurretUseUpdate, NoTurretSlotOrNoRecordIsNoShot) {
    TurretScene t(RULES_COD1_1_1);
    t.user.turret_slot = NO_TURRET_SLOT;
    EXPECT_EQ(t.frame(true).bullet_kind, NO_SHOT);
    // A shot would have left the timer at 100, so 0 shows that the call returned before touching
    // the record.
    EXPECT_EQ(t.record().shot_timer, 0);
    t.user.turret_slot = 0;
    // The slot is valid again, but the record now belongs to client 5, so the search for client 0
    // finds nothing.
    t.record().user = 5;
    EXPECT_EQ(t.frame(true).bullet_kind, NO_SHOT);
    EXPECT_EQ(t.record().shot_timer, 0);
}

TEST(TurretSoundIndexes, PositionsInTheSoundRangeByExactBytes) {
    TurretScene t(RULES_COD1_1_1);
    level::LevelState& s = *t.p.level->state;
    EXPECT_EQ(turret_sound_indexes(t.record(), s.own.configstring_cursors, s.configstrings()),
              std::pair(t.loop, t.stop));
    // Differs from the registered alias only in case and is not matched, which gives 0, the same
    // result as the absent stop sound below.
    t.record().loop_fire_sound = "MG_LOOP";
    t.record().stop_fire_sound.reset();
    EXPECT_EQ(turret_sound_indexes(t.record(), s.own.configstring_cursors, s.configstrings()),
              std::pair(0u, 0u));
}

}  // namespace
}  // namespace brov::game::cod1
