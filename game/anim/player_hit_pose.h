#pragma once
// From a player's anim samples to the anims that pose him for hit traces:
// the anim of each sample (an aim anim picked by pitch among direction-named
// children, or the members of a blend node), its position in frames and its
// weight; and, for the CoD2 player model, the same samples as anims named
// with a fraction of their length. Nothing here fails or logs: a sample
// whose anim has no node, no direction or no xanim is left out.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/anim/anim_clock.h"
#include "game/anim/dobj_anim.h"
#include "game/anim/player_anim.h"
#include "world/skeleton.h"
#include "world/xanim.h"

namespace brov::game::anim {

// The xanim of a node name, null when there is none: the CoD1 game's cache
// by name, or the shared cache of the other games.
using XAnimByName = std::function<std::shared_ptr<const world::XAnimV14>(std::string_view name)>;

struct AimGroup {
    float weight = 0.0f;
    std::vector<std::pair<std::uint32_t, float>> members;  // (node index, weight)
};

// What the caller gathers for one player; the lists are borrowed.
struct PlayerPoseInput {
    std::span<const AnimSample> legs_samples;
    std::span<const AnimSample> torso_samples;
    // Nodes standing for a blend of other nodes, with each member's relative
    // weight.
    std::span<const std::pair<std::uint32_t, std::vector<std::pair<std::uint32_t, float>>>> blend_nodes;
    std::span<const std::pair<std::uint32_t, float>> phase_overrides;  // (node index, cycle fraction)
    const PlayerAnimScript* script = nullptr;
    float torso_weight = 0.0f;
    float legs_weight = 0.0f;
    std::optional<std::pair<std::uint32_t, std::vector<AimGroup>>> aim_a;
    std::optional<std::pair<std::uint32_t, std::vector<AimGroup>>> aim_b;
    bool has_aim = false;
    world::SpineAim aim{};
    float aim_pitch = 0.0f;
    std::uint8_t use_phase = 0;  // bit 0: positions from sample phases
};

struct AnimFrame {
    std::shared_ptr<const world::XAnimV14> anim;
    double frame = 0.0;  // position in frames
    float weight = 0.0f;
};

// The direction a name part gives: kind 0 a pitch ("level", "{n}down",
// "{n}up" as −n), kind 1 a yaw ("forward", "{n}right", "{n}left" as −n). The
// first part (split at "_") of the asked kind decides; n is a plain decimal
// number, so "down", "infdown" and "nandown" give none.
std::optional<float> direction_of_name(std::string_view name, int kind);

// Descends from `node` at most 8 levels: to the child whose pitch value is
// nearest `pitch` when every child has one and they differ, else by yaw the
// same way, else to the middle child (index c / 2). A node out of the tree is
// returned as it is.
std::uint32_t pick_aim_child(const PlayerAnimScript& script, std::uint32_t node, float pitch, float yaw);

// The name of the node that plays for `anim`: its own, an aim child picked by
// direction, or for a `complete` node its middle descendant; none when the
// number is past the tables or a node mixes in children without direction
// and is not `complete`.
std::optional<std::string> aim_anim_node(const PlayerAnimScript& script, std::int32_t anim, float pitch, float yaw);

// The sample's position in frames of `anim`: from its phase (with
// `use_phase`), else from its time, wrapped when looping and clamped at the
// last frame otherwise.
double frame_of_sample(const PlayerPoseInput& input, const AnimSample& sample, const world::XAnimV14& anim);

// The samples (ordered by anim number first, stably) as weighted anim
// frames; blend nodes yield one frame per member found.
std::vector<AnimFrame> anim_samples_to_frames(std::span<const AnimSample> samples, const PlayerPoseInput& input,
                                              const XAnimByName& xanims);

// ---------------------------------------------------------------------------
// The complete pose.

// One item of the legs plan: a frame, or a blend of items with its weight.
struct LegsPlanItem {
    bool blend = false;
    float weight = 0.0f;              // a blend's
    std::vector<LegsPlanItem> items;  // a blend's
    AnimFrame frame;                  // a frame's
};

// Per frame, the skeleton bone of each part of its anim, matched by part
// name (none for a name the skeleton lacks).
std::vector<std::vector<std::optional<std::uint32_t>>> bone_maps_for_anims(std::span<const AnimFrame> frames,
                                                                          const world::Skeleton& skeleton);
// The blend leaves of the frames and their bone maps, as many as the shorter
// list.
std::vector<AnimBlendNode> zip_anim_leaves(std::span<const AnimFrame> frames,
                                           std::span<const std::vector<std::optional<std::uint32_t>>> maps);
// The legs plan as blend nodes, three levels deep at most (deeper items are
// left out).
std::vector<AnimBlendNode> collect_anim_weights(std::span<const LegsPlanItem> plan, const world::Skeleton& skeleton);
// The torso frames as blend leaves.
std::vector<AnimBlendNode> collect_anim_records(std::span<const AnimFrame> frames, const world::Skeleton& skeleton);

// The player posed from the two clocks' samples: the legs layer at
// `legs_weight`, then the torso layer at `torso_weight`, blended into a copy
// of `pose`; then the spine turned to the aim when `has_aim` is set.
world::BonePose compute_player_pose(const world::BonePose& pose, const world::Skeleton& skeleton,
                                    const PlayerPoseInput& input, const XAnimByName& xanims);

// ---------------------------------------------------------------------------
// One named anim of a CoD2 body part, at a fraction (0 to 1) of its length.
struct DObjAnim {
    std::string name;
    float fraction = 0.0f;
    float weight = 0.0f;
};

std::optional<DObjAnim> dobj_anim_of_sample(const PlayerPoseInput& input, const XAnimByName& xanims,
                                            const AnimSample& sample);
// The entries of the samples that yield one, in the samples' order.
std::vector<DObjAnim> collect_dobj_anims(std::span<const AnimSample> samples, const PlayerPoseInput& input,
                                         const XAnimByName& xanims);

}  // namespace brov::game::anim
