#include "game/objective/objective.h"

#include <array>
#include <cmath>

namespace brov::game::objective {

using gsc::Value;
using gsc::VmError;

gsc::VmResult<std::uint32_t> objective_index(const Value* arg) {
    if (arg == nullptr || !arg->is_int()) return VmError::bad_type("objective index must be an integer");
    const auto index = static_cast<std::uint32_t>(arg->as_int());
    if (index >= level::OBJECTIVE_COUNT) return VmError::bad_type("objective index out of range");
    return index;
}

gsc::VmResult<Value> builtin_objective_delete(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                              std::span<const Value> args) {
    const std::uint32_t index = BROV_TRY(objective_index(args.empty() ? nullptr : &args[0]));
    host.objectives[index] = level::Objective{};
    return Value();
}

gsc::VmResult<Value> builtin_objective_current(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                               std::span<const Value> args) {
    std::array<bool, level::OBJECTIVE_COUNT> listed{};
    for (const Value& arg : args) listed[BROV_TRY(objective_index(&arg))] = true;
    for (std::size_t i = 0; i < level::OBJECTIVE_COUNT; ++i) {
        level::Objective& slot = host.objectives[i];
        if (listed[i]) {
            slot.state = OBJECTIVE_CURRENT;
        } else if (slot.state == OBJECTIVE_CURRENT) {
            slot.state = OBJECTIVE_ACTIVE;
        }
    }
    return Value();
}

gsc::VmResult<Value> builtin_objective_position(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                std::span<const Value> args) {
    const std::uint32_t index = BROV_TRY(objective_index(args.empty() ? nullptr : &args[0]));
    if (args.size() < 2 || args[1].kind() != gsc::ValueKind::Vector) {
        return VmError::bad_type("objective position takes a vector");
    }
    const math::Vec3 v = args[1].as_vector();
    level::Objective& slot = host.objectives[index];
    // Adding +0 turns the -0 that truncation leaves for (-1, 0) into +0.
    for (std::size_t i = 0; i < 3; ++i) slot.position[i] = std::trunc(v[i]) + 0.0f;
    slot.entity = entity::NO_ENTITY;
    return Value();
}

}  // namespace brov::game::objective
