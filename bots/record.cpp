/*
 * Clears a record's per-life fields and marks it as just spawned; settings such as `skill` carry
 * over.
 */
#include "bots/record.h"

namespace brov::bots {

void reset_bot_life(BotRecord& record) {
    record.life_timer_a = 0.0f;
    record.life_timer_b = 0.0f;
    record.life_mode = false;
    record.life_stamp = 0;
    record.life_list_a.clear();
    record.life_text.clear();
    record.life_list_b.clear();
    record.just_spawned = true;
}

}  // namespace brov::bots
