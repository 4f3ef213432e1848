#pragma once
// Mounted guns: the turret record that spawning builds and the game code
// keeps for each turret entity, and the turret map of the game host.
//
// Angles are in degrees, times in level milliseconds. The record is a plain
// value; its tag skeleton is shared read-only level data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/hash.h"
#include "game/entity/table.h"
#include "math/vec3.h"
#include "world/stance.h"
#include "world/turret_pose.h"

namespace brov::game {

// A limit pair of an aim angle, relative to the turret's angles.
struct AngleLimits {
    float min = 0.0f;
    float max = 0.0f;
};

// The skeleton built from a turret model's parts alone, with the bones the
// gun pose reads.
using TurretSkeleton = world::TurretModel;

// The offsets of the model's "tag_aim", "tag_player", "tag_flash",
// "tag_aim_animated" and "tag_weapon", in that order.
using TurretTagPositions = std::array<math::Vec3, 5>;

// Whether a player holds a turret: nobody, a user, or a user who pressed
// use again and lets go in the next frame.
enum class TurretUse : std::uint8_t { Free = 0, InUse = 1, LettingGo = 2 };

struct TurretRecord {
    TurretUse in_use = TurretUse::Free;
    // The using player's client slot.
    std::uint64_t user = 0;
    // Sound alias names from the weapon file, played while firing and when
    // firing stops.
    std::optional<std::string> loop_fire_sound;
    std::optional<std::string> stop_fire_sound;
    // Heat removed per frame.
    float cooldown_rate = 0.0f;
    // Copied into the use operation queued for the player.
    std::uint8_t use_byte = 0;
    // Set while the turret waits for `release_time`.
    bool release_state = false;
    std::int32_t release_time = 0;
    AngleLimits pitch_limits;
    AngleLimits yaw_limits;
    // The pitch the aim returns to when nobody uses the turret.
    float rest_pitch = 0.0f;
    // The aim relative to the turret's angles, and the part of the pitch
    // movement not yet applied.
    float aim_pitch = 0.0f;
    float aim_yaw = 0.0f;
    float pitch_remainder = 0.0f;
    // Milliseconds of firing sound left; 50 less every frame.
    std::int32_t fire_timer = 0;
    // The user's origin when the use began: where the user is put back.
    math::Vec3 user_position{};
    // 0 cold; overheating at 1.
    float heat = 0.0f;
    // Cleared by every idle frame.
    bool frame_flag = false;
    // Set when the turret's own link is replaced or removed; the entity
    // states then stop sending its yaw as a turning trajectory.
    bool link_changed = false;
    // Set from heat 1 until heat falls to 0.5 or below.
    bool overheating = false;
    // Set together with `overheating`, never cleared here.
    bool overheat_latch = false;
    // The flag byte of the user's game record, stored at the use.
    std::uint8_t user_flag = 0;

    // The weapon the turret fires, as spawning named it.
    std::string weapon_name;
    // The entity's model name, ASCII lower-cased; empty without one.
    std::string model_name;
    // From the weapon file and the spawn overrides.
    std::int32_t damage = 0;
    float fire_heat = 0.0f;
    std::int32_t fire_time = 0;
    // Degrees of turret yaw between two of a gunner's turret anims.
    float anim_hor_rotate_inc = 0.0f;
    // The model's tag offsets, and the skeleton of its parts; both none when
    // the model's tags did not load.
    std::optional<TurretTagPositions> tag_positions;
    std::shared_ptr<const TurretSkeleton> skeleton;

    // What the entity states send of the gun besides its aim: the lean byte
    // and the four lean and origin values, the two state flags and the
    // move-type byte.
    std::uint8_t lean = 0;
    std::array<float, 4> lean_values{};
    bool state_flag_a = false;
    bool state_flag_b = false;
    std::uint8_t movetype = 0;

    // What the use of a CoD1-family turret reads and writes. While a user is
    // set, any `in_use` but `InUse` makes him leave.
    // Set when the model's tags were found at spawn, with the four points the
    // gun turns about, in the turret's model space: first pivot, first
    // point, second point, second pivot (`set_turret_model_tags`).
    bool tags_found = false;
    std::array<math::Vec3, 4> tag_points{};
    // The aim's roll, always written 0.
    float aim_roll = 0.0f;
    // Milliseconds until the next shot (`fire_timer` is how long the firing
    // sound keeps looping).
    std::int32_t shot_timer = 0;
    // When the first is set, it is cleared and the second flipped.
    std::array<std::uint8_t, 2> toggle{};
    // Set in a frame that fired.
    bool firing = false;
    // While set the turret does not fire.
    bool blocked = false;
    // Set once a user aimed the turret.
    bool aimed = false;
    // From the turret info; handed to the shot as its bullet kind.
    bool rifle_bullet = false;
    // The cursor hint text shown while a player looks at the turret.
    std::optional<std::string> use_hint;
    // The user's stance when the use began. Leaving puts the user back in
    // it.
    world::Stance user_stance = world::Stance::None;

    // What a CoD4 gunner's shots read: the flash word (bit 0 set when the
    // model's flash tag is known) and the flash tag's points in the turret's
    // own frame, the first of them the flash point.
    std::uint32_t flash_word = 0;
    std::array<math::Vec3, 4> flash_tag{};
    // Set by a CoD4 mount, cleared by the dismount; while set nobody else
    // may mount.
    bool mount_latch = false;
    // Taken from the gunner's turret flags (0x100 each) at the mount.
    std::uint8_t mount_pose = 0;
};

struct EntityHandleHash {
    std::size_t operator()(entity::EntityHandle h) const {
        return static_cast<std::size_t>(word_hash_pair(h.number, h.generation));
    }
};

// Every turret's record, by the turret entity's handle.
using TurretMap = std::unordered_map<entity::EntityHandle, TurretRecord, EntityHandleHash>;

}  // namespace brov::game
