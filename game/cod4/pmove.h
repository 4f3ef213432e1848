#pragma once
// The CoD4 player move as a program: each movement state runs a short list
// of step codes, one byte per step, and the interpreter runs a list from
// first to last. This module holds the move record and the locals of one
// iteration, the step lists, the interpreter with its dispatch table, and
// the steps that live inside the program itself: the aim-down-sight flag
// (code 0), sprint (1), the steady-aim flag (2), the timers (3) and the
// toggle event (8). Code 11 runs the shared CoD4 mantle advance on the
// mantle's view of the record; code 6, the footsteps and legs anims, lives
// in pmove_anim, the stance (4) and the ground trace (5) in pmove_stance,
// the lean in pmove_lean, free flight (9) and the spectator move (10) in
// pmove_fly. The other steps (the weapon step or breath holding 7) and the
// driver's view-angle step are declared here and leave the move as it is until their
// modules give them bodies.
//
// Nothing here outlives a move; the record is the driver's for one usercmd
// and one thread. Step arithmetic that the client predicts is integer here,
// or the single and double roundings each step states.

#include <array>
#include <cstdint>
#include <span>

#include "base/internal_error.h"
#include "game/cod4/mantle.h"
#include "game/cod4/player_state.h"
#include "game/cod4/rules.h"
#include "game/cod4/weapon_expiry.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"

namespace brov::game::anim {
struct PlayerAnimScript;
}

namespace brov::game::cod4 {

// Contents masks of the move's traces by `pm_type`: spectators, the living,
// the dead.
inline constexpr std::uint32_t MASK_SPECTATOR_COD4 = 0x800811u;
inline constexpr std::uint32_t MASK_PLAYER_COD4 = 0x2810011u;
inline constexpr std::uint32_t MASK_DEAD_COD4 = 0x810011u;
std::uint32_t pmove_tracemask_cod4(std::int32_t pm_type);

// Buttons of `cmd` the program's own steps read.
inline constexpr std::int32_t BUTTON_SPRINT_COD4 = 0x2;
inline constexpr std::int32_t BUTTON_ADS_COD4 = 0x800;
inline constexpr std::int32_t BUTTON_HOLD_BREATH_COD4 = 0x2000;
inline constexpr std::int32_t BUTTON_TOGGLE_COD4 = 0x40000;

// `pm_flags` bits the program's own steps read or write.
inline constexpr std::int32_t PMF_PRONE_COD4 = 0x1;
inline constexpr std::int32_t PMF_DUCKED_COD4 = 0x2;
inline constexpr std::int32_t PMF_ADS_COD4 = 0x10;
inline constexpr std::int32_t PMF_STEADY_AIM_COD4 = 0x40;
// `eFlags` bits of a player on a turret.
inline constexpr std::int32_t EF_MOUNTED_COD4 = 0x300;
inline constexpr std::int32_t PMF_PRONE_ADS_PENDING_COD4 = 0x200;
inline constexpr std::int32_t PMF_JUMPING_COD4 = 0x4000;
inline constexpr std::int32_t PMF_SPRINTING_COD4 = 0x8000;

inline constexpr std::int32_t EV_SPRINT_ADS_COD4 = 14;
inline constexpr std::int32_t EV_TOGGLE_ON_COD4 = 64;
inline constexpr std::int32_t EV_TOGGLE_OFF_COD4 = 65;

// The most sprint the time-left value can hold, ms.
inline constexpr std::int32_t SPRINT_TIME_CAP_COD4 = 16383;

// The animation side handed to the move: the player anim tables (tree,
// numbering, anim rows and the parsed script; none plays nothing), the
// current weapon's class index (0..9) and player anim type index (0..14).
struct PlayerAnimContextCod4 {
    const anim::PlayerAnimScript* script = nullptr;
    std::uint8_t weapon_class = 0;
    std::uint8_t anim_type = 0;
};

// The random numbers of the animation choice.
class PmoveRandomCod4 {
public:
    virtual ~PmoveRandomCod4() = default;
    virtual std::uint64_t next() = 0;
};

// What the mantle check and start hand back through the driver: the flag
// word (1 from the start of a mantle to its end) and the mantle's data.
struct MantleResultCod4 {
    std::int32_t started = 0;
    math::Vec3 end{};
    std::int32_t total_ms = 0;
};

// One player move in progress.
struct PmoveCod4 {
    // Entities touched in the move, at most 32 (`add_touch_entity`).
    world::TouchList touch_ents;
    RulesCod4 rules;
    PlayerStateCod4* ps = nullptr;
    // Every trace of the move; a step that traces without one is an internal
    // error.
    MoveTraceSourceCod4* trace = nullptr;
    // Optional: a move without them skips what needs them.
    const WeaponLookupCod4* weapons = nullptr;
    const PlayerAnimContextCod4* anim = nullptr;
    PmoveRandomCod4* random = nullptr;
    UsercmdCod4 cmd;
    UsercmdCod4 oldcmd;  // the previous iteration's
    // The player traces may drop the body bit 0x2000000 for the rest of the
    // move.
    std::uint32_t tracemask = MASK_PLAYER_COD4;
    // From the record of the current weapon.
    float moveSpeedScale = 1.0f;
    float adsMoveSpeedScale = 1.0f;
    float sprintDurationScale = 1.0f;
    float xyspeed = 0.0f;
    math::Vec3 mins{-15.0f, -15.0f, 0.0f};
    math::Vec3 maxs{15.0f, 15.0f, 70.0f};
    MantleResultCod4 mantle;
};

// The move's player state; a move without one is an internal error.
inline PlayerStateCod4& pmove_player(PmoveCod4& pm) {
    if (pm.ps == nullptr) internal_error("a CoD4 move without a player state");
    return *pm.ps;
}

// A value within lo .. hi, both included.
inline bool in_range(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }
// Whether the command holds `button`.
inline bool button_down(const UsercmdCod4& c, std::int32_t button) { return (c.buttons & button) != 0; }

// The steady-aim flag or any lean slows the walk, the flight and the legs'
// cycle alike.
inline bool steady_aim_or_leaning(const PlayerStateCod4& ps) {
    return (ps.pm_flags & PMF_STEADY_AIM_COD4) != 0 || ps.leanf != 0.0f;
}

// The locals of one iteration, made fresh for each.
struct PmoveLocalsCod4 {
    math::Vec3 forward{};
    math::Vec3 right{};
    math::Vec3 up{};
    float frametime = 0.0f;  // seconds, msec × 0.001
    std::int32_t msec = 0;   // 1..200
    math::Vec3 previous_origin{};
    math::Vec3 previous_velocity{};
    MoveTraceCod4 ground_trace;  // fraction 1, entity 1023 until a ground trace
    bool walking = false;
    bool ground_plane = false;
    bool near_ground = false;
};

// The step lists.
inline constexpr std::array<std::uint8_t, 7> PMOVE_LIST_LINKED_COD4{0, 1, 2, 3, 4, 6, 7};     // pm_type 1, 8
inline constexpr std::array<std::uint8_t, 5> PMOVE_LIST_FLIGHT_COD4{0, 1, 2, 3, 9};           // pm_type 2, 3
inline constexpr std::array<std::uint8_t, 6> PMOVE_LIST_SPECTATOR_COD4{0, 1, 2, 4, 3, 10};    // pm_type 4
inline constexpr std::array<std::uint8_t, 2> PMOVE_LIST_FROZEN_COD4{0, 1};                    // pm_type 5
inline constexpr std::array<std::uint8_t, 5> PMOVE_LIST_PRE_MOVE_COD4{0, 1, 2, 4, 5};         // before the mantle check
inline constexpr std::array<std::uint8_t, 6> PMOVE_LIST_MANTLE_COD4{0, 1, 2, 4, 11, 7};       // mantling
inline constexpr std::array<std::uint8_t, 1> PMOVE_LIST_WEAPON_COD4{7};                       // end of a normal move
inline constexpr std::array<std::uint8_t, 7> PMOVE_LIST_LOCKED_COD4{0, 1, 2, 8, 3, 4, 6};     // view locked

// Runs each code of `codes` in order; a code above 10 runs code 11.
void run_pmove_steps_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml, std::span<const std::uint8_t> codes);

using PmoveStepCod4 = void (*)(PmoveCod4& pm, PmoveLocalsCod4& pml);
// The step of each code 0 to 11.
const std::array<PmoveStepCod4, 12>& pmove_steps_cod4();

// The milliseconds of sprint available at `time`: 0 up to the sprint length
// (capped at 16383).
std::int32_t pm_sprint_time_left_cod4(const PmoveCod4& pm, std::int32_t time);

// True when the player is neither prone nor ducked, or the standing box at
// `origin` is not all in solid (traced without the body bit, skipping
// `clientNum`).
bool pm_can_stand_cod4(PmoveCod4& pm);

// The program's own steps (codes 0, 1, 2, 3, 8).
void pm_update_ads_flag_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);
void pm_sprint_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);
void pm_update_steady_aim_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);
void pm_drop_timers_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);
void pm_toggle_event_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);

// Code 11: a running mantle advances by the iteration's msec.
void pm_mantle_step_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);
// The driver's mantle check: looks along the commanded horizontal direction
// of the view axes and starts a mantle when the buttons ask for it.
void pm_check_mantle_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);

// Steps whose bodies other modules give; until then each changes nothing.
void pm_check_stance_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);    // code 4 (pmove_stance)
void pm_ground_trace_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);    // code 5 (pmove_stance)
void pm_footsteps_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);       // code 6 (pmove_anim)
void pm_weapon_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);          // code 7 with a weapon source (pmove_weapon)
void pm_hold_breath_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);     // code 7 without one (pmove_weapon)
void pm_fly_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);        // code 9 (pmove_fly)
void pm_spectator_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml);  // code 10 (pmove_fly)
// The lean of one iteration of `msec` ms (pmove_lean).
void pmove_update_lean_cod4(PmoveCod4& pm, float msec);

// The driver's view-angle step of one iteration (pmove_view.cpp): nothing
// for `pm_type` 5; above 6 the lean alone; otherwise the view angles from
// the usercmd with their clamps, and the lean unless a turret, vehicle or
// mantle held the view or the player flies or spectates.
void pmove_view_angles_step_cod4(PmoveCod4& pm, std::int32_t msec);

}  // namespace brov::game::cod4
