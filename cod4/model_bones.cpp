/*
 * Decodes the packed bone arrays of a model into either a compact hierarchy or a full list with
 * world transforms. In both, roots come first and entry k of the parent, rotation and translation
 * arrays describes bone roots + k. A parent is stored as a distance back from the bone, and the
 * check on it puts each parent before its child, so one forward pass can build world transforms.
 * The byte readers do no range checks, so the sizes are tested before they are called.
 */
#include "cod4/model_bones.h"

#include <bit>

#include "cod4/walk.h"
#include "cod4/xanimcalc.h"
#include "math/quat.h"

namespace brov::cod4 {

namespace {

// The little-endian values at `offset` of stored model bytes; the caller has
// checked the range.
std::int16_t bone_i16_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    // The bytes are promoted to int before the shift, and the cast turns bit 15 into the sign: FF
    // 7F gives 32767 and 00 80 gives -32768.
    return static_cast<std::int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

float bone_f32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    // Each byte is widened to unsigned first, so a top byte of 0x80 or more is not shifted into
    // the sign bit of an int. The bits are then reinterpreted, not converted: 00 00 80 3F gives
    // 1.0.
    const std::uint32_t v = static_cast<std::uint32_t>(bytes[offset]) |
                            static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                            static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                            static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    return std::bit_cast<float>(v);
}

template <std::size_t N>
std::array<float, N> bone_f32s_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = bone_f32_at(bytes, offset + 4 * i);
    return out;
}

// Here `k` counts quaternions of 8 bytes, not bytes: k = 2 reads bytes 16 to 23.
std::array<std::int16_t, 4> bone_quat_at(const std::vector<std::uint8_t>& bytes, std::size_t k) {
    std::array<std::int16_t, 4> out{};
    for (std::size_t c = 0; c < 4; ++c) out[c] = bone_i16_at(bytes, 8 * k + 2 * c);
    return out;
}

// Compares with the bytes left instead of adding, so a large offset cannot wrap round. Of 40
// bytes, offset 32 with n = 12 fails because only 8 are left.
bool bone_bytes_inside(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t n) {
    return offset <= bytes.size() && n <= bytes.size() - offset;
}

}  // namespace

std::optional<ModelBonesCod4> model_bones_cod4(const assets::model::XModel& model) {
    const std::size_t count = model.num_bones;
    const std::size_t roots = model.num_root_bones;
    // Has to come before the subtraction, which is unsigned and would wrap to a huge count.
    if (roots > count) return std::nullopt;
    const std::size_t n = count - roots;
    if (model.parent_list.size() != n || model.bone_quats.size() < 8 * n || model.bone_trans.size() < 16 * n)
        return std::nullopt;
    ModelBonesCod4 out;
    out.root_bone_count = static_cast<std::uint32_t>(roots);
    out.bones.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t offset = model.parent_list[k];
        const std::size_t bone = roots + k;
        // Offset 0 would make the bone its own parent, and one above `bone` would point before
        // bone 0. For bone 3, offsets 1 to 3 give parents 2 to 0.
        if (offset == 0 || offset > bone) return std::nullopt;
        out.bones.push_back({static_cast<std::uint32_t>(bone - offset), bone_quat_at(model.bone_quats, k),
                             bone_f32s_at<3>(model.bone_trans, 16 * k)});
    }
    return out;
}

std::vector<BoneTransformCod4> bone_matrices_from_quats(const ModelBonesCod4& bones) {
    std::vector<BoneTransformCod4> out(bones.root_bone_count + bones.bones.size());
    for (std::size_t i = 0; i < bones.root_bone_count; ++i) out[i].rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t k = 0; k < bones.bones.size(); ++k) {
        auto& rotation = out[bones.root_bone_count + k].rotation;
        for (std::size_t c = 0; c < 4; ++c) rotation[c] = xanim_component_cod4(bones.bones[k].rotation[c]);
    }
    return out;
}

Result<std::vector<ModelBoneCod4>> model_bone_list_cod4(const ZoneAssets& zone,
                                                        const assets::model::XModel& model) {
    return model_bone_list_cod4(zone.script_strings, model);
}

Result<std::vector<ModelBoneCod4>> model_bone_list_cod4(
    std::span<const std::optional<std::string>> script_strings, const assets::model::XModel& model) {
    const std::size_t count = model.num_bones;
    const std::size_t roots = model.num_root_bones;
    if (roots > count) return make_error("{}: {} root bones of {}", model.name, roots, count);
    const std::size_t n = count - roots;
    // Unlike the compact form, surplus bytes are refused too. The base matrices, bone info and
    // part classes are not tested here, because the loop falls back to defaults where they are
    // short.
    if (model.bone_names.size() != count || model.parent_list.size() != n ||
        model.bone_quats.size() != 8 * n || model.bone_trans.size() != 16 * n) {
        return make_error("{}: bone arrays not kept", model.name);
    }
    std::vector<ModelBoneCod4> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ModelBoneCod4 bone;
        bone.name = script_string_or_empty(script_strings, model.bone_names[i]);
        if (i < roots) {
            bone.local_rotation = {0.0f, 0.0f, 0.0f, 1.0f};
            // Root entries are 32 bytes apart, with the rotation at 0 and the translation at 16,
            // so 28 bytes are read. If they are not there, the root stays at the identity.
            if (bone_bytes_inside(model.base_mats, 32 * i, 28)) {
                bone.local_rotation = normalised_quat_cod4(bone_f32s_at<4>(model.base_mats, 32 * i));
                bone.local_translation = bone_f32s_at<3>(model.base_mats, 32 * i + 16);
            }
            bone.world_rotation = bone.local_rotation;
            bone.world_translation = bone.local_translation;
        } else {
            const std::size_t k = i - roots;
            const std::size_t offset = model.parent_list[k];
            if (offset == 0 || offset > i)
                return make_error("{}: bone {} parent offset {}", model.name, i, offset);
            // The offset check makes this index less than i, so the parent's world transform is
            // already complete.
            const ModelBoneCod4& parent = out[i - offset];
            bone.parent = static_cast<std::int32_t>(i - offset);
            bone.local_rotation = quat_from_components_cod4(bone_quat_at(model.bone_quats, k));
            bone.local_translation = bone_f32s_at<3>(model.bone_trans, 16 * k);
            // The parent stands on the left, so the local turn applies first. Normalising at each
            // bone keeps rounding errors from growing down the chain.
            bone.world_rotation =
                normalised_quat_cod4(math::quat_mul(parent.world_rotation, bone.local_rotation));
            // The local translation is in the parent's axes: below a parent at (11, 2, 3) turned
            // 90 degrees about z, (5, 0, 0) ends up near (11, 7, 3).
            const math::Vec3 turned = math::rotate_by_quat(parent.world_rotation, bone.local_translation);
            for (std::size_t c = 0; c < 3; ++c)
                bone.world_translation[c] = parent.world_translation[c] + turned[c];
        }
        // The two bounds are tested separately, so an entry cut off after 12 bytes still gives its
        // minimum.
        if (bone_bytes_inside(model.bone_info, 40 * i, 12))
            bone.bounds_min = bone_f32s_at<3>(model.bone_info, 40 * i);
        if (bone_bytes_inside(model.bone_info, 40 * i + 12, 12))
            bone.bounds_max = bone_f32s_at<3>(model.bone_info, 40 * i + 12);
        bone.part_class = i < model.part_classes.size() ? model.part_classes[i] : 0;
        out.push_back(std::move(bone));
    }
    return out;
}

}  // namespace brov::cod4
