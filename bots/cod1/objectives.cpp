/*
 * Turns the running level's script state and entities into the objective inputs the bots' frame
 * deals from. A scene gathered from the world goes with the bots' objective memory into a reader
 * over a scratch script context; the gametype then decides which readers run, while weapon pickups
 * are read for all gametypes. The memory is both read and written: a frame compares the level with
 * what earlier frames stored, so base hits and retrieval return times depend on it being passed in
 * again. Health pickups take a separate path that needs neither scene nor memory.
 */
#include "bots/cod1/objectives.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "bots/cod1/world.h"
#include "game/cod1/frame.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "game/item_registry.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"
#include "nav/probe.h"

namespace brov::bots::cod1 {
namespace {

using bots::ObjectiveZone;
using game::entity::EntityHandle;
using gsc::Value;
using gsc::ValueKind;

// A base counts as hit for this long after its health last fell.
constexpr std::int32_t BASE_HIT_MS = 15000;
// A retrieval objective returns this long after it left its start.
constexpr float RETURN_SECONDS = 60.0f;

// Exact equality, with no tolerance: remembered points are stored copies of the positions they are
// later compared with, so an unmoved one matches bit for bit. A point that drifts even slightly
// counts as a different one and loses its memory entry.
bool same_point(const math::Vec3& a, const math::Vec3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The box is held as two opposite corners, so the centre is their midpoint: corners (0, 0, 0) and
// (64, 32, 16) give (32, 16, 8).
math::Vec3 centre_of(const bots::ObjectiveBox& box) {
    return {(box.first[0] + box.second[0]) * 0.5f, (box.first[1] + box.second[1]) * 0.5f,
            (box.first[2] + box.second[2]) * 0.5f};
}

// The readers' shared inputs over one scratch context of the level's VM.
class LevelReader {
public:
    // Keeps references to the scene, memory, context and level state, so all four must outlive the
    // reader.
    LevelReader(const ObjectiveScene& scene, ObjectiveMemoryCod1& memory, gsc::vm::ScriptCtx& ctx,
                gsc::StructId level, game::level::LevelState& state)
        : scene_(scene), memory_(memory), ctx_(ctx), level_(level), state_(state) {}

    gsc::StructId level() const { return level_; }

    gsc::vm::ScriptCtx& ctx() { return ctx_; }
    game::level::LevelState& state() { return state_; }

    gsc::Atom atom(std::string_view text) { return game::script::intern(ctx(), text); }
    // Gives a view into the context's atom text, not a copy. A value that is not a string reads as
    // empty text, which `objective_team_code` maps to no team.
    std::string_view text(const Value& v) {
        if (v.kind() != ValueKind::String) return {};
        return ctx().atoms().text(v.as_atom());
    }
    Value game_entry(std::string_view name) {
        return ctx().array_get(ctx().game(), gsc::ArrayKey::str_key(atom(name)));
    }
    Value level_field(std::string_view name) { return ctx().struct_get(level_, atom(name)); }
    // None when the field cannot be read or holds something other than a vector, so callers skip
    // the entity instead of placing it at the map's origin.
    std::optional<math::Vec3> origin(EntityHandle h) {
        const std::optional<Value> v =
            game::fields::read_script_field(state_, ctx(), h.number, h.generation, atom("origin"));
        if (!v || v->kind() != ValueKind::Vector) return std::nullopt;
        return v->as_vector();
    }
    bots::ObjectiveBox box(EntityHandle h) { return bots::entity_origin_bounds(state_, ctx(), h); }
    std::optional<EntityHandle> named(std::string_view name) {
        return game::host::first_entity_with_targetname(state_, ctx(), name);
    }

    // Goes through the walk point cache in the objective memory, with the graph's generation
    // passed along. Bomb zones and retrieval goals share that one cache.
    math::Vec3 walk_point(const math::Vec3& a, const math::Vec3& b) {
        return walk_point_between(memory_.walk_points, scene_.graph, scene_.nav_generation, a, b);
    }
    ObjectiveZone zone(const bots::ObjectiveBox& box) {
        return ObjectiveZone{box.first, box.second, walk_point(box.first, box.second)};
    }

    const ObjectiveScene& scene() const { return scene_; }
    ObjectiveMemoryCod1& memory() { return memory_; }

private:
    const ObjectiveScene& scene_;
    ObjectiveMemoryCod1& memory_;
    gsc::vm::ScriptCtx& ctx_;
    gsc::StructId level_;
    game::level::LevelState& state_;
};

// A scene without a gametype matches no name. The comparison is exact, including case.
bool gametype_is(const ObjectiveScene& scene, std::string_view name) {
    return scene.gametype && *scene.gametype == name;
}

void read_sd_state(LevelReader& r, Cod1ObjectiveInputs& out) {
    const std::uint8_t attackers = objective_team_code(r.text(r.game_entry("attackers")));
    const std::uint8_t defenders = objective_team_code(r.text(r.game_entry("defenders")));
    out.sd_attackers = attackers;
    // The two sides have different widths: attackers stay a byte with its own no-team value, while
    // defenders widen to 32 bits. The byte sentinel has to be swapped for the wide one here, or it
    // would pass as a team number.
    out.sd_defenders = defenders == NO_TEAM_BYTE ? NO_TEAM_I32 : defenders;
    out.sd.tag = bots::SD_INPUTS;
    // A zone that is not found is skipped without a placeholder, so with only "bombzone_B" present
    // it sits at index 0. The index does not tell which site it is.
    for (std::string_view name : {"bombzone_A", "bombzone_B"}) {
        if (const std::optional<EntityHandle> zone = r.named(name)) out.sd.bomb_zones.push_back(r.zone(r.box(*zone)));
    }
    const std::optional<EntityHandle> trigger = r.named("bombtrigger");
    const Value plant = r.level_field("bombplanted");
    // Follows script truthiness only for integers: undefined and 0 mean not planted, 1 means
    // planted, and a defined value of another kind also counts as planted.
    const bool planted = plant.kind() == ValueKind::Int ? plant.as_int() != 0 : plant.kind() != ValueKind::Undefined;
    if (trigger && planted) {
        // The bomb is reported only with a readable trigger origin; the second point is the centre
        // of the trigger's box, which can differ from that origin.
        if (const std::optional<math::Vec3> origin = r.origin(*trigger)) {
            out.sd.planted = bots::PlantedBomb{*origin, centre_of(r.box(*trigger))};
        }
    }
}

// Drops the start memory's entries that no objective away from its start
// shares, then adds the new starts.
void update_retrieval_starts(std::vector<RetrievalStartEntry>& starts,
                             const std::vector<bots::RetrievalObjective>& objectives, std::int32_t now) {
    // An objective that is back at its start loses its entry here, so the next time it leaves, its
    // return time counts from that new departure and not from the old one.
    std::erase_if(starts, [&](const RetrievalStartEntry& e) {
        return std::none_of(objectives.begin(), objectives.end(), [&](const bots::RetrievalObjective& o) {
            return o.moved && same_point(o.start, e.start);
        });
    });
    for (const bots::RetrievalObjective& o : objectives) {
        if (!o.moved) continue;
        const bool known = std::any_of(starts.begin(), starts.end(),
                                       [&](const RetrievalStartEntry& e) { return same_point(e.start, o.start); });
        // The time is that of the first frame that saw the objective away. Entries are keyed by
        // start alone, so two objectives with the same start share one entry and its time.
        if (!known) starts.push_back(RetrievalStartEntry{o.start, now});
    }
}

// Horizontal distance from the walk point to the farthest corner of the goal box, plus 16 units;
// height is ignored. With the walk point at (0, 0) and corners (-30, -40) and (30, 40), the
// farthest corner is 50 away and the reach is 66.
float goal_reach(const math::Vec3& walk, const bots::ObjectiveBox& goal) {
    float reach = 0.0f;
    for (const float x : {goal.first[0], goal.second[0]}) {
        for (const float y : {goal.first[1], goal.second[1]}) {
            reach = std::max(reach, std::hypot(x - walk[0], y - walk[1]));
        }
    }
    return reach + 16.0f;
}

RetrievalInputs read_retrieval(LevelReader& r) {
    const std::vector<game::script::LiveEntityRef> clients =
        bots::collect_live_entity_refs(r.state(), 0, r.scene().client_count);
    const bots::RetrievalState state = bots::retrieval_objectives(r.ctx(), r.level(), r.state(), clients);
    RetrievalInputs out;
    out.attackers = objective_team_code(state.attackers);
    out.defenders = objective_team_code(state.defenders);
    std::vector<RetrievalStartEntry>& starts = r.memory().retrieval_starts;
    // Must run before the loop below, which looks up each moved objective's entry. An objective
    // first seen away this frame then already has one and starts with the full 60 seconds.
    update_retrieval_starts(starts, state.objectives, r.scene().now);
    for (const bots::RetrievalObjective& o : state.objectives) {
        RetrievalObjectiveInput in;
        if (o.carrier) {
            in.carrier_tag = 1;
            in.carrier_slot = *o.carrier;
            // The tag and slot are set even when the carrier's position is unknown;
            // `carrier_valid` tells whether `carrier_point` can be used.
            if (r.scene().client_position) {
                if (const std::optional<math::Vec3> at = r.scene().client_position(*o.carrier)) {
                    in.carrier_valid = true;
                    in.carrier_point = *at;
                }
            }
        }
        in.has_box = o.trigger_visible;
        in.box_centre = centre_of(o.trigger);
        in.slot_active = o.slot_position.has_value();
        in.slot_origin = o.slot_position.value_or(math::Vec3{});
        if (o.trigger_visible && o.moved) {
            const auto entry = std::find_if(starts.begin(), starts.end(),
                                            [&](const RetrievalStartEntry& e) { return same_point(e.start, o.start); });
            if (entry != starts.end()) {
                in.home_known = true;
                // Shifts the box centre by the way back from the current position to the start,
                // which keeps the trigger's offset from the objective. With a centre at x 110, a
                // current x of 100 and a start x of 500, home is at x 510.
                in.home_point = {in.box_centre[0] + (o.start[0] - o.current[0]),
                                 in.box_centre[1] + (o.start[1] - o.current[1]),
                                 in.box_centre[2] + (o.start[2] - o.current[2])};
                // Level times are in milliseconds. Seen away at 10000 and now at 25000 is 15
                // seconds, leaving 45; past 60 seconds the rest stays at 0.
                const float away = static_cast<float>(r.scene().now - entry->seen_at) / 1000.0f;
                in.return_seconds_left = std::max(RETURN_SECONDS - away, 0.0f);
            }
        }
        // Probes around the objective where it lies now, moved or not. Without a collision world
        // or a visible trigger the probe fields keep their defaults.
        if (o.trigger_visible && r.scene().world != nullptr) {
            const nav::SpotOpenings probe = nav::probe_spot(*r.scene().world, in.box_centre);
            in.post_slots = probe.open;
            in.probe_ok = !probe.buried;
        }
        in.walk_point = r.walk_point(o.goal.first, o.goal.second);
        in.reach = goal_reach(in.walk_point, o.goal);
        in.held = static_cast<std::uint8_t>(in.carrier_tag & 0xFF);
        in.team = o.slot_team;
        out.objectives.push_back(in);
    }
    return out;
}

std::vector<ObjectiveSlotSnapshot> active_objective_slots(const game::level::LevelState& state) {
    std::vector<ObjectiveSlotSnapshot> out;
    for (std::size_t i = 0; i < state.objectives.size(); ++i) {
        const game::objective::Objective& slot = state.objectives[i];
        if (slot.state == game::objective::ObjectiveState::Empty) continue;
        // The slot's own index is stored because empty slots are skipped: with slots 0 and 3 in
        // use, the second snapshot carries 3, not 1.
        out.push_back(ObjectiveSlotSnapshot{i, slot.team, slot.position});
    }
    return out;
}

void update_base_health(std::vector<BaseHealthEntry>& memory, const bots::BaseAssault& bas,
                        std::int32_t now) {
    // Bases no longer reported are dropped first, so one that later appears at the same position
    // starts afresh and is not compared with old health.
    std::erase_if(memory, [&](const BaseHealthEntry& e) {
        return std::none_of(bas.bases.begin(), bas.bases.end(),
                            [&](const bots::Base& b) { return same_point(b.origin, e.position); });
    });
    for (const bots::Base& base : bas.bases) {
        const auto entry = std::find_if(memory.begin(), memory.end(),
                                        [&](const BaseHealthEntry& e) { return same_point(e.position, base.origin); });
        if (entry == memory.end()) {
            // A base seen for the first time gets a change time a full `BASE_HIT_MS` in the past,
            // so that its first sighting does not look like a fresh hit. At time 20000 the entry
            // starts at 5000.
            memory.push_back(BaseHealthEntry{base.origin, base.health, now - BASE_HIT_MS});
            continue;
        }
        // Only a fall moves the time, but the health is stored either way. A drop from 100 to 80
        // at time 5000 stamps 5000; a rise back to 100 keeps that stamp, and later falls are
        // measured from 100.
        if (entry->health > base.health) entry->changed_at = now;
        entry->health = base.health;
    }
}

struct ItemEntity {
    EntityHandle handle;
    std::uint32_t item = 0;
    std::int32_t word = 0;
};

// Every live entity with an item record that is not taken, whose item
// number `keep` accepts.
template <typename Keep>
std::vector<ItemEntity> item_entities(const game::level::LevelState& state, Keep&& keep) {
    std::vector<EntityHandle> live;
    state.table().collect_live_entity_handles(game::entity::Slab::Entities, live);
    std::vector<ItemEntity> out;
    for (const EntityHandle h : live) {
        const game::entity::GameEntity* e = state.table().get(h.number, h.generation);
        if (e == nullptr || !e->kind_state || e->kind_state->not_networked) continue;
        // The item number is the second lowest byte of the index word: 0x1203 gives 0x12, which is
        // 18. It therefore never exceeds 255.
        const std::uint32_t item = (e->kind_state->index_word >> 8) & 0xFFu;
        if (!keep(item)) continue;
        out.push_back(ItemEntity{h, item, e->kind_state->clip_count});
    }
    return out;
}

void read_weapon_pickups(LevelReader& r, Cod1ObjectiveInputs& out) {
    const game::wire::WeaponList& list = r.state().weapon_list;
    const std::vector<ItemEntity> items = item_entities(
        r.state(), [&](std::uint32_t item) { return game::wire::weapon_name_by_index(list, item).has_value(); });
    for (const ItemEntity& item : items) {
        const std::optional<Value> count =
            game::fields::read_script_field(r.state(), r.ctx(), item.handle.number, item.handle.generation, r.atom("count"));
        // A missing or non-integer count becomes 0, which is not negative and so cannot exclude
        // the pickup below.
        const std::int32_t counted = count && count->kind() == ValueKind::Int ? count->as_int() : 0;
        // The handles were gathered before any script field was read, so each is checked again
        // after the count is read and before its origin is asked for.
        if (!r.state().table().alive(item.handle.number, item.handle.generation)) continue;
        const std::optional<math::Vec3> at = r.origin(item.handle);
        if (!at) continue;
        // The narrowing cast loses nothing, as the item number was masked to eight bits. A pickup
        // is excluded only when both numbers are negative: -1 and -1 drop it, -1 and 0 keep it.
        const WeaponPickupItem pickup{*at, static_cast<std::uint8_t>(item.item), item.word < 0 && counted < 0};
        if (pickup.excluded || pickup.weapon >= r.scene().weapons.size()) continue;
        const std::optional<game::weapon::WeaponDef>& def = r.scene().weapons[pickup.weapon];
        if (!def) continue;
        // The class is tested before the type, so a rocket launcher is listed as one whatever its
        // type. Weapons that are neither launchers nor of type "bullet" go in no list.
        if (def->weaponClass == "rocketlauncher") {
            out.launcher_pickups.push_back(pickup.position);
        } else if (def->weaponType == "bullet") {
            out.gun_pickups.push_back(pickup.position);
        }
    }
}

}  // namespace

// Matches the exact lower-case names only; other text, including the empty text of an unset script
// value, gives `NO_TEAM_BYTE`.
std::uint8_t objective_team_code(std::string_view team) {
    if (team == "axis") return 1;
    if (team == "allies") return 2;
    return NO_TEAM_BYTE;
}

Cod1ObjectiveInputs read_objective_inputs(const ObjectiveScene& scene, ObjectiveMemoryCod1& memory) {
    // Without a loaded level the result is empty and the memory is left untouched, so no entries
    // are dropped on such a frame.
    if (scene.level == nullptr || !scene.level->state) return {};
    // The scratch context must stay alive for the whole call below, since the reader holds a
    // reference to it.
    gsc::vm::ThrowawayCtx scratch(scene.level->vm);
    return read_objective_inputs_in(scratch.ctx, scratch.ctx.level(), *scene.level->state, scene, memory);
}

// Works on a context the caller supplies and does not check for a loaded level; the caller must
// pass a live level state. With no gametype in the scene, only the weapon pickups are read.
Cod1ObjectiveInputs read_objective_inputs_in(gsc::vm::ScriptCtx& ctx, gsc::StructId level,
                                             game::level::LevelState& state, const ObjectiveScene& scene,
                                             ObjectiveMemoryCod1& memory) {
    Cod1ObjectiveInputs out;
    LevelReader r(scene, memory, ctx, level, state);
    if (gametype_is(scene, "sd")) read_sd_state(r, out);
    read_weapon_pickups(r, out);
    if (gametype_is(scene, "bel")) out.bel_slots = active_objective_slots(r.state());
    if (gametype_is(scene, "re")) out.retrieval_inputs = read_retrieval(r);
    if (scene.gametype) {
        const std::vector<game::script::LiveEntityRef> clients =
            bots::collect_live_entity_refs(r.state(), 0, scene.client_count);
        out.gametype_objectives =
            bots::gametype_objectives(r.ctx(), *scene.gametype, r.level(), r.state(), clients);
        // The base memory is touched only when the gametype's objectives are a base assault; on
        // other frames its entries stay as they were.
        if (const auto* bas = std::get_if<bots::BaseAssault>(&out.gametype_objectives)) {
            update_base_health(memory.base_health, *bas, scene.now);
        }
    }
    return out;
}

std::vector<math::Vec3> health_pickup_points(game::script::Level& level) {
    std::vector<math::Vec3> out;
    if (!level.state) return out;
    game::level::LevelState& state = *level.state;
    const game::wire::WeaponList& list = state.weapon_list;
    // Item numbers beyond the weapons start one after the weapon count, so the boundary moves with
    // the level's weapon list.
    const std::uint32_t first = list.weapon_count() + 1;
    const std::vector<ItemEntity> items = item_entities(state, [&](std::uint32_t item) {
        // Looks at the five item numbers after the weapons and lets the class name decide among
        // them. With 30 weapons, 31 to 35 are candidates, and those whose name does not begin with
        // "item_health" are refused.
        if (item < first || item >= first + 5) return false;
        const std::optional<std::string_view> name = game::item_classname_of_index(list, item);
        return name && name->starts_with("item_health");
    });
    gsc::vm::ThrowawayCtx scratch(level.vm);
    for (const ItemEntity& item : items) {
        const std::optional<Value> v = game::fields::read_script_field(
            state, scratch.ctx, item.handle.number, item.handle.generation, game::script::intern(scratch.ctx, "origin"));
        if (v && v->kind() == ValueKind::Vector) out.push_back(v->as_vector());
    }
    return out;
}

ObjectiveScene objective_scene_of(BotWorld& world) {
    ObjectiveScene scene;
    scene.level = world.level();
    scene.gametype = world.level_gametype();
    scene.now = level_time_of(world);
    scene.client_count = static_cast<std::uint32_t>(world.client_slot_count());
    scene.world = world.collision_world();
    scene.graph = world.nav_graph();
    scene.nav_generation = world.nav_generation();
    // The definitions are reached through three steps that may each be absent. If one is,
    // `weapons` keeps its default value.
    if (scene.level != nullptr && scene.level->state && scene.level->state->assets.weapons) {
        scene.weapons = scene.level->state->assets.weapons->slots;
    }
    // Captures the world by reference, so the scene must not outlive it. The position is looked up
    // at the time of the call, not when the scene is built, and is none for a slot without a held
    // player.
    scene.client_position = [&world](std::uint64_t slot) -> std::optional<math::Vec3> {
        const game::cod1::PlayerCod1* player = world.held_player(slot);
        if (player == nullptr) return std::nullopt;
        return player->move.ps.origin;
    };
    return scene;
}

Cod1ObjectiveInputs build_objective_inputs(BotWorld& world) {
    // The temporary scene lives until this full expression ends, which covers the reader's
    // reference to it. The world's own memory is passed, so what this frame records is there for
    // the next.
    return read_objective_inputs(objective_scene_of(world), world.objective_memory());
}

// No level gives an empty list, the same answer as a level without health items.
std::vector<math::Vec3> health_pickup_points_of(BotWorld& world) {
    game::cod1::LevelCod1* level = world.level();
    if (level == nullptr) return {};
    return health_pickup_points(*level);
}

}  // namespace brov::bots::cod1
