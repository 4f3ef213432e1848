#pragma once
// The CoD4 mantle: the same detector and advance as CoD2's, with the CoD4
// client's differences: fixed player boxes, a walkable-surface test instead
// of a normal test, the probe and the distances in double precision, other
// event numbers, and the results the CoD4 game reads back from the move.

#include <cstdint>

#include "game/cod4/player_state.h"
#include "game/movement/mantle_table.h"
#include "math/vec3.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

inline constexpr std::int32_t EF_MANTLE_COD4 = 0x8000;
inline constexpr std::int32_t EV_MANTLE_CROUCH_COD4 = 7;
inline constexpr std::int32_t EV_MANTLE_STAND_COD4 = 6;

// The answer of a box trace of the CoD4 move.
struct MoveTraceCod4 {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t contents = 0;
    bool startsolid = false;
    bool allsolid = false;
    bool walkable = false;
    std::uint32_t surface_flags = 0;
    std::uint32_t entity = world::ENTITY_NUM_NONE;
};

// The box trace of the CoD4 move: from `start` to `end` with the box, not
// meeting `skip_entity`, against what `mask` selects.
class MoveTraceSourceCod4 {
public:
    virtual ~MoveTraceSourceCod4() = default;
    virtual MoveTraceCod4 trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                const math::Vec3& maxs, std::int32_t skip_entity, std::uint32_t mask) = 0;
};

// What the CoD4 player move does for the mantle: its trace and two calls of
// the animation.
class MoveHostCod4 : public MoveTraceSourceCod4 {
public:
    // Selects the CoD4 "combat" animation of a number; called only when the
    // move has an animation handler.
    virtual void combat_anim_class_cod4(std::int32_t number, std::int32_t flag) = 0;
    virtual void update_weapon_anim_class_cod4(std::int32_t a, std::int32_t b, std::int32_t c) = 0;
};

// The mantle's view of the CoD4 move record (`PmoveCod4`, pmove.h): what it
// reads and writes, built by the move around its mantle steps.
struct MantleMoveCod4 {
    std::int32_t mantle_switch = 0;
    const movement::MantleAnimsCod4* mantle_anims = nullptr;
    PlayerStateCod4* ps = nullptr;
    float probe_distance = 0.0f;    // D
    float probe_half_width = 0.0f;  // W
    float max_wall_angle = 0.0f;    // A, degrees
    std::uint32_t buttons = 0;
    std::uint32_t clip_mask = 0;
    MoveHostCod4* host = nullptr;
    bool has_anim_handler = false;
    std::int32_t duration_ms = 0;
    // Results for the game.
    std::int32_t mantle_started = 0;  // 1 from the start of a mantle to its end
    math::Vec3 mantle_end{};
    std::int32_t mantle_total_ms = 0;
};

// Detects a ledge ahead in direction (x, y) and starts the mantle when the
// buttons ask for it. Clears MANTLE_ENDED first in every move.
void check_mantle_cod4(MantleMoveCod4& pm, float x, float y);
// Advances a running mantle by the move's duration. An advance over 0 ms
// leaves `origin` and `velocity` as they are.
void advance_mantle_cod4(MantleMoveCod4& pm);

}  // namespace brov::game::cod4
