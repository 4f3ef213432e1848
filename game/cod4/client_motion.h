#pragma once
// What the CoD4 level keeps per client for the client think and movement
// between usercmds: the weapon sway and the aim it gives, the world answers
// of the last traces, the body record the damage code reads, the death
// animation choices, the activity byte of the buttons held, and the weapon
// inventory the think brings into the player state; plus the level's
// movement settings. Records only; the
// think lives in `client_think`, the movement in `client_move`. Main thread
// only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/cod4/inventory.h"
#include "game/cod4/pmove_trace.h"
#include "game/cod4/rules.h"
#include "game/cod4/weapon_sway.h"
#include "math/vec3.h"

namespace brov::fs {
class AssetSource;
}
namespace brov::game::anim {
struct PlayerAnimScript;
}

namespace brov::game::cod4 {

inline constexpr std::size_t MOTION_CLIENTS_COD4 = 64;

// A client's body as the damage and death code reads it.
struct ClientBodyCod4 {
    bool in_use = false;
    math::Vec3 origin{};
    math::Vec3 velocity{};
    float height = 0.0f;
    float yaw = 0.0f;
    // The entity's flags; 0x100 and 0x200 hold it against knockback.
    std::uint32_t entity_flags = 0;
    // The player state's raw `legsAnim` and `torsoAnim` words.
    std::uint32_t legs_anim = 0;
    std::uint32_t torso_anim = 0;
    // The last death animation chosen for the body.
    std::int32_t death_legs_anim = 0;
    std::int32_t death_torso_anim = 0;
};

// One death animation choice: what the player animation state gives for a
// variant of "death".
struct DeathAnimChoiceCod4 {
    std::int32_t legs_anim = 0;
    std::int32_t torso_anim = 0;
    std::int32_t legs_timer = 0;
    std::int32_t torso_timer = 0;
    std::int32_t result = 0;
};

// A client's weapon inventory as the weapon code keeps it apart from the
// player state; copied in before each move and back after it. The weapons,
// pools and held weapons are the inventory the give, take and ammunition
// rules work on.
struct ClientInventoryCod4 : WeaponInventoryCod4 {
    std::array<std::uint8_t, 4> actionSlotType{};
    std::array<std::uint32_t, 4> actionSlotParam{};
    std::uint32_t offhandSecondary = 0;
    // Work areas copied unchanged.
    std::array<std::uint8_t, 48> work_a{};
    std::array<std::uint8_t, 80> work_b{};
    // After a move: a grenade is cooking (`grenadeTimeLeft` not 0), the item
    // in hand, and `grenadeTimeLeft`.
    std::uint32_t grenade_live = 0;
    std::uint32_t active_item = 0;
    std::int32_t grenade_time_left = 0;
};

struct ClientMotionCod4 {
    std::array<WeaponSwayState, MOTION_CLIENTS_COD4> sway{};
    // The aim each client's last move gave, which the weapon fire shoots
    // along.
    std::array<AimAnglesCod4, MOTION_CLIENTS_COD4> aim{};
    std::array<ClientBodyCod4, MOTION_CLIENTS_COD4> bodies{};
    std::array<std::vector<DeathAnimChoiceCod4>, MOTION_CLIENTS_COD4> death_anims{};
    // Bit 0: attack held; bit 6: use held.
    std::array<std::uint8_t, MOTION_CLIENTS_COD4> activity{};
    std::array<ClientInventoryCod4, MOTION_CLIENTS_COD4> inventory{};
    // Each client's world answers of its last move's traces.
    std::array<KeptWorldTracesCod4, MOTION_CLIENTS_COD4> kept_traces{};
    // The player anim names the death choices look up, shared once read.
    std::shared_ptr<const std::vector<std::string>> anim_names;
    // The level's player anim set and the tables built from it at their
    // first use (`ensure_player_anims_cod4`); tried once per set.
    std::shared_ptr<const fs::AssetSource> player_anim_source;
    std::shared_ptr<const anim::PlayerAnimScript> player_anims;
    bool player_anims_tried = false;
    // The level's movement settings; the defaults while the level start has
    // set none.
    std::optional<RulesCod4> rules;
};

}  // namespace brov::game::cod4
