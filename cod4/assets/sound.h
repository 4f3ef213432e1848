#pragma once
// The sound assets of the CoD4 zones: alias lists, sound curves and loaded
// sounds, with the records an alias points to (its sound file, its speaker
// map). Alias arrays, sound files and speaker maps may be shared between
// several pointers of a zone: each one read is stored in the walker's object
// registry under its kind and address, and a later `Offset` to that address
// gets a copy.
//
// Layouts (offsets in bytes):
//   alias list header 12: 0 name, 4 alias array, 8 alias count.
//   alias 92: 0, 4, 8, 12 strings; 16 sound file; 72 curve reference;
//             88 speaker map. The whole record is kept raw.
//   sound file 12: 0 kind byte; kind 1: 4 loaded-sound reference; other
//                  kinds: 4 and 8 strings.
//   speaker map 408: 0 flag byte, 4 name, channel maps at 8, 108, 208, 308.
//   curve header 72: 0 name, 4 knot count, 8 eight knots of two floats.
//   loaded-sound header 44: 0 name, 4 word, 12 data length, 16..32 words,
//                           40 sample data.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cod4/zone.h"

namespace brov::cod4 {
class ZoneWalker;
struct AssetHandle;
}  // namespace brov::cod4

namespace brov::cod4::assets::sound {

struct Speaker {
    std::uint32_t speaker = 0;
    float levels[2] = {0, 0};
};

struct SpeakerMap {
    std::string name;
    bool is_default = false;
    std::array<std::vector<Speaker>, 4> channels;  // at most 6 speakers each
};

// A sound file whose samples are a loaded-sound asset (an index among the
// kept loaded sounds), or one streamed from two named files.
struct Loaded {
    std::optional<std::uint32_t> loaded_sound;
};
struct Streamed {
    std::array<std::optional<std::string>, 2> texts;
};
using SoundFile = std::variant<Loaded, Streamed>;

struct SoundAlias {
    std::vector<std::uint8_t> record;  // the 92 bytes
    std::array<std::optional<std::string>, 4> texts;
    std::optional<SoundFile> file;
    std::optional<std::uint32_t> curve;  // index among the kept curves
    std::optional<SpeakerMap> speaker_map;
};

struct SoundAliasList {
    std::string name;
    std::vector<SoundAlias> aliases;
};

struct SndCurve {
    std::string name;
    std::vector<std::array<float, 2>> knots;  // at most 8
};

struct LoadedSound {
    std::string name;
    std::array<std::uint32_t, 6> words{};  // at offsets 4, 16, 20, 24, 28, 32
    std::uint32_t data_length = 0;
    std::optional<std::vector<std::uint8_t>> data;  // kept only when the walk keeps bulk data
};

inline constexpr std::size_t SPEAKER_MAP_BYTES = 408;

// Decodes a speaker map record without reading the stream. `record` holds
// the 408 bytes; a shorter one is an internal error.
SpeakerMap read_speaker_map(std::string name, const ZoneBytes& record);

Result<std::optional<AssetHandle>> walk_sound_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                  std::uint32_t flags, std::string_view short_name);
Result<std::optional<AssetHandle>> walk_sndcurve_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name);
Result<std::optional<AssetHandle>> walk_loaded_sound_srv(ZoneWalker& walker, PointerToken token,
                                                         std::uint32_t slot, std::uint32_t flags,
                                                         std::string_view short_name);

// One alias from its 92 bytes (with their packed address).
Result<SoundAlias> walk_sound_alias_srv(ZoneWalker& walker, const ZoneBytes& alias);
// `count` aliases from the array's bytes; the first failure ends it.
Result<std::vector<SoundAlias>> walk_sound_aliases_srv(ZoneWalker& walker, const ZoneBytes& array,
                                                       std::uint32_t count);

void register_shared_aliases_srv(ZoneWalker& walker, std::uint32_t address,
                                 const std::vector<SoundAlias>& aliases);
void register_shared_sound_file_srv(ZoneWalker& walker, std::uint32_t address, const SoundFile& file);
void register_shared_speaker_map_srv(ZoneWalker& walker, std::uint32_t address, const SpeakerMap& map);
// Independent copies, for records the registry hands to several owners.
SoundFile clone_sound_file(const SoundFile& file);
SpeakerMap clone_speaker_map(const SpeakerMap& map);

// A copy of the stored map, or none after counting a missing "speaker map".
std::optional<SpeakerMap> find_shared_speaker_map_srv(ZoneWalker& walker, std::uint32_t address);

}  // namespace brov::cod4::assets::sound
