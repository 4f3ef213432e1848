#include "game/vehicle/vehicle_builtins.h"

#include "game/builtins/set.h"
#include "game/vehicle/corpse.h"
#include "game/vehicle/vehicle.h"

namespace brov::game::vehicle {

gsc::VmResult<gsc::Value> builtin_isinvehicle(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                              std::span<const gsc::Value>) {
    const gsc::VmResult<entity::EntityHandle> player = builtins::player_receiver(host, self);
    if (!player) return player.error();
    return gsc::Value::integer(client_in_vehicle(host.vehicles, player->number) ? 1 : 0);
}

gsc::VmResult<gsc::Value> builtin_freevehicle(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value>) {
    if (!self.is_entity()) return gsc::VmError::bad_type("entity is not a script_vehicle");
    const entity::EntityHandle handle = entity::EntityHandle::of(self.entity_id());
    if (!host.vehicles.vehicles.contains(handle)) return gsc::VmError::bad_type("entity is not a script_vehicle");
    make_vehicle_corpse(host, ctx, handle);
    return gsc::Value();
}

}  // namespace brov::game::vehicle
