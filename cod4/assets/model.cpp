#include "cod4/assets/model.h"

#include "cod4/walk.h"

namespace brov::cod4::assets::model {

namespace {

constexpr std::int32_t XANIM_VARIANT = 1;
constexpr std::uint32_t XANIM_BYTES = 88;
constexpr std::size_t XANIM_BONE_COUNT = 10;
constexpr std::size_t XANIM_NOTETRACK_BYTES = 8;
constexpr std::uint32_t XANIM_WIDE_FRAMES = 256;

std::int16_t xanim_i16_at(const ZoneBytes& bytes, std::size_t offset) {
    return static_cast<std::int16_t>(read_u16_at(bytes, offset));
}

// The data of the pointer field at `offset` of `structure`, in place: none
// for 0, else the bytes at the current position aligned to `alignment`.
Result<ZoneBytes> xanim_inline_array(ZoneWalker& walker, const ZoneBytes& structure, std::size_t offset,
                                     std::uint32_t alignment, std::uint64_t n) {
    const PointerToken token = read_pointer_token(structure, offset);
    if (!BROV_TRY(align_block_position_srv(walker, token, alignment))) return ZoneBytes{};
    return take_recorded_bytes_srv(walker, n);
}

std::vector<std::uint16_t> xanim_frame_indexes(const ZoneBytes& stored, std::uint64_t count, bool wide) {
    std::vector<std::uint16_t> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(wide ? read_u16_at(stored, 2 * i) : read_u8_at(stored, i));
    }
    return out;
}

Status xanim_translation(ZoneWalker& walker, bool wide, XAnimDeltaPart& part) {
    BROV_TRY(align_current_srv(walker, 4));
    const ZoneBytes head = BROV_TRY(take_recorded_bytes_srv(walker, 4));
    const std::uint64_t size = read_u16_at(head, 0);
    const bool small = read_u8_at(head, 2) != 0;
    if (size == 0) {
        const ZoneBytes key = BROV_TRY(take_recorded_bytes_srv(walker, 12));
        part.trans_keys.push_back({0, {read_f32_at(key, 0), read_f32_at(key, 4), read_f32_at(key, 8)}});
        return ok();
    }
    const ZoneBytes range = BROV_TRY(take_recorded_bytes_srv(walker, 28));
    for (std::size_t a = 0; a < 3; ++a) {
        part.trans_mins[a] = read_f32_at(range, 4 * a);
        part.trans_size[a] = read_f32_at(range, 12 + 4 * a);
    }
    const std::uint64_t keys = size + 1;
    const ZoneBytes stored_frames = BROV_TRY(take_recorded_bytes_srv(walker, keys * (wide ? 2 : 1)));
    const std::vector<std::uint16_t> frames = xanim_frame_indexes(stored_frames, keys, wide);
    const std::uint32_t alignment = small ? 1 : 4;
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(range, 24), alignment))) return ok();
    const ZoneBytes values = BROV_TRY(take_recorded_bytes_srv(walker, keys * 3 * (small ? 1 : 2)));
    for (std::size_t i = 0; i < keys; ++i) {
        std::array<std::uint16_t, 3> raw{};
        XAnimTransKey key{frames[i], {}};
        for (std::size_t a = 0; a < 3; ++a) {
            raw[a] = small ? read_u8_at(values, 3 * i + a) : read_u16_at(values, 2 * (3 * i + a));
            key.value[a] = part.trans_mins[a] + part.trans_size[a] * static_cast<float>(raw[a]);
        }
        part.trans_keys.push_back(key);
        part.trans_raw.push_back(raw);
    }
    return ok();
}

Status xanim_rotation(ZoneWalker& walker, bool wide, XAnimDeltaPart& part) {
    BROV_TRY(align_current_srv(walker, 4));
    const ZoneBytes head = BROV_TRY(take_recorded_bytes_srv(walker, 4));
    const std::uint64_t size = read_u16_at(head, 0);
    const ZoneBytes second = BROV_TRY(take_recorded_bytes_srv(walker, 4));
    if (size == 0) {
        part.quat_keys.push_back({0, {xanim_i16_at(second, 0), xanim_i16_at(second, 2)}});
        return ok();
    }
    const std::uint64_t keys = size + 1;
    const ZoneBytes stored_frames = BROV_TRY(take_aligned_recorded_bytes_srv(walker, 1, keys * (wide ? 2 : 1)));
    const std::vector<std::uint16_t> frames = xanim_frame_indexes(stored_frames, keys, wide);
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(second, 0), 4))) return ok();
    const ZoneBytes values = BROV_TRY(take_recorded_bytes_srv(walker, keys * 4));
    for (std::size_t i = 0; i < keys; ++i) {
        part.quat_keys.push_back({frames[i], {xanim_i16_at(values, 4 * i), xanim_i16_at(values, 4 * i + 2)}});
    }
    return ok();
}

Result<XAnim> xanim_body(ZoneWalker& walker, const ZoneBytes& header) {
    XAnim anim;
    anim.name = BROV_TRY(read_zone_string_at_srv(walker, header, 0)).value_or(std::string());
    anim.frame_count = read_u16_at(header, 14);
    for (std::size_t i = 0; i < XANIM_BONE_COUNT; ++i) anim.bone_counts[i] = read_u8_at(header, 18 + i);
    const bool wide = anim.frame_count >= XANIM_WIDE_FRAMES;

    const std::uint64_t bones = anim.bone_counts[XANIM_BONE_COUNT - 1];
    const ZoneBytes names = BROV_TRY(xanim_inline_array(walker, header, 48, 2, 2 * bones));
    for (std::size_t i = 0; i < names.bytes.size() / 2; ++i) anim.bone_names.push_back(read_u16_at(names, 2 * i));

    const std::size_t notetrack_count = read_u8_at(header, 28);
    const ZoneBytes notetracks =
        BROV_TRY(xanim_inline_array(walker, header, 80, 4, XANIM_NOTETRACK_BYTES * notetrack_count));
    if (!notetracks.bytes.empty()) anim.notetracks = read_notetracks(notetracks, notetrack_count);

    if (BROV_TRY(align_block_position_srv(walker, read_pointer_token(header, 84), 4))) {
        anim.delta_part = BROV_TRY(walk_xanim_delta_part_srv(walker, wide));
    }

    const std::uint64_t index_width = wide ? 2 : 1;
    anim.dataByte = BROV_TRY(xanim_inline_array(walker, header, 52, 1, read_u16_at(header, 4))).bytes;
    anim.dataShort = BROV_TRY(xanim_inline_array(walker, header, 56, 2, 2 * std::uint64_t{read_u16_at(header, 6)})).bytes;
    anim.dataInt = BROV_TRY(xanim_inline_array(walker, header, 60, 4, 4 * std::uint64_t{read_u16_at(header, 8)})).bytes;
    anim.randomDataShort =
        BROV_TRY(xanim_inline_array(walker, header, 64, 2, 2 * std::uint64_t{read_u32_at(header, 32)})).bytes;
    anim.randomDataByte = BROV_TRY(xanim_inline_array(walker, header, 68, 1, read_u16_at(header, 10))).bytes;
    anim.randomDataInt =
        BROV_TRY(xanim_inline_array(walker, header, 72, 4, 4 * std::uint64_t{read_u16_at(header, 12)})).bytes;
    anim.indices = BROV_TRY(xanim_inline_array(walker, header, 76, static_cast<std::uint32_t>(index_width),
                                               index_width * read_u32_at(header, 36)))
                       .bytes;
    return anim;
}

}  // namespace

std::vector<XAnimNotetrack> read_notetracks(const ZoneBytes& stored, std::size_t count) {
    std::vector<XAnimNotetrack> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back({read_u16_at(stored, XANIM_NOTETRACK_BYTES * i),
                       read_f32_at(stored, XANIM_NOTETRACK_BYTES * i + 4)});
    }
    return out;
}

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
                                     anim.looping = read_u8_at(header, 16) != 0;
                                     anim.delta = read_u8_at(header, 17) != 0;
                                     anim.anim_kind = read_u8_at(header, 29);
                                     anim.frame_rate = read_f32_at(header, 40);
                                     anim.frequency = read_f32_at(header, 44);
                                     return append_kept(w.kept.xanims, std::move(anim));
                                 });
}

}  // namespace brov::cod4::assets::model
