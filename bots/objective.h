#pragma once
// A bot's objective of the frame: the place or thing it goes for in the
// running gametype, chosen from its record and its view's objective blocks
// (the gametype views first, then retrieval, then search and destroy), and
// the queries that reduce a goal to what a game host needs. The choice keeps
// no state: the same inputs give the same goal, so callers ask as often as
// they need, from any thread.

#include <cstdint>
#include <optional>
#include <variant>

#include "bots/objective_views.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

struct NoObjective {
    bool operator==(const NoObjective&) const = default;
};
struct StrikeBase {
    std::optional<math::Vec3> aim_spot;
    math::Vec3 base{};
    bool operator==(const StrikeBase&) const = default;
};
struct StrikeBaseFrom {
    math::Vec3 approach{};
    std::optional<math::Vec3> aim_spot;
    math::Vec3 base{};
    bool operator==(const StrikeBaseFrom&) const = default;
};
struct EnterZone {
    ObjectiveZone zone;
    bool operator==(const EnterZone&) const = default;
};
// `mode` 0..4: what the host is told through `objective_query_point`.
struct GoTo {
    math::Vec3 point{};
    float radius = 0.0f;
    std::uint8_t mode = 0;
    bool operator==(const GoTo&) const = default;
};
// `hold_frames` counts 50 ms frames.
struct UseAt {
    math::Vec3 stand{};
    math::Vec3 look{};
    float tolerance = 0.0f;
    std::uint32_t hold_frames = 0;
    bool operator==(const UseAt&) const = default;
};
struct HoldZone {
    ObjectiveZone zone;
    bool operator==(const HoldZone&) const = default;
};
struct HoldRadio {
    math::Vec3 radio{};
    float inner_radius = 0.0f;
    float capture_radius = 0.0f;
    math::Vec3 second_point{};
    bool operator==(const HoldRadio&) const = default;
};
struct Post {
    math::Vec3 centre{};
    math::Vec3 post{};
    bool operator==(const Post&) const = default;
};
struct StandAt {
    math::Vec3 point{};
    bool operator==(const StandAt&) const = default;
};
struct MeetAt {
    math::Vec3 point{};
    bool operator==(const MeetAt&) const = default;
};
struct TrackPoint {
    math::Vec3 point{};
    bool operator==(const TrackPoint&) const = default;
};
struct ReturnTo {
    math::Vec3 point{};
    bool operator==(const ReturnTo&) const = default;
};

// The goal's tag is its alternative's index less one (`StrikeBase` 0 to
// `ReturnTo` 11); `NoObjective` has all bits set.
using ObjectiveGoal = std::variant<NoObjective, StrikeBase, StrikeBaseFrom, EnterZone, GoTo, UseAt, HoldZone,
                                   HoldRadio, Post, StandAt, MeetAt, TrackPoint, ReturnTo>;
inline constexpr std::uint32_t NO_OBJECTIVE_TAG = 0xFFFFFFFFu;
std::uint32_t objective_goal_tag(const ObjectiveGoal& goal);

// The point the marked-point tests measure; none for `StrikeBase`,
// `StrikeBaseFrom`, `GoTo`, `TrackPoint` and no objective.
std::optional<math::Vec3> objective_goal_point(const ObjectiveGoal& goal);

// A query's area: a circle (kind 0), a zone (1) or a radio zone (2).
struct CircleArea {
    math::Vec3 point{};
    float inner_radius = 0.0f;
    float outer_radius = 0.0f;
    bool operator==(const CircleArea&) const = default;
};
using ObjectiveQueryArea = std::variant<CircleArea, ObjectiveZone, HoldRadio>;

ObjectiveGoal choose_objective_goal(const BotRecord& record, const BotView& view);
// The use mode 0..4 of a `GoTo`, through the record's switches; 0 for any
// other goal.
std::uint8_t objective_query_point(const BotRecord& record, const BotView& view);
bool objective_query_gated(const BotRecord& record, const BotView& view);
std::optional<ObjectiveQueryArea> objective_query_target(const BotRecord& record, const BotView& view);
std::optional<ObjectiveQueryArea> objective_query_span(const BotRecord& record, const BotView& view);
// The same queries on a goal already chosen.
std::uint8_t goal_use_mode(const BotRecord& record, const ObjectiveGoal& goal);
bool goal_gated(const BotRecord& record, const ObjectiveGoal& goal);
std::optional<ObjectiveQueryArea> goal_target_area(const BotRecord& record, const ObjectiveGoal& goal);
std::optional<ObjectiveQueryArea> goal_span_area(const BotRecord& record, const ObjectiveGoal& goal);

// Whether the bot may stop for a fight. `objective_holds_bot` is the
// combat behaviours' arrival test for its objective.
bool check_engage_ready(const BotRecord& record, const BotView& view, bool objective_holds_bot);

// Helpers shared with the gametype views.
float objective_distance_sq(const math::Vec3& a, const math::Vec3& b);
// Whether `a` is nearer than `b` in the floats' total order.
bool nearer(float a, float b);
// The use tolerance: 16 while `use_counter` lies in 1..99, else `far`.
float use_tolerance(const BotRecord& record, float far);

}  // namespace brov::bots
