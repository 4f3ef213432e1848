#pragma once
// Collision of curved surfaces. A map's patch arrives as a rectangular grid of
// control points; `build_patch_collision` flattens it into planes and convex
// facets (each closed by its border, bevel and back planes) that the patch
// traces of common/patch_trace.h test against.
//
// The build runs in one of two arithmetic modes that differ only in where
// intermediate values are rounded to single precision; the two retail
// releases each use one, and every rounding point below is part of the
// result. Unless a comment says otherwise: products of two floats are formed
// in double precision (exactly), three-term sums are added as
// (x-term + y-term) + z-term, a point's distance to a plane is the dot product
// minus the plane distance, and float minimum/maximum ignore a NaN operand.
//
// Everything here is pure computation on its arguments: no shared state, no
// locks, safe to call from several threads at once. Input points come from map
// files and may be anything (NaN, infinities, huge values); the build then
// still terminates and yields either a shape or no collision.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "math/vec3.h"

namespace brov::world {

enum class PatchArithmetic : std::uint8_t {
    // Intermediate results stay in double precision unless a step narrows them.
    Wide = 0,
    // Chosen intermediate results are narrowed to single precision.
    Narrow = 1,
};

struct PatchPlane {
    math::Vec3 normal{};
    float distance = 0.0f;
};

// The facet lies on the front side of `plane` when `inward` is true and on
// its back side otherwise.
struct FacetBorder {
    std::int32_t plane = -1;
    bool inward = false;
};

struct PatchFacet {
    std::vector<FacetBorder> borders;
    std::int32_t surface = -1;
};

// An axial box around a facet, known only when the facet has all six exactly
// axial outward planes; when `valid` is 0 the six values mean nothing.
struct FacetBox {
    std::uint32_t valid = 0;
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// The collision of one patch in one arithmetic mode. Facet border and surface
// indices produced by the builder are always valid indices into `planes`.
struct PatchShape {
    std::vector<PatchPlane> planes;
    std::vector<PatchFacet> facets;
    std::vector<FacetBox> facet_boxes;
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// A patch as the collision world keeps it: the mode-0 shape and, when the
// mode-1 build differs from it, the mode-1 shape.
struct PatchCollision {
    PatchShape variant0;
    std::optional<PatchShape> variant1;
    std::uint32_t content_flags = 0;
    std::uint32_t surface_flags = 0;
    std::uint32_t patch_number = 0;
    std::uint32_t model = 0;
};

inline constexpr std::size_t PATCH_GRID_SIZE = 129;
inline constexpr std::size_t PATCH_MAX_PLANES = 4096;
inline constexpr std::size_t PATCH_MAX_FACETS = 1024;

// The working grid, addressed points[column][row]; only the first `width`
// columns and `height` rows mean anything. About 200 KB: allocate it on the
// heap, never on a loader thread's stack.
struct PatchGrid {
    std::array<std::array<math::Vec3, PATCH_GRID_SIZE>, PATCH_GRID_SIZE> points{};
    std::size_t width = 0;
    std::size_t height = 0;
    bool wrap_width = false;
    bool wrap_height = false;
};

// The work one build may take. A map's patch is outside input, and without
// a bound its author sets how long a level load stalls: a 3x3 patch that
// subdivides to the full grid made every search test thousands of planes.
// No real patch comes near either bound. A grid may hold at most twice as many
// cells as a shape may hold facets (a cell yields one or two facets, and only
// a cell whose two triangles are both degenerate yields none); the plane
// searches of a build may test at most 2^20 planes in all, over forty times
// what the largest stock-like grids test (a curved 33x33 patch, a flat
// 129x17 strip: under 24,000), and about 10 ms of a release build's work.
inline constexpr std::size_t PATCH_MAX_CELLS = 2 * PATCH_MAX_FACETS;
inline constexpr std::uint64_t PATCH_MAX_PLANE_TESTS = std::uint64_t{1} << 20;

// What a build spent on its plane searches: how many searches ran and how
// many planes they tested in all, and whether it stopped at a bound above
// (then it yields nothing, and the patch must refuse its map).
struct PatchBuildWork {
    std::uint64_t plane_searches = 0;
    std::uint64_t plane_tests = 0;
    bool over_limit = false;
};

// Builds the collision of a width x height control-point grid given row by
// row (point (i, j) is points[j * width + i]). Returns nothing (the patch
// builds no collision) when the sizes are unusable (below 3, above 129, even,
// or more than the points given; surplus points are ignored), when
// subdivision would grow the grid past 129 columns, when the shape would
// exceed 4096 planes or 1024 facets, or when the build passes a work bound
// (`PATCH_MAX_CELLS`, `PATCH_MAX_PLANE_TESTS`; then `over_limit` is set in
// `work`). When `work` is given, the plane search work of the build is
// added to it.
std::optional<PatchShape> build_patch_collision(std::size_t width, std::size_t height, std::int32_t tolerance,
                                                const std::vector<math::Vec3>& points, PatchArithmetic mode,
                                                PatchBuildWork* work = nullptr);

// Sets wrap_width when the first and last columns agree within 0.1 on every
// axis in every row (true for a grid without rows). Writes nothing else.
void set_grid_wrap_width(PatchGrid& grid);

// Inserts midpoint columns until every curved span along the columns deviates
// by at most `tolerance`. Returns false, leaving the grid partly subdivided,
// when the grid would grow past 129 columns.
bool subdivide_grid_columns(PatchGrid& grid, std::int32_t tolerance, PatchArithmetic mode);

// Removes every column that coincides (within 0.1 per axis in every row) with
// the column before it.
void remove_degenerate_columns(PatchGrid& grid);

// Files the builder's planes so that a plane search tests only the planes
// that could pass it (common/patch.cpp).
struct PatchPlaneIndex;
struct PatchPlaneIndexDeleter {
    void operator()(PatchPlaneIndex* index) const;
};

// The working state of one build; `overflow` set means no collision. Planes
// are only ever appended: the index files each one at the next search, so a
// plane appended from outside is found too, but one changed in place is not.
struct PatchShapeBuilder {
    std::vector<PatchPlane> planes;
    std::vector<PatchFacet> facets;
    bool overflow = false;
    PatchArithmetic mode = PatchArithmetic::Wide;
    // Set with `overflow` once the searches tested more planes than a build
    // may.
    PatchBuildWork work;
    std::unique_ptr<PatchPlaneIndex, PatchPlaneIndexDeleter> index;
    // The facet pass's two working windings, kept for their capacity.
    std::array<std::vector<math::Vec3>, 2> windings;
};

// The plane through a, b and c (normal (c - a) x (b - a)), reusing the first
// existing plane that faces the same way and lies within 0.1 of all three
// points. Returns -1 for a degenerate triangle, or when a new plane is needed
// and 4096 exist (which sets overflow).
std::int32_t find_patch_plane(PatchShapeBuilder& builder, const math::Vec3& a, const math::Vec3& b, const math::Vec3& c);

// A plane found by value: its index, and whether it is the opposite of the
// value asked for.
struct PatchPlaneMatch {
    std::int32_t index = -1;
    bool flipped = false;
};

// The first existing plane, in the order the planes were made, whose normal
// lies within 0.0001 per component and whose distance lies within 0.02 of
// (normal, distance) or of its opposite: the search a bevel's plane goes
// through before it is appended. Appends nothing.
std::optional<PatchPlaneMatch> find_patch_plane_value(PatchShapeBuilder& builder, const math::Vec3& normal,
                                                      float distance);

// Checks one facet candidate of cell (i, j) (`which`: -1 the whole cell, 0 or 1
// one of its triangles), orients its borders, adds its bevels and back plane,
// and appends it; degenerate or oversized candidates are dropped. The cell
// must lie inside the grid (i + 1 < width, j + 1 < height).
void add_patch_facet(PatchShapeBuilder& builder, PatchFacet candidate, const PatchGrid& grid, std::size_t i,
                     std::size_t j, int which);

// A convex polygon; an absent winding is represented by std::nullopt.
using Winding = std::vector<math::Vec3>;

// A square of half size 131072 on the plane, in a fixed corner order.
Winding base_winding_for_plane(const math::Vec3& normal, float distance, PatchArithmetic mode);

// The part of `winding` in front of the plane (points within 0.1 count as on
// it): the winding itself when nothing lies behind, nothing when nothing lies
// in front.
std::optional<Winding> chop_winding(const Winding& winding, const math::Vec3& normal, float distance,
                                    PatchArithmetic mode);

// The axial box of a facet from its exactly axial outward planes. Plane
// indices must be valid (an invalid one is an internal error).
FacetBox facet_axial_box(const std::vector<PatchPlane>& planes, const PatchFacet& facet);
std::vector<FacetBox> collect_facet_boxes(const std::vector<PatchPlane>& planes,
                                          const std::vector<PatchFacet>& facets);

// Whether two builds of a patch give the same surface: the same planes
// component by component (a NaN is unequal) and the same facets (surface and
// borders in order). Facet boxes and bounds are not compared.
bool patch_shapes_equal(const PatchShape& a, const PatchShape& b);

// The shape a trace uses for collision variant `v`: variant 1 when asked for
// and present, variant 0 otherwise.
const PatchShape& patch_variant(const PatchCollision& collision, int v);

}  // namespace brov::world
