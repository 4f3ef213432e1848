#pragma once
// The pieces one CoD2 movement step is made of, shared by the entry, the
// ground moves, the slide moves and the body step; and the few roundings they
// all use. Only the movement's own files and their tests include this.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "game/cod2/player_anim.h"
#include "game/cod2/pmove.h"
#include "math/vec3.h"

namespace brov::game::cod2::detail {

inline float f32(double v) { return static_cast<float>(v); }
inline double f64(float v) { return static_cast<double>(v); }

// (a.x b.x + a.y b.y) + a.z b.z in double from exact products, not rounded.
inline double dot_d(const math::Vec3& a, const math::Vec3& b) { return math::dot_xy_then_z_in_double(a, b); }

// The plane clip: d = v·n, backoff = d − |d| × 0.001, v' = v + n × (−backoff),
// each of the three formed in double and rounded once to single.
math::Vec3 clip_velocity(const math::Vec3& v, const math::Vec3& normal);

// Short angles: truncate(a × 182.04444885253906) in double, saturating, NaN
// 0, low 16 bits; and back, s × 0.0054931640625 in single.
std::int32_t angle_to_short(float degrees);
inline float short_to_angle(std::int32_t s) { return static_cast<float>(s & 0xFFFF) * 0.0054931640625f; }
// Through a short angle to ±180.
float angle_normalize_180(float degrees);
// Into [0, 360): whole turns for |a| ≤ 131072, the floating remainder first
// beyond, 0 for non-finite values.
float angle_normalize_360(float degrees);

// Whether the command moves forward or sideways; the surface type in a
// trace's surface flags, 0 with flag 0x2000; whether the bob cycle crossed a
// multiple of 128 (offset by 64) between two values.
inline bool moving(const Cod2UserCmd& c) { return c.forward_move != 0 || c.right_move != 0; }
inline std::int32_t surface_type(std::uint32_t flags) {
    return (flags & 0x2000u) != 0 ? 0 : static_cast<std::int32_t>((flags >> 20) & 0x1Fu);
}
inline bool bob_crossed(std::int32_t before, std::int32_t after) {
    return (((before + 64) ^ (after + 64)) & 128) != 0;
}

// The event ring: slot = sequence & 3.
void add_event(Cod2PlayerState& ps, std::int32_t event, std::int32_t parm);

// The move's box trace (`pm_trace_cod2` with the body rule): a trace that
// starts inside a body adds it to the touch list, drops the body bit from
// the move's mask and runs again without it.
world::MoveTraceCod2 move_trace(Cod2PmoveContext& pm, const math::Vec3& start, const math::Vec3& end,
                                const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);
void add_touch(Cod2PmoveContext& pm, std::int32_t entity);

// `ps.viewangles` and the locals' axes.
void update_axes(const Cod2PlayerState& ps, Cod2PmoveLocals& pml);

// The aim slowdown bit 0x100, cleared and set again.
void update_aim_slowdown(Cod2PmoveContext& pm);

// Horizontal move direction for the walk and air moves.
void set_movement_dir(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);

// Ground moves.
void ground_trace(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void ladder_check(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void landing_slowdown(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
bool jump_check(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void walk_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void air_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void ladder_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void linked_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void noclip_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void spectator_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void drop_timers(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void friction(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
// The walk move's landing factor 1 + pm_time × k (k the double
// 0.0008823529060464352), 2.5 from 1700 ms, 1 when slowdowns are off.
float landing_factor(const Cod2PmoveSettings& settings, std::int32_t pm_time);
// The fall damage of a height, with the warning of bad bounds.
std::int32_t fall_damage(const Cod2PmoveSettings& settings, float height);

// Slide moves; both return whether something blocked the move.
bool slide_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, bool gravity);
void step_slide_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, bool gravity);

// The body.
void update_view_angles(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void update_lean(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void stance_step(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void view_height_lerp(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void prone_ground_checks(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void footsteps(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void footstep_event(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);
void ladder_footstep(Cod2PmoveContext& pm, Cod2PmoveLocals& pml);

struct ProneFit {
    float height = 30.0f;
    float yaw = 0.0f;
    float length = 66.0f;
    bool skip_first = false;
    bool on_ground = false;
    bool write_torso = false;
};
bool prone_fit_check(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, const ProneFit& fit);

// The move's anim events neither continue nor force.
inline void play_anim(Cod2PmoveContext& pm, PlayerAnimEvent event) {
    play_anim_script_event_cod2(pm, event, false, false);
}

// A weapon field's row by its name, as `brov::cod2::weapon_field_index`
// gives it; the move reads the same few dozen fields of its weapons many
// times a frame, so the rows found by exact name are kept by the name's
// address and each kept one is taken only when its field's name is the name
// asked for.
std::optional<std::size_t> weapon_field_row(std::string_view name);

// A field's value of the kind asked, as `brov::cod2::weapon_float` and its
// siblings give it: none when the field is unknown or holds another kind.
template <typename T>
std::optional<T> weapon_value(const brov::cod2::Cod2WeaponDef& def, std::string_view name) {
    const std::optional<std::size_t> row = weapon_field_row(name);
    if (!row || *row >= def.values.size()) return std::nullopt;
    if (const T* v = std::get_if<T>(&def.values[*row])) return *v;
    return std::nullopt;
}
inline std::optional<std::int32_t> weapon_enum_value(const brov::cod2::Cod2WeaponDef& def,
                                                     std::string_view name) {
    const std::optional<brov::cod2::WeaponEnumIndex> v = weapon_value<brov::cod2::WeaponEnumIndex>(def, name);
    if (!v) return std::nullopt;
    return v->index;
}

}  // namespace brov::game::cod2::detail
