/*
 * Runs the walkers over zone images built in memory and checks what they keep, what they count as
 * missing and how far the block positions move. The fixture functions write assets in the order of
 * their entries, and walk_image or open_walker reads them back. One test skips the stream and
 * calls the registry and decoding functions directly. The cases sit at the edges: empty arrays,
 * counts above the limits, null and unresolved pointers, and a token that is not allowed where it
 * stands.
 */
#include "cod4/assets/sound.h"

#include <gtest/gtest.h>

#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::sound {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_NULL;
using tools::FfAlias;
using tools::FfBlock;
using tools::ZoneImageWriter;

// The type numbers for the asset entries. Each is one more than the variant constant that
// sound.cpp passes for the same kind, so the two sets can't be swapped.
constexpr std::uint32_t SOUND = 7;
constexpr std::uint32_t SND_CURVE = 8;
constexpr std::uint32_t LOADED_SOUND = 9;

TEST(SoundAssets, AliasListsShareTheirArrays) {
    {
        ZoneImageWriter w({}, 1);
        w.entry(0, SOUND, FF_INLINE);
        std::uint32_t array = 0;
        // The array pointer is inline although there are no aliases, so the walk still registers
        // an empty vector under its address.
        tools::ff_sound_alias_list(w, "empty", {}, std::nullopt, &array);
        // open_walker leaves the walker at hand after the walk, which the registry checks below
        // need.
        auto open = open_walker(w);
        ASSERT_TRUE(open.walk_all());
        EXPECT_TRUE(open.walker->kept.sound_alias_lists.at(0).aliases.empty());
        auto stored = registry_fetch<std::vector<SoundAlias>>(*open.walker, "sound aliases", array);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->empty());
        // The same kind and address asked for as another type give null, not an object of the
        // wrong type.
        EXPECT_EQ(registry_fetch<SpeakerMap>(*open.walker, "sound aliases", array), nullptr);
    }
    {
        ZoneImageWriter w({}, 3);
        FfAlias alias;
        alias.texts = {"weap_fire", std::nullopt, "sub", std::nullopt};
        w.entry(0, SOUND, FF_INLINE);
        std::uint32_t array = 0;
        tools::ff_sound_alias_list(w, "first", {alias}, std::nullopt, &array);
        w.entry(1, SOUND, FF_INLINE);
        // Taken before the second list is written, so the difference shows what the two sharing
        // lists add to the block.
        const std::uint32_t before = w.position(FfBlock::Virtual);
        tools::ff_sound_alias_list(w, "second", {}, tools::ff_offset(array));
        w.entry(2, SOUND, FF_INLINE);
        // Four bytes into the array is no registered address, even though it lies within a known
        // record.
        tools::ff_sound_alias_list(w, "third", {}, tools::ff_offset(array + 4));
        // "second" and "third" take 6 and 5 letters plus a terminating zero each; an array written
        // again would add 92 bytes per alias.
        EXPECT_EQ(w.position(FfBlock::Virtual), before + 7 + 6);  // the two names only
        Result<ZoneAssets> walked = walk_image(w);
        ASSERT_TRUE(walked) << walked.error().joined();
        const auto& lists = walked->kept.sound_alias_lists;
        ASSERT_EQ(lists.size(), 3u);
        ASSERT_EQ(lists[1].aliases.size(), 1u);
        EXPECT_EQ(lists[1].name, "second");
        EXPECT_EQ(lists[1].aliases[0].texts, lists[0].aliases[0].texts);
        EXPECT_EQ(lists[1].aliases[0].record, lists[0].aliases[0].record);
        EXPECT_TRUE(lists[2].aliases.empty());
        // The third list's offset is the one that misses; the second list's was resolved.
        EXPECT_EQ(walked->missing.at("sound aliases"), 1u);
    }
}

TEST(SoundAssets, SoundFilesCurvesAndSpeakerMaps) {
    ZoneImageWriter w({}, 1);
    FfAlias loaded;
    loaded.file = FfAlias::File::Loaded;  // no loaded-sound name: a null reference
    FfAlias streamed;
    streamed.file = FfAlias::File::Streamed;
    streamed.streamed = {"music", "theme.mp3"};
    streamed.curve = "default";
    // The counts cover a value above the limit, an empty group, a partly filled one and exactly
    // the limit.
    streamed.speaker_map = tools::FfSpeakerMap{"stereo", true, {9, 0, 2, 6}};
    FfAlias with_sound;
    with_sound.file = FfAlias::File::Loaded;
    with_sound.loaded_name = "weapons/shot.wav";
    w.entry(0, SOUND, FF_INLINE);
    tools::ff_sound_alias_list(w, "mixed", {loaded, streamed, with_sound});
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    const auto& aliases = walked->kept.sound_alias_lists.at(0).aliases;
    ASSERT_EQ(aliases.size(), 3u);

    ASSERT_TRUE(aliases[0].file);
    ASSERT_TRUE(std::holds_alternative<Loaded>(*aliases[0].file));
    EXPECT_EQ(std::get<Loaded>(*aliases[0].file).loaded_sound, std::nullopt);

    ASSERT_TRUE(aliases[1].file);
    ASSERT_TRUE(std::holds_alternative<Streamed>(*aliases[1].file));
    EXPECT_EQ(std::get<Streamed>(*aliases[1].file).texts[0], "music");
    EXPECT_EQ(std::get<Streamed>(*aliases[1].file).texts[1], "theme.mp3");
    // An index, not a count: the curve is the first one kept.
    EXPECT_EQ(aliases[1].curve, 0u);
    ASSERT_TRUE(aliases[1].speaker_map);
    const SpeakerMap& map = *aliases[1].speaker_map;
    EXPECT_EQ(map.name, "stereo");
    EXPECT_TRUE(map.is_default);
    // The stored 9 is cut to 6.
    EXPECT_EQ(map.channels[0].size(), 6u);
    EXPECT_EQ(map.channels[1].size(), 0u);
    EXPECT_EQ(map.channels[2].size(), 2u);
    EXPECT_EQ(map.channels[3].size(), 6u);
    // The last speaker that fits, read from byte 92 of the record; a wrong entry stride would show
    // here.
    EXPECT_EQ(map.channels[0][5].speaker, 6u);
    EXPECT_EQ(map.channels[0][5].levels[0], 0.5f);
    EXPECT_EQ(map.channels[0][5].levels[1], 0.25f);

    ASSERT_TRUE(aliases[2].file);
    EXPECT_EQ(std::get<Loaded>(*aliases[2].file).loaded_sound, 0u);
    // The first alias's null reference added no sound, so the one kept belongs to the third alias.
    ASSERT_EQ(walked->kept.loaded_sounds.size(), 1u);
    EXPECT_EQ(walked->kept.loaded_sounds[0].name, "weapons/shot.wav");
    EXPECT_EQ(walked->kept.loaded_sounds[0].data_length, 4u);
    EXPECT_EQ(walked->kept.loaded_sounds[0].data, std::nullopt);  // bulk data are not kept
    EXPECT_EQ(walked->kept.snd_curves.at(0).name, "default");
}

TEST(SoundAssets, SharedRecordsByAddress) {
    // The stream is empty, since nothing below reads from it.
    ZoneWalker w(std::make_unique<MemoryZoneStream>(std::vector<std::uint8_t>{}), {}, 0, false, {});
    SpeakerMap map;
    map.name = "quad";
    register_shared_speaker_map_srv(w, 0x40000010, map);
    register_shared_sound_file_srv(w, 0x40000020, Streamed{{"a", std::nullopt}});
    EXPECT_EQ(find_shared_speaker_map_srv(w, 0x40000010)->name, "quad");
    // This address holds a sound file. Kinds are kept apart, so the speaker map lookup misses and
    // is counted.
    EXPECT_EQ(find_shared_speaker_map_srv(w, 0x40000020), std::nullopt);
    EXPECT_EQ(w.missing.at("speaker map"), 1u);
    EXPECT_NE(registry_fetch<SoundFile>(w, "sound file", 0x40000020), nullptr);

    ZoneBytes record{std::vector<std::uint8_t>(SPEAKER_MAP_BYTES, 0), 0};
    // The low byte of the first group's little-endian count, which makes it 3; the other groups
    // stay at 0.
    record.bytes[8] = 3;
    EXPECT_EQ(read_speaker_map("m", record).channels[0].size(), 3u);
    // Shorter than 408, so the size check throws before a field is read.
    record.bytes.resize(100);
    EXPECT_THROW(read_speaker_map("m", record), InternalError);
}

TEST(SoundAssets, CurvesAndLoadedSounds) {
    std::vector<std::array<float, 2>> knots;
    for (int i = 0; i < 8; ++i) knots.push_back({static_cast<float>(i), 1.0f});
    ZoneImageWriter w({}, 5);
    w.entry(0, SND_CURVE, FF_INLINE);
    // Eight knots are written but the count says 12, so the walker has to cut it.
    tools::ff_snd_curve(w, "many", knots, 12);
    w.entry(1, SND_CURVE, FF_INLINE);
    tools::ff_snd_curve(w, "none", {}, 0);
    const std::uint8_t samples[] = {1, 2, 3, 4, 5};
    w.entry(2, LOADED_SOUND, FF_INLINE);
    tools::ff_loaded_sound(w, "null.wav", samples, FF_NULL);
    w.entry(3, LOADED_SOUND, FF_INLINE);
    // Samples behind an offset are not looked up, so the address itself does not matter for this
    // case.
    tools::ff_loaded_sound(w, "offset.wav", samples, tools::ff_offset(0x00000010));
    w.entry(4, LOADED_SOUND, FF_INLINE);
    tools::ff_loaded_sound(w, "inline.wav", samples);
    // The same image is walked twice; apart from the inline samples, the results must not depend
    // on `keep`.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Result<ZoneAssets> walked = walk_image(w, keep);
        ASSERT_TRUE(walked) << walked.error().joined();
        EXPECT_EQ(walked->kept.snd_curves.at(0).knots.size(), 8u);
        EXPECT_EQ(walked->kept.snd_curves.at(0).knots[7][0], 7.0f);
        EXPECT_TRUE(walked->kept.snd_curves.at(1).knots.empty());
        const auto& sounds = walked->kept.loaded_sounds;
        ASSERT_EQ(sounds.size(), 3u);
        EXPECT_EQ(sounds[0].data, std::nullopt);
        EXPECT_EQ(sounds[1].data, std::nullopt);
        // Comes from offset.wav; the null pointer of null.wav is not counted.
        EXPECT_EQ(walked->missing.at("sound samples"), 1u);
        // words[0] and words[1] are the words at 4 and 16, so this also checks the jump over the
        // length at 12.
        EXPECT_EQ(sounds[2].words[0], 1u);
        EXPECT_EQ(sounds[2].words[1], 44100u);
        if (keep) {
            EXPECT_EQ(sounds[2].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
        } else {
            EXPECT_EQ(sounds[2].data, std::nullopt);
        }
        // Every `Temp` push was popped again: the position is back at 0.
        EXPECT_EQ(walked->positions[0], 0u);
        EXPECT_EQ(walked->high_water[0], 72u);  // the largest header
    }
}

TEST(SoundAssets, InsertWherePlainPointersStand) {
    ZoneImageWriter w({}, 1);
    w.entry(0, SOUND, FF_INLINE);
    // The insert token stands at the alias array pointer, where it is rejected before an alias
    // byte is read. The sample pointer of a loaded sound would accept it.
    tools::ff_sound_alias_list(w, "bad", {}, tools::FF_INSERT);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_FALSE(walked);
    // The walker's own message starts at "-2 token"; the asset's index and type are put in front
    // on the way out.
    EXPECT_EQ(walked.error().joined(), "asset 0 (sound): -2 token on a plain pointer");
}

}  // namespace
}  // namespace brov::cod4::assets::sound
