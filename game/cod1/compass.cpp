/*
 * Picks the hidden teammate a viewer's compass shows next and packs it into one 32-bit word. The
 * update step settles whether the viewer may have a compass and a team, then the search walks on
 * from the previous number and packs the first candidate that passes. No state is kept here: the
 * caller must hand back the number shown last for teammates to take turns.
 */
#include "game/cod1/compass.h"

#include <cmath>
#include <limits>

namespace brov::game::cod1 {
namespace {

constexpr std::int32_t REACH_LOW = -1022;
constexpr std::int32_t REACH_HIGH = 1024;
constexpr std::size_t COMPASS_NUMBERS = 64;

// Casting NaN or an out-of-range double to an integer is undefined, so both are caught before the
// cast.
std::int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

double reach_factor(std::int32_t v) {
    if (v > REACH_HIGH) return static_cast<double>(REACH_HIGH) / v;
    if (v < REACH_LOW) return static_cast<double>(REACH_LOW) / v;
    return 1.0;
}

// The uneven reach fills nine bits exactly: -1022 gives 0 and 1024 gives 511. Division goes toward
// zero, so -5 to 1 all give 255.
std::uint32_t field(std::int32_t v) {
    const std::int32_t clamped = std::clamp(v, REACH_LOW, REACH_HIGH);
    return static_cast<std::uint32_t>((clamped + 2) / 4 + 255);
}

}  // namespace

std::uint32_t pack_compass_friend_info(std::uint32_t friend_number, float viewer_x, float viewer_y, float friend_x,
                                       float friend_y, float friend_yaw) {
    std::int32_t x = saturate(std::trunc(static_cast<double>(friend_x) - viewer_x + 0.5));
    std::int32_t y = saturate(std::trunc(static_cast<double>(friend_y) - viewer_y + 0.5));
    if (x < REACH_LOW || x > REACH_HIGH || y < REACH_LOW || y > REACH_HIGH) {
        const double sx = reach_factor(x);
        const double sy = reach_factor(y);
        // Clamping each axis alone would bend the direction, so the axis with the larger factor
        // takes the other's, and the far one is left to the clamp in `field`. For (300, 2000) sy
        // is 0.512 and x becomes 153.
        if (sx > sy) {
            x = saturate(std::trunc(x * sy));
        } else if (sy > sx) {
            y = saturate(std::trunc(y * sx));
        }
    }
    // A negative yaw wraps in the mask below: -90 gives -64, stored as 192.
    const std::int32_t yaw = saturate(std::trunc(static_cast<double>(friend_yaw) * 0.7111111283302307));
    return (friend_number % 64) | (field(x) << 6) | (field(y) << 15) | ((static_cast<std::uint32_t>(yaw) & 0xffu) << 24);
}

std::optional<CompassFriendCod1> compass_friend_info_cod1(
    std::uint32_t start, const math::Vec3& eye, std::uint32_t team, std::span<const CompassCandidateCod1> candidates,
    const std::function<bool(std::size_t)>* visible) {
    for (std::size_t i = 0; i < COMPASS_NUMBERS; ++i) {
        // The start itself comes up last, at i = 63, so a lone hidden teammate is shown again.
        const std::size_t k = (start + 1 + i) % COMPASS_NUMBERS;
        if (k >= candidates.size() || !candidates[k].has_player) continue;
        const CompassCandidateCod1& c = candidates[k];
        if (c.status ? (*c.status != entity::SessionState::Playing || !c.session_playing)
                     : !c.compass_visible)
            continue;
        if (c.team != team) continue;
        if (visible == nullptr) return std::nullopt;
        if (c.exclusion) continue;
        // Asked last: the end frame's view test dereferences the player of slot k, so `has_player`
        // must already hold.
        if ((*visible)(k)) continue;
        return CompassFriendCod1{
            pack_compass_friend_info(static_cast<std::uint32_t>(k), eye[0], eye[1], c.origin[0], c.origin[1], c.yaw),
            static_cast<std::uint32_t>(k), c.flag_byte};
    }
    return std::nullopt;
}

CompassAnswerCod1 update_compass_friends_cod1(std::span<const CompassCandidateCod1> candidates, std::size_t viewer,
                                              std::uint32_t previous, const math::Vec3& eye,
                                              const std::function<bool(std::size_t)>* visible) {
    CompassAnswerCod1 out;
    if (viewer >= candidates.size() || !candidates[viewer].has_player) return out;
    const CompassCandidateCod1& self = candidates[viewer];
    if (self.status && *self.status != entity::SessionState::Playing &&
        *self.status != entity::SessionState::Dead) {
        return out;
    }
    // From here on an answer without a friend makes the end frame clear its stored word; the 255
    // above leaves that word alone.
    out.result = COMPASS_NO_FRIEND;
    if (self.team == 0 || self.team == 3) return out;
    out.found = compass_friend_info_cod1(previous, eye, self.team, candidates, visible);
    if (out.found) out.result = out.found->flag_byte;
    return out;
}

}  // namespace brov::game::cod1
