/*
 * Walks effects and impact-effect tables out of a zone stream. A record is taken whole first, and
 * then the data its tokens announce is taken in stream order, so the order of the calls is part of
 * the format: a step skipped or moved makes each later read start at the wrong place. Both asset
 * walks hand a callback to the shared header walk, which supplies the header bytes; the callback
 * appends the finished asset to the kept list and returns its index. Failures leave through
 * BROV_TRY at the first one, before the asset is appended.
 */
#include "cod4/assets/fx.h"

#include <algorithm>

#include "cod4/walk.h"

namespace brov::cod4::assets::fx {

namespace {

// The variant numbers become the kind half of the asset handle. They are not the type numbers in
// the zone's asset list, which the tests give as 25 and 26.
constexpr std::int32_t FX_VARIANT = 22;
constexpr std::int32_t IMPACT_FX_VARIANT = 23;
constexpr std::uint8_t MATERIAL_PAIR_KIND = 9;
constexpr std::size_t VELOCITY_SAMPLE_BYTES = 96;
constexpr std::size_t VISUAL_STATE_SAMPLE_BYTES = 48;
constexpr std::size_t TRAIL_BYTES = 28;
constexpr std::size_t TRAIL_VERTEX_BYTES = 20;
constexpr std::size_t IMPACT_EFFECTS = 29;
constexpr std::size_t IMPACT_EXTRA = 4;
// The extras follow the effects directly: 29 references of 4 bytes end at 116, and 4 more fill the
// entry's 132 bytes.
constexpr std::size_t IMPACT_EXTRA_AT = 116;

// Clamps before the cast; a count of -1 cast directly would become 2^64 - 1 and ask for a huge
// block.
std::uint64_t non_negative(std::int64_t n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0; }

// Samples the walk may skip: (intervals + 1) records when the token is not
// `Null`.
Result<std::optional<std::vector<std::uint8_t>>> walk_samples(ZoneWalker& walker, const ZoneBytes& element,
                                                              std::size_t token_at, std::size_t count_at,
                                                              std::size_t record_bytes) {
    if (read_pointer_token(element, token_at).kind == TokenKind::Null) {
        return std::optional<std::vector<std::uint8_t>>();
    }
    // The byte counts intervals, so there is one record more: 2 intervals of 96-byte records make
    // 3 · 96 = 288 bytes, and 0 still makes one record. The sum is 64-bit, so 255 gives 256 and
    // does not wrap to 0.
    const std::uint64_t n = (std::uint64_t{read_u8_at(element, count_at)} + 1) * record_bytes;
    return read_block_array_srv(walker, 4, n);
}

// The word at 188 has two meanings. For material pairs and for counts above 1 it is the token of
// an array; otherwise it is itself the token of the one visual. Changing the split at 1 would read
// a visual's token as an array's.
Result<std::vector<FxVisual>> walk_visuals(ZoneWalker& walker, const ZoneBytes& element, std::uint8_t kind) {
    const std::uint8_t count = read_u8_at(element, 177);
    const PointerToken token = read_pointer_token(element, 188);
    std::vector<FxVisual> visuals;
    if (kind == MATERIAL_PAIR_KIND) {
        // Without an array the list stays empty, even if the count is not 0.
        if (!BROV_TRY(align_block_position_srv(walker, token, 4))) return visuals;
        const ZoneBytes pairs = BROV_TRY(take_recorded_bytes_srv(walker, std::uint64_t{count} * 8));
        for (std::size_t i = 0; i < count; ++i) {
            MaterialPair pair;
            for (std::size_t m = 0; m < 2; ++m) {
                // Pair i starts at 8 · i, so the second material of pair 1 is at 12. The token's
                // address goes along with it, since the asset walk needs the slot as well as the
                // value.
                const std::size_t at = 8 * i + 4 * m;
                pair.materials[m] = BROV_TRY(walk_asset_material_srv(walker, read_pointer_token(pairs, at),
                                                                     pairs.address + at, REFERENCE_FLAGS));
            }
            visuals.emplace_back(pair);
        }
        return visuals;
    }
    if (count > 1) {
        if (!BROV_TRY(align_block_position_srv(walker, token, 4))) return visuals;
        const ZoneBytes array = BROV_TRY(take_recorded_bytes_srv(walker, std::uint64_t{count} * 4));
        for (std::size_t i = 0; i < count; ++i)
            visuals.push_back(BROV_TRY(walk_fx_visual_srv(walker, kind, array, 4 * i)));
        return visuals;
    }
    // A count of 0 also ends here and yields one visual, not none.
    visuals.push_back(BROV_TRY(walk_fx_visual_srv(walker, kind, element, 188)));
    return visuals;
}

Result<std::optional<FxTrail>> walk_trail(ZoneWalker& walker, const ZoneBytes& element) {
    if (!BROV_TRY(align_block_position_srv(walker, read_pointer_token(element, 244), 4))) {
        return std::optional<FxTrail>();
    }
    const ZoneBytes record = BROV_TRY(take_recorded_bytes_srv(walker, TRAIL_BYTES));
    FxTrail trail;
    for (std::size_t i = 0; i < trail.words.size(); ++i) trail.words[i] = read_u32_at(record, 4 * i);
    // The token decides, not the count: with a `Null` token nothing is taken from the stream, even
    // if the count is 7.
    if (read_pointer_token(record, 16).kind != TokenKind::Null) {
        // Counts are signed in the file; a negative one becomes an empty block.
        const std::uint64_t n = non_negative(static_cast<std::int32_t>(read_u32_at(record, 12)));
        const ZoneBytes vertices =
            BROV_TRY(take_aligned_recorded_bytes_srv(walker, 4, n * TRAIL_VERTEX_BYTES));
        for (std::size_t v = 0; v < n; ++v) {
            std::array<float, 5> vertex{};
            for (std::size_t f = 0; f < vertex.size(); ++f)
                vertex[f] = read_f32_at(vertices, TRAIL_VERTEX_BYTES * v + 4 * f);
            trail.vertices.push_back(vertex);
        }
    }
    if (read_pointer_token(record, 24).kind != TokenKind::Null) {
        const std::uint64_t n = non_negative(static_cast<std::int32_t>(read_u32_at(record, 20)));
        // Indices are 16-bit, so the stream is aligned to 2 here and not to 4 as for the vertices.
        const ZoneBytes indices = BROV_TRY(take_aligned_recorded_bytes_srv(walker, 2, n * 2));
        for (std::size_t i = 0; i < n; ++i) {
            // Joins two bytes with the low one first: 0x34, 0x12 gives 0x1234.
            trail.indices.push_back(
                static_cast<std::uint16_t>(read_u8_at(indices, 2 * i) | read_u8_at(indices, 2 * i + 1) << 8));
        }
    }
    return std::optional<FxTrail>(std::move(trail));
}

}  // namespace

// The kind alone decides how the token is read: 0 to 4 material, 5 model, 8 and 10 string. Kind 9
// gets its pairs in walk_visuals before this is called.
Result<FxVisual> walk_fx_visual_srv(ZoneWalker& walker, std::uint8_t kind, const ZoneBytes& buffer,
                                    std::size_t offset) {
    const PointerToken token = read_pointer_token(buffer, offset);
    // The address of the token itself, not of what it points to.
    const std::uint32_t slot = buffer.address + static_cast<std::uint32_t>(offset);
    if (kind <= 4) {
        return FxVisual(MaterialRef{BROV_TRY(walk_asset_material_srv(walker, token, slot, REFERENCE_FLAGS))});
    }
    if (kind == 5) {
        return FxVisual(ModelRef{BROV_TRY(walk_asset_xmodel_srv(walker, token, slot, REFERENCE_FLAGS))});
    }
    if (kind == 8 || kind == 10) return FxVisual(Named{BROV_TRY(read_zone_string_srv(walker, token)), kind});
    // Other kinds take nothing from the stream, even when the token says that data follows.
    return FxVisual(Empty{});
}

// Samples, visuals, names and trail are walked in the order their data lies in the stream, which
// is also the order of their tokens in the record.
Result<FxElement> walk_fx_element_srv(ZoneWalker& walker, const ZoneBytes& element) {
    FxElement out;
    out.kind = read_u8_at(element, 176);
    out.velocity_samples = BROV_TRY(walk_samples(walker, element, 180, 178, VELOCITY_SAMPLE_BYTES));
    out.visual_state_samples = BROV_TRY(walk_samples(walker, element, 184, 179, VISUAL_STATE_SAMPLE_BYTES));
    out.visuals = BROV_TRY(walk_visuals(walker, element, out.kind));
    for (std::size_t n = 0; n < out.names.size(); ++n)
        out.names[n] = BROV_TRY(read_zone_string_at_srv(walker, element, 216 + 4 * n));
    out.trail = BROV_TRY(walk_trail(walker, element));
    out.record = element.bytes;
    return out;
}

Result<std::vector<std::optional<std::uint32_t>>> walk_fx_refs_srv(ZoneWalker& walker,
                                                                   const ZoneBytes& buffer, std::size_t first,
                                                                   std::size_t count) {
    // Absent references stay in the list as empty entries, so a position in the result is still
    // the position in the table.
    std::vector<std::optional<std::uint32_t>> refs;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = first + 4 * i;
        refs.push_back(
            BROV_TRY(walk_asset_fx_srv(walker, read_pointer_token(buffer, at),
                                       buffer.address + static_cast<std::uint32_t>(at), REFERENCE_FLAGS)));
    }
    return refs;
}

Result<std::optional<AssetHandle>> walk_fx_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                               std::uint32_t flags, std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, FX_VARIANT, 32,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            Fx fx;
            // An absent name is kept as an empty string and is not a failure.
            fx.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
            fx.header_word_4 = read_u32_at(header, 4);
            fx.header_word_12 = read_u32_at(header, 12);
            // Summed in 64 bits and clamped only at the end, so a negative count offsets the
            // others: 1 - 1 + 2 gives 2 elements. In 32 bits, two counts of -2^31 and a 5 would
            // wrap to 5 instead of staying negative.
            std::int64_t sum = 0;
            for (std::size_t c = 0; c < fx.counts.size(); ++c) {
                fx.counts[c] = static_cast<std::int32_t>(read_u32_at(header, 16 + 4 * c));
                sum += fx.counts[c];
            }
            if (BROV_TRY(align_block_position_srv(w, read_pointer_token(header, 28), 4))) {
                const std::uint64_t n = non_negative(sum);
                // All element records lie together, followed by the data of element 0, then of
                // element 1 and so on. The whole array must therefore be taken before the first
                // element is walked.
                const ZoneBytes elements = BROV_TRY(take_recorded_bytes_srv(w, n * FX_ELEMENT_BYTES));
                for (std::size_t i = 0; i < n; ++i) {
                    fx.elements.push_back(
                        BROV_TRY(walk_fx_element_srv(w, slice_zone_array(elements, i, FX_ELEMENT_BYTES))));
                }
            }
            return append_kept(w.kept.fx, std::move(fx));
        });
}

Result<std::optional<AssetHandle>> walk_impactfx_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, IMPACT_FX_VARIANT, 8,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            ImpactFx table;
            table.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
            if (BROV_TRY(align_block_position_srv(w, read_pointer_token(header, 4), 4))) {
                // 12 · 132 = 1584 bytes, taken at once because effects stored inline follow the
                // whole array and not their own entry.
                const ZoneBytes array =
                    BROV_TRY(take_recorded_bytes_srv(w, IMPACT_ENTRIES * IMPACT_ENTRY_BYTES));
                for (std::size_t e = 0; e < IMPACT_ENTRIES; ++e) {
                    const ZoneBytes entry = slice_zone_array(array, e, IMPACT_ENTRY_BYTES);
                    ImpactFxEntry out;
                    // Effects before extras, as their tokens stand in the entry; inline effects
                    // come in the same order.
                    out.effects = BROV_TRY(walk_fx_refs_srv(w, entry, 0, IMPACT_EFFECTS));
                    out.extra = BROV_TRY(walk_fx_refs_srv(w, entry, IMPACT_EXTRA_AT, IMPACT_EXTRA));
                    table.entries.push_back(std::move(out));
                }
            }
            return append_kept(w.kept.impact_fx, std::move(table));
        });
}

}  // namespace brov::cod4::assets::fx
