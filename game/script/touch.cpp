#include "game/script/touch.h"

namespace brov::game::script {

bool push_touch_record(level::LevelState& state, entity::EntityHandle trigger, entity::EntityHandle activator) {
    return state.push_touch_record(host::TouchRecord{trigger, activator});
}

void queue_trigger_notify(level::LevelState& state, entity::EntityHandle trigger, entity::EntityHandle activator) {
    if (push_touch_record(state, trigger, activator)) return;
    state.pending_notifies.push_back(host::PendingNotify{"trigger", trigger, {gsc::Value::entity(activator.ent_id())}});
}

const trigger::TriggerRecord* trigger_record(const level::LevelState& state, entity::EntityHandle handle) {
    const auto it = state.triggers.find(handle.packed());
    return it == state.triggers.end() ? nullptr : &it->second;
}

trigger::TriggerRecord* trigger_record(level::LevelState& state, entity::EntityHandle handle) {
    const auto it = state.triggers.find(handle.packed());
    return it == state.triggers.end() ? nullptr : &it->second;
}

std::vector<entity::EntityHandle> collect_touched_entities(level::LevelState&, gsc::vm::ScriptCtx&, std::uint64_t,
                                                           const math::Vec3&) {
    return {};
}

void touch_entity_triggers(Level&, std::uint64_t, std::int32_t, const math::Vec3&) {}

void activate_mover_trigger(level::LevelState&, gsc::vm::ScriptCtx&, const trigger::TriggerRecord&,
                            entity::EntityHandle) {}

void lookat_trigger_check(Level&, std::uint64_t, std::int32_t, std::span<const host::HitBody>,
                          const host::PoseContext*) {}

}  // namespace brov::game::script
