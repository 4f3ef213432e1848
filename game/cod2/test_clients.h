#pragma once
// The CoD2 test clients that scripts add with `addtestclient`: each queued
// request becomes a spectator record at the origin with the request's name,
// and joins the list the server host connects after the step. Main thread
// only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/cod2/records.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::cod2 {

// A test client set up by the game, for the server host to connect.
struct Cod2AddedTestClient {
    std::uint64_t slot = 0;
    std::uint16_t tag = 0;
    std::string name;
    bool operator==(const Cod2AddedTestClient&) const = default;
};

// Takes the host's whole request queue and sets each slot up at level time
// `level_time`: a spectator record at (0, 0, 0) with no callback queued,
// the name in its client game state, a fresh hit pose. `records` grows to
// the client game states; a slot past them is an internal error.
std::vector<Cod2AddedTestClient> cod2_run_test_clients(host::GameHost& host,
                                                       std::vector<std::optional<Cod2ClientRecord>>& records,
                                                       std::int32_t level_time);

}  // namespace brov::game::cod2
