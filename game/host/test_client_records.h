#pragma once
// What the level keeps for test clients: those still to connect, the slots
// the level holds for them, the calls that found a free slot, and the wait
// the first call is held back by. The level holds one `TestClientRecords`
// (`host.test_clients`). Main thread only.

#include <cstdint>
#include <vector>

#include "game/host_types/client_queues.h"

namespace brov::game::host {

struct TestClientRecords {
    std::vector<TestClientRequest> pending;
    std::uint64_t slot_mask = 0;
    std::uint32_t counter = 0;
    std::int32_t wait = 0;
};

}  // namespace brov::game::host
