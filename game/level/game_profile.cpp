/*
 * Holds the constant records of the five served games and picks one by rules profile kind or by
 * network protocol. A protocol is first turned into a rules profile, whose kind then selects the
 * record, so both lookups end in the same switch. The two CoD 1 records share one table set and
 * differ in rules, builtin set and the client speed switch.
 */
#include "game/level/game_profile.h"

#include "game/builtins/set.h"

namespace brov::game::level {

namespace {

const GameTables TABLES_COD11{engine::cs_layout_cod11};
const GameTables TABLES_UO{engine::cs_layout_uo};
const GameTables TABLES_COD2{engine::cs_layout_cod2};
const GameTables TABLES_COD4{engine::cs_layout_cod4};

}  // namespace

const GameProfile GAME_PROFILE_COD1_1_1{&RULES_COD1_1_1, &TABLES_COD11, builtins::builtin_set_cod1_1, false, false};
const GameProfile GAME_PROFILE_COD1_1_5{&RULES_COD1_1_5, &TABLES_COD11, builtins::builtin_set_cod1_5, true, false};
const GameProfile GAME_PROFILE_UO{&RULES_UO, &TABLES_UO, builtins::builtin_set_uo, true, true};
const GameProfile GAME_PROFILE_COD2{&RULES_COD2, &TABLES_COD2, builtins::builtin_set_cod2, false, false, true, 0};
const GameProfile GAME_PROFILE_COD4{&RULES_COD4, &TABLES_COD4, builtins::builtin_set_cod4, false, false, true, 2};

const GameProfile& game_profile_cod1(std::int32_t protocol) { return game_profile_of(rules_profile_cod1(protocol).profile); }

const GameProfile& game_profile_of(game::GameProfile profile) {
    switch (profile) {
        case game::GameProfile::Cod1_1_1: return GAME_PROFILE_COD1_1_1;
        case game::GameProfile::Cod1_1_5: return GAME_PROFILE_COD1_1_5;
        case game::GameProfile::UnitedOffensive: return GAME_PROFILE_UO;
        case game::GameProfile::Cod2: return GAME_PROFILE_COD2;
        case game::GameProfile::Cod4: return GAME_PROFILE_COD4;
    }
    // A value that matches no case gets the CoD 1.1 record, so a caller always receives a valid
    // reference.
    return GAME_PROFILE_COD1_1_1;
}

}  // namespace brov::game::level
