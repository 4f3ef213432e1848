// Feeds arbitrary text through the penetration depth table's parser: any
// bytes give a table or none, and a table keeps its never-read row and
// column at 0.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "game/cod4/bullet.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_bullet_pen_table {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<brov::game::cod4::BulletPenTable> table = brov::game::cod4::parse_bullet_pen_table(text);
    if (!table) return 0;
    if (!text.starts_with("BULLET_PEN_TABLE")) __builtin_trap();
    for (const auto& row : *table) {
        if (row[0] != 0.0f) __builtin_trap();
    }
    for (const float depth : (*table)[0]) {
        if (depth != 0.0f) __builtin_trap();
    }
    return 0;
}

}  // namespace brov_fuzz_bullet_pen_table
