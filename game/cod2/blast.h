#pragma once
// CoD2 radius damage: how much of a blast reaches one target, a player (its
// hit-test box and eye) or an entity (its absolute box), from the linear
// falloff between the inner and the outer damage and the share of sight
// lines the blast has to the target. The sight lines go through a
// `BlastSight`, so the caller decides what they are traced against. Main
// thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/cod2/records.h"
#include "game/entity/table.h"
#include "math/vec3.h"

namespace brov::world {
class CollisionWorld;
}
namespace brov::gsc::vm {
class ScriptCtx;
}
namespace brov::game::host {
class GameHost;
}

namespace brov::game::cod2 {

// The sight lines of a blast: through the world, and through the clip map.
inline constexpr std::uint32_t BLAST_SIGHT_MASK = 0x802891u;
inline constexpr std::uint32_t BLAST_CLIP_MASK = 0x811u;

// Whether the line from a blast to a point is clear: mode 0 through the
// world and the entities, mode 1 (`clip_only`) through the clip map alone.
class BlastSight {
public:
    virtual ~BlastSight() = default;
    virtual bool clear(const math::Vec3& from, const math::Vec3& to, bool clip_only) const = 0;
};

struct BlastTarget {
    bool player = false;
    // A player's origin, box and eye; unused for an entity.
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    math::Vec3 eye{};
    // The point the distance and the direction are measured to.
    math::Vec3 point{};
    math::Vec3 absmin{};
    math::Vec3 absmax{};
    // Measure the distance to the absolute box rather than to the point.
    bool box_distance = false;
};

struct BlastResult {
    bool hit = false;
    std::int32_t damage = 0;
    math::Vec3 direction{};
};

// The player target of a hit-test record: its origin is the target point.
BlastTarget player_blast_target(const Cod2ClientEntry::HitTest& record);

// 0, 1/3, 2/3 or 1: the share of the five sight lines to the player's
// column between its origin and its eye that are clear (four or more count
// as all).
float blast_sight_player(const BlastSight& sight, const BlastTarget& target, const math::Vec3& blast);
// 1 when one of the five lines to the box's centre and the four points 15
// units off it at the centre's height is clear, else 0.
float blast_sight_entity(const BlastSight& sight, const BlastTarget& target, const math::Vec3& blast);

// No hit at the radius (at least 1) or beyond, nor when no line is clear and
// the clip map alone shows the target's centre or the centre lies 0.2 of
// the radius away or more (a closer hidden target takes a tenth). Else the
// falloff damage times the visibility, truncated (saturating, NaN 0), and
// the direction to the target point raised by 24.
BlastResult radius_damage_target(const BlastSight& sight, const math::Vec3& blast, const BlastTarget& target,
                                 float inner, float outer, float radius);

// `damage` × `scale` in single precision, truncated (saturating, NaN 0).
std::int32_t scale_blast_damage(std::int32_t damage, float scale);

// The sight lines of a level: the clip map (`clip`, the level's collision
// world; none counts as clear) with the blast masks, and in mode 0 also the
// entities other than `pass`.
class HostBlastSight final : public BlastSight {
public:
    HostBlastSight(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::CollisionWorld* clip,
                   std::uint32_t pass)
        : host_(host), ctx_(ctx), clip_(clip), pass_(pass) {}
    bool clear(const math::Vec3& from, const math::Vec3& to, bool clip_only) const override;

private:
    host::GameHost& host_;
    gsc::vm::ScriptCtx& ctx_;
    const world::CollisionWorld* clip_;
    std::uint32_t pass_;
};

// Whether the entity can take damage: a turret, an entity made damageable
// by `settakedamage`, or a mover.
bool entity_takes_damage_cod2(const host::GameHost& host, entity::EntityHandle entity);

struct BlastEntity {
    entity::EntityHandle entity{};
    BlastTarget target;
};

// The entities a blast at `blast` of `radius` may reach: those linked for
// collision whose bounds meet the cube of half size max(radius, 1) x
// 1.4142135 about it, not linked to a parent and taking damage, each with
// its "origin" as the target point (the centre of its bounds without one).
// The players are left out: their hit-test records stand for them.
std::vector<BlastEntity> collect_blast_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                const math::Vec3& blast, float radius);

// The entity part of a blast.
struct EntityBlast {
    math::Vec3 point{};
    float inner = 0.0f;
    float outer = 0.0f;
    float radius = 0.0f;
    // None makes the world entity the attacker; no inflictor is the
    // attacker.
    std::optional<entity::EntityHandle> attacker;
    std::optional<entity::EntityHandle> inflictor;
    // The entity a missile struck directly, spared the splash.
    std::optional<entity::EntityHandle> leave_out;
    std::string means_of_death = "MOD_EXPLOSIVE";
    // The notifies wait in the host's list for the frame (a missile's
    // blast) rather than in the script context (the builtin's).
    bool notify_host = false;
};

// Every collected entity that the blast reaches, its own sight lines
// passing it, takes the damage; what its scripts must hear goes where the
// blast says.
void radius_damage_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::CollisionWorld* clip,
                            const EntityBlast& blast);
// The entity part of the radiusDamage builtin: from the world entity as
// "MOD_EXPLOSIVE", notifies queued in `ctx`.
void radius_damage_entities(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const world::CollisionWorld* clip,
                            const math::Vec3& blast, float inner, float outer, float radius);

}  // namespace brov::game::cod2
