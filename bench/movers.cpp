// The mover step over 100 doors and 100 script movers, with 64 players
// standing among them, as a share of the 50 ms frame: once with every mover
// on its way (the doors used again whenever they rest) and once with every
// mover at rest; `moving_over_rest` is the ratio of the two in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "game/area/area_tree.h"
#include "game/entity/table_testing.h"
#include "game/fields/write.h"
#include "game/host/level_state.h"
#include "game/mover/binary_mover.h"
#include "game/mover/brush_spawn.h"
#include "game/mover/mover_methods.h"
#include "game/mover/mover_step.h"

namespace {

using namespace brov::game;
using brov::gsc::Value;

constexpr double FRAME_SECONDS = 0.05;
// 40 frames of 50 ms make each benchmark iteration 2 s of level time.
constexpr int FRAMES = 40;

// Members are built in declaration order and destroyed in reverse, so script exists before level
// and outlasts it.
struct MoverLevel {
    MoverLevel() : level(level::new_level_state(RULES_COD1_1_1, {})) {
        level->geometry.area_tree = area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
        // The players stand at y = 32, between the doors' row at y = 0 and the script movers' at y
        // = 64, 16 units apart from x = 0 to 1008.
        for (int i = 0; i < 64; ++i) {
            const entity::EntityHandle p = spawn("player", {static_cast<float>(i * 16), 32.0f, 0.0f});
            (void)p;
        }
        for (int i = 0; i < 100; ++i) {
            const entity::EntityHandle door = spawn("func_door", {static_cast<float>(i * 20), 0.0f, 0.0f});
            set(door, "angles", Value::vector({0.0f, -1.0f, 0.0f}));
            (void)mover::spawn_binary_mover(*level, script.ctx, door, "func_door", nullptr);
            doors.push_back(door);
            movers.push_back(spawn("script_model", {static_cast<float>(i * 20), 64.0f, 0.0f}));
        }
    }
    entity::EntityHandle spawn(const char* classname, brov::math::Vec3 origin) {
        const entity::EntityHandle h = *level->table().spawn_entity(script.ctx);
        set(h, "classname", Value::string(script.atoms.intern_exact(classname)));
        set(h, "origin", Value::vector(origin));
        return h;
    }
    void set(entity::EntityHandle h, const char* name, const Value& v) {
        (void)fields::write_script_field(*level, script.ctx, h.number, h.generation, script.ctx.intern_exact(name), v);
    }
    // One frame; with `keep_moving` every resting mover is sent off again.
    double frame(bool keep_moving) {
        level->level_clock.time += 50;
        const auto start = std::chrono::steady_clock::now();
        for (const entity::EntityHandle h : doors) {
            // The remainder picks out the doors to trigger: states 1 and 2 are sent off, 0 and 3
            // are left to run. at() throws on a missing key, so each door must keep its record for
            // as long as the level is stepped.
            if (keep_moving && static_cast<int>(level->movers.at(h.packed()).door_state) % 3 != 0) {
                (void)mover::trigger_mover_chain(*level, script.ctx, h, std::nullopt);
            }
            benchmark::DoNotOptimize(mover::run_mover(*level, script.ctx, h).kind);
        }
        for (const entity::EntityHandle h : movers) {
            // A script mover with no record is free for a new order. Each order asks for 32 units
            // in 0.5 s, which is ten frames.
            if (keep_moving && level->movers.count(h.packed()) == 0) {
                const std::vector<Value> args{Value::integer(32), Value::number(0.5f)};
                (void)mover::builtin_movez(*level, script.ctx, brov::gsc::Receiver::entity(h.ent_id()), args);
            }
            benchmark::DoNotOptimize(mover::run_mover(*level, script.ctx, h).kind);
            // A finished move leaves a stationary record behind. Erasing it makes the count above
            // zero in the next frame, which is what sends the mover off again. The count is taken
            // afresh here because the step has run in between.
            if (keep_moving && level->movers.count(h.packed()) != 0 &&
                level->movers.at(h.packed()).move().trajectory.trType == brov::net::TrajectoryType::Stationary) {
                level->movers.erase(h.packed());
            }
        }
        // Nothing in this loop delivers the notifies, so they are dropped each frame and cannot
        // pile up over a long run.
        level->script.pending_notifies.clear();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    entity::testing::ScriptFixture script;
    std::unique_ptr<level::LevelState> level;
    std::vector<entity::EntityHandle> doors;
    std::vector<entity::EntityHandle> movers;
};

void BM_Movers200(benchmark::State& state) {
    // Two separate levels, so that keeping one in motion cannot disturb the other at rest. Their
    // frames alternate below, so a change in the machine's speed falls on both alike.
    MoverLevel moving;
    MoverLevel resting;
    double moving_seconds = 0;
    double resting_seconds = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < FRAMES; ++i) {
            moving_seconds += moving.frame(true);
            resting_seconds += resting.frame(false);
            ++frames;
        }
    }
    const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
    // Mean seconds per frame over 0.05: 0.5 ms of stepping gives a share of 0.01.
    state.counters["share_of_frame"] = moving_seconds / n / FRAME_SECONDS;
    state.counters["at_rest_share_of_frame"] = resting_seconds / n / FRAME_SECONDS;
    state.counters["moving_over_rest"] = resting_seconds > 0 ? moving_seconds / resting_seconds : 0;
}
BENCHMARK(BM_Movers200);

}  // namespace
