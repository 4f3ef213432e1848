// Loads arbitrary bytes as a CoD1/UO map and, when they load, builds the map
// world and walks it. A map is outside input: nothing here may crash, hang or
// read out of range.
#include <cstddef>
#include <cstdint>
#include <span>

#include "world/bsp.h"
#include "world/entity_text.h"
#include "world/mapworld.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_load_bsp_v59 {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto loaded = brov::world::load_bsp_v59(std::span<const std::uint8_t>(data, size));
    if (!loaded) return 0;
    // A loaded map passes the record check with the same steps.
    if (!brov::world::check_bsp_record(*loaded, true)) __builtin_trap();
    auto world = brov::world::build_map_world(*loaded);
    if (!world) return 0;
    const brov::world::LeafLinks links = brov::world::collect_box_leafs(*world, {-512, -512, -512}, {512, 512, 512});
    (void)brov::world::entity_in_pvs(*world, brov::world::point_cluster(*world, {0, 0, 0}), links);
    (void)brov::world::entity_shares_area(*world, links, brov::world::point_area(*world, {0, 0, 0}));
    brov::world::adjust_area_portal(*world, 0, 1, true);
    (void)brov::world::split_entity_blocks(loaded->entity_string);
    return 0;
}

}  // namespace brov_fuzz_load_bsp_v59
