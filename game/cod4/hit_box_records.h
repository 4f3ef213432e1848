#pragma once
// What the CoD4 player hit tests keep in the host state: per client the pose
// input the frame's clock update stores and the pose record (when it last
// advanced and the upper-body pose bodies copy), the pose copies waiting
// for the next hit test, the body records of the players' entities, the
// bodies' pose snapshots, and the level's lazily built hit-box models and
// player animation set, failures included.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "game/anim/anim_step.h"
#include "world/skeleton.h"

namespace brov::game::cod4 {

class PlayerAnimSetCod4;

inline constexpr std::size_t POSE_BYTES_COD4 = 96;
using PoseBytesCod4 = std::array<std::uint8_t, POSE_BYTES_COD4>;
inline constexpr std::size_t HIT_POSE_CLIENTS_COD4 = 64;

// Written every frame by the clock update.
struct PlayerPoseInputCod4 {
    bool valid = false;
    float pitch = 0.0f;
    float yaw = 0.0f;
    // Always 0.
    float roll = 0.0f;
    float lean = 0.0f;
};

struct HitPoseRecordCod4 {
    // The level time the pose last advanced at; none before the first.
    std::optional<std::int32_t> advanced_at;
    // The level time the anim clock last advanced to.
    std::optional<std::int32_t> clock_at;
    // Set while the aim override below stands for the player's own aim.
    bool override_marker = false;
    std::array<float, 3> override_angles{};
    bool override_flags = false;
    // The upper-body pose, copied whole.
    PoseBytesCod4 upper_body{};
    // The player's anim clocks and body swing, and the spine aim the pose
    // has turned to; none before the first pose, which takes its aim whole.
    anim::PlayerAnimRecord anim{};
    std::optional<world::SpineAim> aim;
};

// The rig side of the posing, which the host binds for its level: the
// hit-box model of a player model, and that model's bones posed from a pose
// record at a level time (model space; none when an anim does not load).
struct HitRigHooksCod4 {
    std::function<Result<std::shared_ptr<const world::Skeleton>>(std::string_view model)> build;
    std::function<std::optional<std::vector<world::BoneWorld>>(const world::Skeleton& model,
                                                                const HitPoseRecordCod4& record, std::int32_t time)>
        pose;
};

struct PendingPoseCopyCod4 {
    std::uint32_t client = 0;
    std::int32_t level_time = 0;
    PoseBytesCod4 bytes{};
};

// The pose a player's entity keeps for the body it may leave.
struct BodyPoseRecordCod4 {
    bool updated = false;
    std::int32_t level_time = 0;
    PoseBytesCod4 bytes{};
};

struct BodyPoseSnapshotCod4 {
    std::uint32_t generation = 0;
    std::string model;
    HitPoseRecordCod4 record;
    // Set once the corpse pass advances this pose; the bullet search then
    // tests the corpse on its posed hit boxes instead of a plain box.
    bool posed = false;
};

struct HitPosesCod4 {
    std::array<PlayerPoseInputCod4, HIT_POSE_CLIENTS_COD4> inputs{};
    std::array<HitPoseRecordCod4, HIT_POSE_CLIENTS_COD4> records{};
    std::vector<PendingPoseCopyCod4> pending;
    // By entity number.
    std::map<std::uint32_t, BodyPoseRecordCod4> bodies;
    std::map<std::uint32_t, BodyPoseSnapshotCod4> snapshots;
    // By model name; a null model after a failed build, never retried.
    NameMap<std::shared_ptr<const world::Skeleton>> models;
    bool anims_tried = false;
    std::shared_ptr<const PlayerAnimSetCod4> anims;
    HitRigHooksCod4 rig_hooks;
};

}  // namespace brov::game::cod4
