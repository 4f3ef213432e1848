// The weapon half of the CoD1 think for 64 players: the aim update and the
// actions built from a fire event, against the bare player move of the same
// usercmds from the same records in the same run. weapons_over_pmove is the
// weapon steps' time over the moves' time; frame_share is the weapon steps
// of one frame (three usercmds a player) against the 50 ms tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "base/keyvalue.h"
#include "game/cod1/pmove_core.h"
#include "game/cod1/pmove_stance.h"
#include "game/weapon/weapon_def.h"
#include "game/weapon/weapon_table.h"
#include "hosts/cod1/client.h"
#include "game/cod1/think_weapons.h"
#include "tools/fixtures/weapon_file.h"

namespace {

namespace cod1 = brov::hosts::cod1;
namespace mv = brov::game::cod1;
namespace wp = brov::game::weapon;

constexpr std::size_t CLIENTS = 64;
constexpr int USERCMDS = 3;

wp::WeaponTable rifle_table() {
    // Row 1 holds the rifle, the index the players carry in `weapon`; row 0 keeps its default.
    // `build_weapon_table` runs over the table once its rows are filled, so another weapon has to
    // be added before that call.
    wp::WeaponTable table(2);
    table[1] = wp::build_weapon_def(brov::parse_keyvalue_file(brov::tools::weapon_file_text(
        {{"weaponType", "bullet"}, {"aimDownSight", "1"}, {"adsIdleAmount", "40"}, {"hipIdleAmount", "60"},
         {"swayMaxAngle", "10"}, {"swayLerpSpeed", "6"}, {"swayPitchScale", "0.1"}, {"swayYawScale", "0.1"},
         {"hipGunKickAccel", "400"}, {"hipGunKickSpeedMax", "100"}, {"hipGunKickSpeedDecay", "10"},
         {"hipGunKickStaticDecay", "20"}, {"gunMaxPitch", "5"}, {"gunMaxYaw", "5"}})));
    wp::build_weapon_table(table);
    return table;
}

void BM_ThinkWeaponsCod1(benchmark::State& state) {
    const wp::WeaponTable weapons = rifle_table();
    std::vector<cod1::PlayerCod1> players;
    for (std::size_t i = 0; i < CLIENTS; ++i) {
        cod1::PlayerCod1 p = cod1::new_player_cod1({}, 0.0f, {});
        cod1::respawn_player_cod1(p, cod1::LifeState::Playing, {static_cast<float>(i) * 40.0f, 0.0f, 16.0f}, 0.0f,
                                  {});
        // These fields are written after the respawn, so they replace whatever it put there.
        p.move.ps.variant = 1;
        p.move.ps.weapon = 1;
        p.move.ps.speed = 190.0f;
        p.move.ps.gravity = 800.0f;
        p.move.ps.velocity = {150.0f, 20.0f, 0.0f};
        // Even slots get 1 and odd slots 0, so each frame covers 32 players at either end of the
        // fraction.
        p.move.ps.weapon_pos_frac = (i % 2 == 0) ? 1.0f : 0.0f;
        p.think.aim.kick_pitch_velocity = 30.0f;
        players.push_back(p);
    }
    // The same single fire event goes into every call of `build_weapon_actions`, so each of a
    // frame's 192 usercmds is handled as a shot.
    const std::vector<mv::MoveEvent> events{{cod1::EVENT_FIRE_WEAPON, 0}};
    double weapon_seconds = 0;
    double pmove_seconds = 0;
    std::int32_t time = 100000;
    mv::Cod1Steps steps;
    for (auto _ : state) {
        // A frame advances 50 ms while its usercmds stand at +0, +17 and +34, so times keep rising
        // from one frame to the next.
        time += 50;
        float sum = 0;
        const auto bare = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            // The three moves run one after another on a copy, and the player's own record keeps
            // its origin and velocity. Without the copy the players would drift from frame to
            // frame and the weapon steps would start from moved records. The copying counts as
            // move time.
            mv::ClientMoveCod1 copy = players[i].move;
            for (int k = 0; k < USERCMDS; ++k) {
                brov::cod1::UserCmdCod1 u;
                u.server_time = time + 17 * k;
                u.forward_move = 127;
                u.angles[1] = static_cast<std::int32_t>(i * 512) + time;
                mv::pmove_cod1(steps, copy, u, 0.017f, nullptr, weapons);
            }
            // Summing the origins gives the moves a visible result, so the compiler cannot drop
            // them.
            sum += copy.ps.origin[0];
        }
        pmove_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - bare).count();
        benchmark::DoNotOptimize(sum);

        std::size_t actions = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            // Unlike the moves, the weapon steps work on the player itself, so what the aim update
            // leaves there carries into the next usercmd and frame.
            cod1::PlayerCod1& p = players[i];
            for (int k = 0; k < USERCMDS; ++k) {
                // The yaw follows the time in whole degrees and wraps: at time 100050 the three
                // usercmds get 330, 347 and 4.
                p.move.ps.viewangles[1] = static_cast<float>((time + k * 17) % 360);
                cod1::update_weapon_aim_cod1(p, p.move.ps.viewangles, 17, time + k * 17, weapons);
                actions += cod1::build_weapon_actions(p, static_cast<std::uint32_t>(i), events, weapons, time,
                                                      time + k * 17)
                               .actions.size();
            }
        }
        weapon_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(actions);
    }
    const double frames = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(frames * CLIENTS * USERCMDS));
    state.counters["weapons_over_pmove"] = pmove_seconds > 0 ? weapon_seconds / pmove_seconds : 0;
    // Half a millisecond of weapon steps per frame gives 0.01 of the 50 ms tick.
    state.counters["frame_share"] = frames > 0 ? weapon_seconds / frames / 0.05 : 0;
}
BENCHMARK(BM_ThinkWeaponsCod1)->Unit(benchmark::kMicrosecond);

}  // namespace
