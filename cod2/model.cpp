/*
 * Builds the shared model record from a CoD2 descriptor, with one list of bone poses driving
 * everything. The poses are composed parent first, possibly shifted by the rebuild from LOD 0's
 * skinning, and then used to place the bone list, the surfaces and the collision triangles. The
 * rebuild therefore has to finish before anything else reads the poses, so LOD 0's surfaces are
 * read before the bone list is built. A stateless format object forwards the registry's calls to
 * the free functions here. Bad input comes back as an error result, while a bone order that breaks
 * the parser's guarantee is an internal error.
 */
#include "cod2/model.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/internal_error.h"
#include "base/log.h"

namespace brov::cod2 {

namespace {

constexpr std::string_view MODEL_LOG_TARGET = "brov_cod2::model";
constexpr float BOUNDS_MARGIN = 0.001f;
// Clears bits 2 and 29 (mask 0x20000004) of the stored contents and keeps the other thirty.
constexpr std::uint32_t CONTENTS_KEPT = 0xDFFFFFFBu;

// The result belongs with the quaternion it was computed from: rotation (0, 0, 0, 2) has a squared
// length of 4 and gives 0.5. The zero case avoids a division by zero, and the rotation matrix then
// comes out as the identity because every product in it is 0.
float factor_of(const math::Quat& q) {
    const float n = (q[1] * q[1] + q[3] * q[3]) + (q[0] * q[0] + q[2] * q[2]);
    return n == 0.0f ? 2.0f : 2.0f / n;
}

// Rotation comes first and translation second, so p is read in the bone's own frame and the result
// is in model space.
math::Vec3 posed(const Cod2BonePose& pose, const math::Vec3& p) {
    const math::Vec3 r = rotate_by_pose_cod2(pose, p);
    return {r[0] + pose.translation[0], r[1] + pose.translation[1], r[2] + pose.translation[2]};
}

// Translates the file's vertex layout into the one `convert_surface_cod2` takes. A blend's
// `offset` is not carried over, since only `fix_bone_translations_cod2` needs it and that works on
// the file's layout directly.
Cod2Surface common_surface(const Cod2SurfsSurface& s) {
    Cod2Surface out;
    out.triangles = s.triangles;
    out.vertices.reserve(s.vertices.size());
    for (const Cod2SurfsVertex& v : s.vertices) {
        Cod2Vertex c;
        c.bone = v.bone;
        c.weight_byte = v.own_weight;
        c.extra.reserve(v.blends.size());
        for (const Cod2VertexBlend& b : v.blends) c.extra.push_back({b.bone, b.weight});
        c.uv = v.uv;
        c.normal = v.normal;
        c.color = v.color;
        c.first_direction = v.first_direction;
        c.second_direction = v.second_direction;
        c.position = v.position;
        out.vertices.push_back(std::move(c));
    }
    return out;
}

Result<Cod2XModelSurfs> read_surfs(const fs::AssetSource& source, const std::string& lod_name) {
    const std::string path = "xmodelsurfs/" + lod_name;
    const auto bytes = source.read_file(path);
    if (!bytes) return make_error("{} not found", path).context(path);
    return BROV_TRY_CONTEXT(parse_xmodel_surfs_cod2(*bytes), path);
}

// The empty check has to come first, because back() on an empty string is undefined.
bool runs_rebuild(const std::string& lod0_name) {
    return !lod0_name.empty() && (lod0_name.back() == '2' || lod0_name.back() == '4');
}

// Poses the triangles but not the bounds, which keep their stored values apart from the margin.
// `dropped` is added to and never reset, so one counter can run over all of a model's surfaces.
Result<world::ModelCollisionSurface> collision_in_model_space(const Cod2CollisionSurface& s,
                                                              std::span<const Cod2BonePose> poses,
                                                              std::uint64_t& dropped) {
    // The sign is tested before the cast, since a negative bone would otherwise turn into a huge
    // unsigned number.
    if (s.bone < 0 || static_cast<std::uint64_t>(s.bone) >= poses.size())
        return make_error("collision surface on bone {} out of range", s.bone);
    const Cod2BonePose& pose = poses[static_cast<std::size_t>(s.bone)];
    world::ModelCollisionSurface out;
    out.triangles.reserve(s.triangles.size());
    for (const Cod2CollisionTriangle& rows : s.triangles) {
        // The file stores a triangle as matrix rows, and its corners are recovered by inverting
        // them. Rows with no inverse give no corners, so the triangle is counted and skipped
        // instead of failing the load, and the output may hold fewer triangles than the input.
        const std::optional<world::CollisionTriangle> corners = world::invert_matrix34(rows);
        if (!corners) {
            ++dropped;
            continue;
        }
        out.triangles.push_back({posed(pose, corners->p0), posed(pose, corners->p1), posed(pose, corners->p2)});
    }
    // Widening both sides leaves even a flat box with some thickness: stored 2.0 to 2.0 becomes
    // 1.999 to 2.001.
    for (int i = 0; i < 3; ++i) {
        out.mins[i] = s.mins[i] - BOUNDS_MARGIN;
        out.maxs[i] = s.maxs[i] + BOUNDS_MARGIN;
    }
    out.bone = static_cast<std::uint64_t>(s.bone);
    out.contents = static_cast<std::uint32_t>(s.contents) & CONTENTS_KEPT;
    out.flags = static_cast<std::uint32_t>(s.surface_flags);
    return out;
}

class Cod2ModelFormat final : public world::ModelFormat {
public:
    std::uint16_t version() const override { return xmodel_version_cod2(); }
    fs::XModelResult load_by_name(const fs::AssetSource& source,
                                  std::span<const std::uint8_t> descriptor) const override {
        return load_model_by_name_cod2(source, descriptor);
    }
    Result<std::vector<world::ModelBone>> parse(const fs::AssetSource& source,
                                                std::span<const std::uint8_t> descriptor) const override {
        return parse_model_cod2(source, descriptor);
    }
    std::optional<world::ModelBounds> read_header(std::span<const std::uint8_t> descriptor) const override {
        return read_xmodel_header_cod2(descriptor);
    }
};

}  // namespace

// The zero test prevents a division by zero. The grouping of the sum is deliberate to keep, since
// float addition in another order can round differently.
math::Quat normalize_quat_cod2(const math::Quat& q) {
    const float n = (q[3] * q[3] + q[1] * q[1]) + (q[0] * q[0] + q[2] * q[2]);
    if (n == 0.0f) return math::IDENTITY_QUAT;
    const float len = std::sqrt(n);
    return {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

void register_model_format_cod2() { world::register_model_format(std::make_shared<const Cod2ModelFormat>()); }

std::uint16_t xmodel_version_cod2() { return static_cast<std::uint16_t>(XMODEL_VERSION_COD2); }

std::optional<world::ModelBounds> read_xmodel_header_cod2(std::span<const std::uint8_t> bytes) {
    // At 27 bytes every read below is in range.
    if (bytes.size() < 27) return std::nullopt;
    // The reads add up to 2 bytes of version, 1 skipped byte and two vectors of 12 bytes, which is
    // the 27 tested above.
    ModelCursor in(bytes);
    const auto version = in.i16();
    if (!version || *version != XMODEL_VERSION_COD2) return std::nullopt;
    (void)in.u8();
    const auto mins = in.f32x3();
    const auto maxs = in.f32x3();
    if (!mins || !maxs) return std::nullopt;
    return world::ModelBounds{*mins, *maxs};
}

// A root takes the default pose (identity rotation, zero translation, factor 2), and its local
// rotation and translation are not looked at. Any other bone is its parent's finished pose applied
// to its local one, which is why a single pass in bone order is enough.
std::vector<Cod2BonePose> compose_bone_poses_cod2(std::span<const Cod2PartsBone> bones) {
    std::vector<Cod2BonePose> poses;
    poses.reserve(bones.size());
    for (const Cod2PartsBone& bone : bones) {
        if (bone.kind == Cod2BoneKind::Root) {
            poses.push_back(Cod2BonePose{});
            continue;
        }
        // poses.size() equals the index of the current bone here, so this rejects a bone that is
        // its own parent as well as one that points forward.
        if (bone.parent >= poses.size()) internal_error("CoD2 bone parent does not precede its child");
        const Cod2BonePose& p = poses[bone.parent];
        const math::Quat& qp = p.rotation;
        const math::Quat& c = bone.local_rotation;
        Cod2BonePose pose;
        // Quaternion product of parent and local rotation, in x, y, z, w order. Lengths multiply
        // and are not corrected: a parent of length 1 and a child of length 2 give length 2, which
        // the factor below (2 / 4 = 0.5) makes up for when vectors are rotated.
        pose.rotation = {((qp[3] * c[0] + qp[0] * c[3]) + qp[1] * c[2]) - qp[2] * c[1],
                         ((qp[3] * c[1] - qp[0] * c[2]) + qp[1] * c[3]) + qp[2] * c[0],
                         ((qp[0] * c[1] + qp[3] * c[2]) - qp[1] * c[0]) + qp[2] * c[3],
                         ((qp[3] * c[3] - qp[0] * c[0]) - qp[1] * c[1]) - qp[2] * c[2]};
        pose.scale = factor_of(pose.rotation);
        // Uses the parent's rotation, factor and translation, not the new pose's own, because the
        // local translation is given in the parent's frame.
        pose.translation = posed(p, bone.local_translation);
        poses.push_back(pose);
    }
    return poses;
}

// A blended vertex is stored once in each of its bones' frames, and both copies should land on the
// same model point. With rotations known, the difference of the two rotated copies is therefore
// the distance between the bones. For example, copies rotated to (5, 0, 0) and (2, 0, 0) put the
// second bone 3 units along x from the first.
void fix_bone_translations_cod2(std::vector<Cod2BonePose>& poses, std::span<const Cod2SurfsSurface> lod0) {
    struct Offset {
        math::Vec3 sum{};
        std::uint32_t count = 0;
    };
    // Keyed by (from, to) and ordered, so all offsets leaving one bone lie next to each other and
    // lower_bound({from, 0}) finds the first of them.
    std::map<std::pair<std::size_t, std::size_t>, Offset> offsets;
    auto add = [&](std::size_t from, std::size_t to, const math::Vec3& d) {
        Offset& e = offsets[{from, to}];
        for (int i = 0; i < 3; ++i) e.sum[i] += d[i];
        ++e.count;
    };
    const std::size_t count = poses.size();
    for (const Cod2SurfsSurface& surface : lod0) {
        for (const Cod2SurfsVertex& v : surface.vertices) {
            if (v.bone >= count) continue;
            const math::Vec3 a = rotate_by_pose_cod2(poses[v.bone], v.position);
            for (const Cod2VertexBlend& blend : v.blends) {
                if (blend.bone >= count) continue;
                const math::Vec3 r = rotate_by_pose_cod2(poses[blend.bone], blend.offset);
                const math::Vec3 d{a[0] - r[0], a[1] - r[1], a[2] - r[2]};
                // Stored in both directions with opposite signs, so the walk below can cross a
                // pair from whichever bone it reaches first.
                add(v.bone, blend.bone, d);
                add(blend.bone, v.bone, {-d[0], -d[1], -d[2]});
            }
        }
    }

    std::vector<bool> placed(count, false);
    std::vector<std::size_t> stack;
    // Each group of bones linked by blends is walked from its lowest-numbered bone, which keeps
    // its composed translation and anchors the rest. Bones without any offsets are passed over and
    // keep theirs too.
    for (std::size_t i = 0; i < count; ++i) {
        if (placed[i]) continue;
        const auto first = offsets.lower_bound({i, 0});
        if (first == offsets.end() || first->first.first != i) continue;
        placed[i] = true;
        stack.push_back(i);
        while (!stack.empty()) {
            const std::size_t j = stack.back();
            stack.pop_back();
            for (auto it = offsets.lower_bound({j, 0}); it != offsets.end() && it->first.first == j; ++it) {
                const std::size_t k = it->first.second;
                // The first path to reach a bone decides its position. This also ends the walk on
                // cycles and ignores a pair that links a bone to itself.
                if (placed[k]) continue;
                const float n = static_cast<float>(it->second.count);
                // The offset is the mean over all vertices that share the pair; n is at least 1
                // because an entry exists only once `add` has counted it.
                for (int a = 0; a < 3; ++a) poses[k].translation[a] = poses[j].translation[a] + it->second.sum[a] / n;
                placed[k] = true;
                stack.push_back(k);
            }
        }
    }
}

// Normalises the rotations, since the factor that goes with an unnormalised one is not passed on.
// After a rebuild the world translation can differ from what the parents' local translations add
// up to, as only the poses were changed.
std::vector<world::ModelBone> build_model_bones_cod2(std::span<const Cod2PartsBone> bones,
                                                     std::span<const Cod2BonePose> poses,
                                                     std::span<const Cod2BoneHitBox> hit_boxes) {
    const std::size_t n = std::min({bones.size(), poses.size(), hit_boxes.size()});
    std::vector<world::ModelBone> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        world::ModelBone b;
        b.world_rotation = normalize_quat_cod2(poses[i].rotation);
        b.local_rotation = normalize_quat_cod2(bones[i].local_rotation);
        b.name = bones[i].name;
        b.parent = bones[i].kind == Cod2BoneKind::Root ? -1 : static_cast<std::int32_t>(bones[i].parent);
        b.world_translation = poses[i].translation;
        b.local_translation = bones[i].local_translation;
        b.mins = hit_boxes[i].mins;
        b.maxs = hit_boxes[i].maxs;
        b.hit_location = bones[i].classification;
        out.push_back(std::move(b));
    }
    return out;
}

Result<std::vector<world::ModelSurface>> convert_lod_surfaces_cod2(const Cod2XModelSurfs& surfs,
                                                                   std::span<const Cod2BonePose> poses) {
    std::vector<world::ModelSurface> out;
    out.reserve(surfs.surfaces.size());
    // The surface's position in the LOD becomes its number. The first surface that fails ends the
    // conversion of the whole LOD.
    for (std::size_t i = 0; i < surfs.surfaces.size(); ++i)
        out.push_back(BROV_TRY(convert_surface_cod2(common_surface(surfs.surfaces[i]), poses, poses.size(), i)));
    return out;
}

// As the rebuild is left out, world translations can differ from those `load_model_by_name_cod2`
// gives for the same descriptor.
Result<std::vector<world::ModelBone>> parse_model_cod2(const fs::AssetSource& source,
                                                       std::span<const std::uint8_t> bytes) {
    const Cod2XModelDescriptor d = BROV_TRY(load_xmodel_cod2(source, bytes));
    const std::vector<Cod2BonePose> poses = compose_bone_poses_cod2(d.parts_bones);
    return build_model_bones_cod2(d.parts_bones, poses, d.hit_boxes);
}

fs::XModelResult load_model_by_name_cod2(const fs::AssetSource& source, std::span<const std::uint8_t> bytes) {
    const Cod2XModelDescriptor d = BROV_TRY(load_xmodel_cod2(source, bytes));
    std::vector<Cod2BonePose> poses = compose_bone_poses_cod2(d.parts_bones);
    auto model = std::make_shared<world::XModelV14>();
    model->name = d.lods[0].name;
    // LOD slots are used from the front, and the first empty name ends the list even if later
    // slots are filled.
    for (std::size_t slot = 0; slot < d.lods.size() && !d.lods[slot].name.empty(); ++slot) {
        const Cod2LodSlot& lod = d.lods[slot];
        const Cod2XModelSurfs surfs = BROV_TRY(read_surfs(source, lod.name));
        if (slot == 0) {
            // Must come before the bone list and the surface conversion below, so that both see
            // the same positions. Later LODs and the collision surfaces reuse these poses, and no
            // other LOD triggers a rebuild.
            if (runs_rebuild(lod.name)) fix_bone_translations_cod2(poses, surfs.surfaces);
            model->bones = build_model_bones_cod2(d.parts_bones, poses, d.hit_boxes);
        }
        if (surfs.surfaces.size() != lod.materials.size())
            return make_error("LOD {}: {} surfaces for {} materials", lod.name, surfs.surfaces.size(),
                              lod.materials.size());
        world::ModelLod out;
        out.name = lod.name;
        out.surfaces = BROV_TRY_CONTEXT(convert_lod_surfaces_cod2(surfs, poses), fmt::format("LOD {}", lod.name));
        out.materials = lod.materials;
        out.distance = lod.distance;
        model->lods.push_back(std::move(out));
    }
    std::uint64_t dropped = 0;
    // Runs after the LOD loop so the triangles use the rebuilt poses. A bad bone number fails the
    // load, while degenerate triangles only raise the count.
    model->collision.reserve(d.collision.size());
    for (const Cod2CollisionSurface& s : d.collision)
        model->collision.push_back(BROV_TRY(collision_in_model_space(s, poses, dropped)));
    if (dropped > 0) log::debug(MODEL_LOG_TARGET, "xmodel v20: dropped {} degenerate collision triangles", dropped);
    return std::shared_ptr<const world::XModelV14>(std::move(model));
}

}  // namespace brov::cod2
