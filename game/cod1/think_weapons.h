#pragma once
// The weapon half of the CoD1/UO client think: where a player's gun is
// (the eye point, the stance-blended spread, the prone view limit), where it
// points (aim angles with sway, bob, idle, recoil and gun kick), what the
// move's weapon events make of it (the weapon actions, the view kick, the
// drop of an exhausted clip-only weapon), and the views of turret users.
//
// Every routine works on the player record it is given and on the values
// handed in; the think calls them in its fixed order on the main thread.
// The three protocol variants (0 for protocol 1, 1 for 6, 2 for 22) differ
// in their rounding, as each routine says.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "game/cod1/combat.h"
#include "game/cod1/pmove.h"
#include "game/cod1/think.h"
#include "game/cod1/think_weapons_ops.h"
#include "game/entity/table.h"
#include "game/host_types/command_state.h"
#include "game/turret.h"
#include "game/weapon/weapon_def.h"
#include "game/weapon/weapon_table.h"
#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game::cod1 {

// ---------------------------------------------------------------------------
// Eye point, stance blend and spread.

// A box trace from the eye forward; none when the caller traces nothing.
// Returns the end point, or none when the trace started in solid.
using EyeTrace = std::function<std::optional<math::Vec3>(const math::Vec3& start, const math::Vec3& end)>;

// The eye moved by the view bob of the player's speed and `bobCycle`; a
// player at rest has none.
math::Vec3 eye_bob_offset(const PlayerCod1& player, const math::Vec3& eye);

// Where the player's shots start. Protocol 1 works on the truncated origin
// and truncates the result; the others add the view height (28 on a UO
// vehicle). A turret user gets neither bob nor lean; a prone UO player
// aiming along the sights looks from up to 19 units forward, as far as
// `trace` lets him. Never below origin z + 8.
math::Vec3 eye_position_cod1(const PlayerCod1& player, const EyeTrace* trace = nullptr);

// The view-height state a spread blends over, taken at game time `game_time`
// for a usercmd held at `command_time`.
struct ViewHeightBlend {
    std::int32_t active = 0;
    std::int32_t elapsed_ms = 0;
    float current = 0.0f;
    float target = 0.0f;
    bool prone = false;
    bool ducked = false;
    bool down = false;
    bool fast = false;
};
ViewHeightBlend view_height_blend_record(const PlayerCod1& player, std::int32_t game_time,
                                         std::int32_t command_time);

// The hip spread minimum blended between its stand, crouch and prone values
// while the view height moves, and the value the blend starts from.
std::pair<float, float> stance_lerp_value(const game::weapon::WeaponDef& def, const ViewHeightBlend& blend);

struct SpreadShot {
    math::Vec3 eye{};
    math::Vec3 forward{};
    math::Vec3 direction{};
};
// The fire direction of a projectile: the aim's forward vector spread by the
// weapon's cone at the disc offset (x, y). `aim` is (pitch, yaw) in degrees.
SpreadShot spread_direction_cod1(const PlayerCod1& player, const game::weapon::WeaponDef& def, bool ads_full,
                                 const ViewHeightBlend& blend, std::array<float, 2> aim, float x, float y);

// The view limit of a prone player on foot; any other player's angles pass.
math::Vec3 prone_view_angles(const PlayerCod1& player, const math::Vec3& angles);

// ---------------------------------------------------------------------------
// Aim angles and sway.

// What one aim computation reads besides the player.
struct WeaponAimInputs {
    const game::weapon::WeaponDef* def = nullptr;  // none: the default definition
    math::Vec3 view{};
    std::int32_t elapsed_ms = 0;
    std::int32_t time = 0;
    float scale = 1.0f;
};

// The gun's rest thresholds and spring, in sub-steps of at most 5 ms, for a
// definition that aims down its sight; `seconds` not above 0 does nothing.
void update_gun_kick(WeaponAimStateCod1& aim, const game::weapon::WeaponDef& def, float ads_fraction,
                     float seconds);

// The sway behind turns: the position and angle pairs follow the turn since
// the previous update, and the previous view becomes `view`. A scoped
// weapon held aimed keeps all of it.
void update_turn_sway(WeaponAimStateCod1& aim, float ads_fraction, const game::weapon::WeaponDef& def,
                      const math::Vec3& view, std::int32_t elapsed_ms, float scale);

// (pitch, yaw, roll) offsets of the last shot's recoil and the aimed bob.
math::Vec3 weapon_fire_offsets(const PlayerCod1& player, const game::weapon::WeaponDef& def, bool real_def,
                               std::int32_t time);

// The idle sway's sines at a game time: of 0.0005, 0.0007 and 0.001 times
// the time, each rounded to float.
struct IdleSwaySines {
    bool known = false;
    std::int32_t time = 0;
    std::array<float, 3> slow{};
};
IdleSwaySines idle_sway_sines_fresh_cod1(std::int32_t time);
// The same, kept from the last time asked on this thread.
const IdleSwaySines& idle_sway_sines_cod1(std::int32_t time);

// The sway bob's sines of a bob cycle byte, each rounded to float: of the
// bob angle a, of 2a, of 4a + pi/2 and of a - 0.15 pi.
struct BobSwaySines {
    bool known = false;
    float once = 0.0f;
    float twice = 0.0f;
    float four_times = 0.0f;
    float behind = 0.0f;
};
BobSwaySines bob_sway_sines_fresh_cod1(std::uint8_t bob_cycle);
// The same, kept per cycle byte on this thread once first asked.
const BobSwaySines& bob_sway_sines_cod1(std::uint8_t bob_cycle);

// (pitch, yaw, roll) offsets of the sway, idle, bob, recoil and gun kick;
// updates the turn sway, the rotation offsets and the idle factor.
math::Vec3 weapon_sway_offsets(PlayerCod1& player, const game::weapon::WeaponDef& def,
                               const WeaponAimInputs& inputs);

// The aim (pitch, yaw) of the weapon for the view.
std::array<float, 2> weapon_aim_angles(PlayerCod1& player, const WeaponAimInputs& inputs);

// Once per usercmd: the gun kick, then the aim and its offset. Nothing for a
// player not playing or held. At most 200 ms count.
void update_weapon_aim_cod1(PlayerCod1& player, const math::Vec3& view, std::int32_t msec, std::int32_t time,
                            const game::weapon::WeaponTable& weapons);

// The aim without a weapon over 100 ms from the previous view, for a spawn.
void refresh_weapon_aim_cod1(PlayerCod1& player, std::int32_t time);

// ---------------------------------------------------------------------------
// Weapon actions.

inline constexpr std::int32_t EVENT_FIRE_WEAPON = 159;
inline constexpr std::int32_t EVENT_FIRE_WEAPON_160 = 160;
inline constexpr std::int32_t EVENT_FIRE_LAST_SHOT = 161;
inline constexpr std::int32_t EVENT_MELEE = 165;
inline constexpr std::int32_t EVENT_FIRE_MG = 168;
inline constexpr std::int32_t EVENT_FIRE_SECOND_WEAPON = 4261;
inline constexpr std::int32_t EVENT_GRENADE_IN_HAND = 4306;
inline constexpr std::int32_t EVENT_LANDING_PAIN_FIRST = 116;
inline constexpr std::int32_t EVENT_LANDING_PAIN_LAST = 138;
inline constexpr std::int32_t EVENT_BULLET_TRACER = 171;

enum class WeaponActionKind : std::uint8_t {
    Bullet = 0,
    Melee = 1,
    Grenade = 2,
    FallingDamage = 3,
    HeldGrenade = 4,
    Spot = 5,
    Projectile = 6,
};

struct WeaponAction {
    WeaponActionKind kind = WeaponActionKind::Bullet;
    std::uint32_t client = 0;
    std::uint32_t weapon = 0;
    std::int32_t parameter = 0;
    std::array<float, 2> aim{};
    ViewHeightBlend blend;
    bool ads_full = false;
    friend bool operator==(const WeaponAction& a, const WeaponAction& b) {
        return a.kind == b.kind && a.client == b.client && a.weapon == b.weapon && a.parameter == b.parameter &&
               a.aim == b.aim && a.ads_full == b.ads_full;
    }
};

struct WeaponActionsCod1 {
    std::vector<WeaponAction> actions;
    std::vector<RadiusEventCod1> radius_events;
    bool drop = false;
    std::uint32_t drop_weapon = 0;
};

// The move's events in order as weapon actions, with a radius event for
// every bullet and projectile and the drop of an exhausted clip-only weapon
// after its last shot. An ammunition index of 64 or more is an internal
// error.
WeaponActionsCod1 build_weapon_actions(const PlayerCod1& player, std::uint32_t client,
                                       std::span<const MoveEvent> events,
                                       const game::weapon::WeaponTable& weapons, std::int32_t game_time,
                                       std::int32_t command_time);

// The view kick of one fire event: under protocols 6 and 22 two discarded
// draws and two that push the gun-kick velocities within the weapon's hip or
// ADS ranges; nothing (and no draw) under protocol 1 or without a weapon.
void apply_fire_kicks_cod1(PlayerCod1& player, const game::weapon::WeaponTable& weapons,
                           const MoveEvent& event, math::GameRandom& random);

// The damage of a landing pain of `percent`: 1.1 times the maximum health
// from 100 up, 0 for 0. Protocol 1 in double, the others through single.
std::int32_t falling_damage_cod1(std::int32_t percent, std::int32_t max_health, std::uint8_t variant);

// A spot that found nothing usable gives its shot back, up to the clip
// size. A clip index of 64 or more is an internal error.
void give_back_spot_shot(PlayerCod1& player, const game::weapon::WeaponDef& def);

// Where a binocular spot along start to end lands: the struck point, or
// the end of a trace that met nothing; none into the sky.
std::optional<math::Vec3> spot_point(const game::cod1::BodyTraceHit& hit, const math::Vec3& start,
                                     const math::Vec3& end);

// The tracer chance of a UO bullet from the cvar text (empty when the cvar
// is missing), and whether a draw `u` in [0, 1) makes a tracer.
float tracer_chance(std::optional<std::string_view> cvar_text);
bool draws_tracer(float chance, float u);
// The cvar a weapon class reads its tracer chance from.
std::string_view tracer_cvar_name(const game::weapon::WeaponDef& def);

// The grenade's throw velocity from the aim: forward times the speed, the
// upward speed added to z in double.
math::Vec3 grenade_throw_velocity(std::array<float, 2> aim, float speed, float speed_up);

// ---------------------------------------------------------------------------
// Turret views.

// One user's view held to its turret's arcs.
struct TurretView {
    std::uint32_t turret = 0;
    std::uint8_t index = 0;
    math::Vec3 angles{};
};

// Marks the turret used by `user`, then holds the view's offsets from the
// turret's angles to the arcs: below the minimum the minimum, then above
// the maximum the maximum (so crossed arcs end at the maximum, and a NaN
// bound limits nothing). Returns (pitch, yaw, 0).
math::Vec3 clamp_turret_arc_angle(game::TurretRecord& turret, std::uint64_t user, const math::Vec3& origin,
                                  Stance stance, const math::Vec3& view, const math::Vec3& base);

// The turret's angles and record for an aim; none when it has no record.
using TurretLookup = std::function<std::optional<std::pair<math::Vec3, game::TurretRecord*>>(
    const game::entity::EntityHandle&)>;

// Takes the pending list: every aim becomes a view held to its turret's
// arcs (the index byte is the turret's `use_byte`), every leave goes back on
// the list in order.
std::vector<TurretView> apply_turret_views_cod1(std::vector<TurretOp>& pending, const TurretLookup& lookup,
                                                const math::Vec3& origin, Stance stance,
                                                const math::Vec3& view);

// Puts the player on the turret of `view` and turns him to it, with delta
// angles that keep his own usercmd angles consistent. Protocols 1 and 6
// lock the view.
void apply_turret_view_to_player(PlayerCod1& player, const TurretView& view);

// ---------------------------------------------------------------------------
// The steps of the think that carry these out on the running level.

// The place of a precached model in the level's model list (from 1), or 0
// when nothing precached it.
std::int32_t precached_model_index(game::host::GameHost& host, std::string_view model);

// The drop the actions decided, on the game-side record: the weapon's bit
// and every weapon slot holding it cleared (weapons 64 and up have none).
void drop_weapon_from_record(game::host::ClientGameState& record, const WeaponActionsCod1& actions);

// Spawns the rocket a projectile weapon fires from `start` along
// `direction` at the frame's game time `time` (its flight is dated 50 ms
// earlier by the rocket record), exploding as `kind` (the explosion kind
// code of the weapon's projectile kind name); an error is the reason it was
// not spawned, which the think logs. The vehicles' rocket code sets it;
// until then it spawns nothing and succeeds. Main thread only.
using RocketLauncherCod1 =
    std::function<Status(LevelCod1& level, std::uint32_t client, const math::Vec3& start, const math::Vec3& direction,
                         std::uint32_t weapon, std::uint8_t kind, std::int32_t time)>;
RocketLauncherCod1& rocket_launcher_cod1();

// Carries out the actions in order: bullets and melee (traced against the
// world and the players' boxes, each segment offered to the damage
// triggers it crosses), falling damage, a grenade going off in the
// hand, thrown grenades, binocular spots and projectiles. Actions whose
// weapon or shooter is gone are skipped.
void run_weapon_actions(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& context,
                        std::span<const WeaponAction> actions);

// The turret uses the use key asked for client `client` this think, moved
// from the level's turret use requests to its pending aims, so that the
// think mounts him on the turret at once; other clients' requests stay.
void take_turret_use_requests_cod1(LevelCod1& level, std::uint64_t client);

// The turret views of the level's pending aims, put on the player.
void apply_think_turret_views(LevelCod1& level, PlayerCod1& player, const math::Vec3& origin, Stance stance,
                              const math::Vec3& view);

}  // namespace brov::game::cod1
