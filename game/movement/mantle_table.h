#pragma once
// What the CoD2 and CoD4 mantles share: the table of the seven mantle types
// (climb-up animation, climb-over animation, ledge height), the root motion of
// a running mantle, its durations, the yaw of a direction and the wrapped
// angle difference.
//
// The retail clients predict mantles with the same arithmetic, so each
// function rounds exactly where its comment says. The two games differ in
// precision only: CoD2 rotates with the double sine and cosine rounded to
// single, CoD4 with the single-precision ones.
//
// The loaded mantle animations and the sampling of their root tracks belong
// to each game's animation code, behind the two small interfaces below.

#include <cstdint>

#include "math/vec3.h"
#include "net/player_state_parts.h"

namespace brov::game::movement {

// Bits of `MantleState::flags`.
inline constexpr std::uint32_t MANTLE_OVER = 0x1;      // the climb-over follows the climb-up
inline constexpr std::uint32_t MANTLE_CROUCH = 0x2;    // the player must crouch at the start
inline constexpr std::uint32_t MANTLE_STAND = 0x4;     // the player can stand at the end
inline constexpr std::uint32_t MANTLE_POSSIBLE = 0x8;  // a mantle is possible now, or running
inline constexpr std::uint32_t MANTLE_ENDED = 0x10;    // a mantle ended during this move (CoD4)

using net::MantleState;

// The double radians-to-degrees factor both mantles measure the wall angle with.
inline constexpr double MANTLE_RAD_TO_DEG = 57.29577951308232;

struct MantleAnimRow {
    std::int32_t up = 0;    // climb-up animation number
    std::int32_t over = 0;  // climb-over animation number
    std::int32_t height = 0;
};

inline constexpr std::int32_t MANTLE_TYPE_COUNT = 7;

// The move's fields both games' mantles test.
inline constexpr std::uint32_t BUTTON_MANTLE = 0x400;
inline constexpr std::int32_t PMF_MANTLE = 0x4;
inline constexpr std::int32_t EF_CROUCHING = 0x4;
inline constexpr std::int32_t EF_PRONE = 0x8;
// The contents a wall probe traces for, and those of a wall to climb or to
// climb over.
inline constexpr std::uint32_t CONTENTS_MANTLE_PROBE = 0x1000000;
inline constexpr std::uint32_t CONTENTS_MANTLE_WALL = 0x6000000;
inline constexpr std::uint32_t CONTENTS_MANTLE_OVER = 0x4000000;

// The loaded mantle animations of a CoD2 move, by animation number (0 the
// root, 1 to 7 the climb-ups, 8 to 10 the climb-overs).
class MantleAnimsCod2 {
public:
    virtual ~MantleAnimsCod2() = default;
    virtual std::int32_t duration_ms(std::int32_t number) const = 0;
    // The root position at a fraction of the animation's length.
    virtual math::Vec3 mantle_anim_offset_at_cod2(std::int32_t number, float fraction) const = 0;
};

// The same for a CoD4 move.
class MantleAnimsCod4 {
public:
    virtual ~MantleAnimsCod4() = default;
    virtual std::int32_t duration_ms(std::int32_t number) const = 0;
    virtual math::Vec3 mantle_anim_lookup_cod4(std::int32_t number, float fraction) const = 0;
};

// The row of the clamped transIndex (below 1 reads type 0, above 6 type 6).
MantleAnimRow mantle_anim_row(const MantleState& state);

// Component-wise single-precision sum and difference.
math::Vec3 vec3_add(const math::Vec3& a, const math::Vec3& b);
math::Vec3 vec3_sub(const math::Vec3& a, const math::Vec3& b);

// (climb-up duration, climb-over duration; the latter 0 without MANTLE_OVER).
struct MantleDurations {
    std::int32_t up = 0;
    std::int32_t over = 0;
};
MantleDurations mantle_durations_cod2(const MantleAnimsCod2& anims, const MantleState& state);
MantleDurations mantle_durations_cod4(const MantleAnimsCod4& anims, const MantleState& state);

// The root-motion offset at `time` ms, rotated by the mantle yaw. Callers
// never ask past the total duration; a time past the climb-up without
// MANTLE_OVER samples the over animation at an infinite or NaN fraction.
math::Vec3 mantle_root_offset_cod2(const MantleAnimsCod2& anims, const MantleState& state, std::int32_t time);
math::Vec3 mantle_root_offset_cod4(const MantleAnimsCod4& anims, const MantleState& state, std::int32_t time);

// Where the running mantle will end from `position`, and its total duration.
struct MantleEnd {
    math::Vec3 end{};
    std::int32_t total = 0;
};
MantleEnd mantle_anim_offset_cod2(const MantleAnimsCod2& anims, const MantleState& state, const math::Vec3& position);

// a − b wrapped into [−180, 180]; a difference beyond 131072 in magnitude is
// reduced with fmodf first, and an infinite or NaN one gives 0.
float angle_delta(float a, float b);

// The type whose table height is nearest to the ledge height, a tie keeping
// the taller. CoD2 compares |H − h| in single precision; CoD4 forms each
// distance in double from the ledge and origin heights and rounds it once.
std::int32_t mantle_type_for_height_cod2(float height);
std::int32_t mantle_type_for_height_cod4(float ledge_z, float origin_z);

}  // namespace brov::game::movement
