// The CoD1 snapshot entity selection of one frame: 64 clients, each choosing
// from 200 culled entities, 20 targeted temp entities and 10 sent to all, on
// a map of three areas and clusters with the view-distance limit on. The
// counter `tick_share` is one frame's selection for all 64 clients as a share
// of the 50 ms tick; `vs_untested` compares it with the same selection on no
// map, where every state passes untested, measured in the same run.
#include "hosts/cod1/entity_selection.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <vector>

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
    cod1::BoxLeafs collect_box_leafs(const math::Vec3&, const math::Vec3&) const override { return {}; }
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

void BM_SnapshotEntitySelection(benchmark::State& state) {
    const game::wire::WireProtocol& protocol = game::wire::cod1_wire_protocol(6);
    auto built = world::build_map_world(tools::scene_area_tree().record);
    if (!built) {
        state.SkipWithError("the map world did not build");
        return;
    }
    const world::MapWorld map = std::move(built).value();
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

}  // namespace
