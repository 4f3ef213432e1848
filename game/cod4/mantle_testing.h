#pragma once
// The CoD4 move host of the mantle tests and the mantle benchmark: its box
// trace answers from a script and keeps every request, and it records the
// animation calls of the move; and the player the tests set before their ledge.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "game/cod4/mantle.h"
#include "game/movement/mantle_testing.h"

namespace brov::game::cod4::testing {

class ScriptedHostCod4 final : public MoveHostCod4 {
public:
    std::function<MoveTraceCod4(const movement::testing::TraceRequest&)> script;
    std::vector<movement::testing::TraceRequest> requests;
    std::vector<std::pair<std::int32_t, std::int32_t>> combat_anims;
    std::vector<std::array<std::int32_t, 3>> weapon_class_updates;

    MoveTraceCod4 trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                        const math::Vec3& maxs, std::int32_t skip_entity, std::uint32_t mask) override {
        requests.push_back({start, end, mins, maxs, skip_entity, mask});
        return script(requests.back());
    }
    void combat_anim_class_cod4(std::int32_t number, std::int32_t flag) override {
        combat_anims.emplace_back(number, flag);
    }
    void update_weapon_anim_class_cod4(std::int32_t a, std::int32_t b, std::int32_t c) override {
        weapon_class_updates.push_back({a, b, c});
    }
};

// The player of the mantle tests at (100, 50, 0) before the test ledge,
// asking to mantle with the test probe sizes, its move's traces answered
// by `host`, moving 50 ms a move.
inline void mantle_move_before_ledge_cod4(MantleMoveCod4& pm, PlayerStateCod4& ps, ScriptedHostCod4& host,
                                          const movement::MantleAnimsCod4* anims) {
    ps.clientNum = 5;
    ps.origin = {100.0f, 50.0f, 0.0f};
    pm.mantle_switch = 1;
    pm.mantle_anims = anims;
    pm.ps = &ps;
    pm.probe_half_width = 8.0f;
    pm.probe_distance = 20.0f;
    pm.max_wall_angle = 30.0f;
    pm.buttons = movement::BUTTON_MANTLE;
    pm.clip_mask = 0x2810011;
    pm.duration_ms = 50;
    pm.host = &host;
}

}  // namespace brov::game::cod4::testing
