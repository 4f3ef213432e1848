#include "hosts/cod2/combat_level.h"

#include <algorithm>
#include <utility>

#include "base/keyvalue.h"
#include "cod2/weapon.h"
#include "game/builtins/cod2.h"
#include "game/cod2/blast.h"
#include "game/cod2/bullet.h"
#include "game/damage/combat_records.h"
#include "game/host/client_fields.h"
#include "game/host/entity_traces.h"
#include "game/script/context.h"
#include "game/script/damage.h"
#include "game/script/damage_triggers.h"
#include "game/temp_entity/temp_entity.h"

namespace brov::hosts::cod2 {

namespace {

using game::cod2::Cod2CombatWeapon;

// The weapon file text of a weapon's pairs, in the field table's order.
std::string weapon_file_text(const KeyValueFile& keys) {
    std::string text = "WEAPONFILE";
    for (const brov::cod2::WeaponField& field : brov::cod2::weapon_fields_cod2()) {
        const std::string* value = keyvalue_nonempty(keys, field.name);
        if (value == nullptr) continue;
        text += '\\';
        text += field.name;
        text += '\\';
        text += *value;
    }
    return text;
}

std::int32_t means_of_death_index(std::string_view name) {
    const auto& names = game::cod2::COD2_MEANS_OF_DEATH;
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? 0 : static_cast<std::int32_t>(found - names.begin());
}

}  // namespace

game::cod2::Cod2CombatWeaponList level_combat_weapons(game::level::LevelState& state) {
    game::cod2::Cod2CombatWeaponList list;
    game::level::Cod2HostState& cod2 = game::builtins::cod2_state(state);
    list.records.resize(cod2.weapon_names.size() + 1);
    std::vector<std::string> anim_types;
    if (cod2.hit_pose_set.anim_types) anim_types = cod2.hit_pose_set.anim_types->anim_types;
    for (std::size_t n = 0; n < cod2.weapon_names.size(); ++n) {
        const std::string& name = cod2.weapon_names[n];
        const auto entry = cod2.weapon_defs.entries.find(name);
        if (entry == cod2.weapon_defs.entries.end() || !entry->second) continue;
        const Result<brov::cod2::Cod2WeaponDef> def =
            brov::cod2::parse_weapon_file_cod2(name, weapon_file_text(entry->second->raw_keys), anim_types);
        if (!def) continue;
        list.records[n + 1] = game::cod2::cod2_combat_weapon(*def);
    }
    return list;
}

Cod2LevelCombatHost::Cod2LevelCombatHost(Cod2LevelRules& rules, std::int32_t level_time)
    : rules_(rules), level_time_(level_time), weapons_(level_combat_weapons(*rules.level.state)) {}

std::optional<std::string> Cod2LevelCombatHost::cvar(std::string_view name) const {
    const Cvar* found = cvar_find(rules_.cvars, name);
    if (found == nullptr) return std::nullopt;
    return found->value;
}

game::cod2::Cod2ClientRecord* Cod2LevelCombatHost::client_record(std::uint64_t client) {
    if (client >= rules_.records.size() || !rules_.records[client]) return nullptr;
    return &*rules_.records[client];
}

std::optional<game::cod2::Cod2ClientGame> Cod2LevelCombatHost::client_game(std::uint64_t client) {
    if (client > 0xFFFFFFFFu) return std::nullopt;
    const game::host::ClientGameState* game = rules_.level.state->client_record(static_cast<std::uint32_t>(client));
    if (game == nullptr) return std::nullopt;
    return game::cod2::Cod2ClientGame{game->can_be_damaged, game->max_health};
}

std::optional<game::entity::EntityHandle> Cod2LevelCombatHost::live_client_handle(std::uint64_t client) {
    if (client > 0xFFFFFFFFu) return std::nullopt;
    return game::host::live_client_handle(*rules_.level.state, static_cast<std::uint32_t>(client));
}

math::Vec3 Cod2LevelCombatHost::entity_origin_or_zero(std::uint64_t client) {
    const auto handle = live_client_handle(client);
    if (!handle) return {0, 0, 0};
    return game::script::read_entity_origin(rules_.level.vm, *rules_.level.state, *handle);
}

void Cod2LevelCombatHost::set_entity_origin(std::uint64_t client, const math::Vec3& origin) {
    if (const auto handle = live_client_handle(client))
        game::script::write_origin_closure(rules_.level.vm, *rules_.level.state, *handle, origin, level_time_);
}

std::uint8_t Cod2LevelCombatHost::session_team(std::uint64_t client) {
    if (client > 0xFFFFFFFFu) return 0;
    gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
    return game::host::read_client_session_team(*rules_.level.state, scratch.ctx, static_cast<std::uint32_t>(client));
}

std::optional<game::cod2::Cod2EntityHit> Cod2LevelCombatHost::trace_line_to_entity(
    const math::Vec3& start, const math::Vec3& end, std::optional<game::entity::EntityHandle> pass) {
    gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
    game::PassRecord record;
    record.pass_entity = pass ? pass->number : game::host::ENTITY_NONE;
    const std::optional<game::EntityHit> hit =
        game::host::trace_line_to_entity(*rules_.level.state, scratch.ctx, start, end, record);
    if (!hit) return std::nullopt;
    game::cod2::Cod2EntityHit out;
    out.entity = {hit->number, hit->generation};
    out.fraction = hit->fraction;
    out.normal = hit->normal;
    return out;
}

void Cod2LevelCombatHost::set_callback_values(std::int32_t lag, std::int32_t death_duration) {
    rules_.level.state->callback_extra_ints = {lag, death_duration};
}

void Cod2LevelCombatHost::player_damage_callback(const game::cod2::Cod2DamageRecord& record) {
    game::script::PlayerDamageEvent event;
    event.target = record.target;
    if (record.attacker) event.attacker = game::script::AttackerRef::entity_number(*record.attacker);
    if (record.inflictor) {
        if (const auto handle = live_client_handle(*record.inflictor)) event.inflictor = *handle;
    }
    event.damage = record.damage;
    event.damage_flags = record.damage_flags;
    event.means_of_death = record.means_of_death;
    event.weapon = record.weapon;
    event.hit_location = record.hit_location;
    event.point = record.point;
    event.direction = record.direction.value_or(math::Vec3{0, 0, 0});
    game::script::player_damage_callback_from_event(rules_.level, {std::move(event)});
}

void Cod2LevelCombatHost::player_damage_callback_for_entity(std::uint64_t client, std::int32_t damage) {
    if (client > 0xFFFFFFFFu) return;
    game::script::player_damage_callback_for_entity(rules_.level, static_cast<std::uint32_t>(client), damage);
}

std::vector<game::cod2::Cod2DamageOutcome> Cod2LevelCombatHost::take_player_ops() {
    std::vector<game::damage::DamageRecord>& queued = game::damage::combat_state(*rules_.level.state).damage_records;
    std::vector<game::cod2::Cod2DamageOutcome> out;
    out.reserve(queued.size());
    for (const game::damage::DamageRecord& r : queued) {
        game::cod2::Cod2DamageOutcome op;
        op.target = r.victim;
        op.kind = r.attacker_is_player ? 1 : 0;
        op.attacker = r.attacker_is_player ? r.attacker_client : game::cod2::NO_ATTACKER;
        op.damage = r.damage;
        op.point = r.point;
        op.direction = r.direction;
        op.death_yaw = r.yaw;
        op.knockback = r.knockback ? 1 : 0;
        op.killed = r.killed ? 1 : 0;
        out.push_back(op);
    }
    queued.clear();
    return out;
}

bool Cod2LevelCombatHost::entity_takes_damage(const game::entity::EntityHandle& entity) {
    return game::cod2::entity_takes_damage_cod2(*rules_.level.state, entity);
}

void Cod2LevelCombatHost::dispatch_entity_damage(const game::cod2::Cod2EntityDamage& damage) {
    game::script::EntityDamageEvent event;
    event.target = damage.target;
    if (damage.attacker) event.attacker = game::script::AttackerRef::entity_number(*damage.attacker);
    event.details.means_of_death = damage.means_of_death;
    event.details.damage = damage.damage;
    event.details.damage_flags = damage.damage_flags;
    event.details.point = damage.point;
    event.details.direction = damage.direction;
    game::script::dispatch_entity_damage(rules_.level, event);
}

void Cod2LevelCombatHost::run_damage_triggers(std::optional<std::uint64_t> attacker, std::string_view means_of_death,
                                              const math::Vec3& start, const math::Vec3& end, std::int32_t damage) {
    game::level::LevelState& state = *rules_.level.state;
    gsc::vm::ThrowawayCtx scratch(rules_.level.vm);
    std::optional<game::entity::EntityHandle> who;
    if (attacker) who = live_client_handle(*attacker);
    const game::entity::EntityHandle by = who ? *who : state.table().spawn_worldspawn(scratch.ctx);
    game::script::notify_damage_trigger(state, scratch.ctx, by, start, end, damage,
                                        means_of_death_index(means_of_death), false);
}

void Cod2LevelCombatHost::emit_temp_entity(const game::cod2::Cod2TempEntity& e) {
    game::temp_entity::TempEntityEvent event;
    event.event = e.event;
    event.eventParm = e.parameter;
    event.origin = e.origin;
    event.otherEntityNum = e.other_entity;
    event.weapon = e.weapon;
    event.surfType = e.surface_type;
    event.attackerEntityNum = e.attacker;
    event.extra_present = e.second_byte != 0 ? 1 : 0;
    event.extra_a = e.second_byte;
    game::temp_entity::emit_temp_entity(rules_.level.vm.atoms(), rules_.level.vm.heap(), event, *rules_.level.state);
}

}  // namespace brov::hosts::cod2
