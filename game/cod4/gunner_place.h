#pragma once
// Where a CoD4 turret gunner stands: for the player's legs anim, the
// first-frame root translations of the anims grouped under it in the player
// anim tree, which the turret gunner pose places the body by. No result means
// the gunner is not placed this frame.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fs/asset_source.h"
#include "game/anim/animtree.h"
#include "game/anim/player_anim.h"
#include "math/vec3.h"
#include "world/xanim_load.h"

namespace brov::game::cod4 {

// Translations of one child node of the legs anim's node, its last child first.
using GunnerGroupCod4 = std::vector<math::Vec3>;

// The groups of the node `legs_anim` numbers (low 9 bits), its last child
// first; none when the number is past the numbering, the node's name is not a
// turret anim, or any anim below fails to load.
std::optional<std::vector<GunnerGroupCod4>> gunner_place_cod4(const anim::PlayerAnimScript& script,
                                                              world::XAnimCache& cache,
                                                              const fs::AssetSource& source, std::int32_t legs_anim);

// One child node: the translations of its children, last first; none when an
// anim fails to load.
std::optional<GunnerGroupCod4> gunner_group_offsets_cod4(const anim::AnimTree& tree, const anim::AnimTreeNode& child,
                                                         world::XAnimCache& cache, const fs::AssetSource& source);

// The root translation of the anim's first frame, (0, 0, 0) without root
// motion; none when the anim does not load.
std::optional<math::Vec3> gunner_anim_offset_cod4(world::XAnimCache& cache, const fs::AssetSource& source,
                                                  std::string_view name);

}  // namespace brov::game::cod4
