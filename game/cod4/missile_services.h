#pragma once
// The CoD4 missile services that read the host state: the trace of a
// missile's path against players and entity bodies (the missile itself and
// its owner's bodies skipped), the arguments of "projectile_impact", the
// missiles near a point, and the vehicle records' turret and helicopter
// steps. The traces are the combat subsystem's and come in through
// `MissileTracesCod4`. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/cod4/vehicles.h"
#include "gsc/value.h"
#include "math/vec3.h"

namespace brov::gsc::vm {
class ScriptCtx;
}

namespace brov::game::cod4 {

inline constexpr std::uint32_t MISSILE_TRACE_MASK_COD4 = 0x2806891;

// A trace result of CoD4 combat: the fraction (1.0 when nothing was hit),
// the point and the entity hit.
struct MissileHitCod4 {
    float fraction = 1.0f;
    math::Vec3 point{};
    std::optional<entity::EntityHandle> entity;
};

// A body a missile may hit.
struct MissileBodyCod4 {
    entity::EntityHandle entity{};
    bool linked = false;
    std::uint32_t linked_to = 0;
};

// What the missile trace needs of CoD4 combat.
class MissileTracesCod4 {
public:
    virtual ~MissileTracesCod4() = default;
    // The nearest hit on a player's hit boxes.
    virtual MissileHitCod4 trace_players(const math::Vec3& start, const math::Vec3& end, std::uint32_t pass,
                                         std::uint32_t mask) = 0;
    // The bodies of the live entities that pass the mask.
    virtual std::vector<MissileBodyCod4> collect_bodies(std::uint32_t mask) = 0;
    // A hit on one body before `best`, else none.
    virtual std::optional<MissileHitCod4> trace_body(const MissileBodyCod4& body, const math::Vec3& start,
                                                     const math::Vec3& end, float best, std::uint32_t mask) = 0;
};

// The owner of a missile entity: from the missile list (the override owner
// when its flag is set, the owner when its kind is 1), else from the second
// owner list; none otherwise.
std::optional<std::uint32_t> missile_owner_cod4(const HostState& state, entity::EntityHandle missile);

// The nearest hit of the missile's path from `start` to `end`: the players
// first, then every body but the missile's own and its owner's (and those
// linked to its owner). None when nothing was hit.
std::optional<MissileHitCod4> missile_trace_cod4(const HostState& state, MissileTracesCod4& traces,
                                                 entity::EntityHandle missile, const math::Vec3& start,
                                                 const math::Vec3& end);

// (String weapon name, Vector impact point, Int value of the weapon record).
std::vector<gsc::Value> projectile_impact_args_cod4(gsc::vm::ScriptCtx& ctx, std::string_view weapon_name,
                                                    std::int32_t weapon_value, const math::Vec3& point);

// One missile near a point.
struct NearMissileCod4 {
    entity::EntityHandle entity{};
    std::int32_t owner_kind = 0;
    std::uint32_t owner = 0;
    math::Vec3 origin{};

    friend bool operator==(const NearMissileCod4&, const NearMissileCod4&) = default;
};
// The missiles in flight (state 0) within 192, 192, 96 of `point` that are
// the player's own or lie within `radius` of `centre` in x and y, and whose
// velocity is no longer than `speed_limit`.
std::vector<NearMissileCod4> missiles_near_point_cod4(std::span<const MissileRecordCod4> missiles,
                                                      const math::Vec3& point, std::uint32_t player,
                                                      const std::array<float, 2>& centre, float radius,
                                                      float speed_limit);

// The turret and helicopter steps on a vehicle record.
std::vector<std::string> vehicle_record_turret_step_cod4(HelicopterCod4& vehicle, const math::Vec3& pivot,
                                                         const math::Vec3& base_angles, const math::Vec3& target);
std::vector<std::string> vehicle_record_helicopter_step_cod4(HelicopterCod4& vehicle, math::LaggedState& random,
                                                             const HelicopterFlyToGoal& fly_to_goal);

// Places a swapped weapon item: both positions, the other two vectors
// zeroed, the angles and value set; false when the list has no record of it.
bool place_swapped_item_cod4(HostState& state, entity::EntityHandle item, const math::Vec3& position,
                             const math::Vec3& angles, std::uint32_t value);

}  // namespace brov::game::cod4
