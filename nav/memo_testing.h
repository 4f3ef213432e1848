#pragma once
// Test support: a probe memo that answers walk tests from a script and
// writes down each request with the thread's probe flags at the call, for
// tests of code that asks for walks and cares what it asks, not what a walk
// finds. Not thread-safe: one test thread asks it.

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "nav/memo_backends.h"
#include "nav/probe_params.h"

namespace brov::nav::testing {

class ScriptedWalkMemo final : public ProbeMemo {
public:
    struct Asked {
        WalkRequest request;
        bool stall_jump = false;
        bool free_jump = false;
    };
    // The answer to a walk asked under the given probe flags.
    using Script = std::function<WalkResult(const WalkRequest& request, bool stall_jump, bool free_jump)>;

    explicit ScriptedWalkMemo(Script script) : script_(std::move(script)) {}

    ProbeAnswer answer(const world::CollisionWorld&, const ProbeRequest& request) override {
        const WalkRequest* walk = std::get_if<WalkRequest>(&request);
        if (walk == nullptr) return {SpotAnswer{}, {}};
        asked.push_back({*walk, probe_stall_jump(), probe_free_jump()});
        return {script_(*walk, probe_stall_jump(), probe_free_jump()), {}};
    }

    std::vector<Asked> asked;

private:
    Script script_;
};

inline std::shared_ptr<ScriptedWalkMemo> scripted_walk_memo(ScriptedWalkMemo::Script script) {
    return std::make_shared<ScriptedWalkMemo>(std::move(script));
}

}  // namespace brov::nav::testing
