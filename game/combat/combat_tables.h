#pragma once
// The combat tables and aim of the CoD1 family, which the other games' combat
// and the shared damage code read too: the means-of-death and hit-location
// tables, the location damage multipliers and priorities, the surface bits
// a bullet reads, range falloff, and the view axes and spread end points of
// an aimed shot.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "math/vec3.h"

namespace brov::game::combat {

// ---------------------------------------------------------------------------
// Tables.

// The means-of-death names of United Offensive (27) and of 1.1 and 1.5 (25),
// numbered by position.
extern const std::array<std::string_view, 27> MEANS_OF_DEATH_UO;
extern const std::array<std::string_view, 25> MEANS_OF_DEATH_COD1;

// The means-of-death table of one game version, read by name.
class MeansOfDeath {
  public:
    static MeansOfDeath united_offensive() { return MeansOfDeath(MEANS_OF_DEATH_UO); }
    static MeansOfDeath cod1() { return MeansOfDeath(MEANS_OF_DEATH_COD1); }

    std::size_t size() const { return names_.size(); }
    // The name of number n; empty past the end.
    std::string_view name(std::size_t n) const { return n < names_.size() ? names_[n] : std::string_view{}; }
    // The number of a name; none when the version does not have it.
    std::optional<std::size_t> number(std::string_view name) const;

  private:
    explicit MeansOfDeath(std::span<const std::string_view> names) : names_(names) {}
    std::span<const std::string_view> names_;
};

inline constexpr std::string_view MOD_PISTOL_BULLET = "MOD_PISTOL_BULLET";
inline constexpr std::string_view MOD_RIFLE_BULLET = "MOD_RIFLE_BULLET";
inline constexpr std::string_view MOD_MELEE = "MOD_MELEE";
// Its number, the same in every version; the melee hit event carries it.
inline constexpr std::int32_t MOD_MELEE_NUMBER = 7;

enum class HitLocation : std::uint8_t {
    None = 0,
    Helmet,
    Head,
    Neck,
    TorsoUpper,
    TorsoLower,
    RightArmUpper,
    LeftArmUpper,
    RightArmLower,
    LeftArmLower,
    RightHand,
    LeftHand,
    RightLegUpper,
    LeftLegUpper,
    RightLegLower,
    LeftLegLower,
    RightFoot,
    LeftFoot,
    Gun,
};
inline constexpr std::size_t HIT_LOCATION_COUNT = 19;

// "none", "helmet", "head", ... "gun", indexed by `HitLocation`.
extern const std::array<std::string_view, HIT_LOCATION_COUNT> HIT_LOCATION_NAMES;

std::string_view hit_location_name(HitLocation location);
// None for a name that is not one of the 19.
std::optional<HitLocation> hit_location_by_name(std::string_view name);

// The 19 damage multipliers of the game's hit-location table file.
using LocationDamageTable = std::array<float, HIT_LOCATION_COUNT>;

// The multiplier of the named location; a name that is not one of the 19
// gives entry 0 ("none").
float location_damage_multiplier(const LocationDamageTable& table, std::string_view location);

// Which body part counts when a trace passes through several: higher wins.
using LocationPriority = std::array<std::uint8_t, HIT_LOCATION_COUNT>;
extern const LocationPriority RIFLE_LOCATION_PRIORITY;
extern const LocationPriority PISTOL_LOCATION_PRIORITY;  // pistol bullets and melee
// The same two tables as the CoD2 and CoD4 hit tests name them: the rifle
// table ranks the head first; the default ranks every body part alike and
// never the gun.
const LocationPriority& rifle_hit_priority();
const LocationPriority& default_hit_priority();

// Whether the segment touches the box within fractions 0 to `max_fraction`:
// per axis a direction component below 1e-9 in size needs the start within
// the slab, else the entry and exit fractions narrow the interval.
bool segment_touches_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                         const math::Vec3& maxs, float max_fraction);

// Temp-entity events of combat; the tracer is the game draws' TRACER_EVENT.
inline constexpr std::int32_t EVENT_MELEE_HIT = 166;
inline constexpr std::int32_t EVENT_PISTOL_IMPACT = 173;
inline constexpr std::int32_t EVENT_RIFLE_IMPACT = 174;
inline constexpr std::int32_t RIFLE_DAMAGE_FLAGS = 32;
inline constexpr int MAX_BULLET_SEGMENTS = 13;
inline constexpr float MELEE_RANGE = 64.0f;

// Surface bits a bullet reads: 4 lets it pass without an impact (sky); 0x10
// lets it pass a world surface it hits; bits 20 to 24 are the surface type.
inline constexpr std::uint32_t SURF_NO_IMPACT = 0x4;
inline constexpr std::uint32_t SURF_BULLET_PASS = 0x10;
inline std::uint32_t surface_type(std::uint32_t surface_flags) { return (surface_flags >> 20) & 0x1f; }

// The damage at distance `distance` with range falloff: full up to the
// minimum range, min_percent % beyond the maximum range, linear between
// (the fraction rounded to f32). Never below 0; the conversion saturates and
// a NaN gives 0.
std::int32_t falloff_damage(std::int32_t damage, float distance, std::int32_t min_range,
                            std::int32_t max_range, std::int32_t min_percent);

// ---------------------------------------------------------------------------
// Aim.

// Forward, right and up of a view.
struct AimAxes {
    math::Vec3 forward{};
    math::Vec3 right{};
    math::Vec3 up{};
};

// The axes of pitch and yaw in degrees (single precision):
// forward = (cos p cos y, cos p sin y, -sin p), right = (sin y, -cos y, 0),
// up = (cos y sin p, sin y sin p, cos p).
AimAxes aim_axes(float pitch, float yaw);

// start + range·forward + range·tan(spread)·(x·right + y·up). tan is taken
// in double of the angle in radians and rounded to f32. With
// `single_precision` every product and sum rounds to f32 in turn; otherwise
// the sums are formed in double and rounded once at the end.
math::Vec3 spread_end_point(const AimAxes& axes, const math::Vec3& start, float spread_degrees, float range,
                            float x, float y, bool single_precision);

// The unit vector of `spread_end_point` from a zero start with range 16.
math::Vec3 spread_direction(const AimAxes& axes, float spread_degrees, float x, float y,
                            bool single_precision);

// The unit vector of `v` in single precision (x·x + y·y, then z); `v` itself
// when its length is not positive.
math::Vec3 aim_unit(const math::Vec3& v);

}  // namespace brov::game::combat
