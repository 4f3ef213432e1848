/*
 * Implements CoD2 script builtins for player damage, obituaries, traces, turrets, effects, team
 * scores, integer conversion and use triggers. The builtins check their script arguments and
 * answer bad ones with a VmError, then work on the shared GameHost and queue notifies, script
 * calls, temp entities or commands for later delivery. Player damage is the longest path: it
 * lowers the health, records the hit and, on a kill, picks a death animation and queues the killed
 * callback. Radius damage and the bullet trace go through a services object that the CoD2 state
 * may supply, with a do-nothing default behind it.
 */
#include "game/builtins/cod2_combat.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "game/builtins/client.h"
#include "game/builtins/combat.h"
#include "game/builtins/math.h"
#include "game/builtins/set.h"
#include "game/builtins/value_kinds.h"
#include "game/commands/say.h"
#include "game/cod2/host_state.h"
#include "game/combat/dir_to_byte.h"
#include "game/corpse.h"
#include "game/damage/combat_records.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "game/script/clients.h"
#include "game/script/damage.h"
#include "game/script/damage_triggers.h"
#include "game/spawn.h"
#include "game/temp_entity/temp_entity.h"
#include "game/traces/entity_traces.h"
#include "game/traces/shapes.h"
#include "game/turret_spawn.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "math/game_random.h"
#include "math/math.h"
#include "math/unit_vec.h"
#include "world/entity_numbers.h"
#include "world/ray_box.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

constexpr std::int32_t FX_EVENT = 191;
// Set in an obituary's event parameter to mark the low bits as a means of death. Without it the
// parameter is a weapon index.
constexpr std::uint32_t BY_MEANS_BIT = 0x80;
// The means of death whose obituary names the means rather than the weapon
// (melee, head shot, crush, falling, suicide, impact).
constexpr std::array<std::uint32_t, 6> BY_MEANS_COD2 = {7, 8, 9, 11, 12, 15};
constexpr std::uint64_t AXIS_SCORE_CONFIGSTRING = 71;
constexpr std::uint64_t ALLIES_SCORE_CONFIGSTRING = 72;
constexpr double RAD_TO_DEG = 180.0 / 3.14159265358979323846;
constexpr float DEG_TO_RAD = static_cast<float>(0.017453292519943295);

// Single precision: one over the root of the squared length.
math::Vec3 normalised(const math::Vec3& v) {
    // The vector must not be zero: its inverse length would be infinite and the products NaN. The
    // effect builtins therefore test with `is_zero` before they call this.
    const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

math::Vec3 cross(const math::Vec3& a, const math::Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The three words of "{name}[0..2]" of a client's entity state as floats.
std::optional<math::Vec3> state_vec3(const host::GameHost& host, const host::ClientGameState& client,
                                     std::string_view name) {
    // Gives nothing when the profile has no wire protocol or the client has no entity copy yet, so
    // callers need another source for the position.
    const wire::WireProtocol* protocol = wire::wire_protocol_of_profile(host.rules().profile);
    if (protocol == nullptr || !client.entity_copy) return std::nullopt;
    const wire::NetfieldValues values(client.entity_copy->fields.begin(), client.entity_copy->fields.end());
    return read_state_vec3(values, protocol->entity, name);
}

VmResult<std::int32_t> damage_number(const Value& v) {
    // Turns a non-number into an error value, which lets finishPlayerDamage reject its arguments
    // before it has changed anything.
    if (!is_number(v)) return VmError::bad_type("expected a number");
    return whole(v);
}

}  // namespace

// Damage.

std::int32_t cod2_pick_death_anim(host::GameHost& host, std::uint32_t client) {
    // Chooses one of the death animations listed in the client's record, stores it there and
    // returns its duration. The choice is random unless a queued request names an animation from
    // the list.
    cod2::Cod2HostState& state = cod2_state(host);
    cod2::Cod2ClientEntry& record = cod2_client_record(host, client);
    // The count is held to the size of the array because it serves both as the modulus and as the
    // loop bound below.
    const std::uint32_t n = std::min<std::uint32_t>(record.death_anim_count, record.death_anims.size());
    // An empty list must leave here, since the draw below takes a remainder by `n`.
    if (n == 0) {
        record.chosen_death_anim = 0;
        return 0;
    }
    // The draw happens even if a request then replaces its result, so requests do not shift the
    // later numbers of the random sequence.
    cod2::Cod2DeathAnim chosen = record.death_anims[state.random->draw() % n];
    if (client < state.death_anim_requests.size() && !state.death_anim_requests[client].empty()) {
        const std::int32_t wanted = state.death_anim_requests[client].front();
        // One request is used up per death, whether or not it is found. If none of the first `n`
        // animations matches, the random choice stands.
        state.death_anim_requests[client].pop_front();
        for (std::uint32_t i = 0; i < n; ++i) {
            if (record.death_anims[i].anim == wanted) {
                chosen = record.death_anims[i];
                break;
            }
        }
    }
    record.chosen_death_anim = chosen.anim;
    return chosen.duration;
}

// The yaw, in whole degrees, from the victim towards an attacking player, taken from the positions
// in both entity states. Self-inflicted damage, an attacker who is no player and a missing
// position all fall back to the victim's own view yaw.
std::int32_t cod2_damage_yaw(host::GameHost& host, std::uint32_t victim, bool attacker_is_player,
                             std::uint32_t attacker_client) {
    if (attacker_is_player && attacker_client != victim) {
        const host::ClientGameState* a = host.client_record(attacker_client);
        const host::ClientGameState* v = host.client_record(victim);
        const std::optional<math::Vec3> from = a ? state_vec3(host, *a, "pos.trBase") : std::nullopt;
        const std::optional<math::Vec3> to = v ? state_vec3(host, *v, "pos.trBase") : std::nullopt;
        if (from && to) {
            const float dx = (*from)[0] - (*to)[0];
            const float dy = (*from)[1] - (*to)[1];
            // Attacker and victim at the same spot, seen from above, have no direction between
            // them.
            if (dx == 0.0f && dy == 0.0f) return 0;
            float yaw = static_cast<float>(math::atan2(dy, dx) * 180.0 / 3.14159265358979323846);
            // An attacker straight along negative y gives atan2(-100, 0) = -90 degrees, which
            // becomes 270.
            if (yaw < 0.0f) yaw += 360.0f;
            return saturating_i32(static_cast<double>(yaw));
        }
    }
    return saturating_i32(static_cast<double>(cod2_client_record(host, victim).view_angles[1]));
}

// Applies damage that the scripts have already settled. Arguments are checked before any state
// changes. A victim with the god flag gets a damage record and nothing more, while others lose
// health, get a "damage" notify and a record, and on the killing hit also a "death" notify and the
// killed callback.
VmResult<Value> builtin_finishplayerdamage_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.size() < 9) return VmError::bad_type("finishPlayerDamage takes ten arguments");
    const VmResult<std::int32_t> amount = damage_number(args[2]);
    if (!amount) return amount.error();
    const VmResult<std::int32_t> flags = damage_number(args[3]);
    if (!flags) return flags.error();
    // The tenth argument is optional and counts as 0 when left out. It is handed on to the killed
    // callback's values.
    std::int32_t offset_time = 0;
    if (args.size() >= 10) {
        const VmResult<std::int32_t> t = damage_number(args[9]);
        if (!t) return t.error();
        offset_time = *t;
    }
    // Zero or negative damage has no effect at all, not even a record, but comes after the type
    // checks, so a badly typed call still fails.
    if (*amount <= 0) return Value();
    const std::uint32_t victim = player->number;
    // A point or direction that is not a vector counts as zero instead of failing the call.
    const math::Vec3 point = is_vector(args[6]) ? args[6].as_vector() : math::Vec3{0, 0, 0};
    const math::Vec3 dir = is_vector(args[7]) ? math::unit_vec3_and_len(args[7].as_vector()).unit : math::Vec3{0, 0, 0};

    const Value& attacker_arg = args[1];
    bool attacker_is_player = false;
    std::uint32_t attacker_client = 0;
    entity::EntityHandle attacker{world::ENTITY_NUM_WORLD, 0};
    // Fetched whoever attacks, because the world also stands in as the inflictor of the killed
    // callback.
    const entity::EntityHandle world = host.table().spawn_worldspawn(ctx);
    if (is_entity(attacker_arg)) {
        attacker = handle_of(attacker_arg);
        attacker_is_player = is_player_handle(host.table(), attacker);
        // Means something only together with `attacker_is_player`: entity 300 would give 300 &
        // 0xFF = 44, which looks like a client number. The code that uses it tests the flag first.
        attacker_client = attacker.number & 0xFFu;
    } else {
        attacker = world;
    }
    const bool knockback = (*flags & NO_KNOCKBACK_FLAG) == 0;
    cod2::Cod2ClientEntry& record = cod2_client_record(host, victim);
    damage::CombatState& combat = damage::combat_state(host);
    // The record keeps the full amount with yaw 0 and not killed. Health, notifies and bullet
    // effects are skipped.
    if ((record.flags & COD2_FLAG_GOD) != 0) {
        combat.damage_records.push_back(damage::DamageRecord{victim, attacker_is_player, attacker_client, *amount,
                                                             point, dir, 0, knockback, false});
        return Value();
    }

    const Value& weapon_name = args[5];
    std::optional<std::uint32_t> weapon;
    if (weapon_name.kind() == ValueKind::String) {
        weapon = cod2_register_weapon(host, ctx.atoms().text(weapon_name.as_atom()));
        const WeaponDefs defs = level_weapon_defs(host);
        // An unregistered weapon, an index past the table and an empty slot all end as a null
        // definition.
        const weapon::WeaponDef* def =
            weapon && *weapon < defs.size() && defs[*weapon] ? &*defs[*weapon] : nullptr;
        if (const weapon::WeaponDef* bullet = host::bullet_weapon_def(def)) {
            // Queued before the health changes and before the checks on the client's state, so a
            // bullet shows its hit whether or not it kills.
            queue_bullet_hit_effects(host, ctx, *bullet, victim, point, dir, static_cast<std::int32_t>(attacker.number));
        }
    }

    host::ClientGameState* game = host.client_record(victim);
    if (game == nullptr) return Value();
    std::int32_t damage = *amount;
    // A demigod is left with 1 health: at 50 health a hit of 80 is cut to 49. The notify and the
    // damage record below carry the reduced number.
    if ((record.flags & COD2_FLAG_DEMIGOD) != 0 && damage >= game->health) damage = game->health - 1;
    // Subtracted in 64 bits, because a large hit on a health that is already negative could
    // overflow 32.
    const std::int64_t left = std::int64_t{game->health} - damage;
    // A client already marked dead can lose more health but is not killed again, so the death part
    // below runs once per death.
    const bool killed = left <= 0 && !game->dead;
    if (killed) script::mark_client_dead(host, victim);
    // Looked up again after the call above, so that the write does not rest on a pointer taken
    // before the client was marked dead.
    game = host.client_record(victim);
    game->health = static_cast<std::int32_t>(std::max<std::int64_t>(left, HEALTH_FLOOR));

    const Value attacker_value = Value::entity(attacker.ent_id());
    const gsc::Receiver receiver = gsc::Receiver::entity(player->ent_id());
    // Queued for the killing hit as well, and ahead of "death", so scripts waiting on both get
    // them in that order.
    ctx.queue_notify(receiver, ctx.intern_exact("damage"), {Value::integer(damage), attacker_value});
    const std::int32_t yaw = cod2_damage_yaw(host, victim, attacker_is_player, attacker_client);
    damage::combat_state(host).damage_records.push_back(
        damage::DamageRecord{victim, attacker_is_player, attacker_client, damage, point, dir, yaw, knockback, killed});
    if (!killed) return Value();

    const std::int32_t duration = cod2_pick_death_anim(host, victim);
    level::PlayerCallbackValues& values = cod2_state(host).callback_values;
    // Has to be filled before `extra_callback_args` puts the callback's arguments together, and is
    // cleared once the call is queued so that this death's offset and duration do not reach a
    // later one.
    values = {offset_time, duration};
    ctx.queue_notify(receiver, ctx.intern_exact("death"), {attacker_value});
    Value weapon_value = weapon_name;
    // A player who is using a turret is credited with the turret's weapon instead of the weapon
    // named by the script. This needs a named weapon that registered with a non-zero index.
    if (weapon && *weapon != 0 && attacker_is_player) {
        for (const auto& [handle, turret] : host.linking.turrets) {
            if (turret.in_use == game::TurretUse::InUse && turret.user == attacker_client) {
                weapon_value = Value::string(ctx.atoms().intern_temporary(turret.weapon_name));
                break;
            }
        }
    }
    const Value inflictor_value = is_entity(args[0]) ? attacker_value : Value::entity(world.ent_id());
    std::vector<Value> callback_args = host.extra_callback_args(
        script::KILLED_CALLBACK, {inflictor_value, attacker_value, Value::integer(damage), args[4],
                                  weapon_value, Value::vector(dir), args[8]});
    // The callback is queued here rather than run, followed by a host operation that is given the
    // victim's number.
    ctx.queue_script_call_then_host_op(ctx.intern_exact(script::CALLBACK_FILE),
                                       ctx.intern_exact(script::KILLED_CALLBACK), receiver,
                                       std::move(callback_args), victim);
    values = {};
    return Value();
}

// Sends an obituary as a temp entity whose single parameter tells either the means of death or the
// weapon.
VmResult<Value> builtin_obituary_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                      std::span<const Value> args) {
    if (args.size() < 4 || !is_entity(args[0]) || args[2].kind() != ValueKind::String ||
        args[3].kind() != ValueKind::String) {
        return VmError::bad_type("obituary takes a victim, an attacker, a weapon name and a means of death");
    }
    // An attacker who is not an entity is reported as the world.
    const std::uint32_t attacker = is_entity(args[1]) ? args[1].as_entity().number : world::ENTITY_NUM_WORLD;
    std::uint32_t code =
        static_cast<std::uint32_t>(script::means_of_death_position(host, ctx.atoms().text(args[3].as_atom())));
    if (std::find(BY_MEANS_COD2.begin(), BY_MEANS_COD2.end(), code) != BY_MEANS_COD2.end()) {
        // Means 8 is sent as 0x88 and the weapon name is then ignored. For a means outside the
        // list the weapon's index is sent, or 0 if the weapon cannot be registered.
        code |= BY_MEANS_BIT;
    } else {
        code = cod2_register_weapon(host, ctx.atoms().text(args[2].as_atom())).value_or(0);
    }
    temp_entity::TempEntityEvent e;
    e.header[0] = 0;
    e.event = OBITUARY_EVENT;
    e.eventParm = static_cast<std::int32_t>(code);
    e.otherEntityNum = static_cast<std::int32_t>(args[0].as_entity().number);
    e.attackerEntityNum = static_cast<std::int32_t>(attacker);
    e.origin = {0.0f, 0.0f, 0.0f};
    temp_entity::queue_temp_entity(host, ctx, e);
    return Value();
}

// Checks the arguments and hands the blast to the level's services. The script order is kept:
// origin, radius, damage at the centre, damage at the edge.
VmResult<Value> builtin_radiusdamage_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                          std::span<const Value> args) {
    if (args.size() < 4 || !is_vector(args[0]) || !is_number(args[1]) || !is_number(args[2]) ||
        !is_number(args[3])) {
        return VmError::bad_type("radiusDamage takes an origin, a range, a max damage and a min damage");
    }
    cod2_builtin_services(host).cod2_radius_damage(host, ctx, args[0].as_vector(), number_f32(args[1]),
                                              number_f32(args[2]), number_f32(args[3]));
    return Value();
}

// Answers 1 when the line is clear and 0 when it is blocked. The trace itself belongs to the
// level's services.
VmResult<Value> builtin_bullettracepassed_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                               std::span<const Value> args) {
    if (args.size() < 3 || !is_vector(args[0]) || !is_vector(args[1]) || !is_number(args[2])) {
        return VmError::bad_type("bulletTracePassed takes a start, an end, hitCharacters and ignoreEnt");
    }
    std::optional<entity::EntityHandle> ignore;
    // A fourth argument that is not an entity is no error and leaves nothing ignored.
    if (args.size() >= 4 && is_entity(args[3])) ignore = handle_of(args[3]);
    const bool clear = cod2_builtin_services(host).bullet_trace_cod1(host, ctx, args[0].as_vector(), args[1].as_vector(),
                                                                whole(args[2]) != 0, ignore);
    return Value::integer(clear ? 1 : 0);
}

namespace {

// Whether a player in play other than `ignored` stands across the segment:
// his box, (-15, -15, 0) to (15, 15, his height) about his origin. Players
// are not entities of the entity trace (a bullet meets them in its own body
// stage), so a sight test that asks for characters meets them here.
bool player_blocks_sight(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& start,
                         const math::Vec3& end, std::optional<std::uint32_t> ignored) {
    // The client entities are the first 64.
    constexpr std::uint32_t CLIENT_ENTITIES = 64;
    const gsc::Atom origin = ctx.atoms().intern_atom("origin");
    for (std::uint32_t number = 0; number < CLIENT_ENTITIES; ++number) {
        // An empty `ignored` equals no number, so then every client slot is looked at.
        if (ignored == number) continue;
        const std::optional<entity::EntityHandle> live = host.table().entity_handle_at(number);
        if (!live) continue;
        const entity::GameEntity* e = host.table().get(live->number, live->generation);
        // Clients who are not alive do not block the view, even though their entity still exists.
        if (e == nullptr || !e->is_client() || !commands::client_is_alive_state(host, ctx, number)) continue;
        const auto [mins, maxs] = host::entity_absolute_bounds(host, ctx, live->number, live->generation, origin);
        const std::optional<float> entry = world::intersect_ray_box(start, end, mins, maxs);
        // The entry is a fraction of the segment, so a box first touched at the very end, at 1,
        // does not block.
        if (entry && *entry < 1.0f) return true;
    }
    return false;
}

}  // namespace

// Answers 1 when the line of sight is free. The world and the entities are traced first, then the
// players in a pass of their own if characters were asked for.
VmResult<Value> builtin_sighttracepassed_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                              std::span<const Value> args) {
    if (args.size() < 3 || !is_vector(args[0]) || !is_vector(args[1]) || !is_number(args[2])) {
        return VmError::bad_type("sightTracePassed takes a start, an end, hitCharacters and ignoreEnt");
    }
    // Without hitCharacters only the clip map can block the line of sight.
    PassRecord pass{false, 1023, 1023};
    std::optional<std::uint32_t> ignored;
    if (args.size() >= 4 && is_entity(args[3])) {
        ignored = handle_of(args[3]).number;
        // The same number goes to the entity trace and to the player loop, so the ignored entity
        // is skipped in both.
        pass = PassRecord{true, *ignored, *ignored};
    }
    const bool characters = whole(args[2]) != 0;
    const math::Vec3 start = args[0].as_vector();
    const math::Vec3 end = args[1].as_vector();
    bool clear = host::cod2_trace_world_and_entities(host, ctx, start, end, !characters, pass);
    // Looping over the players is worth doing only while the line is still clear, since a blocked
    // line cannot become free again.
    if (clear && characters) clear = !player_blocks_sight(host, ctx, start, end, ignored);
    return Value::integer(clear ? 1 : 0);
}

// Returns the point where a moving physics point stops, which is the end point when nothing is in
// the way.
VmResult<Value> builtin_physicstrace_cod2(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                          std::span<const Value> args) {
    if (args.size() < 2 || !is_vector(args[0]) || !is_vector(args[1])) {
        return VmError::bad_type("takes a start and an end");
    }
    // What blocks a moving physics point: solid, player clip and the two
    // clip kinds of physics objects.
    constexpr std::uint32_t physics_mask = 0x820011u;
    const math::Vec3 start = args[0].as_vector();
    const math::Vec3 end = args[1].as_vector();
    // No answer from the clip trace counts as a free path, fraction 1.
    const float fraction = host.link_services->cod2_clip_trace(start, end, physics_mask).value_or(1.0f);
    math::Vec3 stop{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Worked out in double and narrowed once at the end to limit rounding. From 0 to 100 with
        // fraction 0.25 this gives 25.
        stop[i] = static_cast<float>(double{start[i]} + double{fraction} * (double{end[i]} - double{start[i]}));
    }
    return Value::vector(stop);
}

// Spawns an entity and turns it into a turret with default spawn arguments. All three script
// arguments are checked first, so a bad call creates no entity.
VmResult<Value> builtin_spawnturret(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    if (args.empty() || !is_text(args[0])) return VmError::bad_type("spawnTurret takes a classname");
    if (args.size() < 2 || !is_vector(args[1])) return VmError::bad_type("spawnTurret takes an origin");
    if (args.size() < 3 || !is_text(args[2])) return VmError::bad_type("spawnTurret takes a weapon name");
    Result<entity::EntityHandle> spawned = host.table().spawn_entity(ctx);
    if (!spawned) return VmError::custom(spawned.error().message());
    const entity::EntityHandle h = *spawned;
    // Rebuilt from the atom, so the field holds a plain string whatever kind of text the script
    // passed.
    const Value classname = Value::string(args[0].as_atom());
    if (std::optional<VmError> e =
            fields::host_set_field_unchecked(host, ctx, h.number, h.generation, ctx.intern_exact("classname"), classname)) {
        return *e;
    }
    if (std::optional<VmError> e =
            fields::host_set_field_unchecked(host, ctx, h.number, h.generation, ctx.intern_exact("origin"), args[1])) {
        return *e;
    }
    const std::string weapon = ctx.atoms().text(args[2].as_atom());
    // The class name and the origin are set before this call, so the turret set-up gets an entity
    // that already has both.
    if (Status turret = spawn_turret_entity(host, ctx, h, weapon, TurretSpawnArgs{}); !turret) {
        return VmError::custom(turret.error().message());
    }
    return Value::entity(h.ent_id());
}

// Effects.

math::Vec3 axis_to_angles(const math::Vec3& f, const math::Vec3& l) {
    // Pitch and yaw come from the forward vector `f`. The left vector `l` is then turned back by
    // both, and the tilt it has left is the roll.
    float yaw = 0.0f;
    float pitch = 0.0f;
    if (f[0] != 0.0f || f[1] != 0.0f) {
        // A forward of (0, -1, 0) gives -90, brought to 270.
        yaw = static_cast<float>(math::atan2(f[1], f[0]) * RAD_TO_DEG);
        if (yaw < 0.0f) yaw += 360.0f;
        const double flat = std::sqrt(double{f[0]} * f[0] + double{f[1]} * f[1]);
        // Pitch counts downwards as positive, so a forward of (1, 0, 1), 45 degrees up, gives -45
        // and then 315.
        pitch = static_cast<float>(-math::atan2(f[2], flat) * RAD_TO_DEG);
        if (pitch < 0.0f) pitch += 360.0f;
    } else {
        // A vertical forward has no heading, so yaw stays 0 and pitch is 270 for up and 90 for
        // down.
        pitch = f[2] > 0.0f ? 270.0f : 90.0f;
    }
    const float sy = math::sinf(-yaw * DEG_TO_RAD);
    const float cy = math::cosf(-yaw * DEG_TO_RAD);
    const float sp = math::sinf(-pitch * DEG_TO_RAD);
    const float cp = math::cosf(-pitch * DEG_TO_RAD);
    // With yaw undone, `a` is the sideways part of left and `b` the part along the heading.
    // Undoing pitch splits the rest into `c` along forward, near 0 when the two vectors are
    // perpendicular, and `d` upwards.
    const float a = l[0] * sy + l[1] * cy;
    const float b = l[0] * cy - l[1] * sy;
    const float c = l[2] * sp + b * cp;
    const float d = l[2] * cp - b * sp;
    float roll = 0.0f;
    if (a != 0.0f || c != 0.0f) {
        roll = static_cast<float>(math::atan2(d, std::sqrt(c * c + a * a)) * -RAD_TO_DEG);
    } else {
        // Left then points straight along the vertical of the turned frame. For forward (1, 0, 0)
        // and left (0, 0, 1), `d` is 1 and the roll -90, which the sign change below makes 90.
        roll = d <= 0.0f ? 90.0f : -90.0f;
    }
    if (a < 0.0f) {
        // A negative `a` means the frame is upside down, so half a turn is added towards the other
        // sign. Left (0, -1, 0) with forward (1, 0, 0) ends at -180.
        roll += roll >= 0.0f ? -180.0f : 180.0f;
    } else {
        roll = -roll;
    }
    return {pitch, yaw, roll};
}

// Plays an effect once at a point by queueing a temp entity. The orientation comes from an
// optional forward vector and an optional up vector.
VmResult<Value> builtin_playfx_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                    std::span<const Value> args) {
    if (args.size() < 2 || args.size() > 4) return VmError::bad_type("Incorrect number of parameters");
    if (args[0].kind() != ValueKind::Int) return VmError::bad_type("playFx takes an effect id from loadFx");
    if (!is_vector(args[1])) return VmError::bad_type("Incorrect number of parameters");
    // Without a forward vector the effect points straight up, pitch -90 being the same direction
    // as 270.
    math::Vec3 angles{-90.0f, 0.0f, 0.0f};
    if (args.size() >= 3) {
        if (!is_vector(args[2])) return VmError::bad_type("Incorrect number of parameters");
        if (is_zero(args[2].as_vector())) return VmError::bad_type("playFx called with (0 0 0) forward direction");
        const math::Vec3 forward = normalised(args[2].as_vector());
        if (args.size() == 3) {
            angles = vector_to_angles_double(forward);
        } else {
            if (!is_vector(args[3])) return VmError::bad_type("Incorrect number of parameters");
            if (is_zero(args[3].as_vector())) return VmError::bad_type("playFx called with (0 0 0) up direction");
            const math::Vec3 up = normalised(args[3].as_vector());
            // Up crossed with forward gives left: (0, 0, 1) and (1, 0, 0) give (0, 1, 0). For unit
            // vectors the length `t` is the sine of the angle between them.
            const math::Vec3 c = cross(up, forward);
            const float t = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            // Below 0.001, about 0.06 degrees from parallel, the cross product is too short to
            // give a dependable left direction.
            if (t < 0.001f) return VmError::bad_type("playFx called an up direction 0 or 180 degrees from forward");
            // A length this close to 1 is taken as a unit vector already and not divided.
            const math::Vec3 left = t < 0.9999f ? math::Vec3{c[0] / t, c[1] / t, c[2] / t} : c;
            angles = axis_to_angles(forward, left);
        }
    }
    temp_entity::TempEntityEvent event;
    event.header[0] = 1;
    event.event = FX_EVENT;
    // The effect id is cut to its low eight bits, so an id of 300 would arrive as 44.
    event.eventParm = args[0].as_int() & 0xFF;
    event.vector_present = true;
    event.vector = {angles[0], angles[1], angles[2]};
    event.origin = args[1].as_vector();
    temp_entity::queue_temp_entity(host, ctx, event);
    return Value();
}

// Spawns an entity that repeats an effect. The optional arguments are checked from the last to the
// first and the required position and delay after them, which decides the error a call with
// several mistakes gets.
VmResult<Value> builtin_playloopedfx_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                          std::span<const Value> args) {
    static constexpr std::string_view USAGE =
        "USAGE: playLoopedFx <effect id from loadFx> <repeat delay> <vector position of effect> <optional cull "
        "distance (0 = never cull)> <optional forward vector> <optional up vector>";
    if (args.size() < 3 || args.size() > 6 || args[0].kind() != ValueKind::Int) return VmError::bad_type(USAGE);
    // Zero stands for a vector that was not given. Scripts cannot pass it themselves, as a zero up
    // or forward is rejected below.
    math::Vec3 up{};
    math::Vec3 forward{};
    float cull = 0.0f;
    if (args.size() == 6) {
        if (!is_vector(args[5])) return VmError::bad_type(USAGE);
        if (is_zero(args[5].as_vector())) return VmError::bad_type("playLoopedFx called with (0 0 0) up direction");
        up = normalised(args[5].as_vector());
    }
    if (args.size() >= 5) {
        if (!is_vector(args[4])) return VmError::bad_type(USAGE);
        if (is_zero(args[4].as_vector())) {
            return VmError::bad_type("playLoopedFx called with (0 0 0) forward direction");
        }
        forward = normalised(args[4].as_vector());
    }
    if (args.size() >= 4) {
        if (!is_number(args[3])) return VmError::bad_type(USAGE);
        cull = number_f32(args[3]);
    }
    if (!is_vector(args[2]) || !is_number(args[1])) return VmError::bad_type(USAGE);
    // The delay in seconds is rounded to whole milliseconds: 0.25 becomes 250, while 0.0004
    // becomes 0 and is refused by the next check. Huge delays stop at the integer limit.
    const std::int32_t repeat = saturating_i32(static_cast<double>(std::floor(number_f32(args[1]) * 1000.0f + 0.5f)));
    if (repeat <= 0) return VmError::bad_type("playLoopedFx called with a repeat under 0.0005s");
    wire::LoopedEffect effect;
    effect.effect_index = static_cast<std::uint32_t>(args[0].as_int()) & 0xFFu;
    // Forward takes three values and the cull distance one, while up is packed into a single
    // direction number.
    effect.values = {forward[0], forward[1], forward[2], cull, static_cast<float>(combat::dir_to_byte(up))};
    effect.event_parm = repeat;
    return spawn_looped_fx(host, ctx, args[2].as_vector(), effect);
}

// Team scores, numbers and use triggers.

VmResult<Value> builtin_setteamscore_cod2(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                          std::span<const Value> args) {
    // A missing or non-string team becomes an empty name, so it fails with the same message as an
    // unknown team.
    const std::string team =
        !args.empty() && args[0].kind() == ValueKind::String ? std::string(ctx.atoms().text(args[0].as_atom())) : "";
    if (team != "allies" && team != "axis") {
        return VmError::custom(fmt::format("Illegal team string '{}'. Must be allies, or axis.", team));
    }
    if (args.size() < 2 || !is_number(args[1])) return VmError::bad_type("setTeamScore takes a number");
    const std::int32_t score = whole(args[1]);
    const bool axis = team == "axis";
    // Slot 0 belongs to the axis and slot 1 to the allies.
    host.scores.teams[axis ? 0 : 1] = score;
    // Clients are told through a config string command: an axis score of 5 is sent as "71 5".
    gsc::vm::push_game_command(host.outgoing.commands, false, 0,
                               fmt::format("{} {}", axis ? AXIS_SCORE_CONFIGSTRING : ALLIES_SCORE_CONFIGSTRING, score));
    host.scores.changed = true;
    return Value();
}

// Converts a script value to an integer. Integers pass unchanged, floats are truncated towards
// zero and strings parsed leniently, while other kinds give an error.
VmResult<Value> builtin_int(host::GameHost&, gsc::vm::ScriptCtx& ctx, gsc::Receiver, std::span<const Value> args) {
    if (args.empty()) return VmError::bad_type("int takes one argument");
    const Value& v = args[0];
    switch (v.kind()) {
        case ValueKind::Int: return v;
        case ValueKind::Float: {
            const float f = v.as_float();
            // Casting a float outside the 32-bit range is undefined in C++, so the range is tested
            // first. NaN fails both comparisons and, like any value out of range, gives the
            // smallest integer. -3.7 gives -3.
            if (f >= -2147483648.0f && f < 2147483648.0f) return Value::integer(static_cast<std::int32_t>(f));
            return Value::integer(std::numeric_limits<std::int32_t>::min());
        }
        case ValueKind::String: return Value::integer(parse_int_lenient(ctx.atoms().text(v.as_atom())));
        case ValueKind::Undefined: return VmError::custom("cannot cast undefined to int");
        case ValueKind::Localized: return VmError::custom("cannot cast localized string to int");
        case ValueKind::Vector: return VmError::custom("cannot cast vector to int");
        case ValueKind::Entity:
        case ValueKind::Struct:
        case ValueKind::Array: return VmError::custom("cannot cast object to int");
        case ValueKind::Function: return VmError::custom("cannot cast function to int");
        case ValueKind::Anim: return VmError::custom("cannot cast value to int");
    }
    return VmError::custom("cannot cast value to int");
}

namespace {

// Finds the record of a use trigger by its packed handle. The result points into the host's
// trigger map, so changes through it take effect there, and it must not be kept once the entry may
// have been removed.
VmResult<trigger::TriggerRecord*> use_trigger_of(host::GameHost& host, entity::EntityHandle h) {
    const auto it = host.triggers.find(h.packed());
    if (it == host.triggers.end() || it->second.kind != trigger::TriggerKind::Use) {
        return VmError::bad_type("trigger entity must be of type trigger_use or trigger_use_touch");
    }
    return &it->second;
}

}  // namespace

// Sets which team a use trigger is for. The receiver is the trigger itself.
VmResult<Value> builtin_setteamfortrigger(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const Value> args) {
    VmResult<entity::EntityHandle> target = entity_receiver(host, self);
    if (!target) return target.error();
    if (args.empty() || args[0].kind() != ValueKind::String) return VmError::bad_type("setteamfortrigger takes a team");
    const std::string_view team = ctx.atoms().text(args[0].as_atom());
    // Numbered differently from the score slots: 0 is no team, 1 the axis and 2 the allies.
    std::uint8_t value = 0;
    if (team == "axis") {
        value = 1;
    } else if (team == "allies") {
        value = 2;
    } else if (team != "none") {
        return VmError::bad_type("setteamfortrigger: invalid team used must be allies, axis or none");
    }
    VmResult<trigger::TriggerRecord*> record = use_trigger_of(host, *target);
    if (!record) return record.error();
    (*record)->team = value;
    return Value();
}

// Called on the trigger and frees it whoever holds it, unlike clientReleaseTrigger, which lets go
// only of the caller's own claim.
VmResult<Value> builtin_releaseclaimedtrigger(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                              std::span<const Value>) {
    VmResult<entity::EntityHandle> target = entity_receiver(host, self);
    if (!target) return target.error();
    VmResult<trigger::TriggerRecord*> record = use_trigger_of(host, *target);
    if (!record) return record.error();
    (*record)->claimed_by.reset();
    return Value();
}

namespace {

// The player receiver and use trigger of a claim or a release, or the error.
VmResult<std::pair<std::uint16_t, trigger::TriggerRecord*>> claim_of(host::GameHost& host, gsc::Receiver self,
                                                                     std::span<const Value> args,
                                                                     const char* not_a_client) {
    // The roles are swapped compared with the builtins above: the receiver is the player and the
    // first argument the trigger. The caller passes the message so that the error names the right
    // builtin.
    if (!self.is_entity() || !is_player_handle(host.table(), entity::EntityHandle::of(self.entity_id()))) {
        return VmError::bad_type(not_a_client);
    }
    if (args.empty() || !is_entity(args[0])) return VmError::bad_type("not an entity");
    VmResult<trigger::TriggerRecord*> record = use_trigger_of(host, handle_of(args[0]));
    if (!record) return record.error();
    return std::pair{static_cast<std::uint16_t>(self.entity_id().number), *record};
}

}  // namespace

// Gives a free use trigger to the calling player. A repeated claim by the holder changes nothing,
// and one on a trigger held by another player is silently dropped without an error.
VmResult<Value> builtin_clientclaimtrigger(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                           std::span<const Value> args) {
    auto claim = claim_of(host, self, args, "clientclaimtrigger: claimer must be a client.");
    if (!claim) return claim.error();
    auto [client, record] = *claim;
    // A trigger held by another player stays with that player.
    if (!record->claimed_by || *record->claimed_by == client) record->claimed_by = client;
    return Value();
}

VmResult<Value> builtin_clientreleasetrigger(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                             std::span<const Value> args) {
    auto claim = claim_of(host, self, args, "clientreleasetrigger: releaser must be a client.");
    if (!claim) return claim.error();
    auto [client, record] = *claim;
    // A free trigger compares unequal to any client, so releasing it, or one that another player
    // holds, does nothing and is no error.
    if (record->claimed_by == client) record->claimed_by.reset();
    return Value();
}

namespace {

// A CoD2 state outside a level's load and run has no world to trace or
// players to hurt.
class NoLevelBuiltinServicesCod2 final : public Cod2BuiltinServices {
public:
    void cod2_radius_damage(host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3&, float, float, float) override {}
    bool bullet_trace_cod1(host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3&, const math::Vec3&, bool,
                           std::optional<entity::EntityHandle>) override {
        // bulletTracePassed therefore answers 0, a blocked line, while no level services are set.
        return false;
    }
};

}  // namespace

// One shared object is enough for all hosts, since it has no fields. It is created on first use
// and lives until the program ends.
Cod2BuiltinServices& default_cod2_builtin_services() {
    static NoLevelBuiltinServicesCod2 services;
    return services;
}

// Looked up anew at each call, so services set or removed on the state take effect at once. The
// caller gets a usable reference either way and needs no null check.
Cod2BuiltinServices& cod2_builtin_services(host::GameHost& host) {
    cod2::Cod2HostState& state = cod2_state(host);
    return state.builtin_services ? *state.builtin_services : default_cod2_builtin_services();
}

}  // namespace brov::game::builtins
