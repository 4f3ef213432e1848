#include "game/cod1/gunner_anims.h"

#include <algorithm>
#include <optional>

namespace brov::game::cod1 {

namespace {

// One weight's step: the rule shared by parents and children.
GunnerAnimWeight step_weight(const GunnerAnimWeight& w) {
    const double dt = static_cast<double>(GUNNER_ANIM_STEP);
    const double t = static_cast<double>(w.time_left);
    if (dt + 0.001 > t) return {w.goal, w.goal, 0.0f};
    const double g = static_cast<double>(w.goal);
    double next = static_cast<double>(w.weight) + (g - static_cast<double>(w.weight)) * dt / t;
    if (next < 9.99999940631824e-7) next = g * 0.001;
    return {static_cast<float>(next), w.goal, static_cast<float>(t - dt)};
}

}  // namespace

void advance_anim_weights(std::vector<GunnerAnimInstance>& instances) {
    for (GunnerAnimInstance& instance : instances) {
        for (const game::anim::GunnerFamily& node : instance.nodes) {
            auto parent = instance.weights.find(node.parent);
            std::optional<GunnerAnimWeight> stepped;
            if (parent != instance.weights.end()) stepped = step_weight(parent->second);
            const bool off = stepped && stepped->goal == 0.0f && stepped->weight == 0.0f;
            for (std::uint64_t child : node.children) {
                auto it = instance.weights.find(child);
                if (it == instance.weights.end()) continue;
                const GunnerAnimWeight next =
                    off ? GunnerAnimWeight{it->second.goal, it->second.goal, 0.0f} : step_weight(it->second);
                if (next.weight == 0.0f && next.goal == 0.0f) instance.weights.erase(it);
                else it->second = next;
            }
            if (!stepped) continue;
            parent = instance.weights.find(node.parent);
            if (parent == instance.weights.end()) continue;
            if (stepped->weight != 0.0f || stepped->goal != 0.0f) parent->second = *stepped;
            else instance.weights.erase(parent);
        }
    }
    std::erase_if(instances, [](const GunnerAnimInstance& i) { return i.weights.empty(); });
}

std::vector<GunnerActiveNode> active_gunner_nodes(const std::vector<GunnerAnimInstance>& instances,
                                                  const game::anim::AnimTree* tree) {
    std::vector<GunnerActiveNode> out;
    for (const GunnerAnimInstance& instance : instances) {
        if (instance.tree != tree) continue;
        for (const game::anim::GunnerFamily& node : instance.nodes) {
            const auto parent = instance.weights.find(node.parent);
            if (parent == instance.weights.end() || parent->second.weight == 0.0f) continue;
            GunnerActiveNode active{node.parent, parent->second.weight, {}};
            for (std::uint64_t child : node.children) {
                if (auto it = instance.weights.find(child); it != instance.weights.end()) {
                    active.children.emplace_back(child, it->second.weight);
                }
            }
            if (!active.children.empty()) out.push_back(std::move(active));
        }
        break;
    }
    return out;
}

}  // namespace brov::game::cod1
