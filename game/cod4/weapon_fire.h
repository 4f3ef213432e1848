#pragma once
// CoD4 weapon fire: after each move of a player the new events of his
// player state's event ring become game effects. Reload steps and grenade
// pull-backs become notifies; a shot kicks the view and fires bullets with
// spread (shotgun pellets each on their own seed), a rocket or a grenade; a
// melee swing runs the melee; a picked-up live grenade is taken over; a
// grenade gone off in the hand kills its holder; a hard landing hurts. Fire
// keeps no timers of its own: fire rate, reloads and ammunition are the
// movement's, fire acts only on the events it finds.
//
// Every event parameter comes from the client and is checked against the
// weapon cache before it indexes anything; an out-of-range one skips its
// event. What fire reaches in other parts of the game (the hit searches,
// the bullets, missiles and damage) goes through `WeaponFireServicesCod4`.
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/antilag.h"
#include "game/cod4/bullet.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/entity_hits.h"
#include "game/cod4/host_state.h"
#include "game/cod4/hit_boxes.h"
#include "game/cod4/player_damage.h"
#include "game/cod4/vehicle_damage.h"
#include "game/cod4/view_geometry.h"
#include "game/script/load.h"
#include "math/vec3.h"
#include "world/bone_trace.h"

namespace brov::game::cod4 {

// The player-state events fire acts on.
inline constexpr std::int32_t EV_GRENADE_PICKUP_SOUND_COD4 = 10;
inline constexpr std::int32_t EV_RELOAD_START_COD4 = 19;
inline constexpr std::int32_t EV_RELOAD_COD4 = 20;
inline constexpr std::int32_t EV_PULLBACK_COD4 = 25;
inline constexpr std::int32_t EV_FIRE_WEAPON_COD4 = 26;
inline constexpr std::int32_t EV_FIRE_WEAPON_LASTSHOT_COD4 = 27;
inline constexpr std::int32_t EV_MELEE_SWING_COD4 = 31;
inline constexpr std::int32_t EV_OFFHAND_PULLBACK_COD4 = 32;
inline constexpr std::int32_t EV_OFFHAND_USE_COD4 = 33;
inline constexpr std::int32_t EV_GRENADE_PICKUP_COD4 = 34;
inline constexpr std::int32_t EV_GRENADE_SUICIDE_COD4 = 62;
inline constexpr std::int32_t EV_LANDING_PAIN_FIRST_COD4 = 106;
inline constexpr std::int32_t EV_LANDING_PAIN_LAST_COD4 = 134;

// A bullet's reach.
inline constexpr float BULLET_RANGE_COD4 = 8192.0f;
// The view counts as on a turret or in a vehicle while either bit is set.
inline constexpr std::uint32_t EF_TURRET_OR_VEHICLE_COD4 = 0x300;

// One event of the ring.
struct WeaponEventCod4 {
    std::int32_t event = 0;
    std::int32_t parm = 0;
    friend bool operator==(const WeaponEventCod4&, const WeaponEventCod4&) = default;
};

// A player-state word; 0 for a slot past the words.
std::uint32_t ps_word_cod4(std::span<const std::uint32_t> words, std::size_t slot);

// The cached movement parameters of a weapon index that came from the
// client; none for an index out of the cache or a weapon without them.
const brov::cod4::WeaponMoveParamsCod4* fire_weapon_params_cod4(const HostState& cod4, std::int64_t index);

// Where a client's shots and swings start and the axis they follow: the
// eye point and the axis of the aim the client's last move left, rolled by
// the view.
struct FireMuzzleCod4 {
    math::Vec3 origin{};
    math::Axis axis{};
};
FireMuzzleCod4 fire_muzzle_cod4(script::Level& level, std::uint32_t client, const brov::cod4::PlayerStateSlots& ps);

// Appends an event to the player's ring and advances its sequence.
void append_ps_event_cod4(brov::cod4::PlayerStateSlots& ps, std::int32_t event, std::int32_t parm);

// The antilag table of a shot at `shot_time`, over every client slot.
AntilagTableCod4 shot_antilag_cod4(script::Level& level, std::int32_t shot_time);

// The events of the ring since `old_sequence`, oldest first: at most the
// last four before `eventSequence`, all read before any is handled.
std::vector<WeaponEventCod4> new_weapon_events_cod4(std::span<const std::uint32_t> words, std::int32_t old_sequence);

// The spread scale the aim gives: `aimSpreadScale` / 255, 0 for words that
// do not reach it.
float aim_spread_scale_cod4(std::span<const std::uint32_t> words);

// The spread in degrees: the hip spread range for the player's stance,
// its minimum replaced by `adsSpread` when the weapon is fully raised,
// blended by `scale`.
float weapon_spread_cod4(const ViewFieldsCod4& ps, const brov::cod4::WeaponMoveParamsCod4& weapon, float scale);

// The damage of a landing event's parameter: 1.1 of the maximum health
// above 99, else the parameter's hundredths of it, the product in double
// rounded to single and truncated (NaN 0, clamped to 32 bits).
std::int32_t fall_damage_cod4(std::int32_t parm, std::int32_t max_health);

// The hit-location ranks of a rifle bullet and of other bullets.
const world::HitPriorities& bullet_hit_priorities_cod4(bool rifle_bullet);

// A bullet that hit a vehicle part, with the damage it does.
struct VehicleShotCod4 {
    VehicleHitCod4 hit;
    std::uint32_t attacker_client = 0;
    std::uint32_t explosion_type = 0;
    std::int32_t damage = 0;
    std::uint32_t damage_flags = 0;
    std::string means_of_death;
    math::Vec3 direction{};
    math::Vec3 point{};
};

// A rocket to spawn.
struct RocketShotCod4 {
    std::uint32_t client = 0;
    std::uint32_t weapon = 0;
    math::Vec3 muzzle{};
    // Not normalised.
    math::Vec3 direction{};
    std::string team;
};

// What fire reaches in the rest of the game.
class WeaponFireServicesCod4 {
public:
    virtual ~WeaponFireServicesCod4() = default;
    virtual PlayerShotHit trace_players(script::Level& level, const math::Vec3& start, const math::Vec3& end,
                                        std::uint32_t shooter, const world::HitPriorities& priorities,
                                        const AntilagTableCod4& antilag, std::uint32_t mask) = 0;
    // The nearest vehicle part before `max_fraction`.
    virtual std::optional<VehicleHitCod4> vehicle_part(script::Level& level, const math::Vec3& start,
                                                       const math::Vec3& end, float max_fraction,
                                                       std::uint32_t mask) = 0;
    // The damage filter of the vehicle.
    virtual VehicleDamageFilterCod4 vehicle_filter(script::Level& level, entity::EntityHandle vehicle) = 0;
    virtual void bullet(script::Level& level, std::uint32_t client, const BulletWeaponCod4& weapon,
                        const math::Vec3& start, const math::Vec3& end, std::int32_t shot_time,
                        const AntilagTableCod4& antilag) = 0;
    // A thrown (`launched` 0) or launched (1) grenade.
    virtual void throw_grenade(script::Level& level, std::uint32_t client, std::uint32_t weapon,
                               std::uint32_t launched) = 0;
    virtual void spawn_rocket(script::Level& level, const RocketShotCod4& shot) = 0;
    virtual void melee(script::Level& level, std::uint32_t client, std::int32_t shot_time) = 0;
    virtual void missile_death(script::Level& level, entity::EntityHandle missile) = 0;
    virtual void damage_player(script::Level& level, const PlayerHitCod4& hit) = 0;
};
// The running level's: the players' search on their posed hit boxes, the
// nearest part among the level's vehicles and their models
// (`level_vehicle_part_cod4`), the vehicle record's damage filter (one that
// lets nothing through for a handle that names no vehicle), the level's
// bullet, `throw_grenade_cod4`, a new entity made the rocket by
// `spawn_rocket_cod4` (no rocket when the entity table is full),
// `melee_attack_cod4` with these services, `missile_death_cod4` and
// `damage_player_cod4` with the running level's steps. It keeps no state;
// test doubles derive from it to watch a step.
class LevelWeaponFireServicesCod4 : public WeaponFireServicesCod4 {
  public:
    PlayerShotHit trace_players(script::Level& level, const math::Vec3& start, const math::Vec3& end,
                                std::uint32_t shooter, const world::HitPriorities& priorities,
                                const AntilagTableCod4& antilag, std::uint32_t mask) override;
    std::optional<VehicleHitCod4> vehicle_part(script::Level& level, const math::Vec3& start,
                                               const math::Vec3& end, float max_fraction,
                                               std::uint32_t mask) override;
    VehicleDamageFilterCod4 vehicle_filter(script::Level& level, entity::EntityHandle vehicle) override;
    void bullet(script::Level& level, std::uint32_t client, const BulletWeaponCod4& weapon,
                const math::Vec3& start, const math::Vec3& end, std::int32_t shot_time,
                const AntilagTableCod4& antilag) override;
    void throw_grenade(script::Level& level, std::uint32_t client, std::uint32_t weapon,
                       std::uint32_t launched) override;
    void spawn_rocket(script::Level& level, const RocketShotCod4& shot) override;
    void melee(script::Level& level, std::uint32_t client, std::int32_t shot_time) override;
    void missile_death(script::Level& level, entity::EntityHandle missile) override;
    void damage_player(script::Level& level, const PlayerHitCod4& hit) override;
};
WeaponFireServicesCod4& default_weapon_fire_services_cod4();

// Handles the new events of `client` since `old_sequence`; `command_time`
// is the usercmd's server time. A slot without a player state does nothing.
void fire_weapon_cod4(script::Level& level, std::uint32_t client, std::int32_t old_sequence,
                      std::int32_t command_time,
                      WeaponFireServicesCod4& services = default_weapon_fire_services_cod4());

}  // namespace brov::game::cod4
