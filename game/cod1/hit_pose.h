#pragma once
// Hit rigs posed for the CoD1/UO bullets: the aim turned towards its target
// no faster than the retail turn rate, the aim stamped per wanted bone so
// that every bone of one request is posed from one consistent snapshot, the
// rig posed from its rest pose and the spine chain, the phase step of the
// animation nodes a pose samples, and the narrow phase of the CoD1 body
// trace over those poses.
//
// The stamp cache belongs to the caller and lives for one frame: traces of
// that frame that want the same bones see the same snapshot. Everything runs
// on the main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "game/anim/anim_clock.h"
#include "game/anim/player_anim.h"
#include "game/anim/player_hit_pose.h"
#include "game/cod1/combat.h"
#include "game/hitrig.h"
#include "game/traces/shapes.h"
#include "game/combat/hit_pose.h"
#include "math/vec3.h"
#include "world/skeleton.h"

namespace brov::game::cod1 {

// A player's aim for hit posing: a position and seven angle triples.
using AimState = world::SpineAim;

using combat::clamp_turn_towards;
using combat::clamp_turn_towards_x87;

struct AimStamp {
    bool stamped = false;
    std::int32_t time = 0;
    std::size_t snapshot = 0;
};

struct AimSnapshot {
    bool has_aim = false;
    AimState state{};
};

// One player's stamps within a frame, indexed by bone id.
struct AimStampCache {
    std::vector<AimStamp> stamps;
    std::vector<AimSnapshot> snapshots;
    std::optional<AimState> last_smoothed;
};

// A blend cached for one anim: that anim's tree node, and the weighted
// groups of anims that pose an entry of it in its place.
using CachedBlend = std::pair<std::uint32_t, std::vector<anim::AimGroup>>;

// The two cached blends a pose carries: the current one and the one fading
// out.
using CachedBlends = std::array<std::optional<CachedBlend>, 2>;

// What a player's rig samples its anims from: the legs and torso clocks
// (read at the pose time plus `clock_offset`), the player anim script with
// its xanims, the two layers' weights, the cached blends, and whether the
// entries that carry a phase are posed at it.
struct HitAnimSource {
    anim::AnimClock legs_clock;
    anim::AnimClock torso_clock;
    std::int32_t clock_offset = 0;
    std::shared_ptr<const anim::PlayerAnimScript> script;
    anim::XAnimByName xanims;
    float legs_weight = 1.0f;
    float torso_weight = 1.0f;
    CachedBlends cached_blends;
    bool fixed_phases = false;
};

// How a player's aim target is found: a mounted view takes `mounted_aim`,
// anything else `select_aim_pose` over the aim flag byte, the view marker
// byte and `aim_pose` (the aim pose of kind 0 or 1).
struct HitAimSource {
    bool mounted = false;
    std::function<AimState()> mounted_aim;
    std::uint8_t aim_flag = 0;
    std::uint8_t view_marker = 0;
    std::function<AimState(std::uint8_t kind)> aim_pose;
};

// What the stamping and the pose read of a player's pose state.
struct HitPoseState {
    // The stored aim, when the frame stored one.
    std::optional<AimState> stored_aim;
    // The frame's elapsed milliseconds (the turn limit).
    std::int32_t elapsed_ms = 0;
    // The aim the rig turns towards when `aim` gives no way to find one;
    // empty: none.
    std::function<std::optional<AimState>()> aim_target;
    HitAimSource aim;
    // None: the rig keeps its rest pose under the aim.
    std::optional<HitAnimSource> anims;
    // Degrees.
    float yaw = 0.0f;
};

// The aim of `select_aim_pose`: flag 1 with a view marker above 63 gives a
// cleared aim, any other set flag the aim pose of kind 1; a clear flag gives
// none with the marker above 63, else the aim pose of kind 0. An empty
// `aim_pose` gives none where a pose is asked for.
std::optional<AimState> select_aim_pose(std::uint8_t aim_flag, std::uint8_t view_marker,
                                        const std::function<AimState(std::uint8_t)>& aim_pose);

// The aim the player's rig turns towards: the mounted view's, else
// `select_aim_pose`, else the state's own `aim_target`.
std::optional<AimState> player_aim_target(const HitPoseState& state);

// The (time, snapshot index) of each wanted bone id, taking a new snapshot
// when the first wanted id is not stamped yet. An id still unstamped
// afterwards (one past the bone count among them) is the internal error
// "stamped".
std::vector<std::pair<std::int32_t, std::size_t>> stamp_aim_snapshots(AimStampCache& cache,
                                                                      std::size_t bone_count,
                                                                      std::span<const std::size_t> wanted,
                                                                      std::int32_t time,
                                                                      const HitPoseState& state);

// What one rig pose is made from.
struct HitPoseInput {
    std::optional<AimState> aim;
    // The clocks' samples at the pose time; with a script they are blended
    // into the rest pose.
    std::vector<anim::AnimSample> legs_samples;
    std::vector<anim::AnimSample> torso_samples;
    std::shared_ptr<const anim::PlayerAnimScript> script;
    anim::XAnimByName xanims;
    float legs_weight = 1.0f;
    float torso_weight = 1.0f;
    CachedBlends cached_blends;
    // Set: an entry with a phase is posed at that fraction of its anims.
    bool fixed_phases = false;
    // The yaw on the 16-bit grid, in (-180, 180].
    float yaw = 0.0f;
};

// The pose input of a player at `time`: the clocks sampled at time plus
// their offset, the yaw quantised to 16 bits, and the stored aim, else the
// aim target.
HitPoseInput build_player_pose_input(const HitPoseState& state, std::int32_t time);

// The rig's rest pose with its quantised rotations, the legs and torso
// anims blended in when the input has a script, then the spine chain turned
// to the aim when the input has one.
//
// When the first cached blend is present, or a legs entry plays the second
// one's anim, each legs entry of a blend's anim (the first blend tried
// first) is posed from that blend's groups, at the entry's phase when both
// the entry and the input mark it fixed, else at its time; every other
// entry is posed as the clocks play it. The rig's body and its attached
// models are posed together, each bone from the anims' parts of its name
// within its own model.
world::BonePose pose_hit_rig(const HitRig& rig, const HitPoseInput& input);

// The rig posed for the wanted bones at `time`: one pose per distinct
// (time, snapshot) pair, the first the base, the later ones' stamped bones
// copied into it. An empty wanted list is the internal error "want names a
// bone".
world::BonePose pose_hit_rig_cached(const HitRig& rig, const HitPoseState& state, AimStampCache& cache,
                                    std::span<const std::size_t> wanted, std::int32_t time);

// One animation node whose phase the pose samples.
struct AnimPhaseNode {
    float rate = 0.0f;
    float speed = 0.0f;
    bool looping = false;
    bool single_precision = false;
    float phase = 0.0f;
    std::int32_t last_time = 0;
};

// Each node's phase at `now`: one step of speed × rate × 0.05 per whole
// 50 ms since its last time, stopping early when a step changes nothing; a
// looping phase wraps into [0, 1), a non-looping one stops at exactly 1. The
// last times are left as they are. A looping phase that is not finite or
// too large for a step of 1 to change it becomes 0 rather than loop for
// ever.
void advance_anim_phases(std::span<AnimPhaseNode> nodes, std::int32_t now);

// The poser of the frame's body traces: every body owner's stamp cache and
// pose state, posing at one time.
class HitRigPoser final : public host::HitBodyPoser {
  public:
    explicit HitRigPoser(std::int32_t time) : time_(time) {}

    // The pose state of the body owned by entity `owner`; a body without one
    // is posed with no aim.
    void set_state(std::uint32_t owner, HitPoseState state) { states_[owner] = std::move(state); }

    world::BonePose pose_hit_body(const HitRig& rig, const host::HitBody& body,
                                  std::span<const std::size_t> bones,
                                  const std::optional<math::Vec3>& view_angles) override;

  private:
    std::int32_t time_ = 0;
    std::map<std::uint32_t, HitPoseState> states_;
    std::map<std::uint32_t, AimStampCache> caches_;
};

// The narrow phase of the CoD1 body trace: the candidate bodies (each the
// one of `bodies` whose owner number is its entity number) traced with
// `trace_hit_bodies_posed`. A body without a rig is hit as its box, at the
// location "none". None when no candidate has a body or none is hit.
std::optional<cod1::BodyPartHit> posed_body_part_hit(const math::Vec3& start, const math::Vec3& end,
                                                     std::span<const cod1::CandidateBody> candidates,
                                                     std::span<const host::HitBody> bodies,
                                                     const combat::LocationPriority& priority,
                                                     const host::PoseContext* pose);

}  // namespace brov::game::cod1
