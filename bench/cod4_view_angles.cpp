// The CoD4 view step per command for a prone player turning past his yaw
// cap, against a standing player turning the same way: "prone/standing" is
// the ratio of their times in the same run, the prone settling's share of
// the step. Both players stand in an empty world, so every prone check
// passes and the settling drags the prone direction as far as it may.
//
// And one shotgun blast of eight pellets through `fire_weapon_cod4` in the
// demo install's box room, against the same eight pellets' player traces
// and bullets alone (the rays the blast logged): "fire/traces" is the ratio
// of their times, the cost of the event handling, spread and kick over the
// traces a blast needs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "cod4/walk.h"
#include "cod4/weapon_move_params.h"
#include "cod4/zone.h"
#include "game/cod4/bullet.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/pmove.h"
#include "game/cod4/pmove_testing.h"
#include "game/cod4/pmove_view.h"
#include "game/cod4/weapon_cache.h"
#include "game/cod4/weapon_fire.h"
#include "game/cod4/weapon_registration.h"
#include "game/cod4/weapon_table.h"
#include "tools/fixtures/cod4_combat_weapons.h"

namespace {

using namespace brov;
namespace cod4g = brov::game::cod4;

constexpr int VIEW_COMMANDS = 256;

std::uint16_t view_command_angle(double degrees) {
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(degrees * 65536.0 / 360.0) & 0xFFFF);
}

// Runs the commands of one sweep, the yaw turning 7 degrees a command.
double view_sweep(cod4g::testing::MoveRigCod4& rig, bool prone) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < VIEW_COMMANDS; ++i) {
        if (prone) rig.ps.pm_flags |= 1;
        rig.pm.cmd.angles = {view_command_angle(10.0), view_command_angle(7.0 * i), 0};
        cod4g::pmove_view_angles_step_cod4(rig.pm, 50);
    }
    benchmark::DoNotOptimize(rig.ps.viewangles);
    benchmark::DoNotOptimize(rig.ps.proneDirection);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Cod4ViewAngles(benchmark::State& state) {
    cod4g::testing::MoveRigCod4 standing;
    cod4g::testing::MoveRigCod4 prone;
    for (cod4g::testing::MoveRigCod4* rig : {&standing, &prone}) {
        rig->pm.rules.view_pitch_down = 85.0f;
        rig->pm.rules.view_pitch_up = 85.0f;
        rig->pm.rules.prone_yawcap = 45.0f;
    }
    prone.ps.proneDirection = 0.0f;
    prone.ps.groundEntityNum = 0;
    double standing_total = 0.0;
    double prone_total = 0.0;
    for (auto _ : state) {
        standing_total += view_sweep(standing, false);
        prone_total += view_sweep(prone, true);
    }
    state.counters["prone/standing"] = standing_total > 0.0 ? prone_total / standing_total : 0.0;
    state.counters["commands_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 2.0 * VIEW_COMMANDS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4ViewAngles);

constexpr std::string_view BLAST_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    n = self getentitynumber();
    self.sessionstate = "playing";
    self spawn((64, 64 + n * 128, 16), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
)";

constexpr std::int32_t BLAST_PELLETS = 8;

void BM_Cod4ShotgunBlast(benchmark::State& state) {
    auto made = cod4g::testing::make_playing_level_cod4(BLAST_CALLBACKS, 2, 20, 2);
    if (!made) {
        state.SkipWithError(made.error().joined().c_str());
        return;
    }
    brov::game::script::Level& level = *(*made)->level;
    cod4g::HostState& cod4 = cod4g::cod4_host_state(*level.state);
    auto header = brov::cod4::read_zone_header(
        std::make_unique<brov::cod4::MemoryZoneStream>(tools::ff_fire_weapon_zone().image()));
    if (!header) {
        state.SkipWithError("the weapon zone did not open");
        return;
    }
    auto walked = brov::cod4::walk_zone_assets_srv(std::move(*header), false);
    if (!walked) {
        state.SkipWithError("the weapon zone did not walk");
        return;
    }
    const std::vector<const brov::cod4::ZoneAssets*> zones{&*walked};
    for (const auto& [name, def] : cod4g::build_weapon_table_cod4(zones, nullptr)) cod4.weapon_defs[name] = def;
    std::uint32_t shotgun = 0;
    for (const char* name : tools::FIRE_WEAPON_NAMES_COD4) {
        auto index = cod4g::register_weapon(*level.state, name);
        if (!index) {
            state.SkipWithError("a weapon did not register");
            return;
        }
        if (std::string_view(name) == "winchester1200_mp") shotgun = *index;
    }
    cod4g::sync_weapon_cache_cod4(cod4);
    cod4g::WeaponRecordCod4& record = cod4.weapon_cache.entries.at(shotgun);
    auto params = std::make_shared<brov::cod4::WeaponMoveParamsCod4>(*record.params);
    std::memcpy(params->raw.data() + brov::cod4::weapon_move_param_cod4("shotCount"), &BLAST_PELLETS,
                sizeof BLAST_PELLETS);
    record.params = params;
    brov::cod4::PlayerStateSlots& ps = *cod4g::used_player_slots_cod4(level, 0);
    ps[cod4g::ps_slot_cod4("weapon")] = shotgun;
    cod4g::WeaponFireServicesCod4& services = cod4g::default_weapon_fire_services_cod4();
    const cod4g::BulletWeaponCod4 bullet = cod4g::bullet_weapon_cod4(shotgun, "winchester1200_mp", *params);
    const std::int32_t shot_time = level.state->level_clock.time;

    double fire_total = 0.0;
    double trace_total = 0.0;
    for (auto _ : state) {
        const auto old = static_cast<std::int32_t>(ps[cod4g::ps_slot_cod4("eventSequence")]);
        cod4g::append_ps_event_cod4(ps, cod4g::EV_FIRE_WEAPON_COD4, 0);
        const auto t0 = std::chrono::steady_clock::now();
        cod4g::fire_weapon_cod4(level, 0, old, shot_time);
        const auto t1 = std::chrono::steady_clock::now();
        const auto& log = cod4.bullets.shot_log.entries;
        const std::vector<cod4g::ShotLogEntryCod4> rays(log.end() - BLAST_PELLETS, log.end());
        const auto t2 = std::chrono::steady_clock::now();
        cod4g::AntilagTableCod4& antilag = cod4.bullets.antilag;
        antilag = cod4g::shot_antilag_cod4(level, shot_time);
        for (const cod4g::ShotLogEntryCod4& ray : rays) {
            benchmark::DoNotOptimize(services.trace_players(level, ray.start, ray.end, 0, world::FLAT_HIT_PRIORITIES,
                                                            antilag, 0x2806831));
            services.bullet(level, 0, bullet, ray.start, ray.end, shot_time, antilag);
        }
        antilag.clear();
        const auto t3 = std::chrono::steady_clock::now();
        fire_total += std::chrono::duration<double>(t1 - t0).count();
        trace_total += std::chrono::duration<double>(t3 - t2).count();
        cod4.bullets.gun_kicks = {};
        level.state->temp_events.entities.clear();
    }
    state.counters["fire/traces"] = trace_total > 0.0 ? fire_total / trace_total : 0.0;
    state.counters["blasts_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4ShotgunBlast);

}  // namespace
