#pragma once
// What a bot keeps between ticks for getting unstuck and for its weapon
// handling (in the bot record), and the driver's probes of the eight
// 45-degree sectors around it (in the bot's view). The defaults are a new
// bot's.

#include <cstdint>
#include <limits>
#include <optional>

#include "math/vec3.h"

namespace brov::bots {

// Sector n covers the headings within 22.5 degrees of n × 45.
inline constexpr std::uint8_t PROBE_DROP = 1;
struct SectorProbe {
    std::uint8_t blocked = 0;
    // The escape chooser's own blocked set.
    std::uint8_t escape_blocked = 0;
    std::uint8_t kind = 0;
    float depth = 0.0f;
    bool operator==(const SectorProbe&) const = default;
};

// The rest of the stuck tracker beyond its anchor (`ObjectiveBooks::stuck`,
// which the objective actions also reset).
struct UnstuckState {
    std::uint32_t unstuck = 0;
    // None: never on a ladder.
    std::optional<std::uint32_t> since_ladder;
    float escape_yaw = 0.0f;
    std::uint32_t escape_timer = 0;
    std::uint32_t repeats = 0;
    math::Vec3 last_unstuck{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::infinity()};
    bool recent_ladder = false;
    bool ladder_yaw_hold = false;
    float ladder_yaw = 0.0f;
};

// The pending switch itself is the fight's `pending_weapon_switch`; here
// how long it has waited, for the weapon it was asked for.
struct WeaponHandling {
    std::optional<std::uint8_t> switch_for;
    std::uint32_t switch_ticks = 0;
    // Kept by the fight step.
    std::uint32_t enemy_unseen_ticks = 0;
};

}  // namespace brov::bots
