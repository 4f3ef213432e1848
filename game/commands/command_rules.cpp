/*
 * Keeps one constant row of switches for each game profile and hands out references to the rows.
 * Callers pick a row by profile and read their behaviour from it, and the configstring pair for
 * the host is taken from the same row, so the two cannot disagree.
 */
#include "game/commands/command_rules.h"

namespace brov::game::commands {
namespace {

// The number of entries in each list equals vote_kinds in the rows that use it: 7 here, 9 for
// LIST_COD2 and 12 for LIST_COD15. The leading space is part of the text.
constexpr std::string_view LIST_COD11 =
    " map_restart, map_rotate, map <mapname>, g_gametype <typename>, typemap <typename> <mapname>, kick "
    "<player>, clientkick <clientnum>";
constexpr std::string_view LIST_COD2 =
    " map_restart, map_rotate, map <mapname>, g_gametype <typename>, typemap <typename> <mapname>, kick "
    "<player>, clientkick <clientnum>, tempBanUser <player>, tempBanClient <clientNum>";
constexpr std::string_view LIST_COD15 =
    " map_restart, map_rotate, map <mapname>, g_gametype <typename>, typemap <typename> <mapname>, kick "
    "<player>, clientkick <clientnum>, tempBanUser <player>, tempBanClient <clientNum>, drawfriend <value>, "
    "killcam <value>, friendlyfire <value>";

// The rows are filled by position, so they must follow the field order of CommandRules. Swapping
// two neighbouring bool fields there would still compile and silently change every row.
constexpr CommandRules COD11{false, false, true,  7,    false, 0,         VoteTimeText::Deadline, VoteTally::Cod11,
                             false, true,  true,  false, false, false,    false,                  LIST_COD11,
                             15,    1628,  false};
constexpr CommandRules COD15{true,  true,  false, 12,   true,  0,     VoteTimeText::Fixed30000, VoteTally::Running,
                             false, true,  true,  true, false, false, true,                     LIST_COD15,
                             15,    1628,  true};
// Differs from COD15 only in its two configstring numbers, 16 and 1909.
constexpr CommandRules UO{true,  true,  false, 12,   true,  0,     VoteTimeText::Fixed30000, VoteTally::Running,
                          false, true,  true,  true, false, false, true,                     LIST_COD15,
                          16,    1909,  true};
constexpr CommandRules COD2{false, false, false, 9,    false, 0,     VoteTimeText::Deadline, VoteTally::Abstain,
                            true,  false, true,  true, true,  false, false,                  LIST_COD2,
                            15,    1628,  false};
constexpr CommandRules COD4{true, true,  false, 9,     false, 2,    VoteTimeText::DeadlineAndServerId,
                            VoteTally::Abstain, true, false, false, false, true, true, true, LIST_COD2, 13, 1628, false};

}  // namespace

// The reference is to a constant with static lifetime, so callers may keep it.
const CommandRules& command_rules(GameProfile profile) {
    switch (profile) {
        case GameProfile::Cod1_1_1: return COD11;
        case GameProfile::Cod1_1_5: return COD15;
        case GameProfile::UnitedOffensive: return UO;
        case GameProfile::Cod2: return COD2;
        case GameProfile::Cod4: return COD4;
    }
    // Reached only by a value outside the five named profiles, which then gets the COD11 row.
    return COD11;
}

host::CommandConfigStrings command_configstrings_for(GameProfile profile) {
    const CommandRules& rules = command_rules(profile);
    return host::CommandConfigStrings{rules.vote_configstring, rules.timeout_configstring};
}

}  // namespace brov::game::commands
