#pragma once
// The frame's drains of what builtins and thinks queued on the level for
// the players: test clients to install, spawns, the weapons the thinks
// changed, and the vote step. Each drain takes its whole queue out of the
// level first (leaving an empty one), so whatever the application queues
// again waits for the next drain. Records naming a free slot, a slot
// without a player or an index past the table change nothing and are not
// reported.
//
// Main thread only. Trace line "ClientSpawn slot {}" per spawn record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/temp_entity/temp_entity_event.h"
#include "game/cod1/frame.h"
#include "game/cod1/player_slot.h"
#include "world/collision/world.h"

namespace brov::game::cod1 {

// The spawn record kind that ends the queue.
inline constexpr game::host::SpawnMode SPAWN_END = game::host::SpawnMode::End;

// Installs every queued test client through the server's records with the
// running protocol at `time`.
void drain_test_clients_cod1(LevelCod1& level, SlotServicesCod1& slots, std::int32_t protocol, std::int32_t time);

// The steps of a spawn that other parts of the game own (the frame's are
// `FrameSpawnStepsCod1`, game/cod1/world.h).
class SpawnStepsCod1 {
public:
    virtual ~SpawnStepsCod1() = default;
    // The turret leaves pending for the slot.
    virtual void apply_turret_leaves(LevelCod1& level, std::size_t slot) = 0;
    // Takes a player off its turret; the temp-entity events of leaving it.
    virtual std::vector<game::temp_entity::TempEntityEvent> detach_turret_user(LevelCod1& level, PlayerCod1& player,
                                                                               std::size_t slot) = 0;
    // The vehicle's side of a rider leaving it: out of the seat at once.
    virtual void vehicle_exit_for(LevelCod1& level, std::size_t slot) = 0;
    // The aim angles of a fresh spectator or player.
    virtual void refresh_weapon_aim(LevelCod1& level, PlayerCod1& player, std::size_t slot,
                                    const brov::cod1::UserCmdCod1& command, std::int32_t now) = 0;
    // The animation start of a playing spawn with its weapon's name.
    virtual void run_player_anim_script(LevelCod1& level, PlayerCod1& player, std::size_t slot,
                                        std::string_view weapon_name, std::int32_t now) = 0;
};

// Spawns every queued client, in order until a `SPAWN_END` record: off its
// turret and out of its vehicle, then respawned as a player, a spectator or
// into intermission at the record's place, keeping both ammunition arrays.
// A playing spawn emits the turret's leaving events; the others drop them.
// `world` settles a player who respawns dead.
void drain_spawn_queue_cod1(LevelCod1& level, PlayerSlotsCod1 slots, std::int32_t now,
                            const world::CollisionWorld* world, SpawnStepsCod1& steps);

// The game-side records take the weapons the thinks changed; the notices
// are emptied.
void apply_weapon_change_notices_cod1(LevelCod1& level);

// The kind of a player-link record that ends the queue.
inline constexpr std::int32_t LINK_OP_END = 2;

// Applies every queued player link and unlink, in order until a
// `LINK_OP_END` record: a link records the parent, the offset and the
// player's velocity at that moment; an unlink clears the link flag.
void drain_player_links_cod1(LevelCod1& level, PlayerSlotsCod1 slots);

// Takes the vehicle world's whole seat-link list and its driver damage
// reports. A link seats the player: its vehicle link, the move's seat (the
// vehicle type and the seat as its kind values, the seat facing as its base
// angles), the seat origin raised by 1 as its origin (written to the client
// entity too) and the seat facing as its view. An unlink ends the vehicle
// link and the seat, places the player at the exit spot raised by 1 when one
// was found and gives it the launch velocity when asked. A damage report
// adds the hit to the driver's damage of the frame (a sim op the frame's
// drain applies). Records of a client without a player in the world are
// dropped.
void apply_seat_transitions_cod1(LevelCod1& level, PlayerSlotsCod1 slots);

// The name the animation reads for weapon `index`: the level's weapon name,
// else the item of the indexes just past the weapons, else empty.
std::string_view spawn_weapon_name_cod1(const LevelCod1& level, std::uint32_t index);

// The vote check over a script context of the level's own, whose deferred
// notifies and calls are dropped undelivered; the server commands it asks
// for.
std::vector<std::string> run_check_vote(LevelCod1& level, std::int32_t time);

}  // namespace brov::game::cod1
