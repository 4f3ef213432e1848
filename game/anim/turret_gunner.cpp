/*
 * Poses a gunner on a turret and keeps the anim weights that follow from that pose. The pose
 * function walks the children of a turret anim's tree node, picks leaf anims by yaw and a height
 * group by the gunner's height, then samples the group's blended root motion for position, facing
 * and play rate. Its lists feed apply_gunner_anim_weights, which finds or appends the weight set
 * of the same tree, prunes, seeds, prunes again and then sets the blend targets, in that order. A
 * current weight of 0 means "not playing" throughout, so new blends start slightly above it.
 */
#include "game/anim/turret_gunner.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "math/math.h"

namespace brov::game::anim {

float weighted_mean(const std::vector<std::pair<float, float>>& pairs) {
    float sum = 0.0f;
    float weights = 0.0f;
    for (const auto& [weight, value] : pairs) {
        // A zero value drops its weight too, so it does not pull the mean down: (2, 3) and (1, 0)
        // give 3, not 2.
        if (weight == 0.0f || value == 0.0f) continue;
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(weight) * static_cast<double>(value));
        weights = static_cast<float>(static_cast<double>(weights) + static_cast<double>(weight));
    }
    if (weights == 0.0f) return 0.0f;
    return sum / weights;
}

namespace {

const AnimTreeNode* tree_node(const AnimTree& tree, std::uint64_t node) {
    return node < tree.nodes.size() ? &tree.nodes[node] : nullptr;
}

// An index past the tree and a name the lookup doesn't know both end as null, so callers test for
// one case.
std::shared_ptr<const world::XAnimV14> anim_of(const XAnimByName& xanims, const AnimTree& tree,
                                               std::uint64_t node) {
    const AnimTreeNode* n = tree_node(tree, node);
    return n != nullptr ? xanims(n->name) : nullptr;
}

XAnimByName cached(world::XAnimCache& cache, const fs::AssetSource& source) {
    // The lambda holds references, so the returned lookup must not outlive the cache or the
    // source. Both callers use it within a single call.
    return [&cache, &source](std::string_view name) { return world::load_xanim_cached(cache, source, name); };
}

constexpr float DEG_PER_RAD = 57.29578f;
constexpr float RAD_PER_DEG = 0.017453292f;

// The turn about z by `degrees`.
math::Quat yaw_quat(float degrees) {
    const float half = degrees * RAD_PER_DEG * 0.5f;
    return {0.0f, 0.0f, math::sinf(half), math::cosf(half)};
}

// A walked child with its blend of grandchildren and its sampled height.
struct WalkedChild {
    std::uint64_t record = 0;
    WeightedNodes leaves;
    float z = 0.0f;
};

}  // namespace

// Sums offsets and quaternions component by component with the given weights, without normalising.
// Weights that do not add up to 1 therefore scale the offset. An empty list still returns a value,
// which lets a child without grandchildren take part in the height walk.
std::optional<TurretRootMotion> sample_turret_root_motion(const XAnimByName& xanims, const AnimTree& tree, float time,
                                                          const WeightedNodes& anims) {
    math::Vec3 offset{};
    math::Quat sum{};
    for (const auto& [record, w] : anims) {
        const auto anim = anim_of(xanims, tree, record);
        if (anim == nullptr) return std::nullopt;
        float f = std::max(time, 0.0f) * anim->framerate;
        const float last = static_cast<float>(anim->frames - 1u);
        // A looping anim wraps at its last frame and others hold it: 21 frames at 20 per second
        // and 1.5 s give frame 30, which wraps to 10 or holds at 20. The frames > 1 test keeps
        // fmod from dividing by 0.
        f = anim->looping && anim->frames > 1 ? std::fmod(f, last) : std::min(f, last);
        // An anim without a rotation track still adds its weight as identity, drawing the blended
        // yaw toward 0.
        math::Quat rotation = math::IDENTITY_QUAT;
        if (anim->delta) {
            const world::XAnimSample sample = world::sample_xanim_track(*anim->delta, f);
            if (sample.translation) {
                for (std::size_t c = 0; c < 3; ++c) offset[c] += w * (*sample.translation)[c];
            }
            if (sample.rotation) rotation = *sample.rotation;
        }
        for (std::size_t c = 0; c < 4; ++c) sum[c] += w * rotation[c];
    }
    // The half angle comes from the ratio of z to w alone, so the summed quaternion needs no
    // normalising first.
    return TurretRootMotion{offset, math::atan2f(sum[2], sum[3]) * DEG_PER_RAD * 2.0f};
}

std::optional<TurretRootMotion> sample_turret_root_motion_cod2(world::XAnimCache& cache,
                                                               const fs::AssetSource& source, const AnimTree& tree,
                                                               float time, const WeightedNodes& anims) {
    return sample_turret_root_motion(cached(cache, source), tree, time, anims);
}

std::optional<TurretGunnerPose> pose_turret_and_gunner(std::uint8_t order, const PlayerAnimScript& script,
                                                       const XAnimByName& xanims, std::uint32_t anim,
                                                       const Placement& base, const Placement& gun,
                                                       const math::Vec3& origin, float yaw_step, float time) {
    // Written as a negated comparison so that a NaN step is refused as well.
    if (!(yaw_step > 0.0f)) return std::nullopt;
    // The low nine bits are the anim number: 0x201 and 0x001 both name entry 1.
    const std::size_t number = anim & 0x1ffu;
    if (number >= script.numbering.order.size()) return std::nullopt;
    const std::uint64_t record = script.numbering.order[number];
    const AnimTreeNode* node = tree_node(script.tree, record);
    if (node == nullptr || !lookup_lowercase_name(script.parsed, node->name)) return std::nullopt;

    const math::Vec3 forward = math::rotate_by_quat(base.q, {1.0f, 0.0f, 0.0f});
    const float yaw =
        forward[0] == 0.0f && forward[1] == 0.0f ? 0.0f : math::atan2f(forward[1], forward[0]) * DEG_PER_RAD;
    const float selection = order == 0 ? -yaw : yaw;

    const math::Vec3 up = math::rotate_by_quat(gun.q, {0.0f, 0.0f, 1.0f});
    // The gunner's height above the gun's origin, measured along the gun's own up axis, so a
    // tilted gun measures along its tilt. The base origin is used in that same gun frame, hence
    // the plain subtraction that follows.
    const float u = ((origin[0] - gun.origin[0]) * up[0] + (origin[1] - gun.origin[1]) * up[1]) +
                    (origin[2] - gun.origin[2]) * up[2];
    const float h = u - base.origin[2];

    // Walk the children, each blended between its grandchildren by the
    // yaw, until one stands at least as high as the gunner.
    std::vector<std::uint32_t> children = node->children;
    // Only this copy depends on the order flag. Grandchildren and the family lists below are
    // reversed for either flag.
    if (order == 0) std::reverse(children.begin(), children.end());
    std::vector<WalkedChild> walked;
    std::vector<GunnerMember> group;
    for (const std::uint32_t child : children) {
        WalkedChild w{child, {}, 0.0f};
        if (const AnimTreeNode* c = tree_node(script.tree, child); c != nullptr && !c->children.empty()) {
            const std::vector<std::uint32_t> reversed(c->children.rbegin(), c->children.rend());
            const float n = static_cast<float>(reversed.size());
            // Yaw 0 selects n / 2 and each yaw_step moves one entry. With n = 3, a step of 45 and
            // yaw 0, f is 1.5: entries 1 and 2 at 0.5 each.
            const float f = std::clamp(n * 0.5f + selection / yaw_step, 0.0f, n - 1.0f);
            const std::size_t i = static_cast<std::size_t>(f);
            const float r = f - static_cast<float>(i);
            w.leaves.emplace_back(reversed[i], 1.0f - r);
            // A non-zero fraction means f lies below n - 1, so entry i + 1 exists. At the upper
            // clamp r is 0 and nothing is read past the end.
            if (r != 0.0f) w.leaves.emplace_back(reversed[i + 1], r);
        }
        const auto motion = sample_turret_root_motion(xanims, script.tree, time, w.leaves);
        if (!motion) return std::nullopt;
        w.z = motion->offset[2];
        walked.push_back(std::move(w));
        if (walked.back().z >= h) {
            if (walked.size() == 1) {
                group.push_back(GunnerMember{1.0f, walked.back().leaves});
            } else {
                const WalkedChild& previous = walked[walked.size() - 2];
                // The walk went past the previous child, so its z is below h and the divisor is
                // above 0. For h = 15 between heights 10 and 30, k is 0.25 and the weights are
                // 0.75 and 0.25.
                const float k = (h - previous.z) / (walked.back().z - previous.z);
                group.push_back(GunnerMember{1.0f - k, previous.leaves});
                group.push_back(GunnerMember{k, walked.back().leaves});
            }
            break;
        }
    }
    if (walked.empty()) return std::nullopt;
    // The gunner stands above every child, so the last one walked makes up the group alone.
    if (group.empty()) group.push_back(GunnerMember{1.0f, walked.back().leaves});

    TurretGunnerPose pose;
    pose.record = record;
    pose.loopsync = node->loopsync;
    GunnerPoseLists& lists = pose.lists;
    lists.tree = &script.tree;
    // The group always covers the tail of the walked list. Three walked with a group of one leave
    // two passed, and passed followed by group lines up with walked, which
    // apply_gunner_anim_weights relies on.
    const std::size_t passed = walked.size() - group.size();
    for (std::size_t i = 0; i < walked.size(); ++i) {
        if (i < passed) lists.passed.push_back(GunnerMember{1.0f, walked[i].leaves});
        lists.walked.push_back(walked[i].record);
    }
    // Lists children the walk never reached as well, so that pruning can clear weights they hold
    // from an earlier pose.
    for (auto c = node->children.rbegin(); c != node->children.rend(); ++c) {
        GunnerFamily family{*c, {}};
        if (const AnimTreeNode* n = tree_node(script.tree, *c)) family.children.assign(n->children.rbegin(), n->children.rend());
        lists.families.push_back(std::move(family));
    }

    WeightedNodes leaves;
    std::vector<std::pair<float, float>> member_rates;
    for (const GunnerMember& member : group) {
        std::vector<std::pair<float, float>> frequencies;
        for (const auto& [leaf, w] : member.leaves) {
            // Root motion needs one flat blend, so leaf and member weights multiply. The rate is
            // averaged in two stages instead, leaves within a member and then the members.
            leaves.emplace_back(leaf, w * member.weight);
            const auto a = anim_of(xanims, script.tree, leaf);
            frequencies.emplace_back(w, a != nullptr ? world::xanim_info(*a).frequency : 0.0f);
        }
        member_rates.emplace_back(member.weight, weighted_mean(frequencies));
    }
    lists.height_group = std::move(group);
    const auto motion = sample_turret_root_motion(xanims, script.tree, time, leaves);
    if (!motion) return std::nullopt;
    pose.rate = weighted_mean(member_rates);

    math::Vec3 v = math::rotate_by_quat(yaw_quat(yaw), motion->offset);
    v[0] += base.origin[0];
    v[1] += base.origin[1];
    // The sampled height served to choose the group and is replaced here, so the gunner keeps his
    // own height along the gun's up axis. This must precede the rotation by gun.q, which leaves
    // the gun frame.
    v[2] = u;
    const math::Vec3 placed = math::rotate_by_quat(gun.q, v);
    for (std::size_t c = 0; c < 3; ++c) pose.position[c] = placed[c] + gun.origin[c];
    pose.orientation = math::quat_mul(gun.q, yaw_quat(motion->yaw + yaw));
    return pose;
}

std::optional<TurretGunnerPose> pose_turret_and_gunner_cod2(std::uint8_t order, const PlayerAnimScript& script,
                                                            world::XAnimCache& cache, const fs::AssetSource& source,
                                                            std::uint32_t anim, const Placement& base,
                                                            const Placement& gun, const math::Vec3& origin,
                                                            float yaw_step, float time) {
    return pose_turret_and_gunner(order, script, cached(cache, source), anim, base, gun, origin, yaw_step, time);
}

// Stores factor × distance to the target, not the factor passed in. From no entry, target 0.5 and
// factor 1 store current 0.0005, target 0.5 and factor 0.5.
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
            // A current weight of exactly 0 would make the pruning treat the record as dead, so
            // the blend starts just above it.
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
    // Indexing would create a missing entry. Callers first check that the current weight is
    // non-zero, which proves the entry exists.
    GunnerWeight& w = set.weights[record];
    w.target = 0.0f;
    w.factor = 0.0f;
}

}  // namespace

void prune_gunner_families(GunnerWeightSet& set) {
    for (const GunnerFamily& family : set.families) {
        // Decided before anything in the family is erased, since the loop below changes the
        // weights this reads.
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
        // Appending may move the sets, so the iterator is taken again; references callers hold
        // into the vector can go stale too.
        found = sets.end() - 1;
    }
    GunnerWeightSet& set = *found;
    set.families = pose.families;
    // Runs after the new families are in place, so weights left from the last pose are frozen or
    // dropped by the new grouping.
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
    // Also clears the targets just set. Passed children get no new target afterwards and stay at
    // their seeded or earlier weight.
    prune_gunner_families(set);

    // A blend time of 0 gives infinity here, the factor below becomes 0, and the weights jump
    // straight to their targets.
    const float per_ms = 1000.0f / blend_ms;
    const auto blend_to = [&](std::uint64_t record, float target) {
        // The distance cancels when set_gunner_anim_target multiplies by it again, so the stored
        // factor is about blend_ms / 1000 whatever the distance: 50 ms gives about 0.05.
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

// A set that still lists families but has no weights goes too; the next pose of that tree appends
// a fresh one.
void prune_gunner_weights(std::vector<GunnerWeightSet>& sets) {
    std::erase_if(sets, [](const GunnerWeightSet& set) { return set.weights.empty(); });
}

}  // namespace brov::game::anim
