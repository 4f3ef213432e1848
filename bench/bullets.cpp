// CoD1 bullet and melee speed: fire_bullet_cod1 calls per second in a room
// with 64 candidate bodies and 16 entities, against the same shots with an
// empty client list timed in the same run (the ratio is the cost of the
// body phases), and melee_attack_cod1 calls per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "game/cod1/combat.h"
#include "game/cod1/combat_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

namespace combat = brov::game::combat;
namespace game_cod1 = brov::game::cod1;
using brov::math::Vec3;

// The room, players, crates and shots that both benchmarks here share. The constructor fills it
// once, and the benchmarks only read the lists afterwards.
struct Scene {
    Scene();
    brov::world::CollisionWorld world;
    std::vector<game_cod1::CombatClient> clients;
    std::vector<game_cod1::EntityCandidate> entities;
    game_cod1::StandInTraces traces;
    combat::LocationDamageTable locations{};
    std::vector<std::pair<Vec3, Vec3>> shots;
};

Scene::Scene() : world(brov::world::build_collision_world(brov::tools::scene_box_room().record, {})) {
    // A factor of 1 for every location, so where a shot lands does not scale its damage.
    locations.fill(1.0f);
    // 64 players on an 8 x 8 grid, each with a head, a torso and legs.
    for (int i = 0; i < 64; ++i) {
        // The column comes from i % 8 and the row from i / 8, 60 apart and centred on the room's
        // origin: player 9 stands at (-150, -150), player 63 at (210, 210).
        const float x = -210.0f + static_cast<float>(i % 8) * 60.0f;
        const float y = -210.0f + static_cast<float>(i / 8) * 60.0f;
        game_cod1::CombatClient c;
        c.key = i;
        c.entity_num = static_cast<std::uint32_t>(i);
        c.eye = {x, y, 60};
        // The box must enclose the three parts added below. They reach at most 10 sideways and 70
        // up, inside its 16 and 72.
        c.hit_rig_box = std::array<Vec3, 2>{Vec3{x - 16, y - 16, 0}, Vec3{x + 16, y + 16, 72}};
        clients.push_back(c);
        // Filed under the same number as the client's key, which ties the parts to their player.
        auto& parts = traces.parts[i];
        parts.push_back({{x - 5, y - 5, 60}, {x + 5, y + 5, 70}, combat::HitLocation::Head});
        parts.push_back({{x - 10, y - 8, 32}, {x + 10, y + 8, 60}, combat::HitLocation::TorsoUpper});
        parts.push_back({{x - 8, y - 8, 0}, {x + 8, y + 8, 32}, combat::HitLocation::RightLegUpper});
    }
    // 16 crates between them.
    for (int i = 0; i < 16; ++i) {
        // Crates sit in the gaps of the grid. The first spans -180 to -172 in x, between the
        // player boxes that end at -194 and begin at -166.
        const float x = -180.0f + static_cast<float>(i % 4) * 120.0f;
        const float y = -180.0f + static_cast<float>(i / 4) * 120.0f;
        entities.push_back({static_cast<std::uint32_t>(100 + i), true, {x, y, 0}, {x + 8, y + 8, 24}});
    }
    // A fixed start value and unsigned arithmetic, which wraps by definition, give the same 256
    // shots in every run.
    std::uint32_t r = 11;
    for (int i = 0; i < 256; ++i) {
        r = r * 1664525u + 1013904223u;
        // x and y come from different bits of r, each from -240 to 239. Height 50 is within the
        // torso part, 32 to 60.
        const Vec3 start{static_cast<float>(r % 480) - 240.0f, static_cast<float>((r >> 9) % 480) - 240.0f, 50};
        // The end is the start turned a quarter about the origin and four times as far out: a
        // start at (100, 50) aims at (-200, 400). The shots so cross the room in many directions.
        shots.push_back({start, {-start[1] * 4, start[0] * 4, 40}});
    }
}

Scene& scene() {
    // Built on the first call and kept until the program ends. Both benchmarks call this before
    // their clocks start, so the building is not timed.
    static Scene s;
    return s;
}

game_cod1::ShotParams rifle() {
    game_cod1::ShotParams p;
    p.rifle = true;
    p.damage = 80;
    p.range_falloff = true;
    p.min_range = 256;
    p.max_range = 2048;
    p.min_damage_percent = 50;
    p.weapon_name = "kar98k_mp";
    return p;
}

game_cod1::BodyTraceOptions room_options(const Scene& sc) {
    game_cod1::BodyTraceOptions options;
    // The options point into the scene and do not own the world, so the scene must outlive them.
    options.trace_world = &sc.world;
    options.collision_world = &sc.world;
    return options;
}

// Shot i of the scene's list against `clients`.
void fire(Scene& sc, std::span<const game_cod1::CombatClient> clients, const game_cod1::ShotParams& shot,
          std::size_t i) {
    // The index wraps, so any number of iterations works: shot 300 is shot 44 again.
    const auto& s = sc.shots[i % sc.shots.size()];
    benchmark::DoNotOptimize(game_cod1::fire_bullet_cod1(-1, {}, s.first, s.second, shot, sc.locations, clients,
                                                    sc.entities, nullptr, room_options(sc), sc.traces));
}

void BM_FireBulletCod1(benchmark::State& state) {
    Scene& sc = scene();
    const game_cod1::ShotParams shot = rifle();
    std::size_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    // i ends as the number of shots fired, which the run without clients needs in order to repeat
    // exactly these.
    for (auto _ : state) fire(sc, sc.clients, shot, i++);
    const double bodies = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The same shots with nobody in the room.
    const auto empty_start = std::chrono::steady_clock::now();
    // A plain loop, because the benchmark's state can be iterated only once. The library's own
    // time per iteration therefore covers the shots with bodies alone.
    for (std::size_t k = 0; k < i; ++k) fire(sc, {}, shot, k);
    const double empty = std::chrono::duration<double>(std::chrono::steady_clock::now() - empty_start).count();
    const auto n = static_cast<double>(i);
    state.SetItemsProcessed(static_cast<std::int64_t>(i));
    state.counters["shots/s"] = bodies > 0 ? n / bodies : 0;
    state.counters["empty_shots/s"] = empty > 0 ? n / empty : 0;
    state.counters["bodies_over_empty"] = empty > 0 ? bodies / empty : 0;
}

void BM_MeleeAttackCod1(benchmark::State& state) {
    Scene& sc = scene();
    const game_cod1::BodyTraceOptions options = room_options(sc);
    // One seeded source serves the whole run, so its sequence carries on from call to call and
    // starts the same in each run.
    brov::math::GameRandom source = brov::math::GameRandom::lagged(1);
    std::int32_t attacker = 0;
    float yaw = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(game_cod1::melee_attack_cod1(attacker, {30}, "kar98k_mp", false, {0, yaw, 0},
                                                         sc.locations, sc.clients, sc.entities, options,
                                                         sc.traces, source));
        // Stays within 0 to 63, the keys of the scene's clients, so every attacker is one of them.
        attacker = (attacker + 1) % 64;
        // 64 calls later the same attacker has turned by 64 * 37 = 2368 degrees, which is 208 past
        // full turns, so it strikes in a new direction.
        yaw += 37.0f;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_FireBulletCod1);
BENCHMARK(BM_MeleeAttackCod1);
