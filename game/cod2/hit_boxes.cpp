/*
 * Turns a player's state into the posed hit boxes that combat tests against, and keeps the body
 * animation behind them. hit_pose_input reduces a player state to the values a pose depends on,
 * and pose_hit_boxes turns those into boxes through the poser, caching them in the client's slot
 * for the frame. Rigs are shared by model name across clients. For bodies, animate_body_pose
 * advances a client's animation record and pose_body_for_input reads that record, so the first has
 * to run before the second for the pose to be current.
 */
#include "game/cod2/hit_boxes.h"

#include <cmath>

#include "base/log.h"
#include "game/anim/player_pose.h"

namespace brov::game::cod2 {

namespace {

constexpr std::string_view HIT_BOXES_TARGET = "brov_server::game::cod2_combat";

// A failed build is stored as a null rig, so a model is tried and warned about once while its
// entry stays in the map. Callers must therefore check the result even when the model was found.
std::shared_ptr<const Cod2HitRig> rig_of(Cod2HitRigMap& rigs, Cod2HitPoser& poser, const std::string& model) {
    if (const auto found = rigs.find(model); found != rigs.end()) return found->second;
    Result<std::shared_ptr<const Cod2HitRig>> built = poser.build_hit_rig_cod2(model);
    if (!built) {
        log::warn(HIT_BOXES_TARGET, "cod2: no hit rig for {}: {}", model, built.error().message());
        rigs.emplace(model, nullptr);
        return nullptr;
    }
    rigs.emplace(model, *built);
    return *built;
}

}  // namespace

std::optional<PosedBody> pose_hit_boxes(Cod2HitRigMap& rigs, Cod2HitPoser& poser, Cod2HitPoseState& slot,
                                        std::uint64_t client, const HitPoseInput& input, bool all_bones,
                                        std::uint32_t frame_counter, std::int32_t frame_msec) {
    if (!poser.has_rig_source()) return std::nullopt;
    const std::optional<std::string> model = poser.entity_model(client);
    if (!model) return std::nullopt;
    const std::shared_ptr<const Cod2HitRig> rig = rig_of(rigs, poser, *model);
    if (!rig) return std::nullopt;
    if (!poser.has_hit_pose_anims()) return std::nullopt;
    bool evaluate = false;
    bool all = all_bones;
    // Cached boxes count for one frame counter and one rig. A model change within the frame gives
    // another rig and so a new pose.
    if (slot.cached_mode == HitBoxCacheCod2::Empty || slot.frame_stamp != frame_counter ||
        slot.cached_rig != rig) {
        poser.pose_for_anim_flags(slot, input, frame_msec);
        // The slot was already posed this frame, but for some bones. The boxes are worked out
        // again for all of them without a second pose_for_anim_flags, which would be given
        // frame_msec again. The reverse needs no work: boxes for all bones also serve a request
        // for some.
        evaluate = true;
    } else if (all_bones && slot.cached_mode == HitBoxCacheCod2::SomeBones) {
        evaluate = true;
    } else if (slot.cached_boxes) {
        // The boxes come from the earlier call, while the input returned with them is this call's.
        // The cast relies on cached_boxes holding what the end of this function stores there.
        return PosedBody{std::static_pointer_cast<const PosedHitBoxes>(slot.cached_boxes), input};
    } else {
        evaluate = true;
    }
    if (!evaluate) return std::nullopt;
    std::optional<std::vector<brov::cod2::DObjPose>> poses = poser.cod2_hit_bone_boxes(slot, *rig, input, all);
    if (!poses) return std::nullopt;
    // A new object is made instead of refilling the cached one, so bodies handed out earlier keep
    // their boxes unchanged. The slot is written after the evaluation succeeded; a failure leaves
    // its old stamp and mode.
    auto boxes = std::make_shared<PosedHitBoxes>();
    boxes->rig = rig;
    boxes->poses = std::move(*poses);
    slot.cached_rig = rig;
    slot.cached_boxes = boxes;
    slot.frame_stamp = frame_counter;
    slot.cached_mode = all ? HitBoxCacheCod2::AllBones : HitBoxCacheCod2::SomeBones;
    return PosedBody{boxes, input};
}

void animate_body_pose(Cod2BodyPoses& bodies, const anim::PlayerAnimScript& script, std::size_t client,
                       const HitPoseInput& input, std::int32_t level_time, std::int32_t frame_msec) {
    if (client >= bodies.anims.size()) return;
    anim::PlayerAnimRecord& record = bodies.anims[client];
    anim::AnimHostInput host;
    host.x = input.origin[0];
    host.y = input.origin[1];
    host.z = input.origin[2];
    host.view = {input.view_pitch, input.view_yaw, input.roll};
    host.legs_anim = input.legs_anim;
    host.torso_anim = input.torso_anim;
    host.entity_flags = input.pose_flags;
    host.seed = static_cast<std::int32_t>(input.client);
    (void)anim::refresh_pose_anim_time(record, script, host);
    anim::update_player_anim_state(record, script, host, level_time, level_time, static_cast<float>(frame_msec),
                                   0.2f);
}

void pose_body_for_input(Cod2BodyPoses& bodies, std::size_t client, const HitPoseInput& input) {
    if (client >= bodies.anims.size() || client >= bodies.poses.size()) return;
    const anim::PlayerAnimRecord& record = bodies.anims[client];
    const anim::AimView view{{input.view_pitch, input.view_yaw, input.roll},
                             anim::move_flags_from_entity_flags(input.pose_flags)};
    const anim::BodyTilt tilt{input.leanf, input.torso_height, input.torso_pitch, input.waist_pitch};
    const anim::SpineAim aim =
        anim::compute_player_aim_pose(anim::AimGame{2, false, {}}, record.swing, view, tilt);
    PlayerPoseState& pose = bodies.poses[client];
    pose.legs = record.legs;
    pose.torso = record.torso;
    pose.origin = aim.origin;
    pose.angles = aim.angles[0];
    // Entry 0 of the aim angles is the body's own, so controller i takes entry i + 1.
    for (std::size_t i = 0; i < pose.controllers.size(); ++i) pose.controllers[i] = aim.angles[i + 1];
}

// The origin is a parameter, not read from `ps`, so that a caller can pass an adjusted one, as
// store_hit_pose_input does.
HitPoseInput hit_pose_input(const Cod2PlayerState& ps, const math::Vec3& origin, std::uint32_t client) {
    HitPoseInput in;
    in.origin = origin;
    in.view_pitch = ps.viewangles[0];
    in.view_yaw = ps.viewangles[1];
    in.roll = 0.0f;
    in.legs_anim = static_cast<std::uint32_t>(ps.legsAnim);
    in.torso_anim = static_cast<std::uint32_t>(ps.torsoAnim);
    in.pose_flags = static_cast<std::uint32_t>(ps.eFlags);
    // Movement state is folded into spare bits beside the entity flags: eFlags 0x2 with pm_type 6
    // and pm_flags 0x40 gives 0x60002.
    if (ps.pm_type > 5) in.pose_flags |= 0x20000u;
    if ((ps.pm_flags & 0x40) != 0) in.pose_flags |= 0x40000u;
    in.movement_dir = static_cast<float>(ps.movementDir);
    in.leanf = ps.leanf;
    // For other view heights the torso and waist fields keep the defaults of HitPoseInput.
    if (ps.viewHeightTarget == 11) {
        in.torso_height = ps.fTorsoHeight;
        in.torso_pitch = ps.fTorsoPitch;
        in.waist_pitch = ps.fWaistPitch;
    }
    in.client = client;
    return in;
}

void store_hit_pose_input(StoredHitPoseInput& slot, const Cod2ClientRecord* record, std::uint32_t client,
                          bool has_anims) {
    // Leaves the slot untouched, so an input and flag stored earlier remain.
    if (record == nullptr || !has_anims) return;
    const math::Vec3 o = record->ps.origin;
    // trunc rounds toward zero: 3.7 becomes 3 and -3.7 becomes -3, where floor would give -4.
    slot.input = hit_pose_input(record->ps, {std::trunc(o[0]), std::trunc(o[1]), std::trunc(o[2])}, client);
    slot.flag = true;
}

}  // namespace brov::game::cod2
