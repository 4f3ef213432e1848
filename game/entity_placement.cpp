#include "game/entity_placement.h"

namespace brov::game {

void drop_item_to_floor(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, bool) {}

float origin_match_tolerance(float) { return 0.0f; }

std::optional<OriginMatch> entity_origin_matches(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                                 const math::Vec3&) {
    return std::nullopt;
}

bool set_missile_origin(std::span<damage::MissileRecord>, entity::EntityHandle, const math::Vec3&) { return false; }

}  // namespace brov::game
