/*
 * Merges model parts into one skeleton, hangs collision pieces on its bones, and makes and edits
 * poses for it. The first part supplies the base bones; later parts are joined to them by bone
 * name, and each part keeps a map from its own bone indices to the skeleton's. Attaching collision
 * reads the first of those maps, so it has to follow the build. A bone's parent always has a lower
 * index than the bone, which the single-pass inheritance and the walk up the chain rely on. A pose
 * holds local transforms and, optionally, quantised records under the same indices, and the
 * functions that edit a pose keep the two in step or drop the records.
 */
#include "world/skeleton.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_set>

#include "base/internal_error.h"
#include "base/log.h"
#include "math/math.h"

namespace brov::world {
namespace {

constexpr std::string_view SKELETON_LOG_TARGET = "brov_common::skeleton";

// Graft warnings repeat for every skeleton built from the same parts (every
// player spawn); the key set keeps each to one line per process.
bool first_time(const std::string& key) {
    // Shared by all threads that build skeletons, hence the lock around the insertion. Keys are
    // never removed.
    static std::mutex mutex;
    static std::unordered_set<std::string> seen;
    const std::lock_guard<std::mutex> lock(mutex);
    return seen.insert(key).second;
}

// The parent is passed in because b.parent counts within the part, while the new bone needs an
// index into the skeleton.
SkeletonBone bone_from_part(const ModelBone& b, std::int32_t parent) {
    SkeletonBone s;
    s.rotation = b.local_rotation;
    s.name = b.name;
    s.parent = parent;
    s.offset = b.local_translation;
    s.mins = b.mins;
    s.maxs = b.maxs;
    s.hit_location = b.hit_location;
    return s;
}

// Goes through a probe bone so that parts and skeletons share the one rule in has_box.
bool part_bone_has_box(const ModelBone& b) {
    SkeletonBone probe;
    probe.mins = b.mins;
    probe.maxs = b.maxs;
    return has_box(probe);
}

// Negative parents mean a root, so an index past INT32_MAX must be refused before the narrowing
// could turn it into one.
std::int32_t as_parent(std::size_t index) {
    if (index > static_cast<std::size_t>(INT32_MAX))
        internal_error("a skeleton index beyond a parent's range");
    return static_cast<std::int32_t>(index);
}

// The part bone's parent as an index of its part; none for a root.
std::optional<std::size_t> part_parent(const ModelBone& b, std::size_t position) {
    if (b.parent < 0) return std::nullopt;
    const auto p = static_cast<std::size_t>(b.parent);
    // The build reads the parent's entry from a map that holds only the bones before `position`,
    // without a bounds check. A bone naming itself is refused too, and for position 0 so is any
    // parent.
    if (p >= position) internal_error("a part bone's parent is not an earlier bone");
    return p;
}

// Gives the part's box to skeleton bone j. A part bone without a box changes nothing, and a target
// without one takes over the box and hit location. If both have one, the part's box goes to an
// extra child bone of j, which no part map points to.
void merge_into(Skeleton& sk, std::size_t j, const ModelBone& b) {
    if (!part_bone_has_box(b)) return;
    SkeletonBone& target = at(sk.bones, j);
    if (!has_box(target)) {
        target.mins = b.mins;
        target.maxs = b.maxs;
        target.hit_location = b.hit_location;
        return;
    }
    SkeletonBone child;
    child.name = b.name;
    child.parent = as_parent(j);
    child.mins = b.mins;
    child.maxs = b.maxs;
    child.hit_location = b.hit_location;
    // Appending may reallocate the bones and leave `target` dangling, so it must not be used after
    // this.
    sk.bones.push_back(std::move(child));
}

// Searches the half-open range from `from` to `below`, lowest index first. `below` must not exceed
// the bone count, as the access is unchecked.
std::optional<std::size_t> first_named(const Skeleton& sk, std::size_t from, std::size_t below,
                                       std::string_view name) {
    for (std::size_t j = from; j < below; ++j)
        if (sk.bones[j].name == name) return j;
    return std::nullopt;
}

// Places bone 0 of a later part and adds exactly one map entry on either path; the part must not
// be empty. Unlike the lookup for its other bones, the graft name is searched among all bones
// built so far, including those of earlier parts.
void add_graft_root(Skeleton& sk, const SkeletonPart& part, std::vector<std::size_t>& map) {
    const ModelBone& b = part.bones.front();
    (void)part_parent(b, 0);
    const std::string_view graft = part.graft_bone ? *part.graft_bone : std::string_view(b.name);
    const std::size_t built = sk.bones.size();
    if (const auto j = first_named(sk, 0, built, graft)) {
        if (first_named(sk, *j + 1, built, graft) &&
            first_time(fmt::format("ambiguous:{}:{}", part.name, graft)))
            log::warn(SKELETON_LOG_TARGET,
                      "{}: graft bone '{}' matches more than one bone in the base skeleton, using the first",
                      part.name, graft);
        map.push_back(*j);
        merge_into(sk, *j, b);
        return;
    }
    if (first_time(fmt::format("missing:{}:{}", part.name, graft)))
        log::warn(SKELETON_LOG_TARGET, "{}: graft bone '{}' not in the base skeleton, attaching as a new root",
                  part.name, graft);
    // The old bone count is the index the next push_back fills.
    map.push_back(built);
    sk.bones.push_back(bone_from_part(b, -1));
}

}  // namespace

// One positive extent is enough: a box from 0,0,0 to 0,0,4 counts, while a single point does not.
bool has_box(const SkeletonBone& bone) {
    float largest = bone.maxs[0] - bone.mins[0];
    largest = std::max(largest, bone.maxs[1] - bone.mins[1]);
    largest = std::max(largest, bone.maxs[2] - bone.mins[2]);
    return largest > 0.0f;
}

Skeleton build_skeleton(std::span<const SkeletonPart> parts) {
    Skeleton sk;
    sk.bone_maps.reserve(parts.size());
    // Fixed once the first part is done. Bones of later parts are matched by name below this count
    // only, so two later parts with a bone of the same name do not merge with each other through
    // it.
    std::size_t base_count = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const SkeletonPart& part = parts[p];
        std::vector<std::size_t> map;
        map.reserve(part.bones.size());
        for (std::size_t i = 0; i < part.bones.size(); ++i) {
            const ModelBone& b = part.bones[i];
            if (p > 0 && i == 0) {
                add_graft_root(sk, part, map);
                continue;
            }
            // Worked out before the name lookup, so the parent order is checked even for a bone
            // that merges into the base.
            const std::optional<std::size_t> parent = part_parent(b, i);
            if (p > 0) {
                if (const auto j = first_named(sk, 0, base_count, b.name)) {
                    map.push_back(*j);
                    merge_into(sk, *j, b);
                    continue;
                }
            }
            // A base root keeps -1. A further root inside a later part hangs from whatever bone
            // that part's first bone was mapped to.
            std::int32_t skeleton_parent = -1;
            if (parent)
                skeleton_parent = as_parent(map[*parent]);
            else if (p > 0)
                skeleton_parent = as_parent(map.front());
            map.push_back(sk.bones.size());
            sk.bones.push_back(bone_from_part(b, skeleton_parent));
        }
        if (p == 0) base_count = sk.bones.size();
        sk.bone_maps.push_back(std::move(map));
    }
    // One pass suffices because parents come first: hit locations 3, 0, 0 down a chain become 3,
    // 3, 3.
    for (SkeletonBone& bone : sk.bones)
        if (bone.hit_location == 0 && bone.parent >= 0)
            bone.hit_location = sk.bones[static_cast<std::size_t>(bone.parent)].hit_location;
    sk.name_index.reserve(sk.bones.size());
    // try_emplace keeps the first entry, so a repeated name resolves to its lowest index and an
    // extra box bone does not displace the bone it hangs from.
    for (std::size_t i = 0; i < sk.bones.size(); ++i) sk.name_index.try_emplace(sk.bones[i].name, i);
    return sk;
}

// Replaces any earlier collision pieces. Surface bone numbers are looked up in the first part's
// map, so the model has to be the one that supplied the first part.
void attach_model_collision(Skeleton& skeleton, const XModelV14& model) {
    skeleton.collision.clear();
    skeleton.collision.reserve(model.collision.size());
    const std::vector<std::size_t>* map = skeleton.bone_maps.empty() ? nullptr : &skeleton.bone_maps.front();
    for (const ModelCollisionSurface& surface : model.collision) {
        SkeletonCollisionPiece piece;
        piece.triangles = surface.triangles;
        piece.mins = surface.mins;
        piece.maxs = surface.maxs;
        piece.word_a = surface.contents;
        piece.word_b = surface.flags;
        // One past the last bone stands for no bone, and stays when the surface's bone is outside
        // the model or the map.
        piece.bone = skeleton.bones.size();
        if (surface.bone < model.bones.size()) {
            const ModelBone& bone = model.bones[surface.bone];
            piece.rest_rotation = bone.world_rotation;
            piece.rest_position = bone.world_translation;
            if (map != nullptr && surface.bone < map->size()) piece.bone = (*map)[surface.bone];
        }
        skeleton.collision.push_back(std::move(piece));
    }
}

std::optional<std::size_t> bone_index_by_name(const Skeleton& skeleton, std::string_view name) {
    if (const std::size_t* i = find_exact(skeleton.name_index, name)) return *i;
    return std::nullopt;
}

// The offsets are stored twice: edits to `local` leave `base_offsets` at the skeleton's own
// values. Without `with_quantised` the records stay absent, which the editing functions test for.
BonePose bind_pose(const Skeleton& skeleton, bool with_quantised, std::uint8_t mode) {
    BonePose pose;
    pose.local.reserve(skeleton.bones.size());
    pose.base_offsets.reserve(skeleton.bones.size());
    for (const SkeletonBone& b : skeleton.bones) {
        pose.local.push_back({b.offset, b.rotation});
        pose.base_offsets.push_back(b.offset);
    }
    if (with_quantised) pose.quantised = quantise_bone_quats(skeleton.bones);
    pose.mode = mode;
    return pose;
}

// Collects the bones from the requested one up to its root, then composes their local transforms
// back down from the root.
BoneWorld find_bone_chain(std::span<const BoneLocal> local, const Skeleton& skeleton, std::int64_t bone) {
    if (bone < 0) internal_error("the chain holds the bone itself");
    std::vector<std::size_t> chain;
    chain.reserve(16);
    for (std::int64_t b = bone; b >= 0; b = at(skeleton.bones, static_cast<std::size_t>(b)).parent)
        chain.push_back(static_cast<std::size_t>(b));
    const BoneLocal& root = at(local, chain.back());
    BoneWorld out{root.t, root.q};
    // The root is already in `out`, so with three bones k takes 1 and then 0, and with one bone
    // the loop does not run.
    for (std::size_t k = chain.size() - 1; k-- > 0;) {
        const BoneLocal& l = at(local, chain[k]);
        // The offset is turned by the rotation gathered so far, so out.q may only be updated
        // afterwards. With a root at (1,0,0) turned half round about z, a child offset of (2,0,0)
        // becomes (-2,0,0) and ends at (-1,0,0).
        const math::Vec3 r = math::rotate_by_quat(out.q, l.t);
        for (int i = 0; i < 3; ++i) out.t[i] = out.t[i] + r[i];
        out.q = math::quat_mul(out.q, l.q);
    }
    return out;
}

namespace {

// Very nearly 1/32767: 32767 times this is 1 - 2^-30, which rounds to 1.0f.
constexpr float DEQUANTISE = 32769.0f * 0x1p-30f;

// Rounds half away from zero and clamps to 16 bits. A NaN lands on -32768,
// the integer the hardware conversion yields for it.
std::int16_t round_clamp_i16(double v) {
    const double r = std::round(v);
    // Both clamps must come before the cast, since converting a double outside the 16-bit range is
    // undefined. A component of 1.0 arrives as 32768 and leaves as 32767.
    if (!(r > -32768.0)) return -32768;
    if (r > 32767.0) return 32767;
    return static_cast<std::int16_t>(r);
}

}  // namespace

// Roots keep their float rotation and offset; other bones have their rotation passed through
// 16-bit steps.
QuantBone quantise_bone(const SkeletonBone& bone) {
    QuantBone out;
    if (bone.parent < 0) {
        out.q = bone.rotation;
        out.t = bone.offset;
        return out;
    }
    const std::int16_t qx = round_clamp_i16(bone.rotation[0] * 32768.0f);
    const std::int16_t qy = round_clamp_i16(bone.rotation[1] * 32768.0f);
    const std::int16_t qz = round_clamp_i16(bone.rotation[2] * 32768.0f);
    // Summed in 64 bits, because three squares of up to 2^30 do not fit in 32 signed bits.
    const std::int64_t s = std::int64_t{qx} * qx + std::int64_t{qz} * qz + std::int64_t{qy} * qy;
    // The fourth component is rebuilt from the other three, never negative. 0x3fff0001 is 32767
    // squared, so three zeros give 32767, or 1.0f; once the squares reach that total it stays 0
    // and no negative root is taken.
    std::int16_t qw = 0;
    if (s <= 0x3fff0000)
        qw = round_clamp_i16(std::floor(std::sqrt(static_cast<double>(0x3fff0001 - s)) + 0.5));
    out.q = {static_cast<float>(qx) * DEQUANTISE, static_cast<float>(qy) * DEQUANTISE,
             static_cast<float>(qz) * DEQUANTISE, static_cast<float>(qw) * DEQUANTISE};
    return out;
}

std::vector<QuantBone> quantise_bone_quats(std::span<const SkeletonBone> bones) {
    std::vector<QuantBone> out;
    out.reserve(bones.size());
    for (const SkeletonBone& b : bones) out.push_back(quantise_bone(b));
    return out;
}

// When either pose lacks quantised records, the destination drops all of its own, as the one for
// this bone would no longer match the copied transform.
void copy_bone_record(BonePose& destination, const BonePose& source, std::size_t bone) {
    const BoneLocal& from = at(source.local, bone);
    BoneLocal& to = at(destination.local, bone);
    if (!destination.quantised || !source.quantised) {
        to = from;
        destination.quantised.reset();
        return;
    }
    const QuantBone& qfrom = at(*source.quantised, bone);
    QuantBone& qto = at(*destination.quantised, bone);
    to = from;
    qto = qfrom;
}

// Combines the turns in the same order as quat_from_angles, but multiplies in double and rounds to
// float at fixed points. Moving or merging a cast can change the last bits.
QuantBone quat_from_angles_exact(const math::Vec3& angles, const math::Vec3& translation, bool absolute) {
    constexpr float HALF_DEGREE = 0.008726646f;
    std::array<double, 3> s{};
    std::array<double, 3> c{};
    for (int i = 0; i < 3; ++i) {
        const double h = angles[i] * HALF_DEGREE;
        s[i] = static_cast<float>(math::sin(h));
        c[i] = static_cast<float>(math::cos(h));
    }
    // The products by zero and the added zero stay: they set the signs of
    // zero components.
    const double z = 0.0;
    // The product of the z turn (angle 1) and the y turn (angle 0), rounded to float before the x
    // turn (angle 2) is multiplied in.
    const double px = static_cast<float>((c[1] * z + (c[0] * z + z)) - s[1] * s[0]);
    const double py = static_cast<float>(s[0] * c[1] + (c[0] * z + s[1] * z));
    const double pz = static_cast<float>(s[1] * c[0] + (c[1] * z + s[0] * z));
    const double pw = static_cast<float>((c[1] * c[0] - s[0] * z) - s[1] * z);
    QuantBone out;
    out.q = {static_cast<float>(((c[2] * px + py * z) + s[2] * pw) - pz * z),
             static_cast<float>((s[2] * pz + c[2] * py) + (pw * z - px * z)),
             static_cast<float>(((pw * z + px * z) - s[2] * py) + c[2] * pz),
             static_cast<float>(((c[2] * pw - s[2] * px) - py * z) - pz * z)};
    out.t = translation;
    out.absolute = absolute;
    return out;
}

// Angles are in degrees, about y, z and x in that order. For {0, 90, 0} the result is about (0, 0,
// 0.7071, 0.7071).
math::Quat quat_from_angles(const math::Vec3& angles) {
    std::array<float, 3> s{};
    std::array<float, 3> c{};
    for (int i = 0; i < 3; ++i) {
        const float h = (angles[i] * 0.017453292f) * 0.5f;
        s[i] = math::sinf(h);
        c[i] = math::cosf(h);
    }
    const math::Quat qy{0.0f, s[0], 0.0f, c[0]};
    const math::Quat qz{0.0f, 0.0f, s[1], c[1]};
    const math::Quat qx{s[2], 0.0f, 0.0f, c[2]};
    return math::quat_mul(math::quat_mul(qz, qy), qx);
}

void spine_chain_pose(BonePose& pose, const Skeleton& skeleton, const SpineAim& input) {
    if (skeleton.name_index.empty()) return;
    if (const auto o = bone_index_by_name(skeleton, "tag_origin")) {
        const QuantBone exact = quat_from_angles_exact(input.angles[0], input.origin, false);
        BoneLocal& l = at(pose.local, *o);
        l.t = input.origin;
        l.q = quat_from_angles(input.angles[0]);
        if (pose.quantised) at(*pose.quantised, *o) = exact;
    }
    static constexpr std::array<std::string_view, 6> SPINE{"pelvis",  "back_low", "back_mid",
                                                           "back_up", "neck",     "head"};
    // The order runs from pelvis to head because each step reads its parent's orientation from the
    // pose, including rotations written by earlier steps. Names the skeleton lacks are skipped.
    for (std::size_t k = 0; k < SPINE.size(); ++k) {
        const auto b = bone_index_by_name(skeleton, SPINE[k]);
        if (!b) continue;
        // Entry 0 went to tag_origin, so the pelvis takes 1 and the head 6.
        const math::Vec3& angles = input.angles[k + 1];
        const std::int32_t parent = at(skeleton.bones, *b).parent;
        const math::Quat p =
            parent < 0 ? math::IDENTITY_QUAT : find_bone_chain(pose.local, skeleton, parent).q;
        const math::Quat a = quat_from_angles(angles);
        // Expresses the turn in the parent's frame. Composed down the chain, p * (conj(p) * a * p)
        // equals a * p for a unit p, so the turn acts on top of the parent's orientation.
        at(pose.local, *b).q = math::quat_mul(math::quat_mul(math::quat_conjugate(p), a), p);
        // The record keeps the plain turn, flagged absolute, instead of the parent-relative one
        // stored in `local`.
        if (pose.quantised)
            at(*pose.quantised, *b) = quat_from_angles_exact(angles, {0.0f, 0.0f, 0.0f}, true);
    }
}

}  // namespace brov::world
