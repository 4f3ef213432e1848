#include "game/builtins/entity.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::VmResult;

}  // namespace

VmResult<Value> builtin_getent(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_getentarray(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_spawn(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                              std::span<const Value> args) {
    if (self.is_entity()) return builtin_spawn_player(host, ctx, self, args);
    return spawn_entity_function(host, ctx, args);
}

VmResult<Value> builtin_getorigin(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_getentitynumber(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_isalive(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_setmodel(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_show(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_hide(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_delete(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_linkto(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_placespawnpoint(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_enablegrenadetouchdamage(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_disablegrenadetouchdamage(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_sethintstring(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> builtin_useby(host::GameHost&, gsc::vm::ScriptCtx&, gsc::Receiver, std::span<const Value>) {
    return Value{};
}

VmResult<Value> spawn_entity_function(host::GameHost&, gsc::vm::ScriptCtx&, std::span<const Value>) {
    return Value{};
}

void link_trigger_entity(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle, std::int32_t) {}

void spawn_set_model(host::GameHost&, gsc::vm::ScriptCtx&, const world::SpawnArgs&, entity::EntityHandle,
                     std::string_view) {}

std::uint32_t inline_model_number(std::string_view) { return 0; }

DroppedSpawnPoint drop_spawn_point(const world::CollisionWorld&, const math::Vec3& origin) { return {origin, false}; }

void remove_entity_link(host::GameHost&, entity::EntityHandle) {}

std::optional<std::uint32_t> entity_brush_model_index(host::GameHost&, entity::EntityHandle) { return std::nullopt; }

bool capsule_in_brushes(std::span<const std::vector<world::CollisionPlane>>, const math::Vec3&, const math::Vec3&,
                        const math::Vec3&) {
    return false;
}

}  // namespace brov::game::builtins
