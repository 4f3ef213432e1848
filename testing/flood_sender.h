#pragma once
// A datagram flood for the process tests: pre-built datagrams sent round
// robin from sockets bound to loopback source addresses, paced per 10 ms
// slice so that the rate holds without a thread spinning. Every send is
// non-blocking and batched (sendmmsg), so the sender stays cheap beside a
// sanitized server on a small machine. Only 127.0.0.0/8 addresses are taken.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace brov::testing {

struct FloodPlan {
    // Sending sockets, one per source address; each must lie in
    // 127.0.0.0/8, and the datagrams take turns over them.
    std::vector<std::string> sources;
    std::uint16_t port = 0;  // the target's, on 127.0.0.1
    std::uint32_t per_second = 0;
    std::chrono::milliseconds duration{0};
    // Sent in order, over and over; none may be empty.
    std::vector<std::vector<std::uint8_t>> datagrams;
};

struct FloodOutcome {
    std::uint64_t sent = 0;
    // Sends the kernel refused (a full send buffer); they count as lost.
    std::uint64_t refused = 0;
    std::chrono::steady_clock::duration took{};
};

// The addresses 127.0.0.{first} to 127.0.0.{last}.
std::vector<std::string> loopback_sources(int first, int last);

// Sends the plan's datagrams at its rate for its duration, returning when
// done; an error when a socket cannot be made or bound, an address is not
// loopback, or the plan has no datagram.
Result<FloodOutcome> run_flood(const FloodPlan& plan);

}  // namespace brov::testing
