#pragma once
// The small routines through which game code outside a builtin call reads
// and writes script-visible values: entity origins and angles, the atoms of
// fixed words, String arguments for notifies, and field writes with the
// setter's side effects. Each builds a throwaway script context over the
// level's VM (`ThrowawayCtx`), so whatever it queues is dropped with it and
// never reaches a script; game code that must reach the scripts delivers at
// once or hands the notifies back, as some routines here do.
//
// Reads never fail: an absent field, one of another type or an entity that
// is gone reads as the zero vector (or none, where the routine says so).
// Writes drop their errors. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/damage/damage.h"
#include "game/entity/table.h"
#include "game/script/damage.h"
#include "game/script/load.h"
#include "gsc/atom.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "gsc/vm/vm.h"
#include "math/vec3.h"

namespace brov::game::script {

// The atom of a fixed word ("origin", "trigger", "death" ...) through the
// context's atom table; never fails.
inline gsc::Atom intern(gsc::vm::ScriptCtx& ctx, std::string_view text) { return ctx.atoms().intern_atom(text); }

// The script value naming the entity.
inline gsc::Value entity_value(entity::EntityHandle h) { return gsc::Value::entity(h.ent_id()); }

// "origin" of the entity: its Vector, else (0, 0, 0) (also for a freed one).
math::Vec3 read_entity_origin(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle handle);
math::Vec3 read_origin_for_event(gsc::vm::Vm& vm, entity::EntityHandle handle, level::LevelState& state);
math::Vec3 read_origin_for_touch(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle handle);

// A handle checked as the entity table resolves one (HUD elements from 1024
// on, 1022 the world, else an entity slot, in use): none when stale or free,
// else `read_origin_for_touch`.
std::optional<math::Vec3> resolve_entity_or_hud_handle(Level& level, std::uint32_t number, std::uint32_t generation);
// The same check, then "origin" only when it holds a Vector.
std::optional<math::Vec3> entity_origin_if_live(Level& level, std::uint32_t number, std::uint32_t generation);

// "origin" then "angles", each a Vector or zero.
std::pair<math::Vec3, math::Vec3> read_origin_angles_for_turret(gsc::vm::Vm& vm, level::LevelState& state,
                                                                entity::EntityHandle handle);
// The same read through a context the caller already holds (a read queues
// nothing), for a search that reads many entities with one.
std::pair<math::Vec3, math::Vec3> read_origin_angles_for_turret(gsc::vm::ScriptCtx& ctx, level::LevelState& state,
                                                                entity::EntityHandle handle);

// Writes "origin" with the setter's side effects; an entity still moving
// (its position trajectory set) restarts its trajectory there at `time`.
void write_origin_closure(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle handle,
                          const math::Vec3& point, std::int32_t time);
// Writes "origin", then "angles", with the setter's side effects.
void write_origin_angles_closure(gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle handle,
                                 const math::Vec3& origin, const math::Vec3& angles);

gsc::Atom intern_trigger_atom(gsc::vm::Vm& vm);

// The atoms of "menuresponse" and of the menu and response texts as script
// strings.
struct MenuResponseAtoms {
    gsc::Atom event;
    gsc::Atom menu;
    gsc::Atom response;
};
MenuResponseAtoms notify_menu_response(gsc::vm::Vm& vm, std::string_view menu, std::string_view response);

// One String value per text, in order.
std::vector<gsc::Value> string_values_from_texts(gsc::vm::ScriptCtx& ctx, std::span<const std::string> texts);
// The event's atom and the texts as String values.
std::pair<gsc::Atom, std::vector<gsc::Value>> notify_text_closure(gsc::vm::Vm& vm, std::string_view event,
                                                                  std::span<const std::string> texts);

// The direction of vehicle damage from `point` to 24 units above the
// vehicle's origin, unit length; (0, 0, 0) when it has no finite length.
math::Vec3 vehicle_damage_direction(const math::Vec3& origin, const math::Vec3& point);
// Damage to a UO vehicle along that direction; the notifies to deliver on
// the vehicle, in order, their event names interned.
std::vector<std::pair<gsc::Atom, std::vector<gsc::Value>>> vehicle_damage_closure(
    gsc::vm::Vm& vm, level::LevelState& state, entity::EntityHandle vehicle, std::optional<AttackerRef> attacker,
    std::optional<entity::EntityHandle> resolved, const math::Vec3& point, std::int32_t damage,
    std::string_view means_of_death, VehicleServices& vehicles = no_vehicle_services());

// An entity the CoD2 radius damage may hurt: its handle, the point it is
// hurt at ("origin" when a Vector, else the centre of its absolute bounds)
// and its absolute bounds.
struct RadiusCandidate {
    entity::EntityHandle handle;
    math::Vec3 point{};
    math::Vec3 absmin{};
    math::Vec3 absmax{};
};
// The linked entities without a client link that take damage and whose
// links overlap the box centre ± max(radius, 1) * 1.4142135, in tree order.
std::vector<RadiusCandidate> radius_candidates_cod2(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                    const math::Vec3& center, float radius);

}  // namespace brov::game::script
