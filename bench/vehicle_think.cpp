// The UO vehicle thinks of one frame: 16 driven vehicles (thought every
// frame) and 48 parked ones (thought from the per-entity step every 50 ms),
// with their physics, sounds and relinks, on a room with a ramp. Reported as
// a share of the 50 ms frame (frame_share) and against the same frame's
// vehicle steps with the vehicles removed (over_empty_frame). Beside it the
// CoD2 corpse pass with eight corpses sliding with their death animation
// (corpse_frame_share).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/corpse.h"
#include "game/vehicle/physics_testing.h"
#include "game/vehicle/think.h"
#include "game/vehicle/vehicle_testing.h"
#include "game/wire/wire_protocol.h"

namespace {

namespace veh = brov::game::vehicle;
namespace game = brov::game;
using Clock = std::chrono::steady_clock;
using brov::game::entity::EntityHandle;

constexpr int DRIVEN = 16;
constexpr int PARKED = 48;
constexpr double FRAME_SECONDS = 0.05;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A level of 64 vehicles, or of none for the baseline. Both go through the same fixture, world,
// definitions and clock before the constructor returns early, so the vehicles and their drivers
// are what sets them apart.
struct ThinkLevel : veh::testing::VehicleFixture {
    explicit ThinkLevel(bool with_vehicles) : world(veh::testing::room({veh::testing::ramp_brush(0, 0.9f)})) {
        // The host gets a bare pointer; this struct owns the world and has to keep it for as long
        // as frames run.
        host->geometry.collision_world = world.get();
        auto jeep = std::make_shared<veh::VehicleInfo>(veh::testing::jeep_def());
        jeep->name = "jeep_test";
        auto tank = std::make_shared<veh::VehicleInfo>(veh::testing::tank_def());
        tank->name = "tank_test";
        host->vehicles.infos = {jeep, tank};
        host->clients.records.resize(DRIVEN);
        host->level_clock.time = 1000;
        if (!with_vehicles) return;
        for (int i = 0; i < DRIVEN + PARKED; ++i) {
            const bool driven = i < DRIVEN;
            // Driven vehicles stand in one row at x -200 and parked ones in another at x 150.
            // Along y they are 7.5 units apart by index: 0 stands at -240, 63 at 232.5.
            const brov::math::Vec3 at{driven ? -200.0f : 150.0f, -240.0f + 7.5f * static_cast<float>(i % 64),
                                      veh::testing::FLOOR_Z};
            // Even indices are jeeps and odd ones tanks, which gives eight of each among the
            // driven and 24 of each among the parked.
            const EntityHandle h = vehicle_entity(i % 2 == 0 ? "jeep_test" : "tank_test");
            place(h, at, {0, 0, 0});
            (void)spawn_vehicle(h);
            // The lookup throws for an unknown handle, so it has to follow spawn_vehicle. The
            // physics state is then replaced by a parked one at the same spot.
            veh::Vehicle& v = host->vehicles.vehicles.at(h);
            v.physics = veh::testing::parked(at);
            handles.push_back(h);
            if (driven) {
                host->clients.records[static_cast<std::size_t>(i)].state = 0;
                client(static_cast<std::uint32_t>(i));
                // The client number, the seat's value and the index into inputs are all i; they
                // have to agree for the input row to belong to the driver in that seat.
                v.seats[1] = static_cast<std::uint64_t>(i);
                v.flags[veh::EVERY_FRAME_FLAG] = 1;
                veh::DriveInputRow row;
                row.presence = true;
                row.forward_move = 127;
                // Everyone drives forward, and indices 0, 3, 6, 9, 12 and 15 steer as well, so
                // straight and turning vehicles are both in the figure.
                row.right_move = static_cast<std::int8_t>(i % 3 == 0 ? 40 : 0);
                if (inputs.size() <= static_cast<std::size_t>(i)) inputs.resize(static_cast<std::size_t>(i) + 1);
                inputs[static_cast<std::size_t>(i)] = row;
            }
        }
    }
    // The vehicle steps of one frame: the per-entity step of every vehicle,
    // then the vehicle pass.
    void frame() {
        // The first frame runs at 1050. Nothing puts the vehicles back between calls, so each
        // frame goes on from where the last one left them.
        host->level_clock.time += 50;
        for (const EntityHandle h : handles) veh::think_vehicle_if_due(*host, ctx, h, inputs);
        veh::think_active_vehicles(*host, ctx, inputs);
        // These lists outlive a frame and nothing else here empties them. Left alone they could
        // grow with the iteration count and make later frames dearer than early ones.
        host->script.pending_notifies.clear();
        host->vehicles.person_contacts.clear();
        host->temp_events.entities.clear();
    }
    std::unique_ptr<brov::world::CollisionWorld> world;
    std::vector<EntityHandle> handles;
    veh::DriveInputs inputs;
};

// Runs one frame of each level per iteration, each under its own stopwatch. The benchmark's own
// time covers both frames, so the counters are what to read: 0.5 ms a frame gives a frame_share of
// 0.0005 / 0.05 = 0.01.
void BM_VehicleThinkFrame(benchmark::State& state) {
    ThinkLevel level(true);
    ThinkLevel empty(false);
    double seconds = 0.0;
    double empty_seconds = 0.0;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        level.frame();
        seconds += seconds_since(t);
        t = Clock::now();
        empty.frame();
        empty_seconds += seconds_since(t);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["frame_share"] = frames > 0 ? seconds / frames / FRAME_SECONDS : 0;
    state.counters["over_empty_frame"] = empty_seconds > 0 ? seconds / empty_seconds : 0;
}
BENCHMARK(BM_VehicleThinkFrame);

void BM_Cod2CorpseFrame(benchmark::State& state) {
    const auto& protocol = *brov::game::wire::wire_protocol_of_profile(brov::game::GameProfile::Cod2);
    const auto world = veh::testing::room();
    auto anim = std::make_shared<brov::world::XAnimV14>();
    anim->frames = 41;
    anim->framerate = 20.0f;
    anim->looping = true;
    brov::world::XAnimPart delta;
    // The root moves 120 units along x from frame 0 to frame 40. At 20 frames a second those 40
    // steps last two seconds, so the slide runs at 60 units a second.
    delta.trans_keys = {{0, {0, 0, 0}}, {40, {120, 0, 0}}};
    anim->delta = delta;
    game::bodies::BodyQueue queue;
    game::CorpseMotions motions{};
    for (std::size_t i = 0; i < queue.records.size(); ++i) {
        // Each record is an optional; it must be filled before its state can be written.
        queue.records[i].emplace();
        queue.records[i]->state.values = brov::game::wire::new_entity_values(protocol);
        // Corpses lie 50 units apart along y: index 0 at -200, index 1 at -150.
        const brov::math::Vec3 at{-200, -200.0f + 50.0f * static_cast<float>(i), veh::testing::FLOOR_Z};
        game::set_corpse_trajectory_fields({*queue.records[i], motions[i]}, at, {}, 0, 80.0f,
                                           game::CORPSE_REST_TRAJECTORY, game::CORPSE_MAXS_COD2, protocol.entity);
        game::set_state_stationary_pos(queue.records[i]->state.values, protocol.entity, game::CORPSE_REST_TRAJECTORY,
                                       at);
    }
    // The lookup hands back the one animation whatever index it is asked for, and its copy of the
    // pointer shares ownership.
    game::Cod2CorpseFrame frame{queue, motions, *world, protocol.entity, 0, 50,
                                [anim](std::uint32_t) { return anim; }};
    double seconds = 0.0;
    for (auto _ : state) {
        // Moved on before the stopwatch starts. The queue and the motions are not reset, so each
        // iteration carries on from the last.
        frame.now += 50;
        const Clock::time_point t = Clock::now();
        benchmark::DoNotOptimize(game::cod2_corpse_frame(frame));
        seconds += seconds_since(t);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["corpse_frame_share"] = frames > 0 ? seconds / frames / FRAME_SECONDS : 0;
}
BENCHMARK(BM_Cod2CorpseFrame);

}  // namespace
