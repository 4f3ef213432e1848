#pragma once
// The CoD4 level frame and what it does to players between the script
// threads and the movement: the scripts never change a player directly, so
// `setorigin`, `setplayerangles`, `linkto`, `unlink` and `spawn` on a player
// only queue a request (the shared builtins' `clients.ops`, `link_ops` and
// `spawns`), which the frame's "frame/script ops" phase applies here, queue
// by queue, each taken whole first so that what the steps queue meanwhile
// waits for the next frame. The same phase compares each player's weapon and
// movement states with what the scripts were last told and queues the
// notifies for the next script phase.
//
// The work that belongs to other game parts (the turret release, the
// animation clocks, the spawn's movement step, the corpse, missile, turret,
// HUD and end-frame passes, the poses and archives) is reached through
// `LevelFrameStepsCod4`; the host runs the running level's,
// `RunningLevelStepsCod4`. A slot number past the client records is an
// internal error; an empty slot is skipped. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "cod4/net/usercmd.h"
#include "game/cod4/host_state.h"
#include "game/cod4/player_state.h"
#include "game/script/load.h"
#include "game/traces/entity_traces.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

inline constexpr std::string_view LEVEL_TARGET_COD4 = "brov_server::game::cod4::level";

// The frame's steps that other game parts fill.
class LevelFrameStepsCod4 {
  public:
    virtual ~LevelFrameStepsCod4() = default;
    // Takes the client off the turret it uses.
    virtual void dismount_turret_of(script::Level& level, std::uint32_t client) = 0;
    virtual void update_player_anim_clock(script::Level& level, std::uint32_t client) = 0;
    // One movement step with `cmd`; returns the entity numbers it touched.
    virtual std::vector<std::uint32_t> client_move(script::Level& level, std::uint32_t client,
                                                   const brov::cod4::Cod4UserCmd& cmd) = 0;
    virtual void player_damage_effects(script::Level& level) = 0;
    // The CoD4 world's traces; none while the level has none, and then
    // nothing falls.
    virtual const host::Cod4TraceWorld* trace_world(script::Level& level) = 0;
    // The clip map's contents at the point; 0 without a collision world.
    virtual std::uint32_t point_contents(script::Level& level, const math::Vec3& point) = 0;
    virtual void corpse_pass(script::Level& level) = 0;
    virtual void missile_pass(script::Level& level) = 0;
    virtual void turret_and_vehicle_pass(script::Level& level) = 0;
    // The HUD arrays of the slot.
    virtual void client_team_hud(script::Level& level, std::uint32_t slot) = 0;
    // Dismounts every turret whose user's client slot is free.
    virtual void release_departed_turrets(script::Level& level) = 0;
    virtual void client_end_frame(script::Level& level, std::uint32_t slot) = 0;
    virtual void poses_and_history(script::Level& level) = 0;
    virtual void archive_frame(script::Level& level) = 0;
};

// The steps of the running level, which the host's frame runs: the client's
// move (`client_move_cod4`, which starts from the fresh life the spawn has
// just installed), `player_damage_effects_cod4`, the level's collision world
// (`HostState::trace_world`) for the traces and the contents,
// `run_level_corpses_cod4`, `missile_pass_cod4` and
// `turret_and_vehicle_pass_cod4` with the running level's services,
// `client_team_hud_cod4` with the archived copy, and
// `cod4_client_end_frame`, `poses_and_history_cod4` and
// `archive_frame_cod4` with their running level's services. It keeps no
// state, so one serves every level; test doubles derive from it to watch a
// step.
class RunningLevelStepsCod4 : public LevelFrameStepsCod4 {
  public:
    void dismount_turret_of(script::Level& level, std::uint32_t client) override;
    void update_player_anim_clock(script::Level& level, std::uint32_t client) override;
    std::vector<std::uint32_t> client_move(script::Level& level, std::uint32_t client,
                                           const brov::cod4::Cod4UserCmd& cmd) override;
    void player_damage_effects(script::Level& level) override;
    const host::Cod4TraceWorld* trace_world(script::Level& level) override;
    std::uint32_t point_contents(script::Level& level, const math::Vec3& point) override;
    void corpse_pass(script::Level& level) override;
    void missile_pass(script::Level& level) override;
    void turret_and_vehicle_pass(script::Level& level) override;
    void client_team_hud(script::Level& level, std::uint32_t slot) override;
    void release_departed_turrets(script::Level& level) override;
    void client_end_frame(script::Level& level, std::uint32_t slot) override;
    void poses_and_history(script::Level& level) override;
    void archive_frame(script::Level& level) override;
};
// The one the combat paths outside the frame (weapon fire, turrets,
// missiles, explosions, vehicles) hand to the player damage.
LevelFrameStepsCod4& running_level_steps_cod4();

// Keeps `world` (the level setup's collision world; may be none) as the
// level's trace world, client shapes tested by `trace_clip_filter_hit_cod4`.
void keep_collision_world_cod4(HostState& state, std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> world);

// One frame at `level_time`, in nine phases, each one tick-profile span
// (recorded also when an internal error unwinds through it): "frame/touch
// triggers", "frame/scripts", "frame/script ops", "frame/entities",
// "frame/trace bodies", "frame/mantle and hud", "frame/end frames", "end
// frames/poses", "frame/vote and archive". The tick trace gets
// "G_TouchTriggers", "Scr_RunThreads", "ClientSpawn slot {}" per spawn and
// "CheckVote". Internal errors unwind to the caller's frame containment.
void run_level_frame_cod4(script::Level& level, std::int32_t level_time, LevelFrameStepsCod4& steps);

// The client's player-state slots while its slot is in use, else none. A
// number past the client records or the game-client records is an internal
// error.
brov::cod4::PlayerStateSlots* used_player_slots_cod4(script::Level& level, std::uint64_t client);

// Publishes the client's position `ps`: its game record's copies (movement
// type, on-ground flag, origin, eye height, view pitch and yaw, box height,
// and the cleared word), its entity's "origin" and "angles" (0, yaw, 0), its
// stored trace body (removed with the area link when `pm_type` is above 3,
// else moved), and its area link (the box 15 units around the origin plus
// one, up to the stance height, with the 64-unit square). Nothing for an
// empty slot; a number past the records is an internal error.
void set_view_angles_cod4(script::Level& level, std::uint32_t client, const PlayerStateCod4& ps);
// The same with the client's player state as its slots hold it.
void set_view_angles_cod4(script::Level& level, std::uint32_t client);

// A spawning client's entries of the per-client tables the spawn clears.
void reset_spawn_tables_cod4(HostState& state, std::uint32_t client);

// The deferred player operations, in queue order up to a kind of -1: 4 turns
// the view from the current origin against the last usercmd, 3 moves the
// player, flips `eFlags` bit 2 and publishes the position.
void apply_player_ops_cod4(script::Level& level);
// The deferred links and unlinks, in queue order up to a kind of 2: unlink
// turns `pm_type` 1 into 0 and 8 into 7; link turns 7 into 8 and 0 into 1
// and stops the player.
void apply_link_ops_cod4(script::Level& level);
// Per used slot with a live entity, in slot order: "weapon_change" with the
// weapon's name ("none" for 0 or past the list), then firing, night vision
// and sprinting, each when it changed since last announced.
void queue_player_notifies_cod4(script::Level& level);
// Frees the entities on the list of entities to free, in list order.
void free_queued_entities_cod4(script::Level& level);
// The pending spawns, in queue order up to an end entry; then the weapon
// cache follows the weapon table.
void run_pending_spawns_cod4(script::Level& level, LevelFrameStepsCod4& steps);

}  // namespace brov::game::cod4
