#pragma once
// The small questions the bots' frame asks of its per-frame lists: the
// noise a bot hears best, the points that lie near none of a bot's avoided
// spots, whether a bot may say a quick statement now, and which per-client
// records have outlived their client. Distances are in game units, squared
// distances sums of 32-bit float squares, times level-time milliseconds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "bots/driver_memory.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// dx² + dy² + dz², each step rounded to a float.
float squared_distance(const math::Vec3& a, const math::Vec3& b);

// The bots' xorshift64* step: advances `state` and returns its 31-bit
// output.
std::uint64_t xorshift64_star(std::uint64_t& state);

// A noise as a bot hears it: the ratio of its distance to its reach.
struct HeardNoise {
    float ratio = 0.0f;
    math::Vec3 point{};
};

// The event, among those whose source is not `slot`, with the smallest
// distance / (radius × `hearing_scale`) below 1; an equal ratio keeps the
// one found first, `best` included. `best` when none does better.
std::optional<HeardNoise> closest_in_reach(std::span<const NoiseEvent> events, std::uint64_t slot,
                                           const math::Vec3& position, float hearing_scale,
                                           std::optional<HeardNoise> best = std::nullopt);

// The points, in order, with no reference entry near them: horizontally
// closer than 64 and less than 96 apart in height. Without references every
// point stays.
std::vector<math::Vec3> collect_near_points(std::span<const math::Vec3> points,
                                            std::optional<std::span<const AvoidedSpot>> references);

// When each bot and each team last said a statement, and the draws'
// state (0 until first use).
struct QuickStatementState {
    std::uint64_t rng = 0;
    std::map<std::uint64_t, std::int32_t> bot_times;
    std::map<std::int32_t, std::int32_t> team_times;
};

// A statement of `type` (0 to 3) for a bot of team 1 or 2 that has not
// spoken for 8000 ms, whose team has not for 2500 ms, and whose chance draw
// passes; the statement is recorded for bot and team. None otherwise; a
// team other than 1 and 2 or an unknown type changes nothing, a failed
// chance advances only the draws.
std::optional<std::uint8_t> choose_quick_statement(QuickStatementState& state, std::uint64_t slot,
                                                   std::int32_t team, std::uint8_t type, std::int32_t now);

// The keys of the CoD1/UO bot map, `sight_cache`, `spot_memory` and
// `route_map`, in that order, whose client slot `is_free` says is free; a
// key may come more than once. A key at or past `slot_count` is an internal
// error.
std::vector<std::uint64_t> scan_bot_records_cod1(const std::map<std::uint64_t, BotRecord>& bots,
                                                 const BotDriverMemory& memory, std::size_t slot_count,
                                                 const std::function<bool(std::size_t)>& is_free);

}  // namespace brov::bots
