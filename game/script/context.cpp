/*
 * Reads and writes script fields for game code that holds a VM but no script context. A typical
 * routine opens a throwaway context, interns the field name through it, goes through the general
 * field read or write, and returns plain values or atoms that outlive the context. Reads fold
 * absent and badly typed fields into one empty result, which each caller turns into zero, a
 * fallback point or none. The vehicle and radius routines build on those reads, and return their
 * notifies or candidates for the caller to act on.
 */
#include "game/script/context.h"

#include <cmath>

#include "game/area/area_tree.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"

namespace brov::game::script {

namespace {

// Every contents bit: the radius damage asks for all linked entities.
constexpr std::uint32_t ALL_CONTENTS = 0xFFFFFFFFu;
constexpr float SQRT_2 = 1.4142135f;

// Absent and wrongly typed values give the same empty result, so a caller cannot tell them apart
// and needs only one fallback.
std::optional<math::Vec3> vector_of(const std::optional<gsc::Value>& v) {
    if (!v || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

// "origin" and "angles" as `intern` answers them, kept from one placement to
// the next: every usercmd writes both.
gsc::Atom origin_atom(gsc::vm::ScriptCtx& ctx) {
    thread_local host::FieldNameAtom origin = host::FieldNameAtom::folded("origin");
    return origin.get(ctx);
}

gsc::Atom angles_atom(gsc::vm::ScriptCtx& ctx) {
    thread_local host::FieldNameAtom angles = host::FieldNameAtom::folded("angles");
    return angles.get(ctx);
}

// A zero result is ambiguous: the entity may stand at the world origin, be gone, or hold no
// Vector. Callers that must know check liveness first.
math::Vec3 vector_or_zero(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                          gsc::Atom name) {
    return vector_of(fields::read_script_field(state, ctx, h.number, h.generation, name)).value_or(math::Vec3{});
}

// The vector is returned by value, so it stays valid after the scratch context ends with this
// call.
math::Vec3 origin_on_throwaway(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle h) {
    ThrowawayCtx scratch(vm);
    return vector_or_zero(state, scratch.ctx, h, origin_atom(scratch.ctx));
}

void write_vector(level::LevelState& state, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, gsc::Atom name,
                  const math::Vec3& v) {
    (void)fields::host_set_field_unchecked(state, ctx, h.number, h.generation, name, gsc::Value::vector(v));
}

}  // namespace

// Shares one helper with the event and touch reads below, so the three give the same answer for
// the same handle.
math::Vec3 read_entity_origin(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle handle) {
    return origin_on_throwaway(vm, state, handle);
}

math::Vec3 read_origin_for_event(gsc::vm::Vm& vm, entity::EntityHandle handle, level::LevelState& state) {
    return origin_on_throwaway(vm, state, handle);
}

math::Vec3 read_origin_for_touch(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle handle) {
    return origin_on_throwaway(vm, state, handle);
}

std::optional<math::Vec3> resolve_entity_or_hud_handle(Level& level, std::uint32_t number, std::uint32_t generation) {
    // The liveness check comes first because the read alone would turn a stale handle into a zero
    // vector. A live entity whose origin is not a Vector still yields zero here, unlike in
    // `entity_origin_if_live`.
    if (!level.state->entity_alive(number, generation)) return std::nullopt;
    return read_origin_for_touch(level.vm, *level.state, entity::EntityHandle{number, generation});
}

std::optional<math::Vec3> entity_origin_if_live(Level& level, std::uint32_t number, std::uint32_t generation) {
    if (!level.state->entity_alive(number, generation)) return std::nullopt;
    ThrowawayCtx scratch(level.vm);
    // No zero fallback here: a live entity with, say, an Int origin gives none.
    return vector_of(fields::read_script_field(*level.state, scratch.ctx, number, generation, origin_atom(scratch.ctx)));
}

std::pair<math::Vec3, math::Vec3> read_origin_angles_for_turret(gsc::vm::Vm& vm, level::LevelState& state,
                                                                entity::EntityHandle handle) {
    ThrowawayCtx scratch(vm);
    return read_origin_angles_for_turret(scratch.ctx, state, handle);
}

std::pair<math::Vec3, math::Vec3> read_origin_angles_for_turret(gsc::vm::ScriptCtx& ctx, level::LevelState& state,
                                                                entity::EntityHandle handle) {
    const math::Vec3 origin = vector_or_zero(state, ctx, handle, origin_atom(ctx));
    return {origin, vector_or_zero(state, ctx, handle, angles_atom(ctx))};
}

void write_origin_closure(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle handle,
                          const math::Vec3& point, std::int32_t time) {
    ThrowawayCtx scratch(vm);
    write_vector(state, scratch.ctx, handle, origin_atom(scratch.ctx), point);
    // Looked up after the field write, so no entity pointer is held across the setter's side
    // effects. A stale handle gives null and ends the call.
    entity::GameEntity* e = state.table().get(handle.number, handle.generation);
    if (!e || !e->kind_state || !e->kind_state->pos) return;
    // Only the base and time change. The trajectory's type and delta stay, so the entity goes on
    // with the same motion from the new point.
    e->kind_state->pos->trBase = {point[0], point[1], point[2]};
    e->kind_state->pos->trTime = time;
}

void write_origin_angles_closure(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle handle,
                                 const math::Vec3& origin, const math::Vec3& angles) {
    ThrowawayCtx scratch(vm);
    // Every usercmd places its player: a live client's two cells are written
    // straight, with the general write's side effects, where the general
    // write would store them. The names are interned either way, as the
    // general write's caller has them.
    const gsc::Atom origin_name = origin_atom(scratch.ctx);
    // Evaluated again before each of the two writes, so the angles write does not rely on a lookup
    // made before the origin was stored. The slot bound keeps other entities on the general path.
    const auto live_client = [&state, handle] {
        return handle.number < entity::CLIENT_SLOT_COUNT &&
               state.table().get(handle.number, handle.generation);
    };
    // The general write runs for a non-client, for a stale handle, or when the straight write
    // returns false, so an origin goes through one storing path and not both.
    if (!live_client() || !fields::write_live_client_origin(state, scratch.ctx, handle, origin))
        write_vector(state, scratch.ctx, handle, origin_name, origin);
    const gsc::Atom angles_name = angles_atom(scratch.ctx);
    if (!live_client() || !fields::write_live_client_angles(state, scratch.ctx, handle, angles))
        write_vector(state, scratch.ctx, handle, angles_name, angles);
}

gsc::Atom intern_trigger_atom(gsc::vm::Vm& vm) { return vm.atoms().intern_atom("trigger"); }

MenuResponseAtoms notify_menu_response(gsc::vm::Vm& vm, std::string_view menu, std::string_view response) {
    ThrowawayCtx scratch(vm);
    const gsc::Atom event = intern(scratch.ctx, "menuresponse");
    // The menu and response keep their exact letter case, while the event name goes through the
    // ordinary intern used for fixed words.
    const gsc::Atom menu_atom = scratch.ctx.intern_exact(menu);
    return MenuResponseAtoms{event, menu_atom, scratch.ctx.intern_exact(response)};
}

std::vector<gsc::Value> string_values_from_texts(gsc::vm::ScriptCtx& ctx, std::span<const std::string> texts) {
    std::vector<gsc::Value> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(gsc::Value::string(ctx.intern_exact(t)));
    return out;
}

std::pair<gsc::Atom, std::vector<gsc::Value>> notify_text_closure(gsc::vm::Vm& vm, std::string_view event,
                                                                  std::span<const std::string> texts) {
    ThrowawayCtx scratch(vm);
    const gsc::Atom atom = intern(scratch.ctx, event);
    return {atom, string_values_from_texts(scratch.ctx, texts)};
}

math::Vec3 vehicle_damage_direction(const math::Vec3& origin, const math::Vec3& point) {
    // The aim point is 24 above the origin. For origin (0, 0, 0) and point (3, 4, 24) this gives
    // (-3, -4, 0), squared length 25, inverse 0.2 and direction (-0.6, -0.8, 0).
    const math::Vec3 d{origin[0] - point[0], origin[1] - point[1], origin[2] - point[2] + 24.0f};
    // Float addition depends on its order, so regrouping these terms can change the last bits of
    // the result.
    const float squared = (d[1] * d[1] + d[0] * d[0]) + d[2] * d[2];
    const float inverse = 1.0f / std::sqrt(squared);
    // Zero length makes the inverse infinite, an overflowing length makes it 0, and a NaN fails
    // the finite test. All three give the zero vector.
    if (!(std::isfinite(inverse) && inverse > 0.0f)) return {};
    return {d[0] * inverse, d[1] * inverse, d[2] * inverse};
}

std::vector<std::pair<gsc::Atom, std::vector<gsc::Value>>> vehicle_damage_closure(
    gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle vehicle, std::optional<AttackerRef> attacker,
    std::optional<entity::EntityHandle> resolved, const math::Vec3& point, std::int32_t damage,
    std::string_view means_of_death, VehicleServices& vehicles) {
    ThrowawayCtx scratch(vm);
    const math::Vec3 origin = vector_or_zero(state, scratch.ctx, vehicle, origin_atom(scratch.ctx));
    const math::Vec3 direction = vehicle_damage_direction(origin, point);
    // The notifies come back as a list instead of being queued on the scratch context, where they
    // would be lost when it ends.
    damage::NotifyList notifies =
        vehicles.apply_vehicle_damage(state, scratch.ctx, vehicle, attacker, resolved, direction, point, damage, 1,
                                      means_of_death);
    std::vector<std::pair<gsc::Atom, std::vector<gsc::Value>>> out;
    out.reserve(notifies.size());
    // The arguments are moved out of a list that is dropped afterwards. Names are interned while
    // the scratch context still exists.
    for (damage::Notify& n : notifies) out.emplace_back(intern(scratch.ctx, n.event), std::move(n.args));
    return out;
}

std::vector<RadiusCandidate> radius_candidates_cod2(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                    const math::Vec3& center, float radius) {
    // Radii below 1 count as 1: a radius of 0.25 gives a half side of 1.4142135, and 100 gives
    // about 141.42.
    const float r = std::max(radius, 1.0f) * SQRT_2;
    std::vector<std::uint32_t> numbers;
    // The walk starts at node 0, which an empty tree does not have. No numbers are then gathered
    // and the result is empty.
    if (!state.geometry.area_tree.nodes.empty()) {
        area::area_entities_in_box(state.geometry.area_tree, 0, {center[0] - r, center[1] - r, center[2] - r},
                                   {center[0] + r, center[1] + r, center[2] + r}, ALL_CONTENTS, numbers);
    }
    std::vector<RadiusCandidate> out;
    entity::EntityTable& table = state.table();
    for (const std::uint32_t n : numbers) {
        // The tree yields bare slot numbers, so the handle is rebuilt from the slot's current
        // generation.
        const std::uint32_t generation = table.generation(n);
        const entity::GameEntity* e = table.get(n, generation);
        // Clients are dropped even when they are listed as damageable.
        if (!e || e->is_client()) continue;
        const entity::EntityHandle h{n, generation};
        if (state.combat.damageable.count(h.packed()) == 0) continue;
        // The size test must come before the index, since a slot number may lie past the end of
        // the link array.
        if (n >= state.geometry.area_tree.links.size() || !state.geometry.area_tree.links[n].linked()) continue;
        const area::AreaLink& link = state.geometry.area_tree.links[n];
        // Kept optional so that a missing origin falls back to the middle of the bounds. Bounds
        // (-16, -16, 0) to (16, 16, 32) give (0, 0, 16).
        const std::optional<math::Vec3> origin = vector_of(fields::read_script_field(state, ctx, n, generation, origin_atom(ctx)));
        const math::Vec3 middle{(link.absmin[0] + link.absmax[0]) * 0.5f, (link.absmin[1] + link.absmax[1]) * 0.5f,
                                (link.absmin[2] + link.absmax[2]) * 0.5f};
        out.push_back(RadiusCandidate{h, origin.value_or(middle), link.absmin, link.absmax});
    }
    return out;
}

}  // namespace brov::game::script
