#pragma once
// Hand-built views for the fight's tests: a bot at `origin` looking along
// `view_angles`, seeing enemy entity (and client) 5 at `enemy` when given,
// with an automatic weapon of 30 rounds that is ready, and the oracle of
// the bots' random draws written out from its constants.

#include <array>
#include <cstdint>
#include <optional>

#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots::testing {

inline constexpr std::uint64_t ENGAGE_ENEMY = 5;

inline BotView engage_view(const math::Vec3& origin, const std::optional<math::Vec3>& enemy,
                           const math::Vec3& view_angles = {}) {
    BotView view;
    if (enemy) {
        view.sight.seen = true;
        view.sight.slot = ENGAGE_ENEMY;
        view.sight.entity = ENGAGE_ENEMY;
        view.sight.point = *enemy;
    }
    view.self.origin = origin;
    view.self.view_angles = view_angles;
    view.self.clip_ammo = 30;
    view.self.shot_interval = 100;
    view.self.full_auto = true;
    view.self.aims_down_sight = true;
    view.fight.weapon_ready = true;
    return view;
}

// A bot standing on the ground at `origin`, looking along yaw 0, with the
// route's next point `goal`.
inline BotView walk_view(const math::Vec3& origin, const math::Vec3& goal) {
    BotView view = engage_view(origin, std::nullopt);
    view.route.goal_tag = 1;
    view.route.goal_point = goal;
    view.route.on_ground = 1;
    return view;
}

// On a ladder whose surface faces along `normal` (x, y).
inline void on_ladder(BotView& view, const std::array<float, 2>& normal) {
    view.route.ladder = 1;
    view.route.on_ground = 0;
    view.route.ladder_normal = normal;
}

// xorshift64* with shifts 12, 25, 27, the multiplier 0x2545F4914F6CDD1D and
// the 31-bit output `>> 33`.
struct DrawOracle {
    std::uint64_t state = 1;
    std::uint32_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1DULL) >> 33);
    }
};

}  // namespace brov::bots::testing
