#pragma once
// The CoD4 client end frame: after every entity of the level has moved, it
// brings what scripts and game code changed during the frame (speed,
// gravity, perks, disabled weapons, shell shock, depth of field, location
// selection, radar, move speed scale, health) into the client's player
// state, turns the frame's damage into the damage feedback and the view
// kick, writes the body record, and copies the player's new events into the
// client entity's event ring, so that the snapshot built afterwards is
// consistent. Clients in intermission and spectators (also a client without
// a live entity) get their own shorter end frames. The steps other parts of
// the game own (use hints, the mounted turret, the animation clock, the
// player animations) are reached through `EndFrameServicesCod4`. Main thread
// only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/cod4/player_state.h"
#include "game/cod4/pmove.h"
#include "game/script/load.h"
#include "math/game_random.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

class EndFrameServicesCod4 {
public:
    virtual ~EndFrameServicesCod4() = default;
    // The cursor hint of what the client's use key would act on.
    virtual void update_use_hints(script::Level& level, std::uint32_t client) = 0;
    // The mounted-turret step of a client on a turret (`otherFlags` 0x4 and
    // `eFlags` 0x300); it does nothing unless a turret names the client as
    // its user.
    virtual void mounted_turret(script::Level& level, std::uint32_t client) = 0;
    // The clock update of the client's hit pose.
    virtual void update_player_anim_clock(script::Level& level, std::uint32_t client) = 0;
    // The level's player animations for the client's current weapon; none
    // while the level has no player animation set.
    virtual std::optional<PlayerAnimContextCod4> player_anims(script::Level& level, std::uint32_t client) = 0;
};

// The served level's answers: the level's use hints, turrets, pose clocks
// and player animation set.
class LevelEndFrameServicesCod4 : public EndFrameServicesCod4 {
public:
    void update_use_hints(script::Level& level, std::uint32_t client) override;
    void mounted_turret(script::Level& level, std::uint32_t client) override;
    void update_player_anim_clock(script::Level& level, std::uint32_t client) override;
    std::optional<PlayerAnimContextCod4> player_anims(script::Level& level, std::uint32_t client) override;
};
EndFrameServicesCod4& default_end_frame_services_cod4();

// One client's end frame; a number past the client records is an internal
// error, and so is a free record in intermission or in a playing state.
void cod4_client_end_frame(script::Level& level, std::uint32_t client,
                           EndFrameServicesCod4& services = default_end_frame_services_cod4());

// The view kick of `count` damage: magnitude count × 0.2 clamped to 5 .. 90;
// from `direction`, pitch m·(d·forward) and yaw −m·(d·left) of the view
// axis (dot products in double); without one pitch −m, yaw 0. The time is
// `level_time` − 20.
struct DamageKickCod4 {
    std::int32_t time = 0;
    float pitch = 0.0f;
    float yaw = 0.0f;
};
DamageKickCod4 damage_kick_cod4(std::int32_t count, const std::optional<math::Vec3>& direction,
                                const math::Vec3& view_angles, std::int32_t level_time);

// Starts a random variant of the named animation's item for the player's
// weapon class: refused for a name other than "death" above `pm_type` 6, or
// without the animation, an item or a variant. `restart` keeps an equal
// running animation (flags 257, else 1); `force` forces the start.
bool play_random_player_anim_cod4(PlayerStateCod4& ps, std::int32_t buttons, const PlayerAnimContextCod4& anims,
                                  std::string_view name, math::LaggedState& random, bool restart, bool force);

}  // namespace brov::game::cod4
