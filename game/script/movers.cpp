/*
 * Turns a frame's mover moves into pushes, crush damage and reversals. A lone mover and a team
 * follow the same path: push, then either undo and hand the blocker to `mover_blocked`, or crush
 * what was caught and finish the move. `mover_blocked` works out the damages, deals them, and then
 * reverses the mover's whole chain. The scratch context of each step is closed before the damage
 * callback is started, and records are looked up by number and generation in each function rather
 * than passed along.
 */
#include "game/script/movers.h"

#include "game/area/relink.h"
#include "game/host/game_host.h"
#include "game/mover/mover_motion.h"
#include "game/script/clients.h"
#include "game/script/damage.h"

namespace brov::game::script {

namespace {

// Bit value of a two-position mover's crusher spawnflag.
constexpr std::int32_t SPAWNFLAG_CRUSHER = 4;

// Folds two cases into null, no record for the handle and a record marked absent, so callers need
// a single test before reading fields.
const mover::MoverRecord* present_record(const level::LevelState& state, entity::EntityHandle h) {
    const mover::MoverRecord* record = mover::mover_state_for_entity(state.movers, h);
    if (record == nullptr || record->absent != 0) return nullptr;
    return record;
}

void crush(Level& level, std::uint64_t target, entity::EntityHandle mover, std::int32_t damage) {
    start_player_damage_callback_with_args(level, target, mover, mover, damage, 0, "MOD_CRUSH", "none", std::nullopt,
                                           std::nullopt);
}

}  // namespace

// A push that reports a blocker never reaches the crush loop, so its `crushed` list is ignored.
// The undo must come before `mover_blocked`, because the reversal there works from the state the
// undo leaves.
void move_single_mover(Level& level, const MoverMove& move, const world::CollisionWorld* world,
                       MoverSteps& steps) {
    level::LevelState& state = *level.state;
    std::vector<entity::EntityHandle> pushed;
    PushOutcome outcome;
    {
        // The inner block ends this context before `mover_blocked` or `crush` starts a damage
        // callback.
        ThrowawayCtx scratch(level.vm);
        outcome = steps.push_entity_move(state, scratch.ctx, move, world, pushed);
    }
    if (outcome.blocker) {
        {
            ThrowawayCtx scratch(level.vm);
            steps.undo_mover_move(state, scratch.ctx, move);
        }
        mover_blocked(level, move.mover.number, move.mover.generation, *outcome.blocker, steps);
        return;
    }
    for (std::uint64_t target : outcome.crushed) crush(level, target, move.mover, CRUSH_DAMAGE);
    ThrowawayCtx scratch(level.vm);
    steps.reached_binary_mover(state, scratch.ctx, move.mover);
    steps.mover_trigger_state(state, scratch.ctx, move.mover);
}

void move_mover_team(Level& level, std::uint32_t master_number, std::uint32_t master_generation,
                     const std::optional<MoverMove>& master_move, const world::CollisionWorld* world,
                     MoverSteps& steps) {
    level::LevelState& state = *level.state;
    const entity::EntityHandle master{master_number, master_generation};
    // The chain is taken once, before anything moves. Callbacks started by crushes inside the loop
    // do not change which handles are visited, undone or finished.
    const std::vector<entity::EntityHandle> chain = collect_entity_chain(state, master_number, master_generation);
    std::vector<entity::EntityHandle> pushed;
    std::vector<MoverMove> member_moves;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const entity::EntityHandle member = chain[i];
        std::optional<MoverMove> move;
        // The caller has already worked out the master's move, so only later members are asked
        // through `mover_push`.
        if (i == 0) {
            move = master_move;
        } else {
            MemberPush asked;
            {
                ThrowawayCtx scratch(level.vm);
                asked = steps.mover_push(state, scratch.ctx, member);
            }
            // These go straight to the level's pending list, since whatever is queued on the
            // scratch context is dropped. They stay queued even if a later member is blocked.
            for (auto& [event, receiver] : asked.notifies) {
                state.script.pending_notifies.push_back(host::PendingNotify{std::move(event), receiver, {}});
            }
            move = asked.move;
        }
        if (!move) continue;
        PushOutcome outcome;
        {
            ThrowawayCtx scratch(level.vm);
            outcome = steps.push_entity_move(state, scratch.ctx, *move, world, pushed);
        }
        // Recorded before the blocker test so that the undo also covers the blocked member's own
        // move. Members without a move add nothing, so this list can be shorter than `chain` and
        // the two must not be paired by index.
        member_moves.push_back(*move);
        if (outcome.blocker) {
            {
                ThrowawayCtx scratch(level.vm);
                steps.undo_team_moves(state, scratch.ctx, chain, member_moves);
            }
            mover_blocked(level, master_number, master_generation, *outcome.blocker, steps);
            return;
        }
        for (std::uint64_t target : outcome.crushed) crush(level, target, member, CRUSH_DAMAGE);
    }
    ThrowawayCtx scratch(level.vm);
    // Covers every member, including those that had no move this frame; the trigger state is
    // updated for the master alone.
    for (const entity::EntityHandle member : chain) steps.reached_binary_mover(state, scratch.ctx, member);
    steps.mover_trigger_state(state, scratch.ctx, master);
}

void mover_blocked(Level& level, std::uint32_t number, std::uint32_t generation, std::uint64_t blocker,
                   MoverSteps& steps) {
    level::LevelState& state = *level.state;
    const entity::EntityHandle mover{number, generation};
    const mover::MoverRecord* record = present_record(state, mover);
    if (record == nullptr || record->kind == mover::MoverKind::Other) return;
    // Numbers below the client record count are players, and the bound is tested before indexing.
    // With 2 records, blocker 1 is checked for health, while blocker 5 is never a dead player.
    const bool dead_player =
        blocker < state.clients.records.size() && state.clients.records[blocker].health < 1;
    // The damages are complete before the first one is dealt, and `record` is not read after a
    // callback has started; the reversal looks it up again.
    for (std::int32_t damage : mover_blocked_damages(state, number, generation, dead_player)) {
        crush(level, blocker, mover, damage);
    }
    ThrowawayCtx scratch(level.vm);
    reverse_blocked_mover(state, scratch.ctx, number, generation, steps);
}

std::vector<std::int32_t> mover_blocked_damages(const level::LevelState& state, std::uint32_t number,
                                                std::uint32_t generation, bool blocker_is_dead_player) {
    std::vector<std::int32_t> damages;
    const mover::MoverRecord* record = present_record(state, entity::EntityHandle{number, generation});
    if (record == nullptr || record->kind == mover::MoverKind::Other) return damages;
    // A rotating door with dmg 2 blocked by a dead player gives 99999, then 2; blocked by a living
    // one it gives just 2.
    if (record->kind == mover::MoverKind::RotatingDoor && blocker_is_dead_player)
        damages.push_back(CRUSH_DAMAGE);
    if (record->dmg != 0) damages.push_back(record->dmg);
    return damages;
}

void reverse_blocked_mover(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                           std::uint32_t generation, MoverSteps& steps) {
    const mover::MoverRecord* record = present_record(state, entity::EntityHandle{number, generation});
    if (record == nullptr || record->kind == mover::MoverKind::Other) return;
    // Tested on the given mover only, so its flag decides for the whole chain. Other bits do not
    // matter: spawnflags 5 still counts, as 5 & 4 is 4.
    if (record->kind == mover::MoverKind::TwoPosition && (record->spawnflags & SPAWNFLAG_CRUSHER) != 0)
        return;
    const std::int32_t now = state.level_clock.time;
    for (const entity::EntityHandle member : collect_entity_chain(state, number, generation)) {
        const mover::MoverRecord* m = present_record(state, member);
        if (m == nullptr) continue;
        std::int32_t remaining = 0;
        mover::DoorState next = mover::DoorState::Closed;
        // Wrapping sums: the times are the record's, whatever they hold.
        const auto end_minus_now = [now](const net::Trajectory& t) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(t.trTime) +
                                             static_cast<std::uint32_t>(t.trDuration) -
                                             static_cast<std::uint32_t>(now));
        };
        if (m->kind == mover::MoverKind::RotatingDoor) {
            remaining = end_minus_now(m->apos.trajectory);
            // Any state other than opening, resting ones included, turns to opening.
            next = m->state == mover::DoorState::RotatorOpening ? mover::DoorState::RotatorClosing
                                                                : mover::DoorState::RotatorOpening;
        } else {
            remaining = end_minus_now(m->pos.trajectory);
            next =
                m->state == mover::DoorState::Opening ? mover::DoorState::Closing : mover::DoorState::Opening;
        }
        // Backdates the new move by the time the old one had left. With trTime 1000, duration 3000
        // and now 2000, `remaining` is 2000 and `start` is 0. A return move of equal length is
        // then 2000 in and has 1000 to go, the time already spent going out. If the old move's end
        // has passed, `remaining` is negative and `start` lies after now.
        const auto start = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(remaining));
        steps.set_mover_position(state, ctx, member, next, start);
        // Follows the placement so that the entity is relinked where it now stands.
        steps.relink_entity(state, ctx, member);
    }
}

std::vector<entity::EntityHandle> collect_entity_chain(const level::LevelState& state, std::uint32_t number,
                                                       std::uint32_t generation) {
    std::vector<entity::EntityHandle> chain{entity::EntityHandle{number, generation}};
    const entity::EntityTable& table = state.table();
    const entity::GameEntity* e = table.get(number, generation);
    // A stale handle still yields a chain of one, so callers can rely on the first element being
    // the handle they gave.
    if (e == nullptr) return chain;
    std::optional<std::uint32_t> link = e->team_chain;
    while (link) {
        const std::uint32_t d = *link;
        if (d >= entity::SLAB_SIZE || d == world::ENTITY_NUM_NONE) break;
        // Links hold only a number; the handle gets the generation of whatever occupies that slot
        // now.
        const std::optional<entity::EntityHandle> h = table.entity_handle_at(d);
        if (!h) break;
        bool seen = false;
        // Stops looped links from running forever: 5 to 6 to 7 and back to 6 gives 5, 6, 7.
        for (const entity::EntityHandle c : chain) seen = seen || c == *h;
        if (seen) break;
        chain.push_back(*h);
        const entity::GameEntity* next = table.get(h->number, h->generation);
        link = next != nullptr ? next->team_chain : std::nullopt;
    }
    return chain;
}

}  // namespace brov::game::script
