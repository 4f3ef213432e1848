#pragma once
// CoD4 animations: an 88-byte header and the data its pointer fields refer
// to, in a fixed order of their own. Inside an animation every pointer but
// the name's means "follows here" unless it is 0; nothing is shared or
// looked up by address. The key data are kept as the stored bytes; the delta
// part is decoded while read.
//
// Header layout (offsets in bytes): 0 name, 4/6/8/10/12 u16 counts of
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
