#pragma once
// The CoD1/UO rules of the player record alone: the fresh record and its
// rebuild by a respawn, the flags right after a spawn, the hit pose and the
// summary the frame reads, the box height and the protocol's variant.

#include <array>
#include <cstdint>
#include <optional>

#include "game/cod1/player.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/pmove.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"

namespace brov::game::cod1 {

// A fresh spectator standing at `origin` looking along `yaw` (degrees)
// whose view, given the usercmd `angles`, is that yaw.
PlayerCod1 new_player_cod1(const math::Vec3& origin, float yaw, const std::array<std::int32_t, 3>& angles);

// Rebuilds the record in place for `session` at the new place, keeping
// what belongs to the player rather than to the spawn.
void respawn_player_cod1(PlayerCod1& player, LifeState session, const math::Vec3& origin, float yaw,
                         const std::array<std::int32_t, 3>& angles);

// Right after every respawn. A dead playing player settles with two dead
// moves when a trace context is given.
void after_spawn_flags_cod1(PlayerCod1& player, const world::TraceContext* context);

// None unless the player is playing.
std::optional<HitPoseCod1> player_hit_pose_cod1(const PlayerCod1& player, std::uint32_t client);
// The same pose written into `out`.
void write_player_hit_pose_cod1(const PlayerCod1& player, std::uint32_t client,
                                std::optional<HitPoseCod1>& out);
// `to = from`, member by member, without the copy's calls for the records
// both sides lack.
void copy_hit_pose_cod1(const std::optional<HitPoseCod1>& from, std::optional<HitPoseCod1>& to);

struct PublishedPlayerCod1;

// The published hit poses of a player (none: of a free slot or a slot
// without a player): B becomes `player_hit_pose_cod1` of the player, A a
// copy of it while the player's contents include the body bit, else none.
void publish_hit_poses_cod1(PublishedPlayerCod1& published, const PlayerCod1* player, std::uint32_t client);
// B alone becomes `player_hit_pose_cod1` of the player; A stays as it was.
void write_hit_pose_b_cod1(PublishedPlayerCod1& published, const PlayerCod1& player, std::uint32_t client);
// A becomes a copy of B when `body` is set, else none.
void take_hit_pose_a_from_b_cod1(PublishedPlayerCod1& published, bool body);
// A becomes `pose`, whatever B holds.
void set_hit_pose_a_cod1(PublishedPlayerCod1& published, std::optional<HitPoseCod1> pose);
// Hit pose A as a whole record.
std::optional<HitPoseCod1> hit_pose_a_cod1(const PublishedPlayerCod1& published);

// The protocol variant of a protocol number: 1 for 6, 2 for 22
// (0 for any other).
std::uint8_t protocol_variant_cod1(std::int32_t protocol);
// The variant of protocol 22 (UO).
inline constexpr std::uint8_t VARIANT_UO_COD1 = 2;

// The height of the player's box for its stance and movement state.
float player_box_height_cod1(const PlayerMoveState& move);

// The summary of one slot: a free slot (null) gives only `linked` 2; a slot
// without a player gives all zero.
PlayerSummaryCod1 player_summary_cod1(const PlayerSlotCod1* slot);

}  // namespace brov::game::cod1
