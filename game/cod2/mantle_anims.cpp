/*
 * Loads the root motion of the mantle animations and samples it at a fraction of an animation's
 * length. Loading reads the files in a fixed order, turns each into a length plus root keys, and
 * passes the finished list through a process-wide pool so that equal data is held once. Sampling
 * goes from an animation number to an entry, then from the fraction to a frame position and a
 * blend of two neighbouring keys. A failed file gives up the whole list, so the number lookup
 * never sees a partly loaded one.
 */
#include "game/cod2/mantle_anims.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/log.h"
#include "world/xanim.h"

namespace brov::game::cod2 {

math::Vec3 mantle_anim_offset_at_cod2(const Cod2MantleAnim& anim, float fraction) {
    const std::vector<math::Vec3>& pos = anim.positions;
    if (pos.empty()) return {0.0f, 0.0f, 0.0f};
    const math::Vec3 last = pos.back();
    // Returning the stored position at fraction 1 keeps the end of the motion exact, with no
    // rounding from a blend.
    if (anim.last_frame == 0 || fraction == 1.0f || pos.size() == 1) return last;
    const float x = fraction * static_cast<float>(anim.last_frame);
    // Written as a negation so that NaN, which fails every comparison, ends up here too and never
    // reaches the index conversion.
    if (!(x >= 0.0f)) return pos.front();
    std::size_t c = 0;
    double d = 0.0;
    const std::size_t keys = std::min(anim.key_frames.size(), pos.size());
    // Fewer keys than frames means an index is not a frame number, so the pair has to be searched
    // for.
    if (keys >= 2 && keys < static_cast<std::size_t>(anim.last_frame) + 1) {
        // Sparse keys: the last key not above the whole frame, at most the
        // second to last so that a pair follows.
        const double whole = std::trunc(static_cast<double>(x));
        const auto first = anim.key_frames.begin();
        // The search relies on ascending key frames. With keys 0, 4, 9 and x 4.5, the first key
        // above 4 is at index 2, so c is 1 and d is (4.5 - 4) / (9 - 4) = 0.1.
        const auto after = std::upper_bound(first, first + static_cast<std::ptrdiff_t>(keys), whole,
                                            [](double v, std::uint16_t f) { return v < static_cast<double>(f); });
        c = after == first ? 0 : static_cast<std::size_t>(after - first) - 1;
        c = std::min(c, keys - 2);
        const double f0 = anim.key_frames[c];
        const double f1 = anim.key_frames[c + 1];
        d = (static_cast<double>(x) - f0) / (f1 - f0);
    } else {
        // With a key for each frame, the whole part of x is the index itself and the rest is the
        // blend.
        const double whole = std::trunc(static_cast<double>(x));
        if (whole + 1.0 >= static_cast<double>(pos.size())) return last;
        c = static_cast<std::size_t>(whole);
        d = static_cast<double>(x) - whole;
    }
    if (c + 1 >= pos.size()) return last;
    // The blend factor and the difference are rounded to float while the product and sum stay in
    // double; changing either changes the last bits of the result.
    const double df = static_cast<double>(static_cast<float>(d));
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const float delta = pos[c + 1][i] - pos[c][i];
        out[i] = static_cast<float>(static_cast<double>(pos[c][i]) + static_cast<double>(delta) * df);
    }
    return out;
}

std::int32_t Cod2MantleAnimList::duration_ms(std::int32_t number) const {
    // Testing below 1 first keeps `number - 1` from wrapping to a huge index.
    if (number < 1 || static_cast<std::size_t>(number) > anims.size()) return 0;
    return static_cast<std::int32_t>(anims[static_cast<std::size_t>(number - 1)].length);
}

math::Vec3 Cod2MantleAnimList::mantle_anim_offset_at_cod2(std::int32_t number, float fraction) const {
    if (number < 1 || static_cast<std::size_t>(number) > anims.size()) return {0.0f, 0.0f, 0.0f};
    return cod2::mantle_anim_offset_at_cod2(anims[static_cast<std::size_t>(number - 1)], fraction);
}

Result<Cod2MantleAnim> mantle_anim_from_bytes_cod2(std::string_view name, std::span<const std::uint8_t> bytes) {
    const world::XAnimInfo info = BROV_TRY(world::xanim_info_from_bytes(name, bytes));
    const world::XAnimV14 anim = BROV_TRY(world::read_xanim(name, bytes));
    Cod2MantleAnim out;
    out.length = info.length_ms;
    // Without the zero case an empty animation would wrap round to last frame 65535.
    out.last_frame = static_cast<std::uint16_t>(anim.frames == 0 ? 0 : anim.frames - 1);
    // An animation without a delta track keeps its length but has no positions, so it samples as
    // no motion.
    if (anim.delta) {
        for (const world::XAnimTransKey& k : anim.delta->trans_keys) {
            out.key_frames.push_back(k.frame);
            out.positions.push_back(k.pos);
        }
    }
    return out;
}

namespace {

constexpr std::string_view MANTLE_ANIMS_TARGET = "brov_cod2::pmove::mantle";

// The order is part of the data: index 0 is animation number 1, so moving a name changes which
// motion a mantle type plays.
constexpr std::array<std::string_view, 10> MANTLE_ANIM_NAMES{
    "mp_mantle_up_57",     "mp_mantle_up_51",    "mp_mantle_up_45",    "mp_mantle_up_39",
    "mp_mantle_up_33",     "mp_mantle_up_27",    "mp_mantle_up_21",    "mp_mantle_over_high",
    "mp_mantle_over_mid",  "player_mantle_over_low"};

Result<Cod2MantleAnim> read_mantle_anim(const fs::AssetSource& source, std::string_view name) {
    const std::string path = "xanim/" + std::string(name);
    const auto bytes = source.read_file(path);
    if (!bytes) return make_error("{} not in the paks", path);
    return mantle_anim_from_bytes_cod2(name, *bytes);
}

// Every list loaded in the process; equal lists are shared.
std::shared_ptr<const Cod2MantleAnimList> intern(Cod2MantleAnimList list) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const Cod2MantleAnimList>> lists;
    // Held over both the search and the insertion, so two threads loading equal lists can't each
    // add one. The pool keeps its entries for the life of the process. A list with a NaN position
    // equals nothing, so each load of it adds another entry.
    const std::lock_guard lock(mutex);
    for (const auto& known : lists) {
        if (*known == list) return known;
    }
    lists.push_back(std::make_shared<const Cod2MantleAnimList>(std::move(list)));
    return lists.back();
}

}  // namespace

std::shared_ptr<const Cod2MantleAnimList> load_mantle_anims_cod2(const fs::AssetSource& source) {
    Cod2MantleAnimList list;
    for (const std::string_view name : MANTLE_ANIM_NAMES) {
        auto anim = read_mantle_anim(source, name);
        // Stops at the first failure, which is why several missing files still give one warning.
        if (!anim) {
            log::warn(MANTLE_ANIMS_TARGET, "no mantle: {}", anim.error().joined());
            return nullptr;
        }
        list.anims.push_back(std::move(*anim));
    }
    return intern(std::move(list));
}

}  // namespace brov::game::cod2
