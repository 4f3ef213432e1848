// The mover push carrying 8 players standing on a platform in a room, up
// and down by a unit each time: players pushed per second, and one push as
// a share of the 50 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "game/area/area_tree.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/game_rules_testing.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/pusher.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

using namespace brov;

constexpr double FRAME_SECONDS = 0.05;
constexpr int PLAYERS = 8;

// Only the push is timed, by its own steady clock reads; the setup runs once before the loop, and
// resetting the move and the restore list stays outside the measured span.
void BM_PushEntityMove8Players(benchmark::State& state) {
    auto level = hosts::cod1::testing::level_cod1(6);
    level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    const world::CollisionWorld room = world::build_collision_world(tools::scene_room_with_brushes({}).record, {});
    gsc::vm::ThrowawayCtx scratch(level->vm);
    const game::entity::EntityHandle pusher = *level->state->table().spawn_entity(scratch.ctx);

    std::vector<std::unique_ptr<hosts::cod1::PlayerCod1>> owned;
    // Holds raw pointers to the players that `owned` keeps alive. Each player sits in its own heap
    // allocation, so growing `owned` leaves these pointers valid.
    std::vector<std::pair<std::uint64_t, hosts::cod1::PlayerCod1*>> players;
    for (int i = 0; i < PLAYERS; ++i) {
        // A row along x, 40 units apart and centred on 0: i = 0 gives -140 and i = 7 gives 140.
        const math::Vec3 at{-140.0f + 40.0f * static_cast<float>(i), 0.0f, 10.0f};
        auto p = std::make_unique<hosts::cod1::PlayerCod1>(hosts::cod1::new_player_cod1(at, 0.0f, {0, 0, 0}));
        p->move.life_state = brov::cod1::LifeState::Playing;
        p->move.contents = world::CONTENTS_BODY;
        p->move.ps.on_ground = true;
        // Ties each player to the platform by entity number, so the push meets them as riders and
        // not as bystanders.
        p->move.ps.ground_entity_num = static_cast<std::int32_t>(pusher.number);
        p->placed = true;
        players.emplace_back(static_cast<std::uint64_t>(i), p.get());
        owned.push_back(std::move(p));
    }
    game::cod1::LevelPushServicesCod1 services(*level, &room);
    game::cod1::PushMove move;
    move.pusher = pusher;
    move.pusher_number = pusher.number;
    for (int i = 0; i < PLAYERS; ++i) move.entities.push_back(static_cast<std::uint32_t>(i));
    std::vector<game::cod1::PushRestore> restores;
    double seconds = 0;
    std::int64_t pushes = 0;
    float z = 0.0f;
    for (auto _ : state) {
        // Flips between exactly 0 and 1, so the float comparison is exact and the platform never
        // drifts: the passes go 0 to 1, 1 to 0, 0 to 1.
        const float next = z == 0.0f ? 1.0f : 0.0f;
        move.motion.old_origin = {0.0f, 0.0f, z};
        move.motion.new_origin = {0.0f, 0.0f, next};
        z = next;
        // Emptied before the clock starts, so entries don't pile up over the passes; the vector
        // keeps its capacity.
        restores.clear();
        const auto start = std::chrono::steady_clock::now();
        const game::cod1::PushResult r = game::cod1::push_entity_move(services, move, players, restores);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(r.blocked);
        ++pushes;
    }
    const double per_push = pushes > 0 ? seconds / static_cast<double>(pushes) : 0;
    state.counters["players_per_second"] = per_push > 0 ? PLAYERS / per_push : 0;
    // For example, 0.0005 s a push over 0.05 s gives 0.01, one percent of a frame.
    state.counters["share_of_frame"] = per_push / FRAME_SECONDS;
}
BENCHMARK(BM_PushEntityMove8Players);

}  // namespace
