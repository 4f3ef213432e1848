#pragma once
// The UO vehicle thinks on a running CoD1/UO level: the frame's drive input
// table from the client slots, and the entity pass's records with the
// vehicles' think gate, whose think runs the vehicle in a context of its
// own. Main thread only.

#include <optional>
#include <span>

#include "game/cod1/player_slot.h"
#include "game/vehicle/think.h"
#include "game/cod1/missile_records.h"
#include "game/cod1/vehicle_steps.h"

namespace brov::game::cod1 {

struct LevelCod1;

// One row per client slot up to the last one held: view angles, moves, the
// low byte of the buttons and the aiming flag of the current usercmd and
// view; present while the game client is in use. A free slot gives none.
game::vehicle::DriveInputs build_vehicle_drive_inputs(const game::host::GameHost& host,
                                                      ConstPlayerSlotsCod1 slots);

// The people the thinks hit since the last take, in think order, each with
// its vehicle, taken out of the vehicle world's list.
std::vector<PendingVehicleHit> take_frame_vehicle_hits(game::host::GameHost& host);

// The entity pass's records: the missiles', and the vehicles' think gate.
// The drive inputs are built on the first vehicle think of the pass.
class VehicleRecordsCod1 final : public MissileRecordsCod1 {
public:
    VehicleRecordsCod1(LevelCod1& level, PlayerSlotsCod1 slots, std::int32_t now,
                       std::int32_t protocol);
    VehicleGateCod1* vehicle(game::entity::EntityHandle entity) override;
    void vehicle_think(game::entity::EntityHandle entity) override;

private:
    LevelCod1& level_;
    PlayerSlotsCod1 slots_;
    VehicleGateCod1 gate_;
    std::optional<game::vehicle::DriveInputs> inputs_;
};

}  // namespace brov::game::cod1
