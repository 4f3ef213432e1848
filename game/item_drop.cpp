/*
 * Creates dropped items, launches them or sets them down, and makes older drops give way to new
 * ones. A player's drop runs from drop_item_entity through drop_weapon_from_player to
 * spawn_dropped_weapon, unless a CoD2 hook takes over the launch; back in drop_item_entity the new
 * entity is positioned and given its ammunition counts. A misc_spawner is registered at spawn,
 * armed by use_spawner, and reaches the same spawn_dropped_weapon through misc_spawner_drop. These
 * paths share the host's list of dropped weapons, its level clock and its random draws, so
 * reordering the draws changes what later ones yield.
 */
#include "game/item_drop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/log.h"
#include "base/text.h"
#include "game/area/relink.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/spawn.h"
#include "game/teams.h"
#include "math/math.h"

namespace brov::game {

namespace {

constexpr std::string_view ITEM_TARGET = "brov_server::game::item";
constexpr std::uint32_t THINK_END_PROTECTION = 1;
constexpr std::uint32_t THINK_SPAWNER_DROP = 7;
// The squared distance a dropped weapon scores with no player in the game.
constexpr float NO_PLAYER_DISTANCE = 999998029824.0f;

using entity::EntityHandle;
using gsc::Value;

bool capped_drops(const RulesProfile& rules) { return rules.capped_drops; }
bool slots_live_by_number(const RulesProfile& rules) { return rules.slots_live_by_number; }
bool weapon_classnames(const RulesProfile& rules) { return rules.weapon_item_classnames; }

std::optional<Value> field_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h, std::string_view name) {
    return host.read_field(ctx, h.number, h.generation, ctx.intern_exact(name));
}

// A missing field and a field of another kind both come back as none, with no conversion tried.
// Callers that need a vector regardless fall back to (0, 0, 0).
std::optional<math::Vec3> drop_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h,
                                            std::string_view name) {
    const std::optional<Value> v = field_of(host, ctx, h, name);
    if (!v || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

std::optional<std::string> string_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h,
                                        std::string_view name) {
    const std::optional<Value> v = field_of(host, ctx, h, name);
    if (!v || v->kind() != gsc::ValueKind::String) return std::nullopt;
    return ctx.atoms().text(v->as_atom());
}

// An empty result means the write succeeded; a value is the script error to hand on.
std::optional<gsc::VmError> write_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h,
                                        std::string_view name, const Value& v) {
    return fields::host_set_field_unchecked(host, ctx, h.number, h.generation, ctx.intern_exact(name), v);
}

// Where the playing clients stand.
std::vector<math::Vec3> playing_positions(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    std::vector<math::Vec3> out;
    // A client's number doubles as its entity number, so the loop stops at the client slots even
    // if there are more records.
    for (std::uint32_t c = 0; c < host.clients.records.size() && c < entity::CLIENT_SLOT_COUNT; ++c) {
        if (!host.clients.records[c].in_use()) continue;
        const std::optional<EntityHandle> h = host.table().entity_handle_at(c);
        // An empty optional also differs from "playing", so a client with no sessionstate string
        // is skipped here.
        if (!h || string_field(host, ctx, *h, "sessionstate") != "playing") continue;
        if (const std::optional<math::Vec3> at = drop_vector_field(host, ctx, *h, "origin"))
            out.push_back(*at);
    }
    return out;
}

// Distances stay squared, which is enough for ranking: a player 3 units off on one axis and 4 on
// another scores 25. An item without a vector origin is measured from (0, 0, 0). Since best starts
// at NO_PLAYER_DISTANCE, that value is also the highest score possible.
float nearest_player_distance(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h,
                              const std::vector<math::Vec3>& players) {
    const math::Vec3 at = drop_vector_field(host, ctx, h, "origin").value_or(math::Vec3{0, 0, 0});
    float best = NO_PLAYER_DISTANCE;
    for (const math::Vec3& p : players) {
        const float dx = at[0] - p[0];
        const float dy = at[1] - p[1];
        const float dz = at[2] - p[2];
        best = std::min(best, dx * dx + dy * dy + dz * dz);
    }
    return best;
}

// The standard launch velocity along `yaw` (degrees).
math::Vec3 launch_velocity(host::GameHost& host, float yaw) {
    HostDraws draws(host);
    double u = static_cast<double>(random_integer(draws)) * (1.0 / 2147483648.0);
    if (draws.inverted_draws()) u = -u;
    const double radians = static_cast<double>(yaw) * (std::numbers::pi / 180.0);
    // The horizontal speed is 150 whatever the yaw, so yaw 90 gives about (0, 150). The draw
    // affects the upward part alone: a draw of 0 gives 50 * (0 - 1) + 200 = 150.
    return math::Vec3{static_cast<float>(150.0 * math::cos(radians)), static_cast<float>(150.0 * math::sin(radians)),
                      static_cast<float>(50.0 * (2.0 * u - 1.0) + 200.0)};
}

// An entity holds one think at a time, so this replaces whichever was pending. The delay counts
// from the current level time: 1000 set at time 5000 falls due at 6000. A handle that no longer
// finds its entity changes nothing.
void set_think(host::GameHost& host, EntityHandle h, std::uint32_t kind, std::int32_t delay) {
    if (entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation)) {
        e->think = entity::Think{kind, 0};
        // Adding in 64 bits and then taking the minimum makes a late clock stop at the largest
        // 32-bit value instead of overflowing into a negative time.
        e->next_think = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{host.level_clock.time} + delay, std::numeric_limits<std::int32_t>::max()));
    }
}

// Two things can be absent: a null pointer means the entity is gone, an empty optional that it has
// no item record. Callers test both, and fetch the pointer after their field writes instead of
// holding it across them.
std::optional<entity::KindState>* item_record(host::GameHost& host, EntityHandle h) {
    entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation);
    return e ? &e->kind_state : nullptr;
}

}  // namespace

std::uint32_t dropped_weapon_cap(host::GameHost& host) {
    if (!capped_drops(host.rules())) return DROPPED_WEAPON_SLOTS;
    const Cvar* cvar = cvar_find(host.cvars(), "g_maxDroppedWeapons");
    const std::optional<std::int32_t> n = cvar ? parse_i32_strict(cvar->value) : std::nullopt;
    // A missing or unparsable cvar counts as 1, and the clamp also lifts 0 and negative values to
    // 1, so a new drop has at least one slot to go into. The upper bound is the size used when
    // drops are not capped.
    return static_cast<std::uint32_t>(std::clamp(n.value_or(1), 1, static_cast<std::int32_t>(DROPPED_WEAPON_SLOTS)));
}

math::Vec3 random_spin(ForcedDrawHost& draws, const math::Vec3& v) {
    math::Vec3 out = v;
    // The axes take one draw each, in the order x, y, z. Changing that order would give a
    // different spin from the same run of random numbers.
    for (float& c : out) c = static_cast<float>(static_cast<double>(c) * crandom_forced(draws));
    return out;
}

gsc::VmResult<EntityHandle> spawn_dropped_weapon(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t index,
                                                 const math::Vec3& origin, const math::Vec3& velocity,
                                                 std::optional<std::uint8_t> dropper) {
    const RulesProfile& rules = host.rules();
    std::string name;
    if (const std::optional<std::string_view> weapon = wire::weapon_name_by_index(host.weapon_list, index)) {
        name = *weapon;
    } else if (const std::optional<std::string_view> other = non_weapon_item_classname(host.weapon_list, index)) {
        name = *other;
    }
    // For mp40_mp the rules choose between weapon_mp40_mp and the map classname mpweapon_mp40. In
    // the second case a name with no row in the table, such as item_health, stays as it is.
    const std::string classname =
        weapon_classnames(rules) ? "weapon_" + name : std::string(item_classname_for_weapon(name));
    SpawnServices& services = spawn_services(host);
    // Resolving the classname comes before the spawn, so a failure here returns without having
    // created an entity.
    if (!rules.items_as_cod2_weapons) {
        gsc::VmResult<void> registered = services.resolve_item_by_name(host, ctx, classname);
        if (!registered) return registered.error();
    }
    Result<EntityHandle> spawned = host.table().spawn_entity(ctx);
    if (!spawned) return gsc::VmError::custom(spawned.error().message());
    const EntityHandle h = *spawned;
    if (std::optional<gsc::VmError> e = write_field(host, ctx, h, "classname", Value::string(ctx.intern_exact(classname)))) {
        return *e;
    }
    if (std::optional<gsc::VmError> e = write_field(host, ctx, h, "origin", Value::vector(origin))) return *e;
    if (std::optional<gsc::VmError> e = write_field(host, ctx, h, "angles", Value::vector({0, 0, 0}))) return *e;
    entity::note_entity_value(ctx, Value::entity(h.ent_id()));

    entity::KindState item;
    // The flight starts at the current level time, so the position at any later moment follows
    // from this origin and velocity under gravity.
    item.pos = net::Trajectory{net::TrajectoryType::Gravity, host.level_clock.time, 0, {origin[0], origin[1], origin[2]},
                               {velocity[0], velocity[1], velocity[2]}};
    item.entity = 0;
    item.clip_mask = 0x81;
    item.client = dropper;
    item.dropped = 1;
    // The index sits in bits 8 to 15, where item_index_of reads it: 34 is 0x22 and is stored as
    // 0x2200. Bits above the low eight are cut off.
    item.index_word = (index & 0xFFu) << 8;
    if (entity::GameEntity* e = host.table().entity_by_handle(h.number, h.generation)) e->kind_state = item;
    const ItemBounds bounds = item_bounds(item_kind(host.weapon_list, index) == ItemKind::Weapon);
    set_entity_link_shape(host, ctx, h, EntityLinkShape{0x407C0108u, bounds.mins, bounds.maxs, entity::EntityShape::Box});
    set_think(host, h, THINK_END_PROTECTION, 1000);

    const bool by_number = slots_live_by_number(rules);
    // By number, a slot is live while any entity occupies that number, even a later one; otherwise
    // the generation has to match too. If entity 80 was freed and its number taken again, the old
    // slot is live under the first rule and dead under the second.
    const auto live = [&](EntityHandle slot) {
        return by_number ? host.table().entity_handle_at(slot.number).has_value()
                         : host.table().get(slot.number, slot.generation) != nullptr;
    };
    std::vector<math::Vec3> players;
    bool players_read = false;
    // Without capped drops all slots score 0 and no player is looked at. With them, the player
    // positions are read at the first score and kept for the rest of this drop, so scoring several
    // slots does not repeat the field reads.
    const auto score = [&](EntityHandle slot) {
        if (!capped_drops(rules)) return 0.0f;
        if (!players_read) {
            players = playing_positions(host, ctx);
            players_read = true;
        }
        return nearest_player_distance(host, ctx, slot, players);
    };
    if (const std::optional<EntityHandle> evicted =
            dropped_weapon_slot(host.items.dropped_weapons, h, dropped_weapon_cap(host), live, score)) {
        // The stored generation may be out of date when slots live by number, and set_think would
        // then find no entity. Looking the number up again gives the handle of its present
        // occupant.
        const std::optional<EntityHandle> current =
            by_number ? host.table().entity_handle_at(evicted->number) : std::optional<EntityHandle>(*evicted);
        // The evicted entity is not freed on the spot: its pending think is replaced by the
        // freeing one, due 1 after the current level time.
        if (current) set_think(host, *current, entity::THINK_FREE, 1);
    }
    return h;
}

// The client number has to be below the client slot count and have an entity, or the script gets
// an error. Of the player's angles, only the yaw steers the launch.
gsc::VmResult<EntityHandle> drop_weapon_from_player(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    std::uint32_t client, std::uint32_t index) {
    const std::optional<EntityHandle> player =
        client < entity::CLIENT_SLOT_COUNT ? host.table().entity_handle_at(client) : std::nullopt;
    if (!player) return gsc::VmError::custom("no such player");
    const math::Vec3 angles = drop_vector_field(host, ctx, *player, "angles").value_or(math::Vec3{0, 0, 0});
    // The hook does the whole drop under this rule, so neither launch_velocity nor
    // spawn_dropped_weapon is called from here and no draw is taken in this function.
    if (host.rules().cod2_dropped_item_launch) {
        return host.hooks().cod2_launch_dropped_item(host, ctx, client, index, angles[1]);
    }
    const math::Vec3 velocity = launch_velocity(host, angles[1]);
    math::Vec3 origin = drop_vector_field(host, ctx, *player, "origin").value_or(math::Vec3{0, 0, 0});
    // The item starts at mid-body: a player height of 60 raises it by 30. With no client record it
    // starts at the player's origin.
    if (const host::ClientGameState* record = host.client_record(client)) origin[2] += record->player_height * 0.5f;
    return spawn_dropped_weapon(host, ctx, index, origin, velocity, static_cast<std::uint8_t>(client));
}

// The item is first spawned as an ordinary launched drop, and its position and motion are then
// overridden according to the request's mode. A failed drop returns at once, before anything is
// adjusted.
gsc::VmResult<EntityHandle> drop_item_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                             const DropCounts& counts, const DropRequest& request) {
    gsc::VmResult<EntityHandle> dropped = drop_weapon_from_player(host, ctx, client, counts.index);
    if (!dropped) return dropped;
    const EntityHandle h = *dropped;
    SpawnServices& services = spawn_services(host);
    // Clearing the trajectory is what stops the item; moving the origin alone would leave the
    // launch flight in its record.
    const auto rest_at = [&](const math::Vec3& at) {
        write_field(host, ctx, h, "origin", Value::vector(at));
        if (std::optional<entity::KindState>* item = item_record(host, h); item && *item) (*item)->pos.reset();
    };
    if (request.mode == DropRequest::Mode::Place) {
        if (!host.rules().drop_place_keeps_origin || request.target_was_dropped) {
            rest_at(request.target_origin);
            write_field(host, ctx, h, "angles", Value::vector(request.target_angles));
        } else if (const std::optional<math::Vec3> from = drop_vector_field(host, ctx, h, "origin")) {
            // The search for a floor reaches 256 units down, so from a height of 130 it ends at
            // -126. If the trace fails or hits nothing, the item is not put to rest and keeps the
            // motion it was launched with.
            const math::Vec3 down{(*from)[0], (*from)[1], (*from)[2] - 256.0f};
            const std::optional<world::TraceResult> floor =
                services.trace_box(host, *from, down, {-1, -1, -1}, {1, 1, 1}, 0x81);
            if (floor && floor->fraction < 1.0f) rest_at(floor->endpos);
        }
    } else {
        const std::optional<EntityHandle> player = host.table().entity_handle_at(client);
        const math::Vec3 angles =
            player ? drop_vector_field(host, ctx, *player, "angles").value_or(math::Vec3{0, 0, 0})
                   : math::Vec3{0, 0, 0};
        // A CoD2 level queues it for the frame, which puts it at the posed
        // tag.
        if (!cod2::queue_item_drop(host.host_variant, request.tag, h, client) && host.geometry.collision_world && player) {
            // This block runs when the drop was not queued, a collision world is loaded and the
            // player still has an entity. If the tag or the bounds are unavailable, the item stays
            // where the launch put it.
            const std::optional<math::Vec3> tag = services.player_tag_position(host, ctx, *player, request.tag);
            const std::optional<std::pair<math::Vec3, math::Vec3>> box =
                host.hooks().entity_absolute_bounds(host, ctx, *player);
            if (tag && box) {
                const math::Vec3 centre{(box->first[0] + box->second[0]) * 0.5f, (box->first[1] + box->second[1]) * 0.5f,
                                        (box->first[2] + box->second[2]) * 0.5f};
                // Tracing from the middle of the player's box towards the tag stops the item at
                // the near side of whatever lies between, so a hand poking through a wall does not
                // drop it on the far side. On a clear path the end point is the tag itself.
                const std::optional<world::TraceResult> path =
                    services.trace_box(host, centre, *tag, {-1, -1, -1}, {1, 1, 1}, 0x411);
                if (path) {
                    write_field(host, ctx, h, "origin", Value::vector(path->endpos));
                    // The trajectory has its own starting point, so it has to move along with the
                    // origin field. Velocity and start time are kept, and the item flies on from
                    // the new place.
                    if (std::optional<entity::KindState>* item = item_record(host, h); item && *item && (*item)->pos) {
                        (*item)->pos->trBase = {path->endpos[0], path->endpos[1], path->endpos[2]};
                    }
                }
            }
        }
        write_field(host, ctx, h, "angles", Value::vector(angles));
        HostDraws draws(host);
        // Each axis of (50, 40, 60) is scaled by its own draw, giving the turning rates for the
        // linear rotation that starts from the player's angles.
        const math::Vec3 spin = random_spin(draws, {50, 40, 60});
        if (std::optional<entity::KindState>* item = item_record(host, h); item && *item) {
            (*item)->apos = net::Trajectory{net::TrajectoryType::Linear, host.level_clock.time, 0,
                                            {angles[0], angles[1], angles[2]}, {spin[0], spin[1], spin[2]}};
        }
    }
    // Both modes end here, and so does a drop launched by the CoD2 hook, so the caller's counts
    // are applied last.
    set_item_counts(host, ctx, h, counts.reserve, counts.clip);
    return h;
}

// The two numbers live in different places: the reserve in the script-visible count field, the
// clip in the item record. An entity without such a record gets the reserve alone.
void set_item_counts(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle item, std::int32_t reserve,
                     std::int32_t clip) {
    write_field(host, ctx, item, "count", Value::integer(reserve));
    if (std::optional<entity::KindState>* record = item_record(host, item); record && *record) {
        (*record)->clip_count = clip;
    }
}

// Being in the spawners set is what lets use_spawner accept an entity. One without a spawnitem
// string is logged and left out, so using it later does nothing.
void spawn_misc_spawner(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle,
                        std::string_view classname) {
    if (classname != "misc_spawner") return;
    if (!string_field(host, ctx, handle, "spawnitem")) {
        log::warn(ITEM_TARGET, "misc_spawner {} has no spawnitem", handle.number);
        return;
    }
    host.items.spawners.insert(handle.packed());
    area::relink_entity(host, ctx, handle.number, handle.generation);
}

// The result tells the caller whether the entity was a registered spawner. The drop is put off by
// 100, and a second use before then restarts the wait: uses at 5000 and 5050 leave a single think
// due at 5150.
bool use_spawner(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    if (!host.items.spawners.contains(handle.packed())) return false;
    set_think(host, handle, THINK_SPAWNER_DROP, 100);
    area::relink_entity(host, ctx, handle.number, handle.generation);
    return true;
}

void use_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    const entity::GameEntity* e = host.table().get(handle.number, handle.generation);
    // Dropped items and entities without an item record are left alone; the rest go to
    // respawn_item.
    if (!e || !e->kind_state || e->kind_state->dropped) return;
    respawn_item(host, ctx, handle.number, handle.generation);
}

void misc_spawner_drop(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    // The field is read again at drop time, so a spawnitem changed since the spawner was
    // registered decides what falls.
    const std::string item = string_field(host, ctx, handle, "spawnitem").value_or(std::string());
    const std::optional<std::uint32_t> index = item_index_by_classname(host.weapon_list, item);
    if (!index) {
        log::warn(ITEM_TARGET, "misc_spawner {} failed to drop {}", handle.number, item);
        return;
    }
    const math::Vec3 angles = drop_vector_field(host, ctx, handle, "angles").value_or(math::Vec3{0, 0, 0});
    const math::Vec3 origin = drop_vector_field(host, ctx, handle, "origin").value_or(math::Vec3{0, 0, 0});
    // No client is recorded as the dropper. As nothing is returned to a caller, a spawn error ends
    // as a warning in the log.
    const gsc::VmResult<EntityHandle> r =
        spawn_dropped_weapon(host, ctx, *index, origin, launch_velocity(host, angles[1]), std::nullopt);
    if (!r)
        log::warn(ITEM_TARGET, "misc_spawner {} failed to drop {}: {}", handle.number, item,
                  r.error().text());
}

}  // namespace brov::game
