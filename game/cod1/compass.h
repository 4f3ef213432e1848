#pragma once
// CoD1/UO compass friends: each frame a client's compass shows one teammate
// it cannot see, the next after the one shown last in client order, so a
// player with several hidden teammates sees them in turn. The friend goes to
// the client as one packed word: its number, its offset from the viewer's
// eye (shortened along its direction to the compass's reach) and its yaw.
// Main thread only; nothing here fails.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "game/entity/fields.h"
#include "math/vec3.h"
#include "world/entity_numbers.h"

namespace brov::game::cod1 {

// The answers of `update_compass_friends_cod1` that name no friend.
inline constexpr std::uint32_t COMPASS_NOT_ELIGIBLE = 255;
inline constexpr std::uint32_t COMPASS_NO_FRIEND = 2;

// Bits 0-5 the friend's number, 6-14 and 15-23 its x and y offset from the
// viewer (each shortened, clamped to -1022..1024, then (v + 2) / 4 + 255),
// 24-31 its yaw in 256 steps a turn.
std::uint32_t pack_compass_friend_info(std::uint32_t friend_number, float viewer_x, float viewer_y, float friend_x,
                                       float friend_y, float friend_yaw);

// One candidate as the search sees it.
struct CompassCandidateCod1 {
    bool has_player = false;
    // The script session (none past the list of sessions).
    std::optional<entity::SessionState> status;
    // The player's own session byte is playing.
    bool session_playing = false;
    // Kept by the end frame for slots past the status list.
    bool compass_visible = false;
    std::uint32_t team = 0;
    bool exclusion = false;
    std::uint8_t flag_byte = 0;
    math::Vec3 origin{};
    float yaw = 0.0f;
};

struct CompassFriendCod1 {
    std::uint32_t word = 0;
    std::uint32_t number = 0;
    std::uint8_t flag_byte = 0;
};

// The first candidate after `start` (cyclic over 64 numbers) that has a
// player, plays, is of `team`, is not excluded and that `visible` says the
// viewer cannot see. Without a view test nobody is a friend.
std::optional<CompassFriendCod1> compass_friend_info_cod1(
    std::uint32_t start, const math::Vec3& eye, std::uint32_t team, std::span<const CompassCandidateCod1> candidates,
    const std::function<bool(std::size_t)>* visible);

// The compass answer of one viewer: 255 when it may have no compass (no
// player, or a status of 2 or more), 2 with no friend (no team, or none
// found), else the friend's flag byte with the friend.
struct CompassAnswerCod1 {
    std::uint32_t result = COMPASS_NOT_ELIGIBLE;
    std::optional<CompassFriendCod1> found;
};
CompassAnswerCod1 update_compass_friends_cod1(std::span<const CompassCandidateCod1> candidates, std::size_t viewer,
                                              std::uint32_t previous, const math::Vec3& eye,
                                              const std::function<bool(std::size_t)>* visible);

}  // namespace brov::game::cod1
