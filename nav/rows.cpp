#include "nav/rows.h"

#include <algorithm>
#include <bit>
#include <system_error>

namespace brov::nav {

namespace {

// The first edge from `source` to `target`, as every edge lookup takes it.
NavEdge* rows_find_edge(NavGraph& graph, std::uint32_t source, std::uint32_t target) {
    if (source >= graph.edges.size()) return nullptr;
    for (NavEdge& edge : graph.edges[source]) {
        if (edge.target == target) return &edge;
    }
    return nullptr;
}

// Whether `count` values of `width` bytes are left; fails the reader when not.
bool rows_have(NavRowReader& reader, std::uint64_t count, std::uint64_t width) {
    if (reader.failed || count > reader.bytes_left() / width) {
        reader.failed = true;
        return false;
    }
    return true;
}

std::optional<std::uint32_t> rows_u32(NavRowReader& reader) {
    const Result<std::uint32_t> value = reader.cursor.u32();
    if (!value) return std::nullopt;
    return *value;
}

// `count` values of `width` bytes each read by `one`: nothing is reserved
// before the count is known to fit in the bytes left, and the first value
// `one` refuses fails the reader and ends the list.
template <typename T, typename ReadOne>
std::vector<T> rows_read(NavRowReader& reader, std::uint32_t count, std::uint64_t width, ReadOne&& one) {
    std::vector<T> out;
    if (!rows_have(reader, count, width)) return out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::optional<T> value = one();
        if (!value) {
            reader.failed = true;
            return out;
        }
        out.push_back(*value);
    }
    return out;
}

// The flag's field, const or not as the edge is.
template <typename Edge>
auto& rows_flag_of(Edge& edge, EdgeFlag flag) {
    switch (flag) {
        case EdgeFlag::Flag0:
            return edge.flag0;
        case EdgeFlag::Flag1:
            return edge.flag1;
        case EdgeFlag::Flag2:
            return edge.flag2;
        case EdgeFlag::Flag3:
            return edge.flag3;
        case EdgeFlag::Flag4:
            break;
    }
    return edge.flag4;
}

}  // namespace

bool& edge_flag(NavEdge& edge, EdgeFlag flag) { return rows_flag_of(edge, flag); }

bool edge_flag(const NavEdge& edge, EdgeFlag flag) { return rows_flag_of(edge, flag); }

std::vector<EdgeRow> edge_rows(const NavGraph& graph) {
    std::vector<EdgeRow> rows;
    for (std::uint32_t source = 0; source < graph.edges.size(); ++source) {
        for (const NavEdge& edge : graph.edges[source]) rows.push_back({source, edge});
    }
    return rows;
}

std::vector<WaypointRow> waypoint_rows(std::span<const EdgeRow> rows) {
    std::vector<WaypointRow> out;
    for (const EdgeRow& row : rows) {
        if (row.edge.waypoint) out.push_back({row.source, row.edge.target, *row.edge.waypoint});
    }
    return out;
}

std::vector<ViaPointRow> via_point_rows(std::span<const EdgeRow> rows) {
    std::vector<ViaPointRow> out;
    for (const EdgeRow& row : rows) {
        if (row.edge.via_point) out.push_back({row.source, row.edge.target, *row.edge.via_point});
    }
    return out;
}

std::vector<EdgePair> flagged_edge_pairs(const NavGraph& graph, EdgeFlag flag) {
    std::vector<EdgePair> out;
    for (std::uint32_t source = 0; source < graph.edges.size(); ++source) {
        for (const NavEdge& edge : graph.edges[source]) {
            if (edge_flag(edge, flag)) out.emplace_back(source, edge.target);
        }
    }
    return out;
}

std::vector<CellRow> cell_rows(const NavGraph& graph) {
    std::vector<CellRow> out;
    out.reserve(graph.cells.size());
    for (const auto& [cell, nodes] : graph.cells) out.push_back({cell, nodes});
    return out;
}

std::vector<NavFileEntry> list_nav_files(const std::filesystem::path& directory) {
    std::vector<NavFileEntry> out;
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() != ".nav") continue;
        std::error_code time_error;
        const std::filesystem::file_time_type modified = std::filesystem::last_write_time(path, time_error);
        if (time_error) continue;
        out.push_back({path, modified});
    }
    return out;
}

std::vector<math::Vec3> read_points(NavRowReader& reader, std::uint32_t count) {
    return rows_read<math::Vec3>(reader, count, 12, [&]() -> std::optional<math::Vec3> {
        math::Vec3 point{};
        for (float& value : point) {
            const std::optional<std::uint32_t> bits = rows_u32(reader);
            // Finite when the exponent is not all ones.
            if (!bits || (*bits << 1) >= 0xFF000000U) return std::nullopt;
            value = std::bit_cast<float>(*bits);
        }
        return point;
    });
}

std::vector<std::uint32_t> read_u32_list(NavRowReader& reader, std::uint32_t count) {
    return rows_read<std::uint32_t>(reader, count, 4, [&] { return rows_u32(reader); });
}

std::vector<EdgePair> read_u32_pairs(NavRowReader& reader, std::uint32_t count) {
    return rows_read<EdgePair>(reader, count, 8, [&]() -> std::optional<EdgePair> {
        const std::optional<std::uint32_t> first = rows_u32(reader);
        const std::optional<std::uint32_t> second = first ? rows_u32(reader) : std::nullopt;
        if (!second) return std::nullopt;
        return EdgePair{*first, *second};
    });
}

std::vector<NavEdge> read_node_edges(NavRowReader& reader, std::uint32_t node_count) {
    const std::optional<std::uint32_t> count = reader.failed ? std::nullopt : rows_u32(reader);
    if (!count) {
        reader.failed = true;
        return {};
    }
    std::vector<std::uint32_t> targets = read_u32_list(reader, *count);
    if (reader.failed) return {};
    std::vector<NavEdge> edges = edges_from_targets(targets);
    std::sort(targets.begin(), targets.end());
    if ((!targets.empty() && targets.back() >= node_count) ||
        std::adjacent_find(targets.begin(), targets.end()) != targets.end()) {
        reader.failed = true;
        return {};
    }
    return edges;
}

std::vector<NavEdge> edges_from_targets(std::span<const std::uint32_t> targets) {
    std::vector<NavEdge> edges(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) edges[i].target = targets[i];
    return edges;
}

bool set_edge_flags(NavGraph& graph, EdgeFlag flag, std::span<const EdgePair> pairs) {
    for (const auto& [source, target] : pairs) {
        NavEdge* edge = rows_find_edge(graph, source, target);
        if (!edge) return false;
        edge_flag(*edge, flag) = true;
    }
    return true;
}

bool set_waypoints(NavGraph& graph, std::span<const WaypointRow> rows) {
    for (const WaypointRow& row : rows) {
        NavEdge* edge = rows_find_edge(graph, row.source, row.target);
        if (!edge) return false;
        edge->waypoint = row.waypoint;
    }
    return true;
}

bool set_via_points(NavGraph& graph, std::span<const ViaPointRow> rows) {
    for (const ViaPointRow& row : rows) {
        NavEdge* edge = rows_find_edge(graph, row.source, row.target);
        if (!edge) return false;
        edge->via_point = row.via_point;
    }
    return true;
}

}  // namespace brov::nav
