#pragma once
// The small questions the bots' frame asks of its per-frame lists: the
// noise a bot hears best, the points that lie near none of a bot's avoided
// spots, whether a bot may say a quick statement now, and which per-client
// records have outlived their client. Distances are in game units, squared
// distances sums of 32-bit float squares, times level-time milliseconds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bots/driver_memory.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// dx² + dy² + dz², each step rounded to a float.
float squared_distance(const math::Vec3& a, const math::Vec3& b);

// The length of (x, y) and the distance of two points, summed and rooted in
// double precision and rounded to a float once.
float hypot_rounded(float x, float y);
float distance_rounded(const math::Vec3& a, const math::Vec3& b);

// a − b of two level times, wrapping as the games' 32-bit clocks do.
std::int32_t level_time_since(std::int32_t a, std::int32_t b);

// The team code of `client` in a team list; 0 past its end.
std::int32_t team_in(std::span<const std::int32_t> teams, std::uint64_t client);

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

// A point of a list with its squared distance from a bot.
struct NearestPoint {
    std::size_t index = 0;
    float distance_sq = 0.0f;
    bool operator==(const NearestPoint&) const = default;
};

// `best`, or the point of `points` (numbered from `first_index`) nearer
// `position` than 1000 units and nearer than `best`; an equal squared
// distance keeps the lower index.
std::optional<NearestPoint> nearest_point_within_1000(const math::Vec3& position, std::span<const math::Vec3> points,
                                                      std::size_t first_index, std::optional<NearestPoint> best);

// The point nearest to where any bot of `wanted_team` in play sees its
// enemy, within 1000 units, folded into `best`; on an equal squared
// distance the lower index wins, whichever bot found it.
std::optional<NearestPoint> nearest_live_within_1000(std::span<const BotViewRow> rows,
                                                     std::span<const math::Vec3> points,
                                                     std::span<const std::int32_t> team_list, std::int32_t wanted_team,
                                                     std::optional<NearestPoint> best = std::nullopt);

// The other members of `wanted_team`, in order.
std::vector<std::pair<std::uint64_t, math::Vec3>> collect_matching_others(std::span<const TeamMember> members,
                                                                          std::uint64_t own, std::int32_t wanted_team);

// Every member by slot; a slot given twice keeps the later entry.
std::map<std::uint64_t, std::pair<std::int32_t, math::Vec3>> map_entries_by_id(std::span<const TeamMember> members);

// A point with the id of what stands there.
struct IdPoint {
    std::uint64_t id = 0;
    math::Vec3 point{};
    bool operator==(const IdPoint&) const = default;
};

// The entries the observer is among the two nearest to: fewer than two
// references other than the entry itself lie nearer to it.
std::vector<IdPoint> collect_visible_entries(std::span<const IdPoint> entries, const math::Vec3& observer,
                                             std::span<const IdPoint> references);

// A point with a key.
struct KeyedPoint {
    std::int32_t key = 0;
    math::Vec3 point{};
};

// The points whose key is `wanted`; none without a wanted key.
std::vector<math::Vec3> collect_team_points(std::span<const KeyedPoint> points, std::optional<std::int32_t> wanted);

// The indexes, counted from `first_index`, whose byte of `a` is 0 and whose
// byte of `b` is not (past the end of `b` reads 0).
std::vector<std::size_t> collect_flagged_slots(std::span<const std::uint8_t> a, std::size_t first_index,
                                               std::span<const std::uint8_t> b);

// Where a team last saw an enemy, and when.
struct TeamSighting {
    std::uint32_t team = 0;
    math::Vec3 point{};
    std::int32_t time = 0;
    bool operator==(const TeamSighting&) const = default;
};

// The team sightings of the last 8 seconds, moved to where the bots in play
// see their enemies now: a sighting of the same team within 256 units takes
// the new point, else a new one is added.
void recent_events_window(std::vector<TeamSighting>& sightings, std::span<const BotViewRow> rows,
                          std::span<const std::int32_t> team_list, std::int32_t now);

// A group key; the block compares byte for byte.
struct EntryGroupKey {
    std::int32_t first = 0;
    std::array<std::uint8_t, 32> block{};
    std::int32_t second = 0;
    std::uint8_t flag = 0;
    bool operator==(const EntryGroupKey&) const = default;
};

template <class Item>
struct EntryGroup {
    EntryGroupKey key;
    std::vector<Item> items;
};

// Adds `item` to the first group of `key`, or to a new group at the end.
template <class Item>
void group_push_by_key(std::vector<EntryGroup<Item>>& groups, const EntryGroupKey& key, Item item) {
    for (EntryGroup<Item>& group : groups) {
        if (group.key == key) {
            group.items.push_back(std::move(item));
            return;
        }
    }
    groups.push_back(EntryGroup<Item>{key, {std::move(item)}});
}

// Removes from `map`, in key order, every entry whose key `id_of` finds in
// no element of `lists`, and hands them back.
template <class Value, class Element, class IdOf>
std::vector<std::pair<std::uint64_t, Value>> prune_unreferenced(std::map<std::uint64_t, Value>& map,
                                                                std::span<const std::vector<Element>> lists,
                                                                IdOf id_of) {
    std::vector<std::pair<std::uint64_t, Value>> removed;
    for (auto entry = map.begin(); entry != map.end();) {
        bool referenced = false;
        for (const std::vector<Element>& list : lists) {
            for (const Element& element : list) {
                if (id_of(element) == entry->first) {
                    referenced = true;
                    break;
                }
            }
            if (referenced) break;
        }
        if (referenced) {
            ++entry;
        } else {
            removed.emplace_back(entry->first, std::move(entry->second));
            entry = map.erase(entry);
        }
    }
    return removed;
}

// A CoD2 or CoD4 client slot as the stale-key walks read it: its state word
// (−1 free) and its client record's final state byte.
struct ClientSlotState {
    std::int32_t state = -1;
    std::uint8_t final_state = 0;
};

// The keys of the host's four per-client key sequences, in order, whose
// slot is free or whose final state byte is 0; a key may come more than
// once. A key at or past the slot count is an internal error.
std::vector<std::uint64_t> scan_bot_records_cod2(std::span<const std::vector<std::uint64_t>, 4> sequences,
                                                 std::span<const ClientSlotState> slots);
std::vector<std::uint64_t> scan_bot_records_cod4(std::span<const std::vector<std::uint64_t>, 4> sequences,
                                                 std::span<const ClientSlotState> slots);

}  // namespace brov::bots
