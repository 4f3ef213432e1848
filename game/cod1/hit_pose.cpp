/*
 * Poses a player's hit rig at a given time and traces a shot against the posed bodies. HitRigPoser
 * looks up the owner's state, turns it into a HitPoseInput and poses the rig from that. When
 * certain bones are asked for, it goes through that owner's AimStampCache, where a bone keeps the
 * time and smoothed aim it was first stamped with, so later requests pose it the same way. The
 * pose itself blends the legs and torso samples over the rest pose, then poses again the attached
 * models' bones that share a name with an earlier bone. advance_anim_phases is separate and steps
 * animation phases in 50 ms units.
 */
#include "game/cod1/hit_pose.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/internal_error.h"

namespace brov::game::cod1 {

namespace {

// The largest magnitude at which adding 1 in single precision still changes
// a float.
constexpr float WRAP_LIMIT = 16777216.0f;

float wrap_looping(float p, bool negative_sum) {
    // Infinity, or a magnitude where a step of 1 can be lost to rounding, could keep the loops
    // below from ending, so these become phase 0, as does NaN.
    if (!std::isfinite(p) || std::fabs(p) >= WRAP_LIMIT) return 0.0f;
    // The upward loop has to run first: -1e-9 + 1 rounds to exactly 1.0 in single precision, and
    // the second loop then brings that to 0, keeping the result below 1.
    if (negative_sum) {
        while (p < 0.0f) p = p + 1.0f;
    }
    while (p >= 1.0f) p = p - 1.0f;
    return p;
}

// 2^-150 as a double: a sum at most this rounds to no positive float.
constexpr double TINY = 7.006492321624085e-46;

// A view marker above this asks for no aim, or for a cleared one.
constexpr std::uint8_t VIEW_MARKER_LIMIT = 63;

// The yaw on the 16-bit grid: × 182.04444 to a 32-bit integer (saturating,
// NaN 0), its low 16 bits × 0.005493164, less 360 above 180.
float quantised_yaw(float yaw) {
    // The conversion truncates towards zero, so a yaw can lose up to one grid step. For example
    // -90 scales to about -16383.999, becomes -16383, whose low 16 bits are 49153; that is about
    // 270.0055, returned as -89.9945.
    const float scaled = yaw * 182.04444f;
    std::int32_t word = 0;
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so those cases
    // are settled before the cast.
    if (std::isnan(scaled)) {
        word = 0;
    } else if (scaled >= 2147483648.0f) {
        word = 2147483647;
    } else if (scaled <= -2147483648.0f) {
        word = -2147483647 - 1;
    } else {
        word = static_cast<std::int32_t>(scaled);
    }
    const float q = static_cast<float>(static_cast<std::uint32_t>(word) & 0xffffu) * 0.005493164f;
    return q > 180.0f ? q - 360.0f : q;
}

// The bones of one attached model that carry a name an earlier bone of the
// rig already has, keyed by that name.
struct ShadowedBones {
    // Stands in for the rig's own name index in an extra posing pass, so that these names resolve
    // to this model's bones.
    ExactNameTable<std::size_t> names;
    std::vector<std::size_t> bones;
};

// Per attached model, its own bones that the rig's name lookup does not
// reach because an earlier attached model has a bone of that name. Its root
// hangs on its tag and a bone merged into the body's is the body's: neither
// is among them. A model without such bones is left out.
std::vector<ShadowedBones> shadowed_attachment_bones(const world::Skeleton& skeleton) {
    std::vector<ShadowedBones> out;
    for (std::size_t p = 1; p < skeleton.bone_maps.size(); ++p) {
        const std::vector<std::size_t>& map = skeleton.bone_maps[p];
        ShadowedBones shadowed;
        ExactNameTable<std::size_t> own;
        for (std::size_t i = 1; i < map.size(); ++i) {
            const std::size_t bone = map[i];
            if (bone >= skeleton.bones.size()) continue;
            const std::string& name = skeleton.bones[bone].name;
            // Names are recorded here even when they turn out not to be shadowed, so of two bones
            // with one name in the same model only the first is considered.
            if (!own.try_emplace(name, bone).second) continue;
            const std::optional<std::size_t> first = world::bone_index_by_name(skeleton, name);
            // When the rig's lookup already reaches this very bone, as it does for a bone merged
            // into the body's, the main pass poses it correctly.
            if (!first || *first == bone) continue;
            shadowed.names.try_emplace(name, bone);
            shadowed.bones.push_back(bone);
        }
        if (!shadowed.bones.empty()) out.push_back(std::move(shadowed));
    }
    return out;
}

}  // namespace

// Returns one (time, snapshot index) pair per wanted bone, in the order of `wanted`. Only the
// first wanted bone decides whether a new snapshot is made, so if it is stamped the others must be
// too, or internal_error is called. Example: bone 3 stamped at 1000 has (1000, 0); asking for
// bones 7 and 3 at 1050 makes snapshot 1 and returns (1050, 1), (1000, 0).
std::vector<std::pair<std::int32_t, std::size_t>> stamp_aim_snapshots(AimStampCache& cache,
                                                                      std::size_t bone_count,
                                                                      std::span<const std::size_t> wanted,
                                                                      std::int32_t time,
                                                                      const HitPoseState& state) {
    if (cache.stamps.size() < bone_count) cache.stamps.resize(bone_count);
    const bool first_unstamped =
        !wanted.empty() && (wanted.front() >= cache.stamps.size() || !cache.stamps[wanted.front()].stamped);
    if (first_unstamped) {
        AimSnapshot snap;
        // Smoothing starts from the newest snapshot, else from the last smoothed aim, else from
        // the stored aim. Copying a snapshot also copies its has_aim, so a list that began without
        // an aim continues without one.
        if (!cache.snapshots.empty()) {
            snap = cache.snapshots.back();
        } else if (cache.last_smoothed) {
            snap.state = *cache.last_smoothed;
            snap.has_aim = state.stored_aim.has_value();
        } else {
            snap.has_aim = state.stored_aim.has_value();
            if (state.stored_aim) snap.state = *state.stored_aim;
        }
        if (snap.has_aim) {
            if (std::optional<AimState> target = player_aim_target(state)) {
                snap.state = clamp_turn_towards(snap.state, *target, state.elapsed_ms);
            }
            cache.last_smoothed = snap.state;
        }
        // Pushed even without an aim, because the stamps refer to it by index. Snapshots must
        // therefore not be removed or reordered while stamps still point at them.
        cache.snapshots.push_back(snap);
        const std::size_t index = cache.snapshots.size() - 1;
        for (const std::size_t id : wanted) {
            if (id < cache.stamps.size() && !cache.stamps[id].stamped) cache.stamps[id] = {true, time, index};
        }
    }
    std::vector<std::pair<std::int32_t, std::size_t>> out;
    out.reserve(wanted.size());
    for (const std::size_t id : wanted) {
        if (id >= cache.stamps.size() || !cache.stamps[id].stamped) internal_error("stamped");
        out.emplace_back(cache.stamps[id].time, cache.stamps[id].snapshot);
    }
    return out;
}

// A cleared aim and no aim are different results: the first still bends the spine code's way with
// a default AimState, the second leaves the aim unset. With a marker of 100, flag 1 gives the
// cleared aim, flag 2 gives aim_pose(1) and flag 0 gives none; with a marker of 63, flag 0 gives
// aim_pose(0).
std::optional<AimState> select_aim_pose(std::uint8_t aim_flag, std::uint8_t view_marker,
                                        const std::function<AimState(std::uint8_t)>& aim_pose) {
    if (aim_flag == 1 && view_marker > VIEW_MARKER_LIMIT) return AimState{};
    if (aim_flag != 0) return aim_pose ? std::optional<AimState>(aim_pose(1)) : std::nullopt;
    if (view_marker > VIEW_MARKER_LIMIT) return std::nullopt;
    return aim_pose ? std::optional<AimState>(aim_pose(0)) : std::nullopt;
}

// The sources are exclusive, with no falling through: a mounted player without a mounted_aim
// callback has no target, even if aim_pose or aim_target is set.
std::optional<AimState> player_aim_target(const HitPoseState& state) {
    if (state.aim.mounted) {
        return state.aim.mounted_aim ? std::optional<AimState>(state.aim.mounted_aim()) : std::nullopt;
    }
    if (state.aim.aim_pose)
        return select_aim_pose(state.aim.aim_flag, state.aim.view_marker, state.aim.aim_pose);
    return state.aim_target ? state.aim_target() : std::nullopt;
}

HitPoseInput build_player_pose_input(const HitPoseState& state, std::int32_t time) {
    HitPoseInput input;
    if (state.anims) {
        const HitAnimSource& a = *state.anims;
        // Added as unsigned so that an overflowing sum wraps instead of being undefined signed
        // overflow.
        const std::int32_t t = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) +
                                                         static_cast<std::uint32_t>(a.clock_offset));
        input.legs_samples = anim::eval_anim_clock(a.legs_clock, t);
        input.torso_samples = anim::eval_anim_clock(a.torso_clock, t);
        input.script = a.script;
        input.xanims = a.xanims;
        input.legs_weight = a.legs_weight;
        input.torso_weight = a.torso_weight;
        input.cached_blends = a.cached_blends;
        input.fixed_phases = a.fixed_phases;
    }
    input.yaw = quantised_yaw(state.yaw);
    // The live target is only asked for when no aim is stored. pose_hit_rig_cached replaces this
    // value when its snapshot has an aim.
    input.aim = state.stored_aim ? state.stored_aim : player_aim_target(state);
    return input;
}

world::BonePose pose_hit_rig(const HitRig& rig, const HitPoseInput& input) {
    world::BonePose pose = rig_rest_pose(rig);
    // Without a script or an anim lookup there is nothing to blend, and the rest pose takes at
    // most the spine aim at the end.
    if (input.script != nullptr && input.xanims) {
        anim::PlayerPoseInput blend;
        blend.legs_samples = input.legs_samples;
        blend.torso_samples = input.torso_samples;
        blend.script = input.script.get();
        blend.legs_weight = input.legs_weight;
        blend.torso_weight = input.torso_weight;
        blend.aim_a = input.cached_blends[0];
        blend.aim_b = input.cached_blends[1];
        blend.use_phase = input.fixed_phases ? 1 : 0;
        if (input.aim) {
            blend.has_aim = 1;
            blend.aim = *input.aim;
        }
        world::BonePose posed = anim::compute_player_pose(pose, rig.skeleton, blend, input.xanims);
        // The attached models' bones that the rig's name lookup leaves to an
        // earlier bone of their name: posed with a lookup of their own model,
        // without the spine, which only the body's bones take.
        blend.has_aim = 0;
        for (const ShadowedBones& shadowed : shadowed_attachment_bones(rig.skeleton)) {
            // The rig is const and shared with the main pass, so the name index is swapped in a
            // copy. This pass starts from the rest pose again, and only the shadowed bones are
            // taken from it.
            world::Skeleton own = rig.skeleton;
            own.name_index = shadowed.names;
            const world::BonePose attached = anim::compute_player_pose(pose, own, blend, input.xanims);
            for (const std::size_t bone : shadowed.bones) world::copy_bone_record(posed, attached, bone);
        }
        return posed;
    }
    if (input.aim) world::spine_chain_pose(pose, rig.skeleton, *input.aim);
    return pose;
}

// Poses the whole rig once per distinct stamp and merges the results. If bones 3 and 5 carry
// (1000, 0) and bone 7 carries (1050, 1), the rig is posed at 1000 as the base, then at 1050, from
// which bone 7 alone is copied. Bones not in `wanted` keep the pose of the smallest pair.
world::BonePose pose_hit_rig_cached(const HitRig& rig, const HitPoseState& state, AimStampCache& cache,
                                    std::span<const std::size_t> wanted, std::int32_t time) {
    if (wanted.empty()) internal_error("want names a bone");
    const std::vector<std::pair<std::int32_t, std::size_t>> stamps =
        stamp_aim_snapshots(cache, rig.skeleton.bones.size(), wanted, time, state);
    // Sorted as a copy, since `stamps` has to stay parallel to `wanted` for the merge below;
    // std::unique needs equal pairs to be adjacent.
    std::vector<std::pair<std::int32_t, std::size_t>> pairs = stamps;
    // Few pairs as a rule: an insertion sort up to 20, a merge sort above.
    if (pairs.size() <= 20) {
        for (std::size_t i = 1; i < pairs.size(); ++i) {
            for (std::size_t j = i; j > 0 && pairs[j] < pairs[j - 1]; --j) std::swap(pairs[j], pairs[j - 1]);
        }
    } else {
        std::stable_sort(pairs.begin(), pairs.end());
    }
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

    std::optional<world::BonePose> base;
    for (const auto& pair : pairs) {
        HitPoseInput input = build_player_pose_input(state, pair.first);
        const AimSnapshot& snap = brov::at(cache.snapshots, pair.second);
        if (snap.has_aim) input.aim = snap.state;
        world::BonePose posed = pose_hit_rig(rig, input);
        if (!base) {
            base = std::move(posed);
            continue;
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (stamps[i] == pair && wanted[i] < rig.skeleton.bones.size()) {
                world::copy_bone_record(*base, posed, wanted[i]);
            }
        }
    }
    // Set by now: `wanted` is not empty, so there was at least one pair to pose.
    return std::move(*base);
}

void advance_anim_phases(std::span<AnimPhaseNode> nodes, std::int32_t now) {
    for (AnimPhaseNode& node : nodes) {
        // Widened to 64 bits so the difference cannot overflow. A clock that went backwards gives
        // a negative value and is skipped like a gap under 50 ms.
        const std::int64_t n = static_cast<std::int64_t>(now) - node.last_time;
        if (n < 50) continue;
        const std::int64_t steps = n / 50;
        double g = static_cast<double>(node.speed) * (static_cast<double>(node.rate) * 0.05000000074505806);
        if (node.single_precision) g = static_cast<float>(g);
        // Steps are taken singly because the phase is rounded to single precision after each one;
        // adding steps × g at once could give different bits. A gap of 120 ms makes two steps.
        for (std::int64_t s = 0; s < steps; ++s) {
            const double sum = static_cast<double>(node.phase) + g;
            float p = node.phase;
            if (node.looping) {
                p = wrap_looping(static_cast<float>(sum), sum < -TINY);
            } else if (sum >= 0.9999999701976776) {
                p = 1.0f;
            } else if (sum > TINY) {
                p = static_cast<float>(sum);
            }
            // The step is constant, so once one leaves the phase unchanged the rest would too, and
            // a long gap ends early. Comparing bits also lets an unchanged NaN count as equal.
            const bool same = std::bit_cast<std::uint32_t>(p) == std::bit_cast<std::uint32_t>(node.phase);
            node.phase = p;
            if (same) break;
        }
    }
}

world::BonePose HitRigPoser::pose_hit_body(const HitRig& rig, const host::HitBody& body,
                                           std::span<const std::size_t> bones,
                                           const std::optional<math::Vec3>&) {
    static const HitPoseState no_state;
    const auto found = states_.find(body.owner.number);
    const HitPoseState& state = found != states_.end() ? found->second : no_state;
    // The cached path requires at least one bone, so a request without any poses the rig directly
    // and touches no cache.
    if (bones.empty()) return pose_hit_rig(rig, build_player_pose_input(state, time_));
    return pose_hit_rig_cached(rig, state, caches_[body.owner.number], bones, time_);
}

// `wanted` and `keys` are filled together, so an index into one fits the other. Candidates without
// a body of their entity number are dropped, and if none remain there is no trace.
std::optional<cod1::BodyPartHit> posed_body_part_hit(const math::Vec3& start, const math::Vec3& end,
                                                     std::span<const cod1::CandidateBody> candidates,
                                                     std::span<const host::HitBody> bodies,
                                                     const combat::LocationPriority& priority,
                                                     const host::PoseContext* pose) {
    std::vector<host::HitBody> wanted;
    std::vector<std::int32_t> keys;
    for (const cod1::CandidateBody& c : candidates) {
        const auto it = std::find_if(bodies.begin(), bodies.end(),
                                     [&](const host::HitBody& b) { return b.owner.number == c.entity_num; });
        if (it == bodies.end()) continue;
        wanted.push_back(*it);
        keys.push_back(c.client_key);
    }
    if (wanted.empty()) return std::nullopt;
    const std::optional<host::BodyHit> hit =
        host::trace_hit_bodies_posed(start, end, std::nullopt, wanted, 1.0f, priority, pose);
    if (!hit) return std::nullopt;
    cod1::BodyPartHit out;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // The trace reports an owner, which is mapped back to its client key; if a candidate
        // appears twice, the later key is kept.
        if (wanted[i].owner == hit->owner) out.client_key = keys[i];
    }
    out.fraction = hit->fraction;
    out.part_name = std::string(hit->location);
    // A location name that is not recognised becomes None, while part_name still carries the name
    // itself.
    out.location = combat::hit_location_by_name(hit->location).value_or(combat::HitLocation::None);
    return out;
}

}  // namespace brov::game::cod1
