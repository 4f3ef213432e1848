/*
 * Joins a player's body model and its attachments into one skeleton, then poses that skeleton for
 * one player at one time. Building loads the models through a cache, merges their bones, records a
 * base rotation for child bones and marks the bones on the way to a hit box. Posing turns the legs
 * and torso clocks into a two-layer blend tree, evaluates it under a bone mask, fills the undriven
 * bones from the base rotations, lays the controllers and `tag_origin` over them and has the
 * result turned into world poses. Posing only reads a built rig, apart from its bone-map cache,
 * which does its own locking.
 */
#include "game/cod2/hitrig.h"

#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "base/text.h"
#include "cod2/model.h"
#include "world/xmodel_load.h"

namespace brov::game::cod2 {
namespace {

constexpr std::string_view HITRIG_TARGET = "brov_cod2::player";

// Controllers are posed in this order, whatever order the state keeps them in.
constexpr std::array<std::size_t, 6> CONTROLLER_ORDER{1, 2, 3, 4, 5, 0};

// Gives null when the set has no cache or no source as well as when the loader gives null, so
// callers have a single failure to test for.
std::shared_ptr<const world::XAnimV14> hit_pose_xanim(const HitPoseAnims& anims, std::string_view name) {
    if (anims.xanims == nullptr || anims.source == nullptr) return nullptr;
    return world::load_xanim_cached(*anims.xanims, *anims.source, name);
}

// The returned step keeps only a view of the mask, so the mask's bytes must outlive every use of
// the step.
anim::AnimLeafStep exact_leaf(std::span<const std::uint8_t> mask) {
    return [mask](const anim::AnimTreeEvalNode& leaf, float r, std::span<anim::AnimBoneAccum> out) {
        if (leaf.anim != nullptr) brov::cod2::dobj_anim_step_exact_cod2(*leaf.anim, leaf.bone_map, leaf.time, r, out, mask);
    };
}

}  // namespace

std::size_t AnimBoneMapCache::size() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

HitPoseAnims snapshot_hit_pose_anims(std::shared_ptr<const anim::PlayerAnimScript> script,
                                     const std::shared_ptr<world::XAnimCache>& cache,
                                     std::shared_ptr<const fs::AssetSource> source) {
    HitPoseAnims out;
    out.script = std::move(script);
    // Loads made later into either cache stay out of the other. A null `cache` gives an empty one,
    // so animations then load through `source` as poses ask for them.
    out.xanims = cache == nullptr ? std::make_shared<world::XAnimCache>()
                                  : std::make_shared<world::XAnimCache>(cache->entries());
    out.source = std::move(source);
    return out;
}

Result<std::shared_ptr<const world::XModelV14>> load_hit_rig_model(HitRigModelCache& cache,
                                                                  const fs::AssetSource& source, std::string_view name,
                                                                  bool ignore_collision, bool cod2) {
    // The flag is part of the key because the stripped and the boxed form of one model can be worn
    // in the same rig.
    const auto key = std::make_pair(std::string(name), ignore_collision);
    if (const auto it = cache.models.find(key); it != cache.models.end()) return it->second;
    // The loader picks the format by the file's version; a miss is rare
    // enough to make sure the version 20 format is there (a second
    // registration keeps the first).
    if (cod2) brov::cod2::register_model_format_cod2();
    // A failed load returns from here, before the insert below, so a later call for the same name
    // tries the source again.
    std::shared_ptr<const world::XModelV14> model =
        BROV_TRY(cod2 ? world::read_via_asset_source(source, name) : world::read_game_file_forward(source, name));
    if (ignore_collision) {
        // The stripping is done on a copy, since the loaded model is shared and const. With both
        // corners at zero a box has no extent, which keeps the bone out of the hit-box mask unless
        // a descendant has a box.
        auto stripped = std::make_shared<world::XModelV14>(*model);
        for (world::ModelBone& bone : stripped->bones) {
            bone.mins = {};
            bone.maxs = {};
        }
        model = std::move(stripped);
    }
    cache.models.emplace(key, model);
    return model;
}

// Reads the file anew on each call, past the model cache. An error here does not fail a rig:
// `cod2_player_hit_pose` then takes the rotations from the loaded model's bones.
Result<std::vector<brov::cod2::Cod2PartsBone>> read_model_bone_infos_cod2(const fs::AssetSource& source,
                                                                         std::string_view name) {
    const std::string path = "xmodel/" + std::string(name);
    const std::optional<std::vector<std::uint8_t>> bytes = source.read_file(path);
    if (!bytes) return make_error("{} not found", path);
    brov::cod2::Cod2XModelDescriptor descriptor = BROV_TRY(brov::cod2::load_xmodel_cod2(source, *bytes));
    return std::move(descriptor.parts_bones);
}

Result<Cod2HitRig> cod2_player_hit_pose(const fs::AssetSource& source, HitRigModelCache& cache,
                                        const HitRigModelSpec& spec, bool cod2) {
    Cod2HitRig rig;
    // The body goes in first, so it is model 0 and wins where several models give a base rotation
    // for one bone. Its error ends the build.
    rig.models.push_back({spec.body, BROV_TRY(load_hit_rig_model(cache, source, spec.body, false, cod2))});
    // Kept in step with `rig.models`: entry m is the tag for model m, and the body has none. An
    // attachment that fails is skipped before either list grows.
    std::vector<std::optional<std::string_view>> tags{std::nullopt};
    for (std::size_t n = 0; n < spec.attachments.size(); ++n) {
        const HitRigAttachment& a = spec.attachments[n];
        // The bit goes by the place in the spec, not among the models that loaded, so a failed
        // attachment does not shift the bits of those after it. Attachment 33 reads bit 1, as 33 %
        // 32 is 1.
        const bool ignore = ((spec.ignore_collision >> (n % 32)) & 1U) != 0;
        auto model = load_hit_rig_model(cache, source, a.model, ignore, cod2);
        if (!model) {
            log::warn(HITRIG_TARGET, "cod2 player part '{}': {}, drawing without it", a.model, model.error());
            continue;
        }
        rig.models.push_back({a.model, std::move(*model)});
        // The view points into `spec`, which stays alive for the whole build.
        tags.push_back(a.tag ? std::optional<std::string_view>(*a.tag) : std::nullopt);
    }
    std::vector<world::SkeletonPart> parts;
    for (std::size_t m = 0; m < rig.models.size(); ++m) {
        parts.push_back({rig.models[m].name, rig.models[m].model->bones, tags[m]});
    }
    rig.skeleton = world::build_skeleton(parts);
    const std::size_t count = rig.skeleton.bones.size();

    rig.base_rotations.assign(count, std::nullopt);
    for (std::size_t m = 0; m < rig.models.size(); ++m) {
        const std::vector<std::size_t>& map = rig.skeleton.bone_maps[m];
        // Bone j of the model being read lands on its skeleton bone, and a rotation already there
        // stays. A j beyond the model's map is ignored, since the list may come from the parts
        // file instead of the bones the skeleton was joined from.
        const auto place = [&](std::size_t j, const math::Quat& q) {
            if (j >= map.size()) return;
            std::optional<math::Quat>& slot = rig.base_rotations.at(map[j]);
            if (!slot) slot = q;
        };
        auto infos = read_model_bone_infos_cod2(source, rig.models[m].name);
        if (infos) {
            for (std::size_t j = 0; j < infos->size(); ++j) {
                const brov::cod2::Cod2PartsBone& info = (*infos)[j];
                // Other kinds place nothing, so a bone that is a child in none of its models ends
                // without a base rotation and later rests at the identity.
                if (info.kind == brov::cod2::Cod2BoneKind::Child) place(j, info.local_rotation);
            }
        } else {
            // Models held by the source itself may have no file to read, so the loaded bones serve
            // instead, with a parent index below zero marking a root.
            const std::vector<world::ModelBone>& bones = rig.models[m].model->bones;
            for (std::size_t j = 0; j < bones.size(); ++j) {
                if (bones[j].parent >= 0) place(j, bones[j].local_rotation);
            }
        }
    }

    rig.hit_box_mask.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const world::SkeletonBone& b = rig.skeleton.bones[i];
        // The longest side decides: a box from (0, 0, 0) to (0, 0, 4) has extent 4 and counts
        // although it is flat. The negated test below also turns away a NaN extent.
        const float extent = std::max({b.maxs[0] - b.mins[0], b.maxs[1] - b.mins[1], b.maxs[2] - b.mins[2]});
        if (!(extent > 0.0f)) continue;
        // Ancestors are marked too because a bone's world pose is built on its parent's. The index
        // is signed so that a root's negative parent ends the walk.
        for (std::int32_t j = static_cast<std::int32_t>(i); j >= 0; j = rig.skeleton.bones[static_cast<std::size_t>(j)].parent) {
            rig.hit_box_mask[static_cast<std::size_t>(j)] = 1;
        }
    }
    return rig;
}

std::array<HitPoseLayer, 2> hit_pose_anim_layers(const PlayerPoseState& state, const HitPoseAnims& anims,
                                                 std::int32_t time, bool explicit_fractions) {
    // Both weights come from the torso clock, and the pair has the torso first, while the returned
    // array has the legs first.
    const auto [torso_weight, legs_weight] = anim::anim_clock_layer_weights(state.torso, time);
    anim::PlayerPoseInput input;
    input.script = anims.script.get();
    input.use_phase = explicit_fractions ? 1 : 0;
    const anim::XAnimByName xanims = [&](std::string_view name) { return hit_pose_xanim(anims, name); };
    const auto steps = [&](const anim::AnimClock& clock) {
        std::vector<anim::AnimSample> samples = anim::eval_anim_clock(clock, time);
        // Stability keeps equal numbers in the order the clock gave them: anims 3, 1, 1 with
        // weights 0.5, 0.25, 0.125 become 1 (0.25), 1 (0.125), 3 (0.5).
        std::stable_sort(samples.begin(), samples.end(),
                         [](const anim::AnimSample& a, const anim::AnimSample& b) { return a.anim < b.anim; });
        return anim::collect_dobj_anims(samples, input, xanims);
    };
    return {HitPoseLayer{legs_weight, steps(state.legs)}, HitPoseLayer{torso_weight, steps(state.torso)}};
}

AnimBoneMap map_anim_bones_to_skeleton(const world::XAnimV14& anim, const world::Skeleton& skeleton) {
    AnimBoneMap map;
    map.reserve(anim.parts.size());
    for (const world::XAnimPart& part : anim.parts) {
        const std::optional<std::size_t> bone = world::bone_index_by_name(skeleton, fold_name(part.name));
        // An unmatched part still gets an entry, so that entry i stays with part i. Its index 0 is
        // also a real bone's, so the first member has to be tested before the second is used.
        map.emplace_back(bone ? 1 : 0, bone ? static_cast<std::uint32_t>(*bone) : 0);
    }
    return map;
}

std::shared_ptr<const AnimBoneMap> anim_bone_map_cached(const Cod2HitRig& rig,
                                                        const std::shared_ptr<const world::XAnimV14>& anim) {
    // The rig is const, but the cache hangs on a shared pointer and can still grow. Copies of a
    // rig share it, which holds good only while their skeletons are the same.
    AnimBoneMapCache& cache = *rig.bone_maps;
    {
        std::shared_lock lock(cache.mutex_);
        if (const auto it = cache.entries_.find(anim.get()); it != cache.entries_.end()) return it->second.map;
    }
    std::unique_lock lock(cache.mutex_);
    // Looked up again because another thread may have added the map between the two locks; both
    // callers then get the same object.
    if (const auto it = cache.entries_.find(anim.get()); it != cache.entries_.end()) return it->second.map;
    auto map = std::make_shared<const AnimBoneMap>(map_anim_bones_to_skeleton(*anim, rig.skeleton));
    cache.entries_.emplace(anim.get(), AnimBoneMapCache::Entry{anim, map});
    return map;
}

anim::AnimTreePose eval_hit_pose_anim_tree(const anim::AnimTreeEvalNode& root, std::size_t bone_count,
                                           std::span<const std::uint8_t> mask) {
    // Both steps get the same mask as the evaluator, so the exact pass covers the same bones as
    // the fast one.
    const anim::AnimLeafStep fast = [mask](const anim::AnimTreeEvalNode& leaf, float r,
                                           std::span<anim::AnimBoneAccum> out) {
        if (leaf.anim != nullptr) brov::cod2::dobj_anim_step_fast_cod2(*leaf.anim, leaf.bone_map, leaf.time, r, out, mask);
    };
    return anim::eval_anim_tree_cod2(root, bone_count, mask, fast, exact_leaf(mask));
}

std::vector<DObjPose> fill_unanimated_bones(const anim::AnimTreePose& pose, const Cod2HitRig& rig) {
    const std::size_t count = rig.skeleton.bones.size();
    std::vector<DObjPose> local(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Pose vectors shorter than the skeleton are allowed: bones past their end count as
        // untouched.
        if (i < pose.touched.size() && pose.touched[i] != 0 && i < pose.bones.size()) {
            local[i] = pose.bones[i];
            continue;
        }
        const auto& base = brov::at(rig.base_rotations, i);
        local[i].q = base ? *base : math::IDENTITY_QUAT;
    }
    return local;
}

std::optional<anim::AnimTreeEvalNode> hit_pose_anim_tree(const PlayerPoseState& state, const Cod2HitRig& rig,
                                                         const HitPoseAnims& anims, std::int32_t time) {
    // Explicit fractions are asked for because each leaf takes its time from its step's fraction.
    const std::array<HitPoseLayer, 2> layers = hit_pose_anim_layers(state, anims, time, true);
    anim::AnimTreeEvalNode root;
    root.kind = anim::AnimTreeEvalNode::Kind::Blend;
    root.weight = 1.0f;
    for (const HitPoseLayer& layer : layers) {
        anim::AnimTreeEvalNode node;
        node.kind = anim::AnimTreeEvalNode::Kind::Blend;
        node.weight = layer.weight;
        for (const anim::DObjAnim& step : layer.steps) {
            std::shared_ptr<const world::XAnimV14> xanim = hit_pose_xanim(anims, step.name);
            // One missing animation gives up the whole pose instead of blending the rest without
            // it.
            if (xanim == nullptr) return std::nullopt;
            anim::AnimTreeEvalNode leaf;
            leaf.kind = anim::AnimTreeEvalNode::Kind::Leaf;
            leaf.weight = step.weight;
            leaf.time = step.fraction;
            // The leaf gets its own copy of the map. This has to come before the move below, which
            // empties `xanim`.
            leaf.bone_map = *anim_bone_map_cached(rig, xanim);
            leaf.anim = std::move(xanim);
            node.children.push_back(std::move(leaf));
        }
        // A layer without steps still goes in, so the root has the legs as child 0 and the torso
        // as child 1.
        root.children.push_back(std::move(node));
    }
    return root;
}

std::optional<anim::AnimTreePose> hit_pose_anim_blend(const PlayerPoseState& state, const Cod2HitRig& rig,
                                                     const HitPoseAnims& anims, std::int32_t time,
                                                     std::span<const std::uint8_t> mask, bool always_exact) {
    const std::optional<anim::AnimTreeEvalNode> root = hit_pose_anim_tree(state, rig, anims, time);
    if (!root) return std::nullopt;
    const std::size_t count = rig.skeleton.bones.size();
    return always_exact ? anim::eval_anim_tree_pose_b(*root, count, mask, exact_leaf(mask))
                        : eval_hit_pose_anim_tree(*root, count, mask);
}

namespace {

std::optional<std::vector<DObjPose>> hit_bone_boxes(const PlayerPoseState& state, const Cod2HitRig& rig,
                                                    const HitPoseAnims& anims, std::int32_t time, bool hit_box_only,
                                                    bool always_exact) {
    const std::size_t count = rig.skeleton.bones.size();
    const std::vector<std::uint8_t> all(count, 1);
    // The mask is a view of the rig's bytes or of `all`, so `all` has to live until the blend has
    // run.
    const std::span<const std::uint8_t> mask = hit_box_only ? std::span<const std::uint8_t>(rig.hit_box_mask)
                                                            : std::span<const std::uint8_t>(all);
    const std::optional<anim::AnimTreePose> blended = hit_pose_anim_blend(state, rig, anims, time, mask, always_exact);
    if (!blended) return std::nullopt;
    const anim::AnimTreePose& tree = *blended;
    // The filling comes first and the overrides after, so the controllers and `tag_origin` replace
    // whatever the animations gave those bones.
    std::vector<DObjPose> local = fill_unanimated_bones(tree, rig);
    const auto to_quat = always_exact ? brov::cod2::angles_to_quat_exact_cod2 : angles_to_quat_cod2;
    std::vector<std::uint8_t> controlled(count, 0);
    for (const std::size_t c : CONTROLLER_ORDER) {
        const auto bone = world::bone_index_by_name(rig.skeleton, HIT_POSE_CONTROLLER_BONES[c]);
        if (!bone) continue;
        // The zero translation replaces any the animation gave. The mark below tells the
        // world-pose step that this rotation is a controller's: a controlled head ends as its
        // parent's world rotation times the rotation of its own angles.
        local[*bone] = DObjPose{to_quat(state.controllers[c]), {}, 0.0f};
        controlled[*bone] = 1;
    }
    if (const auto tag = world::bone_index_by_name(rig.skeleton, "tag_origin")) {
        // Carries the player's place and facing to the bones below it. Unlike the controllers, it
        // is not marked as controlled.
        local[*tag] = DObjPose{to_quat(state.angles), state.origin, 0.0f};
    }
    const auto needed = hit_box_only ? std::optional<std::span<const std::uint8_t>>(mask) : std::nullopt;
    if (always_exact) return brov::cod2::dobj_world_poses_exact_cod2(rig.skeleton.bones, local, controlled, needed);
    return brov::cod2::dobj_world_poses_cod2(rig.skeleton.bones, local, controlled, needed);
}

}  // namespace

std::optional<std::vector<DObjPose>> cod2_hit_bone_boxes(const PlayerPoseState& state, const Cod2HitRig& rig,
                                                         const HitPoseAnims& anims, std::int32_t time,
                                                         bool hit_box_only) {
    return hit_bone_boxes(state, rig, anims, time, hit_box_only, false);
}

std::optional<std::vector<DObjPose>> cod2_hit_bone_boxes_exact(const PlayerPoseState& state, const Cod2HitRig& rig,
                                                               const HitPoseAnims& anims, std::int32_t time,
                                                               bool hit_box_only) {
    return hit_bone_boxes(state, rig, anims, time, hit_box_only, true);
}

}  // namespace brov::game::cod2
