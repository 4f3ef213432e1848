#pragma once
// The CoD4 level's player anim tables for the move, the death choices and
// the hit poses: built once per level, at their first use, from the player
// anim set the level setup found ("animtrees/multiplayer.atr" and
// "mp/playeranim.script"), and shared read-only afterwards. A set that does
// not build is warned about once and the level goes on without tables:
// nobody plays an anim and the death choices stay empty. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/asset_source.h"
#include "game/anim/player_anim.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove.h"

namespace brov::game::cod4 {

// The level's player anim set, the source of its tables; none leaves the
// level without tables. Forgets the tables an earlier set built.
void keep_player_anim_source_cod4(HostState& state, std::shared_ptr<const fs::AssetSource> source);

// The tables, built at the first call after `keep_player_anim_source_cod4`;
// null without a source or when they did not build ("cod4 hit poses: {:#}"
// at warn under `brov_server::game::cod4::combat`, once; the failure is
// remembered).
const anim::PlayerAnimScript* ensure_player_anims_cod4(HostState& state);

// The names of the anims numbered `first` up to `end` (not included) of the
// tables, stopping at the first number without a name.
std::vector<std::string> collect_anim_names(const anim::PlayerAnimScript& tables, std::uint32_t first,
                                            std::uint32_t end);

// The names of the player anims numbered 0 to 511, kept in the motion
// record once the tables built; empty (and not kept) while they have not.
const std::vector<std::string>& player_anim_names_cod4(HostState& state);

// The move's animation side for `weapon`: the tables and the weapon's class
// from its row (0 without a row; a class past the byte plays as none).
PlayerAnimContextCod4 player_anim_context_cod4(const HostState& state, const anim::PlayerAnimScript* tables,
                                               std::int32_t weapon);

}  // namespace brov::game::cod4
