#pragma once
// CoD4 animations kept by a zone walk, decoded into per-bone tracks, sampled
// into a pose blend's per-bone sums, and converted into the shared clip
// format of the common pose code.
//
// Decoding reads the anim's six packed streams (little-endian) strictly
// forward through bounded cursors and checks every key list and count before
// a track is kept; a fault fails the whole anim and nothing of it is kept.
// Sampling reproduces the retail pose arithmetic bit for bit: expressions are
// evaluated in double on single-precision or integer operands and rounded to
// single exactly where a sum is stored. Nothing here logs or keeps state;
// decoded tracks are read-only and may be shared between threads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cod4/assets/model.h"
#include "world/dobj_pose.h"
#include "world/xanim.h"

namespace brov::cod4 {

struct ZoneAssets;

// One bone's rotation. A fixed track has no keys and one value; a keyed one
// has one value per key. Values hold four signed components (c stands for
// c / 32767); a half value is a rotation about z, kept with x and y 0.
struct XAnimRotationTrack {
    enum class Kind : std::uint8_t { None, Half, Full };
    Kind kind = Kind::None;
    std::optional<std::vector<std::uint16_t>> keys;
    std::vector<std::array<std::int16_t, 4>> values;
};

// One bone's translation: a keyed component c of value v stands for
// offset[c] + v[c] * scale[c].
struct XAnimTranslationTrack {
    enum class Kind : std::uint8_t { None, Fixed, Keyed };
    Kind kind = Kind::None;
    std::array<float, 3> fixed{};
    std::vector<std::uint16_t> keys;
    std::vector<std::array<std::uint16_t, 3>> values;
    std::array<float, 3> offset{};
    std::array<float, 3> scale{};
};

struct XAnimTracksCod4 {
    std::string name;
    std::vector<std::string> bone_names;
    std::vector<XAnimRotationTrack> rotations;        // one per bone
    std::vector<XAnimTranslationTrack> translations;  // one per bone
    float frame_rate = 0.0f;
    float frequency = 0.0f;
    std::uint16_t last_frame = 0;
    bool looping = false;
};

// The text of script string `index` of a zone's table; empty past the table
// or for an empty slot.
std::string script_string_or_empty(std::span<const std::optional<std::string>> strings, std::uint32_t index);

// The tracks of `anim`, whose bone names index `zone`'s script strings (the
// only part of the zone read). Failures: "{name}: bone counts [..] for {n}
// names" when the kind counts do not add up; otherwise the anim's name as
// context over "{array} ends at {length} of {end}", "trans bone {b}",
// "bone {name}: keys run Some(a)..Some(b), the clip 0..{last}", "bone {name}:
// keys not ascending" or "{array} read {position} of {length}".
Result<XAnimTracksCod4> decode_xanim_keys(const ZoneAssets& zone, const assets::model::XAnim& anim);
Result<XAnimTracksCod4> decode_xanim_keys(std::span<const std::optional<std::string>> script_strings,
                                          const assets::model::XAnim& anim);

// ---------------------------------------------------------------------------
// Sampling.

// Where a clip fraction x falls in an anim whose last frame is F.
struct XAnimSamplePointCod4 {
    double time = 0.0;        // F·x, rounded to single when `wide`
    std::uint32_t frame = 0;  // S(F·x) truncated, saturating; NaN and negatives 0
    bool at_end = false;      // x is exactly 1, or F is 0
    bool wide = false;        // F ≥ 256
};
XAnimSamplePointCod4 xanim_sample_point_cod4(std::uint16_t last_frame, float x);

// The key search: exact (`frac` unset) or between key `index` and the next.
struct XAnimKeyCod4 {
    std::size_t index = 0;
    std::optional<double> frac;
};
// `keys` holds at least one key; an empty list is an internal error.
XAnimKeyCod4 find_key_cod4(const XAnimSamplePointCod4& point, std::span<const std::uint16_t> keys);

// The single-precision value of a 16-bit component: S(c × 3.0518509e-05).
float xanim_component_cod4(std::int16_t c);

// Adds rotation A (or A and B blended by `frac`) with `weight` into `sum`,
// without a sign check or normalisation.
void accumulate_rotation_cod4(std::array<float, 4>& sum, float weight, const std::array<std::int16_t, 4>& a,
                              const std::optional<std::pair<std::array<std::int16_t, 4>, double>>& b);

// One model bone's running sums of a blend: `q` the rotation, `t` the
// translation, `weight` the weight that reached the translation. The same
// record as the tree evaluator's `AnimBoneAccum`.
using AnimBoneSum = world::DObjPose;

// Per anim bone, in the anim's bone order, a present flag (not 0) and the
// index of the sum it drives; anim bones past its end are not sampled.
using XAnimBoneMapCod4 = std::span<const std::pair<std::uint8_t, std::uint32_t>>;

// Samples `tracks` at clip fraction `x` (0 to 1) and adds them with
// `weight` into `sums`: all rotations first, then all translations. A present map entry past the sums is an
// internal error. Allocates nothing.
void sample_xanim_cod4(const XAnimTracksCod4& tracks, XAnimBoneMapCod4 bone_map, float x, float weight,
                       std::span<AnimBoneSum> sums);

// ---------------------------------------------------------------------------
// Conversion into the shared clip format.

// The unit quaternion of four stored components: each divided by 32767 in
// single, then by S(sqrt((x² + z²) + (y² + w²))).
std::array<float, 4> normalised_quat_cod4(const std::array<float, 4>& q);
std::array<float, 4> quat_from_components_cod4(const std::array<std::int16_t, 4>& c);

// roundf(time × last_frame) in single, clamped to 0..65535; NaN gives 0.
std::uint16_t note_frame_cod4(float time, std::uint16_t last_frame);

// The clip of decoded `tracks` of `anim` (the record they came from, for its
// notes and root motion); note names index `script_strings`.
world::XAnimV14 xanim_clip_from_tracks(std::span<const std::optional<std::string>> script_strings,
                                       const assets::model::XAnim& anim, const XAnimTracksCod4& tracks);

}  // namespace brov::cod4
