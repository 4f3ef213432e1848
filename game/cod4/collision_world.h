#pragma once
// The CoD4 collision world as the game traces it: the world behind
// `Cod4TraceWorld` (the clip map with the walkable rule, and the level's
// placed brush models merged into the running result of `cod4_trace`), and
// `CollisionQueryCod4`, the world together with the level's brush-model
// placements behind the `ClipWorld` interface, for code written against it
// (the navigation builder).
//
// Both only read the shared world, so they may be used from several threads
// at once; the candidate test of client shapes is the host's and runs on
// the thread that calls it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "game/traces/entity_traces.h"
#include "math/vec3.h"
#include "world/collision/clip_world.h"

namespace brov::game::cod4 {

using CollisionWorldCod4 = brov::cod4::collision::CollisionWorldCod4;
using EntityPlacementCod4 = brov::cod4::collision::EntityPlacementCod4;

// The placement of a brush-model entity of the combined trace.
// A clip-map trace in the form the CoD4 game reads.
host::Cod4TraceResult cod4_trace_result_from_clip(const world::ClipTraceResult& r);

EntityPlacementCod4 brush_model_placement(const host::Cod4BrushModelRef& model);

// The box against the placed inline model, merged into the running result:
// a nearer hit gives the result its fraction, the normal turned back into
// the world, surface flags, contents, the entity's number, allsolid and the
// walkable flag of the model's own frame, and ORs in startsolid; a hit no
// nearer only sets startsolid when the trace started inside the model.
// Gives the trace's startsolid. A model at or past the submodel count is an
// internal error.
bool trace_world_brushes_cod4(host::Cod4TraceResult& result, const CollisionWorldCod4& world,
                              const EntityPlacementCod4& placement, const math::Vec3& start, const math::Vec3& end,
                              const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);

// The host's test of one client shape against the box, replacing the
// running result when nearer.
using CandidateTestCod4 = std::function<void(const host::Cod4EntityShape& shape, const math::Vec3& start,
                                             const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                             host::Cod4TraceResult& result)>;

// The level's test of a client's shape in the combined trace: its box at
// its origin, clipped within the running result's fraction; a nearer hit
// gives the result its fraction and normal, surface flags 0, the shape's
// contents and number, the clip's allsolid and walkable (normal z 0.7 or
// more); startsolid is ORed in either case.
void trace_clip_filter_hit_cod4(const host::Cod4EntityShape& shape, const math::Vec3& start, const math::Vec3& end,
                                const math::Vec3& mins, const math::Vec3& maxs, host::Cod4TraceResult& result);

// The collision world as `cod4_trace` reaches it. A null world is an
// internal error; so is a client shape reaching a world made without a
// candidate test.
class TraceWorldCod4 final : public host::Cod4TraceWorld {
public:
    explicit TraceWorldCod4(std::shared_ptr<const CollisionWorldCod4> world, CandidateTestCod4 candidate = {});

    // The clip map's trace with the walkable rule; the entity is left at
    // none (`cod4_trace` names the world).
    host::Cod4TraceResult walkable_trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                         const math::Vec3& maxs, std::uint32_t mask) const override;
    void candidate_test(const host::Cod4EntityShape& shape, const math::Vec3& start, const math::Vec3& end,
                        const math::Vec3& mins, const math::Vec3& maxs, host::Cod4TraceResult& result) const override;
    // The number of inline models, the world (0) included.
    std::uint64_t model_count() const override;
    void trace_brush_model(const host::Cod4BrushModelRef& model, const math::Vec3& start, const math::Vec3& end,
                           const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask,
                           host::Cod4TraceResult& result) const override;

    const CollisionWorldCod4& world() const { return *world_; }

private:
    std::shared_ptr<const CollisionWorldCod4> world_;
    CandidateTestCod4 candidate_;
};

// A placed brush model as the query holds it: its placement and its box in
// the world.
struct BrushModelPlacement {
    std::uint64_t model = 0;
    std::uint32_t entity = 0;
    math::Vec3 origin{};
    math::Vec3 angles{};
    math::Vec3 abs_mins{};
    math::Vec3 abs_maxs{};
};

// The world and the level's brush-model placements as one `ClipWorld`. A
// null world, or a placement whose model is at or past the world's inline
// models, is an internal error at construction.
class CollisionQueryCod4 final : public world::ClipWorld {
public:
    CollisionQueryCod4(std::shared_ptr<const CollisionWorldCod4> world, std::vector<BrushModelPlacement> placements);

    // `collision_query_trace`.
    world::ClipTraceResult clipmap_trace_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                             const math::Vec3& maxs, std::uint32_t mask) const override;
    // `collision_query_point_contents`.
    std::uint32_t clipmap_point_contents(const math::Vec3& point) const override;
    std::uint32_t clip_world_default_mask() const override;
    // The world's clip map's flagged brush boxes (the placements add none).
    std::vector<world::ClipBounds> flagged_brush_bounds() const override;

    const CollisionWorldCod4& world() const { return trace_world_.world(); }
    // The world as `cod4_trace` reaches it, without a candidate test.
    const TraceWorldCod4& trace_world() const { return trace_world_; }
    std::span<const BrushModelPlacement> placements() const { return placements_; }

private:
    TraceWorldCod4 trace_world_;
    std::vector<BrushModelPlacement> placements_;
};

// `cod4_trace` over the world and the placements whose absolute bounds meet
// the swept box (the box of start and end grown by mins and maxs; touching
// a face counts), in list order, with no pass entity and no entity shapes;
// the result in the clip map's record (hit kind 0).
world::ClipTraceResult collision_query_trace(const CollisionQueryCod4& query, const math::Vec3& start,
                                             const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                             std::uint32_t mask);

// The clip map's contents at the point, ORed with the contents of every
// placed model whose absolute bounds hold the point (faces included), taken
// at the point turned into the model's frame, where the model's own test
// needs it strictly inside its leaf bounds.
std::uint32_t collision_query_point_contents(const CollisionQueryCod4& query, const math::Vec3& point);

}  // namespace brov::game::cod4
