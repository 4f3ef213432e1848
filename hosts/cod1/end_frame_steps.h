#pragma once
// The later loops of the CoD1/UO client end frames: the UO flamethrower's
// burns and each player's own end frame (movement record, look-at touches,
// cursor hint, pose record, hit poses, turret use and the stored entity
// state). The end frame runs them in this order after the compass, the
// attachments and the hit poses. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/host/command_state.h"
#include "game/script/damage.h"
#include "game/script/turret.h"
#include "game/weapon/weapon_table.h"
#include "hosts/cod1/cod1_frame.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {

// A player plays by its script session: its own session is playing, and
// the script session says playing (0) or there is none (255) and the
// player is not dead. Such a player has a body and an entity state.
bool plays_by_script_session(const PlayerCod1& player, std::uint8_t script_session);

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
void store_end_frame_record_cod1(game::host::ClientGameState& record, const ClientSlotCod1& slot,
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
    std::span<const std::optional<ClientSlotCod1>> slots, std::int32_t level_time, std::int32_t damage);

// The burns run one by one: a target whose game-side record plays takes
// its event through a one-event sim-op drain, then its damage feedback;
// the others drop theirs. Nothing runs except under protocol 22.
void run_flame_burns_cod1(LevelCod1& level, FrameInputsCod1& inputs);

// The fields the turret use lends from the player record, and their way
// back.
game::script::TurretUser turret_user_of(PlayerCod1& player);
void take_back_turret_user(PlayerCod1& player, const game::script::TurretUser& user);

// The end frame of every player in the world, in slot order, with each
// slot's script session code (255 past the list).
void run_player_end_frames_cod1(LevelCod1& level, FrameInputsCod1& inputs,
                                std::span<const std::uint8_t> script_sessions);

}  // namespace brov::hosts::cod1
