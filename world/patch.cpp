#include "world/patch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/internal_error.h"
#include "math/vec3.h"
#include "world/patch_math.h"

// A build built for the fuzzer reports every integer comparison it makes. In
// the plane searches' inner loops those are loop bounds, plane numbers, hash
// probes and the sanitizers' own alignment checks, none of which an input can
// steer toward a new branch, yet reporting them took a quarter of a build's
// time. The few leaf loops marked with this are left out of the fuzzer's
// instrumentation (edges and comparisons) and kept out of line, so that their
// callers, whose branches decide what a build yields, stay instrumented.
#if defined(__has_feature)
#if __has_feature(coverage_sanitizer)
#define BROV_PATCH_UNTRACED __attribute__((no_sanitize("coverage"), noinline))
#endif
#endif
#ifndef BROV_PATCH_UNTRACED
#define BROV_PATCH_UNTRACED
#endif

namespace brov::world {
namespace {

using namespace patch_math;
// math::dot_xy_then_z_in_double, forced inline: the instrumented fuzzing
// build left them as calls, a few percent of a build's time. Same operands,
// same order, same roundings.
[[gnu::always_inline]] inline double dot_xy_then_z(const math::Vec3& a, const math::Vec3& b) {
    return (static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1]) + static_cast<double>(a[2]) * b[2];
}
[[gnu::always_inline]] inline double dot_xy_then_z(const math::Vec3& a, const math::Vec3d& b) {
    return (static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1]) + static_cast<double>(a[2]) * b[2];
}
[[gnu::always_inline]] inline double dot_xy_then_z(const math::Vec3d& a, const math::Vec3d& b) {
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
}

// The vector steps and std::max of math/, forced inline for the same reason:
// the same operands and operations, so the same results.
[[gnu::always_inline]] inline math::Vec3d widened(const math::Vec3& v) { return {v[0], v[1], v[2]}; }
[[gnu::always_inline]] inline math::Vec3d minus(const math::Vec3d& a, const math::Vec3d& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
[[gnu::always_inline]] inline math::Vec3d crossed(const math::Vec3d& a, const math::Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
[[gnu::always_inline]] inline double larger(double a, double b) { return a < b ? b : a; }
// The correctly rounded square root, as std::sqrt gives it; the fuzzing
// build calls the library for every std::sqrt, and a triangle search takes
// several.
[[gnu::always_inline]] inline double square_root(double x) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x)));
#else
    return std::sqrt(x);
#endif
}

constexpr double TENTH = 0.1;
constexpr float TENTH_F = 0.1f;
constexpr float WINDING_HALF = 131072.0f;

[[gnu::always_inline]] inline float narrow(double x) { return static_cast<float>(x); }

[[gnu::always_inline]] inline double plane_distance(const math::Vec3& p, const PatchPlane& plane) { return dot_xy_then_z(p, plane.normal) - plane.distance; }

[[gnu::always_inline]] inline math::Vec3 negated(const math::Vec3& v) { return {-v[0], -v[1], -v[2]}; }

// Whether two points agree within 0.1 per axis. A NaN difference does not
// count as a disagreement.
bool points_coincide(const math::Vec3& a, const math::Vec3& b) {
    for (int c = 0; c < 3; ++c) {
        if (std::fabs(static_cast<double>(a[c]) - static_cast<double>(b[c])) > TENTH) return false;
    }
    return true;
}

// Normalizes v in place and returns its length in double precision. The
// squared length and the reciprocal are narrowed in the narrow mode; a zero
// length leaves v unchanged.
double normalize_in_place(math::Vec3& v, PatchArithmetic mode) {
    const double squared = narrow_in(mode, dot_xy_then_z(v, v));
    const double length = square_root(squared);
    if (length != 0.0) {
        const double r = narrow_in(mode, 1.0 / length);
        for (auto& c : v) c = narrow(c * r);
    }
    return length;
}

constexpr double NORMAL_MATCH = 0.0001;
constexpr double DISTANCE_MATCH = 0.02;

// Every test must hold and none has a side effect, so the distance, which
// tells most unequal planes apart, goes first.
[[gnu::always_inline]] inline bool planes_equal(const PatchPlane& p, const math::Vec3& normal, float distance) {
    if (!(std::fabs(static_cast<double>(p.distance) - static_cast<double>(distance)) < DISTANCE_MATCH)) return false;
    for (int c = 0; c < 3; ++c) {
        if (!(std::fabs(static_cast<double>(p.normal[c]) - static_cast<double>(normal[c])) < NORMAL_MATCH)) {
            return false;
        }
    }
    return true;
}

[[gnu::always_inline]] inline bool planes_equal_or_opposite(const PatchPlane& p, const math::Vec3& normal, float distance) {
    return planes_equal(p, normal, distance) || planes_equal(p, negated(normal), -distance);
}

[[gnu::always_inline]] inline bool all_finite(const math::Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

// Both plane searches return the first plane, in the order the planes were
// made, that passes their test. Testing every plane at every search made a
// build cost the square of its plane count, and a grid whose planes never
// repeat (a few wild control points are enough) ran that way all the way to
// the 4096-plane limit before it failed. The index hands a search the few
// planes that can pass its test; the search runs its own test on each and
// keeps the first, so the results are those of testing every plane. A search
// the index cannot narrow with certainty tests every plane, as before.
//
// Planes are sorted into three kinds. A plane with a non-finite normal or
// distance passes neither test against finite input (each difference or
// distance with it is NaN or infinite), so it is filed nowhere. A finite plane
// whose squared normal length is within 1e-3 of 1 is regular and filed by
// value and by direction. Any other finite plane (a normal scaled to zero by an
// overflow, say) can take a triangle but cannot equal a unit normal; it goes
// to a short list that every triangle search tests.
struct PatchPlaneIndex {
    // A plane's value cell: its normal components in steps of four times the
    // normal tolerance, and its distance in steps of four times the distance
    // tolerance, or, from 2^20 on, where floats are farther apart than the
    // tolerance, the distance's own bits.
    // Keys compare element by element: an instrumented build intercepts a
    // defaulted array comparison as a memcmp call.
    struct ValueKey {
        std::array<std::int64_t, 4> cell{};
        bool operator==(const ValueKey& o) const {
            return cell[0] == o.cell[0] && cell[1] == o.cell[1] && cell[2] == o.cell[2] && cell[3] == o.cell[3];
        }
    };
    // A regular plane's direction cell: its normal components in steps of 1/16.
    struct DirectionKey {
        std::array<std::int32_t, 3> cell{};
        bool operator==(const DirectionKey& o) const {
            return cell[0] == o.cell[0] && cell[1] == o.cell[1] && cell[2] == o.cell[2];
        }
    };
    struct KeyHash {
        template <typename Key>
        std::size_t operator()(const Key& key) const {
            std::uint64_t h = 0;
            for (const auto c : key.cell) {
                h = (h ^ static_cast<std::uint64_t>(c)) + 0x9E3779B97F4A7C15ull;
                h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
                h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
                h ^= h >> 31;
            }
            return static_cast<std::size_t>(h);
        }
    };
    // A regular plane filed by direction, with its distance from `origin`
    // (distance - origin . normal) as the sort key.
    struct Offset {
        double offset;
        std::int32_t plane;
        bool operator<(const Offset& o) const { return offset < o.offset || (offset == o.offset && plane < o.plane); }
    };

    // The value cells in an open-addressed table (a power of two long, at
    // most half full); each cell's planes are chained through `value_next`
    // in the order they were made, so no cell holds a list of its own.
    struct ValueCell {
        ValueKey key;
        std::int32_t head = -1;
        std::int32_t tail = -1;
    };
    std::size_t by_value_count = 0;
    std::size_t value_cells_used = 0;
    std::vector<ValueCell> value_cells;
    // One byte a slot beside the cells: 0 for an empty slot, else 0x80 and
    // seven bits of the key's hash. Most cells a search looks up hold no
    // plane, and the tags answer that from a table a fortieth the size of the
    // cells', which stays in cache where the cells' table does not.
    std::vector<std::uint8_t> value_tags;
    std::vector<std::int32_t> value_next;

    // Set by the first triangle search over finite points; nothing is filed
    // by direction before it.
    bool has_origin = false;
    std::array<double, 3> origin{};
    std::size_t by_direction_count = 0;
    // The direction cells. The map's own order is the order a wide search
    // visits them in (which decides how many planes it tests); a cell is
    // found through an open table (a power of two long, at most half full)
    // that points into the map, whose values never move. The map's nodes and
    // the cells' offsets come from one arena, freed with the index: a build
    // files up to thousands of cells, and two heap blocks a cell were most of
    // what a build allocated.
    std::pmr::monotonic_buffer_resource direction_arena{4096};
    using OffsetCell = std::pmr::vector<Offset>;
    std::pmr::unordered_map<DirectionKey, OffsetCell, KeyHash> by_direction{&direction_arena};
    struct DirectionSlot {
        DirectionKey key;
        OffsetCell* cell = nullptr;
    };
    std::vector<DirectionSlot> direction_slots;
    // Which direction cells hold planes, one bit a cell: a regular normal's
    // components lie within [-1.0005, 1.0005], so each of its cell numbers
    // lies within [-16, 16]. Bit z + 16 of column (x, y) is cell (x, y, z);
    // bit y + 16 of row x says column (x, y) has any. A narrow bound's search
    // steps through these to the cells that hold planes, where probing every
    // cell of the bound found mostly empty ones.
    static constexpr std::int32_t DIRECTION_CELL_REACH = 16;
    static constexpr std::size_t DIRECTION_CELL_SPAN = 2 * DIRECTION_CELL_REACH + 1;
    std::array<std::uint64_t, DIRECTION_CELL_SPAN> direction_rows{};
    std::array<std::uint64_t, DIRECTION_CELL_SPAN * DIRECTION_CELL_SPAN> direction_columns{};
    std::vector<std::int32_t> odd;

    // For the full triangle scans, per corner (a grid point is a corner of
    // several triangles): the planes, among those it has been tested
    // against, within a tenth of it as a triangle search rounds a corner's
    // distance, so that a later scan of a triangle with that corner tests
    // only those and the planes made since. The corners are kept in an open
    // table (a power of two long, at most half full), each corner's planes
    // in a chain of short runs from one pool.
    struct NearRun {
        std::array<std::int32_t, 6> planes;
        std::int32_t count;
        std::int32_t next;
    };
    struct NearCorner {
        std::array<std::uint32_t, 3> key;
        bool used = false;
        std::int32_t head = -1;
        std::int32_t tail = -1;
        // The planes numbered below this have been tested.
        std::size_t tested = 0;
    };
    std::vector<NearCorner> near_corners;
    std::size_t near_corners_used = 0;
    std::vector<NearRun> near_runs;
    // The plane count the corners were tested against last; fewer planes
    // now means they were changed from outside, and the corners start over.
    std::size_t near_planes = 0;
};

void PatchPlaneIndexDeleter::operator()(PatchPlaneIndex* index) const { delete index; }

namespace {

constexpr double UNIT_SLACK = 1e-3;
constexpr double VALUE_NORMAL_STEP = 4 * NORMAL_MATCH;
constexpr double VALUE_DISTANCE_STEP = 4 * DISTANCE_MATCH;
constexpr double VALUE_DISTANCE_EXACT = 1048576.0;  // 2^20
constexpr std::int64_t VALUE_EXACT_TAG = std::int64_t{1} << 40;
constexpr double DIRECTION_STEP = 1.0 / 16.0;
// Triangles whose normal bound is wider than this test every plane.
constexpr double DIRECTION_SIDE_MAX = 0.5;

PatchPlaneIndex& index_of(PatchShapeBuilder& builder) {
    if (!builder.index) builder.index.reset(new PatchPlaneIndex);
    return *builder.index;
}

[[gnu::always_inline]] inline double squared_length(const math::Vec3& v) { return dot_xy_then_z(v, v); }

bool regular_plane(const PatchPlane& plane) {
    return all_finite(plane.normal) && std::isfinite(plane.distance) &&
           std::fabs(squared_length(plane.normal) - 1.0) <= UNIT_SLACK;
}

// Cells are centred on the multiples of their step, where axial normals and
// round distances lie, so that such a value's range falls in one cell.
// The floor of a finite value whose floor the cell's integer holds, as the
// integer: the truncation, one lower for a negative value that is not whole.
// Exact, like std::floor, which without SSE4.1 is a call into the library,
// and the searches take several a plane they test.
template <typename Int>
[[gnu::always_inline]] inline Int floor_to(double v) {
    const auto t = static_cast<Int>(v);
    return t - static_cast<Int>(static_cast<double>(t) > v);
}

[[gnu::always_inline]] inline std::int64_t value_cell(double x, double step) { return floor_to<std::int64_t>(x / step + 0.5); }

[[gnu::always_inline]] inline std::int32_t direction_cell(double x) { return floor_to<std::int32_t>(x / DIRECTION_STEP + 0.5); }

std::int64_t exact_distance_cell(float distance) {
    return VALUE_EXACT_TAG + static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(distance));
}

[[gnu::always_inline]] inline PatchPlaneIndex::ValueKey value_key(const PatchPlane& plane) {
    PatchPlaneIndex::ValueKey key;
    for (int c = 0; c < 3; ++c) key.cell[c] = value_cell(plane.normal[c], VALUE_NORMAL_STEP);
    key.cell[3] = std::fabs(plane.distance) >= VALUE_DISTANCE_EXACT ? exact_distance_cell(plane.distance)
                                                                     : value_cell(plane.distance, VALUE_DISTANCE_STEP);
    return key;
}

[[gnu::always_inline]] inline std::uint64_t value_hash(std::int64_t c0, std::int64_t c1, std::int64_t c2,
                                                       std::int64_t c3) {
    std::uint64_t h = static_cast<std::uint64_t>(c0) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(c1) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(c2) * 0x165667B19E3779F9ull;
    h ^= static_cast<std::uint64_t>(c3) * 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return h;
}

[[gnu::always_inline]] inline std::uint64_t value_hash(const PatchPlaneIndex::ValueKey& key) {
    return value_hash(key.cell[0], key.cell[1], key.cell[2], key.cell[3]);
}

[[gnu::always_inline]] inline std::uint8_t value_tag(std::uint64_t hash) {
    return static_cast<std::uint8_t>((hash >> 57) | 0x80);
}

// The slot of `key`'s cell, or of the empty slot where it would go.
BROV_PATCH_UNTRACED std::size_t value_slot(const std::vector<PatchPlaneIndex::ValueCell>& cells,
                                           const std::vector<std::uint8_t>& tags,
                                           const PatchPlaneIndex::ValueKey& key) {
    const std::uint64_t hash = value_hash(key);
    const std::uint8_t tag = value_tag(hash);
    const std::size_t mask = cells.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
        if (tags[at] == 0 || (tags[at] == tag && cells[at].key == key)) return at;
    }
}

// The key is taken as its four components, so that a search builds no key
// record (a sanitized build zeroes and copies records through calls).
[[gnu::always_inline]] inline const PatchPlaneIndex::ValueCell* find_value_cell(const PatchPlaneIndex& index,
                                                                               std::int64_t c0, std::int64_t c1,
                                                                               std::int64_t c2, std::int64_t c3) {
    if (index.value_cells.empty()) return nullptr;
    const std::uint64_t hash = value_hash(c0, c1, c2, c3);
    const std::uint8_t tag = value_tag(hash);
    const std::size_t mask = index.value_cells.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
        const std::uint8_t seen = index.value_tags[at];
        if (seen == 0) return nullptr;
        if (seen != tag) continue;
        const PatchPlaneIndex::ValueCell& cell = index.value_cells[at];
        if (cell.key.cell[0] == c0 && cell.key.cell[1] == c1 && cell.key.cell[2] == c2 && cell.key.cell[3] == c3) {
            return &cell;
        }
    }
}

// The filing steps are the index's bookkeeping, as untraced as its searches.
BROV_PATCH_UNTRACED void file_by_value(PatchShapeBuilder& builder, PatchPlaneIndex& index) {
    if (index.by_value_count > builder.planes.size()) {
        index.value_cells.clear();
        index.value_tags.clear();
        index.value_cells_used = 0;
        index.value_next.clear();
        index.by_value_count = 0;
    }
    for (; index.by_value_count < builder.planes.size(); ++index.by_value_count) {
        // One link a plane, grown here rather than by a resize, whose fill
        // is traced library code.
        index.value_next.push_back(-1);
        const PatchPlane& plane = builder.planes[index.by_value_count];
        const auto k = static_cast<std::int32_t>(index.by_value_count);
        if (!regular_plane(plane)) continue;
        if (2 * (index.value_cells_used + 1) > index.value_cells.size()) {
            const std::size_t slots = std::max<std::size_t>(64, 2 * index.value_cells.size());
            std::vector<PatchPlaneIndex::ValueCell> grown(slots);
            std::vector<std::uint8_t> grown_tags(slots, 0);
            for (const PatchPlaneIndex::ValueCell& cell : index.value_cells) {
                if (cell.head < 0) continue;
                const std::size_t at = value_slot(grown, grown_tags, cell.key);
                grown[at] = cell;
                grown_tags[at] = value_tag(value_hash(cell.key));
            }
            index.value_cells.swap(grown);
            index.value_tags.swap(grown_tags);
        }
        const PatchPlaneIndex::ValueKey key = value_key(plane);
        const std::size_t at = value_slot(index.value_cells, index.value_tags, key);
        PatchPlaneIndex::ValueCell& cell = index.value_cells[at];
        if (cell.head < 0) {
            index.value_tags[at] = value_tag(value_hash(key));
            cell.key = key;
            cell.head = k;
            ++index.value_cells_used;
        } else {
            index.value_next[static_cast<std::size_t>(cell.tail)] = k;
        }
        cell.tail = k;
    }
}

// The value cells a plane within tolerance of (normal, distance) can lie in,
// one range per key component. The ranges are exact: a stored value within
// the tolerance is inside them whatever the rounding, since rounding keeps
// the order of values.
struct ValueRanges {
    std::int64_t low[4];
    std::int64_t high[4];
};
[[gnu::always_inline]] inline ValueRanges value_cell_ranges(const math::Vec3& normal, float distance) {
    ValueRanges ranges;
    for (int c = 0; c < 3; ++c) {
        const double x = normal[c];
        ranges.low[c] = value_cell(x - NORMAL_MATCH, VALUE_NORMAL_STEP);
        ranges.high[c] = value_cell(x + NORMAL_MATCH, VALUE_NORMAL_STEP);
    }
    if (std::fabs(distance) >= VALUE_DISTANCE_EXACT) {
        ranges.low[3] = exact_distance_cell(distance);
        ranges.high[3] = exact_distance_cell(distance);
    } else {
        const double d = distance;
        ranges.low[3] = value_cell(d - DISTANCE_MATCH, VALUE_DISTANCE_STEP);
        ranges.high[3] = value_cell(d + DISTANCE_MATCH, VALUE_DISTANCE_STEP);
    }
    return ranges;
}

template <typename Visit>
[[gnu::always_inline]] inline void visit_value_cells(const PatchPlaneIndex& index, const math::Vec3& normal, float distance, Visit&& visit) {
    const ValueRanges ranges = value_cell_ranges(normal, distance);
    for (std::int64_t c0 = ranges.low[0]; c0 <= ranges.high[0]; ++c0) {
        for (std::int64_t c1 = ranges.low[1]; c1 <= ranges.high[1]; ++c1) {
            for (std::int64_t c2 = ranges.low[2]; c2 <= ranges.high[2]; ++c2) {
                for (std::int64_t c3 = ranges.low[3]; c3 <= ranges.high[3]; ++c3) {
                    const PatchPlaneIndex::ValueCell* found = find_value_cell(index, c0, c1, c2, c3);
                    if (!found) continue;
                    for (std::int32_t plane = found->head; plane >= 0;
                         plane = index.value_next[static_cast<std::size_t>(plane)]) {
                        visit(plane);
                    }
                }
            }
        }
    }
}

struct PlaneLookup {
    std::int32_t index;
    bool flipped;
};

// The first plane equal to (normal, distance) or to its opposite, testing
// every plane in order; `tests` counts the planes tested.
BROV_PATCH_UNTRACED std::optional<PlaneLookup> scan_for_plane_value(const std::vector<PatchPlane>& planes,
                                                                    const math::Vec3& normal, float distance,
                                                                    std::uint64_t& tests) {
    const math::Vec3 opposite = negated(normal);
    for (std::size_t k = 0; k < planes.size(); ++k) {
        ++tests;
        const PatchPlane& p = planes[k];
        if (planes_equal(p, normal, distance)) return PlaneLookup{static_cast<std::int32_t>(k), false};
        if (planes_equal(p, opposite, -distance)) return PlaneLookup{static_cast<std::int32_t>(k), true};
    }
    return std::nullopt;
}

// The same through the value index: the candidates of the value's cells, then
// those of its opposite's, each tested (and counted) unless one numbered no
// higher has already matched.
BROV_PATCH_UNTRACED std::optional<PlaneLookup> indexed_plane_value(const PatchPlaneIndex& index,
                                                                   const std::vector<PatchPlane>& planes,
                                                                   const math::Vec3& normal, float distance,
                                                                   std::uint64_t& tests) {
    const math::Vec3 opposite = negated(normal);
    std::optional<PlaneLookup> first;
    auto consider = [&](std::int32_t k) {
        if (first && first->index <= k) return;
        ++tests;
        const PatchPlane& p = planes[static_cast<std::size_t>(k)];
        if (planes_equal(p, normal, distance)) {
            first = PlaneLookup{k, false};
        } else if (planes_equal(p, opposite, -distance)) {
            first = PlaneLookup{k, true};
        }
    };
    visit_value_cells(index, normal, distance, consider);
    visit_value_cells(index, opposite, -distance, consider);
    return first;
}

std::optional<PlaneLookup> search_plane_value(PatchShapeBuilder& builder, const math::Vec3& normal, float distance) {
    ++builder.work.plane_searches;
    // A non-finite value equals nothing.
    if (!all_finite(normal) || !std::isfinite(distance)) return std::nullopt;
    // Only a regular plane can equal a normal this close to unit length
    // (within 1e-4 per component of it, a plane is within 8e-4 of unit
    // squared length); any other query tests every plane.
    if (std::fabs(squared_length(normal) - 1.0) > 4e-4) {
        return scan_for_plane_value(builder.planes, normal, distance, builder.work.plane_tests);
    }

    PatchPlaneIndex& index = index_of(builder);
    file_by_value(builder, index);
    return indexed_plane_value(index, builder.planes, normal, distance, builder.work.plane_tests);
}

// Whether the searches so far tested more planes than a build may; sets
// overflow, so that the build yields nothing, when they did.
bool past_work_limit(PatchShapeBuilder& builder) {
    if (builder.work.plane_tests <= PATCH_MAX_PLANE_TESTS) return false;
    builder.work.over_limit = true;
    builder.overflow = true;
    return true;
}

// Finds the plane by value among the builder's planes (equal, or opposite
// with flipped set) or appends it; nothing when a new plane would be the
// 4097th, which sets overflow.
std::optional<PlaneLookup> lookup_plane(PatchShapeBuilder& builder, const math::Vec3& normal, float distance) {
    const auto found = search_plane_value(builder, normal, distance);
    if (past_work_limit(builder)) return std::nullopt;
    if (found) return found;
    if (builder.planes.size() >= PATCH_MAX_PLANES) {
        builder.overflow = true;
        return std::nullopt;
    }
    builder.planes.push_back(PatchPlane{normal, distance});
    return PlaneLookup{static_cast<std::int32_t>(builder.planes.size() - 1), false};
}

[[gnu::always_inline]] inline double length_d(const math::Vec3d& v) { return square_root(dot_xy_then_z(v, v)); }
// Folded pairwise as the list form does, without its loop.
[[gnu::always_inline]] inline double largest_magnitude(const math::Vec3d& v) {
    return larger(larger(std::fabs(v[0]), std::fabs(v[1])), std::fabs(v[2]));
}

[[gnu::always_inline]] inline std::size_t direction_slot_start(const PatchPlaneIndex::DirectionKey& key,
                                                               std::size_t slot_count) {
    std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.cell[0])) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.cell[1])) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.cell[2])) * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & (slot_count - 1);
}

// The slot of `key`, or the empty slot where it would go.
BROV_PATCH_UNTRACED PatchPlaneIndex::DirectionSlot& direction_slot(std::vector<PatchPlaneIndex::DirectionSlot>& slots,
                                               const PatchPlaneIndex::DirectionKey& key) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = direction_slot_start(key, slots.size());; at = (at + 1) & mask) {
        PatchPlaneIndex::DirectionSlot& slot = slots[at];
        if (!slot.cell || slot.key == key) return slot;
    }
}

// The direction cell of `key`, made empty when there is none.
BROV_PATCH_UNTRACED PatchPlaneIndex::OffsetCell& direction_cell_of(PatchPlaneIndex& index, const PatchPlaneIndex::DirectionKey& key) {
    if (2 * (index.by_direction.size() + 1) > index.direction_slots.size()) {
        std::vector<PatchPlaneIndex::DirectionSlot> grown(std::max<std::size_t>(64, 2 * index.direction_slots.size()));
        for (const PatchPlaneIndex::DirectionSlot& slot : index.direction_slots) {
            if (slot.cell) direction_slot(grown, slot.key) = slot;
        }
        index.direction_slots.swap(grown);
    }
    PatchPlaneIndex::DirectionSlot& slot = direction_slot(index.direction_slots, key);
    if (!slot.cell) {
        constexpr std::int32_t reach = PatchPlaneIndex::DIRECTION_CELL_REACH;
        for (const std::int32_t c : key.cell) {
            if (c < -reach || c > reach) internal_error("direction cell outside the unit shell");
        }
        const auto x = static_cast<std::size_t>(key.cell[0] + reach);
        const auto y = static_cast<std::size_t>(key.cell[1] + reach);
        index.direction_rows[x] |= std::uint64_t{1} << y;
        index.direction_columns[x * PatchPlaneIndex::DIRECTION_CELL_SPAN + y] |= std::uint64_t{1}
                                                                                 << (key.cell[2] + reach);
        slot.key = key;
        slot.cell = &index.by_direction[key];
        // Most cells hold a few planes; growing one plane at a time was
        // a build's commonest allocation.
        slot.cell->reserve(4);
    }
    return *slot.cell;
}

BROV_PATCH_UNTRACED void file_by_direction(PatchShapeBuilder& builder, PatchPlaneIndex& index) {
    if (index.by_direction_count > builder.planes.size()) {
        index.by_direction.clear();
        index.direction_slots.clear();
        index.direction_rows.fill(0);
        index.direction_columns.fill(0);
        index.odd.clear();
        index.by_direction_count = 0;
    }
    for (; index.by_direction_count < builder.planes.size(); ++index.by_direction_count) {
        const PatchPlane& plane = builder.planes[index.by_direction_count];
        const auto k = static_cast<std::int32_t>(index.by_direction_count);
        if (!all_finite(plane.normal) || !std::isfinite(plane.distance)) continue;
        if (!regular_plane(plane)) {
            index.odd.push_back(k);
            continue;
        }
        PatchPlaneIndex::DirectionKey key;
        for (int c = 0; c < 3; ++c) key.cell[c] = direction_cell(plane.normal[c]);
        const PatchPlaneIndex::Offset entry{plane.distance - dot_xy_then_z(index.origin, widened(plane.normal)), k};
        PatchPlaneIndex::OffsetCell& cell = direction_cell_of(index, key);
        // The standard upper bound, written out so that nothing here leaves
        // the untraced code. Every plane already filed is numbered below k,
        // so the bound falls after every offset no greater than this one.
        std::size_t at = 0;
        for (std::size_t count = cell.size(); count > 0;) {
            const std::size_t half = count / 2;
            if (cell[at + half].offset <= entry.offset) {
                at += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        // The shift written out too, field by field: the sanitized build's
        // memmove, which the standard insert reaches, moves a byte at a time,
        // and a copy of the whole record is a call as well.
        cell.push_back(entry);
        PatchPlaneIndex::Offset* const entries = cell.data();
        for (std::size_t k = cell.size() - 1; k > at; --k) {
            entries[k].offset = entries[k - 1].offset;
            entries[k].plane = entries[k - 1].plane;
        }
        entries[at].offset = entry.offset;
        entries[at].plane = entry.plane;
    }
}

// A triangle search's test in scalars: the triangle's unit normal and its
// corners, widened once.
struct TriangleTest {
    double n_x, n_y, n_z;
    double a_x, a_y, a_z;
    double b_x, b_y, b_z;
    double c_x, c_y, c_z;
};

[[gnu::always_inline]] inline TriangleTest triangle_test(const math::Vec3& n, const math::Vec3& a, const math::Vec3& b, const math::Vec3& c) {
    return {n[0], n[1], n[2], a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
}

// The distance of (x, y, z) to the plane as `takes_triangle` rounds it.
template <PatchArithmetic MODE>
[[gnu::always_inline]] inline double rounded_distance(double x, double y, double z, double normal_x, double normal_y,
                                                      double normal_z, double distance) {
    const double d = ((x * normal_x + y * normal_y) + z * normal_z) - distance;
    if constexpr (MODE == PatchArithmetic::Narrow) return static_cast<double>(static_cast<float>(d));
    return d;
}

// Whether the plane takes the triangle: it faces the same way as the
// triangle's unit normal and lies within 0.1 of all three corners (each
// distance narrowed in the narrow mode). The plane is read as one block of
// four floats, which a sanitized build checks once rather than per value.
static_assert(sizeof(PatchPlane) == 4 * sizeof(float));
// The planes come from a std::vector, whose storage operator new aligns to
// at least 16 bytes, so every plane starts on a 16-byte boundary. Said so,
// the sanitized build checks a plane's read as one aligned block, where a
// block it could not place takes a check at each end.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= sizeof(PatchPlane));
[[gnu::always_inline]] inline unsigned __int128 plane_bits(const PatchPlane* plane) {
    unsigned __int128 bits;
    std::memcpy(&bits, std::assume_aligned<sizeof(PatchPlane)>(plane), sizeof bits);
    return bits;
}

template <PatchArithmetic MODE>
[[gnu::always_inline]] inline bool takes_triangle(const PatchPlane* plane, const TriangleTest& t) {
    const unsigned __int128 bits = plane_bits(plane);
    auto value = [bits](int k) {
        return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits >> (32 * k))));
    };
    const double x = value(0);
    const double y = value(1);
    const double z = value(2);
    const double distance = value(3);
    // Every test must hold and none has a side effect, so the one that turns
    // away most planes goes first: most lie far from the first corner.
    if (!(std::fabs(rounded_distance<MODE>(t.a_x, t.a_y, t.a_z, x, y, z, distance)) <= TENTH)) return false;
    if ((t.n_x * x + t.n_y * y) + t.n_z * z < 0.0) return false;
    if (!(std::fabs(rounded_distance<MODE>(t.b_x, t.b_y, t.b_z, x, y, z, distance)) <= TENTH)) return false;
    return std::fabs(rounded_distance<MODE>(t.c_x, t.c_y, t.c_z, x, y, z, distance)) <= TENTH;
}

std::array<std::uint32_t, 3> corner_key(const math::Vec3& a) {
    return {std::bit_cast<std::uint32_t>(a[0]), std::bit_cast<std::uint32_t>(a[1]), std::bit_cast<std::uint32_t>(a[2])};
}

[[gnu::always_inline]] inline std::size_t corner_slot_start(const std::array<std::uint32_t, 3>& key,
                                                            std::size_t slot_count) {
    std::uint64_t h = static_cast<std::uint64_t>(key[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(key[1]) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(key[2]) * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & (slot_count - 1);
}

// The slot of `key`, or the empty slot where it would go.
BROV_PATCH_UNTRACED PatchPlaneIndex::NearCorner& corner_slot(std::vector<PatchPlaneIndex::NearCorner>& corners,
                                                             const std::array<std::uint32_t, 3>& key) {
    const std::size_t mask = corners.size() - 1;
    for (std::size_t at = corner_slot_start(key, corners.size());; at = (at + 1) & mask) {
        PatchPlaneIndex::NearCorner& corner = corners[at];
        if (!corner.used || (corner.key[0] == key[0] && corner.key[1] == key[1] && corner.key[2] == key[2])) {
            return corner;
        }
    }
}

// A triangle's corner whose record a scan goes by: every plane that takes
// the triangle is within a tenth of each of its corners, so the near planes
// of any one of them hold it.
struct ScanCorner {
    PatchPlaneIndex::NearCorner* record;
    const math::Vec3* point;
};

// Of the triangle's corners, the one whose record has been tested against
// the most planes; when none has a record, `a`, with a new one (nothing
// tested).
BROV_PATCH_UNTRACED ScanCorner scan_corner_of(PatchShapeBuilder& builder, PatchPlaneIndex& index, const math::Vec3& a,
                                              const math::Vec3& b, const math::Vec3& c) {
    if (index.near_planes > builder.planes.size()) {
        index.near_corners.clear();
        index.near_corners_used = 0;
        index.near_runs.clear();
    }
    index.near_planes = builder.planes.size();
    if (2 * (index.near_corners_used + 1) > index.near_corners.size()) {
        std::vector<PatchPlaneIndex::NearCorner> grown(std::max<std::size_t>(64, 2 * index.near_corners.size()));
        for (const PatchPlaneIndex::NearCorner& corner : index.near_corners) {
            if (corner.used) corner_slot(grown, corner.key) = corner;
        }
        index.near_corners.swap(grown);
    }
    PatchPlaneIndex::NearCorner& at_a = corner_slot(index.near_corners, corner_key(a));
    ScanCorner best{&at_a, &a};
    for (const math::Vec3* point : {&b, &c}) {
        PatchPlaneIndex::NearCorner& record = corner_slot(index.near_corners, corner_key(*point));
        if (record.used && (!best.record->used || record.tested > best.record->tested)) best = {&record, point};
    }
    if (!best.record->used) {
        best.record->used = true;
        best.record->key = corner_key(a);
        ++index.near_corners_used;
    }
    return best;
}

// Whether the plane is within a tenth of the point as the triangle test
// rounds a corner's distance.
template <PatchArithmetic MODE>
[[gnu::always_inline]] inline bool near_point(const PatchPlane* plane, double px, double py, double pz) {
    const unsigned __int128 bits = plane_bits(plane);
    auto value = [bits](int k) {
        return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits >> (32 * k))));
    };
    return std::fabs(rounded_distance<MODE>(px, py, pz, value(0), value(1), value(2), value(3))) <= TENTH;
}

// The first plane that takes the triangle, testing the corner's known near
// planes and then, in order, the planes it has not been tested against,
// whose near ones join its chain; `tested` is what testing every plane in
// order up to the first taken (or all of them) would count. Every plane
// the test takes is near each corner, so it is in the chain or among the
// untested planes, which all come after the chain's.
template <PatchArithmetic MODE>
BROV_PATCH_UNTRACED std::int32_t first_taken_from_corner(PatchPlaneIndex& index, const ScanCorner& from,
                                                         const PatchPlane* planes, std::size_t count,
                                                         const TriangleTest& test, std::size_t& tested) {
    const TriangleTest t = test;
    PatchPlaneIndex::NearCorner& corner = *from.record;
    const double px = (*from.point)[0];
    const double py = (*from.point)[1];
    const double pz = (*from.point)[2];
    for (std::int32_t run = corner.head; run >= 0; run = index.near_runs[static_cast<std::size_t>(run)].next) {
        const PatchPlaneIndex::NearRun& r = index.near_runs[static_cast<std::size_t>(run)];
        for (std::int32_t m = 0; m < r.count; ++m) {
            const std::int32_t k = r.planes[static_cast<std::size_t>(m)];
            if (!takes_triangle<MODE>(planes + k, t)) continue;
            tested = static_cast<std::size_t>(k) + 1;
            return k;
        }
    }
    const PatchPlane* const last = planes + count;
    for (const PatchPlane* plane = planes + corner.tested; plane != last; ++plane) {
        if (!near_point<MODE>(plane, px, py, pz)) continue;
        const auto k = static_cast<std::size_t>(plane - planes);
        if (corner.tail < 0 || index.near_runs[static_cast<std::size_t>(corner.tail)].count == 6) {
            const auto run = static_cast<std::int32_t>(index.near_runs.size());
            index.near_runs.push_back(PatchPlaneIndex::NearRun{{}, 0, -1});
            if (corner.tail < 0) {
                corner.head = run;
            } else {
                index.near_runs[static_cast<std::size_t>(corner.tail)].next = run;
            }
            corner.tail = run;
        }
        PatchPlaneIndex::NearRun& tail = index.near_runs[static_cast<std::size_t>(corner.tail)];
        tail.planes[static_cast<std::size_t>(tail.count++)] = static_cast<std::int32_t>(k);
        if (!takes_triangle<MODE>(plane, t)) continue;
        corner.tested = k + 1;
        tested = k + 1;
        return static_cast<std::int32_t>(k);
    }
    corner.tested = count;
    tested = count;
    return -1;
}

// The first plane that takes the triangle, as testing every plane in order
// finds it, counting what that tests.
std::int32_t scan_for_triangle_plane(PatchShapeBuilder& builder, const math::Vec3& n, const math::Vec3& a,
                                     const math::Vec3& b, const math::Vec3& c) {
    PatchPlaneIndex& index = index_of(builder);
    const ScanCorner corner = scan_corner_of(builder, index, a, b, c);
    const TriangleTest t = triangle_test(n, a, b, c);
    std::size_t tested = 0;
    const std::int32_t found =
        builder.mode == PatchArithmetic::Narrow
            ? first_taken_from_corner<PatchArithmetic::Narrow>(index, corner, builder.planes.data(),
                                                               builder.planes.size(), t, tested)
            : first_taken_from_corner<PatchArithmetic::Wide>(index, corner, builder.planes.data(),
                                                             builder.planes.size(), t, tested);
    builder.work.plane_tests += tested;
    return found;
}

// What an indexed triangle search has found so far. Candidates come in the
// index's order, not by number, and a candidate is tested (and counted)
// unless one numbered no higher has already taken the triangle.
struct FirstTaken {
    std::int32_t first = -1;
    std::uint64_t tests = 0;
};

template <PatchArithmetic MODE>
[[gnu::always_inline]] inline void consider_plane(const PatchPlane* planes, std::int32_t k, const TriangleTest& t,
                                                  FirstTaken& found) {
    if (found.first >= 0 && found.first <= k) return;
    ++found.tests;
    if (takes_triangle<MODE>(planes + k, t)) found.first = k;
}

template <PatchArithmetic MODE>
BROV_PATCH_UNTRACED void consider_planes(const PatchPlane* planes, const std::vector<std::int32_t>& numbers,
                                         const TriangleTest& test, FirstTaken& found) {
    const TriangleTest t = test;
    for (const std::int32_t k : numbers) consider_plane<MODE>(planes, k, t, found);
}

// The planes of a direction cell whose offsets lie in [low, high], in offset
// order. The lower bound is written out (the standard one's steps, with the
// cell's order on offsets alone, which is its order against a plane number
// of -1) so that nothing here leaves the uninstrumented callers.
template <PatchArithmetic MODE>
[[gnu::always_inline]] inline void consider_offsets(const PatchPlane* planes,
                                                    const PatchPlaneIndex::OffsetCell& cell, double low,
                                                    double high, const TriangleTest& t, FirstTaken& found) {
    const PatchPlaneIndex::Offset* it = cell.data();
    const PatchPlaneIndex::Offset* const end = it + cell.size();
    for (std::size_t count = cell.size(); count > 0;) {
        const std::size_t half = count / 2;
        if (it[half].offset < low) {
            it += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    for (; it != end && it->offset <= high; ++it) consider_plane<MODE>(planes, it->plane, t, found);
}

using DirectionRanges = std::array<std::pair<std::int32_t, std::int32_t>, 3>;

// The direction cells of [x - reach, x + reach] along one axis. Out of the
// traced search that calls it: its checks of the conversions would be edges
// of their own there, counted once a search, which only reward bigger builds.
BROV_PATCH_UNTRACED std::pair<std::int32_t, std::int32_t> direction_cell_range(double x, double reach) {
    return {direction_cell(x - reach), direction_cell(x + reach)};
}

// A wide bound: the cells inside it, in the map's own order.
template <PatchArithmetic MODE>
BROV_PATCH_UNTRACED void consider_cells_in_map_order(const PatchPlaneIndex& index, const PatchPlane* planes,
                                                     const DirectionRanges& ranges, double low, double high,
                                                     const TriangleTest& test, FirstTaken& found) {
    const TriangleTest t = test;
    for (const auto& [key, cell] : index.by_direction) {
        if (key.cell[0] >= ranges[0].first && key.cell[0] <= ranges[0].second && key.cell[1] >= ranges[1].first &&
            key.cell[1] <= ranges[1].second && key.cell[2] >= ranges[2].first && key.cell[2] <= ranges[2].second) {
            consider_offsets<MODE>(planes, cell, low, high, t, found);
        }
    }
}

template <PatchArithmetic MODE>
[[gnu::always_inline]] inline void consider_cell_of_key(const PatchPlaneIndex& index,
                                                        const PatchPlaneIndex::DirectionKey& key,
                                                        const PatchPlane* planes, double low, double high,
                                                        const TriangleTest& t, FirstTaken& found) {
    const std::size_t mask = index.direction_slots.size() - 1;
    for (std::size_t at = direction_slot_start(key, index.direction_slots.size());; at = (at + 1) & mask) {
        const PatchPlaneIndex::DirectionSlot& slot = index.direction_slots[at];
        if (!slot.cell) return;
        if (slot.key.cell[0] == key.cell[0] && slot.key.cell[1] == key.cell[1] && slot.key.cell[2] == key.cell[2]) {
            consider_offsets<MODE>(planes, *slot.cell, low, high, t, found);
            return;
        }
    }
}

// The squares of the values a direction cell spans along one axis, widened
// past any rounding of the cell's edges.
[[gnu::always_inline]] inline std::pair<double, double> squared_cell_span(std::int32_t cell) {
    const double low = (static_cast<double>(cell) - 0.5) * DIRECTION_STEP - 1e-9;
    const double high = (static_cast<double>(cell) + 0.5) * DIRECTION_STEP + 1e-9;
    const double smallest = low <= 0.0 && high >= 0.0 ? 0.0 : std::min(low * low, high * high);
    return {smallest, std::max(low * low, high * high)};
}

// Only regular planes are filed by direction, so a cell holds planes only
// where it reaches the shell of squared normal lengths within the unit slack
// of 1; these bounds hold that shell with room to spare.
constexpr double SHELL_LOW = 1.0 - 2 * UNIT_SLACK;
constexpr double SHELL_HIGH = 1.0 + 2 * UNIT_SLACK;

// The bits of cells [first, last] along one axis, as the index's occupancy
// bits number them; cells past the unit shell hold nothing and have none.
[[gnu::always_inline]] inline std::uint64_t direction_cell_bits(std::int32_t first, std::int32_t last) {
    constexpr std::int32_t reach = PatchPlaneIndex::DIRECTION_CELL_REACH;
    first = std::max(first, -reach);
    last = std::min(last, reach);
    if (first > last) return 0;
    return ((std::uint64_t{2} << (last + reach)) - 1) & ~((std::uint64_t{1} << (first + reach)) - 1);
}

// A narrow bound: its cells in key order. Of each column of cells along z
// only those that can reach the shell are looked up, below and above z = 0,
// each run one cell wider than the rounding could need: a cell skipped is
// empty, so what is tested and counted is what testing every cell of the
// bound would test. The occupancy bits skip the rows, columns and cells that
// hold no plane, which changes nothing of what is tested.
template <PatchArithmetic MODE>
BROV_PATCH_UNTRACED void consider_cells_in_key_order(const PatchPlaneIndex& index, const PatchPlane* planes,
                                                     const DirectionRanges& ranges, double low, double high,
                                                     const TriangleTest& test, FirstTaken& found) {
    if (index.direction_slots.empty()) return;
    constexpr std::int32_t reach = PatchPlaneIndex::DIRECTION_CELL_REACH;
    const TriangleTest t = test;
    const std::uint64_t x_bits = direction_cell_bits(ranges[0].first, ranges[0].second);
    const std::uint64_t y_bits = direction_cell_bits(ranges[1].first, ranges[1].second);
    const std::uint64_t z_bits = direction_cell_bits(ranges[2].first, ranges[2].second);
    PatchPlaneIndex::DirectionKey key;
    for (std::uint64_t xs = x_bits; xs != 0; xs &= xs - 1) {
        const auto x = static_cast<std::size_t>(std::countr_zero(xs));
        std::uint64_t ys = index.direction_rows[x] & y_bits;
        if (ys == 0) continue;
        key.cell[0] = static_cast<std::int32_t>(x) - reach;
        const auto [x_smallest, x_largest] = squared_cell_span(key.cell[0]);
        for (; ys != 0; ys &= ys - 1) {
            const auto y = static_cast<std::size_t>(std::countr_zero(ys));
            const std::uint64_t column = index.direction_columns[x * PatchPlaneIndex::DIRECTION_CELL_SPAN + y] & z_bits;
            if (column == 0) continue;
            key.cell[1] = static_cast<std::int32_t>(y) - reach;
            const auto [y_smallest, y_largest] = squared_cell_span(key.cell[1]);
            const double z_upper = SHELL_HIGH - (x_smallest + y_smallest);
            if (!(z_upper >= 0.0)) continue;
            const double z_lower = SHELL_LOW - (x_largest + y_largest);
            const double z_most = square_root(z_upper);
            const double z_least = z_lower > 0.0 ? square_root(z_lower) : 0.0;
            const std::int32_t below_first = std::max(ranges[2].first, direction_cell(-z_most) - 1);
            std::int32_t below_last = std::min(ranges[2].second, direction_cell(-z_least) + 1);
            std::int32_t above_first = std::max(ranges[2].first, direction_cell(z_least) - 1);
            const std::int32_t above_last = std::min(ranges[2].second, direction_cell(z_most) + 1);
            if (below_last + 1 >= above_first) {
                // The two runs touch: one run, each cell once.
                below_last = above_last;
                above_first = above_last + 1;
            }
            // Both runs in one ascending walk: the run below z = 0 comes first.
            std::uint64_t zs = column & (direction_cell_bits(below_first, below_last) |
                                         direction_cell_bits(above_first, above_last));
            for (; zs != 0; zs &= zs - 1) {
                key.cell[2] = std::countr_zero(zs) - reach;
                consider_cell_of_key<MODE>(index, key, planes, low, high, t, found);
            }
        }
    }
}

template <PatchArithmetic MODE>
void consider_indexed_planes(const PatchPlaneIndex& index, const PatchPlane* planes, const DirectionRanges& ranges,
                             bool wide_bound, double low, double high, const TriangleTest& t, FirstTaken& found) {
    consider_planes<MODE>(planes, index.odd, t, found);
    // A wide bound spans more cells than hold planes.
    if (wide_bound) {
        consider_cells_in_map_order<MODE>(index, planes, ranges, low, high, t, found);
    } else {
        consider_cells_in_key_order<MODE>(index, planes, ranges, low, high, t, found);
    }
}

// The first plane that takes the triangle a, b, c with unit normal n, or -1.
//
// A regular plane that takes a triangle lies within slack s (0.1 and the
// rounding of the distance) of its three points, so of every point of it. The
// triangle holds a disc of its inradius rho around its incentre, so the part
// of the plane's normal along the triangle is at most s / rho long; with the
// normal's length close to 1 and facing the triangle's side, the normal lies
// within a small distance R of the triangle's unit normal u. Its distance
// from the origin of the index, distance - origin . normal, is then within
// |a - origin| R + s of (a - origin) . u. Those two bounds pick the direction
// cells and the range of offsets in them to test; the odd planes are always
// tested. Triangles too small or too thin for the bounds to narrow much, or
// whose rounding the bounds do not cover, count every plane up to the first
// taken, as testing each in order does (a scan by a corner seen before tests
// fewer, and counts the same).
std::int32_t search_triangle_plane(PatchShapeBuilder& builder, const math::Vec3& n, const math::Vec3& a,
                                   const math::Vec3& b, const math::Vec3& c) {
    ++builder.work.plane_searches;
    // No plane takes a non-finite point: its distance is NaN or infinite.
    if (!all_finite(a) || !all_finite(b) || !all_finite(c)) return -1;
    if (!all_finite(n)) return scan_for_triangle_plane(builder, n, a, b, c);

    const math::Vec3d ad = widened(a);
    const math::Vec3d e1 = minus(widened(b), ad);
    const math::Vec3d e2 = minus(widened(c), ad);
    const math::Vec3d twice_area = crossed(e2, e1);
    const double l1 = length_d(e1);
    const double l2 = length_d(e2);
    const double l3 = length_d(minus(e2, e1));
    const double area2 = length_d(twice_area);
    // The cross product loses its relative precision on a thin triangle.
    if (!(area2 > 1e-6 * l1 * l2) || !std::isfinite(l1 + l2 + l3)) return scan_for_triangle_plane(builder, n, a, b, c);
    const math::Vec3d u{twice_area[0] / area2, twice_area[1] / area2, twice_area[2] / area2};
    const double inradius = area2 / (l1 + l2 + l3) * (1.0 - 1e-6);
    const double magnitude =
        larger(larger(largest_magnitude(ad), largest_magnitude(widened(b))), largest_magnitude(widened(c)));
    const double slack = TENTH + 1e-8 + 2e-14 * (magnitude + 1.0);
    const double side = slack / inradius;
    if (!(side <= DIRECTION_SIDE_MAX)) return scan_for_triangle_plane(builder, n, a, b, c);
    const double unit_slack = UNIT_SLACK + 1e-9;
    const double shortest = square_root(1.0 - unit_slack - side * side);
    const double along = larger(1.0 - shortest, square_root(1.0 + unit_slack) - 1.0);
    const double reach = square_root(along * along + side * side) + 1e-8;
    // Normals around -u never face n, so only the cap around u is searched.
    const math::Vec3d nd = widened(n);
    if (!(dot_xy_then_z(nd, u) > length_d(nd) * reach + 1e-8)) return scan_for_triangle_plane(builder, n, a, b, c);

    DirectionRanges ranges;
    std::size_t cells = 1;
    for (int k = 0; k < 3; ++k) {
        ranges[k] = direction_cell_range(u[k], reach);
        cells *= static_cast<std::size_t>(ranges[k].second - ranges[k].first + 1);
    }

    PatchPlaneIndex& index = index_of(builder);
    if (!index.has_origin) {
        index.origin = ad;
        index.has_origin = true;
    }
    file_by_direction(builder, index);
    const math::Vec3d relative = minus(ad, index.origin);
    const double centre = dot_xy_then_z(relative, u);
    const double window = length_d(relative) * reach + slack +
                          1e-9 * (1.0 + 3.0 * magnitude + 3.0 * largest_magnitude(index.origin));

    const TriangleTest t = triangle_test(n, a, b, c);
    const bool wide_bound = cells > index.by_direction.size();
    FirstTaken found;
    if (builder.mode == PatchArithmetic::Narrow) {
        consider_indexed_planes<PatchArithmetic::Narrow>(index, builder.planes.data(), ranges, wide_bound,
                                                         centre - window, centre + window, t, found);
    } else {
        consider_indexed_planes<PatchArithmetic::Wide>(index, builder.planes.data(), ranges, wide_bound,
                                                       centre - window, centre + window, t, found);
    }
    builder.work.plane_tests += found.tests;
    return found.first;
}

BROV_PATCH_UNTRACED bool touches_any_border(const PatchShapeBuilder& builder, const PatchFacet& facet, const math::Vec3& normal,
                        float distance) {
    for (const FacetBorder& border : facet.borders) {
        const auto k = static_cast<std::size_t>(border.plane);
        if (k >= builder.planes.size()) internal_error("index out of range");
        if (planes_equal_or_opposite(builder.planes[k], normal, distance)) return true;
    }
    return false;
}

// `add_patch_facet`'s checks and bevels on `candidate`, in place: true when
// the facet is to be appended as it now stands.
bool facet_candidate_kept(PatchShapeBuilder& builder, PatchFacet& candidate, const PatchGrid& grid, std::size_t i,
                          std::size_t j, int which);

// Chops by the border plane so that the side the facet lies on is kept.
void base_winding_into(const math::Vec3& normal, float distance, PatchArithmetic mode, std::vector<math::Vec3>& out);

enum class WindingSide : std::uint8_t { On, Front, Back };

// A point's signed distance to the plane as a chop rounds it.
[[gnu::always_inline]] inline double chop_distance(const math::Vec3& point, const math::Vec3& normal, float distance, PatchArithmetic mode) {
    const double dot = dot_xy_then_z(point, normal);
    return mode == PatchArithmetic::Wide ? dot - distance
                                         : static_cast<double>(narrow(static_cast<double>(narrow(dot)) - distance));
}

[[gnu::always_inline]] inline WindingSide side_of(double s) {
    return s > static_cast<double>(TENTH_F) ? WindingSide::Front
           : s < -static_cast<double>(TENTH_F) ? WindingSide::Back
                                               : WindingSide::On;
}

[[gnu::always_inline]] inline WindingSide point_side(const math::Vec3& point, const math::Vec3& normal, float distance, PatchArithmetic mode) {
    return side_of(chop_distance(point, normal, distance, mode));
}

enum class ChopResult : std::uint8_t { Nothing, Whole, Cut };

// `chop_winding` without a copy: Cut leaves the chopped winding in `out`
// (which must not be `winding`); Whole and Nothing leave `out` as it was.
// An arithmetic leaf like the plane searches: its integer comparisons are
// loop bounds, point sides and the sanitizers' own checks, and its callers see
// what it returns.
BROV_PATCH_UNTRACED ChopResult chop_winding_into(const Winding& winding, const math::Vec3& normal, float distance, PatchArithmetic mode,
                             Winding& out) {
    // A facet's windings stay small (four corners, one more at most per
    // chop); a larger one takes the heap.
    constexpr std::size_t ON_STACK = 64;
    std::array<float, ON_STACK> dists_on_stack;
    std::array<WindingSide, ON_STACK> sides_on_stack;
    std::vector<float> dists_on_heap;
    std::vector<WindingSide> sides_on_heap;
    const std::size_t count = winding.size();
    float* dists = dists_on_stack.data();
    WindingSide* sides = sides_on_stack.data();
    if (count > ON_STACK) {
        dists_on_heap.resize(count);
        sides_on_heap.resize(count);
        dists = dists_on_heap.data();
        sides = sides_on_heap.data();
    }
    bool any_front = false;
    bool any_back = false;
    for (std::size_t k = 0; k < count; ++k) {
        const double s = chop_distance(winding[k], normal, distance, mode);
        sides[k] = side_of(s);
        any_front = any_front || sides[k] == WindingSide::Front;
        any_back = any_back || sides[k] == WindingSide::Back;
        dists[k] = narrow(s);
    }
    if (!any_front) return ChopResult::Nothing;
    if (!any_back) return ChopResult::Whole;

    out.clear();
    out.reserve(count + 2);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t next = (k + 1) % count;
        const math::Vec3& pk = winding[k];
        if (sides[k] == WindingSide::On) {
            out.push_back(pk);
            continue;
        }
        if (sides[k] == WindingSide::Front) out.push_back(pk);
        if (sides[next] == WindingSide::On || sides[next] == sides[k]) continue;
        const double t =
            narrow_in(mode, static_cast<double>(dists[k]) / (static_cast<double>(dists[k]) - dists[next]));
        const math::Vec3& pn = winding[next];
        math::Vec3 mid;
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
    return ChopResult::Cut;
}

ChopResult chop_by_border_into(const Winding& winding, const PatchPlane& plane, bool inward, PatchArithmetic mode,
                               Winding& out) {
    if (inward) return chop_winding_into(winding, plane.normal, plane.distance, mode, out);
    return chop_winding_into(winding, negated(plane.normal), -plane.distance, mode, out);
}

// Whether chopping by the border plane would keep anything of the winding.
bool border_keeps_any(const Winding& winding, const PatchPlane& plane, bool inward, PatchArithmetic mode) {
    const math::Vec3 normal = inward ? plane.normal : negated(plane.normal);
    const float distance = inward ? plane.distance : -plane.distance;
    for (const math::Vec3& point : winding) {
        if (point_side(point, normal, distance, mode) == WindingSide::Front) return true;
    }
    return false;
}

// Chops `winding` by each border in turn, ping-ponging between it and
// `spare`; the result is left in `winding`. False when nothing is left
// (`winding` then holds what was left before the last chop).
template <typename Skip>
BROV_PATCH_UNTRACED bool chop_by_borders(const PatchShapeBuilder& builder, const PatchFacet& facet, Winding& winding, Winding& spare,
                     Skip&& skip) {
    for (const FacetBorder& border : facet.borders) {
        if (skip(border)) continue;
        switch (chop_by_border_into(winding, at(builder.planes, static_cast<std::size_t>(border.plane)), border.inward,
                                    builder.mode, spare)) {
            case ChopResult::Nothing:
                return false;
            case ChopResult::Whole:
                break;
            case ChopResult::Cut:
                winding.swap(spare);
                break;
        }
    }
    return true;
}

void winding_bounds(const Winding& winding, math::Vec3& mins, math::Vec3& maxs) {
    mins = {WINDING_HALF, WINDING_HALF, WINDING_HALF};
    maxs = {-WINDING_HALF, -WINDING_HALF, -WINDING_HALF};
    for (const math::Vec3& p : winding) {
        for (int c = 0; c < 3; ++c) {
            mins[c] = min_ignoring_nan(mins[c], p[c]);
            maxs[c] = max_ignoring_nan(maxs[c], p[c]);
        }
    }
}

math::Vec3 axis_vector(int axis, float direction) {
    math::Vec3 v{0.0f, 0.0f, 0.0f};
    v[axis] = direction;
    return v;
}

void add_axial_bevels(PatchShapeBuilder& builder, PatchFacet& facet, const PatchPlane& surface,
                      const Winding& winding) {
    math::Vec3 mins;
    math::Vec3 maxs;
    winding_bounds(winding, mins, maxs);
    for (int axis = 0; axis < 3; ++axis) {
        for (int direction = -1; direction <= 1; direction += 2) {
            const math::Vec3 normal = axis_vector(axis, static_cast<float>(direction));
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
        const math::Vec3& from = winding[k];
        const math::Vec3& to = winding[(k + 1) % count];
        math::Vec3 edge{from[0] - to[0], from[1] - to[1], from[2] - to[2]};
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
                const math::Vec3 a = axis_vector(axis, static_cast<float>(direction));
                math::Vec3 normal{
                    narrow(static_cast<double>(edge[1]) * a[2] - static_cast<double>(edge[2]) * a[1]),
                    narrow(static_cast<double>(edge[2]) * a[0] - static_cast<double>(edge[0]) * a[2]),
                    narrow(static_cast<double>(edge[0]) * a[1] - static_cast<double>(edge[1]) * a[0]),
                };
                if (narrow(normalize_in_place(normal, mode)) < 0.5f) continue;
                const double wide_distance = dot_xy_then_z(from, normal);
                const float distance = narrow(wide_distance);
                const double test_distance = mode == PatchArithmetic::Narrow ? distance : wide_distance;

                bool rejected = false;
                bool any_behind = false;
                for (const math::Vec3& p : winding) {
                    const double s = narrow_in(mode, dot_xy_then_z(p, normal) - test_distance);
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
                if (!border_keeps_any(winding, plane, found->flipped, mode)) continue;
                facet.borders.push_back(FacetBorder{found->index, found->flipped});
            }
        }
    }
}

// Rows of `height` cells, two triangles a cell.
std::size_t table_index(std::size_t height, std::size_t i, std::size_t j, std::size_t t) {
    return (i * height + j) * 2 + t;
}

// The plane and facet pass over a finished grid.
std::optional<PatchShape> build_patch_shape(PatchShapeBuilder& builder, const PatchGrid& grid,
                                            const math::Vec3& mins, const math::Vec3& maxs) {
    const auto& p = grid.points;
    const std::size_t width = grid.width;
    const std::size_t height = grid.height;

    // As large as the grid, not as the largest grid: a build costs what its
    // patch holds.
    std::vector<std::int32_t> table(width * height * 2, -1);
    // The candidates' working borders, one list for all of them: a kept facet
    // takes a copy of its own size, and a dropped one costs no allocation.
    PatchFacet candidate;
    candidate.borders.reserve(32);
    for (std::size_t i = 0; i + 1 < width; ++i) {
        for (std::size_t j = 0; j + 1 < height; ++j) {
            table[table_index(height, i, j, 0)] = find_patch_plane(builder, p[i][j], p[i + 1][j], p[i + 1][j + 1]);
            table[table_index(height, i, j, 1)] = find_patch_plane(builder, p[i + 1][j + 1], p[i][j + 1], p[i][j]);
            // An overflowed build yields nothing whatever follows; stop early.
            if (builder.overflow) return std::nullopt;
        }
    }

    for (std::size_t i = 0; i + 1 < width; ++i) {
        for (std::size_t j = 0; j + 1 < height; ++j) {
            if (builder.overflow) return std::nullopt;
            const std::int32_t t0 = table[table_index(height, i, j, 0)];
            const std::int32_t t1 = table[table_index(height, i, j, 1)];

            auto edge_plane = [&](int kind) -> std::int32_t {
                math::Vec3 p1;
                math::Vec3 p2;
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
                const math::Vec3 n = at(builder.planes, static_cast<std::size_t>(plane)).normal;
                const math::Vec3 up{p1[0] + 4.0f * n[0], p1[1] + 4.0f * n[1], p1[2] + 4.0f * n[2]};
                return reversed ? find_patch_plane(builder, p2, p1, up) : find_patch_plane(builder, p1, p2, up);
            };
            auto border = [&](std::int32_t candidate, std::int32_t compared, int kind) {
                return candidate == -1 || candidate == compared ? edge_plane(kind) : candidate;
            };

            const std::int32_t top_candidate = j > 0            ? table[table_index(height, i, j - 1, 1)]
                                               : grid.wrap_height ? table[table_index(height, i, height - 2, 1)]
                                                                  : -1;
            const std::int32_t top = border(top_candidate, t0, 0);
            const std::int32_t right_candidate = i + 2 < width     ? table[table_index(height, i + 1, j, 1)]
                                                 : grid.wrap_width ? table[table_index(height, 0, j, 1)]
                                                                   : -1;
            const std::int32_t right = border(right_candidate, t0, 1);
            const std::int32_t bottom_candidate = j + 2 < height     ? table[table_index(height, i, j + 1, 0)]
                                                  : grid.wrap_height ? table[table_index(height, i, 0, 0)]
                                                                     : -1;
            const std::int32_t bottom = border(bottom_candidate, t1, 2);
            const std::int32_t left_candidate = i > 0              ? table[table_index(height, i - 1, j, 0)]
                                                : grid.wrap_width ? table[table_index(height, width - 2, j, 0)]
                                                                  : -1;
            const std::int32_t left = border(left_candidate, t1, 3);

            auto add_facet = [&](std::int32_t surface, std::initializer_list<std::int32_t> planes, int which) {
                candidate.surface = surface;
                candidate.borders.clear();
                for (std::int32_t plane : planes) candidate.borders.push_back(FacetBorder{plane, false});
                if (facet_candidate_kept(builder, candidate, grid, i, j, which)) {
                    builder.facets.push_back(PatchFacet{candidate.borders, candidate.surface});
                }
            };

            if (t0 == -1 && t1 == -1) continue;
            if (t0 == t1) {
                add_facet(t0, {top, right, bottom, left}, -1);
                continue;
            }
            const std::int32_t third0 = t1 != -1 ? t1 : bottom != -1 ? bottom : edge_plane(4);
            add_facet(t0, {top, right, third0}, 0);
            const std::int32_t third1 = t0 != -1 ? t0 : top != -1 ? top : edge_plane(5);
            add_facet(t1, {bottom, left, third1}, 1);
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

// Column moves for the subdivision and the removal of columns: a column's
// rows lie together, so each of its first `height` points moves as one block.
// Moves columns [from, width) to [from + 2, width + 2); the caller has checked
// that they fit.
BROV_PATCH_UNTRACED void move_columns_up_two(PatchGrid& grid, std::size_t from) {
    for (std::size_t k = grid.width; k-- > from;) {
        std::copy_n(grid.points[k].begin(), grid.height, grid.points[k + 2].begin());
    }
}

// Moves columns [from, width) to [from - 1, width - 1); `from` is at least 1.
BROV_PATCH_UNTRACED void move_columns_down_one(PatchGrid& grid, std::size_t from) {
    for (std::size_t k = from; k < grid.width; ++k) {
        std::copy_n(grid.points[k].begin(), grid.height, grid.points[k - 1].begin());
    }
}

void transpose_grid(PatchGrid& grid) {
    // Only the pairs that hold a point of the patch: nothing reads a point
    // outside width x height, before or after, so a build costs what its
    // patch holds rather than the whole array.
    const std::size_t w = grid.width;
    const std::size_t h = grid.height;
    for (std::size_t a = 0; a < std::max(w, h); ++a) {
        const std::size_t limit = std::max(a < w ? h : 0, a < h ? w : 0);
        for (std::size_t b = a + 1; b < limit; ++b) std::swap(grid.points[a][b], grid.points[b][a]);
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
            const math::Vec3& a = p[i][j];
            const math::Vec3& b = p[i + 1][j];
            const math::Vec3& c = p[i + 2][j];
            math::Vec3 deviation;
            for (int k = 0; k < 3; ++k) {
                deviation[k] = narrow((static_cast<double>(a[k]) + c[k]) - (static_cast<double>(b[k]) + b[k]));
            }
            const float length = narrow(square_root(dot_xy_then_z(deviation, deviation)));
            needed = 0.25 * length > static_cast<double>(tolerance);
        }
        if (!needed) {
            i += 2;
            continue;
        }
        if (grid.width + 2 > PATCH_GRID_SIZE) return false;
        // Column i + 2 moves to i + 4 with those after it; i + 1 to i + 3
        // take the new midpoints.
        move_columns_up_two(grid, i + 2);
        for (std::size_t j = 0; j < grid.height; ++j) {
            const math::Vec3 a = p[i][j];
            const math::Vec3 b = p[i + 1][j];
            const math::Vec3 c = p[i + 4][j];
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
        move_columns_down_one(grid, i + 2);
        --grid.width;
    }
}

std::optional<PatchShape> build_patch_collision(std::size_t width, std::size_t height, std::int32_t tolerance,
                                                const std::vector<math::Vec3>& points, PatchArithmetic mode,
                                                PatchBuildWork* work) {
    if (width < 3 || height < 3 || width > PATCH_GRID_SIZE || height > PATCH_GRID_SIZE) return std::nullopt;
    if (width % 2 == 0 || height % 2 == 0) return std::nullopt;
    if (points.size() < width * height) return std::nullopt;

    // One array per thread for every build: it is 200 KB, and a build reads
    // only the points it wrote, so what an earlier build left is never seen.
    thread_local const std::unique_ptr<PatchGrid> scratch = std::make_unique<PatchGrid>();
    PatchGrid* const grid = scratch.get();
    grid->wrap_width = false;
    grid->wrap_height = false;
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
    // Checked before any plane search, which is where a build spends its time.
    const std::size_t cells = (grid->width > 0 ? grid->width - 1 : 0) * (grid->height > 0 ? grid->height - 1 : 0);
    if (cells > PATCH_MAX_CELLS) {
        if (work) work->over_limit = true;
        return std::nullopt;
    }

    const float big = std::numeric_limits<float>::max();
    math::Vec3 mins{big, big, big};
    math::Vec3 maxs{-big, -big, -big};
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
    PatchShapeBuilder builder;
    builder.mode = mode;
    std::optional<PatchShape> shape = build_patch_shape(builder, *grid, mins, maxs);
    if (work) {
        work->plane_searches += builder.work.plane_searches;
        work->plane_tests += builder.work.plane_tests;
        work->over_limit = work->over_limit || builder.work.over_limit;
    }
    return shape;
}

std::optional<PatchPlaneMatch> find_patch_plane_value(PatchShapeBuilder& builder, const math::Vec3& normal,
                                                      float distance) {
    const auto found = search_plane_value(builder, normal, distance);
    if (!found) return std::nullopt;
    return PatchPlaneMatch{found->index, found->flipped};
}

std::int32_t find_patch_plane(PatchShapeBuilder& builder, const math::Vec3& a, const math::Vec3& b,
                              const math::Vec3& c) {
    const PatchArithmetic mode = builder.mode;
    const math::Vec3 d1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const math::Vec3 d2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    math::Vec3 n{
        narrow(static_cast<double>(d1[2]) * d2[1] - static_cast<double>(d1[1]) * d2[2]),
        narrow(static_cast<double>(d2[2]) * d1[0] - static_cast<double>(d1[2]) * d2[0]),
        narrow(static_cast<double>(d1[1]) * d2[0] - static_cast<double>(d1[0]) * d2[1]),
    };
    const float length = narrow(square_root(narrow_in(mode, dot_xy_then_z(n, n))));
    if (length == 0.0f) return -1;
    const double r = narrow_in(mode, 1.0 / length);
    for (auto& component : n) component = narrow(component * r);

    const std::int32_t found = search_triangle_plane(builder, n, a, b, c);
    if (past_work_limit(builder)) return -1;
    if (found >= 0) return found;
    if (builder.planes.size() >= PATCH_MAX_PLANES) {
        builder.overflow = true;
        return -1;
    }
    builder.planes.push_back(PatchPlane{n, narrow(dot_xy_then_z(a, n))});
    return static_cast<std::int32_t>(builder.planes.size() - 1);
}

void add_patch_facet(PatchShapeBuilder& builder, PatchFacet candidate, const PatchGrid& grid, std::size_t i,
                     std::size_t j, int which) {
    if (facet_candidate_kept(builder, candidate, grid, i, j, which)) builder.facets.push_back(std::move(candidate));
}

namespace {

bool facet_candidate_kept(PatchShapeBuilder& builder, PatchFacet& candidate, const PatchGrid& grid, std::size_t i,
                          std::size_t j, int which) {
    if (builder.overflow) return false;
    if (builder.facets.size() >= PATCH_MAX_FACETS) {
        builder.overflow = true;
        return false;
    }
    if (i + 1 >= PATCH_GRID_SIZE || j + 1 >= PATCH_GRID_SIZE) internal_error("patch facet cell outside the grid");
    const PatchArithmetic mode = builder.mode;
    const auto& p = grid.points;

    std::array<math::Vec3, 4> corners;
    std::size_t corner_count = 3;
    if (which == -1) {
        corners = {p[i][j], p[i + 1][j], p[i + 1][j + 1], p[i][j + 1]};
        corner_count = 4;
    } else if (which == 0) {
        corners = {p[i][j], p[i + 1][j], p[i + 1][j + 1], math::Vec3{}};
    } else {
        corners = {p[i + 1][j + 1], p[i][j + 1], p[i][j], math::Vec3{}};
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
    if (candidate.surface == -1) return false;
    const PatchPlane surface = at(builder.planes, static_cast<std::size_t>(candidate.surface));

    // The facet's true outline must exist and stay inside the working range.
    for (const FacetBorder& border : candidate.borders) {
        if (border.plane == -1) return false;
    }
    Winding& winding = builder.windings[0];
    Winding& spare = builder.windings[1];
    base_winding_into(surface.normal, surface.distance, mode, winding);
    if (!chop_by_borders(builder, candidate, winding, spare, [](const FacetBorder&) { return false; })) return false;
    math::Vec3 mins;
    math::Vec3 maxs;
    winding_bounds(winding, mins, maxs);
    for (int c = 0; c < 3; ++c) {
        if (!(maxs[c] > -WINDING_HALF && mins[c] < WINDING_HALF && maxs[c] - mins[c] <= WINDING_HALF)) return false;
    }

    // The bevels go by the outline chopped by every border but the surface
    // plane itself. When no border is the surface plane, that is the outline
    // just made, so only a facet bordered by its own plane chops again.
    const std::int32_t surface_plane = candidate.surface;
    bool bordered_by_surface = false;
    for (const FacetBorder& border : candidate.borders) {
        bordered_by_surface = bordered_by_surface || border.plane == surface_plane;
    }
    bool outlined = true;
    if (bordered_by_surface) {
        base_winding_into(surface.normal, surface.distance, mode, winding);
        outlined = chop_by_borders(builder, candidate, winding, spare,
                                   [surface_plane](const FacetBorder& border) { return border.plane == surface_plane; });
    }
    if (outlined) {
        add_axial_bevels(builder, candidate, surface, winding);
        add_edge_bevels(builder, candidate, winding);
        candidate.borders.push_back(FacetBorder{candidate.surface, true});
    }
    return true;
}

}  // namespace

Winding base_winding_for_plane(const math::Vec3& normal, float distance, PatchArithmetic mode) {
    Winding out;
    base_winding_into(normal, distance, mode, out);
    return out;
}

namespace {

void base_winding_into(const math::Vec3& normal, float distance, PatchArithmetic mode, Winding& out) {
    int axis = -1;
    float largest = -WINDING_HALF;
    for (int c = 0; c < 3; ++c) {
        const float magnitude = std::fabs(normal[c]);
        if (magnitude > largest) {
            largest = magnitude;
            axis = c;
        }
    }
    math::Vec3 up{0.0f, 0.0f, 0.0f};
    if (axis == 0 || axis == 1) up[2] = 1.0f;
    if (axis == 2) up[0] = 1.0f;

    const double v = narrow_in(mode, dot_xy_then_z(up, normal));
    for (int c = 0; c < 3; ++c) up[c] = narrow(static_cast<double>(up[c]) - v * normal[c]);
    if (normalize_in_place(up, mode) == 0.0) up = {0.0f, 0.0f, 0.0f};

    const math::Vec3 org{normal[0] * distance, normal[1] * distance, normal[2] * distance};
    math::Vec3 right{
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
        math::Vec3 out;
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
    out.assign({corner(-1.0f, 1.0f), corner(1.0f, 1.0f), corner(1.0f, -1.0f), corner(-1.0f, -1.0f)});
}

}  // namespace

std::optional<Winding> chop_winding(const Winding& winding, const math::Vec3& normal, float distance,
                                    PatchArithmetic mode) {
    Winding out;
    switch (chop_winding_into(winding, normal, distance, mode, out)) {
        case ChopResult::Nothing:
            return std::nullopt;
        case ChopResult::Whole:
            return winding;
        case ChopResult::Cut:
            break;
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
    auto visit = [&](const math::Vec3& n, float distance) {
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
