// The use target search with 64 items in reach, and with 64 free turrets
// about the player of which few are in view, each against the area query of
// the same box alone, as a ratio measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "game/area/area_tree.h"
#include "game/host/game_host_testing.h"
#include "game/item.h"
#include "game/item_use_target.h"
#include "game/pickup_testing.h"
#include "game/spawn.h"
#include "game/turret.h"

namespace {

using namespace brov::game;

// Times the search from the origin against the area query of its box alone.
void measure_against_query(benchmark::State& state, host::testing::HostFixture& f, const UseSearchPlayer& player,
                           const std::vector<std::optional<weapon::WeaponDef>>& defs) {
    double search_seconds = 0;
    double query_seconds = 0;
    std::vector<std::uint32_t> found;
    for (auto _ : state) {
        // Search and query take turns within each iteration, so a change in the machine's speed
        // during the run falls on both sums alike.
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(find_use_target(*f.host, f.ctx, 5, {0, 0, 0}, {0, 0, 0}, player, defs).kind);
        search_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        // Inside the timed part, but it keeps the capacity, so later queries can reuse the
        // storage.
        found.clear();
        area::area_entities_in_box(f.host->geometry.area_tree, 0, {-192, -192, -96}, {192, 192, 96}, 0x200000,
                                   found);
        benchmark::DoNotOptimize(found.data());
        query_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Both sums cover the same number of iterations, so their quotient is already the ratio per
    // call.
    state.counters["search_over_query"] = query_seconds > 0 ? search_seconds / query_seconds : 0;
}

void BM_FindUseTarget64(benchmark::State& state) {
    host::testing::HostFixture f(RULES_COD1_1_5);
    f.host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(6));
    // The tree has to be in place before the loop links anything, since assigning a new one
    // replaces the old tree with whatever it holds.
    f.host->geometry.area_tree = area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    for (int i = 0; i < 64; ++i) {
        const entity::EntityHandle h = f.spawn();
        entity::KindState record;
        record.index_word = 67u << 8;
        f.table().entity_by_handle(h.number, h.generation)->kind_state = record;
        // The division comes first and drops the remainder, which gives the row: item 10 has 10 /
        // 8 * 12 = 12, so it lies at (44, -30). The items fill x from 20 to 104 and y from -42 to
        // 42, inside the queried box.
        const brov::math::Vec3 origin{static_cast<float>(20 + i % 8 * 12), static_cast<float>(i / 8 * 12 - 42), 0};
        // The origin is written before the shape is set, so the item already stands at its place
        // by then.
        f.host->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("origin"), brov::gsc::Value::vector(origin));
        const ItemBounds b = item_bounds(false);
        set_entity_link_shape(*f.host, f.ctx, h, EntityLinkShape{0x407c0108u, b.mins, b.maxs, entity::EntityShape::Box});
    }
    UseSearchPlayer player;
    player.weapons = testing::player();
    player.weapons.health = 50;
    const std::vector<std::optional<weapon::WeaponDef>> defs = testing::weapon_defs();
    measure_against_query(state, f, player, defs);
}
BENCHMARK(BM_FindUseTarget64);

void BM_FindUseTarget64Turrets(benchmark::State& state) {
    host::testing::HostFixture f(RULES_COD1_1_5);
    f.host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(6));
    f.host->geometry.area_tree = area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    // Number 5 is the one measure_against_query passes to the search, so the two must stay the
    // same.
    const entity::EntityHandle me = *f.table().init_client_entity(f.ctx, 5, nullptr);
    f.host->set_field_unchecked(f.ctx, me.number, me.generation, f.atom("origin"),
                                brov::gsc::Value::vector({0, 0, 0}));
    // A ring of guns about the player, facing him; he looks along +x, so
    // only the few ahead are within the view cone.
    for (int i = 0; i < 64; ++i) {
        const entity::EntityHandle h = f.spawn();
        // 64 steps of 5.625 degrees make exactly 360, so the ring closes without two guns at one
        // angle.
        const float yaw = static_cast<float>(i) * 5.625f;
        // The distance cycles through 60, 80, 100 and 120, so neighbours differ in range and all
        // stay within the 192 units of the query.
        const float r = 60.0f + static_cast<float>(i % 4) * 20.0f;
        // The factor is pi / 180, since the sine and cosine take radians while the angles field is
        // in degrees. Gun 16 has a yaw of 90 and a distance of 60, so it stands at about (0, 60).
        const float rad = yaw * 0.017453292f;
        const brov::math::Vec3 origin{r * std::cos(rad), r * std::sin(rad), 0};
        f.host->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("origin"),
                                    brov::gsc::Value::vector(origin));
        // Half a turn added to the bearing points the gun back at the centre: gun 16, at bearing
        // 90, faces 270.
        f.host->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("angles"),
                                    brov::gsc::Value::vector({0, yaw + 180.0f, 0}));
        const ItemBounds b = item_bounds(true);
        set_entity_link_shape(*f.host, f.ctx, h,
                              EntityLinkShape{0x407c0108u, b.mins, b.maxs, entity::EntityShape::Box});
        TurretRecord record;
        record.yaw_limits = {-45, 45};
        // Keyed by the full handle, and replaces a record already held for it.
        f.host->linking.turrets.insert_or_assign(h, record);
    }
    UseSearchPlayer player;
    player.weapons = testing::player();
    player.turret_allowed = true;
    const std::vector<std::optional<weapon::WeaponDef>> defs = testing::weapon_defs();
    measure_against_query(state, f, player, defs);
}
BENCHMARK(BM_FindUseTarget64Turrets);

}  // namespace
