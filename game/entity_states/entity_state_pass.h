#pragma once
// The entity-state pass: every frame (and at level start, for the baselines)
// it turns the entities of the game world into netfield-named states, one
// routine for the five game profiles. Each live entity of the first slab gets
// a kind from its records and classname, a send filter decides whether an
// ordinary snapshot carries it, and its values are written by name:
// trajectories, then the fields every entity has, then those of its kind.
// The pass keeps nothing between calls; no script runs during it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/host_types/game_host_fwd.h"
#include "game/mover/mover_motion.h"
#include "game/wire/entity_state.h"
#include "gsc/heap.h"

namespace brov::game::entity_states {

// A vehicle seat an entity occupies whose state has bit 0 set.
struct SeatOccupancy {
    // The vehicle record's first word.
    std::uint32_t vehicle_word = 0;
    // The seat's three values: sent as "eventParm", "_union.scale" and
    // "angles2[1]".
    std::int32_t parm = 0;
    std::int32_t scale = 0;
    float angle = 0.0f;
};

// What the pass reads of the parts other subsystems own: the UO vehicles
// and the CoD2 rules' event translation and weapon table. Each game's
// sources answer the vehicle and event questions.
class EntityStateSources {
public:
    virtual ~EntityStateSources() = default;
    // CoD2: the registered weapon names in index order (index 1 first),
    // which a turret's weapon is numbered by; empty on the other games. The
    // names outlive the pass.
    std::span<const std::string> cod2_weapon_names;
    // Whether the entity has an entry in either vehicle map.
    virtual bool has_vehicle_record(entity::EntityHandle) const = 0;
    // The occupied seat (seat state bit 0 set) naming the entity.
    virtual std::optional<SeatOccupancy> occupied_seat(entity::EntityHandle) const = 0;
    // Fills a vehicle's values given its model index.
    virtual void fill_vehicle_entity_state(const host::GameHost&, entity::EntityHandle, std::uint32_t /*model*/,
                                           wire::NetfieldValues&, const wire::WireProtocol&) const = 0;
    // CoD2 and CoD4: an event's wire number, none when it has none.
    virtual wire::EventTranslation translate_event() const = 0;
};
const EntityStateSources& default_entity_state_sources();

// The entity's script field `name` as text when it holds a string; none
// otherwise.
std::optional<std::string> read_string_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                             entity::EntityHandle handle, std::string_view name);
// The same for the field atom `name`, its text written over `text` so that
// a string kept by the caller keeps its room; false, and `text` untouched,
// when the field holds no string.
bool read_string_field_into(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                            gsc::Atom name, std::string& text);
// The 1-based position of the entity's "model" among the model
// configstrings (ASCII case ignored); none when the field is no string, is
// empty, or names no configstring.
std::optional<std::uint32_t> model_index_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                            entity::EntityHandle handle);
// The same with the atom of "model" already interned on `ctx`.
std::optional<std::uint32_t> model_index_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                            entity::EntityHandle handle, gsc::Atom model_atom);

// The pass on `ctx`: the states of every entity that gets one, ascending by
// number. With `baseline` the send filter passes every kind.
wire::EntityStateMap cod1_build_entity_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                             const wire::WireProtocol& protocol, bool baseline,
                                             const EntityStateSources& sources = default_entity_state_sources());
// The snapshot pass, on a script context of its own.
wire::EntityStateMap collect_entity_states(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                           const wire::WireProtocol& protocol,
                                           const EntityStateSources& sources = default_entity_state_sources());
// The snapshot pass into `out[0, n)`, written over what those records held
// so that their words keep their room; returns n. Records past n are left
// as they were.
std::size_t collect_entity_states_into(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                       const wire::WireProtocol& protocol, const EntityStateSources& sources,
                                       std::vector<wire::EntityStateRecord>& out);
// The same limited to the states that can carry the brush-model solid
// ("solid" SOLID_BMODEL): those of script brush models, movers, triggers and
// vehicles, each as the whole pass writes it. Every state left out has
// "solid" 0, so a reader of the brush models among the states finds the
// same ones, without the model lookups of the other kinds.
std::size_t collect_brush_solid_states_into(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                            const wire::WireProtocol& protocol, const EntityStateSources& sources,
                                            std::vector<wire::EntityStateRecord>& out);
// The baseline pass (level start and restart), on a script context of its
// own whose queues are dropped.
wire::EntityStateMap run_entity_state_pass(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                           const wire::WireProtocol& protocol,
                                           const EntityStateSources& sources = default_entity_state_sources());

}  // namespace brov::game::entity_states
