#pragma once
// The world walk: which of the world's own pieces (brushes, terrain
// partitions, patches) a trace is clipped against, and in which order.
//
// Every trace takes the fast walk over the bounding-volume hierarchy, near
// child first, brushes in one pass and the other kinds in a second. When the
// world has a BSP leaf tree and the fast answer could differ from the retail
// one (a world brush or world patch was involved, a near tie was marked, or
// the start contact is ambiguous), the world's model-0 pieces are clipped
// again in the retail leaf order and the submodel pieces by the hierarchy.
//
// The walk reads only immutable tables; its state lives on the caller's
// stack and in per-thread storage (the near-tie flag and the exact walk's
// stamp table), so any number of threads may walk one world at once. The
// common path allocates nothing.

#include <array>
#include <cstdint>

#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::world {

inline constexpr std::uint64_t LEAFS_NOT_RECORDED = 0xFFFFFFFFFFFFFFFFull;

struct BvhWalker {
    TraceWork work;
    // Only the first `leaf_count` entries are ever read, so they start unset.
    std::array<std::uint32_t, 64> leafs;
    std::uint64_t leaf_count = 0;  // LEAFS_NOT_RECORDED: leafs are not recorded
    // For each recorded leaf, false when the brush pass saw every item of it
    // and each was a brush, so the pass over the other kinds has nothing to
    // clip there; true when it may have. Only the first `leaf_count` are read.
    std::array<bool, 64> leaf_holds_others;
    bool submodel_only = false;
    bool stop = false;  // a world patch was touched
};

// Lowers `result` by the world's own pieces. Does nothing without nodes.
void walk_trace_leafs(const CollisionWorld& world, const TraceWork& work, TraceResult& result);

// The fast walk from `node` and its subtree.
void walk_bvh_node(const CollisionWorld& world, std::uint32_t node, BvhWalker& walker, bool brushes_pass,
                   TraceResult& result);

// The items of one hierarchy leaf, in stored order.
void clip_bvh_leaf(const CollisionWorld& world, std::uint32_t node, BvhWalker& walker, bool brushes_pass,
                   TraceResult& result);

// Whether another piece touches the box at the start differently from the
// reported hit.
bool start_contact_ambiguous(const CollisionWorld& world, const TraceWork& work, const TraceResult& result);

// The retail leaf order over the world's model-0 pieces, each clipped once.
// Entered again on the same thread while it runs: internal error.
void exact_world_walk(const CollisionWorld& world, const TraceWork& work, TraceResult& result);

// Holds the calling thread's exact-walk scratch while it lives; a second
// holder on the same thread is the internal error.
class ExactWalkScratch {
  public:
    ExactWalkScratch();
    ~ExactWalkScratch();
    ExactWalkScratch(const ExactWalkScratch&) = delete;
    ExactWalkScratch& operator=(const ExactWalkScratch&) = delete;

    // Sizes the table for `pieces` and returns this walk's stamp.
    std::uint32_t begin(std::size_t pieces);
    // True the first time a slot is seen under the current stamp.
    bool stamp(std::size_t slot);
};

// The work record of a world trace: shape from mins and maxs (`box` 1 keeps
// the box for brushes), pass model from the pass, the other flags 0.
TraceWork make_trace_work(const TraceRequest& request);
// The same from the request's capsule, already made with its `box`.
TraceWork make_trace_work(const TraceRequest& request, const CapsuleShape& shape);

}  // namespace brov::world
