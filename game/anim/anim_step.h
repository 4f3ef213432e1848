#pragma once
// The per-frame stepping of a player's legs and torso clocks: what happens
// when a part's anim changes (which anims fade out and how fast, where the
// new anim starts in its cycle, which phases are resumed) and how fast a
// moving anim plays for the distance the player moved. The CoD1 frame steps
// copies of its client's clocks through `update_player_anims`; the CoD2 and
// CoD4 hosts keep a `PlayerAnimRecord` and go through
// `update_player_anim_state`, which also swings the body.
//
// Stepping never fails: an anim number past the script's tables steps as an
// anim without info, node or flags. A clock is stepped in place; only the
// short fade lists allocate.

#include <cstdint>
#include <optional>

#include "game/anim/anim_clock.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_pose.h"
#include "math/vec3.h"

namespace brov::game::anim {

// The movement sample of one frame.
struct AnimMoveInput {
    std::int32_t seed = 0;  // spreads the start phases of looping anims between players
    float x = 0.0f;         // position, truncated toward zero by the caller
    float y = 0.0f;
    float z = 0.0f;
    std::uint32_t flags = 0;  // move flags; 0x800 keeps the others playing under a death anim
};

// The move flags that keep the other anims playing under a death anim.
inline constexpr std::uint32_t MOVE_FLAG_DEATH_BLENDS = 0x800;

// Before a frame steps a part: a part whose anim has faded out to a target
// of 0 by `t` is cleared (no current anim, zero weight, empty main head).
void reset_ended_anim(AnimClock& clock, std::int32_t t);

// One part. `t` is the anim time and `sample_ms` the time of the movement
// sample; the legs may move `stance_deadline_ms` forward; `prior` is the
// other part's live slot of the new anim, resumed when this part has none.
StepResult step_anim_clock(AnimClock& clock, const PlayerAnimScript& script, bool is_legs, std::uint32_t anim,
                           const AnimMoveInput& move, std::int32_t t, std::int32_t sample_ms,
                           std::int32_t& stance_deadline_ms, const std::optional<FadingSlot>& prior);

// One frame of both parts under `mode` (0 and 1 CoD1/UO, 3 CoD2, 4 CoD4).
void update_player_anims(AnimClock& legs, AnimClock& torso, const PlayerAnimScript& script,
                         std::uint32_t legs_anim, std::uint32_t torso_anim, const AnimMoveInput& move,
                         std::int32_t t, std::int32_t sample_ms, std::uint8_t mode,
                         std::int32_t& stance_deadline_ms);

// Which game's rules a player record animates by.
enum class PlayerAnimGame : std::uint8_t { Cod2 = 0, Cod4 = 1 };

// What the CoD2 and CoD4 hosts keep per player.
struct PlayerAnimRecord {
    AnimClock legs;
    AnimClock torso;
    PlayerAnimGame game = PlayerAnimGame::Cod2;
    SwingState swing;
    std::int32_t stance_deadline_ms = 0;
};

// What the CoD2 and CoD4 hosts hand over each frame.
struct AnimHostInput {
    float x = 0.0f;  // position, truncated toward zero
    float y = 0.0f;
    float z = 0.0f;
    math::Vec3 view{};  // pitch, yaw, roll in degrees
    std::uint32_t legs_anim = 0;
    std::uint32_t torso_anim = 0;
    std::uint32_t entity_flags = 0;
    float yaw_offset = 0.0f;
    std::int32_t seed = 0;
    std::uint32_t swing_selector = SWING_COD2;  // the game selector word of the body swing
};

// Steps both clocks (mode 3 for CoD2, 4 for CoD4), then swings the body.
void update_player_anim_state(PlayerAnimRecord& record, const PlayerAnimScript& script, const AnimHostInput& input,
                              std::int32_t t, std::int32_t sample_ms, float swing_frame_ms, float swing_speed);

// Stores the legs anim's movement-type bits in the swing state when it has
// any; returns them.
std::uint32_t refresh_pose_anim_time(PlayerAnimRecord& record, const PlayerAnimScript& script,
                                     const AnimHostInput& input);

}  // namespace brov::game::anim
