#pragma once
// What the CoD1/UO host does with the player record at the head of a client
// slot (`PlayerCod1`, game/cod1/player.h): the client entering the world,
// the fresh record and its rebuild by a respawn, the hit pose and the
// summary the frame reads, and the protocol's variant.
//
// Main thread only. An out-of-range slot index is an internal error; a free
// slot is ignored by every operation here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod1/player.h"
#include "game/movement/pmove_cod1.h"
#include "game/movement/pmove_cod1_core.h"
#include "hosts/cod1/game_rules.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"
#include "world/collision/pmove_cod1.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

// A connected client enters the world: the slot becomes active, its next
// snapshot is due now, it gets a fresh spectator record (at the level
// world's spawn point without a level, else at the origin for the connect
// callback to place), its command times, the log line "client {} {} begin
// (spectator)" and, with a level, a begin event. A free slot is left alone;
// a slot index past the table is an internal error.
void client_enter_world_cod1(ServerStateCod1& server, std::size_t slot,
                             const std::optional<world::UserCmdCod1>& cmd);

// A fresh spectator standing at `origin` looking along `yaw` (degrees)
// whose view, given the usercmd `angles`, is that yaw.
PlayerCod1 new_player_cod1(const math::Vec3& origin, float yaw, const std::array<std::int32_t, 3>& angles);

// Rebuilds the record in place for `session` at the new place, keeping
// what belongs to the player rather than to the spawn.
void respawn_player_cod1(PlayerCod1& player, std::uint8_t session, const math::Vec3& origin, float yaw,
                         const std::array<std::int32_t, 3>& angles);

// Right after every respawn. A dead playing player settles with two dead
// moves when a trace context is given.
void after_spawn_flags_cod1(PlayerCod1& player, const world::TraceContext* context);

// None unless the player is playing.
std::optional<HitPoseCod1> player_hit_pose_cod1(const PlayerCod1& player, std::uint32_t client);

// The protocol variant of a protocol number: 1 for 6, 2 for 22
// (0 for any other).
std::uint8_t protocol_variant_cod1(std::int32_t protocol);
// The variant of protocol 22 (UO).
inline constexpr std::uint8_t VARIANT_UO_COD1 = 2;

// The height of the player's box for its stance and movement state.
float player_box_height_cod1(const game::movement::PlayerMoveState& move);

// The summary of a slot: a free slot gives only `linked` 2; a slot without
// a player gives all zero.
PlayerSummaryCod1 player_summary_cod1(const ServerStateCod1& server, std::size_t slot);

// Newline, carriage return and backslash as "\n", "\r" and "\\"; every
// other byte below 0x20, and 0x7F, as "\x" and two lower-case hex digits.
std::string client_log_escape(std::string_view text);

}  // namespace brov::hosts::cod1
