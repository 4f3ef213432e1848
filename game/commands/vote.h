#pragma once
// Votes: callvote and vote of the clients, the tally once per frame, the run
// of a passed vote's console command three seconds later, and on the CoD1
// family the complaints against teamkillers that the same vote command
// answers. Refusals are replies to the caller and change nothing. Main
// thread only.
//
// The vote clock is the time the caller passes: the CoD1 1.5 and UO handlers
// and frames pass the server time, the others the host's level time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/commands/reply.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/ctx.h"

namespace brov::game::commands {

// A vote of the CoD2 and CoD4 scripts: on those games, when `g_oldVoting` is
// present, not empty and reads as the integer 0, the scripts get the vote
// commands.
bool scripts_handle_votes(host::GameHost& host);

// "vote" (any case) goes to `vote_command` with token 1, anything else to
// `callvote_command` with all tokens.
std::vector<CommandReply> dispatch_vote(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                        std::span<const std::string> tokens, std::int32_t time);

std::vector<CommandReply> callvote_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                           std::span<const std::string> tokens, std::int32_t time);

std::vector<CommandReply> vote_command(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                       std::string_view answer);

// The yes test: a first byte 'y', or a second byte '1' or 'Y'.
bool vote_answer_is_yes(std::string_view answer);

struct VoteCheck {
    std::vector<std::string> messages;
    bool ended = false;
};
VoteCheck check_vote(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::int32_t time);

struct BuiltVote {
    std::string vote_string;
    std::string display;
};
// The vote string and display text of a kind, or the reply text refusing it.
std::variant<BuiltVote, std::string> build_vote(host::GameHost& host, std::string_view kind,
                                                std::string_view value, std::string_view value2);

// The display name of a gametype (possibly empty), or none when the game
// does not know it.
std::optional<std::string> lookup_gametype(host::GameHost& host, std::string_view name);

// A leaving client: the lowest client whose complaint target it was loses
// that complaint and is sent "m -2".
void clear_complaints_against(host::GameHost& host, std::uint32_t leaving);

}  // namespace brov::game::commands
