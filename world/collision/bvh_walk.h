#pragma once
// The one depth-first walk of a collision world's hierarchy, shared by the
// trace walk, the start-contact check, the static models and the contents
// query. What a walk tests at a node and does in a leaf is the caller's; the
// order of the visits and the stack are this module's.
//
// The stack lives on the caller's stack and holds 64 node indexes; a walk
// keeps at most one pending sibling per level, so only a tree more than 63
// levels deep reaches the heap. The common path allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/internal_error.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::world {

// A fixed stack of node indexes that spills to the heap only for deep trees.
class BvhNodeStack {
  public:
    void push(std::uint32_t n) {
        if (count_ < fixed_.size() && spill_.empty()) [[likely]] {
            fixed_[count_++] = n;
        } else {
            spill(n);
        }
    }
    bool empty() const { return count_ == 0 && spill_.empty(); }
    // Precondition: not empty.
    std::uint32_t pop() {
        if (!spill_.empty()) {
            const std::uint32_t n = spill_.back();
            spill_.pop_back();
            return n;
        }
        return fixed_[--count_];
    }

  private:
    // Out of line, so the common push stays small enough to inline in the
    // walks.
    [[gnu::noinline]] void spill(std::uint32_t n) { spill_.push_back(n); }

    // Only the entries below `count_` are ever read, so they start unset.
    std::array<std::uint32_t, 64> fixed_;
    std::size_t count_ = 0;
    std::vector<std::uint32_t> spill_;
};

// The order in which a walk enters the two children of an inner node: as
// stored (first, then second), or the child whose centre projects nearer
// along a trace's move first, `first` when the projections are equal (or
// either is NaN).
class BvhChildOrder {
  public:
    static BvhChildOrder stored() { return BvhChildOrder(nullptr); }
    static BvhChildOrder near_first(const TraceWork& work) { return BvhChildOrder(&work); }

    // Whether the inner node's second child is entered before its first.
    bool second_first(const CollisionWorld& world, const BvhNode& node) const {
        if (work_ == nullptr) return false;
        const BvhNode& a = at(world.bvh_nodes, node.first);
        const BvhNode& b = at(world.bvh_nodes, node.second);
        return project_centre(b) < project_centre(a);
    }

  private:
    explicit BvhChildOrder(const TraceWork* work) : work_(work) {
        if (work_ == nullptr) return;
        for (int i = 0; i < 3; ++i) move_[i] = work_->end[i] - work_->start[i];
    }

    // Σ (centre − start)·(end − start) in single precision, summed from 0 in
    // axis order; end − start is the same at every node, so it is taken once
    // per walk.
    float project_centre(const BvhNode& node) const {
        float p = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float centre = (node.mins[i] + node.maxs[i]) * 0.5f;
            p += (centre - work_->start[i]) * move_[i];
        }
        return p;
    }

    const TraceWork* work_;
    math::Vec3 move_{};
};

// Walks the subtree under `root` depth first. Every node reached is first
// shown to `enter(index, node)`, whose false prunes it with its subtree; an
// entered leaf goes to `leaf(index, node)`, whose false ends the walk; an
// entered inner node pushes its children in `order`. Tests in `enter` see the
// state the leaves before them left, so a shrinking trace fraction prunes as
// it shrinks. An index outside the node table is the internal error of `at`.
template <class Enter, class Leaf>
void for_each_bvh_leaf(const CollisionWorld& world, std::uint32_t root, BvhChildOrder order, Enter&& enter,
                       Leaf&& leaf) {
    BvhNodeStack stack;
    stack.push(root);
    while (!stack.empty()) {
        const std::uint32_t index = stack.pop();
        const BvhNode& node = at(world.bvh_nodes, index);
        if (!enter(index, node)) continue;
        if (node.count != 0) {
            if (!leaf(index, node)) return;
            continue;
        }
        if (order.second_first(world, node)) {
            stack.push(node.first);
            stack.push(node.second);
        } else {
            stack.push(node.second);
            stack.push(node.first);
        }
    }
}

// The walk of `for_each_bvh_leaf` with `root` taken as already entered: a
// caller that has made the root's test itself does not make it twice.
template <class Enter, class Leaf>
void for_each_bvh_leaf_below(const CollisionWorld& world, std::uint32_t root, BvhChildOrder order,
                             Enter&& enter, Leaf&& leaf) {
    const BvhNode& top = at(world.bvh_nodes, root);
    if (top.count != 0) {
        leaf(root, top);
        return;
    }
    BvhNodeStack stack;
    if (order.second_first(world, top)) {
        stack.push(top.first);
        stack.push(top.second);
    } else {
        stack.push(top.second);
        stack.push(top.first);
    }
    while (!stack.empty()) {
        const std::uint32_t index = stack.pop();
        const BvhNode& node = at(world.bvh_nodes, index);
        if (!enter(index, node)) continue;
        if (node.count != 0) {
            if (!leaf(index, node)) return;
            continue;
        }
        if (order.second_first(world, node)) {
            stack.push(node.first);
            stack.push(node.second);
        } else {
            stack.push(node.second);
            stack.push(node.first);
        }
    }
}

}  // namespace brov::world
