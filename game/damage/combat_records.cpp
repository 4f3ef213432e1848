/*
 * Gives callers a reference to the combat state the host owns.
 */
#include "game/damage/combat_records.h"

#include "game/host/game_host.h"

namespace brov::game::damage {

CombatState& combat_state(host::GameHost& host) { return host.combat; }

}  // namespace brov::game::damage
