#pragma once
// The root translation of a CoD4 anim over time, and the root motion of an
// animated entity: what mantles and scripted anims move by, taken from the
// anim's delta part without the rest of the anim. Arithmetic rounds to single
// precision where the retail client does.

#include <cstdint>
#include <optional>
#include <vector>

#include "cod4/assets/model.h"
#include "math/vec3.h"

namespace brov::cod4 {

// A key's translation is offset + scale × key per component; an entry
// without keys stands at `constant`.
struct MantleAnimCod4 {
    std::vector<std::uint16_t> frames;
    std::vector<std::array<std::uint16_t, 3>> keys;
    std::int32_t duration_ms = 0;
    math::Vec3 offset{};
    math::Vec3 scale{};
    math::Vec3 constant{};
    std::uint16_t last_frame = 0;
};

// Equal as the intern store compares: floats as floats, so a NaN never
// matches and +0 matches -0.
bool operator==(const MantleAnimCod4& a, const MantleAnimCod4& b);

struct RootYawKeyCod4 {
    std::uint16_t frame = 0;
    float z = 0.0f;
    float w = 0.0f;
};

struct RootMotionCod4 {
    std::optional<MantleAnimCod4> translation;  // none without a delta part
    std::vector<RootYawKeyCod4> yaw_keys;      // the stored 16-bit values, unscaled
    float frequency = 0.0f;                    // clip lengths per second
    std::uint16_t last_frame = 0;
    bool looping = false;
};

MantleAnimCod4 build_mantle_entry_cod4(const assets::model::XAnim& anim);
RootMotionCod4 build_root_motion_cod4(const assets::model::XAnim& anim);

// The root translation at fraction `t` of the clip (0 its start, 1 its end).
// A key list shorter than the frame list (or the reverse) is an internal error
// once a time falls between the missing keys.
math::Vec3 mantle_anim_lookup_cod4(const MantleAnimCod4& entry, float t);

// The root displacement from fraction t0 to t1, turned into the anim's frame
// at t1; a looping anim that passed its end adds one whole clip.
math::Vec3 apply_root_motion_cod4(const RootMotionCod4& motion, float t0, float t1);

}  // namespace brov::cod4
