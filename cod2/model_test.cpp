/*
 * Drives the model loader from generated version 20 files: the header, the registered format, the
 * bones, the LODs with their surfaces, and the collision data. Most tests change one thing in a
 * small fixture, put its parts and surfaces files in a memory source and hand the xmodel bytes to
 * the loader, which asks the source for the rest by name. Others call the pose and rebuild steps
 * directly on hand-made bones, and the last goes through the format registry and a mounted pk3,
 * which needs the format registered first.
 */
#include "cod2/model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cod2/xmodel_testing.h"
#include "fs/asset_source_testing.h"
#include "fs/mount_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/xmodel_v20_writer.h"

namespace brov::cod2 {
namespace {

using fs::testing::MemorySource;
using tools::XModelV20Fixture;
using tools::XModelV20SurfaceSpec;
using tools::XModelV20SurfsSpec;

void put_model(MemorySource& source, const XModelV20Fixture& m) {
    for (const tools::ZipEntry& e : tools::xmodel_v20_entries(m)) source.put(e.name, e.data);
}

// The xmodel bytes go straight to the loader, so the source is asked just for the files they name.
// A caller that passes its own source can read afterwards what was asked of it.
fs::XModelResult load(const XModelV20Fixture& m, MemorySource& source) {
    put_model(source, m);
    return load_model_by_name_cod2(source, bytes_of(tools::write_xmodel_v20(m.xmodel)));
}

// The source dies on return, so a test using this overload reads a model that has outlived its
// source.
fs::XModelResult load(const XModelV20Fixture& m) {
    MemorySource source;
    return load(m, source);
}

// A root and four children in a chain, LOD 0 "m0" with one rigid surface.
XModelV20Fixture five_bones() {
    XModelV20Fixture m = tools::simple_xmodel_v20("five", "m0");
    for (int i = 1; i < 5; ++i) {
        tools::XModelV20BoneSpec b;
        b.name = "j" + std::to_string(i);
        // Each bone hangs from the one before it, one unit further along x, so bone i stands at
        // (i, 0, 0) in model space.
        b.parent = static_cast<std::uint8_t>(i - 1);
        b.translation = {1, 0, 0};
        m.parts.bones.push_back(b);
    }
    // One hit box per bone, the root included; a test that adds bones to a fixture resizes this
    // list with them.
    m.xmodel.hit_boxes.resize(5);
    return m;
}

XModelV20SurfsSpec one_surface(XModelV20SurfaceSpec s) {
    XModelV20SurfsSpec out;
    out.surfaces.push_back(std::move(s));
    return out;
}

TEST(ModelCod2, HeaderGivesBoundsFor27BytesOfVersion20) {
    XModelV20Fixture m = tools::simple_xmodel_v20("h", "h0");
    m.xmodel.mins = {-1, -2, -3};
    m.xmodel.maxs = {4, 5, 6};
    const std::string file = tools::write_xmodel_v20(m.xmodel);
    const auto bounds = read_xmodel_header_cod2(bytes_of(file.substr(0, 27)));
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->mins, (math::Vec3{-1, -2, -3}));
    EXPECT_EQ(bounds->maxs, (math::Vec3{4, 5, 6}));
    // One byte fewer than the 27 must fail rather than give partial bounds.
    EXPECT_FALSE(read_xmodel_header_cod2(bytes_of(file.substr(0, 26))));
    std::string v14 = file;
    // The version starts at the first byte, so this alone turns a good file into one of another
    // version.
    v14[0] = 14;
    EXPECT_FALSE(read_xmodel_header_cod2(bytes_of(v14)));
    EXPECT_EQ(xmodel_version_cod2(), 20);
}

TEST(ModelCod2, SecondRegistrationLeavesTheFirst) {
    const std::string file = tools::write_xmodel_v20(tools::simple_xmodel_v20("r", "r0").xmodel);
    register_model_format_cod2();
    const auto first = world::parse_xmodel_descriptor(bytes_of(file));
    ASSERT_TRUE(first) << first.error().joined();
    EXPECT_EQ((*first)->version(), 20);
    register_model_format_cod2();
    const auto second = world::parse_xmodel_descriptor(bytes_of(file));
    ASSERT_TRUE(second);
    // The same pointer, not just an equal version: registering again must not replace the format
    // object that earlier callers may hold.
    EXPECT_EQ(first->get(), second->get());
}

TEST(ModelCod2, LoadsAllOfASimpleModel) {
    XModelV20Fixture m = tools::simple_xmodel_v20("s", "s0");
    m.xmodel.lods[0].distance = 250.0f;
    m.xmodel.hit_boxes[0] = {{-1, -1, -1}, {1, 1, 1}};
    const auto model = load(m);
    ASSERT_TRUE(model) << model.error().joined();
    // The model is named after LOD 0, "s0", and not after the fixture's own name "s".
    EXPECT_EQ((*model)->name, "s0");
    ASSERT_EQ((*model)->bones.size(), 1u);
    EXPECT_EQ((*model)->bones[0].name, "tag_origin");
    EXPECT_EQ((*model)->bones[0].parent, -1);
    // The bone's bounds come from the hit box at the bone's index in the xmodel file.
    EXPECT_EQ((*model)->bones[0].maxs, (math::Vec3{1, 1, 1}));
    ASSERT_EQ((*model)->lods.size(), 1u);
    EXPECT_EQ((*model)->lods[0].distance, 250.0f);
    EXPECT_EQ((*model)->lods[0].materials, (std::vector<std::string>{"mtl_a"}));
    ASSERT_EQ((*model)->lods[0].surfaces.size(), 1u);
    EXPECT_EQ((*model)->lods[0].surfaces[0].indices, (std::vector<std::uint16_t>{0, 2, 1}));
    EXPECT_EQ((*model)->lods[0].surfaces[0].vertices[1].position, (math::Vec3{1, 0, 0}));
}

TEST(ModelCod2, AnUnnamedSlotEndsTheLods) {
    XModelV20Fixture m = tools::simple_xmodel_v20("u", "u0");
    // Slot 1 stays unnamed, so the named slots 2 and 3 lie past the end of the list. No surfaces
    // are supplied for them.
    m.xmodel.lods[2] = {"u2", 2.0f, {"mtl_a"}, std::nullopt};
    m.xmodel.lods[3] = {"u3", 3.0f, {"mtl_a"}, std::nullopt};
    MemorySource source;
    const auto model = load(m, source);
    ASSERT_TRUE(model) << model.error().joined();
    EXPECT_EQ((*model)->lods.size(), 1u);
    // The surfaces of a slot past the gap must not even be asked for, which a count of the loaded
    // LODs alone would not show.
    EXPECT_EQ(std::count(source.asked.begin(), source.asked.end(), "xmodelsurfs/u2"), 0);
}

// A root and a child 5 units out; LOD 0's one vertex sits on the root at
// (1, 0, 0) and blends the child at its origin, so the skinning says the
// child is 1 unit out.
XModelV20Fixture skinned_pair(const std::string& lod0) {
    XModelV20Fixture m = tools::simple_xmodel_v20("p", lod0);
    tools::XModelV20BoneSpec child;
    child.name = "child";
    child.translation = {5, 0, 0};
    m.parts.bones.push_back(child);
    m.xmodel.hit_boxes.resize(2);
    XModelV20SurfaceSpec s;
    // With -1 the surface has no single bone, and each vertex names its own.
    s.bone = -1;
    s.vertices.resize(1);
    s.vertices[0].bone = 0;
    s.vertices[0].position = {1, 0, 0};
    // 128 of 256 and 32768 of 65536: the two bones share the vertex half and half.
    s.vertices[0].own_weight = 128;
    s.vertices[0].blends = {{1, {0, 0, 0}, 32768}};
    m.surfs[0] = one_surface(s);
    return m;
}

// The rebuild places the child at the root's origin plus (1, 0, 0) less the blend offset (0, 0,
// 0), so at x = 1; without it the parts file's 5 stands. Names "p2" and "p4" bring the rebuild on,
// "p3" and "p" do not. The local translation keeps 5 either way, so after a rebuild the local and
// world translations no longer agree.
TEST(ModelCod2, LodZeroNameDecidesTheBoneRebuild) {
    const struct {
        const char* lod0;
        float child_x;
    } cases[] = {{"p2", 1.0f}, {"p4", 1.0f}, {"p3", 5.0f}, {"p", 5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lod0);
        const auto model = load(skinned_pair(c.lod0));
        ASSERT_TRUE(model) << model.error().joined();
        ASSERT_EQ((*model)->bones.size(), 2u);
        EXPECT_EQ((*model)->bones[1].world_translation, (math::Vec3{c.child_x, 0, 0}));
        EXPECT_EQ((*model)->bones[1].local_translation, (math::Vec3{5, 0, 0}));
    }
}

TEST(ModelCod2, SurfaceCountMustMatchTheMaterials) {
    XModelV20Fixture m = tools::simple_xmodel_v20("c", "c0");
    m.xmodel.lods[0].materials = {"a", "b"};
    XModelV20SurfaceSpec s = m.surfs[0].surfaces[0];
    // Three copies of a valid surface, so that the count is what fails and not a surface's
    // content.
    m.surfs[0].surfaces = {s, s, s};
    EXPECT_EQ(load(m).error().message(), "LOD c0: 3 surfaces for 2 materials");
}

TEST(ModelCod2, MissingSurfacesFileFailsUnderItsPath) {
    XModelV20Fixture m = tools::simple_xmodel_v20("g", "g0");
    m.surfs.clear();
    const auto r = load(m);
    ASSERT_FALSE(r);
    // The path appears twice because the loader puts it before the source's own message, which
    // names the file as well.
    EXPECT_EQ(r.error().joined(), "xmodelsurfs/g0: xmodelsurfs/g0 not found");
}

// With five bones the valid indices are 0 to 4, so 5 is the first one past the end. The expected
// texts also settle which check speaks first when several could fail.
TEST(ModelCod2, BoneRangeFailures) {
    struct Case {
        const char* what;
        XModelV20Fixture model;
        std::string joined;
    };
    std::vector<Case> cases;
    {
        XModelV20Fixture m = five_bones();
        m.xmodel.collision.resize(1);
        m.xmodel.collision[0].bone = 5;
        cases.push_back({"collision on bone 5", m, "collision surface on bone 5 out of range"});
    }
    {
        XModelV20Fixture m = five_bones();
        m.xmodel.collision.resize(1);
        // Unlike on a render surface, -1 is no marker here: a collision surface must name a real
        // bone.
        m.xmodel.collision[0].bone = -1;
        cases.push_back({"collision on bone -1", m, "collision surface on bone -1 out of range"});
    }
    XModelV20SurfaceSpec blended;
    blended.bone = -1;
    blended.vertices.resize(1);
    blended.vertices[0].bone = 1;
    blended.vertices[0].blends = {{5, {}, 100}};
    {
        XModelV20Fixture m = five_bones();
        // One material for the one surface added below, so the load gets past the count check and
        // reaches the bones.
        m.xmodel.lods[1] = {"m1", 100.0f, {"mtl_a"}, std::nullopt};
        m.surfs.push_back(one_surface(blended));
        cases.push_back({"LOD 1 blend on bone 5", m, "LOD m1: bone 5 past 5 bones"});
    }
    {
        XModelV20Fixture m = five_bones();
        m.xmodel.lods[1] = {"m1", 100.0f, {"mtl_a"}, std::nullopt};
        XModelV20SurfaceSpec both = blended;
        // Both the vertex's own bone 7 and its blend's bone 5 are out of range; the own bone is
        // reported.
        both.vertices[0].bone = 7;
        m.surfs.push_back(one_surface(both));
        cases.push_back({"own bone and blend", m, "LOD m1: bone 7 past 5 bones"});
    }
    {
        XModelV20Fixture m = five_bones();
        // This name brings on the bone rebuild, which passes over the bad blend without an error.
        // The conversion that follows must still refuse it.
        m.xmodel.lods[0].name = "m2";
        m.surfs[0] = one_surface(blended);
        cases.push_back({"rebuild skips, conversion fails", m, "LOD m2: bone 5 past 5 bones"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = load(c.model);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().joined(), c.joined);
    }
}

TEST(ModelCod2, CollisionSurfacesInModelSpace) {
    // The capture has to stand before the load, since the dropped triangles are told in the log
    // and not in the result.
    brov::testing::LogCapture log("cod2_model_collision.log", "info,brov_cod2::model=debug");
    XModelV20Fixture m = five_bones();
    tools::XModelV20CollisionSpec c;
    c.bone = 2;  // two units out along x
    c.triangles = {{math::Vec3{0, 0, 0}, math::Vec3{1, 0, 0}, math::Vec3{0, 1, 0}}};
    // Three parallel planes meet nowhere.
    const std::array<float, 12> parallel{0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2};
    // Two bad triangles beside the good one: the load succeeds, keeps the one and counts the two.
    c.raw_rows = {parallel, parallel};
    c.mins = {0, 0, 0};
    c.maxs = {1, 1, 1};
    c.contents = 0x20000005;
    c.flags = 0x40;
    m.xmodel.collision = {c};
    const auto model = load(m);
    ASSERT_TRUE(model) << model.error().joined();
    ASSERT_EQ((*model)->collision.size(), 1u);
    const world::ModelCollisionSurface& s = (*model)->collision[0];
    ASSERT_EQ(s.triangles.size(), 1u);
    // The points move with bone 2, from x = 0 and 1 to x = 2 and 3.
    EXPECT_NEAR(s.triangles[0].p0[0], 2.0f, 1e-4);
    EXPECT_NEAR(s.triangles[0].p1[0], 3.0f, 1e-4);
    EXPECT_NEAR(s.triangles[0].p2[1], 1.0f, 1e-4);
    // The box grows by 0.001 on each side but stays in the file's space, not shifted by the bone
    // as the triangles are. The sums are done in float so that they match exactly.
    EXPECT_EQ(s.mins, (math::Vec3{0.0f - 0.001f, 0.0f - 0.001f, 0.0f - 0.001f}));
    EXPECT_EQ(s.maxs, (math::Vec3{1.0f + 0.001f, 1.0f + 0.001f, 1.0f + 0.001f}));
    EXPECT_EQ(s.bone, 2u);
    // Of the bits 29, 2 and 0 in 0x20000005, the load keeps bit 0; the flags pass unchanged.
    EXPECT_EQ(s.contents, 0x1u);
    EXPECT_EQ(s.flags, 0x40u);
    const std::string text = log.text();
    const std::string line = "xmodel v20: dropped 2 degenerate collision triangles";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line));
}

TEST(ModelCod2, ComposedPoses) {
    std::vector<Cod2PartsBone> bones(3);
    bones[1].kind = Cod2BoneKind::Child;
    bones[1].parent = 0;
    bones[1].local_rotation = {0, 0, 1, 1};  // a quarter turn about z, twice too long
    bones[1].local_translation = {1, 0, 0};
    bones[2].kind = Cod2BoneKind::Child;
    bones[2].parent = 1;
    bones[2].local_translation = {1, 0, 0};
    const std::vector<Cod2BonePose> poses = compose_bone_poses_cod2(bones);
    ASSERT_EQ(poses.size(), 3u);
    // The scale is 2 over the quaternion's squared length: 2 / 1 for the identity, and 2 / (1 + 1)
    // = 1 for bone 1. It lets a rotation of any nonzero length turn vectors without being
    // normalised first.
    EXPECT_EQ(poses[0].scale, 2.0f);
    EXPECT_EQ(poses[0].rotation, math::IDENTITY_QUAT);
    EXPECT_EQ(poses[1].scale, 1.0f);
    EXPECT_EQ(poses[1].translation, (math::Vec3{1, 0, 0}));
    // The child's offset turns with its parent: (1, 0, 0) becomes (0, 1, 0).
    EXPECT_EQ(poses[2].translation, (math::Vec3{1, 1, 0}));

    const std::vector<Cod2BoneHitBox> boxes(3);
    const std::vector<world::ModelBone> out = build_model_bones_cod2(bones, poses, boxes);
    ASSERT_EQ(out.size(), 3u);
    const float h = 1.0f / std::sqrt(2.0f);
    // The poses work with the raw quaternion, but the model's bones get it at unit length: 1 /
    // sqrt(2) in both z and w.
    EXPECT_EQ(out[1].local_rotation, (math::Quat{0, 0, h, h}));
    EXPECT_EQ(out[1].parent, 0);
    // Fewer hit boxes than bones shorten the result to the boxes given instead of reading past
    // them.
    EXPECT_EQ(build_model_bones_cod2(bones, poses, std::span(boxes).first(2)).size(), 2u);
    // A zero quaternion has no length to divide by, so it becomes the identity.
    EXPECT_EQ(normalize_quat_cod2({0, 0, 0, 0}), math::IDENTITY_QUAT);
}

TEST(ModelCod2, RebuildKeepsTheFirstReach) {
    std::vector<Cod2BonePose> poses(3);
    // Far-off starting places, so that a bone the rebuild failed to reach would show at once.
    poses[1].translation = {50, 50, 50};
    poses[2].translation = {60, 60, 60};
    auto vertex = [](std::uint16_t bone, math::Vec3 p, std::uint16_t blend) {
        Cod2SurfsVertex v;
        v.bone = bone;
        v.position = p;
        v.blends = {{blend, {0, 0, 0}, 1}};
        return v;
    };
    Cod2SurfsSurface s;
    s.rigid = false;
    s.bone = -1;
    // Bone 1 gets (1, 0, 0) here and (3, 0, 0) from the fourth vertex, so (2, 0, 0) on average.
    // The third vertex would put bone 2 at z = 9 by way of bone 1, but the root has already placed
    // it at (0, 2, 0). The last vertex's own bone 9 is past the three poses, so its blend on bone
    // 1 must not pull the average towards 0.
    s.vertices = {vertex(0, {1, 0, 0}, 1), vertex(0, {0, 2, 0}, 2), vertex(1, {0, 0, 9}, 2),
                  vertex(0, {3, 0, 0}, 1), vertex(9, {0, 0, 0}, 1)};
    // A blend bone past the poses as well, to be skipped without an index out of bounds.
    s.vertices.back().blends.push_back({8, {}, 1});
    fix_bone_translations_cod2(poses, std::span(&s, 1));
    // Bone 1 averages its two offsets from the root; bone 2 is reached from
    // the root before bone 1 could reach it.
    EXPECT_EQ(poses[1].translation, (math::Vec3{2, 0, 0}));
    // The root is the fixed point the others are measured from, so it keeps its place.
    EXPECT_EQ(poses[2].translation, (math::Vec3{0, 2, 0}));
    EXPECT_EQ(poses[0].translation, (math::Vec3{0, 0, 0}));
}

TEST(ModelCod2, ParseGivesBonesWithoutReadingSurfaces) {
    XModelV20Fixture m = five_bones();
    MemorySource source;
    put_model(source, m);
    const auto bones = parse_model_cod2(source, bytes_of(tools::write_xmodel_v20(m.xmodel)));
    ASSERT_TRUE(bones) << bones.error().joined();
    ASSERT_EQ(bones->size(), 5u);
    EXPECT_EQ((*bones)[4].world_translation, (math::Vec3{4, 0, 0}));
    // The source holds the surfaces file too, so its absence here shows that the bones are found
    // without asking for it.
    EXPECT_EQ(source.asked, (std::vector<std::string>{"xmodelparts/m0"}));
}

TEST(ModelCod2, LoadsThroughTheRegistryFromAPk3) {
    // The calls below reach the loader by way of the registry, so the format must be there first.
    // Registering again after another test does no harm.
    register_model_format_cod2();
    brov::testing::TempDir game;
    XModelV20Fixture m = five_bones();
    m.name = "prop";
    m.xmodel.mins = {-1, -2, -3};
    ASSERT_TRUE(tools::write_xmodel_v20_pk3(game / "main/pak0.pk3", {m}));
    auto mounted = fs::testing::mount_pk3_fixture(game / "main", std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().joined();
    std::shared_ptr<fs::FileSet> files(std::move(*mounted));
    const fs::FileSetSource source(files);
    const auto model = world::read_via_asset_source(source, "prop");
    ASSERT_TRUE(model) << model.error().joined();
    EXPECT_EQ((*model)->bones.size(), 5u);
    EXPECT_EQ((*model)->lods.size(), 1u);

    // This source is empty, so the bounds can come just from the mounted files.
    auto installed = std::make_shared<MemorySource>();
    auto previous = std::make_shared<MemorySource>();
    fs::set_thread_asset_source(previous);
    const auto bounds = world::load_xmodel_by_path(installed, files.get(), "xmodel/prop");
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->mins, (math::Vec3{-1, -2, -3}));
    // The load must leave the thread's asset source as it found it: the one set before the call,
    // not the one passed in.
    EXPECT_EQ(fs::take_thread_asset_source(), previous);
}

}  // namespace
}  // namespace brov::cod2
