#pragma once
// CoD4 models and animations as the zone walk keeps them.
//
// A model is a 220-byte header followed by what its pointer fields refer
// to, in a fixed order: name, six skeleton arrays, surfaces (each with its
// blend vertices, its vertices in `Vertex`, its rigid vertex lists and its
// triangles in `Index`), material slots, collision surfaces, bone info, the
// physics preset and the physics geometry list. Skeleton arrays, vertex
// data and brush planes are shared blobs; rigid vertex lists are shared by
// address through the registry. The collision trees below the rigid lists
// are consumed and dropped.
//
// Model header layout (offsets in bytes): 0 name, 4 bone count n, 5 root
// bone count r, 6 surface count s, 8 bone names (2n), 12 parent list (k =
// n - r, 0 when r > n), 16 rotations (8k), 20 translations (16k), 24 part
// classes (n), 28 base matrices (32n), 32 surfaces (56 each), 36 material
// slots, 40 four 28-byte LODs, 152 collision surfaces (44 each), 156 their
// count, 160 contents, 164 bone info (40n), 168 radius, 172 mins, 184 maxs,
// 196 LOD count, 198 collision LOD, 208 flags, 212 physics preset, 216
// physics geometry list.
//
// An animation is an 88-byte header and the data its pointer fields refer
// to, in a fixed order of their own. Inside an animation every pointer but
// the name's means "follows here" unless it is 0; nothing is shared or
// looked up by address. The key data are kept as the stored bytes; the delta
// part is decoded while read.
//
// Animation header layout (offsets in bytes): 0 name, 4/6/8/10/12 u16 counts of
// `dataByte`, `dataShort`, `dataInt`, `randomDataByte`, `randomDataInt`,
// 14 u16 frame count, 16 loop flag, 17 delta flag, 18 ten bone counts,
// 28 notetrack count, 29 kind, 32/36 u32 counts of `randomDataShort` and
// `indices`, 40 frame rate, 44 frequency, 48 to 84 the pointers (bone
// names, the seven arrays, notetracks, delta part).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::model {

using Vec3 = std::array<float, 3>;
using Plane = std::array<float, 4>;  // normal and distance

// Four u16 as stored; the list's collision tree is not kept.
struct RigidVertList {
    std::array<std::uint16_t, 4> values{};
    bool operator==(const RigidVertList&) const = default;
};

struct XModelSurface {
    std::uint8_t first = 0;
    bool flag = false;
    std::uint16_t vertex_count = 0;
    std::uint16_t triangle_count = 0;
    std::uint32_t value = 0;  // offset 8
    std::array<std::uint16_t, 4> blend_counts{};
    // The stored bytes when bulk data are kept; none otherwise, or when the
    // pointer was null or named nothing.
    SharedBytes tris;         // 6 per triangle
    SharedBytes verts_blend;  // 2, 6, 10 and 14 per blend vertex of each count
    SharedBytes verts0;       // 32 per vertex
    std::vector<RigidVertList> rigid_vert_lists;
    std::array<std::uint32_t, 4> words{};  // offset 40
};

struct XModelLod {
    float dist = 0;
    std::array<std::uint16_t, 2> counts{};
    std::array<std::uint32_t, 4> words{};
    bool operator==(const XModelLod&) const = default;
};

struct XModelCollSurface {
    // Twelve f32 each: a plane (normal, distance), then two vectors of four.
    std::vector<std::array<float, 12>> triangles;
    Vec3 mins{};
    Vec3 maxs{};
    std::uint32_t value = 0;  // offset 32
    std::uint32_t contents = 0;
    std::uint32_t surface_flags = 0;
    bool operator==(const XModelCollSurface&) const = default;
};

// A 12-byte brush side as stored: 0 plane pointer, 4 a value, 8 i16
// adjacency start, 10 adjacency count, 11 unread.
inline constexpr std::size_t BRUSH_SIDE_BYTES = 12;
struct BrushSide {
    std::uint32_t value = 0;
    std::int16_t adjacency_start = 0;
    std::uint8_t adjacency_count = 0;
};
// Side `index` of records taken by `walk_brush_list`; past the end is an
// internal error.
BrushSide brush_side_at(const ZoneBytes& sides, std::size_t index);

// What `walk_brush_list` read: the side records and the plane each side
// carried inline, if any.
struct BrushList {
    ZoneBytes sides;
    std::vector<std::optional<Plane>> planes;
};

struct PhysBrush {
    std::vector<Plane> brush_planes;
    // Per side: its inline plane, else the brush plane of its index; a side
    // with neither adds nothing.
    std::vector<Plane> side_planes;
    // Six axial entries, then one per side record.
    std::vector<std::vector<std::uint8_t>> adjacency;
    std::array<Vec3, 2> bounds{};  // offsets 0 and 16
};

struct PhysGeom {
    std::optional<PhysBrush> brush;
    std::uint32_t value = 0;
    std::array<Vec3, 5> triples{};  // offsets 8, 20, 32, 44, 56
};

struct PhysGeomList {
    std::vector<PhysGeom> geoms;
    std::array<Vec3, 3> triples{};  // offsets 8, 20, 32
};

struct XModel {
    // A name starting with "," stands for the model of the rest of the name
    // that another zone holds.
    std::string name;
    std::uint8_t num_bones = 0;
    std::uint8_t num_root_bones = 0;
    // Script-string indexes.
    std::vector<std::uint16_t> bone_names;
    // As stored; empty when the pointer was null or named nothing.
    std::vector<std::uint8_t> parent_list;
    std::vector<std::uint8_t> bone_quats;
    std::vector<std::uint8_t> bone_trans;
    std::vector<std::uint8_t> part_classes;
    std::vector<std::uint8_t> base_mats;
    std::vector<std::uint8_t> bone_info;
    std::vector<XModelSurface> surfaces;
    std::vector<std::optional<std::uint32_t>> materials;  // indexes among the kept materials
    std::array<XModelLod, 4> lods{};
    std::vector<XModelCollSurface> coll_surfaces;
    std::int32_t coll_surface_count = 0;
    std::uint32_t contents = 0;
    float radius = 0;
    Vec3 mins{};
    Vec3 maxs{};
    std::uint8_t lod_count = 0;
    std::uint8_t coll_lod = 0;
    std::uint8_t flags = 0;
    std::optional<std::uint32_t> phys_preset;  // index among the kept physics presets
    std::optional<PhysGeomList> phys_geoms;
};

// The model walker, as the type dispatch calls it.
Result<std::optional<AssetHandle>> walk_xmodel_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                   std::uint32_t flags, std::string_view short_name);

// One surface from its 56-byte record; its data follow at the current
// position.
Result<XModelSurface> walk_xmodel_surface_srv(ZoneWalker& walker, const ZoneBytes& record);
// `count` 12-byte rigid vertex lists at the current position, each followed
// by its collision tree when it has one inline.
Result<std::vector<RigidVertList>> walk_rigid_vert_lists_srv(ZoneWalker& walker, std::uint64_t count);
// A physics geometry list at the current position (already aligned to 4).
Result<PhysGeomList> walk_phys_geom_list_srv(ZoneWalker& walker);
// `count` brush sides at the current position, each followed by its plane
// when that is inline. A count of 0 takes nothing.
Result<BrushList> walk_brush_list(ZoneWalker& walker, std::uint64_t count);

struct XAnimNotetrack {
    std::uint16_t name = 0;
    float time = 0;
    bool operator==(const XAnimNotetrack&) const = default;
};

struct XAnimTransKey {
    std::uint16_t frame = 0;
    std::array<float, 3> value{};
    bool operator==(const XAnimTransKey&) const = default;
};

struct XAnimQuatKey {
    std::uint16_t frame = 0;
    std::array<std::int16_t, 2> value{};  // as stored
    bool operator==(const XAnimQuatKey&) const = default;
};

struct XAnimDeltaPart {
    std::vector<XAnimTransKey> trans_keys;
    std::vector<std::array<std::uint16_t, 3>> trans_raw;
    std::vector<XAnimQuatKey> quat_keys;
    // Zero unless the translation has more than one key.
    std::array<float, 3> trans_mins{};
    std::array<float, 3> trans_size{};
};

struct XAnim {
    std::string name;
    std::uint16_t frame_count = 0;
    std::array<std::uint8_t, 10> bone_counts{};
    bool looping = false;
    bool delta = false;
    std::uint8_t anim_kind = 0;
    float frame_rate = 0;
    float frequency = 0;
    // Script-string indexes, in stored order.
    std::vector<std::uint16_t> bone_names;
    std::vector<XAnimNotetrack> notetracks;
    // The stored little-endian bytes; empty when the pointer is 0.
    std::vector<std::uint8_t> dataByte;
    std::vector<std::uint8_t> dataShort;
    std::vector<std::uint8_t> dataInt;
    std::vector<std::uint8_t> randomDataShort;
    std::vector<std::uint8_t> randomDataByte;
    std::vector<std::uint8_t> randomDataInt;
    std::vector<std::uint8_t> indices;
    std::optional<XAnimDeltaPart> delta_part;
};

// The animation walker, as the type dispatch calls it.
Result<std::optional<AssetHandle>> walk_xanim_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                  std::uint32_t flags, std::string_view short_name);

// One delta part at the current position (already aligned to 4); frame
// indexes are u16 when `wide_indexes` (256 frames or more), else bytes.
Result<XAnimDeltaPart> walk_xanim_delta_part_srv(ZoneWalker& walker, bool wide_indexes);

// `count` stored 8-byte notetracks: u16 name at 0, f32 time at 4.
std::vector<XAnimNotetrack> read_notetracks(const ZoneBytes& stored, std::size_t count);

}  // namespace brov::cod4::assets::model
