// CoD2 hit poses and bone-box traces on a 40-bone player rig posed by four
// legs and two torso animation steps, over 64 seeded pose states (one per
// player of a full server). `BM_HitPoseCod2` reports "frame_share_64", the
// time of the 64 poses as a share of the 50 ms frame; "exact_ratio", an
// always-exact run of the same poses over the normal path, both measured in
// the same run; and "rerun_share", the share of poses whose animation tree
// took the exact rerun. `BM_BoneBoxTraceCod2` traces 64 segments through the
// posed rig and reports "exact_vs_fast", the exact pass alone over the normal
// path.
#include "game/cod2/hitrig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cod2/model.h"
#include "cod2/player/dobj.h"
#include "fs/asset_source_testing.h"
#include "tools/fixtures/xanim_writer.h"
#include "tools/fixtures/xmodel_v20_writer.h"

namespace {

namespace c2 = brov::game::cod2;
namespace an = brov::game::anim;
namespace t = brov::tools;

// Builds one synthetic scene in memory, holding a rig, six animations, 64 pose states and 64 line
// segments, and measures posing and tracing on it. Both benchmarks share the scene, which is built
// on first use. Their timed loops take the normal path; after the loop, each makes its own
// fixed-round runs of the normal and the exact path to work out the ratios it reports.
constexpr int PLAYERS = 64;

// The constructor's steps depend on each other: model and animation files go into the source
// first, then the rig and animations are made from it, then the states, and last the segments,
// which are aimed at a posed state.
struct Scene {
    std::shared_ptr<brov::fs::testing::MemorySource> source = std::make_shared<brov::fs::testing::MemorySource>();
    c2::HitRigModelCache cache;
    c2::Cod2HitRig rig;
    c2::HitPoseAnims anims;
    std::vector<c2::PlayerPoseState> states;
    std::vector<std::pair<brov::math::Vec3, brov::math::Vec3>> segments;

    Scene() {
        // A fixed start value makes the scene the same on every run. Adding, removing or
        // reordering calls of unit changes all values drawn after that point.
        std::uint32_t x = 89;
        const auto unit = [&x] {
            // The unsigned product wraps at 32 bits by design. The upper 24 bits fit a float
            // exactly and are scaled to -1 inclusive up to 1 exclusive: 8388608 / 16777216 is 0.5,
            // which gives 0.
            x = x * 1664525u + 1013904223u;
            return static_cast<float>(x >> 8) / 16777216.0f * 2.0f - 1.0f;
        };
        // The format is registered before the rig is loaded below, since the body is written as a
        // model of this format.
        brov::cod2::register_model_format_cod2();
        source->kind = brov::GameKind::Cod2;
        const t::XModelV20Fixture body = t::player_rig_xmodel_v20("body", 33);
        for (const t::ZipEntry& e : t::xmodel_v20_entries(body)) source->put(e.name, e.data);
        auto script = std::make_shared<an::PlayerAnimScript>();
        // The root takes index 0, so that animation a lands at node a and the numbering maps each
        // number to itself. The states below rely on this when they pick animations 1 to 6.
        script->tree.nodes.push_back({"root", {}, false, false, false});
        script->numbering.order.push_back(0);
        for (int a = 1; a <= 6; ++a) {
            const std::string name = "anim" + std::to_string(a);
            script->tree.nodes.push_back({name, {}, false, false, false});
            script->numbering.order.push_back(static_cast<std::uint32_t>(a));
            t::XAnimSpec spec;
            // Lengths run from 17 frames for the first animation to 52 for the sixth.
            spec.frame_count = static_cast<std::uint16_t>(10 + 7 * a);
            spec.framerate = 30;
            spec.flags = static_cast<std::uint8_t>(a % 2);
            for (const t::XModelV20BoneSpec& b : body.parts.bones) {
                t::XAnimPartSpec part;
                part.name = b.name;
                // Animations 3 and 6 get a key on every frame, the others just four keys, so both
                // dense and sparse tracks are sampled.
                const std::uint16_t keys = a % 3 == 0 ? spec.frame_count : 4;
                for (std::uint16_t k = 0; k < keys; ++k) {
                    part.rot.push_back({static_cast<std::int16_t>(unit() * 9000), static_cast<std::int16_t>(unit() * 9000),
                                        static_cast<std::int16_t>(unit() * 9000)});
                    // Keys are spread evenly from the first frame to the last, rounding down: 17
                    // frames with 4 keys gives 0, 5, 10 and 16. With a key on every frame this is
                    // k itself. The max keeps the divisor above zero for a single key.
                    part.rot_frames.push_back(static_cast<std::uint16_t>(k * (spec.frame_count - 1) / std::max(keys - 1, 1)));
                    part.trans.push_back({unit() * 4, unit() * 4, unit() * 4});
                    part.trans_frames.push_back(part.rot_frames.back());
                }
                spec.parts.push_back(part);
            }
            source->put("xanim/" + name, t::write_xanim(spec));
        }
        // The result is dereferenced unchecked, so the body's entries must already be in the
        // source.
        rig = *c2::cod2_player_hit_pose(*source, cache, {"body", {}, 0}, true);
        anims = c2::snapshot_hit_pose_anims(script, std::make_shared<brov::world::XAnimCache>(), source);
        for (int p = 0; p < PLAYERS; ++p) {
            c2::PlayerPoseState s;
            for (an::AnimClock* clock : {&s.legs, &s.torso}) {
                clock->mode = 3;
                // Every fading slot is marked empty first; the ones filled below then get a real
                // weight, and the rest stay out of the blend.
                for (auto& f : clock->fading) f.weight.timing = an::FADING_EMPTY;
            }
            for (int f = 0; f < 3; ++f) {
                // The legs use animations 1 to 4 and the torso 5 and 6. For p = 2 the fading steps
                // are 3, 4 and 1 and the main step is 3, so neighbouring players blend different
                // sets.
                s.legs.fading[f].head.anim = static_cast<std::uint32_t>(1 + (p + f) % 4);
                s.legs.fading[f].head.time_base = 0.3f + unit();
                // The fading weights are 0.2, 0.3 and 0.4, beside 0.6 for the main step.
                s.legs.fading[f].weight = an::held_blend(0.2f + 0.1f * static_cast<float>(f), 0);
            }
            s.legs.main.anim = static_cast<std::uint32_t>(1 + p % 4);
            s.legs.main.time_base = 1.0f + unit();
            s.legs.weight = an::held_blend(0.6f, 0);
            s.torso.fading[0].head.anim = 5;
            s.torso.fading[0].head.time_base = 0.5f + unit() * 0.4f;
            s.torso.fading[0].weight = an::held_blend(0.4f, 0);
            s.torso.main.anim = 6;
            s.torso.main.time_base = 0.5f + unit() * 0.4f;
            s.torso.weight = an::held_blend(0.6f, 0);
            s.torso.torso_weight = an::held_blend(1.0f, 0);
            s.torso.legs_weight = an::held_blend(1.0f, 0);
            s.origin = {unit() * 1000, unit() * 1000, unit() * 100};
            s.angles = {unit() * 20, unit() * 180, 0};
            for (auto& c : s.controllers) c = {unit() * 30, unit() * 30, unit() * 5};
            states.push_back(s);
        }
        // The first state is posed with the same arguments as in the trace benchmark, so the
        // segments are aimed at the pose that is traced there.
        const auto posed = c2::cod2_hit_bone_boxes(states[0], rig, anims, 1000, true);
        const brov::math::Vec3 at = (*posed)[0].t;
        for (int i = 0; i < PLAYERS; ++i) {
            // Each segment runs 600 units along x, centred on the first box's position. Its ends
            // vary by up to 20 units in y and lie 0 to 80 units above that position, so the
            // segments cross the body at different heights and slants.
            const brov::math::Vec3 from{at[0] - 300, at[1] + unit() * 20, at[2] + 40 + unit() * 40};
            const brov::math::Vec3 to{at[0] + 300, at[1] + unit() * 20, at[2] + 40 + unit() * 40};
            segments.emplace_back(from, to);
        }
    }
};

// The static is built once, on the first call. Both benchmarks call this before their loops, which
// keeps the costly setup out of the timings.
Scene& scene() {
    static Scene s;
    return s;
}

// Returns the total for all rounds, so callers must divide by the rounds or compare runs of equal
// length.
double seconds_of(const auto& run, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void pose_all(const Scene& s, bool exact) {
    for (const c2::PlayerPoseState& state : s.states) {
        auto posed = exact ? c2::cod2_hit_bone_boxes_exact(state, s.rig, s.anims, 1000, true)
                           : c2::cod2_hit_bone_boxes(state, s.rig, s.anims, 1000, true);
        benchmark::DoNotOptimize(posed);
    }
}

void BM_HitPoseCod2(benchmark::State& state) {
    const Scene& s = scene();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps at 64, so the iterations cycle through all states rather than timing a
        // single pose.
        auto posed = c2::cod2_hit_bone_boxes(s.states[i++ % PLAYERS], s.rig, s.anims, 1000, true);
        benchmark::DoNotOptimize(posed);
    }
    state.SetItemsProcessed(state.iterations());
    // The counter has already been running during the loop above, so only its growth over the next
    // run is used. It must be read again before the exact run starts, to keep that run out of the
    // share.
    const std::uint64_t reruns_before = an::cod2_exact_fallbacks();
    const double normal = seconds_of([&] { pose_all(s, false); }, 20);
    const double reruns = static_cast<double>(an::cod2_exact_fallbacks() - reruns_before);
    // Total seconds become seconds per 64 poses, then a share of 0.05 s: a total of 0.1 s gives
    // 0.005 s and a share of 0.1.
    state.counters["frame_share_64"] = normal / 20.0 / 0.05;
    state.counters["exact_ratio"] = seconds_of([&] { pose_all(s, true); }, 20) / normal;
    // The run makes 20 * 64 = 1280 poses, so 64 reruns would give 0.05.
    state.counters["rerun_share"] = reruns / (20.0 * PLAYERS);
}
BENCHMARK(BM_HitPoseCod2)->Unit(benchmark::kMicrosecond);

void trace_all(const Scene& s, const std::vector<brov::cod2::DObjPose>& posed, bool exact) {
    brov::cod2::HitPriorityTable table{};
    // Priorities cycle through 2 to 6 by index, so entries 0 and 5 both hold 2. Both paths get the
    // same table.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(2 + i % 5);
    for (const auto& [from, to] : s.segments) {
        const auto hit = exact ? brov::cod2::dobj_eval_bones_exact_cod2(s.rig.skeleton.bones, posed, from, to, table, 1.0f)
                               : brov::cod2::dobj_eval_bones_cod2(s.rig.skeleton.bones, posed, from, to, table, 1.0f);
        benchmark::DoNotOptimize(hit);
    }
}

void BM_BoneBoxTraceCod2(benchmark::State& state) {
    const Scene& s = scene();
    // Posing happens once, ahead of the loop, so the loop times tracing alone.
    const auto posed = *c2::cod2_hit_bone_boxes(s.states[0], s.rig, s.anims, 1000, true);
    for (auto _ : state) trace_all(s, posed, false);
    state.SetItemsProcessed(state.iterations() * PLAYERS);
    // Both runs take 50 rounds, so the round count cancels out of the quotient.
    state.counters["exact_vs_fast"] =
        seconds_of([&] { trace_all(s, posed, true); }, 50) / seconds_of([&] { trace_all(s, posed, false); }, 50);
}
BENCHMARK(BM_BoneBoxTraceCod2)->Unit(benchmark::kMicrosecond);

}  // namespace
