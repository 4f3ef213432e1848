// Reads any bytes as a shellshock settings file and their start as a
// technique set name: both readers take every text without failing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "cod4/shock.h"
#include "cod4/techset.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_shock_settings {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const brov::cod4::ShockSettings settings = brov::cod4::parse_shock_settings(brov::utf8_lossy(bytes));
    for (const auto& [channel, volume] : settings.channel_volumes)
        if (volume < 0.0f || volume > 1.0f) __builtin_trap();
    const brov::cod4::TechsetClass c = brov::cod4::classify_techset_name(bytes.substr(0, std::min<std::size_t>(64, size)));
    if (static_cast<int>(c.category) > 7 || static_cast<int>(c.blend) > 4) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_shock_settings
