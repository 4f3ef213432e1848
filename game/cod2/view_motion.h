#pragma once
// The CoD2 weapon view motion: once per client think the weapon's kick,
// sway, stance rotation, idle, bob and gun kick spring are advanced and the
// weapon angles that bullets leave along are returned; every fire event adds
// a recoil impulse; the bobbed eye point; and the hold-breath state of a
// fully aimed scope. The arithmetic is single precision except where a step
// names double; sines are the double sine of a single argument. Main thread
// only; nothing allocates.

#include <array>
#include <cstdint>

#include "cod2/player_state.h"
#include "game/cod2/records.h"
#include "game/cod2/view_motion_state.h"
#include "game/cod2/weapon_records.h"
#include "game/level/shared_random.h"
#include "math/vec3.h"

namespace brov::game::cod2 {

using brov::cod2::Cod2PlayerState;

// What the view motion reads of a client record beside its player state.
struct ViewMotionClient {
    float ads_frac = 0.0f;  // fWeaponPosFrac
    std::int32_t weaponstate = 0;
    std::int32_t restrict_kick_time = 0;
    std::int32_t weapon = 0;
    std::int32_t offhand = 0;
    // The damage kick: its start (0 none), side and forward kick.
    std::int32_t kick_time = 0;
    float kick_side = 0.0f;
    float kick_forward = 0.0f;
};

// The values of a client record: its weapon state's aim fraction, weapon
// state, kick restriction, weapon and offhand, and its damage kick.
ViewMotionClient view_motion_client(const Cod2ClientRecord& record);

// An angle difference brought into -180 to 180; beyond 131072 first reduced
// by the single remainder by 360; infinite or NaN gives 0.
float wrap_angle_cod2(float d);
// The angle through the 16-bit grid, back in -180 to 180.
float short_quantize_cod2(float x);
// The speed the motion reads: on a ladder 0 for 500 ms after a jump, then
// the upward velocity; else the horizontal speed.
float view_speed_cod2(const Cod2PlayerState& ps, std::int32_t level_time);

// The weapon angles (pitch, yaw) of this think. `msec` 0 (a repeated command
// time) leaves sway, stance rotation and the gun kick as they are.
std::array<float, 2> update_view_motion(Cod2ViewMotionState& state, const Cod2PlayerState& ps,
                                        const ViewMotionClient& client, const Cod2WeaponRecords& weapons,
                                        std::int32_t level_time, std::int32_t msec);
// `update_view_motion`, with `whole_offset` true working out the view offset
// even where the weapon angles do not read it (the plain steps, which give
// the same state and angles).
std::array<float, 2> update_view_motion_with(Cod2ViewMotionState& state, const Cod2PlayerState& ps,
                                             const ViewMotionClient& client, const Cod2WeaponRecords& weapons,
                                             std::int32_t level_time, std::int32_t msec, bool whole_offset);

// One fire event's recoil: four draws of the shared source (the first two
// unused) and an impulse into the gun kick velocity.
void add_recoil_kick(Cod2ViewMotionState& state, const ViewMotionClient& client, const Cod2PlayerState& ps,
                     const Cod2WeaponRecords& weapons, level::SharedRandomCod2& random);

// The eye point with the walking bob.
math::Vec3 bob_view_origin(const Cod2PlayerState& ps, std::int32_t level_time);

// The walking bob at one point of its cycle: the phase the low 8 bits of
// the player state's bobCycle give (0 to 255 over a full turn, plus a full
// turn), the angle phase (a quarter turn and a full turn on), and the sines
// of both that the view motion and the bobbed eye read.
struct Cod2BobSines {
    float phase = 0.0f;
    float sin_phase = 0.0f;             // sin(phase)
    float wave_phase = 0.0f;            // sin(2 phase) + sin(4 phase + pi/2) x 0.2
    float sin_angle_phase = 0.0f;       // sin(angle phase)
    float sin_angle_phase_back = 0.0f;  // sin(angle phase - 0.4712389167638204)
    float wave_angle_phase = 0.0f;      // the wave of the angle phase
};

// The bob of `bob_cycle` (its low 8 bits), the same values as working them
// out at each use.
const Cod2BobSines& bob_sines_cod2(std::int32_t bob_cycle);

// The fixed breath values both callers pass.
struct Cod2BreathSettings {
    float hold_time = 4.5f;
    float gasp_time = 1.0f;
    float unused = 0.0f;
    float gasp_scale = 4.5f;
    float hold_lerp_rate = 4.0f;
    float gasp_lerp_rate = 6.0f;
};

// Whether the weapon in `index` lets a fully aimed player hold breath: it
// has a definition with a scope overlay and is not an item. False for an
// index without a definition.
bool weapon_holds_breath_cod2(const Cod2WeaponRecords& weapons, std::int32_t index);

// Holds, spends and recovers the breath of a fully aimed scope (pm_flags
// 0x4000, holdBreathScale, holdBreathTimer) over a move of `msec`.
void update_hold_breath_cod2(Cod2PlayerState& ps, const ViewMotionClient& client, std::uint32_t buttons,
                             const Cod2WeaponRecords& weapons, std::int32_t msec,
                             const Cod2BreathSettings& settings = {});

// The spring of one gun kick axis over `dt` seconds; true once settled at 0.
bool gun_kick_spring(float& x, float& v, float dt, float limit, float accel, float speed_max, float speed_decay,
                     float static_decay);

}  // namespace brov::game::cod2
