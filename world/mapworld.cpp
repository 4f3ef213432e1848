/*
 * Keeps the parts of a map needed for visibility and answers whether a viewer can see an entity or
 * a box. build_map_world sets up the tables and floods the area groups; after that
 * adjust_area_portal changes the portal counts and floods again, so that areas_connected only has
 * to compare two group numbers. A box is first turned into LeafLinks, its areas and clusters, by a
 * walk down the node tree. The check then tests areas, the cluster visibility table and, if asked,
 * distance, and the first failure settles it.
 */
#include "world/mapworld.h"

#include <algorithm>

#include "base/internal_error.h"

namespace brov::world {

namespace {

// Both limits cut at the same depth. A call is accepted at depth 128 and raises it to 129, and a
// step to the back child that would make it 130 ends the branch.
constexpr int BOX_WALK_MAX_DEPTH = 128;
constexpr int BOX_WALK_BACK_LIMIT = 130;

struct BoxWalk {
    std::vector<std::uint32_t> leafs;
    std::uint32_t last_leaf = 0;
};

// Recurses into the front child and loops on the back child, so front leafs are recorded first. A
// branch that is too deep or has a bad index is dropped without recording a leaf.
void walk_box_leafs(const MapWorld& w, std::int32_t child, const math::Vec3& mins, const math::Vec3& maxs, BoxWalk& out,
                    int depth) {
    if (depth > BOX_WALK_MAX_DEPTH) return;
    ++depth;
    while (child >= 0) {
        if (static_cast<std::size_t>(child) >= w.nodes.size()) return;
        const BspNode& node = w.nodes[static_cast<std::size_t>(child)];
        if (node.plane >= w.planes.size()) return;
        const BspPlane& plane = w.planes[node.plane];
        double largest = 0.0;
        double smallest = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            const double n = plane.normal[axis];
            // Picks the corners farthest along and against the normal, so two sums stand for all
            // eight corners.
            const double hi = n >= 0 ? maxs[axis] : mins[axis];
            const double lo = n >= 0 ? mins[axis] : maxs[axis];
            largest = axis == 0 ? n * hi : largest + n * hi;
            smallest = axis == 0 ? n * lo : smallest + n * lo;
        }
        const double dist = plane.dist;
        // For a normal of +x and dist 64, a box from 0 to 64 enters both children, while one from
        // 64 to 128 enters the front only.
        if (largest >= dist) walk_box_leafs(w, node.children[0], mins, maxs, out, depth);
        if (!(smallest < dist)) return;
        child = node.children[1];
        ++depth;
        if (depth >= BOX_WALK_BACK_LIMIT) return;
    }
    // Widening to 64 bits first keeps the subtraction from overflowing.
    const auto leaf = static_cast<std::uint32_t>(-1 - static_cast<std::int64_t>(child));
    // Updated even after the list is full, so it names the last leaf with a cluster that the whole
    // walk reached, not the last one stored.
    if (leaf < w.leafs.size() && w.leafs[leaf].cluster != -1) out.last_leaf = leaf;
    if (out.leafs.size() < BOX_WALK_MAX_LEAFS) out.leafs.push_back(leaf);
}

// The leaf a point lies in, or none when the walk cannot finish.
std::optional<std::size_t> point_leaf(const MapWorld& w, const math::Vec3& p) {
    std::int32_t child = 0;
    std::size_t steps = 0;
    while (child >= 0) {
        // A path without a loop visits each node at most once, so a step beyond the node count
        // ends the search. An empty tree returns none here.
        if (steps++ >= w.nodes.size()) return std::nullopt;
        if (static_cast<std::size_t>(child) >= w.nodes.size()) return std::nullopt;
        const BspNode& node = w.nodes[static_cast<std::size_t>(child)];
        if (node.plane >= w.planes.size()) return std::nullopt;
        const BspPlane& plane = w.planes[node.plane];
        const float d = (plane.normal[0] * p[0] + plane.normal[1] * p[1]) + plane.normal[2] * p[2];
        // A point exactly on the plane goes to child 1, because only a strictly greater value
        // counts as front.
        child = d > plane.dist ? node.children[0] : node.children[1];
    }
    const auto leaf = static_cast<std::size_t>(-1 - static_cast<std::int64_t>(child));
    if (leaf >= w.leafs.size()) return std::nullopt;
    return leaf;
}

// Each cluster has a row of row_bytes bytes with the lowest bit first. With row_bytes 4, from 2
// and to 13, this reads bit 5 of byte 9. Callers must have checked both numbers against the
// cluster count.
bool pvs_bit(const BspPvs& pvs, std::int64_t from, std::int64_t to) {
    const std::uint64_t byte = static_cast<std::uint64_t>(from) * static_cast<std::uint64_t>(pvs.row_bytes) +
                               static_cast<std::uint64_t>(to) / 8;
    return (at(pvs.rows, byte) >> (to % 8)) & 1;
}

// The limit is compared with a squared distance, from the viewer to the nearest point of the box.
// For a viewer at the origin and a box spanning x 3 to 5, y 4 to 6 and z -1 to 1, the sum is 9 +
// 16 + 0 = 25.
bool within_distance(const Viewer& viewer, const math::Vec3& mins, const math::Vec3& maxs, float limit) {
    float terms[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float r = mins[axis] - viewer.origin[axis];
        const float t = maxs[axis] - viewer.origin[axis];
        // Differences of the same sign put the viewer outside the box on this axis; otherwise the
        // axis adds no distance.
        if (!(r * t > 0.0f)) {
            terms[axis] = 0.0f;
        } else {
            const float r2 = r * r;
            const float t2 = t * t;
            terms[axis] = t2 < r2 ? t2 : r2;
        }
    }
    return limit >= (terms[0] + terms[1]) + terms[2];
}

bool visible(const MapWorld& world, const Viewer& viewer, const LeafLinks& links, const math::Vec3& mins,
             const math::Vec3& maxs, bool limit_on, float limit) {
    if (!entity_shares_area(world, links, viewer.area)) return false;
    if (!entity_in_pvs(world, viewer.cluster, links)) return false;
    return !limit_on || within_distance(viewer, mins, maxs, limit);
}

}  // namespace

std::int32_t MapWorld::portal_count(std::uint64_t a, std::uint64_t b) const {
    if (a >= area_count || b >= area_count) internal_error("area portal out of range");
    return area_portals[a * area_count + b].load();
}

std::uint32_t MapWorld::area_group(std::uint64_t area) const {
    if (area >= area_count) internal_error("area group out of range");
    return area_groups[area].load();
}

Result<MapWorld> build_map_world(const BspFileV59& map) {
    MapWorld w;
    w.planes = map.planes;
    w.nodes = map.nodes;
    w.leafs = map.leaf_areas;
    w.pvs = map.pvs;
    w.model_bounds.reserve(map.models.size());
    for (const BspModel& m : map.models) w.model_bounds.emplace_back(m.mins, m.maxs);
    std::int64_t areas = 0;
    // Area numbers start at 0, so the count is the largest plus one; a leaf with area -1 adds
    // nothing. Areas -1, 0 and 2 give a count of 3.
    for (const BspLeafArea& leaf : w.leafs) areas = std::max<std::int64_t>(areas, static_cast<std::int64_t>(leaf.area) + 1);
    // The portal table grows with the square of the largest area number, which
    // the map file sets; refuse a number that would make it huge.
    if (static_cast<std::uint64_t>(areas) > MAP_WORLD_MAX_AREAS) {
        return make_error("map has {} areas, at most {} are supported", areas, MAP_WORLD_MAX_AREAS);
    }
    w.area_count = static_cast<std::uint64_t>(areas);
    w.area_portals = std::make_unique<std::atomic<std::int32_t>[]>(w.area_count * w.area_count);
    w.area_groups = std::make_unique<std::atomic<std::uint32_t>[]>(w.area_count);
    for (std::uint64_t i = 0; i < w.area_count * w.area_count; ++i) w.area_portals[i].store(0);
    for (std::uint64_t i = 0; i < w.area_count; ++i) w.area_groups[i].store(0);
    // Without this flood all groups would stay 0 and every area would seem connected. With no
    // portal open, area i ends up in group i + 1.
    flood_area_groups(w);
    return w;
}

// Numbers the groups from 1 afresh each time, so a group number means something only next to
// others of the same flood. Only row d is read, which relies on the portal table being symmetric.
void flood_area_groups(MapWorld& w) {
    const std::uint64_t n = w.area_count;
    std::vector<bool> visited(n, false);
    std::vector<std::uint64_t> stack;
    std::uint32_t group = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (visited[i]) continue;
        ++group;
        visited[i] = true;
        stack.push_back(i);
        while (!stack.empty()) {
            const std::uint64_t d = stack.back();
            stack.pop_back();
            w.area_groups[d].store(group);
            for (std::uint64_t k = 0; k < n; ++k) {
                if (!visited[k] && w.area_portals[d * n + k].load() > 0) {
                    // Marked when pushed rather than when popped, so that no area is stacked
                    // twice.
                    visited[k] = true;
                    stack.push_back(k);
                }
            }
        }
    }
}

void adjust_area_portal(MapWorld& w, std::int32_t area1, std::int32_t area2, bool open) {
    if (area2 == -1 || area1 < 0 || area2 < 0) return;
    const auto a = static_cast<std::uint64_t>(area1);
    const auto b = static_cast<std::uint64_t>(area2);
    if (a >= w.area_count || b >= w.area_count) return;
    const std::uint64_t n = w.area_count;
    // The cells count open portals. If two portals join the same areas and one closes, the count
    // falls from 2 to 1 and the areas stay connected. Closing at 0 changes nothing, so counts do
    // not go negative that way.
    if (open) {
        w.area_portals[a * n + b].fetch_add(1);
        w.area_portals[b * n + a].fetch_add(1);
    } else if (w.area_portals[b * n + a].load() != 0) {
        w.area_portals[a * n + b].fetch_sub(1);
        w.area_portals[b * n + a].fetch_sub(1);
    }
    flood_area_groups(w);
}

bool areas_connected(const MapWorld& w, std::int32_t a, std::int32_t b) {
    // An unset area of -1 is connected to nothing, which lets entity_shares_area test area2
    // without checking that it was set.
    if (a < 0 || b < 0) return false;
    const auto ua = static_cast<std::uint64_t>(a);
    const auto ub = static_cast<std::uint64_t>(b);
    if (ua >= w.area_count || ub >= w.area_count) return a == b;
    return w.area_groups[ua].load() == w.area_groups[ub].load();
}

bool cluster_visible(const MapWorld& w, std::int32_t a, std::int32_t b) {
    // Missing visibility data or a cluster out of range counts as visible, so a gap in the data
    // never hides anything.
    if (!w.pvs || a < 0 || b < 0 || a >= w.pvs->cluster_count || b >= w.pvs->cluster_count) return true;
    return pvs_bit(*w.pvs, a, b);
}

LeafLinks collect_box_leafs(const MapWorld& w, const math::Vec3& mins, const math::Vec3& maxs) {
    LeafLinks links;
    std::vector<std::uint32_t> walk;
    collect_box_leafs_into(w, mins, maxs, links, walk);
    return links;
}

void collect_box_leafs_into(const MapWorld& w, const math::Vec3& mins, const math::Vec3& maxs,
                            LeafLinks& links, std::vector<std::uint32_t>& walk_leafs) {
    // The walk fills the caller's list, which comes back to it afterwards
    // with whatever room the walk gave it.
    BoxWalk walk;
    walk.leafs.swap(walk_leafs);
    walk.leafs.clear();
    // The walk stores no more than this many leafs, so the list does not grow during it, and a
    // list reused by the caller keeps its room.
    walk.leafs.reserve(BOX_WALK_MAX_LEAFS);
    walk_box_leafs(w, 0, mins, maxs, walk, 0);
    links.clusters.clear();
    links.area1 = -1;
    links.area2 = -1;
    links.last_cluster = 0;
    // area1 takes the first area met and area2 the latest one that differs from it: areas 2, 5, 2,
    // 7 give 2 and 7. This loop is separate from the next because it must see every leaf, while
    // that one stops when the cluster list is full.
    for (const std::uint32_t leaf : walk.leafs) {
        if (leaf >= w.leafs.size()) continue;
        const std::int32_t area = w.leafs[leaf].area;
        if (area == -1) continue;
        if (links.area1 == -1 || links.area1 == area) {
            links.area1 = area;
        } else {
            links.area2 = area;
        }
    }
    for (const std::uint32_t leaf : walk.leafs) {
        if (leaf >= w.leafs.size()) continue;
        const std::int32_t cluster = w.leafs[leaf].cluster;
        if (cluster == -1) continue;
        links.clusters.push_back(cluster);
        // last_cluster is set only when the list fills up, and otherwise keeps the 0 that
        // entity_in_pvs takes to mean that the list is complete. Repeated clusters are stored
        // again and count towards the limit.
        if (links.clusters.size() == LEAF_LINKS_MAX_CLUSTERS) {
            links.last_cluster = walk.last_leaf < w.leafs.size() ? w.leafs[walk.last_leaf].cluster : -1;
            break;
        }
    }
    // Must be read before the swap, which leaves walk.leafs with the empty list that the caller's
    // was exchanged for.
    links.touches_leafs = !walk.leafs.empty();
    walk_leafs.swap(walk.leafs);
}

// Returns the numbers as the walk stored them, not checked against the leaf list.
std::vector<std::uint32_t> collect_box_leaf_numbers(const MapWorld& w, const math::Vec3& mins,
                                                    const math::Vec3& maxs) {
    BoxWalk walk;
    walk_box_leafs(w, 0, mins, maxs, walk, 0);
    return std::move(walk.leafs);
}

std::int32_t point_cluster(const MapWorld& w, const math::Vec3& point) {
    const auto leaf = point_leaf(w, point);
    // Without nodes the whole map is treated as leaf 0, and the empty result of point_leaf is not
    // used.
    if (w.nodes.empty()) return w.leafs.empty() ? -1 : w.leafs[0].cluster;
    return leaf ? w.leafs[*leaf].cluster : -1;
}

std::int32_t point_area(const MapWorld& w, const math::Vec3& point) {
    if (w.nodes.empty()) return w.leafs.empty() ? 0 : w.leafs[0].area;
    const auto leaf = point_leaf(w, point);
    // A failed lookup gives area 0 here, whereas point_cluster answers -1.
    return leaf ? w.leafs[*leaf].area : 0;
}

bool entity_shares_area(const MapWorld& w, const LeafLinks& links, std::int32_t viewer_area) {
    return areas_connected(w, viewer_area, links.area1) || areas_connected(w, viewer_area, links.area2);
}

bool clusters_in_pvs(const MapWorld& w, std::int32_t viewer_cluster, std::span<const std::int32_t> clusters) {
    // With no usable row for the viewer, anything that has a cluster counts as visible.
    if (!w.pvs || viewer_cluster < 0 || viewer_cluster >= w.pvs->cluster_count) return !clusters.empty();
    const BspPvs& pvs = *w.pvs;
    for (const std::int32_t c : clusters) {
        if (c < 0 || c >= pvs.cluster_count || pvs_bit(pvs, viewer_cluster, c)) return true;
    }
    return false;
}

bool entity_in_pvs(const MapWorld& w, std::int32_t viewer_cluster, const LeafLinks& links) {
    if (clusters_in_pvs(w, viewer_cluster, links.clusters)) return true;
    if (!w.pvs || viewer_cluster < 0 || viewer_cluster >= w.pvs->cluster_count) return false;
    const BspPvs& pvs = *w.pvs;
    // A last_cluster of 0 means the list was not cut short, so the negative answer from
    // clusters_in_pvs stands.
    if (links.clusters.empty() || links.last_cluster == 0) return false;
    const std::int32_t l = links.clusters.back();
    const std::int32_t e = links.last_cluster;
    if (l > e) return true;
    for (std::int64_t i = l; i <= e && i < pvs.cluster_count; ++i) {
        if (pvs_bit(pvs, viewer_cluster, i)) return i != e;
    }
    return e != pvs.cluster_count;
}

bool check_entity_visibility(const MapWorld& world, const Viewer& viewer, const EntityLinkReader& reader,
                             std::uint32_t entity, bool limit_on, float limit) {
    const EntityVisibility v = reader.entity_visibility(world, entity);
    return visible(world, viewer, v.links, v.mins, v.maxs, limit_on, limit);
}

bool check_entity_visibility(const MapWorld& world, const Viewer& viewer, const EntityVisibility& entity,
                             bool limit_on, float limit) {
    return visible(world, viewer, entity.links, entity.mins, entity.maxs, limit_on, limit);
}

bool check_box_visibility(const MapWorld& world, const Viewer& viewer, const math::Vec3& mins, const math::Vec3& maxs,
                          bool limit_on, float limit) {
    // Builds fresh lists on each call; the overload with a scratch gives the same answer but
    // reuses the caller's.
    const LeafLinks links = collect_box_leafs(world, mins, maxs);
    return visible(world, viewer, links, mins, maxs, limit_on, limit);
}

bool check_box_visibility(const MapWorld& world, const Viewer& viewer, const math::Vec3& mins,
                          const math::Vec3& maxs, bool limit_on, float limit, BoxLeafsScratch& scratch) {
    // Overwrites the scratch's links and leaf list, so calls running at the same time each need
    // their own.
    collect_box_leafs_into(world, mins, maxs, scratch.links, scratch.walk);
    return visible(world, viewer, scratch.links, mins, maxs, limit_on, limit);
}

}  // namespace brov::world
