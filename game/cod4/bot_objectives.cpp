/*
 * Turns the live script variables of a level into plain structs about bomb zones, bomb carriers
 * and flags. Each public reader that takes a level builds a short-lived ObjectiveReader, which
 * interns the field names and checks the kind of a value before using it, so missing or oddly
 * typed script data yields a default or no result. Both bomb readers gather plant targets and the
 * carrier first and add a defuse target only while a planted bomb has not exploded. Team codes are
 * 1 for axis, 2 for allies and 0 for neither.
 */
#include "game/cod4/bot_objectives.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "game/entity/table.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/traces/shapes.h"

namespace brov::game::cod4 {
namespace {

using entity::EntityHandle;
using script::intern;

// Half the side of the square inside a unit circle.
constexpr float OBJECTIVE_INSCRIBED_HALF_SIDE = 0.70710677f;

// The field names the readers take, interned once per reader call.
struct ObjectiveNames {
    explicit ObjectiveNames(gsc::vm::ScriptCtx& ctx)
        : trigger(intern(ctx, "trigger")),
          origin(intern(ctx, "origin")),
          carrier(intern(ctx, "carrier")),
          interact_team(intern(ctx, "interactTeam")),
          owner_team(intern(ctx, "ownerTeam")),
          cur_origin(intern(ctx, "curOrigin")),
          num_touching(intern(ctx, "numTouching")),
          bomb_zones(intern(ctx, "bombZones")),
          plant_time(intern(ctx, "plantTime")),
          defuse_time(intern(ctx, "defuseTime")),
          bomb_exploded(intern(ctx, "bombExploded")),
          bomb_planted(intern(ctx, "bombPlanted")),
          bomb_defused(intern(ctx, "bombDefused")),
          sd_bomb(intern(ctx, "sdBomb")),
          sab_bomb(intern(ctx, "sabBomb")),
          sd_bomb_model(intern(ctx, "sdBombModel")),
          bomb_planted_by(intern(ctx, "bombPlantedBy")),
          bomb_defuse_trig(intern(ctx, "bombDefuseTrig")) {}

    gsc::Atom trigger;
    gsc::Atom origin;
    gsc::Atom carrier;
    gsc::Atom interact_team;
    gsc::Atom owner_team;
    gsc::Atom cur_origin;
    gsc::Atom num_touching;
    gsc::Atom bomb_zones;
    gsc::Atom plant_time;
    gsc::Atom defuse_time;
    gsc::Atom bomb_exploded;
    gsc::Atom bomb_planted;
    gsc::Atom bomb_defused;
    gsc::Atom sd_bomb;
    gsc::Atom sab_bomb;
    gsc::Atom sd_bomb_model;
    gsc::Atom bomb_planted_by;
    gsc::Atom bomb_defuse_trig;
};

// Script values of one level through one context, read by tag.
class ObjectiveReader {
  public:
    // Keeps references to the level and the context, so a reader must not outlive either; the
    // public functions below keep it on the stack for one call.
    ObjectiveReader(level::LevelState& state, gsc::vm::ScriptCtx& ctx)
        : state_(state), ctx_(ctx), names(ctx) {}

    // A field of a Struct or an Entity holder; Undefined for any other.
    gsc::Value field(const gsc::Value& holder, gsc::Atom name) {
        if (holder.kind() == gsc::ValueKind::Struct) return ctx_.struct_get(holder.as_struct(), name);
        if (holder.kind() == gsc::ValueKind::Entity)
            return entity_field(EntityHandle::of(holder.as_entity()), name);
        return gsc::Value();
    }
    // A field that cannot be read becomes Undefined, so callers need only one kind check for both
    // a missing and a wrongly typed field.
    gsc::Value entity_field(EntityHandle h, gsc::Atom name) {
        return fields::read_script_field(state_, ctx_, h.number, h.generation, name).value_or(gsc::Value());
    }
    gsc::Value level_field(gsc::Atom name) { return ctx_.struct_get(ctx_.level(), name); }

    // An array's element under a string key; Undefined when the value is no
    // array or no name has that exact text.
    gsc::Value keyed(const gsc::Value& array, std::string_view key) {
        if (array.kind() != gsc::ValueKind::Array) return gsc::Value();
        const std::optional<gsc::Atom> atom = ctx_.atoms().lookup_exact(key);
        if (!atom) return gsc::Value();
        return ctx_.array_get(array.as_array(), gsc::ArrayKey::str_key(*atom));
    }
    // The dense elements of an array value, by index; none for another kind.
    std::vector<gsc::Value> elements(const gsc::Value& array) {
        std::vector<gsc::Value> out;
        if (array.kind() != gsc::ValueKind::Array) return out;
        const gsc::ArrayId id = array.as_array();
        const std::size_t n = ctx_.array_size(id);
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Asks for keys 0 to n - 1, so three elements are read as 0, 1 and 2. Elements under
            // string keys are not reached this way; those go through keyed().
            out.push_back(ctx_.array_get(id, gsc::ArrayKey::int_key(static_cast<std::int32_t>(i))));
        }
        return out;
    }

    // A value that is no String gives an empty view, which equals none of the names it is compared
    // with.
    std::string_view text(const gsc::Value& v) const {
        if (v.kind() != gsc::ValueKind::String) return {};
        return ctx_.atoms().text(v.as_atom());
    }
    // The match is exact, case included; other text, and any value that is no String, gives 0.
    std::uint32_t team_code(const gsc::Value& v) const {
        const std::string_view t = text(v);
        if (t == "axis") return 1;
        if (t == "allies") return 2;
        return 0;
    }
    // Only a nonzero Int is true: a Float 1.0 or a String reads as false.
    static bool flag(const gsc::Value& v) { return v.kind() == gsc::ValueKind::Int && v.as_int() != 0; }
    static std::optional<math::Vec3> vector(const gsc::Value& v) {
        if (v.kind() != gsc::ValueKind::Vector) return std::nullopt;
        return v.as_vector();
    }
    // A freed entity's handle names nothing any more: its box would be read
    // at the world origin.
    std::optional<EntityHandle> live_entity(const gsc::Value& v) const {
        if (v.kind() != gsc::ValueKind::Entity) return std::nullopt;
        const EntityHandle h = EntityHandle::of(v.as_entity());
        if (!state_.table().alive(h.number, h.generation)) return std::nullopt;
        return h;
    }

    ObjectiveBox absolute_bounds(EntityHandle h) {
        return host::entity_absolute_bounds(state_, ctx_, h.number, h.generation, names.origin);
    }
    // Nothing is returned when the level has no trigger record for this handle, and trigger_box
    // then keeps the entity's own bounds.
    std::optional<float> radius_of(EntityHandle h) const {
        const auto it = state_.triggers.find(h.packed());
        if (it == state_.triggers.end()) return std::nullopt;
        return it->second.radius;
    }

    std::optional<ObjectiveTriggerBox> trigger_box(const gsc::Value& object);
    ObjectiveCarrierState carrier_state(const gsc::Value& object, std::span<const LiveEntityRef> clients);
    std::optional<DomFlagState> flag_state(const gsc::Value& flag);
    // Plant and defuse times and the exploded flag.
    void read_times(BombObjectiveState& out) {
        out.plant_time_ms = script_seconds_to_ms(level_field(names.plant_time));
        out.defuse_time_ms = script_seconds_to_ms(level_field(names.defuse_time));
        out.bomb_exploded = flag(level_field(names.bomb_exploded));
    }

  private:
    level::LevelState& state_;
    gsc::vm::ScriptCtx& ctx_;

  public:
    const ObjectiveNames names;
};

// Tests the top of the box, so a trigger counts as hidden only when its whole height is at or
// below the limit.
bool objective_box_active(const ObjectiveBox& box) { return box.second[2] > host::HIDDEN_BELOW_Z; }

// Gives no box when the object has no live trigger. A hidden trigger still gives one, marked
// inactive, and the caller decides what to do with it.
std::optional<ObjectiveTriggerBox> ObjectiveReader::trigger_box(const gsc::Value& object) {
    const std::optional<EntityHandle> trigger = live_entity(field(object, names.trigger));
    if (!trigger) return std::nullopt;
    ObjectiveBox box = absolute_bounds(*trigger);
    if (const std::optional<float> radius = radius_of(*trigger)) {
        const std::optional<math::Vec3> origin = vector(entity_field(*trigger, names.origin));
        if (!origin) return std::nullopt;
        // A trigger with a radius is narrowed to the square inscribed in its circle, since the
        // corners of a full-width box would lie outside it. A radius of 100 gives about 70.7 to
        // each side of the origin, which puts the corners about 100 away. Only x and y are
        // replaced; the height stays that of the entity bounds.
        const float half = *radius * OBJECTIVE_INSCRIBED_HALF_SIDE;
        for (std::size_t k = 0; k < 2; ++k) {
            box.first[k] = (*origin)[k] - half;
            box.second[k] = (*origin)[k] + half;
        }
    }
    return ObjectiveTriggerBox{box, objective_box_active(box)};
}

// A carrier found among the clients takes precedence, and then no position is filled in. Otherwise
// the object's own position is reported if its interactTeam lets somebody take it.
ObjectiveCarrierState ObjectiveReader::carrier_state(const gsc::Value& object,
                                                     std::span<const LiveEntityRef> clients) {
    ObjectiveCarrierState out;
    const gsc::Value carrier = field(object, names.carrier);
    if (carrier.kind() == gsc::ValueKind::Entity) {
        const EntityHandle h = EntityHandle::of(carrier.as_entity());
        for (const LiveEntityRef& client : clients) {
            // Whole handles are compared, so a carrier that is not in the given list is not
            // reported as carrying; the code then goes on to the position below.
            if (client.handle != h) continue;
            out.carried = true;
            out.carrier = client.number;
            return out;
        }
    }
    const std::string_view interact = text(field(object, names.interact_team));
    // Other text, or a missing field, returns the defaults with the position marked unknown.
    if (interact != "friendly" && interact != "any") return out;
    const std::optional<math::Vec3> position = vector(field(object, names.cur_origin));
    if (!position) return out;
    out.position_known = true;
    out.position = *position;
    // "friendly" limits the object to its owner: ownerTeam "allies" gives 2. "any" gives 0,
    // meaning no single team.
    out.team = interact == "friendly" ? team_code(field(object, names.owner_team)) : 0;
    return out;
}

// Gives nothing when the trigger box cannot be built, or when a hidden trigger cannot be moved
// back for lack of an origin.
std::optional<DomFlagState> ObjectiveReader::flag_state(const gsc::Value& flag) {
    DomFlagState out;
    out.owner_team = team_code(field(flag, names.owner_team));
    const std::optional<ObjectiveTriggerBox> trigger = trigger_box(flag);
    if (!trigger) return std::nullopt;
    out.box = trigger->box;
    out.box_active = trigger->active;
    // A hidden trigger sits away from its flag, so its box is moved by the difference between the
    // flag's curOrigin and the trigger's origin. If the trigger is at z -5000 and the flag at z 0,
    // the shift is +5000 and a box from -5000 to -4900 becomes 0 to 100. box_active stays false,
    // so a reader can still tell that the trigger is off.
    if (!out.box_active) {
        const std::optional<math::Vec3> origin = vector(field(field(flag, names.trigger), names.origin));
        const std::optional<math::Vec3> current = vector(field(flag, names.cur_origin));
        if (!origin || !current) return std::nullopt;
        const math::Vec3 shift = math::sub(*current, *origin);
        for (std::size_t k = 0; k < 3; ++k) {
            out.box.first[k] += shift[k];
            out.box.second[k] += shift[k];
        }
    }
    const gsc::Value touching = field(flag, names.num_touching);
    const gsc::Value axis = keyed(touching, "axis");
    const gsc::Value allies = keyed(touching, "allies");
    // Both teams must have a positive Int count: axis 2 and allies 1 is contested, axis 3 and
    // allies 0 is not. A missing count is treated as nobody touching.
    out.contested = axis.kind() == gsc::ValueKind::Int && axis.as_int() > 0 &&
                    allies.kind() == gsc::ValueKind::Int && allies.as_int() > 0;
    return out;
}

// An unknown team stays 0, so it never turns into a real side.
std::uint32_t other_team_code(std::uint32_t team) {
    if (team == 1) return 2;
    if (team == 2) return 1;
    return 0;
}

std::int32_t saturate_ms(std::int64_t ms) {
    if (ms > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (ms < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

}  // namespace

std::int32_t script_seconds_to_ms(const gsc::Value& seconds) {
    // The product is formed in 64 bits because it can exceed the 32-bit range: 3000000 seconds is
    // 3000000000 ms, which is then clamped to 2147483647.
    if (seconds.kind() == gsc::ValueKind::Int) return saturate_ms(std::int64_t{seconds.as_int()} * 1000);
    if (seconds.kind() != gsc::ValueKind::Float) return 0;
    const float ms = seconds.as_float() * 1000.0f;
    // NaN would slip through both range checks below and reach the cast, whose result would be
    // undefined. Infinities are caught by those checks.
    if (std::isnan(ms)) return 0;
    // Every float at or beyond 2^31 in size lies outside the 32-bit range;
    // below it truncation toward zero fits.
    if (ms >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (ms <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

std::optional<ObjectiveTriggerBox> objective_trigger_box_cod4(level::LevelState& state,
                                                              gsc::vm::ScriptCtx& ctx,
                                                              const gsc::Value& object) {
    ObjectiveReader r(state, ctx);
    return r.trigger_box(object);
}

ObjectiveCarrierState objective_carrier_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                   const gsc::Value& object,
                                                   std::span<const LiveEntityRef> clients) {
    ObjectiveReader r(state, ctx);
    return r.carrier_state(object, clients);
}

// Zones come from a plain indexed array here, and all of them belong to the attackers as plant
// targets. The defuse target needs a separate trigger on the zone, bombDefuseTrig.
BombObjectiveState sd_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                           std::span<const LiveEntityRef> clients) {
    ObjectiveReader r(state, ctx);
    const ObjectiveNames& n = r.names;
    BombObjectiveState out;
    // The side is looked up in the game array and not on the level; a missing or unknown value
    // gives team code 0 on the targets.
    const std::uint32_t attackers = r.team_code(r.keyed(gsc::Value::array(ctx.game()), "attackers"));
    const std::vector<gsc::Value> zones = r.elements(r.level_field(n.bomb_zones));
    for (const gsc::Value& zone : zones) {
        const std::optional<ObjectiveTriggerBox> box = r.trigger_box(zone);
        // Hidden zones are left out, so an index into plant_targets need not match the index of
        // the zone in the script array.
        if (box && box->active) out.plant_targets.push_back(PlantTarget{attackers, box->box});
    }
    r.read_times(out);
    const gsc::Value bomb = r.level_field(n.sd_bomb);
    if (bomb.kind() == gsc::ValueKind::Struct) out.carrier = r.carrier_state(bomb, clients);
    const bool planted = ObjectiveReader::flag(r.level_field(n.bomb_planted));
    // Returns with times, carrier and plant targets already filled in; only the defuse target is
    // withheld unless the bomb is planted and neither exploded nor defused.
    if (!planted || out.bomb_exploded || ObjectiveReader::flag(r.level_field(n.bomb_defused))) return out;
    const std::optional<math::Vec3> bomb_position =
        ObjectiveReader::vector(r.field(r.level_field(n.sd_bomb_model), n.origin));
    for (const gsc::Value& zone : zones) {
        const std::optional<EntityHandle> trigger = r.live_entity(r.field(zone, n.bomb_defuse_trig));
        if (!trigger) continue;
        // Takes the entity bounds directly, without the narrowing that trigger_box applies to
        // triggers with a radius.
        const ObjectiveBox box = r.absolute_bounds(*trigger);
        if (!objective_box_active(box)) continue;
        // The first zone with an active defuse trigger ends the search, even when the bomb
        // position is unknown; defuse_target then stays unset. The team stored is the one that
        // planted, not the one that has to defuse.
        if (bomb_position) out.defuse_target = DefuseTarget{box, attackers, *bomb_position};
        break;
    }
    return out;
}

// Each side owns one zone, stored under its team name, and the other side plants there. The defuse
// target reuses the box of the zone where the bomb was planted, so no separate defuse trigger is
// read.
BombObjectiveState sab_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                            std::span<const LiveEntityRef> clients) {
    ObjectiveReader r(state, ctx);
    const ObjectiveNames& n = r.names;
    BombObjectiveState out;
    r.read_times(out);
    struct Zone {
        std::uint32_t owner = 0;
        ObjectiveBox box{};
    };
    // Hidden zones are kept here although they are no plant targets, because the defuse step below
    // needs the zone's box whether or not its trigger is active.
    std::vector<Zone> zones;
    const gsc::Value zone_array = r.level_field(n.bomb_zones);
    // The fixed order puts the allied zone first in plant_targets when both are active.
    for (const std::string_view side : std::array<std::string_view, 2>{"allies", "axis"}) {
        const std::optional<ObjectiveTriggerBox> box = r.trigger_box(r.keyed(zone_array, side));
        if (!box) continue;
        const std::uint32_t owner = side == "axis" ? 1 : 2;
        zones.push_back(Zone{owner, box->box});
        // The zone of axis, owner 1, is a plant target for team 2, and the other way round.
        if (box->active) out.plant_targets.push_back(PlantTarget{other_team_code(owner), box->box});
    }
    const gsc::Value bomb = r.level_field(n.sab_bomb);
    if (bomb.kind() == gsc::ValueKind::Struct) out.carrier = r.carrier_state(bomb, clients);
    if (!ObjectiveReader::flag(r.level_field(n.bomb_planted)) || out.bomb_exploded) return out;
    const std::uint32_t planting = r.team_code(r.level_field(n.bomb_planted_by));
    const std::optional<math::Vec3> bomb_position = ObjectiveReader::vector(r.field(bomb, n.cur_origin));
    // Without a position there is no defuse target, and this return leaves the plant targets in
    // place; they are cleared only at the end.
    if (!bomb_position) return out;
    // The bomb lies in the zone of the side that did not plant: planted by axis, code 1, it is in
    // the zone of owner 2. An unknown planter gives 0, which matches no zone, so no defuse target
    // is set.
    const std::uint32_t target_owner = other_team_code(planting);
    for (const Zone& zone : zones) {
        if (zone.owner != target_owner) continue;
        out.defuse_target = DefuseTarget{zone.box, planting, *bomb_position};
        break;
    }
    // With the bomb down there is nothing left to plant, so the targets gathered above are
    // dropped, even if no zone matched.
    out.plant_targets.clear();
    return out;
}

std::optional<DomFlagState> dom_objective_state_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                     const gsc::Value& flag) {
    ObjectiveReader r(state, ctx);
    return r.flag_state(flag);
}

// One reader serves all the flags, so the names are interned once for the whole list. Flags
// without a usable box are skipped, so the result can be shorter than the input and its indexes
// need not line up.
std::vector<DomFlagState> dom_objectives_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                              std::span<const gsc::Value> flags) {
    ObjectiveReader r(state, ctx);
    std::vector<DomFlagState> out;
    for (const gsc::Value& flag : flags) {
        if (std::optional<DomFlagState> row = r.flag_state(flag)) out.push_back(*row);
    }
    return out;
}

}  // namespace brov::game::cod4
