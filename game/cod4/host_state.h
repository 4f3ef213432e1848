#pragma once
// The CoD4 part of a level state: the missile attractor table, the timed
// entities, the vehicles, the model map the tag routines read and the stack
// of radius damage jobs. What CoD4 combat and the CoD4 host compute for
// these records (blast hits, player damage, vehicle damage filters, client
// records) is reached through `Cod4Services`, whose defaults do nothing, so
// that a level without them still runs. Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cod4/net/usercmd.h"
#include "cod4/net/wire.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/bullet_records.h"
#include "game/cod4/client_motion.h"
#include "game/cod4/end_frame_records.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/hit_box_records.h"
#include "game/cod4/level_records.h"
#include "game/cod4/model_body_records.h"
#include "game/cod4/vehicles.h"
#include "game/cod4/weapon_asset.h"
#include "game/cod4/weapon_cache.h"
#include "game/corpse.h"
#include "game/entity/table.h"
#include "game/host_types/host_records.h"
#include "game/level/level_records.h"
#include "game/turret_info.h"
#include "gsc/value.h"
#include "math/game_random.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "net/trajectory.h"

namespace brov::game::host {
class GameHost;
}
namespace brov::gsc::vm {
class ScriptCtx;
}
namespace brov::world {
class XAnimCache;
}
namespace brov::fs {
class AssetSource;
}

namespace brov::game::cod4 {

class TraceWorldCod4;

// The log target of the CoD4 combat lines (damage, hit poses).
inline constexpr std::string_view COMBAT_TARGET_COD4 = "brov_server::game::cod4::combat";

inline constexpr std::size_t ATTRACTOR_SLOT_COUNT = 32;
inline constexpr std::uint32_t ATTRACTOR_FIXED = 0;
inline constexpr std::uint32_t ATTRACTOR_ENTITY = 1;
inline constexpr std::uint32_t ATTRACTOR_FREE = 2;

struct AttractorSlot {
    // ATTRACTOR_FIXED, ATTRACTOR_ENTITY or ATTRACTOR_FREE.
    std::uint32_t kind = ATTRACTOR_FREE;
    // The followed entity; unused by a fixed point.
    entity::EntityHandle entity{};
    // The fixed point; zero for an entity follower.
    math::Vec3 origin{};
    float strength = 0.0f;
    float max_dist = 0.0f;
    // An attractor; a repulsor when clear.
    bool attractor = false;
};
using AttractorTable = std::array<AttractorSlot, ATTRACTOR_SLOT_COUNT>;

// An entity the frame frees once its time is over.
struct TimedEntity {
    std::uint32_t kind = 0;
    std::int32_t expiry = 0;
    entity::EntityHandle entity{};
    std::int32_t start = 0;
};

// A missile in flight.
struct MissileRecordCod4 {
    entity::EntityHandle entity{};
    // 0 flying, 1 exploded.
    std::int32_t state = 0;
    std::int32_t owner_kind = 0;
    std::uint32_t owner = 0;
    // Bit 0: `override_owner` stands for the owner.
    std::uint8_t owner_override = 0;
    std::uint32_t override_owner = 0;
    bool removed = false;
    bool in_flight = false;
    // What the bullet search's entity bounds read: whether it can be hit at
    // all, its contents byte (the contents are it shifted left by 21, with
    // 0x2100 added) and its model's lower-cased name.
    bool collidable = true;
    std::uint8_t contents = 0;
    std::string model;
    // The current position.
    math::Vec3 origin{};
    math::Vec3 velocity{};
    // Set once a Hellfire-type missile reached its climb speed.
    bool climbed = false;
    // The index in the weapon list and its cache.
    std::uint32_t weapon = 0;
    // The level time of the explosion, while `state` is 1.
    std::int32_t explosion_time = 0;
    // The position and angle trajectories; trType 0 at rest, 1 at its base,
    // 2 linear, 5 falling under gravity.
    net::Trajectory pos;
    net::Trajectory apos;
    math::Vec3 angles{};
    // The target of a guided missile.
    bool has_target = false;
    entity::EntityHandle target{};
    math::Vec3 target_offset{};
    // The level time at which a rocket's motor starts.
    std::int32_t motor_start = 0;
    // 1022 the world, 1023 none.
    std::uint32_t ground = 1023;
    // The surface type of the last impact.
    std::uint32_t surface = 0;
    // Down along it the support check looks for what the missile rests on.
    math::Vec3 rest_dir{};
    // Bit value 0x20 set and bit value 2 toggled by the explosion.
    std::uint32_t flags = 0;
    bool grenade = false;
    bool rocket = false;
    // The level time at which it explodes by itself; 0 or less for none.
    std::int32_t fuse_time = 0;
    float distance_flown = 0.0f;
    // Bit value 0x10000: it has drifted; 0x20000: it never drifts.
    std::uint32_t drift_flags = 0;
    // A rocket's destabilize time in ms, then the pass's drift interval.
    float drift_interval = 0.0f;
    math::Vec3 curve{};
    // The owner's "sessionteam" at the spawn; empty when it had none.
    std::string owner_team;
    // The last four impact events and their surface types, in the slots of
    // `event_sequence` & 3; `event_wraps` counts the sequence's wraps.
    std::array<std::int32_t, 4> events{};
    std::array<std::int32_t, 4> event_params{};
    std::uint8_t event_sequence = 0;
    std::int32_t event_wraps = 0;
    // A rocket's fire request word, carried unchanged.
    std::uint32_t request_word = 0;
    std::int32_t launch_time = 0;
    std::int32_t spawn_time = 0;
    // A frag grenade (`offhandClass` 1).
    bool frag = false;
    // Set when it came to rest with no timed detonation: the next frame's
    // step explodes it.
    bool explode_next_frame = false;
};

inline constexpr std::uint32_t MISSILE_DRIFTED_COD4 = 0x10000;
inline constexpr std::uint32_t MISSILE_NEVER_DRIFTS_COD4 = 0x20000;

// The event entity a missile's explosion leaves for the clients; the level
// frame frees it at `free_time`.
struct ExplosionEventCod4 {
    bool smoke = false;
    std::int32_t free_time = 0;
    entity::EntityHandle entity{};
    std::uint32_t weapon = 0;
    // Whole numbers.
    math::Vec3 position{};
    std::uint32_t event = 0;
    std::uint32_t event_parm = 0;
    std::uint32_t surface = 0;
    std::uint32_t entity_flags = 0;
    std::int32_t time = 0;
};

// A player's share of a splash: (client, damage).
struct SplashDamageCod4 {
    std::uint32_t client = 0;
    std::int32_t damage = 0;
    friend bool operator==(const SplashDamageCod4&, const SplashDamageCod4&) = default;
};
inline constexpr std::size_t SPLASH_RING_SIZE_COD4 = 4096;

// A queued explosion of a missile, with a replacement for its owner; an
// `end` entry closes the list.
struct ExplosionRequestCod4 {
    bool end = false;
    entity::EntityHandle missile{};
    std::optional<std::uint32_t> owner;
    // 0 leaves the missile without owner and 1 makes the player
    // `owner_client` its owner before it explodes; 2 keeps its owner.
    std::int32_t owner_kind = 2;
    std::uint32_t owner_client = 0;
};

inline constexpr std::uint32_t TURRET_FIRE_PROJECTILE_COD4 = 1;

// A vehicle turret's queued shot: from the tag (the vehicle's origin
// without one), a projectile (kind 1, turned out of the entity made for it
// in advance) or a bullet; an `end` entry closes the list.
struct TurretFireRequestCod4 {
    bool end = false;
    std::optional<std::string> tag;
    entity::EntityHandle vehicle{};
    std::uint32_t kind = 0;
    entity::EntityHandle projectile{};
    std::uint32_t weapon = 0;
    // What the script aimed the shot at (an entity, plus an offset from it).
    bool has_target = false;
    entity::EntityHandle target{};
    math::Vec3 offset{};
};

// An entry of the host's second owner list of missiles.
struct MissileOwnerCod4 {
    bool has_owner = false;
    std::uint32_t owner = 0;
    std::uint32_t entity = 0;
};

// A weapon lying in the world. Its trajectory starts at `first_position`
// (trBase) with the velocity `first_vector` (trDelta, units per second);
// `second_position` is where it is now and `second_vector` is not used by
// its motion.
struct ItemRecordCod4 {
    entity::EntityHandle entity{};
    math::Vec3 first_vector{};
    math::Vec3 first_position{};
    math::Vec3 second_vector{};
    math::Vec3 second_position{};
    // Pitch, yaw, roll in degrees.
    math::Vec3 angles{};
    std::uint32_t value = 0;
    // The index in the weapon list, 0 none.
    std::uint32_t weapon = 0;
    // The slot barred from taking it until `dropper_bar_end`; 64 once
    // nobody is.
    std::uint32_t dropper = 64;
    std::int32_t dropper_bar_end = 0;
    // 0 at rest, 3 linear step, 5 falling; 10 is left alone.
    std::uint32_t trType = 0;
    std::int32_t trTime = 0;
    std::int32_t trDuration = 0;
    // The entity number it rests on, 1023 for none.
    std::uint32_t ground = 1023;
    std::int32_t clip = 0;
    std::int32_t stock = 0;
    std::uint32_t alternate_weapon = 0;
    std::int32_t alternate_clip = 0;
    std::int32_t alternate_stock = 0;
    // The dropper's model byte of the weapon.
    std::uint8_t weapon_model = 0;
};

// The dropped weapons a level keeps: only the first `g_maxDroppedWeapons`
// slots are used, and when they are full the weapon farthest from the
// playing clients gives its slot up.
inline constexpr std::size_t DROPPED_WEAPON_SLOT_COUNT_COD4 = 32;
using DroppedWeaponSlotsCod4 = std::array<std::optional<entity::EntityHandle>, DROPPED_WEAPON_SLOT_COUNT_COD4>;

// The level's indexed weapon list: definitions by weapon index, and the
// ammo and clip names they point into. Never empty: entry 0 ("no weapon":
// empty texts, no alternate, everything else zero) and one empty name each.
struct Cod4WeaponTable {
    std::vector<WeaponDefCod4> records;
    std::vector<std::string> ammo_names;
    std::vector<std::string> clip_names;
};

// An entry of the level's weapon table, built from a zone weapon or a
// weapon file and shared between the table and its copies.
struct Cod4WeaponDef {
    // The "worldModel" list's names, none where an entry names nothing.
    std::vector<std::optional<std::string>> world_models;
    // The world models present, in order, then "projectileModel" when set.
    std::vector<std::string> models;
    WeaponDefCod4 def;
    // "altWeapon" as written; "useHintString", "dropHintString".
    std::optional<std::string> alt_weapon;
    // None for a definition under 2168 bytes.
    std::shared_ptr<const brov::cod4::WeaponMoveParamsCod4> move_params;
    std::optional<std::string> use_hint;
    std::optional<std::string> drop_hint;
    // 0 for a definition under 1972 bytes.
    float player_spread = 0.0f;
    // What a mounted gun reads of a "turret" class weapon; none for any
    // other class. A stock install keeps its turret weapons only here.
    std::optional<TurretInfo> turret;
};
// The weapon table: entries by ASCII-lower-cased weapon name.
using Cod4WeaponDefs = std::map<std::string, std::shared_ptr<const Cod4WeaponDef>, std::less<>>;

// The weapon limit of a CoD4 level: indexes 1 to 127.
inline constexpr std::uint32_t WEAPON_LIMIT_COD4 = 127;

// A client's stats block: 8192 bytes, the CRC-32 (zlib's) of bytes 4 onwards
// in bytes 0 to 3, little-endian.
inline constexpr std::size_t STATS_BLOCK_BYTES = 8192;
using StatsBlock = std::array<std::uint8_t, STATS_BLOCK_BYTES>;

// A string table of the level's zones, as the level setup keeps it.
struct StringTableRecordCod4;
// The level's string tables by ASCII-lower-cased name.
using StringTableMapCod4 = std::map<std::string, std::shared_ptr<const StringTableRecordCod4>, std::less<>>;

// One column of a string table made searchable: the table it was built from
// and, for each present cell of the column, its ASCII-lower-cased text with
// the first row holding it.
struct TableColumnIndex {
    std::shared_ptr<const StringTableRecordCod4> table;
    std::map<std::string, std::int32_t, std::less<>> rows;
};

// What a client's use key has armed.
struct UseStateCod4 {
    // 1: armed.
    std::int32_t state = 0;
    std::uint32_t entity = 0;
    std::uint32_t generation = 0;
    std::int32_t start_time = 0;
};

// A mounted turret's shot: the gunner, the level time, the muzzle, the point
// 8192 units along the view and the end point the spread moved it to.
struct TurretShotCod4 {
    std::uint64_t client = 0;
    std::int32_t time = 0;
    math::Vec3 muzzle{};
    math::Vec3 aim{};
    math::Vec3 end{};
    friend bool operator==(const TurretShotCod4&, const TurretShotCod4&) = default;
};
inline constexpr std::size_t TURRET_SHOT_HISTORY_COD4 = 4096;

// Where a client stands with a turret: on none, on one, or asked to leave
// the one it is on.
enum class ClientTurretCod4 : std::uint8_t { None = 0, OnTurret = 1, Leaving = 2 };

// A client's CoD4 record in its fresh form: no player state, which is what a
// free slot is on the game side (the engine-side word of the slot is the
// level's `ClientGameState::state`). The player state and its work areas are
// the client's while it has one (`init_game_client_cod4` to
// `free_client_slot_cod4`).
struct ClientRecordCod4 {
    std::string name;
    // The GUID the client connected with; empty for a bot.
    std::string guid;
    float scale = 1.0f;
    std::optional<std::uint32_t> link;
    // Set while the client is shell-shocked; `stopshellshock` clears it.
    bool shellshock = false;
    // The spawn flag bytes: (1, 0) at set-up, (0, 1) when it is to begin again.
    std::array<std::uint8_t, 2> spawn_flags{};
    std::optional<brov::cod4::PlayerStateWireCod4> player;
    UseStateCod4 use;
    std::optional<brov::cod4::Cod4UserCmd> last_usercmd;
    std::optional<brov::cod4::Cod4UserCmd> previous_move;
    std::array<float, 2> smoothed_velocity{};
    // A client number, -1 for none.
    std::int32_t follow_target = -1;
    std::int32_t inactivity_deadline = 0;
    bool inactivity_warned = false;
    std::uint8_t pmove_carried = 0;
    ClientTurretCod4 turret = ClientTurretCod4::None;
    // Set when attack was held at the turret's last ready end frame.
    bool turret_fire_button = false;
    // Set by a link of the player, cleared by an unlink and a spawn.
    bool linked = false;
    std::int32_t spawn_count = 0;
    // Sent with the client's snapshot; taken from its game record at spawn.
    std::int32_t max_health = 0;
    // Bit n: perk n of the CoD4 perk list.
    std::uint32_t perks = 0;
    // Set on entering last stand; hits before `last_stand_guard` (level
    // time, ms) are ignored.
    bool last_stand = false;
    std::int32_t last_stand_guard = 0;
    // The knockback the damage code adds beside the body's velocity.
    math::Vec3 knock_velocity{};
    // Set only in the frames whose end frame gave the client an archived
    // view (the killcam); the snapshot picks its frame by
    // `archived_view_time` then.
    bool archived_view = false;
    std::int32_t archived_view_time = 0;
    // The end frame's copy of the game record's health.
    std::int32_t health = 0;
    // Set by `setrank`; the client entry of the snapshots carries both.
    std::uint8_t rank = 0;
    std::uint8_t prestige = 0;
    // The sound of this client's last HUD pulse: 1 to 31, 0 before the first.
    std::int32_t pulse_sound = 0;
    // Set when the client last sent voice while playing, with the level time
    // of that packet; `istalking` reads them.
    bool talking = false;
    std::int32_t talk_time = 0;
};

// The weapon side of a client that the log lines and the think read.
struct ClientWeaponRecordCod4 {
    // The client's log identity text as the connection keeps it.
    std::string log_identity;
    float scale = 1.0f;
    std::uint16_t field = 2;
};

// A picked death animation: the legs and torso animations with their
// timers, and its duration; `present` false when the client has none.
struct DeathAnimPick {
    bool present = false;
    std::int32_t legs_anim = 0;
    std::int32_t torso_anim = 0;
    std::int32_t legs_timer = 0;
    std::int32_t torso_timer = 0;
    std::uint32_t duration = 0;
};
// What a hurt or killed player's death view needs: one record per victim,
// taken whole by the next frame's damage effects step.
struct DamageEffectCod4 {
    // The attacker as the kill record carries it, copied unchanged.
    std::array<std::uint8_t, 16> attacker_reference{};
    std::uint32_t direction_flag = 0;
    math::Vec3 direction{};
    DeathAnimPick death_anim;
    std::uint32_t yaw_known = 0;
    std::int32_t yaw = 0;
    std::uint64_t victim = 0;
    std::int32_t damage = 0;
    std::int32_t damage_flags = 0;
    bool killed = false;
};

// A grenade a death leaves behind, created by the next damage-effects drain.
struct PendingGrenadeCod4 {
    entity::EntityHandle owner{};
    std::uint32_t weapon = 0;
    math::Vec3 origin{};
    math::Vec3 velocity{};
    std::int32_t fuse_ms = 0;
};

inline constexpr std::size_t CLIENT_TABLE_COUNT_COD4 = 64;
inline constexpr std::size_t SMALL_TABLE_COUNT_COD4 = 32;

// One tag pose in model space.
struct TagPose {
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 position{};
};
// A model of the map: its tag names in model order and the tag poses CoD4
// combat computed for them (none until it has).
struct ModelTags {
    std::vector<std::string> tag_names;
    std::optional<std::vector<TagPose>> tag_poses;
};
// Models by their ASCII-lower-cased name.
using ModelMap = std::map<std::string, ModelTags, std::less<>>;

// An effect entity of `spawnfx` (kind 8, fired by `triggerfx`) or
// `playloopedfx` (kind 9, repeating by itself): what its network state
// carries beside the entity.
struct ScriptEffectEntity {
    std::uint32_t kind = 0;
    // The effect id's low 8 bits.
    std::uint32_t effect = 0;
    math::Vec3 origin{};
    math::Vec3 angles{};
    // Level time (ms) of the last `triggerfx`; 0 until then.
    std::int32_t trigger_time = 0;
    float cull_distance = 0.0f;
    // The repeat in ms; 0 for a `spawnfx` effect.
    std::int32_t period = 0;
    friend bool operator==(const ScriptEffectEntity&, const ScriptEffectEntity&) = default;
};
inline constexpr std::uint32_t SPAWNED_EFFECT_KIND_COD4 = 8;
inline constexpr std::uint32_t LOOPED_EFFECT_KIND_COD4 = 9;
// By packed `EntityHandle`.
using ScriptEffectMap = std::map<std::uint64_t, ScriptEffectEntity>;

// A launched physics object: when it was launched, where it was struck and
// with what force; its snapshot state runs the clients' physics on them.
struct PhysicsObjectCod4 {
    std::int32_t launch_time = 0;
    math::Vec3 contact{};
    math::Vec3 force{};
};
// By packed `EntityHandle`.
using PhysicsMapCod4 = std::map<std::uint64_t, PhysicsObjectCod4>;

// The level's animations by ASCII-lower-cased name, as the level setup keeps
// them (length and notetracks among them).
struct AnimRecordCod4;
using LevelAnimsCod4 = std::map<std::string, std::shared_ptr<const AnimRecordCod4>, std::less<>>;

// A radius damage target: kind 0 a player (second id the entity number),
// 1 a vehicle and 2 and above a damageable entity (the ids its handle).
struct RadiusTarget {
    std::uint32_t kind = 0;
    std::uint32_t first = 0;
    std::uint64_t second = 0;
};

struct RadiusDamageJob {
    bool has_weapon = false;
    std::uint32_t weapon = 0;
    // Still to do, in the order the builtin found them; `next` is the first.
    std::vector<RadiusTarget> targets;
    std::size_t next = 0;
    std::string means_of_death = "MOD_EXPLOSIVE";
    entity::EntityHandle attacker{};
    math::Vec3 origin{};
    float range = 1.0f;
    float max_damage = 0.0f;
    float min_damage = 0.0f;
    // The entity that caused it, and the cone (cosine −1 for a full sphere).
    bool has_inflictor = false;
    entity::EntityHandle inflictor{};
    float cone_cos = -1.0f;
    math::Vec3 cone_axis{};
};

// A notification for one entity: event name and arguments.
struct EntityNotification {
    std::string event;
    std::vector<gsc::Value> args;
};

// The hit of a blast on a target.
struct BlastHit {
    float damage = 0.0f;
    math::Vec3 direction{};
    math::Vec3 point{};
};

// What CoD4 combat and the CoD4 host compute for the records above; the
// host state starts with the combat form (`combat_cod4_services`).
class Cod4Services {
public:
    virtual ~Cod4Services() = default;
    // The blast's hit on a vehicle or a damageable entity, its fields read
    // through the script context; none when it misses.
    virtual std::optional<BlastHit> blast_hit_read(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                   const RadiusDamageJob& job, entity::EntityHandle target) = 0;
    // Whether the weapon of that index has class code 6 (rocket launcher);
    // false for an index that names no weapon record.
    virtual bool weapon_class_is_6(host::GameHost& host, std::uint32_t weapon) = 0;
    // Whether the vehicle's definition leaves it unharmed by this means of
    // death, these flags and the weapon class test.
    virtual bool vehicle_unharmed(const HelicopterCod4&, std::string_view means_of_death, std::uint32_t flags,
                                  bool weapon_class_6) = 0;
    // Hands notifications of an entity to the delivery step.
    virtual void deliver(host::GameHost&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                         std::vector<EntityNotification>) = 0;
    // A damageable entity's notifications for a blast hit.
    virtual std::vector<EntityNotification> entity_damage_notifications(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                        entity::EntityHandle, const RadiusDamageJob&,
                                                                        const BlastHit&) = 0;
    // Whether the client's CoD4 record is in use.
    virtual bool client_in_use(host::GameHost&, std::uint32_t client) = 0;
    // The player damage callback's arguments for the blast, before
    // `extra_callback_args`; none when the blast does not damage the player.
    virtual std::optional<std::vector<gsc::Value>> player_damage_args(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                      const RadiusDamageJob&,
                                                                      std::uint32_t client) = 0;
};
Cod4Services& default_cod4_services();

struct HostState {
    AttractorTable attractors{};
    std::vector<TimedEntity> timed_entities;
    std::vector<HelicopterCod4> vehicles;
    ModelMap models;
    // The newest job last.
    std::vector<RadiusDamageJob> radius_jobs;
    // The running radius damage's copy of what `setplayerignoreradiusdamage`
    // set in the shared combat state (cleared when a job ends).
    bool players_ignore_radius_damage = false;
    Cod4Services* services = &default_cod4_services();

    std::vector<MissileRecordCod4> missiles;
    std::vector<MissileOwnerCod4> missile_owners;
    // Taken whole by the missile pass and the turret fire step.
    std::vector<ExplosionRequestCod4> explosion_requests;
    std::vector<ExplosionEventCod4> explosion_events;
    // The splash damage dealt to players, oldest first, at most
    // `SPLASH_RING_SIZE_COD4`; `splash_drops` counts those pushed out.
    std::deque<SplashDamageCod4> splash_damage;
    std::uint64_t splash_drops = 0;
    std::vector<TurretFireRequestCod4> turret_fire_requests;
    std::vector<ItemRecordCod4> items;
    DroppedWeaponSlotsCod4 dropped_weapon_slots{};
    // The legs animation of each cloned body, by its entity number.
    std::map<std::uint32_t, std::uint32_t> body_legs_anims;
    // The registered weapon names in registration order (index 1 the first).
    std::vector<std::string> weapon_names;
    Cod4WeaponTable weapon_table;
    Cod4WeaponDefs weapon_defs;
    // One record per row of `weapon_table`, kept in step by
    // `sync_weapon_cache_cod4`.
    WeaponCacheCod4 weapon_cache;
    std::vector<DamageEffectCod4> damage_effects;
    std::vector<PendingGrenadeCod4> pending_grenades;
    // The values the kill code leaves for the player death callback.
    level::PlayerCallbackValues callback_values;
    // One per client slot.
    std::vector<StatsBlock> stats_blocks;
    // None before a level setup gave them.
    std::shared_ptr<const StringTableMapCod4> string_tables;
    // By (lower-cased table name, search column); built on a column's first
    // search and rebuilt whole when the table object changed.
    std::map<std::pair<std::string, std::int32_t>, TableColumnIndex> table_column_index;
    std::vector<ClientRecordCod4> client_records;
    std::vector<ClientWeaponRecordCod4> client_weapons = std::vector<ClientWeaponRecordCod4>(CLIENT_TABLE_COUNT_COD4);
    // The per-client tables and the 32-entry tables, in their empty form;
    // empty entries are none.
    std::array<std::array<std::uint32_t, CLIENT_TABLE_COUNT_COD4>, 3> client_words{};
    std::array<std::array<math::Vec3, CLIENT_TABLE_COUNT_COD4>, 2> client_points{};
    std::array<std::optional<std::array<std::uint8_t, 48>>, CLIENT_TABLE_COUNT_COD4> client_small_records{};
    std::vector<std::optional<std::vector<std::uint8_t>>> client_large_records =
        std::vector<std::optional<std::vector<std::uint8_t>>>(CLIENT_TABLE_COUNT_COD4);
    std::array<std::vector<std::uint32_t>, CLIENT_TABLE_COUNT_COD4> client_lists{};
    std::array<std::optional<std::array<std::uint32_t, 3>>, SMALL_TABLE_COUNT_COD4> small_triples{};
    std::array<std::optional<std::array<std::uint32_t, 9>>, SMALL_TABLE_COUNT_COD4> small_nines{};
    // `pick_random_spawn_cod4` draws from it; the same start on every level.
    math::LaggedState spawn_random = math::seed_crt_random(24301);
    // The host's own ring, seeded from the level data at load.
    math::LaggedState random_ring = math::seed_crt_random(1);
    // The host's lookup tables, copied in at load.
    std::array<std::vector<std::uint8_t>, 7> lookup_tables{};
    std::array<std::uint16_t, 2> counters{};

    // The level clock's rate: frames per second (10 to 1000, else 20), the
    // frame length in ms, and the level time before the frame now running.
    std::int32_t fps = 20;
    std::int32_t frame_msec = 50;
    std::int32_t previous_level_time = 0;
    // Hidden model parts by entity number (`hidepart`, `showpart`).
    HiddenPartsTable hidden_parts;
    // The two side tables by packed entity handle that the level frame purges
    // of dead entities: one word per entity, and seven.
    std::map<std::uint64_t, std::uint32_t> entity_words;
    std::map<std::uint64_t, std::array<std::uint32_t, 7>> entity_sevens;
    // The corpse pass's motion of each body-queue slot.
    CorpseMotions corpses{};
    // The solid brush models of the last frame, for the bullet traces.
    std::vector<BrushModelEntityState> brush_models;
    // The level's collision world as the frame traces it; none while the
    // level has none.
    std::shared_ptr<const TraceWorldCod4> trace_world;
    // Per client: the buttons of the last usercmd, the newly pressed ones
    // since the frame took them, the last `pm_flags`, the radar flags and
    // the ammunition counts.
    std::array<std::uint32_t, CLIENT_TABLE_COUNT_COD4> last_buttons{};
    std::array<std::uint32_t, CLIENT_TABLE_COUNT_COD4> pressed_buttons{};
    std::array<std::uint32_t, CLIENT_TABLE_COUNT_COD4> last_pm_flags{};
    std::array<std::uint32_t, CLIENT_TABLE_COUNT_COD4> radar_flags{};
    std::array<std::array<std::int32_t, 64>, CLIENT_TABLE_COUNT_COD4> ammo_counts{};
    // What the level frame carries from one frame to the next.
    LevelFrameCod4 frame;
    // What the client think and movement keep between usercmds.
    ClientMotionCod4 motion;
    // What the end frames keep, and the archives of past frames.
    EndFrameCod4 end_frame;
    // The entity event requests the snapshots send: one row of the shared
    // column layout per request, with the entity's own event ring merged in
    // when it is built; none for a request that was taken back.
    std::vector<std::optional<wire::EntityStateRecord>> event_requests;
    // The event rings of entities other than the clients' own, by packed
    // `EntityHandle`; an entity gets one with its first event (turret shots).
    std::map<std::uint64_t, EntityEventRingCod4> entity_event_rings;
    // The mounted turrets' shots, oldest first, at most
    // `TURRET_SHOT_HISTORY_COD4`.
    std::deque<TurretShotCod4> turret_shots;
    // The turret gunners' anims, loaded from `source` (the player anim set
    // they were loaded from) at their first use; a new set starts a new
    // cache.
    struct GunnerAnimsCod4 {
        std::shared_ptr<const fs::AssetSource> source;
        std::shared_ptr<world::XAnimCache> cache;
    };
    GunnerAnimsCod4 gunner_anims;
    // The penetration table and the hit log.
    BulletStateCod4 bullets;
    // The players' hit poses and what builds them.
    HitPosesCod4 hit_poses;
    // The level's models and the bodies the traces of model entities test.
    ModelBodiesCod4 model_bodies;
    // The effect entities of the effect builtins.
    ScriptEffectMap script_effects;
    // A plane's `teamAndOwnerIndex` by packed `EntityHandle`; its snapshot
    // state turns into a vehicle's carrying it.
    std::map<std::uint64_t, std::uint32_t> team_and_owner;
    PhysicsMapCod4 physics;
    // The level's animations; none before a level setup gave them.
    std::shared_ptr<const LevelAnimsCod4> anims;
    // A player corpse's legs animation word by its body entity number; the
    // low 9 bits index the player animation names.
    std::map<std::uint32_t, std::uint32_t> corpse_legs_anims;
};

// A zero stats block with its CRC-32 over bytes 4 to 8191 in bytes 0 to 3
// (little-endian); `default_stats_block_cod4` is the one with the defaults.
StatsBlock client_state_init_cod4();
// Stores the CRC-32 of bytes 4 to 8191 in bytes 0 to 3.
void seal_stats_block_cod4(StatsBlock& block);
// `count` copies of `block`.
std::vector<StatsBlock> new_cod4_stats_slots(const StatsBlock& block, std::size_t count);
// The weapon table with its default entry and one empty name in each list.
Cod4WeaponTable new_cod4_single_lists();
// Appends n copies of `record` to `list`.
void fill_cod4_client_records(std::vector<ClientRecordCod4>& list, std::size_t n, const ClientRecordCod4& record);
// A fresh CoD4 host state: 64 stats blocks of the default block, the weapon
// table with its default entry, 64 fresh client records, empty tables and
// the spawn random seeded with 24301.
std::unique_ptr<HostState> new_cod4_host_state();

// The CoD4 state of a CoD4 host; on any other host the internal error "CoD4
// host state on a non-CoD4 host".
HostState& cod4_host_state(host::GameHost& host);

}  // namespace brov::game::cod4
