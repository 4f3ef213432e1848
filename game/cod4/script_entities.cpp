/*
 * Links missile flight to the script entities: it finds the point a homing missile aims at and
 * stores a moved missile back. Both functions search the host state's lists by entity handle.
 */
#include "game/cod4/script_entities.h"

#include "game/fields/write.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/script/context.h"

namespace brov::game::cod4 {

std::optional<math::Vec3> target_position_cod4(script::Level& level, std::uint32_t number, std::uint32_t generation) {
    const HostState& cod4 = cod4_host_state(*level.state);
    const entity::EntityHandle handle{number, generation};
    for (const HelicopterCod4& v : cod4.vehicles) {
        if (v.entity == handle) return v.origin;
    }
    return script::entity_origin_if_live(level, number, generation);
}

void write_entity_origin_cod4(script::Level& level, const MissileRecordCod4& record) {
    HostState& cod4 = cod4_host_state(*level.state);
    for (MissileRecordCod4& m : cod4.missiles) {
        if (m.entity != record.entity) continue;
        m = record;
        // The field write needs a script context. Its result is ignored, so the list keeps the new
        // record even when the entity's field cannot be written.
        gsc::vm::ThrowawayCtx scratch(level.vm);
        (void)fields::write_script_field(*level.state, scratch.ctx, record.entity.number, record.entity.generation,
                                         script::intern(scratch.ctx, "origin"), gsc::Value::vector(record.origin));
        return;
    }
}

}  // namespace brov::game::cod4
