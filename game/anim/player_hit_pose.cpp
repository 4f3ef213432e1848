/*
 * Resolves a player's anim samples to xanims and frame positions, then builds the blend tree that
 * quantise_pose applies to a copy of the pose. A sample's anim number indexes numbering.order to
 * give a tree node, and directions read from child names steer the descent to the node that plays.
 * Legs samples pass through legs_plan and collect_plan, torso samples go straight from frames to
 * leaves, and the spine is turned after both layers are blended. The DObj functions share the node
 * choice and timing but stop at a name and a fraction.
 */
#include "game/anim/player_hit_pose.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>

#include "base/text.h"

namespace brov::game::anim {

namespace {

// The number before a direction suffix: decimal digits, a point and an
// exponent only. The number reader also takes words for infinity and NaN,
// which no direction name uses.
std::optional<float> direction_number(std::string_view rest) {
    for (const char ch : rest) {
        // The cast matters because isalpha is undefined for negative char values. Letting "e"
        // through keeps "1e1" readable as 10, while the "x" of "0x1" is refused here.
        if (std::isalpha(static_cast<unsigned char>(ch)) != 0 && ch != 'e' && ch != 'E') return std::nullopt;
    }
    return parse_float_strict(rest);
}

struct Direction {
    int kind = 0;
    float value = 0.0f;
};

std::optional<Direction> direction_of_part(std::string_view part) {
    if (part == "level") return Direction{0, 0.0f};
    if (part == "forward") return Direction{1, 0.0f};
    struct Suffix {
        std::string_view text;
        int kind;
        float sign;
    };
    static constexpr Suffix SUFFIXES[] = {
        {"down", 0, 1.0f},
        {"up", 0, -1.0f},
        {"left", 1, -1.0f},
        {"right", 1, 1.0f},
    };
    for (const Suffix& s : SUFFIXES) {
        // The four suffixes end differently, so at most one can match a part. When its number does
        // not parse, the remaining rounds find nothing and the part has no direction.
        if (!part.ends_with(s.text)) continue;
        if (const auto n = direction_number(part.substr(0, part.size() - s.text.size()))) {
            return Direction{s.kind, s.sign < 0.0f ? -*n : *n};
        }
    }
    return std::nullopt;
}

// The index is compared in 64 bits before use, so a child or numbering entry past the tree gives
// null instead of a bad read. The pointer refers into the script's own node list and is valid only
// while that list is unchanged.
const AnimTreeNode* node_at(const PlayerAnimScript& script, std::uint64_t node) {
    return node < script.tree.nodes.size() ? &script.tree.nodes[node] : nullptr;
}

// The child whose value of `kind` is nearest `target`, when every child has
// one and they are not all equal.
std::optional<std::uint32_t> nearest_child(const PlayerAnimScript& script, const AnimTreeNode& node, int kind,
                                           float target) {
    std::vector<float> values;
    for (const std::uint32_t child : node.children) {
        const AnimTreeNode* c = node_at(script, child);
        const auto v = c != nullptr ? direction_of_name(c->name, kind) : std::nullopt;
        // One child without a value of this kind rules the kind out for the whole node, so the
        // caller can try the other kind or the middle child.
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    // all_of is true for an empty list, so a node without children also returns here, before
    // front() or children[best] could be read.
    if (std::all_of(values.begin(), values.end(), [&](float v) { return v == values.front(); })) {
        return std::nullopt;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        // The strict comparison keeps the earlier child on a tie. For values -45, 0 and 45 a
        // target of 30 gives distances 75, 30 and 15 and picks the third, while 22.5 is equally
        // far from 0 and 45 and picks the second.
        if (std::fabs(values[i] - target) < std::fabs(values[best] - target)) best = i;
    }
    return node.children[best];
}

// Position in frames from a time in seconds, in single precision.
float frame_at_time(float time, const world::XAnimV14& anim) {
    const float x = std::max(time, 0.0f) * anim.framerate;
    const float last = static_cast<float>(anim.frames - 1u);
    // A single frame makes last 0, and fmod by 0 would give NaN, so that case goes to the clamp
    // below. With 11 frames at 10 per second, 1.5 s is position 15 and wraps to 5; a position of
    // exactly 10 wraps to 0.
    if (anim.frames != 1 && anim.looping) return std::fmod(x, last);
    return std::min(x, last);
}

// Position in frames of a fraction of the anim's length.
double frame_at_fraction(float fraction, const world::XAnimV14& anim) {
    // The zero test stops the unsigned subtraction from wrapping. The fraction itself is neither
    // clamped nor wrapped: 0.25 of 11 frames is 10 * 0.25 = 2.5.
    const std::uint32_t last = anim.frames == 0 ? 0 : anim.frames - 1;
    return static_cast<double>(last) * static_cast<double>(fraction);
}

// Both sides must agree: the sample has to carry a phase and the input has to have bit 0 set.
// Otherwise the sample's time decides.
bool uses_phase(const PlayerPoseInput& input, const AnimSample& sample) {
    return sample.has_phase == 1 && (input.use_phase & 1u) != 0;
}

}  // namespace

std::optional<float> direction_of_name(std::string_view name, int kind) {
    std::size_t start = 0;
    // The bound is inclusive because substr accepts a start equal to the size and yields an empty
    // part. After the last part start becomes size + 1, which ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find('_', start);
        if (end == std::string_view::npos) end = name.size();
        const auto d = direction_of_part(name.substr(start, end - start));
        // A part of the other kind is passed over, not treated as a failure: asking
        // "pb_aim_45down_30left" for kind 1 skips "45down" and returns -30.
        if (d && d->kind == kind) return d->value;
        start = end + 1;
    }
    return std::nullopt;
}

std::uint32_t pick_aim_child(const PlayerAnimScript& script, std::uint32_t node, float pitch, float yaw) {
    // The step limit also ends the walk if child links form a cycle. Pitch is tried afresh at each
    // level before yaw, so one descent can choose by pitch at one level and by yaw at the next.
    for (int step = 0; step < 8; ++step) {
        const AnimTreeNode* n = node_at(script, node);
        if (n == nullptr || n->children.empty()) break;
        if (const auto c = nearest_child(script, *n, 0, pitch)) {
            node = *c;
        } else if (const auto c1 = nearest_child(script, *n, 1, yaw)) {
            node = *c1;
        } else {
            node = n->children[n->children.size() / 2];
        }
    }
    return node;
}

std::optional<std::string> aim_anim_node(const PlayerAnimScript& script, std::int32_t anim, float pitch, float yaw) {
    // The sign is tested first, since a negative number cast to size_t would become a huge index.
    if (anim < 0 || static_cast<std::size_t>(anim) >= script.numbering.order.size()) return std::nullopt;
    std::uint32_t d = script.numbering.order[static_cast<std::size_t>(anim)];
    const AnimTreeNode* node = node_at(script, d);
    if (node == nullptr) return std::nullopt;
    if (!node->children.empty()) {
        // Either kind is enough for a child to count as directed. Children that mix pitch-only and
        // yaw-only names pass this test, but nearest_child then finds no common kind and
        // pick_aim_child falls back to the middle one.
        const bool all_directed = std::all_of(node->children.begin(), node->children.end(), [&](std::uint32_t c) {
            const AnimTreeNode* child = node_at(script, c);
            return child != nullptr && (direction_of_name(child->name, 0) || direction_of_name(child->name, 1));
        });
        if (all_directed) {
            d = pick_aim_child(script, d, pitch, yaw);
        } else if (!node->complete) {
            return std::nullopt;
        } else {
            for (int step = 0; step < 8; ++step) {
                const AnimTreeNode* n = node_at(script, d);
                if (n == nullptr || n->children.empty()) break;
                // With an even count this takes the lower middle, unlike pick_aim_child: four
                // children give 4 - 1 - 2 = 1 here and 4 / 2 = 2 there. Odd counts agree. The
                // count is at least 1 here, so the subtraction cannot wrap.
                const std::size_t c = n->children.size();
                d = n->children[c - 1 - c / 2];
            }
        }
    }
    // The node is looked up again because both descents can end on a child index outside the tree.
    const AnimTreeNode* result = node_at(script, d);
    if (result == nullptr) return std::nullopt;
    return result->name;
}

double frame_of_sample(const PlayerPoseInput& input, const AnimSample& sample, const world::XAnimV14& anim) {
    if (uses_phase(input, sample)) return frame_at_fraction(sample.phase, anim);
    return static_cast<double>(frame_at_time(sample.time, anim));
}

std::vector<AnimFrame> anim_samples_to_frames(std::span<const AnimSample> samples, const PlayerPoseInput& input,
                                              const XAnimByName& xanims) {
    std::vector<AnimFrame> out;
    if (input.script == nullptr) return out;
    const PlayerAnimScript& script = *input.script;
    // The samples are borrowed and read-only, so a copy is sorted.
    std::vector<AnimSample> ordered(samples.begin(), samples.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AnimSample& a, const AnimSample& b) { return a.anim < b.anim; });
    for (const AnimSample& s : ordered) {
        const bool numbered = s.anim >= 0 && static_cast<std::size_t>(s.anim) < script.numbering.order.size();
        if (numbered) {
            const std::uint32_t n = script.numbering.order[static_cast<std::size_t>(s.anim)];
            const auto blend = std::find_if(input.blend_nodes.begin(), input.blend_nodes.end(),
                                            [&](const auto& entry) { return entry.first == n; });
            if (blend != input.blend_nodes.end()) {
                // Negative zero is the start value that leaves any first addend unchanged, even
                // another negative zero. The test on total below treats both zeros alike.
                float total = -0.0f;
                // The sum covers members that are skipped further down too, so the share of a
                // member without an xanim is lost, not spread over the others.
                for (const auto& member : blend->second) total += member.second;
                for (const auto& member : blend->second) {
                    // Named copies, not a structured binding: clang 14 refuses to capture one in the lambda below.
                    const auto m = member.first;
                    const auto w = member.second;
                    const AnimTreeNode* node = node_at(script, m);
                    auto anim = node != nullptr ? xanims(node->name) : nullptr;
                    if (anim == nullptr) continue;
                    double frame = 0.0;
                    const auto phase = std::find_if(input.phase_overrides.begin(), input.phase_overrides.end(),
                                                    [&](const auto& entry) { return entry.first == m; });
                    // The sample's own phase and has_phase play no part for blend members: without
                    // an override, or with bit 0 clear, the member runs on the sample's time. The
                    // first override listed for a node wins.
                    if ((input.use_phase & 1u) != 0 && phase != input.phase_overrides.end()) {
                        frame = frame_at_fraction(phase->second, *anim);
                    } else {
                        frame = static_cast<double>(frame_at_time(s.time, *anim));
                    }
                    // Weights 1 and 3 under a sample weight of 2 come out as 0.25 * 2 = 0.5 and
                    // 0.75 * 2 = 1.5. When the sum is zero or negative the raw weights are used,
                    // which avoids dividing by zero and keeps their signs.
                    const float share = total > 0.0f ? w / total : w;
                    out.push_back(AnimFrame{std::move(anim), frame, share * s.weight});
                }
                // A blend node is finished here even if none of its members resolved; it does not
                // fall back to an anim of its own name.
                continue;
            }
        }
        // Unnumbered samples also arrive here and are dropped by the empty result. The yaw is
        // fixed at 0, so children chosen by yaw go to the value nearest straight ahead.
        const auto name = aim_anim_node(script, s.anim, input.aim_pitch, 0.0f);
        if (!name) continue;
        auto anim = xanims(*name);
        if (anim == nullptr) continue;
        const double frame = frame_of_sample(input, s, *anim);
        out.push_back(AnimFrame{std::move(anim), frame, s.weight});
    }
    return out;
}

std::vector<std::vector<std::optional<std::uint32_t>>> bone_maps_for_anims(std::span<const AnimFrame> frames,
                                                                          const world::Skeleton& skeleton) {
    std::vector<std::vector<std::optional<std::uint32_t>>> maps;
    maps.reserve(frames.size());
    for (const AnimFrame& frame : frames) {
        // The map is added before the null test so that maps[i] still belongs to frames[i]; a
        // frame without an anim gets an empty one.
        std::vector<std::optional<std::uint32_t>>& map = maps.emplace_back();
        if (frame.anim == nullptr) continue;
        for (const world::XAnimPart& part : frame.anim->parts) {
            const auto bone = world::bone_index_by_name(skeleton, part.name);
            // Unmatched parts are stored as empty entries, not skipped, because the position in
            // the map is the part's index in the anim.
            map.push_back(bone ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*bone)) : std::nullopt);
        }
    }
    return maps;
}

std::vector<AnimBlendNode> zip_anim_leaves(std::span<const AnimFrame> frames,
                                           std::span<const std::vector<std::optional<std::uint32_t>>> maps) {
    std::vector<AnimBlendNode> leaves;
    const std::size_t n = std::min(frames.size(), maps.size());
    for (std::size_t i = 0; i < n; ++i) {
        AnimBlendNode& leaf = leaves.emplace_back();
        leaf.kind = AnimBlendNode::Kind::Leaf;
        leaf.weight = frames[i].weight;
        leaf.anim = frames[i].anim;
        leaf.bone_map = maps[i];
        // The leaf's time takes a position in frames, not seconds.
        leaf.time = frames[i].frame;
    }
    return leaves;
}

std::vector<AnimBlendNode> collect_anim_records(std::span<const AnimFrame> frames, const world::Skeleton& skeleton) {
    const auto maps = bone_maps_for_anims(frames, skeleton);
    return zip_anim_leaves(frames, maps);
}

namespace {

void collect_plan(std::span<const LegsPlanItem> plan, const world::Skeleton& skeleton, int depth,
                  std::vector<AnimBlendNode>& out) {
    // Depth starts at 1, so the three levels legs_plan builds (sample, aim group, member) just
    // fit. A blend on the third level is still emitted, but with no children.
    if (depth > 3) return;
    for (const LegsPlanItem& item : plan) {
        if (!item.blend) {
            auto leaf = collect_anim_records(std::span<const AnimFrame>(&item.frame, 1), skeleton);
            // front() is valid because a single frame always produces one map and so one leaf,
            // even when its anim is null.
            out.push_back(std::move(leaf.front()));
            continue;
        }
        AnimBlendNode node;
        node.kind = AnimBlendNode::Kind::Blend;
        node.weight = item.weight;
        collect_plan(item.items, skeleton, depth + 1, node.children);
        out.push_back(std::move(node));
    }
}

std::optional<std::uint32_t> node_of_sample(const PlayerAnimScript& script, const AnimSample& s) {
    if (s.anim < 0 || static_cast<std::size_t>(s.anim) >= script.numbering.order.size()) return std::nullopt;
    return script.numbering.order[static_cast<std::size_t>(s.anim)];
}

// The legs samples as plan items: a sample of an aim node becomes a blend of
// its aim groups, any other the leaves of its frames.
std::vector<LegsPlanItem> legs_plan(const PlayerPoseInput& input, const XAnimByName& xanims) {
    std::vector<LegsPlanItem> plan;
    const auto frames_as_leaves = [&](std::span<const AnimSample> samples) {
        for (AnimFrame& frame : anim_samples_to_frames(samples, input, xanims)) {
            plan.push_back(LegsPlanItem{false, 0.0f, {}, std::move(frame)});
        }
    };
    // The script is dereferenced unchecked, so callers must have ruled out null first, as
    // compute_player_pose does.
    const PlayerAnimScript& script = *input.script;
    const bool b_played =
        input.aim_b && std::any_of(input.legs_samples.begin(), input.legs_samples.end(),
                                   [&](const AnimSample& s) { return node_of_sample(script, s) == input.aim_b->first; });
    if (!input.aim_a && !b_played) {
        // Passing the whole list sorts it by anim number. The loop below handles samples one by
        // one and therefore keeps their given order, so the two routes can order the same leaves
        // differently.
        frames_as_leaves(input.legs_samples);
        return plan;
    }
    for (const AnimSample& s : input.legs_samples) {
        const auto node = node_of_sample(script, s);
        const std::vector<AimGroup>* groups = nullptr;
        // An unnumbered sample has an empty node, which never equals a stored index. If both aims
        // name the same node, the first one supplies the groups.
        if (input.aim_a && node == input.aim_a->first) {
            groups = &input.aim_a->second;
        } else if (input.aim_b && node == input.aim_b->first) {
            groups = &input.aim_b->second;
        }
        if (groups == nullptr) {
            // A sample outside the aim nodes can still be a blend node and then adds one leaf per
            // member found.
            frames_as_leaves(std::span<const AnimSample>(&s, 1));
            continue;
        }
        LegsPlanItem item{true, s.weight, {}, {}};
        for (const AimGroup& group : *groups) {
            LegsPlanItem g{true, group.weight, {}, {}};
            for (const auto& [m, w] : group.members) {
                const AnimTreeNode* member = node_at(script, m);
                auto anim = member != nullptr ? xanims(member->name) : nullptr;
                if (anim == nullptr) continue;
                const double frame = frame_of_sample(input, s, *anim);
                // The member weight goes in as given, with no division by a sum; the sample and
                // group weights stay on the enclosing blends. The position comes from the sample
                // alone, without phase_overrides.
                g.items.push_back(LegsPlanItem{false, 0.0f, {}, AnimFrame{std::move(anim), frame, w}});
            }
            item.items.push_back(std::move(g));
        }
        plan.push_back(std::move(item));
    }
    return plan;
}

}  // namespace

std::vector<AnimBlendNode> collect_anim_weights(std::span<const LegsPlanItem> plan, const world::Skeleton& skeleton) {
    std::vector<AnimBlendNode> out;
    collect_plan(plan, skeleton, 1, out);
    return out;
}

world::BonePose compute_player_pose(const world::BonePose& pose, const world::Skeleton& skeleton,
                                    const PlayerPoseInput& input, const XAnimByName& xanims) {
    world::BonePose posed = pose;
    // Without a script the copy is returned untouched, so has_aim has no effect either.
    if (input.script == nullptr) return posed;
    std::vector<AnimBlendNode> layers(2);
    layers[0].kind = AnimBlendNode::Kind::Blend;
    layers[0].weight = input.legs_weight;
    layers[0].children = collect_anim_weights(legs_plan(input, xanims), skeleton);
    layers[1].kind = AnimBlendNode::Kind::Blend;
    layers[1].weight = input.torso_weight;
    layers[1].children = collect_anim_records(anim_samples_to_frames(input.torso_samples, input, xanims), skeleton);
    // Both layers are passed even when one has no children. The spine turn must come after this
    // call because it works on the blended result.
    quantise_pose(posed, layers);
    if (input.has_aim != 0) world::spine_chain_pose(posed, skeleton, input.aim);
    return posed;
}

std::optional<DObjAnim> dobj_anim_of_sample(const PlayerPoseInput& input, const XAnimByName& xanims,
                                            const AnimSample& sample) {
    if (input.script == nullptr) return std::nullopt;
    // blend_nodes is not consulted here, so a sample of a blend node is named through the ordinary
    // node choice and yields a single entry.
    auto name = aim_anim_node(*input.script, sample.anim, input.aim_pitch, 0.0f);
    if (!name) return std::nullopt;
    const auto anim = xanims(*name);
    if (anim == nullptr) return std::nullopt;
    float fraction = sample.phase;
    if (!uses_phase(input, sample)) {
        // The divisor of 1 avoids 0 / 0 for a single frame, which then gives fraction 0. With 11
        // frames at 20 per second, 0.25 s is position 5 and 5 / 10 = 0.5.
        const float divisor = anim->frames > 1 ? static_cast<float>(anim->frames - 1) : 1.0f;
        fraction = frame_at_time(sample.time, *anim) / divisor;
    }
    return DObjAnim{std::move(*name), fraction, sample.weight};
}

std::vector<DObjAnim> collect_dobj_anims(std::span<const AnimSample> samples, const PlayerPoseInput& input,
                                         const XAnimByName& xanims) {
    std::vector<DObjAnim> out;
    for (const AnimSample& s : samples) {
        if (auto entry = dobj_anim_of_sample(input, xanims, s)) out.push_back(std::move(*entry));
    }
    return out;
}

}  // namespace brov::game::anim
