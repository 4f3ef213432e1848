// Reads arbitrary bytes as a CoD2 map file and, when it loads, builds its
// world record, clip map and level world. A refused file may give only the
// reader's and the cross-checks' own messages; a map that loads may be
// refused only by the clip map's checks or the map world's area limit, and
// nothing may raise an internal error.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/internal_error.h"
#include "cod2/d3dbsp/clipmap.h"
#include "cod2/d3dbsp/reader.h"
#include "cod2/world.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_load_d3dbsp {

namespace {

bool named_error(const std::string& message) {
    static constexpr std::array<const char*, 26> PREFIXES = {
        "d3dbsp: ",        "lump ",          "Map ",         "no surfaces",   "MAX_SUBMODELS",
        "cm.numBrushes",   "brush",          "surface ",     "funny lump size", "light grid",
        "cull group",      "occluder",       "aabb tree ",   "cell ",         "portal ",
        "node ",           "CMod_LoadNodes", "cluster exceeded", "firstCollAabbIndex", "collAabbCount",
        "leaf ",           "collision ",     "model ",       "bsp nodes",     "clip map",
        "map has ",
    };
    for (const char* p : PREFIXES) {
        if (message.starts_with(p)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brov::set_internal_error_hook([](std::string_view, std::string_view) {});
    const auto map = brov::cod2::load_d3dbsp(std::span<const std::uint8_t>(data, size));
    if (!map) {
        if (!named_error(map.error().message())) __builtin_trap();
        return 0;
    }
    auto record = std::make_shared<const brov::world::BspFileV59>(brov::cod2::cod2_build_world(*map));
    const auto clip = brov::cod2::build_clip_map_cod2_level(*map);
    if (!clip) {
        if (!named_error(clip.error().message())) __builtin_trap();
        return 0;
    }
    const auto level = brov::cod2::cod2_build_level_world(record, *clip, brov::cod2::Cod2MapInfo{});
    if (!level && !named_error(level.error().message())) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_load_d3dbsp
