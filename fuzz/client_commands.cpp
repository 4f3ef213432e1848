// Arbitrary client command text into say, callvote, vote, timeout and timein
// on a test host: nothing fails, and no vote string that reaches the console
// commands holds a ";" the vote kind did not put there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/command_text.h"
#include "game/commands/commands_testing.h"
#include "game/commands/say.h"
#include "game/commands/timeout.h"
#include "game/commands/vote.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_client_commands {

namespace {

using namespace brov::game;

// Cuts the first joiner it finds out of the string, then allows no other ";" in what is left.
// "g_gametype dm; map_restart" leaves "g_gametype dm" and passes; "map a; map b; map c" leaves
// "map ab; map c" and fails, since one joiner is the limit.
bool vote_string_is_safe(std::string_view s) {
    // Only these kinds join two commands with "; ".
    for (const std::string_view ok : {"; map_restart", "; map "}) {
        const std::size_t at = s.find(ok);
        if (at != std::string_view::npos) {
            std::string rest(s.substr(0, at));
            rest += s.substr(at + ok.size());
            return rest.find(';') == std::string::npos;
        }
    }
    return s.find(';') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no profile to pick, and size - 1 below would wrap to a huge
    // length.
    if (size < 1) return 0;
    const RulesProfile* profiles[] = {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_UO, &RULES_COD2, &RULES_COD4};
    commands::testing::CommandFixture f(*profiles[data[0] % 5]);
    for (const char* name : {"g_allowVote", "g_allowVoteMap", "g_allowVoteTypeMap", "g_allowVoteGameType",
                             "g_allowVoteKick", "g_allowVoteClientKick", "g_allowVoteMapRestart",
                             "g_allowVoteMapRotate", "g_allowVoteTempBanUser", "g_allowVoteTempBanClient",
                             "g_allowVoteDrawFriend", "g_allowVoteKillCam", "g_allowVoteFriendlyFire",
                             "g_timeoutsAllowed", "g_complaintlimit"}) {
        f.cvar(name, "1");
    }
    f.cvar("g_timeoutLength", "1000");
    f.files.texts["maps/mp/gametypes/_gametypes.txt"] = "dm tdm";
    f.files.texts["maps/mp/gametypes/dm.gsc"] = "";
    f.files.texts["maps/mp/gametypes/dm.txt"] = "Deathmatch";
    // Client 0 starts with a complaint pending against client 1. Each non-empty line adds 1000 to
    // the clock, so the hundredth one reaches the deadline.
    f.add_client(0, "Bob", "axis").complaint_target = 1;
    f.host->clients.records[0].complaint_deadline = 100000;
    f.add_client(1, "Ann\n", "allies");
    f.add_client(2, "Spec", "spectator", "spectator");
    f.host->votes.timeouts.bank_axis = 5000;

    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::int32_t time = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The npos case needs its own branch: npos + 1 is 0, so the rest would stay the whole text
        // and the loop would not end.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) continue;
        // The unsigned cast keeps bytes above 127 from counting as negative. Clients 0 to 2 were
        // added above, so 3 sends from a slot this set-up did not fill.
        const std::uint32_t client = static_cast<std::uint8_t>(line[0]) % 4;
        const std::string_view text = line.substr(1);
        time += 1000;
        f.table().set_clock(time);
        // The byte that picked the client also picks the command: 'A' is 65, so 65 % 4 = 1 is the
        // client and 65 / 4 % 5 = 1 a vote.
        switch (static_cast<std::uint8_t>(line[0]) / 4 % 5) {
            case 0:
                // Text that cannot be joined sends no chat, but the vote checks below still run.
                if (const auto joined = brov::join_command_args(text)) {
                    (void)commands::client_say_command(*f.host, f.ctx, client, false, 0,
                                                       static_cast<commands::ChatMode>(line[0] / 20 % 4), *joined);
                }
                break;
            case 1:
            case 2: {
                const std::vector<std::string> tokens = brov::tokenize_command_text(text);
                (void)commands::dispatch_vote(*f.host, f.ctx, client, tokens, time);
                break;
            }
            case 3: (void)commands::timeout_command(*f.host, f.ctx, client, time); break;
            case 4: (void)commands::timein_command(*f.host, f.ctx, client, time); break;
        }
        (void)commands::check_vote(*f.host, f.ctx, time + 40000);
        (void)commands::check_vote(*f.host, f.ctx, time + 80000);
        for (const std::string& command : f.console) {
            if (!vote_string_is_safe(command)) std::abort();
        }
        // Emptied so that the next line is judged by its own commands.
        f.console.clear();
    }
    return 0;
}

}  // namespace brov_fuzz_client_commands
