#pragma once
// The three memoised probes and the backends a probe memo runs on a miss.
// A backend runs one probe while recording the box of every world trace it
// makes, so that a memo can keep the answer and forget it when something
// inside that box changes; an enclosing recording also learns the box.
//
// The thread's memo slot is empty unless a memoised build (or one of its
// workers) runs on the thread; with it empty, `memo_walk`,
// `memo_spot_probe` and `memo_flag_probe` run the probe directly, switch no
// recorder and keep nothing.

#include <memory>
#include <variant>

#include "math/vec3.h"
#include "nav/probe.h"
#include "nav/probe_params.h"
#include "nav/walk.h"
#include "world/collision/world.h"

namespace brov::nav {

struct SpotRequest {
    math::Vec3 point{};
    float yaw_degrees = 0.0f;
};

struct FlagRequest {
    math::Vec3 point{};
};

using ProbeRequest = std::variant<WalkRequest, SpotRequest, FlagRequest>;

// A backend's answer: a walk's result, a spot, or a drop flag, and the box
// of what the probe traced.
struct ProbeAnswer {
    std::variant<WalkResult, SpotAnswer, bool> answer;
    TracedBox box;
};

// The backends: each runs its probe under a recording of its own.
void record_walk_probe(ProbeAnswer& answer, const world::CollisionWorld& world, const WalkRequest& request);
void record_spot_probe(ProbeAnswer& answer, const world::CollisionWorld& world, const SpotRequest& request);
void record_flag_probe(ProbeAnswer& answer, const world::CollisionWorld& world, const math::Vec3& point);

// The backend of a request's kind.
ProbeAnswer run_probe_backend(const world::CollisionWorld& world, const ProbeRequest& request);

// A probe memo: shared by the threads of one build, so `answer` may be called
// from several threads at once. It gives a kept answer, or runs the
// request's backend and keeps its answer; its key also holds the thread's
// probe flags.
class ProbeMemo {
public:
    virtual ~ProbeMemo() = default;
    virtual ProbeAnswer answer(const world::CollisionWorld& world, const ProbeRequest& request) = 0;
};

const std::shared_ptr<ProbeMemo>& thread_probe_memo();
std::shared_ptr<ProbeMemo> set_thread_probe_memo(std::shared_ptr<ProbeMemo> memo);
using ScopedProbeMemo = ScopedSetting<std::shared_ptr<ProbeMemo>, &set_thread_probe_memo>;

// The memoised probes. An answer of another kind than asked raises the
// internal error "a walk's key answers a walk", "a spot probe's key answers
// a spot" or "a flag probe's key answers a flag".
WalkResult memo_walk(const world::CollisionWorld& world, const WalkRequest& request);
SpotAnswer memo_spot_probe(const world::CollisionWorld& world, const math::Vec3& point, float yaw_degrees);
bool memo_flag_probe(const world::CollisionWorld& world, const math::Vec3& point);

}  // namespace brov::nav
