/*
 * Clips one trace against the pieces of a collision world, first by a fast walk of the bounding
 * hierarchy and, where that answer may depend on order or on a near tie, by a walk of the leaf
 * tables. `walk_trace_leafs` drives both: it takes brushes first, then the other kinds, and judges
 * whether the fast hit can stand. If not, it puts the incoming result back, runs
 * `exact_world_walk` and then adds the submodel pieces. The passes share one result, whose falling
 * fraction shrinks the swept box that later pieces are tested against. Visit marks for the exact
 * walk live in per-thread storage, so that walk may not be nested on a thread.
 */
#include "world/collision/walk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "base/internal_error.h"
#include "world/collision/bvh_walk.h"
#include "world/collision/clip.h"

namespace brov::world {

namespace {

// A slot counts as visited when its stamp equals `counter`. Raising the counter therefore forgets
// a whole walk's marks at once, without clearing the vector.
struct ExactScratchState {
    bool in_use = false;
    std::uint32_t counter = 0;
    std::vector<std::uint32_t> stamps;
};

// One state per thread needs no lock, and the vector keeps its memory from one trace to the next.
thread_local ExactScratchState exact_scratch;

struct SweptBox {
    math::Vec3 lo{};
    math::Vec3 hi{};

    // Boxes that only touch count as meeting. The test is written as a negated conjunction, so a
    // NaN on any side makes a comparison false and the answer a miss.
    bool meets(const math::Vec3& mins, const math::Vec3& maxs) const {
        for (int i = 0; i < 3; ++i) {
            if (!(maxs[i] >= lo[i] && mins[i] <= hi[i])) return false;
        }
        return true;
    }
};

// Bounds the moving box from the start to fraction `f`, with one unit of slack on each side. On an
// axis from 0 to 100 with mins -15, maxs 15 and f 0.5, the current point is 50 and the range is
// -16 to 66. Min and max are taken per axis, so a backward move works too.
SweptBox swept_box(const TraceWork& work, float f) {
    SweptBox box;
    for (int i = 0; i < 3; ++i) {
        const float cur = work.start[i] + f * (work.end[i] - work.start[i]);
        box.lo[i] = std::min(work.start[i], cur) + work.mins[i] - 1.0f;
        box.hi[i] = std::max(work.start[i], cur) + work.maxs[i] + 1.0f;
    }
    return box;
}

// The sum is made in double and capped at 1, so the margin never carries the box past the trace's
// end.
float margin_fraction(float fraction) {
    return static_cast<float>(
        std::min(static_cast<double>(fraction) + static_cast<double>(NEAR_TIE_WINDOW), 1.0));
}

// The swept box of one walk at the trace's fraction as it stands. A walk
// tests it at every node and item while the fraction changes only at a hit,
// so the box is worked out again only when the fraction's bits change: the
// same inputs give the same box.
class SweptBoxMemo {
  public:
    // With `margin`, the box reaches the fraction plus the near-tie window.
    SweptBoxMemo(const TraceWork& work, bool margin) : work_(work), margin_(margin) {}

    // The reference points into the memo, and a later call with another fraction overwrites what
    // it shows. A caller that needs a steady box while hits lower the fraction must copy it.
    const SweptBox& at(float fraction) {
        const auto bits = std::bit_cast<std::uint32_t>(fraction);
        if (!valid_ || bits != bits_) {
            box_ = swept_box(work_, margin_ ? margin_fraction(fraction) : fraction);
            bits_ = bits;
            valid_ = true;
        }
        return box_;
    }

  private:
    // Held by reference, so the trace work must outlive the memo and keep its values; the memo
    // checks for a changed fraction only.
    const TraceWork& work_;
    bool margin_;
    // Needed because zero is also the bit pattern of fraction 0.0, which would otherwise match a
    // box that was never worked out.
    bool valid_ = false;
    std::uint32_t bits_ = 0;
    SweptBox box_;
};

// Relies on the partitions being sorted by first triangle. With first triangles 0, 10 and 25,
// triangle 12 finds the third entry as the first one beyond it, so the count is 2 and the answer
// 1. Triangle 10 gives 1 as well, since a partition owns its first triangle.
std::uint32_t partition_of_triangle(const CollisionWorld& world, std::uint32_t triangle) {
    const auto& parts = world.terrain.partitions;
    const auto it =
        std::upper_bound(parts.begin(), parts.end(), triangle,
                         [](std::uint32_t t, const TerrainPartition& p) { return t < p.first_triangle; });
    const auto count = static_cast<std::uint32_t>(it - parts.begin());
    if (count == 0) internal_error("a terrain triangle before every partition");
    return count - 1;
}

// Clips the items of each leaf that the leaf walk hands it. The walk reads the shrinking fraction
// back through `fraction`, so a hit in one leaf can shorten the rest of the walk.
class ExactVisitor final : public LeafWalkVisitor {
  public:
    ExactVisitor(const CollisionWorld& world, const TraceWork& work, TraceResult& result,
                 ExactWalkScratch& scratch)
        : world_(world), work_(work), result_(result), scratch_(scratch), swept_(work, false) {}

    float fraction() const override { return result_.fraction; }

    void visit_leaf(std::uint32_t leaf) override {
        const LeafWalkTables& tables = world_.leaf_walk;
        const LeafRange& range = at(tables.leaf_ranges, leaf);
        const std::size_t brushes = world_.brushes.size();
        const std::size_t terrain = world_.terrain.partitions.size();
        for (std::uint32_t i = 0; i < range.count; ++i) {
            const LeafItem& item = at(tables.leaf_items, std::size_t{range.first} + i);
            // Asked again for each item, because a clip may just have lowered the fraction and so
            // shortened the box.
            const SweptBox& box = swept_.at(result_.fraction);
            if (!box.meets(item.mins, item.maxs)) continue;
            // Slots number all pieces in one run: brushes, then terrain partitions, then patches.
            // With 10 brushes and 3 partitions, brush 4 is slot 4, partition 2 is slot 12 and
            // patch 0 is slot 13. The order has to keep the ranges apart, or one piece would hide
            // another.
            std::size_t slot = 0;
            std::uint32_t kind = 0;
            switch (item.kind) {
                case LEAF_ITEM_BRUSH:
                    slot = item.index;
                    kind = BVH_ITEM_BRUSH;
                    break;
                case LEAF_ITEM_TERRAIN:
                    slot = brushes + item.index;
                    kind = BVH_ITEM_TERRAIN;
                    break;
                case LEAF_ITEM_PATCH:
                    slot = brushes + terrain + item.index;
                    kind = BVH_ITEM_PATCH;
                    break;
                default:
                    internal_error("leaf item of an unknown kind");
            }
            // The same piece can be listed in several leaves; the stamp lets it be clipped once
            // per walk. It comes after the box test, so a piece turned away there stays unmarked.
            if (!scratch_.stamp(slot)) continue;
            clip_piece(world_, kind, item.index, work_, result_);
            // At fraction 0 no later piece can be nearer, so the rest of the leaf is left alone.
            if (result_.fraction <= 0.0f) return;
        }
    }

  private:
    const CollisionWorld& world_;
    const TraceWork& work_;
    TraceResult& result_;
    ExactWalkScratch& scratch_;
    SweptBoxMemo swept_;
};

}  // namespace

// Claims the thread's stamps for the lifetime of this object. A second walk inside the first would
// raise the counter and make the outer walk forget its marks.
ExactWalkScratch::ExactWalkScratch() {
    if (exact_scratch.in_use) internal_error("the exact world walk entered twice on one thread");
    exact_scratch.in_use = true;
}

ExactWalkScratch::~ExactWalkScratch() { exact_scratch.in_use = false; }

// Starts a new set of marks and must run before the first `stamp`. Growing the vector, or reaching
// the last counter value, clears the stamps and restarts from 0. The counter is then raised to at
// least 1, so a zeroed slot reads as not visited.
std::uint32_t ExactWalkScratch::begin(std::size_t pieces) {
    if (exact_scratch.stamps.size() < pieces || exact_scratch.counter == 0xFFFFFFFFu) {
        exact_scratch.stamps.assign(pieces, 0);
        exact_scratch.counter = 0;
    }
    return ++exact_scratch.counter;
}

// Returns true on the first visit to a slot since `begin` and false on a repeat.
bool ExactWalkScratch::stamp(std::size_t slot) {
    std::uint32_t& s = at(exact_scratch.stamps, slot);
    if (s == exact_scratch.counter) return false;
    s = exact_scratch.counter;
    return true;
}

TraceWork make_trace_work(const TraceRequest& request) {
    return make_trace_work(request, capsule_shape(request.mins, request.maxs, request.box));
}

// Takes a shape the caller has already derived; it should belong to the request's own mins, maxs
// and box flag, since nothing here compares them.
TraceWork make_trace_work(const TraceRequest& request, const CapsuleShape& shape) {
    TraceWork work;
    // Only a model pass is carried over. For an entity pass or none, the work keeps its default
    // pass fields.
    if (request.pass.kind == TracePass::Kind::Model) {
        work.has_pass_model = 1;
        work.pass_model = request.pass.model;
    }
    work.start = request.start;
    work.end = request.end;
    work.mins = request.mins;
    work.maxs = request.maxs;
    work.centre = shape.centre;
    work.radius = shape.radius;
    work.offset = shape.offset;
    work.mask = request.mask;
    // `offset` and `local_offset` start out equal.
    work.local_offset = shape.offset;
    work.box = request.box;
    return work;
}

namespace {

// The box is taken once, at the fraction the leaf is entered with. Returns
// false only from the brush pass, when it saw every item of the leaf and
// each was a brush.
bool clip_leaf_items(const CollisionWorld& world, std::uint32_t node_index, BvhWalker& walker,
                     bool brushes_pass, TraceResult& result, SweptBoxMemo& swept) {
    const BvhNode& node = at(world.bvh_nodes, node_index);
    const TraceWork& work = walker.work;
    // Copied rather than referenced, so the box stays as it was on entry even when a hit lowers
    // the fraction.
    const SweptBox box = swept.at(result.fraction);
    // True is the cautious answer on every early exit: it only says the leaf may hold other kinds,
    // so the second pass looks at it again.
    if (!box.meets(node.mins, node.maxs)) return true;
    bool others = !brushes_pass;
    for (std::uint32_t i = 0; i < node.count; ++i) {
        if (result.fraction <= 0.0f) return true;
        const BvhItem& item = at(world.bvh_items, std::size_t{node.first} + i);
        // Both tests are pure; the cheaper one goes first.
        if ((item.kind == BVH_ITEM_BRUSH) != brushes_pass) {
            others = true;
            continue;
        }
        if (!box.meets(item.mins, item.maxs)) continue;
        switch (item.kind) {
            case BVH_ITEM_BRUSH:
                // A submodel walk passes over pieces of model 0.
                if (walker.submodel_only != 0 && at(world.brushes, item.index).model == 0) continue;
                clip_piece(world, item.kind, item.index, work, result);
                break;
            case BVH_ITEM_TERRAIN:
                // The segment test is tighter than the swept box and is applied to terrain and
                // static models, not to brushes or patches.
                if (segment_misses_box(work, item.mins, item.maxs)) continue;
                if (walker.submodel_only != 0 && at(world.terrain_partition_models, item.index) == 0)
                    continue;
                clip_piece(world, item.kind, item.index, work, result);
                break;
            case BVH_ITEM_PATCH: {
                const PatchCollision& patch = at(world.patches, item.index);
                if (walker.submodel_only != 0) {
                    if (patch.model != 0) clip_piece(world, item.kind, item.index, work, result);
                    break;
                }
                if (!world.has_leaf_walk() || patch.model != 0) {
                    clip_piece(world, item.kind, item.index, work, result);
                    break;
                }
                // A patch of model 0 is not clipped here when the world has leaf tables. If its
                // contents match the mask and its bounds are touched, the walk stops, and
                // `walk_trace_leafs` settles the trace with the exact walk instead.
                const PieceCapsule capsule{work.centre, work.radius, work.offset};
                if ((patch.content_flags & work.mask) != 0 &&
                    patch_bounds_touched(work.start, work.end, capsule, patch, world.collision_variant)) {
                    walker.stop = 1;
                    return true;
                }
                break;
            }
            case BVH_ITEM_STATIC_MODEL:
                if (segment_misses_box(work, item.mins, item.maxs)) continue;
                clip_piece(world, item.kind, item.index, work, result);
                break;
            default:
                clip_piece(world, item.kind, item.index, work, result);
                break;
        }
    }
    return others;
}

}  // namespace

void clip_bvh_leaf(const CollisionWorld& world, std::uint32_t node_index, BvhWalker& walker,
                   bool brushes_pass, TraceResult& result) {
    // A lone leaf gets a memo of its own, with the near-tie margin as in the full walk. The answer
    // about other kinds is dropped.
    SweptBoxMemo swept(walker.work, true);
    clip_leaf_items(world, node_index, walker, brushes_pass, result, swept);
}

namespace {

// The walk of `walk_bvh_node` with the swept box of a memo its caller may
// already have asked; with `start_entered`, the caller has made the start
// node's test itself.
void walk_bvh_with(const CollisionWorld& world, std::uint32_t start_node, BvhWalker& walker,
                   bool brushes_pass, TraceResult& result, SweptBoxMemo& swept, bool start_entered) {
    const TraceWork& work = walker.work;
    const auto enter = [&](std::uint32_t index, const BvhNode& node) {
        // The subtree of static models is left out of this walk.
        if (index == world.static_models_root) return false;
        if (walker.submodel_only != 0 && node.has_model_pieces == 0) return false;
        const SweptBox& box = swept.at(result.fraction);
        if (!box.meets(node.mins, node.maxs)) return false;
        // The segment test may turn a node away only if it holds no brushes or patches, because
        // the leaf pass does not apply that test to those kinds.
        return !(node.has_brushes_or_patches == 0 && segment_misses_box(work, node.mins, node.maxs));
    };
    const auto leaf = [&](std::uint32_t index, const BvhNode&) {
        // The count goes on rising after the array is full, which is how the caller learns of an
        // overflow: with room for 4 leaves, a fifth gives a count of 5 and the list is known to be
        // incomplete. `LEAFS_NOT_RECORDED` switches recording off.
        const std::uint64_t slot = walker.leaf_count;
        if (slot != LEAFS_NOT_RECORDED) {
            if (slot < walker.leafs.size()) walker.leafs[slot] = index;
            ++walker.leaf_count;
        }
        const bool others = clip_leaf_items(world, index, walker, brushes_pass, result, swept);
        if (slot < walker.leaf_holds_others.size()) walker.leaf_holds_others[slot] = others;
        return walker.stop == 0;
    };
    // The start node is not tested again when the caller has done so.
    if (start_entered) {
        for_each_bvh_leaf_below(world, start_node, BvhChildOrder::near_first(work), enter, leaf);
    } else {
        for_each_bvh_leaf(world, start_node, BvhChildOrder::near_first(work), enter, leaf);
    }
}

}  // namespace

void walk_bvh_node(const CollisionWorld& world, std::uint32_t start_node, BvhWalker& walker,
                   bool brushes_pass, TraceResult& result) {
    // A stop set by an earlier pass with the same walker holds for this one too.
    if (walker.stop != 0) return;
    SweptBoxMemo swept(walker.work, true);
    walk_bvh_with(world, start_node, walker, brushes_pass, result, swept, false);
}

// Tells whether another piece near the start would report a different contact from the one in
// `result`. Each candidate is clipped alone, and one that disagrees is enough for true. An empty
// hierarchy gives false.
bool start_contact_ambiguous(const CollisionWorld& world, const TraceWork& work, const TraceResult& result) {
    if (world.bvh_nodes.empty()) return false;
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (int i = 0; i < 3; ++i) {
        // The box stands still at the start, with one unit of slack: a start of 0 with mins -15
        // and maxs 15 covers -16 to 16.
        lo[i] = work.start[i] + work.mins[i] - 1.0f;
        hi[i] = work.start[i] + work.maxs[i] + 1.0f;
    }
    const auto meets = [&](const math::Vec3& mins, const math::Vec3& maxs) {
        for (int i = 0; i < 3; ++i) {
            if (!(maxs[i] >= lo[i] && mins[i] <= hi[i])) return false;
        }
        return true;
    };
    // The item that produced the reported hit.
    std::uint32_t hit_kind = 0xFFFFFFFFu;
    std::uint32_t hit_index = 0;
    switch (result.hit_kind) {
        case TraceHit::Brush:
            hit_kind = BVH_ITEM_BRUSH;
            hit_index = result.hit_index;
            break;
        case TraceHit::TerrainTriangle:
            hit_kind = BVH_ITEM_TERRAIN;
            // Terrain items are indexed by partition, so a triangle hit has to be mapped to its
            // partition before the two can be compared.
            hit_index = partition_of_triangle(world, result.hit_index);
            break;
        case TraceHit::TerrainPartition:
            hit_kind = BVH_ITEM_TERRAIN;
            hit_index = result.hit_index;
            break;
        case TraceHit::Patch:
            hit_kind = BVH_ITEM_PATCH;
            hit_index = result.hit_index;
            break;
        default:
            break;
    }
    const bool hit_is_brush = result.hit_kind == TraceHit::Brush;
    const std::uint32_t hit_brush_model = hit_is_brush ? at(world.brushes, result.hit_index).model : 0;
    bool ambiguous = false;
    const auto enter = [&](std::uint32_t index, const BvhNode& node) {
        return index != world.static_models_root && meets(node.mins, node.maxs);
    };
    const auto leaf = [&](std::uint32_t, const BvhNode& node) {
        for (std::uint32_t i = 0; i < node.count; ++i) {
            const BvhItem& item = at(world.bvh_items, std::size_t{node.first} + i);
            if (!meets(item.mins, item.maxs)) continue;
            // The piece that made the hit cannot be its own rival.
            if (item.kind == hit_kind && item.index == hit_index) continue;
            if (item.kind == BVH_ITEM_PATCH && world.has_leaf_walk()) {
                const PatchCollision& patch = at(world.patches, item.index);
                // For such a patch, touching its bounds is already enough to call the start
                // ambiguous; otherwise it is skipped without a clip.
                if (patch.model == 0 && (patch.content_flags & work.mask) != 0) {
                    const PieceCapsule capsule{work.centre, work.radius, work.offset};
                    if (patch_bounds_touched(work.start, work.end, capsule, patch, world.collision_variant)) {
                        ambiguous = true;
                        return false;
                    }
                    continue;
                }
            }
            // A fresh result for each piece keeps earlier hits from cutting its contact short.
            TraceResult fresh = fresh_trace_result(work.end);
            clip_piece(world, item.kind, item.index, work, fresh);
            // Only pieces that are solid at the start or hit within the near-tie window can
            // compete with the reported contact.
            if (!(fresh.startsolid != 0 || fresh.fraction <= NEAR_TIE_WINDOW)) continue;
            const bool item_is_brush = item.kind == BVH_ITEM_BRUSH;
            // Two brushes are alike when they share a model, and two pieces that are not brushes
            // are alike in any case. A brush and a patch are not.
            bool same_class = false;
            if (item_is_brush && hit_is_brush) {
                same_class = at(world.brushes, item.index).model == hit_brush_model;
            } else {
                same_class = !item_is_brush && !hit_is_brush;
            }
            // The normals are compared by their bits, so 0.0 and -0.0 count as different.
            const bool same =
                fresh.startsolid == result.startsolid && fresh.allsolid == result.allsolid &&
                fresh.surface_flags == result.surface_flags &&
                std::memcmp(fresh.normal.data(), result.normal.data(), sizeof(math::Vec3)) == 0 && same_class;
            if (!same) {
                ambiguous = true;
                return false;
            }
        }
        return true;
    };
    // Stored order will do, since the answer does not depend on which rival is found first.
    for_each_bvh_leaf(world, 0, BvhChildOrder::stored(), enter, leaf);
    return ambiguous;
}

// Clips through the leaf tables, lowering `result` in place. The walk wants a centred box: mins
// (-15, -15, 0) and maxs (15, 15, 70) with centre (0, 0, 35) become extents (15, 15, 35), and a
// start at z 100 becomes 135. It counts as a point only if all six bounds are zero.
void exact_world_walk(const CollisionWorld& world, const TraceWork& work, TraceResult& result) {
    ExactWalkScratch scratch;
    scratch.begin(world.piece_count());
    math::Vec3 start{};
    math::Vec3 end{};
    math::Vec3 extents{};
    bool is_point = true;
    for (int i = 0; i < 3; ++i) {
        start[i] = work.start[i] + work.centre[i];
        end[i] = work.end[i] + work.centre[i];
        extents[i] = work.maxs[i] - work.centre[i];
        if (work.mins[i] != 0.0f || work.maxs[i] != 0.0f) is_point = false;
    }
    ExactVisitor visitor(world, work, result, scratch);
    trace_leaf_walk(world.leaf_walk, start, end, extents, is_point, visitor);
}

// Combines the fast walk, the check of its hit and, if needed, the exact walk. `result` may
// already hold a hit from before the call; its fraction limits the search.
void walk_trace_leafs(const CollisionWorld& world, const TraceWork& work, TraceResult& result) {
    if (world.bvh_nodes.empty()) return;
    // Kept so that the exact walk can start from what the caller passed in, not from the fast hit.
    const TraceResult saved = result;
    // The flag outlives a trace on its thread, so one left by an earlier trace would force an
    // exact walk here.
    clear_near_tie_flag();

    // Where the hierarchy holds only a few pieces (a clip-map level's models
    // and terrain), most traces miss the root's box. Both passes would turn
    // the root away at its first test, and the box at the trace's start lies
    // inside the swept one, so no piece meets it there either. The test here
    // is the whole of the brush pass's test of the root, whose walk then
    // starts below it; both passes ask the box of the same memo.
    SweptBoxMemo swept(work, true);
    const BvhNode& root = world.bvh_nodes.front();
    const bool root_missed =
        world.static_models_root == 0 || !swept.at(result.fraction).meets(root.mins, root.maxs);
    const bool root_entered =
        !root_missed && !(root.has_brushes_or_patches == 0 && segment_misses_box(work, root.mins, root.maxs));
    bool stopped = false;
    if (root_entered) {
        BvhWalker walker;
        // The walker gets its own copy, while the memo reads the caller's `work`. Both must hold
        // the same values, or the boxes would belong to another trace.
        walker.work = work;
        walk_bvh_with(world, 0, walker, true, result, swept, true);
        if (walker.leaf_count > walker.leafs.size()) {
            // The recorded list is incomplete, so the second pass walks the hierarchy again from
            // the root, with recording off.
            walker.leaf_count = LEAFS_NOT_RECORDED;
            if (walker.stop == 0) walk_bvh_with(world, 0, walker, false, result, swept, false);
        } else {
            // A leaf of brushes alone is passed over: the pass over the other
            // kinds would skip every item of it and change nothing.
            for (std::uint64_t i = 0; i < walker.leaf_count && walker.stop == 0; ++i) {
                if (!walker.leaf_holds_others[i]) continue;
                clip_leaf_items(world, walker.leafs[i], walker, false, result, swept);
            }
        }
        stopped = walker.stop != 0;
    }

    bool exact = stopped;
    if (!exact) {
        // Without a hit there is no tie to settle, and the result stands, unless a patch stopped
        // the walk.
        if (!(result.fraction < 1.0f)) return;
        exact = near_tie_flag();
    }
    if (!exact) {
        if (result.hit_kind == TraceHit::Brush) {
            // A submodel brush's fast hit stands; a world brush's may tie.
            if (at(world.brushes, result.hit_index).model == 0) exact = true;
            // A submodel brush hit at fraction 0 does not return here: it goes on to the start
            // contact check below.
            if (!exact && !(result.fraction <= 0.0f)) return;
        }
        if (exact) {
        } else if (result.fraction <= 0.0f &&
                   (work.box != 0 || result.allsolid != 0 ||
                    (!root_missed && start_contact_ambiguous(world, work, result)))) {
            exact = true;
        } else if (result.hit_kind != TraceHit::TerrainTriangle || !world.has_leaf_walk()) {
            return;
        } else if (at(world.terrain_triangle_in_leafs, result.hit_index) != 0) {
            return;
        } else {
            const std::uint32_t partition = partition_of_triangle(world, result.hit_index);
            // Terrain that belongs to a submodel keeps its fast hit.
            if (at(world.terrain_partition_models, partition) != 0) return;
            // Works back from the capsule to the point it touches: the centre at the hit, moved to
            // the end that faces the surface, then one radius against the normal. On a floor with
            // normal (0, 0, 1), an origin at z 0, centre 35, offset 20 and radius 15 give 35 - 20
            // - 15 = 0.
            math::Vec3 p{};
            const bool up = result.normal[2] > 0.0f;
            for (int i = 0; i < 3; ++i) {
                const float moved = work.start[i] + result.fraction * (work.end[i] - work.start[i]);
                const float centred = moved + work.centre[i];
                const float shifted = up ? centred - work.offset[i] : centred + work.offset[i];
                p[i] = shifted - result.normal[i] * work.radius;
            }
            // If the leaf at the contact point lists the partition, the fast hit stands.
            if (leaf_holds_item(world.leaf_walk, leaf_of_point(world.leaf_walk, p), LEAF_ITEM_TERRAIN,
                                partition)) {
                return;
            }
            math::Vec3 s{};
            math::Vec3 e{};
            math::Vec3 extents{};
            bool is_point = true;
            for (int i = 0; i < 3; ++i) {
                s[i] = work.start[i] + work.centre[i];
                e[i] = work.end[i] + work.centre[i];
                extents[i] = work.maxs[i] - work.centre[i];
                if (work.mins[i] != 0.0f || work.maxs[i] != 0.0f) is_point = false;
            }
            // The contact point can lie in a leaf without the partition although the move meets
            // one that has it, so the moved box is tried up to the hit's fraction before the hit
            // is given up.
            if (walk_leafs_segment(world.leaf_walk, s, e, extents, is_point, result.fraction,
                                   LEAF_ITEM_TERRAIN, partition)) {
                return;
            }
            exact = true;
        }
    }
    // A world without leaf tables has no exact walk and keeps the fast result.
    if (!exact || !world.has_leaf_walk()) return;

    // The restore must come first: with the fast hit still in place, its fraction would limit the
    // exact walk.
    result = saved;
    exact_world_walk(world, work, result);
    // A root that holds no submodel piece is turned away by the first test of
    // the submodel walks, so they would leave the result as it is.
    if (world.static_models_root == 0 || at(world.bvh_nodes, 0).has_model_pieces == 0) return;
    // Submodel pieces are clipped on top of the exact result, so they count only where they lower
    // its fraction. Both calls walk from the root, brushes first, so no leaves need recording.
    BvhWalker models;
    models.work = work;
    models.leaf_count = LEAFS_NOT_RECORDED;
    models.submodel_only = 1;
    walk_bvh_node(world, 0, models, true, result);
    walk_bvh_node(world, 0, models, false, result);
}

}  // namespace brov::world
