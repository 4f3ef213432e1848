#pragma once
// What the give-way plan reads of a game for one tick, the same in every
// game: every client slot's entry (where its player stands, whether it is
// in play), the teams, the bots' route states, their yield counts and the
// give-way records of the previous tick; and the brain's part that takes
// these books once per tick and answers each bot's give-way from them.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bots/driver_host.h"
#include "bots/driver_memory.h"
#include "bots/frame.h"
#include "bots/hunt.h"
#include "nav/follower_core.h"
#include "nav/graph.h"

namespace brov::bots {

struct GiveWayBooks {
    std::vector<PlanClientEntry> entries;
    std::vector<std::int32_t> teams;
    std::map<std::uint64_t, nav::FollowerState> routes;
    std::map<std::uint64_t, std::uint32_t> yield_counts;
    std::map<std::uint64_t, GiveWayRecord> previous;

    // The plan's view of these books over `graph` (null while none is
    // loaded); it points into the books, which must outlive it. No game's
    // graph marks a box where bots never give way.
    GiveWayContext context(const nav::NavGraph* graph) const;
};

// The books of `host`'s clients and bots as they stand; the route states
// of `routed` only (every kept state when `routed` is none).
template <BotDriverHost Host>
GiveWayBooks give_way_books(Host& host, std::optional<std::span<const CurrentRoute>> routed) {
    const BotDriverMemory& memory = host.driver_memory();
    GiveWayBooks books;
    books.entries.resize(host.client_slot_count());
    for (std::size_t slot = 0; slot < books.entries.size(); ++slot) {
        if (!host.slot_in_use(slot)) continue;
        const std::optional<PlayerView> player = host.player_view(slot);
        if (!player) continue;
        books.entries[slot] = PlanClientEntry{player->origin, player->alive, 1};
    }
    books.teams = host.team_table();
    books.routes = routed ? routes_of(memory.route_map, *routed) : memory.route_map;
    books.yield_counts = yield_counts_of(memory.stuck_counters);
    books.previous = give_way_records_of(memory.give_way_memory);
    return books;
}

// A brain's give-way over books that `take` makes from the frame's routes.
// The books are taken at the first call, before any answer of the tick is
// kept, so every bot reads the previous tick's give-ways: one keeper
// serves one tick.
class GiveWayKeeper {
  public:
    using TakeBooks = std::function<GiveWayBooks(std::span<const CurrentRoute> routes)>;

    explicit GiveWayKeeper(TakeBooks take) : take_(std::move(take)) {}

    std::optional<GiveWayAnswer> plan(std::uint64_t slot, const nav::NavGraph* graph,
                                      std::span<const CurrentRoute> routes);

  private:
    TakeBooks take_;
    std::optional<GiveWayBooks> books_;
};

}  // namespace brov::bots
