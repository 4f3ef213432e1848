#pragma once
// The pose states the CoD1/UO frame hands its hit rig posers: for each
// player with a body, the legs and torso clocks of his per-frame pose
// record, the level's player anims, his yaw, and the aim the rig turns to
// (his swing and view, or the seat's mounted view inside a vehicle). A
// player whose pose record was never built yet is posed with no aim and no
// anims, as his rest pose. Main thread only.

#include <memory>
#include <optional>
#include <span>

#include "game/anim/player_hit_pose.h"
#include "game/cod1/hit_pose.h"
#include "game/cod1/player_slot.h"

namespace brov::game::cod1 {
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::game::cod1 {

struct LevelCod1;

// What every pose state of a level shares: its player anim script (none:
// nobody animates) and the xanims by node name.
struct HitPoseAnimsCod1 {
    std::shared_ptr<const game::anim::PlayerAnimScript> script;
    game::anim::XAnimByName xanims;
};

// The level's anims, the xanims through the host's hit-rig clip cache
// (none without an asset source).
HitPoseAnimsCod1 hit_pose_anims_cod1(LevelCod1& level);

// The pose state of one player from his pose record.
game::cod1::HitPoseState hit_pose_state_cod1(const PlayerCod1& player, const HitPoseAnimsCod1& anims);

// Sets the pose state of every slot's player on `poser`, keyed by the
// slot's entity number.
void set_hit_pose_states_cod1(game::cod1::HitRigPoser& poser, LevelCod1& level, ConstPlayerSlotsCod1 slots);

}  // namespace brov::game::cod1
