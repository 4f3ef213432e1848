/*
 * Turns the level's vehicle state into what the bots see and act on. deal_bot_vehicles gathers the
 * players on foot, the occupied vehicles and the bots' stored choices, lets
 * update_bot_vehicle_seats fill in seats or boardable vehicles, and then picks a target for each
 * row. That order matters, because the target pass reads the seat and turret tags written just
 * before it. The driving goal and the fit cache are separate entry points that share one planner
 * and the same vehicle measures. A missing level or vehicle type ends the work early or drops that
 * vehicle.
 */
#include "bots/cod1/vehicles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "base/text.h"
#include "bots/cod1/spots.h"
#include "bots/cod1/world.h"
#include "bots/frame.h"
#include "engine/cvars.h"
#include "game/cod1/bullet_targets.h"
#include "game/cod1/frame.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/pmove.h"
#include "game/cod1/think_weapons.h"
#include "game/cod1/vehicle_steps_level.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/vehicle/fire.h"
#include "game/vehicle/seat.h"
#include "game/vehicle/vehicle.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "net/codec.h"
#include "world/collision/query.h"

namespace brov::bots::cod1 {
namespace {

using game::entity::EntityHandle;
using math::Vec3;

constexpr std::uint32_t DRIVE_BOX_MASK = 0x201;
// Measured from the edge of the vehicle's footprint, not from its centre, and exclusive: a vehicle
// exactly 900 away is not offered unless the bot has already chosen it.
constexpr float BOARD_REACH = 900.0f;
constexpr float LAUNCHER_MIN_RANGE = 320.0f;
constexpr float LAUNCHER_MAX_RANGE = 1500.0f;
constexpr float TURRET_MAX_RANGE = 3000.0f;
// Lengthens the turret arc beyond the target's far side, on top of the box's largest extent.
constexpr float VEHICLE_SHOT_PAD = 24.0f;
constexpr std::int32_t FRESH_CONTACT_MS = 1000;
constexpr float DEG_TO_RAD_BOTS = 0.017453292f;

// Null both when there is no level and when the level has no state yet, so callers need one test.
// The level keeps ownership of the host.
game::host::GameHost* vehicle_level_of(BotWorld& world) {
    game::cod1::LevelCod1* level = world.level();
    return level != nullptr && level->state ? level->state.get() : nullptr;
}

// A slot past the table gets team 0. The blocker test and the target pick treat that as a bot
// without teammates.
std::uint32_t vehicle_team_of(std::span<const std::int32_t> team_table, std::uint64_t slot) {
    return slot < team_table.size() ? static_cast<std::uint32_t>(team_table[slot]) : 0u;
}

// The vehicle's type; null for an index past the level's definitions.
const game::vehicle::VehicleInfo* vehicle_type_of(const game::vehicle::VehicleWorld& world,
                                                  const game::vehicle::Vehicle& v) {
    if (v.info_index >= world.infos.size() || !world.infos[v.info_index]) return nullptr;
    return world.infos[v.info_index].get();
}

// The lookup uses number and generation together, and an entity marked deleted counts as gone even
// while the table still returns it.
bool vehicle_entity_live(const game::host::GameHost& level, EntityHandle handle) {
    const game::entity::GameEntity* e = level.table().get(handle.number, handle.generation);
    return e != nullptr && !e->deleted;
}

bool vehicle_in_play(const game::cod1::PlayerCod1& player) {
    return player.session() == brov::cod1::LifeState::Playing && !player.move.dead;
}

// The turret seat's block with the vehicle's handle, or none.
struct SeatOfBot {
    EntityHandle vehicle{};
    bots::VehicleSeatState block;
};

// Finds the vehicle through the seat lookup, then its type, and gives nothing if either is
// missing. A returned seat therefore means that both exist, which update_bot_vehicle_seats relies
// on. Blockers, script state and turret tags are not filled in here.
std::optional<SeatOfBot> seat_of_bot(const game::host::GameHost& level, std::uint64_t slot,
                                     std::span<const ChosenVehicle> chosen) {
    const auto held = game::vehicle::seat_of_client(level.vehicles, slot);
    if (!held) return std::nullopt;
    const auto found = level.vehicles.vehicles.find(held->first);
    if (found == level.vehicles.vehicles.end()) return std::nullopt;
    const game::vehicle::Vehicle& v = found->second;
    const game::vehicle::VehicleInfo* info = vehicle_type_of(level.vehicles, v);
    if (info == nullptr) return std::nullopt;
    SeatOfBot out;
    out.vehicle = held->first;
    bots::VehicleSeatState& s = out.block;
    s.seat = held->second;
    s.driver_turret = game::vehicle::is_type(*info, game::vehicle::VehicleType::Tank);
    const float body_yaw = v.angles[1];
    std::uint64_t weapon = 0;
    if (s.seat == 1) {
        s.has_turret = s.driver_turret;
        // The turret's yaw is stored relative to the body, so the two are added. The sum is not
        // wrapped: body 350 and turret 20 give 370.
        s.turret_yaw = v.physics.turret_yaw + body_yaw;
        weapon = v.turret_weapon_index;
    } else if (s.seat == 2) {
        s.has_turret = info->has_gunner;
        // The gunner's yaw is relative to the turret, which is relative to the body, so all three
        // add up: body 90, turret 30 and gunner 10 give 130.
        s.turret_yaw = v.physics.turret_yaw + body_yaw + v.physics.gunner_yaw;
        weapon = v.gunner_weapon_index;
    } else {
        // This bit pattern is a NaN, so a seat without a turret or gun carries no usable yaw, and
        // ordinary comparisons with it fail.
        s.turret_yaw = std::bit_cast<float>(0xFFFFFFFFu);
    }
    // Index 0 is skipped as no weapon, and the upper bound keeps the narrowing cast below from
    // turning a large index into a different weapon. Only a projectile weapon sets the speed,
    // which later decides whether turret tags are looked up.
    if (weapon != 0 && level.assets.weapons && weapon <= std::numeric_limits<std::uint32_t>::max()) {
        const game::weapon::WeaponDef* def =
            game::cod1::weapon_def_at(level.assets.weapons->slots, static_cast<std::uint32_t>(weapon));
        if (def != nullptr && def->weaponType == "projectile") s.projectile_speed = def->projectileSpeed;
    }
    s.vehicle_origin = v.origin;
    s.vehicle_yaw = body_yaw;
    s.vehicle_speed = v.speed;
    const std::int32_t now = level.level_clock.time;
    s.now = now;
    // Whether the contact is fresh depends on the last touch, but its age counts from the first.
    // At time 10000 with first contact at 8000 and last at 9500, the age is 2000. With the last at
    // 8999 the gap is 1001 and no age is set.
    if (now - v.physics.last_contact_time <= FRESH_CONTACT_MS) {
        s.event_age = std::max(now - v.physics.first_contact_time, 0);
    }
    s.status = static_cast<std::uint8_t>(v.aim.status);
    // The bot's own choice is skipped, so the flag means that another bot has chosen this same
    // vehicle.
    s.shared = std::any_of(chosen.begin(), chosen.end(), [&](const ChosenVehicle& pair) {
        return pair.first != slot && pair.second == out.vehicle.number;
    });
    s.turret_record = info->turret_spans[0] != 0.0f || info->turret_spans[1] != 0.0f;
    return out;
}

// An Int as it is, a Float truncated toward zero; anything else 0.
bool script_value_set(const std::optional<gsc::Value>& value) {
    if (!value) return false;
    if (value->kind() == gsc::ValueKind::Int) return value->as_int() != 0;
    // Truncation comes before the test, so 0.9 and -0.5 both count as unset while 1.5 counts as
    // set.
    if (value->kind() == gsc::ValueKind::Float) return net::trunc_to_i32(value->as_float()) != 0;
    return false;
}

// A positive pitch looks down, hence the negated sine: pitch 90 gives (0, 0, -1), and pitch 0 with
// yaw 90 gives (0, 1, 0). Roll has no effect on the direction and is not read.
Vec3 view_forward_bots(const Vec3& angles) {
    float sp = 0.0f, cp = 0.0f, sy = 0.0f, cy = 0.0f;
    math::sincosf(angles[0] * DEG_TO_RAD_BOTS, sp, cp);
    math::sincosf(angles[1] * DEG_TO_RAD_BOTS, sy, cy);
    return {cp * cy, cp * sy, -sp};
}

// The farthest box face from the origin along a single axis, not the distance to a corner: mins
// (-60, -30, 0) and maxs (60, 30, 40) give 60.
float largest_extent(const Vec3& mins, const Vec3& maxs) {
    float m = 0.0f;
    for (int a = 0; a < 3; ++a) m = std::max({m, std::fabs(mins[a]), std::fabs(maxs[a])});
    return m;
}

float vehicle_distance(const Vec3& a, const Vec3& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The target pass of one row.
void pick_row_vehicle_target(BotWorld& bot_world, bots::BotViewRow& row, std::span<const OccupiedVehicle> vehicles,
                             std::span<const BreachModel> models, std::span<const std::int32_t> team_table) {
    bots::BotView& view = row.view;
    if (!bot_world.bot_manager().applied_shoot || !view.self.alive_playing) return;
    game::host::GameHost* level = vehicle_level_of(bot_world);
    const bots::VehicleSeatState* seat = view.vehicle_seat ? &*view.vehicle_seat : nullptr;
    const game::weapon::WeaponDef* launcher = nullptr;
    // The launcher is looked up only for a bot without a seat, so a passenger or gunner has
    // neither weapon here and leaves at the test below.
    if (seat == nullptr && view.has_launcher && level != nullptr && level->assets.weapons) {
        launcher = game::cod1::weapon_def_at(level->assets.weapons->slots, view.launcher_weapon);
    }
    const bool turret = seat != nullptr && seat->seat == 1 && seat->driver_turret;
    if (!turret && launcher == nullptr) return;
    // Past the test above exactly one of turret and launcher is set, because a launcher needs an
    // empty seat and a turret a filled one. The choices below may therefore dereference the one
    // that applies.
    const float min_range = turret ? 0.0f : LAUNCHER_MIN_RANGE;
    const float max_range = turret ? TURRET_MAX_RANGE : LAUNCHER_MAX_RANGE;
    const float speed = turret ? seat->projectile_speed : launcher->projectileSpeed;
    const game::cod1::PlayerCod1* player = bot_world.held_player(row.slot);
    const game::cod1::PlayerSlotsCod1 slots = bot_world.player_slots();
    if (player == nullptr || row.slot >= slots.size() || slots[row.slot] == nullptr) return;
    const Vec3 eye = game::cod1::client_view_point(*slots[row.slot]).eye;
    const world::CollisionWorld* world = bot_world.collision_world();
    // A trace that reaches the centre is clear. One that stops earlier still counts if it stopped
    // on or close to the vehicle, whose own collision can lie in front of its centre. With the eye
    // at x = 0, the centre at 1000 and a fraction of 0.95, the point tested is x = 950. Without a
    // collision world every vehicle passes.
    const VehicleSight visible = [&](const OccupiedVehicle& v, const Vec3& centre) {
        if (world == nullptr) return true;
        const float f = world::trace_point_world(*world, eye, centre).fraction;
        if (f >= 1.0f) return true;
        const Vec3 hit{eye[0] + f * (centre[0] - eye[0]), eye[1] + f * (centre[1] - eye[1]),
                       eye[2] + f * (centre[2] - eye[2])};
        return hit_counts_on_vehicle(hit, v);
    };
    const std::optional<PickedVehicle> picked =
        pick_vehicle_target(row.slot, vehicle_team_of(team_table, row.slot), view.self.origin, vehicles,
                                        min_range, max_range, visible);
    if (!picked) return;
    const OccupiedVehicle& target = *picked->vehicle;
    const Vec3 centre = vehicle_box_centre(target.origin, target.yaw, target.mins, target.maxs);
    bool launch_clear = true;
    // Without a collision world the launch stays clear. A launcher is found only through the
    // level's weapons, so the level is not null inside this block.
    if (launcher != nullptr && world != nullptr) {
        const game::cod1::ViewHeightBlend blend =
            game::cod1::view_height_blend_record(*player, level->level_clock.time, level->level_clock.time);
        const float min = game::cod1::stance_lerp_value(*launcher, blend).first;
        // Scales the spread from 0..255 to a fraction between the stance's minimum and the hip
        // maximum. With a minimum of 2, a maximum of 6 and a scale of 127.5, the half angle is 4.
        const float fraction = player->move.ps.aim_spread_scale / 255.0f;
        const float half_angle = min + fraction * (launcher->hipSpreadMax - min);
        launch_clear = launch_cone_clear(*world, models, game::cod1::eye_position_cod1(*player),
                                         view_forward_bots(view.self.view_angles), half_angle,
                                         launcher->explosionRadius + 32.0f);
    }
    // Clear is also the answer when the arc cannot be tested: no collision world, no turret tags,
    // or a bot on foot with a launcher.
    bots::VehicleTargetState state = bots::VehicleTargetState::Clear;
    if (turret && world != nullptr && seat->turret_tags && level != nullptr) {
        const auto own = game::vehicle::seat_of_client(level->vehicles, row.slot);
        if (!own) return;
        state = turret_shot_hits(*world, models, own->first, *seat->turret_tags, target)
                    ? bots::VehicleTargetState::Clear
                    : bots::VehicleTargetState::Missed;
    }
    const bots::ClearShotSpot spot = survey_bot_spots(bot_world, row.slot, centre, team_table, std::nullopt, false);
    // The view is written only here, after the last early return, so a row that finds no target
    // keeps its vehicle_target exactly as it came in.
    VehicleTarget& out = view.vehicle_target;
    out.occupant_mask = target.occupant_mask;
    out.entity = target.entity;
    out.centre = centre;
    out.velocity = target.velocity;
    out.projectile_speed = speed;
    out.spot_ok = !spot.blocked;
    out.launch_clear = launch_clear;
    out.state = state;
}

// The measures and boxes of every vehicle of the level with a type.
struct LevelDriveVehicles {
    std::vector<bots::DriveVehicle> vehicles;
    std::vector<bots::VehicleMeasures> measures;
};

// Both lists grow together, so the same index means the same vehicle. Empty vehicles are included,
// since they stand in the way as much as occupied ones.
LevelDriveVehicles level_drive_vehicles(const game::host::GameHost& level) {
    LevelDriveVehicles out;
    for (const auto& [handle, v] : level.vehicles.vehicles) {
        const game::vehicle::VehicleInfo* info = vehicle_type_of(level.vehicles, v);
        if (info == nullptr) continue;
        out.vehicles.push_back(bots::DriveVehicle{handle.number, v.origin, info->mins, info->maxs});
        out.measures.push_back(
            bots::vehicle_measures(info->mins, info->maxs, info->collision_front_dist, info->collision_back_dist));
    }
    return out;
}

}  // namespace

// Keeps the order of the shapes, so a model index from a trace is also the shape's index. The
// owner pair is entity number and then generation, and turret_shot_hits compares the first of
// these.
std::vector<BreachModel> vehicle_shot_models(std::span<const game::combat::BulletModelShape> shapes) {
    std::vector<BreachModel> models;
    models.reserve(shapes.size());
    for (const game::combat::BulletModelShape& s : shapes) {
        models.push_back(BreachModel{s.shape.origin, {s.handle.number, s.handle.generation}, s.shape});
    }
    return models;
}

std::string bot_vehicles_cvar_cod1(BotWorld& world) { return world.cvar_text("br_bot_vehicles", "1"); }

// Any number other than zero turns vehicles on, including a negative one.
bool bot_vehicles_on_cod1(BotWorld& world) { return parse_int_lenient(bot_vehicles_cvar_cod1(world)) != 0; }

bool box_blocked_by_world_or_entities(const world::CollisionWorld& world, const Vec3& point, const Vec3& mins,
                                      const Vec3& maxs, std::uint32_t mask) {
    return world::box_in_solid(world, point, mins, maxs, mask);
}

bool DriveWorldCod1::box_blocked(const Vec3& point, const Vec3& mins, const Vec3& maxs) const {
    return box_blocked_by_world_or_entities(world_, point, mins, maxs, DRIVE_BOX_MASK);
}

// One byte per submodel, at the submodel's own index, so two snapshots can be compared position by
// position.
std::vector<std::uint8_t> DriveWorldCod1::entity_state_bytes() const {
    std::vector<std::uint8_t> bytes(world_.submodel_enabled.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = world_.submodel_enabled_at(i);
    return bytes;
}

std::vector<bots::EntityBox> DriveWorldCod1::entity_boxes() const {
    std::vector<bots::EntityBox> boxes;
    boxes.reserve(world_.submodels.size());
    // A model at home: its bounds both as stored and moved by its origin,
    // since forgetting more answers than needed only costs box tests.
    for (const world::SubmodelCollision& m : world_.submodels) {
        bots::EntityBox& box = boxes.emplace_back();
        for (int a = 0; a < 3; ++a) {
            // Covers both readings of the stored bounds. Stored 10 to 20 with an origin of 100
            // gives a box from 10 to 120, which holds the bounds in place and the bounds shifted
            // to 110 to 120.
            box.mins[a] = std::min(m.mins[a], m.origin[a] + m.mins[a]);
            box.maxs[a] = std::max(m.maxs[a], m.origin[a] + m.maxs[a]);
        }
    }
    // A moved submodel's placement replaces its home box instead of widening it. The box index is
    // the submodel number, so entries must not be dropped or reordered, and a number past the list
    // is ignored.
    world_.moved_submodels.read([&](const std::vector<world::MovedSubmodel>& moved) {
        for (const world::MovedSubmodel& m : moved) {
            if (m.model < boxes.size()) boxes[m.model] = bots::EntityBox{m.placement.mins, m.placement.maxs};
        }
    });
    return boxes;
}

// Leaves out anyone in a seat, so passengers do not count as blocking a driver. Without a level
// there are no seats to ask about, and all living players are listed.
std::vector<LivePlayer> collect_live_players(BotWorld& world, std::span<const std::int32_t> team_table) {
    std::vector<LivePlayer> players;
    const game::host::GameHost* level = vehicle_level_of(world);
    for (std::size_t slot = 0; slot < world.client_slot_count(); ++slot) {
        const game::cod1::PlayerCod1* player = world.held_player(slot);
        if (player == nullptr || !vehicle_in_play(*player)) continue;
        if (level != nullptr && game::vehicle::seat_of_client(level->vehicles, slot)) continue;
        players.push_back(LivePlayer{slot, player->move.ps.origin, vehicle_team_of(team_table, slot)});
    }
    return players;
}

std::optional<OccupiedVehicle> occupied_vehicle_view(const game::host::GameHost& level, EntityHandle handle,
                                                     std::span<const std::int32_t> team_table) {
    const auto found = level.vehicles.vehicles.find(handle);
    if (found == level.vehicles.vehicles.end() || !vehicle_entity_live(level, handle)) return std::nullopt;
    const game::vehicle::Vehicle& v = found->second;
    const game::vehicle::VehicleInfo* info = vehicle_type_of(level.vehicles, v);
    if (info == nullptr) return std::nullopt;
    OccupiedVehicle out;
    // Seats are numbered from 1, the driver's, so index 0 is not read.
    for (std::size_t seat = 1; seat < game::vehicle::SEAT_COUNT; ++seat) {
        if (!v.seats[seat]) continue;
        const std::uint64_t occupant = *v.seats[seat];
        out.occupant_teams.push_back(vehicle_team_of(team_table, occupant));
        // A shift by 64 or more would be undefined, so a higher slot leaves no bit, though its
        // team is still recorded. Slot 3 sets the mask to 8.
        if (occupant < 64) out.occupant_mask |= std::uint64_t{1} << occupant;
    }
    if (out.occupant_teams.empty()) return std::nullopt;
    out.entity = handle.number;
    out.origin = v.origin;
    out.yaw = v.angles[1];
    out.mins = info->mins;
    out.maxs = info->maxs;
    out.driver_turret = game::vehicle::is_type(*info, game::vehicle::VehicleType::Tank);
    out.velocity = v.velocity;
    return out;
}

// Walks the slot list rather than the vehicle map, so the result is in slot order. This decides
// which vehicle wins when two are equally far from a bot.
std::vector<OccupiedVehicle> collect_occupied_vehicles(const game::host::GameHost& level,
                                                       std::span<const std::int32_t> team_table) {
    std::vector<OccupiedVehicle> out;
    for (const std::optional<EntityHandle>& handle : level.vehicles.slots) {
        if (!handle) continue;
        if (std::optional<OccupiedVehicle> v = occupied_vehicle_view(level, *handle, team_table)) {
            out.push_back(std::move(*v));
        }
    }
    return out;
}

// Returns only what can be read from the vehicle and its type. The blockers, the capturing flag
// and the turret tags keep their defaults, because update_bot_vehicle_seats is what adds them.
std::optional<bots::VehicleSeatState> vehicle_seat_state(const game::host::GameHost& level, std::uint64_t slot,
                                                         std::span<const ChosenVehicle> chosen) {
    std::optional<SeatOfBot> seat = seat_of_bot(level, slot, chosen);
    if (!seat) return std::nullopt;
    return seat->block;
}

// Needs both the muzzle and the camera tag, and gives nothing if either cannot be found. The
// projectile speed is left for the caller to set before the tags are used for an arc.
std::optional<bots::TurretTags> turret_tag_view(BotWorld& world, EntityHandle vehicle) {
    game::host::GameHost* level = vehicle_level_of(world);
    if (level == nullptr) return std::nullopt;
    std::optional<game::vehicle::Muzzle> muzzle;
    {
        gsc::vm::ThrowawayCtx scratch(world.level()->vm);
        muzzle = game::vehicle::vehicle_turret_aim(*level, scratch.ctx, vehicle, 0);
    }
    if (!muzzle) return std::nullopt;
    game::cod1::LevelVehicleStepsHost steps(*world.level(), world.player_slots());
    const std::optional<game::cod1::VehicleSeatTag> tag =
        steps.vehicle_seat_tag_origin(static_cast<std::int32_t>(vehicle.number), "tag_chasecam");
    if (!tag) return std::nullopt;
    bots::TurretTags tags;
    tags.muzzle = muzzle->start;
    tags.direction = muzzle->direction;
    tags.chasecam = tag->origin;
    return tags;
}

bool turret_shot_hits(const world::CollisionWorld& world, std::span<const BreachModel> models, EntityHandle own,
                      const bots::TurretTags& tags, const OccupiedVehicle& target) {
    const Vec3 centre = vehicle_box_centre(target.origin, target.yaw, target.mins, target.maxs);
    // The arc has to be followed past the centre to the far side of the box. With the centre 1000
    // away, a largest extent of 60 and the pad of 24, the reach is 1084.
    const float reach = vehicle_distance(centre, tags.muzzle) + largest_extent(target.mins, target.maxs) + VEHICLE_SHOT_PAD;
    const std::optional<ArcHit> hit = trace_arc(world, models, {own.number, own.generation}, tags.muzzle,
                                                tags.direction, tags.projectile_speed, reach);
    if (!hit) return false;
    // A hit on a model is settled by its owner alone, so another vehicle in front of the target is
    // a miss however close it stands. Any other hit is judged by its distance from the target's
    // box. An arc that hits nothing is a miss.
    if (hit->model) return *hit->model < models.size() && models[*hit->model].owner[0] == target.entity;
    return hit_counts_on_vehicle(hit->point, target);
}

void update_bot_vehicle_seats(BotWorld& world, std::span<bots::BotViewRow> rows,
                              std::span<const ChosenVehicle> chosen, bool vehicles_on,
                              std::span<const std::int32_t> team_table, std::span<const LivePlayer> live_players) {
    game::host::GameHost* level = vehicle_level_of(world);
    if (level == nullptr || level->vehicles.vehicles.empty()) return;
    gsc::vm::ThrowawayCtx scratch(world.level()->vm);
    // The name is interned once, and the same scratch context serves all the rows.
    const gsc::Atom capturing = game::script::intern(scratch.ctx, "capturing");
    for (bots::BotViewRow& row : rows) {
        bots::BotView& view = row.view;
        if (!view.self.alive_playing) continue;
        std::optional<SeatOfBot> seat = seat_of_bot(*level, row.slot, chosen);
        if (seat) {
            bots::VehicleSeatState& s = seat->block;
            // A seated bot still gets its seat while vehicles are switched off. The flag carries
            // the switch to it, and only the offers of new vehicles stop.
            s.vehicles_off = !vehicles_on;
            if (s.seat == 1) {
                // seat_of_bot has already found this vehicle and its type, so neither at() nor the
                // dereference below can fail.
                const game::vehicle::Vehicle& v = level->vehicles.vehicles.at(seat->vehicle);
                const game::vehicle::VehicleInfo& info = *vehicle_type_of(level->vehicles, v);
                const DrivenVehicle driven{v.origin, v.angles[1], v.speed, info.mins, info.maxs};
                const VehicleBlockers blockers = teammates_around_vehicle(
                    driven, row.slot, vehicle_team_of(team_table, row.slot), live_players);
                s.blocked_ahead = blockers.ahead;
                s.blocked_behind = blockers.behind;
                s.crowded = blockers.near;
                s.capturing = script_value_set(game::fields::read_script_field(
                    *level, scratch.ctx, seat->vehicle.number, seat->vehicle.generation, capturing));
                // Tags are looked up only for the driver of a tank that fires projectiles. If the
                // lookup fails they stay empty, and the target pass then reports Clear without an
                // arc test.
                if (s.driver_turret && s.projectile_speed > 0.0f) {
                    s.turret_tags = turret_tag_view(world, seat->vehicle);
                    if (s.turret_tags) s.turret_tags->projectile_speed = s.projectile_speed;
                }
            }
            view.vehicle_seat = s;
            continue;
        }
        // Clears a seat left in the row from before, since the target pass takes a filled seat to
        // mean that the bot is aboard.
        view.vehicle_seat.reset();
        if (!vehicles_on) continue;
        for (const std::optional<EntityHandle>& handle : level->vehicles.slots) {
            if (!handle || !vehicle_entity_live(*level, *handle)) continue;
            const auto found = level->vehicles.vehicles.find(*handle);
            if (found == level->vehicles.vehicles.end()) continue;
            const game::vehicle::Vehicle& v = found->second;
            const game::vehicle::VehicleInfo* info = vehicle_type_of(level->vehicles, v);
            if (info == nullptr) continue;
            // A vehicle the bot has already chosen stays on offer beyond the boarding reach, so
            // the choice is not lost when the distance grows past 900.
            const bool picked = std::find(chosen.begin(), chosen.end(), ChosenVehicle{row.slot, handle->number}) !=
                                chosen.end();
            // Written as a negated less-than, so a distance that is not a number is rejected as
            // well.
            if (!picked && !(vehicle_footprint_distance(view.self.origin, v.origin, v.angles[1],
                                                                    info->mins, info->maxs) < BOARD_REACH)) {
                continue;
            }
            if (!game::vehicle::vehicle_can_enter(*level, scratch.ctx, *handle, static_cast<std::uint32_t>(row.slot))) {
                continue;
            }
            const bool tank = game::vehicle::is_type(*info, game::vehicle::VehicleType::Tank);
            // Entries are appended and nothing here empties the list, so the rows must arrive with
            // an empty one.
            view.boardable_vehicles.push_back(
                bots::BoardableVehicle{handle->number, v.origin, v.angles[1], info->mins, info->maxs, tank});
        }
    }
}

void deal_bot_vehicles(BotWorld& world, std::span<const std::int32_t> team_table,
                       std::span<bots::BotViewRow> rows) {
    const bool vehicles_on = bot_vehicles_on_cod1(world);
    const std::vector<LivePlayer> live_players = collect_live_players(world, team_table);
    game::host::GameHost* level = vehicle_level_of(world);
    if (level == nullptr) return;
    const std::vector<OccupiedVehicle> vehicles = collect_occupied_vehicles(*level, team_table);
    std::vector<ChosenVehicle> chosen;
    // Choices come from all bot records, not just from the rows passed in, so a vehicle counts as
    // shared even if the other bot has no row here.
    for (const auto& [slot, record] : world.bot_manager().records) {
        if (record.chosen_vehicle) chosen.emplace_back(slot, *record.chosen_vehicle);
    }
    if (!level->vehicles.vehicles.empty()) {
        update_bot_vehicle_seats(world, rows, chosen, vehicles_on, team_table, live_players);
    }
    if (vehicles.empty()) return;
    // Model colliders are needed only by a seated bot with turret tags or a bot on foot with a
    // launcher. This reads what the seat update wrote, so it has to come after it.
    const bool models_used = std::any_of(rows.begin(), rows.end(), [](const bots::BotViewRow& row) {
        return row.view.vehicle_seat ? row.view.vehicle_seat->turret_tags.has_value() : row.view.has_launcher;
    });
    const std::vector<game::combat::BulletModelShape> shapes =
        models_used ? game::cod1::update_model_colliders(*world.level()) : std::vector<game::combat::BulletModelShape>{};
    const std::vector<BreachModel> models = vehicle_shot_models(shapes);
    for (bots::BotViewRow& row : rows) pick_row_vehicle_target(world, row, vehicles, models, team_table);
}

std::optional<Vec3> bot_drive_goal_cod1(BotWorld& bot_world, std::uint64_t slot, const bots::ReactionGoal& goal,
                                        bots::VehicleSeatState& seat) {
    const nav::NavGraph* graph = bot_world.nav_graph();
    bots::DriveCall call;
    call.slot = slot;
    // Every goal kind other than staying and going to a point becomes wandering.
    call.goal.kind = goal.kind == bots::GOAL_STAY    ? bots::DriveGoalKind::None
                     : goal.kind == bots::GOAL_GO_TO ? bots::DriveGoalKind::Point
                                                     : bots::DriveGoalKind::Wander;
    call.goal.point = goal.point;
    call.graph = graph;
    call.nav_generation = bot_world.nav_generation();
    call.vehicle_origin = seat.vehicle_origin;
    call.vehicle_yaw = seat.vehicle_yaw;
    const world::CollisionWorld* collision = bot_world.collision_world();
    // The call holds a pointer to this world and views of the two lists below, so all three are
    // declared at function level and outlive the planner call.
    std::optional<DriveWorldCod1> world;
    std::vector<bots::EntityBox> boxes;
    if (collision != nullptr) {
        world.emplace(*collision);
        call.world = &*world;
    }
    LevelDriveVehicles others;
    if (game::host::GameHost* level = vehicle_level_of(bot_world)) {
        call.now = level->level_clock.time;
        if (collision != nullptr) {
            boxes = world->entity_boxes();
            call.entity_boxes = std::span<const bots::EntityBox>(boxes);
        }
        // Without a seat or a known type, the measures and own number keep their defaults.
        if (const auto held = game::vehicle::seat_of_client(level->vehicles, slot)) {
            const auto found = level->vehicles.vehicles.find(held->first);
            const game::vehicle::VehicleInfo* info =
                found != level->vehicles.vehicles.end() ? vehicle_type_of(level->vehicles, found->second) : nullptr;
            if (info != nullptr) {
                call.vehicle = bots::vehicle_measures(info->mins, info->maxs, info->collision_front_dist,
                                                      info->collision_back_dist);
                call.own_vehicle = held->first.number;
            }
        }
        // The list also holds the bot's own vehicle, and own_vehicle is the number that tells it
        // apart.
        others = level_drive_vehicles(*level);
        call.vehicles = others.vehicles;
    }
    std::map<std::uint64_t, bots::BotRecord>& records = bot_world.bot_manager().records;
    const auto record = records.find(slot);
    std::uint64_t spare_rng = 1;
    // A recorded bot's generator is passed by reference, so its advance carries over to the next
    // call. A slot without a record starts from 1 each time and so repeats the same draws.
    std::uint64_t& rng = record != records.end() ? record->second.rng : spare_rng;
    return bots::bot_drive_goal(bot_world.drive_planner(), bot_world.driver_memory().drive_memory, call, rng,
                                seat.route_short);
}

// Tests the sizes of the vehicles present on this level against the navigation graph, using the
// planner and graph generation that bot_drive_goal_cod1 also passes. With no level, vehicles,
// graph or collision world it returns empty counts and leaves the planner alone.
bots::ClearanceCounts fill_vehicle_fit_cache_cod1(BotWorld& bot_world) {
    const game::host::GameHost* level = vehicle_level_of(bot_world);
    const nav::NavGraph* graph = bot_world.nav_graph();
    const world::CollisionWorld* collision = bot_world.collision_world();
    if (level == nullptr || level->vehicles.vehicles.empty() || graph == nullptr || collision == nullptr) {
        return {};
    }
    const DriveWorldCod1 world(*collision);
    const std::vector<bots::EntityBox> boxes = world.entity_boxes();
    const std::vector<bots::ProbeSize> sizes = bots::vehicle_probe_sizes(level_drive_vehicles(*level).measures);
    const std::string cvar = bot_vehicles_cvar_cod1(bot_world);
    return bots::fill_vehicle_fit_cache(bot_world.drive_planner(), *graph, bot_world.nav_generation(), world, std::span<const bots::EntityBox>(boxes),
                                        sizes, cvar);
}

}  // namespace brov::bots::cod1
