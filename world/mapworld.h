#pragma once
// The map world of a level: which cluster and area a point lies in, which
// clusters and areas a box touches, whether two areas are joined through open
// area portals, what the PVS lets one cluster see, and the snapshot tests
// built on them.
//
// Built once from a loaded map and shared by reference afterwards. Only the
// portal counters and the area groups change, when doors open and close, on
// the main thread: counters change by atomic steps and groups are written one
// by one, so a reader during a flood may see some old group numbers. Every
// number that comes from the map is bounds-checked before it indexes a list.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "world/bsp.h"
#include "world/collision/trace.h"

namespace brov::world {

// The most areas a map world holds; the portal table is this squared.
inline constexpr std::uint64_t MAP_WORLD_MAX_AREAS = 1024;

struct MapWorld {
    std::vector<BspPlane> planes;
    std::vector<BspNode> nodes;
    std::vector<BspLeafArea> leafs;
    std::optional<BspPvs> pvs;
    std::vector<std::pair<math::Vec3, math::Vec3>> model_bounds;
    std::uint64_t area_count = 0;
    // area_count x area_count open-portal counts, row-major and symmetric.
    std::unique_ptr<std::atomic<std::int32_t>[]> area_portals;
    // The connection group of each area, numbered from 1.
    std::unique_ptr<std::atomic<std::uint32_t>[]> area_groups;

    std::int32_t portal_count(std::uint64_t a, std::uint64_t b) const;
    std::uint32_t area_group(std::uint64_t area) const;
};

// What a box touches.
struct LeafLinks {
    std::vector<std::int32_t> clusters;  // at most 16, in walk order, repeats kept
    std::int32_t area1 = -1;
    std::int32_t area2 = -1;
    // The cluster of the last stored leaf with a cluster, set only when the
    // cluster list filled up; 0 otherwise.
    std::int32_t last_cluster = 0;
    bool touches_leafs = false;
};

struct Viewer {
    math::Vec3 origin{};
    std::int32_t cluster = -1;
    std::int32_t area = -1;
};

inline constexpr std::size_t LEAF_LINKS_MAX_CLUSTERS = 16;
inline constexpr std::size_t BOX_WALK_MAX_LEAFS = 128;

// Copies what the map world needs from `map` and floods the area groups. A
// map whose leaf areas would make more than MAP_WORLD_MAX_AREAS areas fails
// with "map has {} areas, at most {} are supported".
Result<MapWorld> build_map_world(const BspFileV59& map);

void flood_area_groups(MapWorld& world);
// Adds (open) or removes one portal between two areas and refloods; does
// nothing for area2 -1, a negative area or one not below `area_count`.
void adjust_area_portal(MapWorld& world, std::int32_t area1, std::int32_t area2, bool open);
bool areas_connected(const MapWorld& world, std::int32_t a, std::int32_t b);
bool cluster_visible(const MapWorld& world, std::int32_t a, std::int32_t b);

LeafLinks collect_box_leafs(const MapWorld& world, const math::Vec3& mins, const math::Vec3& maxs);
// Room a caller keeps for the box walks it makes again and again: the links
// of the last walk and the leaf list the walk fills.
struct BoxLeafsScratch {
    LeafLinks links;
    std::vector<std::uint32_t> walk;
};
// The same links, written over `out` in the room its lists already have,
// with the walk's leafs in `walk` (whose earlier content is dropped).
void collect_box_leafs_into(const MapWorld& world, const math::Vec3& mins, const math::Vec3& maxs,
                            LeafLinks& out, std::vector<std::uint32_t>& walk);
// The leafs that walk reaches, in walk order, at most BOX_WALK_MAX_LEAFS;
// for views of the world that report the leafs themselves.
std::vector<std::uint32_t> collect_box_leaf_numbers(const MapWorld& world, const math::Vec3& mins,
                                                    const math::Vec3& maxs);
std::int32_t point_cluster(const MapWorld& world, const math::Vec3& point);
std::int32_t point_area(const MapWorld& world, const math::Vec3& point);

bool entity_shares_area(const MapWorld& world, const LeafLinks& links, std::int32_t viewer_area);
bool entity_in_pvs(const MapWorld& world, std::int32_t viewer_cluster, const LeafLinks& links);
// `entity_in_pvs` of links holding `clusters` whose cluster list never
// filled up (`last_cluster` 0), read in place.
bool clusters_in_pvs(const MapWorld& world, std::int32_t viewer_cluster, std::span<const std::int32_t> clusters);

// What the entity-state code hands the visibility test for one entity: its
// links and its absolute box grown by one unit on every side.
struct EntityVisibility {
    LeafLinks links;
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// The entity-state reader as the snapshot test sees it.
class EntityLinkReader {
public:
    virtual ~EntityLinkReader() = default;
    virtual EntityVisibility entity_visibility(const MapWorld& world, std::uint32_t entity) const = 0;
};

// The snapshot tests: shared area, then PVS, then (when `limit_on`) the
// squared distance from the viewer to the box against `limit`.
bool check_entity_visibility(const MapWorld& world, const Viewer& viewer, const EntityLinkReader& reader,
                             std::uint32_t entity, bool limit_on, float limit);
// The same tests on links and a box the caller already holds.
bool check_entity_visibility(const MapWorld& world, const Viewer& viewer, const EntityVisibility& entity,
                             bool limit_on, float limit);
bool check_box_visibility(const MapWorld& world, const Viewer& viewer, const math::Vec3& mins, const math::Vec3& maxs,
                          bool limit_on, float limit);
// The same, walking the box's leafs in `scratch`'s room.
bool check_box_visibility(const MapWorld& world, const Viewer& viewer, const math::Vec3& mins,
                          const math::Vec3& maxs, bool limit_on, float limit, BoxLeafsScratch& scratch);

}  // namespace brov::world
