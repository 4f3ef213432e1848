// Feeds any bytes to the two voice payload readers and to the mute-number
// reader: every frame read must lie inside the payload, be non-empty and
// within the layout's limit, and no more frames than the payload counts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/voice.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_voice_payload {

namespace {

void check(std::span<const std::uint8_t> payload, const std::optional<brov::engine::VoicePayload>& parsed,
           std::size_t limit) {
    if (!parsed) {
        if (payload.size() > 2) __builtin_trap();
        return;
    }
    if (payload.size() <= 2 || parsed->frames.size() > payload[2]) __builtin_trap();
    for (std::span<const std::uint8_t> f : parsed->frames) {
        if (f.empty() || f.size() > limit) __builtin_trap();
        if (f.data() < payload.data() || f.data() + f.size() > payload.data() + payload.size()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> payload(data, size);
    check(payload, brov::engine::parse_voice_packet_u8(payload), 255);
    check(payload, brov::engine::parse_voice_packet_u16(payload), 256);
    brov::engine::ClientVoice voice;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    brov::engine::parse_mute_client(voice, text, true);
    std::size_t muted = 0;
    for (bool m : voice.muted) muted += m ? 1 : 0;
    if (muted > 1) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_voice_payload
