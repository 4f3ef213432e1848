/*
 * Keeps the area tree and the collision world in step with an entity's position, angles, shape and
 * contents. A relink reads the entity, snaps its angles, works out link bounds for its shape,
 * files it in the tree and then moves its collision model or its placed copy. Contents changes
 * write the entity, its tree row and its placed copy together, and renew the tree's stamp so that
 * lists drawn from it are drawn again. The script calls for solidity and contents sit on top of
 * these steps. Model and field reads go through the host and may run other code, so entity
 * pointers are resolved again after them.
 */
#include "game/area/relink.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "base/text.h"
#include "game/host/game_host.h"
#include "math/x87.h"
#include "world/collision/entities.h"

namespace brov::game::area {

namespace {

using entity::EntityShape;
using entity::GameEntity;
using gsc::Value;

// The squared distance within which an angle counts as a whole degree.
constexpr double SNAP_WINDOW = 1.0000001111620804e-6;

// A cell that holds no vector reads as the zero vector, so an entity with no origin or angles set
// links at the world origin, unturned.
math::Vec3 vector_cell(const GameEntity& e, std::size_t cell) {
    const Value& v = at(e.cells, cell);
    return v.kind() == gsc::ValueKind::Vector ? v.as_vector() : math::Vec3{0.0f, 0.0f, 0.0f};
}

// Vehicles are left out on purpose of the two uses in relinking: they get rotated bounds like
// brushes, but neither their model's contents nor a placed copy is written for them.
bool is_brush(EntityShape shape) { return shape == EntityShape::BrushEntity || shape == EntityShape::BrushModel; }

// Bounds grow by 1 on every side. With origin x 100 and bounds -16 to 16, the link spans 83 to
// 117.
AreaLinkParams box_link(const math::Vec3& origin, const math::Vec3& mins, const math::Vec3& maxs,
                        std::uint32_t contents) {
    AreaLinkParams p;
    for (int i = 0; i < 3; ++i) {
        p.absmin[i] = (origin[i] + mins[i]) - 1.0f;
        p.absmax[i] = (origin[i] + maxs[i]) + 1.0f;
    }
    p.contents = contents;
    return p;
}

// A square in the order least x, least y, greatest x, greatest y, without the margin of 1 that the
// link bounds get.
AreaRect radius_rect(const math::Vec3& origin, float r) {
    return {origin[0] - r, origin[1] - r, origin[0] + r, origin[1] + r};
}

// Bounds that hold the box however it is turned about its origin, so the exact angles do not
// matter, only which axes are turned. Take bounds {-30, -40, 0} to {30, 40, 120} at the world
// origin. The radius is sqrt(900 + 1600 + 14400) = 130, giving -131 to 131 on each axis. Under the
// CoD4 rules a turn about z alone gives a radius of 50, so x and y span -51 to 51 and z spans -1
// to 121.
AreaLinkParams rotated_link(const RulesProfile& rules, const math::Vec3& origin, const math::Vec3& angles,
                            const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t contents) {
    math::Vec3 e{};
    // The farther side counts on each axis, because the turn is about the origin and the box need
    // not be centred on it.
    for (int i = 0; i < 3; ++i) e[i] = std::max(std::fabs(mins[i]), std::fabs(maxs[i]));
    AreaLinkParams p;
    p.contents = contents;
    if (!rules.cod4_link_rules) {
        const float r = std::sqrt((e[0] * e[0] + e[1] * e[1]) + e[2] * e[2]);
        for (int i = 0; i < 3; ++i) {
            p.absmin[i] = (origin[i] - r) - 1.0f;
            p.absmax[i] = (origin[i] + r) + 1.0f;
        }
        return p;
    }
    // The height stays as it is while the entity only turns about z.
    const bool upright = angles[0] == 0.0f && angles[2] == 0.0f;
    // This branch sums in double and rounds to float before the margin is added, while the one
    // above stays in float. Sharing the arithmetic could shift bounds in their last bits.
    double sum = static_cast<double>(e[0]) * e[0] + static_cast<double>(e[1]) * e[1];
    if (!upright) sum += static_cast<double>(e[2]) * e[2];
    const double r = std::sqrt(sum);
    for (int i = 0; i < 2; ++i) {
        p.absmin[i] = static_cast<float>(static_cast<double>(origin[i]) - r) - 1.0f;
        p.absmax[i] = static_cast<float>(static_cast<double>(origin[i]) + r) + 1.0f;
    }
    if (upright) {
        p.absmin[2] = (origin[2] + mins[2]) - 1.0f;
        p.absmax[2] = (origin[2] + maxs[2]) + 1.0f;
    } else {
        p.absmin[2] = static_cast<float>(static_cast<double>(origin[2]) - r) - 1.0f;
        p.absmax[2] = static_cast<float>(static_cast<double>(origin[2]) + r) + 1.0f;
    }
    return p;
}

// Gives empty text when the field is missing or is not a string. The read takes the script
// context, so the caller should not rely on an entity pointer obtained before it.
std::string model_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                        std::uint32_t generation) {
    const std::optional<Value> v = host.read_field(ctx, number, generation, ctx.intern_exact("model"));
    if (!v || v->kind() != gsc::ValueKind::String) return {};
    return ctx.atoms().text(v->as_atom());
}

}  // namespace

// Pulls an angle within about 0.001 of a whole degree onto it and leaves others as they are.
// 89.9996 becomes 90.4996, rounds to 90 and is 0.0004 away, so it snaps; 89.9 is 0.1 away and
// stays. The rules differ below zero: for -89.9996 the floor gives -90 and snaps, but truncation
// gives -89, nearly a whole degree off, so the angle is kept. A NaN fails the comparison and
// passes through.
math::Vec3 snap_angles(const RulesProfile& rules, const math::Vec3& angles) {
    math::Vec3 out = angles;
    for (float& v : out) {
        const double shifted = static_cast<double>(v) + 0.5;
        const double r = rules.snap_angles_by_floor ? std::floor(shifted) : std::trunc(shifted);
        const double d = r - static_cast<double>(v);
        if (d * d < SNAP_WINDOW) v = static_cast<float>(r);
    }
    return out;
}

// Does nothing for a stale handle or an entity linked to a parent. A given `position` stands in
// for the entity's own origin and angles; without one both come from its cells.
void relink_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number, std::uint32_t generation,
                   const std::optional<EntityPlacement>& position) {
    entity::EntityTable& table = host.table();
    GameEntity* e = table.entity_by_handle(number, generation);
    if (!e || e->linked_to_parent) return;
    if (e->world_unlinked) {
        area_unlink_entity(host.geometry.area_tree, number);
        return;
    }
    const RulesProfile& rules = host.rules();
    const math::Vec3 origin = position ? position->origin : vector_cell(*e, entity::CELL_ORIGIN);
    const math::Vec3 given = position ? position->angles : vector_cell(*e, entity::CELL_ANGLES);
    const math::Vec3 angles = snap_angles(rules, given);
    bool changed = false;
    // Written as a negated equality so that a NaN angle counts as changed.
    for (int i = 0; i < 3; ++i) changed = changed || !(angles[i] == given[i]);
    if (changed) {
        // The snapped angles go back into the entity, so later reads agree with what was linked.
        // The exact ones are kept only when they came from the entity itself and the rules ask for
        // it.
        at(e->cells, entity::CELL_ANGLES) = Value::vector(angles);
        if (!position && rules.keep_unsnapped_angles) e->unsnapped_angles = given;
    }

    // Copied before the model reads below, because both are still needed after the entity has been
    // resolved again.
    const std::uint32_t contents = e->contents;
    const EntityShape shape = e->shape;
    AreaLinkParams params;
    switch (shape) {
    // An entity without a shape leaves the tree, except under the CoD4 rules when the host reports
    // client link data for it.
    case EntityShape::None: {
        std::optional<AreaLinkParams> client;
        if (rules.cod4_link_rules) client = client_link_params_cod4(host, ctx, number, generation, origin);
        if (!client) {
            area_unlink_entity(host.geometry.area_tree, number);
            return;
        }
        params = *client;
        break;
    }
    case EntityShape::Box:
    case EntityShape::TurretBox:
        params = box_link(origin, e->mins, e->maxs, contents);
        break;
    case EntityShape::BrushEntity:
    case EntityShape::BrushModel:
    case EntityShape::Vehicle:
        // Only exactly zero angles keep the tight box; any other angle, even a turn about z alone,
        // takes the wider rotated bounds.
        params = angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f
                     ? box_link(origin, e->mins, e->maxs, contents)
                     : rotated_link(rules, origin, angles, e->mins, e->maxs, contents);
        break;
    default: {
        // The bounds are read from the entity before the model field is fetched, since that fetch
        // may leave the pointer stale.
        params = box_link(origin, e->mins, e->maxs, contents);
        const std::string model = model_field(host, ctx, number, generation);
        if (rules.cod4_link_rules) {
            if (const std::optional<float> r = model_radius_cod4(host, ctx, number, generation, model)) {
                params.explicit_box = true;
                params.box = radius_rect(origin, *r);
            }
        } else if (const std::optional<AreaRect> b = host.hooks().model_bounds_by_name(host, model)) {
            // The model's bounds decide only where the entity is filed in the tree; `absmin` and
            // `absmax` still come from the entity. With origin x 100 and model bounds -5 to 20,
            // the filing box runs from 95 to 120.
            params.explicit_box = true;
            params.box = {origin[0] + (*b)[0], origin[1] + (*b)[1], origin[0] + (*b)[2], origin[1] + (*b)[3]};
        }
        break;
    }
    }
    area_link_entity(host.geometry.area_tree, number, params);

    world::CollisionWorld* cw = host.geometry.collision_world;
    if (!cw) return;
    // The reads above may have run script-visible code; resolve again.
    e = table.entity_by_handle(number, generation);
    if (!e) return;
    // Id 0 and no id are treated alike here: the entity has no collision model of its own to move.
    const std::uint32_t model = e->collision_model.value_or(0);
    if (model != 0) {
        world::link_entity(*cw, model, origin, angles);
        if (is_brush(shape)) cw->set_submodel_contents(model, contents);
    } else if (is_brush(shape)) {
        // A brush without its own collision model takes part in traces through a copy placed under
        // its entity number.
        set_placed_model(*cw, number, PlacedModelValue{origin, angles, contents});
    }
}

// Any earlier copy for the entity is erased first, so it has at most one, and no value means
// removal only. A replaced copy moves to the end of the list.
void set_placed_model(world::CollisionWorld& world, std::uint32_t entity,
                      const std::optional<PlacedModelValue>& value) {
    world.placed_copies.update(world.has_placed_copies, [&](std::vector<world::PlacedCopy>& copies) {
        std::erase_if(copies, [&](const world::PlacedCopy& c) { return c.entity_num == entity; });
        if (!value) return;
        world::PlacedCopy copy;
        const math::Vec3& a = value->angles;
        copy.rotated = a[0] != 0.0f || a[1] != 0.0f || a[2] != 0.0f ? 1 : 0;
        // The axis is filled only for a turned copy; an unturned one keeps the default, so
        // `rotated` has to be checked before the axis is read.
        if (copy.rotated) {
            const math::Axis axis = math::angles_to_entity_axis(a[0], a[1], a[2]);
            for (std::size_t row = 0; row < 3; ++row) {
                for (std::size_t col = 0; col < 3; ++col) copy.axis[row * 3 + col] = axis[row][col];
            }
        }
        copy.entity_num = entity;
        copy.origin = value->origin;
        copy.contents = value->contents;
        copies.push_back(copy);
    });
}

// Edits the copy in place, keeping its position, angles and place in the list. An entity without a
// copy is left without one.
void set_placed_model_contents(world::CollisionWorld& world, std::uint32_t entity, std::uint32_t contents) {
    world.placed_copies.update(world.has_placed_copies, [&](std::vector<world::PlacedCopy>& copies) {
        for (world::PlacedCopy& c : copies) {
            if (c.entity_num == entity) c.contents = contents;
        }
    });
}

// An entity with no shape keeps its contents, and its tree row is not touched either. The bounds
// are not worked out again here; a caller that needs that relinks afterwards.
void set_entity_contents(host::GameHost& host, std::uint32_t number, std::uint32_t generation,
                         std::uint32_t contents) {
    GameEntity* e = host.table().entity_by_handle(number, generation);
    if (e && e->shape != EntityShape::None) {
        e->contents = contents;
        if (number < host.geometry.area_tree.links.size()) {
            host.geometry.area_tree.links[number].contents = contents;
            // A mask list counts as current while the stamp is unchanged, so without this it would
            // go on answering from the old contents.
            area::area_tree_changed(host.geometry.area_tree);
        }
    }
    if (host.geometry.collision_world && entity::has_placed_model(host.table(), host.geometry.collision_world, number, generation)) {
        set_placed_model_contents(*host.geometry.collision_world, number, contents);
    }
}

void remove_placed_model(host::GameHost& host, std::uint32_t number, std::uint32_t generation) {
    if (!entity::has_placed_model(host.table(), host.geometry.collision_world, number, generation)) return;
    set_placed_model(*host.geometry.collision_world, number, std::nullopt);
}

// Returns false, changing nothing, unless the entity has a mover record with `toggle` set that is
// neither a binary mover nor a door. True means the toggle applied, not that the entity ended up
// linked, since a relink can stop early.
bool toggle_entity_link(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                        std::uint32_t generation) {
    const mover::MoverRecord* record = mover::mover_state_for_entity(host.movers, {number, generation});
    if (!record || record->toggle == 0 || record->binary_mover != 0 ||
        record->state != mover::DoorState::NoDoor)
        return false;
    if (number < host.geometry.area_tree.links.size() && host.geometry.area_tree.links[number].linked()) {
        area_unlink_entity(host.geometry.area_tree, number);
        // Unlinking touches only the tree, so the placed copy has to be removed as well or it
        // would remain in the collision world. The relink in the other branch puts both back.
        remove_placed_model(host, number, generation);
    } else {
        relink_entity(host, ctx, number, generation);
    }
    return true;
}

// Adds the radii of the model and of every attachment, as if they were laid end to end: 30 with
// attachments of 5 and 2 gives 37. An empty name gives none, whatever is attached, and is tested
// before the rules are, so only a named model on a host without the CoD4 rules is an internal
// error.
std::optional<float> model_radius_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t number,
                                       std::uint32_t generation, std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (!host.rules().cod4_link_rules) internal_error("CoD4 host state on a non-CoD4 host");
    host::Cod4LinkHooks& cod4 = host::cod4_link_hooks(host);
    double radius = cod4.cod4_model_radius(host, name);
    if (const GameEntity* e = host.table().get(number, generation)) {
        for (const entity::Attachment& a : e->attachments) {
            radius += cod4.cod4_model_radius(host, ctx.atoms().text(gsc::Atom{a.model}));
        }
    }
    return static_cast<float>(radius);
}

// Gives none when the host has no client data for the entity. The half size is 1 or 1.5 before the
// margin, so the bounds reach 2 or 2.5 from the origin on each axis. Contents are 0x2100, or
// 0x202100 with the small box.
std::optional<AreaLinkParams> client_link_params_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      std::uint32_t number, std::uint32_t generation,
                                                      const math::Vec3& origin) {
    const std::optional<host::Cod4LinkHooks::ClientLinkCod4> client =
        host::cod4_link_hooks(host).cod4_client_link(host, {number, generation});
    if (!client) return std::nullopt;
    const float h = client->small_box ? 1.0f : 1.5f;
    AreaLinkParams p;
    p.contents = 0x2100u | (client->small_box ? 1u << 21 : 0u);
    for (int i = 0; i < 3; ++i) {
        p.absmin[i] = (origin[i] - h) - 1.0f;
        p.absmax[i] = (origin[i] + h) + 1.0f;
    }
    if (const std::optional<float> r = model_radius_cod4(host, ctx, number, generation, client->weapon_model)) {
        // As with other models, the radius changes only where the client is filed, not the bounds
        // it is tested with.
        p.explicit_box = true;
        p.box = radius_rect(origin, *r);
    }
    return p;
}

// Records the flag on the entity, then changes contents for brush models and, under the CoD4
// rules, for models; other shapes keep theirs. The collision model's enabled flag follows last.
// The entity is not relinked, so its link bounds stay as they were.
gsc::VmResult<gsc::Value> set_entity_solid(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                           bool solid) {
    if (!self.is_entity()) return gsc::VmError::bad_type("needs an entity receiver");
    const gsc::EntId id = self.entity_id();
    GameEntity* e = host.table().entity_by_handle(id.number, id.generation);
    if (!e) return gsc::VmError::bad_type("no such entity");
    e->solid = solid;
    if (e->shape == EntityShape::BrushModel) {
        set_entity_contents(host, id.number, id.generation, solid ? 1u : 0u);
    } else if (e->shape == EntityShape::Model && host.rules().cod4_link_rules) {
        set_entity_contents(host, id.number, id.generation, solid ? 0x2080u : 0u);
    }
    e = host.table().entity_by_handle(id.number, id.generation);
    const std::uint32_t model = e ? e->collision_model.value_or(0) : 0;
    world::CollisionWorld* cw = host.geometry.collision_world;
    const std::uint8_t wanted = solid ? 1 : 0;
    // Counts calls, while `collision_changes` below counts real changes of the flag. Two
    // `notsolid` calls in a row on an enabled model add 2 here and 1 there.
    if (model != 0 && cw && model < cw->submodels.size()) ++host.geometry.brush_revision;
    if (model != 0 && cw && cw->submodel_enabled_at(model) != wanted) {
        cw->set_submodel_enabled(model, wanted);
        ++host.geometry.collision_changes;
    }
    return Value();
}

// Returns the contents from before the call, or 0 for an entity that is gone or has no shape. The
// value is handed back as a signed integer, so contents with the top bit set read as negative.
gsc::VmResult<gsc::Value> builtin_setcontents(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const gsc::Value> args) {
    if (!self.is_entity()) return gsc::VmError::bad_type("needs an entity receiver");
    if (args.empty() || !args[0].is_int()) return gsc::VmError::bad_type("setContents takes an int");
    const gsc::EntId id = self.entity_id();
    const GameEntity* e = host.table().get(id.number, id.generation);
    const std::uint32_t previous = e && e->shape != EntityShape::None ? e->contents : 0;
    // The contents are set before the relink, which copies them from the entity into the new link;
    // the other way round would link with the old ones.
    set_entity_contents(host, id.number, id.generation, static_cast<std::uint32_t>(args[0].as_int()));
    relink_entity(host, ctx, id.number, id.generation);
    return Value::integer(static_cast<std::int32_t>(previous));
}

gsc::VmResult<gsc::Value> builtin_solid(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                        std::span<const gsc::Value>) {
    return set_entity_solid(host, ctx, self, true);
}

gsc::VmResult<gsc::Value> builtin_notsolid(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const gsc::Value>) {
    return set_entity_solid(host, ctx, self, false);
}

}  // namespace brov::game::area
