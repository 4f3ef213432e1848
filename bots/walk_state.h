#pragma once
// What a bot keeps between ticks for getting unstuck and for its weapon
// handling, walking and pick-up spot visits (in the bot record), and what
// the driver offers it of the tick for them (in the bot's view): the probes
// of the eight 45-degree sectors around it, the objective spot's look
// points and the pick-up spot offer. The defaults are a new bot's.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "math/vec3.h"

namespace brov::bots {

// Sector n covers the headings within 22.5 degrees of n × 45.
inline constexpr std::uint8_t PROBE_DROP = 1;
struct SectorProbe {
    bool blocked = false;
    // The escape chooser's own blocked set.
    bool escape_blocked = false;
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

// What the walking step keeps between ticks beyond the escape and ladder
// state of `UnstuckState`.
struct WalkState {
    // The yaw walked after a jump request until the bot lands.
    std::optional<float> jump_yaw;
    // A heading walked for a few ticks, and the ticks left of it.
    std::optional<float> fixed_yaw;
    std::uint64_t fixed_ticks = 0;
    // Recorded only when the bot moved forward or back toward it.
    std::optional<math::Vec3> last_goal;
    std::optional<math::Vec3> previous_position;
    std::uint32_t stall_count = 0;
    bool jump_armed = false;
    bool airborne_after_jump = false;
    bool jumped_last_tick = false;
    bool crouch_latch = false;
    // The previous tick's final view was not the steering view.
    bool view_moved = false;
    // This tick's walk looked aside and re-expressed the move axes.
    bool looked = false;
};

// A pick-up spot visit: why it was started, where and what it watches, how
// long it has run, why the last one ended, and the gates that start one.
enum class VisitMode : std::uint8_t { Health = 0, EmptyClip = 1, Carrier = 2 };
// Why the last visit ended (`None` until one ends): its need went or its
// time at the spot ran out, the clip was refilled, the weapon was put away,
// the offer was withdrawn, an objective action or a pick-up block stopped
// it, or it ran out of time on the way.
enum class VisitEnd : std::uint8_t {
    None = 0,
    Done = 1,
    Refilled = 2,
    WeaponAway = 3,
    OfferGone = 4,
    Blocked = 5,
    TimedOut = 6,
};
struct PickupVisit {
    bool visiting = false;
    math::Vec3 spot{};
    math::Vec3 look_point{};
    std::uint32_t ticks = 0;
    std::uint32_t ticks_at_spot = 0;
    VisitMode mode = VisitMode::Health;
    VisitEnd result = VisitEnd::None;
    std::uint32_t cooldown = 0;
    std::int32_t lowest_health = std::numeric_limits<std::int32_t>::max();
    bool empty_clip_noted = false;
    // The creation switches.
    bool enabled = true;
    bool spots_allowed = true;
};

// The objective spot's points beyond the spot itself
// (`ObjectiveActionInputs::spot`): the point watched on the way and from
// it, the point (x, y) looked around at while holding it, and whether to
// crouch there.
struct ObjectiveSpotLook {
    math::Vec3 look_point{};
    std::array<float, 2> look_around{};
    bool crouch = false;
    bool operator==(const ObjectiveSpotLook&) const = default;
};

// A pick-up spot the driver offers, with the point to watch from it, and
// whether the need that sends the bot there still holds (0: the visit is
// done).
struct PickupOffer {
    std::optional<math::Vec3> spot;
    std::optional<math::Vec3> look_point;
    std::uint32_t visit_needed = 0;
    bool operator==(const PickupOffer&) const = default;
};

}  // namespace brov::bots
