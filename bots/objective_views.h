#pragma once
// The objective blocks of a bot's frame view: what the deal phase hands each
// bot of search and destroy, retrieval and the four United Offensive modes,
// and what the objective choice (bots/objective.h) reads. Plain records,
// rebuilt every frame; no invariants beyond the field comments.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "math/vec3.h"

namespace brov::bots {

// A box with a standable point for it.
struct ObjectiveZone {
    math::Vec3 min{};
    math::Vec3 max{};
    math::Vec3 walk_point{};
    bool operator==(const ObjectiveZone&) const = default;
};

// The planted bomb: its trigger's origin and the centre of its bounds.
struct PlantedBomb {
    math::Vec3 bomb_origin{};
    math::Vec3 bomb_centre{};
    bool operator==(const PlantedBomb&) const = default;
};

// A bomb target given by the host: tag 0 or 1 (2 absent). With tag 1 the
// bot goes to `point` (where the loose bomb lies). `use_frames` is how long
// a defuse may be held; how long a plant may is the objective zone's limit
// (`ObjectiveActionInputs::target`).
struct BombTarget {
    std::uint32_t tag = 2;
    math::Vec3 point{};
    std::uint32_t use_frames = 0;
    bool operator==(const BombTarget&) const = default;
};

inline constexpr std::uint32_t SD_INPUTS = 0;
inline constexpr std::uint32_t SD_PREFERRED_ZONE = 1;
inline constexpr std::uint32_t SD_ABSENT = 2;

struct SdObjectiveView {
    std::uint32_t tag = SD_ABSENT;
    // An index into `bomb_zones`, meaningful with `SD_PREFERRED_ZONE`.
    std::uint64_t preferred_zone = 0;
    std::vector<ObjectiveZone> bomb_zones;
    std::optional<math::Vec3> rally_point;
    std::uint64_t spread = 0;
    std::optional<PlantedBomb> planted;
    BombTarget bomb_target;
    // Bit 0: with a bomb target of tag 0, attackers enter the zone rather
    // than go to its walk point. CoD4 sets it for the bot that carries the
    // bomb, so the carrier walks into the zone and plants while its
    // teammates wait at the walk point.
    std::uint8_t zone_pick = 0;
    bool defender = false;
    bool defuser = false;
    bool operator==(const SdObjectiveView&) const = default;
};

// One retrieval objective as one bot sees it.
struct RetrievalEntry {
    std::optional<math::Vec3> box_centre;
    std::optional<math::Vec3> carrier_point;
    std::optional<math::Vec3> marker_point;
    std::optional<math::Vec3> home_point;
    float return_seconds_left = 0.0f;
    math::Vec3 walk_point{};
    float reach = 0.0f;
    // Bit k (0..8) set when post direction k around `box_centre` is free.
    std::uint16_t post_slots = 0;
    bool held = false;
    bool held_by_me = false;
    bool probe_ok = false;
    bool operator==(const RetrievalEntry&) const = default;
};

struct RetrievalObjectiveView {
    std::vector<RetrievalEntry> entries;
    std::uint64_t spread = 0;
    bool defender = false;
    bool runner = false;
    bool escort = false;
    bool operator==(const RetrievalObjectiveView&) const = default;
};

struct CtfObjectiveView {
    std::uint64_t own_flag_carried_tag = 0;
    std::uint64_t own_flag_carrier = 0;
    bool own_home = false;
    ObjectiveZone own_home_zone;
    bool own_dropped = false;
    ObjectiveZone own_dropped_zone;
    ObjectiveZone own_goal_zone;
    bool own_carried = false;
    std::uint64_t enemy_carried = 0;
    std::uint64_t enemy_carrier = 0;
    bool enemy_home = false;
    ObjectiveZone enemy_home_zone;
    bool enemy_dropped = false;
    ObjectiveZone enemy_dropped_zone;
    // Where the bot's team captures.
    ObjectiveZone enemy_goal_zone;
    bool enemy_carried_byte = false;
    // Another client of the team carrying the enemy flag, where it stands.
    std::optional<math::Vec3> mate_carrier;
    std::optional<math::Vec3> meet_mark;
    std::uint64_t spread = 0;
    bool carrying = false;
    bool alone = false;
    bool operator==(const CtfObjectiveView&) const = default;
};

struct DomFlag {
    ObjectiveZone zone;
    bool owned = false;
    std::uint8_t spare = 0;
    bool operator==(const DomFlag&) const = default;
};

struct DomObjectiveView {
    std::vector<DomFlag> flags;
    std::uint64_t spread = 0;
    bool operator==(const DomObjectiveView&) const = default;
};

inline constexpr std::uint8_t RADIO_NOT_OURS = 0;
inline constexpr std::uint8_t RADIO_OURS = 1;
inline constexpr std::uint8_t RADIO_NONE = 2;

struct HqObjectiveView {
    std::optional<math::Vec3> fallback;
    std::uint64_t spread = 0;
    math::Vec3 radio{};
    float inner_radius = 0.0f;
    float capture_radius = 0.0f;
    math::Vec3 second_point{};
    std::uint8_t radio_state = RADIO_NONE;
    bool operator==(const HqObjectiveView&) const = default;
};

// Where a bot stands to use a base's bomb box, and what it looks at.
struct UseSpot {
    math::Vec3 stand{};
    math::Vec3 look{};
    bool operator==(const UseSpot&) const = default;
};

// One base of base assault as one bot sees it.
struct BaseEntry {
    std::vector<math::Vec3> approach_points;
    std::optional<float> countdown;
    std::optional<math::Vec3> aim_spot;
    std::optional<UseSpot> use_spot;
    math::Vec3 position{};
    bool own = false;
    bool breached = false;
    bool recently_hit = false;
    bool planted = false;
    bool turret_clear = false;
    bool operator==(const BaseEntry&) const = default;
};

struct BasObjectiveView {
    std::vector<BaseEntry> bases;
    std::vector<math::Vec3> launcher_pickups;
    std::vector<math::Vec3> gun_pickups;
    std::uint64_t spread = 0;
    bool operator==(const BasObjectiveView&) const = default;
};

// Behind Enemy Lines: the compass points of the bot's side and its own.
struct BelObjectiveView {
    std::vector<math::Vec3> compass_points;
    std::optional<math::Vec3> own_objective;
    bool allies = false;
    bool operator==(const BelObjectiveView&) const = default;
};

// Capture the flag's view is far larger than the others, so it is boxed;
// the box always holds a view (a move copies).
struct CtfViewBox {
    std::unique_ptr<CtfObjectiveView> view = std::make_unique<CtfObjectiveView>();
    CtfViewBox() = default;
    explicit CtfViewBox(CtfObjectiveView v) : view(std::make_unique<CtfObjectiveView>(std::move(v))) {}
    CtfViewBox(const CtfViewBox& o) : view(std::make_unique<CtfObjectiveView>(*o.view)) {}
    CtfViewBox& operator=(const CtfViewBox& o) {
        *view = *o.view;
        return *this;
    }
    bool operator==(const CtfViewBox& o) const { return *view == *o.view; }
};

// None (monostate), or one of the four modes.
using GametypeObjectiveView =
    std::variant<std::monostate, CtfViewBox, DomObjectiveView, HqObjectiveView, BasObjectiveView>;

}  // namespace brov::bots
