#include "game/damage/combat_records.h"

#include <map>
#include <memory>

#include "game/host/game_host.h"

namespace brov::game::damage {

namespace {

// Each host's state beside the host, keyed by the host; the guard tells a
// new host at an old host's address from the old one.
struct HostCombat {
    std::weak_ptr<math::GameRandom> guard;
    CombatState state;
};

std::map<const host::GameHost*, HostCombat>& registry() {
    static std::map<const host::GameHost*, HostCombat> hosts;
    return hosts;
}

}  // namespace

CombatState& combat_state(host::GameHost& host) {
    HostCombat& entry = registry()[&host];
    if (entry.guard.lock() != host.game_random) {
        entry.guard = host.game_random;
        entry.state = CombatState{};
    }
    return entry.state;
}

}  // namespace brov::game::damage
