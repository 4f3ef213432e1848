// The CoD2 bullet trace with 63 posed players inside the line's broad box
// against the same trace with no players: "bodies/none" is the ratio of
// their times in the same run, the cost of the body stage. And the weapon
// view motion of 64 clients per call, as a share of the 50 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "game/cod2/bullet_trace.h"
#include "game/cod2/combat.h"
#include "game/cod2/combat_testing.h"
#include "game/cod2/view_motion.h"
#include "game/combat/combat_tables.h"

namespace {

using namespace brov;
namespace cod2 = game::cod2;

// A body of 20 boxes spread over a standing player's height.
std::shared_ptr<const cod2::PosedHitBoxes> player_body() {
    // Bone n of the rig and pose n describe the same box, so both lists are filled together and
    // must stay equal in length.
    auto rig = std::make_shared<cod2::Cod2HitRig>();
    auto posed = std::make_shared<cod2::PosedHitBoxes>();
    for (int n = 0; n < 20; ++n) {
        world::SkeletonBone bone;
        bone.mins = {-3, -3, -3};
        bone.maxs = {3, 3, 3};
        // Keeps the hit location in 1 to 17 and never 0: bones 0 to 16 get 1 to 17, and bones 17
        // to 19 wrap to 1 to 3.
        bone.hit_location = static_cast<std::uint8_t>(1 + n % 17);
        rig->skeleton.bones.push_back(bone);
        // The pose carries no rotation and lifts box n to z = 4n, so the boxes, 6 units high,
        // overlap and cover z from -3 to 79 without a gap.
        posed->poses.push_back(world::DObjPose{{0, 0, 0, 1}, {0, 0, static_cast<float>(4 * n)}, 2.0f});
    }
    posed->rig = rig;
    return posed;
}

void BM_Cod2BulletTraceBodies(benchmark::State& state) {
    cod2::testing::FakeCombatHost with;
    cod2::testing::FakeCombatHost without;
    // Both hosts get the same 64 records, so that the players added below are the only difference
    // between the two timed traces.
    with.records.resize(64);
    without.records.resize(64);
    const auto body = player_body();
    // Clients 1 to 63 stand at x = -1550 to 1550, within the line's reach of -2000 to 2000. Their
    // boxes reach 3 units to either side of y = 40, so the nearest face is at y = 37 and the line
    // at y = 0 misses them.
    for (std::uint64_t c = 1; c < 64; ++c) {
        // Beside the line, inside its broad box, never struck: every body is
        // posed and traced in full.
        with.add_player(c, {-1600.0f + 50.0f * static_cast<float>(c), 40.0f, 0.0f});
        with.state->hit_poses[c].posable = 1;
        // One read-only body serves all 63 players through the shared pointer.
        with.bodies[c] = body;
    }
    const cod2::AntilagOrigins none;
    const math::Vec3 start{-2000, 0, 40};
    // The line runs level at z = 40, inside the height the bodies cover, so only the sideways
    // offset keeps it from hitting them.
    const math::Vec3 end{2000, 0, 40};
    double with_total = 0.0;
    double without_total = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Both traces take identical arguments and alternate within each iteration, so a slow
        // spell of the machine falls on both sums.
        benchmark::DoNotOptimize(cod2::cod2_bullet_trace(with, start, end, 1, 0, cod2::MASK_SHOT_COD2,
                                                         game::combat::rifle_hit_priority(), none));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cod2::cod2_bullet_trace(without, start, end, 1, 0, cod2::MASK_SHOT_COD2,
                                                         game::combat::rifle_hit_priority(), none));
        auto t2 = std::chrono::steady_clock::now();
        with_total += std::chrono::duration<double>(t1 - t0).count();
        without_total += std::chrono::duration<double>(t2 - t1).count();
        // The fake hosts log what the trace asks of them. The logs are emptied after t2, outside
        // both timed spans, or they would grow with every iteration.
        with.lines.clear();
        with.pose_requests.clear();
        with.passes.clear();
        without.lines.clear();
        without.passes.clear();
    }
    state.counters["bodies/none"] = without_total > 0.0 ? with_total / without_total : 0.0;
    state.counters["traces_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod2BulletTraceBodies);

void BM_Cod2ViewMotion64(benchmark::State& state) {
    cod2::Cod2WeaponRecords weapons;
    cod2::Cod2WeaponRecord rifle;
    rifle.view.aim_down_sight = true;
    rifle.view.hip_sway = {5, 6, 0.5f, 0.5f, 0.2f, 0.2f};
    rifle.view.ads_sway = {2, 8, 0.25f, 0.25f, 0.1f, 0.1f};
    rifle.view.ads_kick = {800, 500, 15, 200, 5, 5, 2, 2, 50};
    // Copies the kick set just above, so it has to follow that assignment.
    rifle.view.hip_kick = rifle.view.ads_kick;
    rifle.view.gun_max_pitch = 10;
    rifle.view.gun_max_yaw = 10;
    rifle.view.hip_idle_amount = 20;
    rifle.view.hip_idle_speed = 1;
    // Slot 0 holds no weapon and the rifle sits at index 1, the index each client's weapon field
    // is given below.
    weapons.records = {std::nullopt, rifle};
    std::vector<cod2::Cod2ViewMotionState> states(64);
    std::vector<cod2::Cod2PlayerState> players(64);
    std::vector<cod2::ViewMotionClient> clients(64);
    // The fixed seed repeats the same turns in every run, which keeps results comparable.
    std::mt19937 rng(96);
    std::uniform_real_distribution<float> turn(-5.0f, 5.0f);
    for (std::size_t n = 0; n < 64; ++n) {
        players[n].velocity = {150, 20, 0};
        players[n].speed = 190;
        players[n].viewHeightTarget = 60;
        players[n].viewHeightCurrent = 60;
        clients[n].weapon = 1;
        // Spreads the clients over three aim fractions: n = 0, 1, 2 give 0, 0.5 and 1, then the
        // pattern repeats.
        clients[n].ads_frac = static_cast<float>(n % 3) * 0.5f;
        states[n].gun_kick_velocity = {120, 30};
    }
    std::int32_t time = 1000;
    double total = 0.0;
    for (auto _ : state) {
        // The clock moves by the same 50 ms that is passed as the frame length below and that
        // share_of_frame divides by; change all three together.
        time += 50;
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t n = 0; n < 64; ++n) {
            players[n].viewangles[1] += turn(rng);
            // The mask wraps the cycle into 0 to 255: 250 + 7 = 257 becomes 1.
            players[n].bobCycle = (players[n].bobCycle + 7) & 0xFF;
            benchmark::DoNotOptimize(
                cod2::update_view_motion(states[n], players[n], clients[n], weapons, time, 50));
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // An iteration is one frame for all 64 clients, so 0.5 ms per iteration gives 0.01. The random
    // turns are drawn inside the timed span and count too.
    state.counters["share_of_frame"] = total / (static_cast<double>(state.iterations()) * 0.050);
    state.counters["clients_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 64), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod2ViewMotion64);

}  // namespace
