// A radius damage in a closed room of the map fixture over 64 players and
// 100 damageable entities, worked off to its end (each player's callback
// resumed at once) with the sight tests through the room's collision world,
// against the candidate query alone, as a ratio measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "game/area/area_tree.h"
#include "game/builtins/client.h"
#include "game/builtins/combat.h"
#include "game/combat/radius_damage.h"
#include "game/damage/combat_records.h"
#include "game/entity/table_testing.h"
#include "game/host/level_state.h"
#include "game/rules_profile.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

using namespace brov::game;
using brov::gsc::Value;

// Builds the whole scene in its constructor. The level keeps a pointer to the `world` member, so a
// Room has to stay where it was built.
struct Room : entity::testing::ScriptFixture {
    Room()
        : world(brov::world::build_collision_world(brov::tools::scene_box_room().record, {})),
          level(level::new_level_state(RULES_COD1_1_1, {})) {
        level->geometry.collision_world = &world;
        for (std::uint32_t i = 0; i < 64; ++i) {
            const entity::EntityHandle p = *level->table().init_client_entity(ctx, i, nullptr);
            // An 8 by 8 grid at a spacing of 20: i = 0 stands at (-70, -70), i = 63 at (70, 70).
            const brov::math::Vec3 o{static_cast<float>(i % 8) * 20.0f - 70.0f,
                                     static_cast<float>(i / 8) * 20.0f - 70.0f, 0.0f};
            host::ClientGameState& r = level->clients.records[i];
            r.state = 0;
            r.in_game = true;
            r.can_be_damaged = true;
            r.origin = o;
            (void)level->set_field(ctx, p.number, p.generation, atoms.intern_exact("origin"), Value::vector(o));
            // Linked at the same origin as the record and the script field above; the three are
            // set separately and have to agree.
            builtins::link_player_box(*level, i, o, {-15, -15, 0}, {15, 15, 70}, 0x2000000u, false);
        }
        for (std::uint32_t i = 0; i < 100; ++i) {
            const entity::EntityHandle h = *level->table().spawn_entity(ctx);
            // A 10 by 10 grid at a spacing of 14, from -63 to 63 each way, 20 units above the
            // players' origins.
            const brov::math::Vec3 o{static_cast<float>(i % 10) * 14.0f - 63.0f,
                                     static_cast<float>(i / 10) * 14.0f - 63.0f, 20.0f};
            (void)level->set_field(ctx, h.number, h.generation, atoms.intern_exact("origin"), Value::vector(o));
            (void)level->set_field(ctx, h.number, h.generation, atoms.intern_exact("health"),
                                   Value::integer(1 << 30));
            // The damageable set takes the packed handle, while the area tree below is given the
            // bare entity number.
            level->combat.damageable.insert(h.packed());
            area::AreaLinkParams params;
            // An 8 unit cube standing on the origin's height. With 14 between centres, neighbours
            // keep a gap of 6: x from -67 to -59, then -53 to -45.
            params.absmin = {o[0] - 4, o[1] - 4, o[2]};
            params.absmax = {o[0] + 4, o[1] + 4, o[2] + 8};
            params.contents = 1;
            area::area_link_entity(level->geometry.area_tree, h.number, params);
        }
    }

    // Declared before `level` so that it is built first and destroyed last, since the level's
    // geometry points at it.
    brov::world::CollisionWorld world;
    std::unique_ptr<level::LevelState> level;
};

void BM_RadiusDamage64Players100Shapes(benchmark::State& state) {
    Room room;
    // The same origin, range and damages as the request built for the query below; change both
    // together. The farthest player origin, (70, 70, 0), is about 103 from the blast, well within
    // 400.
    const std::vector<Value> args{Value::vector({0, 0, 30}), Value::integer(400), Value::integer(100),
                                  Value::integer(10)};
    const brov::gsc::Atom name = room.atoms.intern_exact("radiusdamage");
    double walk_seconds = 0;
    double query_seconds = 0;
    std::size_t callbacks = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        (void)room.level->call_builtin(room.ctx, name, brov::gsc::Receiver::none(), args);
        // The builtin can leave a walk pending on a player's callback. Each pass counts and drops
        // the recorded calls, then resumes the walk, until none is left.
        while (!damage::combat_state(*room.level).walks.empty()) {
            callbacks += room.calls.size();
            room.calls.clear();
            builtins::radius_damage_impl(*room.level, room.ctx);
        }
        // Emptied each iteration so the fixture's records don't grow with the run; this falls
        // inside the walk's time.
        room.calls.clear();
        room.notifies.clear();
        walk_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        // The query's time includes building the request and the damage shapes, not just the
        // candidate search.
        const damage::RadiusDamageRequest request =
            damage::radius_damage_request({0, 0, 30}, 400, 100, 10, "none", "MOD_EXPLOSIVE");
        const std::vector<entity::EntityHandle> targets = damage::radius_damage_candidates(
            *room.level, request, builtins::build_damage_shapes(*room.level, room.ctx));
        benchmark::DoNotOptimize(targets.data());
        query_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Both sums cover the same iterations, so their number cancels out: 0.6 s against 0.2 s gives
    // 3.
    state.counters["walk_over_query"] = query_seconds > 0 ? walk_seconds / query_seconds : 0;
    // Reported per iteration: 640 callbacks over 10 iterations show as 64.
    state.counters["callbacks"] = benchmark::Counter(static_cast<double>(callbacks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RadiusDamage64Players100Shapes);

}  // namespace
