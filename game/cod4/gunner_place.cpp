/*
 * Turns a player's legs anim number into groups of starting offsets by walking two levels down the
 * player anim tree. The number picks a node, each child of that node becomes a group, and each
 * grandchild names a clip that is read through the shared cache. One clip that fails to load drops
 * the whole result, so a caller gets complete groups or none.
 */
#include "game/cod4/gunner_place.h"

#include <memory>

#include "base/internal_error.h"
#include "game/anim/player_anim_lookup.h"

namespace brov::game::cod4 {

std::optional<math::Vec3> gunner_anim_offset_cod4(world::XAnimCache& cache, const fs::AssetSource& source,
                                                  std::string_view name) {
    const std::shared_ptr<const world::XAnimV14> clip = world::load_xanim_cached(cache, source, name);
    if (!clip) return std::nullopt;
    // A clip that loaded but has no root track gives zero, while a failed load gives no result.
    // The group walk stops on the second but keeps the first as a normal entry.
    if (!clip->delta) return math::Vec3{0.0f, 0.0f, 0.0f};
    const world::XAnimSample sample = world::sample_xanim_track(*clip->delta, 0.0f);
    if (!sample.translation) return math::Vec3{0.0f, 0.0f, 0.0f};
    return *sample.translation;
}

std::optional<GunnerGroupCod4> gunner_group_offsets_cod4(const anim::AnimTree& tree, const anim::AnimTreeNode& child,
                                                         world::XAnimCache& cache, const fs::AssetSource& source) {
    GunnerGroupCod4 group;
    group.reserve(child.children.size());
    for (auto it = child.children.rbegin(); it != child.children.rend(); ++it) {
        const anim::AnimTreeNode& grandchild = at(tree.nodes, *it);
        const std::optional<math::Vec3> offset = gunner_anim_offset_cod4(cache, source, grandchild.name);
        if (!offset) return std::nullopt;
        group.push_back(*offset);
    }
    return group;
}

std::optional<std::vector<GunnerGroupCod4>> gunner_place_cod4(const anim::PlayerAnimScript& script,
                                                              world::XAnimCache& cache,
                                                              const fs::AssetSource& source, std::int32_t legs_anim) {
    // The cast keeps the bits of a negative number, and the mask then drops those above the low
    // nine, so 0x201 becomes 1.
    const std::uint32_t n = static_cast<std::uint32_t>(legs_anim) & anim::ANIM_NUMBER_MASK;
    if (n >= script.numbering.order.size()) return std::nullopt;
    const anim::AnimTreeNode& node = at(script.tree.nodes, script.numbering.order[n]);
    // The lookup is used only as a yes-or-no test, and it runs before any clip is loaded.
    if (!anim::lookup_lowercase_name(script.parsed, node.name)) return std::nullopt;
    std::vector<GunnerGroupCod4> groups;
    groups.reserve(node.children.size());
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
        const anim::AnimTreeNode& child = at(script.tree.nodes, *it);
        std::optional<GunnerGroupCod4> group = gunner_group_offsets_cod4(script.tree, child, cache, source);
        if (!group) return std::nullopt;
        groups.push_back(std::move(*group));
    }
    return groups;
}

}  // namespace brov::game::cod4
