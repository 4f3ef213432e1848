#pragma once
// The fight of one bot and tick, written once for the three games: which
// enemy it fights and how long it takes to react, where it aims (the
// simple model or the human-like one through the aim motor) and with how
// much error, when it aims down the sights and fires, how it moves while
// fighting, how it turns toward an unseen attacker, and how the final view
// angles become the usercmd's 16-bit angles. Pure over its arguments: the
// bot's record (its fight state and random state) and its view of the tick;
// nothing of the game, the host or another thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

inline constexpr std::uint8_t FIGHT_FIRE = 0x01;
inline constexpr std::uint8_t FIGHT_AIM_DOWN = 0x10;
inline constexpr std::uint8_t FIGHT_PRONE = 0x40;
inline constexpr std::uint8_t FIGHT_CROUCH = 0x80;

// The games' shared usercmd as the bot code fills it; the angles are
// 16-bit angle units measured from the player's delta angles.
struct BotUsercmd {
    std::int32_t server_time = 0;
    std::array<std::int32_t, 3> angles{};
    std::uint8_t buttons = 0;
    std::uint8_t buttons2 = 0;
    std::uint8_t weapon = 0;
    std::uint8_t flags = 0;
    std::int8_t forwardmove = 0;
    std::int8_t rightmove = 0;
    std::int8_t upmove = 0;
    std::uint8_t last = 0;
    bool operator==(const BotUsercmd&) const = default;
};

// What the earlier sections hand the fight: their usercmd, and the view
// (pitch, yaw, in degrees) they chose, the yaw being the one the move axes
// were built for.
struct FightPlan {
    BotUsercmd cmd;
    float pitch = 0.0f;
    float yaw = 0.0f;
};

// The fight and the angle output: the planned usercmd with the fight's
// buttons, moves and view, its angles written from the final view. With the
// record's `shoot` 0 only the angles are written.
BotUsercmd engage_fight(const FightPlan& plan, BotRecord& bot, const BotView& view);
// The same, also giving the final view (pitch, yaw) in `final_view`.
BotUsercmd engage_fight(const FightPlan& plan, BotRecord& bot, const BotView& view, std::array<float, 2>& final_view);

// May set the fire bit of `cmd`; keeps the burst counter and the cooldown.
void decide_fire(BotRecord& bot, const BotView& view, float distance, float offset, float cone_angle,
                 bool allowed, BotUsercmd& cmd);

// The move axes planned for `planned_yaw` re-expressed for `view_yaw`, the
// larger kept at the size of the larger planned one; (0, 0) stays (0, 0).
std::array<std::int8_t, 2> rotate_move_axes(std::int8_t forwardmove, std::int8_t rightmove, float planned_yaw,
                                            float view_yaw);

// The move axes toward `point` for a view at `yaw`, the larger at ±127; (0,
// 0) when the point lies at the origin horizontally.
std::array<std::int8_t, 2> move_axes_toward(const math::Vec3& origin, const math::Vec3& point, float yaw);

// The point nearest `position` horizontally among those within 360 units
// of it horizontally and vertically (the first of equally near ones), or
// none.
std::optional<math::Vec3> nearest_point_within(std::span<const math::Vec3> points,
                                               const math::Vec3& position);

// `current` (pitch, yaw) turned toward `wanted` by at most `step` degrees
// along the wrapped error; the pitch is wrapped first, the yaw is not.
std::array<float, 2> turn_toward(const std::array<float, 2>& current, const std::array<float, 2>& wanted,
                                 float step);

// A float as the usercmd's integer: truncated toward zero, 2147483647
// above 2147483520, −2147483648 below its range, 0 for NaN.
std::int32_t saturate_angle_units(float value);

// The usercmd angles (pitch, yaw, roll) for the final view, relative to
// the view's delta angles (degrees when the view gives them so, else
// 16-bit units).
std::array<std::int32_t, 3> usercmd_angles(float pitch, float yaw, const BotView& view);

// (pitch, yaw) from `from` toward `to`, pitch positive downward and held
// within ±80; the horizontal distance counts as at least 1.
std::array<float, 2> angles_toward(const math::Vec3& from, const math::Vec3& to);

// The current view (pitch wrapped, yaw as it is) turned toward `wanted` by
// `step`, pitch then held within ±85.
std::array<float, 2> turn_view_toward(const BotView& view, const std::array<float, 2>& wanted, float step);

// The dot product of the horizontal unit vectors from `from` toward `a`
// and toward `b` (a zero vector where a point lies at `from`).
float heading_dot(const math::Vec3& from, const math::Vec3& a, const math::Vec3& b);

// Whether the carrier filter has the bot pass by the enemy it sees: it
// carries the objective and the enemy is not ahead on the way.
bool enemy_ignored(const BotRecord& bot, const BotView& view);

// Ends the engagement, if any, into the lost-enemy memory, and clears the
// burst counter and the crouch and prone countdowns.
void end_engagement(BotRecord& bot);

}  // namespace brov::bots
