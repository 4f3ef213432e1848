/*
 * Clears the level's state the same way for both kinds of restart, then empties the carried "pers"
 * data unless the restart is persistent.
 */
#include "game/cod2/restart.h"

#include "game/script/teardown.h"

namespace brov::game::cod2 {

script::LevelCarry cod2_teardown_level(script::Level& level, bool persistent) {
    script::LevelCarry carry = script::clear_level_state(level);
    if (!persistent) carry.saved_pers.clear();
    return carry;
}

}  // namespace brov::game::cod2
