#include "game/rules_profile.h"

namespace brov::game {

const RulesProfile& rules_profile_cod1(std::int32_t protocol) {
    switch (protocol) {
        case 22: return RULES_UO;
        case 6: return RULES_COD1_1_5;
        default: return RULES_COD1_1_1;
    }
}

}  // namespace brov::game
