#pragma once
// Carrying a mover's move for the frame out against the world: the entities
// in its way are pushed, what is crushed is killed through the scripts'
// player damage callback, and a mover something blocks is put back, deals
// its blocking damage and turns round. A team of movers moves as one: a
// block anywhere on the chain puts the whole team back.
//
// The steps of the game rules and of the game frame that own the mover's
// motion and the push (`MoverSteps`) are reached through an interface each
// game answers; each step runs on a throwaway script context, so nothing it
// queues reaches a script.
//
// Main thread only, inside the game frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "game/entity/table.h"
#include "game/mover/mover_kinds.h"
#include "game/script/load.h"
#include "gsc/vm/ctx.h"
#include "world/collision/world.h"

namespace brov::game::script {

// One mover's move for this frame, as the mover code makes it. Only the
// mover it belongs to is read here; moves are copied as whole values.
struct MoverMove {
    entity::EntityHandle mover;
    friend bool operator==(const MoverMove&, const MoverMove&) = default;
};

// What one push did: the entity numbers to crush, in the push's order, when
// the move went through, or the number of the entity that blocks it.
struct PushOutcome {
    std::vector<std::uint64_t> crushed;
    std::optional<std::uint64_t> blocker;
};

// The move of a team member and the end-of-move notifies due for it (event
// name, receiver).
struct MemberPush {
    std::optional<MoverMove> move;
    std::vector<std::pair<std::string, entity::EntityHandle>> notifies;
};

// The steps other parts of the game own; each game that moves movers
// answers them in its own steps.
class MoverSteps {
public:
    virtual ~MoverSteps() = default;
    // Carries `move` out and pushes what is in its way, adding every pushed
    // entity to `pushed` (shared by all members of one team move). The
    // players a push moves are the game's own: its steps carry them.
    virtual PushOutcome push_entity_move(level::LevelState&, gsc::vm::ScriptCtx&, const MoverMove&,
                                         const world::CollisionWorld*,
                                         std::vector<entity::EntityHandle>& /*pushed*/) = 0;
    virtual MemberPush mover_push(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle) = 0;
    virtual void undo_mover_move(level::LevelState&, gsc::vm::ScriptCtx&, const MoverMove&) = 0;
    virtual void undo_team_moves(level::LevelState&, gsc::vm::ScriptCtx&, std::span<const entity::EntityHandle>,
                                 std::span<const MoverMove>) = 0;
    virtual void reached_binary_mover(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle) = 0;
    virtual void mover_trigger_state(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle) = 0;
    // Sets the mover's state and its trajectories for that state from
    // `start_time`, and places it.
    virtual void set_mover_position(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                    mover::DoorState /*state*/, std::int32_t /*start_time*/) = 0;
    // The relink after a reversal (`area::relink_entity` in the served
    // steps).
    virtual void relink_entity(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle mover) = 0;
};

// The damage a crushing or blocked mover deals.
inline constexpr std::int32_t CRUSH_DAMAGE = 99999;

// Pushes `move` with a fresh pushed-entity list; blocked: the move undone
// and `mover_blocked`, nothing else; through: each crushed entity killed,
// then the mover's frame finished.
void move_single_mover(Level& level, const MoverMove& move, const world::CollisionWorld* world,
                       MoverSteps& steps);

// The master and its team chain move together with one pushed-entity list;
// members other than the master ask the mover code for their moves (and
// queue their notifies even without one). A block puts the whole team back
// and blocks the master; crushes dealt before it stand.
void move_mover_team(Level& level, std::uint32_t master_number, std::uint32_t master_generation,
                     const std::optional<MoverMove>& master_move, const world::CollisionWorld* world,
                     MoverSteps& steps);

// The blocker's damages from the mover, then the reversal. Nothing without
// a record, with one marked absent, or of kind 2.
void mover_blocked(Level& level, std::uint32_t number, std::uint32_t generation, std::uint64_t blocker,
                   MoverSteps& steps);

// The damages a blocked mover deals, in order: a rotating one first kills a
// dead player lying in its way; either deals its dmg when not 0.
std::vector<std::int32_t> mover_blocked_damages(const level::LevelState& state, std::uint32_t number,
                                                std::uint32_t generation, bool blocker_is_dead_player);

// Every member of the mover's chain with a record turns round where it
// stands at the level time: each retraces the part of its move already
// covered. A two-position crusher (spawnflags 4) keeps going.
void reverse_blocked_mover(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                           std::uint32_t generation, MoverSteps& steps);

// The entity and its team chain, the given entity first; the chain ends at a
// free or out-of-range number, or before a member already listed.
std::vector<entity::EntityHandle> collect_entity_chain(const level::LevelState& state, std::uint32_t number,
                                                       std::uint32_t generation);

}  // namespace brov::game::script
