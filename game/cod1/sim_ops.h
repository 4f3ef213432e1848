#pragma once
// The operations game code queues on a CoD1/UO player, and the per-player
// steps that run with them. Scripts, builtins, combat and vehicles work on
// the game side (the client's `ClientGameState` and entity); the player
// record lives in the server's slot. So game code never writes the player
// record at an arbitrary moment: it queues an `AmmoOp` or a `SimOpCod1` on
// the level, and the queues are applied at fixed points: for one client
// right after its kill command or its think, for all clients when the frame
// drains them. A queue is taken out whole before it is applied, so what the
// application queues again waits for the next drain.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/text.h"
#include "game/cod1/player_ops.h"
#include "game/cod1/player_rules.h"
#include "game/host_types/client_queues.h"
#include "game/script/damage.h"
#include "game/temp_entity/temp_entity_event.h"
#include "game/wire/entity_state.h"
#include "math/vec3.h"

namespace brov::game::cod1 {

struct LevelCod1;
class ThinkStepsCod1;
struct ThinkContextCod1;

// Moves the builtins' client ops of the kinds the CoD1 family knows (event,
// origin, angles, turret mount) from the level state onto the level's sim-op queue, in
// order; other kinds stay where they are.
void take_in_client_ops(LevelCod1& level);

// Takes `client`'s entries out of the ammo-op and the sim-op queues, in
// order; the other clients' entries stay, in their order.
ClientOpsCod1 take_client_ops(LevelCod1& level, std::uint64_t client);
// Whether either queue holds an entry for `client`.
bool has_client_ops(LevelCod1& level, std::uint64_t client);

// The movement settings the level's cvars give every player.
struct MovementCvarsCod1 {
    std::int32_t ladder_yaw_cap = 100;  // `bg_ladder_yawcap`, 100 when missing
    std::int32_t lmg_yaw_cap = 55;      // `bg_lmg_yawcap`, 55 when missing
    bool no_fatigue = false;            // `bg_nofatigue` not 0; false when missing
};
MovementCvarsCod1 read_movement_cvars(const CvarStore& cvars);

// A float cvar as the player settings read it: the lenient float of its text
// truncated toward zero, saturated to the i32 range, NaN and a missing cvar
// giving 0.
std::int32_t cvar_truncated_cod1(const CvarStore& cvars, std::string_view name);

// The cvars every player's settings read: `g_speed` and `g_gravity` as
// `cvar_truncated_cod1` reads them, `g_knockback` as its lenient float (0
// when missing) and the movement cvars.
struct PlayerCvarsCod1 {
    std::int32_t speed = 0;
    std::int32_t gravity = 0;
    float knockback = 0.0f;
    MovementCvarsCod1 movement;
};
PlayerCvarsCod1 read_player_cvars_cod1(const CvarStore& cvars);
// The same values, read again only when the store changed since the last
// call on this thread (by its revision); main thread only.
const PlayerCvarsCod1& kept_player_cvars_cod1(const CvarStore& cvars);

// The player's speed (the client's own where the game keeps one per
// client, else `g_speed`), gravity (`g_gravity`), knockback (`g_knockback`)
// and the movement cvars; for a playing player its health and the dead
// transition from the game-side record. Gives the movement cvars it stored.
MovementCvarsCod1 apply_player_settings(PlayerCod1& player, LevelCod1& level, std::size_t client);

// Copies what the game side changed back into the player record: the
// model requests queued for the client (through `update_model_config`,
// taken off the queue), the weapon bit set, the current weapon and the weapon values the game record
// holds (cleared without one), then writes the player's origin into the
// client entity's "origin" field.
void sync_player_from_game(PlayerCod1& player, LevelCod1& level, std::size_t client);

// Applies one client's queued ammo ops and sim ops, then syncs the player
// from the game and applies the settings.
void run_client_ops(LevelCod1& level, PlayerCod1& player, std::size_t client, ThinkStepsCod1& steps,
                    std::int32_t time, std::int32_t command_time);

// The frame's drains: the whole queue is taken out, and each op whose
// client has a player in the world is applied (ammo ops until an
// `AMMO_OP_END` entry; selecting a weapon also clears its state and time);
// the ops of other clients are dropped. Sim ops go through `steps` with the
// slot's clamped command time.
void drain_ammo_ops_cod1(LevelCod1& level, PlayerSlotsCod1 slots);
void drain_level_sim_ops_cod1(LevelCod1& level, PlayerSlotsCod1 slots,
                              ThinkStepsCod1& steps, std::int32_t time);

// The level's record of `client`, made on first use.
PublishedPlayerCod1& published_player(LevelCod1& level, std::size_t client);

// Writes one player's grenade timer, box height, ammunition (with the
// client's ammo ops still queued applied to the copy) and hit pose B; a
// client past the game records gets nothing. The entity state is the end of
// the frame's to publish (`publish_entity_state_cod1`): nothing reads one
// published before it.
void publish_player(LevelCod1& level, const PlayerSlotCod1& slot, std::size_t client);

// Sets `published`'s entity state to the slot's player's as entity `client`
// at `time`, through the words it keeps (`kept_player_entity_words_cod1`).
void publish_entity_state_cod1(const PlayerSlotCod1& slot, const game::wire::WireProtocol& protocol,
                               std::uint32_t client, std::int32_t time, PublishedPlayerCod1& published);

// One operation on the player of `client`: the `Damaged` arm through
// `take_damage` (recording the attacker first), an event into the event
// ring, an origin or the view angles set, a turret taken, the damage of the
// frame replaced by a share of the maximum health or added to. `time` is the
// game time; `command_time` the slot's clamped command time.
void apply_sim_op(PlayerCod1& player, LevelCod1& level, std::size_t client, const SimOpCod1& op, std::int32_t time,
                  std::int32_t command_time);

// Turns the player's view to `angles` as a script's `setplayerangles` does
// (the prone clamp, then the delta angles against the last command).
void set_player_view_angles(PlayerCod1& player, const math::Vec3& angles);

// The `Damaged` arm: knockback, the damage of the frame and, for a kill, the
// death. Any other kind is the internal error "internal error: entered
// unreachable code: take_damage is the Damaged arm of the sim-op drain".
void take_damage(PlayerCod1& player, const SimOpCod1& op, std::int32_t time);

// Once per damaged player at the end of a drain: the dead state, the blend,
// the view kick and damage angles from the frame's damage, and the pain
// event (at most one per 700 ms); the frame's damage starts again from 0.
void damage_feedback(PlayerCod1& player, std::int32_t time);

// The model configuration requests the level queued for the players; every
// drain empties the queue whether or not it applied them.
void discard_model_requests(LevelCod1& level);

// A request that differs from the worn model (name, attachments or flag
// byte) replaces it. The shared key is made again when the model changed,
// the weapon differs from the key's, or a change of animation marked it;
// an animation word without bit 0x200 other than 0 marks it. Gives the
// key the hit poses are to reference.
std::shared_ptr<const PlayerModelKeyCod1> update_model_config(PlayerModelConfigCod1& config,
                                                              const PlayerModelKeyCod1& request,
                                                              std::uint8_t weapon, std::int32_t anim_word);

// The weapon a player's model shows: none while its eFlags hold a turret
// or mounted bit (0x20c000), except in seat 3 of a jeep; else its weapon.
std::uint8_t model_weapon_cod1(const PlayerCod1& player);

// A bullet or blast segment that may reach damage triggers: the attacker's
// entity number (-1 for none), the segment, the damage and the position of
// its means of death.
struct DamageTriggerEventCod1 {
    std::int64_t attacker = -1;
    math::Vec3 start{};
    math::Vec3 end{};
    std::int32_t damage = 0;
    std::int32_t means_of_death = 0;
};

// Lets a damage event fire the damage triggers its segment crosses; with no
// attacker the world is named as one.
void run_damage_triggers(gsc::vm::ScriptCtx& ctx, std::optional<game::entity::EntityHandle> attacker,
                         LevelCod1& level, const DamageTriggerEventCod1& event);

// One game event of a batch the combat and vehicle code hand to a drain.
using SimEventCod1 = std::variant<game::temp_entity::TempEntityEvent, game::script::PlayerDamageEvent,
                                  game::script::EntityDamageEvent, DamageTriggerEventCod1>;

// The drain of a game event batch: an empty batch does nothing at all;
// otherwise the game records are refreshed from the slots, the events run
// in order, every player is synced from the game, the model requests are
// dropped, the ammo ops and the sim ops are applied, the settings applied,
// each player a damage event targeted (above `lower_bound`) gets its damage
// feedback, and every client's hit poses are published. A damage target at
// or past `slot_count` is the internal error "damage feedback for a client
// past the slots".
void drain_sim_ops(PlayerSlotsCod1 slots, std::size_t slot_count, LevelCod1& level,
                   std::vector<SimEventCod1> batch, std::int64_t lower_bound, ThinkStepsCod1& steps,
                   std::int32_t time);

}  // namespace brov::game::cod1
