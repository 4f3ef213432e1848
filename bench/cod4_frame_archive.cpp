// The memory of the CoD4 frame archive, full (its ten seconds of frames),
// with 64 players walking to and fro on the box room, at `sv_fps` 20 and
// 1000. `archive_bytes` is what the archive, its keyframe and the client
// archive hold; `share_of_whole_records` is that against an archive that
// keeps every moving player's whole record in every frame, measured in the
// same run (1: no saving). The run plays the archive's ten seconds and one
// more before it measures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/log.h"
#include "bench/cod4_grid_players.h"
#include "game/cod4/client_think.h"
#include "game/cod4/host_state.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/poses_archive.h"

namespace {

using namespace brov;
namespace cod4g = brov::game::cod4;

constexpr std::uint32_t ARCHIVE_CLIENTS = 64;

void BM_Cod4FrameArchiveBytes(benchmark::State& state) {
    log::init("error", "never");
    const auto fps = static_cast<std::int32_t>(state.range(0));
    auto made = cod4g::testing::make_playing_level_cod4(bench::GRID_PLAYER_CALLBACKS_COD4, ARCHIVE_CLIENTS, fps, 3);
    if (!made) {
        std::fprintf(stderr, "cod4_frame_archive: %s\n", made.error().joined().c_str());
        std::abort();
    }
    cod4g::testing::PlayingLevelCod4& level = **made;
    const cod4g::HostState& cod4 = cod4g::cod4_host_state(*level.level->state);
    const std::int32_t step = 1000 / fps;
    const std::size_t frames = cod4g::frame_archive_limit_cod4(fps) + static_cast<std::size_t>(fps);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t f = 0; f < frames; ++f) {
            for (std::uint32_t c = 0; c < ARCHIVE_CLIENTS; ++c) {
                brov::cod4::Cod4UserCmd cmd;
                cmd.server_time = level.time + step;
                cmd.forward_move = static_cast<std::int8_t>((level.time / 500) % 2 == 0 ? 127 : -127);
                cod4g::client_think_cod4(*level.level, c, cmd);
            }
            level.frame(step);
        }
        bytes = cod4g::frame_archive_bytes_cod4(cod4.end_frame);
    }
    const double whole = static_cast<double>(cod4.end_frame.frame_archive.size()) * ARCHIVE_CLIENTS *
                         static_cast<double>(sizeof(brov::cod4::PlayerStateWireCod4));
    state.counters["frames"] = static_cast<double>(cod4.end_frame.frame_archive.size());
    state.counters["archive_bytes"] = static_cast<double>(bytes);
    state.counters["share_of_whole_records"] = whole > 0 ? static_cast<double>(bytes) / whole : 0;
}
BENCHMARK(BM_Cod4FrameArchiveBytes)->Arg(20)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
