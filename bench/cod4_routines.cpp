// Two CoD4 frame paths, each against the same loop with its own step left
// out, as ratios measured in the same run: the attractor forces of 32 slots
// on one missile, and a radius damage over 64 players and 8 vehicles worked
// off to its end (each player callback resumed at once).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "game/cod4/frame_routines.h"
#include "game/cod4/host_state.h"
#include "game/cod4/host_state_testing.h"
#include "game/cod4/radius.h"
#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"

namespace {

using namespace brov::game;
using brov::gsc::Value;

// Builds the same 32 slots for each call. x grows from 200 to 200 + 37 * 31 = 1347, y cycles from
// -120 to 120 and z from -60 to 60, so the farthest slot is about 1,350 units from the missile at
// the origin, well inside the max_dist of 3000.
std::vector<cod4::AttractorSlot> attractor_slots() {
    std::vector<cod4::AttractorSlot> slots(cod4::ATTRACTOR_SLOT_COUNT);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].kind = cod4::ATTRACTOR_FIXED;
        slots[i].origin = {static_cast<float>(200 + 37 * i), static_cast<float>(i % 7) * 40.0f - 120.0f,
                           static_cast<float>(i % 5) * 30.0f - 60.0f};
        slots[i].strength = 1000.0f;
        slots[i].max_dist = 3000.0f;
        // False for every third slot (0, 3, up to 30), so 11 slots have the flag off and 21 have
        // it on, and both settings are part of the measured time.
        slots[i].attractor = i % 3 != 0;
    }
    return slots;
}

void BM_AttractorForces32(benchmark::State& state) {
    const std::vector<cod4::AttractorSlot> slots = attractor_slots();
    const brov::math::Vec3 missile{0, 0, 0};
    // A unit vector tilted slightly upward: 0.98 squared is 0.9604 and 0.19899749 squared is about
    // 0.0396, which add up to 1.
    const brov::math::Vec3 forward{0.98f, 0.0f, 0.19899749f};
    double force_seconds = 0;
    double loop_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        brov::math::Vec3 total{};
        for (const cod4::AttractorSlot& s : slots) {
            const brov::math::Vec3 to = brov::math::sub(s.origin, missile);
            // The result is optional. A slot that yields no force adds nothing to the total, but
            // its call still counts in the time.
            if (const auto f = cod4::missile_attractor_force(s, to, forward, 0.05f)) {
                for (std::size_t i = 0; i < 3; ++i) total[i] += (*f)[i];
            }
        }
        // Without this the compiler could drop the whole loop, since nothing else reads the total.
        // The baseline sum below needs the same treatment.
        benchmark::DoNotOptimize(total);
        force_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        brov::math::Vec3 sum{};
        // The baseline keeps the walk over the slots, the subtraction and the three additions, and
        // adds the offset itself where the timed loop adds the force.
        for (const cod4::AttractorSlot& s : slots) {
            const brov::math::Vec3 to = brov::math::sub(s.origin, missile);
            for (std::size_t i = 0; i < 3; ++i) sum[i] += to[i];
        }
        benchmark::DoNotOptimize(sum);
        loop_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The first time includes the loop as well as the force, so 1.0 would mean the force costs
    // nothing extra. 6 us against 2 us gives 3. The guard avoids a division by zero.
    state.counters["force_over_loop"] = loop_seconds > 0 ? force_seconds / loop_seconds : 0;
}
BENCHMARK(BM_AttractorForces32);

// Every target is hit; `damage` false leaves the damage step out (no hit,
// no player damage), so only the job loop runs.
struct BenchCombat : cod4::testing::Cod4ServicesTestingCod4 {
    std::optional<cod4::BlastHit> blast_hit(host::GameHost&, const cod4::RadiusDamageJob&,
                                            entity::EntityHandle) override {
        // An empty result means this target takes no hit. The job still has to visit the target,
        // which is the part the baseline keeps.
        if (!damage) return std::nullopt;
        return cod4::BlastHit{1.0f, {0, 0, 1}, {0, 0, 0}};
    }
    bool client_in_use(host::GameHost&, std::uint32_t) override { return true; }
    std::optional<std::vector<Value>> player_damage_args(host::GameHost&, brov::gsc::vm::ScriptCtx&,
                                                         const cod4::RadiusDamageJob&, std::uint32_t n) override {
        if (!damage) return std::nullopt;
        // The argument list holds a single integer, the client number, so building it costs little
        // beside the job's own work.
        return std::vector<Value>{Value::integer(static_cast<std::int32_t>(n))};
    }
    // Switched between the two timed runs. The host state holds a pointer to this object, so a
    // change takes effect without setting the services again.
    bool damage = true;
};

void BM_RadiusDamage64Players8Vehicles(benchmark::State& state) {
    level::testing::LevelFixture f(RULES_COD4);
    BenchCombat combat;
    cod4::HostState& cod4 = cod4::cod4_host_state(*f.level);
    // Only the address is stored, so `combat` has to stay alive for as long as jobs are run on
    // this level.
    cod4.services = &combat;
    std::vector<cod4::RadiusTarget> targets;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const entity::EntityHandle v = f.spawn();
        cod4.vehicles.push_back(cod4::HelicopterCod4{v, 1 << 30, 0});
        // The two kinds of target are laid out differently: a vehicle carries 1, its entity number
        // and its generation, while the players below carry 0, 0 and their entity number.
        targets.push_back(cod4::RadiusTarget{1, v.number, v.generation});
    }
    for (std::uint32_t i = 0; i < 64; ++i) {
        const entity::EntityHandle p = f.client(i);
        (void)f.level->set_field(f.ctx, p.number, p.generation, f.atom("sessionstate"), f.str("playing"));
        targets.push_back(cod4::RadiusTarget{0, 0, p.number});
    }
    const auto run = [&] {
        cod4::RadiusDamageJob job;
        // Copies the list, because the job is moved into the queue and the next run needs the full
        // 72 targets again.
        job.targets = targets;
        cod4.radius_jobs.push_back(std::move(job));
        cod4::cod4_radius_damage_impl(*f.level, f.ctx);
        // The first call starts the job, and the host op then takes it further until it has left
        // the queue. The loop has no other exit, so a job that stayed queued would keep it running
        // forever.
        while (!cod4.radius_jobs.empty()) {
            // Drops the recorded calls before each resumption, so the list doesn't grow with the
            // number of callbacks and iterations.
            f.calls.clear();
            f.level->run_host_op(f.ctx, cod4::HOST_OP_COD4_RADIUS_DAMAGE);
        }
        f.calls.clear();
    };
    double damage_seconds = 0;
    double loop_seconds = 0;
    for (auto _ : state) {
        // The flag is set before the clock is read, so the switch itself falls outside both
        // measured spans.
        combat.damage = true;
        auto start = std::chrono::steady_clock::now();
        run();
        damage_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        combat.damage = false;
        start = std::chrono::steady_clock::now();
        run();
        loop_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["damage_over_loop"] = loop_seconds > 0 ? damage_seconds / loop_seconds : 0;
}
BENCHMARK(BM_RadiusDamage64Players8Vehicles);

}  // namespace
