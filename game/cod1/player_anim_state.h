#pragma once
// What the player animation keeps on a CoD1/UO player record between
// updates: the legs and torso parts with their locks and shown timers, and
// the inputs the move and the think leave for the next update.

#include <cstdint>
#include <vector>

namespace brov::game::cod1 {

inline constexpr std::uint8_t MOVETYPE_IDLE = 0;

// The side the player strafes to, as the anim conditions read it.
enum class AnimStrafe : std::uint8_t { Left = 0, Right = 1, None = 2 };

// A jump the move asked the legs to play; the values are the move's legs
// event kind. `IgnoresLock` plays over a locked legs anim.
enum class PendingJump : std::uint8_t { Plain = 0, IgnoresLock = 1, None = 2 };

// A pending breakdown of this movetype clears the torso.
inline constexpr std::uint8_t BREAKDOWN_CLEAR_TORSO = 255;

// One part (legs or torso) of a player's animation.
struct PlayerAnimPart {
    bool lock_set = false;
    std::int32_t lock_end = 0;
    bool shown_set = false;
    std::int32_t shown_end = 0;
    std::uint32_t anim = 0;  // the anim's number; 0 none
    std::uint32_t start = 0;
    std::uint8_t toggle = 0;

    // toggle << 9 | anim.
    std::uint32_t wire() const { return static_cast<std::uint32_t>(toggle) << 9 | anim; }
    // What is left of the shown timer at `t`, never below 0.
    std::int32_t timer(std::int32_t t) const;
    friend bool operator==(const PlayerAnimPart&, const PlayerAnimPart&) = default;
};

struct PlayerAnimState {
    PlayerAnimPart legs;
    PlayerAnimPart torso;
    friend bool operator==(const PlayerAnimState&, const PlayerAnimState&) = default;
};

struct PendingBreakdownCod1 {
    std::int32_t time = 0;
    std::uint8_t movetype = 0;
};

// How the UO vehicle a player sits in moves, by its speed; the values are
// those the player state sends ("vehMotion", bits 6 and 7 of "surfType").
enum class SeatMotion : std::uint8_t { None = 0, Idle = 1, Forward = 2, Reversing = 3 };

// The player's seat in a UO vehicle as the animation reads it.
struct AnimVehicleSeat {
    std::uint8_t seat_kind = 0;     // 1 driver, 2 gunner, n >= 3 passenger n - 2
    std::uint8_t vehicle_type = 0;  // 2 tank, 5 flak88, other a jeep
    SeatMotion motion = SeatMotion::None;
};

// What the animation keeps on the player record between calls, and the
// one-shot inputs the move and the think leave for the next call.
struct PlayerAnimRecordCod1 {
    PlayerAnimState state;
    AnimStrafe strafe = AnimStrafe::None;
    std::uint8_t movetype = MOVETYPE_IDLE;
    bool land_pending = false;
    std::int32_t land_time = 0;
    PendingJump jump_pending = PendingJump::None;
    std::int32_t jump_time = 0;
    bool jump_backward = false;
    std::uint8_t jump_movetype = 0;
    bool was_airborne = false;
    // In time order.
    std::vector<PendingBreakdownCod1> breakdowns;
    // Set once the death anim started; no update runs after it.
    bool death_started = false;
};

}  // namespace brov::game::cod1
