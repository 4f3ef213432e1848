#pragma once
// The player animation on a running CoD1/UO level: what the update reads of
// the player record, the events a client's thinks gathered, and the
// publication of the chosen anims to the fields the snapshots send.
//
// Main thread only.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod1/player_anim.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/think.h"

namespace brov::game::cod1 {

// The update's view of the player as its last move left it.
PlayerAnimInputCod1 player_anim_input_cod1(const PlayerCod1& player);

// The move's hard landing becomes the pending land of the animation, and
// its legs request the pending jump.
void take_move_legs_request(PlayerCod1& player);

// The think's events for the animation, in order.
std::vector<AnimEventCod1> anim_events_of(std::span<const ThinkEventCod1> events);

// The chosen anims into the snapshot fields (`legs_anim`, `torso_anim`).
void publish_player_anims(PlayerCod1& player);

// The think's animation step: the update with the pass's events, at the
// level time, locks checked against the usercmd's time. Nothing without the
// level's player anim script.
void run_player_anim_think_cod1(LevelCod1& level, PlayerCod1& player, const ThinkAccumulatorCod1& accumulator);

// The spawn's animation start of a player spawned playing: no input and no
// events, both times `now`.
void run_player_anim_spawn_cod1(LevelCod1& level, PlayerCod1& player, std::string_view weapon_name, std::int32_t now);

}  // namespace brov::game::cod1
