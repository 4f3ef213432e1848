#pragma once
// CoD2 player animation: the legs and torso animation numbers of a moving
// player, kept as the retail game keeps them because clients draw them and
// hit poses are built from them. Events (jumps, landings, stance changes)
// play the first matching item of the script event of their name; after
// every move the movement type that fits the stance, speed, direction and
// recent damage plays the first matching item of the script's "combat"
// state. Matching and applying items are the game rules' services on the
// animation context; a move without a context plays nothing.

#include <cstdint>
#include <string_view>

#include "game/cod2/pmove.h"

namespace brov::game::cod2 {

enum class PlayerAnimEvent : std::uint8_t {
    FireWeapon = 0,
    DropWeapon = 1,
    RaiseWeapon = 2,
    Reload = 3,
    MeleeAttack = 4,
    Jump = 5,
    JumpBack = 6,
    Land = 7,
    ProneToCrouch = 8,
    StandToCrouch = 9,
    CrouchToStand = 10,
    ProneToStand = 11,
};

// Movement types by number, as the "combat" state names them.
enum class AnimMoveType : std::uint8_t {
    Unused = 0,
    Idle = 1,
    IdleCrouch = 2,
    IdleProne = 3,
    Walk = 4,
    WalkBack = 5,
    WalkCrouch = 6,
    WalkCrouchBack = 7,
    WalkProne = 8,
    WalkProneBack = 9,
    Run = 10,
    RunBack = 11,
    RunCrouch = 12,
    RunCrouchBack = 13,
    TurnRight = 14,
    TurnLeft = 15,
    TurnRightCrouch = 16,
    TurnLeftCrouch = 17,
    ClimbUp = 18,
    ClimbDown = 19,
    MantleRoot = 20,
    MantleUp57 = 21,
    MantleUp51 = 22,
    MantleUp45 = 23,
    MantleUp39 = 24,
    MantleUp33 = 25,
    MantleUp27 = 26,
    MantleUp21 = 27,
    MantleOverHigh = 28,
    MantleOverMid = 29,
    MantleOverLow = 30,
    FlinchForward = 31,
    FlinchBackward = 32,
    FlinchLeft = 33,
    FlinchRight = 34,
    StumbleForward = 35,
    StumbleBackward = 36,
    StumbleWalkForward = 37,
    StumbleWalkBackward = 38,
    StumbleCrouchForward = 39,
    StumbleCrouchBackward = 40,
};
inline constexpr std::int32_t ANIM_MOVE_TYPE_COUNT = 41;

// Play flags of `play_anim_script_item`.
inline constexpr std::uint32_t ANIM_PLAY_SET_TIMER = 0x1;
inline constexpr std::uint32_t ANIM_PLAY_CONTINUE = 0x100;
inline constexpr std::uint32_t ANIM_PLAY_FORCE = 0x10000;

// The script's name of an event.
std::string_view player_anim_event_name(PlayerAnimEvent event);

// The "combat" state's name of a movement type; a number outside 0 to 40 is
// an internal error.
std::string_view anim_move_type_name(std::int32_t type);

// Plays an event for the player: nothing without a context or script, at
// `pm_type` 6 or more, or when no item matches. The animation is a random
// one of the item's when the context has a random source, else the first;
// the timers are set.
void play_anim_script_event_cod2(Cod2AnimContext* anim_ctx, Cod2PlayerState& ps, std::uint32_t buttons,
                                 PlayerAnimEvent event, bool continue_playing, bool force);
void play_anim_script_event_cod2(Cod2PmoveContext& pm, PlayerAnimEvent event, bool continue_playing,
                                 bool force);

// Plays the "combat" item of a movement type, the animation picked by client
// number so that players side by side differ; an animation already playing
// continues. True when an item was played. A type outside 0 to 40 is an
// internal error.
bool select_combat_move_anim_cod2(Cod2PlayerState& ps, std::uint32_t buttons, Cod2AnimContext& anim_ctx,
                                  std::int32_t movement_type);

// Chooses and plays the movement type after a move, from `xyspeed` as the
// footstep step stored it; nothing without a context.
void update_movement_anim_cod2(Cod2PmoveContext& pm);

}  // namespace brov::game::cod2
