/*
 * Decodes version 14 model files: the descriptor with its LODs and collision triangles, the bone
 * list, and the surfaces with their weighted vertices. Each reader moves one ByteCursor from front
 * to back, so reads and skips must stay in file order. A wrong version or a failed read ends the
 * function with an error, or with an empty optional in the header reader. Compact forms are
 * expanded on the way: strips become triangles, and bones receive world transforms.
 */
#include "world/xmodel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

#include "base/byte_cursor.h"
#include "base/log.h"

namespace brov::world {

namespace {

constexpr const char* XMODEL_LOG_TARGET = "brov_common::xmodel";

// Counts read from a file reserve no more than this ahead of the data that
// backs them; the end-of-data check stops a count that is too large.
constexpr std::uint64_t MAX_RESERVED_SURFACES = 64;
constexpr std::uint64_t MAX_RESERVED_TRIANGLES = 1024;

// A power of two, so scaling a 16-bit value is exact: -32768 gives -1, and 32767 a little less
// than 1.
constexpr float I16_TO_UNIT = 0x1p-15f;

// The bones whose stored translation a '4' model drops: its loader rebuilds
// them from the skin.
bool clears_translation(std::string_view name) {
    // Case counts, and so does the space in the prefix below: "bip01 spine" matches, "bip01" alone
    // does not.
    if (name == "tag_weapon" || name == "tag_torso" || name == "tag_view") return true;
    if (name.starts_with("bip01 ")) return true;
    if (name.find("webbing") != std::string_view::npos) return true;
    return name.starts_with("r cuff") || name.starts_with("r wrist");
}

// w is taken as the non-negative root, which loses nothing because q and -q are the same rotation.
// For (0, 0, 16384), z is 0.5 and w is the root of 0.75, about 0.866. The bound of 0 avoids a NaN
// when the squares add up to more than 1.
math::Quat decode_rotation(std::int16_t ix, std::int16_t iy, std::int16_t iz) {
    const float x = static_cast<float>(ix) * I16_TO_UNIT;
    const float y = static_cast<float>(iy) * I16_TO_UNIT;
    const float z = static_cast<float>(iz) * I16_TO_UNIT;
    const float w = std::sqrt(std::max(((1.0f - x * x) - y * y) - z * z, 0.0f));
    return {x, y, z, w};
}

// The key under which unsigned comparison is the IEEE total order.
std::uint32_t total_order_key(float v) {
    // 1.0 becomes 0xBF800000 and -1.0 becomes 0x407FFFFF. -0.0 lands directly below 0.0, and a NaN
    // gets a fixed place too.
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

Result<CollisionSurfaceV14> read_collision_surface(ByteCursor& in, std::uint64_t& dropped) {
    CollisionSurfaceV14 surface;
    const std::uint32_t count = BROV_TRY(in.u32());
    surface.triangles.reserve(std::min<std::uint64_t>(count, MAX_RESERVED_TRIANGLES));
    for (std::uint32_t t = 0; t < count; ++t) {
        std::array<float, 12> rows{};
        // All twelve floats are consumed before the matrix is judged, so a dropped triangle leaves
        // the cursor at the next one.
        for (float& v : rows) v = BROV_TRY(in.f32());
        if (std::optional<CollisionTriangle> tri = invert_matrix34(rows)) {
            surface.triangles.push_back(*tri);
        } else {
            ++dropped;
        }
    }
    surface.mins = BROV_TRY(in.f32x3());
    surface.maxs = BROV_TRY(in.f32x3());
    surface.bone = BROV_TRY(in.i32());
    surface.contents = BROV_TRY(in.u32());
    surface.flags = BROV_TRY(in.u32());
    return surface;
}

// The triangles of one strip, each kept when its corners differ.
Status read_strip(ByteCursor& in, std::vector<std::uint16_t>& indices, std::uint64_t& kept) {
    // Three indices are read even when n is below 3, so a strip takes at least 7 bytes. The loop
    // in read_surface needs this: strips that add no triangle still use up data until a read
    // fails.
    const std::uint8_t n = BROV_TRY(in.u8());
    std::vector<std::uint16_t> s(std::max<std::size_t>(n, 3));
    for (std::uint16_t& index : s) index = BROV_TRY(in.u16());
    const auto add = [&](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        if (a == b || b == c || a == c) return;
        indices.insert(indices.end(), {a, b, c});
        ++kept;
    };
    // Each further index forms a triangle with the two before it, swapping them every second time
    // to keep the winding. Indices 0 to 4 give (2, 1, 0), (3, 1, 2) and (4, 3, 2).
    add(s[2], s[1], s[0]);
    for (std::size_t k = 3; k < s.size(); ++k) {
        if (k % 2 == 1) {
            add(s[k], s[k - 2], s[k - 1]);
        } else {
            add(s[k], s[k - 1], s[k - 2]);
        }
    }
    return ok();
}

Result<SurfaceV14> read_surface(ByteCursor& in, std::uint64_t j) {
    constexpr std::uint16_t SKINNED = 0xFFFF;
    BROV_TRY(in.skip(1));
    const std::uint16_t vertex_count = BROV_TRY(in.u16());
    const std::uint16_t triangle_count = BROV_TRY(in.u16());
    BROV_TRY(in.skip(2));
    const std::uint16_t rigid_bone = BROV_TRY(in.u16());
    const bool skinned = rigid_bone == SKINNED;
    if (skinned) BROV_TRY(in.skip(4));

    SurfaceV14 surface;
    // The header counts kept triangles, not strips, so triangles with repeated corners do not
    // bring the loop nearer its end. The last strip is read whole and may take kept past the
    // count.
    std::uint64_t kept = 0;
    while (kept < triangle_count) BROV_TRY(read_strip(in, surface.indices, kept));
    for (std::uint16_t index : surface.indices) {
        if (index >= vertex_count) return make_error("surface {} has a strip index past its {} vertices", j, vertex_count);
    }

    surface.vertices.resize(vertex_count);
    std::vector<std::uint16_t> extra(skinned ? vertex_count : 0);
    for (std::uint16_t v = 0; v < vertex_count; ++v) {
        VertexV14& vertex = surface.vertices[v];
        vertex.normal = BROV_TRY(in.f32x3());
        vertex.uv[0] = BROV_TRY(in.f32());
        vertex.uv[1] = BROV_TRY(in.f32());
        VertexWeight first;
        if (skinned) {
            extra[v] = BROV_TRY(in.u16());
            first.bone = BROV_TRY(in.u16());
            first.offset = BROV_TRY(in.f32x3());
            // The weight is in the file when further weights follow; otherwise the default of
            // VertexWeight stays.
            if (extra[v] > 0) first.weight = BROV_TRY(in.f32());
        } else {
            first.bone = rigid_bone;
            first.offset = BROV_TRY(in.f32x3());
        }
        vertex.weights.push_back(first);
    }
    // Further weights come after the whole vertex array, grouped by vertex, so the first pass has
    // to remember their counts. With extra at 0, 2, 1 the next three records go to vertices 1, 1
    // and 2. For a rigid surface extra is empty.
    for (std::uint16_t v = 0; v < extra.size(); ++v) {
        for (std::uint16_t e = 0; e < extra[v]; ++e) {
            VertexWeight w;
            w.bone = BROV_TRY(in.u16());
            w.offset = BROV_TRY(in.f32x3());
            w.weight = BROV_TRY(in.f32());
            surface.vertices[v].weights.push_back(w);
        }
    }
    return surface;
}

}  // namespace

Result<XModelDescriptor> read_xmodel(std::span<const std::uint8_t> bytes) {
    ByteCursor in(bytes);
    const std::uint16_t version = BROV_TRY(in.u16());
    if (version != 14) return make_error("unsupported xmodel version {}, expected 14", version);
    BROV_TRY(in.skip(24));
    std::array<LodEntry, 3> entries;
    for (LodEntry& entry : entries) {
        entry.distance = BROV_TRY(in.f32());
        entry.name = BROV_TRY(in.read_cstring());
    }
    BROV_TRY(in.skip(4));
    const std::uint32_t surface_count = BROV_TRY(in.u32());
    XModelDescriptor out;
    out.collision.reserve(std::min<std::uint64_t>(surface_count, MAX_RESERVED_SURFACES));
    std::uint64_t dropped = 0;
    for (std::uint32_t i = 0; i < surface_count; ++i) out.collision.push_back(BROV_TRY(read_collision_surface(in, dropped)));
    if (dropped > 0) log::debug(XMODEL_LOG_TARGET, "xmodel: dropped {} degenerate collision triangles", dropped);

    for (LodEntry& entry : entries) {
        // The first empty name ends the list, even if a later slot has a name.
        if (entry.name.empty()) break;
        const std::uint16_t material_count = BROV_TRY(in.u16());
        entry.materials.reserve(material_count);
        for (std::uint16_t m = 0; m < material_count; ++m) entry.materials.push_back(BROV_TRY(in.read_cstring()));
        out.lods.push_back(std::move(entry));
    }
    if (out.lods.empty()) return make_error("xmodel descriptor has no LOD present");
    return out;
}

std::optional<ModelBounds> read_xmodel_header_cod1(std::span<const std::uint8_t> bytes) {
    // Two bytes of version and two vectors of 12 bytes make 26, so the reads below cannot run out
    // of data.
    if (bytes.size() < 26) return std::nullopt;
    ByteCursor in(bytes);
    if (in.u16().value() != 14) return std::nullopt;
    ModelBounds bounds;
    bounds.mins = in.f32x3().value();
    bounds.maxs = in.f32x3().value();
    return bounds;
}

// The left 3 by 3 block M and the right column t define the triangle: its corners are the points
// that M maps to t, t + (0, 0, 1) and t + (0, 1, 0). With M the identity and t = (5, 0, 0) they
// are (5, 0, 0), (5, 0, 1) and (5, 1, 0).
std::optional<CollisionTriangle> invert_matrix34(const std::array<float, 12>& rows) {
    std::array<double, 12> in{};
    for (std::size_t i = 0; i < 12; ++i) in[i] = rows[i];
    // The rows of the inverse are (a, b, c), (e, g, i) and (d, f, h), each divided by det.
    const double a = in[5] * in[10] - in[6] * in[9];
    const double b = in[2] * in[9] - in[1] * in[10];
    const double c = in[1] * in[6] - in[2] * in[5];
    const double det = c * in[8] + (b * in[4] + a * in[0]);
    // A NaN would pass the size test, since comparisons with it are false.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    const double r = 1.0 / det;
    const double d = in[4] * in[9] - in[5] * in[8];
    const double e = in[6] * in[8] - in[4] * in[10];
    const double f = in[1] * in[8] - in[0] * in[9];
    const double g = in[0] * in[10] - in[2] * in[8];
    const double h = in[0] * in[5] - in[1] * in[4];
    const double i = in[2] * in[4] - in[0] * in[6];
    const double a1 = a * r, b1 = b * r, c1 = c * r, d1 = d * r, e1 = e * r, f1 = f * r, g1 = g * r, h1 = h * r,
                 i1 = i * r;
    const double t0 = in[3], t1 = in[7], t2 = in[11];
    const double u1 = 1.0 + t1;
    const double u2 = 1.0 + t2;
    const auto f32 = [](double x, double y, double z) {
        return math::Vec3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    };
    CollisionTriangle out;
    // The sums are grouped differently from corner to corner. Floating-point addition depends on
    // grouping, so tidying the brackets can change the last bits.
    out.p0 = f32(c1 * t2 + (a1 * t0 + b1 * t1), i1 * t2 + (g1 * t1 + e1 * t0), h1 * t2 + (f1 * t1 + d1 * t0));
    out.p1 = f32(c1 * u2 + (a1 * t0 + b1 * t1), (g1 * t1 + e1 * t0) + i1 * u2, (f1 * t1 + d1 * t0) + h1 * u2);
    out.p2 = f32((b1 * u1 + a1 * t0) + c1 * t2, (g1 * u1 + e1 * t0) + i1 * t2, h1 * t2 + (u1 * f1 + d1 * t0));
    return out;
}

Result<PartsFile> read_xmodel_parts(std::span<const std::uint8_t> bytes, std::uint8_t marker) {
    ByteCursor in(bytes);
    const std::uint16_t version = BROV_TRY(in.u16());
    if (version != 14) return make_error("unsupported xmodelparts version {}, expected 14", version);
    const std::uint16_t parented = BROV_TRY(in.u16());
    const std::uint16_t roots = BROV_TRY(in.u16());
    const std::size_t count = std::size_t{parented} + roots;
    if (count == 0) return make_error("xmodelparts with no bones");

    struct Stored {
        std::int32_t parent = -1;
        math::Vec3 translation{};
        math::Quat rotation = math::IDENTITY_QUAT;
    };
    // Roots have no record in the file and take the first slots with default values. With 1 root
    // and 2 parented bones, the records read go to slots 1 and 2.
    std::vector<Stored> stored(roots);
    stored.reserve(count);
    for (std::uint16_t i = 0; i < parented; ++i) {
        Stored s;
        s.parent = BROV_TRY(in.i8());
        s.translation = BROV_TRY(in.f32x3());
        const std::int16_t x = BROV_TRY(in.i16());
        const std::int16_t y = BROV_TRY(in.i16());
        const std::int16_t z = BROV_TRY(in.i16());
        s.rotation = decode_rotation(x, y, z);
        stored.push_back(s);
    }

    PartsFile bones;
    bones.reserve(count);
    for (std::size_t b = 0; b < count; ++b) {
        ModelBone bone;
        bone.name = BROV_TRY(in.read_cstring());
        bone.mins = BROV_TRY(in.f32x3());
        bone.maxs = BROV_TRY(in.f32x3());
        bone.parent = stored[b].parent;
        bone.local_rotation = stored[b].rotation;
        bone.local_translation = stored[b].translation;
        // Has to precede the world transform, so that the bones below this one follow the change.
        if (marker == '4' && clears_translation(bone.name)) bone.local_translation = {0.0f, 0.0f, 0.0f};
        if (bone.parent < 0) {
            bone.world_rotation = bone.local_rotation;
            bone.world_translation = bone.local_translation;
        } else {
            // A parent must come earlier in the list, because its world transform is used right
            // away. This also rules out cycles.
            if (static_cast<std::size_t>(bone.parent) >= b)
                return make_error("bone '{}' references parent {} out of range", bone.name, bone.parent);
            const ModelBone& parent = bones[static_cast<std::size_t>(bone.parent)];
            bone.world_rotation = math::quat_mul(parent.world_rotation, bone.local_rotation);
            const math::Vec3 r = math::rotate_by_quat(parent.world_rotation, bone.local_translation);
            for (int i = 0; i < 3; ++i) bone.world_translation[i] = r[i] + parent.world_translation[i];
        }
        bones.push_back(std::move(bone));
    }
    for (ModelBone& bone : bones) bone.hit_location = BROV_TRY(in.u8());
    return bones;
}

Result<std::vector<SurfaceV14>> read_xmodel_surfs(std::span<const std::uint8_t> bytes) {
    ByteCursor in(bytes);
    const std::uint16_t version = BROV_TRY(in.u16());
    if (version != 14) return make_error("unsupported xmodelsurfs version {}, expected 14", version);
    const std::uint16_t count = BROV_TRY(in.u16());
    std::vector<SurfaceV14> surfaces;
    surfaces.reserve(count);
    for (std::uint16_t j = 0; j < count; ++j) surfaces.push_back(BROV_TRY(read_surface(in, j)));
    return surfaces;
}

// Equal weights keep their order: of 0.25, 0.5, 0.25 the 0.5 moves to the front and the others
// stay in sequence. Comparing keys keeps the order strict even with a NaN, as std::stable_sort
// requires; a plain > on the floats would not.
void sort_weights_heaviest_first(std::vector<BoneWeight>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const BoneWeight& a, const BoneWeight& b) {
        return total_order_key(a.weight) > total_order_key(b.weight);
    });
}

}  // namespace brov::world
