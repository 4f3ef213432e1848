#pragma once
// Version 14 xanim files (CoD1, UO and CoD2 animations): the reader, track
// sampling and the timing facts of an anim.
//
// The reader takes a whole file and either returns the complete anim or an
// error; it never logs and keeps no state. A finished `XAnimV14` is never
// changed, so one record is shared read-only between threads (the CoD4 zone
// sources hand out the same record type, built from their zones).
//
// Sampling and timing are single-precision with the operation order the
// retail client uses, so poses and anim rows match it bit for bit; only the
// length in milliseconds is computed in extended precision.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_cursor.h"
#include "base/error.h"

namespace brov::world {

struct XAnimRotKey {
    std::uint16_t frame = 0;
    std::array<float, 4> quat{};  // x, y, z, w, unit length
};

struct XAnimTransKey {
    std::uint16_t frame = 0;
    std::array<float, 3> pos{};
};

// One animated bone. Frames ascend strictly within each key list.
struct XAnimPart {
    std::string name;  // empty for the delta part
    std::vector<XAnimRotKey> rot_keys;
    std::vector<XAnimTransKey> trans_keys;
    // The integer form of `rot_keys` (scaled by 32767, w rebuilt, signs
    // fixed), one per rotation key for a file anim. The exact blends
    // interpolate these. Records from a zone may hold another count.
    std::vector<std::array<std::int16_t, 4>> packed_rot_keys;
};

struct XAnimNoteTrack {
    std::string name;
    std::uint16_t frame = 0;
};

struct XAnimV14 {
    std::string name;  // without "xanim/"
    std::vector<XAnimPart> parts;
    std::vector<XAnimNoteTrack> notetracks;
    std::optional<XAnimPart> delta;
    std::uint32_t frames = 0;  // the stored count, plus the loop frame when looping
    float framerate = 0.0f;
    bool looping = false;
};

// The fixed 9 bytes at the start of a file.
struct XAnimHeader {
    std::uint32_t part_count = 0;
    std::uint32_t frames = 0;  // loop frame included
    float framerate = 0.0f;
    bool looping = false;
    bool has_delta = false;  // flags 2 or 3
};

// Reads and checks the header at the cursor. Each field is checked as soon
// as it is read, so a wrong version shows even on a 2-byte file.
Result<XAnimHeader> read_xanim_header(std::string_view name, ByteCursor& cursor);

// The whole file as an anim named `name`. Errors name the anim first
// ("{name}: zero frames", "{name}/{part}: {n} rot keys > {frames} frames",
// "{name}: {n} trailing bytes after decode" ...), except the cursor's own
// end-of-data and unterminated-string messages, which carry no name.
Result<XAnimV14> read_xanim(std::string_view name, std::span<const std::uint8_t> bytes);

// ---------------------------------------------------------------------------
// Sampling.

struct XAnimSample {
    std::optional<std::array<float, 3>> translation;  // none without translation keys
    std::optional<std::array<float, 4>> rotation;     // none without rotation keys
};

// The part at time t in frames (0 the first frame). Times at or outside the
// end keys give those keys unchanged; between keys the rotation is a
// normalised lerp when the keys are nearly parallel, else a slerp through
// the client's own f32 arccos and sine. A NaN time gives the first keys.
XAnimSample sample_xanim_track(const XAnimPart& part, float t);

// ---------------------------------------------------------------------------
// Timing.

struct XAnimInfo {
    std::uint32_t length_ms = 0;
    float duration = 0.0f;   // seconds
    float frequency = 0.0f;  // frame rate ÷ (frames − 1); 0 for one frame
    float delta_distance = 0.0f;
    bool looping = false;
};

XAnimInfo xanim_info(const XAnimV14& anim);
// The same facts from a file's header and delta part; the rest of the file
// is neither read nor checked.
Result<XAnimInfo> xanim_info_from_bytes(std::string_view name, std::span<const std::uint8_t> bytes);
// The length alone, from the header.
Result<std::uint32_t> xanim_length_ms_from_bytes(std::string_view name, std::span<const std::uint8_t> bytes);

// The length in ms of `frames` (loop frame included) at `framerate`:
// (frames − 1) ÷ rate × 1000 in extended precision, truncated; the rate is
// first truncated to an unsigned integer (negative and NaN 0, saturating);
// 0 for one frame or a rate below 1.
std::uint32_t xanim_length_ms(std::uint32_t frames, float framerate);

}  // namespace brov::world
