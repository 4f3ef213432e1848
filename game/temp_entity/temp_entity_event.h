#pragma once
// The record of one short world event (a tracer, an impact, a sound, an
// explosion) that goes to the clients as a temp entity, the element of the
// level's list that holds it while its entity number stays reserved, the
// artillery strike whose marker and shell events the level queues, and the
// level's record of both lists.

#include <array>
#include <cstdint>
#include <vector>

#include "game/entity/table.h"
#include "game/game_draws.h"

namespace brov::game::temp_entity {

struct TempEntityEvent {
    // Carried beside the state unchanged; the snapshot builder's to read.
    std::array<std::uint64_t, 2> header{};
    // 1 when the three extra values are present.
    std::uint32_t extra_present = 0;
    std::int32_t extra_a = 0;
    std::int32_t extra_b = 0;
    std::int32_t extra_c = 0;
    // Set when `vector` (a direction or a second point) is present.
    bool vector_present = false;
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
using TempEntityQueueEntry = QueuedTempEntity;

// Who called a strike, as its shells' owner: a tag and its operand.
struct StrikeOwner {
    std::uint64_t tag = 0;
    std::uint64_t operand = 0;
    friend bool operator==(const StrikeOwner&, const StrikeOwner&) = default;
};

// An artillery strike in progress: its schedule (intervals, target, salvo
// size, spread, counts and times, done) and what its events and shells
// carry. The strike's own entity names it.
struct ArtilleryStrike {
    StrikeOwner owner;
    entity::EntityHandle entity;
    ArtilleryBarrage schedule;
    // eventParm of its events, handed to the shells.
    std::int32_t parm = 0;
    float shell_speed = 0.0f;
    std::int32_t shell_value = 0;
    std::uint8_t shell_flag = 0;
};
using ArtilleryStrikeList = std::vector<ArtilleryStrike>;

// What the level keeps of its temp entities and strikes; the level holds
// one (`host.temp_events`).
struct TempEntityRecords {
    // Temp entities queued this level, in queue order; each keeps its entity
    // number reserved until that entity is freed.
    TempEntityList entities;
    // Artillery strikes in progress, in calling order.
    ArtilleryStrikeList artillery_strikes;
};

}  // namespace brov::game::temp_entity
