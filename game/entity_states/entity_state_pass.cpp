/*
 * Builds the network state of the live entities, one array of 32-bit words for each entity that
 * gets a state. A pass takes a list of handles, decides a kind for each entity, filters it, and
 * then writes trajectories, common fields and the fields of that kind, in that order, because
 * later writers replace words of earlier ones. One pass object shares the host, the wire
 * constants, the interned names and the table rows between these steps. The public entry points
 * differ in the script context they run on, the container they fill, and whether they ask for
 * baselines or just for states that can hold the brush-model solid.
 */
#include "game/entity_states/entity_state_pass.h"

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "base/text.h"
#include "cod2/net/delta.h"
#include "engine/configstrings.h"
#include "game/fields/read.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/link.h"
#include "game/turret.h"
#include "gsc/vm/throwaway_ctx.h"
#include "net/named_rows.h"

namespace brov::game::entity_states {

using wire::EntityStateMap;
using wire::EntityStateRecord;
using wire::EventTranslation;
using wire::LoopedEffect;
using wire::NetfieldValues;
using wire::SOLID_BMODEL;
using wire::TurretWeaponNames;
using wire::WireConstants;
using wire::WireProtocol;
using wire::WireSwitches;
using wire::cod1_wire_constants;
using wire::cod2_wire_constants;
using wire::set_state_f32;
using wire::set_state_field;
using wire::set_state_i32;
using wire::translate_trajectory_type;
using wire::wire_switches_for;
using wire::write_entity_events;

namespace {

constexpr std::uint32_t SEAT_OCCUPANT_ETYPE = 265;
constexpr std::uint32_t ITEM_NO_CLIENT = 254;
// The trajectory types here are the game's numbers, and go through `trajectory_type` before they
// are written to a state.
constexpr std::int32_t TRAJECTORY_INTERPOLATE = 1;
constexpr std::int32_t TRAJECTORY_LINEAR_STOP = 3;

// Selects the filter rule and the writer for an entity. These numbers do not reach the wire: a
// writer takes its "eType" from elsewhere, and the two trigger kinds leave it zero.
enum class Kind : std::uint8_t {
    Trigger = 0,
    BrushTrigger = 1,
    Item = 2,
    ScriptModel = 3,
    ScriptBrushModel = 4,
    Mover = 5,
    Vehicle = 6,
    SeatOccupant = 7,
    Turret = 8,
    ScriptOrigin = 9,
    LoopedEffect = 11,
};

// Scales to length 1 in single precision: {3, 0, 4} has length 5 and gives about {0.6, 0, 0.8}.
// The order of the sum and the multiplication by the inverse decide the last bits, so rearranging
// them can change the words sent. A zero or NaN length returns the input and avoids the division.
math::Vec3 unit_f32(const math::Vec3& v) {
    const float length = std::sqrt(v[2] * v[2] + (v[1] * v[1] + v[0] * v[0]));
    if (!(length > 0.0f)) return v;
    const float inv = 1.0f / length;
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

class DefaultSources final : public EntityStateSources {
public:
    // A game without vehicles has no seats and no vehicle records.
    std::optional<SeatOccupancy> occupied_seat(entity::EntityHandle) const override { return std::nullopt; }
    bool has_vehicle_record(entity::EntityHandle) const override { return false; }
    // Not reached through the pass with these sources: `has_vehicle_record` answers false, so no
    // entity is given the vehicle kind.
    void fill_vehicle_entity_state(const host::GameHost&, entity::EntityHandle, std::uint32_t,
                                   wire::NetfieldValues&, const wire::WireProtocol&) const override {}
    // Its events keep the numbers the game gave them.
    wire::EventTranslation translate_event() const override { return nullptr; }
};

// Every field the pass writes by name; the trajectory fields of "pos" and of
// "apos" each in the order `TrajectoryRows` reads them.
constexpr net::FieldNames<39> PASS_FIELD_NAMES{{
    "pos.trType", "pos.trTime", "pos.trDuration", "pos.trBase[0]", "pos.trBase[1]", "pos.trBase[2]",
    "pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]",
    "apos.trType", "apos.trTime", "apos.trDuration", "apos.trBase[0]", "apos.trBase[1]", "apos.trBase[2]",
    "apos.trDelta[0]", "apos.trDelta[1]", "apos.trDelta[2]",
    "loopSound", "constantLight", "groundEntityNum", "eType", "index", "eFlags", "clientNum", "solid", "weapon",
    "angles2[0]", "angles2[1]", "leanf", "origin2[0]", "origin2[1]", "origin2[2]", "animMovetype",
    "_union.scale", "scale", "dmgFlags", "eventParm", "otherEntityNum",
}};

using PassField = net::FieldOf<PASS_FIELD_NAMES>;
using PassTriple = net::TripleOf<PASS_FIELD_NAMES>;

// The rows of one trajectory, so that `set_trajectory` can serve both "pos" and "apos". A triple
// stands for three fields whose names lie next to each other in `PASS_FIELD_NAMES`.
struct TrajectoryRows {
    PassField type;
    PassField time;
    PassField duration;
    PassTriple base;
    PassTriple delta;
};
constexpr TrajectoryRows POS_ROWS{"pos.trType", "pos.trTime", "pos.trDuration", "pos.trBase", "pos.trDelta"};
constexpr TrajectoryRows APOS_ROWS{"apos.trType", "apos.trTime", "apos.trDuration", "apos.trBase", "apos.trDelta"};

// One pass: the host, its constants and the field atoms, interned once.
struct Pass {
    // These four are references, so a pass must not outlive the call that builds it.
    host::GameHost& host;
    gsc::vm::ScriptCtx& ctx;
    const WireProtocol& protocol;
    const EntityStateSources& sources;
    const WireConstants constants;
    const WireSwitches switches;
    const gsc::Atom origin_atom;
    const gsc::Atom angles_atom;
    const gsc::Atom model_atom;
    // Only the kinds whose states can carry the brush-model solid.
    const bool brush_solid_only;
    // The rows of the protocol's entity table, found once for the pass; the
    // CoD2 table's (CoD2's and CoD4's frames) once for the process.
    const net::NamedRows<PASS_FIELD_NAMES.size()> rows =
        net::named_rows_with<PASS_FIELD_NAMES, ::brov::cod2::ENTITY_FIELDS>(protocol.entity);

    net::NetFieldTable table() const { return protocol.entity; }

    std::optional<gsc::Value> field(entity::EntityHandle h, gsc::Atom name) {
        return fields::read_script_field(host, ctx, h.number, h.generation, name);
    }
    std::optional<math::Vec3> vector_field(entity::EntityHandle h, gsc::Atom name) {
        const std::optional<gsc::Value> v = field(h, name);
        if (!v || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
        return v->as_vector();
    }
    std::int32_t trajectory_type(std::int32_t type) const { return translate_trajectory_type(constants, type); }

    // A state word is raw 32 bits whatever its field means. The signed form stores -1 as
    // 0xFFFFFFFF, and the float form stores the bit pattern, so 1.0 becomes 0x3F800000 and not 1.
    void set(NetfieldValues& v, PassField f, std::uint32_t word) const { rows.set(v, f.id, word); }
    void set_i32(NetfieldValues& v, PassField f, std::int32_t x) const { set(v, f, static_cast<std::uint32_t>(x)); }
    void set_f32(NetfieldValues& v, PassField f, float x) const { set(v, f, std::bit_cast<std::uint32_t>(x)); }
    // Steps through consecutive field ids from the first of the triple. This relies on the [0],
    // [1], [2] order in `PASS_FIELD_NAMES`; reordering the names there would send components to
    // the wrong fields.
    void set_vec(NetfieldValues& v, PassTriple t, const math::Vec3& x) const {
        for (std::size_t i = 0; i < 3; ++i) rows.set(v, t.first + i, std::bit_cast<std::uint32_t>(x[i]));
    }
    void set_trajectory(NetfieldValues& v, const TrajectoryRows& r, const net::Trajectory& tr) const {
        set_i32(v, r.type, trajectory_type(static_cast<std::int32_t>(tr.trType)));
        set_i32(v, r.time, tr.trTime);
        set_i32(v, r.duration, tr.trDuration);
        set_vec(v, r.base, tr.trBase);
        set_vec(v, r.delta, tr.trDelta);
    }

    // A missing or non-vector "angles" counts as zero rotation.
    math::Vec3 angles_of(entity::EntityHandle h) { return vector_field(h, angles_atom).value_or(math::Vec3{}); }
    bool linked_to_parent(entity::EntityHandle h) const { return host.linking.links.contains(h); }

    // A mover's trajectories take precedence over the script fields. Without them the entity is
    // sent at its "origin" and "angles", with times and deltas left at the zero they were cleared
    // to.
    void write_trajectories(entity::EntityHandle h, NetfieldValues& v) {
        const auto movers = mover::mover_trajectories_at(host.movers, h, host.level_clock.time, unit_f32);
        if (movers) {
            set_trajectory(v, POS_ROWS, movers->first);
            set_trajectory(v, APOS_ROWS, movers->second);
            const mover::MoverRecord* record = mover::mover_state_for_entity(host.movers, h);
            // With no rotation running, the facing is whatever the "angles" field says, so it
            // replaces the base from the mover record.
            if (record != nullptr && record->apos.active == 0) set_vec(v, "apos.trBase", angles_of(h));
            return;
        }
        const math::Vec3 origin = vector_field(h, origin_atom).value_or(math::Vec3{});
        const math::Vec3 angles = angles_of(h);
        // A linked entity gets the interpolating type on both trajectories; an unlinked one keeps
        // type word 0.
        if (linked_to_parent(h)) {
            set_i32(v, "pos.trType", trajectory_type(TRAJECTORY_INTERPOLATE));
            set_i32(v, "apos.trType", trajectory_type(TRAJECTORY_INTERPOLATE));
        }
        set_vec(v, "pos.trBase", origin);
        set_vec(v, "apos.trBase", angles);
    }

    void write_common(const entity::GameEntity& e, NetfieldValues& v) {
        // Copies, because the translation below rewrites them and the entity must keep the game's
        // own numbers.
        std::array<std::int32_t, 4> events = e.events;
        std::array<std::int32_t, 4> parms = e.event_parms;
        // A null translation means that the game's event numbers go out unchanged.
        if (const EventTranslation translate = constants.translate_event) {
            for (std::size_t i = 0; i < 4; ++i) {
                // Zero marks an empty slot: it is not translated, and its parameter is left as it
                // is.
                if (events[i] == 0) continue;
                const std::optional<std::uint32_t> wire = translate(static_cast<std::uint32_t>(events[i]));
                // An event with no wire number is blanked in place together with its parameter.
                // Closing the gap would shift the other events against the sequence number, which
                // is passed on unchanged.
                events[i] = wire ? static_cast<std::int32_t>(*wire) : 0;
                if (!wire) parms[i] = 0;
            }
        }
        write_entity_events(v, table(), events, parms, e.event_sequence);
        set(v, "loopSound", e.loop_sound);
        set(v, "constantLight", e.constant_light);
        set(v, "groundEntityNum", e.ground_entity);
    }

    std::uint32_t hidden_eflags(const entity::GameEntity& e) const {
        return e.hidden ? constants.hidden_eflags : 0;
    }

    // The script's "weaponinfo" string comes first and the turret record's name second; with
    // neither the index is 0. A string field that is present but empty still counts as found, so
    // the record's name is not tried.
    std::uint32_t turret_weapon_index(entity::EntityHandle h, const TurretRecord* record) {
        std::optional<std::string> name = read_string_field(host, ctx, h, "weaponinfo");
        if (!name && record != nullptr) name = record->weapon_name;
        if (!name) return 0;
        if (switches.turret_weapon_names == TurretWeaponNames::Cod2Table) {
            if (name->empty()) return 0;
            // The 1-based position in the CoD2 names, ASCII case ignored.
            const std::span<const std::string> names = sources.cod2_weapon_names;
            // The first match wins. With names {"a", "b"}, the name "B" gives 2, and 0 remains
            // free to mean no weapon.
            for (std::size_t i = 0; i < names.size(); ++i)
                if (equal_folded(names[i], *name)) return static_cast<std::uint32_t>(i + 1);
            return 0;
        }
        // The other games look the name up in the host's own weapon list instead of the list from
        // the sources.
        return weapon_index_by_name(host.weapon_list, *name);
    }

    // Unpacks the item's index word: bits 8 to 15 are the index and bit 0 hides the item, so
    // 0x0501 is item 5, hidden. The "groundEntityNum" set here replaces the one from
    // `write_common`, which therefore has to run first.
    void write_item(const entity::WireRecord& item, NetfieldValues& v) {
        set(v, "eType", constants.item_etype);
        set(v, "index", (item.index_word >> 8) & 0xFFu);
        set(v, "eFlags", ((item.index_word & 1u) != 0 ? constants.hidden_eflags : 0) | constants.item_eflags_base);
        set(v, "groundEntityNum", item.entity);
        set(v, "clientNum", item.client ? *item.client : ITEM_NO_CLIENT);
        for (const auto& [prefix, tr] : {std::pair{"pos", &item.pos}, std::pair{"apos", &item.apos}}) {
            // An absent trajectory leaves the words that `write_trajectories` already put there.
            if (!*tr) continue;
            // The type is translated in a copy, since the item record holds the game's number and
            // will be read again by later passes.
            net::Trajectory translated = **tr;
            translated.trType =
                static_cast<net::TrajectoryType>(trajectory_type(static_cast<std::int32_t>(translated.trType)));
            net::write_trajectory_fields(translated, v, table(), prefix);
        }
    }

    // Script models, script brush models and movers: a model index, for the
    // brush kinds the brush-model solid, and the hidden bit.
    void write_model(const entity::GameEntity& e, std::uint32_t etype, std::uint32_t index, bool brush,
                     NetfieldValues& v) {
        set(v, "eType", etype);
        set(v, "index", index);
        // This constant marks the state as having a brush model for its shape; "index" then
        // carries the collision model's number instead of a script model's.
        if (brush) set(v, "solid", SOLID_BMODEL);
        set(v, "eFlags", hidden_eflags(e));
    }

    void write_turret(entity::EntityHandle h, std::uint32_t model, NetfieldValues& v) {
        const auto it = host.linking.turrets.find(h);
        const TurretRecord* record = it != host.linking.turrets.end() ? &it->second : nullptr;
        set(v, "eType", constants.turret_etype);
        set(v, "index", model);
        set(v, "weapon", turret_weapon_index(h, record));
        const bool link_changed = record != nullptr && record->link_changed;
        // Replaces the angular type from `write_trajectories`. A turret that is linked, or whose
        // link has changed, keeps the type it was given there.
        if (!linked_to_parent(h) && !link_changed)
            set_i32(v, "apos.trType", trajectory_type(TRAJECTORY_LINEAR_STOP));
        // Without a record the aim, lean and flag words stay zero, and the turret is still sent
        // with its model and weapon.
        if (record == nullptr) return;
        set_f32(v, "angles2[0]", record->aim_pitch);
        set_f32(v, "angles2[1]", record->aim_yaw);
        if (record->lean == 1 && protocol.number != 1) {
            const std::array<float, 4>& lean = record->lean_values;
            set_f32(v, "leanf", lean[1]);
            // The four lean values are not in field order: {1, 2, 3, 4} gives a "leanf" of 2 and
            // an "origin2" of (4, 1, 3).
            set_vec(v, "origin2", {lean[3], lean[0], lean[2]});
        }
        set(v, "eFlags", (record->state_flag_a ? constants.turret_eflags_a : 0) |
                             (record->state_flag_b ? constants.turret_eflags_b : 0));
        if (record->movetype == 1) set(v, "animMovetype", 1);
    }

    void write_trigger(const entity::GameEntity& e, const trigger::TriggerRecord& t, NetfieldValues& v) {
        // Tests that a model is present, not that it is nonzero.
        if (e.collision_model) {
            set(v, "index", *e.collision_model);
            set(v, "solid", SOLID_BMODEL);
        }
        const bool use = t.kind == trigger::TriggerKind::Use;
        // Just the low byte of the hint string number is sent: 300 becomes 44, and -1 becomes 255.
        const std::uint32_t low_byte = static_cast<std::uint32_t>(t.hint_string) & 0xFFu;
        // The games differ both in the field that carries the hint and in the flags of the other
        // triggers. Here each trigger that is not a use trigger gets the same flag, whatever its
        // radius or kind.
        if (switches.trigger_flags_mode == TriggerFlags::Cod1) {
            if (use) {
                set(v, "_union.scale", low_byte);
                set(v, "dmgFlags", t.cursor_hint);
            } else {
                set(v, "eFlags", 2);
            }
            return;
        }
        // A trigger with a radius, or of the look-at kind, gets neither hint nor flag in this
        // branch.
        if (use) {
            set(v, "scale", low_byte);
            set(v, "dmgFlags", t.cursor_hint);
        } else if (!t.radius && t.kind != trigger::TriggerKind::LookAt) {
            set(v, "eFlags", switches.trigger_flags_mode == TriggerFlags::Cod2 ? 1 : 33);
        }
    }

    // The kind of a live entity, or none when it gets no state.
    struct Decision {
        Kind kind;
        // The model index or collision model for the writer, 0 where the kind has none or it was
        // not found.
        std::uint32_t parameter = 0;
        // This pointer and the next refer to entries in the host's maps, so a decision is good
        // only while those entries stay in place. The pass uses it up before it goes on to the
        // next entity.
        const LoopedEffect* effect = nullptr;
        const trigger::TriggerRecord* trigger = nullptr;
        std::optional<SeatOccupancy> seat = std::nullopt;
    };
    // The order of the tests is the priority between kinds, and a test that applies ends the
    // search even when it yields nothing. An item that is not networked, for example, gets no
    // state although its classname would match further down.
    std::optional<Decision> decide(entity::EntityHandle h, const entity::GameEntity& e,
                                   const std::string* classname) {
        const std::uint64_t key = h.packed();
        const bool think_free = e.think.kind == entity::THINK_FREE;
        // The kinds whose writers never set "solid" end here when only the
        // brush-model solid is asked for; the order of the tests stays, so
        // every kept entity gets the kind the whole pass gives it.
        if (auto it = host.looped_effects.find(key); it != host.looped_effects.end()) {
            if (brush_solid_only) return std::nullopt;
            return Decision{Kind::LoopedEffect, 0, &it->second};
        }
        if (e.kind_state) {
            if (e.kind_state->not_networked || brush_solid_only) return std::nullopt;
            return Decision{Kind::Item};
        }
        if (sources.has_vehicle_record(h)) {
            // Kept in the brush-solid pass, because the words are filled by the sources and this
            // code cannot rule out a solid among them. An unknown model goes out as 0.
            return Decision{Kind::Vehicle, model_index_of(host, ctx, h, model_atom).value_or(0)};
        }
        if (std::optional<SeatOccupancy> seat = sources.occupied_seat(h)) {
            if (brush_solid_only) return std::nullopt;
            return Decision{Kind::SeatOccupant, 0, nullptr, nullptr, seat};
        }
        if (!classname) return std::nullopt;
        // Compared as views, so that a name of another length is passed over
        // by its length alone.
        const std::string_view name = *classname;
        if (name == "misc_mg42" || name == "misc_turret") {
            if (brush_solid_only) return std::nullopt;
            const std::optional<std::uint32_t> model = model_index_of(host, ctx, h, model_atom);
            // A turret without a known model gets no state, unlike a script model, which is sent
            // with index 0.
            if (!model) return std::nullopt;
            return Decision{Kind::Turret, *model};
        }
        if (name == "script_model") {
            if (brush_solid_only) return std::nullopt;
            return Decision{Kind::ScriptModel, model_index_of(host, ctx, h, model_atom).value_or(0)};
        }
        if (name == "script_brushmodel") {
            // A brush model without a collision model or another shape has nothing to show, and
            // one whose think frees it is about to go; neither is sent.
            const bool shaped = e.collision_model.value_or(0) != 0 || e.shape != entity::EntityShape::None;
            if (think_free || !shaped) return std::nullopt;
            return Decision{Kind::ScriptBrushModel, e.collision_model.value_or(0)};
        }
        // A mover is known by its record and not by its classname, so this test sits after the
        // names that take priority over it. A match that fails the checks below does not go on to
        // the trigger test.
        if (const mover::MoverRecord* m = mover::mover_state_for_entity(host.movers, h); m && m->toggle != 0) {
            // The size test has to come first: a number beyond the area tree's links counts as not
            // linked instead of being read out of range.
            const bool linked = h.number < host.geometry.area_tree.links.size() && host.geometry.area_tree.links[h.number].linked();
            if (think_free || !(m->state == mover::DoorState::NoDoor || linked)) return std::nullopt;
            return Decision{Kind::Mover, e.collision_model.value_or(0)};
        }
        if (name == "script_origin") {
            if (brush_solid_only) return std::nullopt;
            return Decision{Kind::ScriptOrigin};
        }
        if (auto it = host.triggers.find(key); it != host.triggers.end()) {
            if (think_free) return std::nullopt;
            const Kind kind = it->second.shape.brush_model != 0 ? Kind::BrushTrigger : Kind::Trigger;
            return Decision{kind, 0, nullptr, &it->second};
        }
        return std::nullopt;
    }

    // Whether the entity can reach a kind whose writer sets "solid": a
    // vehicle, a shaped script brush model, a mover that toggles or a
    // trigger. Read before the classname, which the others need not read.
    bool may_carry_brush_solid(entity::EntityHandle h, const entity::GameEntity& e) const {
        // These tests must let through at least each entity for which `decide` can return a kind
        // that sets "solid". Letting through too many costs time, but missing one loses its state
        // without a trace, so a new solid kind needs a test here too.
        if (sources.has_vehicle_record(h)) return true;
        if (e.collision_model.value_or(0) != 0 || e.shape != entity::EntityShape::None) return true;
        if (const mover::MoverRecord* m = mover::mover_state_for_entity(host.movers, h); m && m->toggle != 0) return true;
        return host.triggers.contains(h.packed());
    }

    // Baselines hold each kind that was decided. In other passes triggers and script origins are
    // held back unless the entity is marked to be sent or, where the rules count it, has a
    // keep-alive time.
    bool passes_filter(const entity::GameEntity& e, Kind kind, bool baseline) const {
        if (e.always_send || baseline) return true;
        if (switches.keep_alive_counts && e.keep_alive_time != 0) return true;
        return kind != Kind::Trigger && kind != Kind::BrushTrigger && kind != Kind::ScriptOrigin;
    }

    // Runs last, over words that already hold the trajectories and common fields, so a writer
    // needs to set only what differs for its kind.
    void write_kind(entity::EntityHandle h, const entity::GameEntity& e, const Decision& d, NetfieldValues& v) {
        switch (d.kind) {
            // The item record is dereferenced without a test, since `decide` returns this kind
            // only when it is set. The seat, effect and trigger of a decision follow the same
            // rule.
            case Kind::Item: write_item(*e.kind_state, v); return;
            case Kind::ScriptModel: write_model(e, constants.script_mover_etype, d.parameter, false, v); return;
            case Kind::ScriptBrushModel: write_model(e, constants.script_mover_etype, d.parameter, true, v); return;
            case Kind::Mover: write_model(e, constants.mover_etype, d.parameter, true, v); return;
            case Kind::Vehicle: sources.fill_vehicle_entity_state(host, h, d.parameter, v, protocol); return;
            case Kind::SeatOccupant:
                set(v, "eType", SEAT_OCCUPANT_ETYPE);
                set_i32(v, "eventParm", d.seat->parm);
                set_i32(v, "_union.scale", d.seat->scale);
                set_f32(v, "angles2[1]", d.seat->angle);
                set(v, "otherEntityNum", d.seat->vehicle_word);
                return;
            case Kind::Turret: write_turret(h, d.parameter, v); return;
            case Kind::ScriptOrigin: set(v, "eType", constants.script_mover_etype); return;
            case Kind::LoopedEffect:
                set(v, "eType", constants.looped_effect_etype);
                set(v, "_union.scale", d.effect->effect_index);
                // The effect's five values are split over two fields: the first three go to
                // "origin2" and the last two to "angles2".
                set_vec(v, "origin2", {d.effect->values[0], d.effect->values[1], d.effect->values[2]});
                set_f32(v, "angles2[0]", d.effect->values[3]);
                set_f32(v, "angles2[1]", d.effect->values[4]);
                set_i32(v, "eventParm", d.effect->event_parm);
                return;
            case Kind::Trigger:
            case Kind::BrushTrigger: write_trigger(e, *d.trigger, v); return;
        }
    }
};

}  // namespace


// One constant object without state, built on the first call, so the reference stays good and can
// be shared.
const EntityStateSources& default_entity_state_sources() {
    static const DefaultSources sources;
    return sources;
}

// Gives none for a field that is missing or is not a string; other values are not converted to
// text.
std::optional<std::string> read_string_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                             entity::EntityHandle handle, std::string_view name) {
    const std::optional<gsc::Value> v =
        fields::read_script_field(host, ctx, handle.number, handle.generation, ctx.intern_exact(name));
    if (!v || v->kind() != gsc::ValueKind::String) return std::nullopt;
    return ctx.value_to_string(*v);
}

// On false `text` is left as it was and may still hold another entity's string, so the caller has
// to go by the result.
bool read_string_field_into(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle,
                            gsc::Atom name, std::string& text) {
    const std::optional<gsc::Value> v =
        fields::read_script_field(host, ctx, handle.number, handle.generation, name);
    if (!v || v->kind() != gsc::ValueKind::String) return false;
    // A String value's text is its atom's, as `value_to_string` renders it.
    text.assign(ctx.atoms().text_view(v->as_atom()));
    return true;
}

std::optional<std::uint32_t> model_index_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                            entity::EntityHandle handle) {
    // Asked for every client every frame: the name's atom is kept rather
    // than hashed and interned on each.
    thread_local host::FieldNameAtom model_name("model");
    return model_index_of(host, ctx, handle, model_name.get(ctx));
}

std::optional<std::uint32_t> model_index_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                            entity::EntityHandle handle, gsc::Atom model_atom) {
    const std::optional<gsc::Value> v =
        fields::read_script_field(host, ctx, handle.number, handle.generation, model_atom);
    if (!v || v->kind() != gsc::ValueKind::String) return std::nullopt;
    // Read where the atom table keeps it: the search below touches no atom.
    const std::string_view model = ctx.atoms().text_view(v->as_atom());
    // An empty name means no model and is not searched for.
    if (model.empty()) return std::nullopt;
    const std::optional<std::uint64_t> index = engine::find_configstring(
        host.own.configstring_cursors, host.configstrings(), engine::ConfigStringKind::Model, model);
    if (!index) return std::nullopt;
    const std::uint64_t first = host.configstring_layout().range(engine::ConfigStringKind::Model).first;
    // Turns the position in the whole configstring list into a 1-based model number: with a range
    // starting at 100, an entry found at 102 gives 3. Callers can then use 0 for no model.
    return static_cast<std::uint32_t>(*index - first + 1);
}

namespace {

// The pass over every live entity, ascending by number: `put(number)` gives
// the words to write the entity's state over (sized and zeroed here).
template <typename Put>
void each_entity_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const WireProtocol& protocol,
                       bool baseline, const EntityStateSources& sources, Put put, bool brush_solid_only = false) {
    // The translation from the sources is asked for only under CoD2 numbering; CoD1 constants are
    // built without it.
    const WireConstants constants =
        host.rules().cod1_wire_numbers ? cod1_wire_constants() : cod2_wire_constants(sources.translate_event());
    Pass pass{host,
              ctx,
              protocol,
              sources,
              constants,
              wire_switches_for(host.rules()),
              ctx.intern_exact("origin"),
              ctx.intern_exact("angles"),
              ctx.intern_exact("model"),
              brush_solid_only};
    // The handle list is kept per thread: the pass runs every frame.
    thread_local std::vector<entity::EntityHandle> handles;
    // The loop below walks this snapshot. The list and the classname string belong to the thread,
    // so neither `put` nor the sources may start another pass on the same thread while this one
    // runs.
    host.table().collect_live_entity_handles(entity::Slab::Entities, handles);
    // Each entity's classname is read into this one string, its room kept,
    // rather than into a new string an entity a frame.
    thread_local std::string classname_text;
    const gsc::Atom classname_atom = ctx.intern_exact("classname");
    for (const entity::EntityHandle h : handles) {
        // Looked up again by number and generation, so a handle that no longer names a live entity
        // is passed over.
        const entity::GameEntity* e = host.table().get(h.number, h.generation);
        if (e == nullptr || e->deleted || e->world_unlinked) continue;
        if (brush_solid_only && !pass.may_carry_brush_solid(h, *e)) continue;
        const bool has_classname = read_string_field_into(host, ctx, h, classname_atom, classname_text);
        // An entity without a classname goes on only when it occupies a seat, which `decide` can
        // tell without a name.
        if (!has_classname && !sources.occupied_seat(h)) continue;
        // Null and not the string itself when the read failed, because the string still holds the
        // name of an earlier entity.
        const std::optional<Pass::Decision> decision =
            pass.decide(h, *e, has_classname ? &classname_text : nullptr);
        if (!decision || !pass.passes_filter(*e, decision->kind, baseline)) continue;
        // The record is asked for only after the filter, so `put` can count or insert at each call
        // without leaving empty records. The reference has to stay valid until the writers below
        // are done.
        NetfieldValues& values = put(h.number);
        // Records are reused between frames, and the writers skip fields that do not apply;
        // without the clearing, old words would remain.
        values.assign(protocol.entity.size(), 0);
        pass.write_trajectories(h, values);
        pass.write_common(*e, values);
        pass.write_kind(h, *e, *decision, values);
    }
}

}  // namespace

// Serves both numberings despite its name, since the host's rules choose the constants. It runs on
// the caller's context and returns the states keyed by entity number.
EntityStateMap cod1_build_entity_state(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                       const WireProtocol& protocol, bool baseline,
                                       const EntityStateSources& sources) {
    EntityStateMap out;
    each_entity_state(host, ctx, protocol, baseline, sources, [&](std::uint32_t number) -> NetfieldValues& {
        EntityStateRecord& record = out[number];
        record.number = number;
        return record.values;
    });
    return out;
}

namespace {

// Fills `out` from the front and returns how many records are current. The vector never shrinks:
// if it held 5 records and this pass writes 3, the last 2 are left from before and must not be
// read.
std::size_t collect_states_into(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                const WireProtocol& protocol, const EntityStateSources& sources,
                                std::vector<EntityStateRecord>& out, bool brush_solid_only) {
    gsc::vm::ThrowawayCtx scratch(atoms, heap);
    std::size_t count = 0;
    each_entity_state(
        host, scratch.ctx, protocol, false, sources,
        [&](std::uint32_t number) -> NetfieldValues& {
            // Growing may move the records, which is harmless here because the reference handed
            // out before is no longer in use.
            if (count == out.size()) out.emplace_back();
            EntityStateRecord& record = out[count++];
            record.number = number;
            return record.values;
        },
        brush_solid_only);
    return count;
}

}  // namespace

std::size_t collect_entity_states_into(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                       const WireProtocol& protocol, const EntityStateSources& sources,
                                       std::vector<EntityStateRecord>& out) {
    return collect_states_into(atoms, heap, host, protocol, sources, out, false);
}

// Narrows the pass to entities that could carry the brush-model solid, and gives those the same
// words as the full pass. A vehicle or a trigger may come back without it, so the caller still has
// to look at "solid".
std::size_t collect_brush_solid_states_into(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                            const WireProtocol& protocol, const EntityStateSources& sources,
                                            std::vector<EntityStateRecord>& out) {
    return collect_states_into(atoms, heap, host, protocol, sources, out, true);
}

namespace {

// The pass on a context of its own; whatever it queued is dropped with it.
EntityStateMap pass_on_own_context(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                   const WireProtocol& protocol, bool baseline, const EntityStateSources& sources) {
    gsc::vm::ThrowawayCtx scratch(atoms, heap);
    return cod1_build_entity_state(host, scratch.ctx, protocol, baseline, sources);
}

}  // namespace

// An ordinary frame's states: triggers and script origins are left out unless the filter has a
// reason to send them.
EntityStateMap collect_entity_states(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                     const WireProtocol& protocol, const EntityStateSources& sources) {
    return pass_on_own_context(atoms, heap, host, protocol, false, sources);
}

// The baseline form, which bypasses that filter and so also holds idle triggers and script
// origins.
EntityStateMap run_entity_state_pass(gsc::AtomTable& atoms, gsc::Heap& heap, host::GameHost& host,
                                     const WireProtocol& protocol, const EntityStateSources& sources) {
    return pass_on_own_context(atoms, heap, host, protocol, true, sources);
}

}  // namespace brov::game::entity_states
