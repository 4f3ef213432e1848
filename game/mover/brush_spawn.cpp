/*
 * Turns brush entities into movers: each spawn fills a MoverRecord from spawn keys and script
 * fields, then finish_record stores it in `host.movers`. Defaults are written back to the script
 * fields and later steps read them from there, so the order of writes matters: spawn_door stores
 * `speed` and `closespeed` before init_door_move derives the travel times. The door-like spawns
 * start from fresh_binary, the static, bobbing and pendulum brushes from a plain record.
 * finish_record takes the record by value, so nothing set on it afterwards reaches the host.
 * Sliding and rotating doors also get a think that looks for their team shortly after the spawn.
 */
#include "game/mover/brush_spawn.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "base/text.h"
#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/mover/binary_mover.h"
#include "game/mover/mover_methods.h"
#include "game/mover/mover_motion.h"
#include "game/spawn.h"
#include "game/trigger/trigger.h"
#include "math/math.h"
#include "net/codec.h"
#include "net/trajectory.h"
#include "world/collision/entities.h"
#include "world/mapworld.h"

namespace brov::game::mover {

namespace {

using gsc::Value;
using net::TrajectoryType;

std::optional<Value> field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                           std::string_view name) {
    return fields::read_script_field(host, ctx, h.number, h.generation, ctx.intern_exact(name));
}

// A number field as a float; none when absent or not a number.
std::optional<float> number_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                                  std::string_view name) {
    const std::optional<Value> v = field(host, ctx, h, name);
    if (!v || !v->is_number()) return std::nullopt;
    return v->as_f32();
}

// Answers the fallback both when there are no spawn keys at all (a script spawn) and when the key
// is missing. The result is a copy, so it does not depend on the lifetime of `keys`.
std::string key_or(const world::SpawnArgs* keys, std::string_view key, std::string_view fallback) {
    const std::string* v = keys != nullptr ? world::spawn_arg_exact(*keys, key) : nullptr;
    return v != nullptr ? *v : std::string(fallback);
}

// With spawn keys the flags come from the text alone and the entity's field is not consulted; a
// missing key counts as 0. Without keys the field decides, and a float is cut to an integer only
// under `float_field`: 2.0 gives 2 for the doors but 0 for func_static.
std::int32_t read_spawnflags(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                             const world::SpawnArgs* keys, bool float_field) {
    if (keys != nullptr) {
        const std::string* v = world::spawn_arg(*keys, "spawnflags");
        return parse_int_lenient(v != nullptr ? *v : "0");
    }
    const std::optional<Value> v = field(host, ctx, h, "spawnflags");
    if (!v) return 0;
    if (v->is_int()) return v->as_int();
    if (float_field && v->kind() == gsc::ValueKind::Float) return net::trunc_f64_to_i32(v->as_f32());
    return 0;
}

// The box as {mins, maxs} in the model's own space. It is an empty box at zero when the handle
// does not resolve, the entity has no collision model, no map is loaded or the model index is past
// the map's list, so callers can do arithmetic on it without a check.
std::pair<math::Vec3, math::Vec3> model_box(host::GameHost& host, entity::EntityHandle h) {
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (e == nullptr || !e->collision_model || host.geometry.map_world == nullptr ||
        *e->collision_model >= host.geometry.map_world->model_bounds.size()) {
        return {};
    }
    return host.geometry.map_world->model_bounds[*e->collision_model];
}

void set_bounds(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    const auto [mins, maxs] = model_box(host, h);
    set_entity_link_shape(host, ctx, h, EntityLinkShape{0xFFFFFFFFu, mins, maxs, entity::EntityShape::BrushEntity});
}

void set_light(host::GameHost& host, entity::EntityHandle h, const world::SpawnArgs* keys) {
    if (entity::GameEntity* e = host.table().get(h.number, h.generation)) e->constant_light = read_light_color(keys);
}

// Cuts to whole milliseconds but never below 1, so no travel time is zero or negative: 0.4 gives
// 1, and so does the -140 of a negative speed.
std::int32_t ms_at_least_one(double v) { return std::max(1, net::trunc_f64_to_i32(v)); }

void set_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, std::string_view name,
               const Value& v) {
    write_mover_field(host, ctx, h, name, v);
}

// Puts the mover at `pos1` as its closed place and derives the travel times. `pos1`, `pos2` and
// the `speed` field must be settled before the call, since nothing here recomputes them.
void init_door_move(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, MoverRecord& r,
                    const world::SpawnArgs* keys) {
    // Only spawn keys can name this sound; a script spawn keeps the `loop_sound` it has.
    if (const std::string* noise = keys != nullptr ? world::spawn_arg_exact(*keys, "noise") : nullptr) {
        const std::uint32_t index = trigger::register_sound_alias(host.own.configstring_cursors, host.configstrings(), *noise);
        if (entity::GameEntity* e = host.table().get(h.number, h.generation)) e->loop_sound = index & 0xFFu;
    }
    set_light(host, h, keys);
    set_field(host, ctx, h, "origin", Value::vector(r.pos1));
    r.door_state = DoorState::Closed;
    // Relinked only after `origin` is written, so the area tree takes up the entity at its closed
    // place.
    area::relink_entity(host, ctx, h.number, h.generation);
    r.move().trajectory.trBase = as_trajectory_vector(r.pos1);
    std::optional<float> speed = number_field(host, ctx, h, "speed");
    if (!speed || *speed == 0.0f) {
        set_field(host, ctx, h, "speed", Value::number(100.0f));
        speed = 100.0f;
    }
    const math::Vec3 d = math::sub(r.pos2, r.pos1);
    const double dx = d[0];
    const double dy = d[1];
    const double dz = d[2];
    // The factor 1000 makes the division by units per second come out in milliseconds: 56 units
    // become 56000, and at speed 400 the door takes 140 ms.
    const auto distance = static_cast<float>(std::sqrt(dz * dz + (dx * dx + dy * dy))) * 1000.0f;
    r.open_ms = r.close_ms = ms_at_least_one(static_cast<double>(distance) / static_cast<double>(*speed));
    r.move().trajectory.trDuration = r.open_ms;
    // Without a `closespeed`, or with 0, closing takes as long as opening. With 200 over the same
    // 56 units `close_ms` becomes 280, and the flag marks that the two times were set apart.
    const std::optional<float> close = number_field(host, ctx, h, "closespeed");
    if (close && *close != 0.0f) {
        r.close_uses_close_ms = true;
        r.close_ms = ms_at_least_one(static_cast<double>(distance) / static_cast<double>(*close));
    }
}

// A door that is no team slave and has a nonzero `health` key is marked as needing no trigger;
// otherwise the state stays Pending from fresh_binary. The team search falls due 100 ms after the
// current level time, so a door spawned at 5000 looks at 5100.
void spawn_think(host::GameHost& host, entity::EntityHandle h, MoverRecord& r, const world::SpawnArgs* keys) {
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (e != nullptr && !e->team_slave && parse_int_lenient(key_or(keys, "health", "0")) != 0)
        r.trigger_state = DoorTrigger::NotNeeded;
    r.think_kind = DoorThink::FindTeam;
    r.think_time = host.level_clock.time + 100;
}

// Turns `wait` from seconds into milliseconds in place, with 2000 for an absent or zero value. A
// wait of -1 becomes -1000, the value read_mover_wait takes as kept open. It must run once per
// spawn, as a second call would multiply by 1000 again.
void write_wait(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    const float wait = number_field(host, ctx, h, "wait").value_or(0.0f);
    set_field(host, ctx, h, "wait", Value::number(wait == 0.0f ? 2000.0f : wait * 1000.0f));
}

// Places the record and links the entity in the collision world at its pose.
void finish_record(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, MoverRecord r) {
    r.brush_spawned = true;
    // The views are synced while the record is still local, because the next line moves it into
    // the map, replacing an earlier record under the same handle.
    sync_mover_views(r);
    host.movers.insert_or_assign(h.packed(), std::move(r));
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (e != nullptr && e->collision_model && host.geometry.collision_world != nullptr) {
        world::link_entity(*host.geometry.collision_world, *e->collision_model, mover_vector_field(host, ctx, h, "origin"),
                           mover_vector_field(host, ctx, h, "angles"));
    }
}

// The common start of the three door-like classes: the trigger is still to be decided, and both
// the sliding and the turning motion are active whichever of them the class goes on to use.
MoverRecord fresh_binary(MoverKind door_class, std::int32_t spawnflags) {
    MoverRecord r;
    r.door_class = door_class;
    r.spawnflags = spawnflags;
    r.trigger_state = DoorTrigger::Pending;
    r.move().active = 1;
    r.rotate().active = 1;
    return r;
}

void spawn_door_rotating(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                         const world::SpawnArgs* keys) {
    const std::int32_t read = read_spawnflags(host, ctx, h, keys, true);
    std::int32_t flags = read;
    // Flag 1 implies flag 2, which makes the door usable while open, and bit 64 is dropped: 65 is
    // stored as 3. The tests on `read` below look at other bits, so they see the same as in
    // `flags`.
    if ((flags & 1) != 0) flags |= 2;
    flags &= ~64;
    set_field(host, ctx, h, "spawnflags", Value::integer(flags));
    MoverRecord r = fresh_binary(MoverKind::RotatingDoor, flags);
    r.sounds = register_door_sounds(host);
    float degrees = number_field(host, ctx, h, "degrees").value_or(0.0f);
    if (degrees == 0.0f) degrees = 90.0f;
    // The sign is turned after the default is filled in, so flag 16 without any `degrees` gives
    // -90.
    if ((read & 16) != 0) degrees = -degrees;
    set_field(host, ctx, h, "degrees", Value::number(degrees));
    r.degrees = degrees;
    r.usable_when_open = (flags & 2) != 0 ? 1 : 0;
    r.has_key = keys != nullptr && world::spawn_arg_exact(*keys, "key") != nullptr ? 1 : 0;
    // The axis is a mask over the angles (pitch, yaw, third angle). Flags 4 and 8 together cancel
    // out to yaw, the same as neither, so this case has to be tested before the single ones.
    if ((read & 4) != 0 && (read & 8) != 0) {
        r.rotate_axis = {0, 1, 0};
    } else if ((read & 4) != 0) {
        r.rotate_axis = {0, 0, 1};
    } else if ((read & 8) != 0) {
        r.rotate_axis = {1, 0, 0};
    } else {
        r.rotate_axis = {0, 1, 0};
    }
    set_field(host, ctx, h, "rotate", Value::vector(r.rotate_axis));
    write_wait(host, ctx, h);
    set_bounds(host, ctx, h);
    r.door_state = DoorState::RotatorClosed;
    set_light(host, h, keys);
    set_bounds(host, ctx, h);
    r.move().trajectory.trBase = as_trajectory_vector(mover_vector_field(host, ctx, h, "origin"));
    // Unlike for the sliding door, `speed` here is the duration of the swing itself in
    // milliseconds, whatever the angle: the default 1000 makes a swing of 45 or 90 degrees last
    // one second.
    float speed = number_field(host, ctx, h, "speed").value_or(0.0f);
    if (speed == 0.0f) speed = 1000.0f;
    set_field(host, ctx, h, "speed", Value::number(speed));
    r.open_ms = r.close_ms = ms_at_least_one(speed);
    r.rotate().trajectory.trBase = as_trajectory_vector(mover_vector_field(host, ctx, h, "angles"));
    r.rotate().trajectory.trDuration = r.open_ms;
    spawn_think(host, h, r, keys);
    finish_record(host, ctx, h, std::move(r));
}

// Works out the two end positions from the direction in `angles` and the size of the brush, then
// leaves times and placement to init_door_move.
void spawn_door(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h, const world::SpawnArgs* keys) {
    const std::int32_t flags = read_spawnflags(host, ctx, h, keys, true);
    MoverRecord r = fresh_binary(MoverKind::TwoPosition, flags);
    r.sounds = register_door_sounds(host);
    float speed = number_field(host, ctx, h, "speed").value_or(0.0f);
    write_wait(host, ctx, h);
    r.has_key = keys != nullptr && world::spawn_arg_exact(*keys, "key") != nullptr ? 1 : 0;
    const auto lip = static_cast<float>(parse_float_lenient(key_or(keys, "lip", "8")));
    r.dmg = parse_int_lenient(key_or(keys, "dmg", "2"));
    set_field(host, ctx, h, "dmg", Value::integer(r.dmg));
    r.pos1 = mover_vector_field(host, ctx, h, "origin");
    set_bounds(host, ctx, h);
    set_light(host, h, keys);
    set_bounds(host, ctx, h);
    const math::Vec3 angles = mover_vector_field(host, ctx, h, "angles");
    math::Vec3 dir{};
    // Yaw -1 and -2 are markers for straight up and straight down, not angles, and match only when
    // the other two components are 0. Anything else is read as pitch and yaw in degrees, where a
    // positive pitch points down.
    if (angles == math::Vec3{0, -1, 0}) {
        dir = {0, 0, 1};
    } else if (angles == math::Vec3{0, -2, 0}) {
        dir = {0, 0, -1};
    } else {
        const auto p = static_cast<float>(static_cast<double>(angles[0]) * std::numbers::pi / 180.0);
        const auto y = static_cast<float>(static_cast<double>(angles[1]) * std::numbers::pi / 180.0);
        dir = {math::cosf(p) * math::cosf(y), math::cosf(p) * math::sinf(y), -math::sinf(p)};
    }
    // The angles only gave the direction. They are cleared because finish_record links the brush
    // with this field, which would otherwise turn the brush itself.
    set_field(host, ctx, h, "angles", Value::vector({0, 0, 0}));
    if (speed == 0.0f) speed = 400.0f;
    const auto [mins, maxs] = model_box(host, h);
    const math::Vec3 size = math::sub(maxs, mins);
    // The size of the box along the direction, less the lip that stays in view. A box 64 wide
    // moving along x with lip 8 travels 56. A lip larger than the box gives a negative distance,
    // which moves the door the opposite way.
    const auto distance = static_cast<float>(std::fabs(static_cast<double>(dir[0])) * size[0] +
                                             std::fabs(static_cast<double>(dir[1])) * size[1] +
                                             std::fabs(static_cast<double>(dir[2])) * size[2] - lip);
    for (std::size_t i = 0; i < 3; ++i) r.pos2[i] = r.pos1[i] + dir[i] * distance;
    float closespeed = number_field(host, ctx, h, "closespeed").value_or(0.0f);
    // Flag 1 starts the door at its far end by exchanging the ends, so that `Closed` now means the
    // open-looking place. The sounds are exchanged in pairs to match what is seen: close_end with
    // open_end, opening with closing, the two loops and the quiet ones. The speeds trade places
    // only when `closespeed` is set; otherwise `speed` would become 0.
    if ((flags & 1) != 0) {
        std::swap(r.pos1, r.pos2);
        for (const auto& [a, b] : {std::pair{0, 3}, std::pair{1, 2}, std::pair{5, 6}, std::pair{8, 10}, std::pair{9, 11}}) {
            std::swap(r.sounds[static_cast<std::size_t>(a)], r.sounds[static_cast<std::size_t>(b)]);
        }
        if (closespeed != 0.0f) std::swap(speed, closespeed);
    }
    set_field(host, ctx, h, "speed", Value::number(speed));
    set_field(host, ctx, h, "closespeed", Value::number(closespeed));
    r.usable_when_open = (flags & 2) != 0 ? 1 : 0;
    init_door_move(host, ctx, h, r, keys);
    spawn_think(host, h, r, keys);
    finish_record(host, ctx, h, std::move(r));
}

void spawn_rotating(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                    const world::SpawnArgs* keys) {
    const std::int32_t flags = read_spawnflags(host, ctx, h, keys, true);
    MoverRecord r = fresh_binary(MoverKind::Other, flags);
    float speed = number_field(host, ctx, h, "speed").value_or(0.0f);
    if (speed == 0.0f) speed = 100.0f;
    set_field(host, ctx, h, "speed", Value::number(speed));
    math::Vec3 spin{};
    // Without flag 1 the spin stays zero and the brush does not turn. Flag 4 wins over flag 8
    // here, so flags 13 at speed 100 give a spin of (0, 0, 100).
    if ((flags & 1) != 0) {
        const std::size_t axis = (flags & 4) != 0 ? 2 : (flags & 8) != 0 ? 0 : 1;
        spin[axis] = speed;
    }
    // A missing or zero `dmg` key writes 2; any other key leaves the field untouched.
    if (parse_int_lenient(key_or(keys, "dmg", "0")) == 0) set_field(host, ctx, h, "dmg", Value::integer(2));
    set_bounds(host, ctx, h);
    init_door_move(host, ctx, h, r, keys);
    // Set after init_door_move, which fills only the sliding motion. With start time 0 the angle
    // follows from the level time alone.
    net::Trajectory& rot = r.rotate().trajectory;
    rot.trType = TrajectoryType::Linear;
    rot.trTime = 0;
    rot.trBase = as_trajectory_vector(mover_vector_field(host, ctx, h, "angles"));
    rot.trDelta = as_trajectory_vector(spin);
    if ((flags & 2) != 0) {
        if (entity::GameEntity* e = host.table().get(h.number, h.generation)) e->team_slave = true;
        if (h.number < host.geometry.area_tree.links.size()) area::area_unlink_entity(host.geometry.area_tree, h.number);
        if (host.geometry.collision_world != nullptr) (void)world::unlink_entity_model(*host.geometry.collision_world, h.number);
    }
    finish_record(host, ctx, h, std::move(r));
}

}  // namespace

// The returned list is written by slot, as DoorSound and the swaps in spawn_door address it. It
// relies on the order of DOOR_SOUND_NAMES, so a name moved there needs its index moved here too.
std::array<std::uint32_t, 12> register_door_sounds(host::GameHost& host) {
    std::array<std::uint32_t, DOOR_SOUND_NAMES.size()> index{};
    for (std::size_t i = 0; i < DOOR_SOUND_NAMES.size(); ++i) {
        index[i] = trigger::register_sound_alias(host.own.configstring_cursors, host.configstrings(), DOOR_SOUND_NAMES[i]);
    }
    // Registration order to slots: opening 1, open_end 3, closing 2,
    // close_end 0, open_loop 5, close_loop 6, locked 7, the quiet ones 8-11.
    return {index[3], index[0], index[2], index[1], 0,        index[4],
            index[5], index[6], index[7], index[8], index[9], index[10]};
}

bool spawn_binary_mover(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                        std::string_view classname, const world::SpawnArgs* keys) {
    if (classname == "func_door") {
        spawn_door(host, ctx, h, keys);
    } else if (classname == "func_door_rotating") {
        spawn_door_rotating(host, ctx, h, keys);
    } else if (classname == "func_rotating") {
        spawn_rotating(host, ctx, h, keys);
    } else {
        // Reached before anything is written, so the entity can still be offered to another spawn.
        return false;
    }
    return true;
}

bool spawn_func_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                       std::string_view classname, const world::SpawnArgs* keys) {
    const bool is_static = classname == "func_static";
    const bool bobbing = classname == "func_bobbing";
    const bool pendulum = classname == "func_pendulum";
    if (!is_static && !bobbing && !pendulum) return false;
    set_field(host, ctx, h, "origin", Value::vector({0, 0, 0}));
    set_light(host, h, keys);
    set_bounds(host, ctx, h);
    MoverRecord r;
    r.trigger_state = DoorTrigger::NoDoor;
    r.move().trajectory.trDuration = 1;
    if (is_static) {
        // Flags from spawn keys are cut to their low eight bits, so 257 counts as 1; those from a
        // script field keep all their bits.
        const std::int32_t flags = read_spawnflags(host, ctx, h, keys, false) & (keys != nullptr ? 0xFF : ~0);
        if ((flags & 1) != 0) {
            if (h.number < host.geometry.area_tree.links.size()) area::area_unlink_entity(host.geometry.area_tree, h.number);
            if (host.geometry.collision_world != nullptr) (void)world::unlink_entity_model(*host.geometry.collision_world, h.number);
        }
        if ((flags & 6) != 0) set_field(host, ctx, h, "health", Value::integer(9999));
        // Flag 2 or 4 makes the brush damageable with health 9999. Otherwise a nonzero `health`
        // key does, and a script spawn, having no keys, depends on the flags alone.
        r.damageable = (flags & 6) != 0 || (keys != nullptr && parse_int_lenient(key_or(keys, "health", "0")) != 0);
        r.rotate().trajectory.trBase = as_trajectory_vector(mover_vector_field(host, ctx, h, "angles"));
        finish_record(host, ctx, h, std::move(r));
        return true;
    }
    const auto key_float = [keys](std::string_view key, std::string_view fallback) {
        return static_cast<float>(parse_float_lenient(key_or(keys, key, fallback)));
    };
    // One key with two meanings: for a bobbing brush the seconds of a full cycle, for a pendulum
    // how far it swings to each side.
    const float key_speed = key_float("speed", bobbing ? "4" : "30");
    if (bobbing) set_field(host, ctx, h, "speed", Value::number(key_speed));
    const float height = key_float("height", "32");
    set_field(host, ctx, h, "dmg", Value::integer(parse_int_lenient(key_or(keys, "dmg", "2"))));
    const float phase = key_float("phase", "0");
    const Cvar* gravity_cvar = cvar_find(host.cvars(), "g_gravity");
    const auto g = gravity_cvar != nullptr ? static_cast<float>(parse_float_lenient(gravity_cvar->value)) : 0.0f;
    // The pendulum's length is how far the brush reaches below its origin, held to at least 8 so
    // that the division below never meets zero.
    const float length = std::max(std::fabs(model_box(host, h).first[2]), 8.0f);
    // The frequency is sqrt(g / 3L) / 2π. With gravity 768 and length 64 the root is 2, the
    // frequency about 0.318 per second and the period 3141 ms. Only the pendulum uses this result.
    const auto root = static_cast<float>(std::sqrt(static_cast<double>(g) / (3.0 * static_cast<double>(length))));
    const auto frequency = static_cast<float>(0.15915494309189535 * static_cast<double>(root));
    const std::int32_t period_ms = net::trunc_f64_to_i32(1000.0 / static_cast<double>(frequency));
    // Read back after the write above, so a bobbing brush with speed 0 gets 100 and a cycle of 100
    // seconds instead of an empty one. The pendulum's swing keeps `key_speed` and is not changed
    // by this default.
    std::optional<float> field_speed = number_field(host, ctx, h, "speed");
    if (!field_speed || *field_speed == 0.0f) {
        set_field(host, ctx, h, "speed", Value::number(100.0f));
        field_speed = 100.0f;
    }
    set_bounds(host, ctx, h);
    const math::Vec3 angles = mover_vector_field(host, ctx, h, "angles");
    r.rotate().trajectory.trBase = as_trajectory_vector(angles);
    if (pendulum) {
        net::Trajectory& tr = r.rotate().trajectory;
        tr.trType = TrajectoryType::Sine;
        // The phase is a fraction of a cycle turned into a time offset: 0.25 of a 3141 ms period
        // gives 785.
        tr.trTime = net::trunc_f64_to_i32(static_cast<double>(phase) * static_cast<double>(period_ms));
        tr.trDuration = period_ms;
        tr.trDelta = {0.0f, 0.0f, key_speed};
        r.rotate().active = 1;
    } else {
        const std::int32_t ms = net::trunc_f64_to_i32(static_cast<double>(*field_speed * 1000.0f));
        const std::optional<Value> flags = field(host, ctx, h, "spawnflags");
        const std::int32_t bits = flags && flags->is_int() ? flags->as_int() : 0;
        // Flag 1 moves along x, flag 2 along y, none along z, and flag 1 wins when both are set.
        // With height 32 and flag 1 the sine's reach is (32, 0, 0) to either side of the zero
        // origin set at the start.
        const math::Vec3 dir = (bits & 1) != 0 ? math::Vec3{1, 0, 0} : (bits & 2) != 0 ? math::Vec3{0, 1, 0} : math::Vec3{0, 0, 1};
        net::Trajectory& tr = r.move().trajectory;
        tr.trType = TrajectoryType::Sine;
        tr.trTime = net::trunc_f64_to_i32(static_cast<double>(phase) * static_cast<double>(ms));
        tr.trDuration = ms;
        tr.trBase = {0.0f, 0.0f, 0.0f};
        tr.trDelta = {dir[0] * height, dir[1] * height, dir[2] * height};
        r.move().active = 1;
    }
    // Set for bobbing and pendulum brushes only, since the static brush has returned by now; this
    // is what mover_crushes reads.
    r.simple_binary = true;
    finish_record(host, ctx, h, std::move(r));
    return true;
}

}  // namespace brov::game::mover
