// The CoD4 move's read, change, write cycle: a player state read from its
// wire slots, one iteration of the linked step list, and the write back,
// per second; against the read and the write alone in the same run
// (`cycle_vs_convert`, the share the step list adds on top of the
// conversions every CoD4 game routine pays). Later movement steps add rows:
// the prone check on flat ground against the same number of scripted
// traces alone (`prone_vs_traces`), and the extended-precision 2D
// normalisation against its double evaluation (`ext80_vs_double`), the
// step-slide move up the ramp of the CoD4 box room against replaying the
// traces it made (`step_vs_traces`), a standing-to-prone transition of
// 600 ms of stance steps (`transitions_per_s`), one normal walking
// iteration in the box room against its traces (`iteration_vs_traces`),
// alone and with 64 other players in the room, in the fixture room and in
// the demo install's room loaded from its map zone, and the weapon step of
// the linked list in full-automatic fire and in a segmented reload against
// the same list without it (`weapon_vs_linked`), and the whole move entry
// of one 50 ms usercmd for a player walking in the demo room against
// replaying the traces it made (`entry_vs_traces`), and the client think of
// the same usercmd on a CoD4 level in that room against the move entry
// alone (`think_vs_entry`, the share of the think's own steps).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cod4/net/wire.h"
#include "game/cod4/client_think.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/pmove.h"
#include "game/cod4/pmove_entry.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_slide.h"
#include "game/cod4/pmove_stance.h"
#include "game/cod4/pmove_walk.h"
#include "game/cod4/pmove_testing.h"
#include "game/cod4/pmove_weapon_testing.h"
#include "game/cod4/pmove_wire.h"
#include "tools/fixtures/clipmap_fixture.h"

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

// Flat ground under a lying player: the downward traces meet it a third of
// the way, everything else is clear.
class FlatGroundTraceCod4 final : public c4::MoveTraceSourceCod4 {
public:
    c4::MoveTraceCod4 trace(const brov::math::Vec3& start, const brov::math::Vec3& end, const brov::math::Vec3&,
                            const brov::math::Vec3&, std::int32_t, std::uint32_t) override {
        ++count;
        c4::MoveTraceCod4 t;
        if (end[2] < start[2] && end[0] == start[0] && end[1] == start[1]) {
            t.fraction = 0.3243243f;
            t.walkable = true;
            t.normal = {0.0f, 0.0f, 1.0f};
            t.entity = 1022;
        }
        return t;
    }
    std::uint64_t count = 0;
};

void BM_check_prone_cod4_flat(benchmark::State& state) {
    c4::PlayerStateCod4 ps;
    FlatGroundTraceCod4 trace;
    c4::PmoveCod4 pm;
    pm.rules = c4::default_rules_cod4();
    pm.ps = &ps;
    pm.trace = &trace;
    c4::ProneCheckCod4 check;
    check.on_ground = true;
    check.ground_walkable = true;
    check.store_pitches = true;
    std::size_t rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        check.yaw = static_cast<float>(rounds % 360);
        benchmark::DoNotOptimize(c4::check_prone_cod4(pm, check));
        ++rounds;
    }
    const double checks = seconds_since(start);
    const std::uint64_t traces = trace.count;
    const brov::math::Vec3 a{0.0f, 0.0f, 24.0f};
    const brov::math::Vec3 b{-44.0f, 0.0f, 24.0f};
    const auto t0 = std::chrono::steady_clock::now();
    c4::MoveTraceSourceCod4& source = trace;
    for (std::uint64_t i = 0; i < traces; ++i) {
        benchmark::DoNotOptimize(source.trace(a, b, {-6.0f, -6.0f, -6.0f}, {6.0f, 6.0f, 6.0f}, 0, 0x810011u));
    }
    const double alone = seconds_since(t0);
    state.counters["checks_per_s"] = checks > 0 ? static_cast<double>(rounds) / checks : 0;
    state.counters["prone_vs_traces"] = alone > 0 ? checks / alone : 0;
}
BENCHMARK(BM_check_prone_cod4_flat);

void BM_normalize_2d_ext80(benchmark::State& state) {
    std::vector<std::pair<float, float>> inputs;
    for (int i = 1; i <= 1024; ++i) inputs.emplace_back(static_cast<float>(i) * 0.37f, 500.0f - static_cast<float>(i));
    std::size_t rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto& [x, y] = inputs[rounds & 1023];
        benchmark::DoNotOptimize(c4::normalize_2d_ext80(x, y));
        ++rounds;
    }
    const double ext = seconds_since(start);
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < rounds; ++r) {
        const auto& [x, y] = inputs[r & 1023];
        const double len = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
        std::pair<float, float> out{static_cast<float>(x / len), static_cast<float>(y / len)};
        benchmark::DoNotOptimize(out);
    }
    const double dbl = seconds_since(t0);
    state.counters["normalizations_per_s"] = ext > 0 ? static_cast<double>(rounds) / ext : 0;
    state.counters["ext80_vs_double"] = dbl > 0 ? ext / dbl : 0;
}
BENCHMARK(BM_normalize_2d_ext80);

}  // namespace

// The room's trace, keeping the requests of the first move it serves.
class RecordingTraceCod4 final : public c4::MoveTraceSourceCod4 {
public:
    explicit RecordingTraceCod4(c4::MoveTraceSourceCod4& inner) : inner_(inner) {}
    struct Request {
        brov::math::Vec3 start, end, mins, maxs;
        std::int32_t skip;
        std::uint32_t mask;
    };
    c4::MoveTraceCod4 trace(const brov::math::Vec3& start, const brov::math::Vec3& end, const brov::math::Vec3& mins,
                            const brov::math::Vec3& maxs, std::int32_t skip, std::uint32_t mask) override {
        if (recording) requests.push_back({start, end, mins, maxs, skip, mask});
        return inner_.trace(start, end, mins, maxs, skip, mask);
    }
    bool recording = true;
    std::vector<Request> requests;

private:
    c4::MoveTraceSourceCod4& inner_;
};

void BM_step_slide_move_cod4_room(benchmark::State& state) {
    c4::testing::RoomMoveCod4 room(brov::tools::fixture_cod4_room());
    RecordingTraceCod4 trace(room.trace);
    room.pm.trace = &trace;
    // Walking up the foot of the ramp, on the ground.
    const brov::math::Vec3 origin{150.0f, 32.0f, 0.125f};
    const auto once = [&] {
        room.ps.origin = origin;
        room.ps.velocity = {200.0f, 0.0f, 0.0f};
        room.ps.groundEntityNum = brov::world::ENTITY_NUM_WORLD;
        room.pml = c4::PmoveLocalsCod4{};
        room.pml.frametime = 0.05f;
        room.pml.ground_plane = true;
        room.pml.walking = true;
        room.pml.ground_trace.normal = {0.0f, 0.0f, 1.0f};
        c4::step_slide_move_cod4(room.pm, room.pml, false);
    };
    once();
    trace.recording = false;
    std::size_t rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(room.ps.origin);
        ++rounds;
    }
    const double moves = seconds_since(start);
    const auto t0 = std::chrono::steady_clock::now();
    c4::MoveTraceSourceCod4& source = room.trace;
    for (std::size_t r = 0; r < rounds; ++r) {
        for (const RecordingTraceCod4::Request& q : trace.requests) {
            benchmark::DoNotOptimize(source.trace(q.start, q.end, q.mins, q.maxs, q.skip, q.mask));
        }
    }
    const double alone = seconds_since(t0);
    state.counters["moves_per_s"] = moves > 0 ? static_cast<double>(rounds) / moves : 0;
    state.counters["traces_per_move"] = static_cast<double>(trace.requests.size());
    state.counters["step_vs_traces"] = alone > 0 ? moves / alone : 0;
}
BENCHMARK(BM_step_slide_move_cod4_room);

void BM_stance_stand_to_prone_cod4(benchmark::State& state) {
    c4::testing::RoomMoveCod4 room(brov::tools::fixture_cod4_room());
    std::size_t rounds = 0;
    std::int32_t time = 1000;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        room.ps = c4::PlayerStateCod4{};
        room.ps.origin = {220.0f, 220.0f, 0.125f};
        room.ps.groundEntityNum = brov::world::ENTITY_NUM_WORLD;
        room.ps.viewHeightTarget = 60;
        room.ps.viewHeightCurrent = 60.0f;
        // 200 ms down to ducked, then 400 ms down to prone.
        for (int i = 0; i < 20 && room.ps.viewHeightCurrent != 11.0f; ++i) {
            time += 50;
            room.pml = c4::PmoveLocalsCod4{};
            room.pml.frametime = 0.05f;
            room.pm.cmd = c4::testing::cmd_at_cod4(time, c4::BUTTON_PRONE_COD4);
            c4::pm_check_stance_cod4(room.pm, room.pml);
        }
        benchmark::DoNotOptimize(room.ps.viewHeightCurrent);
        ++rounds;
    }
    const double spent = seconds_since(start);
    if (room.ps.viewHeightCurrent != 11.0f) state.SkipWithError("the transition did not reach the prone height");
    state.counters["transitions_per_s"] = spent > 0 ? static_cast<double>(rounds) / spent : 0;
}
BENCHMARK(BM_stance_stand_to_prone_cod4);

// `n` players standing in a row across the box room.
std::vector<brov::game::host::Cod4EntityShape> row_of_players(std::int64_t n) {
    std::vector<brov::game::host::Cod4EntityShape> bodies;
    for (std::int64_t i = 0; i < n; ++i) {
        const float x = -100.0f + 3.0f * static_cast<float>(i);
        bodies.push_back(c4::testing::player_body_cod4(static_cast<std::uint32_t>(i + 1), {x, 120.0f, 0.125f}));
    }
    return bodies;
}

// One normal iteration of a walking player in the CoD4 box room (the
// ladder check, the walk move, the ground trace and the footsteps) per
// second, against replaying the traces it made (`iteration_vs_traces`);
// with `range(0)` other players standing in a row across the room.
void normal_iterations_cod4(benchmark::State& state, c4::testing::RoomMoveCod4& room) {
    RecordingTraceCod4 trace(room.trace);
    room.pm.trace = &trace;
    room.ps.speed = 190;
    room.ps.moveSpeedScaleMultiplier = 1.0f;
    room.pm.cmd.forwardmove = 127;
    room.pm.cmd.serverTime = 10000;
    const auto once = [&] {
        room.ps.origin = {40.0f, 32.0f, 0.125f};
        room.ps.velocity = {190.0f, 0.0f, 0.0f};
        room.ps.groundEntityNum = brov::world::ENTITY_NUM_WORLD;
        room.pml = c4::PmoveLocalsCod4{};
        room.pml.msec = 50;
        room.pml.frametime = 0.05f;
        room.pml.forward = {1.0f, 0.0f, 0.0f};
        room.pml.right = {0.0f, -1.0f, 0.0f};
        room.pml.up = {0.0f, 0.0f, 1.0f};
        room.pml.previous_origin = room.ps.origin;
        room.pml.walking = true;
        room.pml.ground_plane = true;
        room.pml.ground_trace.normal = {0.0f, 0.0f, 1.0f};
        c4::pm_check_ladder_cod4(room.pm, room.pml);
        c4::walk_move_cod4(room.pm, room.pml);
        c4::pm_ground_trace_cod4(room.pm, room.pml);
        c4::pm_footsteps_cod4(room.pm, room.pml);
    };
    once();
    trace.recording = false;
    std::size_t rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(room.ps.origin);
        ++rounds;
    }
    const double iterations = seconds_since(start);
    const auto t0 = std::chrono::steady_clock::now();
    c4::MoveTraceSourceCod4& source = room.trace;
    for (std::size_t r = 0; r < rounds; ++r) {
        for (const RecordingTraceCod4::Request& q : trace.requests) {
            benchmark::DoNotOptimize(source.trace(q.start, q.end, q.mins, q.maxs, q.skip, q.mask));
        }
    }
    const double alone = seconds_since(t0);
    state.counters["iterations_per_s"] = iterations > 0 ? static_cast<double>(rounds) / iterations : 0;
    state.counters["traces_per_iteration"] = static_cast<double>(trace.requests.size());
    state.counters["iteration_vs_traces"] = alone > 0 ? iterations / alone : 0;
}

void BM_normal_iteration_cod4_room(benchmark::State& state) {
    c4::testing::RoomMoveCod4 room(brov::tools::fixture_cod4_room(), row_of_players(state.range(0)));
    normal_iterations_cod4(state, room);
}
BENCHMARK(BM_normal_iteration_cod4_room)->Arg(0)->Arg(64);

// The same over the demo install's box room, loaded from its map zone and
// traced through the level's collision world.
void BM_normal_iteration_cod4_demo_room(benchmark::State& state) {
    auto built = c4::testing::demo_room_world_cod4();
    if (!built) {
        state.SkipWithError(built.error().joined().c_str());
        return;
    }
    c4::testing::RoomMoveCod4 room(*built, row_of_players(state.range(0)));
    normal_iterations_cod4(state, room);
}
BENCHMARK(BM_normal_iteration_cod4_demo_room)->Arg(0)->Arg(64);

namespace {

constexpr std::array<std::uint8_t, 6> LINKED_WITHOUT_WEAPON_COD4{0, 1, 2, 3, 4, 6};

// Iterations of the linked list with and without code 7 for a player that
// keeps firing (`reload` false) or keeps reloading a shotgun one shell at a
// time; the clip and reserve are topped up so the state machine never
// settles.
void weapon_step_rows(benchmark::State& state, bool reload) {
    namespace t = c4::testing;
    c4::testing::MoveRigCod4 rig;
    rig.weapons.records[3] = t::weapon_record_with_keys_cod4(
        3, {{t::weapon_key_cod4("fireTime"), 100}, {t::weapon_key_cod4("clipSize"), 30},
            {t::weapon_key_cod4("segmentedReload"), reload ? 1 : 0}, {t::weapon_key_cod4("reloadStartTime"), 300},
            {t::weapon_key_cod4("reloadTime"), 400}, {t::weapon_key_cod4("reloadAddTime"), 200},
            {t::weapon_key_cod4("reloadAmmoAdd"), 1}, {t::weapon_key_cod4("reloadEndTime"), 200}});
    rig.weapons.records[3].aim_flag = 1;
    rig.weapons.records[3].ads_in_rate = 0.005f;
    rig.pm.weapons = &rig.weapons;
    brov::cod4::PlayerStateWireCod4 wire = moving_player();
    rig.ps = c4::read_ps_slots_cod4(wire);
    rig.ps.weapons[0] = 1 << 3;
    std::int32_t time = 1000;
    auto run = [&](std::span<const std::uint8_t> list, std::size_t rounds) {
        for (std::size_t r = 0; r < rounds; ++r) {
            time += 50;
            rig.ps.ammo[3] = 1000;
            if (!reload || rig.ps.ammoclip[3] >= 30) rig.ps.ammoclip[3] = reload ? 0 : 30;
            c4::UsercmdCod4 cmd = c4::testing::cmd_at_cod4(time, reload ? 0x10 : 0x1, 127);
            cmd.weapon = 3;
            rig.iterate(list, cmd);
            benchmark::DoNotOptimize(rig.ps);
        }
    };
    std::size_t rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        run(c4::PMOVE_LIST_LINKED_COD4, 1);
        ++rounds;
    }
    const double with_weapon = seconds_since(start);
    const auto base_start = std::chrono::steady_clock::now();
    run(LINKED_WITHOUT_WEAPON_COD4, rounds);
    const double without = seconds_since(base_start);
    state.counters["steps_per_s"] = with_weapon > 0 ? static_cast<double>(rounds) / with_weapon : 0;
    state.counters["weapon_vs_linked"] = without > 0 ? with_weapon / without : 0;
}

void BM_weapon_step_cod4_automatic_fire(benchmark::State& state) { weapon_step_rows(state, false); }
BENCHMARK(BM_weapon_step_cod4_automatic_fire);

void BM_weapon_step_cod4_segmented_reload(benchmark::State& state) { weapon_step_rows(state, true); }
BENCHMARK(BM_weapon_step_cod4_segmented_reload);

}  // namespace

namespace {

// One usercmd of 50 ms through `run_pmove_cod4` for a player walking across
// the demo install's box room (two iterations of the normal move with every
// list, the foliage check and the rounding), per second, against replaying
// the traces it made.
void BM_run_pmove_cod4_walk_demo_room(benchmark::State& state) {
    auto built = c4::testing::demo_room_world_cod4();
    if (!built) {
        state.SkipWithError(built.error().joined().c_str());
        return;
    }
    c4::testing::RoomMoveCod4 room(*built);
    RecordingTraceCod4 trace(room.trace);
    c4::testing::FixedWeaponsCod4 weapons;
    const c4::RulesCod4 rules = c4::default_rules_cod4();
    std::int32_t time = 10000;
    const auto once = [&] {
        room.ps.origin = {40.0f, 128.0f, 0.125f};
        room.ps.velocity = {190.0f, 0.0f, 0.0f};
        room.ps.groundEntityNum = brov::world::ENTITY_NUM_WORLD;
        room.ps.speed = 190;
        room.ps.moveSpeedScaleMultiplier = 1.0f;
        room.ps.commandTime = time;
        time += 50;
        c4::UsercmdCod4 previous = c4::testing::cmd_at_cod4(time - 50, 0, 127);
        const c4::PmoveResultCod4 r = c4::run_pmove_cod4(room.ps, c4::testing::cmd_at_cod4(time, 0, 127), previous,
                                                         trace, rules, {}, weapons, nullptr, nullptr);
        benchmark::DoNotOptimize(r.touches.data());
    };
    once();
    trace.recording = false;
    std::size_t rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(room.ps.origin);
        ++rounds;
    }
    const double moves = seconds_since(start);
    const auto t0 = std::chrono::steady_clock::now();
    c4::MoveTraceSourceCod4& source = room.trace;
    for (std::size_t r = 0; r < rounds; ++r) {
        for (const RecordingTraceCod4::Request& q : trace.requests) {
            benchmark::DoNotOptimize(source.trace(q.start, q.end, q.mins, q.maxs, q.skip, q.mask));
        }
    }
    const double alone = seconds_since(t0);
    state.counters["usercmds_per_s"] = moves > 0 ? static_cast<double>(rounds) / moves : 0;
    state.counters["traces_per_usercmd"] = static_cast<double>(trace.requests.size());
    state.counters["entry_vs_traces"] = alone > 0 ? moves / alone : 0;
}
BENCHMARK(BM_run_pmove_cod4_walk_demo_room);


constexpr std::string_view THINK_BENCH_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    self.sessionstate = "playing";
    self spawn((40, 128, 16), (0, 0, 0));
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

// The walking player of the entry row placed again in the level's slots.
void place_walker_cod4(brov::cod4::PlayerStateWireCod4& wire, std::int32_t command_time) {
    c4::PlayerStateCod4 ps = c4::read_ps_slots_cod4(wire);
    ps.origin = {40.0f, 128.0f, 0.125f};
    ps.velocity = {190.0f, 0.0f, 0.0f};
    ps.groundEntityNum = brov::world::ENTITY_NUM_WORLD;
    ps.commandTime = command_time;
    c4::write_ps_slots_cod4(ps, wire);
}

// One 50 ms usercmd walking forward through `client_think_cod4` for the one
// player of a CoD4 level in the demo room, per second, against the same
// number of `run_pmove_cod4` moves of the entry row.
void BM_client_think_cod4_walk_demo_room(benchmark::State& state) {
    auto made = c4::testing::make_playing_level_cod4(THINK_BENCH_CALLBACKS, 1, 20, 2);
    auto built = c4::testing::demo_room_world_cod4();
    if (!made || !built) {
        state.SkipWithError(!made ? made.error().joined().c_str() : built.error().joined().c_str());
        return;
    }
    brov::game::script::Level& level = *(*made)->level;
    c4::HostState& cod4 = c4::cod4_host_state(*level.state);
    brov::cod4::PlayerStateWireCod4& wire = *cod4.client_records[0].player;
    std::int32_t& now = level.state->level_clock.time;
    const auto think_once = [&] {
        place_walker_cod4(wire, now);
        now += 50;
        brov::cod4::Cod4UserCmd cmd;
        cmd.server_time = now;
        cmd.forward_move = 127;
        c4::client_think_cod4(level, 0, cmd);
    };
    think_once();
    if (!(c4::read_ps_slots_cod4(wire).origin[0] > 45.0f)) {
        state.SkipWithError("the thinking player did not walk");
        return;
    }
    std::size_t rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        think_once();
        ++rounds;
    }
    const double thinks = seconds_since(start);

    c4::testing::RoomMoveCod4 room(*built);
    c4::testing::FixedWeaponsCod4 weapons;
    const c4::RulesCod4 rules = c4::default_rules_cod4();
    std::int32_t time = 10000;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < rounds; ++r) {
        room.ps.origin = {40.0f, 128.0f, 0.125f};
        room.ps.velocity = {190.0f, 0.0f, 0.0f};
        room.ps.groundEntityNum = brov::world::ENTITY_NUM_WORLD;
        room.ps.speed = 190;
        room.ps.moveSpeedScaleMultiplier = 1.0f;
        room.ps.commandTime = time;
        time += 50;
        c4::UsercmdCod4 previous = c4::testing::cmd_at_cod4(time - 50, 0, 127);
        const c4::PmoveResultCod4 moved = c4::run_pmove_cod4(room.ps, c4::testing::cmd_at_cod4(time, 0, 127), previous,
                                                             room.trace, rules, {}, weapons, nullptr, nullptr);
        benchmark::DoNotOptimize(moved.touches.data());
    }
    const double entries = seconds_since(t0);
    state.counters["usercmds_per_s"] = thinks > 0 ? static_cast<double>(rounds) / thinks : 0;
    state.counters["think_vs_entry"] = entries > 0 ? thinks / entries : 0;
}
BENCHMARK(BM_client_think_cod4_walk_demo_room);

}  // namespace
