#pragma once
// The switches in which the five game profiles differ for chat, votes and
// timeouts, one row per profile.

#include <cstdint>
#include <string_view>

#include "game/host_types/command_state.h"
#include "game/rules_profile.h"

namespace brov::game::commands {

enum class VoteTally : std::uint8_t { Cod11, Running, Abstain };
enum class VoteTimeText : std::uint8_t { Deadline, Fixed30000, DeadlineAndServerId };

struct CommandRules {
    // Chat: team colour and the dead marker come from "sessionstate".
    bool chat_session_state = false;
    bool dead_chat_honoured = false;
    bool short_log_line = false;
    // Votes.
    std::uint8_t vote_kinds = 7;
    bool per_kind_allow_cvars = false;
    std::uint32_t vote_min_clients = 0;
    VoteTimeText vote_time_text = VoteTimeText::Deadline;
    VoteTally tally = VoteTally::Cod11;
    // The passed/failed message goes on the outgoing queue instead of back to
    // the frame.
    bool vote_result_queued = false;
    bool complaints = false;
    bool map_file_checked = true;
    bool typemap_empty_map_checked = false;
    bool fast_restart = false;
    bool gametype_list_file = false;
    bool complaint_clear_skips_free = false;
    // The list after "GAME_VOTECOMMANDSARE" and byte 0x15.
    std::string_view vote_kind_list;
    // The vote configstring.
    std::uint64_t vote_configstring = 15;
    // The timeout configstring.
    std::uint64_t timeout_configstring = 1628;
    // Votes run on the server time the caller passes, not the level time.
    bool vote_clock_server_time = false;
};

const CommandRules& command_rules(GameProfile profile);

// The vote and timeout configstrings of the game, for the level load to
// install in its host.
host::CommandConfigStrings command_configstrings_for(GameProfile profile);

}  // namespace brov::game::commands
