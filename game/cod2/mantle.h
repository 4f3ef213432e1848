#pragma once
// The CoD2 mantle: the detector that finds a ledge in the direction of
// movement and starts a mantle when the player asks for one, and the advance
// that moves a running mantle along its root motion. The CoD2 player move
// runs the detector in each move and the advance while `pm_flags` bit 4 is
// set. The client predicts both, so every trace, box and rounding is fixed.
//
// The move record holds what the CoD2 player move provides; the mantle reads
// and writes only the fields named here.

#include <cstdint>

#include "game/movement/mantle_table.h"
#include "math/vec3.h"
#include "net/player_state_parts.h"
#include "world/collision/move_trace.h"

namespace brov::game::cod2 {

inline constexpr std::int32_t EF_MANTLE_COD2 = 0x4000;
inline constexpr std::int32_t EV_MANTLE_CROUCH_COD2 = 141;
inline constexpr std::int32_t EV_MANTLE_STAND_COD2 = 140;

// The CoD2 player-state fields the mantle uses.
struct PlayerStateCod2 {
    movement::MantleState mantle;
    std::int32_t pm_type = 0;
    std::int32_t pm_flags = 0;
    std::int32_t eFlags = 0;
    std::int32_t weaponstate = 0;
    math::Vec3 origin{};
    math::Vec3 velocity{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    net::EventRing events;
};

// What the CoD2 player move does for the mantle.
class MoveHostCod2 {
public:
    virtual ~MoveHostCod2() = default;
    // The move's box trace of the world and entities (`pm_trace_cod2` over
    // the move's trace context, so the trace tape records and replays it).
    virtual world::MoveTraceCod2 trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                       const math::Vec3& maxs, std::uint32_t mask) = 0;
    // Plays the "combat" anim-script item of a movement type; called only
    // when the move has an animation handler.
    virtual void select_combat_move_anim_cod2(std::int32_t movement_type) = 0;
    virtual void play_anim_script_event_cod2(std::int32_t event, std::int32_t arg1, std::int32_t arg2) = 0;
};

// The CoD2 move record of `pmove_single_cod2`, as far as the mantle reads it.
struct PmoveCod2 {
    std::int32_t mantle_switch = 0;             // 1: the mantle steps run
    const movement::MantleAnimsCod2* mantle_anims = nullptr;  // none: no mantle
    PlayerStateCod2* ps = nullptr;
    float probe_half_width = 0.0f;  // W
    float probe_distance = 0.0f;    // D
    float max_wall_angle = 0.0f;    // A, degrees
    std::uint32_t buttons = 0;
    std::uint32_t clip_mask = 0;
    std::int32_t duration_ms = 0;
    MoveHostCod2* host = nullptr;
    bool has_anim_handler = false;
};

struct WallProbe {
    bool found = false;
    std::uint32_t contents = 0;
    math::Vec3 wall{};  // the unit direction into the wall, z 0
};

// The horizontal trace ahead of the player for a mantle wall.
WallProbe mantle_wall_probe_cod2(PmoveCod2& pm, float x, float y);
// Detects a ledge ahead in direction (x, y) and starts the mantle when the
// buttons ask for it.
void detect_mantle_cod2(PmoveCod2& pm, float x, float y);
// Advances a running mantle by the move's duration. An advance over 0 ms
// leaves `origin` and `velocity` as they are.
void advance_mantle_cod2(PmoveCod2& pm);

}  // namespace brov::game::cod2
