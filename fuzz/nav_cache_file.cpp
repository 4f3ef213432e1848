// Feeds arbitrary bytes through the navigation cache file reader: the
// container under a fixed key, then its payload, or the bytes taken as a
// payload themselves, and a graph that reads writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/log.h"
#include "nav/disk.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_nav_cache_file {

// The key the seed writer wraps its files in.
const std::vector<std::uint8_t> NAV_CACHE_FUZZ_KEY = {'s', 'e', 'e', 'd'};

void nav_cache_fuzz_payload(std::span<const std::uint8_t> payload) {
    const std::optional<brov::nav::NavGraph> graph = brov::nav::read_nav_payload(payload, {});
    if (!graph) return;
    const std::vector<std::uint8_t> again = brov::nav::write_nav_payload(*graph);
    // A read graph writes back to a payload that reads again.
    if (!brov::nav::read_nav_payload(again, {})) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        brov::log::init("off", "never");
        return true;
    }();
    (void)quiet;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::optional<std::span<const std::uint8_t>> payload =
        brov::nav::nav_cache_file_payload(bytes, NAV_CACHE_FUZZ_KEY);
    if (payload) {
        if (payload->data() < data || payload->data() + payload->size() > data + size) __builtin_trap();
        nav_cache_fuzz_payload(*payload);
    } else {
        nav_cache_fuzz_payload(bytes);
    }
    return 0;
}

}  // namespace brov_fuzz_nav_cache_file
