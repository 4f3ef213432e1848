#include "game/cod4/level_setup.h"

namespace brov::game::cod4 {

std::optional<ModelSkeletonCod4> build_model_skeleton_cod4(std::uint8_t bone_count, std::uint8_t root_count,
                                                           std::span<const std::uint8_t> parent_list,
                                                           std::span<const std::uint8_t> rotations,
                                                           std::span<const std::uint8_t> translations) {
    if (root_count > bone_count) return std::nullopt;
    const std::size_t non_root = static_cast<std::size_t>(bone_count - root_count);
    if (parent_list.size() != non_root || rotations.size() < SKELETON_ROTATION_BYTES_COD4 * non_root ||
        translations.size() < SKELETON_TRANSLATION_BYTES_COD4 * non_root) {
        return std::nullopt;
    }
    ModelSkeletonCod4 skeleton;
    skeleton.root_count = root_count;
    skeleton.parents.reserve(non_root);
    for (std::size_t i = 0; i < non_root; ++i) {
        const std::size_t p = parent_list[i];
        const std::size_t self = i + root_count;
        if (p == 0 || p > self) return std::nullopt;
        skeleton.parents.push_back(static_cast<std::int32_t>(self - p));
    }
    skeleton.rotations.assign(rotations.begin(), rotations.end());
    skeleton.translations.assign(translations.begin(), translations.end());
    return skeleton;
}

float anim_frame_duration_cod4(float frame_rate) { return frame_rate == 0.0f ? 0.0f : 1.0f / frame_rate; }

}  // namespace brov::game::cod4
