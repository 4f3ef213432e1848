/*
 * Parses the three model files from bytes in memory, each through its own `ModelCursor` and
 * strictly in file order, since a field's place depends on everything read before it. Any failed
 * step returns its error at once through `BROV_TRY`. The descriptor does not store its bone count,
 * so `load_xmodel_cod2` reads LOD 0's parts file in the middle of its own parse and uses that
 * count for the hit boxes. Each parser ends by requiring that no bytes are left, which catches a
 * layout that was misread without running short.
 */
#include "cod2/xmodel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/internal_error.h"
#include "base/text.h"

namespace brov::cod2 {

namespace {

// A surface without triangles: count 4, bounds 24 and three 32-bit fields 12.
constexpr std::uint64_t SURFACE_MIN_BYTES = 40;
constexpr std::uint64_t TRIANGLE_BYTES = 48;
constexpr std::uint64_t HIT_BOX_BYTES = 24;
constexpr std::uint64_t VERTEX_MIN_BYTES = 56;
constexpr std::uint64_t INDEX_TRIANGLE_BYTES = 6;
// Bone numbers therefore end at 126 and fit the single byte that stores a parent.
constexpr std::size_t MAX_BONES = 127;
constexpr std::uint8_t MAX_CLASSIFICATION = 18;

// Room for `count` items of at least `each` bytes in what is left.
std::size_t reservable(const ModelCursor& in, std::uint64_t count, std::uint64_t each) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, in.remaining() / each));
}

Status expect_version(ModelCursor& in) {
    const std::int16_t version = BROV_TRY(in.i16());
    if (version != XMODEL_VERSION_COD2) return make_error("version {}, expected {}", version, XMODEL_VERSION_COD2);
    return ok();
}

// The triangles come first, then 36 bytes of bounds and flags, whose absence is left to the cursor
// to report.
Result<Cod2CollisionSurface> read_collision_surface(ModelCursor& in) {
    Cod2CollisionSurface out;
    const std::int32_t count = BROV_TRY(in.i32());
    if (count < 0) return make_error("negative {} count {}", "collision triangle", count);
    // Dividing the bytes left avoids a product that could overflow. With 100 bytes left, 100 / 48
    // = 2, so a count of 3 is refused before anything is reserved.
    if (in.remaining() / TRIANGLE_BYTES < static_cast<std::uint64_t>(count))
        return make_error("collision surface claims {} triangles past the end", count);
    out.triangles.reserve(static_cast<std::size_t>(count));
    for (std::int32_t t = 0; t < count; ++t) {
        Cod2CollisionTriangle rows{};
        for (float& v : rows) v = BROV_TRY(in.f32());
        out.triangles.push_back(rows);
    }
    out.mins = BROV_TRY(in.f32x3());
    out.maxs = BROV_TRY(in.f32x3());
    out.bone = BROV_TRY(in.i32());
    out.contents = BROV_TRY(in.i32());
    out.surface_flags = BROV_TRY(in.i32());
    return out;
}

// The layout depends on `surface.rigid`, so `read_surface` must settle that before the first
// vertex. Both forms share the first 48 bytes.
Result<Cod2SurfsVertex> read_vertex(ModelCursor& in, const Cod2SurfsSurface& surface) {
    Cod2SurfsVertex v;
    v.normal = BROV_TRY(in.f32x3());
    // Bytes 11 22 33 44 (hex) become 0x44332211. Widening before the shift keeps a high last byte
    // out of the sign bit of an int.
    for (int i = 0; i < 4; ++i) v.color |= static_cast<std::uint32_t>(BROV_TRY(in.u8())) << (8 * i);
    v.uv[0] = BROV_TRY(in.f32());
    v.uv[1] = BROV_TRY(in.f32());
    v.first_direction = BROV_TRY(in.f32x3());
    v.second_direction = BROV_TRY(in.f32x3());
    if (surface.rigid) {
        v.position = BROV_TRY(in.f32x3());
        // The bone cannot be negative here: -1 makes the surface blended and anything lower was
        // refused, so the cast keeps its value.
        v.bone = static_cast<std::uint16_t>(surface.bone);
        return v;
    }
    const std::uint8_t blend_count = BROV_TRY(in.u8());
    v.bone = BROV_TRY(in.u16());
    v.position = BROV_TRY(in.f32x3());
    // The weight byte is stored only when blends follow. Reading it for a count of 0 would take
    // the first byte of the next vertex.
    if (blend_count > 0) {
        v.own_weight = BROV_TRY(in.u8());
        v.blends = BROV_TRY(read_vertex_blends_cod2(in, blend_count));
    }
    return v;
}

// A bone of -1 marks a blended surface, and only then does a 16-bit blend total follow in the
// header. For a rigid surface the expected total stays 0, which matches vertices that carry no
// blends.
Result<Cod2SurfsSurface> read_surface(ModelCursor& in) {
    Cod2SurfsSurface s;
    s.header = BROV_TRY(in.u8());
    const std::uint16_t vertex_count = BROV_TRY(in.u16());
    const std::uint16_t triangle_count = BROV_TRY(in.u16());
    s.bone = BROV_TRY(in.i16());
    std::uint16_t blend_total = 0;
    if (s.bone == -1) {
        s.rigid = false;
        blend_total = BROV_TRY(in.u16());
    } else if (s.bone < -1) {
        return make_error("surface bone {}", s.bone);
    }
    s.vertices.reserve(reservable(in, vertex_count, VERTEX_MIN_BYTES));
    // Wider than the stored total on purpose: 65535 vertices with 255 blends each make 16711425,
    // which would wrap in 16 bits and might then match by chance.
    std::uint64_t carried = 0;
    for (std::uint16_t i = 0; i < vertex_count; ++i) {
        s.vertices.push_back(BROV_TRY(read_vertex(in, s)));
        carried += s.vertices.back().blends.size();
    }
    if (carried != blend_total) return make_error("blend count {}, vertices carry {}", blend_total, carried);
    s.triangles.reserve(reservable(in, triangle_count, INDEX_TRIANGLE_BYTES));
    for (std::uint16_t t = 0; t < triangle_count; ++t) {
        // Declarators in one statement are evaluated left to right, so the three indices are read
        // in file order.
        const std::uint16_t a = BROV_TRY(in.u16()), b = BROV_TRY(in.u16()), c = BROV_TRY(in.u16());
        if (a >= vertex_count || b >= vertex_count || c >= vertex_count)
            return make_error("triangle ({}, {}, {}) past {} vertices", a, b, c, vertex_count);
        // Exchanging the last two corners reverses the winding: 0, 1, 2 becomes 0, 2, 1. The error
        // above still prints the file's order.
        s.triangles.push_back({a, c, b});
    }
    return s;
}

}  // namespace

// Only compares and never moves the cursor. Each number reader calls it before touching `in_`, so
// a refused number consumes nothing.
Status ModelCursor::want(std::uint64_t n) const {
    if (remaining() < n) return make_error("short read of {} at {}/{}", n, position(), size());
    return ok();
}

Result<std::uint8_t> ModelCursor::u8() {
    BROV_TRY(want(1));
    return in_.u8();
}

Result<std::int16_t> ModelCursor::i16() {
    BROV_TRY(want(2));
    return in_.i16();
}

Result<std::uint16_t> ModelCursor::u16() {
    BROV_TRY(want(2));
    return in_.u16();
}

Result<std::int32_t> ModelCursor::i32() {
    BROV_TRY(want(4));
    return in_.i32();
}

Result<float> ModelCursor::f32() {
    BROV_TRY(want(4));
    return in_.f32();
}

// Reads one component at a time, so a short vector is reported as a missing float. With 10 bytes
// left, two floats are read and the third fails wanting 4.
Result<math::Vec3> ModelCursor::f32x3() {
    math::Vec3 out{};
    for (float& v : out) v = BROV_TRY(f32());
    return out;
}

// Searches the bytes from the current position for the NUL, then moves past it. An empty name is
// valid and takes one byte.
Result<std::string> ModelCursor::name() {
    const std::uint64_t start = position();
    const auto rest = bytes_.subspan(static_cast<std::size_t>(start));
    const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (nul == rest.end()) return make_error("unterminated string at {}", start);
    const auto length = static_cast<std::size_t>(nul - rest.begin());
    std::string out = latin1_to_utf8(rest.first(length));
    // The skip uses the stored length, not the size of `out`: a Latin-1 byte from 0x80 up becomes
    // two bytes in UTF-8.
    BROV_TRY(in_.skip(length + 1));
    return out;
}

Result<std::uint16_t> read_u16_cod2(ModelCursor& in) { return in.u16(); }

Result<std::vector<std::string>> read_name_list_cod2(ModelCursor& in, std::size_t count) {
    std::vector<std::string> out;
    // One byte per name is the least possible, since an empty name is just its NUL.
    out.reserve(reservable(in, count, 1));
    for (std::size_t i = 0; i < count; ++i) out.push_back(BROV_TRY(in.name()));
    return out;
}

Result<std::vector<Cod2BoneHitBox>> read_bone_hit_boxes_cod2(ModelCursor& in, std::size_t count) {
    std::vector<Cod2BoneHitBox> out;
    out.reserve(reservable(in, count, HIT_BOX_BYTES));
    for (std::size_t i = 0; i < count; ++i) {
        Cod2BoneHitBox box;
        box.mins = BROV_TRY(in.f32x3());
        box.maxs = BROV_TRY(in.f32x3());
        out.push_back(box);
    }
    return out;
}

Status expect_end_cod2(const ModelCursor& in, std::string_view item) {
    if (in.remaining() != 0) return make_error("{}: {} trailing bytes", item, in.remaining());
    return ok();
}

// `slot` is assigned only after the parse has succeeded, so on failure it still holds what it held
// before.
Result<std::size_t> read_lod0_parts_cod2(const fs::AssetSource& source, std::optional<std::vector<Cod2PartsBone>>& slot,
                                         std::string_view lod0_name) {
    const std::string path = "xmodelparts/" + std::string(lod0_name);
    const auto bytes = source.read_file(path);
    if (!bytes) return make_error("{} not found", path).context(path);
    Cod2XModelParts parts = BROV_TRY_CONTEXT(parse_xmodel_parts_cod2(*bytes), path);
    slot = std::move(parts.bones);
    return slot->size();
}

// The steps cannot be reordered: material lists come after all collision surfaces, and hit boxes
// after the materials.
Result<Cod2XModelDescriptor> load_xmodel_cod2(const fs::AssetSource& source, std::span<const std::uint8_t> bytes) {
    ModelCursor in(bytes);
    BROV_TRY(expect_version(in));
    Cod2XModelDescriptor out;
    out.flags = BROV_TRY(in.u8());
    out.mins = BROV_TRY(in.f32x3());
    out.maxs = BROV_TRY(in.f32x3());
    // All four slots are stored, used or not, so an unused one still takes a distance and a NUL.
    for (Cod2LodSlot& slot : out.lods) {
        slot.distance = BROV_TRY(in.f32());
        slot.name = BROV_TRY(in.name());
    }
    out.after_lods = BROV_TRY(in.i32());
    const std::int32_t surface_count = BROV_TRY(in.i32());
    // Must come before the cast below, which would turn -1 into a huge unsigned count.
    if (surface_count < 0) return make_error("negative {} count {}", "collision surface", surface_count);
    out.collision.reserve(reservable(in, static_cast<std::uint64_t>(surface_count), SURFACE_MIN_BYTES));
    for (std::int32_t i = 0; i < surface_count; ++i) out.collision.push_back(BROV_TRY(read_collision_surface(in)));
    for (Cod2LodSlot& slot : out.lods) {
        // An unnamed slot has no material list in the file, not even a count of 0.
        if (slot.name.empty()) continue;
        const std::uint16_t count = BROV_TRY(read_u16_cod2(in));
        slot.materials = BROV_TRY(read_name_list_cod2(in, count));
    }
    if (out.lods[0].name.empty()) return make_error("LOD 0 has no name");
    std::optional<std::vector<Cod2PartsBone>> parts;
    const std::size_t bone_count = BROV_TRY(read_lod0_parts_cod2(source, parts, out.lods[0].name));
    // The count comes from another file, so it may not fit this one. Three bones need 72 bytes;
    // with 71 left, 71 / 24 = 2 and the descriptor is refused.
    if (in.remaining() / HIT_BOX_BYTES < bone_count) return make_error("{} bone infos run past the end", bone_count);
    out.hit_boxes = BROV_TRY(read_bone_hit_boxes_cod2(in, bone_count));
    BROV_TRY(expect_end_cod2(in, "descriptor"));
    // No input leads here, because a successful `read_lod0_parts_cod2` has filled `parts`.
    if (!parts) internal_error("parse_descriptor asks for the bone count");
    out.parts_bones = std::move(*parts);
    return out;
}

// The file holds the children's parents and transforms, then the names of all bones, then one
// classification byte per bone, so the bones are filled in three passes.
Result<Cod2XModelParts> parse_xmodel_parts_cod2(std::span<const std::uint8_t> bytes) {
    ModelCursor in(bytes);
    BROV_TRY(expect_version(in));
    const std::uint16_t child_count = BROV_TRY(in.u16());
    const std::int16_t root_count = BROV_TRY(in.i16());
    // The child count is read unsigned, so its top bit is tested by mask; a stored -1 is refused
    // and printed as 65535.
    if ((child_count & 0x8000u) != 0 || root_count < 0)
        return make_error("negative bone counts {}/{}", child_count, root_count);
    const std::size_t total = static_cast<std::size_t>(child_count) + static_cast<std::size_t>(root_count);
    if (total > MAX_BONES) return make_error("{} bones, the engine takes at most 127", total);
    Cod2XModelParts out;
    out.root_count = static_cast<std::uint16_t>(root_count);
    out.bones.reserve(total);
    // Roots have no transform in the file and keep their defaults. They must be in place before
    // the loop, because children are numbered after them.
    out.bones.resize(out.root_count);
    for (std::uint16_t i = 0; i < child_count; ++i) {
        const std::size_t number = out.bones.size();
        Cod2PartsBone bone;
        bone.kind = Cod2BoneKind::Child;
        bone.parent = BROV_TRY(in.u8());
        // Every parent comes earlier in the list, so one forward pass can resolve the hierarchy
        // and no cycle is possible. With two roots the first child is bone 2 and may name 0 or 1;
        // with no roots it has no valid parent and the file is refused.
        if (bone.parent >= number) return make_error("bone {}'s parent {} does not precede it", number, bone.parent);
        bone.local_translation = BROV_TRY(in.f32x3());
        const std::int16_t x = BROV_TRY(in.i16()), y = BROV_TRY(in.i16()), z = BROV_TRY(in.i16());
        bone.local_rotation = decode_bone_quat_cod2(x, y, z);
        out.bones.push_back(std::move(bone));
    }
    for (Cod2PartsBone& bone : out.bones) bone.name = BROV_TRY(in.name());
    for (std::size_t i = 0; i < out.bones.size(); ++i) {
        const std::uint8_t c = BROV_TRY(in.u8());
        if (c > MAX_CLASSIFICATION) return make_error("bone {} classification {} out of range", i, c);
        out.bones[i].classification = c;
    }
    BROV_TRY(expect_end_cod2(in, "xmodelparts"));
    return out;
}

// Each blend takes 16 bytes. `read_vertex` passes a count from a single byte, so at most 255 are
// reserved.
Result<std::vector<Cod2VertexBlend>> read_vertex_blends_cod2(ModelCursor& in, std::size_t count) {
    std::vector<Cod2VertexBlend> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Cod2VertexBlend b;
        b.bone = BROV_TRY(in.u16());
        b.offset = BROV_TRY(in.f32x3());
        b.weight = BROV_TRY(in.u16());
        out.push_back(b);
    }
    return out;
}

Result<Cod2XModelSurfs> parse_xmodel_surfs_cod2(std::span<const std::uint8_t> bytes) {
    ModelCursor in(bytes);
    BROV_TRY(expect_version(in));
    const std::uint16_t count = BROV_TRY(in.u16());
    Cod2XModelSurfs out;
    out.surfaces.reserve(count);
    for (std::uint16_t n = 0; n < count; ++n)
        out.surfaces.push_back(BROV_TRY_CONTEXT(read_surface(in), fmt::format("surface {}", n)));
    BROV_TRY(expect_end_cod2(in, "xmodelsurfs"));
    return out;
}

// Works in stored units, where unit length is 32767, and rounds w to a whole unit like the other
// three. The result is never negative, which loses nothing, since a quaternion and its negation
// are the same rotation.
math::Quat decode_bone_quat_cod2(std::int16_t x, std::int16_t y, std::int16_t z) {
    // The f32 nearest 1/32767.
    constexpr float k = static_cast<float>(1.0 / 32767.0);
    // Three squares can reach 3 * 32768 * 32768 = 3221225472, more than a signed 32-bit integer
    // holds.
    const std::int64_t s = std::int64_t{x} * x + std::int64_t{y} * y + std::int64_t{z} * z;
    float w = 0.0f;
    // 0x3FFF0001 is 32767 squared, so the root below always gets at least 1. For (0, 0, 0) it
    // gives 32767 and w is about 1; for (32767, 0, 0) the sum is one past this limit and w stays
    // 0.
    if (s <= 0x3FFF0000) {
        const float r = std::sqrt(static_cast<float>(0x3FFF0001 - s));
        const double w0 = std::clamp(std::floor(static_cast<double>(r) + 0.5), -32768.0, 32767.0);
        const auto packed = static_cast<std::int16_t>(static_cast<std::int32_t>(w0));
        w = static_cast<float>(packed) * k;
    }
    return {static_cast<float>(x) * k, static_cast<float>(y) * k, static_cast<float>(z) * k, w};
}

}  // namespace brov::cod2
