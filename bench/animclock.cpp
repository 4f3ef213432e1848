// One server frame of anim clocks for 64 players: each player's legs and
// torso stepped (`update_player_anims`) with a walk, run, idle and crouch
// change every few frames and a moving position, then both clocks evaluated
// (`eval_anim_clock`) as the hit poses read them. Reported per clock mode
// (0 CoD1, 3 CoD2, 4 CoD4) as microseconds per frame and as the share of
// the 50 ms frame they take.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/anim/anim_clock.h"
#include "game/anim/anim_step.h"
#include "game/anim/animtree.h"

namespace {

namespace an = brov::game::anim;

constexpr int PLAYERS = 64;
// Time moves in steps of this, so `t / FRAME_MS` is a whole frame number; the change beats below
// rely on that.
constexpr std::int32_t FRAME_MS = 50;

// Fills both forms of the length and of the speed from one argument each, so they can't disagree:
// 2.0 s gives 2000 ms, and speed 190 is kept as an integer and as 190.0f.
an::AnimRow row(float duration, float frequency, std::int32_t speed, bool looping) {
    an::AnimRow r;
    r.duration = duration;
    r.length_ms = static_cast<std::uint32_t>(duration * 1000.0f);
    r.frequency = frequency;
    r.move_speed = speed;
    r.move_speed_exact = static_cast<float>(speed);
    r.looping = looping;
    r.state = an::AnimRowState::Anim;
    return r;
}

// Built on the first call and shared by both benchmarks afterwards; callers get a const reference,
// so the tree and the rows stay the same for every player.
const an::PlayerAnimScript& script() {
    static const an::PlayerAnimScript s = [] {
        an::PlayerAnimScript out;
        brov::Result<an::AnimTree> tree = an::build_animtree(
            "torso\n{\n\tpt_walk\n\tpt_run\n\tpt_idle\n}\nlegs\n{\n\tpl_walk\n\tpl_run\n\tpl_idle\n\tpl_crouch\n}\n");
        if (!tree) std::abort();
        out.tree = std::move(*tree);
        // Turns a node name into its index in the built tree. A name missing from the text above
        // aborts, so a typo can't leave a wrong index in the numbering.
        const auto node = [&](std::string_view name) {
            for (std::uint32_t i = 0; i < out.tree.nodes.size(); ++i) {
                if (out.tree.nodes[i].name == name) return i;
            }
            std::abort();
        };
        // The position in this list is the anim number used further down: 1 to 4 are legs, 5 to 7
        // torso, and 0 is a filler. `LEGS` and `TORSO` must be changed along with it.
        out.numbering.order = {0,
                               node("pl_walk"),
                               node("pl_run"),
                               node("pl_idle"),
                               node("pl_crouch"),
                               node("pt_walk"),
                               node("pt_run"),
                               node("pt_idle")};
        // Parallel to `numbering.order`: row 2 belongs to `pl_run` and row 6 to `pt_run`, both 0.6
        // s at speed 190. An entry added to one list needs its partner at the same position in the
        // other.
        out.rows = {row(0.0f, 0.0f, 0, false), row(1.0f, 1.0f, 100, true), row(0.6f, 1.6f, 190, true),
                    row(2.0f, 0.5f, 0, true),  row(2.0f, 0.5f, 0, true),   row(1.0f, 1.0f, 100, true),
                    row(0.6f, 1.6f, 190, true), row(2.0f, 0.5f, 0, true)};
        // `row` marks what it makes as `Anim`, so the filler at 0 has to be reset by hand.
        out.rows[0].state = an::AnimRowState::None;
        out.legs_flags.insert_or_assign("pl_walk", an::LegsAnimFlags{an::movetype_bit("walk"), 0, false});
        out.legs_flags.insert_or_assign("pl_run", an::LegsAnimFlags{an::movetype_bit("run"), 0, false});
        out.legs_flags.insert_or_assign("pl_idle", an::LegsAnimFlags{an::movetype_bit("idle"), 0, false});
        out.legs_flags.insert_or_assign("pl_crouch", an::LegsAnimFlags{an::movetype_bit("idlecr"), 0, false});
        // Comes after the four inserts, since flags added later would not be there to index.
        an::index_legs_flags(out);
        return out;
    }();
    return s;
}

// What one player carries from frame to frame; clearing it between frames would lose the running
// clocks and the toggle.
struct Player {
    an::AnimClock legs;
    an::AnimClock torso;
    std::int32_t deadline = 0;
    std::uint32_t toggle = 0;
};

// Every player changes anims on its own beat, so some change each frame.
void run_frame(std::vector<Player>& players, std::uint8_t mode, std::int32_t t, double& sink) {
    static constexpr std::array<std::uint32_t, 4> LEGS = {1, 2, 3, 4};
    static constexpr std::array<std::uint32_t, 4> TORSO = {5, 6, 7, 5};
    for (int i = 0; i < PLAYERS; ++i) {
        Player& p = players[static_cast<std::size_t>(i)];
        // The player's index shifts the beat, so 8 of the 64 change in each frame and a player
        // changes every 8 frames (400 ms). At t = 1000 the frame is 20: player 0 is on beat 2, and
        // player 4 has just reached 24 / 8 = 3.
        const std::int32_t beat = (t / FRAME_MS + i) / 8;
        // Flips in the same frame as the beat advances, so the new anim number arrives with a
        // changed toggle bit.
        if ((t / FRAME_MS + i) % 8 == 0) p.toggle ^= an::ANIM_TOGGLE_BIT;
        const std::uint32_t legs = LEGS[static_cast<std::size_t>(beat % 4)] | p.toggle;
        const std::uint32_t torso = TORSO[static_cast<std::size_t>(beat % 4)] | p.toggle;
        // Moves 5 units a frame, which is 100 units a second, the speed of the walk rows. Players
        // stand 64 units apart.
        const auto x = static_cast<float>(t / 10 + i * 64);
        const an::AnimMoveInput move{i, x, 0.0f, 0.0f, 0};
        an::update_player_anims(p.legs, p.torso, script(), legs, torso, move, t, t, mode, p.deadline);
        // Summing the weights gives the evaluated samples a use, so the compiler can't drop the
        // work.
        for (const an::AnimSample& s : an::eval_anim_clock(p.legs, t)) sink += s.weight;
        for (const an::AnimSample& s : an::eval_anim_clock(p.torso, t)) sink += s.weight;
    }
}

void BM_AnimClockFrame(benchmark::State& state) {
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    std::vector<Player> players(PLAYERS);
    for (Player& p : players) {
        // 3 and 7 are the idle entries of the numbering in `script`.
        p.legs = an::new_anim_clock(3, 0);
        p.torso = an::new_anim_clock(7, 0);
    }
    std::int32_t t = 1000;
    double sink = 0.0;
    double seconds = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Timed by hand around `run_frame` alone, which keeps the loop's own bookkeeping out of
        // both counters.
        const auto start = std::chrono::steady_clock::now();
        run_frame(players, mode, t, sink);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
        t += FRAME_MS;
        benchmark::DoNotOptimize(sink);
    }
    const double per_frame = frames > 0 ? seconds / static_cast<double>(frames) : 0.0;
    state.counters["us_per_frame"] = per_frame * 1e6;
    // Seconds over seconds: 25 µs a frame gives 0.0005.
    state.counters["share_of_50ms_frame"] = per_frame / 0.050;
}
BENCHMARK(BM_AnimClockFrame)->Arg(0)->Arg(3)->Arg(4)->ArgName("mode");

// The CoD2 and CoD4 hosts' per-player step: the pose refresh and
// `update_player_anim_state` (both clocks and the body swing), 64 players.
void BM_PlayerAnimStateFrame(benchmark::State& state) {
    static constexpr std::array<std::uint32_t, 4> LEGS = {1, 2, 3, 4};
    static constexpr std::array<std::uint32_t, 4> TORSO = {5, 6, 7, 5};
    std::vector<an::PlayerAnimRecord> records(PLAYERS);
    for (an::PlayerAnimRecord& r : records) {
        r.legs = an::new_anim_clock(3, 0);
        r.torso = an::new_anim_clock(7, 0);
        // Argument 3 falls to the CoD2 side; only 4 selects CoD4.
        r.game = state.range(0) == 4 ? an::PlayerAnimGame::Cod4 : an::PlayerAnimGame::Cod2;
    }
    std::vector<std::uint32_t> toggles(PLAYERS, 0);
    std::int32_t t = 1000;
    double sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < PLAYERS; ++i) {
            const auto n = static_cast<std::size_t>(i);
            const std::int32_t beat = (t / FRAME_MS + i) / 8;
            if ((t / FRAME_MS + i) % 8 == 0) toggles[n] ^= an::ANIM_TOGGLE_BIT;
            an::AnimHostInput in;
            in.x = static_cast<float>(t / 10 + i * 64);
            // The second view angle turns 5 degrees a frame and wraps at 360, so the view keeps
            // turning as the player moves.
            in.view = {0.0f, static_cast<float>((t / 10 + i) % 360), 0.0f};
            in.legs_anim = LEGS[static_cast<std::size_t>(beat % 4)] | toggles[n];
            in.torso_anim = TORSO[static_cast<std::size_t>(beat % 4)] | toggles[n];
            in.seed = i;
            (void)an::refresh_pose_anim_time(records[n], script(), in);
            an::update_player_anim_state(records[n], script(), in, t, t, 50.0f, 0.2f);
            sink += records[n].swing.move_types;
        }
        t += FRAME_MS;
        benchmark::DoNotOptimize(sink);
    }
}
// One iteration steps all 64 players once, so the time reported per iteration is the cost of a
// whole frame.
BENCHMARK(BM_PlayerAnimStateFrame)->Arg(3)->Arg(4)->ArgName("mode");

}  // namespace
