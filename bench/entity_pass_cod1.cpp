// The CoD1 frame's entity pass over 900 script origins, 32 pairs of them
// linked, against the same pass without links, and the linked pass with 8
// bobbing brush movers each carrying a player on its top; each as a share
// of the 50 ms frame, and the ratios to the unlinked pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/mover/mover_methods.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/entity_pass.h"
#include "game/cod1/entity_pass_frame.h"
#include "hosts/cod1/client.h"
#include "game/cod1/pusher.h"
#include "hosts/cod1/game_rules_testing.h"
#include "hosts/cod1/slots.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

using namespace brov;

// Times one entity pass per iteration over a level that is filled beforehand and moves on by 50 ms
// each time. One routine builds and runs all three variants, with switches for links and movers,
// and returns the mean seconds per pass. The unlinked benchmark stores its mean in a global that
// the other two divide by, so it has to run before them; registration order sees to that.
constexpr double FRAME_SECONDS = 0.05;
constexpr int ENTITIES = 900;
constexpr int LINKED_PAIRS = 32;
constexpr int MOVERS = 8;

// The room with 8 slabs (brush models 1 to 8), 64 x 64 x 16, in a row.
world::CollisionWorld mover_room() {
    // Slab centres lie 50 units apart from x = -200 to 150. Slab 0 covers x -220 to -180 and slab
    // 1 covers -170 to -130, which leaves 10 units between neighbours, so each player stands on
    // one slab only.
    tools::Bsp59Map map = tools::scene_box_room();
    for (int i = 0; i < MOVERS; ++i) {
        const float x = -200.0f + 50.0f * static_cast<float>(i);
        const math::Vec3 lo{x - 20.0f, -32.0f, 16.0f};
        const math::Vec3 hi{x + 20.0f, 32.0f, 32.0f};
        const std::uint32_t brush = tools::add_box_brush(map.record, lo, hi, 0);
        // Models are appended in slab order, and add_movers relies on it when it gives slab i the
        // model number i + 1.
        map.record.models.push_back({lo, hi, 0, 0, 0, 0, brush, 1});
    }
    return world::build_collision_world(map.record, {});
}

// Slab i bobbing 32 units up and down every 2 s, a player standing on it.
void add_movers(hosts::cod1::LevelCod1& level, std::vector<std::optional<hosts::cod1::ClientSlotCod1>>& slots,
                gsc::vm::ScriptCtx& ctx) {
    // The slots vector must have at least 8 elements, as slots 0 to 7 are overwritten here.
    game::level::LevelState& host = *level.state;
    for (int i = 0; i < MOVERS; ++i) {
        const game::entity::EntityHandle h = *host.table().spawn_entity(ctx);
        game::entity::GameEntity* e = host.table().get(h.number, h.generation);
        // This formula and the bounds below must match those in mover_room, or the entity's box
        // would no longer enclose its brush model.
        const float x = -200.0f + 50.0f * static_cast<float>(i);
        e->collision_model = static_cast<std::uint32_t>(i + 1);
        e->shape = game::entity::EntityShape::BrushModel;
        e->contents = 1;
        e->mins = {x - 20.0f, -32.0f, 16.0f};
        e->maxs = {x + 20.0f, 32.0f, 32.0f};
        // The origin is zero because the bounds and the brush are already given in world
        // coordinates; a real origin would shift the slab twice.
        game::mover::write_mover_field(host, ctx, h, "origin", gsc::Value::vector({}));
        // Linking comes after the model, contents, bounds and origin are set, so that the area
        // tree files the slab under its final box.
        game::area::relink_entity(host, ctx, h.number, h.generation);
        game::mover::MoverRecord& r = game::mover::get_or_insert(host.movers, h);
        r.move().active = 1;
        // The sine motion repeats every 2000 ms. At 50 ms per pass that is 40 passes for a full
        // cycle, so the slab changes height between passes and the pusher has work to do.
        r.move().trajectory.trType = net::TrajectoryType::Sine;
        r.move().trajectory.trDelta = {0.0f, 0.0f, 32.0f};
        r.move().trajectory.trDuration = 2000;

        const auto slot = static_cast<std::size_t>(i);
        slots[slot].emplace();
        // The slab's top is at z = 32, so the player starts one unit above it, clear of the brush.
        hosts::cod1::PlayerCod1& p = slots[slot]->player.emplace(hosts::cod1::new_player_cod1({x, 0.0f, 33.0f}, 0.0f, {0, 0, 0}));
        p.move.life_state = brov::cod1::LifeState::Playing;
        p.move.dead = false;
        p.move.contents = world::CONTENTS_BODY;
        p.move.ps.on_ground = true;
        // Naming the slab as the player's ground is what marks the player as its rider.
        p.move.ps.ground_entity_num = static_cast<std::int32_t>(h.number);
        p.placed = true;
        // The player is relinked last, once position, contents and ground are complete.
        game::cod1::relink_pushed_player(level, p, slot);
    }
}

// Seconds per pass over the level.
double time_passes(benchmark::State& state, bool linked, bool movers) {
    // Every call builds a new level, so no links, movers or clock values carry over between
    // variants or between repeated runs of one benchmark.
    auto level = hosts::cod1::testing::level_cod1(6);
    game::level::LevelState& host = *level->state;
    host.geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    world::CollisionWorld room = mover_room();
    // The level keeps just a pointer, so room must live until the last pass. It is set before
    // add_movers, which links brush models that belong to this world.
    if (movers) host.geometry.collision_world = &room;
    gsc::vm::ThrowawayCtx scratch(level->vm);
    std::vector<std::optional<hosts::cod1::ClientSlotCod1>> slots(64);
    // The engine's records of the slots' clients, connecting as a new
    // client's are.
    const std::vector<engine::ClientConn> clients(64, hosts::cod1::new_client_conn_cod1());
    if (movers) add_movers(*level, slots, scratch.ctx);
    std::vector<game::entity::EntityHandle> spawned;
    // Movers count towards the total: with them there are 892 script origins and 8 slabs, so every
    // variant handles 900 entities and the ratios compare like with like.
    for (int i = 0; i < ENTITIES - (movers ? MOVERS : 0); ++i) {
        const game::entity::EntityHandle h = *host.table().spawn_entity(scratch.ctx);
        game::script::write_origin_angles_closure(level->vm, host, h, {static_cast<float>(i), 0.0f, 0.0f},
                                                  {0.0f, 0.0f, 0.0f});
        spawned.push_back(h);
    }
    if (linked) {
        for (int k = 0; k < LINKED_PAIRS; ++k) {
            // The first 32 origins are paired with the last 32, counting inwards: of 900, number 0
            // goes with 899 and number 31 with 868. The two ranges do not overlap, so no entity is
            // in two pairs and no chains arise.
            host.linking.links[spawned[static_cast<std::size_t>(k)]] =
                game::LinkRecord{std::nullopt, spawned[spawned.size() - 1 - static_cast<std::size_t>(k)], {}};
        }
    }
    std::int32_t time = 0;
    double seconds = 0;
    std::int64_t passes = 0;
    game::cod1::FrameExplosionServicesCod1 explosions(nullptr, 1);
    for (auto _ : state) {
        // The clock advances before the pass, so the first one runs at 50, and the level clock
        // always equals the time handed to the pass.
        time += 50;
        host.level_clock.time = time;
        const auto start = std::chrono::steady_clock::now();
        // Pruning links counts as part of the measured pass and runs before it, so the pass does
        // not meet links that pruning has dropped.
        hosts::cod1::prune_entity_links(host);
        hosts::cod1::run_entity_pass_cod1(*level, game::cod1::PlayerSlotsCod1(slots, clients), time, explosions);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++passes;
    }
    return passes > 0 ? seconds / static_cast<double>(passes) : 0;
}

// Stays 0 until the unlinked benchmark has run. If a filter leaves that one out, the ratios are
// reported as 0 instead of dividing by zero.
double g_unlinked_seconds = 0;

void BM_EntityPassCod1Unlinked(benchmark::State& state) {
    // The library may call this several times while it settles on an iteration count; each call
    // overwrites the value, so the last one stands.
    g_unlinked_seconds = time_passes(state, false, false);
    state.counters["share_of_frame"] = g_unlinked_seconds / FRAME_SECONDS;
}
BENCHMARK(BM_EntityPassCod1Unlinked);

void BM_EntityPassCod1Linked(benchmark::State& state) {
    const double seconds = time_passes(state, true, false);
    state.counters["share_of_frame"] = seconds / FRAME_SECONDS;
    state.counters["vs_unlinked"] = g_unlinked_seconds > 0 ? seconds / g_unlinked_seconds : 0;
}
BENCHMARK(BM_EntityPassCod1Linked);

void BM_EntityPassCod1LinkedWithMovers(benchmark::State& state) {
    const double seconds = time_passes(state, true, true);
    state.counters["share_of_frame"] = seconds / FRAME_SECONDS;
    // The base is the pass without links or movers, so this ratio contains the cost of both.
    state.counters["vs_unlinked"] = g_unlinked_seconds > 0 ? seconds / g_unlinked_seconds : 0;
}
BENCHMARK(BM_EntityPassCod1LinkedWithMovers);

}  // namespace
