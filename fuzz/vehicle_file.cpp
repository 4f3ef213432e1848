// Feeds arbitrary bytes through a vehicle file's header and size tests and
// its key checks; only the loader's own messages may come out.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/log.h"
#include "game/vehicle/info.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_vehicle_file {

namespace {

bool known_message(std::string_view m) {
    constexpr std::string_view PREFIX = "vehicles/f: ";
    if (!m.starts_with(PREFIX)) return false;
    m.remove_prefix(PREFIX.size());
    if (m == "not a VEHICLEFILE" || m == "over 8 KB" || m == "unknown vehicle type" || m == "its mins pass its maxs")
        return true;
    return m.ends_with(" is not a number within 100000") || m.ends_with(" is negative");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        brov::log::init("off", "never");
        return true;
    }();
    (void)quiet;
    using namespace brov::game::vehicle;
    const auto read = read_vehicle_file_bytes("f", std::span<const std::uint8_t>(data, size));
    if (const std::string* error = std::get_if<std::string>(&read)) {
        if (!known_message(*error)) __builtin_trap();
    } else {
        const VehicleInfo& info = std::get<VehicleInfo>(read);
        if (info.name != "f" || info.type > 5) __builtin_trap();
        for (std::size_t axis = 0; axis < 3; ++axis)
            if (info.mins[axis] > info.maxs[axis]) __builtin_trap();
    }
    // The body alone, as the checks see it.
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_vehicle_numeric_keys("f", body);
    if (const std::string* error = std::get_if<std::string>(&parsed)) {
        const std::string full = "vehicles/f: " + *error;
        if (!known_message(full) || *error == "not a VEHICLEFILE" || *error == "over 8 KB") __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_vehicle_file
