// Feeds outside text to the configuration reader, the command splitter and
// the cvar listing (the input also serves as the listing's pattern).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/cvars.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_config_text {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    brov::CvarStore store;
    brov::engine::set_cvar(store, "sv_hostname", "x");
    const std::size_t count = brov::engine::exec_config_text(store, text, size % 2 == 0);
    if (count > size) __builtin_trap();
    std::size_t total = 0;
    for (const auto& command : brov::engine::split_command_text(text)) total += command.size();
    if (total > size) __builtin_trap();
    const std::string listing = brov::engine::list_cvars(store, text);
    return listing.empty() ? 1 : 0;
}

}  // namespace brov_fuzz_config_text
