// The method form of `spawn`: a player enters the world at a script's
// spawn point. The spawn settles the player's move where it stands, so the
// origin it stores is the one its first think would reach, and the frame
// rebuilds the player record from the queued request.

#include <cmath>
#include <deque>
#include <tuple>

#include "game/builtins/client.h"
#include "game/builtins/entity.h"
#include "game/builtins/set.h"
#include "game/entity_placement.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::builtins {

namespace {

using gsc::Value;
using gsc::ValueKind;
using gsc::VmError;
using gsc::VmResult;

// Used both for the obstacles given to the settling move and for the spawned player's own box, so
// playing bodies carry the same contents in both places.
constexpr std::uint32_t BODY_CONTENTS = 0x2000000u;
// The search for a spawn point starts here, so that a player standing on the point cannot count as
// a match.
constexpr std::uint32_t FIRST_NON_CLIENT = 64;
constexpr std::uint32_t ENTITY_NUMBER_LIMIT = 1024;
// Box height for a spawn that skips the settling move; otherwise the move supplies the height.
constexpr float STANDING_HEIGHT = 70.0f;

// The CoD1-family move rules of the host's protocol: 1.5 gives 1, UO 2,
// anything else 0.
std::uint8_t protocol_variant(const host::GameHost& host) {
    const wire::WireProtocol* protocol = wire::wire_protocol_of_profile(host.rules().profile);
    if (protocol == nullptr) return 0;
    if (protocol->number == 6) return 1;
    if (protocol->number == 22) return 2;
    return 0;
}

// The script has to set sessionstate before it calls spawn. A missing field, a value that is not a
// string and any other text all count as Spectator.
host::SpawnMode spawn_mode_of(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle player) {
    const std::optional<Value> state = fields::read_script_field(host, ctx, player.number, player.generation,
                                                                 ctx.intern_exact("sessionstate"));
    if (state && state->kind() == ValueKind::String) {
        const std::string_view text = ctx.atoms().text(state->as_atom());
        if (text == "playing") return host::SpawnMode::Playing;
        if (text == "intermission") return host::SpawnMode::Intermission;
    }
    return host::SpawnMode::Spectator;
}

// Half a unit of the sixth significant digit of `c`.
double spawn_point_tolerance(float c) { return 0.5 * static_cast<double>(origin_match_tolerance(c)) * 1e-5; }

// Compares axis by axis with a tolerance taken from the wanted coordinate, so larger coordinates
// may differ by more. The negated comparison also rejects NaN.
bool near_point(const math::Vec3& found, const math::Vec3& wanted) {
    for (int i = 0; i < 3; ++i) {
        const double d = std::fabs(static_cast<double>(found[i]) - static_cast<double>(wanted[i]));
        if (!(d <= spawn_point_tolerance(wanted[i]))) return false;
    }
    return true;
}

// Adding 0.5 moves the accepted window from [-0.5, 0.5) to [0, 1), so one comparison is enough
// across the wrap. Found 359.8 and wanted 0.1 give 360.2, which reduces to 0.2 and matches. fmod
// keeps the sign of its input, so negative remainders need the added turn.
bool yaw_within_half_degree(float found, float wanted) {
    double d = std::fmod(static_cast<double>(found) - static_cast<double>(wanted) + 0.5, 360.0);
    if (d < 0.0) d += 360.0;
    return d < 1.0;
}

std::optional<math::Vec3> vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle e,
                                       std::string_view name) {
    const std::optional<Value> v = fields::read_script_field(host, ctx, e.number, e.generation, ctx.intern_exact(name));
    if (!v || v->kind() != ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

std::optional<VmError> write_spawn_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                         entity::EntityHandle e, std::string_view name, const Value& v) {
    return fields::host_set_field_unchecked(host, ctx, e.number, e.generation, ctx.intern_exact(name), v);
}

// Spawn step 10: the client's game record starts its new life.
void reset_for_new_life(host::GameHost& host, std::uint32_t client, host::SpawnMode mode) {
    host::ClientGameState* r = host.client_record(client);
    if (r == nullptr) return;
    r->weapons = 0;
    r->weapon_slots = {};
    r->weapon = 0;
    // The move type is kept when the profile does not ask for a reset, and for spectators and
    // intermission.
    if (host.rules().spawn_resets_move_type && mode == host::SpawnMode::Playing) r->move_type = 0;
    host::AmmoChange clear;
    clear.client = client;
    clear.kind = host::AmmoChange::CLEAR_ALL;
    set_client_ammo(host, clear);
    r->shellshock_index = 0;
    r->shellshock_start = 0;
    r->shellshock_duration = 0;
    r->dead = false;
    r->can_be_damaged = mode == host::SpawnMode::Playing;
}

}  // namespace

// The other players' boxes, as the settling move must see them. A record without a saved state has
// no position to offer; spawning in a mode other than Playing clears that state, so such players
// drop out of this list.
std::vector<world::EntityShape> collect_player_obstacles(const host::GameHost& host, std::uint32_t spawning) {
    std::vector<world::EntityShape> out;
    for (std::uint32_t i = 0; i < host.clients.records.size(); ++i) {
        const host::ClientGameState& r = host.clients.records[i];
        if (i == spawning || !r.in_use() || !r.saved_state) continue;
        out.push_back({i, r.saved_state->origin, r.saved_state->mins, r.saved_state->maxs, BODY_CONTENTS});
    }
    return out;
}

// Removes and returns the client's oldest directive, or nothing if there are no directives, the
// client is out of range or its queue is empty. The caller looks at the kind only afterwards, so a
// directive of another kind is used up too.
std::optional<host::SpawnDirective> take_spawn_directive(host::GameHost& host, std::uint32_t client) {
    if (!host.spawning.directives || client >= host.spawning.directives->clients.size()) return std::nullopt;
    std::deque<host::SpawnDirective>& queue = host.spawning.directives->clients[client];
    if (queue.empty()) return std::nullopt;
    host::SpawnDirective d = queue.front();
    queue.pop_front();
    return d;
}

// Replaces a requested position by the exact origin of the one entity that lies within tolerance
// of it. With no match, or with two, the request is returned unchanged, since there is no single
// point to choose.
std::pair<math::Vec3, math::Vec3> snap_to_spawn_point(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      const math::Vec3& origin, const math::Vec3& angles) {
    std::optional<entity::EntityHandle> match;
    math::Vec3 found{};
    for (std::uint32_t n = FIRST_NON_CLIENT; n < ENTITY_NUMBER_LIMIT; ++n) {
        const std::optional<entity::EntityHandle> e = host.table().entity_handle_at(n);
        if (!e) continue;
        const std::optional<math::Vec3> o = vector_field(host, ctx, *e, "origin");
        if (!o || !near_point(*o, origin)) continue;
        // A second match leaves the request as it was.
        if (match) return {origin, angles};
        match = e;
        found = *o;
    }
    if (!match) return {origin, angles};
    const std::optional<math::Vec3> a = vector_field(host, ctx, *match, "angles");
    // The entity's angles are taken only if the yaw is close and pitch and roll are equal.
    // Otherwise the origin alone is replaced and the requested angles stay.
    if (a && yaw_within_half_degree((*a)[1], angles[1]) && (*a)[0] == angles[0] && (*a)[2] == angles[2]) {
        return {found, *a};
    }
    return {found, angles};
}

// Works out where the player ends up, stores that in the script fields, the client record and the
// area tree, and queues the request for the frame. A failed field write returns at once, before
// the request is queued.
VmResult<Value> builtin_spawn_player(host::GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                     std::span<const Value> args) {
    VmResult<entity::EntityHandle> player = player_receiver(host, self);
    if (!player) return player.error();
    if (args.size() != 2 || args[0].kind() != ValueKind::Vector || args[1].kind() != ValueKind::Vector) {
        return VmError::bad_type("spawn takes an origin and angles");
    }
    const std::uint32_t client = player->number;
    math::Vec3 origin = args[0].as_vector();
    math::Vec3 angles = args[1].as_vector();
    const host::SpawnMode mode = spawn_mode_of(host, ctx, *player);
    // Spectator and intermission spawns leave the directive queue alone, so a directive waits for
    // the next playing spawn.
    if (mode == host::SpawnMode::Playing) {
        if (const std::optional<host::SpawnDirective> d = take_spawn_directive(host, client); d && d->kind == 1) {
            std::tie(origin, angles) = snap_to_spawn_point(host, ctx, d->origin, d->angles);
        }
    }
    if (std::optional<VmError> e =
            write_spawn_field(host, ctx, *player, "classname", Value::string(ctx.intern_exact("player")))) {
        return *e;
    }

    // Read after the directive has been applied, so that the settling move and the queued request
    // use the same yaw.
    const float yaw = angles[1];

    math::Vec3 final_origin = origin;
    float spawn_yaw = 0.0f;
    float box_height = STANDING_HEIGHT;
    std::vector<std::uint32_t> touched;
    host::ViewClamp clamp;
    // An intermission spawn keeps its requested origin, touches nothing and uses the defaults
    // above, including an empty view clamp.
    if (mode != host::SpawnMode::Intermission) {
        const std::vector<world::EntityShape> obstacles = collect_player_obstacles(host, client);
        host::GameHostHooks::SpawnSettle settled = host.hooks().settle_spawn_move(
            host, client, origin, yaw, mode, protocol_variant(host), obstacles);
        spawn_yaw = settled.yaw;
        box_height = settled.box_height;
        // The move may return no origin, in which case the requested one stands.
        if (settled.origin) final_origin = *settled.origin;
        touched = std::move(settled.touched);
        clamp = settled.clamp;
    }

    // Each contact is announced to both sides, with the other entity as the argument. The touched
    // numbers are looked up again here, and those without a live entity are skipped.
    if (const std::optional<entity::EntityHandle> self_live = host.table().entity_handle_at(client)) {
        const gsc::Atom touch = ctx.intern_exact("touch");
        for (const std::uint32_t n : touched) {
            const std::optional<entity::EntityHandle> other = host.table().entity_handle_at(n);
            if (!other) continue;
            ctx.queue_notify(gsc::Receiver::entity(self_live->ent_id()), touch, {Value::entity(other->ent_id())});
            ctx.queue_notify(gsc::Receiver::entity(other->ent_id()), touch, {Value::entity(self_live->ent_id())});
        }
    }
    if (host::ClientGameState* r = host.client_record(client)) r->view_clamp = clamp;

    if (std::optional<VmError> e =
            write_spawn_field(host, ctx, *player, "origin", Value::vector(final_origin)))
        return *e;
    // A playing body stands upright, so it takes only the settled yaw. The other modes keep the
    // requested pitch and roll.
    const math::Vec3 written = mode == host::SpawnMode::Playing ? math::Vec3{0.0f, spawn_yaw, 0.0f} : angles;
    if (std::optional<VmError> e = write_spawn_field(host, ctx, *player, "angles", Value::vector(written)))
        return *e;

    reset_for_new_life(host, client, mode);

    // The old link goes before the box is linked again with its new origin and height.
    area::area_unlink_entity(host.geometry.area_tree, client);
    if (host::ClientGameState* r = host.client_record(client)) r->player_height = box_height;
    const bool playing = mode == host::SpawnMode::Playing;
    // The box is 30 units wide and as high as the settled stance. Outside Playing it is linked
    // with contents 0.
    link_player_box(host, client, final_origin, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, box_height},
                    playing ? BODY_CONTENTS : 0, playing);

    if (host::ClientGameState* r = host.client_record(client)) {
        // Clearing the saved state removes the player from later obstacle lists. A playing client
        // that already has one gets the new origin now, so that another spawn before the frame
        // sees the body in its new place.
        if (!playing) {
            r->saved_state.reset();
        } else if (r->saved_state) {
            r->saved_state->origin = final_origin;
        }
    }

    // The request carries the origin from before the settling move, not final_origin. Queuing the
    // settled position would make the rebuilt player start from a place where the move had already
    // been applied.
    host::PendingSpawn spawn;
    spawn.client = client;
    spawn.origin = origin;
    spawn.yaw = yaw;
    spawn.angles = angles;
    spawn.spawn_mode = mode;
    host.clients.spawns.push_back(spawn);
    return Value{};
}

}  // namespace brov::game::builtins
