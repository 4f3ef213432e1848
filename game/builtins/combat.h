#pragma once
// The shared combat builtins: a player's damage and death as the gametype's
// damage callback decides them, obituaries, suicide, the players' immunity
// to radius damage, and radius damage itself. A player's damage is not
// applied to its player record here: it is kept on the host as a
// `DamageRecord` for the game frame, while the health and the dead flag of
// the client's game state change at once, so later builtins of the frame see
// them.
//
// A radius damage is a walk on the host's stack (`CombatState::walks`): it
// deals damage to entities as it reaches them and, at each player, queues
// the gametype's `CodeCallback_PlayerDamage` with host operation -1 after it
// and stops; the operation runs `radius_damage_impl` again, which goes on
// with the newest walk. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/combat/radius_damage.h"
#include "game/combat/temp_entities.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::weapon {
struct WeaponDef;
}

namespace brov::game::builtins {

// The host operation that resumes the newest radius damage walk.
inline constexpr std::uint32_t HOST_OP_RADIUS_DAMAGE = static_cast<std::uint32_t>(-1);

// What the damage builtins of every game share: the lowest health damage
// leaves, the damage flag that turns the knockback off and the obituary event.
inline constexpr std::int32_t HEALTH_FLOOR = -999;
inline constexpr std::int32_t NO_KNOCKBACK_FLAG = 4;
inline constexpr std::int32_t OBITUARY_EVENT = 201;

// The line from a start to an end through the world, the frame's posed
// models and (with hitCharacters) the players' bodies, as an array of
// "fraction", "position", "entity", "normal" and "surfacetype". A host whose
// link services lend no trace scene (`combat::BulletSceneSource`) answers
// MissingBuiltin, as if the builtin were absent.
gsc::VmResult<gsc::Value> builtin_bullettrace(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_finishplayerdamage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_obituary(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_setplayerignoreradiusdamage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                              gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_suicide(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_radiusdamage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                               std::span<const gsc::Value> args);

// A live grenade in the client's hand falls where the client died: nothing
// when its fuse time is 0, else the fuse is taken (set to 0) and, when the
// client's entity is live with a Vector "origin" and its current weapon has
// a definition, a grenade of that weapon is launched 40 above the origin
// with the rest of the fuse and marked dropped. A failed launch is logged
// and lost.
void drop_held_grenade(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                       combat::MissileServices& missiles = combat::default_missile_services());

// The two impact events of a bullet weapon's hit on player `victim`: the
// surface impact with the direction's byte, then the body impact, both from
// `attacker_number` (1022 for the world).
void queue_bullet_hit_effects(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const weapon::WeaponDef& def,
                              std::uint32_t victim, const math::Vec3& point, const math::Vec3& dir,
                              std::int32_t attacker_number);

// Runs the newest walk until it queued a player's callback or ran out (then
// it is removed and the players' skip cleared). Nothing without a walk.
void radius_damage_impl(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// Every target that is no player, in entity-number order: the turrets and
// the entities made damageable (a box about their "origin"), the damage
// triggers (their box) and the missiles that are not exploding.
std::vector<damage::DamageShape> build_damage_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

}  // namespace brov::game::builtins
