/*
 * Turns a hit decided by script into changes on the victim. The builtin at the end reads the
 * script arguments into one hit record, refuses a bad call before health, motion or events are
 * touched, then runs the stages in a fixed order: knockback, outcome, blood events, health,
 * notify, and last the branch for the outcome. The helpers share that record and the CoD4 host
 * state, where weapon rows, bodies and client records are looked up by index. The outcome is
 * settled from the health before the hit, because the blood events report a kill ahead of the
 * subtraction.
 */
#include "game/cod4/finish_damage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "base/text.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/death_builtins.h"
#include "game/cod4/perks.h"
#include "game/combat/dir_to_byte.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/context.h"
#include "game/script/damage.h"
#include "game/temp_entity/temp_entity.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

namespace {

constexpr std::int32_t LAST_STAND_GUARD_MS = 500;
constexpr std::int32_t NO_KNOCKBACK_DAMAGE_FLAG = 4;
constexpr std::uint32_t KNOCKBACK_HOLD_FLAGS = 0x100 | 0x200;
constexpr std::string_view LAST_STAND_CALLBACK = "CodeCallback_PlayerLastStand";
// The weapon type of a bullet weapon and the impact type of a large bullet.
constexpr std::uint32_t BULLET_WEAPON_TYPE = 0;
// Where the impact type is read, as a 32-bit integer, from a weapon's move params.
constexpr std::uint16_t IMPACT_TYPE_OFFSET = 312;
constexpr std::int32_t IMPACT_BULLET_LARGE = 2;

// Reads the damage, the flags and the time offset alike. A float goes through the CoD4 number
// conversion, so 25.9 becomes 25; a numeric string such as "30" is an error, not a number.
gsc::VmResult<std::int32_t> damage_number_cod4(const gsc::Value& v) {
    if (v.is_int()) return v.as_int();
    if (v.kind() == gsc::ValueKind::Float) return cod4_int_from_number(v.as_float());
    return gsc::VmError::bad_type("expected a number");
}

bool is_entity_value(const gsc::Value& v) { return v.kind() == gsc::ValueKind::Entity; }

// An unset and an empty cvar both mean 1000, so clearing the cvar restores the usual push instead
// of removing it.
float knockback_strength(host::GameHost& host) {
    const Cvar* cvar = cvar_find(host.cvars(), "g_knockback");
    if (cvar == nullptr || cvar->value.empty()) return 1000.0f;
    return static_cast<float>(parse_float_lenient(cvar->value));
}

// The knock of `damage` for the stance, 0 when the entity flags hold the
// player.
std::int32_t knock_of(std::uint32_t pm_flags, std::uint32_t entity_flags, std::int32_t damage) {
    if ((entity_flags & KNOCKBACK_HOLD_FLAGS) != 0) return 0;
    // Bit 1 is tested before bit 2, so it wins when both are set. The product is cut to a whole
    // number: 50 damage gives 1 with bit 1, 7 (from 7.5) with bit 2 and 15 with neither.
    const float factor = (pm_flags & 1u) != 0 ? 0.02f : (pm_flags & 2u) != 0 ? 0.15f : 0.3f;
    return cod4_int_from_number(static_cast<float>(damage) * factor);
}

// Adds to the velocity instead of replacing it, so motion the victim already had is kept. A hit
// without a direction adds zero on each axis.
void push(math::Vec3& velocity, double scale, const FinishDamageCod4& hit) {
    const bool has_dir = (hit.record.direction_flag & 1u) != 0;
    for (int i = 0; i < 3; ++i) {
        const double d = has_dir ? static_cast<double>(hit.record.direction[i]) : 0.0;
        velocity[i] = static_cast<float>(static_cast<double>(velocity[i]) + scale * d);
    }
}

// The effect for a victim who did not die, used by plain survival and by last stand. It leaves the
// killed field at its default; a death gets its effect through the kill path.
DamageEffectCod4 survived_effect(std::uint32_t client, const FinishDamageCod4& hit) {
    DamageEffectCod4 effect;
    effect.attacker_reference = hit.record.attacker_reference;
    effect.direction_flag = hit.record.direction_flag;
    effect.direction = hit.record.direction;
    effect.victim = client;
    effect.damage = hit.record.damage;
    effect.damage_flags = hit.record.damage_flags;
    return effect;
}


// Subtracts in 64 bits, where two 32-bit values cannot overflow, then clamps: -2147483000 minus
// 1000 gives -2147483648 instead of wrapping to a positive health.
std::int32_t saturating_sub(std::int32_t a, std::int32_t b) {
    const std::int64_t d = std::int64_t{a} - b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::array<std::uint8_t, 16> attacker_reference_cod4(bool is_player, std::uint32_t client) {
    std::array<std::uint8_t, 16> out{};
    out[0] = is_player ? 1 : 0;
    // The slot goes in from byte 8, low byte first, so slot 1 sets byte 8 to 1. Bytes 1 to 7 and
    // 12 to 15 stay zero.
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(client >> (8 * i));
    return out;
}

std::optional<std::uint32_t> find_weapon_index_cod4(const Cod4WeaponTable& table, std::string_view name) {
    // Row 0 is skipped because the damage path uses index 0 for "no weapon found". With duplicate
    // names the lowest row wins.
    for (std::size_t i = 1; i < table.records.size(); ++i) {
        if (equal_folded(table.records[i].name, name)) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

math::Vec3 unit_direction_cod4(const math::Vec3& v) {
    const float factor = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector gives an infinite factor, and a length whose square overflows gives a factor
    // of 0; both are caught here before they can spread NaN or infinity into velocities. For (0,
    // 3, 4) the factor is 0.2 and the result (0, 0.6, 0.8).
    if (!std::isfinite(factor) || !(factor > 0.0f)) return {};
    return {v[0] * factor, v[1] * factor, v[2] * factor};
}

void apply_knockback_cod4(host::GameHost& host, std::uint32_t client, const FinishDamageCod4& hit) {
    if ((hit.record.damage_flags & NO_KNOCKBACK_DAMAGE_FLAG) != 0) return;
    const float strength = knockback_strength(host);
    HostState& cod4 = cod4_host_state(host);
    ClientBodyCod4& body = brov::at(cod4.motion.bodies, client);
    if (!body.in_use) return;
    const std::int32_t knock = knock_of(brov::at(cod4.last_pm_flags, client), body.entity_flags, hit.record.damage);
    // Weak hits end here: 3 damage at factor 0.3 is 0.9, which is cut to 0.
    if (knock == 0) return;
    // The cap applies to the knock before the cvar scales it. At the default strength a knock of
    // 15 gives 15 * 1000 / 250 = 60 units, and the cap of 60 gives at most 240.
    const double scale = static_cast<double>(std::min(knock, 60)) * static_cast<double>(strength) / 250.0;
    push(body.velocity, scale, hit);
    // The client record gathers the same push apart from the body's velocity, so the two must be
    // changed together.
    push(brov::at(cod4.client_records, client).knock_velocity, scale, hit);
}

void send_bullet_impact_events(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                               const FinishDamageCod4& hit, bool killed) {
    const std::string& means = hit.record.means_of_death;
    if (hit.weapon == 0) return;
    if (means != "MOD_HEAD_SHOT" && means != "MOD_RIFLE_BULLET" && means != "MOD_PISTOL_BULLET") return;
    const HostState& cod4 = cod4_host_state(host);
    if (hit.weapon >= cod4.weapon_table.records.size()) return;
    // The definitions are keyed by folded name, so the table's spelling is folded before the
    // lookup. A missing or null definition sends no events.
    const auto kept = cod4.weapon_defs.find(fold_name(cod4.weapon_table.records[hit.weapon].name));
    if (kept == cod4.weapon_defs.end() || !kept->second) return;
    if (kept->second->def.weapon_type != BULLET_WEAPON_TYPE) return;
    // Move params may be absent; the weapon then counts as not large and the victim gets event 42.
    const bool large = kept->second->move_params &&
                       kept->second->move_params->i32(IMPACT_TYPE_OFFSET) == IMPACT_BULLET_LARGE;
    const math::Vec3 dir = (hit.record.direction_flag & 1u) != 0 ? hit.record.direction : math::Vec3{};
    const auto attacker = static_cast<std::int32_t>(hit.record.attacker.number);

    temp_entity::TempEntityEvent others;
    others.header = {2, client};
    others.event = 41;
    others.eventParm = static_cast<std::int32_t>(combat::dir_to_byte(dir));
    others.extra_present = 7;
    others.extra_a = attacker;
    others.weapon = static_cast<std::int32_t>(hit.weapon);
    // Two flags packed in one number: 1 for the head, 2 for a kill, 3 for both. Entering last
    // stand does not count as a kill.
    others.scale = static_cast<std::int32_t>(hit.is_head) + 2 * static_cast<std::int32_t>(killed);
    others.origin = hit.point;
    temp_entity::queue_temp_entity(host, ctx, others);

    temp_entity::TempEntityEvent victim;
    victim.header = {3, client};
    victim.event = large ? 43 : 42;
    victim.extra_present = 7;
    victim.extra_a = attacker;
    victim.weapon = static_cast<std::int32_t>(hit.weapon);
    victim.clientNum = static_cast<std::int32_t>(client);
    victim.origin = hit.point;
    temp_entity::queue_temp_entity(host, ctx, victim);
}

void enter_last_stand(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, gsc::Receiver self,
                      const FinishDamageCod4& hit) {
    HostState& cod4 = cod4_host_state(host);
    ClientRecordCod4& record = brov::at(cod4.client_records, client);
    record.last_stand = 1;
    // Hits are ignored while the level time is below this value. Entered at 1000, the guard is
    // 1500: a hit at 1499 is dropped and one at 1500 lands.
    record.last_stand_guard = host.level_clock.time + LAST_STAND_GUARD_MS;
    cod4.damage_effects.push_back(survived_effect(client, hit));
    const math::Vec3 dir = (hit.record.direction_flag & 1u) != 0 ? hit.record.direction : math::Vec3{};
    // The callback takes these by position. Means, weapon and hit location are the very values the
    // script passed in, while the direction is the unit vector, or zero when none was given.
    std::vector<gsc::Value> args{gsc::Value::entity(hit.record.inflictor.ent_id()),
                                 gsc::Value::entity(hit.record.attacker.ent_id()),
                                 gsc::Value::integer(hit.record.damage),
                                 hit.record.means_of_death_value,
                                 hit.record.weapon_value,
                                 gsc::Value::vector(dir),
                                 hit.record.hit_location_value,
                                 gsc::Value::integer(hit.record.time_offset),
                                 gsc::Value::integer(0)};
    const gsc::FuncRef callback = ctx.intern_func_ref(script::CALLBACK_FILE, LAST_STAND_CALLBACK);
    ctx.queue_script_call(callback.file, callback.name, self, std::move(args));
}

gsc::VmResult<gsc::Value> builtin_finishplayerdamage_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          gsc::Receiver self, std::span<const gsc::Value> args) {
    const gsc::VmResult<entity::EntityHandle> player = cod4_player_receiver(host, self);
    if (!player) return player.error();
    // The tenth argument, the time offset, may be left out, so nine are enough.
    if (args.size() < 9) return gsc::VmError::bad_type("finishPlayerDamage takes ten arguments");
    const std::uint32_t client = player->number;
    HostState& cod4 = cod4_host_state(host);
    const ClientRecordCod4& victim_record = brov::at(cod4.client_records, client);
    const bool guarded = victim_record.last_stand != 0 && victim_record.last_stand_guard > host.level_clock.time;
    const gsc::VmResult<std::int32_t> damage = damage_number_cod4(args[2]);
    if (!damage) return damage.error();
    // An ignored hit succeeds with undefined. The damage has been converted by now, so a
    // non-number fails even inside the guard, but faults in later arguments go unreported here.
    if (guarded || *damage < 1) return gsc::Value();

    FinishDamageCod4 hit;
    KillRecordCod4& r = hit.record;
    // The world takes the place of an attacker or inflictor that is not an entity value.
    const entity::EntityHandle world = host.table().spawn_worldspawn(ctx);
    r.attacker = world;
    if (is_entity_value(args[1])) {
        r.attacker = entity::EntityHandle::of(args[1].as_entity());
        hit.attacker_is_player = is_live_player(host, r.attacker);
        hit.attacker_client = r.attacker.number;
    }
    if (args[5].kind() == gsc::ValueKind::String) {
        // An unknown weapon name becomes 0, which stops the blood events but not the damage.
        hit.weapon = find_weapon_index_cod4(cod4.weapon_table, ctx.atoms().text(args[5].as_atom())).value_or(0);
    }
    r.inflictor = is_entity_value(args[0]) ? entity::EntityHandle::of(args[0].as_entity()) : world;
    const gsc::VmResult<std::int32_t> flags = damage_number_cod4(args[3]);
    if (!flags) return flags.error();
    if (args[4].kind() == gsc::ValueKind::String) r.means_of_death = std::string(ctx.atoms().text(args[4].as_atom()));
    if (args[6].kind() == gsc::ValueKind::Vector) hit.point = args[6].as_vector();
    if (args[7].kind() == gsc::ValueKind::Vector) {
        // The flag records that a vector was given, even one that normalizes to zero.
        r.direction_flag = 1;
        r.direction = unit_direction_cod4(args[7].as_vector());
    }
    hit.is_head = args[8].kind() == gsc::ValueKind::String && ctx.atoms().text(args[8].as_atom()) == "head";
    if (args.size() >= 10) {
        const gsc::VmResult<std::int32_t> offset = damage_number_cod4(args[9]);
        if (!offset) return offset.error();
        r.time_offset = *offset;
    }
    host::ClientGameState& game = brov::at(host.clients.records, client);
    // Checked after the arguments are read, so a malformed call reports its own fault even for a
    // dead victim.
    if (game.dead) return gsc::VmError::custom("Trying to do damage to a client that is already dead");

    r.damage = *damage;
    r.damage_flags = *flags;
    r.means_of_death_value = args[4];
    r.weapon_value = args[5];
    r.hit_location_value = args[8];
    r.attacker_reference = attacker_reference_cod4(hit.attacker_is_player, hit.attacker_client);

    apply_knockback_cod4(host, client, hit);
    enum class Outcome { Survive, Die, LastStand };
    Outcome outcome = Outcome::Survive;
    // Damage equal to health is fatal. A victim already in last stand dies even with the perk,
    // which keeps last stand from restarting on each fatal hit.
    if (game.health <= *damage) {
        outcome = victim_record.last_stand != 0                          ? Outcome::Die
                  : (victim_record.perks & PERK_PISTOL_DEATH_COD4) != 0 ? Outcome::LastStand
                                                                         : Outcome::Die;
    }
    const bool killed = outcome == Outcome::Die;
    send_bullet_impact_events(host, ctx, client, hit, killed);
    game.health = saturating_sub(game.health, *damage);
    // Queued ahead of the outcome, so scripts get "damage" before the "death" of a kill.
    ctx.queue_notify(self, script::intern(ctx, "damage"),
                     {gsc::Value::integer(*damage), gsc::Value::entity(r.attacker.ent_id())});
    switch (outcome) {
        case Outcome::Die:
            run_player_killed_callback_cod4(host, ctx, client, self, r, combat_kill_services_cod4());
            break;
        case Outcome::LastStand:
            enter_last_stand(host, ctx, client, self, hit);
            break;
        case Outcome::Survive:
            cod4.damage_effects.push_back(survived_effect(client, hit));
            break;
    }
    return gsc::Value();
}

}  // namespace brov::game::cod4
