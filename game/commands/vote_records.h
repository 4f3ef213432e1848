#pragma once
// What the vote and timeout commands keep for one level: the running vote,
// the client a complaint vote threw out, and the team timeouts. The level
// holds one `VoteRecords` (`host.votes`); a new level starts from zero.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace brov::game::commands {

// The vote of the level; all zero at level start.
struct VoteState {
    std::string vote_string;
    std::int32_t deadline = 0;      // 0: no vote running
    std::int32_t execute_time = 0;  // 0: nothing waits to run
    std::int32_t yes = 0;
    std::int32_t no = 0;
};

// The team timeouts of the level; the banks come from `g_timeoutBank` at
// level load, everything else starts at 0.
struct TimeoutState {
    std::int32_t bank_allies = 0;
    std::int32_t bank_axis = 0;
    std::int32_t called_allies = 0;
    std::int32_t called_axis = 0;
    std::int32_t length = 0;  // 0: no timeout running
    std::int32_t start = 0;
    std::int32_t recovery_end = 0;  // 0: no recovery running
    std::int32_t calling_team = 0;  // 1 axis, 2 allies
};

struct VoteRecords {
    VoteState vote;
    // The client whose complaints reached the limit, for the command handler
    // to drop.
    std::optional<std::uint32_t> pending_complaint_kick;
    TimeoutState timeouts;
};

}  // namespace brov::game::commands
