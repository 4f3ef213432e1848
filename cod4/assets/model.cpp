/*
 * Reads animations and models into kept records. `walk_xanim_srv` and `walk_xmodel_srv` give the
 * shared header walk a callback, which fills an `XAnim` or `XModel` from the fixed header and the
 * data behind it. The helpers share the walker's block positions, so each must take exactly the
 * bytes that belong to it, in stored order, even where the result is dropped; a wrong size shifts
 * what follows. Stored order often differs from the order of the header's offsets. The first error
 * leaves through `BROV_TRY`, before the record is appended.
 */
#include "cod4/assets/model.h"

#include <algorithm>

#include "cod4/walk.h"

namespace brov::cod4::assets::model {

namespace {

constexpr std::int32_t XANIM_VARIANT = 1;
constexpr std::uint32_t XANIM_BYTES = 88;
constexpr std::size_t XANIM_BONE_COUNT = 10;
constexpr std::size_t XANIM_NOTETRACK_BYTES = 8;
// From this frame count on a frame index is stored in 2 bytes, below it in 1: 255 frames are
// narrow, 256 are wide.
constexpr std::uint32_t XANIM_WIDE_FRAMES = 256;

// The cast takes the same 16 bits as signed, so 0xFFFF becomes -1.
std::int16_t xanim_i16_at(const ZoneBytes& bytes, std::size_t offset) {
    return static_cast<std::int16_t>(read_u16_at(bytes, offset));
}

// The data of the pointer field at `offset` of `structure`, in place: none
// for 0, else the bytes at the current position aligned to `alignment`.
Result<ZoneBytes> xanim_inline_array(ZoneWalker& walker, const ZoneBytes& structure, std::size_t offset,
                                     std::uint32_t alignment, std::uint64_t n) {
    const PointerToken token = read_pointer_token(structure, offset);
    // False means that no data follow in place. The result is then empty whatever `n` says, so
    // callers must go by the size of the bytes they get back and not by their own count.
    if (!BROV_TRY(align_block_position_srv(walker, token, alignment))) return ZoneBytes{};
    return take_recorded_bytes_srv(walker, n);
}

// Brings both stored widths to 16 bits. `stored` must hold `count` bytes, or twice as many when
// wide: index 3 is then read at offset 6.
std::vector<std::uint16_t> xanim_frame_indexes(const ZoneBytes& stored, std::uint64_t count, bool wide) {
    std::vector<std::uint16_t> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(wide ? read_u16_at(stored, 2 * i) : read_u8_at(stored, i));
    }
    return out;
}

// Reads the translation track. A size of 0 is followed by one vector of floats; a size of s is
// followed by a range record, s + 1 frame indexes and s + 1 triples of small integers, which the
// range turns into floats.
Status xanim_translation(ZoneWalker& walker, bool wide, XAnimDeltaPart& part) {
    BROV_TRY(align_current_srv(walker, 4));
    const ZoneBytes head = BROV_TRY(take_recorded_bytes_srv(walker, 4));
    const std::uint64_t size = read_u16_at(head, 0);
    const bool small = read_u8_at(head, 2) != 0;
    // The stored size is one less than the number of keys. A single key has neither a frame index
    // nor a range, so it is filed under frame 0 and adds nothing to `trans_raw`.
    if (size == 0) {
        const ZoneBytes key = BROV_TRY(take_recorded_bytes_srv(walker, 12));
        part.trans_keys.push_back({0, {read_f32_at(key, 0), read_f32_at(key, 4), read_f32_at(key, 8)}});
        return ok();
    }
    // Three minimums, three sizes and, at offset 24, the token of the values. The token is acted
    // on only after the frame indexes, which are stored between this record and the values.
    const ZoneBytes range = BROV_TRY(take_recorded_bytes_srv(walker, 28));
    for (std::size_t a = 0; a < 3; ++a) {
        part.trans_mins[a] = read_f32_at(range, 4 * a);
        part.trans_size[a] = read_f32_at(range, 12 + 4 * a);
    }
    const std::uint64_t keys = size + 1;
    // No alignment is needed here: the head was aligned to 4, and 4 + 28 bytes later the position
    // is still even, as wide indexes require.
    const ZoneBytes stored_frames = BROV_TRY(take_recorded_bytes_srv(walker, keys * (wide ? 2 : 1)));
    const std::vector<std::uint16_t> frames = xanim_frame_indexes(stored_frames, keys, wide);
    const std::uint32_t alignment = small ? 1 : 4;
    // Without values the track keeps its range but gets no keys. The frame indexes had to be taken
    // all the same, to move past them.
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(range, 24), alignment))) return ok();
    // Three components for each key, of 1 byte when small and 2 otherwise: a size of 4 means 5
    // keys, so 15 or 30 bytes.
    const ZoneBytes values = BROV_TRY(take_recorded_bytes_srv(walker, keys * 3 * (small ? 1 : 2)));
    for (std::size_t i = 0; i < keys; ++i) {
        std::array<std::uint16_t, 3> raw{};
        XAnimTransKey key{frames[i], {}};
        for (std::size_t a = 0; a < 3; ++a) {
            raw[a] = small ? read_u8_at(values, 3 * i + a) : read_u16_at(values, 2 * (3 * i + a));
            // `trans_size` is the step for one raw unit, not the whole extent: with a minimum of
            // -1, a size of 0.5 and a raw value of 4 the result is 1.
            key.value[a] = part.trans_mins[a] + part.trans_size[a] * static_cast<float>(raw[a]);
        }
        part.trans_keys.push_back(key);
        // Both lists grow together, so in a track with a range `trans_raw[i]` belongs to
        // `trans_keys[i]`.
        part.trans_raw.push_back(raw);
    }
    return ok();
}

// Reads the rotation track. The size rule is that of the translation, but the values are kept as
// the stored signed 16-bit pairs, with no range and no scaling.
Status xanim_rotation(ZoneWalker& walker, bool wide, XAnimDeltaPart& part) {
    BROV_TRY(align_current_srv(walker, 4));
    const ZoneBytes head = BROV_TRY(take_recorded_bytes_srv(walker, 4));
    const std::uint64_t size = read_u16_at(head, 0);
    // These 4 bytes are present in both cases but mean different things: for size 0 they are the
    // two values of the only key, otherwise the pointer token of the value array.
    const ZoneBytes second = BROV_TRY(take_recorded_bytes_srv(walker, 4));
    if (size == 0) {
        part.quat_keys.push_back({0, {xanim_i16_at(second, 0), xanim_i16_at(second, 2)}});
        return ok();
    }
    const std::uint64_t keys = size + 1;
    const ZoneBytes stored_frames =
        BROV_TRY(take_aligned_recorded_bytes_srv(walker, 1, keys * (wide ? 2 : 1)));
    const std::vector<std::uint16_t> frames = xanim_frame_indexes(stored_frames, keys, wide);
    // The frame indexes can end at an odd position (3 narrow keys take 3 bytes), so the position
    // is aligned again before the pairs.
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(second, 0), 4))) return ok();
    const ZoneBytes values = BROV_TRY(take_recorded_bytes_srv(walker, keys * 4));
    for (std::size_t i = 0; i < keys; ++i) {
        part.quat_keys.push_back({frames[i], {xanim_i16_at(values, 4 * i), xanim_i16_at(values, 4 * i + 2)}});
    }
    return ok();
}

// Reads what the animation's header points to. The stored order is name, bone names (token at 48),
// notetracks (80), delta part (84) and then the arrays of 52 to 76, so the calls must not be
// sorted by offset. Header fields that need no further data are left to the caller.
Result<XAnim> xanim_body(ZoneWalker& walker, const ZoneBytes& header) {
    XAnim anim;
    // An absent name becomes an empty string, so the two cannot be told apart afterwards.
    anim.name = BROV_TRY(read_zone_string_at_srv(walker, header, 0)).value_or(std::string());
    anim.frame_count = read_u16_at(header, 14);
    for (std::size_t i = 0; i < XANIM_BONE_COUNT; ++i) anim.bone_counts[i] = read_u8_at(header, 18 + i);
    // One flag sets the index width for both the delta part and the `indices` array, so it must be
    // known before either is read.
    const bool wide = anim.frame_count >= XANIM_WIDE_FRAMES;

    // The last of the ten counts sizes the name array by itself; the counts are not added up.
    const std::uint64_t bones = anim.bone_counts[XANIM_BONE_COUNT - 1];
    const ZoneBytes names = BROV_TRY(xanim_inline_array(walker, header, 48, 2, 2 * bones));
    // Runs over the bytes taken, not over `bones`: with a null token there are no bytes even if
    // the count is not 0.
    for (std::size_t i = 0; i < names.bytes.size() / 2; ++i)
        anim.bone_names.push_back(read_u16_at(names, 2 * i));

    const std::size_t notetrack_count = read_u8_at(header, 28);
    const ZoneBytes notetracks =
        BROV_TRY(xanim_inline_array(walker, header, 80, 4, XANIM_NOTETRACK_BYTES * notetrack_count));
    // With a null token the count can still be above 0, and `read_notetracks` would then read
    // records that were not taken.
    if (!notetracks.bytes.empty()) anim.notetracks = read_notetracks(notetracks, notetrack_count);

    // This call only aligns the position; the delta part's walk takes its record from there
    // without aligning.
    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 84), 4))) {
        anim.delta_part = BROV_TRY(walk_xanim_delta_part_srv(walker, wide));
    }

    const std::uint64_t index_width = wide ? 2 : 1;
    // Seven arrays follow in the order of their tokens and are kept as raw bytes. Their header
    // counts are elements, so 3 shorts take 6 bytes and 3 ints take 12.
    anim.dataByte = BROV_TRY(xanim_inline_array(walker, header, 52, 1, read_u16_at(header, 4))).bytes;
    anim.dataShort =
        BROV_TRY(xanim_inline_array(walker, header, 56, 2, 2 * std::uint64_t{read_u16_at(header, 6)})).bytes;
    anim.dataInt =
        BROV_TRY(xanim_inline_array(walker, header, 60, 4, 4 * std::uint64_t{read_u16_at(header, 8)})).bytes;
    // This count has 32 bits, unlike the ones before it. Doubling 2^31 in 32 bits would give 0,
    // hence the 64-bit factor.
    anim.randomDataShort =
        BROV_TRY(xanim_inline_array(walker, header, 64, 2, 2 * std::uint64_t{read_u32_at(header, 32)})).bytes;
    anim.randomDataByte = BROV_TRY(xanim_inline_array(walker, header, 68, 1, read_u16_at(header, 10))).bytes;
    anim.randomDataInt =
        BROV_TRY(xanim_inline_array(walker, header, 72, 4, 4 * std::uint64_t{read_u16_at(header, 12)})).bytes;
    // The width serves as alignment and as element size: 100 indices take 100 bytes in a narrow
    // animation and 200 in a wide one.
    anim.indices = BROV_TRY(xanim_inline_array(walker, header, 76, static_cast<std::uint32_t>(index_width),
                                               index_width * read_u32_at(header, 36)))
                       .bytes;
    return anim;
}

}  // namespace

// Decodes records already taken and moves no position. `stored` must hold 8 * `count` bytes; of
// each record bytes 2 and 3 are skipped, between the 16-bit value and the float at 4.
std::vector<XAnimNotetrack> read_notetracks(const ZoneBytes& stored, std::size_t count) {
    std::vector<XAnimNotetrack> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back({read_u16_at(stored, XANIM_NOTETRACK_BYTES * i),
                       read_f32_at(stored, XANIM_NOTETRACK_BYTES * i + 4)});
    }
    return out;
}

// Reads the two tracks behind an 8-byte record, which the caller must have aligned. Its words are
// compared with 0 only: a non-zero one means that the track follows in place. Translation is
// stored before rotation, and a zero word leaves that track's keys empty.
Result<XAnimDeltaPart> walk_xanim_delta_part_srv(ZoneWalker& walker, bool wide_indexes) {
    const ZoneBytes record = BROV_TRY(take_recorded_bytes_srv(walker, 8));
    XAnimDeltaPart part;
    if (read_u32_at(record, 0) != 0) BROV_TRY(xanim_translation(walker, wide_indexes, part));
    if (read_u32_at(record, 4) != 0) BROV_TRY(xanim_rotation(walker, wide_indexes, part));
    return part;
}

Result<std::optional<AssetHandle>> walk_xanim_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                  std::uint32_t flags, std::string_view short_name) {
    return walk_asset_header_srv(walker, token, slot, flags, short_name, XANIM_VARIANT, XANIM_BYTES,
                                 [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
                                     XAnim anim = BROV_TRY(xanim_body(w, header));
                                     // These fields come from the header alone, so they can be
                                     // filled in after the body without upsetting the read order.
                                     anim.looping = read_u8_at(header, 16) != 0;
                                     anim.delta = read_u8_at(header, 17) != 0;
                                     anim.anim_kind = read_u8_at(header, 29);
                                     anim.frame_rate = read_f32_at(header, 40);
                                     anim.frequency = read_f32_at(header, 44);
                                     return append_kept(w.kept.xanims, std::move(anim));
                                 });
}

namespace {

constexpr std::int32_t XMODEL_VARIANT = 2;
constexpr std::uint32_t XMODEL_BYTES = 220;
constexpr std::size_t XMODEL_SURFACE_BYTES = 56;
constexpr std::size_t XMODEL_LOD_BYTES = 28;
constexpr std::size_t XMODEL_COLL_SURFACE_BYTES = 44;
constexpr std::size_t XMODEL_COLL_TRIANGLE_BYTES = 48;
constexpr std::size_t RIGID_VERT_LIST_BYTES = 12;
constexpr std::size_t COLL_TREE_BYTES = 40;
constexpr std::size_t PHYS_GEOM_LIST_BYTES = 44;
constexpr std::size_t PHYS_GEOM_BYTES = 68;
constexpr std::size_t PHYS_BRUSH_BYTES = 80;
constexpr std::size_t BRUSH_PLANE_BYTES = 20;
constexpr std::size_t AXIAL_ENTRIES = 6;
constexpr std::string_view RIGID_VERT_LISTS = "rigid vert lists";

Vec3 xmodel_vec3_at(const ZoneBytes& bytes, std::size_t offset) {
    return {read_f32_at(bytes, offset), read_f32_at(bytes, offset + 4), read_f32_at(bytes, offset + 8)};
}

// A signed count of the zone's; negative counts mean none.
std::uint64_t xmodel_count_at(const ZoneBytes& bytes, std::size_t offset) {
    // Without the signed view a stored 0xFFFFFFFF would ask for over four billion elements; here
    // it is -1 and becomes 0.
    const auto count = static_cast<std::int32_t>(read_u32_at(bytes, offset));
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// Copies the bytes out of the blob, so the model owns its own; a blob without bytes gives an empty
// vector.
std::vector<std::uint8_t> xmodel_blob_bytes(const SharedBlob& blob) {
    return blob.bytes ? *blob.bytes : std::vector<std::uint8_t>();
}

// A shared blob named by the pointer field at `offset`, stored whatever the
// keep flag says.
Result<SharedBlob> xmodel_blob(ZoneWalker& walker, const ZoneBytes& structure, std::size_t offset,
                               std::uint32_t alignment, std::uint64_t length, std::string_view kind) {
    return read_shared_blob_srv(walker, read_pointer_token(structure, offset), alignment, length, kind,
                                false);
}

// A blob of bulk data in `block` (none there when `block` is not given),
// consumed but dropped unless bulk data are kept.
Result<SharedBytes> xmodel_bulk_blob(ZoneWalker& walker, const ZoneBytes& record, std::size_t offset,
                                     std::optional<ZoneBlock> block, std::uint32_t alignment,
                                     std::uint64_t length, std::string_view kind) {
    // The bytes are taken from the pushed block, while the surrounding block keeps its position.
    // The pop has to come before the return, so that the caller's next read is in the surrounding
    // block again.
    if (block) push_block_srv(walker, *block);
    const SharedBlob blob = BROV_TRY(
        read_shared_blob_srv(walker, read_pointer_token(record, offset), alignment, length, kind, true));
    if (block) BROV_TRY(pop_block_srv(walker));
    return blob.bytes;
}

Plane xmodel_plane_at(const ZoneBytes& bytes, std::size_t offset) { return read_f32x4_at(bytes, offset); }

// Moves past a collision tree and keeps nothing of it. Behind the 40-byte record come 16-byte
// elements, counted at 24, and then 2-byte elements, counted at 32. A zero word at 28 or 36 means
// that array is absent, and its count is ignored.
Status xmodel_coll_tree(ZoneWalker& walker) {
    const ZoneBytes tree = BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, COLL_TREE_BYTES));
    if (read_u32_at(tree, 28) != 0)
        BROV_TRY(read_block_array_srv(walker, 16, 16 * xmodel_count_at(tree, 24)));
    if (read_u32_at(tree, 36) != 0) BROV_TRY(read_block_array_srv(walker, 2, 2 * xmodel_count_at(tree, 32)));
    return ok();
}

// The byte string of one adjacency entry, or an empty one when the entry
// does not lie inside the adjacency bytes.
std::vector<std::uint8_t> xmodel_adjacency_entry(const std::vector<std::uint8_t>& bytes, std::int16_t start,
                                                 std::uint8_t count) {
    // The sign is tested first, because a negative start would turn into a huge size in the cast.
    // With 10 bytes, start 8 and count 2 fit, while start 8 and count 3 give an empty entry.
    if (start < 0 || count == 0 || static_cast<std::size_t>(start) + count > bytes.size()) return {};
    const auto from = bytes.begin() + start;
    return std::vector<std::uint8_t>(from, from + count);
}

// Reads one brush: the 80-byte record, the sides with their inline planes, the adjacency bytes and
// the shared plane list, in that stored order. Afterwards it combines them into one adjacency
// entry for each face and one list of side planes.
Result<PhysBrush> xmodel_brush(ZoneWalker& walker) {
    const ZoneBytes brush = BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, PHYS_BRUSH_BYTES));
    const std::uint64_t side_count = read_u32_at(brush, 28);
    BrushList sides;
    // If no sides follow, `sides` stays empty while `side_count` may be above 0, so the loops
    // below are bounded by the lists.
    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(brush, 32), 4))) {
        sides = BROV_TRY(walk_brush_list(walker, side_count));
    }
    std::vector<std::uint8_t> adjacency;
    // The adjacency bytes follow without alignment. The word at 48 only says that they are there;
    // their number is at 72.
    if (read_u32_at(brush, 48) != 0)
        adjacency = BROV_TRY(take_recorded_bytes_srv(walker, read_u32_at(brush, 72))).bytes;

    PhysBrush out;
    // The two arrays of three starts and counts, element by element.
    for (std::size_t j = 0; j < AXIAL_ENTRIES; ++j) {
        // Goes through the two rows of three column by column: j from 0 to 5 gives 0, 3, 1, 4, 2,
        // 5.
        const std::size_t at = 3 * (j % 2) + j / 2;
        out.adjacency.push_back(
            xmodel_adjacency_entry(adjacency, static_cast<std::int16_t>(read_u16_at(brush, 52 + 2 * at)),
                                   read_u8_at(brush, 64 + at)));
    }
    // These entries come after the six axial ones, so side i is at `adjacency[6 + i]`. An entry
    // out of bounds is added as an empty one, which keeps that numbering.
    for (std::size_t i = 0; i < sides.planes.size(); ++i) {
        const BrushSide side = brush_side_at(sides.sides, i);
        out.adjacency.push_back(
            xmodel_adjacency_entry(adjacency, side.adjacency_start, side.adjacency_count));
    }

    const SharedBlob planes =
        BROV_TRY(xmodel_blob(walker, brush, 76, 4, BRUSH_PLANE_BYTES * side_count, "brush planes"));
    if (planes.bytes) {
        const ZoneBytes stored{*planes.bytes, planes.address};
        for (std::size_t i = 0; i < stored.bytes.size() / BRUSH_PLANE_BYTES; ++i) {
            out.brush_planes.push_back(xmodel_plane_at(stored, BRUSH_PLANE_BYTES * i));
        }
    }
    // The count is the zone's; past both lists no side adds a plane, so the
    // loop stops there.
    const std::uint64_t with_planes =
        std::min<std::uint64_t>(side_count, std::max(sides.planes.size(), out.brush_planes.size()));
    // A side's own inline plane wins over the shared plane of the same index. A side with neither
    // adds nothing, so `side_planes` can be shorter than the side count, and an index into it need
    // not be the side's index.
    for (std::size_t i = 0; i < with_planes; ++i) {
        if (i < sides.planes.size() && sides.planes[i]) {
            out.side_planes.push_back(*sides.planes[i]);
        } else if (i < out.brush_planes.size()) {
            out.side_planes.push_back(out.brush_planes[i]);
        }
    }
    // The two vectors start at 0 and 16; bytes 12 to 15 between them are not used.
    out.bounds = {xmodel_vec3_at(brush, 0), xmodel_vec3_at(brush, 16)};
    return out;
}

Result<std::vector<XModelSurface>> xmodel_surfaces(ZoneWalker& walker, const ZoneBytes& header,
                                                   std::uint64_t count) {
    std::vector<XModelSurface> out;
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 32), 4))) return out;
    // The records lie together, and the data of the first surface begin after the last record.
    // They must therefore be taken in one piece before the loop.
    const ZoneBytes records = BROV_TRY(take_recorded_bytes_srv(walker, count * XMODEL_SURFACE_BYTES));
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(
            BROV_TRY(walk_xmodel_surface_srv(walker, slice_zone_array(records, i, XMODEL_SURFACE_BYTES))));
    }
    return out;
}

Result<std::vector<std::optional<std::uint32_t>>> xmodel_materials(ZoneWalker& walker,
                                                                   const ZoneBytes& header,
                                                                   std::uint64_t count) {
    std::vector<std::optional<std::uint32_t>> out;
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 36), 4))) return out;
    const ZoneBytes slots = BROV_TRY(take_recorded_bytes_srv(walker, 4 * count));
    for (std::size_t i = 0; i < count; ++i) {
        // Token i sits 4 * i bytes into the array, and that slot's own address goes with it. A
        // reference that yields no material still adds an empty entry, so entry i stays with slot
        // i.
        out.push_back(BROV_TRY(walk_asset_material_srv(walker, read_pointer_token(slots, 4 * i),
                                                       slots.address + static_cast<std::uint32_t>(4 * i),
                                                       REFERENCE_FLAGS)));
    }
    return out;
}

// Reads the collision surfaces: first the run of 44-byte records, then the triangles of each in
// record order. The result is empty when no records follow, whatever `count` is.
Result<std::vector<XModelCollSurface>> xmodel_coll_surfaces(ZoneWalker& walker, const ZoneBytes& header,
                                                            std::uint64_t count) {
    std::vector<XModelCollSurface> out;
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 152), 4))) return out;
    const ZoneBytes records = BROV_TRY(take_recorded_bytes_srv(walker, count * XMODEL_COLL_SURFACE_BYTES));
    for (std::size_t i = 0; i < count; ++i) {
        const ZoneBytes record = slice_zone_array(records, i, XMODEL_COLL_SURFACE_BYTES);
        XModelCollSurface surface;
        // A zero word means that no triangles are stored, and the count at 4 is then ignored.
        if (read_u32_at(record, 0) != 0) {
            const std::uint64_t triangles = xmodel_count_at(record, 4);
            // Each triangle is 12 floats, 48 bytes, so a count of 10 takes 480 bytes.
            const ZoneBytes stored =
                BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, triangles * XMODEL_COLL_TRIANGLE_BYTES));
            for (std::size_t t = 0; t < triangles; ++t) {
                std::array<float, 12> triangle{};
                for (std::size_t f = 0; f < triangle.size(); ++f)
                    triangle[f] = read_f32_at(stored, XMODEL_COLL_TRIANGLE_BYTES * t + 4 * f);
                surface.triangles.push_back(triangle);
            }
        }
        surface.mins = xmodel_vec3_at(record, 8);
        surface.maxs = xmodel_vec3_at(record, 20);
        surface.value = read_u32_at(record, 32);
        surface.contents = read_u32_at(record, 36);
        surface.surface_flags = read_u32_at(record, 40);
        out.push_back(std::move(surface));
    }
    return out;
}

// Reads what the model's header points to. The calls from the name down to the geometry list
// follow the stored order and must keep it; the assignments after them only copy header fields.
Result<XModel> xmodel_body(ZoneWalker& walker, const ZoneBytes& header) {
    XModel model;
    model.name = BROV_TRY(read_zone_string_at_srv(walker, header, 0)).value_or(std::string());
    model.num_bones = read_u8_at(header, 4);
    model.num_root_bones = read_u8_at(header, 5);
    const std::uint64_t n = model.num_bones;
    // The number of bones that are not roots: 10 bones with 1 root give 9. A root count above the
    // bone count gives 0, where the subtraction would wrap to a huge number.
    const std::uint64_t k = model.num_root_bones > model.num_bones ? 0 : n - model.num_root_bones;
    const std::uint64_t surfaces = read_u8_at(header, 6);

    const SharedBlob names = BROV_TRY(xmodel_blob(walker, header, 8, 2, 2 * n, "bone names"));
    if (names.bytes) {
        const ZoneBytes stored{*names.bytes, names.address};
        for (std::size_t i = 0; i < stored.bytes.size() / 2; ++i)
            model.bone_names.push_back(read_u16_at(stored, 2 * i));
    }
    // The parent list, quats and trans have an entry for each of the k bones that are not roots,
    // of 1, 8 and 16 bytes. Part classes, base mats and bone info have one for each of the n
    // bones, of 1, 32 and 40 bytes.
    model.parent_list = xmodel_blob_bytes(BROV_TRY(xmodel_blob(walker, header, 12, 1, k, "parent list")));
    model.bone_quats = xmodel_blob_bytes(BROV_TRY(xmodel_blob(walker, header, 16, 2, 8 * k, "bone quats")));
    model.bone_trans = xmodel_blob_bytes(BROV_TRY(xmodel_blob(walker, header, 20, 4, 16 * k, "bone trans")));
    model.part_classes = xmodel_blob_bytes(BROV_TRY(xmodel_blob(walker, header, 24, 1, n, "part classes")));
    model.base_mats = xmodel_blob_bytes(BROV_TRY(xmodel_blob(walker, header, 28, 4, 32 * n, "base mats")));

    model.surfaces = BROV_TRY(xmodel_surfaces(walker, header, surfaces));
    // Uses the same count as the surfaces, so the two lists match by index when both are present.
    model.materials = BROV_TRY(xmodel_materials(walker, header, surfaces));
    // Kept apart from the list, because the list is empty when the header's pointer is null. A
    // negative stored count is 0 in both.
    model.coll_surface_count = static_cast<std::int32_t>(xmodel_count_at(header, 156));
    model.coll_surfaces = BROV_TRY(xmodel_coll_surfaces(walker, header, xmodel_count_at(header, 156)));
    model.bone_info = xmodel_blob_bytes(BROV_TRY(xmodel_blob(walker, header, 164, 4, 40 * n, "bone info")));
    model.phys_preset = BROV_TRY(walk_asset_phys_preset_srv(walker, read_pointer_token(header, 212),
                                                            header.address + 212, REFERENCE_FLAGS));
    // The geometry walk takes its record without aligning, so this call has to ready the position.
    // For a token that is not inline `phys_geoms` is left as it was.
    const PointerToken geoms = BROV_TRY(decode_plain_pointer_srv(walker, read_pointer_token(header, 216), 4));
    if (geoms.kind == TokenKind::Inline) model.phys_geoms = BROV_TRY(walk_phys_geom_list_srv(walker));

    for (std::size_t i = 0; i < model.lods.size(); ++i) {
        // The records start at 40 and are 28 bytes apart, so the second begins at 68.
        const std::size_t at = 40 + XMODEL_LOD_BYTES * i;
        XModelLod& lod = model.lods[i];
        lod.dist = read_f32_at(header, at);
        lod.counts = {read_u16_at(header, at + 4), read_u16_at(header, at + 6)};
        for (std::size_t w = 0; w < lod.words.size(); ++w) lod.words[w] = read_u32_at(header, at + 8 + 4 * w);
    }
    model.contents = read_u32_at(header, 160);
    model.radius = read_f32_at(header, 168);
    model.mins = xmodel_vec3_at(header, 172);
    model.maxs = xmodel_vec3_at(header, 184);
    model.lod_count = read_u8_at(header, 196);
    model.coll_lod = read_u8_at(header, 198);
    model.flags = read_u8_at(header, 208);
    return model;
}

}  // namespace

// Decodes one side record without its plane token at offset 0, which `walk_brush_list` has dealt
// with. The start is signed, so that a negative value can mark an entry without adjacency bytes.
// `index` must lie within the sides taken.
BrushSide brush_side_at(const ZoneBytes& sides, std::size_t index) {
    const std::size_t at = BRUSH_SIDE_BYTES * index;
    return {read_u32_at(sides, at + 4), static_cast<std::int16_t>(read_u16_at(sides, at + 8)),
            read_u8_at(sides, at + 10)};
}

// Takes the side records in one run and then the planes stored in place, in side order. `planes`
// gets exactly one element for each side, empty where no plane follows, so both lists share their
// indexes. The caller must have aligned the position.
Result<BrushList> walk_brush_list(ZoneWalker& walker, std::uint64_t count) {
    BrushList out;
    out.sides = BROV_TRY(take_recorded_bytes_srv(walker, count * BRUSH_SIDE_BYTES));
    for (std::size_t i = 0; i < count; ++i) {
        const PointerToken token = read_pointer_token(out.sides, BRUSH_SIDE_BYTES * i);
        switch (token.kind) {
            case TokenKind::Insert:
                // No slot is reserved for a plane, so an insert token ends the walk with an error.
                return Error("-2 token on a plain pointer");
            case TokenKind::Inline: {
                const ZoneBytes plane =
                    BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, BRUSH_PLANE_BYTES));
                out.planes.emplace_back(xmodel_plane_at(plane, 0));
                break;
            }
            case TokenKind::Null:
            // A plane named by address is not looked up here. Like a null one it leaves an empty
            // element, and `xmodel_brush` then turns to the shared plane list.
            case TokenKind::Offset:
                out.planes.emplace_back();
                break;
        }
    }
    return out;
}

// Takes the 12-byte records together and then the collision trees stored in place, in record
// order. A record is kept whether or not it has a tree.
Result<std::vector<RigidVertList>> walk_rigid_vert_lists_srv(ZoneWalker& walker, std::uint64_t count) {
    const ZoneBytes records = BROV_TRY(take_recorded_bytes_srv(walker, count * RIGID_VERT_LIST_BYTES));
    std::vector<RigidVertList> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = RIGID_VERT_LIST_BYTES * i;
        RigidVertList list;
        for (std::size_t v = 0; v < list.values.size(); ++v)
            list.values[v] = read_u16_at(records, at + 2 * v);
        switch (read_pointer_token(records, at + 8).kind) {
            case TokenKind::Null:
                break;
            case TokenKind::Insert:
                return Error("-2 token on a plain pointer");
            case TokenKind::Offset:
                // Trees are not kept, so one named by address is never looked up.
                count_missing_reference_srv(walker, "collision tree");
                break;
            case TokenKind::Inline:
                // The tree is dropped, but its bytes must still be taken, or the next read would
                // start inside it.
                BROV_TRY(xmodel_coll_tree(walker));
                break;
        }
        out.push_back(list);
    }
    return out;
}

// Reads one surface from its 56-byte record and the data behind it. The stored order is blend data
// (token at 24), vertices (28), rigid lists (36) and triangles, whose token at 12 comes before the
// others in the record but whose data come last.
Result<XModelSurface> walk_xmodel_surface_srv(ZoneWalker& walker, const ZoneBytes& record) {
    XModelSurface surface;
    surface.first = read_u8_at(record, 0);
    surface.flag = read_u8_at(record, 1) != 0;
    surface.vertex_count = read_u16_at(record, 2);
    surface.triangle_count = read_u16_at(record, 4);
    surface.value = read_u32_at(record, 8);
    for (std::size_t c = 0; c < surface.blend_counts.size(); ++c)
        surface.blend_counts[c] = read_u16_at(record, 16 + 2 * c);
    for (std::size_t w = 0; w < surface.words.size(); ++w) surface.words[w] = read_u32_at(record, 40 + 4 * w);

    const std::array<std::uint64_t, 4> c = {surface.blend_counts[0], surface.blend_counts[1],
                                            surface.blend_counts[2], surface.blend_counts[3]};
    // The four groups take 2, 6, 10 and 14 bytes a vertex: counts of 3, 1, 0 and 2 give 6 + 6 + 0
    // + 28 = 40 bytes. No block is named, so they come from the current one.
    surface.verts_blend = BROV_TRY(xmodel_bulk_blob(
        walker, record, 24, std::nullopt, 2, 2 * c[0] + 6 * c[1] + 10 * c[2] + 14 * c[3], "verts blend"));
    // 32 bytes a vertex, taken from the vertex block: 100 vertices are 3200 bytes, and the current
    // block does not move for them.
    surface.verts0 = BROV_TRY(xmodel_bulk_blob(walker, record, 28, ZoneBlock::Vertex, 16,
                                               32 * std::uint64_t{surface.vertex_count}, "verts0"));
    const std::uint64_t lists = read_u32_at(record, 32);
    std::optional<std::vector<RigidVertList>> rigid =
        BROV_TRY(walk_shared_object_srv<std::vector<RigidVertList>>(
            walker, read_pointer_token(record, 36), RIGID_VERT_LISTS, 4,
            [&](ZoneWalker& inner) { return walk_rigid_vert_lists_srv(inner, lists); }));
    // If the shared walk yields no object, the surface keeps an empty list and this is not an
    // error.
    if (rigid) surface.rigid_vert_lists = std::move(*rigid);
    // 6 bytes a triangle from the index block, so 10 triangles take 60.
    surface.tris = BROV_TRY(xmodel_bulk_blob(walker, record, 12, ZoneBlock::Index, 16,
                                             6 * std::uint64_t{surface.triangle_count}, "tris"));
    return surface;
}

// Reads the geometry list at the position its caller has aligned: the 44-byte list record, the run
// of geometry records, and then the brushes that these announce.
Result<PhysGeomList> walk_phys_geom_list_srv(ZoneWalker& walker) {
    const ZoneBytes list = BROV_TRY(take_recorded_bytes_srv(walker, PHYS_GEOM_LIST_BYTES));
    PhysGeomList out;
    // Filled before the token is looked at, so a list without geometries still returns its three
    // vectors.
    out.triples = {xmodel_vec3_at(list, 8), xmodel_vec3_at(list, 20), xmodel_vec3_at(list, 32)};
    switch (read_pointer_token(list, 4).kind) {
        case TokenKind::Null:
            return out;
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
        case TokenKind::Offset:
            // Geometries named by address are not looked up. The reference is counted as missing
            // and the list comes back with `geoms` empty.
            count_missing_reference_srv(walker, "phys geoms");
            return out;
        case TokenKind::Inline:
            break;
    }
    const std::uint64_t count = read_u32_at(list, 0);
    // The records are taken together, since the first brush is stored after the last of them.
    const ZoneBytes geoms = BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, count * PHYS_GEOM_BYTES));
    for (std::size_t i = 0; i < count; ++i) {
        const ZoneBytes record = slice_zone_array(geoms, i, PHYS_GEOM_BYTES);
        PhysGeom geom;
        // A non-zero word means that a brush follows in place. The brushes lie in record order, so
        // the loop must read them in that order.
        if (read_u32_at(record, 0) != 0) geom.brush = BROV_TRY(xmodel_brush(walker));
        geom.value = read_u32_at(record, 4);
        for (std::size_t t = 0; t < geom.triples.size(); ++t)
            geom.triples[t] = xmodel_vec3_at(record, 8 + 12 * t);
        out.geoms.push_back(std::move(geom));
    }
    return out;
}

Result<std::optional<AssetHandle>> walk_xmodel_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                   std::uint32_t flags, std::string_view short_name) {
    return walk_asset_header_srv(walker, token, slot, flags, short_name, XMODEL_VARIANT, XMODEL_BYTES,
                                 [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
                                     // The materials and the physics preset are walked inside the
                                     // body, before the model itself is appended; an error in one
                                     // of them keeps the model out of the list.
                                     XModel model = BROV_TRY(xmodel_body(w, header));
                                     return append_kept(w.kept.xmodels, std::move(model));
                                 });
}

}  // namespace brov::cod4::assets::model
