#pragma once
// The missile trace's view of CoD4 combat in a running level: the players
// through their hit boxes (`trace_players_for_hit_cod4`, at their own
// origins) and each candidate body through its model collision
// (`trace_entities_cod4`). Where the bodies come from and how a body's
// collision is found are the level's, passed in. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "game/cod4/entity_hits.h"
#include "game/cod4/hit_boxes.h"
#include "game/cod4/missile_services.h"

namespace brov::game::cod4 {

class LevelMissileTracesCod4 final : public MissileTracesCod4 {
public:
    // The live entity of a number, none for a free or stale slot.
    using HandleFn = std::function<std::optional<entity::EntityHandle>(std::uint32_t number)>;
    using BodiesFn = std::function<std::vector<MissileBodyCod4>(std::uint32_t mask)>;
    // The body's model collision, none for a body without one.
    using CollisionFn = std::function<std::optional<EntityCollisionCod4>(const MissileBodyCod4& body)>;

    LevelMissileTracesCod4(HitBoxHostCod4& host, HandleFn handle, BodiesFn bodies, CollisionFn collision)
        : host_(host), handle_(std::move(handle)), bodies_(std::move(bodies)), collision_(std::move(collision)) {}

    // The hit client's entity, or none for the world and for nothing.
    MissileHitCod4 trace_players(const math::Vec3& start, const math::Vec3& end, std::uint32_t pass,
                                 std::uint32_t mask) override;
    std::vector<MissileBodyCod4> collect_bodies(std::uint32_t mask) override;
    std::optional<MissileHitCod4> trace_body(const MissileBodyCod4& body, const math::Vec3& start,
                                             const math::Vec3& end, float best, std::uint32_t mask) override;

private:
    HitBoxHostCod4& host_;
    HandleFn handle_;
    BodiesFn bodies_;
    CollisionFn collision_;
};

}  // namespace brov::game::cod4
