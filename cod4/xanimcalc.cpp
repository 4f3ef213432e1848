/*
 * Turns an anim's packed streams into one rotation and one translation track per bone, then either
 * samples those tracks into weighted pose sums or converts them into the shared clip format.
 * Decoding first proves that the bone counts agree, then walks the streams in one fixed order,
 * because a value's place is known only from what was read before it. Sampling finds the key pair
 * around a clip fraction and adds the blended value to the sum that the bone map selects.
 * Conversion keeps the stored keys instead and normalises each rotation.
 */
#include "cod4/xanimcalc.h"

#include <fmt/ranges.h>

#include <bit>
#include <cmath>
#include <string_view>

#include "base/internal_error.h"
#include "cod4/walk.h"

namespace brov::cod4 {

namespace {

// One of the anim's streams, read forward; every take is bounded.
struct XAnimDataCursor {
    // Borrowed from the anim record, so the record must outlive the cursor.
    std::span<const std::uint8_t> bytes;
    std::string_view name;
    // Offset of the next unread byte. It moves only when a take succeeds and so never passes the
    // end of `bytes`.
    std::size_t position = 0;
};

// `take_xanim_bytes`: the n bytes at the position, or "{name} ends at
// {length} of {end}".
Result<std::span<const std::uint8_t>> take_xanim_bytes(XAnimDataCursor& cursor, std::size_t n) {
    const std::size_t end = cursor.position + n;
    // Testing n alone first rejects a huge count even if the sum above wrapped. Two bytes wanted
    // at position 3 of a 4-byte stream give end 5 and the error "ends at 4 of 5".
    if (n > cursor.bytes.size() || end > cursor.bytes.size())
        return make_error("{} ends at {} of {}", cursor.name, cursor.bytes.size(), end);
    const auto out = cursor.bytes.subspan(cursor.position, n);
    cursor.position = end;
    return out;
}

Result<std::uint8_t> take_xanim_u8(XAnimDataCursor& cursor) {
    const auto b = BROV_TRY(take_xanim_bytes(cursor, 1));
    return b[0];
}

// Low byte first: 0x34 then 0x12 gives 0x1234.
Result<std::uint16_t> take_xanim_u16(XAnimDataCursor& cursor) {
    const auto b = BROV_TRY(take_xanim_bytes(cursor, 2));
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

Result<float> take_xanim_f32(XAnimDataCursor& cursor) {
    const auto b = BROV_TRY(take_xanim_bytes(cursor, 4));
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    const std::uint32_t v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return std::bit_cast<float>(v);
}

Result<std::array<float, 3>> take_xanim_f32x3(XAnimDataCursor& cursor) {
    std::array<float, 3> out{};
    for (float& c : out) c = BROV_TRY(take_xanim_f32(cursor));
    return out;
}

// The six read positions of one decode. They advance independently and are shared by the bones of
// the clip, so reading two items of the same stream in the wrong order corrupts what follows.
struct XAnimStreams {
    XAnimDataCursor data_byte;
    XAnimDataCursor data_short;
    XAnimDataCursor data_int;
    XAnimDataCursor random_data_short;
    XAnimDataCursor random_data_byte;
    XAnimDataCursor indices;
};

// `read_key_frames`: a count word m, then m + 1 keys as bytes, or as u16
// from `dataShort` (m < 64) or `indices` after the large list's lookup table.
Result<std::vector<std::uint16_t>> read_key_frames(XAnimStreams& s, bool wide) {
    // Held in 32 bits so that m + 1 cannot wrap: a count word of 65535 means 65536 keys.
    const std::uint32_t m = BROV_TRY(take_xanim_u16(s.data_short));
    std::vector<std::uint16_t> keys;
    keys.reserve(m + 1);
    if (!wide) {
        // One byte per key is enough here, since a clip that is not wide ends at frame 255 or
        // earlier.
        const auto bytes = BROV_TRY(take_xanim_bytes(s.data_byte, m + 1));
        keys.assign(bytes.begin(), bytes.end());
        return keys;
    }
    XAnimDataCursor* from = &s.data_short;
    if (m >= 64) {
        // The lookup table is stepped over, not used, so that `dataShort` stands at the next item.
        // Its size grows by 2 bytes per 256 keys: m = 64 skips 4 bytes, m = 300 skips 6.
        BROV_TRY(take_xanim_bytes(s.data_short, ((m - 1) >> 8) * 2 + 4));
        from = &s.indices;
    }
    for (std::uint32_t i = 0; i <= m; ++i) keys.push_back(BROV_TRY(take_xanim_u16(*from)));
    return keys;
}

// `check_key_frames`.
Status check_key_frames(const std::vector<std::uint16_t>& keys, std::uint16_t last_frame,
                        const std::string& bone) {
    // front() and back() are valid because the reader returns at least one key. A clip whose last
    // frame is above 0 therefore needs two or more keys, while one with last frame 0 passes only
    // with the single key 0.
    if (keys.front() != 0 || keys.back() != last_frame) {
        return make_error("keys run Some({})..Some({}), the clip 0..{}", keys.front(), keys.back(),
                          last_frame)
            .context(fmt::format("bone {}", bone));
    }
    // Strict order matters later: two equal neighbours would make the key search divide by a zero
    // gap.
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i] <= keys[i - 1])
            return make_error("keys not ascending").context(fmt::format("bone {}", bone));
    }
    return ok();
}

// Checks the list before the caller reads one value per key, so a bad list is reported with its
// bone's name and not as a later stream error.
Result<std::vector<std::uint16_t>> checked_key_frames(XAnimStreams& s, bool wide, std::uint16_t last_frame,
                                                      const std::string& bone) {
    std::vector<std::uint16_t> keys = BROV_TRY(read_key_frames(s, wide));
    BROV_TRY(check_key_frames(keys, last_frame, bone));
    return keys;
}

Result<std::array<std::int16_t, 4>> take_rotation_value(XAnimDataCursor& cursor, bool full) {
    std::array<std::int16_t, 4> v{};
    // A half value stores only z and w, 4 bytes instead of 8, and leaves x and y at 0.
    for (std::size_t c = full ? 0 : 2; c < 4; ++c)
        v[c] = static_cast<std::int16_t>(BROV_TRY(take_xanim_u16(cursor)));
    return v;
}

// Steps 3 to 7 of the decode, after the names and counts are known good.
Status decode_xanim_tracks(const assets::model::XAnim& anim, XAnimTracksCod4& out) {
    // The names given here are the ones that appear in the stream error messages.
    XAnimStreams s{{anim.dataByte, "dataByte"},
                   {anim.dataShort, "dataShort"},
                   {anim.dataInt, "dataInt"},
                   {anim.randomDataShort, "randomDataShort"},
                   {anim.randomDataByte, "randomDataByte"},
                   {anim.indices, "indices"}};
    const std::uint16_t last_frame = anim.frame_count;
    // Frame 255 still fits a byte, so keys take 16 bits only from last frame 256 on.
    const bool wide = last_frame >= 256;
    const auto& counts = anim.bone_counts;
    const std::size_t n = out.bone_names.size();

    // Rotations carry no bone number; bones are ordered by kind. The first counts[0] bones have no
    // data and keep their default None track. With counts 2, 1, 0, 3, 0, bones 0 and 1 have none,
    // bone 2 is half keyed and bones 3 to 5 are half fixed.
    std::size_t slot = counts[0];
    for (std::size_t kind = 1; kind <= 4; ++kind) {
        const bool full = kind == 2 || kind == 4;
        for (std::size_t i = 0; i < counts[kind]; ++i) {
            XAnimRotationTrack track;
            track.kind = full ? XAnimRotationTrack::Kind::Full : XAnimRotationTrack::Kind::Half;
            // Kinds 1 and 2 are keyed, with values from `randomDataShort`; kinds 3 and 4 are a
            // single value from `dataShort`, the stream that also holds the key count words.
            if (kind <= 2) {
                track.keys = BROV_TRY(checked_key_frames(s, wide, last_frame, at(out.bone_names, slot)));
                track.values.reserve(track.keys->size());
                for (std::size_t k = 0; k < track.keys->size(); ++k)
                    track.values.push_back(BROV_TRY(take_rotation_value(s.random_data_short, full)));
            } else {
                track.values.push_back(BROV_TRY(take_rotation_value(s.data_short, full)));
            }
            at(out.rotations, slot) = std::move(track);
            ++slot;
        }
    }

    // Translations name their bone with a byte, so they may come in any bone order. As the kind
    // counts add up to n, refusing repeats also means that no bone is left out.
    std::vector<std::uint8_t> seen(n, 0);
    for (std::size_t kind = 5; kind <= 8; ++kind) {
        for (std::size_t i = 0; i < counts[kind]; ++i) {
            const std::uint8_t b = BROV_TRY(take_xanim_u8(s.data_byte));
            // The range test must come first, as it guards the lookup in `seen`.
            if (b >= n || seen[b] != 0) return make_error("trans bone {}", b);
            seen[b] = 1;
            XAnimTranslationTrack track;
            // Kind 5 is keyed with byte components, kind 6 keyed with 16-bit ones, kind 7 fixed.
            // Kind 8 reads nothing beyond its bone byte and stays None.
            if (kind <= 6) {
                track.kind = XAnimTranslationTrack::Kind::Keyed;
                track.keys = BROV_TRY(checked_key_frames(s, wide, last_frame, out.bone_names[b]));
                // Offset comes before scale in `dataInt`, three floats each, once per track and
                // not per key.
                track.offset = BROV_TRY(take_xanim_f32x3(s.data_int));
                track.scale = BROV_TRY(take_xanim_f32x3(s.data_int));
                track.values.reserve(track.keys.size());
                for (std::size_t k = 0; k < track.keys.size(); ++k) {
                    std::array<std::uint16_t, 3> v{};
                    for (std::uint16_t& c : v)
                        c = kind == 5 ? BROV_TRY(take_xanim_u8(s.random_data_byte))
                                      : BROV_TRY(take_xanim_u16(s.random_data_short));
                    track.values.push_back(v);
                }
            } else if (kind == 7) {
                track.kind = XAnimTranslationTrack::Kind::Fixed;
                track.fixed = BROV_TRY(take_xanim_f32x3(s.data_int));
            }
            out.translations[b] = std::move(track);
        }
    }

    // Bytes left over mean the streams were not laid out as the counts claimed, so the decode
    // fails. `indices` is not held to this check.
    for (const XAnimDataCursor* cursor :
         {&s.data_byte, &s.data_short, &s.data_int, &s.random_data_short, &s.random_data_byte}) {
        if (cursor->position != cursor->bytes.size())
            return make_error("{} read {} of {}", cursor->name, cursor->position, cursor->bytes.size());
    }
    return ok();
}

}  // namespace

std::string script_string_or_empty(std::span<const std::optional<std::string>> strings, std::uint32_t index) {
    if (index >= strings.size() || !strings[index]) return {};
    return *strings[index];
}

Result<XAnimTracksCod4> decode_xanim_keys(const ZoneAssets& zone, const assets::model::XAnim& anim) {
    return decode_xanim_keys(zone.script_strings, anim);
}

Result<XAnimTracksCod4> decode_xanim_keys(std::span<const std::optional<std::string>> script_strings,
                                          const assets::model::XAnim& anim) {
    XAnimTracksCod4 out;
    out.name = anim.name;
    out.bone_names.reserve(anim.bone_names.size());
    // A missing name becomes an empty string and keeps its place, so bone positions still match
    // the tracks.
    for (const std::uint16_t index : anim.bone_names)
        out.bone_names.push_back(script_string_or_empty(script_strings, index));

    const auto& counts = anim.bone_counts;
    std::uint32_t rotation_sum = 0;
    std::uint32_t translation_sum = 0;
    // Entries 0 to 4 count rotation kinds, 5 to 8 translation kinds, and 9 is the bone total. A
    // three-bone anim could hold 1, 2, 0, 0, 0, then 0, 1, 0, 2, then 3.
    for (std::size_t k = 0; k <= 4; ++k) rotation_sum += counts[k];
    for (std::size_t k = 5; k <= 8; ++k) translation_sum += counts[k];
    const std::size_t n = out.bone_names.size();
    // The track decoder relies on this: its running rotation slot stays below n only because the
    // rotation counts add up to n.
    if (n != counts[9] || rotation_sum != counts[9] || translation_sum != counts[9])
        return make_error("{}: bone counts [{}] for {} names", anim.name, fmt::join(counts, ", "), n);

    // The None defaults are the final result for bones whose kind has no stored data, so both
    // lists must be full-sized before decoding.
    out.rotations.assign(n, XAnimRotationTrack{});
    out.translations.assign(n, XAnimTranslationTrack{});
    out.frame_rate = anim.frame_rate;
    out.frequency = anim.frequency;
    out.last_frame = anim.frame_count;
    out.looping = anim.looping;
    if (Status decoded = decode_xanim_tracks(anim, out); !decoded)
        return std::move(decoded.error()).context(anim.name);
    return out;
}

// ---------------------------------------------------------------------------
// Sampling.

XAnimSamplePointCod4 xanim_sample_point_cod4(std::uint16_t last_frame, float x) {
    XAnimSamplePointCod4 p;
    // Exact in double, since a 16-bit integer times a 24-bit significand needs at most 40 bits.
    const double product = static_cast<double>(last_frame) * static_cast<double>(x);
    const float rounded = static_cast<float>(product);
    p.wide = last_frame >= 256;
    p.time = p.wide ? static_cast<double>(rounded) : product;
    // These tests keep the integer cast below in range, where it would otherwise be undefined. NaN
    // is tested by itself because it would fail both comparisons and reach the cast. 4294967040 is
    // the largest float below 2^32.
    if (std::isnan(rounded) || rounded < 0.0f) {
        p.frame = 0;
    } else if (rounded > 4294967040.0f) {
        p.frame = 4294967295u;
    } else {
        p.frame = static_cast<std::uint32_t>(rounded);
    }
    p.at_end = x == 1.0f || last_frame == 0;
    return p;
}

XAnimKeyCod4 find_key_cod4(const XAnimSamplePointCod4& point, std::span<const std::uint16_t> keys) {
    const std::size_t n = keys.size();
    if (n == 0) internal_error("an anim track has no keys");
    // Handles the cases without a following key. It also ensures n is at least 2 below, so n - 2
    // cannot wrap.
    if (n == 1 || point.at_end) return {n - 1, std::nullopt};
    // Stops at the second-to-last key at the latest, so callers may read index + 1 whenever `frac`
    // is set. With keys 0, 10, 30 and time 12, the index is 1 and the fraction (12 - 10) / 20 =
    // 0.1.
    std::size_t i = 0;
    while (i < n - 2 && point.frame >= keys[i + 1]) ++i;
    // The whole frame chose the key, but the fraction uses `time`, which keeps the part of a frame
    // that truncation dropped.
    double frac = (point.time - static_cast<double>(keys[i])) /
                  static_cast<double>(static_cast<std::uint16_t>(keys[i + 1] - keys[i]));
    if (point.wide) frac = static_cast<double>(static_cast<float>(frac));
    return {i, frac};
}

float xanim_component_cod4(std::int16_t c) {
    // Slightly more than 2^-15, so that 32767 rounds to exactly 1.0. Multiplying may differ in the
    // last bit from the division used for clip conversion, so the two are not interchangeable.
    constexpr float INV_32767 = std::bit_cast<float>(0x38000100u);
    return static_cast<float>(c) * INV_32767;
}

void accumulate_rotation_cod4(std::array<float, 4>& sum, float weight, const std::array<std::int16_t, 4>& a,
                              const std::optional<std::pair<std::array<std::int16_t, 4>, double>>& b) {
    const double w = weight;
    if (!b) {
        for (std::size_t c = 0; c < 4; ++c)
            sum[c] = static_cast<float>(static_cast<double>(sum[c]) +
                                        static_cast<double>(xanim_component_cod4(a[c])) * w);
        return;
    }
    // Splits the weight between the two keys: weight 0.5 at fraction 0.25 gives B 0.125 and A
    // 0.375.
    const double d = b->second * w;
    const double e = w - d;
    for (std::size_t c = 0; c < 4; ++c) {
        // A is added before B and the result is rounded once; regrouping the terms could change
        // the stored bits.
        sum[c] = static_cast<float>(
            (static_cast<double>(sum[c]) + static_cast<double>(xanim_component_cod4(a[c])) * e) +
            static_cast<double>(xanim_component_cod4(b->first[c])) * d);
    }
}

namespace {

// Returns null for an anim bone that the map omits or flags 0, which the caller skips.
AnimBoneSum* xanim_mapped_sum(XAnimBoneMapCod4 bone_map, std::size_t j, std::span<AnimBoneSum> sums) {
    if (j >= bone_map.size() || bone_map[j].first == 0) return nullptr;
    const std::uint32_t m = bone_map[j].second;
    if (m >= sums.size()) internal_error("an anim bone map names a bone past the sums");
    return &sums[m];
}

void sample_xanim_rotation(const XAnimRotationTrack& track, const XAnimSamplePointCod4& point, float weight,
                           AnimBoneSum& sum) {
    if (track.kind == XAnimRotationTrack::Kind::None) {
        // No rotation counts as the identity at full weight, so only w grows. Skipping it would
        // let other clips in the blend dominate the bone.
        sum.q[3] += weight;
        return;
    }
    if (!track.keys) {
        accumulate_rotation_cod4(sum.q, weight, at(track.values, 0), std::nullopt);
        return;
    }
    const XAnimKeyCod4 key = find_key_cod4(point, *track.keys);
    // An exact hit must not touch index + 1: at the clip's end the index is already the last one.
    if (!key.frac) {
        accumulate_rotation_cod4(sum.q, weight, at(track.values, key.index), std::nullopt);
        return;
    }
    accumulate_rotation_cod4(sum.q, weight, at(track.values, key.index),
                             std::pair{at(track.values, key.index + 1), *key.frac});
}

void sample_xanim_translation(const XAnimTranslationTrack& track, const XAnimSamplePointCod4& point,
                              float weight, AnimBoneSum& sum) {
    const double w = weight;
    switch (track.kind) {
        case XAnimTranslationTrack::Kind::None:
            break;
        case XAnimTranslationTrack::Kind::Fixed:
            for (std::size_t c = 0; c < 3; ++c)
                sum.t[c] = static_cast<float>(static_cast<double>(sum.t[c]) +
                                              static_cast<double>(track.fixed[c]) * w);
            break;
        case XAnimTranslationTrack::Kind::Keyed: {
            const XAnimKeyCod4 key = find_key_cod4(point, track.keys);
            const auto& a = at(track.values, key.index);
            const std::array<std::uint16_t, 3>* b = key.frac ? &at(track.values, key.index + 1) : nullptr;
            for (std::size_t c = 0; c < 3; ++c) {
                double u = a[c];
                // Blends the stored integers first and scales afterwards: 100 and 200 at fraction
                // 0.25 give 125, which offset -5 and scale 0.5 turn into 57.5.
                if (b != nullptr) u = u + (static_cast<double>((*b)[c]) - u) * *key.frac;
                const double t =
                    static_cast<double>(track.offset[c]) + u * static_cast<double>(track.scale[c]);
                sum.t[c] = static_cast<float>(static_cast<double>(sum.t[c]) + t * w);
            }
            break;
        }
    }
    // Added for None as well, so such a bone counts as a zero translation. The rotation pass does
    // not touch this field, which keeps the weight from being counted twice.
    sum.weight += weight;
}

}  // namespace

void sample_xanim_cod4(const XAnimTracksCod4& tracks, XAnimBoneMapCod4 bone_map, float x, float weight,
                       std::span<AnimBoneSum> sums) {
    // The fraction is resolved once, since the tracks of a clip share its last frame.
    const XAnimSamplePointCod4 point = xanim_sample_point_cod4(tracks.last_frame, x);
    const std::size_t bones = std::min(tracks.rotations.size(), bone_map.size());
    for (std::size_t j = 0; j < bones; ++j) {
        if (AnimBoneSum* sum = xanim_mapped_sum(bone_map, j, sums))
            sample_xanim_rotation(tracks.rotations[j], point, weight, *sum);
    }
    const std::size_t moved = std::min(tracks.translations.size(), bone_map.size());
    for (std::size_t j = 0; j < moved; ++j) {
        if (AnimBoneSum* sum = xanim_mapped_sum(bone_map, j, sums))
            sample_xanim_translation(tracks.translations[j], point, weight, *sum);
    }
}

// ---------------------------------------------------------------------------
// Conversion.

std::array<float, 4> normalised_quat_cod4(const std::array<float, 4>& q) {
    // The grouping of the additions is part of the result, as float sums depend on order. The
    // length is a divisor below, so at least one component must be non-zero.
    const float n = (q[0] * q[0] + q[2] * q[2]) + (q[1] * q[1] + q[3] * q[3]);
    const float r = std::sqrt(n);
    return {q[0] / r, q[1] / r, q[2] / r, q[3] / r};
}

std::array<float, 4> quat_from_components_cod4(const std::array<std::int16_t, 4>& c) {
    std::array<float, 4> q{};
    for (std::size_t i = 0; i < 4; ++i) q[i] = static_cast<float>(c[i]) / 32767.0f;
    return normalised_quat_cod4(q);
}

std::uint16_t note_frame_cod4(float time, std::uint16_t last_frame) {
    // Halves round away from zero: time 0.5 in a clip with last frame 31 gives 15.5 and so frame
    // 16.
    const float f = std::round(time * static_cast<float>(last_frame));
    if (std::isnan(f) || f <= 0.0f) return 0;
    if (f >= 65535.0f) return 65535;
    return static_cast<std::uint16_t>(f);
}

world::XAnimV14 xanim_clip_from_tracks(std::span<const std::optional<std::string>> script_strings,
                                       const assets::model::XAnim& anim, const XAnimTracksCod4& tracks) {
    world::XAnimV14 clip;
    clip.name = tracks.name;
    // Frames are numbered from 0, so last frame 30 means 31 frames; the wider type also holds
    // 65536.
    clip.frames = static_cast<std::uint32_t>(tracks.last_frame) + 1;
    clip.framerate = tracks.frame_rate;
    clip.looping = tracks.looping;
    clip.parts.reserve(tracks.bone_names.size());
    for (std::size_t j = 0; j < tracks.bone_names.size(); ++j) {
        world::XAnimPart part;
        part.name = tracks.bone_names[j];
        const XAnimRotationTrack& rotation = at(tracks.rotations, j);
        if (rotation.kind == XAnimRotationTrack::Kind::None) {
            // A bone without rotation still gets one identity key at frame 0, so its key list is
            // not empty.
            part.rot_keys.push_back({0, {0.0f, 0.0f, 0.0f, 1.0f}});
        } else {
            for (std::size_t k = 0; k < rotation.values.size(); ++k) {
                // A fixed rotation has no key list, and its one value is placed at frame 0.
                const std::uint16_t frame = rotation.keys ? at(*rotation.keys, k) : 0;
                part.rot_keys.push_back({frame, quat_from_components_cod4(rotation.values[k])});
            }
        }
        const XAnimTranslationTrack& translation = at(tracks.translations, j);
        switch (translation.kind) {
            case XAnimTranslationTrack::Kind::None:
                part.trans_keys.push_back({0, {0.0f, 0.0f, 0.0f}});
                break;
            case XAnimTranslationTrack::Kind::Fixed:
                part.trans_keys.push_back({0, translation.fixed});
                break;
            case XAnimTranslationTrack::Kind::Keyed: {
                const std::size_t keys = std::min(translation.keys.size(), translation.values.size());
                for (std::size_t k = 0; k < keys; ++k) {
                    world::XAnimTransKey key{translation.keys[k], {}};
                    for (std::size_t c = 0; c < 3; ++c) {
                        // Worked out in single precision, unlike sampling, which does the same sum
                        // in double; the last bits can differ.
                        const float scaled =
                            static_cast<float>(translation.values[k][c]) * translation.scale[c];
                        key.pos[c] = scaled + translation.offset[c];
                    }
                    part.trans_keys.push_back(key);
                }
                break;
            }
        }
        clip.parts.push_back(std::move(part));
    }
    clip.notetracks.reserve(anim.notetracks.size());
    for (const auto& note : anim.notetracks)
        clip.notetracks.push_back({script_string_or_empty(script_strings, note.name),
                                   note_frame_cod4(note.time, tracks.last_frame)});
    // Root motion goes into a part of its own. Its rotation keys store two components, used as z
    // and w, so the turn is about z alone.
    if (anim.delta_part) {
        world::XAnimPart delta;
        for (const auto& key : anim.delta_part->quat_keys)
            delta.rot_keys.push_back(
                {key.frame, quat_from_components_cod4({0, 0, key.value[0], key.value[1]})});
        for (const auto& key : anim.delta_part->trans_keys)
            delta.trans_keys.push_back({key.frame, key.value});
        clip.delta = std::move(delta);
    }
    return clip;
}

}  // namespace brov::cod4
