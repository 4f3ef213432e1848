/*
 * Decodes alias lists, sound curves and loaded sounds from a zone stream that is read forward, so
 * the order of the reads has to match the order of the data. The three asset walkers give
 * walk_asset_header_srv a header size and a lambda that decodes the header, follows its pointers
 * and appends the result to the walker's kept lists. An alias list goes down through its aliases
 * to their sound file, curve and speaker map. Records read inline are registered by address once
 * complete; an `Offset` token to an unregistered address is counted and leaves the field empty
 * instead of failing the walk.
 */
#include "cod4/assets/sound.h"

#include <algorithm>

#include "base/internal_error.h"
#include "cod4/walk.h"

namespace brov::cod4::assets::sound {

namespace {

// Passed to walk_asset_header_srv by the three walkers. They are not the numbers written in a
// zone's asset entries: the tests write 7, 8 and 9 for the same kinds.
constexpr std::int32_t ALIAS_LIST_VARIANT = 6;
constexpr std::int32_t SND_CURVE_VARIANT = 7;
constexpr std::int32_t LOADED_SOUND_VARIANT = 8;
constexpr std::size_t ALIAS_BYTES = 92;
constexpr std::size_t SOUND_FILE_BYTES = 12;
// Each group is a 4-byte count and six 16-byte speakers, 4 + 6 * 16 = 100 bytes, so the last one
// ends at 408, which is SPEAKER_MAP_BYTES.
constexpr std::size_t CHANNEL_MAPS[] = {8, 108, 208, 308};
constexpr std::uint32_t MAX_SPEAKERS = 6;
constexpr std::uint32_t MAX_KNOTS = 8;

// These texts serve twice: as the kind part of the registry key and as the name under which a
// missing reference is counted. Store and fetch must use the same one, and the tests look them up
// by text.
constexpr std::string_view SHARED_ALIASES = "sound aliases";
constexpr std::string_view SHARED_SOUND_FILE = "sound file";
constexpr std::string_view SHARED_SPEAKER_MAP = "speaker map";

// An empty result is no error: it stands for a null pointer and for an offset whose record was not
// registered, and the missing count tells the two apart. Only an inline token gets to the stream
// reads below the switch.
Result<std::optional<SoundFile>> walk_sound_file(ZoneWalker& walker, PointerToken token) {
    switch (token.kind) {
        case TokenKind::Null:
            return std::optional<SoundFile>();
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
        case TokenKind::Offset: {
            if (auto stored = registry_fetch<SoundFile>(walker, SHARED_SOUND_FILE, token.address)) {
                return std::optional<SoundFile>(clone_sound_file(*stored));
            }
            count_missing_reference_srv(walker, SHARED_SOUND_FILE);
            return std::optional<SoundFile>();
        }
        case TokenKind::Inline:
            break;
    }
    // The address of the record taken next becomes its registry key, so the padding has to be
    // skipped first.
    BROV_TRY(align_current_srv(walker, 4));
    const ZoneBytes record = BROV_TRY(take_recorded_bytes_srv(walker, SOUND_FILE_BYTES));
    SoundFile file;
    // Any kind byte other than 1, 0 included, is read as a streamed file, whose first string then
    // stands at 4 in place of the loaded-sound reference.
    if (read_u8_at(record, 0) == 1) {
        Loaded loaded;
        // The slot argument is the address of the pointer field itself, 4 bytes into this record,
        // not that of the sound it points to.
        loaded.loaded_sound = BROV_TRY(walk_asset_loaded_sound_srv(walker, read_pointer_token(record, 4),
                                                                   record.address + 4, REFERENCE_FLAGS));
        file = loaded;
    } else {
        Streamed streamed;
        streamed.texts[0] = BROV_TRY(read_zone_string_at_srv(walker, record, 4));
        streamed.texts[1] = BROV_TRY(read_zone_string_at_srv(walker, record, 8));
        file = std::move(streamed);
    }
    // Has to come before the return, which moves `file` away. By now the strings or the loaded
    // sound have been read, so a record that failed is not registered.
    register_shared_sound_file_srv(walker, record.address, file);
    return std::optional<SoundFile>(std::move(file));
}

Result<std::optional<SpeakerMap>> walk_speaker_map(ZoneWalker& walker, PointerToken token) {
    switch (token.kind) {
        case TokenKind::Null:
            return std::optional<SpeakerMap>();
        case TokenKind::Insert:
            return Error("-2 token on a plain pointer");
        case TokenKind::Offset:
            return find_shared_speaker_map_srv(walker, token.address);
        case TokenKind::Inline:
            break;
    }
    BROV_TRY(align_current_srv(walker, 4));
    const ZoneBytes record = BROV_TRY(take_recorded_bytes_srv(walker, SPEAKER_MAP_BYTES));
    // An inline name lies behind the 408-byte record in the stream, so it is read here and passed
    // on; read_speaker_map then works from the bytes alone.
    const std::optional<std::string> name = BROV_TRY(read_zone_string_at_srv(walker, record, 4));
    SpeakerMap map = read_speaker_map(name.value_or(std::string()), record);
    register_shared_speaker_map_srv(walker, record.address, map);
    return std::optional<SpeakerMap>(std::move(map));
}

}  // namespace

SpeakerMap read_speaker_map(std::string name, const ZoneBytes& record) {
    if (record.bytes.size() < SPEAKER_MAP_BYTES) internal_error("speaker map record is short");
    SpeakerMap map;
    map.name = std::move(name);
    map.is_default = read_u8_at(record, 0) != 0;
    for (std::size_t c = 0; c < map.channels.size(); ++c) {
        const std::size_t group = CHANNEL_MAPS[c];
        // The clamp keeps the entries inside their group: a stored count of 9 gives 6 speakers. A
        // seventh would start at the next group's count or, in the last group, past the record.
        const std::uint32_t n = std::min(read_u32_at(record, group), MAX_SPEAKERS);
        for (std::uint32_t i = 0; i < n; ++i) {
            // For the first group and i = 5 this is 8 + 4 + 80 = 92, with the levels at 100 and
            // 104. The word at entry + 4 is not kept.
            const std::size_t entry = group + 4 + 16 * std::size_t{i};
            Speaker speaker;
            speaker.speaker = read_u32_at(record, entry);
            speaker.levels[0] = read_f32_at(record, entry + 8);
            speaker.levels[1] = read_f32_at(record, entry + 12);
            map.channels[c].push_back(speaker);
        }
    }
    return map;
}

// The pointers are followed by rising offset in the record (strings, 16, 72, 88), since their
// inline data lie in the stream in that order. Swapping two of them would make one take the
// other's bytes.
Result<SoundAlias> walk_sound_alias_srv(ZoneWalker& walker, const ZoneBytes& alias) {
    SoundAlias out;
    // A null string stays an empty optional here, unlike the asset names, which turn into empty
    // strings.
    for (std::size_t t = 0; t < out.texts.size(); ++t)
        out.texts[t] = BROV_TRY(read_zone_string_at_srv(walker, alias, 4 * t));
    out.file = BROV_TRY(walk_sound_file(walker, read_pointer_token(alias, 16)));
    out.curve = BROV_TRY(
        walk_asset_snd_curve_srv(walker, read_pointer_token(alias, 72), alias.address + 72, REFERENCE_FLAGS));
    out.speaker_map = BROV_TRY(walk_speaker_map(walker, read_pointer_token(alias, 88)));
    // The raw copy still holds the pointer tokens as stored, next to their decoded forms above.
    out.record = alias.bytes;
    return out;
}

Result<std::vector<SoundAlias>> walk_sound_aliases_srv(ZoneWalker& walker, const ZoneBytes& array,
                                                       std::uint32_t count) {
    std::vector<SoundAlias> aliases;
    // `array` was taken whole before this loop, so the stream already stands behind the last
    // alias, and what the aliases point to follows alias by alias. A count of 0 gives an empty
    // vector.
    for (std::uint32_t i = 0; i < count; ++i) {
        aliases.push_back(BROV_TRY(walk_sound_alias_srv(walker, slice_zone_array(array, i, ALIAS_BYTES))));
    }
    return aliases;
}

void register_shared_aliases_srv(ZoneWalker& walker, std::uint32_t address,
                                 const std::vector<SoundAlias>& aliases) {
    registry_store(walker, SHARED_ALIASES, address, aliases);
}

void register_shared_sound_file_srv(ZoneWalker& walker, std::uint32_t address, const SoundFile& file) {
    registry_store(walker, SHARED_SOUND_FILE, address, file);
}

void register_shared_speaker_map_srv(ZoneWalker& walker, std::uint32_t address, const SpeakerMap& map) {
    registry_store(walker, SHARED_SPEAKER_MAP, address, map);
}

// The variant and its strings are held by value, so a plain copy shares nothing with the stored
// record.
SoundFile clone_sound_file(const SoundFile& file) { return file; }

SpeakerMap clone_speaker_map(const SpeakerMap& map) { return map; }

std::optional<SpeakerMap> find_shared_speaker_map_srv(ZoneWalker& walker, std::uint32_t address) {
    if (auto stored = registry_fetch<SpeakerMap>(walker, SHARED_SPEAKER_MAP, address)) {
        return clone_speaker_map(*stored);
    }
    count_missing_reference_srv(walker, SHARED_SPEAKER_MAP);
    return std::nullopt;
}

Result<std::optional<AssetHandle>> walk_sound_srv(ZoneWalker& walker, PointerToken token, std::uint32_t slot,
                                                  std::uint32_t flags, std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, ALIAS_LIST_VARIANT, 12,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            SoundAliasList list;
            list.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
            const PointerToken array = read_pointer_token(header, 4);
            switch (array.kind) {
                // The alias count is not looked at here: a null array gives an empty list.
                case TokenKind::Null:
                    break;
                case TokenKind::Insert:
                    return Error("-2 token on a plain pointer");
                case TokenKind::Offset:
                    if (auto stored =
                            registry_fetch<std::vector<SoundAlias>>(w, SHARED_ALIASES, array.address)) {
                        // The size comes from the stored array; the count in this header is not
                        // read on this path.
                        list.aliases = *stored;
                    } else {
                        count_missing_reference_srv(w, SHARED_ALIASES);
                    }
                    break;
                case TokenKind::Inline: {
                    BROV_TRY(align_current_srv(w, 4));
                    const std::uint32_t count = read_u32_at(header, 8);
                    // The product is formed in 64 bits. In 32 bits a count of 46684428 would wrap
                    // to 80 bytes, and the loop over `count` would run far past them.
                    const ZoneBytes bytes =
                        BROV_TRY(take_recorded_bytes_srv(w, std::uint64_t{count} * ALIAS_BYTES));
                    list.aliases = BROV_TRY(walk_sound_aliases_srv(w, bytes, count));
                    // Registered even when empty, under the address where the array starts. An
                    // offset to a place inside the array therefore finds nothing.
                    register_shared_aliases_srv(w, bytes.address, list.aliases);
                    break;
                }
            }
            return append_kept(w.kept.sound_alias_lists, std::move(list));
        });
}

Result<std::optional<AssetHandle>> walk_sndcurve_srv(ZoneWalker& walker, PointerToken token,
                                                     std::uint32_t slot, std::uint32_t flags,
                                                     std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, SND_CURVE_VARIANT, 72,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            SndCurve curve;
            curve.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
            // Eight knots fill the header: the last one sits at 8 + 56 = 64 and ends at 72. A
            // larger stored count, such as 12, is cut to 8.
            const std::uint32_t n = std::min(read_u32_at(header, 4), MAX_KNOTS);
            for (std::uint32_t i = 0; i < n; ++i) {
                curve.knots.push_back({read_f32_at(header, 8 + 8 * std::size_t{i}),
                                       read_f32_at(header, 12 + 8 * std::size_t{i})});
            }
            return append_kept(w.kept.snd_curves, std::move(curve));
        });
}

Result<std::optional<AssetHandle>> walk_loaded_sound_srv(ZoneWalker& walker, PointerToken token,
                                                         std::uint32_t slot, std::uint32_t flags,
                                                         std::string_view short_name) {
    return walk_asset_header_srv(
        walker, token, slot, flags, short_name, LOADED_SOUND_VARIANT, 44,
        [](ZoneWalker& w, const ZoneBytes& header) -> Result<std::uint32_t> {
            LoadedSound sound;
            sound.name = BROV_TRY(read_zone_string_at_srv(w, header, 0)).value_or(std::string());
            sound.data_length = read_u32_at(header, 12);
            // Index and offset don't run in step: words[1] comes from 16. The length at 12 has its
            // own field, and the word at 36 is dropped.
            constexpr std::size_t WORDS[] = {4, 16, 20, 24, 28, 32};
            for (std::size_t i = 0; i < sound.words.size(); ++i)
                sound.words[i] = read_u32_at(header, WORDS[i]);
            // The samples are read with `Temp` as the current block. The push comes after the
            // name, which is thus read in the block that was current before, and every case that
            // breaks out of the switch reaches the pop.
            push_block_srv(w, ZoneBlock::Temp);
            const PointerToken data = read_pointer_token(header, 40);
            switch (data.kind) {
                case TokenKind::Null:
                    break;
                case TokenKind::Offset:
                    // Samples are not registered here, so an offset to them is not looked up; the
                    // sound is kept with its length but without data.
                    count_missing_reference_srv(w, "sound samples");
                    break;
                case TokenKind::Insert:
                    // The slot is reserved before the samples are read; from there on the token is
                    // handled like an inline one.
                    BROV_TRY(reserve_insert_slot_srv(w));
                    [[fallthrough]];
                case TokenKind::Inline:
                    sound.data = BROV_TRY(read_block_array_srv(w, 1, sound.data_length));
                    break;
            }
            BROV_TRY(pop_block_srv(w));
            return append_kept(w.kept.loaded_sounds, std::move(sound));
        });
}

}  // namespace brov::cod4::assets::sound
