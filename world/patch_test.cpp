#include "world/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace brov::world {
namespace {

constexpr PatchArithmetic MODES[] = {PatchArithmetic::Wide, PatchArithmetic::Narrow};

// Control points in rows: point (i, j) is at index j * width + i.
std::vector<math::Vec3> grid_points(std::size_t width, std::size_t height,
                                   const std::function<math::Vec3(std::size_t, std::size_t)>& at_point) {
    std::vector<math::Vec3> points(width * height);
    for (std::size_t j = 0; j < height; ++j) {
        for (std::size_t i = 0; i < width; ++i) points[j * width + i] = at_point(i, j);
    }
    return points;
}

// A flat grid at z = 0 whose triangles face up. The build transposes the grid
// once, so its final columns are the input rows: rows along +x, columns
// along -y.
std::vector<math::Vec3> flat_points(std::size_t width, std::size_t height, float step = 64.0f) {
    return grid_points(width, height, [step](std::size_t i, std::size_t j) {
        return math::Vec3{static_cast<float>(j) * step, -static_cast<float>(i) * step, 0.0f};
    });
}

void expect_plane(const PatchPlane& plane, math::Vec3 normal, float distance) {
    EXPECT_EQ(plane.normal[0], normal[0]);
    EXPECT_EQ(plane.normal[1], normal[1]);
    EXPECT_EQ(plane.normal[2], normal[2]);
    EXPECT_EQ(plane.distance, distance);
}

std::unique_ptr<PatchGrid> grid_of(std::size_t width, std::size_t height,
                                   const std::function<math::Vec3(std::size_t, std::size_t)>& at_point) {
    auto grid = std::make_unique<PatchGrid>();
    grid->width = width;
    grid->height = height;
    for (std::size_t i = 0; i < width; ++i) {
        for (std::size_t j = 0; j < height; ++j) grid->points[i][j] = at_point(i, j);
    }
    return grid;
}

TEST(PatchGrid, FlatThreeByThree) {
    for (PatchArithmetic mode : MODES) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto shape = build_patch_collision(3, 3, 4, flat_points(3, 3), mode);
        ASSERT_TRUE(shape.has_value());
        EXPECT_EQ(shape->mins[0], -1.0f);
        EXPECT_EQ(shape->mins[1], -129.0f);
        EXPECT_EQ(shape->mins[2], -1.0f);
        EXPECT_EQ(shape->maxs[0], 129.0f);
        EXPECT_EQ(shape->maxs[1], 1.0f);
        EXPECT_EQ(shape->maxs[2], 1.0f);

        // Every triangle finds plane 0; the first cell's borders are the edge
        // planes through its sides, each derived by hand from its three points.
        ASSERT_GE(shape->planes.size(), 5u);
        expect_plane(shape->planes[0], {0, 0, 1}, 0);
        expect_plane(shape->planes[1], {0, 1, 0}, 0);
        expect_plane(shape->planes[2], {1, 0, 0}, 64);
        expect_plane(shape->planes[3], {0, -1, 0}, 64);
        expect_plane(shape->planes[4], {-1, 0, 0}, 0);

        ASSERT_EQ(shape->facets.size(), 4u);
        const std::vector<std::pair<std::int32_t, bool>> first{{1, false}, {2, false}, {3, false}, {4, false}, {0, true}};
        ASSERT_EQ(shape->facets[0].borders.size(), first.size());
        for (std::size_t b = 0; b < first.size(); ++b) {
            EXPECT_EQ(shape->facets[0].borders[b].plane, first[b].first);
            EXPECT_EQ(shape->facets[0].borders[b].inward, first[b].second);
        }
        for (const PatchFacet& facet : shape->facets) {
            EXPECT_EQ(facet.surface, 0);
            // Four sides, no bevel (all edges axial, all axial bevels already
            // present), then the back plane.
            ASSERT_EQ(facet.borders.size(), 5u);
            EXPECT_EQ(facet.borders.back().plane, 0);
            EXPECT_TRUE(facet.borders.back().inward);
        }
        ASSERT_EQ(shape->facet_boxes.size(), 4u);
        const FacetBox& box = shape->facet_boxes[0];
        EXPECT_EQ(box.valid, 1u);
        EXPECT_EQ(box.mins, (math::Vec3{0, -64, 0}));
        EXPECT_EQ(box.maxs, (math::Vec3{64, 0, 0}));
    }
}

TEST(PatchGrid, MidwayControlPointsNeverSubdivide) {
    // A tilted plane, so the deviation is exactly 0 but the points are not axial.
    const auto points = grid_points(3, 3, [](std::size_t i, std::size_t j) {
        return math::Vec3{static_cast<float>(i) * 40.0f, -static_cast<float>(j) * 24.0f, static_cast<float>(i) * 10.0f};
    });
    for (std::int32_t tolerance : {0, 1, 1000}) {
        SCOPED_TRACE(tolerance);
        auto grid = grid_of(3, 3, [&](std::size_t i, std::size_t j) { return points[j * 3 + i]; });
        EXPECT_TRUE(subdivide_grid_columns(*grid, tolerance, PatchArithmetic::Wide));
        EXPECT_EQ(grid->width, 3u);
        const auto shape = build_patch_collision(3, 3, tolerance, points, PatchArithmetic::Narrow);
        ASSERT_TRUE(shape.has_value());
        EXPECT_EQ(shape->facets.size(), 4u);
    }
}

TEST(PatchGrid, UnusableInputBuildsNoCollision) {
    struct Case {
        const char* name;
        std::size_t width;
        std::size_t height;
        std::int32_t tolerance;
        std::size_t points;
    };
    const Case cases[] = {
        {"negative tolerance", 3, 3, -1, 9}, {"even width", 4, 3, 4, 12},   {"even height", 3, 4, 4, 12},
        {"width 1", 1, 3, 4, 3},             {"height 1", 3, 1, 4, 3},      {"width 0", 0, 3, 4, 0},
        {"width 131", 131, 3, 4, 393},       {"too few points", 3, 3, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto points = flat_points(c.width, c.height);
        points.resize(c.points);
        for (PatchArithmetic mode : MODES) {
            EXPECT_FALSE(build_patch_collision(c.width, c.height, c.tolerance, points, mode).has_value());
        }
    }
    // Surplus points are ignored.
    auto surplus = flat_points(3, 3);
    surplus.push_back({1e30f, 1e30f, 1e30f});
    const auto exact = build_patch_collision(3, 3, 4, flat_points(3, 3), PatchArithmetic::Wide);
    const auto extra = build_patch_collision(3, 3, 4, surplus, PatchArithmetic::Wide);
    ASSERT_TRUE(exact && extra);
    EXPECT_TRUE(patch_shapes_equal(*exact, *extra));
    EXPECT_EQ(exact->mins, extra->mins);
    EXPECT_EQ(exact->maxs, extra->maxs);
}

TEST(PatchGrid, WideGridCannotGrow) {
    // 129 columns whose first span bends: subdividing would need 131.
    auto bent = grid_points(129, 3, [](std::size_t i, std::size_t j) {
        return math::Vec3{static_cast<float>(i) * 8.0f, -static_cast<float>(j) * 8.0f, i == 1 ? 64.0f : 0.0f};
    });
    EXPECT_FALSE(build_patch_collision(129, 3, 0, bent, PatchArithmetic::Wide).has_value());
    // The same width without the bend builds.
    EXPECT_TRUE(build_patch_collision(129, 3, 0, flat_points(129, 3, 8.0f), PatchArithmetic::Wide).has_value());
}

TEST(PatchGrid, CoincidentColumnsCollapseToAnEmptyShape) {
    const auto points = grid_points(3, 3, [](std::size_t, std::size_t) { return math::Vec3{5, 6, 7}; });
    for (PatchArithmetic mode : MODES) {
        const auto shape = build_patch_collision(3, 3, 4, points, mode);
        ASSERT_TRUE(shape.has_value());
        EXPECT_TRUE(shape->planes.empty());
        EXPECT_TRUE(shape->facets.empty());
        EXPECT_TRUE(shape->facet_boxes.empty());
        EXPECT_EQ(shape->mins, (math::Vec3{4, 5, 6}));
        EXPECT_EQ(shape->maxs, (math::Vec3{6, 7, 8}));
    }
}

TEST(PatchGrid, RaisedControlRowSubdividesUntilFlatEnough) {
    // Row 1 raised by 32: the span along the rows deviates by a + c - 2b = 64,
    // a quarter of which is 16. Subdividing once leaves spans deviating by 16
    // (a quarter: 4).
    const auto points = grid_points(3, 3, [](std::size_t i, std::size_t j) {
        return math::Vec3{static_cast<float>(i) * 64.0f, -static_cast<float>(j) * 64.0f, j == 1 ? 32.0f : 0.0f};
    });
    const auto fine = build_patch_collision(3, 3, 4, points, PatchArithmetic::Wide);
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(fine->facets.size(), 8u);
    const auto coarse = build_patch_collision(3, 3, 16, points, PatchArithmetic::Wide);
    ASSERT_TRUE(coarse.has_value());
    EXPECT_EQ(coarse->facets.size(), 4u);
    const auto strict = build_patch_collision(3, 3, 15, points, PatchArithmetic::Wide);
    ASSERT_TRUE(strict.has_value());
    EXPECT_EQ(strict->facets.size(), 8u);

    // The inserted columns, by hand: midpoints (16, 16), (48, 16) and (32, 16).
    auto grid = grid_of(3, 1, [](std::size_t i, std::size_t) {
        return math::Vec3{static_cast<float>(i) * 32.0f, 0.0f, i == 1 ? 32.0f : 0.0f};
    });
    ASSERT_TRUE(subdivide_grid_columns(*grid, 4, PatchArithmetic::Narrow));
    ASSERT_EQ(grid->width, 5u);
    const math::Vec3 expected[] = {{0, 0, 0}, {16, 0, 16}, {32, 0, 16}, {48, 0, 16}, {64, 0, 0}};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(grid->points[i][0], expected[i]) << i;
}

TEST(PatchGrid, FiveByThreeBuildsOneFacetPerCell) {
    const auto shape = build_patch_collision(5, 3, 4, flat_points(5, 3), PatchArithmetic::Wide);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->facets.size(), 8u);
    EXPECT_EQ(shape->facet_boxes.size(), 8u);
}

TEST(PatchGrid, WrapWidthAllowsATenthPerAxis) {
    const float below = std::nextafter(0.1f, 0.0f);  // 0.09999999403953552
    struct Case {
        const char* name;
        float dx;
        bool wraps;
    };
    const Case cases[] = {
        {"equal", 0.0f, true},
        {"largest float difference within 0.1", below, true},
        {"0.1f is just above 0.1", 0.1f, false},
        {"NaN never breaks the wrap", std::numeric_limits<float>::quiet_NaN(), true},
        {"one unit apart", 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = grid_of(3, 2, [&](std::size_t i, std::size_t j) {
            const float x = i == 2 ? c.dx : i == 1 ? 50.0f : 0.0f;
            return math::Vec3{x, static_cast<float>(j), 3.0f};
        });
        grid->wrap_height = true;
        set_grid_wrap_width(*grid);
        EXPECT_EQ(grid->wrap_width, c.wraps);
        EXPECT_TRUE(grid->wrap_height);
    }
    auto rowless = grid_of(3, 0, [](std::size_t, std::size_t) { return math::Vec3{}; });
    set_grid_wrap_width(*rowless);
    EXPECT_TRUE(rowless->wrap_width);
}

TEST(PatchGrid, RemoveDegenerateColumns) {
    struct Case {
        const char* name;
        std::vector<float> xs;
        std::vector<float> kept;
    };
    const Case cases[] = {
        {"two coincide", {0, 0, 64}, {0, 64}},
        {"three coincide", {0, 64, 64.05f, 64, 128}, {0, 64, 128}},
        {"distinct", {0, 64, 128}, {0, 64, 128}},
        {"all coincide", {5, 5, 5}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = grid_of(c.xs.size(), 2, [&](std::size_t i, std::size_t j) {
            return math::Vec3{c.xs[i], static_cast<float>(j) * 10.0f, 0.0f};
        });
        remove_degenerate_columns(*grid);
        ASSERT_EQ(grid->width, c.kept.size());
        for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(grid->points[i][1][0], c.kept[i]);
    }
}

// A square tube of four walls whose first and last columns meet.
std::vector<math::Vec3> tube_points(float seam_offset) {
    const math::Vec3 corners[] = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}, {seam_offset, -seam_offset, 0}};
    return grid_points(5, 3, [&](std::size_t i, std::size_t j) {
        return math::Vec3{corners[i][0], corners[i][1], static_cast<float>(j) * 32.0f};
    });
}

// For every facet, how many of its first three or four borders are the
// surface of another facet.
std::vector<int> neighbour_borders(const PatchShape& shape) {
    std::vector<int> counts;
    for (const PatchFacet& facet : shape.facets) {
        int count = 0;
        for (std::size_t b = 0; b < 4 && b < facet.borders.size(); ++b) {
            for (const PatchFacet& other : shape.facets) {
                if (other.surface != facet.surface && other.surface == facet.borders[b].plane) {
                    ++count;
                    break;
                }
            }
        }
        counts.push_back(count);
    }
    return counts;
}

TEST(PatchGrid, WrappedPatchBordersAcrossTheSeam) {
    const auto wrapped = build_patch_collision(5, 3, 100, tube_points(0.0f), PatchArithmetic::Wide);
    const auto open = build_patch_collision(5, 3, 100, tube_points(0.2f), PatchArithmetic::Wide);
    ASSERT_TRUE(wrapped && open);
    ASSERT_EQ(wrapped->facets.size(), 8u);
    ASSERT_EQ(open->facets.size(), 8u);
    for (int count : neighbour_borders(*wrapped)) EXPECT_EQ(count, 2);
    const auto open_counts = neighbour_borders(*open);
    EXPECT_EQ(std::count(open_counts.begin(), open_counts.end(), 1), 4);
    EXPECT_EQ(std::count(open_counts.begin(), open_counts.end(), 2), 4);
}

TEST(PatchPlanes, OppositeFacingTrianglesNeverShareAPlane) {
    for (PatchArithmetic mode : MODES) {
        PatchShapeBuilder builder;
        builder.mode = mode;
        const math::Vec3 a{0, 0, 0}, b{64, 0, 0}, c{64, -64, 0};
        EXPECT_EQ(find_patch_plane(builder, a, b, c), 0);
        EXPECT_EQ(find_patch_plane(builder, a, c, b), 1);
        EXPECT_EQ(find_patch_plane(builder, b, c, a), 0);
        ASSERT_EQ(builder.planes.size(), 2u);
        expect_plane(builder.planes[1], {0, 0, -1}, 0);
        // A degenerate triangle gives no plane.
        EXPECT_EQ(find_patch_plane(builder, a, b, b), -1);
        EXPECT_FALSE(builder.overflow);
    }
}

TEST(PatchPlanes, MatchToleranceIsInclusive) {
    // Find a point whose wide distance to the plane (0.6, 0.8, 0.001) is
    // exactly the double 0.1 (an axial float offset never is): x and y come
    // close, a tiny z closes the gap.
    const float nx = 0.6f, ny = 0.8f, nz = 0.001f;
    const float x = 0.1f / nx;
    const float y = static_cast<float>((0.1 - static_cast<double>(x) * nx) / ny);
    const double xy = static_cast<double>(x) * nx + static_cast<double>(y) * ny;
    float z = static_cast<float>((0.1 - xy) / nz);
    bool found = false;
    for (int k = 0; k < 64 && !found; ++k) {
        if (xy + static_cast<double>(z) * nz == 0.1) {
            found = true;
        } else {
            z = std::nextafter(z, xy + static_cast<double>(z) * nz < 0.1 ? 1.0f : -1.0f);
        }
    }
    ASSERT_TRUE(found);
    const math::Vec3 off{x, y, z};

    PatchShapeBuilder builder;
    builder.planes.push_back(PatchPlane{{nx, ny, nz}, 0.0f});
    // b and c lie within 0.1 of the plane.
    const math::Vec3 b{-80.0f, 60.0f, 0.0f};
    const math::Vec3 c{0.0f, 0.0f, 64.0f};
    const math::Vec3 a2 = off;
    const std::int32_t index = find_patch_plane(builder, a2, c, b);
    const std::int32_t reversed = find_patch_plane(builder, a2, b, c);
    // One orientation faces the stored plane and matches it; the other gets
    // a new plane.
    EXPECT_TRUE((index == 0) != (reversed == 0)) << index << " " << reversed;

    // Axially, 0.1f off is more than 0.1 and misses; the float just below hits.
    for (PatchArithmetic mode : MODES) {
        PatchShapeBuilder axial;
        axial.mode = mode;
        axial.planes.push_back(PatchPlane{{0, 0, 1}, 0});
        const math::Vec3 p0{0, 0, 0}, p1{64, 0, 0};
        EXPECT_EQ(find_patch_plane(axial, p0, p1, math::Vec3{64, -64, std::nextafter(0.1f, 0.0f)}), 0);
        EXPECT_EQ(find_patch_plane(axial, p0, p1, math::Vec3{64, -64, 0.1f}), 1);
    }
}

TEST(PatchPlanes, SplitCellMakesTwoTriangleFacets) {
    // Only the far corner is raised, so only the last cell is not flat.
    const auto points = grid_points(3, 3, [](std::size_t i, std::size_t j) {
        return math::Vec3{static_cast<float>(i) * 64.0f, -static_cast<float>(j) * 64.0f,
                         i == 2 && j == 2 ? 10.0f : 0.0f};
    });
    for (PatchArithmetic mode : MODES) {
        const auto shape = build_patch_collision(3, 3, 1000, points, mode);
        ASSERT_TRUE(shape.has_value());
        ASSERT_EQ(shape->facets.size(), 5u);
        const PatchFacet& first = shape->facets[3];
        const PatchFacet& second = shape->facets[4];
        EXPECT_NE(first.surface, second.surface);
        ASSERT_GE(first.borders.size(), 4u);
        ASSERT_GE(second.borders.size(), 4u);
        EXPECT_EQ(first.borders[2].plane, second.surface);
        EXPECT_EQ(second.borders[2].plane, first.surface);
        for (const PatchFacet& facet : shape->facets) {
            EXPECT_EQ(facet.borders.back().plane, facet.surface);
            EXPECT_TRUE(facet.borders.back().inward);
        }
    }
}

TEST(PatchPlanes, PlaneAndFacetLimitsOverflow) {
    // 128 x 8 cells is exactly the facet limit; one more row of cells is not.
    EXPECT_TRUE(build_patch_collision(129, 9, 4, flat_points(129, 9, 8.0f), PatchArithmetic::Wide).has_value());
    EXPECT_FALSE(build_patch_collision(129, 11, 4, flat_points(129, 11, 8.0f), PatchArithmetic::Wide).has_value());

    auto grid = grid_of(3, 3, [](std::size_t i, std::size_t j) {
        return math::Vec3{static_cast<float>(i) * 64.0f, -static_cast<float>(j) * 64.0f, 0.0f};
    });
    // The 1025th candidate overflows even though its surface would drop it.
    PatchShapeBuilder full;
    full.facets.resize(PATCH_MAX_FACETS);
    PatchFacet invalid;
    invalid.surface = -1;
    add_patch_facet(full, invalid, *grid, 0, 0, -1);
    EXPECT_TRUE(full.overflow);
    EXPECT_EQ(full.facets.size(), PATCH_MAX_FACETS);

    // The 4097th distinct plane overflows.
    PatchShapeBuilder planes;
    planes.planes.assign(PATCH_MAX_PLANES, PatchPlane{{1, 0, 0}, 1000});
    EXPECT_EQ(find_patch_plane(planes, {0, 0, 0}, {64, 0, 0}, {64, -64, 0}), -1);
    EXPECT_TRUE(planes.overflow);
    // An existing plane is still found at the limit.
    PatchShapeBuilder at_limit;
    at_limit.planes.assign(PATCH_MAX_PLANES, PatchPlane{{0, 0, 1}, 0});
    EXPECT_EQ(find_patch_plane(at_limit, {0, 0, 0}, {64, 0, 0}, {64, -64, 0}), 0);
    EXPECT_FALSE(at_limit.overflow);
}

TEST(PatchPlanes, FirstMatchingPlaneWinsAcrossDirections) {
    // A small triangle near the origin is taken both by the floor and by a
    // plane tilted 0.032 about y (its far corner is 0.096 away), whose normal
    // lies in another direction cell. A third plane faces down.
    const math::Vec3 a{0, 0, 0}, b{0, 3, 0}, c{3, 0, 0};
    const float tilt = 0.032f;
    const PatchPlane tilted{{tilt, 0.0f, static_cast<float>(std::sqrt(1.0 - double(tilt) * tilt))}, 0.0f};
    const PatchPlane floor{{0, 0, 1}, 0};
    const PatchPlane ceiling{{0, 0, -1}, 0};
    const PatchPlane far{{0, 0, 1}, 64};
    struct Case {
        const char* name;
        std::vector<PatchPlane> planes;
        std::int32_t expected;
    };
    const std::vector<Case> cases{
        {"tilted first", {far, tilted, floor}, 1},
        {"floor first", {far, floor, tilted}, 1},
        {"facing away first", {ceiling, far, tilted}, 2},
        {"none", {ceiling, far}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (PatchArithmetic mode : MODES) {
            PatchShapeBuilder builder;
            builder.mode = mode;
            builder.planes = k.planes;
            EXPECT_EQ(find_patch_plane(builder, a, b, c), k.expected);
        }
    }
    // A plane appended from outside after a search is found by the next one.
    for (PatchArithmetic mode : MODES) {
        PatchShapeBuilder builder;
        builder.mode = mode;
        builder.planes = {ceiling};
        EXPECT_EQ(find_patch_plane(builder, {0, 0, 64}, {0, 3, 64}, {3, 0, 64}), 1);
        builder.planes.push_back(floor);
        EXPECT_EQ(find_patch_plane(builder, a, b, c), 2);
        EXPECT_EQ(builder.planes.size(), 3u);
    }
}

// The first plane equal to (normal, distance) or to its opposite, testing
// every plane in order: what the value search must return.
std::optional<PatchPlaneMatch> first_plane_by_value(const std::vector<PatchPlane>& planes, const math::Vec3& normal,
                                                    float distance) {
    auto equal = [](const PatchPlane& p, const math::Vec3& n, float d) {
        for (int c = 0; c < 3; ++c) {
            if (!(std::fabs(static_cast<double>(p.normal[c]) - static_cast<double>(n[c])) < 0.0001)) return false;
        }
        return std::fabs(static_cast<double>(p.distance) - static_cast<double>(d)) < 0.02;
    };
    for (std::size_t k = 0; k < planes.size(); ++k) {
        if (equal(planes[k], normal, distance)) return PatchPlaneMatch{static_cast<std::int32_t>(k), false};
        if (equal(planes[k], {-normal[0], -normal[1], -normal[2]}, -distance)) {
            return PatchPlaneMatch{static_cast<std::int32_t>(k), true};
        }
    }
    return std::nullopt;
}

TEST(PatchPlanes, ValueSearchFindsWhatAFullScanFinds) {
    // Planes and queries cluster around a few values and differ from them by
    // offsets at, just inside and just outside the tolerances, so that most
    // queries have several candidates, some on the far side of an index
    // cell's edge; planes are appended between queries.
    std::mt19937 rng(0x9A7C4);
    const std::vector<PatchPlane> bases{
        {{0, 0, 1}, 0},         {{1, 0, 0}, 64},           {{0, -1, 0}, -0.04f},
        {{0.6f, 0.8f, 0}, 0.08f}, {{0, 0.6f, -0.8f}, 1048576.0f}, {{0.48f, 0.6f, 0.64f}, -2047.98f},
        {{0, 0, 1}, 0.0002f},   {{-0.0002f, 0, 1}, 12.34f},
    };
    const double normal_offsets[] = {0, 0.0001, -0.0001, 0.0000999, -0.0000999, 0.0001001, 0.0002, -0.0003};
    const double distance_offsets[] = {0, 0.02, -0.02, 0.01999, -0.01999, 0.02001, 0.04, -0.06, 0.125};
    auto pick = [&rng](const auto& table) { return table[rng() % std::size(table)]; };
    auto near_value = [&]() {
        PatchPlane p = bases[rng() % bases.size()];
        for (auto& c : p.normal) {
            if (rng() % 2) c = static_cast<float>(static_cast<double>(c) + pick(normal_offsets));
        }
        if (rng() % 2) p.distance = static_cast<float>(static_cast<double>(p.distance) + pick(distance_offsets));
        if (rng() % 4 == 0) p = PatchPlane{{-p.normal[0], -p.normal[1], -p.normal[2]}, -p.distance};
        return p;
    };
    std::size_t found = 0;
    std::size_t flipped = 0;
    for (PatchArithmetic mode : MODES) {
        PatchShapeBuilder builder;
        builder.mode = mode;
        for (int step = 0; step < 4000; ++step) {
            if (rng() % 3 == 0) {
                PatchPlane plane = near_value();
                // A plane too short to be a unit normal is searched too.
                if (rng() % 50 == 0) plane.normal = {plane.normal[0] * 0.5f, plane.normal[1] * 0.5f, 0};
                builder.planes.push_back(plane);
                continue;
            }
            const PatchPlane query = near_value();
            const auto expected = first_plane_by_value(builder.planes, query.normal, query.distance);
            const auto got = find_patch_plane_value(builder, query.normal, query.distance);
            ASSERT_EQ(got.has_value(), expected.has_value()) << "step " << step;
            if (!got) continue;
            ASSERT_EQ(got->index, expected->index) << "step " << step;
            ASSERT_EQ(got->flipped, expected->flipped) << "step " << step;
            ++found;
            flipped += got->flipped ? 1 : 0;
        }
    }
    // The clusters are dense enough that most queries find a plane, some of
    // them by its opposite.
    EXPECT_GT(found, 2000u);
    EXPECT_GT(flipped, 200u);
}

// The first plane that takes the triangle a, b, c, testing every plane in
// order with the rounding of each mode, and the planes that takes: what the
// triangle search must find, and what its full scan must count.
struct TriangleScan {
    std::int32_t index = -1;
    std::size_t tested = 0;
};
TriangleScan first_plane_taking(const std::vector<PatchPlane>& planes, const math::Vec3& a, const math::Vec3& b,
                                const math::Vec3& c, PatchArithmetic mode) {
    const math::Vec3 d1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const math::Vec3 d2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    math::Vec3 n{
        static_cast<float>(static_cast<double>(d1[2]) * d2[1] - static_cast<double>(d1[1]) * d2[2]),
        static_cast<float>(static_cast<double>(d2[2]) * d1[0] - static_cast<double>(d1[2]) * d2[0]),
        static_cast<float>(static_cast<double>(d1[1]) * d2[0] - static_cast<double>(d1[0]) * d2[1]),
    };
    auto narrow_in = [mode](double x) {
        return mode == PatchArithmetic::Narrow ? static_cast<double>(static_cast<float>(x)) : x;
    };
    auto dot = [](const math::Vec3& p, const math::Vec3& q) {
        return (static_cast<double>(p[0]) * q[0] + static_cast<double>(p[1]) * q[1]) + static_cast<double>(p[2]) * q[2];
    };
    const float length = static_cast<float>(std::sqrt(narrow_in(dot(n, n))));
    const double r = narrow_in(1.0 / length);
    for (auto& component : n) component = static_cast<float>(component * r);
    for (std::size_t k = 0; k < planes.size(); ++k) {
        const PatchPlane& plane = planes[k];
        if (dot(n, plane.normal) < 0.0) continue;
        bool within = true;
        for (const math::Vec3* p : {&a, &b, &c}) {
            within = within && std::fabs(narrow_in(dot(*p, plane.normal) - plane.distance)) <= 0.1;
        }
        if (within) return {static_cast<std::int32_t>(k), k + 1};
    }
    return {-1, planes.size()};
}

TEST(PatchPlanes, TriangleSearchFindsWhatAFullScanFinds) {
    // Planes in hundreds of direction cells, near a few clusters of values so
    // that many triangles have several candidates; each triangle lies on one
    // plane with its corners at, just inside and just outside a tenth of it.
    // Large triangles go through the direction index, small ones (and slivers)
    // through the scan, whose count of planes tested is that of testing them
    // all up to the first taken.
    std::mt19937 rng(0x7A1C3);
    auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto unit = [&]() {
        for (;;) {
            const double x = uniform(-1, 1), y = uniform(-1, 1), z = uniform(-1, 1);
            const double l = std::sqrt(x * x + y * y + z * z);
            if (l > 0.1 && l <= 1) return std::array<double, 3>{x / l, y / l, z / l};
        }
    };
    const double offsets[] = {0, 0.05, -0.05, 0.0999, -0.0999, 0.1, -0.1, 0.1001, -0.1001, 0.3};
    std::size_t taken = 0;
    std::size_t scanned = 0;
    for (PatchArithmetic mode : MODES) {
        PatchShapeBuilder builder;
        builder.mode = mode;
        std::vector<std::array<double, 3>> directions;
        for (int step = 0; step < 3000; ++step) {
            if (step % 5 == 0 || directions.empty()) {
                // A new plane, sometimes close to an earlier one.
                std::array<double, 3> u = unit();
                if (!directions.empty() && rng() % 2) {
                    u = directions[rng() % directions.size()];
                    for (double& x : u) x += uniform(-0.002, 0.002);
                    const double l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                    for (double& x : u) x /= l;
                }
                directions.push_back(u);
                const float distance = static_cast<float>(uniform(-300, 300));
                builder.planes.push_back(PatchPlane{
                    {static_cast<float>(u[0]), static_cast<float>(u[1]), static_cast<float>(u[2])}, distance});
                continue;
            }
            const PatchPlane on = builder.planes[rng() % builder.planes.size()];
            const std::array<double, 3> u{on.normal[0], on.normal[1], on.normal[2]};
            // Two directions along the plane.
            std::array<double, 3> t1 = std::fabs(u[0]) < 0.9 ? std::array<double, 3>{0, -u[2], u[1]}
                                                             : std::array<double, 3>{-u[2], 0, u[0]};
            const double l1 = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2]);
            for (double& x : t1) x /= l1;
            const std::array<double, 3> t2{u[1] * t1[2] - u[2] * t1[1], u[2] * t1[0] - u[0] * t1[2],
                                           u[0] * t1[1] - u[1] * t1[0]};
            const double sizes[] = {48, 8, 0.05, 0.5};
            const double size = sizes[rng() % 4];
            const bool sliver = rng() % 8 == 0;
            const double s1 = uniform(-64, 64), s2 = uniform(-64, 64);
            std::array<math::Vec3, 3> corners;
            for (int k = 0; k < 3; ++k) {
                const double angle = 2.0943951023931953 * k + (sliver && k == 2 ? 1e-4 - 2.0943951023931953 : 0);
                const double off = offsets[rng() % std::size(offsets)];
                for (int c = 0; c < 3; ++c) {
                    const double p = u[c] * (on.distance + off) + t1[c] * (s1 + size * std::cos(angle)) +
                                     t2[c] * (s2 + size * std::sin(angle));
                    corners[k][c] = static_cast<float>(p);
                }
            }
            if (rng() % 2) std::swap(corners[1], corners[2]);
            const TriangleScan expected = first_plane_taking(builder.planes, corners[0], corners[1], corners[2], mode);
            const std::size_t planes_before = builder.planes.size();
            const std::uint64_t tests_before = builder.work.plane_tests;
            const std::int32_t got = find_patch_plane(builder, corners[0], corners[1], corners[2]);
            if (got < 0) continue;  // A degenerate sliver.
            if (expected.index >= 0) {
                ASSERT_EQ(got, expected.index) << "step " << step;
                ++taken;
            } else {
                ASSERT_EQ(static_cast<std::size_t>(got), planes_before) << "step " << step;
            }
            if (size < 0.1 || sliver) {
                ASSERT_EQ(builder.work.plane_tests - tests_before, expected.tested) << "step " << step;
                ++scanned;
            }
        }
    }
    EXPECT_GT(taken, 600u) << scanned;
    EXPECT_GT(scanned, 600u) << taken;
}

TEST(PatchPlanes, TriangleSearchThroughACrowdedDirectionFindsWhatAFullScanFinds) {
    // Hundreds of parallel planes, so that one direction cell holds hundreds,
    // filed in no order of distance, with many distances
    // repeated (equal offsets, told apart by plane number) and planes that
    // pass no test (NaN or infinite values) among them. Large triangles go
    // through the direction index, small ones through the full scan, whose
    // count of plane tests must be that of testing plane by plane.
    std::mt19937 rng(0x5C4A7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const math::Vec3 tilted{0.0f, 0.6f, 0.8f};
    std::size_t taken = 0;
    std::size_t scanned = 0;
    for (PatchArithmetic mode : MODES) {
        PatchShapeBuilder builder;
        builder.mode = mode;
        for (int step = 0; step < 1500; ++step) {
            if (step % 3 == 0) {
                const float distance = static_cast<float>(static_cast<int>(rng() % 120)) * 0.25f - 15.0f;
                switch (rng() % 16) {
                    case 0: builder.planes.push_back(PatchPlane{{0.0f, nan, 1.0f}, distance}); break;
                    case 1: builder.planes.push_back(PatchPlane{{0.0f, 0.0f, -1.0f}, -distance}); break;
                    case 2: builder.planes.push_back(PatchPlane{{0.0f, 0.0f, 1.0f}, inf}); break;
                    case 3: builder.planes.push_back(PatchPlane{tilted, distance}); break;
                    default: builder.planes.push_back(PatchPlane{{0.0f, 0.0f, 1.0f}, distance}); break;
                }
                continue;
            }
            // A triangle on (or a tenth off) a height some plane may have.
            const float height = static_cast<float>(static_cast<int>(rng() % 130)) * 0.25f - 16.0f +
                                 (rng() % 4 == 0 ? 0.1001f : 0.0f);
            const float size = rng() % 2 ? 40.0f : 0.05f;
            const float x = static_cast<float>(static_cast<int>(rng() % 64)) - 32.0f;
            math::Vec3 a{x, 0.0f, height};
            math::Vec3 b{x + size, 0.0f, height};
            math::Vec3 c{x, size, height};
            if (rng() % 2) std::swap(b, c);
            const TriangleScan expected = first_plane_taking(builder.planes, a, b, c, mode);
            const std::size_t planes_before = builder.planes.size();
            const std::uint64_t tests_before = builder.work.plane_tests;
            const std::int32_t got = find_patch_plane(builder, a, b, c);
            ASSERT_GE(got, 0) << "step " << step;
            if (expected.index >= 0) {
                ASSERT_EQ(got, expected.index) << "step " << step;
                ++taken;
            } else {
                ASSERT_EQ(static_cast<std::size_t>(got), planes_before) << "step " << step;
            }
            if (size < 1.0f) {
                ASSERT_EQ(builder.work.plane_tests - tests_before, expected.tested) << "step " << step;
                ++scanned;
            }
        }
    }
    EXPECT_GT(taken, 800u) << scanned;
    EXPECT_GT(scanned, 800u) << taken;
}

TEST(PatchPlanes, SmallTrianglesFromRepeatedCornersFindWhatAFullScanFinds) {
    // A grid point is a corner of several triangles, and a small triangle's
    // search keeps what it learnt about its corners for the next triangle
    // with one of them. Here one of a few dozen corners is a corner (first,
    // second or third) of every triangle, with planes through them (and some
    // off by just inside and just outside a tenth, facing either way, or not
    // finite) appended between searches, so that a corner's later search
    // finds its plane among those it kept, among those made since, or
    // nowhere; each must find and count what testing every plane in order
    // does.
    std::mt19937 rng(0xC0C0A);
    auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::vector<math::Vec3> corners{{0, 0, 0}, {0.25f, 0, 0}, {3, -2, 1}, {-64, 512, 7.5f}, {0.125f, 0.0625f, 0}};
    const double offsets[] = {0, 0.02, -0.05, 0.0999, -0.0999, 0.1001, -0.1001, 0.2, -0.5};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::size_t taken = 0;
    std::size_t none = 0;
    for (PatchArithmetic mode : MODES) {
        PatchShapeBuilder builder;
        builder.mode = mode;
        for (int step = 0; step < 4000; ++step) {
            if (rng() % 16 == 0) {
                // Now and then a corner no search has started from.
                corners.push_back({static_cast<float>(uniform(-4, 4)), static_cast<float>(uniform(-4, 4)),
                                   static_cast<float>(uniform(-4, 4))});
            }
            const math::Vec3 a = corners[rng() % corners.size()];
            if (rng() % 3 == 0) {
                // A plane through or near a corner, in any direction.
                std::array<double, 3> u;
                double l;
                do {
                    for (double& c : u) c = uniform(-1, 1);
                    l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                } while (l < 0.1 || l > 1);
                const math::Vec3 normal{static_cast<float>(u[0] / l), static_cast<float>(u[1] / l),
                                        static_cast<float>(u[2] / l)};
                const double along = normal[0] * static_cast<double>(a[0]) + normal[1] * static_cast<double>(a[1]) +
                                     normal[2] * static_cast<double>(a[2]);
                const float distance = static_cast<float>(along + offsets[rng() % std::size(offsets)]);
                builder.planes.push_back(PatchPlane{normal, rng() % 50 == 0 ? nan : distance});
                continue;
            }
            // A triangle a few hundredths across from the corner, turned
            // either way.
            math::Vec3 b{a[0] + static_cast<float>(uniform(-0.04, 0.04)), a[1] + static_cast<float>(uniform(-0.04, 0.04)),
                         a[2] + static_cast<float>(uniform(-0.04, 0.04))};
            math::Vec3 c{a[0] + static_cast<float>(uniform(-0.04, 0.04)), a[1] + static_cast<float>(uniform(-0.04, 0.04)),
                         a[2] + static_cast<float>(uniform(-0.04, 0.04))};
            if (rng() % 2) std::swap(b, c);
            std::array<math::Vec3, 3> t{a, b, c};
            std::rotate(t.begin(), t.begin() + rng() % 3, t.end());
            const TriangleScan expected = first_plane_taking(builder.planes, t[0], t[1], t[2], mode);
            const std::size_t planes_before = builder.planes.size();
            const std::uint64_t tests_before = builder.work.plane_tests;
            const std::int32_t got = find_patch_plane(builder, t[0], t[1], t[2]);
            if (got < 0) continue;  // A degenerate triangle.
            ASSERT_EQ(builder.work.plane_tests - tests_before, expected.tested) << "step " << step;
            if (expected.index >= 0) {
                ASSERT_EQ(got, expected.index) << "step " << step;
                ++taken;
            } else {
                ASSERT_EQ(static_cast<std::size_t>(got), planes_before) << "step " << step;
                ++none;
            }
        }
    }
    EXPECT_GT(taken, 1000u) << none;
    EXPECT_GT(none, 100u) << taken;
}

TEST(PatchPlanes, TriangleSearchFindsPlanesAtTheEdgeOfUnitLength) {
    // The index files a plane by direction when its squared normal length is
    // within a thousandth of 1, and a search looks only at the cells that
    // such a normal can fall in. Planes here sit at that edge (squared
    // lengths 0.99901 and 1.00099) in every direction; large triangles on
    // them go through the index and must find what a full scan finds.
    std::mt19937 rng(0x5E11);
    auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::size_t taken = 0;
    for (PatchArithmetic mode : MODES) {
        PatchShapeBuilder builder;
        builder.mode = mode;
        for (int step = 0; step < 2000; ++step) {
            if (step % 3 == 0 || builder.planes.empty()) {
                std::array<double, 3> v;
                double l;
                do {
                    for (double& c : v) c = uniform(-1, 1);
                    l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                } while (l < 0.1 || l > 1);
                const double scale = std::sqrt(rng() % 2 ? 1.00099 : 0.99901) / l;
                for (double& c : v) c *= scale;
                builder.planes.push_back(PatchPlane{
                    {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])},
                    static_cast<float>(uniform(-200, 200))});
                continue;
            }
            const PatchPlane on = builder.planes[rng() % builder.planes.size()];
            const double length = std::sqrt(static_cast<double>(on.normal[0]) * on.normal[0] +
                                            static_cast<double>(on.normal[1]) * on.normal[1] +
                                            static_cast<double>(on.normal[2]) * on.normal[2]);
            const std::array<double, 3> u{on.normal[0] / length, on.normal[1] / length, on.normal[2] / length};
            std::array<double, 3> t1 = std::fabs(u[0]) < 0.9 ? std::array<double, 3>{0, -u[2], u[1]}
                                                             : std::array<double, 3>{-u[2], 0, u[0]};
            const double l1 = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2]);
            for (double& v : t1) v /= l1;
            const std::array<double, 3> t2{u[1] * t1[2] - u[2] * t1[1], u[2] * t1[0] - u[0] * t1[2],
                                           u[0] * t1[1] - u[1] * t1[0]};
            // The plane's points: those whose dot product with its normal is
            // its distance, within a twentieth.
            const double along = (on.distance + uniform(-0.05, 0.05)) / length;
            const double s1 = uniform(-32, 32), s2 = uniform(-32, 32);
            std::array<math::Vec3, 3> corners;
            for (int k = 0; k < 3; ++k) {
                const double angle = 2.0943951023931953 * k;
                for (int c = 0; c < 3; ++c) {
                    corners[k][c] = static_cast<float>(u[c] * along + t1[c] * (s1 + 64 * std::cos(angle)) +
                                                       t2[c] * (s2 + 64 * std::sin(angle)));
                }
            }
            if (rng() % 2) std::swap(corners[1], corners[2]);
            const TriangleScan expected = first_plane_taking(builder.planes, corners[0], corners[1], corners[2], mode);
            const std::size_t planes_before = builder.planes.size();
            const std::int32_t got = find_patch_plane(builder, corners[0], corners[1], corners[2]);
            ASSERT_GE(got, 0) << "step " << step;
            if (expected.index >= 0) {
                ASSERT_EQ(got, expected.index) << "step " << step;
                ++taken;
            } else {
                ASSERT_EQ(static_cast<std::size_t>(got), planes_before) << "step " << step;
            }
        }
    }
    EXPECT_GT(taken, 1000u);
}

TEST(PatchPlanes, SearchesTestFewPlanesWhateverTheGrid) {
    // A 3x3 grid with its first row at the origin and a corner far off
    // subdivides to 33x32 and makes new planes to the end: every bevel of it is
    // new, so it runs into the plane limit. Testing every plane at every
    // search cost it about 1,900 plane tests a search; a search now tests only
    // planes that could pass, as for the stock grids beside it.
    const auto hostile = grid_points(3, 3, [](std::size_t i, std::size_t j) {
        if (j == 0) return math::Vec3{0, 0, 0};
        if (i == 0 && j == 1) return math::Vec3{0, 0, -512};
        return math::Vec3{-1536, -1536, -1536};
    });
    const auto bowl = grid_points(3, 3, [](std::size_t i, std::size_t j) {
        const float depth = i == 1 && j == 1 ? -4096.0f : i == 1 || j == 1 ? -2048.0f : 0.0f;
        return math::Vec3{static_cast<float>(i) * 512, static_cast<float>(j) * 512, depth};
    });
    struct Case {
        const char* name;
        std::size_t width;
        std::size_t height;
        std::vector<math::Vec3> points;
        bool builds;
    };
    const std::vector<Case> cases{
        {"hostile 3x3", 3, 3, hostile, false},
        {"deep bowl 3x3", 3, 3, bowl, true},
        {"flat 129x9", 129, 9, flat_points(129, 9, 8.0f), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (PatchArithmetic mode : MODES) {
            PatchBuildWork work;
            EXPECT_EQ(build_patch_collision(k.width, k.height, 4, k.points, mode, &work).has_value(), k.builds);
            EXPECT_GT(work.plane_searches, 1000u);
            EXPECT_LE(work.plane_tests, 16 * work.plane_searches);
        }
    }
}

// A dome over a square `size` units wide, `n` x `n` control points.
std::vector<math::Vec3> dome_points(std::size_t n, float size) {
    const float step = size / static_cast<float>(n - 1);
    const float half = size / 2;
    return grid_points(n, n, [=](std::size_t i, std::size_t j) {
        const float x = static_cast<float>(j) * step - half;
        const float y = half - static_cast<float>(i) * step;
        return math::Vec3{x, y, half - (x * x + y * y) / size};
    });
}

TEST(PatchGrid, ABuildPastItsWorkBoundsIsRefused) {
    struct Case {
        const char* name;
        std::size_t width;
        std::size_t height;
        std::int32_t tolerance;
        std::vector<math::Vec3> points;
        bool refused;
    };
    const std::vector<Case> cases{
        // 128 x 18 cells: refused before a single plane search.
        {"flat 129x19", 129, 19, 4, flat_points(129, 19, 8.0f), true},
        // Triangles too small to narrow a search, each cell on its own plane:
        // every search would test every plane.
        {"tiny dome 33x33", 33, 33, 16, dome_points(33, 6.0f), true},
        // What a map holds: a large curved patch and a long flat strip.
        {"dome 33x33", 33, 33, 16, dome_points(33, 1024.0f), false},
        {"flat 129x9", 129, 9, 4, flat_points(129, 9, 8.0f), false},
        {"flat 129x17", 129, 17, 4, flat_points(129, 17, 8.0f), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (PatchArithmetic mode : MODES) {
            PatchBuildWork work;
            const auto shape = build_patch_collision(k.width, k.height, k.tolerance, k.points, mode, &work);
            EXPECT_EQ(work.over_limit, k.refused);
            if (k.refused) {
                EXPECT_FALSE(shape.has_value());
            }
            // The build stops at the first search that passes the bound.
            EXPECT_LE(work.plane_tests, PATCH_MAX_PLANE_TESTS + 2 * PATCH_MAX_PLANES);
        }
    }
}

// A rough grid: control points spaced `spacing` apart with heights up to
// `amplitude` either way, from a seeded generator.
std::vector<math::Vec3> rough_points(std::size_t n, float spacing, float amplitude, std::uint32_t seed) {
    std::mt19937 rng(seed);
    return grid_points(n, n, [&](std::size_t i, std::size_t j) {
        const float z = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) * (amplitude / 1000.0f);
        return math::Vec3{static_cast<float>(i) * spacing, static_cast<float>(j) * spacing, z};
    });
}

// Every bit of a shape: planes, facets, facet boxes and bounds.
std::uint64_t shape_digest(const PatchShape& shape) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            h ^= (v >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    for (const PatchPlane& p : shape.planes) {
        for (float c : p.normal) mix(bits(c));
        mix(bits(p.distance));
    }
    for (const PatchFacet& f : shape.facets) {
        mix(static_cast<std::uint32_t>(f.surface));
        for (const FacetBorder& b : f.borders) {
            mix(static_cast<std::uint32_t>(b.plane));
            mix(b.inward);
        }
    }
    for (const FacetBox& b : shape.facet_boxes) {
        mix(b.valid);
        for (float c : b.mins) mix(bits(c));
        for (float c : b.maxs) mix(bits(c));
    }
    for (float c : shape.mins) mix(bits(c));
    for (float c : shape.maxs) mix(bits(c));
    return h;
}

TEST(PatchGrid, BuildWorkAndShapesAreKept) {
    // The work bound charges a build's plane searches and plane tests, so how
    // the searches find their planes may change but what they count may not,
    // nor what a build yields. Grids that take every search path: a curved
    // patch, one refused at the bound (small triangles, full scans), a long
    // flat strip (one crowded direction cell), rough grids whose planes
    // spread over many direction cells (narrow and wide bounds), one refused
    // by the plane limit, and a small rough one (scans through many cells).
    struct Case {
        const char* name;
        PatchArithmetic mode;
        std::uint64_t searches;
        std::uint64_t tests;
        bool over_limit;
        std::size_t planes;
        std::size_t facets;
        std::uint64_t digest;
    };
    const std::vector<Case> cases{
        {"dome 33x33", PatchArithmetic::Wide, 12460, 16336, false, 3375, 1024, 0xcddf4c2a487c272dull},
        {"dome 33x33", PatchArithmetic::Narrow, 13053, 20748, false, 3883, 1024, 0xca5b45f1edd8bde7ull},
        {"tiny dome 33x33", PatchArithmetic::Wide, 6435, 1049482, true, 0, 0, 0},
        {"tiny dome 33x33", PatchArithmetic::Narrow, 6376, 1049895, true, 0, 0, 0},
        {"flat 129x9", PatchArithmetic::Wide, 6144, 21242, false, 273, 1024, 0xce622cc817499a68ull},
        {"flat 129x9", PatchArithmetic::Narrow, 6144, 21242, false, 273, 1024, 0xce622cc817499a68ull},
        {"rough 17x17", PatchArithmetic::Wide, 10324, 17348, false, 3100, 917, 0xe70e7b58ac409237ull},
        {"rough 17x17", PatchArithmetic::Narrow, 10324, 17710, false, 3232, 917, 0x68c0a57b17083100ull},
        {"jagged 17x17", PatchArithmetic::Wide, 9793, 6919, false, 0, 0, 0},
        {"jagged 17x17", PatchArithmetic::Narrow, 8832, 6391, false, 0, 0, 0},
        {"small rough 17x17", PatchArithmetic::Wide, 3242, 303522, false, 1351, 297, 0x5a36b3b30b457dd8ull},
        {"small rough 17x17", PatchArithmetic::Narrow, 3251, 304706, false, 1375, 298, 0xa095f6fe2f3bd82dull},
    };
    struct Grid {
        std::size_t width;
        std::size_t height;
        std::int32_t tolerance;
        std::vector<math::Vec3> points;
    };
    const std::map<std::string, Grid> grids{
        {"dome 33x33", {33, 33, 16, dome_points(33, 1024.0f)}},
        {"tiny dome 33x33", {33, 33, 16, dome_points(33, 6.0f)}},
        {"flat 129x9", {129, 9, 4, flat_points(129, 9, 8.0f)}},
        {"rough 17x17", {17, 17, 4, rough_points(17, 32.0f, 6.0f, 0x9A7C4)}},
        {"jagged 17x17", {17, 17, 100, rough_points(17, 32.0f, 200.0f, 0x51E7)}},
        {"small rough 17x17", {17, 17, 4, rough_points(17, 0.25f, 0.2f, 0x2B0D)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + (k.mode == PatchArithmetic::Wide ? " wide" : " narrow"));
        const Grid& grid = grids.at(k.name);
        PatchBuildWork work;
        const auto shape = build_patch_collision(grid.width, grid.height, grid.tolerance, grid.points, k.mode, &work);
        EXPECT_EQ(work.plane_searches, k.searches);
        EXPECT_EQ(work.plane_tests, k.tests);
        EXPECT_EQ(work.over_limit, k.over_limit);
        EXPECT_EQ(shape ? shape->planes.size() : 0, k.planes);
        EXPECT_EQ(shape ? shape->facets.size() : 0, k.facets);
        EXPECT_EQ(shape ? shape_digest(*shape) : 0, k.digest);
    }
}

TEST(PatchWinding, BaseWindingForAFloor) {
    for (PatchArithmetic mode : MODES) {
        const Winding w = base_winding_for_plane({0, 0, 1}, 0, mode);
        const Winding expected{{131072, 131072, 0}, {131072, -131072, 0}, {-131072, -131072, 0}, {-131072, 131072, 0}};
        EXPECT_EQ(w, expected);
    }
}

TEST(PatchWinding, ChopKeepsPointsWithinATenth) {
    const Winding w{{0, 0, 0.1f}, {2, 0, 1}, {2, 0, -1}, {-2, 0, -1}};
    for (PatchArithmetic mode : MODES) {
        const auto chopped = chop_winding(w, {0, 0, 1}, 0, mode);
        ASSERT_TRUE(chopped.has_value());
        const Winding expected{{0, 0, 0.1f}, {2, 0, 1}, {2, 0, 0}};
        EXPECT_EQ(*chopped, expected);
        // Nothing behind: unchanged; nothing in front: absent.
        EXPECT_EQ(*chop_winding(w, {0, 0, 1}, -5, mode), w);
        EXPECT_FALSE(chop_winding(w, {0, 0, 1}, 5, mode).has_value());
        EXPECT_FALSE(chop_winding(w, {0, 0, 1}, 0.95f, mode).has_value());
    }
}

// Outward planes of the facets' borders (negated when inward).
PatchPlane outward(const PatchShape& shape, const FacetBorder& border) {
    PatchPlane p = shape.planes.at(static_cast<std::size_t>(border.plane));
    if (border.inward) {
        for (auto& c : p.normal) c = -c;
        p.distance = -p.distance;
    }
    return p;
}

bool exactly_axial(const math::Vec3& n) {
    int ones = 0, zeros = 0;
    for (float c : n) {
        ones += c == 1.0f || c == -1.0f;
        zeros += c == 0.0f;
    }
    return ones == 1 && zeros == 2;
}

TEST(PatchBevels, TiltedFacetsGetEdgeBevelsSmallOnesDoNot) {
    // A tilted plane with diagonal cells: no edge is axial, and the vertical
    // planes through them are new.
    for (float step : {64.0f, 0.2f}) {
        SCOPED_TRACE(step);
        const auto points = grid_points(3, 3, [step](std::size_t i, std::size_t j) {
            const float u = static_cast<float>(i) * step;
            const float v = static_cast<float>(j) * step;
            return math::Vec3{u + v, v - u, (u + v) * 0.5f};
        });
        const auto shape = build_patch_collision(3, 3, 4, points, PatchArithmetic::Wide);
        ASSERT_TRUE(shape.has_value());
        ASSERT_EQ(shape->facets.size(), 4u);
        std::size_t edge_bevels = 0;
        for (const PatchFacet& facet : shape->facets) {
            ASSERT_GE(facet.borders.size(), 5u);
            EXPECT_EQ(facet.borders.back().plane, facet.surface);
            EXPECT_TRUE(facet.borders.back().inward);
            // No two borders are the same plane.
            for (std::size_t a = 0; a < facet.borders.size(); ++a) {
                for (std::size_t b = a + 1; b < facet.borders.size(); ++b) {
                    EXPECT_NE(facet.borders[a].plane, facet.borders[b].plane);
                }
            }
            for (std::size_t b = 4; b + 1 < facet.borders.size(); ++b) {
                if (!exactly_axial(shape->planes[static_cast<std::size_t>(facet.borders[b].plane)].normal)) {
                    ++edge_bevels;
                }
            }
        }
        // Edges of 0.2 are below the 0.5 minimum; edges of 64 give bevels.
        if (step < 1.0f) {
            EXPECT_EQ(edge_bevels, 0u);
        } else {
            EXPECT_GT(edge_bevels, 0u);
        }
        // Corners of each facet lie behind or within 0.1 of every outward plane.
        for (std::size_t f = 0; f < shape->facets.size(); ++f) {
            const std::size_t i = f / 2, j = f % 2;
            // Final grid point (a, b) is input point a * 3 + b (one transposition).
            const math::Vec3 corners[] = {points[i * 3 + j], points[(i + 1) * 3 + j], points[i * 3 + j + 1],
                                         points[(i + 1) * 3 + j + 1]};
            for (const FacetBorder& border : shape->facets[f].borders) {
                const PatchPlane p = outward(*shape, border);
                for (const math::Vec3& c : corners) {
                    const double d = (double(c[0]) * p.normal[0] + double(c[1]) * p.normal[1]) +
                                     double(c[2]) * p.normal[2] - p.distance;
                    EXPECT_LE(d, 0.1 + 1e-3 * step);
                }
            }
        }
    }
}

TEST(PatchBoxes, ValidOnlyWithSixAxialPlanes) {
    std::vector<PatchPlane> planes{
        {{0, 0, 1}, 5},  {{1, 0, 0}, 10}, {{-1, 0, 0}, 2}, {{0, 1, 0}, 20},
        {{0, -1, 0}, 4}, {{1, 0, 0}, 8},  {{1, 1e-7f, 0}, 3},
    };
    PatchFacet facet;
    facet.surface = 0;
    facet.borders = {{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {0, true}};
    FacetBox box = facet_axial_box(planes, facet);
    EXPECT_EQ(box.valid, 1u);
    EXPECT_EQ(box.mins, (math::Vec3{-2, -4, 5}));
    EXPECT_EQ(box.maxs, (math::Vec3{8, 20, 5}));

    // Without the back plane the -z side is missing.
    facet.borders.pop_back();
    EXPECT_EQ(facet_axial_box(planes, facet).valid, 0u);
    // A nearly axial plane does not count.
    facet.borders = {{6, false}, {2, false}, {3, false}, {4, false}, {0, true}};
    EXPECT_EQ(facet_axial_box(planes, facet).valid, 0u);
    EXPECT_EQ(collect_facet_boxes(planes, {facet, facet}).size(), 2u);
}

PatchShape two_plane_shape() {
    PatchShape shape;
    shape.planes = {{{0, 0, 1}, 0}, {{1, 0, 0}, 64}};
    PatchFacet facet;
    facet.surface = 0;
    facet.borders = {{1, false}, {0, true}};
    shape.facets = {facet};
    shape.facet_boxes = {FacetBox{}};
    return shape;
}

TEST(PatchShapes, EqualityRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(PatchShape&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"unchanged", [](PatchShape&) {}, true},
        {"facet box differs", [](PatchShape& s) { s.facet_boxes[0] = FacetBox{1, {1, 2, 3}, {4, 5, 6}}; }, true},
        {"bounds differ", [](PatchShape& s) { s.mins = {-9, -9, -9}; }, true},
        {"NaN component", [nan](PatchShape& s) { s.planes[1].normal[1] = nan; }, false},
        {"distance differs", [](PatchShape& s) { s.planes[1].distance = 63; }, false},
        {"extra plane", [](PatchShape& s) { s.planes.push_back({{0, 1, 0}, 0}); }, false},
        {"inward differs", [](PatchShape& s) { s.facets[0].borders[0].inward = true; }, false},
        {"border plane differs", [](PatchShape& s) { s.facets[0].borders[0].plane = 0; }, false},
        {"extra border", [](PatchShape& s) { s.facets[0].borders.push_back({1, true}); }, false},
        {"surface differs", [](PatchShape& s) { s.facets[0].surface = 1; }, false},
        {"extra facet", [](PatchShape& s) { s.facets.push_back(s.facets[0]); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchShape changed = two_plane_shape();
        c.change(changed);
        EXPECT_EQ(patch_shapes_equal(two_plane_shape(), changed), c.equal);
        EXPECT_EQ(patch_shapes_equal(changed, two_plane_shape()), c.equal);
    }
    // A shape with a NaN is not even equal to itself.
    PatchShape with_nan = two_plane_shape();
    with_nan.planes[0].distance = nan;
    EXPECT_FALSE(patch_shapes_equal(with_nan, with_nan));
}

TEST(PatchShapes, VariantChoice) {
    PatchCollision without;
    without.variant0 = two_plane_shape();
    PatchCollision with = without;
    with.variant1 = two_plane_shape();
    with.variant1->planes[0].distance = 7;
    EXPECT_EQ(&patch_variant(without, 0), &without.variant0);
    EXPECT_EQ(&patch_variant(without, 1), &without.variant0);
    EXPECT_EQ(&patch_variant(with, 0), &with.variant0);
    EXPECT_EQ(&patch_variant(with, 1), &*with.variant1);
}

TEST(PatchModes, FlatEqualCurvedDiffers) {
    const auto flat0 = build_patch_collision(3, 3, 4, flat_points(3, 3), PatchArithmetic::Wide);
    const auto flat1 = build_patch_collision(3, 3, 4, flat_points(3, 3), PatchArithmetic::Narrow);
    ASSERT_TRUE(flat0 && flat1);
    EXPECT_TRUE(patch_shapes_equal(*flat0, *flat1));

    // A dome with awkward coordinates: some narrowing point moves a plane.
    const auto dome = grid_points(5, 5, [](std::size_t i, std::size_t j) {
        const float x = static_cast<float>(i) * 37.3f - 71.9f;
        const float y = static_cast<float>(j) * 41.7f - 83.1f;
        return math::Vec3{x, y, 97.7f - 0.013f * (x * x + y * y)};
    });
    const auto dome0 = build_patch_collision(5, 5, 1, dome, PatchArithmetic::Wide);
    const auto dome1 = build_patch_collision(5, 5, 1, dome, PatchArithmetic::Narrow);
    ASSERT_TRUE(dome0 && dome1);
    EXPECT_TRUE(patch_shapes_equal(*dome0, *dome0));
    EXPECT_FALSE(patch_shapes_equal(*dome0, *dome1));
}

TEST(PatchGrid, HostileInputNeverCrashes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const std::vector<std::function<math::Vec3(std::size_t, std::size_t)>> makers{
        [nan](std::size_t, std::size_t) { return math::Vec3{nan, nan, nan}; },
        [nan](std::size_t i, std::size_t j) { return math::Vec3{float(i), float(j), i == 1 ? nan : 0.0f}; },
        [inf](std::size_t i, std::size_t j) { return math::Vec3{float(i) * 64, float(j) * 64, i == 1 ? inf : 0.0f}; },
        [big](std::size_t i, std::size_t j) { return math::Vec3{i ? big : -big, j ? -big : big, float(i + j)}; },
        [](std::size_t i, std::size_t j) { return math::Vec3{float(i) * 1e-30f, float(j) * 1e-30f, 0.0f}; },
        [](std::size_t i, std::size_t j) { return math::Vec3{float(i) * 1e6f, -float(j) * 1e6f, float(i * j) * 1e5f}; },
    };
    for (std::size_t m = 0; m < makers.size(); ++m) {
        SCOPED_TRACE(m);
        for (std::size_t size : {3u, 5u, 33u}) {
            for (PatchArithmetic mode : MODES) {
                const auto shape = build_patch_collision(size, size, 0, grid_points(size, size, makers[m]), mode);
                if (shape) {
                    EXPECT_EQ(shape->facets.size(), shape->facet_boxes.size());
                    for (const PatchFacet& facet : shape->facets) {
                        EXPECT_GE(facet.surface, 0);
                        for (const FacetBorder& b : facet.borders) {
                            EXPECT_GE(b.plane, 0);
                            EXPECT_LT(static_cast<std::size_t>(b.plane), shape->planes.size());
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace brov::world
