/*
 * Gives the bot code its access to one server: it turns the server record into sight inputs,
 * surveys and cover requests, and keeps the navigation graph in step with the script brushes. A
 * tick enters through bot_tick_cod1, which wraps the server in a BotWorldCod1 and passes it to
 * run_bot_tick_cod1; the wrapper's methods then forward to the free functions or expose parts of
 * the server. State that outlasts a tick lives in the server record, so a wrapper can be made
 * wherever one is needed. Sight comes before survey and cover, which both take its Sighting.
 */
#include "hosts/cod1/bots/world.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "base/internal_error.h"
#include "base/log.h"
#include "bots/cod1/driver_host.h"
#include "bots/cod1/objective_memory.h"
#include "bots/cod1/objectives.h"
#include "bots/cod1/survey_parts.h"
#include "bots/cod1/vehicles.h"
#include "bots/self_view.h"
#include "bots/sight.h"
#include "bots/world_rebuild.h"
#include "game/cod1/player.h"
#include "game/cod1/player_state_fields.h"
#include "game/host/game_host.h"
#include "game/level/level_world.h"
#include "game/weapon/level_weapons.h"
#include "game/weapon/weapon_def.h"
#include "hosts/cod1/bots/admin.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/console_cmds.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "nav/entry.h"
#include "nav/graph.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::string_view BOT_WORLD_TARGET = "brov_server::server::bot_world";

// Bot timers follow the level's clock once a level state exists. Before that the server's clock
// stands in, so callers need no check of their own.
std::int32_t bot_world_level_time(const ServerStateCod1& server) {
    return server.level && server.level->state ? server.level->state->level_clock.time : server.server_time;
}

// Needs a loaded level world: without one level_nav_source_cod1 returns null, and the result is
// dereferenced here. rebuild_nav_over_brushes tests for the world ahead of both its calls.
nav::NavJob start_level_nav_job(const ServerStateCod1& server, const nav::NavJobSeams& seams) {
    const std::shared_ptr<const nav::LevelNavSource> source = level_nav_source_cod1(server);
    return nav::spawn_nav_job(server.settings.map_name, *source, nav_game_variant_cod1(server.protocol.number), nullptr,
                              nullptr, true, seams);
}

using bots::cod1::first_weapon;
using bots::cod1::weapon_entry;
using bots::cod1::WeaponSpan;
using game::cod1::PlayerCod1;
using game::weapon::WeaponDef;

constexpr std::uint8_t NO_WEAPON = bots::NO_WEAPON_CHOICE;
// The greatest age that still counts, as recent_attacker drops only ages above it: 1999 ms passes,
// 2000 ms does not.
constexpr std::int32_t ATTACKER_MEMORY_MS = 1999;
// The first age that is too old, as prepare_cover_input compares with a strict less-than: 249 ms
// is reused, 250 ms is not.
constexpr std::int32_t COVER_REUSE_MS = 250;
constexpr std::uint32_t PM_FLAG_MOVEMENT = 0x10;

// An empty span stands for a level without weapons, so the survey can run its lookups without
// asking whether a level is loaded.
WeaponSpan level_weapon_table(const ServerStateCod1& server) {
    if (!server.level || !server.level->state || !server.level->state->assets.weapons) return {};
    return server.level->state->assets.weapons->slots;
}

// Seconds to milliseconds, saturating; NaN is 0.
std::int32_t seconds_to_ms(float seconds) {
    const float ms = seconds * 1000.0f;
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(ms)) return 0;
    // As a float 2147483647 rounds up to 2147483648, so this catches just the values too large for
    // the cast. In range, the cast cuts toward zero: 1.5 s gives 1500.
    if (ms >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (ms <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

// Both halves are needed, since a player's session can still be Playing while the dead flag is
// set.
bool in_play(const PlayerCod1& player) {
    return player.session() == brov::cod1::LifeState::Playing && !player.move.dead;
}

// The slot must be filled, as the optional is dereferenced unchecked. Callers first get a non-null
// held_player_cod1 for the same slot.
const ClientSlotCod1& held_slot(const ServerStateCod1& server, std::uint64_t slot) { return *server.slots[slot]; }

// The settled eye height for each stance, against which the survey measures the current one.
float standard_view_height(world::Stance stance) {
    if (stance == world::Stance::Crouch) return 40.0f;
    if (stance == world::Stance::Prone) return 11.0f;
    return 60.0f;
}

// The recent attacker: a player who is playing and alive, who hurt the bot
// at most 1999 ms ago (the age taken unsigned).
struct RecentAttacker {
    std::uint64_t slot = 0;
    std::uint32_t age = 0;
    // May be false: the attacker is still reported while holding a slot but dead or out of play.
    // Callers test this before they react.
    bool alive = false;
    math::Vec3 point{};
};
std::optional<RecentAttacker> recent_attacker(const ServerStateCod1& server, const PlayerCod1& player,
                                              std::int32_t now) {
    const std::optional<game::cod1::LastAttackerCod1>& hurt = player.damage.attacker;
    if (!hurt) return std::nullopt;
    // A hurt time later than now wraps to a huge age and is dropped. With now 5000, a hit at 4000
    // has age 1000, while one at 5200 gives 4294967096, far above the limit.
    const std::uint32_t age = static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(hurt->time);
    if (age > static_cast<std::uint32_t>(ATTACKER_MEMORY_MS)) return std::nullopt;
    // An attacker who has left, or whose client is back at CS_CONNECTED, counts as no attacker.
    const PlayerCod1* attacker = held_player_cod1(server, hurt->client);
    if (attacker == nullptr) return std::nullopt;
    return RecentAttacker{hurt->client, age, in_play(*attacker), hurt->point};
}

// 64 / √2, so that the diagonal points lie 64 units out like the straight ones.
constexpr float DIAGONAL_OFFSET = 45.254833f;
// Starts at +x and turns 45 degrees toward +y with each step. The index is also the index into
// view.hazard, so the order is part of the result.
constexpr std::array<std::array<float, 2>, 8> HAZARD_OFFSETS = {{{64.0f, 0.0f},
                                                                 {DIAGONAL_OFFSET, DIAGONAL_OFFSET},
                                                                 {0.0f, 64.0f},
                                                                 {-DIAGONAL_OFFSET, DIAGONAL_OFFSET},
                                                                 {-64.0f, 0.0f},
                                                                 {-DIAGONAL_OFFSET, -DIAGONAL_OFFSET},
                                                                 {0.0f, -64.0f},
                                                                 {DIAGONAL_OFFSET, -DIAGONAL_OFFSET}}};

// Off the graph: a node without edges, or a bot cut off from the main part of
// the graph while the graph may be trusted for the script brushes. A bot that
// walks a route is on the graph; counting it off would send every walking bot
// to a suicide after the off-graph wait.
bool off_graph_cod1(const ServerStateCod1& server, const math::Vec3& origin, const nav::NavGraph* graph) {
    if (graph == nullptr) return false;
    // This test needs no knowledge of the brushes, so it comes first and holds even while a
    // rebuild is due.
    if (const std::optional<std::uint32_t> node = nav::nearest_node(*graph, origin);
        node && *node < graph->edges.size() && graph->edges[*node].empty()) {
        return true;
    }
    // An outdated graph may show a bot as cut off where a script brush has since moved, so the
    // stranded test waits until the graph matches the brushes.
    return nav_current_for_brushes_cod1(server) && server.game_world.level_world &&
           nav::point_is_stranded(*graph, origin, server.game_world.level_world->spawn_origins);
}

bool rebuild_job_running(const ScriptBrushTracking& brushes) {
    if (!brushes.job) return false;
    const nav::NavJob* job = brushes.job->navigation();
    return job != nullptr && job->running();
}

}  // namespace

// Without a level state the revision is 0, the same as for a level whose count stands at 0.
std::uint32_t level_brush_revision_cod1(const ServerStateCod1& server) {
    return server.level && server.level->state ? server.level->state->geometry.brush_revision : 0;
}

// Three things must hold: no rebuild is running, no brush change is waiting to settle, and the
// revision last built for is the present one. The pending test matters because a change is held
// back for a while before its job starts.
bool nav_current_for_brushes_cod1(const ServerStateCod1& server) {
    const ScriptBrushTracking& brushes = server.bots.level.script_brushes;
    return !rebuild_job_running(brushes) && !brushes.pending &&
           brushes.built_revision == level_brush_revision_cod1(server);
}

std::uint8_t nav_game_variant_cod1(std::int32_t protocol) {
    if (protocol == 6) return 1;
    if (protocol == 22) return 2;
    return 0;
}

std::shared_ptr<const nav::LevelNavSource> level_nav_source_cod1(const ServerStateCod1& server) {
    const std::shared_ptr<game::level::LevelWorld>& level = server.game_world.level_world;
    if (!level) return nullptr;
    auto source = std::make_shared<nav::LevelNavSource>();
    // These pointers share ownership of the whole LevelWorld while pointing at one member. A
    // navigation job can thus go on reading the old world after the server has replaced its own
    // pointer.
    source->collision = std::shared_ptr<const world::CollisionWorld>(level, &level->collision);
    source->map_world = std::shared_ptr<const world::MapWorld>(level, &level->map);
    source->seed_points = level->spawn_origins;
    source->map_identity = level->collision.map_archive_entry;
    return source;
}

// Null for a slot out of range, an empty slot, a client at CS_CONNECTED or a client without a
// player. The pointer goes into the server's slot, so it must not be kept once that slot's player
// is replaced.
const PlayerCod1* held_player_cod1(const ServerStateCod1& server, std::uint64_t slot) {
    if (slot >= server.slots.size() || !server.slots[slot]) return nullptr;
    const ClientSlotCod1& client = *server.slots[slot];
    if (server.engine.clients[slot].state == CS_CONNECTED || !client.player) return nullptr;
    return &*client.player;
}

// Empty for a bot that is dead or not playing, which makes update_bot_sight_cod1 report nothing
// seen.
std::optional<bots::SightInputs> bot_sight_inputs_cod1(const ServerStateCod1& server, std::uint64_t slot) {
    const PlayerCod1* player = held_player_cod1(server, slot);
    if (player == nullptr || !in_play(*player)) return std::nullopt;
    const auto record_of = server.bots.manager.records.find(slot);
    const bots::BotRecord* record = record_of == server.bots.manager.records.end() ? nullptr : &record_of->second;

    bots::SightInputs inputs;
    // A bot without a record counts as alert, so it still reacts to whoever hurt it.
    const std::uint8_t alert = record ? record->enemy_memory : 1;
    if (record != nullptr && record->current_enemy) {
        inputs.track_current = record->enemy_memory;
        inputs.current_enemy = *record->current_enemy;
    }
    if (const std::optional<RecentAttacker> attacker = recent_attacker(server, *player, bot_world_level_time(server))) {
        // The attacker's slot is filled in even when this flag is false; the flag alone says
        // whether to react.
        inputs.react_attacker = attacker->alive && alert != 0;
        inputs.attacker = attacker->slot;
    }
    inputs.origin = player->move.ps.origin;
    inputs.eye = game::cod1::client_view_point(held_slot(server, slot)).eye;
    inputs.view_angles = player->move.ps.viewangles;
    // The skill's cone applies only while the record's enemy_memory is set and the bot is on foot.
    // In a vehicle, or with enemy_memory clear, the bot sees all round at 360, and without a
    // record it gets 120.
    if (record == nullptr) {
        inputs.view_cone = 120.0f;
    } else if (record->enemy_memory && !player->vehicle_link) {
        inputs.view_cone = record->skill.view_cone;
    } else {
        inputs.view_cone = 360.0f;
    }
    return inputs;
}

bots::Sighting update_bot_sight_cod1(const ServerStateCod1& server, std::uint64_t slot,
                                     const std::vector<std::int32_t>& team_table) {
    // With shooting turned off the bot reports no sighting, which also makes prepare_cover_input
    // drop its cached cover.
    if (!read_bot_settings_cod1(server).shoot) return {};
    if (slot > server.slots.size()) internal_error("a bot's sight for a slot past the client table");
    const std::optional<bots::SightInputs> inputs = bot_sight_inputs_cod1(server, slot);
    if (!inputs) return {};

    std::vector<bots::SightClientCod1> clients;
    // The bot's own entry is in the list too; its slot is passed along to sight_pass_cod1 beside
    // the list.
    for (std::uint64_t i = 0; i < server.slots.size(); ++i) {
        const PlayerCod1* other = held_player_cod1(server, i);
        if (other == nullptr) continue;
        bots::SightClientCod1 client;
        // The list skips slots without a player, so a position in it is not a slot number: players
        // in slots 0, 2 and 5 land at 0, 1 and 2.
        client.client = i;
        client.connected = true;
        client.playing = other->session() == brov::cod1::LifeState::Playing;
        client.dead = other->move.dead;
        client.drives_vehicle = other->vehicle_link && other->vehicle_link->driver != 0;
        client.origin = other->move.ps.origin;
        client.view_height = other->move.ps.view_height_current;
        client.view_point = game::cod1::client_view_point(held_slot(server, i)).eye;
        client.velocity = other->move.ps.velocity;
        clients.push_back(client);
    }
    // A slot beyond the end of the team table counts as team 0.
    const std::int32_t team = slot < team_table.size() ? team_table[slot] : 0;
    const world::CollisionWorld* world =
        server.game_world.level_world ? &server.game_world.level_world->collision : nullptr;
    return bots::sight_pass_cod1(*inputs, clients, slot, team, team_table, world);
}

// Builds the whole view afresh from the server record and changes nothing there. A dead bot still
// gets a view, with alive_playing false; only a slot without a held player gives none.
std::optional<bots::BotView> survey_bot_world(const ServerStateCod1& server, std::uint64_t slot,
                                              const bots::Sighting& sighting) {
    if (slot >= server.slots.size()) internal_error("a bot's survey for a slot past the client table");
    const PlayerCod1* player = held_player_cod1(server, slot);
    if (player == nullptr) return std::nullopt;
    const game::cod1::PlayerMoveState& ps = player->move.ps;
    const WeaponSpan weapons = level_weapon_table(server);
    const std::int32_t now = bot_world_level_time(server);
    const world::CollisionWorld* world =
        server.game_world.level_world ? &server.game_world.level_world->collision : nullptr;
    const nav::NavGraph* graph = server.bots.nav.nav_graph.get();

    bots::BotView view;
    view.sight = sighting;
    bots::BotSelfView& self = view.self;

    // Grenade and pistol are looked up among all weapons held, loaded or not. The rifle and long
    // arm below are drawn from usable_weapons and so need ammunition.
    const std::uint8_t grenade = first_weapon(ps.weapons, weapons, [](const WeaponDef& def) {
        return def.weaponType == "grenade" && def.weaponSlot == "grenade";
    });
    const std::uint8_t pistol =
        first_weapon(ps.weapons, weapons, [](const WeaponDef& def) { return def.weaponSlot == "pistol"; });
    self.has_frag = grenade != NO_WEAPON;
    self.frag_weapon = grenade;
    view.has_grenade = self.has_frag;
    self.has_pistol = pistol != NO_WEAPON;
    self.pistol_weapon = pistol;

    const WeaponDef* current = weapon_entry(weapons, ps.weapon);
    if (current != nullptr) {
        // A segmented reload counts its start plus one reloadTime. Otherwise the empty reload time
        // is used where it is above 0, and the plain one where it is not.
        const float reload = current->segmentedReload
                                 ? current->reloadStartTime + current->reloadTime
                                 : (current->reloadEmptyTime > 0.0f ? current->reloadEmptyTime : current->reloadTime);
        self.reload_time = seconds_to_ms(reload);
    }
    if (const WeaponDef* pistol_def = weapon_entry(weapons, pistol)) {
        // The switch takes the drop of the weapon in hand plus the raise of the pistol. With 0.4 s
        // to drop and 0.5 s to raise it is 900 ms; with nothing in hand, 500 ms.
        self.pistol_switch_time = seconds_to_ms(pistol_def->raiseTime + (current ? current->dropTime : 0.0f));
    }

    self.owned_weapons = ps.weapons;
    // Bit i of the mask stands for weapon i. Bit 0 is passed over, so weapon 0 can never become
    // usable.
    for (std::uint32_t i = 1; i < 64; ++i) {
        if (((ps.weapons >> i) & 1u) == 0) continue;
        const WeaponDef* def = weapon_entry(weapons, i);
        if (def == nullptr) continue;
        // Both indices are checked before they are used on the player's ammunition arrays just
        // below.
        if (def->ammo_index >= 64 || def->clip_index >= 64) internal_error("a weapon's ammunition index past 63");
        // A clip-only weapon has no reserve, so only its clip counts. The sum is taken in 64 bits
        // and cannot overflow.
        const std::int64_t reserve = def->clipOnly ? 0 : ps.ammo[def->ammo_index];
        const std::int64_t clip = ps.ammoclip[def->clip_index];
        if (reserve + clip > 0) self.usable_weapons |= std::uint64_t{1} << i;
        if (def->weaponClass == "rocketlauncher") view.launchers_owned |= std::uint64_t{1} << i;
    }
    // Only loaded launchers can be picked, while launchers_owned above also lists the empty ones.
    const auto [has_launcher, launcher] = bots::cod1::pick_launcher(ps.weapon, self.owned_weapons & self.usable_weapons, weapons);
    view.has_launcher = has_launcher;
    view.launcher_weapon = launcher;
    // Limited to bullet weapons outside the pistol slot, so a launcher whose type is not "bullet"
    // is never the primary weapon. The long arm below has no such limit and can be one.
    const std::uint8_t rifle = first_weapon(self.usable_weapons, weapons, [](const WeaponDef& def) {
        return def.weaponType == "bullet" && def.weaponSlot != "pistol";
    });
    self.has_primary = rifle != NO_WEAPON;
    self.primary_weapon = rifle;
    // With nothing in hand the fight step takes a loaded long arm before the
    // pistol.
    const std::uint8_t long_arm = first_weapon(self.usable_weapons, weapons, [](const WeaponDef& def) {
        return def.weaponType != "grenade" && def.weaponSlot != "grenade" && def.weaponSlot != "pistol";
    });
    view.fight_step.preferences[0] = bots::WeaponPreference{self.has_pistol, pistol};
    view.fight_step.preferences[1] = bots::WeaponPreference{long_arm != NO_WEAPON, long_arm};
    view.objective_act.held_mask = ps.weapons;

    self.origin = ps.origin;
    self.view_height = ps.view_height_current;
    // False while the eye is still moving between stances: a crouching bot at 52 is 12 above its
    // settled 40.
    self.view_height_settled = std::fabs(ps.view_height_current - standard_view_height(ps.stance)) < 0.01f;
    // The yaw is turned from degrees to radians first; 0.017453292 is π / 180.
    self.lean_eye_offset = bots::lean_offset(ps.viewangles[1] * 0.017453292f, ps.leanf);
    self.delta_angles = ps.delta_angles;
    self.view_angles = ps.viewangles;
    if (current != nullptr) {
        // Repeats the check from the loop above, which skips weapons the player does not hold; the
        // weapon in hand need not be among those.
        if (current->clip_index >= 64) internal_error("a weapon's clip index past 63");
        self.shot_interval = seconds_to_ms(current->fireTime);
        self.clip_ammo = static_cast<std::uint16_t>(ps.ammoclip[current->clip_index]);
        self.full_auto = !current->semiAuto;
        self.aims_down_sight = current->aimDownSight;
        self.scoped = current->adsOverlayShader.has_value();
        self.move_speed_scale = current->moveSpeedScale > 0.0f ? current->moveSpeedScale : 1.0f;
        // Negative sizes and those of 32767 or more all become 32767, so the narrowing cast only
        // meets values that fit.
        self.clip_size = current->clipSize < 0 || current->clipSize >= 32767
                             ? std::uint16_t{32767}
                             : static_cast<std::uint16_t>(current->clipSize);
    } else {
        // With no weapon in hand the clip reads as 65535 rounds rather than 0, and the speed scale
        // stays neutral.
        self.clip_ammo = 0xFFFF;
        self.move_speed_scale = 1.0f;
    }
    self.busy = ps.weapon_time;
    self.dead = player->move.dead;
    self.alive_playing = in_play(*player);
    self.alive_and_moving = self.alive_playing;
    self.health = player->settings.health;
    self.max_health = player->settings.max_health;

    // Unlike the sight inputs, the view leaves out an attacker who is dead or out of play
    // altogether.
    if (const std::optional<RecentAttacker> attacker = recent_attacker(server, *player, now);
        attacker && attacker->alive) {
        view.attacker_known = true;
        view.attacker_slot = attacker->slot;
        view.attacker_age = static_cast<std::int32_t>(attacker->age);
        view.attacker_point = attacker->point;
    }

    if (grenade != NO_WEAPON) self.frag_cook_hold = weapon_entry(weapons, grenade)->cookOffHold;
    self.holding_offhand = ps.grenade_time_left > 0 && ps.weapon_delay < 2;
    self.velocity = ps.velocity;
    // Horizontal speed only: a velocity of (3, 4, -200) gives 5, so falling does not count as
    // running.
    self.speed = std::sqrt(ps.velocity[0] * ps.velocity[0] + ps.velocity[1] * ps.velocity[1]);
    self.ads_frac = ps.weapon_pos_frac;
    self.unnamed_scalar = ps.aim_spread_scale;
    self.unnamed_vector = ps.ladder_vec;
    self.on_ladder = ps.on_ladder;

    if (server.level && server.level->state) {
        const math::Vec3 eye = game::cod1::client_view_point(held_slot(server, slot)).eye;
        std::vector<bots::ProjectileSighting> sightings;
        for (const game::damage::MissileRecord& missile : server.level->state->combat.missiles) {
            bots::ProjectileSighting seen;
            seen.position = missile.position;
            // A missile that has already exploded stays in the level's list and is marked to be
            // passed over.
            seen.skip = missile.exploded != 0;
            if (const WeaponDef* def = weapon_entry(weapons, missile.weapon)) {
                // Needs both a blast radius and inner damage, so a missile with a radius but no
                // damage, such as 200 and 0, is not explosive here.
                seen.explosive = def->explosionRadius > 0.0f && def->explosionInnerDamage > 0;
            }
            const bool own = missile.owner_entity && missile.owner_entity->number == slot;
            // Without a collision world sight lines cannot be traced, so each missile is marked as
            // the bot's own.
            seen.own = own || world == nullptr;
            sightings.push_back(seen);
        }
        if (const std::optional<math::Vec3> seen =
                bots::nearest_visible_projectile(eye, ps.origin, ps.viewangles[1], world, sightings)) {
            view.explosive = bots::FoundPoint{true, *seen};
            self.projectile_point = seen;
        }
    }

    // A bot linked to a vehicle gets no vehicle points, so its own vehicle is not listed to it.
    if (!player->vehicle_link) view.vehicle_points = tracked_vehicle_points(server.bots.vehicle_nodes);

    if (world != nullptr) {
        const std::span<const game::level::BrushPlanes> volumes = server.game_world.level_world->hazard_volumes;
        // Probes the eight points around the bot at its own height. Without a world the array
        // keeps its defaults.
        for (std::size_t k = 0; k < HAZARD_OFFSETS.size(); ++k) {
            const math::Vec3 point{ps.origin[0] + HAZARD_OFFSETS[k][0], ps.origin[1] + HAZARD_OFFSETS[k][1],
                                   ps.origin[2]};
            view.hazard[k] = bots::cod1::box_touches_hazard(volumes, point) ? 1 : 0;
        }
    }

    // The flag may be set in either field, so the two are joined before the test.
    const std::uint32_t pm_flags = player->movement_flag_bits | player->movement_flag_word;
    self.flag_b10 = (pm_flags & PM_FLAG_MOVEMENT) != 0;
    self.pm_normal_linked = game::cod1::player_link_held_cod1(*player);
    self.stranded = off_graph_cod1(server, ps.origin, graph);
    // The region is looked up only with a graph and the movement flag; otherwise the view keeps
    // its default.
    if (graph != nullptr && self.flag_b10) view.region = nav::box_region_at(*graph, ps.origin);
    self.on_ground = ps.on_ground;
    // Before the first level start there is no gametype, and both flags keep their defaults.
    if (server.level_starts.started_with) {
        const std::string& gametype = server.level_starts.started_with->first;
        view.objective_game = gametype == "sd" || gametype == "re";
        self.gametype_sd = gametype == "sd";
    }
    self.select_weapon = static_cast<std::uint8_t>(ps.weapon);

    if (sighting.seen) {
        // The player seen may no longer be held, and held_slot must not be called without this
        // test. In that case target_eye keeps its default.
        if (held_player_cod1(server, sighting.slot) != nullptr) {
            self.target_eye = game::cod1::client_view_point(held_slot(server, sighting.slot)).eye;
        }
    }
    return view;
}

// Decides between a new cover search and the last answer. Here the cache is read and erased but
// never filled. Each return of none asks for Cached with an empty previous choice, which means no
// cover.
bots::CoverInput prepare_cover_input(ServerStateCod1& server, std::uint64_t slot, const bots::Sighting& sighting) {
    bots::CoverInput none;
    none.slot = slot;
    none.request = bots::CoverRequest::Cached;
    none.previous = bots::CoverChoice{};
    std::map<std::uint64_t, bots::CoverCacheEntry>& cache = server.bots.driver.cover_cache;
    const auto record_of = server.bots.manager.records.find(slot);
    if (!sighting.seen || record_of == server.bots.manager.records.end() || !record_of->second.wants_cover) {
        // Dropping the entry at once keeps an old spot from being reused when the bot next sees an
        // enemy and wants cover.
        cache.erase(slot);
        return none;
    }
    const bots::BotRecord& record = record_of->second;
    const auto cached = cache.find(slot);
    std::optional<bots::CoverChoice> held;
    // The record's cover counts only if it is marked valid and neither its tag nor its state is
    // None. If one of these fails, held stays empty and the cache alone decides.
    if (record.held_cover_valid == 1 && record.held_cover_tag &&
        *record.held_cover_tag != bots::CoverTag::None &&
        record.held_cover.state != bots::CoverSpotState::None) {
        held = record.held_cover;
    }
    const std::int32_t now = bot_world_level_time(server);
    // A fresh entry is reused only if it agrees with the cover the bot holds. An entry from 1000
    // serves up to 1249, but if the bot holds spot 7 and the entry names spot 9, a new request is
    // made at once.
    if (cached != cache.end() && now - cached->second.time < COVER_REUSE_MS &&
        (!held || (cached->second.cover.state != bots::CoverSpotState::None &&
                   cached->second.cover.spot == held->spot))) {
        bots::CoverInput reuse = none;
        reuse.previous = cached->second.cover;
        return reuse;
    }
    if (sighting.slot >= server.slots.size()) internal_error("a bot's cover against a slot past the client table");
    const PlayerCod1* bot = held_player_cod1(server, slot);
    const PlayerCod1* target = held_player_cod1(server, sighting.slot);
    // A search needs both players, the graph and the world. If one is lacking, the bot goes
    // without cover this time and the cache entry is left alone.
    if (bot == nullptr || target == nullptr || !server.bots.nav.nav_graph || !server.game_world.level_world) {
        return none;
    }
    bots::CoverInput input;
    input.slot = slot;
    input.enemy = sighting.slot;
    input.seen_point = sighting.point;
    input.seen_velocity = sighting.velocity;
    input.origin = bot->move.ps.origin;
    input.enemy_eye = game::cod1::client_view_point(held_slot(server, sighting.slot)).eye;
    input.box_mask = bots::COVER_BOX_MASK;
    // The cover held comes before the cached one, even a stale one, and an empty choice is the
    // last resort. Its state picks the kind of request on the next line.
    input.previous = held ? *held : (cached != cache.end() ? cached->second.cover : bots::CoverChoice{});
    input.request = bots::cover_request_for(input.previous.state);
    return input;
}

void rebuild_bot_world_cod1(ServerStateCod1& server) {
    bots::rebuild_bot_world_on_map_load(server.bots.common(), false);
}

// Has three stages: get a first graph, replace it once the script brushes have changed and
// settled, then refresh what depends on it for vehicles. It is meant to be called again and again,
// as a stage that cannot finish is taken up by a later call.
void rebuild_nav_over_brushes(ServerStateCod1& server, const nav::NavJobSeams& seams) {
    nav::BotNavState& nav = server.bots.nav;
    ScriptBrushTracking& brushes = server.bots.level.script_brushes;
    const std::uint32_t revision = level_brush_revision_cod1(server);
    const bool world = server.game_world.level_world != nullptr;
    if (!nav.nav_graph) {
        if (!world) return;
        if (!nav.nav_job) {
            // Noted before the job starts, so a brush change during the build shows up as a
            // different revision afterwards and leads to a rebuild.
            brushes.built_revision = revision;
            nav.nav_job = start_level_nav_job(server, seams);
        }
        // The result may still be null. The function then returns below, and the next call polls
        // the same job.
        nav.nav_graph = nav::poll_nav_job(*nav.nav_job, nav.poll_waits());
    }
    if (!nav.nav_graph || !world) return;
    const std::int32_t now = bot_world_level_time(server);
    // One rebuild at a time: a change during a running job is noticed only after that job has been
    // cleared.
    if (!brushes.job && revision != brushes.built_revision) {
        // The revision must stay the same for BRUSH_SETTLE_MS. A door that moves over many frames
        // thus causes one rebuild after it stops, not one for each frame.
        if (brushes.pending && brushes.pending->revision == revision &&
            now - brushes.pending->first_seen >= BRUSH_SETTLE_MS) {
            brushes.job = NavRebuildJob::over(start_level_nav_job(server, seams));
            // Marks the revision as handled when the job starts, not when it ends; otherwise the
            // same change would be queued again after the install.
            brushes.built_revision = revision;
            brushes.pending.reset();
        } else if (!brushes.pending || brushes.pending->revision != revision) {
            // A newer revision restarts the wait. If 5 was first seen at 1000 and 6 appears at
            // 1200, the time is counted from 1200.
            brushes.pending = PendingBrushChange{revision, now};
        }
    }
    if (brushes.job) {
        nav::NavJob* job = brushes.job->navigation();
        // The old graph stays in use while this job runs; it is swapped only once a finished one
        // comes back.
        std::shared_ptr<const nav::NavGraph> rebuilt = job ? nav::poll_nav_job(*job, false) : nullptr;
        if (rebuilt) {
            log::info(BOT_WORLD_TARGET, "bots: navigation graph rebuilt over the script's brushes");
            bots::install_rebuilt_nav(nav, std::move(rebuilt));
            // The stands kept so far belong to the graph just replaced, so they are emptied
            // together with the swap.
            server.bots.objectives.breach_stands.clear();
            brushes.job.reset();
        }
    }
    if (server.level && server.level->state) {
        // Runs after the graph steps, so vehicles are tracked on the graph just installed and not
        // on the one it replaced.
        const std::vector<bots::TrackedVehicleInput> vehicles = collect_tracked_vehicles(server);
        bots::track_vehicle_nodes(server.bots.vehicle_nodes, *nav.nav_graph, nav.nav_generation,
                                  server.game_world.level_world->collision, vehicles);
        BotWorldCod1 world(server);
        bots::cod1::fill_vehicle_fit_cache_cod1(world);
    }
}

// Copies what node tracking needs, so the tracker holds no pointers into the level. Without a
// level the list is empty.
std::vector<bots::TrackedVehicleInput> collect_tracked_vehicles(const ServerStateCod1& server) {
    std::vector<bots::TrackedVehicleInput> inputs;
    if (!server.level || !server.level->state) return inputs;
    const game::level::LevelState& state = *server.level->state;
    for (const std::optional<game::entity::EntityHandle>& handle : state.vehicles.slots) {
        if (!handle) continue;
        // A slot may still hold a handle whose vehicle is gone from the map; such a slot is
        // skipped.
        const auto found = state.vehicles.vehicles.find(*handle);
        if (found == state.vehicles.vehicles.end()) continue;
        const game::vehicle::Vehicle& vehicle = found->second;
        bots::TrackedVehicleInput input;
        input.key = {handle->number, handle->generation};
        input.origin = vehicle.origin;
        input.angles = vehicle.angles;
        input.blocking = vehicle.contents != 0;
        // The lookup takes number and generation together, so an entity that later reuses the
        // number does not make the old vehicle look alive.
        input.alive = state.table().get(handle->number, handle->generation) != nullptr;
        inputs.push_back(input);
    }
    return inputs;
}

std::size_t BotWorldCod1::client_slot_count() const { return server_.slots.size(); }

const PlayerCod1* BotWorldCod1::held_player(std::uint64_t slot) const { return held_player_cod1(server_, slot); }

game::cod1::PlayerSlotsCod1 BotWorldCod1::player_slots() { return player_slots_cod1(server_); }

// The pointer is null between levels and goes stale when the server replaces its level, so fetch
// it anew instead of storing it.
game::cod1::LevelCod1* BotWorldCod1::level() { return server_.level ? &*server_.level : nullptr; }

// Views the string kept in level_starts, so the result must not outlive the next level start.
std::optional<std::string_view> BotWorldCod1::level_gametype() const {
    if (!server_.level_starts.started_with) return std::nullopt;
    return std::string_view(server_.level_starts.started_with->first);
}

std::int32_t BotWorldCod1::server_time() const { return server_.server_time; }

std::string BotWorldCod1::cvar_text(std::string_view name, std::string_view fallback) const {
    return cvar_string_or(server_, name, fallback);
}

const world::CollisionWorld* BotWorldCod1::collision_world() const {
    return server_.game_world.level_world ? &server_.game_world.level_world->collision : nullptr;
}

const nav::NavGraph* BotWorldCod1::nav_graph() const { return server_.bots.nav.nav_graph.get(); }

std::uint64_t BotWorldCod1::nav_generation() const { return server_.bots.nav.nav_generation; }

bots::cod1::ObjectiveMemoryCod1& BotWorldCod1::objective_memory() { return server_.bots.objectives; }

std::vector<std::optional<std::uint64_t>>& BotWorldCod1::retrieval_runner_picks() {
    return server_.bots.level.deal.retrieval_runner_picks;
}

bots::BotManager& BotWorldCod1::bot_manager() { return server_.bots.manager; }

bots::BotDriverMemory& BotWorldCod1::driver_memory() { return server_.bots.driver; }

bots::DrivePlanner& BotWorldCod1::drive_planner() { return server_.bots.drive_planner; }

// Says only that the slot is filled. The client may still be connecting and have no player, in
// which case held_player returns null.
bool BotWorldCod1::slot_in_use(std::uint64_t slot) const {
    return slot < server_.slots.size() && server_.slots[slot].has_value();
}

// Reads the slot directly, so a client at CS_CONNECTED is not filtered out. No age limit applies
// either, and the caller has to judge the time itself.
std::optional<bots::LastAttack> BotWorldCod1::last_attack(std::uint64_t slot) const {
    if (slot >= server_.slots.size() || !server_.slots[slot] || !server_.slots[slot]->player) return std::nullopt;
    const std::optional<game::cod1::LastAttackerCod1>& attacker = server_.slots[slot]->player->damage.attacker;
    if (!attacker) return std::nullopt;
    return bots::LastAttack{attacker->client, attacker->time};
}

std::uint8_t BotWorldCod1::level_serial() const { return server_.info.serverinfo_id; }

std::shared_ptr<const nav::NavGraph> BotWorldCod1::shared_nav_graph() const { return server_.bots.nav.nav_graph; }

const bots::ScriptBrushTracker* BotWorldCod1::script_brush_tracker() const {
    return &server_.bots.level.script_brushes.tracker;
}

bots::QuickStatementState& BotWorldCod1::quick_statements() { return server_.bots.quick_statements; }

bots::TacticalMemory& BotWorldCod1::tactical_memory() { return server_.bots.tactical; }

bots::posts::GuardPostState& BotWorldCod1::guard_posts() { return server_.bots.level.deal.guard_posts; }

// Hands over the list and leaves an empty one, so each event is delivered once and a second call
// in the same tick gets nothing.
std::vector<bots::NoiseEvent> BotWorldCod1::take_noise_events() { return std::exchange(server_.bots.noise_events, {}); }

std::vector<bots::cod1::HeardExplosion> BotWorldCod1::take_explosions() {
    std::vector<bots::cod1::HeardExplosion> heard;
    // The server's list is emptied before the loop starts, and the loop runs over the list taken
    // out of it.
    for (const ExplosionNoiseCod1& explosion : std::exchange(server_.bots.explosions, {})) {
        heard.push_back(bots::cod1::HeardExplosion{explosion.owner, explosion.point});
    }
    return heard;
}

void BotWorldCod1::run_bot_upkeep() { bot_upkeep_cod1(server_); }

void BotWorldCod1::run_nav_upkeep() { rebuild_nav_over_brushes(server_); }

bots::BotInputAnswer BotWorldCod1::read_bot_commands(std::uint64_t slot, std::uint8_t level_serial,
                                                     std::vector<bots::BotCommand>& commands) {
    return static_cast<bots::BotInputAnswer>(read_bot_commands_cod1(server_, slot, level_serial, commands));
}

bots::Sighting BotWorldCod1::bot_sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table) {
    return update_bot_sight_cod1(server_, slot, team_table);
}

std::optional<bots::BotView> BotWorldCod1::survey_bot(std::uint64_t slot, const bots::Sighting& sighting) {
    return survey_bot_world(server_, slot, sighting);
}

bots::CoverInput BotWorldCod1::bot_cover_input(std::uint64_t slot, const bots::Sighting& sighting) {
    return prepare_cover_input(server_, slot, sighting);
}

void BotWorldCod1::run_client_command(std::uint64_t slot, std::uint32_t sequence, std::string_view text) {
    execute_client_commands_cod1(server_, static_cast<std::size_t>(slot), static_cast<std::int32_t>(sequence), text);
}

void BotWorldCod1::apply_userinfo(std::uint64_t slot) {
    const auto index = static_cast<std::size_t>(slot);
    apply_client_userinfo_cod1(server_, index);
    // The slot is tested after the userinfo is applied, so one emptied by that call is not looked
    // up. The game state goes out only to a client still at CS_CONNECTED, not to one further
    // along.
    if (slot_in_use(slot) && server_.engine.clients[index].state == CS_CONNECTED)
        send_gamestate_cod1(server_, index);
}

void BotWorldCod1::run_usercmds(std::uint64_t slot, std::span<const brov::cod1::UserCmdCod1> usercmds) {
    handle_usercmds_cod1(server_, static_cast<std::size_t>(slot), usercmds);
}

void BotWorldCod1::acknowledge_reliable(std::uint64_t slot) {
    if (!slot_in_use(slot)) return;
    engine::ReliableCommandRing& ring = client_net_cod1(server_, static_cast<std::size_t>(slot)).ring;
    // Treats each reliable command sent so far as received, which leaves nothing outstanding in
    // the ring: with sequence 40 and acknowledge 31, nine are cleared.
    ring.acknowledge = ring.sequence;
}

void BotWorldCod1::purge_client_records(std::uint64_t slot) {
    server_.slot_game->purge_client_records(server_, static_cast<std::size_t>(slot));
}

// The wrapper lives for this one call and refers to this server, so the tick must not keep it.
void ServerStateCod1::bot_tick_cod1() {
    BotWorldCod1 world(*this);
    bots::cod1::run_bot_tick_cod1(world);
}

}  // namespace brov::hosts::cod1
