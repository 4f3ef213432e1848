/*
 * Checks where one mounted turret step puts the gunner. The fixture builds a level with one
 * client, reads a turret model from a zone, hands in a small anim tree with anims made in memory,
 * and fills the turret and client records by hand. The placement tests adjust that state, step the
 * turret and read the origin back from the player state. Setup stops at the first piece that fails
 * to load, so a test asserts `ready` before it touches anything else.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "cod4/zone_testing.h"
#include "fs/asset_source_testing.h"
#include "game/anim/animtree_testing.h"
#include "game/anim/player_anim_script.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/turret.h"
#include "game/cod4/use_key_level_testing.h"
#include "game/host/game_host.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_turret_model.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/xanim_writer.h"

namespace brov::game::cod4 {
namespace {

using testing::ps_float;
using testing::set_ps_float;

constexpr std::size_t GP_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t GP_LEGS = ps_slot_cod4("legsAnim");
constexpr std::array<std::size_t, 3> GP_ORIGIN{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                               ps_slot_cod4("origin[2]")};
constexpr std::size_t GP_YAW = ps_slot_cod4("viewangles[1]");

// The gunner's turret anim: two height layers of two anims each, the low
// one standing 50 units behind the gun, the high one 35 behind and 30 up.
constexpr const char* GP_TREE = R"(pb_turret
{
	layer_low
	{
		low_a
		low_b
	}
	layer_high
	{
		high_a
		high_b
	}
}
pl_walk
{
	w
	{
		low_a
	}
}
)";

constexpr const char* GP_SCRIPT = R"(DEFINES

ANIMATIONS

STATE combat
{
	turret
	{
		mounted mg42
		{
			both pb_turret turretanim
		}
	}
	walk
	{
		default
		{
			legs pl_walk
		}
	}
}

EVENTS

mount
{
	mounted mg42
	{
		both pb_turret turretanim
	}
}
)";

// Indexes into `numbering.order` below: slot 1 is "pb_turret" and slot 2 is "pl_walk", so a legs
// value of 1 puts the client in the turret anim.
constexpr std::int32_t GP_TURRET_ANIM = 1;
constexpr std::int32_t GP_WALK_ANIM = 2;

// The pointer is non-null even after a failure: the EXPECT fails the test and the script comes
// back with whatever was built so far.
std::shared_ptr<const anim::PlayerAnimScript> gunner_anim_script() {
    auto script = std::make_shared<anim::PlayerAnimScript>();
    Result<anim::AnimTree> tree = anim::build_animtree(GP_TREE);
    EXPECT_TRUE(tree);
    if (!tree) return script;
    script->tree = std::move(*tree);
    Result<anim::ParsedAnimScript> parsed = anim::parse_player_anim_script(GP_SCRIPT);
    EXPECT_TRUE(parsed);
    if (!parsed) return script;
    script->parsed = std::move(*parsed);
    // Slot 0 is a filler that makes the two anims start at number 1. Their order has to stay in
    // step with GP_TURRET_ANIM and GP_WALK_ANIM.
    script->numbering.order = {0, anim::testing::node_named(script->tree, "pb_turret"),
                               anim::testing::node_named(script->tree, "pl_walk")};
    return script;
}

// Both anims of a layer carry the same offset, so the expected positions don't depend on which of
// the two the yaw picks, nor on a blend between them.
std::shared_ptr<const fs::AssetSource> gunner_anim_files() {
    auto source = std::make_shared<fs::testing::MemorySource>();
    source->kind = GameKind::Cod4;
    const auto put = [&](const char* name, const std::array<float, 3>& offset) {
        source->files[std::string("xanim/") + name] = tools::write_xanim_bytes(tools::root_motion_xanim(2, 30, offset));
    };
    put("low_a", {-50, 0, 0});
    put("low_b", {-50, 0, 0});
    put("high_a", {-35, 0, 30});
    put("high_b", {-35, 0, 30});
    return source;
}

// Client 0 mounted on a turret at (100, 0, 0) whose model is the fixture
// turret read from a zone through the level setup, with the gunner anims of
// `gunner_anim_script`; the view turned 30 degrees left.
struct PlaceFixture {
    // An early return leaves `ready` false; it turns true only once all the state below is in
    // place.
    PlaceFixture() {
        if (!c.loaded()) return;
        c.add(0);
        HostState& cod4 = c.fixture.cod4();

        std::optional<LevelModelsCod4> models = testing::use_level_models_cod4(dir.path());
        if (!models) return;
        cod4.model_bodies.models = std::move(*models);

        cod4.motion.player_anim_source = gunner_anim_files();
        cod4.motion.player_anims = gunner_anim_script();
        cod4.motion.player_anims_tried = true;

        cod4.weapon_names = {"turret_mp"};
        brov::cod4::WeaponMoveParamsCod4 p;
        p.name = "turret_mp";
        // The first weapon name goes with cache entry 1, so two entries are needed and entry 0
        // stays empty.
        cod4.weapon_cache.entries.resize(2);
        cod4.weapon_cache.entries[1].params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(p);

        turret = c.fixture.spawn();
        c.fixture.place(turret, {100, 0, 0});
        TurretRecord& r = gun();
        r.in_use = TurretUse::InUse;
        r.user = 0;
        r.weapon_name = "turret_mp";
        r.model_name = "turret_fixture";
        // Must not be 0, or the gunner is left where he stands, as the "no flash tag" case checks.
        r.flash_word = 1;
        r.anim_hor_rotate_inc = 10.0f;
        r.pitch_limits = {-30.0f, 30.0f};
        // Wide enough for the view's 30 degrees to pass unclamped, so the tests can expect an aim
        // of exactly 30.
        r.yaw_limits = {-60.0f, 60.0f};
        ClientRecordCod4& rec = cod4.client_records.at(0);
        rec.turret = ClientTurretCod4::OnTurret;
        rec.last_usercmd = brov::cod4::Cod4UserCmd{};
        ps()[GP_E_FLAGS] |= 0x300;
        ps()[GP_LEGS] = GP_TURRET_ANIM;
        // 40 behind the turret, a spot none of the expected placements falls on, so an unmoved
        // gunner can be told from a placed one.
        at(60, 0, 0);
        set_ps_float(ps(), GP_YAW, 30.0f);
        ready = true;
    }
    TurretRecord& gun() { return c.fixture.state().linking.turrets[turret]; }
    brov::cod4::PlayerStateSlots& ps() { return c.slots(0); }
    void at(float x, float y, float z) {
        set_ps_float(ps(), GP_ORIGIN[0], x);
        set_ps_float(ps(), GP_ORIGIN[1], y);
        set_ps_float(ps(), GP_ORIGIN[2], z);
    }
    math::Vec3 origin() { return {ps_float(ps(), GP_ORIGIN[0]), ps_float(ps(), GP_ORIGIN[1]), ps_float(ps(), GP_ORIGIN[2])}; }
    void step() { mounted_turret_step_cod4(*c.fixture.level, 0, turret); }
    bool overridden() { return c.fixture.cod4().end_frame.state_override[0] != 0; }

    testing::Cod4FrameClients c;
    brov::testing::TempDir dir;
    entity::EntityHandle turret{};
    bool ready = false;
};

TEST(TurretGunnerPlaceCod4, TheLevelSetupKeepsTheTurretModelsBones) {
    PlaceFixture f;
    ASSERT_TRUE(f.ready);
    const LevelModelsCod4& models = f.c.fixture.cod4().model_bodies.models;
    ASSERT_TRUE(models.skeleton_bones);
    const auto bones = models.skeleton_bones->find("turret_fixture");
    ASSERT_NE(bones, models.skeleton_bones->end());
    EXPECT_EQ(bones->second->root_bone_count, 1u);
    // An ASSERT, because the lines after it index bone 3.
    ASSERT_EQ(bones->second->bones.size(), 4u);
    EXPECT_EQ(bones->second->bones[3].parent, 2u);
    // These 20 units forward are the same 20 that the placement tests add along the aim.
    EXPECT_EQ(bones->second->bones[3].translation, (std::array<float, 3>{20.0f, 0.0f, 0.0f}));
}

TEST(TurretGunnerPlaceCod4, TheGunnerStandsBehindTheGunAlongItsAim) {
    PlaceFixture f;
    ASSERT_TRUE(f.ready);
    // The placement comes before the aim: the first end frame aims the gun,
    // the second places the gunner by that aim.
    f.step();
    EXPECT_EQ(f.gun().aim_yaw, 30.0f);
    // The gun still aims at 0 here: the tag is at x 100 + 20 = 120, and 50 behind that is 70.
    EXPECT_EQ(f.origin(), (math::Vec3{70, 0, 0}));
    f.step();
    // "tag_weapon" stands at (100, 0, 40) + 20 along the aim; the low layer
    // puts the gunner 50 behind it, turned by the aim, at his own height.
    const float c30 = std::cos(30.0f * 3.14159265f / 180.0f);
    const math::Vec3 p = f.origin();
    // With cos 30 about 0.866 and sin 30 = 0.5, the 30 units behind the turret become x of about
    // 74.02 and y of -15. The sines and quaternions round, hence the tolerance.
    EXPECT_NEAR(p[0], 100.0f + (20.0f - 50.0f) * c30, 1e-3f);
    EXPECT_NEAR(p[1], (20.0f - 50.0f) * 0.5f, 1e-3f);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_TRUE(f.overridden());
    // The entity has to move along with the player state, so its origin is read separately.
    const std::optional<math::Vec3> entity =
        script::entity_origin_if_live(*f.c.fixture.level, 0, f.c.fixture.handle(0).generation);
    ASSERT_TRUE(entity);
    EXPECT_EQ(*entity, p);
}

TEST(TurretGunnerPlaceCod4, AGunnerUpHighTakesTheHighLayer) {
    PlaceFixture f;
    ASSERT_TRUE(f.ready);
    // 70 up the turret's axis is 30 above "tag_weapon": the high layer
    // reaches it, so it alone places him.
    f.at(60, 0, 70);
    // Presetting the aim lets a single step place him by 30 degrees, without a first step just to
    // aim the gun.
    f.gun().aim_yaw = 30.0f;
    f.step();
    const float c30 = std::cos(30.0f * 3.14159265f / 180.0f);
    const math::Vec3 p = f.origin();
    // 15 behind the turret along the aim: x about 87.01 and y -7.5. Any share of the low layer
    // would pull him further back.
    EXPECT_NEAR(p[0], 100.0f + (20.0f - 35.0f) * c30, 1e-3f);
    EXPECT_NEAR(p[1], (20.0f - 35.0f) * 0.5f, 1e-3f);
    // The anims only shift him sideways; his height along the turret's axis is kept.
    EXPECT_EQ(p[2], 70.0f);
}

TEST(TurretGunnerPlaceCod4, WithoutWhatThePlacementNeedsTheGunnerStays) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*spoil)(PlaceFixture&);
    };
    const Case cases[] = {
        {"no flash tag", [](PlaceFixture& f) { f.gun().flash_word = 0; }},
        {"a model the level lacks", [](PlaceFixture& f) { f.gun().model_name = "other"; }},
        {"no player anims", [](PlaceFixture& f) { f.c.fixture.cod4().motion.player_anims.reset(); }},
        {"legs in no turret anim", [](PlaceFixture& f) { f.ps()[GP_LEGS] = GP_WALK_ANIM; }},
        {"a yaw step of 0", [](PlaceFixture& f) { f.gun().anim_hor_rotate_inc = 0.0f; }},
        {"an unknown weapon", [](PlaceFixture& f) { f.gun().weapon_name = "none_mp"; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh fixture for each case keeps one spoiled piece from hiding the effect of the
        // next.
        PlaceFixture f;
        ASSERT_TRUE(f.ready);
        k.spoil(f);
        f.step();
        EXPECT_EQ(f.origin(), (math::Vec3{60, 0, 0}));
        EXPECT_FALSE(f.overridden());
        // Aiming goes on.
        EXPECT_EQ(f.gun().aim_yaw, 30.0f);
    }
}

}  // namespace
}  // namespace brov::game::cod4
