#pragma once
// The three version 20 model files of CoD2: the descriptor "xmodel/" + name
// (bounds, four LOD slots, collision surfaces, material names, one hit box
// per bone), the bones "xmodelparts/" + LOD 0's name and one LOD's geometry
// "xmodelsurfs/" + that LOD's name.
//
// All values are little-endian, floats IEEE single, names NUL-ended bytes
// read as Latin-1. Every reader works on bytes already in memory through one
// `ModelCursor` and fails with an error value; nothing of a failed read
// survives. Lists are reserved from their counts only as far as the bytes
// left can hold them, so a lying count never makes a large reservation.
// `cod2/model.h` joins the three files into the shared model record.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_cursor.h"
#include "base/error.h"
#include "fs/asset_source.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace brov::cod2 {

inline constexpr std::int16_t XMODEL_VERSION_COD2 = 20;

// The shared byte reader with CoD2's messages: a read that would pass the
// end fails with "short read of {} at {}/{}" (bytes wanted, position,
// length) and leaves the position where it was.
class ModelCursor {
public:
    explicit ModelCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes), in_(bytes) {}

    std::uint64_t position() const { return in_.position(); }
    std::uint64_t size() const { return in_.size(); }
    std::uint64_t remaining() const { return in_.size() - in_.position(); }

    Result<std::uint8_t> u8();
    Result<std::int16_t> i16();
    Result<std::uint16_t> u16();
    Result<std::int32_t> i32();
    Result<float> f32();
    Result<math::Vec3> f32x3();
    // The bytes up to the next NUL, each byte the character of its code; the
    // position moves past the NUL. Without one: "unterminated string at {}".
    Result<std::string> name();

private:
    Status want(std::uint64_t n) const;

    std::span<const std::uint8_t> bytes_;
    ByteCursor in_;
};

struct Cod2LodSlot {
    float distance = 0.0f;
    std::string name;  // empty: the slot is unused
    std::vector<std::string> materials;
};

// A stored triangle: its own plane, its s plane and its t plane, each normal
// x, y, z and distance.
using Cod2CollisionTriangle = std::array<float, 12>;

struct Cod2CollisionSurface {
    std::vector<Cod2CollisionTriangle> triangles;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::int32_t bone = 0;
    std::int32_t contents = 0;
    std::int32_t surface_flags = 0;
};

// In the bone's own space.
struct Cod2BoneHitBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

enum class Cod2BoneKind : std::uint8_t { Root = 0, Child = 1 };

struct Cod2PartsBone {
    Cod2BoneKind kind = Cod2BoneKind::Root;
    std::uint8_t parent = 0;  // children only: an earlier bone
    std::string name;
    math::Quat local_rotation = math::IDENTITY_QUAT;
    math::Vec3 local_translation{};
    std::uint8_t classification = 0;  // 0 to 18
};

struct Cod2XModelParts {
    std::vector<Cod2PartsBone> bones;  // roots first, then the children
    std::uint16_t root_count = 0;
};

struct Cod2XModelDescriptor {
    std::uint8_t flags = 0;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::int32_t after_lods = 0;  // read and kept; nothing uses it
    std::array<Cod2LodSlot, 4> lods;
    std::vector<Cod2CollisionSurface> collision;
    std::vector<Cod2BoneHitBox> hit_boxes;  // one per parts bone
    std::vector<Cod2PartsBone> parts_bones;  // LOD 0's parts file
};

struct Cod2VertexBlend {
    std::uint16_t bone = 0;
    math::Vec3 offset{};  // the vertex in that bone's space
    std::uint16_t weight = 0;
};

struct Cod2SurfsVertex {
    math::Vec3 normal{};
    std::uint32_t color = 0;  // the four stored bytes, the first lowest
    std::array<float, 2> uv{};
    math::Vec3 first_direction{};   // the tangent-frame vector at byte 24
    math::Vec3 second_direction{};  // and the one at byte 36
    math::Vec3 position{};          // in the space of `bone`
    std::uint16_t bone = 0;  // the surface's bone when rigid, else the vertex's own
    std::uint8_t own_weight = 0;  // of 256; 0 without blends
    std::vector<Cod2VertexBlend> blends;
};

struct Cod2SurfsSurface {
    bool rigid = true;
    std::int16_t bone = 0;  // -1 for a blended surface
    std::uint8_t header = 0;
    std::vector<Cod2SurfsVertex> vertices;
    std::vector<std::array<std::uint16_t, 3>> triangles;  // the file's second and third exchanged
};

struct Cod2XModelSurfs {
    std::vector<Cod2SurfsSurface> surfaces;
};

// The descriptor, with LOD 0's parts file read through `source` for the
// bone count. Errors: the cursor's, "version {}, expected {}", "negative {}
// count {}", "collision surface claims {} triangles past the end", "LOD 0 has
// no name", the parts file's (under its path), "{} bone infos run past the
// end" and "descriptor: {} trailing bytes".
Result<Cod2XModelDescriptor> load_xmodel_cod2(const fs::AssetSource& source, std::span<const std::uint8_t> bytes);

// "xmodelparts/" + `lod0_name` read and parsed; the bones replace what
// `slot` held and their number is returned. Errors, under the context of the
// path: "{} not found" (the path) and the parser's.
Result<std::size_t> read_lod0_parts_cod2(const fs::AssetSource& source, std::optional<std::vector<Cod2PartsBone>>& slot,
                                         std::string_view lod0_name);

// The cursor steps the readers share.
Result<std::uint16_t> read_u16_cod2(ModelCursor& in);
Result<std::vector<std::string>> read_name_list_cod2(ModelCursor& in, std::size_t count);
Result<std::vector<Cod2BoneHitBox>> read_bone_hit_boxes_cod2(ModelCursor& in, std::size_t count);
// "{}: {} trailing bytes" (item, bytes left) unless the cursor is at the end.
Status expect_end_cod2(const ModelCursor& in, std::string_view item);

// Errors: the cursor's, "version {}, expected {}", "negative bone counts
// {}/{}", "{} bones, the engine takes at most 127", "bone {}'s parent {} does
// not precede it", "bone {} classification {} out of range" and
// "xmodelparts: {} trailing bytes".
Result<Cod2XModelParts> parse_xmodel_parts_cod2(std::span<const std::uint8_t> bytes);

// Errors: the cursor's, "version {}, expected {}", "xmodelsurfs: {} trailing
// bytes", and under "surface {}": "surface bone {}", "blend count {},
// vertices carry {}", "triangle ({}, {}, {}) past {} vertices".
Result<Cod2XModelSurfs> parse_xmodel_surfs_cod2(std::span<const std::uint8_t> bytes);

Result<std::vector<Cod2VertexBlend>> read_vertex_blends_cod2(ModelCursor& in, std::size_t count);

// A stored rotation (x, y, z in units of 1/32767) as a quaternion whose w
// is rebuilt from the other three; w is 0 when they already pass unit length.
math::Quat decode_bone_quat_cod2(std::int16_t x, std::int16_t y, std::int16_t z);

}  // namespace brov::cod2
