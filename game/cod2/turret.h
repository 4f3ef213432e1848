#pragma once
// CoD2 mounted guns: the weapon information each turret takes from its
// weapon file (fire time, spread, the use and drop hint strings), whether a
// player may mount one, the mount, the turret step of every frame that
// aims, places and fires for each gunner and plays the loop and stop
// sounds, and the release. Aim limits come from the map and the weapon file
// and may be inverted or NaN: a limit pair is applied as max(minimum,
// min(value, maximum)), so such a turret aims at its minimum. Main thread
// only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/configstrings.h"
#include "game/cod2/frame_teams.h"
#include "game/cod2/game_view.h"
#include "game/turret.h"
#include "math/vec3.h"

namespace brov::game::cod2 {

inline constexpr std::size_t HINT_STRING_COUNT = 32;
// In the game's own event numbering.
inline constexpr std::int32_t EV_FIRE_WEAPON_MG42_GAME = 168;
inline constexpr std::int32_t EV_SOUND_ALIAS_GAME = 172;

struct Cod2TurretWeaponInfo {
    std::int32_t fire_time = 0;
    float player_spread = 0.0f;
    // Positions in the hint-string configstrings; -1 none.
    std::int32_t use_hint = -1;
    std::int32_t drop_hint = -1;
    std::uint8_t weapon_index = 0;
    // The weapon file's stance, which picks the gunner's turret bits.
    world::Stance stance = world::Stance::Stand;
};
// By turret entity; an entry stays for the level.
struct Cod2TurretInfoMap : std::unordered_map<entity::EntityHandle, Cod2TurretWeaponInfo, EntityHandleHash> {};

// The position of `text` among the 32 hint-string configstrings from
// `first`: an equal one, else the first empty one, which takes the text;
// -1 when all hold other texts.
std::int32_t hint_string_index(engine::ConfigStrings& configstrings, std::uint64_t first, std::string_view text);

// The information of turret `turret`, made on first use; none without a
// turret record, a readable weapon file or a registered weapon.
std::optional<Cod2TurretWeaponInfo> cod2_turret_weapon_info(const Cod2GameView& game, entity::EntityHandle turret);

// Whether a player at (`player_x`, `player_y`) may mount: no cooked
// grenade, on the ground, the turret not mounted, and the turret inside the
// yaw arc seen from the player (or right under it).
bool turret_in_reach(const TurretRecord& record, float turret_x, float turret_y, float turret_yaw, float player_x,
                     float player_y, std::int32_t grenade_time_left, bool on_ground);

bool cod2_turret_usable(const Cod2GameView& game, std::uint64_t client, entity::EntityHandle turret);

// Mounts `turret` for `client`; the caller checked it usable.
void cod2_mount_turret(const Cod2GameView& game, std::uint64_t client, entity::EntityHandle turret);

// The turret step of the frame.
void cod2_turret_frame(const Cod2GameView& game);
// The same with the teams the frame read, where they hold them.
void cod2_turret_frame(const Cod2GameView& game, const Cod2FrameTeams& teams);

// Turrets in use whose user's slot is out of range or free.
std::vector<entity::EntityHandle> orphaned_turrets(const TurretMap& turrets,
                                                   const std::vector<std::optional<Cod2ClientRecord>>& records);

// What the bots read of a turret.
struct TurretBotState {
    TurretUse in_use = TurretUse::Free;
    std::uint64_t user = 0;
    entity::EntityHandle turret;
    AngleLimits yaw;
    AngleLimits pitch;
    math::Vec3 origin{};
    math::Vec3 angles{};
};
std::optional<TurretBotState> turret_state_for_bot(const Cod2GameView& game, entity::EntityHandle turret);

// a reduced into [-180, 180] (|a| above 131072 first by the remainder by
// 360); infinite and NaN give 0.
float norm180(float a);
// a reduced into [0, 360) the same way.
float wrap360(float a);
// max(lo, min(value, hi)).
float clamp_limit(float value, const AngleLimits& limits);

}  // namespace brov::game::cod2
