/*
 * Tells a bot whether a teammate stands in its line of fire, finds a spot to shoot from instead,
 * and picks the pitch and yaw of a grenade throw. The two functions that take a BotWorld gather
 * players, weapon and level time into plain values, and the geometry above them works on those
 * values alone. A throw goes through three stages: set_lob_fuse fixes the times, plan_lob discards
 * pitches with a closed-form arc, and simulate_throw steps the remaining ones through the game's
 * own flight. No state is kept between calls, so a remembered spot has to be handed in by the
 * caller.
 */
#include "bots/cod1/spots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "base/text.h"
#include "bots/cod1/world.h"
#include "bots/lob_search.h"
#include "game/cod1/player.h"
#include "game/cod1/pmove.h"
#include "game/cod1/think_weapons.h"
#include "game/combat/missile.h"
#include "game/host/game_host.h"
#include "game/level/level_world.h"
#include "game/script/explosion_kinds.h"
#include "game/cod1/frame.h"
#include "game/weapon/level_weapons.h"
#include "game/weapon/weapon_def.h"
#include "math/math.h"
#include "math/unit_vec.h"
#include "nav/graph.h"
#include "nav/tactics.h"
#include "world/collision/query.h"

namespace brov::bots::cod1 {

namespace {

constexpr float SHOT_PAD = 8.0f;
constexpr std::int32_t SPOT_MEMORY_MS = 3000;
constexpr float SPOT_MIN_MOVE = 16.0f;

constexpr float LOB_DEG_TO_RAD = 0.017453292f;
constexpr float LOB_RAD_TO_DEG = 57.295776f;
// Added when plan_grenade_lob_cod1 gathers the boxes, which is why the arc test in plan_lob passes
// a pad of 0. Adding it there too would count it twice.
constexpr float LOB_OBSTACLE_PAD = 24.0f;
constexpr float LOB_REACH_SLACK = 250.0f;
constexpr std::int32_t LOB_STEP_MS = 50;
// Thirty steps of 0.05 s check the first 1.5 s of the arc against the other players.
constexpr int LOB_PATH_STEPS = 30;
constexpr float LOB_PATH_STEP_S = 0.05f;
constexpr float LOB_PITCH_SIDE = 2.0f;
constexpr std::int32_t COOK_BURST_LEAD = 1250;
// The watch lead is 1000 ms longer than the burst lead, so a cooked throw must keep clear for the
// last second before its expected burst as well.
constexpr std::int32_t COOK_WATCH_LEAD = 2250;
// A flight is stepped for at most this long, whatever the weapon file's
// fuse says, so that a huge fuse cannot stall the frame.
constexpr std::int32_t LOB_FLIGHT_LIMIT_MS = 60000;

using bots::lob_distance;

float distance_to_box(const math::Vec3& p, const math::Vec3& mins, const math::Vec3& maxs) {
    math::Vec3 nearest{};
    // Clamping each axis gives the box point nearest to p. A point inside the box is its own
    // nearest point, so its distance is 0.
    for (std::size_t i = 0; i < 3; ++i) nearest[i] = std::clamp(p[i], mins[i], maxs[i]);
    return lob_distance(p, nearest);
}

// The three places a protected teammate is watched at: now, in 1 s, in 2 s.
std::array<math::Vec3, 3> mate_places(const ProtectedMate& mate) {
    // Straight-line movement, with neither gravity nor walls. A mate at y 555 moving at -150 per
    // second is watched at 555, 405 and 255.
    const math::Vec3& o = mate.origin;
    const math::Vec3& v = mate.velocity;
    return {o, math::Vec3{o[0] + v[0], o[1] + v[1], o[2] + v[2]},
            math::Vec3{o[0] + 2.0f * v[0], o[1] + 2.0f * v[1], o[2] + 2.0f * v[2]}};
}

}  // namespace

bool line_of_fire_blocked(std::span<const PlayerBox> teammates, const std::optional<std::uint32_t>& own_vehicle,
                          const math::Vec3& eye, const math::Vec3& target) {
    return std::any_of(teammates.begin(), teammates.end(), [&](const PlayerBox& box) {
        // The own_vehicle test has to come first: two players on foot both hold an empty optional,
        // and those compare equal, so without it teammates on foot would never block.
        if (own_vehicle && box.vehicle == own_vehicle) return false;
        return segment_crosses_box(eye, target, box.mins, box.maxs, SHOT_PAD);
    });
}

std::optional<math::Vec3> reuse_clear_shot_spot(const std::optional<bots::SpotMemoryEntry>& remembered,
                                                std::int32_t now, const math::Vec3& origin,
                                                const math::Vec3& eye_offset, std::span<const PlayerBox> teammates,
                                                const std::optional<std::uint32_t>& own_vehicle,
                                                const math::Vec3& target, const world::CollisionWorld& world) {
    if (!remembered || !remembered->present) return std::nullopt;
    // The subtraction is done in 64 bits so that times far apart cannot overflow. The limit is
    // exclusive: an age of 2999 ms passes and 3000 ms does not.
    if (!(std::int64_t{now} - remembered->time < SPOT_MEMORY_MS)) return std::nullopt;
    const math::Vec3& spot = remembered->point;
    // Height is left out, so a spot straight above or below the bot counts as no move. The negated
    // comparison also turns down a NaN distance.
    if (!(std::hypot(spot[0] - origin[0], spot[1] - origin[1]) > SPOT_MIN_MOVE)) return std::nullopt;
    const math::Vec3 eye{spot[0] + eye_offset[0], spot[1] + eye_offset[1], spot[2] + eye_offset[2]};
    if (line_of_fire_blocked(teammates, own_vehicle, eye, target)) return std::nullopt;
    // The box test above knows only players; this trace finds walls. A fraction of 1 means it
    // reached the target without a hit.
    if (!(world::trace_point_world(world, eye, target).fraction >= 1.0f)) return std::nullopt;
    return spot;
}

void set_lob_fuse(LobScene& scene, float fuse_seconds, bool cook_off_hold) {
    const float ms = fuse_seconds * 1000.0f;
    std::int32_t fuse = 0;
    // Converting a NaN or out-of-range float to an integer is undefined in C++, so those values
    // are sorted out before the cast. As a float, 2147483647 rounds up to 2147483648, hence the
    // comparison with >= for the upper end.
    if (std::isnan(ms)) {
        fuse = 0;
    } else if (ms >= 2147483647.0f) {
        fuse = std::numeric_limits<std::int32_t>::max();
    } else if (ms <= -2147483648.0f) {
        fuse = std::numeric_limits<std::int32_t>::min();
    } else {
        fuse = static_cast<std::int32_t>(ms);
    }
    scene.fuse = fuse;
    // The fuse may already sit at the lowest 32-bit value, where subtracting a lead would
    // overflow; the difference is taken in 64 bits and held at that minimum.
    const auto lead = [fuse](std::int32_t by) {
        return static_cast<std::int32_t>(
            std::max<std::int64_t>(std::int64_t{fuse} - by, std::numeric_limits<std::int32_t>::min()));
    };
    // A cook-off fuse shorter than its leads gives negative times: 1000 ms yields a burst at -250
    // and a watch from -1250. simulate_throw then takes the first sample as the burst and watches
    // the whole flight.
    scene.burst = cook_off_hold ? lead(COOK_BURST_LEAD) : fuse;
    scene.watch = cook_off_hold ? lead(COOK_WATCH_LEAD) : fuse;
}

std::vector<math::Vec3> simulate_grenade_flight(const LobScene& scene, const math::Vec3& throw_velocity) {
    game::combat::MissileRecord grenade;
    grenade.entity = game::entity::EntityHandle{world::ENTITY_NUM_NONE, 0};
    game::combat::GrenadeRecordLaunch launch;
    launch.thrower = scene.thrower;
    launch.weapon = scene.weapon;
    launch.start = scene.eye;
    launch.velocity = game::combat::grenade_launch_velocity(scene.launch_mode, throw_velocity, scene.thrower_velocity);
    launch.fuse = scene.fuse;
    launch.now = scene.now;
    // A list of its own: the level's spin replay and random source stay
    // untouched, and the spins only turn the grenade, never move it.
    game::combat::MissileListState list;
    list.variant_a = scene.variant_a;
    list.variant_b = scene.variant_b;
    std::uint32_t random_state = 0;
    game::combat::fill_grenade_record(grenade, launch, list, random_state);
    grenade.explosion_kind = scene.explosion_kind;

    game::cod1::MissileFlightInputs inputs;
    inputs.world = scene.world;
    inputs.clients = scene.clients;
    const std::int32_t span = std::min(scene.fuse, LOB_FLIGHT_LIMIT_MS);
    std::vector<math::Vec3> samples;
    // A negative fuse cast to size_t would ask for an enormous reservation, so the size is
    // computed only for a positive span. 1500 ms reserves 30 samples.
    samples.reserve(span > 0 ? static_cast<std::size_t>(span / LOB_STEP_MS) : 0);
    for (std::int32_t elapsed = LOB_STEP_MS; elapsed <= span; elapsed += LOB_STEP_MS) {
        // Each call moves the same record on from where the last one left it, so the steps must
        // run in time order. The time passed is absolute level time, not the step length.
        const game::cod1::FlyResult step = game::cod1::missile_fly(grenade, inputs, scene.now + elapsed);
        // Stored before the result is looked at, so a flight that ends early still has its end
        // point as the last sample.
        samples.push_back(grenade.position);
        if (step.kind == game::cod1::FlyResult::Kind::Remove || step.kind == game::cod1::FlyResult::Kind::Impact) {
            break;
        }
    }
    return samples;
}

ThrowOutcome simulate_throw(const LobScene& scene, float pitch, float yaw) {
    // Pitch is negative upward, so it is negated to get the elevation: pitch -45 throws 45 degrees
    // up.
    const float elevation = -pitch * LOB_DEG_TO_RAD;
    const float turn = yaw * LOB_DEG_TO_RAD;
    const float across = math::cosf(elevation);
    // The level part shrinks with the cosine of the elevation, while projectile_speed_up is added
    // to the vertical part whatever the pitch.
    const math::Vec3 velocity{scene.projectile_speed * math::cosf(turn) * across,
                              scene.projectile_speed * math::sinf(turn) * across,
                              scene.projectile_speed_up + scene.projectile_speed * math::sinf(elevation)};
    const std::vector<math::Vec3> samples = simulate_grenade_flight(scene, velocity);
    // Sample k lies at (k + 1) × 50 ms, so a burst at 1750 ms is index 34. The floor of 1 keeps a
    // burst below 50 ms or a negative one from wrapping to a huge index.
    const std::size_t burst_index = static_cast<std::size_t>(std::max(scene.burst / LOB_STEP_MS, 1) - 1);
    ThrowOutcome out;
    // With a burst at 1500 ms, 30 samples are needed; a flight that ended after 20 reports its
    // last position and stays unsafe. A burst beyond the 60 s step limit ends here too.
    if (samples.size() < burst_index + 1) {
        out.burst = samples.empty() ? scene.eye : samples.back();
        return out;
    }
    out.burst = samples[burst_index];
    out.safe = true;
    for (std::size_t k = 0; k < samples.size() && out.safe; ++k) {
        // Earlier samples are skipped because the grenade starts at the thrower, inside its own
        // blast radius. With a watch of 750 ms, the first one tested is k = 14.
        if (std::int64_t{LOB_STEP_MS} * static_cast<std::int64_t>(k + 1) < scene.watch) continue;
        const math::Vec3& at = samples[k];
        // The thrower is measured to its box and must be farther than the radius, while a mate is
        // measured to its origin and may be exactly at the radius. Both tests are negated so that
        // a NaN distance counts as unsafe.
        if (!(distance_to_box(at, scene.thrower_mins, scene.thrower_maxs) > scene.explosion_radius)) out.safe = false;
        for (const ProtectedMate& mate : scene.protected_mates) {
            for (const math::Vec3& place : mate_places(mate)) {
                if (!(lob_distance(at, place) >= scene.explosion_radius)) out.safe = false;
            }
        }
    }
    return out;
}

bots::LobPlan plan_lob(const LobScene& scene, const math::Vec3& target) {
    // This does not depend on the pitch, so a target too close to a mate is refused before a
    // single flight is stepped.
    for (const ProtectedMate& mate : scene.protected_mates) {
        for (const math::Vec3& place : mate_places(mate)) {
            if (lob_distance(place, target) < scene.explosion_radius) return {};
        }
    }
    // Must stay ahead of the search, since the fly callback dereferences the world.
    if (scene.world == nullptr) return {};
    const math::Vec3& eye = scene.eye;
    const float dx = target[0] - eye[0];
    const float dy = target[1] - eye[1];
    // The yaw is fixed by the direction to the target; the search varies only the pitch.
    const float yaw = math::atan2f(dy, dx) * LOB_RAD_TO_DEG;
    const float reach = std::sqrt(dx * dx + dy * dy);
    const float turn = yaw * LOB_DEG_TO_RAD;
    const float cos_yaw = math::cosf(turn);
    const float sin_yaw = math::sinf(turn);
    // Tries one pitch, cheapest test first: the formula for the landing distance, then the arc
    // against the other players, then the full flight. An empty result drops the pitch.
    const auto fly = [&](float elevation_deg) -> std::optional<bots::LobTry> {
        // The pitches count down from 10, so level is +0.
        const float pitch = 0.0f - elevation_deg;
        const float elevation = -pitch * LOB_DEG_TO_RAD;
        const float flat = scene.projectile_speed * math::cosf(elevation);
        const float hx = flat * cos_yaw;
        const float hy = flat * sin_yaw;
        const float up = scene.projectile_speed_up + scene.projectile_speed * math::sinf(elevation);
        // With gravity at 800, the height is up·t - 400·t², and this is the discriminant for the
        // time it meets the target's height. Negative means the arc peaks below the target.
        const float rise = up * up - 1600.0f * (target[2] - eye[2]);
        if (rise < 0.0f) return std::nullopt;
        // The larger root, where the arc comes down. Level at speed 600 with 100 up and a target
        // 60 below the eye, rise is 106000, the flight 0.53 s and the landing about 319 out;
        // against a reach of 420 that is within the slack.
        const float flight = (std::sqrt(rise) + up) / 800.0f;
        if (std::fabs(std::sqrt(hx * hx + hy * hy) * flight - reach) > LOB_REACH_SLACK) return std::nullopt;

        bool clear = true;
        math::Vec3 previous = eye;
        for (int j = 1; j <= LOB_PATH_STEPS && clear; ++j) {
            const float t = LOB_PATH_STEP_S * static_cast<float>(j);
            const math::Vec3 point{eye[0] + hx * t, eye[1] + hy * t, eye[2] + up * t - 400.0f * t * t};
            const world::TraceResult trace = world::trace_point_mask_2802091(*scene.world, previous, point);
            for (const PlayerBox& box : scene.obstacles) {
                // A box counts only when the segment enters it before hitting the world, so a
                // player behind a wall does not spoil the throw.
                const std::optional<float> entry = segment_box_entry(previous, point, box.mins, box.maxs, 0.0f);
                if (entry && *entry < trace.fraction) clear = false;
            }
            // Past a world hit the formula no longer describes the path, so the walk stops there
            // without rejecting the pitch; the stepped flight below judges what follows. The boxes
            // come first because one may stand in front of the wall within the same segment.
            if (!(trace.fraction >= 1.0f)) break;
            previous = point;
        }
        if (!clear) return std::nullopt;

        const ThrowOutcome throw_here = simulate_throw(scene, pitch, yaw);
        if (!throw_here.safe) return std::nullopt;
        return bots::LobTry{pitch, throw_here.burst};
    };
    // A winning throw must stay safe two degrees either side.
    const auto sides_safe = [&](float pitch) {
        return simulate_throw(scene, pitch - LOB_PITCH_SIDE, yaw).safe &&
               simulate_throw(scene, pitch + LOB_PITCH_SIDE, yaw).safe;
    };
    return bots::search_lob(target, yaw, fly, sides_safe);
}

namespace {

using game::cod1::PlayerCod1;

std::int32_t spots_team_of(std::span<const std::int32_t> team_table, std::uint64_t slot) {
    // A slot beyond the table reads as team 0, which the callers treat as no team.
    return slot < team_table.size() ? team_table[slot] : 0;
}

std::optional<std::uint32_t> spots_vehicle_of(const PlayerCod1& player) {
    if (!player.vehicle_link) return std::nullopt;
    return static_cast<std::uint32_t>(player.vehicle_link->vehicle_id);
}

}  // namespace

bots::LobPlan plan_grenade_lob_cod1(BotWorld& world, std::uint64_t slot, std::uint64_t weapon,
                                    const math::Vec3& target, std::span<const std::int32_t> team_table) {
    // A bad slot is the caller's error and is reported as such, unlike a missing player, weapon or
    // level, which gives an empty plan.
    if (slot >= world.client_slot_count()) internal_error("a bot's grenade plan for a slot past the client table");
    const PlayerCod1* player = world.held_player(slot);
    const game::cod1::LevelCod1* level = world.level();
    if (player == nullptr || level == nullptr || !level->state) return {};
    const game::level::LevelState& state = *level->state;
    if (!state.assets.weapons) return {};
    const auto& weapons = state.assets.weapons->slots;
    if (weapon >= weapons.size() || !weapons[weapon]) return {};
    const game::weapon::WeaponDef& def = *weapons[weapon];

    LobScene scene;
    scene.world = world.collision_world();
    scene.weapon = static_cast<std::uint8_t>(weapon);
    scene.explosion_kind = game::script::kind_code_for_name(def.projExplosionType);
    scene.explosion_radius = def.explosionRadius;
    scene.projectile_speed = def.projectileSpeed;
    scene.projectile_speed_up = def.projectileSpeedUp;
    set_lob_fuse(scene, def.fuseTime, def.cookOffHold);
    scene.now = state.level_clock.time;
    scene.variant_a = state.combat.missile_list.variant_a;
    scene.variant_b = state.combat.missile_list.variant_b;

    const std::int32_t team = spots_team_of(team_table, slot);
    // Without the test for team 1 or 2, a thrower on team 0 would match the other players on team
    // 0 and spare them.
    const bool friendly_fire =
        (team == 1 || team == 2) && parse_int_lenient(world.cvar_text("scr_friendlyfire", "0")) != 0;
    for (std::uint64_t i = 0; i < world.client_slot_count(); ++i) {
        const PlayerCod1* other = world.held_player(i);
        if (other == nullptr) continue;
        // The flight's client list takes in every held player, the thrower included, because it is
        // filled before the check below. A body without the body contents bit is marked to be
        // skipped instead of left out.
        game::cod1::MissileClient client;
        client.entity_number = static_cast<std::uint32_t>(i);
        client.origin = other->move.ps.origin;
        client.maxs = game::cod1::player_maxs_for_stance(other->move.ps);
        client.skip = (other->move.contents & game::cod1::CONTENTS_BODY_COD1) == 0;
        client.small_box = other->move.ps.small_box;
        scene.clients.push_back(client);
        if (i == slot || !spots_in_play(*other)) continue;
        scene.obstacles.push_back(spots_player_box(*other, LOB_OBSTACLE_PAD));
        if (friendly_fire && spots_team_of(team_table, i) == team) {
            scene.protected_mates.push_back(ProtectedMate{other->move.ps.origin, other->move.ps.velocity});
        }
    }
    if (scene.world == nullptr) return plan_lob(scene, target);
    scene.eye = game::cod1::eye_position_cod1(*player);
    scene.thrower_velocity = player->move.ps.velocity;
    // No pad here: the blast distance is measured to the thrower's real box.
    const PlayerBox own = spots_player_box(*player, 0.0f);
    scene.thrower_mins = own.mins;
    scene.thrower_maxs = own.maxs;
    const auto number = static_cast<std::uint32_t>(slot);
    scene.thrower = game::entity::EntityHandle{number, state.table().generation(number)};
    return plan_lob(scene, target);
}

bots::ClearShotSpot survey_bot_spots(BotWorld& world, std::uint64_t slot, const math::Vec3& target,
                                     std::span<const std::int32_t> team_table,
                                     const std::optional<bots::SpotMemoryEntry>& remembered, bool search) {
    if (slot >= world.client_slot_count()) internal_error("a bot's spot survey for a slot past the client table");
    const std::int32_t team = spots_team_of(team_table, slot);
    const PlayerCod1* player = world.held_player(slot);
    if ((team != 1 && team != 2) || player == nullptr) return {};
    const std::optional<std::uint32_t> own_vehicle = spots_vehicle_of(*player);
    std::vector<PlayerBox> mates;
    for (std::uint64_t i = 0; i < world.client_slot_count(); ++i) {
        if (i == slot || spots_team_of(team_table, i) != team) continue;
        const PlayerCod1* other = world.held_player(i);
        if (other == nullptr || !spots_in_play(*other)) continue;
        mates.push_back(spots_player_box(*other, 0.0f));
    }
    const math::Vec3 eye = game::cod1::eye_position_cod1(*player);
    if (!line_of_fire_blocked(mates, own_vehicle, eye, target)) return {};
    bots::ClearShotSpot out;
    // Set before the search, so each return from here on reports the blocked line even when no
    // spot turns up.
    out.blocked = true;
    const nav::NavGraph* graph = world.nav_graph();
    const world::CollisionWorld* collision = world.collision_world();
    if (!search || graph == nullptr || collision == nullptr) return out;
    const math::Vec3& origin = player->move.ps.origin;
    // Carries the bot's present eye height and any lean over to each candidate spot.
    const math::Vec3 eye_offset{eye[0] - origin[0], eye[1] - origin[1], eye[2] - origin[2]};
    const game::cod1::LevelCod1* level = world.level();
    const std::int32_t now = level != nullptr && level->state ? level->state->level_clock.time : 0;
    // Tried ahead of the graph, so a spot that still holds is returned without a new search.
    if (std::optional<math::Vec3> again =
            reuse_clear_shot_spot(remembered, now, origin, eye_offset, mates, own_vehicle, target, *collision)) {
        out.found = true;
        out.point = *again;
        return out;
    }
    const nav::Direction2 toward{target[0] - origin[0], target[1] - origin[1]};
    const std::optional<math::Vec3> spot =
        nav::nearest_nodes_sorted_filtered(*graph, origin, toward, [&](const math::Vec3& at) {
            const math::Vec3 from{at[0] + eye_offset[0], at[1] + eye_offset[1], at[2] + eye_offset[2]};
            // The box test comes first, so a node with a teammate in the way costs no world trace.
            return !line_of_fire_blocked(mates, own_vehicle, from, target) &&
                   world::trace_point_world(*collision, from, target).fraction >= 1.0f;
        });
    if (spot) {
        out.found = true;
        out.point = *spot;
    }
    return out;
}

}  // namespace brov::bots::cod1
