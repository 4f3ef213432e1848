/*
 * Builds skeletons for hit tests on CoD4 player models and poses them from a recorded animation
 * state. The level's clips, tracks and models are gathered into one HitRigsCod4. Building a model
 * files its rig there under the address of the skeleton it returns, and posing finds the rig by
 * that address, so a skeleton must be built before it can be posed and must be passed on as the
 * same object. Two hooks on the game state share one such set, made at the first build.
 */
#include "hosts/cod4/hit_rigs.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "cod4/sources.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/player_anim_tables.h"

namespace brov::hosts::cod4 {

namespace {

// The tree evaluation's arithmetic for hit poses: doubles kept between the
// stored roundings.
constexpr std::uint8_t HIT_POSE_TREE_MODE_COD4 = 1;

// The rig's base poses as the torso chain reads them: each bone's base
// rotation (the identity where the model gives none) and, below a parent,
// its offset, so that a bone without anim pose stands where its model
// places it.
std::vector<brov::cod4::BasePoseCod4> rig_base_poses(const game::cod2::Cod2HitRig& rig) {
    std::vector<brov::cod4::BasePoseCod4> base;
    base.reserve(rig.skeleton.bones.size());
    for (std::size_t i = 0; i < rig.skeleton.bones.size(); ++i) {
        const world::SkeletonBone& bone = rig.skeleton.bones[i];
        // Rotations are matched to bones by index, so both lists must be in the same order.
        const std::optional<math::Quat>& rotation = brov::at(rig.base_rotations, i);
        base.push_back({rotation.value_or(math::IDENTITY_QUAT),
                        bone.parent >= 0 ? bone.offset : math::Vec3{0.0f, 0.0f, 0.0f}});
    }
    return base;
}

}  // namespace

// Puts the anim set into the form of a zone source, so that the CoD2 rig code can look up models
// and clips by name.
std::shared_ptr<HitRigsCod4> hit_rigs_cod4(const game::cod4::PlayerAnimSetCod4& set,
                                           std::shared_ptr<const game::anim::PlayerAnimScript> tables) {
    auto rigs = std::make_shared<HitRigsCod4>();
    brov::cod4::Cod4ZoneSource::RawFileMap raw(set.raw_files.begin(), set.raw_files.end());
    HashedNameMap<std::shared_ptr<const world::XAnimV14>> clips;
    for (const auto& [name, clip] : set.clips) {
        clips.insert_or_assign(name, clip);
        // Tracks are keyed by the clip's address, because a tree node carries the clip and not its
        // name. This works as long as the source hands out the very clip stored here. A clip
        // without tracks is still kept as a clip.
        if (const auto found = set.tracks.find(name); found != set.tracks.end() && clip && found->second) {
            rigs->tracks.insert_or_assign(clip.get(), found->second);
        }
    }
    HashedNameMap<std::shared_ptr<const world::XModelV14>> models;
    for (const auto& [name, bones] : set.models) {
        models.insert_or_assign(name,
                                std::make_shared<const world::XModelV14>(game::cod4::hitbox_xmodel_cod4(name, bones)));
    }
    rigs->anims.script = std::move(tables);
    rigs->anims.xanims = std::make_shared<world::XAnimCache>();
    // The source takes the three maps by move, so they must be complete by now.
    rigs->anims.source =
        std::make_shared<const brov::cod4::Cod4ZoneSource>(std::move(raw), std::move(clips), std::move(models));
    return rigs;
}

// Each successful call makes a new rig, so asking twice for one model gives two skeletons, and
// both can be posed.
Result<std::shared_ptr<const world::Skeleton>> build_hit_rig_cod4(HitRigsCod4& rigs, std::string_view model) {
    if (!rigs.anims.source) return make_error("no player anim set");
    game::cod2::Cod2HitRig built =
        BROV_TRY(game::cod2::cod2_player_hit_pose(*rigs.anims.source, rigs.models, {std::string(model), {}, 0}, false));
    auto rig = std::make_shared<const game::cod2::Cod2HitRig>(std::move(built));
    // This pointer refers to the skeleton inside the rig but shares ownership of the whole rig, so
    // a caller holding the skeleton keeps its rig alive. It is made after the rig has reached its
    // final place on the heap, since the address serves as the key.
    std::shared_ptr<const world::Skeleton> skeleton(rig, &rig->skeleton);
    // Must come before the next line, which moves `rig` away.
    std::vector<brov::cod4::BasePoseCod4> base = rig_base_poses(*rig);
    // The entry owns the rig too, so while it is stored no other skeleton can get the same
    // address.
    rigs.rigs.insert_or_assign(skeleton.get(), HitRigCod4{std::move(rig), std::move(base)});
    return skeleton;
}

std::optional<std::vector<world::BoneWorld>> posed_hit_bones_cod4(const HitRigsCod4& rigs,
                                                                  const world::Skeleton& model,
                                                                  const game::cod4::HitPoseRecordCod4& record,
                                                                  std::int32_t time) {
    // The lookup goes by address: an equal copy of a skeleton is not found and gives no pose.
    const auto rig = rigs.rigs.find(&model);
    if (rig == rigs.rigs.end()) return std::nullopt;
    const game::cod2::Cod2HitRig& hit_rig = *rig->second.rig;
    // The record supplies just the legs and torso animations; the rest of the state keeps its
    // defaults.
    game::cod2::PlayerPoseState state;
    state.legs = record.anim.legs;
    state.torso = record.anim.torso;
    const std::optional<game::anim::AnimTreeEvalNode> tree =
        game::cod2::hit_pose_anim_tree(state, hit_rig, rigs.anims, time);
    if (!tree) return std::nullopt;
    const std::size_t count = hit_rig.skeleton.bones.size();
    // A clip without tracks adds nothing.
    const game::anim::AnimLeafStep leaf = [&rigs](const game::anim::AnimTreeEvalNode& node, float r,
                                                  std::span<game::anim::AnimBoneAccum> out) {
        if (!node.anim) return;
        const auto found = rigs.tracks.find(node.anim.get());
        if (found == rigs.tracks.end()) return;
        brov::cod4::sample_xanim_cod4(*found->second, node.bone_map, node.time, r, out);
    };
    // A one for each bone: none is masked out of the evaluation.
    const std::vector<std::uint8_t> every_bone(count, 1);
    const std::optional<game::anim::AnimTreePose> blended =
        game::anim::eval_anim_tree_cod4(HIT_POSE_TREE_MODE_COD4, *tree, count, every_bone, leaf);
    std::vector<std::optional<brov::cod4::BasePoseCod4>> anim_poses(count);
    // A bone that no clip touched keeps an empty entry, and the chain then uses its base pose
    // instead.
    for (std::size_t i = 0; i < count && i < blended->touched.size() && i < blended->bones.size(); ++i) {
        if (blended->touched[i] != 0) anim_poses[i] = brov::cod4::BasePoseCod4{blended->bones[i].q, blended->bones[i].t};
    }
    std::optional<brov::cod4::TorsoAnglesCod4> angles;
    // The first aim angle turns the origin and the following ones turn the bones, so bone angle k
    // comes from entry k + 1. Without aim data the chain gets no angles at all.
    if (record.aim) {
        angles.emplace();
        angles->origin = record.aim->origin;
        angles->origin_angles = record.aim->angles[0];
        for (std::size_t k = 0; k < angles->bone_angles.size(); ++k) angles->bone_angles[k] = record.aim->angles[k + 1];
    }
    const std::vector<brov::cod4::BoneTransformCod4> posed =
        brov::cod4::build_torso_bone_chain_cod4(hit_rig.skeleton, rig->second.base_poses, anim_poses, angles);
    std::vector<world::BoneWorld> bones;
    bones.reserve(posed.size());
    for (const brov::cod4::BoneTransformCod4& t : posed) bones.push_back(world::BoneWorld{t.translation, t.rotation});
    return bones;
}

void install_hit_rigs_cod4(game::cod4::HostState& cod4) {
    // Built at the first model asked for: most levels' shots come after
    // their tables are needed by the moves anyway.
    auto rigs = std::make_shared<std::shared_ptr<HitRigsCod4>>();
    // The hook is stored inside the state it points to, so the state must not move while the hooks
    // are installed.
    game::cod4::HostState* state = &cod4;
    game::cod4::HitRigHooksCod4 hooks;
    hooks.build = [rigs, state](std::string_view model) -> Result<std::shared_ptr<const world::Skeleton>> {
        // The outer pointer is shared by both hooks, so a set made here is also seen by the pose
        // hook. If a step below fails, the inner pointer stays null and the next build tries
        // again.
        if (!*rigs) {
            const auto set =
                std::dynamic_pointer_cast<const game::cod4::PlayerAnimSetCod4>(state->motion.player_anim_source);
            if (!set) return make_error("the level found no player anim set");
            // The tables have to exist before player_anims is handed to the rigs below.
            if (game::cod4::ensure_player_anims_cod4(*state) == nullptr) {
                return make_error("the level's player anim tables did not build");
            }
            *rigs = hit_rigs_cod4(*set, state->motion.player_anims);
        }
        return build_hit_rig_cod4(**rigs, model);
    };
    hooks.pose = [rigs](const world::Skeleton& model, const game::cod4::HitPoseRecordCod4& record,
                        std::int32_t time) -> std::optional<std::vector<world::BoneWorld>> {
        // Before the first successful build there is no rig to pose.
        if (!*rigs) return std::nullopt;
        return posed_hit_bones_cod4(**rigs, model, record, time);
    };
    cod4.hit_poses.rig_hooks = std::move(hooks);
}

}  // namespace brov::hosts::cod4
