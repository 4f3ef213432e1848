#include "game/anim/turret_gunner.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace brov::game::anim {

float weighted_mean(const std::vector<std::pair<float, float>>& pairs) {
    float sum = 0.0f;
    float weights = 0.0f;
    for (const auto& [weight, value] : pairs) {
        if (weight == 0.0f || value == 0.0f) continue;
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(weight) * static_cast<double>(value));
        weights = static_cast<float>(static_cast<double>(weights) + static_cast<double>(weight));
    }
    if (weights == 0.0f) return 0.0f;
    return sum / weights;
}

void set_gunner_anim_target(GunnerWeightSet& set, std::uint64_t record, float target, float factor) {
    const float b = target < GUNNER_MIN_WEIGHT ? 0.0f : target;
    float c = factor;
    float e = 0.0f;
    const auto found = set.weights.find(record);
    if (found != set.weights.end()) {
        e = found->second.current;
        c = c * std::fabs(b - e);
        if (c < GUNNER_MIN_WEIGHT) {
            e = b;
            c = 0.0f;
        } else if (e == 0.0f) {
            e = GUNNER_MIN_WEIGHT * b;
        }
    } else {
        if (b == 0.0f) return;
        c = c * std::fabs(b);
        if (c < GUNNER_MIN_WEIGHT) {
            e = b;
            c = 0.0f;
        } else {
            e = GUNNER_MIN_WEIGHT * b;
        }
    }
    if (b != 0.0f || e != 0.0f) {
        set.weights[record] = GunnerWeight{e, b, c};
    } else if (found != set.weights.end()) {
        set.weights.erase(found);
    }
}

namespace {

// The current weight of a record, 0 when it has no entry.
float current_weight(const GunnerWeightSet& set, std::uint64_t record) {
    const auto found = set.weights.find(record);
    return found == set.weights.end() ? 0.0f : found->second.current;
}

// Pins an entry at its current weight until a later target moves it.
void freeze(GunnerWeightSet& set, std::uint64_t record) {
    GunnerWeight& w = set.weights[record];
    w.target = 0.0f;
    w.factor = 0.0f;
}

}  // namespace

void prune_gunner_families(GunnerWeightSet& set) {
    for (const GunnerFamily& family : set.families) {
        const bool live = current_weight(set, family.parent) != 0.0f &&
                          std::any_of(family.children.begin(), family.children.end(),
                                      [&](std::uint64_t child) { return current_weight(set, child) != 0.0f; });
        if (live) {
            freeze(set, family.parent);
        } else {
            set.weights.erase(family.parent);
        }
        for (const std::uint64_t child : family.children) {
            if (live && current_weight(set, child) != 0.0f) {
                freeze(set, child);
            } else {
                set.weights.erase(child);
            }
        }
    }
}

void apply_gunner_anim_weights(std::vector<GunnerWeightSet>& sets, const GunnerPoseLists& pose, float blend_ms) {
    auto found = std::find_if(sets.begin(), sets.end(),
                              [&](const GunnerWeightSet& set) { return set.tree == pose.tree; });
    if (found == sets.end()) {
        sets.push_back(GunnerWeightSet{pose.tree, {}, {}});
        found = sets.end() - 1;
    }
    GunnerWeightSet& set = *found;
    set.families = pose.families;
    prune_gunner_families(set);

    // Every walked child and leaf first gets a current weight, so that the
    // second prune keeps its family.
    std::vector<const GunnerMember*> members;
    for (const GunnerMember& m : pose.passed) members.push_back(&m);
    for (const GunnerMember& m : pose.height_group) members.push_back(&m);
    const std::size_t paired = std::min(members.size(), pose.walked.size());
    for (std::size_t i = 0; i < paired; ++i) {
        set_gunner_anim_target(set, pose.walked[i], 1.0f, 1.0f);
        for (const auto& [leaf, w] : members[i]->leaves) set_gunner_anim_target(set, leaf, w, 1.0f);
    }
    prune_gunner_families(set);

    const float per_ms = 1000.0f / blend_ms;
    const auto blend_to = [&](std::uint64_t record, float target) {
        const float rate = std::fabs(current_weight(set, record) - target) * per_ms;
        set_gunner_anim_target(set, record, target, rate > 0.0f ? 1.0f / rate : 0.0f);
    };
    const std::size_t first = pose.passed.size();
    for (std::size_t j = 0; j < pose.height_group.size() && first + j < pose.walked.size(); ++j) {
        const GunnerMember& member = pose.height_group[j];
        blend_to(pose.walked[first + j], member.weight);
        for (const auto& [leaf, w] : member.leaves) blend_to(leaf, w);
    }
}

void prune_gunner_weights(std::vector<GunnerWeightSet>& sets) {
    std::erase_if(sets, [](const GunnerWeightSet& set) { return set.weights.empty(); });
}

}  // namespace brov::game::anim
