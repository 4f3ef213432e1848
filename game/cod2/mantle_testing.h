#pragma once
// A CoD2 move host for the mantle tests and benchmarks whose box trace
// answers from a script and keeps every request.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "game/cod2/mantle.h"
#include "game/movement/mantle_testing.h"

namespace brov::game::cod2::testing {

class ScriptedHostCod2 final : public MoveHostCod2 {
public:
    std::function<world::MoveTraceCod2(const movement::testing::TraceRequest&)> script;
    std::vector<movement::testing::TraceRequest> requests;
    std::vector<std::int32_t> combat_anims;
    std::vector<std::array<std::int32_t, 3>> script_events;

    world::MoveTraceCod2 trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                               const math::Vec3& maxs, std::uint32_t mask) override {
        requests.push_back({start, end, mins, maxs, -1, mask});
        return script(requests.back());
    }
    void select_combat_move_anim_cod2(std::int32_t movement_type) override { combat_anims.push_back(movement_type); }
    void play_anim_script_event_cod2(std::int32_t event, std::int32_t arg1, std::int32_t arg2) override {
        script_events.push_back({event, arg1, arg2});
    }
};

}  // namespace brov::game::cod2::testing
