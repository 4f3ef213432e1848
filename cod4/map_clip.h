#pragma once
// The proof, before anything is built on a CoD4 map's clip map, that every
// index, pointer token and range inside its kept raw arrays lands inside
// the array it names. The arrays are read in the zone's own layout and in a
// fixed order; the first fault ends the check with a message naming the
// array, the entry and the bound. Everything later that walks the clip
// map's arrays relies on these checks.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod4/assets/world.h"

namespace brov::cod4 {

struct ClipMaterial {
    std::string name;
    std::uint32_t surface_flags = 0;
    std::uint32_t content_flags = 0;
    bool operator==(const ClipMaterial&) const = default;
};

struct ClipMapSummary {
    std::string name;
    std::vector<ClipMaterial> materials;
    std::uint64_t plane_count = 0;
    std::uint64_t brush_count = 0;
    std::uint64_t brush_side_count = 0;
    std::uint64_t brush_edge_count = 0;
    std::uint64_t node_count = 0;
    std::uint64_t leaf_count = 0;
    std::uint64_t leaf_brush_node_count = 0;
    std::uint64_t leaf_brush_count = 0;
    std::uint64_t leaf_surface_count = 0;
    std::uint64_t vert_count = 0;
    std::uint64_t tri_count = 0;
    std::uint64_t border_count = 0;
    std::uint64_t partition_count = 0;
    std::uint64_t aabb_tree_count = 0;
    std::uint64_t submodel_count = 0;
    std::uint64_t cluster_count = 0;
    std::uint64_t static_model_count = 0;
    std::uint64_t max_cluster = 0;
    // Every index, resolve, range and copied brush number tested.
    std::uint64_t references_checked = 0;
    std::array<std::uint16_t, 2> dyn_entity_counts{};
    bool operator==(const ClipMapSummary&) const = default;
};

// The counter the checks share.
struct ClipCheckCounter {
    std::uint64_t references_checked = 0;
    std::uint64_t max_cluster = 0;
};

// "{}: {} of {}" unless 0 <= index < count.
Status check_index(ClipCheckCounter& counter, std::string_view name, std::int64_t index, std::uint64_t count);
// The element index a pointer token names in an array placed at `base`;
// "{}: pointer token {:#x} is not an offset", "{}: {:#x} inside an entry of
// {:#x}", "{}: {} of {}".
Result<std::uint64_t> resolve_token(ClipCheckCounter& counter, std::string_view name, std::uint32_t token,
                                    std::uint32_t base, std::uint32_t stride, std::uint64_t count);

// Reads only the clip map; the summary owns its name and materials.
Result<ClipMapSummary> validate_clip_map_cod4(const assets::world::ClipMap& clip);

}  // namespace brov::cod4
