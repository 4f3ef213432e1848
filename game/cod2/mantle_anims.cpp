#include "game/cod2/mantle_anims.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace brov::game::cod2 {

math::Vec3 mantle_anim_offset_at_cod2(const Cod2MantleAnim& anim, float fraction) {
    const std::vector<math::Vec3>& pos = anim.positions;
    if (pos.empty()) return {0.0f, 0.0f, 0.0f};
    const math::Vec3 last = pos.back();
    if (anim.last_frame == 0 || fraction == 1.0f || pos.size() == 1) return last;
    const float x = fraction * static_cast<float>(anim.last_frame);
    if (!(x >= 0.0f)) return pos.front();
    std::size_t c = 0;
    double d = 0.0;
    const std::size_t keys = std::min(anim.key_frames.size(), pos.size());
    if (keys >= 2 && keys < static_cast<std::size_t>(anim.last_frame) + 1) {
        // Sparse keys: the last key not above the whole frame, at most the
        // second to last so that a pair follows.
        const double whole = std::trunc(static_cast<double>(x));
        const auto first = anim.key_frames.begin();
        const auto after = std::upper_bound(first, first + static_cast<std::ptrdiff_t>(keys), whole,
                                            [](double v, std::uint16_t f) { return v < static_cast<double>(f); });
        c = after == first ? 0 : static_cast<std::size_t>(after - first) - 1;
        c = std::min(c, keys - 2);
        const double f0 = anim.key_frames[c];
        const double f1 = anim.key_frames[c + 1];
        d = (static_cast<double>(x) - f0) / (f1 - f0);
    } else {
        const double whole = std::trunc(static_cast<double>(x));
        if (whole + 1.0 >= static_cast<double>(pos.size())) return last;
        c = static_cast<std::size_t>(whole);
        d = static_cast<double>(x) - whole;
    }
    if (c + 1 >= pos.size()) return last;
    const double df = static_cast<double>(static_cast<float>(d));
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const float delta = pos[c + 1][i] - pos[c][i];
        out[i] = static_cast<float>(static_cast<double>(pos[c][i]) + static_cast<double>(delta) * df);
    }
    return out;
}

std::int32_t Cod2MantleAnimList::duration_ms(std::int32_t number) const {
    if (number < 1 || static_cast<std::size_t>(number) > anims.size()) return 0;
    return static_cast<std::int32_t>(anims[static_cast<std::size_t>(number - 1)].length);
}

math::Vec3 Cod2MantleAnimList::mantle_anim_offset_at_cod2(std::int32_t number, float fraction) const {
    if (number < 1 || static_cast<std::size_t>(number) > anims.size()) return {0.0f, 0.0f, 0.0f};
    return cod2::mantle_anim_offset_at_cod2(anims[static_cast<std::size_t>(number - 1)], fraction);
}

}  // namespace brov::game::cod2
