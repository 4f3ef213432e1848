/*
 * Turns the weapon events that a player's movement left in the player state into their effects on
 * the level. fire_weapon_cod4 collects the events newer than a given sequence, settles the shot
 * time and passes them in order to handle_fire_event, which sends each to a script notify, a shot,
 * a melee swing, a grenade action or fall damage. Effects on other entities mostly go through
 * WeaponFireServicesCod4, so a caller can substitute them; LevelWeaponFireServicesCod4 forwards to
 * the level's own code. Handlers write to the live player slots, so a later event sees what an
 * earlier one changed.
 */
#include "game/cod4/weapon_fire.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/log.h"
#include "base/text.h"
#include "cod4/bullet.h"
#include "game/cod4/bullet_level.h"
#include "game/cod4/client_think.h"
#include "game/cod4/combat_services.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/host_state.h"
#include "game/cod4/melee.h"
#include "game/cod4/missile.h"
#include "game/cod4/missile_spawn.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/vehicle_helpers.h"
#include "game/cod4/vehicle_models.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/host/level_state.h"
#include "game/script/damage.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/x87.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::weapon_move_param_cod4;
using brov::cod4::WeaponMoveParamsCod4;

// Event and parameter slots form a ring of four, indexed by the low two bits of the event
// sequence.
constexpr std::array<std::size_t, 4> FIRE_EVENT_SLOTS{ps_slot_cod4("events[0]"), ps_slot_cod4("events[1]"),
                                                      ps_slot_cod4("events[2]"), ps_slot_cod4("events[3]")};
constexpr std::array<std::size_t, 4> FIRE_PARM_SLOTS{ps_slot_cod4("eventParms[0]"), ps_slot_cod4("eventParms[1]"),
                                                     ps_slot_cod4("eventParms[2]"), ps_slot_cod4("eventParms[3]")};
constexpr std::size_t FIRE_EVENT_SEQUENCE = ps_slot_cod4("eventSequence");
constexpr std::size_t FIRE_AIM_SPREAD_SCALE = ps_slot_cod4("aimSpreadScale");
constexpr std::size_t FIRE_WEAPON = ps_slot_cod4("weapon");
constexpr std::size_t FIRE_OFFHAND = ps_slot_cod4("offHandIndex");
constexpr std::size_t FIRE_WEAP_FLAGS = ps_slot_cod4("weapFlags");
constexpr std::size_t FIRE_EFLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t FIRE_POS_FRAC = ps_slot_cod4("fWeaponPosFrac");
constexpr std::size_t FIRE_RESTRICT_KICK = ps_slot_cod4("weaponRestrictKickTime");
constexpr std::size_t FIRE_ROLL = ps_slot_cod4("viewangles[2]");
constexpr std::array<std::size_t, 3> FIRE_VELOCITY{ps_slot_cod4("velocity[0]"), ps_slot_cod4("velocity[1]"),
                                                   ps_slot_cod4("velocity[2]")};
constexpr std::array<std::size_t, 3> FIRE_ORIGIN{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                                 ps_slot_cod4("origin[2]")};
constexpr std::size_t FIRE_CURSOR_HINT_ENT = ps_slot_cod4("cursorHintEntIndex");
constexpr std::size_t FIRE_GRENADE_TIME_LEFT = ps_slot_cod4("grenadeTimeLeft");
constexpr std::size_t FIRE_THROWBACK_OWNER = ps_slot_cod4("throwBackGrenadeOwner");
constexpr std::size_t FIRE_THROWBACK_TIME_LEFT = ps_slot_cod4("throwBackGrenadeTimeLeft");

// The words a grenade pick-up needs.
constexpr std::size_t PICKUP_WORDS = 363;
// Player states with fewer words than this have no aim spread scale to read; aim_spread_scale_cod4
// then gives 0.
constexpr std::size_t AIM_SPREAD_WORDS = 395;

// While set, the view kick comes from the offhand weapon instead of the held one.
constexpr std::uint32_t WEAPF_OFFHAND_ACTIVE = 0x4;
constexpr std::uint32_t WEAPF_NO_PICKUP = 0x80;

// Three separate number spaces: FIRE_TYPE values compare with `weaponType`, FIRE_CLASS values with
// `weaponClass`, and FIRE_OFFHAND_FRAG with `offhandClass`.
constexpr std::int32_t FIRE_TYPE_BULLET = 0;
constexpr std::int32_t FIRE_TYPE_GRENADE = 1;
constexpr std::int32_t FIRE_TYPE_PROJECTILE = 2;
constexpr std::int32_t FIRE_CLASS_SPREAD = 3;
constexpr std::int32_t FIRE_CLASS_GRENADE = 5;
constexpr std::int32_t FIRE_OFFHAND_FRAG = 1;

// Speed taken from the shooter along the aim direction for each rocket.
constexpr float ROCKET_RECOIL = 64.0f;
// Distance ahead of the muzzle at which a rocket's spread is laid out as a disc.
constexpr float ROCKET_DISC_DISTANCE = 16.0f;
// Added to the victim's health, so the damage always exceeds it.
constexpr std::int32_t HAND_GRENADE_DAMAGE = 100000;
constexpr std::uint32_t CURSOR_NONE = world::ENTITY_NUM_NONE;

// Float words read as the movement's copy holds them: non-finite as 0.
float finite_word(std::span<const std::uint32_t> words, std::size_t slot) {
    // The slot holds the bits of a float, so they are reinterpreted, not converted. A slot beyond
    // the span reads as 0.
    const float f = std::bit_cast<float>(ps_word_cod4(words, slot));
    return std::isfinite(f) ? f : 0.0f;
}


std::int32_t param_i32(const WeaponMoveParamsCod4& w, std::uint16_t offset) { return w.i32(offset); }

std::string fire_weapon_name(const HostState& cod4, std::int64_t index) {
    const std::vector<WeaponDefCod4>& rows = cod4.weapon_table.records;
    // Index 0 stands for no weapon and, like a negative or too large index, gives an empty name.
    if (index <= 0 || static_cast<std::uint64_t>(index) >= rows.size()) return {};
    return rows[static_cast<std::size_t>(index)].name;
}


// Looks each value up by its weapon-file key, so a field and its key must stay paired. The values
// are copied, and the result holds nothing of `w`.
GunKickParamsCod4 gun_kick_params(const WeaponMoveParamsCod4& w) {
    GunKickParamsCod4 k;
    k.adsGunKickPitchMin = w.f32(weapon_move_param_cod4("adsGunKickPitchMin"));
    k.adsGunKickPitchMax = w.f32(weapon_move_param_cod4("adsGunKickPitchMax"));
    k.adsGunKickYawMin = w.f32(weapon_move_param_cod4("adsGunKickYawMin"));
    k.adsGunKickYawMax = w.f32(weapon_move_param_cod4("adsGunKickYawMax"));
    k.hipGunKickPitchMin = w.f32(weapon_move_param_cod4("hipGunKickPitchMin"));
    k.hipGunKickPitchMax = w.f32(weapon_move_param_cod4("hipGunKickPitchMax"));
    k.hipGunKickYawMin = w.f32(weapon_move_param_cod4("hipGunKickYawMin"));
    k.hipGunKickYawMax = w.f32(weapon_move_param_cod4("hipGunKickYawMax"));
    k.adsGunKickReducedKickPercent = w.f32(weapon_move_param_cod4("adsGunKickReducedKickPercent"));
    k.hipGunKickReducedKickPercent = w.f32(weapon_move_param_cod4("hipGunKickReducedKickPercent"));
    return k;
}

HipSpreadCod4 hip_spread_params(const WeaponMoveParamsCod4& w) {
    HipSpreadCod4 h;
    h.hipSpreadStandMin = w.f32(weapon_move_param_cod4("hipSpreadStandMin"));
    h.hipSpreadDuckedMin = w.f32(weapon_move_param_cod4("hipSpreadDuckedMin"));
    h.hipSpreadProneMin = w.f32(weapon_move_param_cod4("hipSpreadProneMin"));
    h.hipSpreadMax = w.f32(weapon_move_param_cod4("hipSpreadMax"));
    h.hipSpreadDuckedMax = w.f32(weapon_move_param_cod4("hipSpreadDuckedMax"));
    h.hipSpreadProneMax = w.f32(weapon_move_param_cod4("hipSpreadProneMax"));
    return h;
}

// What one fire event reads of the shooter.
struct ShooterCod4 {
    // Holds references only, so it must not outlive the fire_weapon_cod4 call that builds it.
    script::Level& level;
    HostState& cod4;
    std::uint32_t client;
    // The player's live slots, not a copy: recoil, pick-up and appended events written here reach
    // the player.
    brov::cod4::PlayerStateSlots& ps;
    // The command time, or the level time when antilag is off; it dates the hit boxes and seeds
    // the bullet spread.
    std::int32_t shot_time;
    WeaponFireServicesCod4& services;
};


void apply_view_kick(const ShooterCod4& s) {
    const std::uint32_t weapon = (s.ps[FIRE_WEAP_FLAGS] & WEAPF_OFFHAND_ACTIVE) != 0 ? s.ps[FIRE_OFFHAND] : s.ps[FIRE_WEAPON];
    const WeaponMoveParamsCod4* params = fire_weapon_params_cod4(s.cod4, weapon);
    // No parameters or no stored kick for this client means no kick; the rest of the shot still
    // goes ahead.
    if (params == nullptr || s.client >= s.cod4.bullets.gun_kicks.size()) return;
    std::array<float, 2>& stored = s.cod4.bullets.gun_kicks[s.client];
    // Starts from the kick already stored for the client, so the kicks of successive shots build
    // on each other.
    GunKickCod4 kick{stored[0], stored[1]};
    add_gun_kick_cod4(kick, finite_word(s.ps, FIRE_POS_FRAC), static_cast<std::int32_t>(s.ps[FIRE_RESTRICT_KICK]),
                      gun_kick_params(*params), s.cod4.random_ring);
    stored = {kick.pitch, kick.yaw};
}

void fire_rocket(const ShooterCod4& s, std::uint32_t weapon, float spread, const FireMuzzleCod4& muzzle) {
    // Converts the spread from degrees to radians and takes the disc's radius at 16 units. A
    // spread of 5 gives tan(5°) * 16, about 1.4.
    const float r = static_cast<float>(std::tan(spread * 0.017453292f) * ROCKET_DISC_DISTANCE);
    const auto [u, v] = cod4_spread_offset(s.cod4.random_ring, r);
    const math::Vec3& f = muzzle.axis[0];
    const math::Vec3& right = muzzle.axis[1];
    const math::Vec3& up = muzzle.axis[2];
    RocketShotCod4 rocket;
    rocket.client = s.client;
    rocket.weapon = weapon;
    rocket.muzzle = muzzle.origin;
    // Forward by the disc distance plus the offset on the disc. The result is not a unit vector;
    // its length is 16 or a little more.
    for (std::size_t i = 0; i < 3; ++i) rocket.direction[i] = f[i] * ROCKET_DISC_DISTANCE + right[i] * u + up[i] * v;
    gsc::vm::ThrowawayCtx scratch(s.level.vm);
    // A team that cannot be read becomes an empty text.
    rocket.team = host::client_field_text(*s.level.state, scratch.ctx, s.client, "sessionteam").value_or("");
    s.services.spawn_rocket(s.level, rocket);
    // Recoil runs along the aim, not along the spread direction. Aiming straight along x with an x
    // velocity of 100 leaves 36.
    for (std::size_t i = 0; i < 3; ++i) {
        set_slot_float(s.ps, FIRE_VELOCITY[i], finite_word(s.ps, FIRE_VELOCITY[i]) - ROCKET_RECOIL * f[i]);
    }
}

math::Vec3 fire_unit_or_zero(const math::Vec3& v) {
    const double l = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                               static_cast<double>(v[2]) * v[2]);
    // Written as a negated comparison so that a NaN length also gives the zero vector, as do zero
    // and infinite lengths.
    if (!(l > 0.0) || !std::isfinite(l)) return {};
    return {static_cast<float>(v[0] / l), static_cast<float>(v[1] / l), static_cast<float>(v[2] / l)};
}

void fire_bullets(const ShooterCod4& s, std::uint32_t weapon, const WeaponMoveParamsCod4& params, float spread,
                  const FireMuzzleCod4& muzzle) {
    AntilagTableCod4& antilag = s.cod4.bullets.antilag;
    // Built once for the whole shot, so all its pellets see the players at the same moment; the
    // table is emptied again after the loop.
    antilag = shot_antilag_cod4(s.level, s.shot_time);

    std::int32_t shots = 1;
    float range = BULLET_RANGE_COD4;
    if (param_i32(params, weapon_move_param_cod4("weaponClass")) == FIRE_CLASS_SPREAD) {
        // A spread weapon fires at least one pellet even with a shotCount of 0 or less, and its
        // pellets reach only as far as minDamageRange.
        shots = std::max(param_i32(params, weapon_move_param_cod4("shotCount")), 1);
        range = params.f32(weapon_move_param_cod4("minDamageRange"));
    }
    const BulletWeaponCod4 bullet = bullet_weapon_cod4(weapon, fire_weapon_name(s.cod4, weapon), params);
    const world::HitPriorities& priorities = bullet.rifle_bullet ? world::GRADED_HIT_PRIORITIES : world::FLAT_HIT_PRIORITIES;
    const math::Vec3& o = muzzle.origin;
    for (std::int32_t j = 0; j < shots; ++j) {
        // Each pellet gets its own seed: a shot at time 5000 uses 5000, 5001, 5002 and so on. The
        // sum is done unsigned because signed overflow is undefined.
        const std::int32_t seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.shot_time) + static_cast<std::uint32_t>(j));
        const math::Vec3 end = spread_direction(seed, brov::cod4::ran1_random, spread, o, muzzle.axis, range);
        const math::Vec3& f = muzzle.axis[0];
        // Logs both ends: the point straight ahead at full range and the end after spread.
        s.cod4.bullets.shot_log.append(
            {s.client, s.shot_time, o, {o[0] + f[0] * range, o[1] + f[1] * range, o[2] + f[2] * range}, end});
        const math::Vec3 dir = fire_unit_or_zero({end[0] - o[0], end[1] - o[1], end[2] - o[2]});

        // Finds how far the bullet gets before it meets a player; the vehicle search below is
        // limited to that fraction.
        const PlayerShotHit player =
            s.services.trace_players(s.level, o, end, s.client, priorities, antilag, BULLET_MASK_COD4);
        // Looks no farther than the player hit, so a vehicle behind that player is not found.
        const std::optional<VehicleHitCod4> part =
            s.services.vehicle_part(s.level, o, end, player.fraction, BULLET_MASK_COD4);
        // With no vehicle in the way the bullet service gets the full path from muzzle to end and
        // settles the hit itself.
        if (!part) {
            s.services.bullet(s.level, s.client, bullet, o, end, s.shot_time, antilag);
            continue;
        }
        VehicleShotCod4 shot;
        shot.hit = *part;
        shot.attacker_client = s.client;
        shot.explosion_type = static_cast<std::uint32_t>(param_i32(params, weapon_move_param_cod4("projExplosionType")));
        // The hit point lies at the hit's fraction of the path: 0.25 of a path of 1000 units is
        // 250 units from the muzzle.
        for (std::size_t i = 0; i < 3; ++i) shot.point[i] = o[i] + part->fraction * (end[i] - o[i]);
        const math::Vec3 d{shot.point[0] - o[0], shot.point[1] - o[1], shot.point[2] - o[2]};
        const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Damage depends on the distance to the hit point, not on the weapon's range.
        shot.damage = bullet_range_damage_cod4(bullet, dist, 1.0f);
        shot.damage_flags = bullet.armor_piercing ? 2u : 0u;
        shot.means_of_death = bullet.rifle_bullet ? "MOD_RIFLE_BULLET" : "MOD_PISTOL_BULLET";
        // The bullet's unit direction, worked out from the path's end instead of the hit point, so
        // it holds even for a hit right at the muzzle.
        shot.direction = dir;
        const entity::EntityHandle vehicle{part->entity, part->generation};
        damage_entity_level_cod4(s.level, vehicle, s.services.vehicle_filter(s.level, vehicle), 1,
                                 shot.attacker_client, shot.explosion_type, shot.damage, shot.damage_flags,
                                 shot.means_of_death, shot.point, shot.direction);
    }
    antilag.clear();
}

void weapon_fired(const ShooterCod4& s) {
    // Comes before any check of the weapon type, so a weapon that launches nothing below still
    // kicks.
    apply_view_kick(s);
    // Scripts are not told of shots made while the player uses a turret or a vehicle.
    if ((s.ps[FIRE_EFLAGS] & EF_TURRET_OR_VEHICLE_COD4) == 0) notify_client_entity(s.level, s.client, "weapon_fired");
    const std::uint32_t weapon = s.ps[FIRE_WEAPON];
    const WeaponMoveParamsCod4* params = fire_weapon_params_cod4(s.cod4, weapon);
    if (params == nullptr) return;
    const std::int32_t type = param_i32(*params, weapon_move_param_cod4("weaponType"));
    const std::int32_t weapon_class = param_i32(*params, weapon_move_param_cod4("weaponClass"));
    // A last argument of 0 marks a grenade thrown by hand and 1 one launched from a weapon;
    // throw_grenade turns it into a bool.
    if (type == FIRE_TYPE_GRENADE) {
        s.services.throw_grenade(s.level, s.client, weapon, 0);
        return;
    }
    // Must come before the rocket branch, which would otherwise take this weapon as well, since
    // both have the projectile type.
    if (type == FIRE_TYPE_PROJECTILE && weapon_class == FIRE_CLASS_GRENADE) {
        s.services.throw_grenade(s.level, s.client, weapon, 1);
        return;
    }
    if (type != FIRE_TYPE_PROJECTILE && type != FIRE_TYPE_BULLET) return;
    const ViewFieldsCod4 fields = view_fields_from_slots_cod4(s.ps);
    // Spread and muzzle are both read before the shot, so a rocket's recoil cannot affect its own
    // aim.
    const float spread = weapon_spread_cod4(fields, *params, aim_spread_scale_cod4(s.ps));
    const FireMuzzleCod4 muzzle = fire_muzzle_cod4(s.level, s.client, s.ps);
    if (type == FIRE_TYPE_PROJECTILE) {
        fire_rocket(s, weapon, spread, muzzle);
    } else {
        fire_bullets(s, weapon, *params, spread, muzzle);
    }
}

// Lets a player take up a live frag grenade to throw it back. The grenade is the one under the
// cursor hint, and `parm` must name a frag weapon too.
void grenade_pickup(const ShooterCod4& s, std::int32_t parm) {
    if (s.ps.size() < PICKUP_WORDS) return;
    const std::uint32_t g = s.ps[FIRE_CURSOR_HINT_ENT];
    const auto frag = [&](std::int64_t index) {
        const WeaponMoveParamsCod4* w = fire_weapon_params_cod4(s.cod4, index);
        return w != nullptr && param_i32(*w, weapon_move_param_cod4("offhandClass")) == FIRE_OFFHAND_FRAG;
    };
    if (g == 0 || !frag(parm)) return;
    // The hint is only an entity number, so it must match a missile that has not been removed;
    // otherwise nothing is picked up.
    auto grenade = std::find_if(s.cod4.missiles.begin(), s.cod4.missiles.end(),
                                [&](const MissileRecordCod4& m) { return !m.removed && m.entity.number == g; });
    if (grenade == s.cod4.missiles.end()) return;
    // Only the low seven bits are used as the weapon index: 0x89 gives 9.
    const std::uint32_t grenade_weapon = grenade->weapon & 0x7Fu;
    // With no throw-back time left there is no fuse to carry over, so the pick-up ends.
    if (!frag(grenade_weapon) || s.ps[FIRE_THROWBACK_TIME_LEFT] == 0) return;
    const std::optional<entity::EntityHandle> player = host::live_client_handle(*s.level.state, s.client);
    if (!player) return;
    // An owner other than ENTITY_NUM_NONE is what states 15 to 17 of the weapon expiry read as a
    // grenade being thrown back. One without an owner is put down to the world.
    s.ps[FIRE_THROWBACK_OWNER] = grenade->owner_kind != 0 ? grenade->owner : ENTITY_WORLD_COD4;
    // The remaining fuse moves to the player. State 16 of the weapon expiry then leaves it alone
    // instead of starting a full fuse.
    s.ps[FIRE_GRENADE_TIME_LEFT] = s.ps[FIRE_THROWBACK_TIME_LEFT];

    const bool alive = s.client < s.level.state->clients.records.size() &&
                       s.level.state->clients.records[s.client].health > 0;
    // The owner and the fuse are already written at this point; what is skipped is the sound, the
    // notify and the removal of the missile.
    if (!alive || (s.ps[FIRE_WEAP_FLAGS] & WEAPF_NO_PICKUP) != 0) return;
    append_ps_event_cod4(s.ps, EV_GRENADE_PICKUP_SOUND_COD4, static_cast<std::int32_t>(grenade_weapon));
    // Copied out first, because the missile's record should not be relied on once missile_death
    // has run.
    const entity::EntityHandle grenade_entity = grenade->entity;
    // Queued, not run here; the player is passed as the notify's argument.
    s.level.state->script.pending_notifies.push_back(
        host::PendingNotify{"trigger", grenade_entity, {gsc::Value::entity(player->ent_id())}});
    // Clears the hint of every player who was looking at this grenade, the one picking it up
    // included, so no hint keeps naming a missile that is about to go.
    for (ClientRecordCod4& other : s.cod4.client_records) {
        if (other.player && other.player->ps[FIRE_CURSOR_HINT_ENT] == g) other.player->ps[FIRE_CURSOR_HINT_ENT] = CURSOR_NONE;
    }
    s.services.missile_death(s.level, grenade_entity);
}

// Kills the player whose grenade went off in the hand. An event whose weapon has no parameters is
// ignored.
void hand_grenade_death(const ShooterCod4& s, std::int32_t parm) {
    if (fire_weapon_params_cod4(s.cod4, parm) == nullptr) return;
    const std::vector<host::ClientGameState>& games = s.level.state->clients.records;
    // Health below 1, or a client without a record, counts as 1.
    const std::int32_t health = s.client < games.size() ? std::max(games[s.client].health, 1) : 1;
    PlayerHitCod4 hit;
    hit.victim = s.client;
    hit.weapon = static_cast<std::uint32_t>(parm);
    // A player with 100 health takes 100100.
    hit.damage = HAND_GRENADE_DAMAGE + health;
    const std::int32_t owner = static_cast<std::int32_t>(s.ps[FIRE_THROWBACK_OWNER]);
    // Credits the grenade's owner only when the number is a client's; 0 is a valid client. Any
    // other value, such as none, makes the death a suicide.
    if (owner >= 0 && owner != static_cast<std::int32_t>(ENTITY_NONE_COD4) &&
        static_cast<std::size_t>(owner) < s.cod4.client_records.size()) {
        hit.attacker = static_cast<std::uint32_t>(owner);
        hit.means_of_death = "MOD_GRENADE";
    } else {
        hit.attacker = s.client;
        hit.means_of_death = "MOD_SUICIDE";
    }
    for (std::size_t i = 0; i < 3; ++i) hit.point[i] = finite_word(s.ps, FIRE_ORIGIN[i]);
    s.services.damage_player(s.level, hit);
}

void apply_fall_damage(const ShooterCod4& s, std::int32_t parm) {
    level::LevelState& state = *s.level.state;
    if (s.client >= state.clients.records.size()) return;
    const host::ClientGameState& game = state.clients.records[s.client];
    const std::int32_t damage = fall_damage_cod4(parm, game.max_health);
    // Falls that round down to no damage end here, before the session state is read.
    if (damage < 1 || game.state != 0) return;
    gsc::vm::ThrowawayCtx scratch(s.level.vm);
    // Only a client who is playing is hurt; a state that cannot be matched to Playing ends it as
    // well.
    if (host::read_client_session_state(state, scratch.ctx, s.client).state != entity::SessionState::Playing) return;
    // Reset before the damage callback, so that it does not see the lag of an earlier hit.
    s.cod4.callback_values.lag_ms = 0;
    script::player_damage_callback_for_entity(s.level, s.client, damage);
    running_level_steps_cod4().player_damage_effects(s.level);
}

void handle_fire_event(const ShooterCod4& s, const WeaponEventCod4& e) {
    switch (e.event) {
        case EV_RELOAD_START_COD4:
            notify_client_entity(s.level, s.client, "reload_start");
            return;
        case EV_RELOAD_COD4:
            notify_client_entity(s.level, s.client, "reload");
            return;
        case EV_PULLBACK_COD4:
        case EV_OFFHAND_PULLBACK_COD4: {
            // The name comes from the weapon in the event's parameter, not from the player's
            // current slots. An unknown index gives an empty name, and the notify is still sent.
            const std::string name = fire_weapon_name(s.cod4, e.parm);
            notify_client_entity(s.level, s.client, "grenade_pullback",
                                 gsc::Value::string(s.level.vm.atoms().intern_exact(name)));
            return;
        }
        case EV_FIRE_WEAPON_COD4:
        // The last shot of a clip is handled just like any other shot.
        case EV_FIRE_WEAPON_LASTSHOT_COD4:
            weapon_fired(s);
            return;
        case EV_MELEE_SWING_COD4:
            s.services.melee(s.level, s.client, s.shot_time);
            return;
        case EV_OFFHAND_USE_COD4: {
            const std::uint32_t offhand = s.ps[FIRE_OFFHAND];
            const WeaponMoveParamsCod4* w = fire_weapon_params_cod4(s.cod4, offhand);
            // The event is ignored for an offhand item that is not of the grenade type.
            if (w != nullptr && param_i32(*w, weapon_move_param_cod4("weaponType")) == FIRE_TYPE_GRENADE) {
                s.services.throw_grenade(s.level, s.client, offhand, 0);
            }
            return;
        }
        case EV_GRENADE_PICKUP_COD4:
            grenade_pickup(s, e.parm);
            return;
        case EV_GRENADE_SUICIDE_COD4:
            hand_grenade_death(s, e.parm);
            return;
        default:
            // Landing pain covers a range of event numbers; events outside it and not listed above
            // are ignored.
            if (e.event >= EV_LANDING_PAIN_FIRST_COD4 && e.event <= EV_LANDING_PAIN_LAST_COD4) apply_fall_damage(s, e.parm);
            return;
    }
}

}  // namespace

// Gives nullptr for index 0, a negative or too large index, a missing record and a record without
// parameters. The record keeps ownership, so the pointer is good only as long as the record holds
// its parameters.
const WeaponMoveParamsCod4* fire_weapon_params_cod4(const HostState& cod4, std::int64_t index) {
    if (index <= 0 || index >= cod4.weapon_cache.count()) return nullptr;
    const WeaponRecordCod4* record = cod4.weapon_cache.weapon(static_cast<std::int32_t>(index));
    return record != nullptr ? record->params.get() : nullptr;
}

FireMuzzleCod4 fire_muzzle_cod4(script::Level& level, std::uint32_t client, const brov::cod4::PlayerStateSlots& ps) {
    const HostState& cod4 = cod4_host_state(*level.state);
    FireMuzzleCod4 m;
    m.origin = player_eye_point_cod4(view_fields_from_slots_cod4(ps), level.state->level_clock.time);
    // A client without stored aim angles gets default ones. Pitch and yaw come from the motion
    // state, while the roll comes from the player's slots.
    const AimAnglesCod4 aim = client < cod4.motion.aim.size() ? cod4.motion.aim[client] : AimAnglesCod4{};
    m.axis = math::angles_deg_to_axis(aim.pitch, aim.yaw, finite_word(ps, FIRE_ROLL));
    return m;
}

// Writes at the sequence's place in the ring, then advances it. At sequence 6 the event goes to
// slot 2, over event number 2, and the sequence becomes 7.
void append_ps_event_cod4(brov::cod4::PlayerStateSlots& ps, std::int32_t event, std::int32_t parm) {
    const std::uint32_t sequence = ps[FIRE_EVENT_SEQUENCE];
    ps[FIRE_EVENT_SLOTS[sequence & 3u]] = static_cast<std::uint32_t>(event);
    ps[FIRE_PARM_SLOTS[sequence & 3u]] = static_cast<std::uint32_t>(parm);
    ps[FIRE_EVENT_SEQUENCE] = sequence + 1u;
}

AntilagTableCod4 shot_antilag_cod4(script::Level& level, std::int32_t shot_time) {
    const HostState& cod4 = cod4_host_state(*level.state);
    std::vector<std::uint32_t> clients;
    // Passes every client index, those without a player included.
    for (std::uint32_t c = 0; c < cod4.client_records.size(); ++c) clients.push_back(c);
    return client_weapon_state_cod4(level.state->level_clock.time, shot_time, cod4.frame_msec,
                                    cod4.end_frame.position_history, clients);
}

std::uint32_t ps_word_cod4(std::span<const std::uint32_t> words, std::size_t slot) {
    // A short player state reads as 0 beyond its end instead of failing.
    return slot < words.size() ? words[slot] : 0u;
}

std::vector<WeaponEventCod4> new_weapon_events_cod4(std::span<const std::uint32_t> words,
                                                    std::int32_t old_sequence) {
    const std::int64_t sequence = static_cast<std::int32_t>(ps_word_cod4(words, FIRE_EVENT_SEQUENCE));
    std::vector<WeaponEventCod4> out;
    // The ring holds only the last four events. With an old sequence of 3 and a current one of 9
    // it returns events 5 to 8; 3 and 4 have been overwritten. An old sequence at or past the
    // current one returns none. The 64-bit type keeps the subtraction from overflowing.
    for (std::int64_t s = std::max<std::int64_t>(old_sequence, sequence - 4); s < sequence; ++s) {
        const std::size_t at = static_cast<std::size_t>(s & 3);
        out.push_back({static_cast<std::int32_t>(ps_word_cod4(words, FIRE_EVENT_SLOTS[at])),
                       static_cast<std::int32_t>(ps_word_cod4(words, FIRE_PARM_SLOTS[at]))});
    }
    return out;
}

float aim_spread_scale_cod4(std::span<const std::uint32_t> words) {
    if (words.size() < AIM_SPREAD_WORDS) return 0.0f;
    // A full scale of 255 becomes 1.
    return finite_word(words, FIRE_AIM_SPREAD_SCALE) / 255.0f;
}

float weapon_spread_cod4(const ViewFieldsCod4& ps, const WeaponMoveParamsCod4& weapon, float scale) {
    SpreadRange range = hip_spread_range_cod4(ps, hip_spread_params(weapon));
    // The sight's spread replaces the minimum only when the weapon is fully raised; partway up,
    // the hip minimum still holds.
    if (ps.fWeaponPosFrac == 1.0f) range.minimum = weapon.f32(weapon_move_param_cod4("adsSpread"));
    // Goes from the minimum at scale 0 to the maximum at 1: with 2 and 6, a scale of 0.5 gives 4.
    return scale * (range.maximum - range.minimum) + range.minimum;
}

std::int32_t fall_damage_cod4(std::int32_t parm, std::int32_t max_health) {
    // `parm` is a percentage of the maximum health, and from 100 up it counts as 110 percent: at
    // 100 health a parm of 100 costs 110.
    const double factor = parm > 99 ? static_cast<double>(1.1f) : static_cast<double>(parm) * static_cast<double>(0.01f);
    // Rounding to float before the cut to an integer matters. For 50 percent of 100 the double is
    // just under 50, because 0.01f is slightly below 0.01; the float is exactly 50, where cutting
    // the double would give 49.
    const float product = static_cast<float>(factor * static_cast<double>(max_health));
    if (std::isnan(product)) return 0;
    // Converting a float beyond the integer's range is undefined, so such values are clamped
    // first.
    if (product >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (product <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(product);
}

PlayerShotHit LevelWeaponFireServicesCod4::trace_players(script::Level& level, const math::Vec3& start,
                                                         const math::Vec3& end, std::uint32_t shooter,
                                                         const world::HitPriorities& priorities,
                                                         const AntilagTableCod4& antilag,
                                                         std::uint32_t mask) {
    // The hit box host is built anew for each trace from the level's posing.
    LevelHitBoxHostCod4 boxes(level, level_hit_posing_cod4(level));
    return trace_players_for_shot_cod4(boxes, start, end, shooter, priorities, antilag, mask);
}

std::optional<VehicleHitCod4> LevelWeaponFireServicesCod4::vehicle_part(script::Level& level,
                                                                        const math::Vec3& start,
                                                                        const math::Vec3& end,
                                                                        float max_fraction,
                                                                        std::uint32_t mask) {
    return level_vehicle_part_cod4(level.state->table(), cod4_host_state(*level.state), start, end, max_fraction, {},
                                   mask);
}

VehicleDamageFilterCod4 LevelWeaponFireServicesCod4::vehicle_filter(script::Level& level,
                                                                    entity::EntityHandle vehicle) {
    return level_vehicle_filter_cod4(cod4_host_state(*level.state), vehicle);
}

void LevelWeaponFireServicesCod4::bullet(script::Level& level, std::uint32_t client,
                                         const BulletWeaponCod4& weapon, const math::Vec3& start,
                                         const math::Vec3& end, std::int32_t shot_time,
                                         const AntilagTableCod4& antilag) {
    LevelHitBoxHostCod4 boxes(level, level_hit_posing_cod4(level));
    fire_level_bullet_cod4(level, running_level_steps_cod4(), boxes, {}, client, client, weapon, start, end,
                           shot_time, antilag);
}

void LevelWeaponFireServicesCod4::throw_grenade(script::Level& level, std::uint32_t client,
                                                std::uint32_t weapon, std::uint32_t launched) {
    const WeaponMoveParamsCod4* params = fire_weapon_params_cod4(cod4_host_state(*level.state), weapon);
    // An unknown weapon throws nothing, and the caller is not told.
    if (params == nullptr) return;
    throw_grenade_cod4(level, client, weapon, *params, launched != 0);
}

void LevelWeaponFireServicesCod4::spawn_rocket(script::Level& level, const RocketShotCod4& shot) {
    const WeaponMoveParamsCod4* params = fire_weapon_params_cod4(cod4_host_state(*level.state), shot.weapon);
    if (params == nullptr) return;
    entity::EntityHandle rocket{};
    {
        // The inner block ends the scratch context as soon as the entity exists, before the rocket
        // is set up.
        gsc::vm::ThrowawayCtx scratch(level.vm);
        Result<entity::EntityHandle> made = level.state->table().spawn_entity(scratch.ctx);
        // If no entity can be made there is no rocket, though fire_rocket still applies its
        // recoil.
        if (!made) return;
        rocket = *made;
    }
    RocketRequestCod4 request;
    request.owner_kind = 1;
    request.owner = shot.client;
    request.owner_team = shot.team;
    request.start = shot.muzzle;
    request.direction = shot.direction;
    spawn_rocket_cod4(level, rocket, shot.weapon, *params, request);
}

void LevelWeaponFireServicesCod4::melee(script::Level& level, std::uint32_t client, std::int32_t shot_time) {
    // Passes itself on, so the melee attack works through the same services as the shots.
    melee_attack_cod4(level, client, shot_time, *this);
}

void LevelWeaponFireServicesCod4::missile_death(script::Level& level, entity::EntityHandle missile) {
    missile_death_cod4(level, missile);
}

void LevelWeaponFireServicesCod4::damage_player(script::Level& level, const PlayerHitCod4& hit) {
    damage_player_cod4(level, running_level_steps_cod4(), hit);
}

WeaponFireServicesCod4& default_weapon_fire_services_cod4() {
    // One shared instance, created on first use; the methods above keep nothing in it between
    // calls.
    static LevelWeaponFireServicesCod4 services;
    return services;
}

void fire_weapon_cod4(script::Level& level, std::uint32_t client, std::int32_t old_sequence,
                      std::int32_t command_time, WeaponFireServicesCod4& services) {
    HostState& cod4 = cod4_host_state(*level.state);
    // A client number out of range or without a player is ignored.
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return;
    brov::cod4::PlayerStateSlots& ps = cod4.client_records[client].player->ps;
    // A copy taken before any handler runs, so an event a handler appends, such as the pick-up
    // sound, is not handled in this pass and cannot overwrite one still waiting.
    const std::vector<WeaponEventCod4> events = new_weapon_events_cod4(ps, old_sequence);
    if (events.empty()) return;
    std::int32_t shot_time = command_time;
    // Only the exact text "0" turns antilag off; a missing variable leaves it on. With it off the
    // shot is dated at the level's time instead of the player's command time.
    if (const Cvar* antilag = cvar_find(level.state->cvars(), "g_antilag"); antilag != nullptr && antilag->value == "0") {
        shot_time = level.state->level_clock.time;
    }
    const ShooterCod4 shooter{level, cod4, client, ps, shot_time, services};
    for (const WeaponEventCod4& e : events) handle_fire_event(shooter, e);
}

}  // namespace brov::game::cod4
