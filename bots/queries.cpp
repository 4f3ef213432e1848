#include "bots/queries.h"

#include <cmath>

#include "base/internal_error.h"

namespace brov::bots {

float squared_distance(const math::Vec3& a, const math::Vec3& b) {
    const math::Vec3 d = math::sub(a, b);
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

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
        if (event.source >= 0 && static_cast<std::uint64_t>(event.source) == slot) continue;
        const float distance = std::sqrt(squared_distance(position, event.point));
        const float ratio = distance / (event.radius * hearing_scale);
        if (!(ratio < 1.0f)) continue;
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

struct StatementType {
    std::uint64_t chance;
    std::span<const std::uint8_t> statements;
};

constexpr std::uint8_t STATEMENTS_0[] = {1, 2};
constexpr std::uint8_t STATEMENTS_1[] = {1};
constexpr std::uint8_t STATEMENTS_2[] = {5};
constexpr std::uint8_t STATEMENTS_3[] = {2};
constexpr StatementType STATEMENT_TYPES[] = {
    {40, STATEMENTS_0}, {30, STATEMENTS_1}, {70, STATEMENTS_2}, {40, STATEMENTS_3}};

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
    if (state == 0) state = 0x9E3779B97F4A7C15ULL;
    return xorshift64_star(state);
}

template <class Map>
void push_stale_keys(const Map& map, std::size_t slot_count, const std::function<bool(std::size_t)>& is_free,
                     std::vector<std::uint64_t>& out) {
    for (const auto& entry : map) {
        if (entry.first >= slot_count) internal_error("bot record key past the client slots");
        if (is_free(static_cast<std::size_t>(entry.first))) out.push_back(entry.first);
    }
}

}  // namespace

std::optional<std::uint8_t> choose_quick_statement(QuickStatementState& state, std::uint64_t slot,
                                                   std::int32_t team, std::uint8_t type, std::int32_t now) {
    if ((team != 1 && team != 2) || type >= std::size(STATEMENT_TYPES)) return std::nullopt;
    if (spoke_within(time_of(state.bot_times, slot), now, 8000)) return std::nullopt;
    if (spoke_within(time_of(state.team_times, team), now, 2500)) return std::nullopt;
    const StatementType& row = STATEMENT_TYPES[type];
    if (statement_draw(state.rng) % 100 >= row.chance) return std::nullopt;
    const std::uint8_t statement = row.statements[statement_draw(state.rng) % row.statements.size()];
    state.bot_times[slot] = now;
    state.team_times[team] = now;
    return statement;
}

std::vector<std::uint64_t> scan_bot_records_cod1(const std::map<std::uint64_t, BotRecord>& bots,
                                                 const BotDriverMemory& memory, std::size_t slot_count,
                                                 const std::function<bool(std::size_t)>& is_free) {
    std::vector<std::uint64_t> stale;
    stale.reserve(4);
    push_stale_keys(bots, slot_count, is_free, stale);
    push_stale_keys(memory.sight_cache, slot_count, is_free, stale);
    push_stale_keys(memory.spot_memory, slot_count, is_free, stale);
    push_stale_keys(memory.route_map, slot_count, is_free, stale);
    return stale;
}

}  // namespace brov::bots
