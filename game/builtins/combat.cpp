/*
 * Carries out combat for script builtins: bullet traces, player damage and suicide, obituaries,
 * and radius damage to players and other entities. Results go out as temp entities, damage and
 * explosion records, and queued notifies and script calls. A blast is a walk over a list of
 * targets, kept on a stack in the shared combat state: `builtin_radiusdamage` pushes it and
 * `radius_damage_impl` takes targets from the top one. The walk stops whenever a player's damage
 * callback has been queued and continues at the next call, so each target is judged at its own
 * turn and not when the blast starts.
 */
#include "game/builtins/combat.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "game/builtins/client.h"
#include "game/builtins/set.h"
#include "game/builtins/value_kinds.h"
#include "game/combat/bullet_trace.h"
#include "game/combat/dir_to_byte.h"
#include "game/combat/missile.h"
#include "game/combat/model_shapes.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "game/host/small_routines.h"
#include "game/script/clients.h"
#include "game/script/damage.h"
#include "game/script/kill_yaw.h"
#include "game/temp_entity/temp_entity.h"
#include "game/vehicle/vehicle.h"
#include "world/entity_numbers.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

constexpr std::string_view COMBAT_TARGET = "brov_server::game::builtins::combat";
constexpr std::string_view DAMAGE_CALLBACK = "CodeCallback_PlayerDamage";
// The event for a weapon without `rifleBullet`; the rifle event is the next number, 174. The body
// impact below follows the same pattern with 175 and 176, so the two members of a pair must stay
// adjacent.
constexpr std::int32_t PISTOL_IMPACT_EVENT = 173;
constexpr std::int32_t BODY_IMPACT_EVENT = 175;
// How far above the dead player's origin a dropped grenade starts; `DROP_SPEED` scales its random
// velocity.
constexpr float DROP_HEIGHT = 40.0f;
constexpr float DROP_SPEED = 160.0f;
// The fixed box, relative to the entity's origin, that stands for turrets and damageable entities
// in radius damage, whatever their real model.
constexpr math::Vec3 SHAPE_BOX_MINS{-32.0f, -32.0f, 0.0f};
constexpr math::Vec3 SHAPE_BOX_MAXS{32.0f, 32.0f, 56.0f};

// Splits a packed handle: the low 32 bits are the entity number, the high 32 the generation. For
// example 0x0000000200000046 is number 70, generation 2.
entity::EntityHandle unpack(std::uint64_t packed) {
    return {static_cast<std::uint32_t>(packed), static_cast<std::uint32_t>(packed >> 32)};
}

Value entity_value(entity::EntityHandle h) { return Value::entity(h.ent_id()); }
gsc::Receiver receiver_of(entity::EntityHandle h) { return gsc::Receiver::entity(h.ent_id()); }

// An Int, or a Float truncated toward zero (NaN 0, saturated).
VmResult<std::int32_t> whole_number(const Value& v) {
    // 2.9 gives 2 and -2.9 gives -2. Another kind of value, a numeric string included, is an error
    // and is not converted.
    if (v.is_int()) return v.as_int();
    if (v.is_float()) return saturating_i32(static_cast<double>(v.as_float()));
    return VmError::bad_type("expected a number");
}

// Asks with number and generation together, because handles kept in records and walks can outlive
// their entity.
bool is_live(host::GameHost& host, entity::EntityHandle h) { return host.entity_alive(h.number, h.generation); }

// Reads the position through the script-visible "origin" field. None when the field holds
// something other than a vector, which callers treat as an entity that cannot take part.
std::optional<math::Vec3> origin_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    const Value v = host.get_field(ctx, h.number, h.generation, ctx.intern_exact("origin"));
    if (!is_vector(v)) return std::nullopt;
    return v.as_vector();
}

// The entity that stands in wherever a callback or notify needs an attacker and no entity was
// given.
entity::EntityHandle world_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    return host.table().spawn_worldspawn(ctx);
}

// The unit direction of a hit: United Offensive and 1.5 in single
// precision, 1.1 in double precision rounded once.
math::Vec3 hit_direction(const host::GameHost& host, const math::Vec3& v) {
    if (host.rules().hit_direction_in_double) {
        // The squares, sum and root are taken in double, but the length is narrowed to float
        // before its inverse is taken in double again. Dropping that cast would change the last
        // bits of the result.
        const float length = static_cast<float>(
            std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]));
        // A zero vector stays zero, so no division by zero follows. (3, 4, 0) has length 5 and
        // inverse 0.2 and gives about (0.6, 0.8, 0).
        if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
        const double inverse = 1.0 / double{length};
        return {static_cast<float>(v[0] * inverse), static_cast<float>(v[1] * inverse),
                static_cast<float>(v[2] * inverse)};
    }
    const float length = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
    if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
    // Multiplies by one rounded inverse and does not divide each component, which can differ in
    // the last bit.
    const float inverse = 1.0f / length;
    return {v[0] * inverse, v[1] * inverse, v[2] * inverse};
}

// Keeps the difference between an entity and anything else, so that the yaw routine can tell a
// missing inflictor or attacker from a real one.
script::KillParty party_of(const Value& v) {
    return is_entity(v) ? script::KillParty::entity(handle_of(v)) : script::KillParty::non_entity();
}

}  // namespace

void queue_bullet_hit_effects(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const weapon::WeaponDef& def,
                              std::uint32_t victim, const math::Vec3& point, const math::Vec3& dir,
                              std::int32_t attacker_number) {
    // Shifts both events to their rifle forms: 174 and 176 with a rifle bullet, 173 and 175
    // without.
    const std::int32_t k = def.sounds.rifleBullet ? 1 : 0;
    // The hit direction squeezed into one byte code. The surface event carries it twice, as
    // `eventParm` and as `scale`; the body event carries no direction.
    const auto dir_byte = static_cast<std::int32_t>(combat::dir_to_byte(dir));
    temp_entity::TempEntityEvent surface;
    surface.header[0] = 2;
    surface.event = k + PISTOL_IMPACT_EVENT;
    surface.eventParm = dir_byte;
    surface.surfType = 7;
    surface.clientNum = 0;
    surface.scale = dir_byte;
    surface.otherEntityNum = attacker_number;
    surface.origin = point;
    temp_entity::queue_temp_entity(host, ctx, surface);
    // The second event names the victim in `clientNum`, where the surface event has 0. Both share
    // the hit point and the attacker's number.
    temp_entity::TempEntityEvent body;
    body.header[0] = 3;
    body.event = k + BODY_IMPACT_EVENT;
    body.eventParm = 0;
    body.surfType = 7;
    body.clientNum = static_cast<std::int32_t>(victim);
    body.scale = 0;
    body.otherEntityNum = attacker_number;
    body.origin = point;
    temp_entity::queue_temp_entity(host, ctx, body);
}

namespace {

// The kill callback on the victim, with the victim's number as the host
// operation after it.
void queue_killed_callback(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle victim,
                           std::vector<Value> args) {
    // The host may add arguments of its own to the common list, so the final argument count is not
    // fixed here.
    std::vector<Value> full = host.extra_callback_args(script::KILLED_CALLBACK, std::move(args));
    ctx.queue_script_call_then_host_op(ctx.intern_exact(script::CALLBACK_FILE),
                                       ctx.intern_exact(script::KILLED_CALLBACK), receiver_of(victim),
                                       std::move(full), victim.number);
}

}  // namespace

// Traces the world first and then tests models and bodies against that result. The answer is a
// script array with the keys fraction, position, entity, normal and surfacetype, which are set on
// a miss as well.
VmResult<Value> builtin_bullettrace(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    if (args.size() < 4 || !is_vector(args[0]) || !is_vector(args[1])) {
        return VmError::bad_type("bulletTrace takes a start, an end, hitCharacters and ignoreEnt");
    }
    const VmResult<bool> characters = bool_argument(args[2]);
    if (!characters) return characters.error();
    std::optional<entity::EntityHandle> pass;
    // Any other kind of value means that no entity is ignored; it is not an error.
    if (is_entity(args[3])) pass = handle_of(args[3]);
    const math::Vec3 start = args[0].as_vector();
    const math::Vec3 end = args[1].as_vector();
    // The cast also gives null when no link services are set, so both cases end as a missing
    // builtin.
    auto* source = dynamic_cast<combat::BulletSceneSource*>(host.link_services);
    if (source == nullptr) return VmError::missing_builtin(ctx.intern_exact("bullettrace"));
    const combat::BulletTraceResult world = combat::bullet_trace_world(host.geometry.collision_world, &host.table(), start, end);
    // Starts as the world's result, which is what the models and bodies are measured against.
    combat::BulletTraceResult hit = world;
    source->with_bullet_scene(host, [&](const combat::BulletTraceScene& lent) {
        // The frame's posed models, unless the scene lends its own.
        combat::BulletTraceScene scene = lent;
        std::vector<combat::BulletModelShape> models;
        if (scene.models.empty()) {
            models = combat::gather_model_trace_shapes(host, ctx);
            scene.models = models;
        }
        // `world` is passed in so that a model or body hit is weighed against what the world trace
        // already found.
        hit = combat::bullet_trace_models_bodies(scene, start, end, *characters, pass, world);
    });

    // On a miss the fraction is forced to 1, the surface type is "none" and the normal becomes the
    // direction of the line: from (0, 0, 0) to (0, 0, -100) it is (0, 0, -1).
    const bool nothing = hit.kind == combat::BULLET_HIT_NOTHING;
    math::Vec3 normal = hit.normal;
    if (nothing) {
        // The way of the line; none for a line of no length.
        const math::Vec3 d{end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A NaN length fails the first test and one that overflowed to infinity fails the second;
        // both give the zero vector, as does a line whose start equals its end.
        normal = length > 0.0f && std::isfinite(length) ? math::Vec3{d[0] / length, d[1] / length, d[2] / length}
                                                         : math::Vec3{0.0f, 0.0f, 0.0f};
    }
    const gsc::ArrayId array = ctx.new_array();
    auto put = [&](std::string_view key, const Value& v) {
        ctx.array_set(array, gsc::ArrayKey::str_key(ctx.intern_exact(key)), v);
    };
    put("fraction", Value::number(nothing ? 1.0f : hit.fraction));
    put("position", Value::vector(hit.end));
    // Holds an entity only when one was hit. A hit on the world leaves an empty value, so scripts
    // must test for it.
    put("entity", hit.kind == combat::BULLET_HIT_ENTITY ? entity_value(hit.entity) : Value());
    put("normal", Value::vector(normal));
    put("surfacetype", Value::string(ctx.intern_exact(nothing ? "none" : "default")));
    return Value::array(array);
}

// Applies damage to a player: effects, health and a damage record for every positive hit on a
// client with a record, then, if it kills, the grenade drop, the "death" notify and the killed
// callback. The nine arguments are inflictor, attacker, damage, flags, means of death, weapon
// name, point, direction and hit location.
VmResult<Value> builtin_finishplayerdamage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                           std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.size() != 9) return VmError::bad_type("finishPlayerDamage takes nine arguments");
    const VmResult<std::int32_t> amount = whole_number(args[2]);
    if (!amount) return amount.error();
    const VmResult<std::int32_t> flags = whole_number(args[3]);
    if (!flags) return flags.error();
    // Tested after both numbers were read, so a flags value of the wrong type is an error even
    // when the damage is zero.
    if (*amount <= 0) return Value();
    const std::uint32_t victim = player->number;
    host::ClientGameState* record = host.client_record(victim);
    if (record == nullptr) return Value();

    const Value& inflictor = args[0];
    const Value& attacker = args[1];
    bool attacker_is_player = false;
    std::uint32_t attacker_client = 0;
    if (is_entity(attacker)) {
        // Only the low eight bits are kept, so entity 300 would give 44. The number means a client
        // only when `attacker_is_player` is true, and the two must be read together.
        attacker_client = attacker.as_entity().number & 0xFFu;
        attacker_is_player = is_player_handle(host.table(), handle_of(attacker));
    }
    // A missing direction or point is no error: the hit goes on with zero vectors.
    const math::Vec3 dir = is_vector(args[7]) ? hit_direction(host, args[7].as_vector()) : math::Vec3{0, 0, 0};
    const math::Vec3 point = is_vector(args[6]) ? args[6].as_vector() : math::Vec3{0, 0, 0};

    const Value& weapon_name = args[5];
    // True only for a string that names a weapon of this level. Otherwise the effects and the
    // turret substitution are skipped, but the damage still counts.
    const bool names_weapon =
        weapon_name.kind() == ValueKind::String &&
        weapon_index_by_name(host, ctx.atoms().text(weapon_name.as_atom())).has_value();
    if (names_weapon) {
        const std::uint32_t w = *weapon_index_by_name(host, ctx.atoms().text(weapon_name.as_atom()));
        // Null for a weapon that has no bullet definition to use, and then no impact events are
        // sent.
        const weapon::WeaponDef* def = host::bullet_weapon_def(weapon_def_at(level_weapon_defs(host), w));
        if (def != nullptr) {
            // An attacker that is not an entity is reported as the world's entity number.
            const std::int32_t attacker_number =
                is_entity(attacker) ? static_cast<std::int32_t>(attacker.as_entity().number) : world::ENTITY_NUM_WORLD;
            queue_bullet_hit_effects(host, ctx, *def, victim, point, dir, attacker_number);
        }
    }

    const std::int32_t yaw = script::yaw_towards_entity(host, ctx, victim, party_of(inflictor), party_of(attacker));
    // Widened to 64 bits because the subtraction can leave the 32-bit range: health -10 less
    // damage 2147483647 is -2147483657.
    const std::int64_t health = std::int64_t{record->health} - *amount;
    // A victim already marked dead can still lose health and get a damage record, but it does not
    // die a second time, so no second "death" notify or killed callback is queued.
    const bool killed = !record->dead && health <= 0;
    if (killed) script::mark_client_dead(host, victim);
    // Looked up again so that no pointer from before `mark_client_dead` is used after it.
    record = host.client_record(victim);
    // Clamped before narrowing to 32 bits, so overkill stops at `HEALTH_FLOOR`. With health 30 and
    // damage 50 the sum is -20, unless the floor is higher.
    record->health = static_cast<std::int32_t>(std::max<std::int64_t>(health, HEALTH_FLOOR));
    // Recorded for fatal and non-fatal hits alike. The knockback member is the inverse of the
    // flag: it is true when `NO_KNOCKBACK_FLAG` is not set.
    damage::combat_state(host).damage_records.push_back(damage::DamageRecord{
        victim, attacker_is_player, attacker_client, *amount, point, dir, yaw,
        (*flags & NO_KNOCKBACK_FLAG) == 0, killed});
    if (!killed) return Value();

    drop_held_grenade(host, ctx, victim);
    Value weapon_value = weapon_name;
    if (names_weapon && attacker_is_player) {
        const host::ClientGameState* shooter = host.client_record(attacker_client);
        // For a player who is using a turret, the kill may be credited to the turret's weapon and
        // not to the one the script named. A missing record counts as not on a turret.
        const bool on_turret = shooter != nullptr && shooter->turret_use;
        if (std::optional<Value> v =
                host::turret_weapon_for_kill(host, ctx.atoms(), weapon_name, on_turret, handle_of(attacker))) {
            weapon_value = *v;
        }
    }
    const Value attacker_value = is_entity(attacker) ? attacker : entity_value(world_entity(host, ctx));
    // Queued before the killed callback, so the notify stands ahead of it in the queue.
    ctx.queue_notify(receiver_of(*player), ctx.intern_exact("death"), {attacker_value});
    const Value inflictor_value = is_entity(inflictor) ? attacker_value : entity_value(world_entity(host, ctx));
    queue_killed_callback(host, ctx, *player,
                          {inflictor_value, attacker_value, Value::integer(*amount), args[4], weapon_value,
                           Value::vector(dir), args[8]});
    return Value();
}

VmResult<Value> builtin_obituary(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                 std::span<const Value> args) {
    // Where the rule applies, a missing or zero "sv_obituary" ends the call before the arguments
    // are checked, so wrong arguments raise no error then.
    if (host.rules().obituary_cvar) {
        const Cvar* cvar = cvar_find(host.cvars(), "sv_obituary");
        if (cvar == nullptr || parse_int_lenient(cvar->value) == 0) return Value();
    }
    // The attacker's kind is not checked here: whatever is not a live player is reported as the
    // world below.
    if (args.size() < 4 || !is_entity(args[0]) || args[2].kind() != ValueKind::String ||
        args[3].kind() != ValueKind::String) {
        return VmError::bad_type("obituary takes a victim, an attacker, a weapon name and a means of death");
    }
    const entity::EntityHandle victim = handle_of(args[0]);
    std::int32_t attacker = world::ENTITY_NUM_WORLD;
    if (is_entity(args[1]) && is_live(host, handle_of(args[1])) &&
        is_player_handle(host.table(), handle_of(args[1]))) {
        attacker = static_cast<std::int32_t>(args[1].as_entity().number);
    }
    // No means of death of these games is reported by means, so the code is
    // always the weapon's.
    const std::int32_t code = static_cast<std::int32_t>(
        weapon_index_by_name(host, ctx.atoms().text(args[2].as_atom())).value_or(0));
    math::Vec3 position{0.0f, 0.0f, 0.0f};
    // Games without this rule send the event from the world origin. So does a victim that is no
    // longer alive or has no vector origin.
    if (host.rules().obituary_at_victim && is_live(host, victim)) position = origin_of(host, ctx, victim).value_or(position);
    temp_entity::TempEntityEvent e;
    e.header[0] = 0;
    e.event = OBITUARY_EVENT;
    e.eventParm = code;
    e.otherEntityNum = static_cast<std::int32_t>(victim.number);
    e.attackerEntityNum = attacker;
    e.origin = position;
    temp_entity::queue_temp_entity(host, ctx, e);
    return Value();
}

VmResult<Value> builtin_setplayerignoreradiusdamage(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                                    std::span<const Value> args) {
    if (args.empty()) return VmError::bad_type("setPlayerIgnoreRadiusDamage takes a boolean");
    const VmResult<bool> flag = bool_argument(args[0]);
    if (!flag) return flag.error();
    // Only stores the setting. `builtin_radiusdamage` copies it to `skip_players` when a blast
    // starts, and that copy is what the players' turns test.
    damage::combat_state(host).ignore_radius_damage = *flag;
    return Value();
}

// `player_suicide` does the state change and returns the killed callback's arguments, or none when
// there is nothing to announce.
VmResult<Value> builtin_suicide(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    std::optional<std::vector<Value>> args = script::player_suicide(host, ctx, player->number);
    if (!args) return Value();
    // Takes the attacker, element 1, for the notify. This must come before the next line, which
    // moves the arguments away.
    ctx.queue_notify(receiver_of(*player), ctx.intern_exact("death"), {(*args)[1]});
    queue_killed_callback(host, ctx, *player, std::move(*args));
    return Value();
}

// Throws the grenade a dying client was holding, with the time left on its timer. Without a
// running timer it does nothing.
void drop_held_grenade(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                       combat::MissileServices& missiles) {
    host::ClientGameState* record = host.client_record(client);
    if (record == nullptr || record->grenade_timer == 0) return;
    // The timer is cleared before the remaining checks, so the grenade is given up even if one of
    // them fails, and a second call cannot drop it again.
    const std::int32_t fuse = std::exchange(record->grenade_timer, 0);
    const std::optional<entity::EntityHandle> player = host.table().entity_handle_at(client);
    if (!player || !is_live(host, *player)) return;
    const std::optional<math::Vec3> origin = origin_of(host, ctx, *player);
    if (!origin) return;
    const std::uint32_t w = record->weapon;
    const weapon::WeaponDef* def = weapon_def_at(level_weapon_defs(host), w);
    if (def == nullptr) return;
    math::GameRandom& random = *host.randoms.game;
    // Three separate draws in a fixed order, for x, y and z. They advance the game's shared
    // generator, so adding, dropping or swapping one changes later random results too.
    const float r1 = math::level_random_float(random);
    const float r2 = math::level_random_float(random);
    const float r3 = math::level_random_float(random);
    combat::GrenadeLaunch launch;
    // Sideways speed starts at -160 on both axes and grows with the draw, while downward speed
    // starts at 0. Draws of 0.5 each give (-320, -320, -80).
    launch.velocity = {DROP_SPEED * (-1.0f - 2.0f * r1), DROP_SPEED * (-1.0f - 2.0f * r2), -DROP_SPEED * r3};
    if (def->projectileModel && !def->projectileModel->empty()) {
        const std::optional<std::uint64_t> index =
            engine::find_configstring(host.own.configstring_cursors, host.configstrings(),
                                      engine::ConfigStringKind::Model, *def->projectileModel);
        if (index) {
            const std::uint64_t first = host.configstring_layout().range(engine::ConfigStringKind::Model).first;
            // Turns the absolute configstring number into a 1-based model number: if the range
            // began at 100, string 102 would be model 3.
            launch.model_index = static_cast<std::int32_t>(*index - first + 1);
        } else {
            // Only a warning: the launch goes on without a model index set here.
            log::warn(COMBAT_TARGET, "the grenade client {} died holding carries {}, which nothing precached",
                      client, *def->projectileModel);
        }
    }
    launch.client = client;
    launch.weapon = static_cast<std::uint8_t>(w);
    launch.start = {(*origin)[0], (*origin)[1], (*origin)[2] + DROP_HEIGHT};
    launch.fuse = fuse;
    launch.time = host.level_clock.time;
    // A failed launch is logged and not passed on, so the death that led here still completes.
    const gsc::VmResult<entity::EntityHandle> grenade = missiles.launch_grenade(host, ctx, launch);
    if (!grenade)
        log::warn(COMBAT_TARGET, "the grenade client {} died holding was not dropped: {}", client,
                  std::string(grenade.error().text()));
}

// Collects every non-player target that radius damage can reach: turrets and damageable entities
// with a fixed box, damage triggers with their own bounds, and missiles with the missile box. Dead
// entities are left out, and the result is ordered by entity number.
std::vector<damage::DamageShape> build_damage_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    std::vector<damage::DamageShape> shapes;
    const auto box_about_origin = [&](entity::EntityHandle h) {
        if (!is_live(host, h)) return;
        const std::optional<math::Vec3> origin = origin_of(host, ctx, h);
        if (!origin) return;
        damage::DamageShape s;
        s.kind = 2;
        s.entity = h;
        s.position = *origin;
        s.mins = SHAPE_BOX_MINS;
        s.maxs = SHAPE_BOX_MAXS;
        // The number is checked against the table before it is used as an index. Only an entity
        // linked in the area tree brings its absolute bounds along.
        if (h.number < host.geometry.area_tree.links.size() && host.geometry.area_tree.links[h.number].linked()) {
            s.linked = true;
            s.absmin = host.geometry.area_tree.links[h.number].absmin;
            s.absmax = host.geometry.area_tree.links[h.number].absmax;
        }
        shapes.push_back(s);
    };
    std::vector<entity::EntityHandle> boxed;
    for (const auto& [h, turret] : host.linking.turrets) boxed.push_back(h);
    // Gives the turrets a fixed order that does not depend on how their container iterates.
    std::sort(boxed.begin(), boxed.end(), [](entity::EntityHandle a, entity::EntityHandle b) {
        return a.packed() < b.packed();
    });
    for (const std::uint64_t packed : host.combat.damageable) {
        const entity::EntityHandle h = unpack(packed);
        // An entity can be both a turret and damageable; without this test it would get two shapes
        // and could be listed twice for one blast.
        if (std::find(boxed.begin(), boxed.end(), h) == boxed.end()) boxed.push_back(h);
    }
    for (const entity::EntityHandle h : boxed) box_about_origin(h);
    for (const auto& [packed, trigger] : host.triggers) {
        // Triggers of other kinds do not react to damage and get no shape.
        if (trigger.kind != trigger::TriggerKind::Damage) continue;
        const entity::EntityHandle h = unpack(packed);
        if (!is_live(host, h)) continue;
        const std::optional<math::Vec3> origin = origin_of(host, ctx, h);
        if (!origin) continue;
        damage::DamageShape s;
        s.kind = 0;
        s.entity = h;
        s.position = *origin;
        s.mins = trigger.shape.mins;
        s.maxs = trigger.shape.maxs;
        if (h.number < host.geometry.area_tree.links.size() && host.geometry.area_tree.links[h.number].linked()) {
            s.linked = true;
            s.absmin = host.geometry.area_tree.links[h.number].absmin;
            s.absmax = host.geometry.area_tree.links[h.number].absmax;
        }
        shapes.push_back(s);
    }
    for (const damage::MissileRecord& m : host.combat.missiles) {
        // A negative `explode_time` takes the missile out of the targets. The position comes from
        // the missile's record, not from its "origin" field.
        if (!is_live(host, m.entity) || m.explode_time < 0) continue;
        damage::DamageShape s;
        s.kind = 2;
        s.entity = m.entity;
        s.position = m.position;
        s.mins = combat::MISSILE_BOX_MINS;
        s.maxs = combat::MISSILE_BOX_MAXS;
        shapes.push_back(s);
    }
    // Stable, so shapes with the same entity number keep the order of gathering: boxes first, then
    // triggers, then missiles.
    std::stable_sort(shapes.begin(), shapes.end(), [](const damage::DamageShape& a, const damage::DamageShape& b) {
        return a.entity.number < b.entity.number;
    });
    return shapes;
}

// Starts a blast: picks the candidates, records the explosion and pushes a walk. It may return
// with targets still waiting, because the walk stops at the first player whose callback is queued.
VmResult<Value> builtin_radiusdamage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                     std::span<const Value> args) {
    if (args.size() < 4 || !is_vector(args[0])) {
        return VmError::bad_type("radiusDamage takes an origin, a range, a max damage and a min damage");
    }
    const VmResult<double> range = number_argument(args[1]);
    if (!range) return range.error();
    const VmResult<double> max_damage = number_argument(args[2]);
    if (!max_damage) return max_damage.error();
    const VmResult<double> min_damage = number_argument(args[3]);
    if (!min_damage) return min_damage.error();
    damage::RadiusDamageWalk walk;
    walk.request = damage::radius_damage_request(args[0].as_vector(), static_cast<float>(*range),
                                                 static_cast<float>(*max_damage), static_cast<float>(*min_damage),
                                                 "none", "MOD_EXPLOSIVE");
    // Only games with this rule read a fifth and sixth argument. Elsewhere the walk has no
    // attacker, and the world stands in for it later.
    if (host.rules().radius_damage_attacker_args) {
        if (args.size() > 4 && is_entity(args[4])) walk.attacker = handle_of(args[4]);
        if (args.size() > 5 && is_entity(args[5])) walk.inflictor = handle_of(args[5]);
    }
    // The candidate list is fixed here, once. Whether a target is really hit, and how hard, is
    // worked out at its own turn.
    walk.targets = damage::radius_damage_candidates(host, walk.request, build_damage_shapes(host, ctx));
    damage::ExplosionRecord explosion;
    explosion.origin = walk.request.origin;
    // Only a player attacker is named in the explosion record; for others its attacker members
    // stay at their defaults.
    if (walk.attacker && is_player_handle(host.table(), *walk.attacker)) {
        explosion.attacker_is_player = true;
        explosion.attacker_client = walk.attacker->number;
    }
    damage::combat_state(host).explosions.push_back(explosion);
    damage::combat_state(host).skip_players = damage::combat_state(host).ignore_radius_damage;
    // Must come before `radius_damage_impl`, which always works on the newest walk of the stack.
    damage::push_radius_damage_walk(damage::combat_state(host), std::move(walk));
    radius_damage_impl(host, ctx);
    return Value();
}

namespace {

// The weapon a walk names in its callbacks: that of the inflictor (else the
// attacker) when it is a player, else "none".
std::string walk_weapon_name(host::GameHost& host, const damage::RadiusDamageWalk& walk) {
    const std::optional<entity::EntityHandle> source = walk.inflictor ? walk.inflictor : walk.attacker;
    if (!source) return "none";
    std::uint32_t w = 0;
    if (is_player_handle(host.table(), *source)) {
        if (const host::ClientGameState* r = host.client_record(source->number)) w = r->weapon;
    }
    // A source that is not a player looks up index 0. An index without a name, or with an empty
    // one, also ends as "none".
    const std::optional<std::string_view> name = wire::weapon_name_by_index(host.weapon_list, w);
    return name && !name->empty() ? std::string(*name) : std::string("none");
}

// The vehicle whose seat the client takes, if any.
std::optional<entity::EntityHandle> seated_vehicle(const vehicle::VehicleWorld& world, std::uint32_t client) {
    // Searches all seats of all vehicles and returns the first match; an empty seat never matches,
    // not even for client 0.
    for (const auto& [handle, v] : world.vehicles) {
        for (const std::optional<std::uint64_t>& seat : v.seats) {
            if (seat && *seat == client) return handle;
        }
    }
    return std::nullopt;
}

// Hands `judge` what hides a blast's targets: the frame's posed models and,
// on the games that pose bodies for it (all but United Offensive), the
// bodies of the live players the link services lend with their pose.
void with_radius_blockers(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::optional<entity::EntityHandle> pass,
                          const std::function<void(const damage::RadiusBlockers&)>& judge) {
    const std::vector<combat::BulletModelShape> models = combat::gather_model_trace_shapes(host, ctx);
    // The blockers are good only during the call of `judge`, so it must copy out its result and
    // keep no reference to them.
    damage::RadiusBlockers blockers{models, pass};
    auto* source = dynamic_cast<combat::BulletSceneSource*>(host.link_services);
    // Without a scene source, or on a game with this rule, only models can hide a target and no
    // player bodies are added.
    if (source == nullptr || host.rules().radius_damage_blockers_only) {
        judge(blockers);
        return;
    }
    source->with_bullet_scene(host, [&](const combat::BulletTraceScene& scene) {
        blockers.bodies = scene.bodies;
        blockers.pose = scene.pose;
        judge(blockers);
    });
}

// True when the player's callback was queued.
bool radius_damage_player_turn(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const damage::RadiusDamageWalk& walk,
                               entity::EntityHandle target) {
    const host::ClientGameState* record = host.client_record(target.number);
    // Returning false tells the walk to go on with the next target at once, as nothing was queued
    // that it would have to wait for.
    if (record == nullptr || !record->can_be_damaged || damage::combat_state(host).skip_players) return false;
    const std::optional<math::Vec3> origin = origin_of(host, ctx, target);
    if (!origin) return false;
    damage::RadiusPlayerTarget player{target.number, *origin, record->origin};
    std::optional<damage::RadiusHit> hit;
    // The player's own vehicle is passed over, so that its model does not count as cover here; its
    // protection is applied separately below.
    with_radius_blockers(host, ctx, seated_vehicle(host.vehicles, target.number),
                         [&](const damage::RadiusBlockers& blockers) {
                             hit = damage::radius_damage_player(walk.request, player, host.geometry.collision_world, blockers);
                         });
    if (!hit) return false;
    // A vehicle's occupants are shielded by it (only UO has vehicles).
    const auto [allowed, taken] =
        vehicle::occupant_damage(host.vehicles, target.number, walk.inflictor, hit->damage, true);
    if (!allowed) return false;
    // The two are filled differently when absent: the inflictor stays an empty value, while the
    // attacker becomes the world.
    const Value inflictor = walk.inflictor ? entity_value(*walk.inflictor) : Value();
    const Value attacker = walk.attacker ? entity_value(*walk.attacker) : entity_value(world_entity(host, ctx));
    // Nine values in the order `finishPlayerDamage` takes them, so a script can hand them straight
    // on. The point is the blast's origin, not the place where the player was touched.
    std::vector<Value> args{inflictor,
                            attacker,
                            Value::integer(taken),
                            Value::integer(1),
                            Value::string(ctx.intern_exact(walk.request.means_of_death)),
                            Value::string(ctx.intern_exact(walk_weapon_name(host, walk))),
                            Value::vector(walk.request.origin),
                            Value::vector(hit->direction),
                            Value::string(ctx.intern_exact("none"))};
    std::vector<Value> full = host.extra_callback_args(DAMAGE_CALLBACK, std::move(args));
    // No health is taken here: the script callback decides about that. The host operation queued
    // behind it marks the place where the walk can continue.
    ctx.queue_script_call_then_host_op(ctx.intern_exact(script::CALLBACK_FILE),
                                       ctx.intern_exact(DAMAGE_CALLBACK), receiver_of(target),
                                       std::move(full), HOST_OP_RADIUS_DAMAGE);
    return true;
}

void radius_damage_entity_turn(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const damage::RadiusDamageWalk& walk,
                               entity::EntityHandle target) {
    if (!is_live(host, target)) return;
    // Built afresh, because callbacks run since the blast began may have moved, unlinked or
    // removed the target. A target that no longer has a shape is skipped.
    const std::vector<damage::DamageShape> shapes = build_damage_shapes(host, ctx);
    const auto shape = std::find_if(shapes.begin(), shapes.end(),
                                    [&](const damage::DamageShape& s) { return s.entity == target; });
    if (shape == shapes.end()) return;
    std::optional<damage::RadiusHit> hit;
    with_radius_blockers(host, ctx, std::nullopt, [&](const damage::RadiusBlockers& blockers) {
        hit = damage::radius_damage_shape(walk.request, *shape, host.geometry.collision_world, blockers);
    });
    if (!hit) return;
    const entity::EntityHandle attacker = walk.attacker ? *walk.attacker : world_entity(host, ctx);
    damage::DamageDetails details;
    details.means_of_death = walk.request.means_of_death;
    details.damage = hit->damage;
    details.point = walk.request.origin;
    details.direction = hit->direction;
    details.inflictor = walk.inflictor;
    // The damage is applied directly and only its notifies are queued, so the walk need not stop
    // for an entity.
    for (const damage::Notify& n : damage::route_entity_damage(host, ctx, target, hit->damage, attacker, details)) {
        ctx.queue_notify(receiver_of(target), ctx.intern_exact(n.event), n.args);
    }
}

}  // namespace

// Advances the newest walk until a player's callback is queued or its targets run out. If targets
// 2 (player), 70 and 5 (player) are all hit, the first call queues 2's callback, the second
// damages 70 and queues 5's, and the third removes the walk.
void radius_damage_impl(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    damage::CombatState& combat = damage::combat_state(host);
    while (true) {
        if (combat.walks.empty()) return;
        damage::RadiusDamageWalk& top = combat.walks.back();
        // Removes the finished walk and returns without touching an older one below it, which
        // waits for its own continuation.
        if (top.next >= top.targets.size()) {
            combat.walks.pop_back();
            combat.skip_players = false;
            return;
        }
        // `next` moves on before the turn is played, so a continued walk starts with the following
        // target and never repeats this one.
        const entity::EntityHandle target = top.targets[top.next++];
        // A copy: the callbacks and notifies below may push newer walks.
        const damage::RadiusDamageWalk walk = top;
        if (is_player_handle(host.table(), target)) {
            // Stops here so that the player's callback can run before a later target is judged.
            if (radius_damage_player_turn(host, ctx, walk, target)) return;
            continue;
        }
        radius_damage_entity_turn(host, ctx, walk, target);
    }
}

}  // namespace brov::game::builtins
