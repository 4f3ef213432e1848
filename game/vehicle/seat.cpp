/*
 * Keeps a vehicle's seat array in step with the state that depends on it: the occupancy bits, the
 * driver fields, the per-client use record and the queues of links and notifies. A switch by
 * vehicle_use runs vehicle_exit_seat and then VEH_LinkPlayer, so it queues an Unlink followed by a
 * Link. Delays are kept per client in the use record and tested before a seat changes. The last
 * part works out which vehicle a player could board, from a view ray and a set of gathered facts,
 * and seats nobody.
 */
#include "game/vehicle/seat.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/log.h"
#include "game/builtins/client.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/item_use_target.h"
#include "game/spawn.h"
#include "game/vehicle/pose.h"
#include "game/vehicle/think.h"
#include "game/vehicle/vehicle.h"
#include "math/math.h"
#include "math/x87.h"
#include "net/codec.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;

// Comes on top of next_use_time: entering at 10000 stores 11500, so 11749 is refused and 11750
// passes.
constexpr std::int32_t USE_MARGIN = 250;
constexpr std::int32_t USE_DELAY = 1500;
constexpr std::int32_t NOTICE_INTERVAL = 500;
constexpr std::int32_t TANK_EXIT_DELAY = 1500;
constexpr std::int32_t AUTO_DRIVE_TIME = 3000;
constexpr std::int32_t THROTTLE_HOLD = 750;
constexpr float DEGREES = 57.29578f;

// Indexed by seat number, so index 0 only pads. Position and facing may come from different tags:
// seat 2 is placed at tag_secondary_player but faces with tag_secondary_gun.
constexpr std::array<std::string_view, SEAT_COUNT> POSITION_TAGS = {
    "", "tag_player", "tag_secondary_player", "tag_passenger", "tag_passenger2", "tag_passenger3", "tag_passenger4"};
constexpr std::array<std::string_view, SEAT_COUNT> FACING_TAGS = {
    "", "tag_player", "tag_secondary_gun", "tag_body", "tag_body", "tag_body", "tag_body"};

bool eligible(std::size_t seat, bool has_gunner, std::int32_t num_passengers) {
    if (seat == 1) return true;
    if (seat == 2) return has_gunner;
    // With two passenger places, seats 3 and 4 pass (2 > 0, 2 > 1) and seat 5 fails (2 > 2). The
    // cast keeps the comparison signed, so a negative count opens no seat.
    return seat >= 3 && seat <= 6 && num_passengers > static_cast<std::int32_t>(seat) - 3;
}

void notice(host::GameHost& host, std::uint64_t client, std::string_view key) {
    builtins::queue_client_command(host, static_cast<std::uint32_t>(client), fmt::format("e \"{}\"", key));
}

void client_settings(host::GameHost& host, std::uint64_t client) {
    builtins::queue_client_command(host, static_cast<std::uint32_t>(client), "v cl_run 1");
    builtins::queue_client_command(host, static_cast<std::uint32_t>(client), "v cl_stance 0");
}

std::optional<EntityHandle> live_player(const host::GameHost& host, std::uint64_t client) {
    // Tested on all 64 bits before the narrowing below, which would turn 2^32 into client 0.
    if (client >= 64) return std::nullopt;
    return host.table().entity_handle_at(static_cast<std::uint32_t>(client));
}

// Degrees in [0, 360) of the angle, raised once when negative.
float positive(float degrees) { return degrees < 0.0f ? degrees + 360.0f : degrees; }

// Turns the forward axis into pitch and yaw and drops roll. Pitch grows downward, hence the
// negated z: a tag tilted up by 30 degrees gives -30, returned as 330, and one facing along -y
// gives yaw 270.
math::Vec3 facing_of(const math::Quat& rotation) {
    const math::Vec3 f = quat_forward(rotation);
    const float yaw = static_cast<float>(math::atan2(f[1], f[0])) * DEGREES;
    const float pitch =
        static_cast<float>(math::atan2(-f[2], std::sqrt(static_cast<double>(f[0]) * f[0] + static_cast<double>(f[1]) * f[1]))) *
        DEGREES;
    return {positive(pitch), positive(yaw), 0.0f};
}

}  // namespace

std::optional<std::size_t> find_free_seat(const std::array<std::optional<std::uint64_t>, SEAT_COUNT>& seats,
                                          bool has_gunner, std::int32_t num_passengers, std::size_t start,
                                          bool backwards) {
    // A start of 0 is no seat, so six steps cover them all. From a real seat the sixth step would
    // come back to the start, which must not be offered.
    const std::size_t visits = start == 0 ? 6 : 5;
    std::size_t seat = start;
    for (std::size_t i = 0; i < visits; ++i) {
        if (backwards) {
            seat = seat <= 1 ? 6 : seat - 1;
        } else {
            seat = seat >= 6 ? 1 : seat + 1;
        }
        if (eligible(seat, has_gunner, num_passengers) && !seats[seat]) return seat;
    }
    return std::nullopt;
}

std::optional<std::size_t> vehicle_free_seat(const host::GameHost& host, EntityHandle vehicle, std::size_t start,
                                             bool backwards) {
    const auto it = host.vehicles.vehicles.find(vehicle);
    if (it == host.vehicles.vehicles.end()) return std::nullopt;
    const VehicleInfo& info = info_of(host.vehicles, it->second);
    return find_free_seat(it->second.seats, info.has_gunner, info.num_passengers, start, backwards);
}

SeatView seat_view(std::uint32_t vehicle_type, std::size_t seat) {
    // Artillery ignores the seat. A tank has values for seats 1 and 2 only, and the rest falls
    // through to zeros.
    if (vehicle_type == static_cast<std::uint32_t>(VehicleType::Artillery)) return SeatView{{0.0f, -24.0f}, 0.0f};
    if (vehicle_type == static_cast<std::uint32_t>(VehicleType::Tank)) {
        if (seat == 1) return SeatView{{0.0f, 0.0f}, -20.0f};
        if (seat == 2) return SeatView{{10.0f, 5.0f}, -39.0f};
    }
    return SeatView{};
}

std::optional<std::pair<EntityHandle, std::size_t>> seat_of_client(const VehicleWorld& world, std::uint64_t client) {
    for (const auto& [handle, v] : world.vehicles) {
        // An empty seat compares unequal to any number, so client 0 is not mistaken for a free
        // seat.
        for (std::size_t seat = 1; seat < SEAT_COUNT; ++seat)
            if (v.seats[seat] == client) return std::pair{handle, seat};
    }
    return std::nullopt;
}

// Works in three stages: the refusals, then the pose for place and facing, then the writes, so a
// refused call leaves the seats as they were. The owner test comes before the use record is
// touched, so a client it turns away pays no delay.
void VEH_LinkPlayer(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle, std::uint64_t client,
                    std::size_t seat) {
    const std::optional<EntityHandle> player = live_player(host, client);
    if (!player) return;
    VehicleWorld& world = host.vehicles;
    const auto found = world.vehicles.find(vehicle);
    if (const std::optional<Value> owner = script_field(host, ctx, vehicle, "vehicle_owner");
        owner && owner->kind() == gsc::ValueKind::Entity) {
        const EntityHandle o = EntityHandle::of(owner->as_entity());
        const entity::GameEntity* e = host.table().get(o.number, o.generation);
        // Ownership bars others only while seat 1 is empty. An owner the table does not find, or
        // one that is no client, bars nobody.
        const bool nobody_drives = found == world.vehicles.end() || !found->second.seats[1];
        if (e != nullptr && e->is_client() && o != *player && nobody_drives) {
            notice(host, client, "GMI_GAME_VEHICLE_NOT_OWNER");
            return;
        }
    }
    VehicleUseRecord& use = world.use_records[client];
    if (use.next_use_time > host.level_clock.time - USE_MARGIN) return;
    if (found == world.vehicles.end()) return;
    Vehicle& v = found->second;
    const VehicleInfo& info = info_of(world, v);
    const bool tank = is_type(info, VehicleType::Tank);
    // Stored before a seat is chosen, so trying a full vehicle costs the wait too. A tank entered
    // with no switch made stores the bare clock: 10000 instead of 11500. vehicle_exit_seat
    // measures its tank delay from this value.
    use.next_use_time = tank && use.switch_count == 0 ? host.level_clock.time : host.level_clock.time + USE_DELAY;

    std::optional<std::size_t> chosen;
    // vehicle_use passes a seat that its own search found eligible. Zero, an index out of range or
    // a taken seat falls back to the lowest free one.
    if (seat != 0 && seat < SEAT_COUNT && !v.seats[seat]) {
        chosen = seat;
    } else {
        chosen = find_free_seat(v.seats, info.has_gunner, info.num_passengers, 0, false);
    }
    if (!chosen) {
        log::error(SEAT_TARGET, "VEH_LinkPlayer: Vehicle is full");
        return;
    }
    const std::size_t s = *chosen;

    // Fallbacks for a vehicle that cannot be posed or lacks a tag: its origin and its yaw alone.
    // The two tags are looked up separately, so one may be missing without losing the other.
    math::Vec3 seat_origin = v.origin;
    math::Vec3 facing{0.0f, v.angles[1], 0.0f};
    if (const std::optional<world::PosedVehicleModel> posed = pose_vehicle_entity(host, ctx, vehicle, 0)) {
        if (const std::optional<PosedTag> at = posed_tag(*posed, POSITION_TAGS[s])) seat_origin = at->origin;
        if (const std::optional<PosedTag> face = posed_tag(*posed, FACING_TAGS[s])) facing = facing_of(face->rotation);
    }
    // The pose may have filled the skeleton cache; the record stays put.
    world.exited_in_place.erase(client);
    v.seats[s] = client;
    // One bit per seat number: seats 1 and 2 taken give 0x2 | 0x4 = 0x6. vehicle_exit_seat clears
    // the same bit.
    v.extras.animMovetype |= 1u << s;
    if (s == 1) {
        v.extras.driver_seated = true;
        v.flags[EVERY_FRAME_FLAG] = 1;
        v.extras.otherEntityNum = player->number;
        v.player_driven = true;
    }
    v.extras.fTorsoPitch = info.gunner_spans[2];
    v.extras.fWaistPitch = info.gunner_spans[3];

    const SeatView view = seat_view(info.type, s);
    // Carries the place, facing and angles as they are now, so a later reader of the queue sees
    // the moment of boarding even if the vehicle has moved since.
    SeatLink link;
    link.kind = SeatLinkKind::Link;
    link.vehicle = vehicle.number;
    link.seat = static_cast<std::uint32_t>(s);
    link.vehicle_type = info.type;
    link.seat_origin = seat_origin;
    link.seat_facing = facing;
    link.vehicle_angles = v.angles;
    link.view_pair = view.pair;
    link.view_value = view.value;
    link.client = client;
    world.seat_links.push_back(link);

    client_settings(host, client);
    host.script.pending_notifies.push_back(
        {"activated", vehicle, {Value::integer(static_cast<std::int32_t>(s)), Value::entity(player->ent_id())}});
    host.script.pending_notifies.push_back(
        {"vehicle_activated", *player, {Value::integer(static_cast<std::int32_t>(s)), Value::entity(vehicle.ent_id())}});
}

void vehicle_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t client, bool backwards) {
    const std::optional<std::pair<EntityHandle, std::size_t>> at = seat_of_client(host.vehicles, client);
    if (!at) return;
    const auto [vehicle, old_seat] = *at;
    // Asked before the seat is given up, since with nowhere to go the player would end up in no
    // seat. The player's own seat still counts as taken here, so a hit is a different one.
    if (!vehicle_free_seat(host, vehicle, 0, false)) return;
    VehicleWorld& world = host.vehicles;
    const bool tank = is_type(info_of(world, world.vehicles.at(vehicle)), VehicleType::Tank);
    VehicleUseRecord& use = world.use_records[client];
    // The first switch in a tank skips the wait: with 0 stored, the test below passes once the
    // clock reaches 250.
    if (tank && use.switch_count == 0) use.next_use_time = 0;
    if (use.next_use_time > host.level_clock.time - USE_MARGIN) {
        // The notice has its own clock, so repeated presses do not flood the client: after one at
        // 10100 the next can come at 10601.
        if (use.last_delay_notice_time < host.level_clock.time - NOTICE_INTERVAL) {
            notice(host, client, "GMI_GAME_VEHICLE_DELAY_IGNORE");
            use.last_delay_notice_time = host.level_clock.time;
        }
        return;
    }
    use.next_use_time = 0;
    // Counted before the link, so VEH_LinkPlayer no longer takes the tank's branch for a count of
    // 0.
    use.switch_count += 1;
    vehicle_exit_seat(host, ctx, client, false, {}, USE_EXIT_BOX);
    // The old seat is empty by now, but the search never returns its start, so the player cannot
    // land back in it.
    const std::optional<std::size_t> next = vehicle_free_seat(host, vehicle, old_seat, backwards);
    if (!next) return;
    // VEH_LinkPlayer applies the delay test again, so the record has to be open for it; the wait
    // is put back afterwards.
    world.use_records[client].next_use_time = 0;
    VEH_LinkPlayer(host, ctx, vehicle, client, *next);
    world.use_records[client].next_use_time = host.level_clock.time + USE_DELAY;
}

// Both refusals of a get-out return before the first write to the vehicle, so the player stays
// fully seated. Without get_out neither the tank delay nor the spot search runs, which is what
// vehicle_use relies on.
bool vehicle_exit_seat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t client, bool get_out,
                       const math::Vec3& origin, const ExitBox& box) {
    VehicleWorld& world = host.vehicles;
    const std::optional<std::pair<EntityHandle, std::size_t>> at = seat_of_client(world, client);
    if (!at) return false;
    const auto [vehicle, seat] = *at;
    const std::optional<EntityHandle> player = live_player(host, client);
    if (!player) return false;
    const VehicleUseRecord use = world.use_records[client];
    const std::optional<Value> health = script_field(host, ctx, *player, "health");
    // Health that is absent or not a number stays 0 and counts as dead.
    std::int32_t hp = 0;
    if (health && health->is_int()) hp = health->as_int();
    if (health && health->is_float()) hp = truncate_saturating(health->as_float());
    const bool dead = hp < 1;

    std::optional<math::Vec3> spot;
    if (get_out) {
        const Vehicle& v = world.vehicles.at(vehicle);
        const bool tank = is_type(info_of(world, v), VehicleType::Tank);
        // A living player who entered a tank at 10000 is held until 11500: at 11000, 10000 > 9500
        // is still true. After one switch the stored time already lies 1500 ahead, so the hold
        // lasts 3000 ms from the switch. With two or more switches there is none.
        if (!dead && tank && use.next_use_time > host.level_clock.time - TANK_EXIT_DELAY && use.switch_count <= 1) {
            notice(host, client, "GMI_GAME_VEHICLE_EXIT_DELAY");
            return false;
        }
        spot = find_vehicle_exit_spot(host, ctx, vehicle, origin, box, v.velocity, client);
        if (!spot) {
            notice(host, client, "GMI_GAME_VEHICLE_UNLINK_BLOCKED");
            return false;
        }
    }
    // The search may not have changed the map; look the record up again.
    Vehicle& v = world.vehicles.at(vehicle);
    const VehicleInfo& info = info_of(world, v);
    v.seats[seat].reset();
    v.extras.animMovetype &= ~(1u << seat);
    if (seat == 1) {
        v.extras.driver_seated = false;
        v.extras.otherEntityNum = world::ENTITY_NUM_NONE;
        v.extras.iHeadIcon = 0;
        if (is_type(info, VehicleType::Tank)) {
            v.driver_exit_time = host.level_clock.time + AUTO_DRIVE_TIME;
            v.physics.auto_drive_until = host.level_clock.time + AUTO_DRIVE_TIME;
            // The throttle carries over only if it started more than 750 ms ago: at 10000, before
            // 9250. Its low byte is read as signed, so 0x81 becomes -127.
            v.physics.auto_drive_forward =
                v.physics.throttle_start_time < host.level_clock.time - THROTTLE_HOLD
                    ? static_cast<std::int8_t>(static_cast<std::uint8_t>(v.physics.throttle & 0xFF))
                    : std::int8_t{0};
            v.physics.auto_drive_steer = 0;
        }
    } else if (v.extras.otherEntityNum == player->number) {
        v.extras.otherEntityNum = world::ENTITY_NUM_NONE;
    }
    SeatLink link;
    link.kind = SeatLinkKind::Unlink;
    link.client = client;
    link.exit_spot = spot;
    // Must follow the driver branch, which sets driver_exit_time: a tank driver getting out has
    // launch set, and so has a passenger who gets out within the same 3000 ms.
    link.launch = get_out && host.level_clock.time < v.driver_exit_time;
    // Marks a client that has left its seat without being given a spot; the next link removes the
    // mark.
    if (!get_out) world.exited_in_place.insert(client);
    world.seat_links.push_back(link);

    client_settings(host, client);
    host.script.pending_notifies.push_back({"deactivated", vehicle, {Value::entity(player->ent_id())}});
    host.script.pending_notifies.push_back({"vehicle_deactivated", *player, {Value::entity(vehicle.ent_id())}});
    return true;
}

namespace {

constexpr float USE_REACH = 128.0f;

std::string team_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h) {
    const std::optional<Value> team = script_field(host, ctx, h, "sessionteam");
    if (!team || team->kind() != gsc::ValueKind::String) return {};
    return std::string(ctx.atoms().text(team->as_atom()));
}

std::int32_t health_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h) {
    const std::optional<Value> health = script_field(host, ctx, h, "health");
    if (!health) return 0;
    if (health->kind() == gsc::ValueKind::Int) return health->as_int();
    if (health->kind() == gsc::ValueKind::Float) return net::trunc_to_i32(health->as_float());
    return 0;
}

// Only gathers the facts; the verdict is left to vehicle_usable_by.
bool usable_by(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle, const Vehicle& v,
               std::uint32_t client) {
    VehicleUseFacts facts;
    facts.has_free_seat = vehicle_free_seat(host, vehicle, 0, false).has_value();
    facts.flags = (v.contents >> 16) & 0xFFu;
    // A vehicle under way cannot be boarded.
    facts.state = net::trunc_to_i32(std::fabs(v.speed));
    facts.health = health_field(host, ctx, vehicle);
    for (std::size_t seat = 1; seat < SEAT_COUNT; ++seat) {
        if (!v.seats[seat]) continue;
        // An occupant that does not resolve to a player adds no team, yet its seat still counts as
        // taken.
        if (const std::optional<EntityHandle> occupant = live_player(host, *v.seats[seat])) {
            facts.occupant_teams.push_back(team_text(host, ctx, *occupant));
        }
    }
    const host::ClientGameState* record = host.client_record(client);
    const std::uint32_t use_block = record != nullptr ? record->no_use : 0;
    std::string team;
    if (const std::optional<EntityHandle> me = live_player(host, client)) team = team_text(host, ctx, *me);
    return vehicle_usable_by(facts, seat_of_client(host.vehicles, client).has_value(), use_block, team);
}

}  // namespace

bool vehicle_can_enter(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle, std::uint32_t client) {
    const auto found = host.vehicles.vehicles.find(vehicle);
    if (found == host.vehicles.vehicles.end()) return false;
    return usable_by(host, ctx, vehicle, found->second, client);
}

std::optional<std::pair<EntityHandle, float>> vehicle_use_target(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                 std::uint32_t client, const math::Vec3& s,
                                                                 const math::Vec3& view_angles) {
    // The view trace only bounds the reach at a vehicle; most levels have none.
    if (host.vehicles.vehicles.empty()) return std::nullopt;
    const math::Vec3 forward = use_view_forward(view_angles);
    // One unit of slack: a trace stopped halfway gives 65. Without a trace result 129 stays, and
    // the 128 limit decides.
    float reach = USE_REACH + 1.0f;
    const math::Vec3 end{s[0] + USE_REACH * forward[0], s[1] + USE_REACH * forward[1], s[2] + USE_REACH * forward[2]};
    if (const std::optional<world::TraceResult> line = spawn_services(host).trace_line(host, s, end, 1)) {
        reach = USE_REACH * line->fraction + 1.0f;
    }
    std::optional<std::pair<EntityHandle, float>> best;
    for (const auto& [handle, v] : host.vehicles.vehicles) {
        const entity::GameEntity* e = host.table().get(handle.number, handle.generation);
        if (e == nullptr || e->deleted) continue;
        const VehicleInfo& info = info_of(host.vehicles, v);
        // The view ray in the vehicle's own frame.
        const math::Axis axis = math::angles_to_entity_axis(v.angles[0], v.angles[1], v.angles[2]);
        const math::Vec3 d{s[0] - v.origin[0], s[1] - v.origin[1], s[2] - v.origin[2]};
        // Dots the vector with each vehicle axis, a rotation without a shift, so the eye goes in
        // relative to the origin and the direction as it is. In this frame the box is aligned with
        // the axes, and lengths are unchanged, so the distance is in world units.
        const auto local = [&](const math::Vec3& w) {
            return math::Vec3{axis[0][0] * w[0] + axis[0][1] * w[1] + axis[0][2] * w[2],
                              axis[1][0] * w[0] + axis[1][1] * w[1] + axis[1][2] * w[2],
                              axis[2][0] * w[0] + axis[2][1] * w[1] + axis[2][2] * w[2]};
        };
        const std::optional<float> near = ray_box_entry(local(d), local(forward), info.mins, info.maxs);
        if (!near || *near > USE_REACH || *near > reach) continue;
        // At equal distance the vehicle met first stays. Only usable vehicles become best, so a
        // nearer one that is not usable does not hide a usable one behind it.
        if (best && !(*near < best->second)) continue;
        if (usable_by(host, ctx, handle, v, client)) best = std::pair{handle, *near};
    }
    return best;
}

}  // namespace brov::game::vehicle
