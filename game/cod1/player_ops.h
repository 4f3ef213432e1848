#pragma once
// The operations game code queues on a CoD1/UO player, as records: the
// ammunition changes and the sim ops, the level's queues of them, the
// weapon-change notices of the thinks, and what the command pass publishes
// of each player for the game side. The host applies them at the frame's
// fixed points (game/cod1/sim_ops.h). Plain records; main thread only.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "game/cod1/player.h"
#include "game/cod1/player_state_fields.h"
#include "game/host_types/client_queues.h"
#include "game/wire/entity_state.h"
#include "math/vec3.h"

namespace brov::game::cod1 {

// An ammunition or weapon change a builtin already made on the game side,
// queued on the level (`ammo_changes`) to reach the player record too. Kind
// `AMMO_OP_END` ends a queue: no entry after it is applied.
using AmmoOp = game::host::AmmoChange;
inline constexpr std::uint8_t AMMO_OP_END = AmmoOp::END;

// Who dealt a damage op, when a client did.
struct SimOpAttacker {
    std::uint32_t client = 0;
    std::int32_t details = 0;
};

// One operation on a player.
struct SimOpDamaged {
    std::int32_t damage = 0;
    math::Vec3 direction{};
    bool knockback = false;
    bool kill = false;
    std::int32_t animation_arg = 0;
    // The weapon of the hit; none for damage without a weapon context.
    std::optional<std::uint8_t> weapon;
    std::optional<SimOpAttacker> attacker;
    // Where the hit was dealt.
    math::Vec3 point{};
};
// The ops the player builtins queue as client ops of kinds 2, 3 and 4.
using SimOpEvent = game::host::ClientOpEvent;
using SimOpSetOrigin = game::host::ClientOpSetOrigin;
using SimOpSetAngles = game::host::ClientOpSetAngles;
struct SimOpSetTurret {
    std::int32_t entity = 0;
    std::uint8_t turret = 255;  // 255: none
    math::Vec3 angles{};
};
struct SimOpSetMovementByte {
    std::uint8_t value = 0;
};
struct SimOpDamagePercent {
    std::int32_t percent = 0;
    math::Vec3 point{};
};
struct SimOpAddDamage {
    bool has_direction = false;
    math::Vec3 direction{};
    std::int32_t amount = 0;
};
using SimOpCod1 = std::variant<SimOpDamaged, SimOpEvent, SimOpSetOrigin, SimOpSetAngles, SimOpSetTurret,
                               SimOpSetMovementByte, SimOpDamagePercent, SimOpAddDamage>;

struct QueuedSimOpCod1 {
    std::uint64_t client = 0;
    SimOpCod1 op;
};

// The level's sim-op queue, in insertion order, and the ops the thinks of
// the running client command pass queued (they join the level's queue when
// the pass ends). The ammo ops and the builtins' client ops wait in the
// level state's own queues (`ammo_changes`, `client_ops`); the client ops
// join the sim-op queue whenever one of its users takes from it.
struct PlayerOpQueuesCod1 {
    std::vector<QueuedSimOpCod1> sim_ops;
    std::vector<QueuedSimOpCod1> think_sim_ops;
};

// A think changed the player's weapon: the game-side record follows.
struct WeaponChangeNotice {
    std::uint64_t slot = 0;
    std::uint8_t weapon = 0;
};

// One client's queued ops, in queue order.
struct ClientOpsCod1 {
    std::vector<AmmoOp> ammo_ops;
    std::vector<QueuedSimOpCod1> sim_ops;
};

// What the command pass and the thinks published of one player for the
// game side, beside its game-side record.
struct PublishedPlayerCod1 {
    // The entity state the end of the frame left, while the player plays.
    std::optional<game::wire::EntityStateRecord> entity_state;
    // The last entity-state words made for the player with what they were
    // made from: the end of the frame makes them, and the frame's snapshot
    // states take them while the player's inputs are still the same.
    KeptPlayerEntityWordsCod1 entity_words;
    // A: for the hit tests while the player is solid; B: always. A is only
    // ever taken from B right after B was written, and B's pose values then
    // change once a frame, so A does not copy them: while `a_pose_is_b` is
    // set, A's pose values, their stamp and vehicle anim sets are B's (A's
    // own are stale), and everything else of A is its own. Read A whole
    // through `hit_pose_a_cod1`; write both through the hit pose steps of
    // player_rules.h, which keep the flag true.
    std::optional<HitPoseCod1> hit_pose_a;
    std::optional<HitPoseCod1> hit_pose_b;
    bool a_pose_is_b = false;
    math::Vec3 origin{};
};

}  // namespace brov::game::cod1
