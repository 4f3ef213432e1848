/*
 * Joins a body model and its attachments into one skeleton and answers tag, rest pose and clip
 * requests for it. build_hit_rig turns the key into text, looks that up, and on a miss loads the
 * models' bones and passes them to world::build_skeleton. rig_find_tag needs the key as well as
 * the finished rig, because an attached model's first bone name is looked up through the key's
 * attachments. Failed loads are stored in the caller's HitRigCache too, so asking again does not
 * repeat them.
 */
#include "game/hitrig.h"

#include <fmt/format.h>

#include "base/log.h"
#include "world/xmodel_load.h"

namespace brov::game {

namespace {

constexpr std::string_view HITRIG_TARGET = "brov_server::game::hitrig";

// The scan runs in skeleton order, so the earliest of several equal names wins.
std::optional<std::size_t> find_bone_folded(const HitRig& rig, std::string_view name) {
    const std::vector<world::SkeletonBone>& bones = rig.skeleton.bones;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        if (equal_folded(bones[i].name, name)) return i;
    }
    return std::nullopt;
}

// The first bone name of an attached model, loaded once per name.
const std::optional<std::string>& attached_root(HitRigCache& cache, const fs::AssetSource& source,
                                                std::string_view model) {
    // An entry holding no name still counts as a hit, so a model that failed is not loaded again.
    if (auto it = cache.attached_roots.find(model); it != cache.attached_roots.end()) return it->second;
    std::optional<std::string> root;
    if (const std::optional<std::vector<world::ModelBone>> bones = load_rig_part(source, model);
        bones && !bones->empty()) {
        root = bones->front().name;
    }
    return cache.attached_roots.emplace(std::string(model), std::move(root)).first->second;
}

}  // namespace

// Attachment order is part of the text: the same models listed in another order get a rig of their
// own.
std::string hit_rig_key_text(const HitRigKey& key) {
    std::string text = key.model;
    for (const AttachmentPair& a : key.attachments) {
        text += ';';
        text += a.model;
        if (a.tag) {
            text += '@';
            text += *a.tag;
        }
    }
    if (key.variant != 0) fmt::format_to(std::back_inserter(text), "#{}", key.variant);
    return text;
}

std::optional<std::vector<world::ModelBone>> load_rig_part(const fs::AssetSource& source, std::string_view model) {
    Result<std::vector<world::ModelBone>> bones = world::load_xmodel_bones(source, model);
    if (!bones) return std::nullopt;
    return std::move(bones).value();
}

std::shared_ptr<const HitRig> build_hit_rig(HitRigCache& cache, const fs::AssetSource& source, const HitRigKey& key) {
    std::string text = hit_rig_key_text(key);
    // A stored null is returned here as well, which keeps a failed body model from being loaded or
    // logged twice.
    if (auto it = cache.rigs.find(text); it != cache.rigs.end()) return it->second;
    const std::optional<std::vector<world::ModelBone>> body = load_rig_part(source, key.model);
    if (!body) {
        log::warn(HITRIG_TARGET, "hit rig '{}': the body model would not load, hits read no location", text);
        // The text is moved only after the warning has used it.
        cache.rigs.emplace(std::move(text), nullptr);
        return nullptr;
    }
    // The parts hold views into these lists, so they are all loaded first.
    std::vector<std::pair<const AttachmentPair*, std::vector<world::ModelBone>>> attached;
    for (const AttachmentPair& a : key.attachments) {
        if (std::optional<std::vector<world::ModelBone>> bones = load_rig_part(source, a.model)) {
            attached.emplace_back(&a, std::move(*bones));
        }
    }
    std::vector<world::SkeletonPart> parts;
    parts.reserve(attached.size() + 1);
    // The body goes first and has no graft, since it hangs on nothing.
    parts.push_back(world::SkeletonPart{key.model, *body, std::nullopt});
    for (const auto& [pair, bones] : attached) {
        std::optional<std::string_view> graft;
        if (pair->tag) graft = *pair->tag;
        parts.push_back(world::SkeletonPart{pair->model, bones, graft});
    }
    auto rig = std::make_shared<const HitRig>(HitRig{world::build_skeleton(parts)});
    cache.rigs.emplace(std::move(text), rig);
    return rig;
}

std::optional<std::size_t> rig_find_tag(HitRigCache& cache, const fs::AssetSource& source, const HitRigKey& key,
                                        const HitRig& rig, std::string_view tag) {
    // A bone on the rig wins over an attachment's root name. With "gun" hung at
    // "tag_weapon_right", "TAG_GUNROOT" finds no bone here and resolves through the loop to
    // "tag_weapon_right".
    if (std::optional<std::size_t> bone = find_bone_folded(rig, tag)) return bone;
    for (const AttachmentPair& a : key.attachments) {
        const std::optional<std::string>& root = attached_root(cache, source, a.model);
        // The first attachment whose root matches decides: if its tag is not on the rig the answer
        // is none, and later attachments are not tried.
        if (!root || !equal_folded(*root, tag)) continue;
        // The tag is the attachment point: the bone the model hangs on.
        return find_bone_folded(rig, a.tag ? std::string_view(*a.tag) : std::string_view(*root));
    }
    return std::nullopt;
}

world::BonePose rig_rest_pose(const HitRig& rig) { return world::bind_pose(rig.skeleton, true, 1); }

std::shared_ptr<const world::XAnimV14> hit_rig_clip(HitRigCache& cache, const fs::AssetSource& source,
                                                    std::string_view name) {
    fs::XAnimResult clip = world::hitrig_part_by_name(cache.clips, source, name);
    // Only an error is logged. A remembered failure comes back as a null clip without an error, so
    // it passes through quietly.
    if (!clip) {
        log::warn(HITRIG_TARGET, "hit rig clip '{}': {}", name, clip.error().joined());
        return nullptr;
    }
    return std::move(clip).value();
}

}  // namespace brov::game
