#include "game/script/damage_triggers.h"

namespace brov::game::script {

void notify_damage_trigger(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle, const math::Vec3&,
                           const math::Vec3&, std::int32_t, std::int32_t, bool) {}

void run_damage_trigger_closure(gsc::vm::Vm&, level::LevelState&, entity::EntityHandle, const math::Vec3&,
                                const math::Vec3&, std::int32_t, std::int32_t) {}

DamageTriggerFire damage_trigger_touch(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                       entity::EntityHandle, std::int32_t, std::int32_t) {
    return DamageTriggerFire::NotFired;
}

DamageTriggerFire damage_trigger_direct_damage(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                               entity::EntityHandle, std::int32_t, std::string_view) {
    return DamageTriggerFire::NotFired;
}

bool damage_trigger_mod_allowed(std::uint32_t, std::int32_t, std::span<const std::string_view>, bool) { return true; }

std::int32_t means_of_death_position(const level::LevelState&, std::string_view) { return 0; }

bool segment_hits_placed_model(const world::CollisionWorld&, std::uint32_t, const math::Vec3&, const math::Vec3&,
                               std::uint32_t) {
    return false;
}

}  // namespace brov::game::script

namespace brov::game::script {

DamageTriggerFire damage_trigger_hit_at(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                        entity::EntityHandle, std::int32_t, std::int32_t) {
    return DamageTriggerFire::NotFired;
}

std::span<const std::string_view> means_of_death_names(const level::LevelState&) { return {}; }

}  // namespace brov::game::script
