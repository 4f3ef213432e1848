/*
 * The four creation builtins differ only in the two flags they pass to one shared routine, which
 * sweeps the table, picks a slot, checks the arguments and writes the slot last. The index it
 * returns is what a script later hands to the delete builtin. Slots and missile records both live
 * in the CoD4 host state, fetched from the host by each call that needs it. Setting a rocket's
 * target touches only its missile record, not the attractor slots. Script mistakes come back as
 * error values in the result.
 */
#include "game/cod4/attractor.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "game/cod4/builtin_checks.h"
#include "game/cod4/host_state.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {

using gsc::Value;
using gsc::VmError;

namespace {

// Gives nothing both for a missing argument and for one that is no number, so the caller reports
// both as "not a float". Ints count as numbers: Int 5 reads as 5.0.
std::optional<float> float_arg(std::span<const Value> args, std::size_t i) {
    if (i >= args.size() || !args[i].is_number()) return std::nullopt;
    return args[i].as_f32();
}

}  // namespace

gsc::VmResult<Value> create_missile_attractor(host::GameHost& host, std::span<const Value> args, bool attractor,
                                              bool follows_entity) {
    HostState& state = cod4_host_state(host);
    for (AttractorSlot& slot : state.attractors) {
        // Number and generation are checked together, so the test is about the entity the slot was
        // made for and not just its number. Fixed slots hold no entity and are skipped.
        if (slot.kind == ATTRACTOR_ENTITY && !host.table().alive(slot.entity.number, slot.entity.generation)) {
            slot.kind = ATTRACTOR_FREE;
        }
    }
    std::optional<std::size_t> free;
    // The condition on free ends the loop at the first hit: with slots 0 to 2 and 4 taken, it
    // stops at 3.
    for (std::size_t i = 0; i < state.attractors.size() && !free; ++i) {
        if (state.attractors[i].kind == ATTRACTOR_FREE) free = i;
    }
    if (!free) {
        return VmError::custom("Ran out of attractor/repulsors.  Max allowed: " + std::to_string(ATTRACTOR_SLOT_COUNT));
    }
    // Null stands for a missing argument, so both branches below report it as a wrong kind without
    // indexing an empty span.
    const Value* target = args.empty() ? nullptr : &args[0];
    if (follows_entity) {
        if (target == nullptr || target->kind() != gsc::ValueKind::Entity) return VmError::bad_type("not an entity");
    } else if (target == nullptr || target->kind() != gsc::ValueKind::Vector) {
        return VmError::bad_type("not a vector");
    }
    const std::optional<float> strength = float_arg(args, 1);
    const std::optional<float> max_dist = float_arg(args, 2);
    if (!strength || !max_dist) return VmError::bad_type("not a float");
    if (*max_dist <= 0.0f) return VmError::custom("maxDist must be greater than zero");

    AttractorSlot& slot = state.attractors[*free];
    // Sweeping and deleting change only the kind, so a reused slot may still carry an old entity
    // or origin; this reset clears it before the new fields go in.
    slot = AttractorSlot{};
    if (follows_entity) {
        slot.kind = ATTRACTOR_ENTITY;
        slot.entity = entity::EntityHandle::of(target->as_entity());
    } else {
        slot.kind = ATTRACTOR_FIXED;
        slot.origin = target->as_vector();
    }
    slot.strength = *strength;
    slot.max_dist = *max_dist;
    slot.attractor = attractor;
    return Value::integer(static_cast<std::int32_t>(*free));
}

gsc::VmResult<Value> builtin_missile_createattractorent(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                        std::span<const Value> args) {
    return create_missile_attractor(host, args, true, true);
}
gsc::VmResult<Value> builtin_missile_createattractororigin(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                           std::span<const Value> args) {
    return create_missile_attractor(host, args, true, false);
}
gsc::VmResult<Value> builtin_missile_createrepulsorent(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                       std::span<const Value> args) {
    return create_missile_attractor(host, args, false, true);
}
gsc::VmResult<Value> builtin_missile_createrepulsororigin(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                          std::span<const Value> args) {
    return create_missile_attractor(host, args, false, false);
}

gsc::VmResult<Value> builtin_missile_settarget_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                    std::span<const Value> args) {
    const gsc::VmResult<entity::EntityHandle> h = cod4_entity_receiver(self);
    if (!h) return h.error();
    const std::optional<Value> classname = host.read_field(ctx, h->number, h->generation, ctx.intern_exact("classname"));
    // The kind test must come before as_atom, which is meant for a String value.
    if (!classname || classname->kind() != gsc::ValueKind::String || ctx.atoms().text(classname->as_atom()) != "rocket") {
        return VmError::custom(fmt::format("Entity {} is not a rocket\n", h->number));
    }
    std::optional<entity::EntityHandle> target;
    if (!args.empty() && args[0].kind() == gsc::ValueKind::Entity) target = entity::EntityHandle::of(args[0].as_entity());
    math::Vec3 offset{};
    if (args.size() > 1 && args[1].kind() == gsc::ValueKind::Vector) offset = args[1].as_vector();
    for (MissileRecordCod4& m : cod4_host_state(host).missiles) {
        if (m.entity != *h) continue;
        // Without a target only the flag is cleared and m.target keeps its earlier handle, so a
        // reader has to test has_target first.
        m.has_target = target.has_value();
        if (target) m.target = *target;
        m.target_offset = offset;
        break;
    }
    return Value();
}

gsc::VmResult<Value> builtin_missile_deleteattractor_cod4(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                          std::span<const Value> args) {
    if (args.empty() || args[0].kind() != gsc::ValueKind::Int) return VmError::bad_type("not an int");
    // The cast turns negative numbers into large ones, -1 into 4294967295, so the single upper
    // bound check below rejects both ends.
    const auto index = static_cast<std::uint32_t>(args[0].as_int());
    if (index >= ATTRACTOR_SLOT_COUNT) return VmError::custom("Invalid attractor or repulsor");
    cod4_host_state(host).attractors[index].kind = ATTRACTOR_FREE;
    return Value();
}

}  // namespace brov::game::cod4
