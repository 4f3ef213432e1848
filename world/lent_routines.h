#pragma once
// Two small tests that game code receives as callables: whether a clip-map
// brush has a face whose material carries surface flag 0x8, and whether a
// map entity's classname names the global intermission point. Both are pure.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "world/clipmap/clip_map.h"

namespace brov::world {

// What the flag test reads of one brush: the material indexes of its six
// axial faces and of its further sides, as the clip map stores them.
struct ClipBrushMaterials {
    std::array<std::uint16_t, 6> axial_materials{};
    std::span<const std::uint16_t> side_materials;
};

// True when an axial face or a further side names a material whose surface
// flags have bit 0x8 set. An index at or beyond the table's length never
// counts (map data is outside input).
bool brush_has_flag8_side(std::span<const ClipMaterial> materials, const ClipBrushMaterials& brush);

// True exactly for the bytes "mp_global_intermission" (case matters).
bool is_global_intermission(std::string_view classname);

}  // namespace brov::world
