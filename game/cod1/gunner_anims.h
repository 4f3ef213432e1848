#pragma once
// The gunner animation state a CoD1/UO player carries while it uses a
// turret: the blend weights of its animation instances, stepped once a
// frame toward their goals, and the records of the current and the fading
// tree that the pose code reads. Main thread only.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "game/anim/turret_gunner.h"

namespace brov::game::cod1 {

// One blend weight: its value, where it heads and the seconds left.
struct GunnerAnimWeight {
    float weight = 0.0f;
    float goal = 0.0f;
    float time_left = 0.0f;
    friend bool operator==(const GunnerAnimWeight&, const GunnerAnimWeight&) = default;
};

// One animation instance of a gunner: its blend nodes and their weights.
struct GunnerAnimInstance {
    const game::anim::AnimTree* tree = nullptr;
    std::vector<game::anim::GunnerFamily> nodes;
    std::map<std::uint64_t, GunnerAnimWeight> weights;
};

// A parent blend node that is on, with its weight and the weights of those
// of its children that have one.
struct GunnerActiveNode {
    std::uint64_t parent = 0;
    float weight = 0.0f;
    std::vector<std::pair<std::uint64_t, float>> children;
    friend bool operator==(const GunnerActiveNode&, const GunnerActiveNode&) = default;
};

// The active blend nodes of one tree, compared by the tree's identity.
struct GunnerAnimRecord {
    const game::anim::AnimTree* tree = nullptr;
    std::vector<GunnerActiveNode> nodes;
    friend bool operator==(const GunnerAnimRecord&, const GunnerAnimRecord&) = default;
};

// The gunner animation step's time step, in seconds.
inline constexpr float GUNNER_ANIM_STEP = 0.05f;

// Advances every instance's weights by one step; instances left without
// weights are dropped, the others keep their order.
void advance_anim_weights(std::vector<GunnerAnimInstance>& instances);

// The active nodes of `tree`'s instance: every parent whose weight is not 0
// and that has children with weights; empty when no instance is of `tree`.
std::vector<GunnerActiveNode> active_gunner_nodes(const std::vector<GunnerAnimInstance>& instances,
                                                  const game::anim::AnimTree* tree);

}  // namespace brov::game::cod1
