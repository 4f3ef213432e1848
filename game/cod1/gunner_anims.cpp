/*
 * Keeps the blend weights of turret gunner animations and computes the gunner's pose on a turret.
 * take_gunner_pose applies a pose's weight lists to the instances, and advance_anim_weights then
 * moves the weights toward their goals step by step. A node without an entry in `weights` counts
 * as having no weight, so finished fades are erased, not stored as zero. The anim clock functions
 * work on separate state, a player's clock rather than the instances.
 */
#include "game/cod1/gunner_anims.h"

#include <algorithm>
#include <optional>

#include "game/cod1/turret.h"
#include "math/quat.h"

namespace brov::game::cod1 {

namespace {

// One weight's step: the rule shared by parents and children.
GunnerAnimWeight step_weight(const GunnerAnimWeight& w) {
    const double dt = static_cast<double>(GUNNER_ANIM_STEP);
    const double t = static_cast<double>(w.time_left);
    // The last step lands exactly on the goal, and it also keeps the division below away from a
    // zero or negative time. From weight 0 to goal 1 with four steps left, the results are 0.25,
    // 0.5, 0.75 and 1, because each step covers its share of the time that remains.
    if (dt + 0.001 > t) return {w.goal, w.goal, 0.0f};
    const double g = static_cast<double>(w.goal);
    double next = static_cast<double>(w.weight) + (g - static_cast<double>(w.weight)) * dt / t;
    // Keeps a weight that is fading in from being almost zero: with goal 1 it becomes 0.001. With
    // goal 0 it becomes exactly 0, which lets the caller erase the entry before its time has run
    // out.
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
            // True when the parent has just finished fading out. Its children then jump to their
            // own goals, as there is no blend left to carry on.
            const bool off = stepped && stepped->goal == 0.0f && stepped->weight == 0.0f;
            for (std::uint64_t child : node.children) {
                auto it = instance.weights.find(child);
                if (it == instance.weights.end()) continue;
                const GunnerAnimWeight next =
                    off ? GunnerAnimWeight{it->second.goal, it->second.goal, 0.0f} : step_weight(it->second);
                if (next.weight == 0.0f && next.goal == 0.0f) instance.weights.erase(it);
                else it->second = next;
            }
            // The parent is stepped before its children, which need to know whether it is off, but
            // it is stored after them. A family whose parent has no entry still has its children
            // stepped.
            if (!stepped) continue;
            // Looked up again because the child loop may have erased this very entry if the
            // parent's key is also among the children.
            parent = instance.weights.find(node.parent);
            if (parent == instance.weights.end()) continue;
            if (stepped->weight != 0.0f || stepped->goal != 0.0f) parent->second = *stepped;
            else instance.weights.erase(parent);
        }
    }
    std::erase_if(instances, [](const GunnerAnimInstance& i) { return i.weights.empty(); });
}

// Returns nothing when no instance uses `tree`. Only the first instance with that tree is read. A
// child with an entry is listed even at weight 0, but a parent at weight 0, or one without any
// listed child, is left out.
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

namespace {

// Anim numbers are compared by their low nine bits, so 0x205 and 0x005 name the same animation
// here.
constexpr std::uint32_t GUNNER_ANIM_NUMBER = 0x1ffu;
constexpr std::int32_t CLOCK_STEP_MS = 50;

// The counterpart of instances_of. Both must carry the same three values, or take_gunner_pose
// would lose one on the way there and back.
std::vector<game::anim::GunnerWeightSet> weight_sets_of(const std::vector<GunnerAnimInstance>& instances) {
    std::vector<game::anim::GunnerWeightSet> sets;
    for (const GunnerAnimInstance& instance : instances) {
        game::anim::GunnerWeightSet& set = sets.emplace_back();
        set.tree = instance.tree;
        set.families = instance.nodes;
        for (const auto& [node, w] : instance.weights) set.weights[node] = {w.weight, w.goal, w.time_left};
    }
    return sets;
}

// The weight sets' factor is the seconds left of the blend they set.
std::vector<GunnerAnimInstance> instances_of(const std::vector<game::anim::GunnerWeightSet>& sets) {
    std::vector<GunnerAnimInstance> instances;
    for (const game::anim::GunnerWeightSet& set : sets) {
        GunnerAnimInstance& instance = instances.emplace_back();
        instance.tree = set.tree;
        instance.nodes = set.families;
        for (const auto& [node, w] : set.weights) instance.weights[node] = {w.current, w.target, w.factor};
    }
    return instances;
}

}  // namespace

std::optional<game::anim::TurretGunnerPose> turret_gunner_pose_cod1(const game::anim::PlayerAnimScript& script,
                                                                    const game::anim::XAnimByName& xanims,
                                                                    const game::TurretRecord& record,
                                                                    const math::Vec3& turret_origin,
                                                                    const math::Vec3& turret_angles,
                                                                    std::uint32_t anim, float anim_weight,
                                                                    const math::Vec3& origin) {
    // Without the tag positions or an animation lookup there is no pose, and the caller gets an
    // empty optional.
    if (!record.tag_positions || !xanims) return std::nullopt;
    const math::Vec3& pivot = (*record.tag_positions)[0];
    const math::Vec3& player_tag = (*record.tag_positions)[1];
    const math::Quat aim = math::angles_to_vectors_deg({record.aim_pitch, record.aim_yaw, 0.0f});
    // The player's tag is turned about the pivot by the turret's aim, so the gunner moves around
    // with the gun. Pitch and yaw take part; roll is fixed at 0.
    const game::anim::Placement base{rotate_point_about(aim, pivot, player_tag), aim};
    const game::anim::Placement gun{turret_origin, math::angles_to_vectors_deg(turret_angles)};
    return game::anim::pose_turret_and_gunner(0, script, xanims, anim, base, gun, origin,
                                              record.anim_hor_rotate_inc, anim_weight);
}

float anim_weight_at(const game::anim::AnimClock& clock, std::uint32_t anim, std::int32_t t) {
    const std::optional<game::anim::FadingSlot> slot =
        game::anim::find_live_slot(clock, anim & GUNNER_ANIM_NUMBER, t);
    return slot ? game::anim::blend_weight_at(slot->weight, t) : 0.0f;
}

void set_anim_clock_target(game::anim::AnimClock& clock, std::uint32_t anim, float target, bool flag,
                           std::int32_t t) {
    // Applies to the clock's main animation alone; a call for any other one changes nothing.
    if (clock.main.anim != (anim & GUNNER_ANIM_NUMBER)) return;
    game::anim::WeightBlend& w = clock.weight;
    // Must be read before the fields below change, since it is computed from them. The new blend
    // then starts from the weight reached at `t` instead of jumping.
    const float current = game::anim::blend_weight_at(w, t);
    const std::int32_t since = game::anim::elapsed_ms(t, w.start_ms);
    w.from = current;
    // Keeps the start on the 50 ms grid of the old blend. With an old start of 1000 and `t` 1130,
    // 130 ms have passed, 30 of them beyond a full step, so the new start is 1100. If `t` lies
    // before the old start, `t` itself is used.
    w.start_ms = since >= 0 ? t - since % CLOCK_STEP_MS : t;
    w.to = target;
    w.by_steps = flag;
}

void take_gunner_pose(std::vector<GunnerAnimInstance>& instances, std::optional<GunnerAnimRecord>& current,
                      std::optional<GunnerAnimRecord>& previous, const game::anim::TurretGunnerPose& pose) {
    std::vector<game::anim::GunnerWeightSet> sets = weight_sets_of(instances);
    game::anim::apply_gunner_anim_weights(sets, pose.lists, GUNNER_POSE_BLEND_MS);
    instances = instances_of(sets);
    // A pose on another tree moves the current record to `previous`, replacing what was there. A
    // pose on the same tree keeps both records.
    if (!current || current->tree != pose.lists.tree) {
        if (current) previous = std::move(current);
        current = GunnerAnimRecord{pose.lists.tree, {}};
    }
    // Both records are refreshed from the updated instances, so this must follow the conversion
    // back. A previous tree without an instance keeps its record, with an empty node list.
    for (std::optional<GunnerAnimRecord>* record : {&current, &previous}) {
        if (*record) (*record)->nodes = active_gunner_nodes(instances, (*record)->tree);
    }
}

}  // namespace brov::game::cod1
