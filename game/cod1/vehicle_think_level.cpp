/*
 * Connects the vehicle world of a level to the entity pass and to the hit step. Client slots
 * become one table of drive inputs, the pass's records show when a vehicle is due and run its
 * think, and the people those thinks hit are handed on as pending hits. A hit list is emptied by
 * whoever takes it, so a new pass starts by discarding what an earlier one left.
 */
#include "game/cod1/vehicle_think_level.h"

#include <utility>

#include "game/cod1/frame.h"
#include "game/cod1/player_slot.h"
#include "game/host/game_host.h"
#include "game/trace_ops.h"

namespace brov::game::cod1 {

namespace {

// A command angle counts 65536 steps to the full turn, so 16384 becomes 90 degrees.
constexpr float SHORT_TO_DEGREES = 360.0f / 65536.0f;

}  // namespace

std::vector<PendingVehicleHit> take_frame_vehicle_hits(game::host::GameHost& host) {
    std::vector<game::vehicle::PersonContact>& contacts = host.vehicles.person_contacts;
    std::vector<PendingVehicleHit> out;
    out.reserve(contacts.size());
    for (const game::vehicle::PersonContact& c : contacts) {
        out.push_back({static_cast<std::int32_t>(c.vehicle.number), static_cast<std::int32_t>(c.vehicle.generation),
                       c.person, c.vehicle_origin, c.vehicle_velocity});
    }
    contacts.clear();
    return out;
}

game::vehicle::DriveInputs build_vehicle_drive_inputs(const game::host::GameHost& host,
                                                      ConstPlayerSlotsCod1 slots) {
    game::vehicle::DriveInputs rows;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) continue;
        // The table grows just far enough for a held slot. Free slots in between get default rows,
        // which keeps the row index equal to the client number.
        if (rows.size() <= i) rows.resize(i + 1);
        const PlayerSlotCod1& slot = *slots[i];
        game::vehicle::DriveInputRow& row = rows[i];
        const brov::cod1::UserCmdCod1& cmd = slot.last_usercmd;
        // Without a player the view comes from the raw command. Reading the angle as unsigned
        // gives 0 to 360 degrees: -16384 becomes 49152, or 270. The aiming flag then keeps its
        // default.
        if (slot.player) {
            row.view = slot.player->move.ps.viewangles;
            row.aiming = slot.player->move.ps.weapon_pos_frac != 0.0f;
        } else {
            row.view = {static_cast<float>(static_cast<std::uint16_t>(cmd.angles[0])) * SHORT_TO_DEGREES,
                        static_cast<float>(static_cast<std::uint16_t>(cmd.angles[1])) * SHORT_TO_DEGREES,
                        static_cast<float>(static_cast<std::uint16_t>(cmd.angles[2])) * SHORT_TO_DEGREES};
        }
        row.forward_move = cmd.forward_move;
        row.right_move = cmd.right_move;
        row.up_move = cmd.up_move;
        row.buttons = cmd.buttons;
        // The bounds check comes first because the slot table may be longer than the client
        // records.
        row.presence = i < host.clients.records.size() && host.clients.records[i].in_use();
    }
    return rows;
}

VehicleRecordsCod1::VehicleRecordsCod1(LevelCod1& level, PlayerSlotsCod1 slots,
                                       std::int32_t now, std::int32_t protocol)
    : MissileRecordsCod1(level, slots, now, protocol), level_(level), slots_(slots) {
    // What a pass before hit and no vehicle pass took is not this frame's.
    if (level_.state) (void)take_frame_vehicle_hits(*level_.state);
}

// Fills the one shared gate with copies of the vehicle's flag and time. The pointer is good until
// the next lookup overwrites it, and writing to the gate does not change the vehicle.
VehicleGateCod1* VehicleRecordsCod1::vehicle(game::entity::EntityHandle entity) {
    if (!level_.state) return nullptr;
    const auto it = level_.state->vehicles.vehicles.find(entity);
    if (it == level_.state->vehicles.vehicles.end()) return nullptr;
    gate_.no_think = it->second.flags[game::vehicle::EVERY_FRAME_FLAG] != 0;
    gate_.next_think = it->second.next_think_time;
    return &gate_;
}

// Needs a level state, which holds once `vehicle` has returned a gate. The inputs are kept for
// later thinks, so the vehicles of one pass see the same commands.
void VehicleRecordsCod1::vehicle_think(game::entity::EntityHandle entity) {
    if (!inputs_) inputs_ = build_vehicle_drive_inputs(*level_.state, slots_);
    (void)game::run_vehicle_step_in_context(*level_.state, level_.vm.atoms(), level_.vm.heap(), entity, *inputs_,
                                            game::vehicle::default_vehicle_think_services());
}

}  // namespace brov::game::cod1
