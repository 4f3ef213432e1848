/*
 * Checks how a turret gets its muzzle from its model and what a gunner's shot then does. A fixture
 * builds a level with turret models and weapons, spawns a turret through the real spawn code and
 * can mount client 0 on it. The spawn tests read the resulting record: flash tag points, arcs and
 * yaw step. The firing tests run one gunner step with a recorder in place of the level's bullet,
 * then compare the recorded shot, the shot history and the turret's event ring. The fixture must
 * be ready and a turret spawned before the client is mounted.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/builtins/entity.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/turret.h"
#include "game/cod4/use_key_level_testing.h"
#include "game/cod4/weapon_cache.h"
#include "game/host/game_host.h"
#include "game/turret_spawn.h"
#include "gsc/vm/throwaway_ctx.h"
#include "testing/temp_dir.h"

namespace brov::game::cod4 {
namespace {

using testing::set_ps_float;

struct RecordedShot {
    std::uint32_t turret = 0;
    std::uint32_t client = 0;
    math::Vec3 start{};
    math::Vec3 end{};
};

// Stands in for the level's bullet, so a step's start and end points can be checked without
// tracing a bullet. Weapon, shot time and antilag table are dropped.
struct ShotRecorder : MountedTurretServicesCod4 {
    void fire_bullet(script::Level&, std::uint32_t turret, std::uint32_t client, const BulletWeaponCod4&,
                     const math::Vec3& start, const math::Vec3& end, std::int32_t,
                     const AntilagTableCod4&) override {
        shots.push_back({turret, client, start, end});
    }
    std::vector<RecordedShot> shots;
};

// A CoD4 level with the turret models and weapons of the use-key levels,
// client 0 playing; turrets are spawned as a map's turret is, from an
// entity at (100, 0, 0) turned 90 degrees left.
struct SpawnFixture {
    // Each early return leaves `ready` false, which the tests assert on before they spawn
    // anything. The models must be in the level's tables before a spawn, because the spawn reads
    // the flash tag from them.
    SpawnFixture() {
        if (!c.loaded()) return;
        std::optional<LevelModelsCod4> models = testing::use_level_models_cod4(dir.path());
        if (!models) return;
        Cod4LevelData data;
        auto files = std::make_shared<fs::testing::MemorySource>();
        testing::add_use_level_weapons(data, files);
        HostState& cod4 = c.fixture.cod4();
        cod4.model_bodies.models = std::move(*models);
        // Copied one by one because `data` ends with the constructor; the file source outlives it
        // through the shared pointer held by the assets.
        for (auto& [name, def] : data.weapon_defs) cod4.weapon_defs[name] = def;
        c.fixture.state().assets.source = files;
        c.add(0);
        ready = true;
    }

    // The turret's record after the spawn; none when the spawn made none.
    std::optional<TurretRecord> spawn(std::optional<std::string> model, const TurretSpawnArgs& args = {}) {
        // A second spawn on the same fixture redirects `turret`, so mounting and later lookups act
        // on the newest one.
        turret = c.fixture.spawn();
        c.fixture.place(turret, {100, 0, 0}, {0, 90, 0});
        // Set before the spawn call, which takes the model from the entity; without a model the
        // turret still gets a record, with no flash tag.
        if (model) c.fixture.set_text(turret, "model", *model);
        gsc::vm::ThrowawayCtx scratch(c.fixture.level->vm);
        EXPECT_TRUE(spawn_turret_entity(c.fixture.state(), scratch.ctx, turret,
                                        testing::USE_LEVEL_TURRET_WEAPON, args));
        const auto found = c.fixture.state().linking.turrets.find(turret);
        if (found == c.fixture.state().linking.turrets.end()) return std::nullopt;
        // A copy: changes made to the turret afterwards don't show in it, so tests of later state
        // look the record up again.
        return found->second;
    }

    // Client 0 mounted on the spawned turret, looking along it, attack held.
    void mount_and_hold_attack() {
        TurretRecord& gun = c.fixture.state().linking.turrets.at(turret);
        gun.in_use = TurretUse::InUse;
        gun.user = 0;
        HostState& cod4 = c.fixture.cod4();
        // The gunner step needs the cached parameters of the turret's weapon; a weapon without
        // them counts as unknown and cannot fire.
        sync_weapon_cache_cod4(cod4);
        ClientRecordCod4& record = cod4.client_records.at(0);
        record.turret = ClientTurretCod4::OnTurret;
        // The command is optional, so it has to be given a value before its buttons can be
        // written.
        record.last_usercmd = brov::cod4::Cod4UserCmd{};
        record.last_usercmd->buttons = 1;
        c.slots(0)[ps_slot_cod4("eFlags")] |= 0x300;
        // Equal to the yaw the turret is placed with, so the aim relative to the gun is zero and
        // well inside the arcs of -45 to 45. The expected muzzle then needs only the turret's own
        // turn.
        set_ps_float(c.slots(0), ps_slot_cod4("viewangles[1]"), 90.0f);
    }

    testing::Cod4FrameClients c;
    brov::testing::TempDir dir;
    entity::EntityHandle turret{};
    bool ready = false;
};

TEST(TurretFlashCod4, TheSpawnReadsTheFlashTagOfTheModel) {
    struct Case {
        const char* name;
        std::optional<std::string> model;
        // 1 when the model supplied a flash tag, 0 when the points below are unset.
        std::uint32_t flash_word;
        math::Vec3 point;
    };
    // The tag stands 30 ahead of the aim bones, which stand 40 up.
    const Case cases[] = {
        {"the fixture turret", "turret_fixture", 1, {30, 0, 40}},
        {"the tag in capitals", "xmodel/turret_upper", 1, {30, 0, 40}},
        {"a model without the tag", "turret_bare", 0, {}},
        {"a model the level lacks", "crate", 0, {}},
        {"no model", std::nullopt, 0, {}},
    };
    // A fresh level for each case, so no record or model carries over from the one before.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SpawnFixture f;
        ASSERT_TRUE(f.ready);
        const std::optional<TurretRecord> gun = f.spawn(k.model);
        ASSERT_TRUE(gun);
        EXPECT_EQ(gun->flash_word, k.flash_word);
        EXPECT_EQ(gun->flash_tag[0], k.point);
        // The first two points coincide, so the distance between them is 0 and the muzzle is the
        // tag itself, whatever the shot's direction.
        EXPECT_EQ(gun->flash_tag[1], k.point);
        EXPECT_EQ(gun->flash_tag[2], (math::Vec3{}));
        EXPECT_EQ(gun->flash_tag[3], (math::Vec3{}));
    }
}

TEST(TurretFlashCod4, ANewModelBringsItsOwnFlashTag) {
    SpawnFixture f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.spawn(std::nullopt));
    // Looks the record up on every call, so each check sees what the last refresh wrote.
    const auto gun = [&f]() -> const TurretRecord& {
        return f.c.fixture.state().linking.turrets.at(f.turret);
    };
    EXPECT_EQ(gun().flash_word, 0u);
    gsc::vm::ThrowawayCtx scratch(f.c.fixture.level->vm);
    f.c.fixture.set_text(f.turret, "model", "turret_fixture");
    builtins::refresh_turret_model(f.c.fixture.state(), scratch.ctx, f.turret);
    EXPECT_EQ(gun().flash_word, 1u);
    EXPECT_EQ(gun().flash_tag[0], (math::Vec3{30, 0, 40}));
    // Going from a tagged model to one without a tag must clear the old point; a stale one would
    // let the gun fire from a muzzle its model lacks.
    f.c.fixture.set_text(f.turret, "model", "turret_bare");
    builtins::refresh_turret_model(f.c.fixture.state(), scratch.ctx, f.turret);
    EXPECT_EQ(gun().flash_word, 0u);
    EXPECT_EQ(gun().flash_tag[0], (math::Vec3{}));
}

TEST(TurretFlashCod4, TheSpawnTakesTheArcsAndTheYawStepOfTheDefinition) {
    SpawnFixture f;
    ASSERT_TRUE(f.ready);
    const std::optional<TurretRecord> gun = f.spawn("turret_fixture");
    ASSERT_TRUE(gun);
    EXPECT_EQ(gun->yaw_limits.min, -45.0f);
    EXPECT_EQ(gun->yaw_limits.max, 45.0f);
    EXPECT_EQ(gun->pitch_limits.min, -20.0f);
    EXPECT_EQ(gun->pitch_limits.max, 10.0f);
    EXPECT_EQ(gun->anim_hor_rotate_inc, 10.0f);
    EXPECT_EQ(gun->weapon_name, testing::USE_LEVEL_TURRET_WEAPON);

    // Only two arcs are given; the other two limits must stay as the weapon's definition sets
    // them.
    TurretSpawnArgs args;
    args.left_arc = 30.0f;
    args.top_arc = 5.0f;
    const std::optional<TurretRecord> overridden = f.spawn("turret_fixture", args);
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->yaw_limits.min, -45.0f);
    EXPECT_EQ(overridden->yaw_limits.max, 30.0f);
    // The top arc is a positive size but becomes the lower pitch limit, since looking up is
    // negative pitch: 5 gives -5. The left arc keeps its sign as the upper yaw limit.
    EXPECT_EQ(overridden->pitch_limits.min, -5.0f);
    EXPECT_EQ(overridden->pitch_limits.max, 10.0f);
}

TEST(TurretFlashCod4, AGunnerFiresFromTheFlashPointTurnedWithTheTurret) {
    SpawnFixture f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.spawn("turret_fixture"));
    f.mount_and_hold_attack();
    ShotRecorder recorder;
    mounted_turret_step_cod4(*f.c.fixture.level, 0, f.turret, recorder);
    // Asserted rather than expected, since the next line indexes the first shot.
    ASSERT_EQ(recorder.shots.size(), 1u);
    const RecordedShot& shot = recorder.shots[0];
    EXPECT_EQ(shot.turret, f.turret.number);
    EXPECT_EQ(shot.client, 0u);
    // (30, 0, 40) turned 90 degrees left, from (100, 0, 0).
    EXPECT_NEAR(shot.start[0], 100.0f, 1e-4f);
    // Compared with a tolerance because the turn by 90 degrees goes through sines and cosines,
    // which leave small rounding errors.
    EXPECT_NEAR(shot.start[1], 30.0f, 1e-4f);
    EXPECT_NEAR(shot.start[2], 40.0f, 1e-4f);
    const std::deque<TurretShotCod4>& history = f.c.fixture.cod4().turret_shots;
    ASSERT_EQ(history.size(), 1u);
    // Exact equality: the history must hold the very points handed to the bullet, not recomputed
    // ones.
    EXPECT_EQ(history[0].muzzle, shot.start);
    EXPECT_EQ(history[0].end, shot.end);
    // This lookup creates an empty ring when there is none, so the head of 1 is what shows that
    // the step added an event.
    const EntityEventRingCod4& ring = entity_event_ring_entry(f.c.fixture.cod4(), f.turret);
    EXPECT_EQ(ring.head, 1u);
    EXPECT_EQ(ring.events[0], MOUNTED_TURRET_FIRE_EVENT_COD4);
}

// The weapon is known here and only the muzzle is missing, so the step still runs the trigger: the
// event and the firing flag appear, while the bullet and the history entry, which need a muzzle,
// do not.
TEST(TurretFlashCod4, WithoutTheFlashTagAShotIsAnnouncedButFiresNoBullet) {
    SpawnFixture f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.spawn("turret_bare"));
    f.mount_and_hold_attack();
    ShotRecorder recorder;
    mounted_turret_step_cod4(*f.c.fixture.level, 0, f.turret, recorder);
    EXPECT_TRUE(recorder.shots.empty());
    EXPECT_TRUE(f.c.fixture.cod4().turret_shots.empty());
    const EntityEventRingCod4& ring = entity_event_ring_entry(f.c.fixture.cod4(), f.turret);
    EXPECT_EQ(ring.head, 1u);
    EXPECT_EQ(ring.events[0], MOUNTED_TURRET_FIRE_EVENT_COD4);
    // The event's parameter is the gunner's number, here client 0.
    EXPECT_EQ(ring.parms[0], 0u);
    EXPECT_TRUE(f.c.fixture.state().linking.turrets.at(f.turret).firing);
}

}  // namespace
}  // namespace brov::game::cod4
