// One server frame of the CoD1/UO player animation for 64 players: each
// player's anim update (`run_player_anim_script_cod1`) with a fire event
// and a move that changes between run, walk and standing every few frames,
// then its pose record (`build_player_pose_record_cod1`). Reported as
// microseconds per frame and as the share of the 50 ms frame they take.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/anim/player_anim.h"
#include "game/anim/player_anim_script.h"
#include "game/cod1/player_anim.h"
#include "game/cod1/pose_record.h"

namespace {

namespace an = brov::game::anim;
namespace c1 = brov::game::cod1;

// One benchmark iteration is one server frame, in which the players are updated one after another
// and each pose is built from the state that player's update has just left. The player records
// last over all frames, so animation state carries on from one frame to the next. The script is
// parsed once into a static object before timing starts. The loop keeps its own clock, and the
// counters are worked out from that.
constexpr int PLAYERS = 64;
constexpr std::int32_t FRAME_MS = 50;

const an::PlayerAnimScript& script() {
    static const an::PlayerAnimScript s = [] {
        an::PlayerAnimScript out;
        auto parsed = an::parse_player_anim_script(R"(
ANIMATIONS
STATE combat
{
	idle
	{
		default
		{
			legs pl_stand
			torso pt_stand
		}
	}
	walk
	{
		default
		{
			legs pl_walk
		}
	}
	run
	{
		default
		{
			legs pl_run
		}
	}
}
EVENTS
fireweapon
{
	default
	{
		torso pt_fire
	}
}
)");
        if (parsed) out.parsed = std::move(*parsed);
        // Numbers are given in list order, from pl_stand as 1 to pt_fire as 5, so no name gets 0.
        // An animation added to the script text needs its name here too.
        std::uint32_t n = 1;
        for (const char* name : {"pl_stand", "pt_stand", "pl_walk", "pl_run", "pt_fire"})
            out.numbering.names.insert_or_assign(name, n++);
        out.event_anim_lengths = {{"pt_fire", 150}};
        // As the loader does once the numbering stands.
        an::index_command_anims(out);
        return out;
    }();
    return s;
}

struct Player {
    c1::PlayerAnimRecordCod1 anim;
    c1::PlayerAnimInputCod1 input;
    c1::PoseRecordCod1 pose;
    c1::PlayerPoseClocksCod1 clocks;
    bool spawn = false;
};

void BM_PlayerAnimFrame(benchmark::State& state) {
    std::vector<Player> players(PLAYERS);
    for (Player& p : players) {
        p.input.on_ground = true;
        p.input.view_height_lerp_target = 60.0f;
        p.input.view_height_target = 60.0f;
        p.input.variant = 2;
    }
    brov::math::GameRandom random;
    std::int32_t t = 1000;
    std::int64_t frames = 0;
    double seconds = 0.0;
    const c1::PlayerAnimContext context{script(), {"kar98k_mp", "rifle"}, std::nullopt};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < PLAYERS; ++i) {
            Player& p = players[static_cast<std::size_t>(i)];
            // Each gait lasts five frames and the player index shifts it, so every frame mixes all
            // three: at frame 0 players 0 to 4 run, 5 to 9 walk and 10 to 14 stand. The speed, the
            // walking flag and the command below all derive from this phase, which keeps them in
            // agreement.
            const int phase = static_cast<int>((frames + i) / 5 % 3);
            p.input.horizontal_speed = phase == 0 ? 190.0f : phase == 1 ? 60.0f : 0.0f;
            p.input.walking = phase == 1;
            const c1::AnimUsercmd cmd{static_cast<std::int8_t>(phase == 2 ? 0 : 127), 0, 0};
            const std::array<c1::AnimEventCod1, 1> fire{c1::AnimEventCod1{159, 0, t, 3}};
            // Each player fires every seventh frame, which makes 9 or 10 shots a frame. As 7
            // shares no factor with the 15-frame gait cycle, a player's shots come to fall in
            // every gait.
            const bool fires = (frames + i) % 7 == 0;
            c1::run_player_anim_script_cod1(p.anim, p.input, context, cmd, t, t,
                                            fires ? std::span<const c1::AnimEventCod1>(fire)
                                                  : std::span<const c1::AnimEventCod1>(),
                                            random);
            c1::PoseInputCod1 in;
            // The state is passed by pointer but the movetype is copied, so this has to come after
            // the update; before it, the movetype would be the last frame's.
            in.anim = &p.anim.state;
            in.movetype = p.anim.movetype;
            in.variant = 2;
            in.playing = true;
            c1::build_player_pose_record_cod1(p.pose, p.clocks, in, p.spawn, t, nullptr);
            benchmark::DoNotOptimize(p.pose.movetype_mask);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
        t += FRAME_MS;
    }
    const double per_frame = frames > 0 ? seconds / static_cast<double>(frames) : 0.0;
    state.counters["us_per_frame"] = per_frame * 1e6;
    // 0.050 is FRAME_MS in seconds and must change with it. At 0.0005 s a frame the two counters
    // read 500 and 0.01.
    state.counters["share_of_50ms_frame"] = per_frame / 0.050;
}
BENCHMARK(BM_PlayerAnimFrame);

}  // namespace
