#pragma once
// Test support for the graph build: a probe memo that answers walks and
// spot probes from scripts and writes down what it was asked, and a mantle
// source that answers from a script and writes down each question. Both
// lock around their lists, so the build's parallel phases may ask them from
// several workers; what is written down is then in no fixed order, so tests
// that read the order keep their phases small (under 16 items).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "nav/memo_backends.h"
#include "nav/phases.h"

namespace brov::nav::testing {

class BuildScriptMemo final : public ProbeMemo {
public:
    using WalkScript = std::function<WalkResult(const WalkRequest& request)>;
    using SpotScript = std::function<SpotAnswer(const math::Vec3& point, float yaw_degrees)>;

    BuildScriptMemo(WalkScript walks, SpotScript spots) : walk_script_(std::move(walks)), spot_script_(std::move(spots)) {}

    ProbeAnswer answer(const world::CollisionWorld&, const ProbeRequest& request) override {
        const std::lock_guard<std::mutex> hold(lock_);
        if (const auto* spot = std::get_if<SpotRequest>(&request)) {
            spots.push_back(spot->point);
            return {spot_script_(spot->point, spot->yaw_degrees), {}};
        }
        if (std::holds_alternative<FlagRequest>(request)) return {false, {}};
        const auto& walk = std::get<WalkRequest>(request);
        walks.push_back(walk);
        return {walk_script_(walk), {}};
    }

    std::vector<WalkRequest> walks;
    std::vector<math::Vec3> spots;

private:
    WalkScript walk_script_;
    SpotScript spot_script_;
    std::mutex lock_;
};

// A walk that arrives where it was sent, at the start's height unless a
// target height was given.
inline WalkResult arrive_at_target(const WalkRequest& r) {
    return {WalkStatus::Arrived, 0, {r.target_x, r.target_y, r.arrival_mode == 1 ? r.target_z : r.start[2]}};
}

inline WalkResult walk_fails(const WalkRequest&) { return {WalkStatus::Failed, 0, {}}; }

// A floor point right at the asked point.
inline SpotAnswer floor_at_point(const math::Vec3& point, float) { return {true, point}; }

class RecordingMantles final : public MantleSource {
public:
    using Script = std::function<std::optional<math::Vec3>(const math::Vec3& start, float yaw_degrees)>;
    explicit RecordingMantles(Script script) : script_(std::move(script)) {}

    std::optional<math::Vec3> mantle_end(const world::CollisionWorld&, const math::Vec3& start,
                                         float yaw_degrees) const override {
        const std::lock_guard<std::mutex> hold(lock_);
        asked.emplace_back(start, yaw_degrees);
        return script_(start, yaw_degrees);
    }

    mutable std::vector<std::pair<math::Vec3, float>> asked;

private:
    Script script_;
    mutable std::mutex lock_;
};

}  // namespace brov::nav::testing
