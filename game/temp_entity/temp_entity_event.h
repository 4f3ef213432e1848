#pragma once
// The record of one short world event (a tracer, an impact, a sound, an
// explosion) that goes to the clients as a temp entity, and the element of
// the game host's list that holds it while its entity number stays reserved.

#include <array>
#include <cstdint>
#include <vector>

#include "game/entity/table.h"

namespace brov::game::temp_entity {

struct TempEntityEvent {
    // Carried beside the state unchanged; the snapshot builder's to read.
    std::array<std::uint64_t, 2> header{};
    // 1 when the three extra values are present.
    std::uint32_t extra_present = 0;
    std::int32_t extra_a = 0;
    std::int32_t extra_b = 0;
    std::int32_t extra_c = 0;
    // Non-zero when `vector` (a direction or a second point) is present.
    std::uint8_t vector_present = 0;
    std::array<float, 3> vector{};
    // In the internal (CoD 1.1 and 1.5) numbering.
    std::int32_t event = 0;
    std::int32_t eventParm = 0;
    std::int32_t surfType = 0;
    std::int32_t otherEntityNum = 0;
    std::int32_t attackerEntityNum = 0;
    std::int32_t weapon = 0;
    std::int32_t clientNum = 0;
    std::int32_t scale = 0;
    std::array<float, 3> origin{};
};

struct QueuedTempEntity {
    TempEntityEvent event;
    entity::EntityHandle handle;
    // Level time, ms.
    std::int32_t queued_at = 0;
};

using TempEntityList = std::vector<QueuedTempEntity>;

}  // namespace brov::game::temp_entity
