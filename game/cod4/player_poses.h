#pragma once
// Every CoD4 client's posed hit model for the frame, spread over the worker
// threads of a parallel section when there are at least two workers and two
// clients, and returned in client order whatever the scheduling; and the
// step of the per-client computation that turns the client's animation
// groups into one local pose per skeleton bone.
//
// The per-client computation only reads the host state, the asset stores and
// the client records, which nothing changes during the section. Workers
// share an atomic next-index counter and append their results once, under a
// mutex, after their last client.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "game/anim/dobj_anim.h"
#include "world/skeleton.h"
#include "world/xanim.h"

namespace brov::game::cod4 {

// Runs a body on a number of threads and returns when all have finished; the
// parallel sections of the bot driver. The body may run any number of times
// on one thread, so it takes its work from a shared counter. `wake` lets the
// workers spin ahead of a section and `rest` lets them sleep after it.
class ParallelSectionCod4 {
public:
    virtual ~ParallelSectionCod4() = default;
    // The workers a section would use from this thread.
    virtual std::size_t worker_count() const = 0;
    virtual void run(std::size_t workers, const std::function<void()>& body) = 0;
    // Readies the workers before the sections of a frame phase, and lets
    // them rest after it.
    virtual void wake() = 0;
    virtual void rest() = 0;
};
// One worker, the body on the calling thread.
ParallelSectionCod4& sequential_section_cod4();

// The section the calling thread's level frame uses: the one its host
// installed, else `sequential_section_cod4`. Setting returns the previous
// one (null for none).
ParallelSectionCod4& frame_section_cod4();
ParallelSectionCod4* set_frame_section_cod4(ParallelSectionCod4* section);

// Installs a frame section on the calling thread for the scope's life.
class ScopedFrameSectionCod4 {
public:
    explicit ScopedFrameSectionCod4(ParallelSectionCod4& section) : previous_(set_frame_section_cod4(&section)) {}
    ~ScopedFrameSectionCod4() { set_frame_section_cod4(previous_); }
    ScopedFrameSectionCod4(const ScopedFrameSectionCod4&) = delete;
    ScopedFrameSectionCod4& operator=(const ScopedFrameSectionCod4&) = delete;

private:
    ParallelSectionCod4* previous_;
};

// The state the workers share.
template <typename Result>
struct PoseWorkCod4 {
    std::atomic<std::size_t> next{0};
    std::size_t client_count = 0;
    const std::function<Result(std::size_t client)>* compute = nullptr;
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, Result>> results;
};

// One worker: takes client indexes off the counter until they run out, then
// appends its (index, result) pairs to the shared list in one go.
template <typename Result>
void player_pose_worker_cod4(PoseWorkCod4<Result>& work) {
    std::vector<std::pair<std::uint64_t, Result>> local;
    while (true) {
        const std::size_t i = work.next.fetch_add(1);
        if (i >= work.client_count) break;
        local.emplace_back(i, (*work.compute)(i));
    }
    const std::lock_guard lock(work.mutex);
    for (auto& item : local) work.results.push_back(std::move(item));
}

// The results of `compute` for clients 0 to count - 1, in client order; on
// the calling thread, one after the other, when fewer than two workers or
// clients make a section worth it.
template <typename Result>
std::vector<Result> compute_player_poses_parallel_cod4(std::size_t client_count,
                                                       const std::function<Result(std::size_t client)>& compute,
                                                       ParallelSectionCod4& section = frame_section_cod4()) {
    std::vector<Result> out;
    const std::size_t workers = section.worker_count();
    if (std::min(workers, client_count) < 2) {
        out.reserve(client_count);
        for (std::size_t i = 0; i < client_count; ++i) out.push_back(compute(i));
        return out;
    }
    PoseWorkCod4<Result> work;
    work.client_count = client_count;
    work.compute = &compute;
    work.results.reserve(client_count);
    section.run(workers, [&work] { player_pose_worker_cod4(work); });
    // The poses are the frame's last parallel step: the workers sleep until
    // the next frame's first section wakes them rather than spin on.
    section.rest();
    std::sort(work.results.begin(), work.results.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    out.reserve(work.results.size());
    for (auto& item : work.results) out.push_back(std::move(item.second));
    return out;
}

// One animation of a group: its name and its eight bytes of parameters, the
// leaf's weight and its sample position (a fraction of the anim).
struct AnimEntryCod4 {
    std::string name;
    float weight = 0.0f;
    float time = 0.0f;
};
struct AnimGroupCod4 {
    float weight = 0.0f;
    std::vector<AnimEntryCod4> entries;
};

// A bone pose of 32 bytes: rotation, translation and weight.
using BonePose32 = anim::AnimBoneAccum;
struct AttachedPoseEntry {
    std::string name;
    BonePose32 pose;
};
struct PoseAnimCod4 {
    std::shared_ptr<const world::XAnimV14> anim;
    std::vector<std::string> bone_names;
};
// What the pose computation looks up by name (ASCII case folded).
struct PoseAssetsCod4 {
    NameMap<PoseAnimCod4> anims;
    NameMap<std::vector<AttachedPoseEntry>> models;
};

struct NamedBoneEntry {
    std::int32_t found = 0;
    // Without meaning when not found.
    BonePose32 pose;
};

// One local pose per skeleton bone: the bones the animation tree sets, then
// the first attached model's entry of the bone's name (models in the order
// given), else not found. None when an animation is missing from the store.
// `leaf` samples one animation; `evaluation_flag` picks the tree's double
// mode.
std::optional<std::vector<NamedBoneEntry>> collect_named_entries(const PoseAssetsCod4& assets,
                                                                 const world::Skeleton& skeleton,
                                                                 const std::vector<std::string>& attached_models,
                                                                 const std::vector<AnimGroupCod4>& groups,
                                                                 bool evaluation_flag,
                                                                 const anim::AnimLeafStep& leaf);

// The shared player-pose routine with its last flag false.
template <typename Routine, typename... Args>
auto base_pose_entry_cod4(Routine&& routine, Args&&... args) {
    return std::forward<Routine>(routine)(std::forward<Args>(args)..., false);
}

}  // namespace brov::game::cod4
