/*
 * Validates the script arguments of the physics builtins and turns them into either a stored
 * launch or a queued temp event. A launch leaves lasting state: an entry in the host state's
 * physics map under the entity's packed handle, and an entity that is no longer solid or
 * damageable. The explosions and the jitter keep nothing; they pack their numbers into one event
 * through a shared helper. Arguments are checked in a fixed order and the first failure returns,
 * so that order decides which error a script sees.
 */
#include "game/cod4/physics_builtins.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "game/area/relink.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/host_state.h"
#include "game/host/game_host.h"
#include "game/temp_entity/temp_entity.h"

namespace brov::game::cod4 {
namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

// The comparison is exact, case included.
bool launchable_classname(const std::string& name) {
    return name == "script_brushmodel" || name == "script_model" || name == "script_origin" || name == "light";
}

// The index is not checked here, so callers must have tested the argument count first. The text
// becomes the error when the value is no number.
VmResult<float> physics_number(std::span<const Value> args, std::size_t i, std::string_view text) {
    return cod4_number_arg(args[i], text);
}

// The event parameter is an integer, which is why the outer radius travels there as a whole number
// while the values that need fractions go in the three floats.
void queue_physics_event(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::int32_t event, std::int32_t parm,
                         const math::Vec3& origin, const std::array<float, 3>& floats) {
    temp_entity::TempEntityEvent e;
    e.event = event;
    e.eventParm = parm;
    e.origin = origin;
    e.vector_present = true;
    e.vector = floats;
    temp_entity::queue_temp_entity(host, ctx, e);
}

}  // namespace

VmResult<Value> builtin_physicslaunch_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const Value> args) {
    const VmResult<entity::EntityHandle> h = cod4_entity_receiver(self);
    if (!h) return h.error();
    const std::optional<Value> classname = host.read_field(ctx, h->number, h->generation, ctx.intern_exact("classname"));
    // The order matters: the optional is tested before it is read, and the kind before the atom is
    // taken. An entity without a readable classname gets the same error as one of the wrong class.
    if (!classname || classname->kind() != ValueKind::String ||
        !launchable_classname(ctx.atoms().text(classname->as_atom()))) {
        return VmError::custom(fmt::format(
            "entity {} is not a script_brushmodel, script_model, script_origin, or light", h->number));
    }
    PhysicsObjectCod4 launch;
    // Any other count is accepted and its arguments are ignored, so a single vector launches with
    // zero contact and force. With exactly two, both must be vectors.
    if (args.size() == 2) {
        if (args[0].kind() != ValueKind::Vector) return VmError::bad_type("physicsLaunch takes a contact point");
        if (args[1].kind() != ValueKind::Vector) return VmError::bad_type("physicsLaunch takes a force");
        launch.contact = args[0].as_vector();
        launch.force = args[1].as_vector();
    }
    HostState& cod4 = cod4_host_state(host);
    // This has to come before the emplace, which would leave an existing entry as it is and report
    // nothing through its ignored result.
    if (cod4.physics.contains(h->packed())) {
        return VmError::custom("physicslaunch called more than once for the same entity.");
    }
    launch.launch_time = host.level_clock.time;
    cod4.physics.emplace(h->packed(), launch);
    // The launch is already in the map at this point. If this step fails, the entity also stays in
    // the damageable set, and another call is refused as a second launch.
    const VmResult<Value> unsolid = area::builtin_notsolid(host, ctx, self, {});
    if (!unsolid) return unsolid.error();
    host.combat.damageable.erase(h->packed());
    return Value();
}

VmResult<Value> physics_explosion_builtin(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const Value> args,
                                          std::int32_t event) {
    if (args.size() != 4) return VmError::custom("Incorrect number of parameters");
    if (args[0].kind() != ValueKind::Vector) return VmError::bad_type("physicsExplosion* takes an origin");
    const VmResult<float> outer = physics_number(args, 1, "physicsExplosion* takes a radius");
    if (!outer) return outer.error();
    // The limit for the inner radius is the whole number that is sent, not the one given: an outer
    // radius of 100.9 becomes 100, so an inner radius of 100.5 is refused.
    const std::int32_t outer_whole = cod4_int_from_number(*outer);
    const VmResult<float> inner = physics_number(args, 2, "physicsExplosion* takes a radius");
    if (!inner) return inner.error();
    const VmResult<float> magnitude = physics_number(args, 3, "physicsExplosion* takes a magnitude");
    if (!magnitude) return magnitude.error();
    if (*inner < 0.0f) return VmError::custom("Radius is negative");
    // This also stops a negative outer radius: with -5, even an inner radius of 0 is larger.
    if (*inner > static_cast<float>(outer_whole)) return VmError::custom("Inner radius is outside the outer radius");
    // An explosion has two values for the three floats, so the last one is sent as 0.
    queue_physics_event(host, ctx, event, outer_whole, args[0].as_vector(), {*inner, *magnitude, 0.0f});
    return Value();
}

VmResult<Value> builtin_physicsexplosionsphere_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                    std::span<const Value> args) {
    return physics_explosion_builtin(host, ctx, args, PHYSICS_EXPLOSION_SPHERE_EVENT_COD4);
}

VmResult<Value> builtin_physicsexplosioncylinder_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                                      std::span<const Value> args) {
    return physics_explosion_builtin(host, ctx, args, PHYSICS_EXPLOSION_CYLINDER_EVENT_COD4);
}

VmResult<Value> builtin_physicsjitter_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                           std::span<const Value> args) {
    if (args.size() != 5) return VmError::custom("Incorrect number of parameters");
    if (args[0].kind() != ValueKind::Vector) return VmError::bad_type("physicsJitter takes an origin");
    const VmResult<float> outer = physics_number(args, 1, "physicsJitter takes a radius");
    if (!outer) return outer.error();
    const std::int32_t outer_whole = cod4_int_from_number(*outer);
    const VmResult<float> inner = physics_number(args, 2, "physicsJitter takes a radius");
    if (!inner) return inner.error();
    // The radii are judged before the displacements are read, so a negative radius is reported
    // ahead of a displacement of the wrong type.
    if (*inner < 0.0f) return VmError::custom("Radius is negative");
    // Doubles hold every 32-bit integer exactly, while a float turns 2147483647 into 2147483648.
    // An outer radius of 3e9 is clamped to 2147483647, and an inner one of 2147483648 is therefore
    // refused here.
    if (static_cast<double>(*inner) > static_cast<double>(outer_whole)) {
        return VmError::custom("Inner radius is outside the outer radius");
    }
    const VmResult<float> least = physics_number(args, 3, "physicsJitter takes a displacement");
    if (!least) return least.error();
    const VmResult<float> most = physics_number(args, 4, "physicsJitter takes a displacement");
    if (!most) return most.error();
    // Equal displacements pass, and nothing is asked of their signs.
    if (*least > *most) return VmError::custom("Maximum jitter is less than minimum jitter");
    queue_physics_event(host, ctx, PHYSICS_JITTER_EVENT_COD4, outer_whole, args[0].as_vector(),
                        {*inner, *least, *most});
    return Value();
}

}  // namespace brov::game::cod4
