#pragma once
// What a bot keeps between ticks for its cover spot and its objective
// actions (in the bot record), and what the act step reads of a tick about
// the objective beyond the objective choice's own blocks (in the bot's
// view). The defaults are a new bot's; plain records, no invariants beyond
// the field comments.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "math/vec3.h"

namespace brov::bots {

// A way of using a cover spot: kind 0 standing, 1 crouching, 2 none; lean
// −1 left, 0, 1 right.
inline constexpr std::uint8_t COVER_STANDING = 0;
inline constexpr std::uint8_t COVER_CROUCHING = 1;
inline constexpr std::uint8_t COVER_NO_VARIANT = 2;
struct CoverVariant {
    std::uint8_t kind = COVER_NO_VARIANT;
    std::int8_t lean = 0;
    bool operator==(const CoverVariant&) const = default;
};

// The cover spot beyond what the fight keeps of it (held kind, hold count
// and limit, peeking) and the offer itself (`BotRecord::held_cover`).
struct CoverState {
    math::Vec3 last_spot{};
    CoverVariant last;
    // Where the enemy was when the spot was taken.
    math::Vec3 look_point{};
    CoverVariant alternative;
    CoverVariant offered;
    std::int8_t lean = 0;
    std::uint32_t uses = 0;
    std::uint32_t repeats = 0;
    // Holds and peeks by the skill tables; near offers may keep the held
    // variant.
    bool hold_by_skill = true;
};

// The kind-7 approach: the point watched, the best distance reached and
// the ticks without getting closer.
struct ProgressTracker {
    bool set = false;
    math::Vec3 point{};
    float best = 0.0f;
    std::uint32_t count = 0;
};

// The spot of the last failed action and how often in a row it failed.
struct GiveUpTracker {
    bool set = false;
    math::Vec3 point{};
    std::uint32_t repeats = 0;
};

// Where the stuck test measures from, the farthest squared distance since,
// and the ticks counted.
struct StuckTracker {
    math::Vec3 anchor{};
    float farthest_sq = 0.0f;
    std::uint32_t ticks = 0;
};

struct ObjectiveBooks {
    // The index of the kind-5 zone's point in the view's zone list.
    std::optional<std::uint64_t> zone_match;
    // A point on the far side of the zone the bot stands in.
    std::optional<math::Vec3> crossing_point;
    std::uint32_t failures = 0;
    std::uint32_t action_ticks = 0;
    std::uint32_t aligned = 0;
    std::uint32_t cooldown = 0;
    std::uint32_t destroy_ticks = 0;
    std::uint32_t kind4_ticks = 0;
    bool carrier_toggle = false;
    ProgressTracker progress;
    GiveUpTracker give_up;
    StuckTracker stuck;
    // The creation switches.
    bool spots_enabled = true;
    bool carrier_role = true;
};

// A zone of the objective record's zone-list form, or the objective zone.
struct ActionZone {
    math::Vec3 min{};
    math::Vec3 max{};
    math::Vec3 point{};
    bool active = false;
    bool operator==(const ActionZone&) const = default;
};

// The thing the objective zone is used for: how long a use of it may take
// and whether the objective is active.
struct ActionTarget {
    std::uint32_t use_limit = 0;
    bool active = false;
    bool operator==(const ActionTarget&) const = default;
};

struct CarrierRecordForm {
    bool active = false;
    bool operator==(const CarrierRecordForm&) const = default;
};
struct ZoneListRecordForm {
    std::vector<ActionZone> zones;
    std::uint64_t rank = 0;
    bool operator==(const ZoneListRecordForm&) const = default;
};
struct OtherRecordForm {
    bool operator==(const OtherRecordForm&) const = default;
};
// Its entries are the fight's `objective_entries`.
struct ListRecordForm {
    std::vector<math::Vec3> points;
    bool operator==(const ListRecordForm&) const = default;
};
using ObjectiveRecordForm =
    std::variant<std::monostate, CarrierRecordForm, ZoneListRecordForm, OtherRecordForm, ListRecordForm>;

struct ObjectiveActionInputs {
    // The game reports an objective action of this bot in progress.
    bool action_running = false;
    // The driver lets the bot go whatever its objective.
    bool release = false;
    bool confirm = false;
    std::optional<ActionZone> zone;
    std::optional<ActionTarget> target;
    ObjectiveRecordForm record;
    std::optional<math::Vec3> spot;
    std::optional<std::uint8_t> special_weapon;
    std::array<std::uint8_t, 2> action_weapons{};
    // Bit n for weapon n below 64; the second mask is CoD1/UO's only.
    std::uint64_t held_mask = 0;
    std::uint64_t second_mask = 0;
    std::optional<std::uint8_t> preferred_weapon;
    std::int32_t secondary_busy = 0;
    bool operator==(const ObjectiveActionInputs&) const = default;
};

}  // namespace brov::bots
