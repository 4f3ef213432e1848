/*
 * Carries what was queued on the level over to the player slots, one function per queue. A spawn
 * takes the longest path: turret and vehicle are left first, then the settled origin is read, the
 * player is respawned and the ammunition saved beforehand is put back. Links and seat transitions
 * edit the same player records in place, so the order in which a frame calls these functions
 * decides which origin and velocity stand. Driver damage is not applied here but handed on as a
 * queued sim op.
 */
#include "game/cod1/frame_queues.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "game/cod1/player_anim_drive.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/sim_ops.h"
#include "game/commands/vote_step.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/link.h"
#include "game/script/clients.h"
#include "game/temp_entity/temp_entity.h"
#include "game/vehicle/seat.h"
#include "game/wire/wire_protocol.h"
#include "platform/tick_trace.h"

namespace brov::game::cod1 {

void drain_test_clients_cod1(LevelCod1& level, SlotServicesCod1& slots, std::int32_t protocol, std::int32_t time) {
    const std::vector<game::host::TestClientRequest> requests =
        std::exchange(level.state->test_clients.pending, {});
    for (const game::host::TestClientRequest& r : requests) {
        slots.install_test_client(r.slot, r.counter, r.name, protocol, time);
    }
}

std::string_view spawn_weapon_name_cod1(const LevelCod1& level, std::uint32_t index) {
    const game::wire::WeaponList& list = level.state->weapon_list;
    // A weapon's own name wins; the item lookup runs when the index names no weapon, and an index
    // known to neither gives an empty name.
    if (const std::optional<std::string_view> name = game::wire::weapon_name_by_index(list, index)) return *name;
    return game::non_weapon_item_classname(list, index).value_or(std::string_view());
}

namespace {

// A rider leaves its vehicle before it respawns: the vehicle's side first,
// then the player's seat, view and aim, and the placement the frame clears
// after its second drains.
void leave_vehicle(LevelCod1& level, PlayerCod1& player, std::size_t slot, SpawnStepsCod1& steps) {
    // Runs while the player's link and seat are still set, so the step can still read which
    // vehicle and seat are being left.
    steps.vehicle_exit_for(level, slot);
    player.vehicle_link.reset();
    player.move.seat.reset();
    player.move.ps.vehicle_link = false;
    player.vehicle_type = 0;
    player.sight_aiming = false;
    player.move.ps.weapon_pos_frac = 0.0f;
    player.placed_by_seat = true;
    player.view_lock_entity = NO_VIEW_LOCK_ENTITY;
}

// Where the spawn builtin put the client's entity: it settled the player
// there (onto the floor below the spawn point), while the record keeps the
// place the script asked for. None without a live client entity.
std::optional<math::Vec3> settled_spawn_origin(LevelCod1& level, std::size_t client) {
    game::level::LevelState& state = *level.state;
    const std::optional<game::entity::EntityHandle> h =
        game::host::live_client_handle(state, static_cast<std::uint32_t>(client));
    // Without an origin from here the caller falls back to the place in the spawn record.
    if (!h) return std::nullopt;
    game::script::ThrowawayCtx scratch(level.vm);
    const std::optional<gsc::Value> v =
        state.read_field(scratch.ctx, h->number, h->generation, scratch.ctx.intern_exact("origin"));
    // A missing field, or one holding something other than a vector, counts as no settled place.
    if (!v || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

}  // namespace

void drain_spawn_queue_cod1(LevelCod1& level, PlayerSlotsCod1 slots, std::int32_t now,
                            const world::CollisionWorld* world, SpawnStepsCod1& steps) {
    const std::vector<game::host::PendingSpawn> requests = std::exchange(level.state->clients.spawns, {});
    world::TraceContext trace;
    trace.world = world;
    // Without a collision world the pointer is null, and the flags step after each respawn gets
    // nothing to trace against.
    const world::TraceContext* settle = world != nullptr ? &trace : nullptr;
    for (const game::host::PendingSpawn& r : requests) {
        // The queue was already emptied above, so records behind the end record are lost, not kept
        // for the next drain.
        if (r.spawn_mode == SPAWN_END) break;
        // Traced before the checks below, so a record that is then skipped still leaves its line.
        platform::tick_trace("ClientSpawn slot {}", r.client);
        if (r.client >= slots.size() || !slots[r.client]) continue;
        PlayerSlotCod1& slot = *slots[r.client];
        // A copy, so the respawn and the aim step work from the same command whatever the steps in
        // between do to the slot.
        const brov::cod1::UserCmdCod1 cmd = slot.last_usercmd;
        if (!slot.player) continue;
        PlayerCod1& player = *slot.player;
        const std::size_t client = static_cast<std::size_t>(r.client);

        // Pending leaves go first, so the turret index tested below is the one they leave behind.
        steps.apply_turret_leaves(level, client);
        std::vector<game::temp_entity::TempEntityEvent> turret_events;
        if (player.turret_index != NO_TURRET_INDEX) turret_events = steps.detach_turret_user(level, player, client);
        // Remembered here because leave_vehicle resets the link, and the flag is needed again
        // after the respawn.
        const bool left_vehicle = player.vehicle_link.has_value();
        if (left_vehicle) leave_vehicle(level, player, client, steps);
        if (r.spawn_mode == game::host::SpawnMode::Playing) {
            for (const game::temp_entity::TempEntityEvent& e : turret_events) {
                game::temp_entity::emit_temp_entity(level.vm.atoms(), level.vm.heap(), e, *level.state);
            }
        }

        // Read after the turret and vehicle steps, so the entity's origin as they leave it takes
        // precedence over the record's.
        const math::Vec3 origin = settled_spawn_origin(level, client).value_or(r.origin);
        // Both arrays are copied out before the respawn resets the player state. They return after
        // the switch, so the aim and animation steps run on the ammunition the respawn left, not
        // on these values.
        const std::array<std::int32_t, 64> clip = player.move.ps.ammoclip;
        const std::array<std::int32_t, 64> stock = player.move.ps.ammo;
        switch (r.spawn_mode) {
            case game::host::SpawnMode::Intermission:
                respawn_player_cod1(player, LifeState::Intermission, origin, r.yaw, cmd.angles);
                // The slot's own command time is left alone for intermission; the player holds
                // this one instead. At 1000 it holds 900.
                player.held_command_time = now - 100;
                after_spawn_flags_cod1(player, settle);
                // Cleared after the flags step, which therefore still sees the health from before.
                // The spectator case keeps the same order.
                player.settings.health = 0;
                player.settings.max_health = 0;
                break;
            case game::host::SpawnMode::Spectator:
                respawn_player_cod1(player, LifeState::Spectating, origin, r.yaw, cmd.angles);
                after_spawn_flags_cod1(player, settle);
                player.settings.health = 0;
                player.settings.max_health = 0;
                steps.refresh_weapon_aim(level, player, client, cmd, now);
                break;
            // The end record has left the loop before the switch, so a mode that is neither
            // intermission nor spectator respawns as a player.
            default:
                respawn_player_cod1(player, LifeState::Playing, origin, r.yaw, cmd.angles);
                after_spawn_flags_cod1(player, settle);
                // Has to follow the respawn, which would otherwise wipe it with the rest of the
                // record.
                if (player.move.ps.variant == VARIANT_UO_COD1) player.spawn_pose_pending = true;
                steps.refresh_weapon_aim(level, player, client, cmd, now);
                // The weapon index is read after the respawn, so the name belongs to the weapon
                // the fresh player state holds.
                steps.run_player_anim_script(level, player, client,
                                             spawn_weapon_name_cod1(level, player.move.ps.weapon), now);
                break;
        }
        // The respawn starts the record afresh; what the vehicle exit placed
        // stays until the frame's second drains.
        if (left_vehicle) player.placed_by_seat = true;
        player.move.ps.ammoclip = clip;
        player.move.ps.ammo = stock;
        if (r.spawn_mode != game::host::SpawnMode::Intermission) slot.command_time[1] = now;
    }
}

void apply_weapon_change_notices_cod1(LevelCod1& level) {
    for (const WeaponChangeNotice& n : level.weapon_change_notices) {
        // A slot without a client record is skipped. Notices apply in order, so of two for the
        // same slot the later weapon stays.
        if (game::host::ClientGameState* record = level.state->client_record(static_cast<std::uint32_t>(n.slot))) {
            record->weapon = n.weapon;
        }
    }
    level.weapon_change_notices.clear();
}

void drain_player_links_cod1(LevelCod1& level, PlayerSlotsCod1 slots) {
    const std::vector<game::ClientLinkOp> ops = std::exchange(level.state->clients.link_ops, {});
    for (const game::ClientLinkOp& op : ops) {
        if (op.kind == LINK_OP_END) break;
        if (op.client >= slots.size() || !slots[op.client] || !slots[op.client]->player) continue;
        PlayerCod1& player = *slots[op.client]->player;
        if (op.kind == game::ClientLinkOp::LINK) {
            // The whole link is replaced, so linking again also renews the offset and the saved
            // velocity.
            player.entity_link = EntityLinkCod1{static_cast<std::int32_t>(op.entity.number), true,
                                                op.entity.generation, op.offset, player.move.ps.velocity};
        } else if (op.kind == game::ClientLinkOp::UNLINK && player.entity_link) {
            // The link object stays with its parent, offset and saved velocity; just the flag
            // drops. An unlink for a player that was never linked does nothing.
            player.entity_link->linked = false;
        }
    }
}

void apply_seat_transitions_cod1(LevelCod1& level, PlayerSlotsCod1 slots) {
    if (!level.state) return;
    game::level::LevelState& state = *level.state;
    const std::vector<game::vehicle::SeatLink> links = std::exchange(state.vehicles.seat_links, {});
    const std::vector<game::vehicle::DriverDamageReport> reports =
        std::exchange(state.vehicles.driver_damage_reports, {});
    // The one check both loops use: a client past the table, an empty slot and a slot without a
    // player all give null.
    const auto player_of = [&](std::uint64_t client) -> PlayerCod1* {
        if (client >= slots.size() || !slots[client] || !slots[client]->player) return nullptr;
        return &*slots[client]->player;
    };
    const auto place = [&](PlayerCod1& player, std::uint64_t client, const math::Vec3& at) {
        player.move.ps.origin = {at[0], at[1], at[2] + 1.0f};
        // Flips the low bit at each placement, so it alternates 0, 1, 0 and does not count.
        player.teleport_toggle ^= 1u;
        // Without a live client entity the player state still moves; there is then no entity
        // origin to keep in step.
        if (const std::optional<game::entity::EntityHandle> h =
                game::host::live_client_handle(state, static_cast<std::uint32_t>(client))) {
            game::script::ThrowawayCtx scratch(level.vm);
            game::host::set_client_origin(state, scratch.ctx, *h, player.move.ps.origin);
        }
    };
    for (const game::vehicle::SeatLink& link : links) {
        PlayerCod1* player = player_of(link.client);
        if (player == nullptr) continue;
        if (link.kind == game::vehicle::SeatLinkKind::Link) {
            // Built from scratch and assigned whole, so nothing of an earlier seat survives a
            // change of seats. Seat 1 is the one marked as driver.
            VehicleLinkCod1 v;
            v.vehicle_id = static_cast<std::int32_t>(link.vehicle);
            v.seat_kind = static_cast<std::uint8_t>(link.seat);
            v.vehicle_type = static_cast<std::uint8_t>(link.vehicle_type);
            v.driver = link.seat == 1 ? 1 : 0;
            v.seat = static_cast<std::int32_t>(link.seat);
            v.vehicle_angles = link.vehicle_angles;
            v.view_pair = link.view_pair;
            v.view_value = link.view_value;
            player->vehicle_link = v;
            // The move reads the seat, so the rider is held on it from his
            // next usercmd on, not only when the end frame places him.
            player->move.seat = SeatLinkCod1{
                {static_cast<std::int32_t>(link.vehicle_type), static_cast<std::int32_t>(link.seat)},
                link.seat_facing};
            // The seated state lives in four places: the vehicle link, the move's seat, this flag
            // and the vehicle type. The unlink branch clears the same four, so a change to one
            // branch needs its match in the other.
            player->move.ps.vehicle_link = true;
            player->vehicle_type = static_cast<std::int32_t>(link.vehicle_type);
            place(*player, link.client, link.seat_origin);
            set_player_view_angles(*player, link.seat_facing);
        } else {
            player->vehicle_link.reset();
            player->move.seat.reset();
            player->move.ps.vehicle_link = false;
            player->vehicle_type = 0;
            if (link.exit_spot) place(*player, link.client, *link.exit_spot);
            // Without a launch the player keeps the velocity it had.
            if (link.launch) player->move.ps.velocity = link.launch_velocity;
        }
    }
    for (const game::vehicle::DriverDamageReport& r : reports) {
        // Reports come after the seat links and are checked for a player, not for a seat, so a
        // driver who left in this same drain still takes the hit.
        if (player_of(r.client) == nullptr) continue;
        const math::Vec3& d = r.offset;
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        SimOpAddDamage add;
        // The length test keeps a zero offset from being divided by zero; such a hit counts
        // without a direction. An offset of (0, 30, 40) has length 50 and gives (0, 0.6, 0.8).
        add.has_direction = r.by_other != 0 && length > 0.0f;
        if (add.has_direction) add.direction = {d[0] / length, d[1] / length, d[2] / length};
        // Capped before the cast to a signed value: 3000000000 becomes 2147483647 instead of
        // turning negative.
        add.amount = static_cast<std::int32_t>(std::min<std::uint32_t>(r.damage, 0x7FFFFFFF));
        level.player_ops.sim_ops.push_back(QueuedSimOpCod1{r.client, add});
    }
}

std::vector<std::string> run_check_vote(LevelCod1& level, std::int32_t time) {
    return game::commands::run_check_vote(level.vm, *level.state, time).messages;
}

}  // namespace brov::game::cod1
