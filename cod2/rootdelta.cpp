#include "cod2/rootdelta.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace brov::cod2 {

namespace {

// Where `time` falls among the keys' frames: the key at or before it and the
// blend towards the next; `last` when it is at or past the last key.
struct KeySpan {
    std::size_t first = 0;
    double blend = 0.0;
    bool last = false;
};

template <typename Key>
KeySpan key_span(std::span<const Key> keys, double time, float fraction) {
    if (keys.size() == 1 || time <= 0.0) return KeySpan{0, 0.0, keys.size() == 1};
    if (fraction >= 1.0f || time >= static_cast<double>(keys.back().frame)) return KeySpan{keys.size() - 1, 0.0, true};
    // A file may start its keys after frame 0; before the first (or at a
    // NaN time) there is no key below to blend from.
    if (!(time > static_cast<double>(keys.front().frame))) return KeySpan{0, 0.0, false};
    // The first key after the time; the keys' frames ascend strictly.
    const auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                        [](double t, const Key& k) { return t < static_cast<double>(k.frame); });
    const auto at = static_cast<std::size_t>(after - keys.begin()) - 1;
    const double from = keys[at].frame;
    const double to = keys[at + 1].frame;
    return KeySpan{at, (time - from) / (to - from), false};
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

RootMotionCod2 anim_root_delta_cod2(const world::XAnimV14& anim, float fraction) {
    RootMotionCod2 out;
    if (!anim.delta) return out;
    const world::XAnimPart& part = *anim.delta;
    const double frames = anim.frames > 0 ? static_cast<double>(anim.frames - 1) : 0.0;
    const double time = static_cast<double>(fraction) * frames;

    // The packed keys carry the exact values; a zone record may hold fewer
    // of them than frame numbers, so only the pairs both lists have count.
    const std::size_t rot_count = std::min(part.packed_rot_keys.size(), part.rot_keys.size());
    if (rot_count > 0) {
        const std::span<const world::XAnimRotKey> keys(part.rot_keys.data(), rot_count);
        const KeySpan s = key_span(keys, time, fraction);
        const auto& a = part.packed_rot_keys[s.first];
        if (s.last || s.blend == 0.0) {
            out.rotation = {static_cast<float>(a[2]), static_cast<float>(a[3])};
        } else {
            const auto& b = part.packed_rot_keys[s.first + 1];
            out.rotation = {static_cast<float>(lerp(a[2], b[2], s.blend)), static_cast<float>(lerp(a[3], b[3], s.blend))};
        }
    }
    if (!part.trans_keys.empty()) {
        const std::span<const world::XAnimTransKey> keys(part.trans_keys);
        const KeySpan s = key_span(keys, time, fraction);
        const math::Vec3& a = keys[s.first].pos;
        if (s.last || s.blend == 0.0) {
            out.translation = a;
        } else {
            const math::Vec3& b = keys[s.first + 1].pos;
            for (int i = 0; i < 3; ++i) out.translation[i] = static_cast<float>(lerp(a[i], b[i], s.blend));
        }
    }
    return out;
}

RootMotionCod2 anim_root_delta_cod2(const world::XAnimV14& anim, float start, float end) {
    const RootMotionCod2 from = anim_root_delta_cod2(anim, start);
    RootMotionCod2 out = anim_root_delta_cod2(anim, end);
    for (int i = 0; i < 3; ++i) out.translation[i] -= from.translation[i];
    if (start > end && anim.looping && anim.delta && !anim.delta->trans_keys.empty()) {
        const math::Vec3& wrap = anim.delta->trans_keys.back().pos;
        for (int i = 0; i < 3; ++i) out.translation[i] += wrap[i];
    }
    return out;
}

}  // namespace brov::cod2
