#pragma once
// The records the CoD2 combat code keeps on a level beside the host state:
// the pose input each client stores once per frame, the last damage events
// that started a damage callback, and the players' hit rigs.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/cod2/missile_record.h"
#include "game/cod2/view_motion_state.h"
#include "math/vec3.h"

namespace brov::game::cod2 {

struct Cod2HitRig;
struct Cod2BodyPoses;

// The level's hit rigs by model; a null rig marks a model that failed.
using Cod2HitRigMap = std::map<std::string, std::shared_ptr<const Cod2HitRig>, std::less<>>;

// What a client's hit pose is computed from: the player's origin (the
// caller's), view angles (roll always 0), anims, the pose flags (eFlags with
// 0x20000 when dead and 0x40000 when aiming down the sight), movement
// direction, lean and, only while prone, the torso height and pitches.
struct HitPoseInput {
    math::Vec3 origin{};
    float view_pitch = 0.0f;
    float view_yaw = 0.0f;
    float roll = 0.0f;
    std::uint32_t legs_anim = 0;
    std::uint32_t torso_anim = 0;
    std::uint32_t pose_flags = 0;
    float movement_dir = 0.0f;
    float leanf = 0.0f;
    float torso_height = 0.0f;
    float torso_pitch = 0.0f;
    float waist_pitch = 0.0f;
    std::uint32_t client = 0;
    friend bool operator==(const HitPoseInput&, const HitPoseInput&) = default;
};

// The input a client stored this frame, its origin truncated toward zero.
struct StoredHitPoseInput {
    bool flag = false;
    HitPoseInput input;
};

// A damage event that started a damage callback, as the finish builtin and
// the callback read it: the attacker and inflictor by entity number (none
// for no attacker), the damage after the location multiplier.
struct Cod2DamageRecord {
    std::uint64_t target = 0;
    std::optional<std::uint64_t> attacker;
    std::optional<std::uint64_t> inflictor;
    std::int32_t damage = 0;
    std::int32_t damage_flags = 0;
    std::string means_of_death;
    std::string weapon;
    math::Vec3 point{};
    std::optional<math::Vec3> direction;
    std::string hit_location;
};

// What a level keeps for its combat.
struct Cod2CombatLevelState {
    // Oldest first, at most 32.
    std::deque<Cod2DamageRecord> pending_damage;
    // One per client slot.
    std::vector<StoredHitPoseInput> stored_inputs = std::vector<StoredHitPoseInput>(64);
    Cod2HitRigMap hit_rigs;
    // The bodies the hit rigs are posed from; made on first use.
    std::shared_ptr<Cod2BodyPoses> body_poses;
    // The weapon view motion of each client slot, zeroed with its record.
    std::vector<Cod2ViewMotionState> view_motion = std::vector<Cod2ViewMotionState>(64);
    // The grenades and projectiles in the world, in launch order.
    std::vector<Cod2Missile> missiles;
};

}  // namespace brov::game::cod2
