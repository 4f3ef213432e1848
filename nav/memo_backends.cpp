/*
 * Runs walk, spot and flag probes, either straight or through the memo in the thread's slot. The
 * memo_ functions look at the slot first: with a memo there they hand it a request and unpack the
 * answer by kind; without one they call the probe and record nothing. In the other direction,
 * run_probe_backend picks the recording backend for a request, which fills in both the answer and
 * the box it traced. The slot is per thread, so a memo set on one thread is not seen by another.
 */
#include "nav/memo_backends.h"

#include <type_traits>

#include "base/internal_error.h"

namespace brov::nav {
namespace {

thread_local std::shared_ptr<ProbeMemo> memo_slot;

// Runs `probe` under a recording of its own; the answer's box is what it
// traced.
template <typename Probe>
void memo_recorded(ProbeAnswer& answer, Probe&& probe) {
    // The recording has to open before the probe runs and close after it; a trace made outside
    // that span would be absent from the box, and a later change there would not make the answer
    // stale.
    TraceRecording recording;
    answer.answer = probe();
    answer.box = recording.close();
}

template <typename T>
T memo_answer_of(ProbeAnswer&& answer, const char* mismatch) {
    T* value = std::get_if<T>(&answer.answer);
    if (value == nullptr) internal_error(mismatch);
    return std::move(*value);
}

}  // namespace

void record_walk_probe(ProbeAnswer& answer, const world::CollisionWorld& world, const WalkRequest& request) {
    memo_recorded(answer, [&] {
        WalkResult result;
        walk_test_trail_check(result, world, request);
        return result;
    });
}

void record_spot_probe(ProbeAnswer& answer, const world::CollisionWorld& world, const SpotRequest& request) {
    memo_recorded(answer, [&] {
        SpotAnswer spot;
        spot_probe(spot, world, request.point, request.yaw_degrees);
        return spot;
    });
}

void record_flag_probe(ProbeAnswer& answer, const world::CollisionWorld& world, const math::Vec3& point) {
    memo_recorded(answer, [&] { return drop_probe(world, point); });
}

ProbeAnswer run_probe_backend(const world::CollisionWorld& world, const ProbeRequest& request) {
    ProbeAnswer answer;
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            // The last branch takes whatever is neither a walk nor a spot, so a fourth request
            // kind with a `point` member would compile and run as a flag probe.
            if constexpr (std::is_same_v<R, WalkRequest>) {
                record_walk_probe(answer, world, r);
            } else if constexpr (std::is_same_v<R, SpotRequest>) {
                record_spot_probe(answer, world, r);
            } else {
                record_flag_probe(answer, world, r.point);
            }
        },
        request);
    return answer;
}

const std::shared_ptr<ProbeMemo>& thread_probe_memo() { return memo_slot; }

std::shared_ptr<ProbeMemo> set_thread_probe_memo(std::shared_ptr<ProbeMemo> memo) {
    return std::exchange(memo_slot, std::move(memo));
}

WalkResult memo_walk(const world::CollisionWorld& world, const WalkRequest& request) {
    // The local copy of the pointer keeps the memo alive until the call returns, even if the slot
    // is replaced meanwhile.
    if (const std::shared_ptr<ProbeMemo> memo = memo_slot) {
        return memo_answer_of<WalkResult>(memo->answer(world, request), "a walk's key answers a walk");
    }
    WalkResult result;
    walk_test_trail_check(result, world, request);
    return result;
}

SpotAnswer memo_spot_probe(const world::CollisionWorld& world, const math::Vec3& point, float yaw_degrees) {
    if (const std::shared_ptr<ProbeMemo> memo = memo_slot) {
        return memo_answer_of<SpotAnswer>(memo->answer(world, SpotRequest{point, yaw_degrees}),
                                          "a spot probe's key answers a spot");
    }
    SpotAnswer answer;
    spot_probe(answer, world, point, yaw_degrees);
    return answer;
}

bool memo_flag_probe(const world::CollisionWorld& world, const math::Vec3& point) {
    if (const std::shared_ptr<ProbeMemo> memo = memo_slot) {
        return memo_answer_of<bool>(memo->answer(world, FlagRequest{point}), "a flag probe's key answers a flag");
    }
    return drop_probe(world, point);
}

}  // namespace brov::nav
