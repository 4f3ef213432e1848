#pragma once
// Test support: frame steps that do nothing, for doubles that record or
// drive only the steps a test looks at.

#include <cstdint>
#include <vector>

#include "game/cod2/frame.h"

namespace brov::game::cod2::testing {

class FrameStepsTesting : public Cod2FrameSteps {
  public:
    void begin_frame(std::int32_t) override {}
    void place_items_at_tags() override {}
    void run_threads(std::int32_t) override {}
    void run_test_clients() override {}
    void mantle_and_weapons() override {}
    void run_missiles() override {}
    void cod2_corpse_frame() override {}
    std::vector<host::PendingSpawn> take_spawns() override { return {}; }
    void spawn(const host::PendingSpawn&) override {}
    void script_ops() override {}
    void end_frames() override {}
    void identify_clients() override {}
    void check_vote() override {}
};

}  // namespace brov::game::cod2::testing
