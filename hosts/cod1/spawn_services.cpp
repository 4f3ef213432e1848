/*
 * Connects client slots and vehicles in the host to the shared weapon, event and vehicle-use
 * rules. Weapon state is read out as a copy, and changes reach the client only through the
 * write-back, which takes both the earlier and the later state. The vehicle search traces the view
 * line, tests each live vehicle's box against it, then gathers seat, health and team facts to
 * decide usability. The service object is handed out as one shared instance.
 */
#include "hosts/cod1/spawn_services.h"

#include <string>

#include "game/builtins/client.h"
#include "game/builtins/env.h"
#include "game/host/game_host.h"
#include "game/item.h"
#include "game/item_use_target.h"
#include "game/vehicle/seat.h"
#include "game/vehicle/vehicle.h"
#include "math/x87.h"

namespace brov::hosts::cod1 {

// Returns nullopt when the slot has no client record, so callers must check before using the
// state.
std::optional<game::WeaponState> SpawnServicesCod1::client_weapons(game::host::GameHost& host, std::uint32_t client) {
    const game::host::ClientGameState* record = host.client_record(client);
    if (record == nullptr) return std::nullopt;
    game::WeaponState state = game::builtins::client_weapon_state(*record);
    // Playing needs both conditions: a record with health 50 and dead set still counts as not
    // playing.
    state.playing = record->health > 0 && !record->dead;
    return state;
}

void SpawnServicesCod1::write_back_weapons(game::host::GameHost& host, std::uint32_t client,
                                           const game::WeaponState& before, const game::WeaponState& after) {
    game::builtins::store_weapon_state(host, client, before, after);
    // Health is written separately from the weapon store, even if it equals the earlier value; a
    // slot without a record is skipped.
    if (game::host::ClientGameState* record = host.client_record(client)) record->health = after.health;
}

game::WeaponDefs SpawnServicesCod1::weapon_defs(game::host::GameHost& host) {
    return game::builtins::level_weapon_defs(host);
}

void SpawnServicesCod1::add_player_event(game::host::GameHost& host, std::uint32_t client, std::uint32_t event,
                                         std::uint32_t parameter) {
    const std::optional<game::entity::EntityHandle> player = host.table().entity_handle_at(client);
    // An event for a slot with no entity is dropped silently.
    if (!player) return;
    game::builtins::add_entity_or_player_event(host, *player, static_cast<std::int32_t>(event),
                                               static_cast<std::int32_t>(parameter));
}

namespace {

constexpr float USE_REACH = 128.0f;
constexpr std::uint32_t REACH_MASK = 1;

// A `sessionteam` that is a string, else empty.
std::string team_text(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t client) {
    // The bound must come before the narrowing cast: 4294967299 would otherwise wrap to slot 3 and
    // return another client's team.
    if (client >= 64) return {};
    const std::optional<game::entity::EntityHandle> h = host.table().entity_handle_at(static_cast<std::uint32_t>(client));
    if (!h) return {};
    const std::optional<gsc::Value> v = host.read_field(ctx, h->number, h->generation, ctx.intern_exact("sessionteam"));
    if (!v || v->kind() != gsc::ValueKind::String) return {};
    return ctx.value_to_string(*v).value_or(std::string());
}

float dot(const math::Vec3& a, const math::Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

std::optional<std::pair<game::entity::EntityHandle, float>> SpawnServicesCod1::vehicle_use_target(
    game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client, const math::Vec3& view_origin,
    const math::Vec3& view_angles) {
    namespace veh = game::vehicle;
    const veh::VehicleWorld& world = host.vehicles;
    if (world.vehicles.empty()) return std::nullopt;
    const math::Vec3 forward = game::use_view_forward(view_angles);
    // With no trace result this stays at 129, so the separate USE_REACH test below still caps the
    // distance at 128.
    float reach = USE_REACH + 1.0f;
    const math::Vec3 far{view_origin[0] + USE_REACH * forward[0], view_origin[1] + USE_REACH * forward[1],
                         view_origin[2] + USE_REACH * forward[2]};
    if (const std::optional<world::TraceResult> t = trace_line(host, view_origin, far, REACH_MASK)) {
        // A fraction of 0.25 gives 33: a box entered at 32.5 passes, one at 40 is behind the
        // obstruction. The extra unit tolerates a box face lying right at the hit point.
        reach = USE_REACH * t->fraction + 1.0f;
    }
    const game::host::ClientGameState* record = host.client_record(client);
    const std::uint32_t use_block = record != nullptr ? record->no_use : 0;
    const bool seated = veh::seat_of_client(world, client).has_value();
    std::string team;
    // A separate flag is needed because an empty team is a valid result; the field is read at most
    // once per search.
    bool team_read = false;

    std::optional<std::pair<game::entity::EntityHandle, float>> best;
    for (const auto& [handle, v] : world.vehicles) {
        const game::entity::GameEntity* e = host.table().get(handle.number, handle.generation);
        if (e == nullptr || e->deleted != 0) continue;
        const game::vehicle::VehicleInfo& info = veh::info_of(world, v);
        const math::Axis axis = math::angles_to_entity_axis(v.angles[0], v.angles[1], v.angles[2]);
        const math::Vec3 d{view_origin[0] - v.origin[0], view_origin[1] - v.origin[1], view_origin[2] - v.origin[2]};
        // Projecting onto the vehicle's axes lets the box test use unrotated mins and maxs. The
        // direction is only rotated, never offset by the origin.
        const math::Vec3 local_start{dot(d, axis[0]), dot(d, axis[1]), dot(d, axis[2])};
        const math::Vec3 local_dir{dot(forward, axis[0]), dot(forward, axis[1]), dot(forward, axis[2])};
        const std::optional<float> near = game::ray_box_entry(local_start, local_dir, info.mins, info.maxs);
        if (!near || *near > USE_REACH || *near > reach) continue;
        // Strict comparison keeps the earlier vehicle on a tie, and skips the script field reads
        // for those that cannot win.
        if (best && !(*near < best->second)) continue;

        game::VehicleUseFacts facts;
        facts.has_free_seat = veh::vehicle_free_seat(host, handle, 0, false).has_value();
        facts.flags = (v.contents & veh::VEHICLE_USABLE_CONTENTS) != 0 ? 0x20u : 0u;
        facts.health = game::entity_health(host.read_field(ctx, handle.number, handle.generation,
                                                            ctx.intern_exact("health")));
        // Seat 0 is left out of the team list. An occupant without a string team still adds an
        // empty entry.
        for (std::size_t seat = 1; seat < veh::SEAT_COUNT; ++seat) {
            if (v.seats[seat]) facts.occupant_teams.push_back(team_text(host, ctx, *v.seats[seat]));
        }
        if (!team_read) {
            team = team_text(host, ctx, client);
            team_read = true;
        }
        // Only a usable vehicle becomes best, so an unusable one at 40 does not hide a usable one
        // at 60.
        if (game::vehicle_usable_by(facts, seated, use_block, team)) best = std::pair{handle, *near};
    }
    return best;
}

SpawnServicesCod1& spawn_services_cod1() {
    // Built on the first call and kept until program exit, so the returned reference can be held.
    static SpawnServicesCod1 services;
    return services;
}

}  // namespace brov::hosts::cod1
