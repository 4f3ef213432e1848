/*
 * Carries state between the game's per-client records and the players' movement state. Game code
 * queues ammo and sim ops on the level; they are applied either for all clients by the two drains,
 * which empty a queue, or for one client by run_client_ops, which leaves the other clients'
 * entries in place. After its ops, run_client_ops refreshes the player from the game record and
 * then from the cvars. In the other direction, publish_player copies the player's results into the
 * game record and the level's published list. The level is the shared state throughout.
 */
#include "hosts/cod1/sim_ops.h"

#include <algorithm>
#include <utility>

#include "game/host/client_fields.h"
#include "game/script/clients.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/cod1_think.h"
#include "hosts/cod1/player_state_fields.h"
#include "net/codec.h"

namespace brov::hosts::cod1 {

namespace {

// Moves the entries of `client` out of `from`, keeping both orders.
template <typename T, typename ClientOf>
std::vector<T> take_entries(std::vector<T>& from, std::uint64_t client, ClientOf client_of) {
    // One pass sorts the entries into two lists, so the relative order survives in both. For
    // clients 1, 2, 1, 3 and a request for 1, the first and third entries are taken and 2, 3 stay.
    std::vector<T> taken;
    std::vector<T> kept;
    for (T& entry : from) (client_of(entry) == client ? taken : kept).push_back(std::move(entry));
    from = std::move(kept);
    return taken;
}

}  // namespace

ClientOpsCod1 take_client_ops(PlayerOpQueuesCod1& queues, std::uint64_t client) {
    ClientOpsCod1 out;
    // Both queues are split here, so the caller owns the client's ops and a second call finds none
    // until new ones are queued.
    out.ammo_ops = take_entries(queues.ammo_ops, client, [](const AmmoOp& op) { return op.client; });
    out.sim_ops = take_entries(queues.sim_ops, client, [](const QueuedSimOpCod1& op) { return op.client; });
    return out;
}

bool has_client_ops(const PlayerOpQueuesCod1& queues, std::uint64_t client) {
    // An entry in either queue is enough, and nothing is removed.
    return std::any_of(queues.ammo_ops.begin(), queues.ammo_ops.end(),
                       [&](const AmmoOp& op) { return op.client == client; }) ||
           std::any_of(queues.sim_ops.begin(), queues.sim_ops.end(),
                       [&](const QueuedSimOpCod1& op) { return op.client == client; });
}

std::int32_t cvar_truncated_cod1(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    // A missing cvar counts as 0. The value passes through float before it is cut toward zero, so
    // 190.9 gives 190, while a whole number above 2^24 may be rounded first: 16777217 becomes
    // 16777216.
    if (cvar == nullptr) return 0;
    return net::trunc_to_i32(static_cast<float>(parse_float_lenient(cvar->value)));
}

MovementCvarsCod1 read_movement_cvars(const CvarStore& cvars) {
    // A cvar that is missing leaves the struct's own default in place, unlike cvar_truncated_cod1,
    // which falls back to 0.
    MovementCvarsCod1 out;
    if (const Cvar* c = cvar_find(cvars, "bg_ladder_yawcap"))
        out.ladder_yaw_cap = parse_int_lenient(c->value);
    if (const Cvar* c = cvar_find(cvars, "bg_lmg_yawcap")) out.lmg_yaw_cap = parse_int_lenient(c->value);
    if (const Cvar* c = cvar_find(cvars, "bg_nofatigue")) out.no_fatigue = parse_int_lenient(c->value) != 0;
    return out;
}

PublishedPlayerCod1& published_player(LevelCod1& level, std::size_t client) {
    // The list grows on demand, so client 5 on an empty list makes six entries. Growing can move
    // the entries, so a reference from an earlier call should not be kept across a call for a
    // higher client.
    if (level.published.size() <= client) level.published.resize(client + 1);
    return level.published[client];
}

MovementCvarsCod1 apply_player_settings(PlayerCod1& player, LevelCod1& level, std::size_t client) {
    game::level::LevelState& state = *level.state;
    const CvarStore& cvars = state.cvars();
    game::host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(client));
    PlayerSettingsCod1& settings = player.settings;
    // The client's own speed needs both a profile that supports it and a game record; otherwise
    // g_speed applies to everyone.
    if (state.profile().client_speed_and_squad && record != nullptr) {
        settings.speed = record->max_speed;
    } else {
        settings.speed = cvar_truncated_cod1(cvars, "g_speed");
    }
    settings.gravity = cvar_truncated_cod1(cvars, "g_gravity");
    const Cvar* knockback = cvar_find(cvars, "g_knockback");
    settings.knockback = knockback ? static_cast<float>(parse_float_lenient(knockback->value)) : 0.0f;
    const MovementCvarsCod1 movement = read_movement_cvars(cvars);
    settings.ladder_yaw_cap = movement.ladder_yaw_cap;
    settings.lmg_yaw_cap = movement.lmg_yaw_cap;
    settings.no_fatigue = movement.no_fatigue;
    game::movement::PlayerMoveState& ps = player.move.ps;
    // The yaw caps go into the move state at once, while speed, gravity and knockback are stored
    // only in the settings here.
    ps.ladder_yaw_cap = movement.ladder_yaw_cap;
    ps.lmg_yaw_cap = movement.lmg_yaw_cap;
    // Health and death are copied for playing sessions alone, so a spectator keeps its old values.
    // A playing client without a game record gets health 0 but is not marked dead.
    if (player.session() == SESSION_PLAYING) {
        settings.health = record ? record->health : 0;
        if (record != nullptr && record->dead) {
            // This runs on the change from alive to dead only. A player that stays dead does not
            // set died_this_frame again, and this function never clears that flag; when the game
            // revives the player, just dead_flag is reset.
            if (!player.dead_flag) {
                player.dead_flag = true;
                player.move.contents = CONTENTS_CORPSE_COD1;
                player.died_this_frame = true;
            }
        } else {
            player.dead_flag = false;
        }
    }
    return movement;
}

void sync_player_from_game(PlayerCod1& player, LevelCod1& level, std::size_t client) {
    game::level::LevelState& state = *level.state;
    game::movement::PlayerMoveState& ps = player.move.ps;
    // Weapons flow from the game to the player, and the game's values replace whatever the move
    // held. Without a record they are zeroed, so no old weapon lingers.
    if (const game::host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(client))) {
        ps.weapons = record->weapons;
        ps.weapon = record->weapon;
        ps.weaponslots = record->weapon_slots;
    } else {
        ps.weapons = 0;
        ps.weapon = 0;
        ps.weaponslots = {};
    }
    // The origin flows the other way, from the move to the game entity, and needs a live entity.
    // Without one the weapons above have still been synced.
    const std::optional<game::entity::EntityHandle> h =
        game::host::live_client_handle(state, static_cast<std::uint32_t>(client));
    if (!h) return;
    game::script::ThrowawayCtx scratch(level.vm);
    game::host::set_client_origin(state, scratch.ctx, *h, ps.origin);
}

namespace {

using AmmoArray = std::array<std::int32_t, 64>;

// Kinds 0 to 2 on a pair of arrays.
void apply_ammo_counts(AmmoArray& clip, AmmoArray& stock, const AmmoOp& op) {
    switch (op.kind) {
        case AmmoOp::SET_CLIP:
            // An index past the 64 entries is ignored, so a bad op cannot write outside the array.
            if (op.index < clip.size()) clip[op.index] = op.value;
            break;
        case AmmoOp::SET_STOCK:
            if (op.index < stock.size()) stock[op.index] = op.value;
            break;
        case AmmoOp::CLEAR_ALL:
            clip = {};
            stock = {};
            break;
        default:
            break;
    }
}

void apply_ammo_op(game::movement::PlayerMoveState& ps, const AmmoOp& op) {
    // The first three kinds change counts alone. A spawn weapon leaves the counts as they are and
    // resets the weapon's state and timer, so nothing of the previous weapon's action carries
    // over.
    if (op.kind != AmmoOp::SET_SPAWN_WEAPON) {
        apply_ammo_counts(ps.ammoclip, ps.ammo, op);
        return;
    }
    ps.weapon = op.weapon;
    ps.weaponstate = 0;
    ps.weapon_time = 0;
}

}  // namespace

void drain_ammo_ops_cod1(LevelCod1& level, std::span<std::optional<ClientSlotCod1>> slots) {
    // The queue is emptied before the loop, so ops that are skipped are dropped, not kept for
    // later. A kind above SET_SPAWN_WEAPON ends the loop, and the entries behind it are dropped
    // too.
    const std::vector<AmmoOp> ops = std::exchange(level.player_ops.ammo_ops, {});
    for (const AmmoOp& op : ops) {
        if (op.kind > AmmoOp::SET_SPAWN_WEAPON) break;
        // The bounds check must come first, then the slot, then its player, since each later test
        // relies on the one before.
        if (op.client >= slots.size() || !slots[op.client] || !slots[op.client]->player) continue;
        apply_ammo_op(slots[op.client]->player->move.ps, op);
    }
}

void drain_level_sim_ops_cod1(LevelCod1& level, std::span<std::optional<ClientSlotCod1>> slots,
                              ThinkStepsCod1& steps, std::int32_t time) {
    // Swapping the queue out also keeps the loop stable: an op queued while a step is applied
    // lands in the new queue and waits for the next drain.
    const std::vector<QueuedSimOpCod1> ops = std::exchange(level.player_ops.sim_ops, {});
    for (const QueuedSimOpCod1& op : ops) {
        if (op.client >= slots.size() || !slots[op.client] || !slots[op.client]->player) continue;
        ClientSlotCod1& slot = *slots[op.client];
        steps.apply_sim_op(*slot.player, level, op.client, op.op, time, slot.command_time[1]);
    }
}

void run_client_ops(LevelCod1& level, PlayerCod1& player, std::size_t client, ThinkStepsCod1& steps,
                    std::int32_t time, std::int32_t command_time) {
    const ClientOpsCod1 ops = take_client_ops(level.player_ops, client);
    for (const AmmoOp& op : ops.ammo_ops) {
        if (op.kind > AmmoOp::SET_SPAWN_WEAPON) break;
        apply_ammo_op(player.move.ps, op);
    }
    for (const QueuedSimOpCod1& op : ops.sim_ops)
        steps.apply_sim_op(player, level, client, op.op, time, command_time);
    // The sync comes after the ops, so the record's weapon overrides one set by a spawn weapon op.
    // The settings come last and take health and death from the same record.
    sync_player_from_game(player, level, client);
    apply_player_settings(player, level, client);
}

void publish_player(LevelCod1& level, const ClientSlotCod1& slot, std::int32_t protocol, std::size_t client,
                    std::int32_t command_time) {
    game::level::LevelState& state = *level.state;
    game::host::ClientGameState* record = state.client_record(static_cast<std::uint32_t>(client));
    // Without a record nothing is published, not even the entity state. The caller must pass a
    // slot that holds a player, because it is dereferenced unchecked below.
    if (record == nullptr) return;
    const PlayerCod1& player = *slot.player;
    PublishedPlayerCod1& out = published_player(level, client);
    out.entity_state =
        fill_entity_state_fields(slot, game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(protocol)),
                                 static_cast<std::uint32_t>(client), command_time);
    record->grenade_timer = player.move.ps.grenade_time_left;
    // The frame of death is tested first, so it gives 30 even if the move is already marked dead;
    // later dead frames give 70.
    record->player_height = player.died_this_frame ? 30.0f
                            : player.move.dead     ? 70.0f
                                                   : player_box_height_cod1(player.move.ps);
    record->ammo_in_clip = player.move.ps.ammoclip;
    record->ammo = player.move.ps.ammo;
    // Ops still waiting are applied to the record's copies, so the game reads back the counts it
    // has asked for. With 90 in stock and a queued stock op of 12, the record shows 12 while the
    // player keeps 90. The queue is left for the real drain.
    for (const AmmoOp& op : level.player_ops.ammo_ops) {
        if (op.client == client && op.kind <= AmmoOp::CLEAR_ALL)
            apply_ammo_counts(record->ammo_in_clip, record->ammo, op);
    }
    out.hit_pose_b = player_hit_pose_cod1(player, static_cast<std::uint32_t>(client));
}

}  // namespace brov::hosts::cod1
