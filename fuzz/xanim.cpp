// Runs the xanim reader, the timing facts and the length on any bytes, and
// checks what a successful read promises: key counts within the frames,
// ascending key frames, one packed key per rotation key, the same timing
// from the header alone as from the whole file, and mantle root offsets that
// hold their end keys.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "game/cod2/mantle_anims.h"
#include "world/xanim.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_xanim {

namespace {

template <typename Keys>
void check_keys(const Keys& keys, std::uint32_t frames) {
    if (keys.size() > frames) __builtin_trap();
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (keys[i].frame <= keys[i - 1].frame) __builtin_trap();
}

void check_part(const brov::world::XAnimPart& part, std::uint32_t frames) {
    check_keys(part.rot_keys, frames);
    check_keys(part.trans_keys, frames);
    if (part.packed_rot_keys.size() != part.rot_keys.size()) __builtin_trap();
    const float t = static_cast<float>(frames) * 0.37f;
    (void)brov::world::sample_xanim_track(part, t);
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_bits(const brov::math::Vec3& a, const brov::math::Vec3& b) {
    return same_bits(a[0], b[0]) && same_bits(a[1], b[1]) && same_bits(a[2], b[2]);
}

void check_mantle(std::span<const std::uint8_t> bytes) {
    const auto anim = brov::game::cod2::mantle_anim_from_bytes_cod2("fuzz", bytes);
    if (!anim) return;
    if (anim->positions.size() != anim->key_frames.size()) __builtin_trap();
    float fraction = 0.5f;
    if (bytes.size() >= 4) std::memcpy(&fraction, bytes.data() + bytes.size() - 4, 4);
    (void)brov::game::cod2::mantle_anim_offset_at_cod2(*anim, fraction);
    if (anim->positions.empty()) return;
    const brov::math::Vec3& first = anim->positions.front();
    if (!same_bits(brov::game::cod2::mantle_anim_offset_at_cod2(*anim, 1.0f), anim->positions.back()) ||
        !same_bits(brov::game::cod2::mantle_anim_offset_at_cod2(*anim, -1.0f), first) ||
        !same_bits(brov::game::cod2::mantle_anim_offset_at_cod2(*anim, std::numeric_limits<float>::quiet_NaN()),
                   first)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto anim = brov::world::read_xanim("fuzz", bytes)) {
        for (const auto& part : anim->parts) check_part(part, anim->frames);
        if (anim->delta) check_part(*anim->delta, anim->frames);
        const auto info = brov::world::xanim_info(*anim);
        const auto from_bytes = brov::world::xanim_info_from_bytes("fuzz", bytes);
        if (!from_bytes || from_bytes->length_ms != info.length_ms || !same_bits(from_bytes->duration, info.duration) ||
            !same_bits(from_bytes->frequency, info.frequency) || from_bytes->looping != info.looping ||
            !same_bits(from_bytes->delta_distance, info.delta_distance)) {
            __builtin_trap();
        }
    }
    (void)brov::world::xanim_info_from_bytes("fuzz", bytes);
    (void)brov::world::xanim_length_ms_from_bytes("fuzz", bytes);
    check_mantle(bytes);
    return 0;
}

}  // namespace brov_fuzz_xanim
