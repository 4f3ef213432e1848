// Feeds arbitrary text through the CoD4 helicopter vehicle info readers:
// any bytes give a record and a turret weapon or none, and a flag field
// read from the text is cleared only by a value that reads as 0.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/cod4/vehicle_builtins.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_vehicle_info_cod4 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const brov::game::cod4::VehicleInfoCod4 info = brov::game::cod4::vehicle_field_by_name_cod4(text);
    const std::optional<std::string> weapon = brov::game::cod4::vehicle_info_turret_weapon_cod4(text);
    if (weapon && text.find("turretWeapon") == std::string_view::npos) __builtin_trap();
    if (!info.damage.bullet && text.find("bulletDamage") == std::string_view::npos) __builtin_trap();
    if (text.find('\\') == std::string_view::npos && (weapon || info.accel != 352.0f)) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_vehicle_info_cod4
