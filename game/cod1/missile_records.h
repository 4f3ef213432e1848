#pragma once
// The CoD1/UO level's missiles as the entity pass and the frame's entity
// states see them: the records the per-entity step reads (fuse, grenade in
// play, flight), each flight traced against the players' posed bodies and
// the world, its outcome turned into the frame's explosion record, and the
// missiles' network states. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/cod1/entity_pass_frame.h"
#include "game/cod1/hit_pose.h"
#include "game/cod1/missile_flight.h"
#include "game/cod1/player_slot.h"
#include "game/wire/entity_state.h"

namespace brov::game::cod1 {
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::game::cod1 {


// The body a player offers to traces: its hit rig's key, box and yaw.
game::host::HitBody hit_body_cod1(const PlayerCod1& player, game::entity::EntityHandle owner);

// The explosion record of a missile's outcome: a direct hit of a client slot
// is a player hit, of any other entity an entity hit; the attacker is the
// outcome's entity, the first slot for an ownerless shell, else none. An
// impact's damage events are named by its direct means of death, a fuse
// explosion's by its splash one.
ExplosionRecordCod1 explosion_record_of(const game::cod1::MissileOutcome& outcome);

// The level's missile records for one entity pass. The players' bodies and
// boxes are gathered on the first flight of the pass.
class MissileRecordsCod1 : public EntityRecordsCod1 {
public:
    MissileRecordsCod1(LevelCod1& level, PlayerSlotsCod1 slots, std::int32_t now,
                       std::int32_t protocol);

    bool has_missile(game::entity::EntityHandle entity) override;
    void arm_fuse(game::entity::EntityHandle entity, std::int32_t time) override;
    std::optional<LiveGrenadeCod1> live_grenade(game::entity::EntityHandle entity) override;
    MissileStepOutcome missile_step(game::entity::EntityHandle entity) override;
    void emit_missile_events() override;
    void mark_hit_vehicle(game::entity::EntityHandle entity) override;

private:
    void gather();

    LevelCod1& level_;
    PlayerSlotsCod1 slots_;
    std::int32_t now_;
    std::int32_t protocol_;
    bool gathered_ = false;
    std::vector<game::cod1::MissileClient> clients_;
    std::vector<game::host::HitBody> bodies_;
    game::cod1::HitRigPoser poser_;
    game::host::PoseContext pose_;
};

// The states of the level's missiles for the frame's always map.
std::vector<game::wire::EntityStateRecord> missile_states_cod1(const LevelCod1& level, std::int32_t protocol);

}  // namespace brov::game::cod1
