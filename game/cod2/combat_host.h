#pragma once
// What the CoD2 combat code (fire, antilag, bullets, damage, melee) reads
// and does on the running level, as one interface: the level's clocks and
// cvars, the client records and entries, the weapon records, the snapshot
// archive, the collision and entity traces, the hit poses of the players,
// the damage callbacks and entity damage of the script host, temp entities
// and the grenade launches. The game rules implement it over the level; the
// tests over doubles. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cod2/player/dobj.h"
#include "game/cod2/blast.h"
#include "game/cod2/combat_types.h"
#include "game/cod2/weapon_records.h"
#include "game/cod2/hitrig.h"
#include "game/cod2/records.h"
#include "game/entity/table.h"
#include "game/cod2/host_state.h"
#include "game/level/level_records.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::world {
class CollisionWorld;
}

namespace brov::game::cod2 {

// The first thing a line hits.
struct BulletHit {
    std::uint64_t hit_client = 0;
    std::uint64_t client = 0;
    std::uint32_t hit_entity = 0;
    entity::EntityHandle entity{};
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::uint32_t contents = 0;
    std::uint8_t part = 0;
};

// The posed boxes of a rig in body-local space: one pose per bone of the
// rig's skeleton (all zero for a bone not evaluated).
struct PosedHitBoxes {
    std::shared_ptr<const Cod2HitRig> rig;
    std::vector<brov::cod2::DObjPose> poses;
};

// One antilag entry: a rewound origin or a client left out of the body stage.
enum class AntilagKind : std::uint8_t { Rewound = 0, LeftOut = 1 };

struct AntilagEntry {
    AntilagKind kind = AntilagKind::Rewound;
    math::Vec3 origin{};
};
using AntilagOrigins = std::unordered_map<std::uint64_t, AntilagEntry>;

struct AntilagRestoreEntry {
    std::uint32_t hit_test_valid = 0;
    math::Vec3 hit_test_origin{};
    std::uint64_t client = 0;
    math::Vec3 entity_origin{};
};

// An entity the entity stage of a trace hit.
struct Cod2EntityHit {
    entity::EntityHandle entity{};
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
};

// A temp entity in the game's own event numbering.
struct Cod2TempEntity {
    std::int32_t event = 0;
    std::int32_t parameter = 0;
    math::Vec3 origin{};
    // The client or entity struck, 1022 the world.
    std::int32_t other_entity = 0;
    std::int32_t weapon = 0;
    // Bullet impacts: the surface type, the shooter and the reflected
    // direction's byte.
    std::int32_t surface_type = 0;
    std::int32_t attacker = 0;
    std::int32_t second_byte = 0;
};

// One queued outcome of the finish builtin (kinds 0 and 1); other kinds
// belong to the frame and are only passed back.
struct Cod2DamageOutcome {
    std::uint64_t target = 0;
    std::uint64_t kind = 0;
    std::uint64_t attacker = 0;
    std::int32_t damage = 0;
    math::Vec3 point{};
    math::Vec3 direction{};
    std::int32_t death_yaw = 0;
    bool knockback = false;
    bool killed = false;
};

// The entity damage of a hit on a non-player entity.
struct Cod2EntityDamage {
    entity::EntityHandle target{};
    std::optional<std::uint64_t> attacker;
    // What dealt it (a projectile's own entity); none means the attacker.
    std::optional<entity::EntityHandle> inflictor;
    std::int32_t damage = 0;
    std::int32_t damage_flags = 0;
    std::string means_of_death;
    math::Vec3 point{};
    math::Vec3 direction{};
};

// A client's game record as damage reads it.
struct Cod2ClientGame {
    bool takes_damage = false;
    std::int32_t max_health = 0;
};

// The archive of frame snapshots as the rewind reads it.
class Cod2AntilagArchive {
public:
    virtual ~Cod2AntilagArchive() = default;
    virtual bool enabled() const = 0;
    // Frames archived since the level started.
    virtual std::int64_t frames_archived() const = 0;
    // Frames the ring holds (the newest ones).
    virtual std::int64_t frames_held() const = 0;
    // Whether the ring holds frame `n`; the origin of client `c` in it, none
    // when the frame has no entry for it.
    virtual std::optional<math::Vec3> client_origin(std::int64_t n, std::uint64_t c) const = 0;
};

inline constexpr std::uint32_t CONTENTS_BODY_MASK = 0x2000000u;
inline constexpr std::uint32_t MASK_SHOT_COD2 = 0x2802831u;

class Cod2CombatHost {
public:
    virtual ~Cod2CombatHost() = default;

    virtual std::int32_t level_time() const = 0;
    virtual std::uint32_t frame_counter() const = 0;
    virtual std::int32_t frame_msec() const = 0;
    // The cvar's value text; none when there is no such cvar.
    virtual std::optional<std::string> cvar(std::string_view name) const = 0;

    // Client records: the number of slots, and the record in use (null for an
    // empty slot or one beyond the records).
    virtual std::size_t client_count() const = 0;
    virtual Cod2ClientRecord* client_record(std::uint64_t client) = 0;
    // The level's CoD2 state: entries, random source, hit poses.
    virtual cod2::Cod2HostState& cod2_state() = 0;
    virtual std::optional<Cod2ClientGame> client_game(std::uint64_t /*client*/) = 0;
    virtual const Cod2WeaponRecords& weapons() const = 0;
    virtual const Cod2AntilagArchive& archive() const = 0;

    // The "origin" field of client `c`'s entity, (0, 0, 0) without one.
    virtual math::Vec3 entity_origin_or_zero(std::uint64_t client) = 0;
    virtual void set_entity_origin(std::uint64_t client, const math::Vec3& origin) = 0;
    virtual std::optional<entity::EntityHandle> live_client_handle(std::uint64_t client) = 0;
    // 0 none, 1 axis, 2 allies, 3 other.
    virtual std::uint8_t session_team(std::uint64_t /*client*/) = 0;

    // The level's collision (its clip map attached); none without a level.
    virtual const world::CollisionWorld* collision() const = 0;
    virtual std::optional<Cod2EntityHit> trace_line_to_entity(const math::Vec3& start, const math::Vec3& end,
                                                              std::optional<entity::EntityHandle> pass) = 0;
    // The posed boxes of client `c` for the input (the cache of the hit
    // poses); none when the client has no posable body now.
    virtual std::optional<std::shared_ptr<const PosedHitBoxes>> pose_hit_boxes(std::uint64_t client,
                                                                               const HitPoseInput& input,
                                                                               bool all_bones) = 0;

    // Damage: the callback value and death animation duration the callbacks
    // read; the last 32 damage records; starting the damage callback; the
    // finish builtin's queue.
    virtual void set_callback_values(std::int32_t /*lag*/, std::int32_t /*death_duration*/) = 0;
    virtual std::deque<Cod2DamageRecord>& pending_damage() = 0;
    // The input client `c` stored this frame; null when it has none.
    virtual const StoredHitPoseInput* stored_hit_pose_input(std::uint64_t /*client*/) = 0;
    virtual void player_damage_callback(const Cod2DamageRecord& record) = 0;
    virtual void player_damage_callback_for_entity(std::uint64_t client, std::int32_t damage) = 0;
    virtual std::vector<Cod2DamageOutcome> take_player_ops() = 0;
    virtual void put_back_player_ops(std::vector<Cod2DamageOutcome> ops) = 0;
    // Plays death variant `index` of the "death" anim entry for the client's
    // weapon; nothing without player animation data.
    virtual void play_death_anim(std::uint64_t client, std::uint32_t index) = 0;

    virtual bool entity_takes_damage(const entity::EntityHandle& entity) = 0;
    virtual void dispatch_entity_damage(const Cod2EntityDamage& damage) = 0;
    virtual void run_damage_triggers(std::optional<std::uint64_t> attacker, std::string_view means_of_death,
                                     const math::Vec3& start, const math::Vec3& end, std::int32_t damage) = 0;
    virtual void emit_temp_entity(const Cod2TempEntity& event) = 0;

    // The grenade and rocket launches.
    virtual void cod2_throw_grenade(std::uint64_t client, std::int32_t weapon, const math::Axis& axis,
                                    const math::Vec3& eye) = 0;
    virtual void cod2_fire_projectile(std::uint64_t client, std::int32_t speed, std::int32_t destabilize,
                                      std::int32_t weapon, const math::Axis& axis, const math::Vec3& eye,
                                      float spread) = 0;
    // The missile made, none when none was.
    virtual std::optional<std::size_t> cod2_launch_grenade(std::uint64_t client, std::int32_t weapon,
                                                           const math::Vec3& origin, const math::Vec3& velocity,
                                                           std::int32_t fuse) = 0;
    virtual void set_missile_fuse_time(std::size_t /*missile*/, std::int32_t /*time*/) = 0;

    // What the missiles need of the level beyond the combat's: the
    // "grenade" entity of a launch (none when the table is full) and its
    // free, whether the scripts made players ignore radius damage, and the
    // entity part of a blast, whose notifies wait in the host's list for
    // the frame.
    virtual std::vector<Cod2Missile>& missiles() = 0;
    virtual std::optional<entity::EntityHandle> spawn_grenade_entity() = 0;
    virtual void free_missile_entity(const entity::EntityHandle& /*entity*/) = 0;
    virtual bool players_ignore_radius_damage() = 0;
    virtual void blast_entities(const EntityBlast& /*blast*/) = 0;
    // Moves a dropped item to `origin` with the setter's side effects.
    virtual void write_item_origin(const entity::EntityHandle& /*item*/, const math::Vec3& /*origin*/) = 0;
};

// `g_antilag` is exactly "0".
bool antilag_off(const Cod2CombatHost& host);

}  // namespace brov::game::cod2
