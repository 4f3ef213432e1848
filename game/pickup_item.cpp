/*
 * Carries one pickup from the entity table through `evaluate_pickup` and back. It copies the
 * item's facts and the player's weapons, lets the rules change the copies, and stores both whether
 * or not the item was taken. A taken item then goes through a fixed order: swap drop, script
 * notify, player event, and last the hiding and the next think. Entity pointers are looked up
 * again by handle after calls into the host, so an item that has gone by then ends the work early.
 * The game-record functions at the end supply the reading, storing and event steps that spawn
 * services can answer with.
 */
#include "game/pickup_item.h"

#include <algorithm>
#include <limits>

#include "base/log.h"
#include "game/builtins/client.h"
#include "game/builtins/env.h"
#include "game/host/field_atom.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/item_drop.h"
#include "game/link_tag.h"
#include "game/pickup.h"
#include "game/spawn.h"

namespace brov::game {

namespace {

constexpr std::string_view PICKUP_TARGET = "brov_server::game::item";
constexpr std::uint32_t THINK_RESPAWN = 2;

using entity::EntityHandle;
using gsc::Value;

std::optional<Value> pickup_field_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h,
                                     std::string_view name) {
    return host.read_field(ctx, h.number, h.generation, ctx.intern_exact(name));
}

// Every player standing on an item tries it each frame: the item's count and
// classname keep their atoms instead of hashing the names into the table.
std::optional<Value> pickup_field_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h,
                                     host::FieldNameAtom& name) {
    return host.read_field(ctx, h.number, h.generation, name.get(ctx));
}

// Each thread keeps its own pair, since an atom is resolved through the script context passed to
// `get`.
thread_local host::FieldNameAtom count_atom("count");
thread_local host::FieldNameAtom classname_atom("classname");

// A missing field and one that is not a number both read as 0, which the respawn rules treat as
// absent.
float float_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h, std::string_view name) {
    const std::optional<Value> v = pickup_field_of(host, ctx, h, name);
    return v && v->is_number() ? v->as_f32() : 0.0f;
}

}  // namespace

void pickup_item(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle item, std::uint32_t client,
                 bool ammo_only) {
    const entity::GameEntity* e = host.table().get(item.number, item.generation);
    // `not_networked` doubles as the taken mark: it is set at the end of a pickup, so a second
    // player touching the same item in that frame stops here.
    if (!e || !e->kind_state || e->kind_state->not_networked) return;
    SpawnServices& services = spawn_services(host);
    const std::optional<WeaponState> before = services.client_weapons(host, client);
    if (!before) return;
    // A copy, because the swap drop and the final think still need the item's state as it was
    // before the pickup, after several calls into the host.
    const entity::KindState record = *e->kind_state;
    const std::uint32_t index = item_index_of(record);
    const ItemKind kind = item_kind(host.weapon_list, index);
    const std::optional<Value> count = pickup_field_of(host, ctx, item, count_atom);
    const std::optional<Value> classname = pickup_field_of(host, ctx, item, classname_atom);
    PickupItem facts;
    facts.kind = kind;
    facts.index = index;
    const std::optional<std::string_view> weapon_name = wire::weapon_name_by_index(host.weapon_list, index);
    facts.name = kind == ItemKind::Weapon
                     ? std::string(weapon_name.value_or(""))
                     : (classname && classname->kind() == gsc::ValueKind::String ? ctx.atoms().text(classname->as_atom())
                                                                                 : std::string());
    facts.default_health = item_default_health(host.weapon_list, index);
    facts.protected_from = record.client;
    // A count that is missing or not an integer starts at 0; the clip count comes from the
    // entity's own record, not from a script field.
    ItemCounts counts{count && count->is_int() ? count->as_int() : 0, record.clip_count};
    const Cvar* pools_cvar = cvar_find(host.cvars(), "g_weaponAmmoPools");
    // Only the exact text "1" turns pools on; "2" or "01" leaves them off.
    const bool pools = pools_cvar && pools_cvar->value == "1";

    // The rules edit `after` while `before` stays as read, so the write-back can tell which counts
    // changed.
    WeaponState after = *before;
    // The same draw source serves the pickup rules and later the respawn delay, so forced values
    // are used up in that order.
    HostDraws draws(host);
    const PickupOutcome out = evaluate_pickup(after, facts, counts, client, ammo_only, services.weapon_defs(host), pools,
                                              host.rules(), draws);
    // Stored before the taken check, because the rules may change weapons or counts without taking
    // the item. It also comes before the swap drop, so the old weapon has left the player by the
    // time its item is made.
    services.write_back_weapons(host, client, *before, after);
    host.set_field_unchecked(ctx, item.number, item.generation, count_atom.get(ctx), Value::integer(counts.reserve));
    if (entity::GameEntity* live = host.table().entity_by_handle(item.number, item.generation); live && live->kind_state) {
        live->kind_state->clip_count = counts.clip;
    }
    if (out.log_line) {
        log::debug(PICKUP_TARGET, "script: {}", *out.log_line);
        const host::ClientGameState* player = host.client_record(client);
        host.outgoing.game_log.push_back(engine::PendingLogLine{
            host.level_clock.time, pickup_game_log_line(*out.log_line, client, player ? player->name : std::string(),
                                                  host.rules().raw_pickup_log)});
    }
    for (const std::string& text : out.texts) {
        gsc::vm::push_game_command(host.outgoing.commands, true, static_cast<std::uint8_t>(client), text);
    }
    if (!out.taken) return;

    const math::Vec3 origin = entity_vector_field(host, ctx, item, "origin");
    const math::Vec3 angles = entity_vector_field(host, ctx, item, "angles");
    std::optional<EntityHandle> dropped;
    if (out.swap) {
        DropRequest request;
        request.mode = DropRequest::Mode::Place;
        request.target_was_dropped = record.dropped != 0;
        request.target_origin = origin;
        request.target_angles = angles;
        gsc::VmResult<EntityHandle> swap =
            drop_item_entity(host, ctx, client, DropCounts{out.swap->reserve, out.swap->clip, out.swap->weapon}, request);
        // A failed drop does not undo the pickup: the player keeps the new weapon, and the notify
        // below carries an empty value in place of the dropped item.
        if (swap) {
            dropped = *swap;
        } else {
            log::warn(PICKUP_TARGET, "client {}: swap drop of weapon {} failed, the weapon is lost: {}",
                      client, out.swap->weapon, swap.error().text());
        }
    }
    // A client's number is also his entity number, so the table is asked for the entity at that
    // place.
    const std::optional<EntityHandle> player = host.table().entity_handle_at(client);
    std::vector<Value> args{player ? Value::entity(player->ent_id()) : Value()};
    // Weapon pickups pass two arguments even without a swap, the second then empty; other kinds
    // pass the player alone.
    if (kind == ItemKind::Weapon) args.push_back(dropped ? Value::entity(dropped->ent_id()) : Value());
    // Every pickup runs on a throwaway script context (the touch pass, the use
    // keys), whose queue is dropped: the notify goes to the level's own.
    host.script.pending_notifies.push_back(host::PendingNotify{"trigger", item, std::move(args)});
    if (out.event) services.add_player_event(host, client, *out.event, index);

    const RespawnFields fields{float_field(host, ctx, item, "spawnflags"), float_field(host, ctx, item, "wait"),
                               float_field(host, ctx, item, "random")};
    const Cvar* respawn_cvar = cvar_find(host.cvars(), "g_weaponrespawn");
    const std::int32_t weapon_respawn = respawn_cvar ? parse_int_lenient(respawn_cvar->value) : 0;
    // Worked out from the item's fields for dropped items too, but used below only for map items.
    const std::optional<std::int32_t> delay =
        respawn_delay_ms(fields, kind, index, host.weapon_list.weapon_count(), weapon_respawn, draws);

    entity::GameEntity* live = host.table().entity_by_handle(item.number, item.generation);
    if (!live || !live->kind_state) return;
    live->kind_state->not_networked = true;
    // Clears any think still pending from before the pickup, so that it cannot fire on the hidden
    // item. With no delay this empty think stays and the item remains hidden.
    live->think = entity::Think{};
    live->next_think = 0;
    const ItemBounds bounds = item_bounds(kind == ItemKind::Weapon);
    // Contents of 0 stop the item from being touched while hidden; its bounds and shape are kept
    // for its return.
    set_entity_link_shape(host, ctx, item, EntityLinkShape{0, bounds.mins, bounds.maxs, live->shape});
    live = host.table().entity_by_handle(item.number, item.generation);
    if (!live) return;
    // Adds in 64 bits and clamps, so a late clock cannot wrap to a negative time: 2147483600 + 100
    // gives 2147483647.
    const auto due = [&](std::int32_t ms) {
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{host.level_clock.time} + ms, std::numeric_limits<std::int32_t>::max()));
    };
    // The copied record decides here: a dropped item is freed 100 ms later and does not respawn,
    // whatever its `wait` says.
    if (record.dropped) {
        live->think = entity::Think{entity::THINK_FREE, 0};
        live->next_think = due(100);
    } else if (delay) {
        live->think = entity::Think{THINK_RESPAWN, 0};
        live->next_think = due(*delay);
    }
}

std::optional<WeaponState> game_record_weapons(host::GameHost& host, std::uint32_t client) {
    const host::ClientGameState* record = host.client_record(client);
    if (record == nullptr) return std::nullopt;
    WeaponState state = builtins::client_weapon_state(*record);
    // Both conditions are needed: a record with 50 health that is marked dead does not count as
    // playing.
    state.playing = record->health > 0 && !record->dead;
    return state;
}

void write_back_game_record_weapons(host::GameHost& host, std::uint32_t client, const WeaponState& before,
                                    const WeaponState& after) {
    WeaponState stored = after;
    // Tested on the weapons after the rules ran, so a weapon that was just swapped away counts as
    // stale as well.
    if (host.rules().clears_stale_weapon_in_hand && !stored.holds(stored.in_hand)) stored.in_hand = 0;
    builtins::store_weapon_state(host, client, before, stored);
    // Health is written separately from the weapons, which is how a health item reaches the
    // player.
    if (host::ClientGameState* record = host.client_record(client)) record->health = stored.health;
}

void queue_pickup_event(host::GameHost& host, std::uint32_t client, std::uint32_t event, std::uint32_t parameter) {
    const std::optional<EntityHandle> player = host.table().entity_handle_at(client);
    if (!player) return;
    builtins::add_entity_or_player_event(host, *player, static_cast<std::int32_t>(event),
                                         static_cast<std::int32_t>(parameter));
}

}  // namespace brov::game
