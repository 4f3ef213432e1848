/*
 * Looks up each face's material index in the caller's table and stops at the first flagged one.
 */
#include "world/lent_routines.h"

namespace brov::world {

namespace {

bool flagged(std::span<const ClipMaterial> materials, std::uint16_t index) {
    // The length test has to come first: it short-circuits, so an out-of-range index never reaches
    // the table.
    return index < materials.size() && (materials[index].surface_flags & 0x8U) != 0;
}

}  // namespace

bool brush_has_flag8_side(std::span<const ClipMaterial> materials, const ClipBrushMaterials& brush) {
    for (std::uint16_t index : brush.axial_materials) {
        if (flagged(materials, index)) return true;
    }
    for (std::uint16_t index : brush.side_materials) {
        if (flagged(materials, index)) return true;
    }
    return false;
}

bool is_global_intermission(std::string_view classname) { return classname == "mp_global_intermission"; }

}  // namespace brov::world
