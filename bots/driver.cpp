/*
 * Supplies the steps of the bots' frame that do not depend on the host type; the templates in the
 * header call them. Sights and cover choices outlive a frame in BotDriverMemory, keyed by slot,
 * while the other helpers work only on their arguments.
 */
#include "bots/driver.h"

#include "platform/tick_profile.h"
#include "world/collision/query.h"

namespace brov::bots {

bool TickProfiler::span_opens(std::string_view) { return platform::tick_profile_active(); }

platform::Instant TickProfiler::now() { return platform::tick_profile_mark(); }

void TickProfiler::span_closes(std::string_view label, platform::Clock::duration elapsed) {
    platform::tick_profile_add(label, elapsed);
}

std::optional<Sighting> cached_sight(const BotDriverMemory& memory, std::uint64_t slot, std::int32_t now) {
    auto found = memory.sight_cache.find(slot);
    if (found == memory.sight_cache.end()) return std::nullopt;
    // Widened first, since the difference of two 32-bit times can overflow. A sight taken at 1000
    // serves up to 1099 and is recomputed at 1100.
    if (std::int64_t{now} - found->second.time > 99) return std::nullopt;
    return found->second.sight;
}

SenseHint sense_hint(const Sighting& sight, const BotRecord* record) {
    SenseHint hint;
    if (!sight.seen) return hint;
    hint.new_target = record == nullptr || !record->engaged_target || record->engaged_target->slot != sight.slot;
    hint.slot = sight.slot;
    hint.point = sight.point;
    hint.velocity = sight.velocity;
    hint.entity = sight.entity;
    return hint;
}

bool standing_clear(const world::CollisionWorld* world, const math::Vec3& origin) {
    if (world == nullptr) return true;
    // Start and end are the same point, so the trace moves nowhere and only tells whether the box
    // already overlaps something solid.
    const world::TraceResult trace = world::trace_box(*world, origin, origin, {-15.0f, -15.0f, 0.0f},
                                                      {15.0f, 15.0f, 70.0f}, 0x810011);
    return !trace.startsolid && !trace.allsolid;
}

namespace {

// Whether two players of the bot's team other than the bot and the source
// stand closer to the event than the bot.
bool teammates_nearer(const NoiseEvent& event, std::span<const TeamMember> players, const TeamMember& self) {
    const float own = squared_distance(self.origin, event.point);
    std::size_t nearer = 0;
    for (const TeamMember& other : players) {
        if (other.slot == self.slot || other.team != self.team) continue;
        // The sign is tested before the cast, which would turn -1 into a huge slot number.
        if (event.source >= 0 && static_cast<std::uint64_t>(event.source) == other.slot) continue;
        // Teammates at exactly the bot's distance do not count as nearer, and the second nearer
        // one ends the search.
        if (squared_distance(other.origin, event.point) < own && ++nearer >= 2) return true;
    }
    return false;
}

}  // namespace

std::optional<HeardNoise> hear_noise(std::span<const NoiseEvent> events, std::span<const TeamMember> players,
                                     std::uint64_t slot, const math::Vec3& position, const BotRecord* record) {
    const float scale = record != nullptr ? record->skill.hearing_scale : 1.0f;
    const TeamMember* self = nullptr;
    for (const TeamMember& member : players) {
        if (member.slot == slot) {
            self = &member;
            break;
        }
    }
    if (self == nullptr || record == nullptr || record->plan_flag_a != 1) {
        return closest_in_reach(events, slot, position, scale);
    }
    std::optional<HeardNoise> best;
    for (const NoiseEvent& event : events) {
        if (teammates_nearer(event, players, *self)) continue;
        // Events go in one at a time with the best so far, so the kept events compete as if they
        // had been passed together.
        best = closest_in_reach(std::span<const NoiseEvent>(&event, 1), slot, position, scale, best);
    }
    return best;
}

SpotMemoryEntry remembered_spot(const std::optional<SpotMemoryEntry>& before, const math::Vec3& point, std::int32_t now) {
    // The points must match exactly; a spot that moved at all starts again at `now`.
    const bool same = before && before->present && before->point == point;
    return SpotMemoryEntry{true, point, same ? before->time : now};
}

bool covers_wait_for_plans(bool graph, bool world, std::size_t views, std::size_t threads) {
    return graph && world && views >= 2 && threads >= 2;
}

void apply_cover_results(BotDriverMemory& memory, std::span<BotViewRow> views, std::span<const CoverInput> inputs,
                         std::span<const CoverChoice> results, std::int32_t now) {
    for (std::size_t i = 0; i < views.size() && i < inputs.size(); ++i) {
        // A reused cover is not written back, so its entry keeps its old time and can still
        // expire.
        if (inputs[i].request == CoverRequest::Cached) {
            views[i].view.cover = inputs[i].previous;
            continue;
        }
        // An input without a result gets a default choice, and that is cached like a computed one.
        const CoverChoice choice = i < results.size() ? results[i] : CoverChoice{};
        memory.cover_cache[views[i].slot] = CoverCacheEntry{now, choice};
        views[i].view.cover = choice;
    }
}

}  // namespace brov::bots
