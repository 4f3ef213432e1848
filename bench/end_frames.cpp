// The CoD1 frame's client end frames of 64 playing players (follow step,
// contents, damage feedback, compass searches, attachments, hit poses, each
// player's own end frame with its pose record and entity state) against the
// entity pass of the same frame over 900 script origins; each as a share of
// the 50 ms frame, and the ratio between them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include "game/area/area_tree.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/client_sync.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/end_frame.h"
#include "game/cod1/entity_pass.h"
#include "game/cod1/entity_pass_frame.h"
#include "hosts/cod1/game_rules_testing.h"
#include "hosts/cod1/slots.h"

namespace {

using namespace brov;

constexpr double FRAME_SECONDS = 0.05;
constexpr int PLAYERS = 64;
constexpr int ENTITIES = 900;

struct Frame {
    std::unique_ptr<hosts::cod1::LevelCod1> level = hosts::cod1::testing::level_cod1(6);
    std::vector<std::optional<hosts::cod1::ClientSlotCod1>> slots =
        std::vector<std::optional<hosts::cod1::ClientSlotCod1>>(PLAYERS);
    // The engine's records of the slots' clients, connecting as a new
    // client's are.
    std::vector<engine::ClientConn> clients =
        std::vector<engine::ClientConn>(PLAYERS, hosts::cod1::new_client_conn_cod1());
    // Their channels.
    std::vector<engine::ClientNet> nets = std::vector<engine::ClientNet>(PLAYERS, hosts::cod1::new_client_net_cod1());
    hosts::cod1::SnapshotArchiveCod1 archive;

    Frame() {
        game::level::LevelState& host = *level->state;
        host.geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
        gsc::vm::ThrowawayCtx scratch(level->vm);
        for (int i = 0; i < ENTITIES; ++i) {
            const game::entity::EntityHandle h = *host.table().spawn_entity(scratch.ctx);
            game::script::write_origin_angles_closure(level->vm, host, h, {static_cast<float>(i), 0.0f, 0.0f},
                                                      {0.0f, 0.0f, 0.0f});
        }
        for (int i = 0; i < PLAYERS; ++i) {
            auto& slot = slots[static_cast<std::size_t>(i)];
            slot.emplace();
            slot->player = hosts::cod1::new_player_cod1(
                {static_cast<float>(64 * (i % 8)), static_cast<float>(64 * (i / 8)), 0.0f}, 0.0f, {});
            slot->player->move.life_state = hosts::cod1::LifeState::Playing;
        }
    }
};

template <typename Step>
double time_frames(benchmark::State& state, Frame& frame, Step&& step) {
    std::int32_t time = 0;
    double seconds = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        time += 50;
        frame.level->state->level_clock.time = time;
        const auto start = std::chrono::steady_clock::now();
        step(time);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    return frames > 0 ? seconds / static_cast<double>(frames) : 0;
}

double g_entity_pass_seconds = 0;

void BM_EntityPassOfTheFrame(benchmark::State& state) {
    Frame frame;
    game::cod1::FrameExplosionServicesCod1 explosions(nullptr, 1);
    g_entity_pass_seconds = time_frames(state, frame, [&](std::int32_t time) {
        hosts::cod1::prune_entity_links(*frame.level->state);
        hosts::cod1::run_entity_pass_cod1(*frame.level, game::cod1::PlayerSlotsCod1(frame.slots, frame.clients), time,
                                          explosions);
    });
    state.counters["share_of_frame"] = g_entity_pass_seconds / FRAME_SECONDS;
}
BENCHMARK(BM_EntityPassOfTheFrame);

void BM_EndFrames64Players(benchmark::State& state) {
    Frame frame;
    const double seconds = time_frames(state, frame, [&](std::int32_t time) {
        hosts::cod1::FrameInputsCod1 inputs;
        hosts::cod1::SlotsLentCod1 lent_slots(frame.slots, frame.clients, frame.nets);
        lent_slots.lend_to(inputs);
        inputs.protocol = 6;
        inputs.level_time = time;
        hosts::cod1::run_client_end_frames_cod1(*frame.level, inputs, frame.archive);
    });
    state.counters["share_of_frame"] = seconds / FRAME_SECONDS;
    state.counters["vs_entity_pass"] = g_entity_pass_seconds > 0 ? seconds / g_entity_pass_seconds : 0;
}
BENCHMARK(BM_EndFrames64Players);

// The same end frames on protocol 1 with every player's client entity in
// place and playing by its script session, as on a served level: the
// session reads, the follow steps and the attachment registration then do
// their whole work.
void BM_EndFrames64PlayingClients(benchmark::State& state) {
    constexpr std::int32_t PROTOCOL = 1;
    Frame frame;
    frame.level = hosts::cod1::testing::level_cod1(PROTOCOL);
    frame.level->state->geometry.area_tree = game::area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
    {
        gsc::vm::ThrowawayCtx scratch(frame.level->vm);
        const gsc::Value playing = gsc::Value::string(frame.level->vm.atoms().intern_exact("playing"));
        for (std::uint32_t i = 0; i < PLAYERS; ++i) {
            const game::entity::EntityHandle h =
                *frame.level->state->table().init_client_entity(scratch.ctx, i, nullptr);
            frame.level->state->table()
                .get(h.number, h.generation)
                ->client_cells->at(game::entity::CLIENT_SESSIONSTATE) = playing;
        }
    }
    const double seconds = time_frames(state, frame, [&](std::int32_t time) {
        hosts::cod1::FrameInputsCod1 inputs;
        hosts::cod1::SlotsLentCod1 lent_slots(frame.slots, frame.clients, frame.nets);
        lent_slots.lend_to(inputs);
        inputs.protocol = PROTOCOL;
        inputs.level_time = time;
        hosts::cod1::run_client_end_frames_cod1(*frame.level, inputs, frame.archive);
    });
    state.counters["share_of_frame"] = seconds / FRAME_SECONDS;
}
BENCHMARK(BM_EndFrames64PlayingClients);

}  // namespace
