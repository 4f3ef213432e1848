// CoD2 player moves in a 200-brush d3dbsp room: 64 walking, jumping or prone
// players each running one 50 ms command per frame (20 commands a second).
// Counters: `frame_share` is the time of one such frame of moves as a share
// of the 50 ms server frame; `move_vs_tape` is the time of the same moves
// replayed from a trace tape over the time of the tape's lookups and answer
// readings alone, so the part above 1 is the move's own arithmetic;
// `mantle_vs_walk` is the time of moves that walk at a ledge and mantle onto
// it over the same number of plain walking moves in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/cod2/pmove.h"
#include "game/cod2/pmove_testing.h"
#include "game/movement/mantle_testing.h"
#include "world/collision/trace_tape.h"

namespace {

namespace c2 = brov::game::cod2;
using brov::math::Vec3;

constexpr int PLAYERS = 64;

const c2::testing::Scene& room() {
    static const std::unique_ptr<c2::testing::Scene> scene =
        c2::testing::load_scene(c2::testing::room_with(c2::testing::pillar_brushes()));
    return *scene;
}

enum Kind { WALK = 0, JUMP = 1, PRONE = 2 };

std::vector<c2::Cod2PlayerState> players(Kind kind) {
    std::vector<c2::Cod2PlayerState> out;
    for (int i = 0; i < PLAYERS; ++i) {
        const float x = -216.0f + 36.0f * static_cast<float>(i % 8) * 1.5f;
        const float y = -216.0f + 36.0f * static_cast<float>(i / 8) * 1.5f;
        c2::Cod2PlayerState ps = c2::testing::standing_player({x, y, 0.125f});
        if (kind == PRONE) {
            ps.pm_flags = 0x1;
            ps.viewHeightTarget = 11;
            ps.viewHeightCurrent = 11.0f;
        }
        out.push_back(ps);
    }
    return out;
}

c2::Cod2UserCmd command(Kind kind, int player, std::int32_t time) {
    const std::uint32_t buttons = kind == JUMP ? ((time / 50) % 12 == 0 ? 0x400u : 0u) : kind == PRONE ? 0x100u : 0u;
    const float yaw = static_cast<float>((player * 37 + time / 10) % 360);
    return c2::testing::command(time, 127, static_cast<std::int8_t>(player % 2 == 0 ? 40 : -40), buttons, yaw);
}

// One frame: every player runs its next command.
void frame(Kind kind, std::vector<c2::Cod2PlayerState>& ps, std::vector<c2::Cod2UserCmd>& old,
           const brov::world::TraceContext& ctx) {
    for (int i = 0; i < PLAYERS; ++i) {
        const auto t = static_cast<std::int32_t>(ps[i].commandTime + 50);
        benchmark::DoNotOptimize(c2::pmove_from_entity_cod2(ps[i], command(kind, i, t), old[i], ctx, {}, 0.0f));
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PmoveCod2(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    std::vector<c2::Cod2PlayerState> ps = players(kind);
    std::vector<c2::Cod2UserCmd> old(PLAYERS);
    for (int i = 0; i < PLAYERS; ++i) old[i] = command(kind, i, ps[i].commandTime);
    const brov::world::TraceContext ctx = room().context();
    double spent = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame(kind, ps, old, ctx);
        spent += seconds_since(start);
        ++frames;
    }
    state.SetItemsProcessed(frames * PLAYERS);
    state.counters["frame_share"] = spent / static_cast<double>(frames) / 0.050;

    // The same kind of frames recorded on a tape, then replayed with the
    // moves and as bare lookups.
    constexpr int TAPE_FRAMES = 40;
    std::vector<c2::Cod2PlayerState> rec = players(kind);
    std::vector<c2::Cod2UserCmd> rec_old(PLAYERS);
    for (int i = 0; i < PLAYERS; ++i) rec_old[i] = command(kind, i, rec[i].commandTime);
    const std::vector<c2::Cod2PlayerState> rec_start = rec;
    const std::vector<c2::Cod2UserCmd> rec_old_start = rec_old;
    brov::world::TraceTape tape;
    brov::world::TraceContext recording = ctx;
    recording.tape = &tape;
    for (int f = 0; f < TAPE_FRAMES; ++f) frame(kind, rec, rec_old, recording);
    const std::string text = brov::world::save_trace_tape(tape);

    auto moves_tape = brov::world::load_trace_tape(text);
    brov::world::TraceContext replaying = ctx;
    replaying.tape = &*moves_tape;
    rec = rec_start;
    rec_old = rec_old_start;
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < TAPE_FRAMES; ++f) frame(kind, rec, rec_old, replaying);
    const double with_moves = seconds_since(start);

    auto lookups = brov::world::load_trace_tape(text);
    const std::vector<brov::world::TapeEntry> entries = lookups->entries();
    start = std::chrono::steady_clock::now();
    for (const brov::world::TapeEntry& e : entries) {
        const brov::world::TapeEntry& got = lookups->next(e.key);
        benchmark::DoNotOptimize(brov::world::parse_tape_answer(got.answer, Vec3{}, Vec3{}));
    }
    const double bare = seconds_since(start);
    state.counters["move_vs_tape"] = bare > 0.0 ? with_moves / bare : 0.0;
}

BENCHMARK(BM_PmoveCod2)->Arg(WALK)->Arg(JUMP)->Arg(PRONE)->ArgNames({"kind"});

// Walking players that fire, reload and throw grenades: the whole
// `pmove_cod2` with the weapon step. `with_weapon_vs_move` is its time over
// the same walking moves without the weapon step in the same run.
struct Armoury {
    brov::cod2::Cod2WeaponDef rifle = c2::testing::weapon_def(
        {{"clipSize", 5}, {"fireTime", 100}, {"reloadTime", 300}, {"reloadEmptyTime", 300}, {"aimDownSight", true}});
    brov::cod2::Cod2WeaponDef frag = c2::testing::weapon_def(
        {{"weaponType", brov::cod2::WeaponEnumIndex{1}}, {"offhandClass", brov::cod2::WeaponEnumIndex{1}},
         {"clipSize", 1}, {"cookOffHold", true}, {"fuseTime", 3000}, {"holdFireTime", 100}, {"fireTime", 200}});
    c2::Cod2WeaponList table;
    Armoury() {
        table.entries.resize(3);
        table.entries[1] = c2::Cod2WeaponEntry{&rifle, 1, 1, 0};
        table.entries[2] = c2::Cod2WeaponEntry{&frag, 2, 2, 0};
    }
};

void BM_PmoveCod2WithWeapons(benchmark::State& state) {
    const Armoury arms;
    std::vector<c2::Cod2PlayerState> ps = players(WALK);
    std::vector<c2::Cod2PlayerState> bare = ps;
    std::vector<c2::Cod2WeaponState> ws(PLAYERS);
    for (auto& w : ws) {
        w.weapon = 1;
        w.weapons[0] = 0x6;
        w.ammo = {};
        w.ammoClip = {};
    }
    std::vector<c2::Cod2UserCmd> old(PLAYERS);
    std::vector<c2::Cod2UserCmd> bare_old(PLAYERS);
    for (int i = 0; i < PLAYERS; ++i) old[i] = bare_old[i] = command(WALK, i, ps[i].commandTime);
    const brov::world::TraceContext ctx = room().context();
    double with_weapon = 0.0;
    double move_only = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < PLAYERS; ++i) {
            c2::Cod2WeaponState& w = ws[static_cast<std::size_t>(i)];
            // Keep ammunition coming so the firing and reloading go on.
            if (w.ammo[1] == 0) w.ammo[1] = 50;
            if (w.ammoClip[2] + w.ammo[2] == 0) w.ammo[2] = 3;
            const auto t = static_cast<std::int32_t>(ps[i].commandTime + 50);
            c2::Cod2UserCmd cmd = command(WALK, i, t);
            const std::int32_t phase = (t / 50 + i) % 40;
            cmd.buttons |= phase < 20 ? (phase % 2 == 0 ? 0x1u : 0u) : phase < 26 ? 0x10000u : 0u;
            cmd.weapon = 1;
            c2::pmove_cod2(ps[i], w, cmd, old[i], ctx, {}, arms.table, nullptr);
        }
        with_weapon += seconds_since(start);
        start = std::chrono::steady_clock::now();
        frame(WALK, bare, bare_old, ctx);
        move_only += seconds_since(start);
        ++frames;
    }
    state.SetItemsProcessed(frames * PLAYERS);
    state.counters["with_weapon_vs_move"] = move_only > 0.0 ? with_weapon / move_only : 0.0;
}

BENCHMARK(BM_PmoveCod2WithWeapons);

// One player walks at a 45-unit ledge with the jump button held, mantles
// onto it and starts again; beside the ledge, in the same room, a player
// walks the open floor.
void BM_PmoveCod2Mantle(benchmark::State& state) {
    const std::unique_ptr<c2::testing::Scene> ledge = c2::testing::ledge_room(45.0f);
    const brov::world::TraceContext ledge_ctx = ledge->context();
    c2::Cod2PmoveSettings settings;
    settings.mantle_anims = std::make_shared<brov::game::movement::testing::LinearMantleAnims>(500, 300);
    const c2::Cod2PlayerState start = c2::testing::standing_player({40.0f, 0.0f, 0.125f});
    c2::Cod2PlayerState climber = start;
    c2::Cod2PlayerState walker = c2::testing::standing_player({-200.0f, 180.0f, 0.125f});
    c2::Cod2UserCmd climber_old = c2::testing::command(climber.commandTime, 127);
    c2::Cod2UserCmd walker_old = climber_old;
    double mantling = 0.0;
    double walking = 0.0;
    std::int64_t moves = 0;
    std::int64_t mantles = 0;
    for (auto _ : state) {
        // Back to the start once the climber has mantled and walked on.
        if (climber.origin[2] > 40.0f && (climber.pm_flags & 0x4) == 0) {
            const std::int32_t time = climber.commandTime;
            climber = start;
            climber.commandTime = time;
            ++mantles;
        }
        if (walker.origin[0] > 150.0f) {
            const std::int32_t time = walker.commandTime;
            walker = c2::testing::standing_player({-200.0f, 180.0f, 0.125f}, time);
        }
        auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(c2::pmove_from_entity_cod2(
            climber, c2::testing::command(climber.commandTime + 50, 127, 0, 0x400u), climber_old, ledge_ctx,
            settings, 0.0f));
        mantling += seconds_since(begin);
        begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(c2::pmove_from_entity_cod2(walker, c2::testing::command(walker.commandTime + 50, 127),
                                                            walker_old, ledge_ctx, settings, 0.0f));
        walking += seconds_since(begin);
        ++moves;
    }
    state.SetItemsProcessed(moves);
    state.counters["mantles"] = static_cast<double>(mantles);
    state.counters["mantle_vs_walk"] = walking > 0.0 ? mantling / walking : 0.0;
}

BENCHMARK(BM_PmoveCod2Mantle);

}  // namespace
