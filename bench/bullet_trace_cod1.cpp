// The CoD1/UO bullet trace's models and bodies step with 30 model shapes
// (20 script models and 10 UO vehicles posed on their skeletons, each with a
// driver) and 64 players' hit rigs posed by the frame's poser, against the
// world step alone on the same segments in a box room.
// "models_bodies/world" is the first time over the second, measured in the
// same run.
//
// And a vehicle's posed collision (8 pieces of 32 triangles on its turret
// and body) asked for again with the same pose values, against asked for
// with the turret turned every time: "reposed/cached".
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <span>
#include <vector>

#include "game/cod1/hit_pose.h"
#include "game/combat/bullet_trace.h"
#include "game/combat/bullet_trace_testing.h"
#include "game/level/level_world.h"
#include "game/traces/shapes_testing.h"
#include "game/vehicle/posed_collision.h"
#include "game/vehicle/seat_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/bsp.h"

namespace {

using namespace brov;
namespace combat = game::combat;
namespace game_cod1 = brov::game::cod1;
namespace host = game::host;

// The seat fixture's model "seated" with 8 collision pieces of 32 upright
// triangles across its body and turret, 60 high.
void give_seated_model_collision(game::vehicle::testing::SeatFixture& fx) {
    // The pieces go onto a copy of the model, and the map entry is switched to that copy only once
    // all eight are on it. The vehicles must be asked for their collision after this call, since
    // until then the fixture has the model without these pieces.
    auto model = std::make_shared<world::XModelV14>(*fx.source->models.at("seated"));
    for (std::uint64_t piece = 0; piece < 8; ++piece) {
        world::ModelCollisionSurface surface;
        // Even pieces hang on bone 1 and odd ones on bone 3, four each, so a change of pose on
        // either bone moves half of the triangles.
        surface.bone = piece % 2 == 0 ? 1 : 3;
        surface.contents = 1;
        surface.mins = {-100, -100, -100};
        surface.maxs = {100, 100, 100};
        for (int t = 0; t < 32; ++t) {
            // f runs from -16 to 15, so a piece is 32 parallel triangles one unit apart along x,
            // each 40 wide at its foot with its tip at 60. All of them lie well within the bounds
            // of 100 set above, which have to enclose every triangle.
            const auto f = static_cast<float>(t) - 16.0f;
            surface.triangles.push_back({{f, -20, 0}, {f, 20, 0}, {f, 0, 60}});
        }
        model->collision.push_back(std::move(surface));
    }
    fx.source->models["seated"] = std::move(model);
}

// Builds one fixed scene, then times the same 64 segments twice in each iteration. The models and
// bodies step takes the world trace's result as its input, so the first sum holds both and the
// second the world trace alone. A counter of 3.0 therefore means that the step itself costs about
// twice a world trace, and 1.0 that it costs nothing.
void BM_BulletTraceModelsBodiesAgainstWorld(benchmark::State& state) {
    auto loaded = world::load_bsp_v59(tools::write_bsp59(tools::scene_box_room()));
    if (!loaded) {
        state.SkipWithError("the room does not load");
        return;
    }
    auto room = game::level::build_level_world_cod1(*loaded, nullptr);
    if (!room) {
        state.SkipWithError("the room's world does not build");
        return;
    }
    // One generator with a fixed seed places the models, tanks, bodies and segments in that order,
    // so runs can be compared. A draw added or removed early on moves everything placed after it.
    std::mt19937 rng(112);
    std::uniform_real_distribution<float> pos(-240.0f, 240.0f);
    std::vector<combat::BulletModelShape> models;
    for (std::uint32_t n = 0; n < 20; ++n) {
        combat::BulletModelShape m;
        // The script models take numbers 100 to 119, clear of the 0 to 63 used for the bodies
        // below.
        m.handle = {100 + n, 0};
        m.shape.number = 100 + n;
        m.shape.brushes = combat::testing::cube_brush();
        m.shape.has_bounds = true;
        m.shape.mins = {-8, -8, -8};
        m.shape.maxs = {8, 8, 8};
        // At height 40 with 8 either way, a box fills 32 to 48. The segments fall from 60 to 30,
        // so each passes through that whole layer.
        m.shape.origin = {pos(rng), pos(rng), 40};
        models.push_back(m);
    }
    // Ten tanks, turned every way, their turrets too, each driven.
    game::vehicle::testing::SeatFixture fx;
    give_seated_model_collision(fx);
    for (std::uint32_t n = 0; n < 10; ++n) {
        const game::entity::EntityHandle tank = fx.seated_vehicle("tank_seats", {pos(rng), pos(rng), 3});
        game::vehicle::Vehicle& v = fx.vehicle(tank);
        // Steps of 36 degrees spread the ten hulls from 0 to 324, and the turrets below go from 0
        // to 180 in steps of 20, so no two tanks share a pose.
        v.angles = {0, static_cast<float>(n) * 36.0f, 0};
        v.extras.origin2 = {127, 0, 127};
        v.extras.angles2 = {0, static_cast<float>(n) * 20.0f, 0};
        // Occupants are numbered 64 to 73, just past the bodies' 0 to 63, so no tank is driven by
        // one of the bodies in the scene.
        v.seats[1] = 64 + n;
    }
    for (game::vehicle::VehicleTraceShape& shape : game::vehicle::gather_vehicle_trace_shapes(*fx.host, fx.ctx)) {
        combat::BulletModelShape m;
        m.handle = shape.vehicle;
        // The handle and the driver are read before the shape is moved into the entry; after the
        // move its contents can't be relied on.
        if (shape.driver_present != 0) m.driver = shape.driver;
        m.posed = std::move(shape);
        models.push_back(std::move(m));
    }
    // 20 script models and 10 tanks. A tank that yields no shape would leave the list short and
    // make the step look cheaper, so the run stops instead.
    if (models.size() != 30) {
        state.SkipWithError("the tanks have no posed collision");
        return;
    }
    host::testing::PosedBodies posed;
    game_cod1::HitRigPoser poser(1000);
    host::PoseContext context = posed.context(host::PoseMode::AxisDouble);
    // The context keeps a pointer to the poser, and the scene below one to the context, so both
    // must live until the last trace.
    context.poser = &poser;
    std::vector<host::HitBody> bodies;
    for (std::uint32_t n = 0; n < 64; ++n) {
        bodies.push_back(host::testing::PosedBodies::body(n, {pos(rng), pos(rng), 0}));
    }
    combat::BulletTraceScene scene;
    scene.models = models;
    scene.bodies = bodies;
    scene.pose = &context;
    struct Segment {
        math::Vec3 start;
        math::Vec3 end;
    };
    std::vector<Segment> segments;
    for (int i = 0; i < 64; ++i) {
        segments.push_back({{pos(rng), pos(rng), 60}, {pos(rng), pos(rng), 30}});
    }
    // How many of the segments end on a tank, so the run shows they are met.
    int tank_hits = 0;
    // This pass runs before the clocks start, so the tally adds nothing to either sum. It also
    // traces every segment once, so work done only on a first trace falls outside the timing.
    for (const Segment& s : segments) {
        const combat::BulletTraceResult w = combat::bullet_trace_world(&(*room)->collision, nullptr, s.start, s.end);
        const combat::BulletTraceResult r = combat::bullet_trace_models_bodies(scene, s.start, s.end, true, std::nullopt, w);
        // The tanks were appended after the 20 script models, so their entries start at index 20.
        // Changing the number of script models means changing this start too.
        for (std::size_t i = 20; i < models.size(); ++i) {
            if (r.kind == combat::BULLET_HIT_ENTITY && r.entity == models[i].handle) ++tank_hits;
        }
    }
    state.counters["tank_hits"] = tank_hits;
    double all_total = 0.0;
    double world_total = 0.0;
    // Both loops run in every iteration, so a slow spell of the machine tends to weigh on both
    // sums and not only on one side of the ratio.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const Segment& s : segments) {
            const combat::BulletTraceResult w = combat::bullet_trace_world(&(*room)->collision, nullptr, s.start, s.end);
            benchmark::DoNotOptimize(
                combat::bullet_trace_models_bodies(scene, s.start, s.end, true, std::nullopt, w));
        }
        all_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (const Segment& s : segments) {
            benchmark::DoNotOptimize(combat::bullet_trace_world(&(*room)->collision, nullptr, s.start, s.end));
        }
        world_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["models_bodies/world"] = world_total > 0.0 ? all_total / world_total : 0.0;
}
BENCHMARK(BM_BulletTraceModelsBodiesAgainstWorld);

void BM_PosedVehicleCollisionCachedAgainstReposed(benchmark::State& state) {
    game::vehicle::testing::SeatFixture fx;
    give_seated_model_collision(fx);
    const game::entity::EntityHandle tank = fx.seated_vehicle("tank_seats");
    game::vehicle::Vehicle& v = fx.vehicle(tank);
    // Besides checking that the tank has a collision at all, this call poses it for the current
    // values, so the first timed call below already finds it made.
    if (!game::vehicle::posed_vehicle_collision(*fx.host, fx.ctx, tank)) {
        state.SkipWithError("the tank has no posed collision");
        return;
    }
    constexpr int CALLS = 256;
    double cached_total = 0.0;
    double reposed_total = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Nothing here touches the pose. From the second iteration on, these calls repeat the
        // values that the last turned call left behind.
        for (int i = 0; i < CALLS; ++i) {
            benchmark::DoNotOptimize(game::vehicle::posed_vehicle_collision(*fx.host, fx.ctx, tank));
        }
        cached_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < CALLS; ++i) {
            // With 256 calls the angle runs from 0 to 255 and never repeats within the loop, so
            // each call differs from the one before it. The loop ends on 255 and the next
            // iteration's starts again at 0, which is a change as well.
            v.extras.angles2[1] = static_cast<float>(i % 360);
            benchmark::DoNotOptimize(game::vehicle::posed_vehicle_collision(*fx.host, fx.ctx, tank));
        }
        reposed_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Each sum covers 256 calls per iteration, so the quotient is also the ratio for a single
    // call.
    state.counters["reposed/cached"] = cached_total > 0.0 ? reposed_total / cached_total : 0.0;
}
BENCHMARK(BM_PosedVehicleCollisionCachedAgainstReposed);

}  // namespace
