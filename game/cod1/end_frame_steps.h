#pragma once
// The later loops of the CoD1/UO client end frames: the UO flamethrower's
// burns and each player's own end frame (movement record, look-at touches,
// cursor hint, pose record, hit poses, turret use and the stored entity
// state). The end frame runs them in this order after the compass, the
// attachments and the hit poses. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/cod1/frame.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/turret.h"
#include "game/entity/fields.h"
#include "game/host_types/command_state.h"
#include "game/script/damage.h"
#include "game/weapon/weapon_table.h"
#include "math/vec3.h"

namespace brov::game::cod1 {

// A player plays by its script session: its own session is playing, and
// the script session says playing (0) or there is none (255) and the
// player is not dead. Such a player has a body and an entity state.
bool plays_by_script_session(const PlayerCod1& player, entity::SessionState script_session);

// The hit poses of slot `k` for the next frame's hit tests: A only while
// the player's body is solid, B always, both none without a player (null);
// a slot past the game records keeps nothing.
void refresh_hit_poses_cod1(LevelCod1& level, const PlayerCod1* player, std::size_t k);

// What the game-side record keeps of a player at the end of its frame: the
// movement type, the ground flag and the stance; the prone record (the
// direction, the torso pitch and the protocol variant while it lies prone
// outside turrets and vehicles; 0, 0 and 255 otherwise); the look-at
// inputs (the byte of its weapon's definition, 0 without one, the eye
// point and the view angles).
void store_end_frame_record_cod1(game::host::ClientGameState& record, const PlayerSlotCod1& slot,
                                 const game::weapon::WeaponTable* weapons);

// The weapon index of the UO flamethrower in the retail list (16).
std::uint32_t flamethrower_index_uo();

// The burns of one UO frame: for every occupied slot whose "fdc" report is
// set, whose last usercmd holds `extra_buttons` bit 0 and whose report is
// younger than 3000 ms, a "MOD_FLAME" event from the reported (occupied)
// slot: `damage` to oneself, four times that to anybody else, from the
// attacker's origin (zero without a player) along the normalised way from
// the attacker to the target (zero when it has no length).
std::vector<game::script::PlayerDamageEvent> collect_flame_burns_cod1(
    ConstPlayerSlotsCod1 slots, std::int32_t level_time, std::int32_t damage);

// The burns run one by one: a target whose game-side record plays takes
// its event through a one-event sim-op drain, then its damage feedback;
// the others drop theirs. Nothing runs except under protocol 22.
void run_flame_burns_cod1(LevelCod1& level, FrameInputsCod1& inputs);

// The fields the turret use lends from the player record, and their way
// back.
TurretUser turret_user_of(PlayerCod1& player);
void take_back_turret_user(PlayerCod1& player, const TurretUser& user);
// The turret steps of `player`'s end frame: letting go of the gun leaves it
// for the player's mounting spot, and 1.5 and UO shoot from the posed gun.
std::unique_ptr<TurretSteps> turret_steps_cod1(LevelCod1& level, PlayerCod1& player);

// A turret's bullet of the end frame, from the shot's origin to the
// game's bullet range along its direction.
struct TurretBulletCod1 {
    // The shot's source: the client on the turret.
    std::uint64_t client = 0;
    std::int32_t turret = 0;
    // UO with a turret record: the turret's handle, which the shot carries.
    std::optional<game::entity::EntityHandle> turret_handle;
    math::Vec3 start{};
    math::Vec3 end{};
    std::string weapon;
    // The turret's own damage and bullet kind (1 a rifle bullet).
    std::int32_t damage = 0;
    bool rifle = false;
};

// What the bullet did: its game events, in the kinds a sim-op drain takes,
// and the entities it struck.
struct TurretBulletResultCod1 {
    std::vector<SimEventCod1> events;
    std::vector<std::uint32_t> entities_hit;
};

// The bullet code, the tracer decision and the drain a turret shot goes
// through; the frame's are `FrameTurretShotsCod1`.
class TurretShotServicesCod1 {
  public:
    virtual ~TurretShotServicesCod1() = default;
    // Lists the players in the world and the missile boxes, and fires the
    // CoD1 bullet from the turret user (whose own body it passes) with the
    // turret's damage and bullet kind and the weapon's name, through the
    // level's world. Its events carry the user as their source; nothing
    // without the slots or a level state.
    virtual TurretBulletResultCod1 fire_bullet(LevelCod1& level, FrameInputsCod1& inputs,
                                               const TurretBulletCod1& bullet) = 0;
    // UO's tracer decision for the shot, with the hit points of its player
    // damage (none when it hurt nobody): the game's tracer chance over the
    // shooter's weapon, one draw per hit point, a tracer temp entity from
    // the muzzle to each point drawn; without hit points the shooter's
    // latest entity event is marked as a tracer.
    virtual void tracer_chance(LevelCod1& level, FrameInputsCod1& inputs, std::uint64_t client,
                               const math::Vec3& start, std::span<const math::Vec3> hits) = 0;
    virtual void drain(LevelCod1& level, FrameInputsCod1& inputs, std::vector<SimEventCod1> events,
                       std::size_t lower_bound) = 0;
};
// The frame's: the CoD1 bullet through the level's world, UO's tracer
// chance, and the frame's drain of the shot's events. Test doubles override
// the steps they watch.
class FrameTurretShotsCod1 : public TurretShotServicesCod1 {
  public:
    TurretBulletResultCod1 fire_bullet(LevelCod1& level, FrameInputsCod1& inputs,
                                       const TurretBulletCod1& bullet) override;
    void tracer_chance(LevelCod1& level, FrameInputsCod1& inputs, std::uint64_t client, const math::Vec3& start,
                       std::span<const math::Vec3> hits) override;
    void drain(LevelCod1& level, FrameInputsCod1& inputs, std::vector<SimEventCod1> events,
               std::size_t lower_bound) override;
};
TurretShotServicesCod1& default_turret_shot_services();

// How far a bullet reaches: 8192 units in CoD 1.1 and 1.5, 10000 in UO.
float bullet_range_cod1(std::int32_t protocol);

// The bullet's events as the turret fired them: temp entities carry the
// turret as their attacker, damage names the turret (its handle) as the
// inflictor, trigger events stay. UO drops the temp entities (its tracer is
// decided apart) and gives the hit points of the player damage, in order.
std::vector<math::Vec3> turret_shot_events_cod1(std::vector<SimEventCod1>& events, std::int32_t turret,
                                                const std::optional<game::entity::EntityHandle>& handle, bool uo);

// The shot a turret use gave slot `k`: its radius event, the bullet, the
// missiles it lights, its events and their drain.
void run_turret_shot_cod1(LevelCod1& level, FrameInputsCod1& inputs, std::size_t k,
                          const TurretFire& shot,
                          TurretShotServicesCod1& services = default_turret_shot_services());

// The end frame of every player in the world, in slot order, with each
// slot's script session code (255 past the list).
void run_player_end_frames_cod1(LevelCod1& level, FrameInputsCod1& inputs,
                                std::span<const entity::SessionState> script_sessions,
                                TurretShotServicesCod1& shots = default_turret_shot_services());

}  // namespace brov::game::cod1
