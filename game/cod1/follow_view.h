#pragma once
// What a CoD1/UO client slot keeps of following another player: the view
// the follow step took (live or from the archive), the per-frame flags the
// snapshot and respawn code read, and the copies of the followed player's
// state the message preparation keeps for the followers of the next tick.
// Plain records; the follow step and the messages fill them. Main thread
// only.

#include <cstdint>
#include <optional>

#include "game/cod1/pmove.h"
#include "math/vec3.h"
#include "net/ps_arrays.h"

namespace brov::game::cod1 {

// How the follower sees the followed player.
inline constexpr std::uint8_t FOLLOW_LIVE = 0;
inline constexpr std::uint8_t FOLLOW_ARCHIVED = 1;
inline constexpr std::uint8_t FOLLOW_NO_VIEW = 2;

// The view a follower took this frame. Whom it follows is the player's
// own `think.following` and `think.followed_client`, which the follow keys
// also steer.
struct FollowViewCod1 {
    std::uint8_t from_archive = FOLLOW_NO_VIEW;
    // The archived frame's number; meaningless for a live view.
    std::int64_t frame = 0;
    math::Vec3 eye{};
    math::Vec3 angles{};
    math::Vec3 origin{};
    math::Vec3 velocity{};
    std::uint8_t teleport = 0;
    bool valid = false;
    // "spectatorclient" named the followed player when the view was taken.
    bool chosen = false;
};

// A player as the archive keeps it for one frame.
struct ArchivedPlayerViewCod1 {
    net::PlayerStateWire values;
    math::Vec3 eye{};
    math::Vec3 angles{};
    math::Vec3 origin{};
};

struct FollowSlotCod1 {
    FollowViewCod1 view;
    // Set when the follow step placed the player where its view was; cleared
    // after the frame's messages.
    bool follow_moved = false;
    // 0x80000 or 0x100000, ORed into the follower's pm_flags.
    std::uint32_t pm_flags_word = 0;
    // The followed player's state as the follower was last sent it; becomes
    // the follower's stored base state when following ends.
    std::optional<net::PlayerStateWire> last_followed;
    std::optional<net::PlayerStateWire> stored_base;
    // The slot's own state as the last messages built it, and its event ring
    // as it stood before the damage feedback's pain event: what a follower in
    // a lower slot is sent, since its state is built before this slot's.
    std::optional<net::PlayerStateWire> saved_values;
    std::optional<EventRing> saved_events;
};

}  // namespace brov::game::cod1
