/*
 * Links entities that share a `teamname` into teams, settles map items on the floor and brings
 * taken items back. `find_teams` writes the links `team_master`, `team_chain` and `team_slave`
 * into the entities; `respawn_item` later has `pick_respawn_member` follow them to choose who
 * returns, so the grouping must come first. `finish_spawning_item` does its traces, rotation and
 * frees through the host's spawn services. Placing and respawning both end by linking the item
 * with its box.
 */
#include "game/teams.h"

#include <optional>
#include <vector>

#include "base/log.h"
#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/spawn.h"
#include "net/codec.h"

namespace brov::game {

namespace {

constexpr std::string_view ITEM_SPAWN_TARGET = "brov_server::game::spawn";
constexpr std::int32_t EVENT_ITEM_RESPAWN = 197;

// `None` marks a number the grouping skips: a free slot, the world, or an entity without a string
// `teamname`. Tramcars are kept apart because they need a spawnflag to lead and are parked when
// they follow.
enum class RowKind : std::uint8_t { Ordinary, Tramcar, None };

// The fields of one entity that matter for grouping, read once so that the nested loops of
// `find_teams` need no further field reads.
struct TeamRow {
    RowKind kind = RowKind::None;
    gsc::Atom name;
    std::int32_t spawnflags = 0;
};

std::optional<gsc::Value> teams_field_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                         entity::EntityHandle h, std::string_view name) {
    return host.read_field(ctx, h.number, h.generation, ctx.intern_exact(name));
}

bool is_string(const std::optional<gsc::Value>& v) { return v && v->kind() == gsc::ValueKind::String; }

std::vector<TeamRow> team_rows(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    const std::uint32_t end = host.table().next_fresh();
    // The index is the entity number. Rows not filled in below keep the kind `None`.
    std::vector<TeamRow> rows(end);
    for (std::uint32_t n = 0; n < end; ++n) {
        const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(n);
        if (!h || n == world::ENTITY_NUM_WORLD) continue;
        const std::optional<gsc::Value> name = teams_field_of(host, ctx, *h, "teamname");
        if (!is_string(name)) continue;
        TeamRow& row = rows[n];
        row.name = name->as_atom();
        const std::optional<gsc::Value> classname = teams_field_of(host, ctx, *h, "classname");
        row.kind = is_string(classname) && ctx.atoms().text(classname->as_atom()) == "func_tramcar" ? RowKind::Tramcar
                                                                                                      : RowKind::Ordinary;
        const std::optional<gsc::Value> flags = teams_field_of(host, ctx, *h, "spawnflags");
        row.spawnflags = flags && flags->is_int() ? flags->as_int() : 0;
    }
    return rows;
}

// A tramcar that follows its master is taken out of the world.
void park_tramcar(host::GameHost& host, std::uint32_t number, entity::GameEntity& e) {
    area::area_unlink_entity(host.geometry.area_tree, number);
    world::CollisionWorld* cw = host.geometry.collision_world;
    // The change count goes up only if the submodel was enabled, so parking a car that is already
    // off reports no change.
    if (e.collision_model && cw && cw->submodel_enabled_at(*e.collision_model) != 0) {
        cw->set_submodel_enabled(*e.collision_model, 0);
        ++host.geometry.collision_changes;
    }
}

}  // namespace

// The lowest number that may lead becomes the master, and later entities of the same name are put
// in right behind it. With 5, 9 and 12 in one team the chain ends up as 5, 12, 9, counted as 1
// team and 3 members. A name used once still makes a team of one.
std::pair<std::uint32_t, std::uint32_t> find_teams(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    const std::vector<TeamRow> rows = team_rows(host, ctx);
    entity::EntityTable& table = host.table();
    std::uint32_t teams = 0;
    std::uint32_t members = 0;
    for (std::uint32_t m = 1; m < rows.size(); ++m) {
        const TeamRow& lead = rows[m];
        if (lead.kind == RowKind::None) continue;
        entity::GameEntity* master = table.entity_at_number(m);
        if (!master || master->team_slave) continue;
        // Without spawnflag 8 a tramcar cannot lead, but it can follow a master with a lower
        // number. If the master has a higher number the car stays out, since the inner loop only
        // looks upwards.
        if (lead.kind == RowKind::Tramcar && (lead.spawnflags & 8) == 0) continue;
        // Every master names itself, so the respawn of a taken master finds
        // its team like any member's does.
        master->team_master = m;
        ++teams;
        ++members;
        for (std::uint32_t n = m + 1; n < rows.size(); ++n) {
            const TeamRow& row = rows[n];
            if (row.kind == RowKind::None || row.name != lead.name) continue;
            entity::GameEntity* member = table.entity_at_number(n);
            if (!member || member->team_slave) continue;
            // The member must take over the old chain before the master points to it. The other
            // way round it would point to itself and the chain would never end.
            member->team_chain = master->team_chain;
            member->team_master = m;
            member->team_slave = true;
            master->team_chain = n;
            ++members;
            if (row.kind == RowKind::Tramcar) park_tramcar(host, n, *member);
        }
    }
    host.teams.count = teams;
    host.teams.entity_count = members;
    return {teams, members};
}

namespace {

bool is_weapon_item(const host::GameHost& host, const entity::KindState& item) {
    return item_kind(host.weapon_list, item_index_of(item)) == ItemKind::Weapon;
}

void link_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, std::uint32_t contents,
               bool weapon) {
    const ItemBounds bounds = item_bounds(weapon);
    set_entity_link_shape(host, ctx, h, EntityLinkShape{contents, bounds.mins, bounds.maxs, entity::EntityShape::Box});
}

std::string classname_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    const std::optional<gsc::Value> v = teams_field_of(host, ctx, h, "classname");
    return is_string(v) ? ctx.atoms().text(v->as_atom()) : std::string();
}

}  // namespace

// Drops the item straight down to what lies below it and links it there. A stale handle, an entity
// without `kind_state` or one whose origin is no vector is left untouched.
void finish_spawning_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                          std::uint32_t generation) {
    const entity::EntityHandle h{number, generation};
    entity::GameEntity* e = host.table().entity_by_handle(number, generation);
    if (!e || !e->kind_state) return;
    const std::optional<gsc::Value> origin_value = teams_field_of(host, ctx, h, "origin");
    if (!origin_value || origin_value->kind() != gsc::ValueKind::Vector) return;
    const math::Vec3 origin = origin_value->as_vector();
    const bool weapon = is_weapon_item(host, *e->kind_state);
    const std::optional<gsc::Value> flags = teams_field_of(host, ctx, h, "spawnflags");
    // Spawnflag 1 keeps the item where the map put it: there is no trace, and its ground is stored
    // as 0 instead of the world.
    const bool suspended = flags && flags->is_int() && (flags->as_int() & 1) != 0;

    SpawnServices& services = spawn_services(host);
    std::optional<world::TraceResult> trace;
    std::uint32_t ground = suspended ? 0 : world::ENTITY_NUM_WORLD;
    if (!suspended && host.geometry.collision_world) {
        const ItemBounds bounds = item_bounds(weapon);
        const math::Vec3 down{origin[0], origin[1], origin[2] - 4096.0f};
        trace = services.trace_box(host, origin, down, bounds.mins, bounds.maxs, 0x411);
        if (trace && trace->startsolid) {
            // A start inside solid gets one more try from 15 units lower with the same end. An
            // item at height 100 is traced from 100 to -3996, then from 85 to -3996. If that
            // starts in solid too, the item is logged and freed.
            const math::Vec3 lower{origin[0], origin[1], origin[2] - 15.0f};
            trace = services.trace_box(host, lower, down, bounds.mins, bounds.maxs, 0x411);
        }
        if (trace && trace->startsolid) {
            log::info(ITEM_SPAWN_TARGET, "FinishSpawningItem: {} startsolid at ({} {} {})",
                      classname_text(host, ctx, h), net::trunc_to_i32(origin[0]),
                      net::trunc_to_i32(origin[1]), net::trunc_to_i32(origin[2]));
            services.free_entity(host, h);
            return;
        }
        if (trace) ground = services.trace_hit_entity(host, *trace);
    }
    // Looked up again because the services were given the host in between; an entity that is gone
    // ends the work here.
    e = host.table().entity_by_handle(number, generation);
    if (!e) return;
    e->pending_placement = false;
    e->kind_state->entity = ground;
    if (trace) {
        host.set_field_unchecked(ctx, number, generation, ctx.intern_exact("origin"), gsc::Value::vector(trace->endpos));
        const std::optional<gsc::Value> angles = teams_field_of(host, ctx, h, "angles");
        // The origin moves to the end of the trace in either case, but the angles turn only if a
        // surface was hit, since the normal comes from it.
        if (trace->fraction < 1.0f && angles && angles->kind() == gsc::ValueKind::Vector) {
            const math::Vec3 turned = services.rotate_by_yaw_pitch(angles->as_vector(), trace->normal, weapon);
            host.set_field_unchecked(ctx, number, generation, ctx.intern_exact("angles"), gsc::Value::vector(turned));
        }
    }
    link_item(host, ctx, h, 0x407c0108u, weapon);
}

// An item without a team picks itself. Otherwise one member is drawn from the chain, the master
// included: with the chain 5, 12, 9 a draw of 7 gives 7 % 3 = 1 step, which is entity 12.
RespawnPick pick_respawn_member(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle) {
    using Kind = RespawnPick::Kind;
    if (!is_string(teams_field_of(host, ctx, handle, "teamname"))) return {Kind::Member, handle};
    entity::EntityTable& table = host.table();
    const entity::GameEntity* e = table.get(handle.number, handle.generation);
    if (!e || !e->team_master) return {Kind::BadTeamMaster, {}};
    const std::uint32_t master = *e->team_master;
    std::uint32_t count = 0;
    for (std::optional<std::uint32_t> at = master; at;) {
        // Counting before the live check keeps `count` at 1 or more, so the remainder below never
        // divides by zero. A dead link is counted too, and a draw that lands on it gives
        // `NoMember`.
        ++count;
        const std::optional<entity::EntityHandle> live = table.entity_handle_at(*at);
        if (!live) break;
        at = table.get(live->number, live->generation)->team_chain;
    }
    HostDraws draws(host);
    const std::uint32_t steps = random_integer(draws) % count;
    std::uint32_t at = master;
    for (std::uint32_t i = 0; i < steps; ++i) {
        const std::optional<entity::EntityHandle> live = table.entity_handle_at(at);
        if (!live) return {Kind::NoMember, {}};
        const std::optional<std::uint32_t> next = table.get(live->number, live->generation)->team_chain;
        if (!next) return {Kind::NoMember, {}};
        at = *next;
    }
    const std::optional<entity::EntityHandle> chosen = table.entity_handle_at(at);
    if (!chosen) return {Kind::NoMember, {}};
    return {Kind::Member, *chosen};
}

// The entity that returns may be another member of the team than the one passed in. With
// `NoMember` nothing changes, while a missing master is recorded as the level's game error.
void respawn_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number, std::uint32_t generation) {
    const RespawnPick pick = pick_respawn_member(host, ctx, entity::EntityHandle{number, generation});
    if (pick.kind == RespawnPick::Kind::NoMember) return;
    if (pick.kind == RespawnPick::Kind::BadTeamMaster) {
        host.level_end.game_error = "RespawnItem: bad teammaster";
        return;
    }
    entity::GameEntity* m = host.table().entity_by_handle(pick.member.number, pick.member.generation);
    if (!m) return;
    if (m->kind_state) m->kind_state->not_networked = false;
    m->hidden = false;
    add_entity_event(*m, EVENT_ITEM_RESPAWN, 0);
    m->next_think = 0;
    // These contents differ from those of the first placement in one bit, 0x100, which is not set
    // here.
    if (m->kind_state) link_item(host, ctx, pick.member, 0x407c0008u, is_weapon_item(host, *m->kind_state));
}

// The events form a ring of four: sequence 5 writes slot 1, over the event of sequence 1. When the
// sequence number runs over to 0, `event_wraps` counts it.
void add_entity_event(entity::GameEntity& e, std::int32_t event, std::int32_t parm) {
    const std::size_t slot = e.event_sequence % 4u;
    e.events[slot] = event;
    e.event_parms[slot] = parm;
    if (++e.event_sequence == 0) ++e.event_wraps;
}

}  // namespace brov::game
