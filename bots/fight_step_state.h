#pragma once
// What the bots' fight step keeps per bot between ticks beyond the fight
// itself (`FightStepBooks`, in the bot record: trackers, idle counters, the
// grenade throw, the spawn pause) and what it reads of a tick that the
// bot's own player state does not carry (`FightStepInputs`, in the bot's
// view). The defaults are a new bot's; the enemy memory itself is the
// record's `hunt_target_point`, `hunt_delay` and `hunt_mode`, the throw
// cooldown its `throw_phase`, the places given up its `avoided_spots` (the
// word counting the ticks left).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "bots/act_state.h"
#include "math/vec3.h"

namespace brov::bots {

// Where a grenade throw stands; the throw decision starts it at Switching.
enum class GrenadePhase : std::uint8_t { None = 0, Switching = 1, Holding = 2, SwitchingBack = 3 };

// What the enemy memory holds, as stored in `hunt_mode`.
enum class MemoryKind : std::uint8_t { Heard = 0, Seen = 1, None = 2 };

// Which seen enemy may move the throw target: kind 0 any, 1 only `entity`,
// 2 none.
struct ThrowFilter {
    std::uint64_t kind = 0;
    std::uint64_t entity = 0;
    bool operator==(const ThrowFilter&) const = default;
};

// An enemy the bot pays no heed to, and for how many more ticks.
struct IgnoredEnemy {
    std::uint64_t entity = 0;
    std::uint32_t ticks = 0;
};

struct FightStepBooks {
    // Ticks left of the objective hold-off whose point is the record's
    // `held_point`.
    std::uint32_t hold_off_ticks = 0;
    ProgressTracker objective_tracker;
    ProgressTracker goal_tracker;
    ProgressTracker memory_tracker;
    ProgressTracker wander_tracker;
    // The driver's one-tick tracking requests; the step clears them.
    std::optional<math::Vec3> objective_request;
    bool goal_request = false;
    std::optional<math::Vec3> memory_request;
    // The objective summary published for the driver's other phases.
    std::optional<math::Vec3> objective_point;
    bool at_objective = false;
    std::uint32_t memory_reach = 0;
    std::uint8_t chosen_weapon = 0;
    std::uint32_t dead_ticks = 0;
    std::uint32_t deaths = 0;
    std::uint32_t airborne_still = 0;
    std::uint32_t off_graph = 0;
    math::Vec3 anchor{};
    std::uint32_t anchor_ticks = 0;
    std::uint32_t weaponless = 0;
    float last_enemy_speed = 0.0f;
    // −1 until the first enemy is seen.
    std::int32_t since_enemy_seen = -1;
    // Consecutive ticks with an enemy in sight.
    std::uint32_t enemy_seen_ticks = 0;
    std::optional<math::Vec3> last_wander;
    GrenadePhase grenade_phase = GrenadePhase::None;
    std::uint8_t return_weapon = 0;
    std::uint8_t phase_weapon = 0;
    std::uint32_t hold_ticks = 0;
    std::uint32_t cook_ticks = 0;
    std::uint32_t switch_wait = 0;
    std::uint32_t prime_wait = 0;
    std::uint32_t aim_wait = 0;
    std::uint32_t throw_count = 0;
    std::optional<float> turn_away;
    std::optional<math::Vec3> throw_target;
    ThrowFilter throw_filter;
    // The objective point last thrown at.
    std::optional<math::Vec3> throw_record;
    std::uint32_t target_hold = 0;
    std::uint32_t fireless = 0;
    std::optional<IgnoredEnemy> ignored;
    bool attack_pressed = false;
    std::uint32_t spawn_pause = 0;
    bool was_in_play = false;
};

// A weapon the game would have the bot carry, when `set`.
struct WeaponPreference {
    bool set = false;
    std::uint8_t weapon = 0;
    bool operator==(const WeaponPreference&) const = default;
};

struct FightStepInputs {
    // First, second, third; the third is the most wanted.
    std::array<WeaponPreference, 3> preferences{};
    // The prone and crouch bits are the bot's own to send.
    bool stance_free = true;
    // The game reports the bot using an object.
    bool object_use = false;
    // The objective's second point, which the goal tracker follows.
    std::optional<math::Vec3> second_point;
    // None: the level offers no wander points.
    std::optional<std::vector<math::Vec3>> wander_points;
    bool operator==(const FightStepInputs&) const = default;
};

}  // namespace brov::bots
