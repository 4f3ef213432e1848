#pragma once
// The CoD4 end of a kill: the death recorded for the frame's damage
// effects, the client marked dead, "death" notified and
// `CodeCallback_PlayerKilled` queued with the CoD4 argument list. It runs
// inside a builtin call; what it queues runs when the VM takes the
// builtin's queues. Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/cod4/host_state.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// What the CoD4 "finishplayerdamage" hands over for a kill.
struct KillRecordCod4 {
    std::array<std::uint8_t, 16> attacker_reference{};
    std::string means_of_death;
    // Bit 0: `direction` was given (unit length).
    std::uint32_t direction_flag = 0;
    math::Vec3 direction{};
    gsc::Value means_of_death_value;
    gsc::Value weapon_value;
    gsc::Value hit_location_value;
    entity::EntityHandle inflictor{};
    entity::EntityHandle attacker{};
    std::int32_t damage = 0;
    std::int32_t damage_flags = 0;
    std::int32_t time_offset = 0;
};

// What CoD4 combat does at a death: a grenade dropped by a dying player whose
// perks call for it, and the pick of a death animation (none when the client
// has none). The CoD4 combat answers them (`combat_kill_services_cod4`).
class KillServicesCod4 {
public:
    virtual ~KillServicesCod4() = default;
    virtual void drop_death_grenade(level::LevelState&, gsc::vm::ScriptCtx&, std::uint64_t, gsc::Receiver,
                                    std::string_view) = 0;
    virtual DeathAnimPick pick_death_anim_cod4(HostState&, std::uint64_t) = 0;
};

// The CoD4 kill of client `victim`: appends its damage effect record, marks
// it dead (health 0), queues "death" on `self` (unless none) with the
// attacker and `CodeCallback_PlayerKilled` with nine arguments and the
// victim's number as host operation, so its followers get the scoreboard.
// The callback extras hold the time offset and the death animation's
// duration only while the arguments are built. Another game is the internal
// error "CoD4 host state on a non-CoD4 host".
void run_player_killed_callback_cod4(level::LevelState& state, gsc::vm::ScriptCtx& ctx, std::uint64_t victim,
                                     gsc::Receiver self, const KillRecordCod4& record,
                                     KillServicesCod4& services);

}  // namespace brov::game::cod4
