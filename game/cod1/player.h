#pragma once
// The CoD1/UO player record (`PlayerCod1`) at the head of a client slot:
// what the player move, the weapons, the think and the snapshots read. The
// record is absent while the client is connected but not in the world; it
// is built when the client enters the world, rebuilt in place by every
// respawn, and dropped again by a map restart or a level change.
//
// The movement part is the move entry's own client record
// (`ClientMoveCod1` with its `PlayerMoveState`), so the think hands it to the
// move as it stands; it holds the origin, velocity, view and delta angles,
// stance, weapons, ammunition, the event ring, the session byte, contents and
// the solid value. The members beside it are the game's: settings applied
// before each move, the life flags, links, and the per-player values the
// snapshots write by field name.
//
// Plain records; main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "game/cod1/gunner_anims.h"
#include "game/cod1/player_model.h"
#include "game/cod1/pose_record.h"
#include "game/cod1/think_state.h"
#include "game/cod1/pmove.h"
#include "game/cod1/pmove_core.h"
#include "math/vec3.h"
#include "world/entity_numbers.h"

namespace brov::game::cod1 {

using brov::cod1::LifeState;

inline constexpr std::uint32_t CONTENTS_BODY_COD1 = 0x2000000;
inline constexpr std::uint32_t CONTENTS_CORPSE_COD1 = 0x4000000;
// The contents that give a player a packed solid value.
inline constexpr std::uint32_t CONTENTS_SOLID_PLAYER_COD1 = 0x2000001;
// The forced-dead byte that forces nothing.
inline constexpr std::uint8_t NO_FORCED_DEAD = 255;
// The turret index of a player on no turret.
inline constexpr std::uint8_t NO_TURRET_INDEX = 255;
// The view-lock entity of a view locked to nothing.
// Signed, as the record's field is.
inline constexpr std::int32_t NO_VIEW_LOCK_ENTITY = static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
// A spectator's movement speed, so that a client who just entered moves.
inline constexpr float SPECTATOR_MOVE_SPEED = 400.0f;

// Short angle units per degree as the spawn code converts a yaw.
inline constexpr float SHORT_UNITS_PER_DEGREE = 182.04445f;
inline constexpr float RADIANS_PER_DEGREE = 0.017453292f;

// The settings applied to the movement state before each move.
struct PlayerSettingsCod1 {
    std::int32_t speed = 190;
    std::int32_t gravity = 800;
    float knockback = 1000.0f;
    std::int32_t health = 0;
    std::int32_t max_health = 0;
    std::int32_t ladder_yaw_cap = 0;
    std::int32_t lmg_yaw_cap = 0;
    bool no_fatigue = false;
};

// The player's pose record for hit detection (`PoseRecordCod1`) is the
// pose code's.
// One of the player's optional animation blocks; the animation code fills
// it.
struct AnimBlockCod1 {};

// The client side of a UO vehicle the player sits in.
struct VehicleLinkCod1 {
    std::int32_t vehicle_id = 0;  // the vehicle's entity number
    std::uint8_t seat_kind = 0;
    std::uint8_t vehicle_type = 0;
    SeatMotion motion = SeatMotion::None;
    std::uint8_t driver = 0;
    bool set = false;
    std::int32_t seat = 0;
    // What the seat link gave: the vehicle's angles then and the seat's
    // view pair and value.
    math::Vec3 vehicle_angles{};
    std::array<float, 2> view_pair{};
    float view_value = 0.0f;
    // The seat value the end frame read with the seat's position.
    float seat_value = 0.0f;
    // The vehicle's steering and aim values, copied every frame.
    std::array<float, 2> steering{};
    std::int32_t steering_word = 0;
};

// A link of the player to a parent entity.
struct EntityLinkCod1 {
    std::int32_t entity = 0;
    bool linked = false;
    // The parent's generation, the player's place in the parent's axes and
    // the velocity the player had when the link was made.
    std::uint32_t generation = 0;
    math::Vec3 offset{};
    math::Vec3 saved_velocity{};
};

// A legs or torso animation as the snapshots send it.
struct PlayerAnimCod1 {
    std::int32_t number = 0;
    std::uint8_t toggle = 0;
    bool timer_running = false;
    std::int32_t timer_end = 0;
};

// An event ring of the player's entity: four events, four parameters and
// the low byte of the sequence counter.
using EntityEventRingCod1 = EventRing;

// Who last hurt the player, kept for the scripts and the kill messages, and
// the point the hit was dealt at, which the bots turn to.
struct LastAttackerCod1 {
    std::uint32_t client = 0;
    std::int32_t time = 0;
    std::int32_t details = 0;
    math::Vec3 point{};
};

// What the damage of a frame left on the player until the end-of-drain
// feedback turns it into the view kick, the damage angles and the pain
// event.
struct DamageStateCod1 {
    // Damage taken since the last feedback, and where it came from.
    std::int32_t taken = 0;
    bool has_direction = false;
    math::Vec3 direction{};
    // The blend value (0..255) and the fraction the movement state reads.
    std::int32_t blend = 0;
    float blend_fraction = 0.0f;
    float pitch_kick = 0.0f;
    float roll_kick = 0.0f;
    std::int32_t feedback_time = 0;
    // Before this game time a hit plays no pain event; a hard landing moves
    // it 150 ms on, so that the landing's own damage plays none.
    std::int32_t next_pain_time = 0;
    bool pain = false;
    // The event ring as it stood when the last pain event was added.
    EventRing last_events;
    std::int32_t death_time = 0;
    std::optional<LastAttackerCod1> attacker;
};

struct PlayerCod1 {
    // The move's record as the move entry takes it. Its `ps` holds the
    // origin, velocity, view angles, delta angles (short units, 0..65535),
    // stance, movement speed, gravity, timers, weapons, ammunition and the
    // event ring; `ps.variant` is the protocol variant (0 for 1, 1 for 6, 2
    // for 22) and `ps.small_box` the small-box flag. Beside it: the session
    // byte (`life_state`: 0 playing, 1 spectator, 2 intermission), the dead
    // state the move and the snapshots read (`dead`), the moved flag of a
    // dead player's move (`dead_move_ran`), the entity link flag
    // (`entity_linked`), the angles of the last usercmd
    // (`last_usercmd_angles`), contents (0x2000000 while playing and solid,
    // 0x4000000 once dead, 0 for spectators and in intermission), the packed
    // solid value, the view-height lerp start and the jump time.
    ClientMoveCod1 move;

    PlayerSettingsCod1 settings;

    bool playing = false;
    // Set by a respawn, cleared by the next move.
    bool spawned = false;
    // Set by the death transitions; `move.dead` follows it or the forced
    // byte at the end of each drain.
    bool dead_flag = false;
    // Written by the game frame; 2 or more forces nothing.
    std::uint8_t forced_dead = NO_FORCED_DEAD;
    bool died_this_frame = false;
    bool placed_by_seat = false;

    // Links beside the move's: to a parent entity, to a turret, to a UO
    // vehicle seat.
    std::optional<EntityLinkCod1> entity_link;
    std::int32_t turret_entity = 0;
    std::uint8_t turret_index = NO_TURRET_INDEX;
    bool turret_in_use = false;
    std::optional<VehicleLinkCod1> vehicle_link;

    // The animation records and the model; the pose record is last.
    std::array<std::optional<AnimBlockCod1>, 3> anim_blocks;
    std::shared_ptr<const PlayerModelKeyCod1> model_key;
    PlayerAnimCod1 legs_anim;
    PlayerAnimCod1 torso_anim;

    // The bits behind pm_flags 1, 2, 3, 4, 6, 13, 15, 21, 24 and 25, at
    // those positions, and the movement flag word ORed in whole.
    std::uint32_t movement_flag_bits = 0;
    std::uint32_t movement_flag_word = 0;
    // The sources of eFlags bits 17 to 20, at those positions.
    std::uint32_t eflag_bits = 0;
    bool sight_aiming = false;

    std::int32_t damage_event = 0;
    std::int32_t damage_count = 0;
    std::int32_t damage_yaw = 0;
    std::int32_t damage_pitch = 0;

    std::int32_t cursor_hint = 0;
    std::int32_t cursor_hint_value = 0;
    std::int32_t cursor_hint_string = -1;  // negative: none
    std::int32_t view_model = 0;

    bool view_locked = false;
    std::int32_t view_lock_entity = NO_VIEW_LOCK_ENTITY;
    std::int32_t shellshock_index = 0;
    std::int32_t shellshock_time = 0;
    std::int32_t shellshock_duration = 0;
    std::int32_t vehicle_type = 0;
    SeatMotion vehicle_motion = SeatMotion::None;
    std::uint8_t gun_effect = 0;
    std::int32_t compass_friend_info = 0;
    std::uint8_t teleport_toggle = 0;

    EntityEventRingCod1 entity_events;
    std::int32_t entity_event_parm = 0;
    std::int32_t head_icon = 0;
    std::int32_t head_icon_team = 0;
    // The command time the snapshots send instead of the frame's, when held.
    std::optional<std::int32_t> held_command_time;
    // The per-player stats the snapshots copy: the death transition's value
    // and the byte a respawn carries over.
    std::int32_t death_stat = 0;
    std::uint8_t carried_stat = 0;
    // Set when a spectator moves while a base state is stored.
    bool moved_since_stored = false;

    PlayerThinkStateCod1 think;

    DamageStateCod1 damage;
    // Set when game code placed the player (an origin set), cleared by a
    // death.
    bool placed = false;
    // A UO player's playing spawn sets it; the pose record step takes it
    // and starts the fresh player's animation clocks one frame early.
    bool spawn_pose_pending = false;
    // The turret flag beside `turret_in_use` that a turret set writes
    // everywhere but under protocol 22.
    bool turret_flag_2 = false;
    // What `model_key` was made from; a respawn keeps it.
    PlayerModelConfigCod1 model_config;
    // The gunner animations of a turret user and the records of its current
    // and its fading tree.
    std::vector<GunnerAnimInstance> gunner_anims;
    std::optional<GunnerAnimRecord> gunner_record;
    std::optional<GunnerAnimRecord> previous_gunner_record;
    // The two gunner records as the pose last took them (current, fading);
    // hit poses made from the player carry them.
    std::array<std::optional<GunnerAnimRecord>, 2> pose_anim_slots;
    // The turret index as the gunner pose mirrors it; NO_TURRET_INDEX none.
    std::uint8_t turret_mirror = NO_TURRET_INDEX;

    // The pose record the pose code keeps. Large and read whole by few
    // steps, so it is kept out of the lines of the small per-frame fields.
    std::optional<PoseRecordCod1> pose;

    LifeState session() const { return move.life_state; }
};

// A client's per-frame hit pose.
struct HitPoseCod1 {
    std::optional<PoseRecordCod1> pose;
    std::array<std::optional<AnimBlockCod1>, 3> anim_blocks;
    // The player's gunner records (current, fading).
    std::array<std::optional<GunnerAnimRecord>, 2> gunner_anims;
    std::shared_ptr<const PlayerModelKeyCod1> model_key;
    std::uint32_t client = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// What a slot's summary says of its link: no link, linked to a turret or a
// vehicle, or no slot at all.
enum class SlotLinkCod1 : std::uint8_t { none = 0, linked = 1, free_slot = 2 };

// What the game frame reads of a slot's player.
struct PlayerSummaryCod1 {
    std::array<float, 2> horizontal_velocity{};
    std::int32_t health = 0;
    std::int32_t contents = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    float move_speed = 0.0f;
    bool playing = false;
    bool alive_playing = false;
    SlotLinkCod1 linked = SlotLinkCod1::none;
};

}  // namespace brov::game::cod1
