#pragma once
// The flat row lists a stored graph is written from and read back into. The
// cache file's writer takes these lists and sorts them; its reader reads the
// lists back through the readers here, rebuilds the record and finishes it.
//
// The readers read outside bytes: each sets the reader's failure flag and
// stops at the first short read or bad value, and compares every count with
// the bytes left before it reserves room, so a corrupt count cannot make it
// allocate beyond the input's size.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/byte_cursor.h"
#include "nav/graph.h"

namespace brov::nav {

// One edge with its source node.
struct EdgeRow {
    std::uint32_t source = 0;
    NavEdge edge;
    bool operator==(const EdgeRow&) const = default;
};

struct WaypointRow {
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    std::array<float, 2> waypoint{};
    bool operator==(const WaypointRow&) const = default;
};

struct ViaPointRow {
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    math::Vec3 via_point{};
    bool operator==(const ViaPointRow&) const = default;
};

// (source, target)
using EdgePair = std::pair<std::uint32_t, std::uint32_t>;

struct CellRow {
    NavCell cell;
    std::vector<std::uint32_t> nodes;
    bool operator==(const CellRow&) const = default;
};

struct NavFileEntry {
    std::filesystem::path path;
    std::filesystem::file_time_type modified;
};

enum class EdgeFlag : std::uint8_t { Flag0, Flag1, Flag2, Flag3, Flag4 };
inline constexpr std::array<EdgeFlag, 5> ALL_EDGE_FLAGS = {EdgeFlag::Flag0, EdgeFlag::Flag1, EdgeFlag::Flag2,
                                                           EdgeFlag::Flag3, EdgeFlag::Flag4};
bool& edge_flag(NavEdge& edge, EdgeFlag flag);
bool edge_flag(const NavEdge& edge, EdgeFlag flag);

// Writer side. Rows come in node order, each node's edges in stored order.
std::vector<EdgeRow> edge_rows(const NavGraph& graph);
std::vector<WaypointRow> waypoint_rows(std::span<const EdgeRow> rows);
std::vector<ViaPointRow> via_point_rows(std::span<const EdgeRow> rows);
std::vector<EdgePair> flagged_edge_pairs(const NavGraph& graph, EdgeFlag flag);
// In the map's iteration order; the writer sorts them.
std::vector<CellRow> cell_rows(const NavGraph& graph);
// The directory's entries whose extension is exactly "nav" (case counts),
// each with its modification time. An entry whose time cannot be read is
// skipped; an error reading the directory ends the list.
std::vector<NavFileEntry> list_nav_files(const std::filesystem::path& directory);

// Reader side: four bytes a value, little-endian.
struct NavRowReader {
    ByteCursor cursor;
    bool failed = false;

    explicit NavRowReader(std::span<const std::uint8_t> bytes) : cursor(bytes) {}
    std::uint64_t bytes_left() const { return cursor.size() - cursor.position(); }
};

// `count` points of three f32; a value that is not finite fails.
std::vector<math::Vec3> read_points(NavRowReader& reader, std::uint32_t count);
std::vector<std::uint32_t> read_u32_list(NavRowReader& reader, std::uint32_t count);
std::vector<EdgePair> read_u32_pairs(NavRowReader& reader, std::uint32_t count);
// One node's edge list: a count, then that many targets; a target at or past
// `node_count` or listed twice fails.
std::vector<NavEdge> read_node_edges(NavRowReader& reader, std::uint32_t node_count);

// One plain edge per target, in list order.
std::vector<NavEdge> edges_from_targets(std::span<const std::uint32_t> targets);

// Set the stored parts of the edges named by the rows on a graph whose edges
// were rebuilt from targets; false when a row names an edge the graph lacks.
bool set_edge_flags(NavGraph& graph, EdgeFlag flag, std::span<const EdgePair> pairs);
bool set_waypoints(NavGraph& graph, std::span<const WaypointRow> rows);
bool set_via_points(NavGraph& graph, std::span<const ViaPointRow> rows);

}  // namespace brov::nav
