// The hit-location damage table's parser on any bytes: it gives a table or a
// message, and a table keeps the default of every location its text does not
// name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "game/combat/lochit_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::game::combat;
    const std::span<const std::uint8_t> bytes(data, size);
    brov::Result<LocationDamageTable> table = parse_lochit_damage_table(bytes);
    if (!table) {
        if (table.error().message().empty()) std::abort();
        return 0;
    }
    const std::string text(bytes.begin(), bytes.end());
    const LocationDamageTable defaults = default_location_damage_table();
    for (std::size_t i = 0; i < HIT_LOCATION_COUNT; ++i) {
        const std::string key = "\\" + std::string(HIT_LOCATION_NAMES[i]) + "\\";
        if (text.find(key) == std::string::npos && (*table)[i] != defaults[i]) std::abort();
    }
    return 0;
}
