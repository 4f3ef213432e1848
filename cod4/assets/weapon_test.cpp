/*
 * Builds small zone images in memory, walks them, and checks what the weapon walk keeps, counts as
 * missing or refuses. A test fills an FfWeapon, whose strings, sounds and tokens are keyed by byte
 * offset in the weapon header, then calls entry and ff_weapon on one writer and has the image
 * walked. The order of those writes is the order of the stream, so an entry is followed at once by
 * its body. Later weapons point at earlier data through ff_offset, which is how sharing and
 * references to nothing are set up.
 */
#include "cod4/assets/weapon.h"

#include <gtest/gtest.h>


#include "base/internal_error.h"
#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::cod4::assets::weapon {
namespace {

using testing::open_walker;
using testing::walk_image;
using tools::FF_INLINE;
using tools::FF_INSERT;
using tools::FF_NULL;
using tools::ff_offset;
using tools::FfWeapon;
using tools::ZoneImageWriter;

constexpr std::uint32_t WEAPON = 23;
constexpr std::uint32_t FX = 25;

// The fourth name is absent, so a comparison with this list also shows that a gap keeps its
// position and does not shift the 25 names after it.
std::vector<std::optional<std::string>> bounce_names() {
    std::vector<std::optional<std::string>> names;
    for (int i = 0; i < 29; ++i) names.push_back("bounce_" + std::to_string(i));
    names[3] = std::nullopt;
    return names;
}

// The zone holds this one weapon and nothing else, which is why errors from the walk begin with
// "asset 0".
Result<ZoneAssets> walk_weapon(const FfWeapon& weapon) {
    ZoneImageWriter w({}, 1);
    w.entry(0, WEAPON, FF_INLINE);
    tools::ff_weapon(w, weapon);
    return walk_image(w);
}

// An `Insert` token in the field at `offset` ends the walk.
void expect_insert_refused(std::uint32_t offset) {
    // The rest of the weapon keeps its defaults, so the refusal can only come from the field under
    // test.
    FfWeapon bad;
    bad.tokens = {{offset, FF_INSERT}};
    Result<ZoneAssets> refused = walk_weapon(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().joined(), "asset 0 (weapon): -2 token on a plain pointer");
}

TEST(WeaponAsset, SharedObjectKeys) {
    struct Case {
        RegistryKey a;
        RegistryKey b;
        bool equal;
    };
    // Keys are equal when both the kind and the number match. The last row holds strings of three
    // bytes with a zero in the middle; the explicit length keeps the byte after it, and a
    // comparison that stopped at the zero would call them equal.
    const Case cases[] = {
        {{"sound name", 0x40000010}, {"sound name", 0x40000010}, true},
        {{"sound name", 0x40000010}, {"sound name", 0x40000014}, false},
        {{"sound name", 0x40000010}, {"sound names", 0x40000010}, false},
        {{"", 0}, {"", 0}, true},
        {{std::string("a\0b", 3), 1}, {std::string("a\0c", 3), 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.kind + " " + c.b.kind);
        EXPECT_EQ(named_index_eq(c.a, c.b), c.equal);
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(named_index_eq(c.b, c.a), c.equal);
    }
    sound::SpeakerMap map;
    map.name = "quad";
    map.is_default = true;
    // A filled entry in one channel shows that the clone carries nested values along with the name
    // and the flag.
    map.channels[2] = {{7, {0.5f, 0.25f}}};
    const sound::SpeakerMap copy = sound::clone_speaker_map(map);
    EXPECT_EQ(copy.name, "quad");
    EXPECT_TRUE(copy.is_default);
    ASSERT_EQ(copy.channels[2].size(), 1u);
    EXPECT_EQ(copy.channels[2][0].speaker, 7u);
    EXPECT_EQ(copy.channels[2][0].levels[1], 0.25f);
    const sound::SoundFile file = sound::clone_sound_file(sound::Streamed{{"a", std::nullopt}});
    // std::get throws when the variant holds another alternative, so these two checks also prove
    // that cloning keeps Streamed and Loaded apart.
    EXPECT_EQ(std::get<sound::Streamed>(file).texts[0], "a");
    EXPECT_EQ(std::get<sound::Loaded>(sound::clone_sound_file(sound::Loaded{3})).loaded_sound, 3u);
    // Five little-endian floats, 1 to 5, in 20 bytes. A read of four takes 16 bytes: from offset 4
    // it ends exactly at 20, while from offset 8 it would need 24 and has to throw.
    const ZoneBytes floats{
        {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40, 0, 0, 0xA0, 0x40}, 0};
    EXPECT_EQ(read_f32x4_at(floats, 0), (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(read_f32x4_at(floats, 4), (std::array<float, 4>{2, 3, 4, 5}));
    EXPECT_THROW(read_f32x4_at(floats, 8), InternalError);
}

TEST(WeaponAsset, FieldTable) {
    ASSERT_EQ(WEAPON_FIELDS.size(), 95u);
    // Spot checks spread over the table: an entry added or dropped before one of these positions
    // shifts the names and fails the check.
    EXPECT_EQ(WEAPON_FIELDS[9].name, "pickupSound");
    EXPECT_EQ(WEAPON_FIELDS[53].name, "putawaySoundPlayer");
    EXPECT_EQ(WEAPON_FIELDS[53].offset, 516);
    EXPECT_EQ(WEAPON_FIELDS[87].name, "aiVsPlayerAccuracyGraph");
    EXPECT_EQ(WEAPON_FIELDS[87].offset, 1904);
    EXPECT_EQ(WEAPON_FIELDS[94].name, "meleeImpactRumble");
    // A field that started at or past the end of the header would make its reader leave the header
    // bytes.
    for (const WeaponField& field : WEAPON_FIELDS) EXPECT_LT(field.offset, WEAPON_BYTES);
}

TEST(WeaponAsset, NamesStringsAndModelLists) {
    FfWeapon unnamed;
    // There is no string at offset 0, so the weapon has no name. It is kept with an empty name,
    // and `strings` gets no "name" key.
    unnamed.strings = {{4, "WEAPON_X"}, {2156, "rumble"}};
    unnamed.anims = {std::nullopt, std::string("idle")};
    // Slot 5 of the model list at 12 is byte 32. Its offset leads to nothing the zone holds, which
    // costs one missing XModel and leaves the slot empty without failing the walk.
    unnamed.tokens = {{12 + 4 * 5, ff_offset(0x40000F00)}};
    ZoneImageWriter w({}, 1);
    w.entry(0, WEAPON, FF_INLINE);
    tools::ff_weapon(w, unnamed);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    const Weapon& kept = walked->kept.weapons.at(0);
    EXPECT_EQ(kept.name, "");
    EXPECT_EQ(kept.header.size(), WEAPON_BYTES);
    EXPECT_EQ(kept.strings.count("name"), 0u);
    EXPECT_EQ(kept.strings.at("displayName"), "WEAPON_X");
    EXPECT_EQ(kept.strings.at("meleeImpactRumble"), "rumble");
    // Two names were given, yet the list has 33 entries. The absent first one still takes its
    // place, so "idle" stays at index 1.
    ASSERT_EQ(kept.anim_names.size(), 33u);
    EXPECT_EQ(kept.anim_names[1], "idle");
    EXPECT_EQ(kept.model_lists.at("gunModel"), std::vector<std::optional<std::uint32_t>>(16));
    EXPECT_EQ(kept.model_lists.at("worldModel").size(), 16u);
    EXPECT_TRUE(kept.models.empty());
    EXPECT_TRUE(kept.bounce_sounds.empty());
    EXPECT_EQ(walked->missing.at("XModel"), 1u);
    // The handle carries type 21 although the entry was written with 23, so the two numberings
    // must not be mixed.
    EXPECT_EQ(walked->entries.at(0), (AssetHandle{21, 0}));
}

TEST(WeaponAsset, SharedBounceSounds) {
    ZoneImageWriter w({}, 3);
    FfWeapon first;
    first.strings = {{0, "frag_grenade_mp"}};
    first.bounce = bounce_names();
    w.entry(0, WEAPON, FF_INLINE);
    // The returned positions tell where the bounce table landed, which the next two weapons need
    // in order to point at it.
    const tools::FfWeaponPlaced placed = tools::ff_weapon(w, first);
    FfWeapon second;
    second.tokens = {{520, ff_offset(placed.bounce)}};
    w.entry(1, WEAPON, FF_INLINE);
    tools::ff_weapon(w, second);
    FfWeapon lost;
    // Four bytes into the table is not where a table starts, so the reference counts as missing
    // and the walk goes on with no bounce sounds.
    lost.tokens = {{520, ff_offset(placed.bounce + 4)}};
    w.entry(2, WEAPON, FF_INLINE);
    tools::ff_weapon(w, lost);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    const auto& weapons = walked->kept.weapons;
    EXPECT_EQ(weapons[0].name, "frag_grenade_mp");
    EXPECT_EQ(weapons[0].bounce_sounds, bounce_names());
    EXPECT_EQ(weapons[1].bounce_sounds, bounce_names());
    EXPECT_TRUE(weapons[2].bounce_sounds.empty());
    EXPECT_EQ(walked->missing.at("bounce sounds"), 1u);

    expect_insert_refused(520);
}

TEST(WeaponAsset, SoundReferences) {
    ZoneImageWriter w({}, 2);
    FfWeapon first;
    // The sound at 340 is stored with an absent name and the one at 368 with a real name; the
    // second weapon points at both.
    first.sounds = {{340, std::nullopt}, {368, std::string("weap_fire")}};
    w.entry(0, WEAPON, FF_INLINE);
    const tools::FfWeaponPlaced placed = tools::ff_weapon(w, first);
    FfWeapon second;
    // 340 reaches the stored absent name, 344 reaches weap_fire and 348 reaches nothing. Just 344
    // ends up in the map, under the name of its own field and not that of the field it points to.
    second.tokens = {{340, ff_offset(placed.sounds.at(340))},
                     {344, ff_offset(placed.sounds.at(368))},
                     {348, ff_offset(0x40000F00)}};
    w.entry(1, WEAPON, FF_INLINE);
    tools::ff_weapon(w, second);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    const auto& weapons = walked->kept.weapons;
    EXPECT_EQ(weapons[0].sounds,
              (std::map<std::string, std::string, std::less<>>{{"fireSound", "weap_fire"}}));
    EXPECT_EQ(weapons[1].sounds,
              (std::map<std::string, std::string, std::less<>>{{"pickupSoundPlayer", "weap_fire"}}));
    // Only the reference to nothing counts; the stored absent name does not.
    EXPECT_EQ(walked->missing.at("sound name"), 1u);

    expect_insert_refused(1432);
}

TEST(WeaponAsset, KnotCounts) {
    // A negative count must behave like zero. The inline tokens are present but no knots follow,
    // so reading even one would misplace the strings checked below.
    for (std::int32_t count : {-5, 0}) {
        SCOPED_TRACE(count);
        FfWeapon weapon;
        weapon.ai_knots = count;
        weapon.player_knots = count;
        weapon.tokens = {{1908, FF_INLINE}, {1916, FF_INLINE}, {1912, FF_INLINE}, {1920, FF_INLINE}};
        // A string after the knots: the block then reaches past the
        // alignment the inline tokens make.
        weapon.strings = {{1904, "player"}, {2012, "hint"}};
        ZoneImageWriter w({}, 1);
        w.entry(0, WEAPON, FF_INLINE);
        tools::ff_weapon(w, weapon);
        Result<ZoneAssets> walked = walk_image(w);
        ASSERT_TRUE(walked) << walked.error().joined();
        EXPECT_EQ(walked->kept.weapons.at(0).strings.at("aiVsPlayerAccuracyGraph"), "player");
        EXPECT_EQ(walked->kept.weapons.at(0).strings.at("useHintString"), "hint");
    }
    FfWeapon shared;
    shared.ai_knots = 4;
    shared.player_knots = 1;
    ZoneImageWriter w({}, 1);
    w.entry(0, WEAPON, FF_INLINE);
    tools::ff_weapon(w, shared);
    // open_walker leaves the walker in reach after the walk, so the registered knot arrays can be
    // counted; walk_image hands back just the assets.
    auto open = open_walker(w);
    ASSERT_TRUE(open.walk_all());
    EXPECT_EQ(open.walker->blobs.at("graph knots").size(), 4u);
}

TEST(WeaponAsset, StreamOrderOfTheAccuracyGraphs) {
    // The accuracy graph data do not lie in the stream in the order of their header offsets. The
    // same weapon written by offset must fail, which shows that the passing case really depends on
    // the order.
    for (bool offset_order : {false, true}) {
        SCOPED_TRACE(offset_order);
        FfWeapon weapon;
        weapon.strings = {{0, "m16_mp"}, {1900, "ai"}, {1904, "player"}, {2012, "hint"}};
        weapon.ai_knots = 3;
        weapon.player_knots = 2;
        weapon.offset_order = offset_order;
        ZoneImageWriter w({}, 1);
        w.entry(0, WEAPON, FF_INLINE);
        tools::ff_weapon(w, weapon);
        Result<ZoneAssets> walked = walk_image(w);
        if (!offset_order) {
            ASSERT_TRUE(walked) << walked.error().joined();
            EXPECT_EQ(walked->kept.weapons.at(0).strings.at("aiVsPlayerAccuracyGraph"), "player");
            EXPECT_EQ(walked->kept.weapons.at(0).strings.at("useHintString"), "hint");
        } else {
            EXPECT_FALSE(walked);
        }
    }
}

TEST(WeaponAsset, ReferencesOfAnotherKind) {
    ZoneImageWriter w({}, 4);
    w.entry(0, FX, FF_INLINE);
    tools::ff_fx(w, "fx/flash", {});
    w.entry(1, 31, FF_INLINE);
    tools::ff_raw_file(w, "a", "b");
    w.entry(2, 22, FF_INLINE);
    tools::ff_localize(w, "K", "v");
    FfWeapon weapon;
    // Entry 0 is an effect. The field at 332 takes effects and accepts it, while the one at 76
    // wants a model and ends the walk.
    weapon.tokens = {{332, ff_offset(w.entry_slot(0))}, {76, ff_offset(w.entry_slot(0))}};
    w.entry(3, WEAPON, FF_INLINE);
    tools::ff_weapon(w, weapon);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().joined(), "asset 3 (weapon): XModel handle names a fx");

    // A slot that holds a walked material.
    ZoneImageWriter m({}, 2);
    tools::FfMaterial material;
    material.name = "mc/mtl_m4";
    m.entry(0, 4, FF_INLINE);
    tools::ff_material(m, material);
    FfWeapon model;
    model.tokens = {{1412, ff_offset(m.entry_slot(0))}};
    m.entry(1, WEAPON, FF_INLINE);
    tools::ff_weapon(m, model);
    Result<ZoneAssets> failed = walk_image(m);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().joined(), "asset 1 (weapon): XModel handle names a material");
}

TEST(WeaponAsset, EffectsByHandle) {
    ZoneImageWriter w({}, 2);
    w.entry(0, FX, FF_INLINE);
    tools::ff_fx(w, "fx/flash", {});
    FfWeapon weapon;
    // The offset to the entry's slot reuses the effect at index 0. The inline effect is walked as
    // part of the weapon and appended, so it gets index 1; its name holds the field's offset,
    // 1420.
    weapon.tokens = {{332, ff_offset(w.entry_slot(0))}, {1420, FF_INLINE}};
    w.entry(1, WEAPON, FF_INLINE);
    tools::ff_weapon(w, weapon);
    Result<ZoneAssets> walked = walk_image(w);
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->kept.weapons[0].effects, (std::map<std::string, std::uint32_t, std::less<>>{
                                                   {"viewFlashEffect", 0}, {"projExplosionEffect", 1}}));
    EXPECT_EQ(walked->kept.fx.at(1).name, "weapon_fx1420");
}

TEST(WeaponAsset, CommonMpShapedZone) {
    ZoneImageWriter w = tools::ff_common_mp_zone();
    auto header = testing::open_image(w.image());
    ASSERT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), false);
    ASSERT_TRUE(walked) << walked.error().joined();
    EXPECT_EQ(walked->kept.weapons.size(), 2u);
    EXPECT_EQ(walked->kept.fx.size(), 3u);
    EXPECT_EQ(walked->kept.impact_fx.size(), 1u);
    EXPECT_EQ(walked->kept.string_tables.size(), 1u);
    EXPECT_EQ(walked->kept.raw_files.size(), 2u);
    const Weapon& m4 = walked->kept.weapons[0];
    EXPECT_EQ(m4.name, "m4_mp");
    EXPECT_EQ(m4.sounds.at("fireSound"), "weap_m4_fire");
    EXPECT_EQ(m4.bounce_sounds.size(), 29u);
    EXPECT_EQ(m4.effects.at("viewFlashEffect"), 0u);
    const fx::Fx& flash = walked->kept.fx[0];
    ASSERT_EQ(flash.elements.size(), 2u);
    EXPECT_EQ(flash.elements[0].velocity_samples, std::nullopt);
    EXPECT_EQ(flash.elements[1].trail->indices.size(), 4u);
    EXPECT_TRUE(walked->missing.empty());
    for (std::size_t b = 0; b < ZONE_BLOCK_COUNT; ++b) {
        SCOPED_TRACE(b);
        // The walker must get exactly as far in each block as the writer did. A body that takes
        // too few or too many bytes shows up here even when the kept values look right.
        EXPECT_EQ(walked->high_water[b], w.high_water(static_cast<tools::FfBlock>(b)));
    }
}

}  // namespace
}  // namespace brov::cod4::assets::weapon
