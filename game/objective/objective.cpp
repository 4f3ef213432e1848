/*
 * Implements the script builtins that write the host's objective slots, plus one that allocates a
 * HUD element for a team. Arguments pass through small parsers that hand back either a usable
 * number or a script error, and `BROV_TRY` returns that error from the builtin before a slot is
 * written. `objective_index` guards the slot access of each objective builtin, while the state and
 * icon parsers are shared by `builtin_objective_add` and the single-field setters. The setters
 * change their own field, and some also detach the slot from its entity.
 */
#include "game/objective/objective.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "engine/configstrings.h"
#include "game/entity/hud_slab.h"
#include "game/host/game_host.h"

namespace brov::game::objective {

using gsc::Value;
using gsc::VmError;

// A null pointer stands for a missing argument. Floats are refused rather than rounded, so 1.0 is
// an error. The cast to unsigned lets one comparison cover both ends: -1 becomes 4294967295 and
// fails the upper bound.
gsc::VmResult<std::uint32_t> objective_index(const Value* arg) {
    if (arg == nullptr || !arg->is_int()) return VmError::bad_type("objective index must be an integer");
    const auto index = static_cast<std::uint32_t>(arg->as_int());
    if (index >= objective::OBJECTIVE_COUNT) return VmError::bad_type("objective index out of range");
    return index;
}

// Assigning a default-built record matters for `entity`, whose empty value is `ENTITY_NUM_NONE`
// and not 0. Arguments after the index are ignored.
gsc::VmResult<Value> builtin_objective_delete(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                              std::span<const Value> args) {
    const std::uint32_t index = BROV_TRY(objective_index(args.empty() ? nullptr : &args[0]));
    host.objectives[index] = objective::Objective{};
    return Value();
}

// Works in two passes so that a bad index late in the list returns before the first slot is
// touched. Duplicates collapse in `listed`: with slot 0 current, the arguments (3, 3, 1) leave 1
// and 3 current and turn 0 active.
gsc::VmResult<Value> builtin_objective_current(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                               std::span<const Value> args) {
    std::array<bool, objective::OBJECTIVE_COUNT> listed{};
    for (const Value& arg : args) listed[BROV_TRY(objective_index(&arg))] = true;
    for (std::size_t i = 0; i < objective::OBJECTIVE_COUNT; ++i) {
        objective::Objective& slot = host.objectives[i];
        // A listed slot becomes current whatever it was, even empty or invisible. An unlisted slot
        // changes only if it was current. The demotion to active happens under every rules
        // profile, including those where scripts can't name that state.
        if (listed[i]) {
            slot.state = ObjectiveState::Current;
        } else if (slot.state == ObjectiveState::Current) {
            slot.state = ObjectiveState::Active;
        }
    }
    return Value();
}

// State, icon and team survive the move, and arguments after the vector are ignored.
gsc::VmResult<Value> builtin_objective_position(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                std::span<const Value> args) {
    const std::uint32_t index = BROV_TRY(objective_index(args.empty() ? nullptr : &args[0]));
    if (args.size() < 2 || args[1].kind() != gsc::ValueKind::Vector) {
        return VmError::bad_type("objective position takes a vector");
    }
    const math::Vec3 v = args[1].as_vector();
    objective::Objective& slot = host.objectives[index];
    // Adding +0 turns the -0 that truncation leaves for (-1, 0) into +0.
    for (std::size_t i = 0; i < 3; ++i) slot.position[i] = std::trunc(v[i]) + 0.0f;
    // The slot now holds a fixed point, so a link left by `builtin_objective_onentity` has to go.
    slot.entity = world::ENTITY_NUM_NONE;
    return Value();
}

namespace {

// Gives null past the end, so the parsers report a missing argument and one of the wrong type
// through the same path.
const Value* arg_at(std::span<const Value> args, std::size_t i) { return i < args.size() ? &args[i] : nullptr; }

// Nothing is returned for a missing or non-string value, while an empty string still counts as
// given. Callers rely on that difference: an empty icon name is valid, a missing one is an error.
std::optional<std::string_view> string_text(gsc::vm::ScriptCtx& ctx, const Value* v) {
    if (v == nullptr || v->kind() != gsc::ValueKind::String) return std::nullopt;
    return std::string_view(ctx.atoms().text(v->as_atom()));
}

}  // namespace

gsc::VmResult<ObjectiveState> objective_state_from_name(const host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                       const Value* v) {
    const std::optional<std::string_view> name = string_text(ctx, v);
    if (!name) return VmError::bad_type("objective state must be a string");
    if (*name == "empty") return ObjectiveState::Empty;
    if (*name == "invisible") return ObjectiveState::Invisible;
    if (*name == "current") return ObjectiveState::Current;
    // With the rule off, the name falls through to the unknown-state error like a misspelt one.
    if (*name == "active" && host.rules().objective_active_state) return ObjectiveState::Active;
    return VmError::bad_type("unknown objective state");
}

gsc::VmResult<std::uint32_t> objective_icon_index(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const Value* v) {
    const std::optional<std::string_view> given = string_text(ctx, v);
    if (!given) return VmError::bad_type("objective icon takes a shader name");
    // The longest accepted name is 63 bytes. The check comes before the lookup, so a refused name
    // never reaches the configstrings.
    if (given->size() >= 64 || given->starts_with("^")) return VmError::bad_type("bad objective icon name");
    // Folding has to happen before the lookup, so that spellings differing only in case find the
    // same entry under rules that fold.
    const std::string name = host.rules().fold_material_names ? fold_name(*given) : std::string(*given);
    const std::int32_t index = BROV_TRY(engine::shader_index(host.own.configstring_cursors, host.configstrings(),
                                                             name, host.level_start.precache_window_open));
    return static_cast<std::uint32_t>(index);
}

// Replaces the whole record instead of merging into it: the new slot starts from defaults, so an
// earlier team or entity link is lost, and an omitted position or icon becomes zero. Building it
// in a local keeps the old record intact when a later argument fails.
gsc::VmResult<Value> builtin_objective_add(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                           std::span<const Value> args) {
    if (args.size() < 2) return VmError::bad_type("objective_add takes an index and a state");
    const std::uint32_t index = BROV_TRY(objective_index(&args[0]));
    objective::Objective slot;
    slot.state = BROV_TRY(objective_state_from_name(host, ctx, &args[1]));
    if (args.size() >= 3) {
        if (args[2].kind() != gsc::ValueKind::Vector) return VmError::bad_type("objective position takes a vector");
        const math::Vec3 v = args[2].as_vector();
        for (std::size_t i = 0; i < 3; ++i) slot.position[i] = std::trunc(v[i]) + 0.0f;
    }
    // Parsed last because the lookup can register a shader; a call with a bad index, state or
    // position fails before that happens.
    if (args.size() >= 4) slot.icon = BROV_TRY(objective_icon_index(host, ctx, &args[3]));
    host.objectives[index] = slot;
    return Value();
}

gsc::VmResult<Value> builtin_objective_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                             std::span<const Value> args) {
    const std::uint32_t index = BROV_TRY(objective_index(arg_at(args, 0)));
    const ObjectiveState state = BROV_TRY(objective_state_from_name(host, ctx, arg_at(args, 1)));
    objective::Objective& slot = host.objectives[index];
    slot.state = state;
    // Hiding a slot also ends its link, so making it current again later does not resume following
    // the entity. The stored position is kept.
    if (state == ObjectiveState::Empty || state == ObjectiveState::Invisible) slot.entity = world::ENTITY_NUM_NONE;
    return Value();
}

gsc::VmResult<Value> builtin_objective_icon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                            std::span<const Value> args) {
    const std::uint32_t index = BROV_TRY(objective_index(arg_at(args, 0)));
    host.objectives[index].icon = BROV_TRY(objective_icon_index(host, ctx, arg_at(args, 1)));
    return Value();
}

// Accepts "none" to clear the team but refuses "spectator", the reverse of
// `builtin_newteamhudelem`.
gsc::VmResult<Value> builtin_objective_team(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                            std::span<const Value> args) {
    const std::uint32_t index = BROV_TRY(objective_index(arg_at(args, 0)));
    const std::optional<std::string_view> team = string_text(ctx, arg_at(args, 1));
    if (!team) return VmError::bad_type("objective_team takes a team name");
    std::uint32_t number = 0;
    if (*team == "axis") {
        number = 1;
    } else if (*team == "allies") {
        number = 2;
    } else if (*team != "none") {
        return VmError::bad_type("not a team name");
    }
    host.objectives[index].team = number;
    return Value();
}

// The generation is compared here, at the time of the call, and only the entity number goes into
// the slot. State and position stay as they were.
gsc::VmResult<Value> builtin_objective_onentity(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                std::span<const Value> args) {
    const std::uint32_t index = BROV_TRY(objective_index(arg_at(args, 0)));
    const Value* v = arg_at(args, 1);
    if (v == nullptr || v->kind() != gsc::ValueKind::Entity) return VmError::bad_type("objective_onentity takes an entity");
    const gsc::EntId e = v->as_entity();
    if (!host.entity_alive(e.number, e.generation)) return VmError::bad_type("no such entity");
    host.objectives[index].entity = e.number;
    return Value();
}

// The team name is resolved before the allocation, so a wrong name does not use up a HUD element.
// There is no "none" here.
gsc::VmResult<Value> builtin_newteamhudelem(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                            std::span<const Value> args) {
    const std::optional<std::string_view> team = string_text(ctx, arg_at(args, 0));
    if (!team) return VmError::bad_type("newTeamHudElem takes a team name");
    std::uint32_t number = 0;
    if (*team == "axis") {
        number = 1;
    } else if (*team == "allies") {
        number = 2;
    } else if (*team == "spectator") {
        number = 3;
    } else {
        return VmError::bad_type("not a team name");
    }
    const entity::NewHudElemRules rules{host.field_lookups().hud, host.rules().hud_fontscale_default};
    Result<gsc::EntId> made = entity::alloc_hud_elem(host.table().hud_slab(), ctx.heap(), host.field_maps(), rules);
    if (!made) return VmError::bad_type("out of hudelems");
    // The allocator returns a handle, so the element is looked up by number and generation before
    // its team can be set.
    entity::HudElem* e = host.table().hud_elem(made->number, made->generation);
    if (e == nullptr) return VmError::bad_type("needs a HUD element receiver");
    e->fields.teamOwner = number;
    return Value::entity(*made);
}

}  // namespace brov::game::objective
