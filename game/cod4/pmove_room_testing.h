#pragma once
// Support for the CoD4 move's tests and benchmark in rooms: a collision
// world around a clip map made with the fixture builder, answered through
// the level's combined trace (`cod4_trace`) with player bodies as box
// shapes, and a move rig that runs the move's steps in it. No test
// framework.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cod4/collision/collision_world.h"
#include "cod4/install.h"
#include "cod4/map_zone.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/pmove.h"
#include "game/cod4/pmove_trace.h"
#include "game/traces/entity_traces.h"
#include "world/collision/clip.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "world/collision/trace.h"

namespace brov::game::cod4::testing {

// A client shape tested as its box, replacing the running result when
// nearer.
inline void box_candidate_test_cod4(const host::Cod4EntityShape& shape, const math::Vec3& start, const math::Vec3& end,
                                    const math::Vec3& mins, const math::Vec3& maxs, host::Cod4TraceResult& result) {
    trace_clip_filter_hit_cod4(shape, start, end, mins, maxs, result);
}

// The world step of the combined trace over a collision world; a client's
// shape is tested as its box.
class RoomTraceWorldCod4 final : public host::Cod4TraceWorld {
public:
    explicit RoomTraceWorldCod4(world::SharedClipMap map) {
        auto w = std::make_shared<brov::cod4::collision::CollisionWorldCod4>();
        w->clip_map = std::make_shared<const world::SharedClipMap>(std::move(map));
        world_ = std::move(w);
    }
    host::Cod4TraceResult walkable_trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                         const math::Vec3& maxs, std::uint32_t mask) const override {
        return cod4_trace_result_from_clip(world_->clipmap_trace_box(start, end, mins, maxs, mask));
    }
    void candidate_test(const host::Cod4EntityShape& shape, const math::Vec3& start, const math::Vec3& end,
                        const math::Vec3& mins, const math::Vec3& maxs, host::Cod4TraceResult& result) const override {
        box_candidate_test_cod4(shape, start, end, mins, maxs, result);
    }
    std::uint64_t model_count() const override { return 1; }
    void trace_brush_model(const host::Cod4BrushModelRef&, const math::Vec3&, const math::Vec3&, const math::Vec3&,
                           const math::Vec3&, std::uint32_t, host::Cod4TraceResult&) const override {}

private:
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> world_;
};

// A standing player (client 0) at the origin of a room, with the default
// rules and gravity 800; `bodies` are the other players' shapes.
struct RoomMoveCod4 {
    explicit RoomMoveCod4(world::SharedClipMap map, std::vector<host::Cod4EntityShape> body_shapes = {})
        : RoomMoveCod4(std::make_unique<RoomTraceWorldCod4>(std::move(map)), std::move(body_shapes)) {}
    // A collision world built from a map zone, traced as the level traces it.
    explicit RoomMoveCod4(std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> built,
                          std::vector<host::Cod4EntityShape> body_shapes = {})
        : RoomMoveCod4(std::make_unique<TraceWorldCod4>(std::move(built), box_candidate_test_cod4),
                       std::move(body_shapes)) {}
    explicit RoomMoveCod4(std::unique_ptr<const host::Cod4TraceWorld> trace_world,
                          std::vector<host::Cod4EntityShape> body_shapes)
        : world(std::move(trace_world)), bodies(std::move(body_shapes)), trace(host::Cod4TraceContext{*world, bodies, {}}) {
        pm.rules = default_rules_cod4();
        pm.ps = &ps;
        pm.trace = &trace;
        pm.tracemask = pmove_tracemask_cod4(ps.pm_type);
        ps.gravity = 800;
        ps.viewHeightTarget = 60;
        ps.viewHeightCurrent = 60.0f;
        pml.msec = 50;
        pml.frametime = 0.05f;
    }
    // The records point at each other.
    RoomMoveCod4(const RoomMoveCod4&) = delete;
    RoomMoveCod4& operator=(const RoomMoveCod4&) = delete;
    std::unique_ptr<const host::Cod4TraceWorld> world;
    std::vector<host::Cod4EntityShape> bodies;
    PmoveWorldTraceCod4 trace;
    PlayerStateCod4 ps;
    PmoveCod4 pm;
    PmoveLocalsCod4 pml;
};

// The demo install's box room: the install written (with `content`), its map
// zone loaded as the level loads it, and the collision world built from the
// zone.
inline Result<std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>> demo_room_world_cod4(
    const tools::Cod4DemoContent& content = {}) {
    const brov::testing::TempDir dir;
    if (Status made = tools::make_cod4_demo_install(dir.path(), content); !made) return made.error();
    const std::optional<brov::cod4::Cod4Install> install = brov::cod4::find_zone_dir_cod4(dir.path());
    if (!install) return Error("the demo install has no zone folder");
    Result<brov::cod4::LoadedMapZone> loaded = brov::cod4::load_map_zone(*install, "english", "mp_demo");
    if (!loaded) return loaded.error();
    return brov::cod4::collision::build_collision_world_cod4(loaded->zone, {});
}

// A player body: a client's standing box at `origin`.
inline host::Cod4EntityShape player_body_cod4(std::uint32_t number, const math::Vec3& origin) {
    return {std::nullopt, number, origin, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}, world::CONTENTS_BODY};
}

}  // namespace brov::game::cod4::testing
