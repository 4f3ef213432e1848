#pragma once
// Box and capsule traces into a clip map: the entries, the sweep record they
// build, the per-thread scratch, point contents, the bsp world sweep and the
// brush tests.
//
// A trace shape is the capsule that stands for the caller's box: a vertical
// segment of `half_height` around the box centre swept by a sphere of
// `radius`. Every rounding below is the retail game's: mode 1 (maps with a
// CoD4 mesh) keeps intermediates in double or in the software extended
// float, mode 0 (CoD2) rounds them to single precision where CoD2 did.
//
// Any thread may trace; each keeps its own scratch and leaf list, which grow
// to the largest map traced and never shrink, so a trace allocates nothing
// once they have grown. An index out of range met during a trace is an
// internal error; `check_clip_map_trees` refuses maps that would have one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "math/vec3.h"
#include "world/clipmap/clip_map.h"
#include "world/collision/clip_world.h"

namespace brov::world {

enum class ClipArithMode : std::uint8_t { Cod2 = 0, Cod4 = 1 };

// 2^-150: a double above it rounds to a positive single.
inline constexpr double CLIP_TINY = 7.006492321624085e-46;
// The most leaves a position query tests; later ones are dropped.
inline constexpr std::size_t CLIP_LEAF_LIST_LIMIT = 1024;

// One trace's shape and path, built once by `setup_clip_sweep`.
struct ClipSweep {
    math::Vec3 capsule_mins{};
    math::Vec3 capsule_maxs{};
    math::Vec3 box_mins{};
    math::Vec3 box_maxs{};
    math::Vec3 centre_mins{};
    math::Vec3 centre_maxs{};
    math::Vec3 start{};
    math::Vec3 end{};
    std::uint32_t content_mask = 0;
    math::Vec3 half_extents{};
    float radius = 0;
    float half_height = 0;
    float radius_x = 0;
    float radius_y = 0;
    float capsule_half_z = 0;
    float box_radius = 0;
    math::Vec3 delta{};
    float length = 0;
    float length_sq = 0;
    math::Vec3 half_delta{};
    math::Vec3 abs_half_delta{};
    math::Vec3 midpoint{};
    math::Vec3 inv_neg_delta{};
    ClipArithMode mode = ClipArithMode::Cod2;
    bool is_point = false;
    bool axes_only = false;
};

// One thread's stamps: an edge, vertex or partition whose stamp equals
// `trace_stamp` was tested in this trace already.
struct ClipTraceScratch {
    std::vector<std::uint32_t> edge_stamps;
    std::vector<std::uint32_t> vert_stamps;
    std::vector<std::uint32_t> partition_stamps;
    std::uint32_t trace_stamp = 0;
};

// What every test of one trace receives.
struct ClipTraceContext {
    const SharedClipMap& clip_map;
    ClipTraceScratch& scratch;
    const ClipSweep& sweep;
    // The map's leaf brush boxes, when the trace reads them; without them a
    // leaf's brushes are tested from their own records, to the same answer.
    std::span<const LeafBrushBox> leaf_brush_boxes{};
};

// A point of the swept segment: position and fraction of the whole path.
struct ClipSegmentPoint {
    math::Vec3 pos{};
    float fraction = 0;
};

// Holds the calling thread's scratch for one trace. Taking it while it is
// already held on the thread is an internal error.
class ClipScratchLease {
  public:
    ClipScratchLease();
    ~ClipScratchLease();
    ClipScratchLease(const ClipScratchLease&) = delete;
    ClipScratchLease& operator=(const ClipScratchLease&) = delete;

    ClipTraceScratch& scratch() { return *scratch_; }
    std::vector<std::uint32_t>& leaf_list() { return *leaf_list_; }

  private:
    // The thread's state is found once, when the lease is taken; it outlives
    // every lease on its thread.
    bool* taken_ = nullptr;
    ClipTraceScratch* scratch_ = nullptr;
    std::vector<std::uint32_t>* leaf_list_ = nullptr;
};

ClipArithMode clip_arith_mode(const SharedClipMap& map);

ClipSweep setup_clip_sweep(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                           const math::Vec3& maxs, std::uint32_t content_mask, ClipArithMode mode);

// Moves to the next stamp (on the wrap to 0 every stamp is cleared and the
// stamp restarts at 1) and grows the stamp arrays to the map.
void begin_trace(ClipTraceScratch& scratch, const SharedClipMap& map);

// centre + half + margin in the extended float, rounded once to single: a
// bound of a CoD4 position query's box.
float widen_bound_x87(float centre, float half, float margin);

// Appends the leaves whose region meets the box, from `node` down, front
// child first; past `CLIP_LEAF_LIST_LIMIT` entries leaves are dropped.
void gather_leafs(const SharedClipMap& map, const math::Vec3& lower, const math::Vec3& upper,
                  std::int32_t node, ClipArithMode mode, std::vector<std::uint32_t>& list);

// The trace through the whole map: a position query when start equals end
// (float equality per component), else a sweep. Does not fail.
ClipTraceResult clipmap_trace_box(const SharedClipMap& map, const math::Vec3& start, const math::Vec3& end,
                                  const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t content_mask);
// The same trace with every leaf brush tested from its own record rather than
// its leaf brush box: the answer the boxes must leave as it is.
ClipTraceResult clipmap_trace_box_by_brushes(const SharedClipMap& map, const math::Vec3& start,
                                             const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                             std::uint32_t content_mask);
// The same against one leaf record (a CoD4 inline brush model).
ClipTraceResult trace_clip_model(const SharedClipMap& map, const ClipLeaf& leaf, const math::Vec3& start,
                                 const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                 std::uint32_t content_mask);

// The walkable rule of the CoD4 traces: a hit that is neither start-solid
// nor already walkable (a triangle edge's bit) is walkable when its normal's
// z is at least 0.7 in single precision; a NaN normal is not.
void apply_walkable_rule(ClipTraceResult& result);
// The clip world's box trace with the walkable rule applied.
ClipTraceResult trace_set_walkable(const ClipWorld& clip, const math::Vec3& start, const math::Vec3& end,
                                   const math::Vec3& mins, const math::Vec3& maxs,
                                   std::uint32_t content_mask);

// The union of the contents of the brushes holding the point.
std::uint32_t clipmap_point_contents(const SharedClipMap& map, const math::Vec3& point);
std::uint32_t clip_map_point_contents(const SharedClipMap& map, const math::Vec3& point);
// 0 unless the point lies strictly inside the leaf's box.
std::uint32_t leaf_point_contents(const SharedClipMap& map, const ClipLeaf& leaf, const math::Vec3& point);
std::uint32_t brush_tree_point_contents(const SharedClipMap& map, std::uint32_t node,
                                        const math::Vec3& point);

void descend_world_tree(const ClipTraceContext& ctx, std::int32_t node, ClipSegmentPoint p1,
                        ClipSegmentPoint p2, ClipTraceResult& result);
void position_test_leaf(const ClipTraceContext& ctx, const ClipLeaf& leaf, ClipTraceResult& result);
void sweep_test_leaf(const ClipTraceContext& ctx, const ClipLeaf& leaf, ClipTraceResult& result);
void descend_position_tree(const ClipTraceContext& ctx, std::uint32_t node, ClipTraceResult& result);
void descend_sweep_tree(const ClipTraceContext& ctx, std::uint32_t node, ClipSegmentPoint p1,
                        const ClipSegmentPoint& p2, ClipTraceResult& result);
// One brush against the whole centre path S'→E' and the result's fraction.
void brush_sweep_test(const ClipTraceContext& ctx, const ClipBrush& brush, ClipTraceResult& result);

}  // namespace brov::world
