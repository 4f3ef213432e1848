#pragma once
// The static record of one served game (CoD 1.1, CoD 1.5, United Offensive,
// CoD2, CoD4) that a level state is built for: its rules profile, its
// per-game tables, the builtin set accessor and the switches of the script
// host that the rules profile does not already hold. The five records live
// for the process; a level state keeps a reference, and its caches take the
// record's address as the game's identity.

#include <cstdint>

#include "engine/configstrings.h"
#include "game/rules_profile.h"

namespace brov::game::host {
class BuiltinSet;
}

namespace brov::game::level {

// The per-game tables a profile refers to.
struct GameTables {
    const engine::ConfigStringLayout& (*configstring_layout)();
};

struct GameProfile {
    // Game byte, reuse delay and vehicle-type switch are read from here.
    const RulesProfile* rules;
    const GameTables* tables;
    // The game's builtin set (built on the first call); a level state given
    // another set uses that one instead.
    const host::BuiltinSet* (*builtin_set)();
    // CoD 1.5 and UO: "maxspeed" and "sessionsquad" of a client live in its
    // game record rather than in plain script fields.
    bool client_speed_and_squad;
    // UO: "headiconteam" refuses a text that is none of its four names.
    bool strict_head_icon_team;
    // CoD2 and CoD4: the scripts may run the votes (when "g_oldVoting" reads
    // 0), and a script vote needs this many client slots in use.
    bool script_voting = false;
    std::uint32_t script_vote_min_players = 0;
};

extern const GameProfile GAME_PROFILE_COD1_1_1;
extern const GameProfile GAME_PROFILE_COD1_1_5;
extern const GameProfile GAME_PROFILE_UO;
extern const GameProfile GAME_PROFILE_COD2;
extern const GameProfile GAME_PROFILE_COD4;

// The CoD1-family record of a network protocol: 6 CoD 1.5, 22 UO, any other
// number (1 included) CoD 1.1.
const GameProfile& game_profile_cod1(std::int32_t protocol);
// The record whose rules profile is of the given kind.
const GameProfile& game_profile_of(game::GameProfile profile);

}  // namespace brov::game::level
