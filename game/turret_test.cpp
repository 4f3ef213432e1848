/*
 * Steps a turret through its frame update, its use by a player, its aim helpers and its model tags
 * on a test host. Each test builds a TurretFixture for one rules profile, edits the TurretRecord
 * stored in the host, then calls frame() or turret_use and compares the record with fixed numbers.
 * Side effects are read from the host's pending notifies and client ops, and from the loop sounds
 * and events recorded by the services. State carries over between frames, so the order of calls
 * within a test matters.
 */
#include "game/turret.h"

#include <gtest/gtest.h>

#include <limits>

#include "game/link_testing.h"
#include "game/turret_ops.h"

namespace brov::game {
namespace {

using entity::EntityHandle;
using testing::EventRecord;
using testing::LinkFixture;

// The base is constructed first, so host and ctx are ready when the constructor body adds the
// turret. The rules profile passed in decides which behaviour a frame shows.
struct TurretFixture : LinkFixture {
    explicit TurretFixture(const RulesProfile& rules) : LinkFixture(rules) {
        turret = entity_with("xmodel/mg42");
        // Writing a default record into the map makes this entity a turret; a test then sets just
        // the fields it needs.
        host->linking.turrets[turret] = TurretRecord{};
    }
    // Looks the record up on each call, and at() throws if the turret has lost its record, so a
    // test fails there instead of reading a new default one.
    TurretRecord& record() { return host->linking.turrets.at(turret); }
    void frame() { update_turret_overheating(*host, ctx, turret); }
    EntityHandle turret;
};

// With a cooling of 0.3 the three frames start at heat 1.0, 0.7 and 0.4. The flag is set at 1.0,
// survives 0.7 and is gone at 0.4, so the clearing threshold lies below the setting one.
TEST(Turrets, UoHeatOverheatsAtOneAndCoolsWithHysteresis) {
    TurretFixture fx(RULES_UO);
    fx.record().heat = 1.0f;
    fx.record().cooldown_rate = 0.3f;
    fx.frame();
    EXPECT_EQ(fx.record().overheating, true);
    EXPECT_EQ(fx.record().overheat_latch, true);
    // The assertion on the size stops the test before the element accesses below could run past
    // the end.
    ASSERT_EQ(fx.host->script.pending_notifies.size(), 1u);
    EXPECT_EQ(fx.host->script.pending_notifies[0].event, "overheating");
    EXPECT_TRUE(fx.host->script.pending_notifies[0].args.empty());
    EXPECT_EQ(fx.services.events, (std::vector<EventRecord>{{fx.turret, 4304, 0}}));
    fx.frame();  // starts at 0.7: still overheating
    EXPECT_EQ(fx.record().overheating, true);
    // Still one notify after a second hot frame: it marks the start of overheating and is not
    // repeated while the flag stays set.
    EXPECT_EQ(fx.host->script.pending_notifies.size(), 1u);
    fx.frame();  // starts at 0.4: cleared
    EXPECT_EQ(fx.record().overheating, false);
    // The latch is separate from the flag and is still set after the flag clears.
    EXPECT_EQ(fx.record().overheat_latch, true);

    // Heat smaller than one frame's cooling goes negative for a frame, 0.01 - 0.05 = -0.04, and
    // the next frame brings it to exactly 0.
    fx.record().heat = 0.01f;
    fx.record().cooldown_rate = 0.05f;
    fx.frame();
    EXPECT_FLOAT_EQ(fx.record().heat, 0.01f - 0.05f);
    fx.frame();
    EXPECT_EQ(fx.record().heat, 0.0f);
}

TEST(Turrets, OtherProfilesNeverHeat) {
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_COD2, &RULES_COD4}) {
        TurretFixture fx(*rules);
        // Heat 2.0 is above the level that trips the UO profile, and one cooling step would leave
        // 1.5. An unchanged 2.0 therefore shows that neither heating nor cooling ran.
        fx.record().heat = 2.0f;
        fx.record().cooldown_rate = 0.5f;
        fx.frame();
        EXPECT_EQ(fx.record().heat, 2.0f);
        EXPECT_EQ(fx.record().overheating, false);
        EXPECT_TRUE(fx.host->script.pending_notifies.empty());
    }
}

// The timer loses 50 a frame. A stop sound changes when the loop ends: with one, the frame
// starting at 20 already ends it; without one, that frame still loops and the frame starting at
// -30 goes silent.
TEST(Turrets, TheFireSoundLoopsUntilTheTimerRunsOutThenStops) {
    for (const bool with_stop : {true, false}) {
        SCOPED_TRACE(with_stop);
        TurretFixture fx(RULES_COD1_1_1);
        // The names are registered before the first frame, and the returned indices are what the
        // recorded loop sounds and events are compared with.
        const std::uint32_t loop = fx.sound("mg42_fire");
        const std::uint32_t stop = fx.sound("mg42_stop");
        fx.record().fire_timer = 120;
        fx.record().loop_fire_sound = "mg42_fire";
        if (with_stop) fx.record().stop_fire_sound = "mg42_stop";
        std::vector<std::uint32_t> sounds;
        for (int i = 0; i < 4; ++i) {
            fx.frame();
            // at() throws if the frame stored no entry for this turret, so a 0 in the list is a
            // silence the update wrote itself.
            sounds.push_back(fx.services.loop_sounds.at(fx.turret.packed()));
        }
        // Frames starting at 120, 70, 20 and -30.
        if (with_stop) {
            EXPECT_EQ(sounds, (std::vector<std::uint32_t>{loop, loop, 0, 0}));
            // Four frames leave a single event, so the stop sound plays on the frame that ends the
            // loop and is not repeated on the silent frame after it.
            EXPECT_EQ(fx.services.events, (std::vector<EventRecord>{{fx.turret, 172, static_cast<std::int32_t>(stop)}}));
        } else {
            EXPECT_EQ(sounds, (std::vector<std::uint32_t>{loop, loop, loop, 0}));
            EXPECT_TRUE(fx.services.events.empty());
        }
    }
}

// Three frames cover three states: waiting for release_time, being released, and running while
// paused.
TEST(Turrets, APausedFrameSilencesTheLoopAndAWaitingTurretDoesNothing) {
    TurretFixture fx(RULES_COD2);
    fx.record().fire_timer = 500;
    fx.record().loop_fire_sound = "mg42_fire";
    fx.record().release_state = true;
    fx.record().release_time = 100;
    fx.record().aim_yaw = 30.0f;
    fx.frame();
    // The clock has not reached release_time 100 yet, so the turret keeps waiting and its aim
    // stays at 30.
    EXPECT_EQ(fx.record().release_state, true);
    EXPECT_EQ(fx.record().aim_yaw, 30.0f);
    // The clock equals release_time exactly, which already counts as reached.
    fx.host->level_clock.time = 100;
    fx.frame();
    EXPECT_EQ(fx.record().release_state, false);
    // The frame that ends the wait does nothing else: the timer is still 500, and it starts
    // falling on the next frame.
    EXPECT_EQ(fx.record().fire_timer, 500);
    fx.sound("mg42_fire");
    fx.services.paused = true;
    fx.frame();
    // Pausing silences the loop but does not stop the turret's own progress: the timer goes from
    // 500 to 450 and the yaw from 30 to 20.
    EXPECT_EQ(fx.services.loop_sounds.at(fx.turret.packed()), 0u);
    EXPECT_EQ(fx.record().fire_timer, 450);
    EXPECT_EQ(fx.record().aim_yaw, 20.0f);
}

TEST(Turrets, IdleAimReturnsToRestByTenDegreesAFrame) {
    TurretRecord r;
    r.aim_yaw = 25.0f;
    std::vector<float> yaws;
    for (int i = 0; i < 3; ++i) {
        relax_turret_aim(r);
        yaws.push_back(r.aim_yaw);
    }
    // The last step is the remaining 5 degrees, so the aim lands on rest and does not overshoot to
    // -5.
    EXPECT_EQ(yaws, (std::vector<float>{15.0f, 5.0f, 0.0f}));
    EXPECT_EQ(wrap_turret_angle(350.0f), -10.0f);
    // An infinite angle has no wrapped equivalent and comes back as 0, which keeps it from
    // spreading into the aim.
    EXPECT_EQ(wrap_turret_angle(std::numeric_limits<float>::infinity()), 0.0f);
    // Pitch moves toward rest_pitch, not toward zero. The way to -90 is longer than one step, so
    // the first call stops at -10.
    r.rest_pitch = -90.0f;
    relax_turret_aim(r);
    EXPECT_EQ(r.aim_pitch, -10.0f);
    EXPECT_EQ(r.pitch_remainder, 0.0f);
}

// Yaw falls to its rest at 0 while pitch moves the other way to a rest at -25. The fourth frame
// checks that both stay put once they have arrived.
TEST(Turrets, AnIdleCod4TurretRelaxesItsAimInTheExtendedStep) {
    TurretFixture fx(RULES_COD4);
    fx.record().aim_yaw = 25.0f;
    fx.record().rest_pitch = -25.0f;
    std::vector<float> yaws;
    std::vector<float> pitches;
    for (int i = 0; i < 4; ++i) {
        fx.frame();
        yaws.push_back(fx.record().aim_yaw);
        pitches.push_back(fx.record().aim_pitch);
    }
    // At most about 10 degrees a frame; the extended wrap through the single
    // 1/360 leaves the last steps a few ulps off the single form's.
    const std::vector<float> want_yaws{15.0f, 5.0f, 0.0f, 0.0f};
    const std::vector<float> want_pitches{-10.0f, -20.0f, -25.0f, -25.0f};
    for (std::size_t i = 0; i < want_yaws.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(yaws[i], want_yaws[i], 1e-5);
        EXPECT_NEAR(pitches[i], want_pitches[i], 1e-5);
    }
    EXPECT_NEAR(fx.record().pitch_remainder, 0.0f, 1e-5);
}

TEST(Turrets, UseWithoutARecordIsFalseAndWithOneMountsTheClient) {
    TurretFixture fx(RULES_COD1_1_1);
    // An entity without a turret record is refused, and the ops count of 1 further down shows that
    // the refused call queued nothing.
    const EntityHandle plain = fx.entity_with(std::nullopt);
    const EntityHandle player = fx.client(4);
    EXPECT_FALSE(turret_use(*fx.host, fx.ctx, plain, player));
    fx.record().pitch_limits = {-20.0f, 20.0f};
    fx.record().yaw_limits = {-45.0f, 45.0f};
    fx.record().use_byte = 7;
    // The turret faces yaw 90 and the player yaw 0, a relative yaw of -90. Limits of -45 to 45
    // hold it at -45, and 90 - 45 gives the world yaw of 45 expected in the op.
    fx.place(fx.turret, {0, 0, 0}, {0, 90, 0});
    fx.place(player, {8, 8, 0}, {0, 0, 0});
    EXPECT_TRUE(turret_use(*fx.host, fx.ctx, fx.turret, player));
    EXPECT_EQ(fx.record().in_use, game::TurretUse::InUse);
    EXPECT_EQ(fx.record().user, 4u);
    EXPECT_EQ(fx.record().user_position, (math::Vec3{8, 8, 0}));
    const std::vector<host::ClientOp>& ops = fx.host->clients.ops;
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].client, 4u);
    EXPECT_EQ(ops[0].kind, 5u);
    // The op names the turret by its entity number in event, and parameter carries the record's
    // use_byte.
    EXPECT_EQ(ops[0].event, static_cast<std::int32_t>(fx.turret.number));
    EXPECT_EQ(ops[0].parameter, 7);
    // The default view looks at yaw 0, 90 away from the turret: held at -45.
    EXPECT_EQ(ops[0].vector, (math::Vec3{0, 45, 0}));
}

TEST(Turrets, TheUserKeepsTheFlagByteOfHisGameRecord) {
    struct Case {
        const char* name;
        std::size_t records;
        bool flag;
        std::uint8_t want;
    };
    // The player sits in slot 4. Eight records include that slot, while three end at index 2, so
    // the last case must fall back to 0 without reading past the end.
    for (const Case& c : {Case{"flag set", 8, true, 1}, Case{"flag clear", 8, false, 0},
                          Case{"no record for the slot", 3, true, 0}}) {
        SCOPED_TRACE(c.name);
        TurretFixture fx(RULES_COD1_1_1);
        const EntityHandle player = fx.client(4);
        fx.host->clients.records.assign(c.records, host::ClientGameState{});
        // The flag goes into all the records, so the 0 wanted in the third case can come only from
        // the slot having no entry.
        for (host::ClientGameState& r : fx.host->clients.records) r.ping_flag = c.flag;
        EXPECT_TRUE(turret_use(*fx.host, fx.ctx, fx.turret, player));
        EXPECT_EQ(fx.record().user_flag, c.want);
    }
}

TEST(Turrets, LimitsWhoseMinIsAboveTheirMaxAimAtTheMax) {
    TurretFixture fx(RULES_COD1_1_1);
    const EntityHandle player = fx.client(1);
    // Holding raises to the minimum first and lowers to the maximum second. With crossed limits
    // the second step decides whatever the view was: pitch ends at -10 and yaw at 5.
    fx.record().pitch_limits = {10.0f, -10.0f};
    fx.record().yaw_limits = {30.0f, 5.0f};
    EXPECT_TRUE(turret_use(*fx.host, fx.ctx, fx.turret, player));
    EXPECT_EQ(fx.record().aim_pitch, -10.0f);
    EXPECT_EQ(fx.record().aim_yaw, 5.0f);
}

// Both the order of the two bounds and the handling of NaN are fixed here. A comparison with NaN
// is false, so a NaN bound has no effect while the other bound still applies.
TEST(Turrets, HoldToLimitsTakesTheMinimumThenTheMaximum) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        AngleLimits limits;
        float v;
        float want;
    };
    // In the crossed low view, -50 is raised to 10 and then lowered to -10. Taking the maximum
    // first would give 10 instead.
    for (const Case& c : {Case{"inside", {-60, 60}, 20, 20}, Case{"below", {-60, 60}, -170, -60},
                          Case{"above", {-60, 60}, 170, 60}, Case{"crossed, low view", {10, -10}, -50, -10},
                          Case{"crossed, high view", {10, -10}, 50, -10}, Case{"crossed, between", {10, -10}, 0, -10},
                          Case{"NaN minimum", {NaN, 60}, -170, -170}, Case{"NaN minimum, above", {NaN, 60}, 100, 60},
                          Case{"NaN maximum", {-60, NaN}, 170, 170}, Case{"NaN maximum, below", {-60, NaN}, -90, -60}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hold_to_limits(c.v, c.limits), c.want);
    }
}

TEST(Turrets, AUserThatIsNoClientSlotIsNotAttached) {
    TurretFixture fx(RULES_COD1_1_1);
    // 300 modulo 256 is 44, so a user number cut down to one byte would land on this client and
    // turn its angles.
    const EntityHandle other_player = fx.client(44);
    fx.place(other_player, {1, 2, 3}, {0, 0, 0});
    EntityHandle user = fx.spawn();
    while (user.number < 300) user = fx.spawn();
    // The loop stops at the first number of 300 or more; the collision with slot 44 needs exactly
    // 300.
    ASSERT_EQ(user.number, 300u);
    // The call still returns true because the turret has a record, yet the turret stays free and
    // no client op is queued.
    EXPECT_TRUE(turret_use(*fx.host, fx.ctx, fx.turret, user));
    EXPECT_EQ(fx.record().in_use, game::TurretUse::Free);
    EXPECT_TRUE(fx.host->clients.ops.empty());
    EXPECT_EQ(fx.get(other_player, "angles").as_vector(), (math::Vec3{0, 0, 0}));
}

TEST(Turrets, TagPositionsAndTheTagSkeletonNeedEveryTag) {
    // Each entry gives a name, a parent index and an offset from that parent. tag_flash hangs on
    // tag_aim, so its position is 1 + 3 = 4 along x.
    const std::vector<testing::BoneSpec> specs{{"tag_origin"},
                                               {"tag_aim", 0, {1, 0, 0}},
                                               {"tag_player", 0, {2, 0, 0}},
                                               {"tag_flash", 1, {3, 0, 0}},
                                               {"tag_aim_animated", 1, {0, 0, 1}},
                                               {"tag_weapon", 0, {5, 0, 0}}};
    const std::vector<world::ModelBone> parts = testing::make_bones(specs);
    const std::optional<TurretTagPositions> positions = turret_tag_positions(parts);
    ASSERT_TRUE(positions);
    EXPECT_EQ((*positions)[2], (math::Vec3{4, 0, 0}));
    const std::shared_ptr<const TurretSkeleton> tags = resolve_turret_tags("turret", parts);
    ASSERT_NE(tags, nullptr);
    // tag_flash in the result is an index into the skeleton's bones, checked here by looking up
    // the name it leads to.
    EXPECT_EQ(tags->skeleton.bones[tags->tag_flash].name, "tag_flash");
    // The first four bones leave out tag_aim_animated and tag_weapon, and both functions then
    // return nothing instead of a partial result.
    const std::vector<world::ModelBone> short_parts(parts.begin(), parts.begin() + 4);
    EXPECT_FALSE(turret_tag_positions(short_parts));
    EXPECT_EQ(resolve_turret_tags("turret", short_parts), nullptr);
}

TEST(Turrets, ModelTagsGiveTheMuzzlePointsOnlyWithEveryTag) {
    const std::vector<testing::BoneSpec> specs{{"tag_origin"},
                                               {"tag_aim", 0, {0, 0, 40}},
                                               {"tag_aim_animated", 1, {}},
                                               {"tag_flash", 2, {40, 0, 0}},
                                               {"tag_weapon", 2, {}},
                                               {"tag_player", 0, {-40, 0, 0}}};
    const std::vector<world::ModelBone> parts = testing::make_bones(specs);
    TurretRecord record;
    set_turret_model_tags(record, parts);
    EXPECT_EQ(record.tags_found, true);
    // The gun pivots on its aim tag; the barrel reaches the flash tag.
    const math::Vec3 aim{0, 0, 40};
    // tag_flash reaches the root through tag_aim_animated and tag_aim, which adds its own 40
    // forward to their 40 up.
    const math::Vec3 flash{40, 0, 40};
    EXPECT_EQ(record.tag_points, (std::array<math::Vec3, 4>{aim, aim, flash, aim}));
    EXPECT_NE(record.skeleton, nullptr);

    // A model that lost a tag, or that did not load, takes the old tags away.
    for (const std::optional<std::vector<world::ModelBone>>& other :
         {std::optional<std::vector<world::ModelBone>>(std::vector<world::ModelBone>(parts.begin(), parts.begin() + 5)),
          std::optional<std::vector<world::ModelBone>>()}) {
        // Each case starts from a copy of the complete record, so both have old tags to lose. The
        // first case drops just tag_player, which supplies none of the four points, and that is
        // enough to clear them all.
        TurretRecord changed = record;
        set_turret_model_tags(changed, other);
        EXPECT_EQ(changed.tags_found, false);
        EXPECT_FALSE(changed.tag_positions);
        EXPECT_EQ(changed.tag_points, (std::array<math::Vec3, 4>{}));
    }
}

}  // namespace
}  // namespace brov::game
