#pragma once
// Operations of other subsystems' interfaces that the game host answers:
// the world trace and the content mask of the CoD4 collision query, and the
// event-number map of the CoD1-family profiles. The UO version record's bit
// converters and index maps are the UO value maps of cod1/protocol.h
// (`insert_bit7`, `remove_bit7`, `map_event_uo` widening, `unmap_event_uo`
// narrowing), and the CoD4 asset sources answer their game kind and inner
// store themselves (cod4/sources.h).

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "game/traces/entity_traces.h"
#include "math/vec3.h"

namespace brov::game::host {

// What the CoD4 collision query carries: a world and entity entries with
// their boxes (origin plus mins and maxs).
struct CollisionQueryCod4 {
    const Cod4TraceWorld& world;
    std::span<const Cod4EntityShape> entities;
};

// The query's trace form: a 16-bit zero, the fraction, the hit normal, the
// surface flags and contents, then the all-solid, start-solid and walkable
// flags.
struct CollisionQueryTraceCod4 {
    std::uint16_t word = 0;
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::uint32_t contents = 0;
    std::array<std::uint8_t, 3> flags{};
    friend bool operator==(const CollisionQueryTraceCod4&, const CollisionQueryTraceCod4&) = default;
};

// The box from `start` to `end` against the query's world and the entries
// whose boxes touch the swept box (touching a face counts), in list order,
// with no pass entity.
CollisionQueryTraceCod4 collision_query_trace_cod4(const CollisionQueryCod4& query, const math::Vec3& start,
                                                   const math::Vec3& end, const math::Vec3& mins,
                                                   const math::Vec3& maxs, std::uint32_t mask);

inline constexpr std::uint32_t COLLISION_QUERY_MASK_COD4 = 0x2806831;
// The query's content mask.
std::uint32_t collision_query_mask_cod4(const CollisionQueryCod4& query);

// The CoD1-family event numbering: every number is its own, always present.
std::optional<std::uint32_t> event_number_cod1(std::uint32_t n);

}  // namespace brov::game::host
