// `bullettrace` through the real VM on a UO level in the box room (its
// walls 256 from the centre) holding a script model "panel" 60 ahead along
// +x, a jeep "jeep" 150 ahead whose model has a collision square on its
// body, and a second player lent by the host, posed on its hit rig (a head
// bone with a 10-unit box 60 up): each line prints what the script reads of
// the trace.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs/asset_source.h"
#include "fs/mount_testing.h"
#include "game/cod1/hit_pose.h"
#include "game/cod1/hit_pose.h"
#include "game/combat/bullet_trace.h"
#include "game/host/game_host.h"
#include "game/link_services.h"
#include "game/link_services_testing.h"
#include "game/script/clients.h"
#include "game/script/load_testing.h"
#include "game/script/touch_testing.h"
#include "game/traces/shapes_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/xmodel_writer.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::cod1 {
namespace {

// Lends the trace the bodies it is given, posed as the CoD1 host poses its
// players: each rig from the level's rig cache, posed at the level time by
// the frame's hit-rig poser, and traced on its bones.
class BodyLender final : public game::testing::LinkServicesTesting, public combat::BulletSceneSource {
  public:
    void with_bullet_scene(host::GameHost& host,
                           const std::function<void(const combat::BulletTraceScene&)>& trace) override {
        HitRigPoser poser(host.level_clock.time);
        host::PoseContext pose;
        pose.rigs = &host.assets.hit_rigs;
        pose.source = host.assets.source.get();
        pose.poser = &poser;
        combat::BulletTraceScene scene;
        scene.table = &host.table();
        scene.bodies = bodies;
        scene.pose = &pose;
        trace(scene);
    }
    std::vector<host::HitBody> bodies;
};

tools::Bsp59Map trace_room() {
    tools::Bsp59Map map = tools::scene_box_room();
    map.record.entity_string +=
        "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"jeep_test\"\n\"targetname\" \"jeep\"\n"
        "\"model\" \"xmodel/jeep\"\n\"origin\" \"150 0 16\"\n}\n"
        "{\n\"classname\" \"script_model\"\n\"targetname\" \"panel\"\n\"model\" \"xmodel/panel\"\n"
        "\"origin\" \"60 0 0\"\n}\n";
    return map;
}

using Triangle = std::array<math::Vec3, 3>;

// An upright square in the plane x = `x` of the bone's frame, facing both
// ways, from `low` to `high` in z and -w to w in y.
std::vector<Triangle> square(float x, float w, float low, float high) {
    const Triangle a{{{x, -w, low}, {x, w, low}, {x, w, high}}};
    const Triangle b{{{x, -w, low}, {x, w, high}, {x, -w, high}}};
    return {a, b, {a[0], a[2], a[1]}, {b[0], b[2], b[1]}};
}

// The jeep: "tag_body" 10 above its origin carrying the square 40 behind
// it; a rigid triangle surface for the model loader.
tools::XModelFixture jeep_model() {
    tools::XModelFixture m = tools::simple_xmodel("jeep", {});
    m.xmodel.collision.clear();
    tools::XModelCollisionSpec c;
    c.triangles = square(-40, 30, -10, 50);
    c.mins = {-41, -31, -11};
    c.maxs = {-39, 31, 51};
    c.bone = 1;
    m.xmodel.collision.push_back(c);
    m.parts.bones = {tools::bone_spec("tag_origin"), tools::bone_spec("tag_body", 0, {0, 0, 10})};
    return m;
}

constexpr std::string_view TRACES_GSC = R"(main()
{
    level thread traces();
}

traces()
{
    wait 0.05;
    jeep = getent("jeep", "targetname");
    panel = getent("panel", "targetname");
    println("jeep ", jeep getentitynumber(), " panel ", panel getentitynumber());
    show("panel", bullettrace((0, 0, 40), (400, 0, 40), true, undefined));
    show("jeep", bullettrace((0, 0, 40), (400, 0, 40), true, panel));
    show("player", bullettrace((0, 100, 60), (400, 100, 60), true, undefined));
    show("under the head", bullettrace((0, 100, 40), (400, 100, 40), true, undefined));
    show("wall", bullettrace((0, -100, 40), (400, -100, 40), true, undefined));
    show("air", bullettrace((0, -100, 40), (100, -100, 40), true, undefined));
}

show(what, t)
{
    e = "undefined";
    if (isdefined(t["entity"]))
        e = t["entity"] getentitynumber();
    println(what, " ", t["fraction"], " ", t["position"], " ", t["normal"], " ", t["surfacetype"], " ", e);
}
)";

TEST(BulletTraceGolden, AScriptModelAJeepAPlayerAWallAndOpenAir) {
    script::testing::LoadFixture f(trace_room());
    const Status vehicles = tools::write_zip(
        f.dir.path() / "main" / "zz_vehicles.pk3",
        {{"vehicles/jeep_test",
          "VEHICLEFILE\\type\\4 wheel\\minsX\\-50\\minsY\\-30\\minsZ\\0\\maxsX\\50\\maxsY\\30"
          "\\maxsZ\\60"}});
    ASSERT_TRUE(vehicles) << vehicles.error().joined();
    const Status models =
        tools::write_xmodel_pk3(f.dir.path() / "main" / "zz_models.pk3",
                                {jeep_model(), tools::simple_xmodel("panel", square(0, 50, 0, 100))});
    ASSERT_TRUE(models) << models.error().joined();
    auto mounted = tools::mount_bsp59_map(f.dir.path(), "pak0.pk3", "maps/mp/t1.bsp", trace_room());
    ASSERT_TRUE(mounted) << mounted.error().joined();
    f.files = std::move(*mounted);
    f.scripts["maps/mp/t1.gsc"] = std::string(TRACES_GSC);
    brov::testing::LogCapture log("bullet_trace_golden.log");
    script::LevelLoadOutcome r = f.load("t1", "dm", {}, RULES_UO);
    ASSERT_TRUE(r) << r.error().error.joined();
    script::Level& level = *r;
    level::LevelState& state = *level.state;
    state.assets.source = std::make_shared<fs::FileSetSource>(f.files);
    const std::shared_ptr<level::LevelWorld> room = script::testing::level_world_of(trace_room());
    ASSERT_TRUE(room);
    state.geometry.collision_world = &room->collision;
    script::queue_client_event(level, level::ClientEvent{level::ClientEventKind::Connect, 1, "bob"});
    script::run_client_events(level);
    state.assets.hit_rigs.rigs[hit_rig_key_text(host::testing::two_bone_key())] = host::testing::two_bone_rig();
    BodyLender lender;
    host::HitBody bob = host::testing::PosedBodies::body(1, {100.0f, 100.0f, 0.0f});
    bob.owner.generation = state.table().generation(1);
    lender.bodies = {bob};
    state.link_services = &lender;
    std::size_t seen = 0;
    (void)script::testing::script_lines_since(log.text(), seen);
    const std::uint32_t start = level.vm.script_time();
    for (std::uint32_t i = 1; i <= 2; ++i) {
        state.level_clock.time += 50;
        (void)level.vm.run_frame(state, start + i * 50);
    }
    state.link_services = &default_link_services();
    const std::vector<std::string> lines = script::testing::script_lines_since(log.text(), seen);
    // Model hits stop short of the surface as world hits do; a body hit is
    // on a bone's box, its normal pointing back along the line; a line
    // through the body's box below the head meets no bone and goes on to the
    // wall.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "jeep 73 panel 76",
                  "panel 0.149687 (59.88, 0.00, 40.00) (-1.00, 0.00, 0.00) default 76",
                  "jeep 0.274687 (109.88, 0.00, 40.00) (-1.00, 0.00, 0.00) default 73",
                  "player 0.2375 (95.00, 100.00, 60.00) (-1.00, 0.00, 0.00) default 1",
                  "under the head 0.639687 (255.87, 100.00, 40.00) (-1.00, 0.00, 0.00) default undefined",
                  "wall 0.639687 (255.87, -100.00, 40.00) (-1.00, 0.00, 0.00) default undefined",
                  "air 1 (100.00, -100.00, 40.00) (1.00, 0.00, 0.00) none undefined",
              }))
        << log.text();
}

}  // namespace
}  // namespace brov::game::cod1
