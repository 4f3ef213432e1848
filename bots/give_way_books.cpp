/*
 * Answers give-way plans for bot slots from one set of books, taken on the first plan that has a
 * source for them.
 */
#include "bots/give_way_books.h"

namespace brov::bots {

// The context points into these books, so they must outlive it.
GiveWayContext GiveWayBooks::context(const nav::NavGraph* graph) const {
    GiveWayContext out;
    out.graph = graph;
    out.entries = entries;
    out.routes = &routes;
    out.yield_counts = &yield_counts;
    out.previous = &previous;
    out.teams = teams;
    return out;
}

std::optional<GiveWayAnswer> GiveWayKeeper::plan(std::uint64_t slot, const nav::NavGraph* graph,
                                                 std::span<const CurrentRoute> routes) {
    if (!take_) return std::nullopt;
    // Taken once and then kept: the routes passed on later calls are not looked at.
    if (!books_) books_ = take_(routes);
    const std::optional<GiveWayRecord> record = give_way_plan(books_->context(graph), slot);
    if (!record) return std::nullopt;
    return give_way_answer_of(*record);
}

}  // namespace brov::bots
