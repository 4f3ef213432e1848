#pragma once
// What the CoD1/UO bots' behaviour reads and writes of the game, in one
// interface that the CoD1 host implements once over its server record:
// the frame's objective scene and the objectives' memory kept between
// frames, and the give-way books of the clients and bots. The behaviour in
// bots/cod1/ holds a `BotWorld&` instead of the record, so it is tested
// over a double of its own (bots/cod1/world_testing.h). Main thread only.

#include <optional>
#include <span>

#include "bots/give_way_books.h"

namespace brov::bots::cod1 {

struct ObjectiveScene;
struct ObjectiveMemoryCod1;

class BotWorld {
  public:
    virtual ~BotWorld() = default;

    // The objective readers' view of the running level this frame: its
    // script state (null between levels), the gametype it was started with,
    // its time (the server's without a level), the client count, collision
    // world, graph and weapons, and where each held player stands. The
    // scene points into the game's records and is good until the next
    // change of level.
    virtual ObjectiveScene objective_scene() = 0;

    // What the bots remember of the level's objectives between frames.
    virtual ObjectiveMemoryCod1& objective_memory() = 0;

    // The books of the game's clients and bots as they stand; the route
    // states of `routed` only (every kept state when `routed` is none).
    virtual GiveWayBooks give_way_books(std::optional<std::span<const CurrentRoute>> routed) = 0;
};

}  // namespace brov::bots::cod1
