#include "game/teams.h"

#include <optional>
#include <vector>

#include "game/area/area_tree.h"

namespace brov::game {

namespace {

enum class RowKind : std::uint8_t { Ordinary, Tramcar, None };

struct TeamRow {
    RowKind kind = RowKind::None;
    gsc::Atom name;
    std::int32_t spawnflags = 0;
};

std::optional<gsc::Value> field_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                                   std::string_view name) {
    return host.read_field(ctx, h.number, h.generation, ctx.intern_exact(name));
}

bool is_string(const std::optional<gsc::Value>& v) { return v && v->kind() == gsc::ValueKind::String; }

std::vector<TeamRow> team_rows(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    const std::uint32_t end = host.table().next_fresh();
    std::vector<TeamRow> rows(end);
    for (std::uint32_t n = 0; n < end; ++n) {
        const std::optional<entity::EntityHandle> h = host.table().entity_handle_at(n);
        if (!h || n == entity::WORLD_NUMBER) continue;
        const std::optional<gsc::Value> name = field_of(host, ctx, *h, "teamname");
        if (!is_string(name)) continue;
        TeamRow& row = rows[n];
        row.name = name->as_atom();
        const std::optional<gsc::Value> classname = field_of(host, ctx, *h, "classname");
        row.kind = is_string(classname) && ctx.atoms().text(classname->as_atom()) == "func_tramcar" ? RowKind::Tramcar
                                                                                                      : RowKind::Ordinary;
        const std::optional<gsc::Value> flags = field_of(host, ctx, *h, "spawnflags");
        row.spawnflags = flags && flags->is_int() ? flags->as_int() : 0;
    }
    return rows;
}

// A tramcar that follows its master is taken out of the world.
void park_tramcar(host::GameHost& host, std::uint32_t number, entity::GameEntity& e) {
    area::area_unlink_entity(host.area_tree, number);
    world::CollisionWorld* cw = host.collision_world;
    if (e.collision_model && cw && cw->submodel_enabled_at(*e.collision_model) != 0) {
        cw->set_submodel_enabled(*e.collision_model, 0);
        ++host.collision_changes;
    }
}

}  // namespace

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
            member->team_chain = master->team_chain;
            member->team_master = m;
            member->team_slave = true;
            master->team_chain = n;
            ++members;
            if (row.kind == RowKind::Tramcar) park_tramcar(host, n, *member);
        }
    }
    host.team_count = teams;
    host.team_entity_count = members;
    return {teams, members};
}

}  // namespace brov::game
