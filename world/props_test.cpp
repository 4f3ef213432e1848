/*
 * Tests the path from entity text to prop collision, mostly with a synthetic asset source that
 * makes small floor-shaped models by name and counts the loads. The first tests check parsed
 * placements and log lines. Later ones follow the same kind of set into shared partitions, boxes
 * and a traced world, and check that the thread's asset source is put back. The last test writes a
 * real model into a pk3 and places it in a map room, so loading and collision are covered
 * together.
 */
#include "world/props.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/internal_error.h"
#include "base/log.h"
#include "fs/asset_source_testing.h"
#include "math/quat.h"
#include "world/collision/build.h"
#include "world/collision/query.h"
#include "fs/mount_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/xmodel_writer.h"

namespace brov::world {
namespace {

// A floor square of two upward triangles over -8..8 at z = 0, with its box.
ModelCollisionSurface floor_surface(std::uint32_t contents, std::uint32_t bone) {
    ModelCollisionSurface s;
    s.triangles = {{{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}}, {{-8, -8, 0}, {8, 8, 0}, {-8, 8, 0}}};
    s.mins = {-8, -8, 0};
    s.maxs = {8, 8, 0};
    // The index is stored without a check, so a caller can point it past a model's bones on
    // purpose.
    s.bone = bone;
    s.contents = contents;
    s.flags = 0x10;
    return s;
}

// Serves models by name without files: the file queries report nothing, and xmodel_by_name builds
// its answer on the spot. Names it does not know return an error, which stands for a broken model
// on disk.
class SyntheticModels final : public fs::testing::AssetSourceTesting {
public:
    // Counts xmodel_by_name calls. Mutable because that method is const, and atomic so that calls
    // from several threads would still add up.
    mutable std::atomic<int> loads{0};

    GameKind game_kind() const override { return GameKind::Cod1; }
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view) const override { return std::nullopt; }
    bool has_file(std::string_view) const override { return false; }
    std::vector<std::string> list_files(std::string_view, std::string_view) const override { return {}; }
    fs::AssetStore& asset_store() const override { return store_; }
    std::optional<fs::XModelResult> xmodel_by_name(std::string_view name) const override {
        ++loads;
        std::optional<fs::XModelResult> out;
        auto model = std::make_shared<world::XModelV14>();
        if (name == "prop_box") {
            model->bones.push_back(ModelBone{});
            // One solid surface and one with contents 0. Just the first may reach the collision
            // lists, so this model yields two triangles and one partition.
            model->collision = {floor_surface(1, 0), floor_surface(0, 0)};
        } else if (name == "prop_clip") {
            // The bone index 5 has no bone behind it, which drives the identity-frame branch of
            // build_prop_collision. The contents bit is one that the box mask leaves out.
            model->collision = {floor_surface(0x20000000, 5)};
        } else if (name == "prop_ghost") {
            // Loads without error but has nothing solid, which is a different case from a failed
            // load.
            model->collision = {floor_surface(0, 0)};
        } else {
            Error e = make_error("unexpected end of file");
            // The context is printed in front of the message, which gives the "reading
            // xmodel/prop_broken: unexpected end of file" that the log test looks for.
            e.context(std::string("reading xmodel/") + std::string(name));
            out.emplace(std::move(e));
            return out;
        }
        out.emplace(std::shared_ptr<const world::XModelV14>(std::move(model)));
        return out;
    }

private:
    // Mutable because asset_store is const but hands out a non-const reference.
    mutable fs::AssetStore store_;
};

// Wraps the given key lines in a misc_model entity. Each line in body must bring its own newline,
// since the closing brace follows directly.
std::string entity(const std::string& body) { return "{\n\"classname\" \"misc_model\"\n" + body + "}\n"; }

// Each test process writes its own capture file, so tests run side by side
// never read each other's lines.
struct LogCapture : brov::testing::LogCapture {
    LogCapture() : brov::testing::LogCapture("props_log.txt") {}
};

TEST(MiscModels, ModelNamesAndSkippedEntities) {
    LogCapture capture;
    // Of the five entities, the first alone becomes a placement, and its backslash is turned into
    // a slash. The second and third have a model value without the xmodel prefix and are warned
    // about, the empty value included. The fourth has no model key, and the fifth has a class name
    // that merely begins with misc_model.
    const std::string text = entity("\"model\" \"xmodel\\prop_barrel\"\n") + entity("\"model\" \"models/barrel\"\n") +
                             entity("\"model\" \"\"\n") + entity("") +
                             "{\n\"classname\" \"misc_model2\"\n\"model\" \"xmodel/x\"\n}\n";
    const auto placements = parse_misc_models(text);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].model, "prop_barrel");
    const std::string log_text = capture.text();
    EXPECT_NE(log_text.find("misc_model references non-xmodel 'models/barrel', skipping it"), std::string::npos)
        << log_text;
    EXPECT_NE(log_text.find("misc_model references non-xmodel '', skipping it"), std::string::npos) << log_text;
    EXPECT_NE(log_text.find("brov_common::props"), std::string::npos) << log_text;
}

TEST(MiscModels, KeyValues) {
    struct Case {
        const char* keys;
        math::Vec3 angles;
        math::Vec3 scale;
        math::Vec3 lighting;
    };
    // Rows with two keys show which one wins: "angles" over "angle" unless it fails to parse, and
    // "modelscale_vec" over "modelscale" with 1 for a zero component. A zero uniform scale is
    // ignored while a negative one is kept. Lighting is clamped to 0 to 1, and NaN becomes 0.
    const Case cases[] = {
        {"\"angle\" \"90\"\n", {0, 90, 0}, {1, 1, 1}, {1, 1, 1}},
        {"\"angle\" \" 90 \"\n\"angles\" \"10 20 30\"\n", {10, 20, 30}, {1, 1, 1}, {1, 1, 1}},
        {"\"angles\" \"bad\"\n\"angle\" \"45\"\n", {0, 45, 0}, {1, 1, 1}, {1, 1, 1}},
        {"\"modelscale\" \"0\"\n", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
        {"\"modelscale\" \"-2\"\n", {0, 0, 0}, {-2, -2, -2}, {1, 1, 1}},
        {"\"modelscale\" \"3\"\n\"modelscale_vec\" \"2 0 3\"\n", {0, 0, 0}, {2, 1, 3}, {1, 1, 1}},
        {"\"modelscale\" \"3\"\n\"modelscale_vec\" \"x\"\n", {0, 0, 0}, {3, 3, 3}, {1, 1, 1}},
        {"\"lightingprecalc\" \"2 -1 0.5\"\n", {0, 0, 0}, {1, 1, 1}, {1, 0, 0.5f}},
        {"\"lightingprecalc\" \"nan 1 1\"\n", {0, 0, 0}, {1, 1, 1}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto placements =
            parse_misc_models(entity(std::string("\"model\" \"xmodel/m\"\n\"origin\" \"1 2 3\"\n") + c.keys));
        ASSERT_EQ(placements.size(), 1u);
        EXPECT_EQ(placements[0].origin, (math::Vec3{1, 2, 3}));
        EXPECT_EQ(placements[0].angles, c.angles);
        EXPECT_EQ(placements[0].scale, c.scale);
        EXPECT_EQ(placements[0].lighting, c.lighting);
        // The stored keys keep the raw value with its prefix, although the placement's model name
        // has lost it.
        EXPECT_EQ(placements[0].entity_keys.at("model"), "xmodel/m");
    }
}

TEST(StaticProps, SharedModelLoadsOnceAndFailuresAreLogged) {
    LogCapture capture;
    SyntheticModels source;
    const std::string text = entity("\"model\" \"xmodel/prop_box\"\n\"origin\" \"0 0 10\"\n") +
                             entity("\"model\" \"xmodel/prop_box\"\n\"origin\" \"100 0 10\"\n") +
                             entity("\"model\" \"xmodel/prop_broken\"\n") +
                             entity("\"model\" \"xmodel/prop_ghost\"\n");
    const PropSet set = read_misc_models(source, text);
    // Four placements use three different names. The broken one is counted as well, since the
    // failure is found by asking for it.
    EXPECT_EQ(source.loads.load(), 3);
    EXPECT_EQ(set.models.at("prop_broken"), nullptr);
    const StaticCollisionSet statics = load_static_props(set);
    // Just the two boxes collide: the broken model is null and the ghost has no solid surface.
    // Both boxes must point at the same partitions, which shows that the geometry was stored once.
    ASSERT_EQ(statics.static_models.size(), 2u);
    EXPECT_EQ(statics.static_models[0].first_partition, statics.static_models[1].first_partition);
    EXPECT_EQ(statics.static_models[0].end_partition, statics.static_models[1].end_partition);
    EXPECT_EQ(statics.static_triangles.size(), 2u);  // the contents-0 surface is left out
    ASSERT_EQ(statics.static_partitions.size(), 1u);
    const std::string log_text = capture.text();
    EXPECT_NE(log_text.find("prop prop_broken: reading xmodel/prop_broken: unexpected end of file, skipping its "
                            "placements"),
              std::string::npos)
        << log_text;
    EXPECT_NE(log_text.find("props: 2/4 placements collide, 2 triangles in 1 models"), std::string::npos) << log_text;

    // The set builds into a world whose props are traced.
    const CollisionWorld world = build_collision_world(BspFileV59{}, statics);
    // The ray falls at x = 100, where the second placement stands, so its own origin must have
    // been applied to the shared partitions. The floor is at z = 10 and the trace stops 0.125 in
    // front of it.
    const TraceResult r = trace_line_world(world, {100, 0, 50}, {100, 0, 0}, 1, 1);
    EXPECT_EQ(r.hit_kind, TraceHit::Triangle);
    EXPECT_NEAR(r.endpos[2], 10.125f, 1e-4f);
}

TEST(StaticProps, ScaleBoxesAndBoneFrames) {
    SyntheticModels source;
    // The same stretched box is placed once straight and once turned by 90 degrees, followed by
    // the model that collides but gets no box.
    const std::string text = entity("\"model\" \"xmodel/prop_box\"\n\"modelscale_vec\" \"2 1 1\"\n") +
                             entity("\"model\" \"xmodel/prop_box\"\n\"angles\" \"0 90 0\"\n\"modelscale_vec\" \"2 1 1\"\n") +
                             entity("\"model\" \"xmodel/prop_clip\"\n");
    const PropSet set = read_misc_models(source, text);
    const auto axis = prop_placement_axis({0, 0, 0}, {2, 1, 1});
    EXPECT_EQ(axis[0], (math::Vec3{2, 0, -0.0f}));
    const auto boxes = place_static_prop_models(set);
    ASSERT_EQ(boxes.size(), 2u);  // the 0x20000000-only model gets no box
    // The half width of 8 is doubled along x by the scale, and y stays at 8. With zero angles the
    // result is exact, so plain equality works here.
    EXPECT_EQ(boxes[0].mins[0], -16.0f);
    EXPECT_EQ(boxes[0].maxs[0], 16.0f);
    EXPECT_EQ(boxes[0].maxs[1], 8.0f);
    // Compared with a tolerance because the cosine of 90 degrees in single precision need not be
    // exactly zero.
    EXPECT_NEAR(boxes[1].maxs[1], 16.0f, 1e-5f);  // turned: the long side along world y
    EXPECT_NEAR(boxes[1].maxs[0], 8.0f, 1e-5f);
    const StaticCollisionSet statics = load_static_props(set);
    EXPECT_EQ(statics.static_models.size(), 3u);  // but it still collides

    world::XModelV14 clip;
    clip.collision = {floor_surface(0x20000000, 5)};
    const PropCollisionLists lists = build_prop_collision(clip);
    ASSERT_EQ(lists.partitions.size(), 1u);
    const StaticPartition& part = lists.partitions[0];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(part.rotation[i], 0.0f);
        // -0 compares equal to 0, so the line above cannot see the sign; signbit checks that the
        // stored zeros are negative.
        EXPECT_TRUE(std::signbit(part.rotation[i]));
        EXPECT_EQ(part.translation[i], 0.0f);
    }
    EXPECT_EQ(part.rotation[3], 1.0f);

    // A bone's frame is inverted: local = rotate(conjugate, p - translation).
    world::XModelV14 boned;
    // The quaternion {0, 0, h, h} is a quarter turn about z, as h is both the sine and the cosine
    // of 45 degrees.
    const float h = std::sqrt(0.5f);
    ModelBone bone;
    bone.world_rotation = {0, 0, h, h};
    bone.world_translation = {10, 0, 0};
    boned.bones.push_back(bone);
    boned.collision = {floor_surface(1, 0)};
    const StaticPartition bp = build_prop_collision(boned).partitions[0];
    EXPECT_EQ(bp.rotation[2], -h);
    // The point {10, 1, 0} is {0, 1, 0} away from the bone, and undoing the quarter turn gives {1,
    // 0, 0}. Rotating first and then adding the stored translation must give the same: {1, -10, 0}
    // plus {0, 10, 0}.
    const math::Vec3 local = math::rotate_by_quat(bp.rotation, {10, 1, 0});
    EXPECT_NEAR(local[0] + bp.translation[0], 1.0f, 1e-5f);
    EXPECT_NEAR(local[1] + bp.translation[1], 0.0f, 1e-5f);
}

TEST(PropsWorld, BuiltFromWorldTrianglesAndRestoresTheThreadSource) {
    auto source = std::make_shared<SyntheticModels>();
    auto previous = std::make_shared<SyntheticModels>();
    // A different source is installed beforehand, so the checks below can tell the caller's source
    // from the one used for the build.
    fs::set_thread_asset_source(previous);
    const auto world = build_props_collision(source, entity("\"model\" \"xmodel/prop_box\"\n\"origin\" \"0 0 10\"\n"));
    ASSERT_TRUE(world.has_value());
    // The two solid triangles of the box arrive as two static models, whereas load_static_props
    // makes one static model per placement.
    EXPECT_EQ(world->static_models.size(), 2u);
    EXPECT_EQ(trace_line_world(*world, {0, 0, 50}, {0, 0, 0}, 1, 1).hit_kind, TraceHit::Triangle);
    EXPECT_EQ(fs::take_thread_asset_source(), previous);

    // Taking the source empties the thread's slot, as the last check of this test shows, so it has
    // to be installed again before the next case.
    fs::set_thread_asset_source(previous);
    // The model fails to load, no triangles remain, and the build returns early; the source must
    // come back on this path too.
    EXPECT_FALSE(build_props_collision(source, entity("\"model\" \"xmodel/prop_broken\"\n")).has_value());
    EXPECT_EQ(fs::take_thread_asset_source(), previous);

    // An internal error inside still puts the previous source back.
    fs::set_thread_asset_source(previous);
    // The null check throws before the swap, so the installed source is still in its place
    // afterwards.
    EXPECT_THROW(build_props_collision(nullptr, ""), InternalError);
    EXPECT_EQ(fs::take_thread_asset_source(), previous);
    EXPECT_EQ(fs::take_thread_asset_source(), nullptr);
}

TEST(StaticProps, AModelFromAPk3CollidesInsideAMapRoom) {
    // A crate top at z = 32 on the model's root bone.
    tools::XModelFixture crate = tools::simple_xmodel("props/crate", {{math::Vec3{-16, -16, 32}, math::Vec3{16, -16, 32},
                                                                      math::Vec3{16, 16, 32}},
                                                                     {math::Vec3{-16, -16, 32}, math::Vec3{16, 16, 32},
                                                                      math::Vec3{-16, 16, 32}}});
    brov::testing::TempDir game;
    ASSERT_TRUE(tools::write_xmodel_pk3(game / "main/pak0.pk3", {crate}));
    // Mounts the written pk3, so the model goes through the real file source and parser rather
    // than the synthetic one.
    auto mounted = fs::testing::mount_pk3_fixture(game / "main", std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().message();
    const fs::FileSetSource source(std::shared_ptr<fs::FileSet>(std::move(*mounted)));

    tools::Bsp59Map room = tools::scene_box_room();
    // Appended to the room's own entity text, so the entities already there stay.
    room.record.entity_string += entity("\"model\" \"xmodel/props/crate\"\n\"origin\" \"100 0 0\"\n");
    const PropSet set = read_misc_models(source, room.record.entity_string);
    ASSERT_NE(set.models.at("props/crate"), nullptr);
    const CollisionWorld world = build_collision_world(room.record, load_static_props(set));
    // The crate spans 84 to 116 in x around its origin at 100. The ray at x = 110, y = 5 falls
    // inside its top and off the diagonal that the two triangles share.
    const TraceResult hit = trace_line_world(world, {110, 5, 100}, {110, 5, 1}, 1, 1);
    EXPECT_EQ(hit.hit_kind, TraceHit::Triangle);
    EXPECT_NEAR(hit.endpos[2], 32.125f, 1e-3f);  // the trace stops short of the surface
    // No prop stands at x = -100. The check just rules out a triangle hit, since the ray may still
    // meet the room's own geometry.
    const TraceResult miss = trace_line_world(world, {-100, 5, 100}, {-100, 5, 1}, 1, 1);
    EXPECT_NE(miss.hit_kind, TraceHit::Triangle);
}

}  // namespace
}  // namespace brov::world
