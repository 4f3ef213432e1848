// The hit-location damage table's parser on any bytes: it gives a table or a
// message, and a table keeps the default of every location its text does not
// name. The CoD2 parser of the same files is fed the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "game/cod2/combat.h"
#include "game/combat/lochit_table.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_lochit_table {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brov::game::combat;
    const std::span<const std::uint8_t> bytes(data, size);
    // The CoD2 grammar: a table or nothing, and only a table that starts
    // with the header.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::optional<LocationDamageTable> cod2 = brov::game::cod2::parse_loc_damage_table(raw);
    if (cod2.has_value() != (raw.substr(0, 11) == "LOCDMGTABLE")) std::abort();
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

}  // namespace brov_fuzz_lochit_table
