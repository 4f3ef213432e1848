/*
 * Turns a client's animation groups into one local pose per skeleton bone, and keeps the parallel
 * section that each thread uses for its frame. `collect_named_entries` builds a blend tree from
 * the groups, has it evaluated, and fills the bones the tree left untouched from the attached
 * models. The section pointer is separate for each thread and falls back to a shared sequential
 * section when none is installed.
 */
#include "game/cod4/player_poses.h"

#include <utility>

namespace brov::game::cod4 {
namespace {

class SequentialSection final : public ParallelSectionCod4 {
public:
    std::size_t worker_count() const override { return 1; }
    // Ignores the worker count and calls the body once; a body that drains a shared counter needs
    // no more.
    void run(std::size_t, const std::function<void()>& body) override { body(); }
    // No workers to ready or rest: the body runs on the calling thread.
    void wake() override {}
    void rest() override {}
};

// Not owned: the installer must keep the section alive until it is replaced. Being thread local,
// it is not seen by other threads, which need their own.
thread_local ParallelSectionCod4* installed_frame_section = nullptr;

}  // namespace

ParallelSectionCod4& sequential_section_cod4() {
    // Built on first use and shared by all threads, which is fine as it holds no state.
    static SequentialSection section;
    return section;
}

ParallelSectionCod4& frame_section_cod4() {
    return installed_frame_section != nullptr ? *installed_frame_section : sequential_section_cod4();
}

ParallelSectionCod4* set_frame_section_cod4(ParallelSectionCod4* section) {
    // Handing back the old pointer lets nested scopes restore it in reverse order.
    return std::exchange(installed_frame_section, section);
}

std::optional<std::vector<NamedBoneEntry>> collect_named_entries(const PoseAssetsCod4& assets,
                                                                 const world::Skeleton& skeleton,
                                                                 const std::vector<std::string>& attached_models,
                                                                 const std::vector<AnimGroupCod4>& groups,
                                                                 bool evaluation_flag,
                                                                 const anim::AnimLeafStep& leaf) {
    using Node = anim::AnimTreeEvalNode;
    Node top;
    top.kind = Node::Kind::Blend;
    top.weight = 1.0f;
    for (const AnimGroupCod4& group : groups) {
        Node group_node;
        group_node.kind = Node::Kind::Blend;
        group_node.weight = group.weight;
        for (const AnimEntryCod4& entry : group.entries) {
            const PoseAnimCod4* found = assets.anims.find(entry.name);
            // One missing animation ends the whole call, even if its weight is 0.
            if (!found) return std::nullopt;
            Node leaf_node;
            leaf_node.kind = Node::Kind::Leaf;
            leaf_node.weight = entry.weight;
            leaf_node.time = entry.time;
            leaf_node.anim = found->anim;
            for (const std::string& bone : found->bone_names) {
                const std::optional<std::size_t> index = world::bone_index_by_name(skeleton, bone);
                // A bone the skeleton lacks still gets a pair, {0, 0}, so the map stays in step
                // with `bone_names`. The first number must be checked before the index, since 0 is
                // also a valid bone.
                leaf_node.bone_map.emplace_back(index ? 1 : 0, index ? static_cast<std::uint32_t>(*index) : 0U);
            }
            group_node.children.push_back(std::move(leaf_node));
        }
        top.children.push_back(std::move(group_node));
    }
    Node root;
    root.kind = Node::Kind::Blend;
    root.weight = 1.0f;
    // The tree is four levels deep: root, top, one node per group, one leaf per animation.
    root.children.push_back(std::move(top));

    const std::size_t bone_count = skeleton.bones.size();
    const std::vector<std::uint8_t> mask(bone_count, 1);
    const anim::AnimTreePose pose =
        anim::eval_anim_tree_cod4(evaluation_flag ? 1 : 0, root, bone_count, mask, leaf);

    std::vector<const std::vector<AttachedPoseEntry>*> models;
    for (const std::string& name : attached_models) {
        // A model without an entry is skipped, not an error. The pointers refer into `assets`,
        // which outlives them.
        if (const std::vector<AttachedPoseEntry>* entries = assets.models.find(name)) models.push_back(entries);
    }

    // The smallest size keeps each index below valid in all three lists.
    const std::size_t n = std::min({pose.bones.size(), pose.touched.size(), bone_count});
    std::vector<NamedBoneEntry> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The tree has priority; models are searched only for bones it did not touch.
        if (pose.touched[i] != 0) {
            out[i] = {1, pose.bones[i]};
            continue;
        }
        const std::string& bone = skeleton.bones[i].name;
        for (const auto* entries : models) {
            // This comparison is case-sensitive, unlike the lookups in `assets`.
            const auto it = std::find_if(entries->begin(), entries->end(),
                                         [&](const AttachedPoseEntry& e) { return e.name == bone; });
            if (it != entries->end()) {
                out[i] = {1, it->pose};
                break;
            }
        }
    }
    return out;
}

}  // namespace brov::game::cod4
