#pragma once
// The types every stage of a world trace shares: the request, the result, the
// moving shape derived from a box, the capsule record of the terrain and brush
// clips, the work record handed to the world walk, and the per-thread near-tie
// flag.
//
// Every value here is single precision where the retail arithmetic fixes it;
// the shape derivation rounds each step to single precision, so a capsule
// built here is the same capsule on every machine.

#include <array>
#include <cstdint>

#include "math/vec3.h"
#include "world/entity_numbers.h"  // the entity numbers a result derives when it names no entity

namespace brov::world {

// What a trace hit (`TraceResult::hit_kind`), and which one (`hit_index`).
enum class TraceHit : std::int32_t {
    Nothing = -1,
    Brush = 0,              // index into the world's brushes
    TerrainTriangle = 1,   // a terrain triangle, by a moving trace
    TerrainPartition = 2,  // a terrain partition, by a trace whose start equals its end
    Patch = 3,              // index into the world's patches
    Triangle = 4,           // a triangle of a static model or a triangle list
    Entity = 6,             // the entity number
    ClipWorld = 7,         // the attached clip world or a bit-0x20 volume: its contents
};

// The result of every world trace, fields in the retail server's order. A value made
// by `fresh_trace_result` is the state a trace starts from; fields documented
// as unset hold 0 and mean nothing until `entity_known` or `hit_kind` says so.
struct TraceResult {
    std::uint32_t entity_known = 0;  // 1 when entity_num names the entity hit
    std::uint32_t entity_num = 0;    // unset unless entity_known is 1
    TraceHit hit_kind = TraceHit::Nothing;
    std::uint32_t hit_index = 0;  // unset while hit_kind is TraceHit::Nothing
    float fraction = 1.0f;        // part of the move completed, 0 to 1
    math::Vec3 endpos{};              // the reference point at `fraction`
    math::Vec3 normal{};              // normal of the plane hit
    std::uint32_t surface_flags = 0;
    float hit_fraction = -1.0f;  // entry fraction before clamping to 0; may be negative
    bool startsolid = false;  // the start point lies inside a solid
    bool allsolid = false;    // the whole move lies inside a solid
};

// A result before anything was clipped: nothing hit, fraction 1, at `end`.
TraceResult fresh_trace_result(const math::Vec3& end);

// start + fraction × (end − start) per component in double precision from the
// single-precision inputs, rounded once to single: the end position a trace
// reports when something nearer than the world stopped it.
math::Vec3 interpolated_endpos(const math::Vec3& start, const math::Vec3& end, float fraction);

// What a trace ignores. Kind 0 ignores a submodel's pieces and its moved
// record (by model index), kind 1 an entity's placed world copy and model (by
// entity number), kind 2 nothing. Only the value of the current kind is
// meaningful; the others stay 0.
struct TracePass {
    enum class Kind : std::uint32_t { Model = 0, Entity = 1, Nothing = 2 };

    Kind kind = Kind::Nothing;
    std::uint64_t model = 0;   // when kind is Model
    std::uint32_t entity = 0;  // when kind is Entity

    static TracePass nothing() { return TracePass{}; }
    static TracePass of_model(std::uint64_t model_index) {
        TracePass p;
        p.kind = Kind::Model;
        p.model = model_index;
        return p;
    }
    static TracePass of_entity(std::uint32_t entity_num) {
        TracePass p;
        p.kind = Kind::Entity;
        p.entity = entity_num;
        return p;
    }
};

// The arguments of a world trace, in the retail server's order. mins and maxs are
// both zero for a line trace. `box` 0 moves the capsule inscribed in the box,
// 1 the axis-aligned box itself (terrain and patches still see the capsule).
struct TraceRequest {
    math::Vec3 start{};
    math::Vec3 end{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t mask = 0;
    bool static_models = false;
    TracePass pass;
    bool box = false;
};

// The capsule derived from a box: centre (mins + maxs) / 2, half extents
// (maxs - mins) / 2, the radius and the offset from the centre to the centre
// of the top sphere. The spheres of `radius` centred between centre - offset
// and centre + offset make the capsule.
//
// For a capsule the radius is the smaller of h.x and h.z (h.x when h.z is
// NaN); with `box` 1 it is h.x. h.y never enters the radius. The offset is
// (0 * (h.z - radius), 0 * (h.z - radius), h.z - radius), so an infinite h.z
// with a finite radius makes its x and y NaN, as the retail arithmetic does.
struct CapsuleShape {
    math::Vec3 centre{};
    math::Vec3 half_extents{};
    float radius = 0.0f;
    math::Vec3 offset{};
};

CapsuleShape capsule_shape(const math::Vec3& mins, const math::Vec3& maxs, std::uint8_t box);

// The shape handed to the entity clips: a capsule (kind 0, with the box it
// came from) or the box itself (kind 1, mins and maxs only; the capsule fields
// stay 0).
struct TraceShape {
    enum class Kind : std::uint32_t { Capsule = 0, Box = 1 };

    Kind kind = Kind::Capsule;
    math::Vec3 centre{};
    float radius = 0.0f;
    math::Vec3 offset{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// Kind Box when the request's `box` is 1, else the capsule of its mins and maxs.
TraceShape trace_shape(const TraceRequest& request);
// The same from the request's capsule, made with its `box` (a box request
// keeps only its mins and maxs, so the capsule is not read then).
TraceShape trace_shape(const TraceRequest& request, const CapsuleShape& capsule);

// The capsule record the piece dispatch hands to the brush clips and the
// terrain tests: the box centre at the start and the end, their difference and
// its squared length, the capsule radius, and the height from the centre to the
// top of the capsule. The axis runs from centre - (0, 0, half_height - radius)
// to centre + (0, 0, half_height - radius).
struct TerrainCapsule {
    math::Vec3 start{};
    math::Vec3 end{};
    math::Vec3 delta{};
    float delta_length_squared = 0.0f;
    float radius = 0.0f;
    float half_height = 0.0f;
};

// The work record of one trace through the world walk, in the retail server's order.
// `local_offset` is the capsule axis offset in the trace's own frame: equal to
// `offset` for the world, rotated for a placed copy.
struct TraceWork {
    std::uint64_t has_pass_model = 0;  // 0 or 1
    std::uint64_t pass_model = 0;
    math::Vec3 start{};
    math::Vec3 end{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    math::Vec3 centre{};
    float radius = 0.0f;
    math::Vec3 offset{};
    std::uint32_t mask = 0;
    math::Vec3 local_offset{};
    bool world_only = false;     // clip only the pieces of model 0
    bool box = false;            // clip brushes as the box itself
    bool fraction_only = false;  // brush clips compute only the fraction
};

// The calling thread's near-tie flag: set by a clip whose candidate fraction
// lies within the tie window of the current hit without being that hit, so the
// walk recomputes its answer in the retail order. The walk clears it when it
// starts. Each thread has its own flag.
bool near_tie_flag();
void set_near_tie_flag();
void clear_near_tie_flag();

}  // namespace brov::world
