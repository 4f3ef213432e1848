#pragma once
// The player anim tables of a level: the multiplayer anim tree, the numbers
// of its anims, a timing row per number, the parsed player anim script and
// the maps derived from it. Built once per level, then read-only and shared
// by reference counting; every game poses its players for hits with them.
//
// Anim numbers carry the numbering index in their low 9 bits; bit 0x200
// toggles on every start, so lookups mask with 0x1ff first.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "fs/asset_source.h"
#include "game/anim/animtree.h"
#include "game/anim/player_anim_script.h"
#include "world/xanim_load.h"

namespace brov::game::anim {

inline constexpr std::uint32_t ANIM_NUMBER_MASK = 0x1FF;
inline constexpr std::uint32_t ANIM_TOGGLE_BIT = 0x200;

// The movement names; the bit of the name at index i is 2 << i.
inline constexpr std::array<std::string_view, 17> MOVETYPE_NAMES = {
    "idle",  "idlecr", "idleprone", "walk",   "walkbk", "walkcr",    "walkcrbk",  "walkprone",  "walkpronebk",
    "run",   "runbk",  "runcr",     "runcrbk", "turnright", "turnleft", "climbup", "climbdown",
};
inline constexpr std::uint32_t CLIMB_MOVE_MASK = 0x30000;

// The bit of a movement name (ASCII case ignored), 0 for another name.
std::uint32_t movetype_bit(std::string_view name);
// The bit of a pain name ("flinch_backward" 0x1 … "stumble_crouch_backward"
// 0x100), 0 for another name.
std::uint32_t pain_bit(std::string_view name);

struct LegsAnimFlags {
    std::uint32_t move_types = 0;
    std::uint32_t pains = 0;
    bool strafe = false;
};

struct PlayerAnimScript {
    AnimTree tree;
    AnimNumbering numbering;
    std::vector<AnimRow> rows;  // index = anim number
    ParsedAnimScript parsed;
    std::map<std::string, std::uint32_t, std::less<>> event_anim_lengths;
    HashedNameMap<LegsAnimFlags> legs_flags;
    AnimFrequencyMap complete_anims;
    // The legs flags of each anim number's node, worked out once from the
    // numbering, the tree and `legs_flags` by `index_legs_flags` (the loader
    // does); the hosts read them for every player every frame. Empty in a
    // table set up by hand, which is then searched by name.
    std::vector<LegsAnimFlags> legs_flags_by_number;
};

// Fills `legs_flags_by_number` from the script's numbering, tree and legs
// flags as they stand; call it again after changing any of them.
void index_legs_flags(PlayerAnimScript& script);

// Sets every command's `number` in the script's states and events from its
// numbering as it stands (ANIM_COMMAND_UNNUMBERED for an anim it lacks);
// call it again after changing either.
void index_command_anims(PlayerAnimScript& script);

// The legs flags of an anim by name (ASCII case ignored), or null.
const LegsAnimFlags* anim_name_find(std::string_view name, const PlayerAnimScript& script);

// Builds the tables from "animtrees/multiplayer.atr" and
// "mp/playeranim.script". Errors are the tree's and the script parser's,
// and "mp/playeranim.script not found in pk3s"; anims found nowhere are no
// error (their rows have state 2).
Result<PlayerAnimScript> load_player_anim_script(const fs::AssetSource& source);

// The tables shared, beside an anim cache that starts empty.
struct PlayerAnimHandle {
    std::shared_ptr<const PlayerAnimScript> script;
    std::shared_ptr<world::XAnimCache> cache;
};
Result<PlayerAnimHandle> install_player_anim_script(const fs::AssetSource& source);

// CoD2: the tables and the player anim type names of
// "mp/playeranimtypes.txt" (white-space separated, case kept; none when the
// file is missing).
struct PlayerAnimTypes {
    PlayerAnimScript script;
    std::vector<std::string> anim_types;
};
Result<PlayerAnimTypes> load_player_anim_types(const fs::AssetSource& source);

}  // namespace brov::game::anim
