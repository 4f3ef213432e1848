// Runs the xanim reader, the timing facts and the length on any bytes, and
// checks what a successful read promises: key counts within the frames,
// ascending key frames, one packed key per rotation key.
#include <cstddef>
#include <cstdint>
#include <span>

#include "world/xanim.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto anim = brov::world::read_xanim("fuzz", bytes)) {
        for (const auto& part : anim->parts) check_part(part, anim->frames);
        if (anim->delta) check_part(*anim->delta, anim->frames);
        const auto info = brov::world::xanim_info(*anim);
        const auto from_bytes = brov::world::xanim_info_from_bytes("fuzz", bytes);
        if (!from_bytes || from_bytes->length_ms != info.length_ms) __builtin_trap();
    }
    (void)brov::world::xanim_info_from_bytes("fuzz", bytes);
    (void)brov::world::xanim_length_ms_from_bytes("fuzz", bytes);
    return 0;
}
