/*
 * Turns an animation's delta part into keys for the root's translation and yaw, and samples them
 * to give the root's movement between two moments. The build functions fill the records; the
 * sampling ones only read them. Times are fractions of the whole animation, from 0 to 1.
 * apply_root_motion_cod4 samples the translation at both moments but the yaw only at the second,
 * since that yaw sets the frame in which the result is expressed.
 */
#include "cod4/rootmotion.h"

#include <cmath>

#include "base/internal_error.h"
#include "cod4/net/delta.h"

namespace brov::cod4 {

namespace {

float keyed_component(const MantleAnimCod4& entry, double q, std::size_t c) {
    return static_cast<float>(static_cast<double>(entry.offset[c]) + static_cast<double>(entry.scale[c]) * q);
}

// The index of the last frame at or before `at` (0 when none), capped so that
// a following key is meant to exist.
template <typename Frames, typename AtOrBefore>
std::size_t root_key_index(const Frames& frames, std::size_t key_count, AtOrBefore at_or_before) {
    // Scans all the frames, so of several keys on one frame the last wins. With 3 keys the cap is
    // 1, which keeps i + 1 at 2, the last key.
    std::size_t i = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (at_or_before(k)) i = k;
    }
    const std::size_t cap = key_count >= 2 ? key_count - 2 : 0;
    return i < cap ? i : cap;
}

math::Vec3 root_translation(const RootMotionCod4& motion, float t) {
    if (!motion.translation) return {0.0f, 0.0f, 0.0f};
    return mantle_anim_lookup_cod4(*motion.translation, t);
}

// The (z, w) of the root's yaw at fraction t1.
std::array<float, 2> root_yaw_at(const RootMotionCod4& motion, float t1) {
    const std::vector<RootYawKeyCod4>& keys = motion.yaw_keys;
    // A z and w of 0 make apply_root_motion_cod4 skip the rotation.
    if (keys.empty()) return {0.0f, 0.0f};
    if (keys.size() == 1 || t1 >= 1.0f) return {keys.back().z, keys.back().w};
    const float ft = t1 * static_cast<float>(motion.last_frame);
    const std::size_t i =
        root_key_index(keys, keys.size(), [&](std::size_t k) { return static_cast<float>(keys[k].frame) <= ft; });
    const RootYawKeyCod4& a = at(keys, i);
    const RootYawKeyCod4& b = at(keys, i + 1);
    // Two keys on one frame would divide by zero, hence a span of at least 1 below.
    const int span = static_cast<int>(b.frame) - static_cast<int>(a.frame);
    float u = (ft - static_cast<float>(a.frame)) / static_cast<float>(span > 1 ? span : 1);
    if (!(u >= 0.0f)) u = 0.0f;  // NaN too
    if (u > 1.0f) u = 1.0f;
    // The blend is not normalised here; the caller divides by z * z + w * w.
    return {a.z + u * (b.z - a.z), a.w + u * (b.w - a.w)};
}

}  // namespace

bool operator==(const MantleAnimCod4& a, const MantleAnimCod4& b) {
    return a.duration_ms == b.duration_ms && a.last_frame == b.last_frame && a.frames == b.frames &&
           a.keys == b.keys && a.offset == b.offset && a.scale == b.scale && a.constant == b.constant;
}

MantleAnimCod4 build_mantle_entry_cod4(const assets::model::XAnim& anim) {
    MantleAnimCod4 entry;
    entry.last_frame = anim.frame_count;
    // 10 frames at rate 30 give 333.33 ms, cut to 333 below.
    const double ms = static_cast<double>(anim.frame_count) / static_cast<double>(anim.frame_rate) * 1000.0;
    entry.duration_ms = saturate_to_i32(static_cast<double>(std::trunc(static_cast<float>(ms))));
    if (!anim.delta_part) return entry;
    const assets::model::XAnimDeltaPart& part = *anim.delta_part;
    // mantle_anim_lookup_cod4 returns the constant when keys is empty, so only one of the two is
    // filled. It uses one index for frames and keys, which must run in step.
    if (!part.trans_raw.empty()) {
        entry.frames.reserve(part.trans_keys.size());
        for (const assets::model::XAnimTransKey& key : part.trans_keys) entry.frames.push_back(key.frame);
        entry.keys = part.trans_raw;
        entry.offset = part.trans_mins;
        entry.scale = part.trans_size;
    } else if (!part.trans_keys.empty()) {
        entry.constant = part.trans_keys.front().value;
    }
    return entry;
}

RootMotionCod4 build_root_motion_cod4(const assets::model::XAnim& anim) {
    RootMotionCod4 motion;
    motion.frequency = anim.frequency;
    motion.last_frame = anim.frame_count;
    motion.looping = anim.looping;
    if (!anim.delta_part) return motion;
    motion.translation = build_mantle_entry_cod4(anim);
    motion.yaw_keys.reserve(anim.delta_part->quat_keys.size());
    for (const assets::model::XAnimQuatKey& key : anim.delta_part->quat_keys) {
        motion.yaw_keys.push_back({key.frame, static_cast<float>(key.value[0]), static_cast<float>(key.value[1])});
    }
    return motion;
}

math::Vec3 mantle_anim_lookup_cod4(const MantleAnimCod4& entry, float t) {
    if (entry.keys.empty()) return entry.constant;
    math::Vec3 out{};
    if (t == 1.0f || entry.last_frame == 0) {
        const std::array<std::uint16_t, 3>& last = entry.keys.back();
        for (std::size_t c = 0; c < 3; ++c) out[c] = keyed_component(entry, last[c], c);
        return out;
    }
    // With last_frame 40 and t 0.25, p is 10; keys on frames 8 and 16 give s 0.25, so stored
    // values 100 and 200 give 125. f only picks the pair of keys, while s comes from the unrounded
    // p.
    const double p = static_cast<double>(entry.last_frame) * static_cast<double>(t);
    const std::int32_t f = saturate_to_i32(static_cast<double>(static_cast<float>(p)));
    const std::size_t i = root_key_index(entry.frames, entry.keys.size(),
                                         [&](std::size_t k) { return static_cast<std::int32_t>(entry.frames[k]) <= f; });
    const double f0 = at(entry.frames, i);
    const double f1 = at(entry.frames, i + 1);
    const std::array<std::uint16_t, 3>& k0 = at(entry.keys, i);
    const std::array<std::uint16_t, 3>& k1 = at(entry.keys, i + 1);
    const double s = (p - f0) / (f1 - f0);
    for (std::size_t c = 0; c < 3; ++c) {
        const double a = k0[c];
        const double b = k1[c];
        const float q = static_cast<float>((b - a) * s + a);
        out[c] = keyed_component(entry, q, c);
    }
    return out;
}

math::Vec3 apply_root_motion_cod4(const RootMotionCod4& motion, float t0, float t1) {
    const math::Vec3 from = root_translation(motion, t0);
    const math::Vec3 to = root_translation(motion, t1);
    math::Vec3 d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    // The time ran over the end, so one whole cycle is added. For x going evenly from 0 to 100, a
    // step from 0.9 to 0.1 gives 10 - 90 + 100 = 20.
    if (t0 > t1 && motion.looping) {
        const math::Vec3 start = root_translation(motion, 0.0f);
        const math::Vec3 end = root_translation(motion, 1.0f);
        for (std::size_t c = 0; c < 3; ++c) d[c] = d[c] + (end[c] - start[c]);
    }
    const auto [z, w] = root_yaw_at(motion, t1);
    const float s = w * w + z * z;
    if (s == 0.0f) return d;
    const float k = 2.0f / s;
    const float a = (w * z) * k;
    const float b = (z * z) * k;
    // Rotates by the negative yaw: a is its sine and 1 - b its cosine. z 1 and w 1 mean 90
    // degrees, so a and b are 1 and d of (0, 10, 0) becomes (10, 0, 0).
    return {a * d[1] + (1.0f - b) * d[0], d[1] - (d[0] * a + b * d[1]), d[2]};
}

}  // namespace brov::cod4
