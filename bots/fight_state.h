#pragma once
// What the bots' fight keeps per bot between ticks (`BotFightState`, in the
// bot record) and what it reads of a tick beyond the bot's own player
// state (`FightInputs`, in the bot's view). The defaults are a new bot's.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "bots/aim.h"
#include "math/vec3.h"

namespace brov::bots {

// Whether the bot has engaged an enemy yet.
enum class FirstContact : std::uint8_t { Made = 1, None = 255 };

// The human-like aim model's state of one engagement. The enemy's motion
// history (newest first) and the aim-point bias (sideways, vertical) are
// the track that `predict_target_point` reads.
struct AimMotorState {
    bool plan_active = false;
    // Offsets (pitch, yaw) from the wanted angles where the planned turn
    // started and where it ends.
    std::array<float, 2> plan_start{};
    std::array<float, 2> plan_end{};
    std::uint32_t step = 0;
    std::uint32_t steps = 1;
    bool has_previous = false;
    std::array<float, 2> previous_wanted{};
    std::uint32_t previous_tick = 0;
    TargetTrack track;
    std::array<float, 2> noise_stage1{};
    std::array<float, 2> noise_stage2{};
    std::array<float, 2> last_offset{};
};

// A bot's current fight; not engaged while `aim` is absent.
struct Engagement {
    std::uint64_t enemy = 0;
    // (sine, cosine) of the simple model's error direction.
    std::array<float, 2> error_direction{0.0f, 1.0f};
    std::optional<AimMotorState> aim;
    std::uint32_t reaction = 0;
    float cone = 0.0f;
    std::uint32_t reroll = 0;
    std::uint32_t unseen = 0;
};

// The memory of the last engagement, kept `memory_ticks` ticks.
struct LostEnemy {
    bool active = false;
    std::uint64_t enemy = 0;
    float cone = 0.0f;
    std::uint32_t ticks = 0;
};

inline constexpr std::uint8_t FIGHT_COVER_NONE = 2;

struct BotFightState {
    Engagement engagement;
    LostEnemy lost_enemy;
    // The view kick (pitch, yaw), one entry per aimed tick, newest first.
    std::array<std::array<float, 2>, 5> kick_history{};
    // The fire cooldown; the fight step counts it down.
    std::uint32_t cd = 0;
    std::uint32_t burst = 0;
    std::uint32_t gun_cooldown = 0;
    std::uint32_t gun_patience = 0;
    std::uint32_t gun_hold = 0;
    std::uint32_t strafe_countdown = 0;
    std::int8_t strafe_direction = 127;
    bool moving_while_aiming = false;
    std::uint32_t crouch = 0;
    std::uint32_t prone = 0;
    FirstContact first_contact = FirstContact::None;
    bool retaliation_shot = false;
    std::uint32_t vehicle_shots = 0;
    bool vehicle_attack = false;
    // The bot tick number the aim motor is handed; consecutive calls let a
    // planned turn go on.
    std::uint32_t aim_tick = 0;
    // The weapon the fight asked to switch to; the weapon step carries it
    // out.
    std::optional<std::uint8_t> pending_weapon_switch;
    // The creation switches.
    bool human_aim = true;
    bool reacquire = true;
    bool carrier_filter = false;
    bool strafe_enabled = true;
    // The cover spot held (kind 2: none), its hold count and limit, and
    // whether the bot was exposed there last tick; the cover use keeps them.
    std::uint8_t cover_kind = FIGHT_COVER_NONE;
    std::uint32_t cover_hold_count = 0;
    std::uint32_t cover_hold_limit = 0;
    bool cover_peeking = false;
};

// Who hurt the bot last: the attacker's entity, how long ago (ms) and the
// direction of the hit.
struct DamageEvent {
    std::uint64_t attacker = 0;
    std::int32_t age = 0;
    math::Vec3 direction{};
    bool operator==(const DamageEvent&) const = default;
};

// A vehicle the bot may attack with its anti-vehicle weapon (United
// Offensive): where it is and moves, the projectile speed (0 or less: no
// lead), the client numbers aboard (bit n for client n below 64), and
// whether the bot must stand to fire or hold its fire.
struct VehicleTarget {
    math::Vec3 position{};
    math::Vec3 velocity{};
    float projectile_speed = 0.0f;
    std::uint64_t occupants = 0;
    bool stand_to_fire = false;
    bool hold_fire = false;
    bool operator==(const VehicleTarget&) const = default;
};

// An entry of the objective record's list form.
struct ObjectiveListEntry {
    bool active = false;
    std::uint32_t value_tag = 0;
    float value = 0.0f;
    bool value_flag = false;
    math::Vec3 point{};
    // Set: the entry counts only under a value of 10.5, else up to 20.
    bool mode = false;
    bool operator==(const ObjectiveListEntry&) const = default;
};

struct FightInputs {
    float extra_eye_height = 0.0f;
    // The view kick (pitch, yaw) in degrees.
    std::array<float, 2> kick{};
    bool weapon_ready = true;
    bool retreating = false;
    // CoD1/UO: a deployable machine gun ready, deployed, and the centre
    // (pitch, yaw) of its arc.
    bool gun_ready = false;
    bool gun_deployed = false;
    std::array<float, 2> gun_centre{};
    std::optional<DamageEvent> damage;
    std::optional<VehicleTarget> vehicle;
    bool anti_vehicle_available = false;
    bool anti_vehicle_in_hand = false;
    std::vector<math::Vec3> danger_points;
    // Empty unless the objective record is in its list form.
    std::vector<ObjectiveListEntry> objective_entries;
    // Where the bot carries the objective to, while it carries one.
    std::optional<math::Vec3> carried_goal;
    bool operator==(const FightInputs&) const = default;
};

}  // namespace brov::bots
