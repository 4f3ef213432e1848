#pragma once
// A CoD1 bots' world for tests: every answer comes from its fields (an
// empty scene, fresh objective memory, the books it holds), so a test sets
// what its case reads and overrides a hook only to watch it.

#include <optional>
#include <span>

#include "bots/cod1/objective_memory.h"
#include "bots/cod1/objectives.h"
#include "bots/cod1/world.h"

namespace brov::bots::cod1::testing {

class FieldWorld : public BotWorld {
  public:
    ObjectiveScene scene;
    ObjectiveMemoryCod1 memory;
    GiveWayBooks books;

    ObjectiveScene objective_scene() override { return scene; }
    ObjectiveMemoryCod1& objective_memory() override { return memory; }
    GiveWayBooks give_way_books(std::optional<std::span<const CurrentRoute>>) override { return books; }
};

}  // namespace brov::bots::cod1::testing
