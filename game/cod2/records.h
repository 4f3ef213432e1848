#pragma once
// The CoD2 game's records of a player between frames: the client record
// (the player state the movement moves, the weapon working state, follow,
// damage feedback, buttons and the events mirrored to the entity), the
// per-slot entry of the CoD2 host state (hit-test record, identify result,
// cheats, death animations, offhand and view copy), and the small operations that set them up at
// connect and level change, at begin, and that tear them down at a leave.
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod2/net/usercmd.h"
#include "cod2/player_state.h"
#include "game/cod2/pmove.h"
#include "game/entity/table.h"
#include "game/cod2/host_state.h"
#include "game/level/level_records.h"
#include "world/entity_numbers.h"

namespace brov::game::host {
class GameHost;
}
namespace brov::game::script {
struct Level;
}

namespace brov::game::cod2 {

// The frame state a following client keeps of the player it follows.
inline constexpr std::size_t COD2_FRAME_STATE_BYTES = 9340;
using Cod2FrameStateBytes = std::array<std::uint8_t, COD2_FRAME_STATE_BYTES>;

// Where the frame state's player-state values begin, in 32-bit words: after
// the stock and clip ammo (64 each), the archived and current HUD elements
// (31 of 32 words each), the objectives (16 of 7 words) and six status words.
inline constexpr std::size_t COD2_FRAME_STATE_PS_WORD = 64 + 64 + 2 * 31 * 32 + 16 * 7 + 6;
static_assert((COD2_FRAME_STATE_PS_WORD + 105) * 4 == COD2_FRAME_STATE_BYTES);

// Sets all the bytes of a frame state to zero.
void clear_player_state_cod2(Cod2FrameStateBytes& state);
// The player-state word of the netfield row `name` in a frame state.
std::uint32_t frame_state_word(const Cod2FrameStateBytes& state, std::string_view name);
// (origin[0], origin[1], origin[2]) from the frame state's netfield slots.
std::array<float, 3> frame_state_origin(const Cod2FrameStateBytes& state);


// pm_type values.
inline constexpr std::int32_t PM_NORMAL = 0;
inline constexpr std::int32_t PM_NORMAL_LINKED = 1;
inline constexpr std::int32_t PM_NOCLIP = 2;
inline constexpr std::int32_t PM_UFO = 3;
inline constexpr std::int32_t PM_SPECTATOR = 4;
inline constexpr std::int32_t PM_INTERMISSION = 5;
inline constexpr std::int32_t PM_DEAD = 6;
inline constexpr std::int32_t PM_DEAD_LINKED = 7;

// Follow modes.
inline constexpr std::uint8_t FOLLOW_TARGET = 0;
inline constexpr std::uint8_t FOLLOW_SCRIPTED = 1;
inline constexpr std::uint8_t FOLLOW_NONE = 2;

// pm_flags bits the game rules set.
inline constexpr std::int32_t PMF_EJECTED = 0x200;
inline constexpr std::int32_t PMF_SPAWNED = 0x1000;
inline constexpr std::int32_t PMF_IN_PLAY = 0x800000;
inline constexpr std::int32_t PMF_SPECTATOR = 0x1000000;

// eFlags bits of a player on a turret, standing or crouched.
inline constexpr std::int32_t EF_TURRET_STAND = 0x100;
inline constexpr std::int32_t EF_TURRET_CROUCH = 0x200;
inline constexpr std::int32_t EF_TURRET = EF_TURRET_STAND | EF_TURRET_CROUCH;

// Content masks of a player's body.
inline constexpr std::uint32_t CONTENTS_PLAYER = 0x2000000;
inline constexpr std::uint32_t CONTENTS_EJECTED = 0x4000000;

struct LastAttacker {
    std::uint64_t client = 0;
    std::int32_t time = 0;
};

struct MirroredEvent {
    std::uint32_t event = 0;
    std::uint32_t parm = 0;
};

// A client's hold on a turret: none, mounted, or let go by a use press
// while the player state still shows the turret.
enum class TurretSeat : std::uint8_t { Off = 0, Mounted = 1, Leaving = 2 };

// A client's record in use; the slot's optional is empty otherwise.
struct Cod2ClientRecord {
    std::optional<LastAttacker> last_attacker;
    // The move's weapon working state; the snapshot shows its copy.
    Cod2WeaponState weapons;
    // Follow.
    std::uint64_t followed_client = 0;
    std::uint32_t followed_team = 0;
    std::uint8_t follow_mode = FOLLOW_NONE;
    std::int32_t follow_target = -1;
    std::unique_ptr<Cod2FrameStateBytes> followed_frame_state;
    // Use and turret state: the kinds (1 a target, 0 nothing) and targets
    // of this frame's use candidate and of the pending use.
    std::uint32_t use_candidate = 0;
    entity::EntityHandle use_candidate_target{};
    std::uint32_t pending_use = 0;
    entity::EntityHandle pending_use_target{};
    std::int32_t use_press_time = 0;
    TurretSeat turret_state = TurretSeat::Off;
    brov::cod2::Cod2UserCmd last_cmd;
    std::array<float, 2> weapon_angles{};
    // Events of the player state copied for the client's entity.
    std::array<MirroredEvent, 4> mirrored{};
    std::uint32_t mirrored_sequence = 0;
    std::int32_t mirrored_up_to = 0;
    // The damage kick of the view motion.
    std::int32_t kick_start_time = 0;
    float side_kick = 0.0f;
    float forward_kick = 0.0f;
    float aim_spread_fraction = 0.0f;
    std::int32_t dead_view = 0;
    std::int32_t death_time = 0;
    // Damage taken this frame and where it came from.
    std::int32_t damage_taken = 0;
    std::array<float, 3> damage_dir{};
    bool damage_from_world = false;
    std::uint32_t held_buttons = 0;
    std::uint32_t latched_buttons = 0;
    std::uint32_t contents = 0;
    brov::cod2::Cod2PlayerState ps;
};

// The per-slot entry of the CoD2 host state, which the builtins write too.

// A client callback queued for the script phase.
struct PendingClientCallback {
    enum class Kind : std::uint8_t { Connect, Begin };
    Kind kind = Kind::Connect;
    std::uint64_t client = 0;
    // Connect: the name as the client sent it.
    std::string name;
};

// angles x 65536 / 360 truncated (NaN 0, beyond the 32-bit range
// saturated), then its low 16 bits.
std::int32_t angle_to_short_cod2(float degrees);

// The spectator record a client is given at connect and at a level change:
// at `origin` looking along `angles`, its times `level_time`.
Cod2ClientRecord spectator_client_record(std::size_t slot, const std::array<float, 3>& origin,
                                         const std::array<float, 3>& angles, std::int32_t level_time);

// The entry a slot is given when it is set up: nothing valid, nothing kept.
inline Cod2ClientEntry fresh_client_entry() { return Cod2ClientEntry{}; }

// The player state a new life starts from: the standing box and view
// heights, `clientNum`, the teleport bit toggled over the kept eFlags of
// `eflags`, and the view lock and cursor hint of `old` (they belong to the
// record, not to the life); everything else 0.
brov::cod2::Cod2PlayerState fresh_life_state(const brov::cod2::Cod2PlayerState& old, std::size_t slot,
                                             std::int32_t eflags);

// 8 becomes 6, 9 becomes 7, 10 becomes 8; every other type stays.
std::uint32_t cod2_trajectory_type(std::uint32_t type);

// The number of weapon records beyond the absent element 0 (0 for an empty
// list).
template <typename Record>
std::size_t weapon_record_count(std::span<const std::optional<Record>> records) {
    return records.empty() ? 0 : records.size() - 1;
}

// Puts the client of `slot` at `origin` facing (0, `yaw`, 0): its weapons
// and ammo in the client game state are cleared first, then its entity's
// "origin" and "angles" are written with their setters' side effects. A
// slot without a live entity only loses its weapons.
void set_entity_origin_angles(script::Level& level, std::size_t slot, const std::array<float, 3>& origin, float yaw);

// The CoD2 state of a host; any other host is the internal error "CoD2
// host state on a non-CoD2 host".
cod2::Cod2HostState& cod2_host_state(host::GameHost& host);

}  // namespace brov::game::cod2
