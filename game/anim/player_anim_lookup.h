#pragma once
// Read-only lookups into the player anim tables: the legs flags of an anim,
// events by name, turret anims, the leaf anims posing a gunner on a turret,
// and the weighted nodes of an entity's anim blend list. None of them
// changes the tables, logs or fails; a number or name the tables do not hold
// gives the empty answer.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "game/anim/player_anim.h"

namespace brov::game::anim {

// (node index into the tree, weight) pairs.
using WeightedNodes = std::vector<std::pair<std::uint64_t, float>>;

// What the combat code keeps about a player's seat for hit poses.
struct TurretPoseInput {
    std::int32_t kind = 0;  // 1, 2 or 5 select a rule; any other resolves nothing
    std::int32_t mode = 0;
    float offset = 0.0f;    // signed aim offset; its sign picks the side anim
    float range = 45.0f;    // the offset at which the side anim weighs 1
};

struct BlendEntry {
    std::uint64_t node = 0;
    float from = 0.0f;
    float to = 0.0f;
    float blend_ms = 0.0f;
};

struct BlendListPart {
    std::uint64_t id = 0;
    std::vector<BlendEntry> entries;
};

// One record of an entity's blend chain; `link` (not owned) is followed
// after this record and must not lead back to it.
struct AnimBlendList {
    std::optional<BlendListPart> list;
    std::int32_t start_ms = 0;
    const AnimBlendList* link = nullptr;
};

// The legs flags of the anim's node name; all zero when the number (low 9
// bits) is past the numbering, its node is not in the tree, or the name has
// none.
LegsAnimFlags lookup_anim_name(const PlayerAnimScript& script, std::uint32_t anim);
// The same answer searched by the node's name every call, whatever the
// script's index holds.
LegsAnimFlags lookup_anim_name_uncached(const PlayerAnimScript& script, std::uint32_t anim);

// The event of exactly `name`: the keys are lower case and nothing is
// folded here, so "Death" does not find "death".
const ScriptEntry* find_anim_by_name(const ParsedAnimScript& parsed, std::string_view name);

// Whether `name` (trimmed, ASCII lower-cased) is the anim of a command marked
// turretanim anywhere in the states or events.
bool lookup_lowercase_name(const ParsedAnimScript& parsed, std::string_view name);

// The anim's node and the one or two weighted leaves that pose a gunner on
// the seat; none when the seat rules, the numbering or the tree give none.
std::optional<std::pair<std::uint64_t, WeightedNodes>> resolve_player_anim(const PlayerAnimScript& script,
                                                                           std::uint32_t anim,
                                                                           const TurretPoseInput& seat);

// The weighted nodes of each record of the chain that has a list part, in
// chain order, evaluated at `time_ms`; entries weighing 0 or less are left
// out.
std::vector<std::pair<std::uint64_t, WeightedNodes>> collect_blend_list_weights(const AnimBlendList& record,
                                                                               std::int32_t time_ms);

}  // namespace brov::game::anim
