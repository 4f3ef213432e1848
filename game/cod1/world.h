#pragma once
// The small frame steps that keep CoD1/UO players consistent with what they
// ride or hold: taking a player off a turret (at a spawn, or for a queued
// leave), placing a player linked to an entity or seated in a UO vehicle,
// and stepping the weights of a player's gunner animations.
//
// A player leaving a turret ends its view lock at once and is put one unit
// above the spot it mounted from, keeping its view angles; a playing,
// living player's teleport is seen by the clients through two temp events.
//
// Main thread only, inside the game frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "game/cod1/gunner_anims.h"
#include "game/cod1/think_weapons_ops.h"
#include "game/entity/table.h"
#include "game/temp_entity/temp_entity_event.h"
#include "game/cod1/frame_queues.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace brov::game::cod1 {
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::game::cod1 {

struct LevelCod1;

// The teleport events: where the player was, and where it arrives.
inline constexpr std::int32_t EV_TELEPORT_FROM = 200;
inline constexpr std::int32_t EV_TELEPORT_TO = 199;
// The stance event of a turret leave, by the stance the user mounted in.
inline constexpr std::int32_t EV_LEAVE_TURRET_STAND = 140;

// The current "origin" and "angles" of a live entity (HUD elements from
// 1024, the world, ordinary slots); none when the handle is stale or free.
std::optional<std::pair<math::Vec3, math::Vec3>> entity_origin_angles(LevelCod1& level,
                                                                      game::entity::EntityHandle handle);

// Puts the player at `spot` one unit up with `angles` (held by the prone
// view limit) as its view, its delta angles recomputed against its last
// usercmd; the teleport events, none for a player not playing or dead.
std::vector<game::temp_entity::TempEntityEvent> teleport_player(PlayerCod1& player, std::uint64_t slot,
                                                                const math::Vec3& spot, const math::Vec3& angles);

// The stance event (140 + stance for stances 0 to 2) into the player's
// event ring, the teleport to `spot` with its own view angles, and the end
// of the view lock and turret use; the teleport's events.
std::vector<game::temp_entity::TempEntityEvent> leave_turret(PlayerCod1& player, std::uint64_t slot,
                                                             const math::Vec3& spot, world::Stance stance);

// Runs every pending leave of `slot`, in order, leaving every other entry
// where it stood; the events of the leaves in order.
std::vector<game::temp_entity::TempEntityEvent> take_turret_leaves(std::vector<TurretOp>& ops, PlayerCod1& player,
                                                                   std::uint64_t slot);

// `take_turret_leaves` over the level's list, each event queued and the
// player entity's "origin" written after a leave.
void apply_turret_leaves(LevelCod1& level, PlayerCod1& player, std::uint64_t slot);

// The frame's end: every leave still pending goes, the rest keep their order.
void remove_turret_leaves(std::vector<TurretOp>& ops);

// The tag a UO vehicle seat places its occupant at; none for a seat outside
// 1 to 6.
std::optional<std::string_view> vehicle_seat_tag(std::int32_t seat);

// Where a seat puts its occupant: T + rotate(g, p) + rotate(g ⊗ q, o) for the
// model's world translation and rotation, the tag's model-space position
// and rotation and the occupant's seat offset.
math::Vec3 vehicle_seat_position(const math::Vec3& translation, const math::Quat& rotation, const math::Vec3& tag_position,
                                 const math::Quat& tag_rotation, const math::Vec3& seat_offset);

// The player linked to an entity follows it: at its offset in the parent's
// axes, with the velocity it had when linked. A parent that is gone ends
// the link. The player entity's "origin" is written and the player
// relinked after a move; false when the player did not move.
bool follow_player_link(LevelCod1& level, PlayerCod1& player, std::uint64_t slot);

struct MoverPushRequest;
struct MoverTeamRequest;
class PushServicesCod1;

// A mover's push and a mover team's move, requested by the entity pass:
// the team driver pushes the live players and items with this game's
// pusher, and every player it moved gets its entity's "origin" written.
// A player the push left where it was is not written.
void run_mover_push_step(LevelCod1& level, PlayerSlotsCod1 slots,
                         const MoverPushRequest& request, PushServicesCod1& services);
void run_mover_team_step(LevelCod1& level, PlayerSlotsCod1 slots,
                         const MoverTeamRequest& request, PushServicesCod1& services);

// Takes the player off the turret whose user it is: the record forgets the
// user, the use's flash timer, firing byte and toggle pair, and the mounting
// stance (the aim flags stay), and the player leaves in that stance for the
// spot it mounted from, its entity's "origin" written. None when no turret
// has this user. The end frame's release and the spawn's detach both run it.
std::optional<std::vector<game::temp_entity::TempEntityEvent>> detach_turret_user(LevelCod1& level,
                                                                                  PlayerCod1& player,
                                                                                  std::uint64_t slot);

// The player's gunner weights step once; the current and the fading record
// are refreshed from the instances of their trees. None when the player has
// neither record, else copies of both, which the player's pose animation
// slots take as well.
std::optional<std::pair<std::optional<GunnerAnimRecord>, std::optional<GunnerAnimRecord>>> step_gunner_anims(
    PlayerCod1& player);

// The frame's gunner step of the player in `slot`: `step_gunner_anims`, and
// the records it hands back copied into each of the slot's published hit
// poses that is present.
void step_gunner_anims_into_hit_poses(LevelCod1& level, PlayerCod1& player, std::size_t slot);

// The steps of the frame's spawns: the slot's pending turret leaves, then
// the player taken off the turret it still uses and out of its vehicle's
// seat, the aim of a fresh player or spectator computed without a weapon,
// and a playing spawn's animation started when the level has its script.
class FrameSpawnStepsCod1 final : public SpawnStepsCod1 {
public:
    explicit FrameSpawnStepsCod1(PlayerSlotsCod1 slots) : slots_(slots) {}
    void apply_turret_leaves(LevelCod1& level, std::size_t slot) override;
    std::vector<game::temp_entity::TempEntityEvent> detach_turret_user(LevelCod1& level, PlayerCod1& player,
                                                                       std::size_t slot) override;
    void vehicle_exit_for(LevelCod1& level, std::size_t slot) override;
    void refresh_weapon_aim(LevelCod1& level, PlayerCod1& player, std::size_t slot,
                            const brov::cod1::UserCmdCod1& command, std::int32_t now) override;
    void run_player_anim_script(LevelCod1& level, PlayerCod1& player, std::size_t slot,
                                std::string_view weapon_name, std::int32_t now) override;

private:
    PlayerSlotsCod1 slots_;
};

}  // namespace brov::game::cod1
