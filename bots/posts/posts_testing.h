#pragma once
// Test support for the guard posts and every other test that wants small
// walk graphs with a shape: graphs drawn as text maps (a corridor, an open
// lattice, a room with a wall), the plus of four approach routes, and a
// visibility test double that records its calls.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"
#include "nav/graph_testing.h"

namespace brov::bots::posts::testing {

// A graph drawn as rows of text, top row highest y: '#' and 'O' are nodes,
// anything else is no node. Cell (column c, row r counted from the bottom)
// stands at ((c − oc) × spacing, (r − or) × spacing, 0), where (oc, or) is
// the cell of the 'O' (the bottom-left cell without one). Nodes are numbered
// bottom row first, x ascending; each has plain edges to its present
// neighbours in the order −x, +x, −y, +y.
inline nav::NavGraph map_graph(const std::vector<std::string>& rows, float spacing) {
    const auto height = static_cast<std::int32_t>(rows.size());
    std::int32_t oc = 0;
    std::int32_t orow = 0;
    std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> ids;  // (r, c)
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
    for (std::int32_t r = 0; r < height; ++r) {
        const std::string& row = rows[static_cast<std::size_t>(height - 1 - r)];
        for (std::int32_t c = 0; c < static_cast<std::int32_t>(row.size()); ++c) {
            const char ch = row[static_cast<std::size_t>(c)];
            if (ch != '#' && ch != 'O') continue;
            if (ch == 'O') {
                oc = c;
                orow = r;
            }
            ids[{r, c}] = static_cast<std::uint32_t>(cells.size());
            cells.emplace_back(r, c);
        }
    }
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t id = 0; id < cells.size(); ++id) {
        const auto [r, c] = cells[id];
        positions.push_back(
            {static_cast<float>(c - oc) * spacing, static_cast<float>(r - orow) * spacing, 0.0f});
        const std::pair<std::int32_t, std::int32_t> around[] = {{r, c - 1}, {r, c + 1}, {r - 1, c}, {r + 1, c}};
        for (const auto& cell : around) {
            const auto found = ids.find(cell);
            if (found != ids.end()) edges.emplace_back(id, found->second);
        }
    }
    return nav::testing::graph_from(std::move(positions), edges, spacing);
}

// A one-node-wide corridor of `2 × half + 1` nodes along x, centred on the
// origin.
inline nav::NavGraph corridor_graph(std::int32_t half, float spacing) {
    const auto side = std::string(static_cast<std::size_t>(half), '#');
    return map_graph({side + "O" + side}, spacing);
}

// A room 11 × 11 nodes (x from −4 to 6 cells, y from −4 to 6 cells around
// the origin) split by a wall at x = 2 cells that is open only along the
// top row: a node just behind the wall lies 3 cells away in a straight line
// and 15 on foot.
inline nav::NavGraph walled_room_graph(float spacing) {
    return map_graph(
        {
            "###########",
            "######.####",
            "######.####",
            "######.####",
            "######.####",
            "######.####",
            "####O#.####",
            "######.####",
            "######.####",
            "######.####",
            "######.####",
        },
        spacing);
}

// Four approach routes around a 2 × 2 square whose lower-left node is the
// origin: arms `arm` cells long toward +x, +y, −x and −y, two nodes wide,
// except that a `thin_up` arm toward +y is one node wide (its right column).
// An area centred at (spacing / 2, spacing / 2) sees each wide arm's two
// columns (or rows) in two neighbouring compass sectors.
inline nav::NavGraph plus_graph(std::int32_t arm, float spacing, bool thin_up = false) {
    const std::int32_t size = 2 * arm + 2;
    std::vector<std::string> rows(static_cast<std::size_t>(size), std::string(static_cast<std::size_t>(size), '.'));
    // Row index from the top; the square occupies columns and rows arm, arm + 1.
    const auto put = [&](std::int32_t c, std::int32_t r_from_bottom) {
        rows[static_cast<std::size_t>(size - 1 - r_from_bottom)][static_cast<std::size_t>(c)] = '#';
    };
    for (std::int32_t i = 0; i < size; ++i) {
        put(i, arm);
        put(i, arm + 1);
        if (!(thin_up && i > arm + 1)) put(arm, i);
        put(arm + 1, i);
    }
    rows[static_cast<std::size_t>(size - 1 - arm)][static_cast<std::size_t>(arm)] = 'O';
    return map_graph(rows, spacing);
}

// A line test double: clear unless `blocked` says otherwise, every call
// recorded in order.
struct LineRecorder {
    LineRecorder() = default;
    explicit LineRecorder(std::function<bool(const math::Vec3&, const math::Vec3&)> rule) : blocked(std::move(rule)) {}

    std::function<bool(const math::Vec3& from, const math::Vec3& to)> blocked;
    mutable std::vector<std::pair<math::Vec3, math::Vec3>> calls;

    bool operator()(const math::Vec3& from, const math::Vec3& to) const {
        calls.emplace_back(from, to);
        return !(blocked && blocked(from, to));
    }
};

}  // namespace brov::bots::posts::testing
