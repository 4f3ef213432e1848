/*
 * Decodes xanim bytes into a finished record, evaluates a track at a time, and derives length,
 * duration and travelled distance. The readers share one cursor and consume it strictly in file
 * order: header, optional delta part, two bit arrays, part names, part data, note tracks. A read
 * that is skipped or moved therefore shifts whatever follows it. Rotation keys are built in a
 * float and an integer form side by side, and the sampler works on the float form. Timing reuses
 * the sampler, evaluating the delta part at the first and last frame.
 */
#include "world/xanim.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/x87.h"

namespace brov::world {
namespace {

// 32767², the squared length of a stored unit quaternion.
constexpr std::int64_t UNIT_SQUARED = 1073676289;

// Truncation toward zero that saturates: negative and NaN give 0, 2^32 and
// above the maximum. World code cannot reach the wire codec's signed twin.
std::uint32_t trunc_to_u32(double f) {
    // Written as a negated comparison so that NaN, which fails every ordering test, lands here
    // too. Both range checks must come before the cast, because converting an out-of-range double
    // to an integer is undefined. 29.97 gives 29.
    if (!(f > 0.0)) return 0;
    if (f >= 4294967296.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(f);
}

// Widened first, so -32768 becomes 32768 and narrows back to -32768 instead of overflowing.
std::int16_t negate_wrapping(std::int16_t v) { return static_cast<std::int16_t>(-static_cast<std::int32_t>(v)); }

// The pairing of the sums is part of the result: float addition is not associative, so regrouping
// the terms can change the last bit.
float norm4(float x, float y, float z, float w) { return std::sqrt((x * x + z * z) + (y * y + w * w)); }

// The frame numbers of K keys: stored only when 2 ≤ K < F, as u8 while F
// fits in a byte, else u16; implicit 0..K−1 otherwise.
Result<std::vector<std::uint16_t>> read_frame_indices(std::string_view name, ByteCursor& cur, std::uint32_t count,
                                                      std::uint32_t frames) {
    std::vector<std::uint16_t> out;
    // The callers have already rejected a count above the frame count, so the implicit case is 0,
    // 1 or exactly one key per frame. With 10 frames, 3 keys read three bytes here, while 10 keys
    // read nothing and get frames 0 to 9.
    if (count >= 2 && count < frames) {
        // 256 frames end at index 255, which still fits a byte; the 257th frame has index 256 and
        // needs two.
        const bool wide = frames >= 257;
        const std::uint64_t left = cur.size() - cur.position();
        // Room is reserved for no more entries than the remaining bytes could hold, so a large
        // count in a short file costs no memory before the read fails.
        out.reserve(std::min<std::uint64_t>(count, left / (wide ? 2 : 1)));
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint16_t v = 0;
            if (wide)
                v = BROV_TRY(cur.u16());
            else
                v = BROV_TRY(cur.u8());
            // Bracket search relies on this order, and strict ascent also keeps the gap between
            // neighbouring keys above zero.
            if (!out.empty() && v <= out.back()) return make_error("{}: frame index list is not ascending", name);
            out.push_back(v);
        }
        return out;
    }
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint16_t>(i));
    return out;
}

// Rebuilds w of a stored (x, y, z) and gives both forms of the key.
void rebuild_quat(std::int16_t x, std::int16_t y, std::int16_t z, std::uint16_t frame, XAnimPart& part) {
    // Summed in 64 bits because three squares can reach 3 × 2^30, which does not fit a signed
    // 32-bit integer.
    const std::int64_t s = std::int64_t{x} * x + std::int64_t{y} * y + std::int64_t{z} * z;
    std::int16_t w = 0;
    // When x, y and z alone reach unit length or rounding pushed them past it, w stays 0 and no
    // negative number reaches the root. Otherwise w is the rounded positive root: for x = y = 0
    // and z = 23170 the root is about 23169.54, so w becomes 23170.
    if (s < UNIT_SQUARED) {
        const double r = std::floor(std::sqrt(static_cast<double>(UNIT_SQUARED - s)) + 0.5);
        w = static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
    }
    part.packed_rot_keys.push_back({x, y, z, w});
    const float fx = x, fy = y, fz = z, fw = w;
    // Divides by the real length, not by 32767, since rounding of the stored values and of w
    // leaves the integer key slightly off unit length. The length cannot be zero: x = y = z = 0
    // gives w = 32767.
    const float n = norm4(fx, fy, fz, fw);
    part.rot_keys.push_back(XAnimRotKey{frame, {fx / n, fy / n, fz / n, fw / n}});
}

// A quaternion and its negation are the same rotation, so this changes only which way a blend
// travels. Both forms are negated together to keep them describing the same key.
void negate_key(XAnimPart& part, std::size_t i) {
    for (float& c : part.rot_keys[i].quat) c = -c;
    for (std::int16_t& c : part.packed_rot_keys[i]) c = negate_wrapping(c);
}

Status read_trans_keys(std::string_view name, ByteCursor& cur, std::uint32_t count, std::uint32_t frames,
                       XAnimPart& part) {
    const std::vector<std::uint16_t> at = BROV_TRY(read_frame_indices(name, cur, count, frames));
    // A position takes 12 bytes, three 32-bit floats. The positions follow the whole frame list
    // rather than being interleaved with it.
    part.trans_keys.reserve(std::min<std::uint64_t>(count, (cur.size() - cur.position()) / 12));
    for (std::uint16_t frame : at) part.trans_keys.push_back(XAnimTransKey{frame, BROV_TRY(cur.f32x3())});
    return ok();
}

// The delta part has its rotations first and its translations after them, each with its own count.
// Its rotation keys store z alone, so x and y are 0 and the rotation is about the z axis. A zero
// count leaves that key list empty.
Result<XAnimPart> read_delta_part(std::string_view name, ByteCursor& cur, std::uint32_t frames) {
    XAnimPart delta;
    const std::uint16_t rot = BROV_TRY(cur.u16());
    if (rot > frames) return make_error("{}: delta rot {} > {}", name, rot, frames);
    const std::vector<std::uint16_t> at = BROV_TRY(read_frame_indices(name, cur, rot, frames));
    const std::uint64_t fit = (cur.size() - cur.position()) / 2;
    delta.rot_keys.reserve(std::min<std::uint64_t>(rot, fit));
    delta.packed_rot_keys.reserve(std::min<std::uint64_t>(rot, fit));
    for (std::uint16_t frame : at) rebuild_quat(0, 0, BROV_TRY(cur.i16()), frame, delta);
    // Only the integer keys are made continuous; the float keys keep the
    // signs of the rebuild.
    for (std::size_t l = 1; l < delta.packed_rot_keys.size(); ++l) {
        // The previous key has already had its sign settled, so a flip carries on down the list.
        // For z = 30000 followed by z = -30000, w is 13179 in both; the dot product is negative
        // and the second key becomes z = 30000, w = -13179.
        const auto& a = delta.packed_rot_keys[l - 1];
        const auto& b = delta.packed_rot_keys[l];
        // x and y are zero here, so z and w make up the whole dot product. The products are added
        // as unsigned, where wrapping is defined, and the sum is read back as signed for its sign.
        const std::uint32_t dot = static_cast<std::uint32_t>(std::int32_t{a[2]} * b[2]) +
                                  static_cast<std::uint32_t>(std::int32_t{a[3]} * b[3]);
        if (static_cast<std::int32_t>(dot) < 0)
            for (std::int16_t& c : delta.packed_rot_keys[l]) c = negate_wrapping(c);
    }
    const std::uint16_t trans = BROV_TRY(cur.u16());
    if (trans > frames) return make_error("{}: delta trans {} > {}", name, trans, frames);
    BROV_TRY(read_trans_keys(name, cur, trans, frames, delta));
    return delta;
}

// The two switches come from the file's bit arrays: one starts the track with the negated first
// key, the other says that the rotations store z alone. Error texts use the part name, so it is
// moved into the record before the first read.
Result<XAnimPart> read_part(std::string_view name, ByteCursor& cur, std::uint32_t frames, std::string part_name,
                            bool flip, bool simple) {
    XAnimPart part;
    part.name = std::move(part_name);
    const std::uint16_t rot = BROV_TRY(cur.u16());
    if (rot > frames) return make_error("{}/{}: {} rot keys > {} frames", name, part.name, rot, frames);
    const std::vector<std::uint16_t> at = BROV_TRY(read_frame_indices(name, cur, rot, frames));
    // A rotation key takes 2 bytes when z alone is stored and 6 for x, y and z.
    const std::uint64_t fit = (cur.size() - cur.position()) / (simple ? 2 : 6);
    part.rot_keys.reserve(std::min<std::uint64_t>(rot, fit));
    part.packed_rot_keys.reserve(std::min<std::uint64_t>(rot, fit));
    for (std::uint16_t frame : at) {
        std::int16_t x = 0, y = 0;
        if (!simple) {
            x = BROV_TRY(cur.i16());
            y = BROV_TRY(cur.i16());
        }
        const std::int16_t z = BROV_TRY(cur.i16());
        rebuild_quat(x, y, z, frame, part);
    }
    // The rebuilt w is never negative, so the file needs this switch to start a track on the other
    // sign. It must be applied before the loop below, which aligns each key with its predecessor
    // and so passes the choice on to the rest of the track.
    if (flip && !part.rot_keys.empty()) negate_key(part, 0);
    for (std::size_t l = 1; l < part.rot_keys.size(); ++l) {
        const auto& a = part.rot_keys[l - 1].quat;
        const auto& b = part.rot_keys[l].quat;
        // A negative dot product means the neighbour lies in the opposite half of the sphere. The
        // test uses the float keys, but the flip covers both forms, unlike in the delta part. A
        // dot product of exactly zero leaves the key alone.
        if ((a[0] * b[0] + a[2] * b[2]) + (a[1] * b[1] + a[3] * b[3]) < 0.0f) negate_key(part, l);
    }
    const std::uint16_t trans = BROV_TRY(cur.u16());
    if (trans > frames) return make_error("{}/{}: {} trans keys > {} frames", name, part.name, trans, frames);
    BROV_TRY(read_trans_keys(name, cur, trans, frames, part));
    return part;
}

// Lowest bit first: part 10 is bit 2 of byte 1. The index must be below the part count the array
// was sized for.
bool bit_of(const std::vector<std::uint8_t>& bits, std::size_t i) { return (bits[i / 8] >> (i % 8)) & 1U; }

// The bracketing keys of t among ascending frames: (lo, hi, u), or lo == hi
// for a time at or outside an end.
struct Bracket {
    std::size_t lo = 0;
    std::size_t hi = 0;
    // Fraction of the way from lo to hi; 0 when both are the same key.
    float u = 0.0f;
};

template <typename Key>
Bracket bracket(const std::vector<Key>& keys, float t) {
    // The list must not be empty, since its first and last keys are read at once. Callers test for
    // that.
    const std::size_t n = keys.size();
    if (t <= static_cast<float>(keys[0].frame)) return {0, 0, 0.0f};
    if (t >= static_cast<float>(keys[n - 1].frame)) return {n - 1, n - 1, 0.0f};
    // Halves the range while base stays on the last key known to be at or before t. With frames 0,
    // 4, 10, 20 and t = 12, base goes to index 2 and stays there, giving lo = 2, hi = 3 and u =
    // (12 - 10) / 10 = 0.2.
    std::size_t size = n, base = 0;
    while (size > 1) {
        const std::size_t half = size / 2, mid = base + half;
        if (t >= static_cast<float>(keys[mid].frame)) base = mid;
        size -= half;
    }
    std::size_t hi = t >= static_cast<float>(keys[base].frame) ? base + 1 : base;
    // Only a NaN time gets here with hi 0; it samples the first pair.
    if (hi == 0) hi = 1;
    const std::size_t lo = hi - 1;
    std::uint16_t d = static_cast<std::uint16_t>(keys[hi].frame - keys[lo].frame);
    // Keeps the division below from a zero gap, which strictly ascending frames never produce.
    if (d == 0) d = 1;
    const float u = (t - static_cast<float>(keys[lo].frame)) / static_cast<float>(d);
    return {lo, hi, u};
}

// The client's f32 sine: reduction by a rounded multiple of 2π, a fold into
// [−π/2, π/2] and an odd polynomial.
float client_sinf(float a) {
    const float r = a * 0.159154937f;
    float k = r;
    // From 2^23 upward a float has no fraction bits, so a larger r is already an integer. Below
    // that, adding and then removing 2^23 with the sign of r drops the fraction. The two steps
    // must stay as written: floating-point options that allow regrouping would cancel them.
    if (std::fabs(r) <= 8388608.0f) {
        const float bias = std::copysign(8388608.0f, r);
        k = (r + bias) - bias;  // rounds to an integer, ties to even
    }
    float g = a + k * -6.28318548f;
    // Uses sin(π - g) = sin(g) to bring g into the range the polynomial covers. For a = 4, k is 1
    // and g is about -2.2832, which folds to about -0.8584 with the same sine, -0.7568.
    if (std::fabs(g) > 1.57079637f) g = g > 0.0f ? 3.14159274f - g : -3.14159274f - g;
    const float h = g * g;
    return g * (1.0f + h * (-0.166666672f + h * (0.00833333097f + h * (-0.000198408743f +
                                                                        h * (2.75255616e-06f + h * -2.3889859e-08f)))));
}

// Not the arccosine itself but its smooth factor: for a from 0 to 1 the caller multiplies it by
// sqrt(1 - a). At a = 0 it gives 1.57079625, about a quarter turn.
float client_arccos_poly(float a) {
    float p = -0.0012624911f;
    p = p * a + 0.0066700899f;
    p = p * a + -0.0170881264f;
    p = p * a + 0.0308918804f;
    p = p * a + -0.0501743034f;
    p = p * a + 0.0889789909f;
    p = p * a + -0.214598805f;
    p = p * a + 1.57079625f;
    return p;
}

std::array<float, 4> interpolate_rotation(std::array<float, 4> lo, std::array<float, 4> hi, float u) {
    const float d = (lo[1] * hi[1] + lo[3] * hi[3]) + (lo[0] * hi[0] + lo[2] * hi[2]);
    // Takes the shorter way round. The keys were passed by value, so negating hi leaves the track
    // untouched.
    if (d < 0.0f)
        for (float& c : hi) c = -c;
    const float a = std::fabs(d);
    std::array<float, 4> q{};
    // For almost equal rotations the sine of the angle approaches zero and the slerp below would
    // divide by it. A straight blend is close enough there, and needs only its length restored.
    if (a > 0.999999881f) {
        const float v = 1.0f - u;
        for (int i = 0; i < 4; ++i) q[i] = v * lo[i] + u * hi[i];
        const float n = norm4(q[0], q[1], q[2], q[3]);
        for (float& c : q) c = c / n;
        return q;
    }
    // The weights are sin(theta × (1 - u)) and sin(theta × u) over sin(theta). For perpendicular
    // quaternions (a = 0) halfway along, both come to about 0.7071.
    const float theta = client_arccos_poly(a) * std::sqrt(std::max(0.0f, 1.0f - a));
    const float s0 = client_sinf(theta * (1.0f - u));
    const float s1 = client_sinf(theta * u);
    const float s2 = client_sinf(theta);
    for (int i = 0; i < 4; ++i) q[i] = (lo[i] * s0 + hi[i] * s1) / s2;
    return q;
}

XAnimInfo info_of(std::uint32_t frames, float framerate, bool looping, const XAnimPart* delta) {
    XAnimInfo info;
    // Time runs over the gaps between frames, so 31 frames make 30 steps; zero frames must not
    // wrap below zero.
    const std::uint32_t n = frames == 0 ? 0 : frames - 1;
    info.length_ms = xanim_length_ms(frames, framerate);
    // Uses the rate as given, whereas the millisecond length truncates it first, so the two can
    // disagree for a fractional rate.
    info.duration = static_cast<float>(n) / framerate;
    info.frequency = n != 0 ? framerate / static_cast<float>(n) : 0.0f;
    info.looping = looping;
    if (delta != nullptr) {
        const XAnimSample first = sample_xanim_track(*delta, 0.0f);
        const XAnimSample last = sample_xanim_track(*delta, static_cast<float>(n));
        // Stays 0 for a delta without translation keys. The distance is the straight line between
        // the end positions, not the path: a delta that returns to its start gives 0.
        if (first.translation && last.translation) {
            const float dx = (*last.translation)[0] - (*first.translation)[0];
            const float dy = (*last.translation)[1] - (*first.translation)[1];
            const float dz = (*last.translation)[2] - (*first.translation)[2];
            info.delta_distance = std::sqrt(dz * dz + (dx * dx + dy * dy));
        }
    }
    return info;
}

}  // namespace

Result<XAnimHeader> read_xanim_header(std::string_view name, ByteCursor& cur) {
    const std::uint16_t version = BROV_TRY(cur.u16());
    if (version != 14) return make_error("{}: unsupported xanim version {}, expected 14", name, version);
    const std::uint16_t count = BROV_TRY(cur.u16());
    if (count == 0) return make_error("{}: zero frames", name);
    XAnimHeader h;
    h.part_count = BROV_TRY(cur.u16());
    const std::uint8_t flags = BROV_TRY(cur.u8());
    if (flags > 3) return make_error("{}: unsupported xanim flags {:#x}", name, flags);
    const std::uint16_t rate = BROV_TRY(cur.u16());
    if (rate == 0) return make_error("{}: zero framerate", name);
    // Bit 0 is looping and bit 1 the delta part, so 3 means both.
    h.looping = (flags & 1U) != 0;
    h.has_delta = flags >= 2;
    // A looping anim gets one more frame, so 30 stored frames count as 31. Later key counts and
    // index widths are judged by this larger number. It is 32 bits wide so that 65535 + 1 fits.
    h.frames = std::uint32_t{count} + (h.looping ? 1U : 0U);
    h.framerate = static_cast<float>(rate);
    return h;
}

Result<XAnimV14> read_xanim(std::string_view name, std::span<const std::uint8_t> bytes) {
    ByteCursor cur(bytes);
    const XAnimHeader h = BROV_TRY(read_xanim_header(name, cur));
    XAnimV14 anim;
    anim.name = std::string(name);
    anim.frames = h.frames;
    anim.framerate = h.framerate;
    anim.looping = h.looping;
    if (h.has_delta) anim.delta = BROV_TRY(read_delta_part(name, cur, h.frames));

    // One bit per part, rounded up to whole bytes: 9 parts take 2 bytes, no parts take none. The
    // two arrays lie one after the other, not interleaved.
    const std::size_t bit_bytes = (h.part_count + 7) / 8;
    std::vector<std::uint8_t> flip, simple;
    flip.reserve(bit_bytes);
    simple.reserve(bit_bytes);
    for (std::size_t i = 0; i < bit_bytes; ++i) flip.push_back(BROV_TRY(cur.u8()));
    for (std::size_t i = 0; i < bit_bytes; ++i) simple.push_back(BROV_TRY(cur.u8()));
    std::vector<std::string> names;
    // Each name takes at least its terminating zero.
    names.reserve(std::min<std::uint64_t>(h.part_count, cur.size() - cur.position()));
    // The names stand together before the data of the first part, so they are held here until each
    // part is read.
    for (std::uint32_t i = 0; i < h.part_count; ++i) names.push_back(BROV_TRY(cur.read_cstring()));

    anim.parts.reserve(h.part_count);
    for (std::uint32_t i = 0; i < h.part_count; ++i)
        anim.parts.push_back(
            BROV_TRY(read_part(name, cur, h.frames, std::move(names[i]), bit_of(flip, i), bit_of(simple, i))));

    const std::uint8_t notes = BROV_TRY(cur.u8());
    anim.notetracks.reserve(notes);
    for (std::uint32_t i = 0; i < notes; ++i) {
        XAnimNoteTrack note;
        note.name = BROV_TRY(cur.read_cstring());
        note.frame = BROV_TRY(cur.u16());
        anim.notetracks.push_back(std::move(note));
    }
    const std::uint64_t left = cur.size() - cur.position();
    // Bytes left over mean the layout was not what the counts promised, so the file is refused
    // rather than returned half understood.
    if (left != 0) return make_error("{}: {} trailing bytes after decode", name, left);
    return anim;
}

XAnimSample sample_xanim_track(const XAnimPart& part, float t) {
    XAnimSample out;
    // Translation and rotation are bracketed separately, because each list has its own key frames.
    if (!part.trans_keys.empty()) {
        const Bracket b = bracket(part.trans_keys, t);
        if (b.lo == b.hi) {
            out.translation = part.trans_keys[b.lo].pos;
        } else {
            const auto& p = part.trans_keys[b.lo].pos;
            const auto& q = part.trans_keys[b.hi].pos;
            const float v = 1.0f - b.u;
            std::array<float, 3> r{};
            for (int i = 0; i < 3; ++i) r[i] = v * p[i] + b.u * q[i];
            out.translation = r;
        }
    }
    if (!part.rot_keys.empty()) {
        const Bracket b = bracket(part.rot_keys, t);
        if (b.lo == b.hi)
            out.rotation = part.rot_keys[b.lo].quat;
        else
            out.rotation = interpolate_rotation(part.rot_keys[b.lo].quat, part.rot_keys[b.hi].quat, b.u);
    }
    return out;
}

std::uint32_t xanim_length_ms(std::uint32_t frames, float framerate) {
    const std::uint32_t n = frames == 0 ? 0 : frames - 1;
    const std::uint32_t r = trunc_to_u32(static_cast<double>(framerate));
    // A rate below 1 truncates to 0 and would otherwise be a divisor.
    if (n == 0 || r == 0) return 0;
    using namespace math;
    // Floored before leaving extended precision: a product just below an
    // integer must not round up to it on the way to a double.
    const Ext80 q = x87_div(x87_from_f64(n), x87_from_f64(r));
    const Ext80 m = x87_floor(x87_mul(q, x87_from_f64(1000.0)));
    return trunc_to_u32(x87_to_f64(m));
}

XAnimInfo xanim_info(const XAnimV14& anim) {
    return info_of(anim.frames, anim.framerate, anim.looping, anim.delta ? &*anim.delta : nullptr);
}

Result<XAnimInfo> xanim_info_from_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
    ByteCursor cur(bytes);
    const XAnimHeader h = BROV_TRY(read_xanim_header(name, cur));
    if (!h.has_delta) return info_of(h.frames, h.framerate, h.looping, nullptr);
    // The delta part directly follows the header, so it can be read without decoding names or
    // parts.
    const XAnimPart delta = BROV_TRY(read_delta_part(name, cur, h.frames));
    return info_of(h.frames, h.framerate, h.looping, &delta);
}

Result<std::uint32_t> xanim_length_ms_from_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
    ByteCursor cur(bytes);
    const XAnimHeader h = BROV_TRY(read_xanim_header(name, cur));
    return xanim_length_ms(h.frames, h.framerate);
}

}  // namespace brov::world
