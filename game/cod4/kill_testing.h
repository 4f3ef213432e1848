#pragma once
// Test support: kill services that drop no grenade and pick no death
// animation, for a kill whose record alone a test looks at.

#include <cstdint>
#include <string_view>

#include "game/cod4/kill.h"

namespace brov::game::cod4::testing {

class KillServicesTesting : public KillServicesCod4 {
  public:
    void drop_death_grenade(level::LevelState&, gsc::vm::ScriptCtx&, std::uint64_t, gsc::Receiver,
                            std::string_view) override {}
    DeathAnimPick pick_death_anim_cod4(HostState&, std::uint64_t) override { return {}; }
};

// One shared instance, for calls that need no answer of their own.
inline KillServicesCod4& no_kill_services() {
    static KillServicesTesting services;
    return services;
}

}  // namespace brov::game::cod4::testing
