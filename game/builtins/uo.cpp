/*
 * Gives scripts access to weapon ammunition, player input and stance, entity damage and bounds,
 * mount triggers, turrets and two client commands. The builtins turn script values into handles
 * and numbers, then read or change the records the host keeps for clients, turrets, triggers and
 * damageable entities. Shared helpers carry the common paths: slot_count for the two slot counts,
 * do_damage_uo for both damage calls, and turret_of_receiver for whatever touches a turret. Wrong
 * receivers or arguments come back as script errors, while an absent client record mostly reads as
 * a neutral value such as 0 or "stand".
 */
#include "game/builtins/uo.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/internal_error.h"
#include "game/area/relink.h"
#include "game/builtins/client.h"
#include "game/builtins/entity.h"
#include "game/builtins/set.h"
#include "game/builtins/value_kinds.h"
#include "game/combat/do_damage.h"
#include "game/damage/damage.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/host/small_routines.h"
#include "game/link_tag.h"
#include "game/script/damage_triggers.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

// The length of the count arrays that checked_count_at takes; the two must stay equal, or its
// check no longer guards the access.
constexpr std::uint32_t COUNT_LIMIT = 64;

struct SlotName {
    std::string_view name;
    std::uint32_t slot;
};
// Slot names as scripts write them, with the index each has in a client's weapon_slots. Numbering
// starts at 1, so no name leads to index 0.
constexpr std::array<SlotName, 7> SLOT_NAMES = {{
    {"primary", 1},
    {"primaryb", 2},
    {"pistol", 3},
    {"grenade", 4},
    {"smokegrenade", 5},
    {"satchel", 6},
    {"binocular", 7},
}};

// The client and the weapon in its slot named by the first argument.
VmResult<std::pair<std::uint32_t, std::uint32_t>> weapon_in_slot_uo(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                   gsc::Receiver self, std::span<const Value> args) {
    // The receiver is checked before the slot name, so a call on something other than a player
    // fails for that reason even when the name is wrong too.
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.empty() || args[0].kind() != ValueKind::String) {
        return VmError::bad_type("that builtin takes a weapon slot name");
    }
    const std::string_view name = ctx.atoms().text(args[0].as_atom());
    // An exact comparison: "Primary" finds nothing and ends in the error below.
    const auto it = std::find_if(SLOT_NAMES.begin(), SLOT_NAMES.end(), [&](const SlotName& s) { return s.name == name; });
    if (it == SLOT_NAMES.end()) {
        return VmError::custom(fmt::format(
            "Unknown weaponslot name {}. Valid weaponslots are \"primary\", \"primaryb\", \"pistol\", \"grenade\", "
            "and \"smokegrenade\"",
            name));
    }
    const host::ClientGameState* record = host.client_record(player->number);
    // Without a client record the weapon is 0, and the call still succeeds.
    const std::uint32_t weapon = record != nullptr ? record->weapon_slots.at(it->slot) : 0;
    return std::pair{player->number, weapon};
}

// The index comes from a weapon definition, not from the script, so one of 64 or more is reported
// as an internal error and not as a script error. 63 is the last valid index.
std::int32_t checked_count_at(const std::array<std::int32_t, 64>& counts, std::uint32_t index) {
    if (index >= COUNT_LIMIT) internal_error("a weapon's ammunition index lies past the client's counts");
    return counts[index];
}

// Finds the weapon in the named slot, then reads the client's count for it. The clip and the
// reserve counts are indexed by different fields of the definition, so two weapons with the same
// ammo_index draw on one reserve count.
VmResult<Value> slot_count(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                           std::span<const Value> args, bool clip) {
    const VmResult<std::pair<std::uint32_t, std::uint32_t>> slot = weapon_in_slot_uo(host, ctx, self, args);
    if (!slot) return slot.error();
    const weapon::WeaponDef* def = weapon_def_at(level_weapon_defs(host), slot->second);
    const host::ClientGameState* record = host.client_record(slot->first);
    // No definition for the weapon, or no client record, answers 0 instead of an error.
    if (def == nullptr || record == nullptr) return Value::integer(0);
    // A clipOnly weapon answers with its clip count for either builtin; for such a weapon
    // getWeaponSlotAmmo and getWeaponSlotClipAmmo return the same number.
    if (clip || def->clipOnly) return Value::integer(checked_count_at(record->ammo_in_clip, def->clip_index));
    return Value::integer(checked_count_at(record->ammo, def->ammo_index));
}

// Succeeds when the receiver has a turret record and also one of the two turret classnames. The
// pointer leads into the host's own map and not to a copy, so it must not be kept beyond the life
// of that entry.
VmResult<const TurretRecord*> turret_of_receiver(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self) {
    VmResult<entity::EntityHandle> h = entity_receiver(host, self);
    if (!h) return h.error();
    const auto it = host.linking.turrets.find(*h);
    if (it != host.linking.turrets.end()) {
        // The classname is read anew on each call; a turret record under another classname gets
        // the same error as no record.
        const std::string classname = entity_classname_text(host, ctx, *h);
        if (classname == "misc_mg42" || classname == "misc_turret") return &it->second;
    }
    return VmError::custom("Can only call turret script functions on misc_mg42 or misc_turret");
}

// The common path of doDamage and doDamageMod. Receiver, amount and source are checked in that
// order, before any damage is done. Players and vehicles then go to the game rules, and other
// entities through route_entity_damage. The caller must have checked that a non-null means is a
// string, since its atom is read here without a test.
VmResult<Value> do_damage_uo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                             const Value& amount, const Value& source, std::optional<entity::EntityHandle> attacker,
                             std::optional<entity::EntityHandle> inflictor, const Value* means) {
    VmResult<entity::EntityHandle> target = entity_receiver(host, self);
    if (!target) return target.error();
    std::int32_t damage = 0;
    if (amount.is_int()) {
        damage = amount.as_int();
    } else if (amount.is_float()) {
        // A float amount is widened to double first, which can hold any 32-bit integer exactly, so
        // the limits can be compared without rounding.
        damage = saturating_i32(static_cast<double>(amount.as_float()));
    } else {
        return VmError::bad_type("doDamage takes a damage");
    }
    if (source.kind() != ValueKind::Vector) return VmError::bad_type("doDamage takes a source vector");
    // Stays in force when no means is given and also when the given text is not in the list of
    // names: an unknown name is no error.
    std::string means_of_death = "MOD_UNKNOWN";
    if (means != nullptr) {
        const std::string_view text = ctx.atoms().text(means->as_atom());
        for (const std::string_view name : script::means_of_death_names(host)) {
            if (name == text) means_of_death = std::string(text);
        }
    }
    // Players and vehicles take their damage through the game rules.
    if (is_player_handle(host.table(), *target) || host.vehicles.vehicles.contains(*target)) {
        combat::do_damage_cod1(host, ctx, *target, inflictor, attacker, source.as_vector(), damage, 0,
                               means_of_death);
        return Value();
    }
    // What is neither player nor vehicle takes damage if setTakeDamage put it in the set or if it
    // has a turret record. For other entities the call does nothing and still succeeds.
    if (!host.combat.damageable.contains(target->packed()) && !host.linking.turrets.contains(*target))
        return Value();
    const Value origin = host.get_field(ctx, target->number, target->generation, ctx.intern_exact("origin"));
    // The direction below needs a position, so an entity without a vector origin is left unhurt.
    if (origin.kind() != ValueKind::Vector) return Value();
    const entity::EntityHandle world = host.table().spawn_worldspawn(ctx);
    // The world stands in for a missing attacker, and below for a missing inflictor, so the damage
    // code gets a handle for both.
    const entity::EntityHandle by = attacker.value_or(world);
    damage::DamageDetails details;
    details.means_of_death = means_of_death;
    details.damage = damage;
    details.inflictor = inflictor.value_or(world);
    const math::Vec3 o = origin.as_vector();
    const math::Vec3 s = source.as_vector();
    // Points from the source to the target and is not normalised: an origin of (10, 0, 0) and a
    // source of (4, 0, 0) give (6, 0, 0).
    details.direction = {o[0] - s[0], o[1] - s[1], o[2] - s[2]};
    details.point = s;
    // The events are put in the queue in the order they were returned, with the damaged entity as
    // their receiver.
    for (const damage::Notify& n : damage::route_entity_damage(host, ctx, *target, damage, by, details)) {
        ctx.queue_notify(gsc::Receiver::entity(target->ent_id()), ctx.intern_exact(n.event), n.args);
    }
    return Value();
}

}  // namespace

VmResult<Value> builtin_getfullclipammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                        std::span<const Value> args) {
    if (args.empty() || args[0].kind() != ValueKind::String) {
        return VmError::bad_type("getFullClipAmmo takes a weapon name");
    }
    const std::optional<std::uint32_t> w = weapon_index_by_name(host, ctx.atoms().text(args[0].as_atom()));
    // An unknown weapon name answers 0, the same as a weapon without a definition; only a missing
    // or non-string argument is an error.
    if (!w) return Value::integer(0);
    const weapon::WeaponDef* def = weapon_def_at(level_weapon_defs(host), *w);
    return Value::integer(def != nullptr ? def->clipSize : 0);
}

VmResult<Value> builtin_getweaponslotammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                          std::span<const Value> args) {
    return slot_count(host, ctx, self, args, false);
}

VmResult<Value> builtin_getweaponslotclipammo(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                              std::span<const Value> args) {
    return slot_count(host, ctx, self, args, true);
}

VmResult<Value> builtin_attackbuttonpressed(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                            std::span<const Value>) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const host::ClientGameState* record = host.client_record(player->number);
    // Bit 0 of the client's buttons is the attack button. A missing record reads as not pressed.
    return Value::integer(record != nullptr && (record->buttons & 1u) != 0 ? 1 : 0);
}

VmResult<Value> builtin_getstance(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value>) {
    // Made up front because three cases share it: a receiver that is no entity, a handle no longer
    // alive and an entity that is no player.
    const VmError refused = VmError::custom("GetStance is only defined for players.");
    if (!self.is_entity()) return refused;
    // An entity receiver carries the number in its first word and the generation in its second.
    const entity::EntityHandle h{self.word0, self.word1};
    if (!host.entity_alive(h.number, h.generation) || !is_player_handle(host.table(), h)) return refused;
    const host::ClientGameState* record = host.client_record(h.number);
    const world::Stance stance = record != nullptr ? record->stance : world::Stance::Stand;
    // Whatever is neither crouch nor prone reads as "stand", including a player without a record.
    const std::string_view name = stance == world::Stance::Crouch  ? "crouch"
                                  : stance == world::Stance::Prone ? "prone"
                                                                   : "stand";
    return Value::string(ctx.intern_exact(name));
}

VmResult<Value> builtin_settakedamage(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver self,
                                      std::span<const Value> args) {
    VmResult<entity::EntityHandle> h = entity_receiver(host, self);
    if (!h) return h.error();
    // Exactly one argument is taken; a surplus one is refused as well.
    if (args.size() != 1) return VmError::custom("SetTakeDamage true/false\n");
    // Players are left alone, since do_damage_uo does not consult the set for them. The return
    // comes before the flag is read, so a wrong flag on a player is no error.
    if (is_player_handle(host.table(), *h)) return Value();
    const VmResult<bool> flag = bool_argument(args[0]);
    if (!flag) return flag.error();
    if (*flag) {
        // do_damage_uo looks the entity up by this same packed handle; both places must use the
        // same key.
        host.combat.damageable.insert(h->packed());
    } else {
        host.combat.damageable.erase(h->packed());
    }
    return Value();
}

VmResult<Value> builtin_setbounds(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value> args) {
    VmResult<entity::EntityHandle> h = entity_receiver(host, self);
    if (!h) return h.error();
    if (args.size() < 2 || args[0].kind() != ValueKind::Vector || args[1].kind() != ValueKind::Vector) {
        return VmError::bad_type("setBounds takes two vectors");
    }
    // The box relinking bounds the entity by; an entity without one (shape
    // None: clients, fresh entities) keeps none. Taken as given, unordered.
    entity::GameEntity* e = host.table().entity_by_handle(h->number, h->generation);
    // Entities of shape None skip the change without an error.
    if (e != nullptr && e->shape != entity::EntityShape::None) {
        e->mins = args[0].as_vector();
        e->maxs = args[1].as_vector();
    }
    // Relinking comes after the box is stored, so it works with the new bounds. It runs even when
    // no box was taken.
    area::relink_entity(host, ctx, h->number, h->generation);
    return Value();
}

VmResult<Value> builtin_playlocalannouncersound(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    const VmResult<std::uint64_t> index = host::sound_alias_index(host, ctx, args);
    if (!index) return index.error();
    const std::uint64_t first = host.configstring_layout().range(engine::ConfigStringKind::SoundAlias).first;
    // The client gets the sound's place within the alias range, counted from 1, and not the
    // configstring index. If the range began at 500, index 502 would be sent as "S 3".
    push_client_command(host, player->number, fmt::format("S {}", *index - first + 1));
    return Value();
}

// The optional arguments go by position, so a means of death can be given only after both an
// attacker and an inflictor. Their kinds are checked here; the amount and the source are checked
// in do_damage_uo.
VmResult<Value> builtin_dodamage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                 std::span<const Value> args) {
    if (args.size() < 2) return VmError::custom("DoDamage damageAmount sourceVec [attacker] [inflictor] [mod]\n");
    std::optional<entity::EntityHandle> attacker;
    std::optional<entity::EntityHandle> inflictor;
    if (args.size() > 2) {
        if (args[2].kind() != ValueKind::Entity) return VmError::bad_type("doDamage takes entities");
        attacker = handle_of(args[2]);
    }
    if (args.size() > 3) {
        if (args[3].kind() != ValueKind::Entity) return VmError::bad_type("doDamage takes entities");
        inflictor = handle_of(args[3]);
    }
    const Value* means = nullptr;
    if (args.size() > 4) {
        if (args[4].kind() != ValueKind::String) return VmError::bad_type("doDamage takes a means of death");
        // Points into the caller's argument span, which outlives the call below; null means that
        // no means was given.
        means = &args[4];
    }
    return do_damage_uo(host, ctx, self, args[0], args[1], attacker, inflictor, means);
}

VmResult<Value> builtin_dodamagemod(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value> args) {
    if (args.size() < 3 || args[2].kind() != ValueKind::String) {
        return VmError::custom("DoDamageMod damageAmount sourceVec mod\n");
    }
    // This form has no place for an attacker or inflictor, so both are left empty. For entities
    // outside the game rules path the world is then blamed for the damage.
    return do_damage_uo(host, ctx, self, args[0], args[1], std::nullopt, std::nullopt, &args[2]);
}

VmResult<Value> builtin_spawntriggermount(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver,
                                          std::span<const Value> args) {
    // All three arguments are checked before the entity is spawned, so a refused call leaves no
    // half-made trigger in the table.
    if (args.size() < 3 || args[0].kind() != ValueKind::Vector || args[1].kind() != ValueKind::Vector) {
        return VmError::bad_type("spawnTriggerMount takes two vectors and a boolean");
    }
    const VmResult<bool> flag = bool_argument(args[2]);
    if (!flag) return flag.error();
    Result<entity::EntityHandle> made = host.table().spawn_entity(ctx);
    if (!made) return VmError::bad_type("entity table full");
    const entity::EntityHandle h = *made;
    if (std::optional<VmError> e = fields::host_set_field_unchecked(
            host, ctx, h.number, h.generation, ctx.intern_exact("classname"),
            Value::string(ctx.intern_exact("trigger_mount")))) {
        return *e;
    }
    // The spawnflags field is written for a true flag alone; with false it is left as the spawn
    // made it.
    if (*flag) {
        if (std::optional<VmError> e = fields::host_set_field_unchecked(host, ctx, h.number, h.generation,
                                                                        ctx.intern_exact("spawnflags"),
                                                                        Value::integer(1))) {
            return *e;
        }
    }
    const math::Vec3 a = args[0].as_vector();
    const math::Vec3 b = args[1].as_vector();
    trigger::TriggerRecord record;
    record.kind = trigger::TriggerKind::Mount;
    record.kind_flag = *flag;
    for (std::size_t i = 0; i < 3; ++i) {
        // A NaN in the second corner takes the first corner's value, which makes the box flat on
        // that axis.
        const float other = std::isnan(b[i]) ? a[i] : b[i];
        // The corners may come in any order: (10, 0, 5) and (-10, 20, 0) give mins (-10, 0, 0) and
        // maxs (10, 20, 5).
        record.shape.mins[i] = std::min(a[i], other);
        record.shape.maxs[i] = std::max(a[i], other);
    }
    // Stored under the packed handle before the entity is linked, so the record is already there
    // when the link step runs.
    host.triggers[h.packed()] = record;
    link_trigger_entity(host, ctx, h, *flag ? 1 : 0);
    return Value::entity(h.ent_id());
}

VmResult<Value> builtin_getturretheat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                      std::span<const Value>) {
    VmResult<const TurretRecord*> turret = turret_of_receiver(host, ctx, self);
    if (!turret) return turret.error();
    // The heat is returned as the record holds it, without scaling or rounding.
    return Value::number((*turret)->heat);
}

VmResult<Value> builtin_getturretoverheating(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                             std::span<const Value>) {
    VmResult<const TurretRecord*> turret = turret_of_receiver(host, ctx, self);
    if (!turret) return turret.error();
    return Value::integer((*turret)->overheating ? 1 : 0);
}

VmResult<Value> builtin_rewindfx(host::GameHost& host, gsc::vm::ScriptCtx&, gsc::Receiver,
                                 std::span<const Value> args) {
    if (args.size() != 2 || !is_entity(args[0])) return VmError::custom("USAGE: rewindfx <entity> <time>");
    if (!is_number(args[1])) return VmError::bad_type("rewindfx takes a time");
    // The fraction is dropped before the conversion to milliseconds, so a time of 1.9 is sent as
    // 1000 and not 1900.
    const std::int32_t seconds = whole(args[1]);
    const entity::EntityHandle target = handle_of(args[0]);
    if (!is_player_handle(host.table(), target)) return VmError::bad_type("that entity is not a player");
    // The client takes milliseconds; the product wraps as the 32-bit original did.
    const auto millis = static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds) * 1000u);
    push_client_command(host, target.number, fmt::format("F {}", millis));
    return Value();
}

namespace {

// Tells set_turret_arc which of the four aim limits to write.
enum class UoArc { Right, Left, Top, Bottom };

// The aim limits are relative to the turret's angles: yaw from minus the
// right arc to the left arc, pitch from minus the top arc to the bottom arc.
VmResult<Value> set_turret_arc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                               std::span<const Value> args, UoArc arc, const char* message) {
    // Used here only as a check, because it hands out a const record. Its success also proves that
    // the receiver is an entity with an entry in the turret map.
    VmResult<const TurretRecord*> turret = turret_of_receiver(host, ctx, self);
    if (!turret) return turret.error();
    if (args.empty() || !is_number(args[0])) return VmError::bad_type(message);
    const float degrees = number_f32(args[0]);
    // Looks the record up again to get it writable. Both the handle and the iterator are used
    // without a test, which holds only because turret_of_receiver has just succeeded for the same
    // receiver.
    TurretRecord& record = host.linking.turrets.find(*entity_receiver(host, self))->second;
    // Scripts give both sides as positive angles, and the right and top ones are negated. A right
    // arc of 45 and a left arc of 30 allow yaw from -45 to 30; the other three limits keep their
    // values on each call.
    switch (arc) {
        case UoArc::Right: record.yaw_limits.min = -degrees; break;
        case UoArc::Left: record.yaw_limits.max = degrees; break;
        case UoArc::Top: record.pitch_limits.min = -degrees; break;
        case UoArc::Bottom: record.pitch_limits.max = degrees; break;
    }
    return Value();
}

}  // namespace

VmResult<Value> builtin_setrightarc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                    std::span<const Value> args) {
    return set_turret_arc(host, ctx, self, args, UoArc::Right, "setRightArc takes an angle");
}

VmResult<Value> builtin_setleftarc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                   std::span<const Value> args) {
    return set_turret_arc(host, ctx, self, args, UoArc::Left, "setLeftArc takes an angle");
}

VmResult<Value> builtin_settoparc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                  std::span<const Value> args) {
    return set_turret_arc(host, ctx, self, args, UoArc::Top, "setTopArc takes an angle");
}

VmResult<Value> builtin_setbottomarc(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const Value> args) {
    // With a top arc of 20 and this one at 10, pitch runs from -20 to 10, so a positive pitch
    // limit lies on the bottom side.
    return set_turret_arc(host, ctx, self, args, UoArc::Bottom, "setBottomArc takes an angle");
}

}  // namespace brov::game::builtins
