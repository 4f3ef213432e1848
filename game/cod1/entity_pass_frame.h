#pragma once
// The entity pass as the CoD1/UO frame runs it: the per-entity step of
// entities that are not missiles (artillery strikes, linked and moving
// entities, due thinks, turret heat) and the frame's handling of each
// request, a player following its link among them.
//
// Missiles, vehicles and movers reach the pass through their own records;
// the frame's pass reads the level's missile records (missile_records).
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "game/cod1/player_slot.h"
#include "game/cod1/entity_pass.h"
#include "game/cod1/missile_explosion.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::cod1 {

struct LevelCod1;

// What a missile's step did this frame.
struct MissileStepOutcome {
    enum class Kind : std::uint8_t { NotMissile, Flying, Gone, Impact };
    Kind kind = Kind::NotMissile;
    // Flying and impact: where the missile is.
    math::Vec3 position{};
    // Flying: set, the pass leaves the entity's own link in the area tree.
    bool keep_link = false;
    // Impact: the explosion, and the entity hit when the hit flag is set.
    ExplosionRecordCod1 explosion;
    std::optional<game::entity::EntityHandle> entity_hit;
};

// A UO vehicle's think gate.
struct VehicleGateCod1 {
    bool no_think = false;
    std::int32_t next_think = 0;
};

// A grenade still in play (a record neither finished nor exploded): where it
// is before its step and its weapon.
struct LiveGrenadeCod1 {
    math::Vec3 position{};
    std::uint8_t weapon = 0;
};

// The records of missiles and vehicles the per-entity step reads. An entity
// none of them holds takes the not-a-missile branch.
class EntityRecordsCod1 {
public:
    virtual ~EntityRecordsCod1() = default;
    // The vehicle's think gate; none for an entity that is no UO vehicle.
    virtual VehicleGateCod1* vehicle(game::entity::EntityHandle) = 0;
    virtual void vehicle_think(game::entity::EntityHandle) = 0;
    virtual bool has_missile(game::entity::EntityHandle) = 0;
    // The first record of the entity not yet exploded, or already armed,
    // is armed with `time` as its fuse.
    virtual void arm_fuse(game::entity::EntityHandle, std::int32_t time) = 0;
    // The entity's first grenade record still in play, for the damage
    // triggers it reaches.
    virtual std::optional<LiveGrenadeCod1> live_grenade(game::entity::EntityHandle) = 0;
    // `Kind::NotMissile` for an entity with no missile record.
    virtual MissileStepOutcome missile_step(game::entity::EntityHandle) = 0;
    // Emits, in order, the temp entities the missile steps queued.
    virtual void emit_missile_events() = 0;
    // Sets the hit-a-vehicle bit of the entity's missile record.
    virtual void mark_hit_vehicle(game::entity::EntityHandle) = 0;
};

// The missile's bit once it struck a vehicle.
inline constexpr std::uint8_t MISSILE_HIT_VEHICLE = 0x20;
inline constexpr std::int32_t VEHICLE_THINK_INTERVAL = 50;
// The means of death of a grenade's damage triggers when the level's table
// lacks "MOD_GRENADE".
inline constexpr std::int32_t GRENADE_TRIGGER_MOD_FALLBACK = 3;
// A flying missile's box about its position and its contents.
inline constexpr math::Vec3 MISSILE_LINK_MINS{-7.0f, -7.0f, -1.0f};
inline constexpr math::Vec3 MISSILE_LINK_MAXS{7.0f, 7.0f, 7.0f};
inline constexpr std::uint32_t MISSILE_LINK_CONTENTS = 0x2000;

// One entity's step. A UO vehicle is freed by its due think, else thinks
// through its gate at most once per 50 ms; a missile takes a script think
// time as its fuse, fires the damage triggers at a grenade's place while it
// is in play, flies (relinked about its position), explodes (the
// request) or is gone (freed); a queued temp entity is freed 301 ms after
// it was queued; anything else runs its artillery strike, or moves
// (`run_script_entity`), runs its due think (kind 0 frees it) and cools its
// turret.
std::optional<EntityPassRequest> run_entity_cod1(LevelCod1& level, EntityPassCursor& cursor,
                                                 game::entity::EntityHandle handle, std::int32_t level_time,
                                                 EntityRecordsCod1& records);

// The whole pass of a frame: the client links are collected, then each
// request is carried out as it comes, until the pass is done or the level
// holds a fatal error.
// Explosions are applied through `explosions`.
void run_entity_pass_cod1(LevelCod1& level, PlayerSlotsCod1 slots,
                          std::int32_t level_time, ExplosionServicesCod1& explosions);

// The explosion services of a frame: its collision world and version.
class FrameExplosionServicesCod1 : public ExplosionServicesCod1 {
public:
    FrameExplosionServicesCod1(const world::CollisionWorld* world, std::int32_t protocol)
        : world_(world), protocol_(protocol) {}
    const world::CollisionWorld* world() override { return world_; }
    std::int32_t protocol() override { return protocol_; }
    // The level's own vehicle world.
    game::script::VehicleServices& vehicles() override;
    // The player's eye point takes no part: the sample points lie on the
    // line from his feet.
    float player_reach_factor(const Explosion& explosion, const math::Vec3& origin, const math::Vec3&) override {
        return explosion_reach_factor(world_, explosion, origin);
    }

private:
    const world::CollisionWorld* world_;
    std::int32_t protocol_;
};

// A ClientLink request: the player of a slot in the world follows its link.
void carry_out_client_link(LevelCod1& level, PlayerSlotsCod1 slots, std::uint64_t slot);

}  // namespace brov::game::cod1
