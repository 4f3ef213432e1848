// The CoD1 snapshot entity selection of one frame: 64 clients, each choosing
// from 200 culled entities, 20 targeted temp entities and 10 sent to all, on
// a map of three areas and clusters with the view-distance limit on. The
// counter `tick_share` is one frame's selection for all 64 clients as a share
// of the 50 ms tick; `vs_untested` compares it with the same selection on no
// map, where every state passes untested, measured in the same run.
//
// The CoD1 words of one messages frame whose views share their verdicts: 64
// clients in three clusters with no view-distance limit, 64 players among
// the culled states. `vs_alone` compares it with the same words when every
// view judges alone.
//
// The CoD4 capture of one frame's entity states: 200 ordinary entities, 64
// players, 32 missiles and 32 dropped weapons, every entity live. The
// counter `vs_ordinary` is the whole capture over the ordinary-entity pass
// alone on the same 200 entities, measured in the same run; `tick_share` is
// the whole capture as a share of the 50 ms tick.
#include <benchmark/benchmark.h>
#include <time.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "game/cod4/entity_state.h"
#include "game/cod4/host_state.h"
#include "game/cod4/snapshot_states.h"
#include "game/entity/table_testing.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "hosts/cod1/entity_selection.h"
#include "hosts/cod4/snapshots.h"
#include "tools/fixtures/bsp59.h"

namespace {

using namespace brov;
using namespace brov::hosts::cod1;

constexpr std::uint32_t CLIENTS = 64;
constexpr std::uint32_t CULLED = 200;
constexpr std::uint32_t TARGETED = 20;
constexpr std::uint32_t ALWAYS = 10;

class NoModels final : public cod1::EntityWorldView {
public:
    std::span<const cod1::InlineModelBounds> inline_models() const override { return {}; }
    void collect_box_leafs_into(const math::Vec3&, const math::Vec3&, cod1::BoxLeafs& out) const override {
        out = {};
    }
};

FrameEntityState state_at(const game::wire::WireProtocol& protocol, std::uint32_t number, float x, float y) {
    game::wire::NetfieldValues v = game::wire::new_entity_values(protocol);
    game::wire::set_state_f32(v, protocol.entity, "pos.trBase[0]", x);
    game::wire::set_state_f32(v, protocol.entity, "pos.trBase[1]", y);
    game::wire::set_state_field(v, protocol.entity, "otherEntityNum", 1023);
    auto [built, converted] = game::wire::share_u32_list(std::move(v), protocol);
    return FrameEntityState{number, std::move(built), std::move(converted)};
}

// Spread over the three areas: x from -250 to 250.
FrameEntityStates frame_of(const game::wire::WireProtocol& protocol) {
    FrameEntityStates frame;
    for (std::uint32_t i = 0; i < CULLED; ++i) {
        const float x = -250.0f + 2.5f * static_cast<float>(i);
        frame.culled.emplace(100 + i, state_at(protocol, 100 + i, x, static_cast<float>(i % 7) * 30.0f));
    }
    for (std::uint32_t i = 0; i < TARGETED; ++i) {
        frame.targeted.push_back(TargetedState{{1 + i % 4, i}, state_at(protocol, 400 + i, 20.0f * i - 200.0f, 0)});
    }
    for (std::uint32_t i = 0; i < ALWAYS; ++i) frame.always.emplace(500 + i, state_at(protocol, 500 + i, 0, 0));
    frame.cull_distance_on = true;
    frame.cull_distance_squared = 200.0f * 200.0f;
    return frame;
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::size_t select_all(const FrameEntityStates& frame, const SnapshotWorldCod1& world,
                       const game::wire::WireProtocol& protocol) {
    std::size_t sent = 0;
    for (std::uint32_t c = 0; c < CLIENTS; ++c) {
        const math::Vec3 eye{-240.0f + 7.5f * static_cast<float>(c), 0.0f, 40.0f};
        sent += collect_snapshot_entities(frame, c, eye, world, 0, protocol).size();
    }
    return sent;
}

// The scene's map world; none, with the bench skipped, when it does not
// build.
std::optional<world::MapWorld> scene_map(benchmark::State& state) {
    auto built = world::build_map_world(tools::scene_area_tree().record);
    if (!built) {
        state.SkipWithError("the map world did not build");
        return std::nullopt;
    }
    return std::move(built).value();
}

void BM_SnapshotEntitySelection(benchmark::State& state) {
    const game::wire::WireProtocol& protocol = game::wire::cod1_wire_protocol(6);
    const std::optional<world::MapWorld> scene = scene_map(state);
    if (!scene) return;
    const world::MapWorld& map = *scene;
    const NoModels models;
    const SnapshotWorldCod1 no_map;
    const FrameEntityStates frame = frame_of(protocol);

    double culled_seconds = 0;
    double untested_seconds = 0;
    std::size_t sent = 0;
    for (auto _ : state) {
        double t = thread_seconds();
        // A new frame's world: its clients share what the first culls found.
        const SnapshotWorldCod1 with_map{&map, &models, {}, {}};
        sent = select_all(frame, with_map, protocol);
        culled_seconds += thread_seconds() - t;
        t = thread_seconds();
        benchmark::DoNotOptimize(select_all(frame, no_map, protocol));
        untested_seconds += thread_seconds() - t;
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["sent_per_frame"] = static_cast<double>(sent);
    state.counters["frame_ms"] = culled_seconds / frames * 1e3;
    state.counters["tick_share"] = culled_seconds / frames / 0.050;
    state.counters["vs_untested"] = untested_seconds > 0 ? culled_seconds / untested_seconds : 0;
}
BENCHMARK(BM_SnapshotEntitySelection)->Unit(benchmark::kMillisecond);

// A messages frame's words for 64 clients standing in the map's three
// clusters with no view-distance limit, so that the views of one cluster
// share their verdicts: 64 players and the 200 culled entities above, the
// 20 targeted and 10 always-sent states. Each client's word list is kept
// from frame to frame as its frame ring keeps it. `vs_alone` compares the
// frame with the same words taken when every view judges alone.
FrameEntityStates shared_frame_of(const game::wire::WireProtocol& protocol) {
    FrameEntityStates frame = frame_of(protocol);
    frame.cull_distance_on = false;
    for (std::uint32_t c = 0; c < CLIENTS; ++c) {
        frame.culled.emplace(c, state_at(protocol, c, -240.0f + 7.5f * static_cast<float>(c), 0.0f));
    }
    return frame;
}

void words_for_all(const FrameEntityStates& frame, const SnapshotWorldCod1& world,
                   const game::wire::WireProtocol& protocol, SnapshotEntitiesCod1& selection,
                   std::vector<cod1::NumberedWords>& words) {
    for (std::uint32_t c = 0; c < CLIENTS; ++c) {
        const math::Vec3 eye{-240.0f + 7.5f * static_cast<float>(c), 0.0f, 40.0f};
        collect_snapshot_entity_words(frame, c, eye, world, 0, protocol, selection, words[c]);
    }
}

void BM_SnapshotEntityWordsSharedVerdicts(benchmark::State& state) {
    const game::wire::WireProtocol& protocol = game::wire::cod1_wire_protocol(6);
    const std::optional<world::MapWorld> scene = scene_map(state);
    if (!scene) return;
    const world::MapWorld& map = *scene;
    const NoModels models;
    const FrameEntityStates frame = shared_frame_of(protocol);
    SnapshotWorldCod1 shared{&map, &models, {}, {}};
    shared.share_verdicts = true;
    SnapshotWorldCod1 alone{&map, &models, {}, {}};
    SnapshotEntitiesCod1 selection;
    std::vector<cod1::NumberedWords> words(CLIENTS);

    double shared_seconds = 0;
    double alone_seconds = 0;
    for (auto _ : state) {
        double t = thread_seconds();
        // A new messages frame: its views judge afresh.
        forget_cull_verdicts(shared);
        words_for_all(frame, shared, protocol, selection, words);
        shared_seconds += thread_seconds() - t;
        t = thread_seconds();
        words_for_all(frame, alone, protocol, selection, words);
        alone_seconds += thread_seconds() - t;
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["words_per_view"] = static_cast<double>(words[0].size());
    state.counters["tick_share"] = shared_seconds / frames / 0.050;
    state.counters["vs_alone"] = alone_seconds > 0 ? shared_seconds / alone_seconds : 0;
}
BENCHMARK(BM_SnapshotEntityWordsSharedVerdicts)->Unit(benchmark::kMicrosecond);

constexpr std::uint32_t ORDINARY_COD4 = 200;
constexpr std::uint32_t PLAYERS_COD4 = 64;
constexpr std::uint32_t MISSILES_COD4 = 32;
constexpr std::uint32_t DROPPED_COD4 = 32;

// A level's entities as the capture reads them: the ordinary rows, the
// players' captures, the missiles and the dropped weapons, each of a live
// entity of `table`.
struct CaptureFrameCod4 : game::entity::testing::ScriptFixture {
    CaptureFrameCod4() {
        const game::wire::WireProtocol& protocol = game::wire::cod2_wire_protocol();
        for (std::uint32_t i = 0; i < ORDINARY_COD4; ++i) {
            const game::entity::EntityHandle h = *table.spawn_entity(ctx);
            game::wire::EntityStateRecord row{game::wire::new_entity_values(protocol), h.number};
            game::wire::set_state_field(row.values, protocol.entity, "eType", 1);
            game::wire::set_state_f32(row.values, protocol.entity, "pos.trBase[0]", 3.0f * static_cast<float>(i));
            game::wire::set_state_f32(row.values, protocol.entity, "pos.trBase[1]", static_cast<float>(i % 9) * 40.0f);
            rows.push_back(std::move(row));
        }
        for (std::uint32_t c = 0; c < PLAYERS_COD4; ++c) {
            hosts::cod4::PlayerCaptureCod4 player;
            player.number = c;
            player.other_flags = 4;
            player.state[0] = c;
            player.state[1] = 1;
            player.state[2] = std::bit_cast<std::uint32_t>(10.0f * static_cast<float>(c));
            players.push_back(player);
        }
        for (std::uint32_t i = 0; i < MISSILES_COD4; ++i) {
            game::cod4::MissileRecordCod4 missile;
            missile.entity = *table.spawn_entity(ctx);
            missile.in_flight = true;
            cod4->missiles.push_back(missile);
        }
        for (std::uint32_t i = 0; i < DROPPED_COD4; ++i) {
            game::cod4::ItemRecordCod4 item;
            item.entity = *table.spawn_entity(ctx);
            item.weapon = 1 + i % 5;
            item.first_position = {static_cast<float>(i), 8, 0};
            cod4->items.push_back(item);
        }
    }

    brov::cod4::EntityMapCod4 ordinary_pass() const {
        const game::cod4::EntityStateWorldCod4 world{table, cod4->hidden_parts};
        return hosts::cod4::capture_entity_states_cod4(game::cod4::collect_snapshot_entity_states_cod4(rows, world),
                                                       {});
    }
    brov::cod4::EntityMapCod4 capture() {
        const game::cod4::EntityStateWorldCod4 world{table, cod4->hidden_parts};
        brov::cod4::EntityMapCod4 map =
            hosts::cod4::capture_entity_states_cod4(game::cod4::collect_snapshot_entity_states_cod4(rows, world), players);
        (void)game::cod4::add_frame_entity_states_cod4(map, *cod4, {}, table);
        return map;
    }

    game::entity::EntityTable table;
    std::unique_ptr<game::cod4::HostState> cod4 = game::cod4::new_cod4_host_state();
    std::vector<game::wire::EntityStateRecord> rows;
    std::vector<hosts::cod4::PlayerCaptureCod4> players;
};

void BM_CaptureEntityStatesCod4(benchmark::State& state) {
    CaptureFrameCod4 frame;
    double whole_seconds = 0;
    double ordinary_seconds = 0;
    std::size_t captured = 0;
    for (auto _ : state) {
        double t = thread_seconds();
        captured = frame.capture().size();
        whole_seconds += thread_seconds() - t;
        t = thread_seconds();
        benchmark::DoNotOptimize(frame.ordinary_pass().size());
        ordinary_seconds += thread_seconds() - t;
    }
    if (captured != ORDINARY_COD4 + PLAYERS_COD4 + MISSILES_COD4 + DROPPED_COD4) {
        state.SkipWithError("the capture missed a source");
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["states_per_frame"] = static_cast<double>(captured);
    state.counters["tick_share"] = whole_seconds / frames / 0.050;
    state.counters["vs_ordinary"] = ordinary_seconds > 0 ? whole_seconds / ordinary_seconds : 0;
}
BENCHMARK(BM_CaptureEntityStatesCod4);

}  // namespace
