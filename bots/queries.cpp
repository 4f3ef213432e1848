/*
 * Answers the bots' per-frame questions by plain walks over lists that the caller owns. Almost
 * nothing is kept between calls: what does change is the random state, the statement times and the
 * team sightings, each passed in by reference. The nearest and loudest searches take a `best` and
 * return it or something better, so a caller can chain them over several lists. Both searches that
 * start from a seen enemy share one test of which bots count. The stale-key scans only report keys
 * and remove nothing.
 */
#include "bots/queries.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"

namespace brov::bots {

float squared_distance(const math::Vec3& a, const math::Vec3& b) {
    const math::Vec3 d = math::sub(a, b);
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

float hypot_rounded(float x, float y) {
    // Widened before multiplying: the product of two floats fits a double exactly, so large inputs
    // don't overflow and only the sum, the root and the final cast round.
    return static_cast<float>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

float distance_rounded(const math::Vec3& a, const math::Vec3& b) {
    // The subtraction happens in float and is widened afterwards. Subtracting in double could
    // change the last bits of the result.
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

std::int32_t level_time_since(std::int32_t a, std::int32_t b) {
    // Signed overflow is undefined, so the subtraction is unsigned. Across the wrap, a =
    // -2147483648 and b = 2147483647 give 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t team_in(std::span<const std::int32_t> teams, std::uint64_t client) {
    // Compared at full width before the cast, so a huge client number can't be cut down to a valid
    // index.
    return client < teams.size() ? teams[static_cast<std::size_t>(client)] : 0;
}

// The state must not be 0, which the shifts would leave at 0 for good. It is stored before the
// multiplication, which shapes only the output.
std::uint64_t xorshift64_star(std::uint64_t& state) {
    std::uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state = x;
    return (x * 0x2545F4914F6CDD1DULL) >> 33;
}

std::optional<HeardNoise> closest_in_reach(std::span<const NoiseEvent> events, std::uint64_t slot,
                                           const math::Vec3& position, float hearing_scale,
                                           std::optional<HeardNoise> best) {
    for (const NoiseEvent& event : events) {
        // A negative source belongs to no client, so no bot is excluded from hearing it.
        if (event.source >= 0 && static_cast<std::uint64_t>(event.source) == slot) continue;
        const float distance = std::sqrt(squared_distance(position, event.point));
        const float ratio = distance / (event.radius * hearing_scale);
        // Written as a negation so that NaN is rejected too: a noise of radius 0 at the bot's own
        // position gives 0 / 0.
        if (!(ratio < 1.0f)) continue;
        // Compares ratios, not distances: a noise 80 units away with a reach of 200 (0.4) beats
        // one 30 away with a reach of 50 (0.6).
        if (!best || ratio < best->ratio) best = HeardNoise{ratio, event.point};
    }
    return best;
}

std::vector<math::Vec3> collect_near_points(std::span<const math::Vec3> points,
                                            std::optional<std::span<const AvoidedSpot>> references) {
    std::vector<math::Vec3> kept;
    for (const math::Vec3& point : points) {
        bool near = false;
        if (references) {
            for (const AvoidedSpot& spot : *references) {
                const float dx = point[0] - spot.point[0];
                const float dy = point[1] - spot.point[1];
                // Both limits must hold, and both are strict. A spot straight below by 96 units,
                // or level and exactly 64 away, doesn't remove the point.
                if (std::sqrt(dx * dx + dy * dy) < 64.0f && std::fabs(point[2] - spot.point[2]) < 96.0f) {
                    near = true;
                    break;
                }
            }
        }
        if (!near) kept.push_back(point);
    }
    return kept;
}

namespace {

// One kind of statement: the percentage of attempts that pass, and the statements to pick from
// once one does.
struct StatementType {
    std::uint64_t chance;
    std::span<const std::uint8_t> statements;
};

constexpr std::uint8_t STATEMENTS_0[] = {1, 2};
constexpr std::uint8_t STATEMENTS_1[] = {1};
constexpr std::uint8_t STATEMENTS_2[] = {5};
constexpr std::uint8_t STATEMENTS_3[] = {2};
// Indexed by the statement type, so the order of the rows matters. Type 0 passes on draws below 40
// and then gives 1 or 2; type 2 passes below 70 and gives 5.
constexpr StatementType STATEMENT_TYPES[] = {
    {40, STATEMENTS_0}, {30, STATEMENTS_1}, {70, STATEMENTS_2}, {40, STATEMENTS_3}};

// The unsigned age works across a clock wrap. A `last` later than `now` becomes a huge age and
// doesn't block: 5000 - 6000 gives 4294966296, well past 8000. Having never spoken doesn't block
// either.
bool spoke_within(const std::optional<std::int32_t>& last, std::int32_t now, std::uint32_t limit) {
    return last && static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(*last) < limit;
}

template <class Key>
std::optional<std::int32_t> time_of(const std::map<Key, std::int32_t>& times, const Key& key) {
    auto found = times.find(key);
    if (found == times.end()) return std::nullopt;
    return found->second;
}

std::uint64_t statement_draw(std::uint64_t& state) {
    // Seeds the state on first use. A xorshift step never turns a nonzero state into 0, so this
    // happens once per state, and fresh states all draw the same sequence.
    if (state == 0) state = 0x9E3779B97F4A7C15ULL;
    return xorshift64_star(state);
}

template <class Map>
void push_stale_keys(const Map& map, std::size_t slot_count, const std::function<bool(std::size_t)>& is_free,
                     std::vector<std::uint64_t>& out) {
    for (const auto& entry : map) {
        // The key is checked before it is handed to `is_free` as a slot index.
        if (entry.first >= slot_count) internal_error("bot record key past the client slots");
        if (is_free(static_cast<std::size_t>(entry.first))) out.push_back(entry.first);
    }
}

}  // namespace

std::optional<std::uint8_t> choose_quick_statement(QuickStatementState& state, std::uint64_t slot,
                                                   std::int32_t team, std::uint8_t type, std::int32_t now) {
    // The type is checked here because it indexes the table below.
    if ((team != 1 && team != 2) || type >= std::size(STATEMENT_TYPES)) return std::nullopt;
    if (spoke_within(time_of(state.bot_times, slot), now, 8000)) return std::nullopt;
    if (spoke_within(time_of(state.team_times, team), now, 2500)) return std::nullopt;
    const StatementType& row = STATEMENT_TYPES[type];
    // Taken only after both waiting times have passed, so a bot that must stay silent doesn't use
    // up a draw.
    if (statement_draw(state.rng) % 100 >= row.chance) return std::nullopt;
    // The second draw is made even when the row has a single statement. Skipping it would shift
    // every later draw from this state.
    const std::uint8_t statement = row.statements[statement_draw(state.rng) % row.statements.size()];
    // Recorded only on success, so a failed chance starts no waiting time and the bot may try
    // again on the next call.
    state.bot_times[slot] = now;
    state.team_times[team] = now;
    return statement;
}

std::vector<std::uint64_t> scan_bot_records_cod1(const std::map<std::uint64_t, BotRecord>& bots,
                                                 const BotDriverMemory& memory, std::size_t slot_count,
                                                 const std::function<bool(std::size_t)>& is_free) {
    std::vector<std::uint64_t> stale;
    stale.reserve(4);
    // Each map is walked separately, since a slot can have entries in one and not in another. A
    // slot stale in three of them is reported three times.
    push_stale_keys(bots, slot_count, is_free, stale);
    push_stale_keys(memory.sight_cache, slot_count, is_free, stale);
    push_stale_keys(memory.spot_memory, slot_count, is_free, stale);
    push_stale_keys(memory.route_map, slot_count, is_free, stale);
    return stale;
}

std::optional<NearestPoint> nearest_point_within_1000(const math::Vec3& position, std::span<const math::Vec3> points,
                                                      std::size_t first_index, std::optional<NearestPoint> best) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float d = squared_distance(position, points[i]);
        if (!(d < 1000000.0f)) continue;
        const std::size_t index = first_index + i;
        // Indexes rise within one call, so the tie rule matters against a `best` from an earlier
        // call. If index 7 was found first at the same distance, index 4 still replaces it.
        if (!best || d < best->distance_sq || (d == best->distance_sq && index < best->index)) {
            best = NearestPoint{index, d};
        }
    }
    return best;
}

namespace {

// Whether the bot of `row` is in play on `wanted_team` and sees an enemy.
bool sees_enemy_on_team(const BotViewRow& row, std::span<const std::int32_t> team_list,
                        std::optional<std::int32_t> wanted_team) {
    // Checked before the team list is read. Without a wanted team, bots of all teams count.
    if (row.slot >= team_list.size()) return false;
    if (wanted_team && team_list[row.slot] != *wanted_team) return false;
    return row.view.self.alive_playing && !row.view.self.dead && row.view.sight.seen;
}

}  // namespace

std::optional<NearestPoint> nearest_live_within_1000(std::span<const BotViewRow> rows,
                                                     std::span<const math::Vec3> points,
                                                     std::span<const std::int32_t> team_list, std::int32_t wanted_team,
                                                     std::optional<NearestPoint> best) {
    for (const BotViewRow& row : rows) {
        if (!sees_enemy_on_team(row, team_list, wanted_team)) continue;
        // Passing `best` from bot to bot gives the minimum over all of them. The numbering starts
        // at 0 each time because every bot searches the same points.
        best = nearest_point_within_1000(row.view.sight.point, points, 0, best);
    }
    return best;
}

std::vector<std::pair<std::uint64_t, math::Vec3>> collect_matching_others(std::span<const TeamMember> members,
                                                                          std::uint64_t own, std::int32_t wanted_team) {
    std::vector<std::pair<std::uint64_t, math::Vec3>> others;
    for (const TeamMember& member : members) {
        if (member.slot != own && member.team == wanted_team) others.emplace_back(member.slot, member.origin);
    }
    return others;
}

std::map<std::uint64_t, std::pair<std::int32_t, math::Vec3>> map_entries_by_id(std::span<const TeamMember> members) {
    std::map<std::uint64_t, std::pair<std::int32_t, math::Vec3>> by_id;
    for (const TeamMember& member : members) by_id[member.slot] = {member.team, member.origin};
    return by_id;
}

std::vector<IdPoint> collect_visible_entries(std::span<const IdPoint> entries, const math::Vec3& observer,
                                             std::span<const IdPoint> references) {
    std::vector<IdPoint> kept;
    for (const IdPoint& entry : entries) {
        const float own = squared_distance(observer, entry.point);
        std::size_t nearer = 0;
        for (const IdPoint& reference : references) {
            // A reference with the entry's own id would usually lie on the entry and count against
            // it. The comparison is strict, so ties favour the observer: at 100 units it keeps an
            // entry with references at 50 and 100, and loses one with references at 50 and 80.
            if (reference.id != entry.id && squared_distance(reference.point, entry.point) < own) ++nearer;
        }
        if (nearer < 2) kept.push_back(entry);
    }
    return kept;
}

std::vector<math::Vec3> collect_team_points(std::span<const KeyedPoint> points, std::optional<std::int32_t> wanted) {
    std::vector<math::Vec3> kept;
    if (!wanted) return kept;
    for (const KeyedPoint& point : points) {
        if (point.key == *wanted) kept.push_back(point.point);
    }
    return kept;
}

std::vector<std::size_t> collect_flagged_slots(std::span<const std::uint8_t> a, std::size_t first_index,
                                               std::span<const std::uint8_t> b) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // `a` may be a slice of a longer list while `b` is indexed from its start: with
        // `first_index` 8, a[2] is paired with b[10].
        const std::size_t index = first_index + i;
        if (a[i] == 0 && index < b.size() && b[index] != 0) kept.push_back(index);
    }
    return kept;
}

void recent_events_window(std::vector<TeamSighting>& sightings, std::span<const BotViewRow> rows,
                          std::span<const std::int32_t> team_list, std::int32_t now) {
    // Expired sightings go first, so that a new one nearby can't revive them. The age is taken in
    // 64 bits to avoid overflow, and exactly 8000 ms is too old.
    std::erase_if(sightings, [now](const TeamSighting& s) { return std::int64_t{now} - s.time >= 8000; });
    for (const BotViewRow& row : rows) {
        if (!sees_enemy_on_team(row, team_list, std::nullopt)) continue;
        const std::uint32_t team = static_cast<std::uint32_t>(team_list[row.slot]);
        const math::Vec3& point = row.view.sight.point;
        auto near = std::find_if(sightings.begin(), sightings.end(), [&](const TeamSighting& s) {
            // 65536 is 256 squared. Sightings added or moved earlier in this loop are matched too,
            // so two bots seeing the same enemy share one entry, and the order of the rows can
            // affect the result.
            return s.team == team && squared_distance(s.point, point) < 65536.0f;
        });
        if (near != sightings.end()) {
            near->point = point;
            near->time = now;
        } else {
            sightings.push_back(TeamSighting{team, point, now});
        }
    }
}

namespace {

std::vector<std::uint64_t> scan_client_keys(std::span<const std::vector<std::uint64_t>, 4> sequences,
                                            std::span<const ClientSlotState> slots) {
    std::vector<std::uint64_t> stale;
    stale.reserve(4);
    for (const std::vector<std::uint64_t>& keys : sequences) {
        for (std::uint64_t key : keys) {
            if (key >= slots.size()) internal_error("bot record key past the client slots");
            const ClientSlotState& slot = slots[static_cast<std::size_t>(key)];
            // Either condition is enough: a slot that isn't free still gives a stale key while its
            // final state byte is 0.
            if (slot.state == -1 || slot.final_state == 0) stale.push_back(key);
        }
    }
    return stale;
}

}  // namespace

// The CoD2 and CoD4 scans share one walk, so a change to the stale rule there affects both games.
std::vector<std::uint64_t> scan_bot_records_cod2(std::span<const std::vector<std::uint64_t>, 4> sequences,
                                                 std::span<const ClientSlotState> slots) {
    return scan_client_keys(sequences, slots);
}

std::vector<std::uint64_t> scan_bot_records_cod4(std::span<const std::vector<std::uint64_t>, 4> sequences,
                                                 std::span<const ClientSlotState> slots) {
    return scan_client_keys(sequences, slots);
}

}  // namespace brov::bots
