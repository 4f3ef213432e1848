#include "world/patch.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "base/internal_error.h"
#include "world/patch_math.h"

namespace brov::world {
namespace {

using namespace patch_math;

constexpr double TENTH = 0.1;
constexpr float TENTH_F = 0.1f;
constexpr float WINDING_HALF = 131072.0f;

float narrow(double x) { return static_cast<float>(x); }

double plane_distance(const PatchVec3& p, const PatchPlane& plane) { return dot3(p, plane.normal) - plane.distance; }

PatchVec3 negated(const PatchVec3& v) { return {-v[0], -v[1], -v[2]}; }

// Whether two points agree within 0.1 per axis. A NaN difference does not
// count as a disagreement.
bool points_coincide(const PatchVec3& a, const PatchVec3& b) {
    for (int c = 0; c < 3; ++c) {
        if (std::fabs(static_cast<double>(a[c]) - static_cast<double>(b[c])) > TENTH) return false;
    }
    return true;
}

// Normalizes v in place and returns its length in double precision. The
// squared length and the reciprocal are narrowed in the narrow mode; a zero
// length leaves v unchanged.
double normalize_in_place(PatchVec3& v, PatchArithmetic mode) {
    const double squared = narrow_in(mode, dot3(v, v));
    const double length = std::sqrt(squared);
    if (length != 0.0) {
        const double r = narrow_in(mode, 1.0 / length);
        for (auto& c : v) c = narrow(c * r);
    }
    return length;
}

bool planes_equal(const PatchPlane& p, const PatchVec3& normal, float distance) {
    for (int c = 0; c < 3; ++c) {
        if (!(std::fabs(static_cast<double>(p.normal[c]) - static_cast<double>(normal[c])) < 0.0001)) return false;
    }
    return std::fabs(static_cast<double>(p.distance) - static_cast<double>(distance)) < 0.02;
}

bool planes_equal_or_opposite(const PatchPlane& p, const PatchVec3& normal, float distance) {
    return planes_equal(p, normal, distance) || planes_equal(p, negated(normal), -distance);
}

struct PlaneLookup {
    std::int32_t index;
    bool flipped;
};

// Finds the plane by value among the builder's planes (equal, or opposite
// with flipped set) or appends it; nothing when a new plane would be the
// 4097th, which sets overflow.
std::optional<PlaneLookup> lookup_plane(PatchShapeBuilder& builder, const PatchVec3& normal, float distance) {
    const PatchVec3 opposite = negated(normal);
    for (std::size_t k = 0; k < builder.planes.size(); ++k) {
        const PatchPlane& p = builder.planes[k];
        if (planes_equal(p, normal, distance)) return PlaneLookup{static_cast<std::int32_t>(k), false};
        if (planes_equal(p, opposite, -distance)) return PlaneLookup{static_cast<std::int32_t>(k), true};
    }
    if (builder.planes.size() >= PATCH_MAX_PLANES) {
        builder.overflow = true;
        return std::nullopt;
    }
    builder.planes.push_back(PatchPlane{normal, distance});
    return PlaneLookup{static_cast<std::int32_t>(builder.planes.size() - 1), false};
}

bool touches_any_border(const PatchShapeBuilder& builder, const PatchFacet& facet, const PatchVec3& normal,
                        float distance) {
    for (const FacetBorder& border : facet.borders) {
        if (planes_equal_or_opposite(at(builder.planes, static_cast<std::size_t>(border.plane)), normal, distance)) {
            return true;
        }
    }
    return false;
}

// Chops by the border plane so that the side the facet lies on is kept.
std::optional<Winding> chop_by_border(const Winding& winding, const PatchPlane& plane, bool inward,
                                      PatchArithmetic mode) {
    if (inward) return chop_winding(winding, plane.normal, plane.distance, mode);
    return chop_winding(winding, negated(plane.normal), -plane.distance, mode);
}

void winding_bounds(const Winding& winding, PatchVec3& mins, PatchVec3& maxs) {
    mins = {WINDING_HALF, WINDING_HALF, WINDING_HALF};
    maxs = {-WINDING_HALF, -WINDING_HALF, -WINDING_HALF};
    for (const PatchVec3& p : winding) {
        for (int c = 0; c < 3; ++c) {
            mins[c] = min_ignoring_nan(mins[c], p[c]);
            maxs[c] = max_ignoring_nan(maxs[c], p[c]);
        }
    }
}

PatchVec3 axis_vector(int axis, float direction) {
    PatchVec3 v{0.0f, 0.0f, 0.0f};
    v[axis] = direction;
    return v;
}

void add_axial_bevels(PatchShapeBuilder& builder, PatchFacet& facet, const PatchPlane& surface,
                      const Winding& winding) {
    PatchVec3 mins;
    PatchVec3 maxs;
    winding_bounds(winding, mins, maxs);
    for (int axis = 0; axis < 3; ++axis) {
        for (int direction = -1; direction <= 1; direction += 2) {
            const PatchVec3 normal = axis_vector(axis, static_cast<float>(direction));
            const float distance = direction > 0 ? maxs[axis] : -mins[axis];
            if (planes_equal_or_opposite(surface, normal, distance)) continue;
            if (touches_any_border(builder, facet, normal, distance)) continue;
            const auto found = lookup_plane(builder, normal, distance);
            if (!found) continue;
            facet.borders.push_back(FacetBorder{found->index, found->flipped});
        }
    }
}

void add_edge_bevels(PatchShapeBuilder& builder, PatchFacet& facet, const Winding& winding) {
    const PatchArithmetic mode = builder.mode;
    const std::size_t count = winding.size();
    for (std::size_t k = 0; k < count; ++k) {
        const PatchVec3& from = winding[k];
        const PatchVec3& to = winding[(k + 1) % count];
        PatchVec3 edge{from[0] - to[0], from[1] - to[1], from[2] - to[2]};
        if (narrow(normalize_in_place(edge, mode)) < 0.5f) continue;
        for (int c = 0; c < 3; ++c) {
            if (std::fabs(static_cast<double>(edge[c]) - 1.0) < 0.0001) {
                edge = axis_vector(c, 1.0f);
                break;
            }
            if (std::fabs(static_cast<double>(edge[c]) + 1.0) < 0.0001) {
                edge = axis_vector(c, -1.0f);
                break;
            }
        }
        bool axial = false;
        for (float c : edge) axial = axial || c == 1.0f || c == -1.0f;
        if (axial) continue;

        for (int axis = 0; axis < 3; ++axis) {
            for (int direction = -1; direction <= 1; direction += 2) {
                const PatchVec3 a = axis_vector(axis, static_cast<float>(direction));
                PatchVec3 normal{
                    narrow(static_cast<double>(edge[1]) * a[2] - static_cast<double>(edge[2]) * a[1]),
                    narrow(static_cast<double>(edge[2]) * a[0] - static_cast<double>(edge[0]) * a[2]),
                    narrow(static_cast<double>(edge[0]) * a[1] - static_cast<double>(edge[1]) * a[0]),
                };
                if (narrow(normalize_in_place(normal, mode)) < 0.5f) continue;
                const double wide_distance = dot3(from, normal);
                const float distance = narrow(wide_distance);
                const double test_distance = mode == PatchArithmetic::Narrow ? distance : wide_distance;

                bool rejected = false;
                bool any_behind = false;
                for (const PatchVec3& p : winding) {
                    const double s = narrow_in(mode, dot3(p, normal) - test_distance);
                    if (s > TENTH) {
                        rejected = true;
                        break;
                    }
                    if (s < -TENTH) any_behind = true;
                }
                if (rejected || !any_behind) continue;
                if (touches_any_border(builder, facet, normal, distance)) continue;

                const auto found = lookup_plane(builder, normal, distance);
                if (!found) continue;
                const PatchPlane plane = builder.planes[static_cast<std::size_t>(found->index)];
                // The bevel must keep some of the facet on the side it faces.
                if (!chop_by_border(winding, plane, found->flipped, mode)) continue;
                facet.borders.push_back(FacetBorder{found->index, found->flipped});
            }
        }
    }
}

std::size_t table_index(std::size_t i, std::size_t j, std::size_t t) {
    return (i * PATCH_GRID_SIZE + j) * 2 + t;
}

// The plane and facet pass over a finished grid.
std::optional<PatchShape> build_patch_shape(const PatchGrid& grid, PatchArithmetic mode, const PatchVec3& mins,
                                            const PatchVec3& maxs) {
    PatchShapeBuilder builder;
    builder.mode = mode;
    const auto& p = grid.points;
    const std::size_t width = grid.width;
    const std::size_t height = grid.height;

    // About 133 KB, so on the heap.
    std::vector<std::int32_t> table(PATCH_GRID_SIZE * PATCH_GRID_SIZE * 2, -1);
    for (std::size_t i = 0; i + 1 < width; ++i) {
        for (std::size_t j = 0; j + 1 < height; ++j) {
            table[table_index(i, j, 0)] = find_patch_plane(builder, p[i][j], p[i + 1][j], p[i + 1][j + 1]);
            table[table_index(i, j, 1)] = find_patch_plane(builder, p[i + 1][j + 1], p[i][j + 1], p[i][j]);
            // An overflowed build yields nothing whatever follows; stop early.
            if (builder.overflow) return std::nullopt;
        }
    }

    for (std::size_t i = 0; i + 1 < width; ++i) {
        for (std::size_t j = 0; j + 1 < height; ++j) {
            if (builder.overflow) return std::nullopt;
            const std::int32_t t0 = table[table_index(i, j, 0)];
            const std::int32_t t1 = table[table_index(i, j, 1)];

            auto edge_plane = [&](int kind) -> std::int32_t {
                PatchVec3 p1;
                PatchVec3 p2;
                std::int32_t plane;
                bool reversed = false;
                switch (kind) {
                    case 0:
                        p1 = p[i][j];
                        p2 = p[i + 1][j];
                        plane = t0 != -1 ? t0 : t1;
                        break;
                    case 1:
                        p1 = p[i + 1][j];
                        p2 = p[i + 1][j + 1];
                        plane = t0 != -1 ? t0 : t1;
                        break;
                    case 2:
                        p1 = p[i][j + 1];
                        p2 = p[i + 1][j + 1];
                        plane = t1 != -1 ? t1 : t0;
                        reversed = true;
                        break;
                    case 3:
                        p1 = p[i][j];
                        p2 = p[i][j + 1];
                        plane = t1 != -1 ? t1 : t0;
                        reversed = true;
                        break;
                    case 4:
                        p1 = p[i + 1][j + 1];
                        p2 = p[i][j];
                        plane = t0;
                        break;
                    default:
                        p1 = p[i][j];
                        p2 = p[i + 1][j + 1];
                        plane = t1;
                        break;
                }
                if (plane < 0) return -1;
                const PatchVec3 n = at(builder.planes, static_cast<std::size_t>(plane)).normal;
                const PatchVec3 up{p1[0] + 4.0f * n[0], p1[1] + 4.0f * n[1], p1[2] + 4.0f * n[2]};
                return reversed ? find_patch_plane(builder, p2, p1, up) : find_patch_plane(builder, p1, p2, up);
            };
            auto border = [&](std::int32_t candidate, std::int32_t compared, int kind) {
                return candidate == -1 || candidate == compared ? edge_plane(kind) : candidate;
            };

            const std::int32_t top_candidate = j > 0            ? table[table_index(i, j - 1, 1)]
                                               : grid.wrap_height ? table[table_index(i, height - 2, 1)]
                                                                  : -1;
            const std::int32_t top = border(top_candidate, t0, 0);
            const std::int32_t right_candidate = i + 2 < width     ? table[table_index(i + 1, j, 1)]
                                                 : grid.wrap_width ? table[table_index(0, j, 1)]
                                                                   : -1;
            const std::int32_t right = border(right_candidate, t0, 1);
            const std::int32_t bottom_candidate = j + 2 < height     ? table[table_index(i, j + 1, 0)]
                                                  : grid.wrap_height ? table[table_index(i, 0, 0)]
                                                                     : -1;
            const std::int32_t bottom = border(bottom_candidate, t1, 2);
            const std::int32_t left_candidate = i > 0              ? table[table_index(i - 1, j, 0)]
                                                : grid.wrap_width ? table[table_index(width - 2, j, 0)]
                                                                  : -1;
            const std::int32_t left = border(left_candidate, t1, 3);

            auto facet = [](std::int32_t surface, std::initializer_list<std::int32_t> planes) {
                PatchFacet f;
                f.surface = surface;
                for (std::int32_t plane : planes) f.borders.push_back(FacetBorder{plane, false});
                return f;
            };

            if (t0 == -1 && t1 == -1) continue;
            if (t0 == t1) {
                add_patch_facet(builder, facet(t0, {top, right, bottom, left}), grid, i, j, -1);
                continue;
            }
            const std::int32_t third0 = t1 != -1 ? t1 : bottom != -1 ? bottom : edge_plane(4);
            add_patch_facet(builder, facet(t0, {top, right, third0}), grid, i, j, 0);
            const std::int32_t third1 = t0 != -1 ? t0 : top != -1 ? top : edge_plane(5);
            add_patch_facet(builder, facet(t1, {bottom, left, third1}), grid, i, j, 1);
        }
    }
    if (builder.overflow) return std::nullopt;

    PatchShape shape;
    shape.facet_boxes = collect_facet_boxes(builder.planes, builder.facets);
    shape.planes = std::move(builder.planes);
    shape.facets = std::move(builder.facets);
    shape.mins = mins;
    shape.maxs = maxs;
    return shape;
}

void transpose_grid(PatchGrid& grid) {
    for (std::size_t a = 0; a < PATCH_GRID_SIZE; ++a) {
        for (std::size_t b = a + 1; b < PATCH_GRID_SIZE; ++b) std::swap(grid.points[a][b], grid.points[b][a]);
    }
    std::swap(grid.width, grid.height);
    std::swap(grid.wrap_width, grid.wrap_height);
}

}  // namespace

void set_grid_wrap_width(PatchGrid& grid) {
    bool wraps = true;
    if (grid.width > 0) {
        for (std::size_t j = 0; j < grid.height && wraps; ++j) {
            wraps = points_coincide(grid.points[0][j], grid.points[grid.width - 1][j]);
        }
    }
    grid.wrap_width = wraps;
}

bool subdivide_grid_columns(PatchGrid& grid, std::int32_t tolerance, PatchArithmetic mode) {
    auto& p = grid.points;
    if (grid.width < 3) return true;
    std::size_t i = 0;
    while (i + 2 < grid.width) {
        bool needed = false;
        for (std::size_t j = 0; j < grid.height && !needed; ++j) {
            const PatchVec3& a = p[i][j];
            const PatchVec3& b = p[i + 1][j];
            const PatchVec3& c = p[i + 2][j];
            PatchVec3 deviation;
            for (int k = 0; k < 3; ++k) {
                deviation[k] = narrow((static_cast<double>(a[k]) + c[k]) - (static_cast<double>(b[k]) + b[k]));
            }
            const float length = narrow(std::sqrt(dot3(deviation, deviation)));
            needed = 0.25 * length > static_cast<double>(tolerance);
        }
        if (!needed) {
            i += 2;
            continue;
        }
        if (grid.width + 2 > PATCH_GRID_SIZE) return false;
        for (std::size_t j = 0; j < grid.height; ++j) {
            const PatchVec3 a = p[i][j];
            const PatchVec3 b = p[i + 1][j];
            const PatchVec3 c = p[i + 2][j];
            for (std::size_t k = grid.width; k-- > i + 2;) p[k + 2][j] = p[k][j];
            for (int q = 0; q < 3; ++q) {
                const float m1 = narrow((static_cast<double>(a[q]) + b[q]) * 0.5);
                const double m3 = narrow_in(mode, (static_cast<double>(b[q]) + c[q]) * 0.5);
                p[i + 1][j][q] = m1;
                p[i + 3][j][q] = narrow(m3);
                p[i + 2][j][q] = narrow((static_cast<double>(m1) + m3) * 0.5);
            }
        }
        grid.width += 2;
    }
    return true;
}

void remove_degenerate_columns(PatchGrid& grid) {
    auto& p = grid.points;
    std::size_t i = 0;
    while (i + 1 < grid.width) {
        bool same = true;
        for (std::size_t j = 0; j < grid.height && same; ++j) same = points_coincide(p[i][j], p[i + 1][j]);
        if (!same) {
            ++i;
            continue;
        }
        for (std::size_t k = i + 1; k + 1 < grid.width; ++k) {
            for (std::size_t j = 0; j < grid.height; ++j) p[k][j] = p[k + 1][j];
        }
        --grid.width;
    }
}

std::optional<PatchShape> build_patch_collision(std::size_t width, std::size_t height, std::int32_t tolerance,
                                                const std::vector<PatchVec3>& points, PatchArithmetic mode) {
    if (width < 3 || height < 3 || width > PATCH_GRID_SIZE || height > PATCH_GRID_SIZE) return std::nullopt;
    if (width % 2 == 0 || height % 2 == 0) return std::nullopt;
    if (points.size() < width * height) return std::nullopt;

    auto grid = std::make_unique<PatchGrid>();
    for (std::size_t i = 0; i < width; ++i) {
        for (std::size_t j = 0; j < height; ++j) grid->points[i][j] = points[j * width + i];
    }
    grid->width = width;
    grid->height = height;

    set_grid_wrap_width(*grid);
    if (!subdivide_grid_columns(*grid, tolerance, mode)) return std::nullopt;
    remove_degenerate_columns(*grid);
    transpose_grid(*grid);
    set_grid_wrap_width(*grid);
    if (!subdivide_grid_columns(*grid, tolerance, mode)) return std::nullopt;
    remove_degenerate_columns(*grid);

    const float big = std::numeric_limits<float>::max();
    PatchVec3 mins{big, big, big};
    PatchVec3 maxs{-big, -big, -big};
    for (std::size_t i = 0; i < grid->width; ++i) {
        for (std::size_t j = 0; j < grid->height; ++j) {
            for (int c = 0; c < 3; ++c) {
                mins[c] = min_ignoring_nan(mins[c], grid->points[i][j][c]);
                maxs[c] = max_ignoring_nan(maxs[c], grid->points[i][j][c]);
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        mins[c] = mins[c] - 1.0f;
        maxs[c] = maxs[c] + 1.0f;
    }
    return build_patch_shape(*grid, mode, mins, maxs);
}

std::int32_t find_patch_plane(PatchShapeBuilder& builder, const PatchVec3& a, const PatchVec3& b,
                              const PatchVec3& c) {
    const PatchArithmetic mode = builder.mode;
    const PatchVec3 d1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const PatchVec3 d2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    PatchVec3 n{
        narrow(static_cast<double>(d1[2]) * d2[1] - static_cast<double>(d1[1]) * d2[2]),
        narrow(static_cast<double>(d2[2]) * d1[0] - static_cast<double>(d1[2]) * d2[0]),
        narrow(static_cast<double>(d1[1]) * d2[0] - static_cast<double>(d1[0]) * d2[1]),
    };
    const float length = narrow(std::sqrt(narrow_in(mode, dot3(n, n))));
    if (length == 0.0f) return -1;
    const double r = narrow_in(mode, 1.0 / length);
    for (auto& component : n) component = narrow(component * r);

    for (std::size_t k = 0; k < builder.planes.size(); ++k) {
        const PatchPlane& plane = builder.planes[k];
        if (dot3(n, plane.normal) < 0.0) continue;
        bool near = true;
        for (const PatchVec3* point : {&a, &b, &c}) {
            const double distance = narrow_in(mode, plane_distance(*point, plane));
            if (!(std::fabs(distance) <= TENTH)) {
                near = false;
                break;
            }
        }
        if (near) return static_cast<std::int32_t>(k);
    }
    if (builder.planes.size() >= PATCH_MAX_PLANES) {
        builder.overflow = true;
        return -1;
    }
    builder.planes.push_back(PatchPlane{n, narrow(dot3(a, n))});
    return static_cast<std::int32_t>(builder.planes.size() - 1);
}

void add_patch_facet(PatchShapeBuilder& builder, PatchFacet candidate, const PatchGrid& grid, std::size_t i,
                     std::size_t j, int which) {
    if (builder.overflow) return;
    if (builder.facets.size() >= PATCH_MAX_FACETS) {
        builder.overflow = true;
        return;
    }
    if (i + 1 >= PATCH_GRID_SIZE || j + 1 >= PATCH_GRID_SIZE) internal_error("patch facet cell outside the grid");
    const PatchArithmetic mode = builder.mode;
    const auto& p = grid.points;

    std::array<PatchVec3, 4> corners;
    std::size_t corner_count = 3;
    if (which == -1) {
        corners = {p[i][j], p[i + 1][j], p[i + 1][j + 1], p[i][j + 1]};
        corner_count = 4;
    } else if (which == 0) {
        corners = {p[i][j], p[i + 1][j], p[i + 1][j + 1], PatchVec3{}};
    } else {
        corners = {p[i + 1][j + 1], p[i][j + 1], p[i][j], PatchVec3{}};
    }

    for (FacetBorder& border : candidate.borders) {
        if (border.plane == -1) continue;
        const PatchPlane plane = at(builder.planes, static_cast<std::size_t>(border.plane));
        bool any_front = false;
        bool any_behind = false;
        for (std::size_t k = 0; k < corner_count; ++k) {
            const double distance = narrow_in(mode, plane_distance(corners[k], plane));
            if (distance > TENTH) any_front = true;
            if (distance < -TENTH) any_behind = true;
        }
        if (any_front && !any_behind) {
            border.inward = true;
        } else if (!any_front && !any_behind) {
            border.plane = -1;
        } else {
            border.inward = false;
        }
    }
    if (candidate.surface == -1) return;
    const PatchPlane surface = at(builder.planes, static_cast<std::size_t>(candidate.surface));

    // The facet's true outline must exist and stay inside the working range.
    std::optional<Winding> outline = base_winding_for_plane(surface.normal, surface.distance, mode);
    for (const FacetBorder& border : candidate.borders) {
        if (border.plane == -1) return;
        outline = chop_by_border(*outline, at(builder.planes, static_cast<std::size_t>(border.plane)), border.inward,
                                 mode);
        if (!outline) return;
    }
    PatchVec3 mins;
    PatchVec3 maxs;
    winding_bounds(*outline, mins, maxs);
    for (int c = 0; c < 3; ++c) {
        if (!(maxs[c] > -WINDING_HALF && mins[c] < WINDING_HALF && maxs[c] - mins[c] <= WINDING_HALF)) return;
    }

    std::optional<Winding> bevel_winding = base_winding_for_plane(surface.normal, surface.distance, mode);
    for (const FacetBorder& border : candidate.borders) {
        if (border.plane == candidate.surface) continue;
        bevel_winding = chop_by_border(*bevel_winding, at(builder.planes, static_cast<std::size_t>(border.plane)),
                                       border.inward, mode);
        if (!bevel_winding) break;
    }
    if (bevel_winding) {
        add_axial_bevels(builder, candidate, surface, *bevel_winding);
        add_edge_bevels(builder, candidate, *bevel_winding);
        candidate.borders.push_back(FacetBorder{candidate.surface, true});
    }
    builder.facets.push_back(std::move(candidate));
}

Winding base_winding_for_plane(const PatchVec3& normal, float distance, PatchArithmetic mode) {
    int axis = -1;
    float largest = -WINDING_HALF;
    for (int c = 0; c < 3; ++c) {
        const float magnitude = std::fabs(normal[c]);
        if (magnitude > largest) {
            largest = magnitude;
            axis = c;
        }
    }
    PatchVec3 up{0.0f, 0.0f, 0.0f};
    if (axis == 0 || axis == 1) up[2] = 1.0f;
    if (axis == 2) up[0] = 1.0f;

    const double v = narrow_in(mode, dot3(up, normal));
    for (int c = 0; c < 3; ++c) up[c] = narrow(static_cast<double>(up[c]) - v * normal[c]);
    if (normalize_in_place(up, mode) == 0.0) up = {0.0f, 0.0f, 0.0f};

    const PatchVec3 org{normal[0] * distance, normal[1] * distance, normal[2] * distance};
    PatchVec3 right{
        narrow(static_cast<double>(up[1]) * normal[2] - static_cast<double>(up[2]) * normal[1]),
        narrow(static_cast<double>(up[2]) * normal[0] - static_cast<double>(up[0]) * normal[2]),
        narrow(static_cast<double>(up[0]) * normal[1] - static_cast<double>(up[1]) * normal[0]),
    };
    for (int c = 0; c < 3; ++c) {
        up[c] = up[c] * WINDING_HALF;
        right[c] = right[c] * WINDING_HALF;
    }

    // Corner = (org + right_sign * right) + up_sign * up.
    auto corner = [&](float right_sign, float up_sign) {
        PatchVec3 out;
        for (int c = 0; c < 3; ++c) {
            const float r = right_sign * right[c];
            const float u = up_sign * up[c];
            if (mode == PatchArithmetic::Wide) {
                out[c] = narrow((static_cast<double>(org[c]) + r) + u);
            } else {
                out[c] = (org[c] + r) + u;
            }
        }
        return out;
    };
    return Winding{corner(-1.0f, 1.0f), corner(1.0f, 1.0f), corner(1.0f, -1.0f), corner(-1.0f, -1.0f)};
}

std::optional<Winding> chop_winding(const Winding& winding, const PatchVec3& normal, float distance,
                                    PatchArithmetic mode) {
    enum Side : std::uint8_t { On, Front, Back };
    const std::size_t count = winding.size();
    std::vector<float> dists(count);
    std::vector<Side> sides(count);
    bool any_front = false;
    bool any_back = false;
    for (std::size_t k = 0; k < count; ++k) {
        const double dot = dot3(winding[k], normal);
        const double s = mode == PatchArithmetic::Wide ? dot - distance
                                                        : static_cast<double>(narrow(static_cast<double>(narrow(dot)) - distance));
        sides[k] = s > static_cast<double>(TENTH_F) ? Front : s < -static_cast<double>(TENTH_F) ? Back : On;
        any_front = any_front || sides[k] == Front;
        any_back = any_back || sides[k] == Back;
        dists[k] = narrow(s);
    }
    if (!any_front) return std::nullopt;
    if (!any_back) return winding;

    Winding out;
    out.reserve(count + 2);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t next = (k + 1) % count;
        const PatchVec3& pk = winding[k];
        if (sides[k] == On) {
            out.push_back(pk);
            continue;
        }
        if (sides[k] == Front) out.push_back(pk);
        if (sides[next] == On || sides[next] == sides[k]) continue;
        const double t =
            narrow_in(mode, static_cast<double>(dists[k]) / (static_cast<double>(dists[k]) - dists[next]));
        const PatchVec3& pn = winding[next];
        PatchVec3 mid;
        for (int c = 0; c < 3; ++c) {
            if (normal[c] == 1.0f) {
                mid[c] = distance;
            } else if (normal[c] == -1.0f) {
                mid[c] = -distance;
            } else {
                mid[c] = narrow((static_cast<double>(pn[c]) - pk[c]) * t + pk[c]);
            }
        }
        out.push_back(mid);
    }
    return out;
}

FacetBox facet_axial_box(const std::vector<PatchPlane>& planes, const PatchFacet& facet) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FacetBox box;
    box.mins = {nan, nan, nan};
    box.maxs = {nan, nan, nan};
    bool seen_min[3] = {false, false, false};
    bool seen_max[3] = {false, false, false};
    auto visit = [&](const PatchVec3& n, float distance) {
        for (int c = 0; c < 3; ++c) {
            const int o1 = (c + 1) % 3;
            const int o2 = (c + 2) % 3;
            if (n[o1] != 0.0f || n[o2] != 0.0f) continue;
            if (n[c] == 1.0f) {
                box.maxs[c] = min_ignoring_nan(box.maxs[c], distance);
                seen_max[c] = true;
            } else if (n[c] == -1.0f) {
                box.mins[c] = max_ignoring_nan(box.mins[c], -distance);
                seen_min[c] = true;
            }
        }
    };
    const PatchPlane& surface = at(planes, static_cast<std::size_t>(facet.surface));
    visit(surface.normal, surface.distance);
    for (const FacetBorder& border : facet.borders) {
        const PatchPlane& plane = at(planes, static_cast<std::size_t>(border.plane));
        if (border.inward) {
            visit(negated(plane.normal), -plane.distance);
        } else {
            visit(plane.normal, plane.distance);
        }
    }
    bool valid = true;
    for (int c = 0; c < 3; ++c) valid = valid && seen_min[c] && seen_max[c];
    if (!valid) return FacetBox{};
    box.valid = 1;
    return box;
}

std::vector<FacetBox> collect_facet_boxes(const std::vector<PatchPlane>& planes,
                                          const std::vector<PatchFacet>& facets) {
    std::vector<FacetBox> boxes;
    boxes.reserve(facets.size());
    for (const PatchFacet& facet : facets) boxes.push_back(facet_axial_box(planes, facet));
    return boxes;
}

bool patch_shapes_equal(const PatchShape& a, const PatchShape& b) {
    if (a.planes.size() != b.planes.size() || a.facets.size() != b.facets.size()) return false;
    for (std::size_t k = 0; k < a.planes.size(); ++k) {
        const PatchPlane& p = a.planes[k];
        const PatchPlane& q = b.planes[k];
        if (!(p.normal[0] == q.normal[0] && p.normal[1] == q.normal[1] && p.normal[2] == q.normal[2] &&
              p.distance == q.distance)) {
            return false;
        }
    }
    for (std::size_t k = 0; k < a.facets.size(); ++k) {
        const PatchFacet& f = a.facets[k];
        const PatchFacet& g = b.facets[k];
        if (f.surface != g.surface || f.borders.size() != g.borders.size()) return false;
        for (std::size_t m = 0; m < f.borders.size(); ++m) {
            if (f.borders[m].plane != g.borders[m].plane || f.borders[m].inward != g.borders[m].inward) return false;
        }
    }
    return true;
}

const PatchShape& patch_variant(const PatchCollision& collision, int v) {
    if (v == 1 && collision.variant1) return *collision.variant1;
    return collision.variant0;
}

}  // namespace brov::world
