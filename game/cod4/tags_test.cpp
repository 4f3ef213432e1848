/*
 * Checks the tag lookup at three depths. The pure helpers and the player path run first, the
 * latter against a fake host with two fixed bones, with results worked out by hand or in long
 * double. The builtins are then called by name on a loaded level whose model map holds a crate
 * with a lid 10 units forward. The last test writes a zone model and follows its tags through the
 * level setup into the builtin.
 */
#include "game/cod4/tags.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <type_traits>
#include <vector>

#include "cod4/skel.h"
#include "cod4/zone_testing.h"
#include "game/cod4/anim.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/installs.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateSlots;

// A two-bone player skeleton ("tag_origin" and "tag_weapon_right") posed
// at fixed bones, counting its poses.
class TagPoseFakeHost final : public HitBoxHostCod4 {
  public:
    HitPosesCod4 poses;
    std::int32_t time = 1000;
    std::map<std::uint32_t, PlayerStateSlots> players;
    std::vector<world::BoneWorld> bones;
    int bone_poses = 0;

    // The bones list needs an entry for each skeleton bone, since player_tag_transform gives no
    // tag when the bone's index is past the posed list.
    TagPoseFakeHost() {
        auto skeleton = std::make_shared<world::Skeleton>();
        skeleton->bones.resize(2);
        skeleton->bones[0].name = "tag_origin";
        skeleton->bones[1].name = "tag_weapon_right";
        skeleton->bones[1].parent = 0;
        model = skeleton;
        bones.resize(2);
    }
    // The slots are cleared first, so adding a client twice leaves nothing from the first time.
    // Adding is also what makes the client exist: player_state and entity_model answer none for
    // others. The yaw goes in as a view angle.
    PlayerStateSlots& add(std::uint32_t client, const math::Vec3& origin, float yaw) {
        PlayerStateSlots& ps = players[client];
        ps = {};
        set_slot_float(ps, ps_slot_cod4("origin[0]"), origin[0]);
        set_slot_float(ps, ps_slot_cod4("origin[1]"), origin[1]);
        set_slot_float(ps, ps_slot_cod4("origin[2]"), origin[2]);
        set_slot_float(ps, ps_slot_cod4("viewangles[1]"), yaw);
        return ps;
    }
    HitPosesCod4& hit_poses() override { return poses; }
    std::int32_t level_time() override { return time; }
    std::int32_t previous_level_time() override { return time - 50; }
    std::uint32_t client_count() override { return 64; }
    const PlayerStateSlots* player_state(std::uint32_t client) override {
        const auto found = players.find(client);
        return found == players.end() ? nullptr : &found->second;
    }
    bool playing(std::uint32_t) override { return true; }
    std::optional<std::string> entity_model(std::uint32_t entity) override {
        if (!players.contains(entity)) return std::nullopt;
        return std::string("body_mp_usmc");
    }
    std::optional<CollisionHitCod4> walkable_world_trace(const math::Vec3&, const math::Vec3&,
                                                         std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<CollisionHitCod4> world_trace(const math::Vec3&, const math::Vec3&,
                                                std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<CollisionHitCod4> static_model_trace(const math::Vec3&, const math::Vec3&,
                                                       std::uint32_t) override {
        return std::nullopt;
    }
    Result<std::shared_ptr<const PlayerAnimSetCod4>> load_player_anims() override {
        return std::shared_ptr<const PlayerAnimSetCod4>(std::make_shared<PlayerAnimSetCod4>());
    }
    Result<std::shared_ptr<const world::Skeleton>> build_hitbox_model(std::string_view) override {
        return model;
    }
    bool has_anim_tree() override { return false; }
    void advance_anim_clock(std::uint32_t, std::int32_t, std::int32_t, float) override {}
    // Each advance bumps the first byte, so a record that was advanced differs from a copy taken
    // before.
    void advance_pose(std::uint32_t, const HitPoseInputsCod4&, HitPoseRecordCod4& record) override {
        record.upper_body[0] = static_cast<std::uint8_t>(record.upper_body[0] + 1);
    }
    std::vector<world::BoneWorld> posed_bones(std::uint32_t, const world::Skeleton&,
                                              const math::Vec3&) override {
        ++bone_poses;
        return bones;
    }

    std::shared_ptr<const world::Skeleton> model;
};

TEST(Cod4Tags, EntityCompositionTurnsTheTagByTheEntityAxis) {
    struct Case {
        const char* name;
        math::Vec3 origin;
        math::Vec3 angles;
        math::Vec3 tag;
        math::Vec3 want_origin;
        math::Vec3 want_angles;
    };
    // The identity rotation leaves only the entity's turn in the result. In the first case forward
    // is (0, 1, 0), so 10 units move y from 6 to 16. The next two show the uneven ranges: a pitch
    // of -30 reads 330 while a roll of -10 stays. In the last, a tag y must keep its sign although
    // the entity's second row points right.
    const Case cases[] = {
        {"yaw 90 turns +x to +y", {5, 6, 7}, {0, 90, 0}, {10, 0, 0}, {5, 16, 7}, {0, 90, 0}},
        {"a negative pitch wraps", {0, 0, 0}, {-30, 0, 0}, {0, 0, 0}, {0, 0, 0}, {330, 0, 0}},
        {"a negative roll stays", {0, 0, 0}, {0, 0, -10}, {0, 0, 0}, {0, 0, 0}, {0, 0, -10}},
        {"left is +y at rest", {0, 0, 0}, {0, 0, 0}, {0, 4, 2}, {0, 4, 2}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TagAxisTransform t =
            compose_entity_tag(c.origin, c.angles, TagPose{math::IDENTITY_QUAT, c.tag});
        const math::Vec3 angles = tag_axis_angles(t.axis);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(t.origin[k], c.want_origin[k], 1e-4f);
            EXPECT_NEAR(angles[k], c.want_angles[k], 1e-3f);
        }
    }
}

TEST(Cod4Tags, QuaternionRowsOfAQuarterTurnAboutZ) {
    // With h² = 0.5 the doubled products are 1 or 0, so the rows are whole numbers up to rounding.
    // The opposite signs of the first two checked entries tell the rows from their transpose.
    const float h = std::sqrt(0.5f);
    const math::Axis rows = tag_quat_rows({0, 0, h, h});
    EXPECT_NEAR(rows[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(rows[1][0], -1.0f, 1e-6f);
    EXPECT_NEAR(rows[2][2], 1.0f, 1e-6f);
}

// No body is in use, so the place and the yaw come from the player state. The comparison is exact:
// one extra rounding to float within the sums could fail it. The upper-case tag name also covers
// the case folding.
TEST(Cod4Tags, APlayerTagIsTheTurnedBoneInExtendedPrecision) {
    TagPoseFakeHost host;
    const std::unique_ptr<HostState> cod4 = new_cod4_host_state();
    host.add(3, {100.25f, -7.5f, 12.0f}, 33.3f);
    host.bones[1].t = {10.125f, -3.3f, 48.7f};
    host.bones[1].q = {0.1f, -0.2f, 0.3f, 0.927362f};

    const std::optional<TagAxisTransform> t = player_tag_transform(host, *cod4, 3, "TAG_WEAPON_RIGHT");
    ASSERT_TRUE(t);
    // The oracle: the same products and sums in the hardware x87 format.
    const world::BoneWorld& b = host.bones[1];
    // The third value is 2 over the squared length of the quaternion, worked out here so the check
    // does not lean on posed_bone_transform_cod4, which the tested code calls.
    brov::cod4::BoneTransformCod4 bt{
        b.q, b.t, 2.0f / (b.q[0] * b.q[0] + b.q[1] * b.q[1] + b.q[2] * b.q[2] + b.q[3] * b.q[3])};
    const brov::cod4::AxisMatrixCod4 m = brov::cod4::quat_to_matrix(bt);
    const float r = math::deg_to_rad_x87(33.3f);
    // On x86 with GCC or Clang, long double is the 80-bit x87 format, so these sums keep the
    // precision that x87_row_sum works in.
    const long double c = math::cosf(r), s = math::sinf(r);
    const long double y[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    const math::Vec3 p{100.25f, -7.5f, 12.0f};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            const long double v = ((static_cast<long double>(m[3 * i]) * y[0][k] +
                                    static_cast<long double>(m[3 * i + 1]) * y[1][k]) +
                                   static_cast<long double>(m[3 * i + 2]) * y[2][k]);
            EXPECT_EQ(t->axis[i][k], static_cast<float>(v)) << i << " " << k;
        }
        const long double o =
            (((static_cast<long double>(b.t[0]) * y[0][k] + static_cast<long double>(b.t[1]) * y[1][k]) +
              static_cast<long double>(b.t[2]) * y[2][k]) +
             p[k]);
        EXPECT_EQ(t->origin[k], static_cast<float>(o)) << k;
    }
}

// The kept copy spares the queue, not the posing: bones are computed on each call, while the
// second call at time 1000 finds its copy already taken. Moving the time by 50 makes the kept one
// stale and queues another.
TEST(Cod4Tags, TwoCallsAtOneTimePoseTwiceAndCopyOnce) {
    TagPoseFakeHost host;
    const std::unique_ptr<HostState> cod4 = new_cod4_host_state();
    host.add(0, {0, 0, 0}, 0);
    ASSERT_TRUE(player_tag_transform(host, *cod4, 0, "tag_weapon_right"));
    ASSERT_TRUE(player_tag_transform(host, *cod4, 0, "tag_weapon_right"));
    EXPECT_EQ(host.bone_poses, 2);
    ASSERT_EQ(host.poses.pending.size(), 1u);
    EXPECT_EQ(host.poses.pending[0].level_time, 1000);
    EXPECT_TRUE(host.poses.bodies[0].updated);
    host.time = 1050;
    ASSERT_TRUE(player_tag_transform(host, *cod4, 0, "tag_weapon_right"));
    EXPECT_EQ(host.poses.pending.size(), 2u);
}

// Before add there is neither a model nor a player state; after it, the unknown bone is what stops
// the call. Both refusals come before a copy is queued, hence the empty list at the end.
TEST(Cod4Tags, APlayerWithoutAPoseOrTheBoneHasNoPlayerTag) {
    TagPoseFakeHost host;
    const std::unique_ptr<HostState> cod4 = new_cod4_host_state();
    EXPECT_FALSE(player_tag_transform(host, *cod4, 0, "tag_weapon_right"));
    host.add(0, {0, 0, 0}, 0);
    EXPECT_FALSE(player_tag_transform(host, *cod4, 0, "tag_knife"));
    EXPECT_TRUE(host.poses.pending.empty());
}

// The player state says (0, 0, 0) and yaw 0, which would put the tag at (1, 0, 0), so the result
// shows that the body wins. Its yaw of 90 turns the bone to (0, 1, 0), which added to (50, 60, 70)
// gives (50, 61, 70).
TEST(Cod4Tags, ABodyInUsePlacesThePlayerTagAtTheDropStart) {
    TagPoseFakeHost host;
    const std::unique_ptr<HostState> cod4 = new_cod4_host_state();
    host.add(2, {0, 0, 0}, 0);
    host.bones[1].t = {1, 0, 0};
    ClientBodyCod4& body = cod4->motion.bodies[2];
    body.in_use = true;
    body.origin = {50, 60, 70};
    body.yaw = 90;
    const std::optional<TagAxisTransform> t = player_tag_transform(host, *cod4, 2, "tag_weapon_right");
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->origin[0], 50.0f, 1e-4f);
    EXPECT_NEAR(t->origin[1], 61.0f, 1e-4f);
    EXPECT_EQ(t->origin[2], 70.0f);
    // The rewound place of a bullet event stands for the body's.
    cod4->bullets.antilag = {{2u, math::Vec3{1, 2, 3}}};
    EXPECT_EQ(drop_start_position(*cod4, 2), (math::Vec3{1, 2, 3}));
    cod4->bullets.antilag.clear();
    EXPECT_EQ(drop_start_position(*cod4, 2), (math::Vec3{50, 60, 70}));
}

TEST(Cod4Tags, TheModelMapHoldsEachBasePoseInModelOrder) {
    BonePoseTableCod4 table;
    // A record lists its translation before its rotation, the reverse of TagPose. The other letter
    // case in the lookup below shows that both the model's and the tag's names are folded.
    table["crate"] = std::make_shared<const std::vector<BonePoseRecordCod4>>(std::vector<BonePoseRecordCod4>{
        {"tag_origin", {0, 0, 0}, {0, 0, 0, 1}}, {"tag_lid", {1, 2, 3}, {0, 0, 0, 1}}});
    const ModelMap map = model_map_from_bone_poses(table);
    const std::optional<TagPose> lid = model_tag_pose(map, "CRATE", "Tag_Lid");
    ASSERT_TRUE(lid);
    EXPECT_EQ(lid->position, (math::Vec3{1, 2, 3}));
    EXPECT_FALSE(model_tag_pose(map, "crate", "tag_none"));
}

// The builtins on a loaded CoD4 level whose model map holds a script model.
struct TagLevel : testing::Cod4Level {
    TagLevel() {
        Cod4LevelData data = testing::cod4_level_data();
        auto poses = std::make_shared<BonePoseTableCod4>();
        (*poses)["com_crate"] =
            std::make_shared<const std::vector<BonePoseRecordCod4>>(std::vector<BonePoseRecordCod4>{
                {"tag_origin", {0, 0, 0}, {0, 0, 0, 1}}, {"tag_lid", {10, 0, 0}, {0, 0, 0, 1}}});
        // The pose table has to be in the level data before load, which takes the data over.
        data.models.bone_poses = poses;
        load(std::move(data));
    }
    // Going through call_builtin with a name also checks that the builtin is registered. The
    // scratch context ends with the call, and only the returned value lasts.
    gsc::VmResult<gsc::Value> call(std::string_view name, entity::EntityHandle h,
                                   std::vector<gsc::Value> args) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return state().call_builtin(scratch.ctx, script::intern(scratch.ctx, name),
                                    gsc::Receiver::entity(h.ent_id()), args);
    }
    // The value is used after this context is gone, in another one that `call` makes over the same
    // vm, so its text has to outlast the context.
    gsc::Value str(std::string_view text) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return gsc::Value::string(scratch.ctx.intern_exact(text));
    }
};

TEST(Cod4Tags, TheBuiltinsAnswerOnALoadedLevel) {
    TagLevel t;
    ASSERT_TRUE(t.level);
    const entity::EntityHandle crate = t.spawn();
    t.set_text(crate, "model", "com_crate");
    // Facing +y, the crate carries the lid's 10 units forward into y: 2 + 10 = 12, with x left at
    // 1. tag_origin sits at zero, so its answer is the crate's place exactly.
    t.place(crate, {1, 2, 3}, {0, 90, 0});

    const gsc::VmResult<gsc::Value> origin = t.call("gettagorigin", crate, {t.str("TAG_ORIGIN")});
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->as_vector(), (math::Vec3{1, 2, 3}));
    const gsc::VmResult<gsc::Value> lid = t.call("gettagorigin", crate, {t.str("tag_lid")});
    ASSERT_TRUE(lid);
    EXPECT_NEAR(lid->as_vector()[0], 1.0f, 1e-4f);
    EXPECT_NEAR(lid->as_vector()[1], 12.0f, 1e-4f);
    const gsc::VmResult<gsc::Value> angles = t.call("gettagangles", crate, {t.str("tag_lid")});
    ASSERT_TRUE(angles);
    EXPECT_NEAR(angles->as_vector()[1], 90.0f, 1e-4f);

    struct Case {
        const char* name;
        bool with_model;
        std::vector<gsc::Value> args;
        std::string error;
    };
    // The first case spawns a new entity without a model, so the message names ''. The second
    // names the model the entity has. The last two fail on the argument alone, before the tag is
    // looked up.
    const Case cases[] = {
        {"no model",
         false,
         {t.str("tag_x")},
         "tag 'tag_x' does not exist in model '' (or any attached submodels)"},
        {"no such tag",
         true,
         {t.str("tag_x")},
         "tag 'tag_x' does not exist in model 'com_crate' (or any attached submodels)"},
        {"not a string", true, {gsc::Value::integer(3)}, "takes a tag name"},
        {"no argument", true, {}, "takes a tag name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const entity::EntityHandle e = c.with_model ? crate : t.spawn();
        const gsc::VmResult<gsc::Value> r = t.call("gettagorigin", e, c.args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error);
    }
    gsc::vm::ThrowawayCtx scratch(t.level->vm);
    // The tag argument is good here, so the missing receiver is the only reason to refuse.
    const gsc::VmResult<gsc::Value> level_self =
        t.state().call_builtin(scratch.ctx, script::intern(scratch.ctx, "gettagangles"),
                               gsc::Receiver::none(), std::vector<gsc::Value>{t.str("tag_lid")});
    ASSERT_FALSE(level_self);
    EXPECT_EQ(level_self.error().text(), "needs an entity receiver");
}

TEST(Cod4Tags, AGrenadeWithoutAModelTakesItsWeaponsLastWorldModel) {
    TagLevel t;
    ASSERT_TRUE(t.level);
    HostState& cod4 = t.cod4();
    auto def = std::make_shared<Cod4WeaponDef>();
    def->def.name = "frag_grenade_mp";
    // TagLevel's pose table has only the second name, so getting an answer at all shows that the
    // last world model was taken.
    def->world_models = {std::string("weapon_frag"), std::string("com_crate")};
    cod4.weapon_defs["frag_grenade_mp"] = def;
    cod4.weapon_names = {"defaultweapon_mp", "frag_grenade_mp"};
    const entity::EntityHandle grenade = t.spawn();
    MissileRecordCod4 missile;
    missile.entity = grenade;
    // Counted from 1, weapon 2 is the second registered name. The missile stands at x 100 with the
    // lid 10 units ahead, which gives 110.
    missile.weapon = 2;
    missile.origin = {100, 0, 0};
    cod4.missiles.push_back(missile);
    const gsc::VmResult<gsc::Value> lid = t.call("gettagorigin", grenade, {t.str("tag_lid")});
    ASSERT_TRUE(lid);
    EXPECT_NEAR(lid->as_vector()[0], 110.0f, 1e-4f);
    // Index 9 is past the two registered names, so there is no weapon model, and as the entity has
    // no model field either, the message shows ''.
    cod4.missiles[0].weapon = 9;
    const gsc::VmResult<gsc::Value> past = t.call("gettagorigin", grenade, {t.str("tag_lid")});
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text(), "tag 'tag_lid' does not exist in model '' (or any attached submodels)");
}

TEST(Cod4Tags, AVehicleTagSkipsTheEntityComposition) {
    TagLevel t;
    ASSERT_TRUE(t.level);
    const entity::EntityHandle heli = t.spawn();
    // The entity's own place differs from the vehicle record's, so an x of 17 = 7 + 10 can only
    // come from the record.
    t.place(heli, {500, 500, 500});
    HelicopterCod4 v;
    v.entity = heli;
    v.model = "com_crate";
    v.origin = {7, 8, 9};
    t.cod4().vehicles.push_back(v);
    const gsc::VmResult<gsc::Value> lid = t.call("gettagorigin", heli, {t.str("tag_lid")});
    ASSERT_TRUE(lid);
    EXPECT_NEAR(lid->as_vector()[0], 17.0f, 1e-4f);
    EXPECT_NEAR(lid->as_vector()[1], 8.0f, 1e-4f);
    // A tag the vehicle's model lacks goes on to its own fields and fails there.
    const gsc::VmResult<gsc::Value> none = t.call("gettagorigin", heli, {t.str("tag_rotor")});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "tag 'tag_rotor' does not exist in model '' (or any attached submodels)");
}

template <typename T>
void put_tag_le(std::vector<std::uint8_t>& out, T value) {
    // The bits go through an unsigned integer of the same size, so T must be 2 or 4 bytes wide;
    // another size fails to compile. The low byte goes first: 1.0f, 0x3F800000, is written 00 00
    // 80 3F whatever the machine's own byte order.
    const auto word = std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

// A zone model "Zone_Crate" of two bones named by script strings 0 and 1
// ("tag_origin", "tag_lid"): the root at rest, the lid 10 units above it.
std::shared_ptr<LevelSetupCod4> tag_zone_setup(const brov::cod4::Cod4Install& install) {
    using tools::FF_INLINE;
    tools::FfXModel m;
    m.name = "Zone_Crate";
    m.num_root_bones = 1;
    m.num_bones = 2;
    std::vector<std::uint8_t> names, quats, trans, mats;
    for (std::uint16_t i = 0; i < 2; ++i) put_tag_le(names, i);
    // Rotation and translation are written once, for the one bone that is not a root. 32767 is the
    // largest signed 16-bit value and stands for 1, so this is the identity.
    for (const std::int16_t c : {0, 0, 0, 32767}) put_tag_le(quats, c);
    for (const float c : {0.0f, 0.0f, 10.0f, 0.0f}) put_tag_le(trans, c);
    // Each bone gets eight floats here, none of them the lid's 10, so the height the test finds
    // comes from `trans`.
    for (std::size_t i = 0; i < 2; ++i) {
        for (const float c : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f}) put_tag_le(mats, c);
    }
    m.skeleton = {tools::FfBlob{FF_INLINE, names},
                  tools::FfBlob{FF_INLINE, std::vector<std::uint8_t>{1}},
                  tools::FfBlob{FF_INLINE, quats},
                  tools::FfBlob{FF_INLINE, trans},
                  tools::FfBlob{FF_INLINE, std::vector<std::uint8_t>(2, 0)},
                  tools::FfBlob{FF_INLINE, mats},
                  tools::FfBlob{FF_INLINE, std::vector<std::uint8_t>(80, 0)}};
    tools::ZoneImageWriter w({{FF_INLINE, "tag_origin"}, {FF_INLINE, "tag_lid"}}, 1);
    w.entry(0, 3, FF_INLINE);
    tools::ff_xmodel(w, m);
    Result<brov::cod4::ZoneAssets> zone = brov::cod4::testing::walk_image(w, false);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and does not
    // compile in a function that returns one. The caller asserts on the null pointer instead.
    EXPECT_TRUE(zone) << zone.error().joined();
    if (!zone) return nullptr;
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(
        install, {std::make_shared<const brov::cod4::ZoneAssets>(std::move(*zone))}, nullptr, nullptr);
    EXPECT_TRUE(setup) << setup.error().joined();
    if (!setup) return nullptr;
    return std::make_shared<LevelSetupCod4>(std::move(*setup));
}

TEST(Cod4Tags, AZoneModelsTagsReachTheLevel) {
    brov::testing::TempDir dir;
    ASSERT_TRUE(tools::write_cod4_install(dir.path(), {}));
    const brov::cod4::Cod4Install install{dir.path(), dir / "zone", std::nullopt};
    const std::shared_ptr<LevelSetupCod4> setup = tag_zone_setup(install);
    ASSERT_TRUE(setup);
    testing::Cod4Level t;
    Cod4LevelData data = testing::cod4_level_data();
    // The zone's tags enter the level data through level_models_cod4. Below, the model and the tag
    // are asked for in another letter case than the zone has. The lid lies straight up, so the yaw
    // of 90 does not move it: z is 3 + 10 = 13.
    data.models = level_models_cod4(setup);
    t.load(std::move(data));
    ASSERT_TRUE(t.level);
    const entity::EntityHandle crate = t.spawn();
    t.set_text(crate, "model", "zone_crate");
    t.place(crate, {1, 2, 3}, {0, 90, 0});
    gsc::vm::ThrowawayCtx scratch(t.level->vm);
    const gsc::VmResult<gsc::Value> lid = t.state().call_builtin(
        scratch.ctx, script::intern(scratch.ctx, "gettagorigin"), gsc::Receiver::entity(crate.ent_id()),
        std::vector<gsc::Value>{gsc::Value::string(scratch.ctx.intern_exact("TAG_LID"))});
    ASSERT_TRUE(lid) << lid.error().text();
    EXPECT_NEAR(lid->as_vector()[0], 1.0f, 1e-4f);
    EXPECT_NEAR(lid->as_vector()[1], 2.0f, 1e-4f);
    EXPECT_NEAR(lid->as_vector()[2], 13.0f, 1e-4f);
}

}  // namespace
}  // namespace brov::game::cod4
