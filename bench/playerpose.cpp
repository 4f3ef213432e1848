// Player hit pose speed: `compute_player_pose` of a 20-bone player from four
// legs and two torso samples, reported as the share of a 50 ms frame that 64
// players' poses take; and the fast CoD2 tree evaluation against the exact
// one over the same seeded trees, with the share of fast runs that fell back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/anim/dobj_anim.h"
#include "game/anim/player_hit_pose.h"
#include "math/bounded_f64.h"
#include "world/skeleton.h"

namespace {

namespace an = brov::game::anim;
namespace w = brov::world;

// Two separate benchmarks share this bone count. The first builds a skeleton, animations and a
// script tree that are tied together by bone and animation names, then computes the same pose over
// and over. The second needs none of these: it draws random blend trees from a fixed seed and
// gives each one to both evaluators with a simple arithmetic leaf function, so that the time goes
// into the tree walk and not into sampling keys.
constexpr std::size_t BONES = 20;

// The bones form a single chain: bone 0 has parent -1 and each later one hangs from the bone
// before it, so parents come before their children. The local offsets of 3 add up to 60 at bone
// 19.
w::Skeleton skeleton() {
    std::vector<w::ModelBone> bones(BONES);
    for (std::size_t i = 0; i < BONES; ++i) {
        bones[i].name = "bone" + std::to_string(i);
        bones[i].parent = static_cast<std::int32_t>(i) - 1;
        bones[i].local_translation = {0.0f, 0.0f, 3.0f};
    }
    const std::vector<w::SkeletonPart> parts{{"body", bones, std::nullopt}};
    return w::build_skeleton(parts);
}

// Keys sit on frames 0 and 20, the first and last of the 21. Part names repeat those of the
// skeleton's bones and must stay equal to them for a lookup by name to match.
std::shared_ptr<const w::XAnimV14> anim(std::size_t seed) {
    auto a = std::make_shared<w::XAnimV14>();
    a->frames = 21;
    a->framerate = 20.0f;
    a->looping = true;
    for (std::size_t b = 0; b < BONES; ++b) {
        w::XAnimPart part;
        part.name = "bone" + std::to_string(b);
        // z runs from 0 to 0.30 by bone and seed, and c completes it to a unit quaternion. Seed 1
        // and bone 5 give z = 0.30 and c = 0.954; where the remainder is 0 the rotation is the
        // identity.
        const float z = 0.05f * static_cast<float>((seed + b) % 7);
        const float c = std::sqrt(1.0f - z * z);
        part.rot_keys = {w::XAnimRotKey{0, {0.0f, 0.0f, z, c}}, w::XAnimRotKey{20, {0.0f, z, 0.0f, c}}};
        // The same two rotations as in rot_keys, scaled to 16 bits, so both lists must change
        // together. A z of 0.30 becomes 9830, the fraction being cut off.
        part.packed_rot_keys = {{0, 0, static_cast<std::int16_t>(z * 32767), static_cast<std::int16_t>(c * 32767)},
                                {0, static_cast<std::int16_t>(z * 32767), 0, static_cast<std::int16_t>(c * 32767)}};
        part.trans_keys = {w::XAnimTransKey{0, {0.0f, 0.0f, 3.0f}}, w::XAnimTransKey{20, {0.5f, 0.0f, 3.0f}}};
        a->parts.push_back(std::move(part));
    }
    return a;
}

void BM_compute_player_pose(benchmark::State& state) {
    const w::Skeleton sk = skeleton();
    an::PlayerAnimScript script;
    auto tree = an::build_animtree("a1\na2\na3\na4\nt1\nt2\n");
    script.tree = std::move(*tree);
    std::map<std::string, std::shared_ptr<const w::XAnimV14>, std::less<>> anims;
    // Starts at 1 to leave out node 0, so entry k of the order names node k + 1.
    for (std::uint32_t i = 1; i < script.tree.nodes.size(); ++i) {
        script.numbering.order.push_back(i);
        anims[script.tree.nodes[i].name] = anim(i);
    }
    // Holds anims by reference, so the map must outlive it. The map's transparent comparison lets
    // a string_view be looked up without building a string, and an unknown name yields null.
    const an::XAnimByName lookup = [&](std::string_view name) -> std::shared_ptr<const w::XAnimV14> {
        const auto found = anims.find(name);
        return found == anims.end() ? nullptr : found->second;
    };
    // The third number of a sample runs from 0 to 3 here and goes on with 4 and 5 for the torso,
    // matching the six names of the tree text. The last numbers add up to 1 within each group.
    const an::AnimSample legs[] = {{0, 0.0f, 0, 0.1f, 0.4f}, {0, 0.0f, 1, 0.2f, 0.3f}, {0, 0.0f, 2, 0.3f, 0.2f},
                                   {0, 0.0f, 3, 0.4f, 0.1f}};
    const an::AnimSample torso[] = {{0, 0.0f, 4, 0.15f, 0.6f}, {0, 0.0f, 5, 0.25f, 0.4f}};
    an::PlayerPoseInput input;
    input.script = &script;
    input.legs_samples = legs;
    input.torso_samples = torso;
    input.legs_weight = 1.0f;
    input.torso_weight = 0.5f;
    const w::BonePose pose = w::bind_pose(sk, true, 1);
    const auto start = std::chrono::steady_clock::now();
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(an::compute_player_pose(pose, sk, input, lookup));
        ++n;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["poses_per_s"] = seconds > 0.0 ? static_cast<double>(n) / seconds : 0.0;
    // 64 players' poses against one 50 ms frame.
    state.counters["share_of_frame_64"] = n > 0 ? 64.0 * seconds / static_cast<double>(n) / 0.050 : 0.0;
}
BENCHMARK(BM_compute_player_pose);

// Adds to the accumulators and never overwrites them, since several leaves can feed the same bone.
// With time 2 and r 0.5, q grows by 1, 2, 3 and 4, each part of t by 1 and the weight by 0.5.
void fake_leaf(const an::AnimTreeEvalNode& leaf, float r, std::span<an::AnimBoneAccum> out) {
    for (const auto& [present, bone] : leaf.bone_map) {
        if (present == 0) continue;
        an::AnimBoneAccum& o = out[bone];
        for (std::size_t c = 0; c < 4; ++c) o.q[c] = o.q[c] + (leaf.time * static_cast<float>(c + 1)) * r;
        for (std::size_t c = 0; c < 3; ++c) o.t[c] = o.t[c] + leaf.time * r;
        o.weight = o.weight + r;
    }
}

an::AnimTreeEvalNode random_tree(std::mt19937& rng, int depth) {
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    std::uniform_real_distribution<float> weight(0.01f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 9);
    an::AnimTreeEvalNode n;
    n.weight = weight(rng);
    // The depth test comes first, so at depth 3 no number is drawn for this choice. Above that, 3
    // nodes in 10 become leaves on average. Reordering draws changes every tree that follows.
    if (depth >= 3 || pick(rng) < 3) {
        n.time = value(rng);
        for (std::uint32_t b = 0; b < BONES; ++b) {
            if (pick(rng) < 6) n.bone_map.emplace_back(1, b);
        }
        return n;
    }
    n.kind = an::AnimTreeEvalNode::Kind::Blend;
    // Gives 2 to 5 children, so with three levels of blending a tree has at most 125 leaves.
    const int count = pick(rng) % 4 + 2;
    for (int i = 0; i < count; ++i) n.children.push_back(random_tree(rng, depth + 1));
    return n;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_cod2_tree_fast_vs_exact(benchmark::State& state) {
    std::mt19937 rng(0xbe9c);
    std::vector<an::AnimTreeEvalNode> trees;
    for (int i = 0; i < 64; ++i) trees.push_back(random_tree(rng, 0));
    const std::vector<std::uint8_t> mask(BONES, 1);
    double fast = 0.0;
    double exact = 0.0;
    std::size_t runs = 0;
    std::size_t fallbacks = 0;
    for (auto _ : state) {
        for (const an::AnimTreeEvalNode& tree : trees) {
            *brov::math::inexact_flag_ptr() = 0;
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(an::eval_anim_tree_pose_a(tree, BONES, mask, fake_leaf));
            fast += seconds_since(start);
            // Read before the exact run, so nothing that run does to the flag is counted, and
            // outside both timed spans. The sum is a number of runs as long as a set flag reads 1.
            fallbacks += *brov::math::inexact_flag_ptr();
            start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(an::eval_anim_tree_pose_b(tree, BONES, mask, fake_leaf));
            exact += seconds_since(start);
            ++runs;
        }
    }
    // Below 1 the fast evaluation wins: 2 ms against 8 ms gives 0.25. Time spent on fallbacks is
    // part of the fast side.
    state.counters["fast_over_exact"] = exact > 0.0 ? fast / exact : 0.0;
    state.counters["fallback_share"] = runs > 0 ? static_cast<double>(fallbacks) / static_cast<double>(runs) : 0.0;
}
BENCHMARK(BM_cod2_tree_fast_vs_exact);

}  // namespace

// Defines main, so it may stand only once in a program; benchmarks in other files linked with this
// one register themselves before it runs.
BENCHMARK_MAIN();
