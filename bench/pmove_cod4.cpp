// The CoD4 move's read, change, write cycle: a player state read from its
// wire slots, one iteration of the linked step list, and the write back,
// per second; against the read and the write alone in the same run
// (`cycle_vs_convert`, the share the step list adds on top of the
// conversions every CoD4 game routine pays). Later movement steps add rows.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "cod4/net/wire.h"
#include "game/cod4/pmove.h"
#include "game/cod4/pmove_testing.h"
#include "game/cod4/pmove_wire.h"

namespace {

namespace c4 = brov::game::cod4;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A sprinting, aiming player with running timers.
brov::cod4::PlayerStateWireCod4 moving_player() {
    brov::cod4::PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
    c4::testing::set_slot_cod4(wire, "pm_type", 1);
    c4::testing::set_slot_cod4(wire, "commandTime", 1000);
    c4::testing::set_slot_cod4(wire, "pm_time", 100000);
    c4::testing::set_slot_cod4(wire, "legsTimer", 100000);
    c4::testing::set_slot_cod4(wire, "otherFlags", 0x4);
    c4::testing::set_slot_cod4(wire, "weapon", 3);
    c4::testing::set_slot_f_cod4(wire, "origin[2]", 64.0f);
    return wire;
}

void BM_pmove_cod4_linked_cycle(benchmark::State& state) {
    c4::testing::MoveRigCod4 rig;
    c4::WeaponRecordCod4 rifle;
    rifle.aim_flag = 1;
    rig.weapons.records[3] = rifle;
    rig.pm.weapons = &rig.weapons;
    brov::cod4::PlayerStateWireCod4 wire = moving_player();
    std::int32_t time = 1000;
    std::size_t rounds = 0;
    const auto cycle_start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        time += 50;
        rig.ps = c4::read_ps_slots_cod4(wire);
        rig.iterate(c4::PMOVE_LIST_LINKED_COD4,
                    c4::testing::cmd_at_cod4(time, c4::BUTTON_SPRINT_COD4 | c4::BUTTON_ADS_COD4, 127));
        c4::write_ps_slots_cod4(rig.ps, wire);
        ++rounds;
    }
    const double cycle = seconds_since(cycle_start);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < rounds; ++r) {
        c4::PlayerStateCod4 ps = c4::read_ps_slots_cod4(wire);
        benchmark::DoNotOptimize(ps);
        c4::write_ps_slots_cod4(ps, wire);
        benchmark::ClobberMemory();
    }
    const double convert = seconds_since(start);
    state.counters["cycles_per_s"] = cycle > 0 ? static_cast<double>(rounds) / cycle : 0;
    state.counters["cycle_vs_convert"] = convert > 0 ? cycle / convert : 0;
}
BENCHMARK(BM_pmove_cod4_linked_cycle);

}  // namespace
