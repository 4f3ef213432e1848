/*
 * Checks that weapon records follow the registered names, from an archive on disk through the
 * mounted file set, the parser and the sync to the finished record. WeaponFixture writes and
 * mounts the archive; tests then register names, by setting weapon_names directly or through the
 * register builtin, and call sync() before they read the list. Only the second way gives a weapon
 * table entry to take the ammo index from. The range and rate fallbacks, the name splitting and
 * the wrong host are tested without the fixture.
 */
#include "game/cod2/weapon_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "fs/file_set.h"
#include "fs/mount_testing.h"
#include "game/builtins/cod2.h"
#include "game/cod2/records.h"
#include "game/host/level_state.h"
#include "game/rules_profile.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/weapon_file.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::cod2 {
namespace {

using brov::cod2::Cod2WeaponDef;

// Many of these values force a conversion or a fallback that the rifle test checks: 0.15 seconds
// must become 150 ms, the out time of 0 and the ranges of 0 and -5 must take their defaults, and
// the reticle name must become a number.
tools::WeaponKeys rifle_record_keys() {
    return {{"weaponType", "bullet"},   {"weaponClass", "rifle"},       {"playerAnimType", "rifle"},
            {"clipSize", "10"},         {"damage", "70"},               {"adsTransInTime", "0.15"},
            {"adsTransOutTime", "0"},   {"maxDamageRange", "0"},        {"minDamageRange", "-5"},
            {"adsOverlayReticle", "FG42"}, {"rifleBullet", "1"},        {"clipOnly", "0"},
            {"locHead", "2.5"},         {"parallelWoodBounce", "0.25"}, {"hipGunKickAccel", "3"},
            {"duckedRotY", "7"},        {"proneRotMinSpeed", "4"},      {"projExplosionEffect", "fx/boom"},
            {"ammoName", "rifle"},      {"clipName", "rifle"}};
}

// A CoD2 level whose file set holds the rifle and a second weapon.
struct WeaponFixture {
    // The archive has to be written before the mount reads it. Its anim type names split into
    // none, rifle and smg, so the rifle's playerAnimType is 1. Failures are reported with EXPECT
    // because GoogleTest does not allow ASSERT in a constructor.
    WeaponFixture() : level(level::new_level_state(RULES_COD2, {})) {
        std::vector<tools::ZipEntry> entries{
            {"weapons/mp/rifle_mp", tools::weapon_file_text(rifle_record_keys())},
            {"weapons/mp/smg_mp", tools::weapon_file_text({{"weaponClass", "smg"}, {"clipSize", "30"}})},
            {"mp/playeranimtypes.txt", "none\r\nrifle smg\n"},
        };
        EXPECT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", entries));
        auto mounted = fs::testing::mount_pk3_fixture(dir.path() / "main", std::nullopt, false);
        EXPECT_TRUE(mounted) << (mounted ? "" : mounted.error().joined());
        // A failed mount has no value to move out; the file set then stays unset, and a sync
        // without one adds no records.
        if (mounted) state().files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
    }
    cod2::Cod2HostState& state() { return cod2_host_state(*level); }
    Cod2WeaponRecords& list() { return records; }
    void sync() { cod2_sync_weapon_records(*level, records); }

    // Declared first and so destroyed last: the directory outlives the level, whose file set reads
    // the archive in it.
    brov::testing::TempDir dir;
    std::unique_ptr<level::LevelState> level;
    Cod2WeaponRecords records;
};

TEST(Cod2WeaponRecords, BeforeRegistrationOnlyTheAbsentElementZero) {
    WeaponFixture f;
    f.sync();
    ASSERT_EQ(f.list().records.size(), 1u);
    EXPECT_FALSE(f.list().records[0]);
    EXPECT_EQ(f.list().record(0), nullptr);
    // The move's table counts its element 0, unlike Cod2WeaponRecords::count(), which is 0 for the
    // same list.
    EXPECT_EQ(f.list().lookup.count(), 1);
}

TEST(Cod2WeaponRecords, AMissingFileWarnsStaysAbsentAndTheNextNameGetsTheNextIndex) {
    WeaponFixture f;
    // Names set here skip the register builtin. Position 0 becomes weapon index 1, so the missing
    // file uses up index 1 and the rifle gets 2.
    f.state().weapon_names = {"missing_mp", "rifle_mp"};
    brov::testing::LogCapture log("cod2_weapon_records_missing.log");
    f.sync();
    EXPECT_NE(log.text().find("cod2: weapon missing_mp: weapons/mp/missing_mp not found"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("brov_server::game::cod2_combat"), std::string::npos);
    ASSERT_EQ(f.list().records.size(), 3u);
    EXPECT_EQ(f.list().record(1), nullptr);
    ASSERT_NE(f.list().record(2), nullptr);
    EXPECT_EQ(f.list().record(2)->name, "rifle_mp");
    // Not retried: the list has grown past it.
    f.sync();
    EXPECT_EQ(f.list().records.size(), 3u);
    EXPECT_EQ(f.list().record(1), nullptr);
}

TEST(Cod2WeaponRecords, TheRifleRecordKeepsAndDerivesItsFields) {
    WeaponFixture f;
    f.state().weapon_names = {"rifle_mp"};
    f.sync();
    const Cod2WeaponRecord* r = f.list().record(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->weaponClass, 0);
    EXPECT_EQ(r->playerAnimType, 1);
    EXPECT_EQ(r->clipSize, 10);
    EXPECT_EQ(r->damage, 70);
    EXPECT_EQ(r->adsTransInTime, 150);
    // Compared bit for bit, so the rate must be exactly the float 1/150 and not merely close to
    // it.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r->ads_in_rate), std::bit_cast<std::uint32_t>(1.0f / 150.0f));
    // The time itself stays 0; only the rate falls back, to that of a 500 ms transition.
    EXPECT_EQ(r->adsTransOutTime, 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r->ads_out_rate), std::bit_cast<std::uint32_t>(1.0f / 500.0f));
    EXPECT_EQ(r->maxDamageRange, 999999.0f);
    EXPECT_EQ(r->minDamageRange, 999999.125f);
    EXPECT_EQ(r->adsOverlayReticle, 2);
    EXPECT_TRUE(r->view.overlay);
    EXPECT_EQ(r->rifleBullet, 1);
    EXPECT_EQ(r->clipOnly, 0);
    EXPECT_EQ(r->loc_multipliers[2], 2.5f);
    EXPECT_EQ(r->parallel_bounce[21], 0.25f);  // Wood
    EXPECT_EQ(r->view.hip_kick.accel, 3.0f);
    // The first index is the stance and the second the axis, so duckedRotY lands at ducked (1),
    // yaw (1).
    EXPECT_EQ(r->view.rot[1][1], 7.0f);
    EXPECT_EQ(r->view.rot_min_speed[2], 4.0f);
    EXPECT_EQ(r->projExplosionEffect, "fx/boom");
    // Without a weapon table entry the indexes are 0, and no altWeapon is 0.
    EXPECT_EQ(r->ammo_index, 0u);
    EXPECT_EQ(r->alt_weapon_index, 0);
    // The move's table reads the same parse.
    ASSERT_TRUE(f.list().lookup.weapon(1));
    // The table holds a plain pointer, and defs[1] is the owner that keeps the parse alive behind
    // it.
    EXPECT_EQ(f.list().lookup.weapon(1)->def, f.list().defs[1].get());
}

// Feeds parses made by hand to the builder, which lets a NaN range in. Times in a parse are
// already milliseconds: 150 gives 1/150, and 0 takes the rate of 300 ms.
TEST(Cod2WeaponRecords, BuildReplacesOnlyRangesOfZeroOrLessAndAdsTimesOfZero) {
    struct Case {
        const char* name;
        float max_in;
        float min_in;
        std::int32_t ads_in;
        float max_out;
        float min_out;
        float rate;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"zeros", 0.0f, 0.0f, 0, 999999.0f, 999999.125f, 1.0f / 300.0f},
        {"negative", -1.0f, -5.0f, 150, 999999.0f, 999999.125f, 1.0f / 150.0f},
        {"kept", 500.0f, 100.0f, 1, 500.0f, 100.0f, 1.0f},
        {"nan", nan, nan, 300, nan, nan, 1.0f / 300.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cod2WeaponDef def;
        def.name = "w";
        def.values.resize(brov::cod2::WEAPON_FIELD_COUNT);
        def.values[*brov::cod2::weapon_field_index("maxDamageRange")] = c.max_in;
        def.values[*brov::cod2::weapon_field_index("minDamageRange")] = c.min_in;
        def.values[*brov::cod2::weapon_field_index("adsTransInTime")] = c.ads_in;
        // Three different indexes, so that two swapped arguments would show.
        const Cod2WeaponRecord r = build_cod2_weapon_record(def, 3, 4, 5);
        // Bits are compared because a NaN never equals itself, which would fail the "nan" case
        // even with the right result.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.maxDamageRange), std::bit_cast<std::uint32_t>(c.max_out));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.minDamageRange), std::bit_cast<std::uint32_t>(c.min_out));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.ads_in_rate), std::bit_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(r.ammo_index, 3u);
        EXPECT_EQ(r.clip_index, 4u);
        EXPECT_EQ(r.alt_weapon_index, 5);
    }
}

TEST(Cod2WeaponRecords, ARegisteredWeaponsParseIsCachedAndMarksItsFilesWhenReused) {
    WeaponFixture f;
    // The builtin returns the weapon index; value_or(0) turns a failure into 0, which is no
    // weapon's index.
    ASSERT_EQ(builtins::cod2_register_weapon(*f.level, "rifle_mp").value_or(0), 1u);
    f.sync();
    ASSERT_EQ(f.list().parses.count("rifle_mp"), 1u);
    // This copy keeps the first parse alive, so a new parse cannot land at its address and the
    // pointer comparison further down proves reuse.
    const std::shared_ptr<const Cod2WeaponDef> cached = f.list().parses.at("rifle_mp");
    EXPECT_EQ(f.list().defs[1], cached);
    // The weapon table of the registration gives the ammo index.
    EXPECT_EQ(f.list().record(1)->ammo_index, f.level->assets.weapons->slots.at(1)->ammo_index);

    // A later build of the same name (a fresh list, the cache kept) takes
    // the cached parse and marks the archive again.
    fs::FileSet& files = *f.state().files;
    fs::reset_for_level(files);
    // The three lists run in parallel and are cut back to element 0 together; `parses` is left
    // alone, so the next sync finds the name there.
    f.list().records.resize(1);
    f.list().defs.resize(1);
    f.list().lookup.entries.resize(1);
    f.sync();
    EXPECT_EQ(f.list().defs[1], cached);
    bool referenced = false;
    for (const auto& flag : files.referenced) referenced = referenced || flag.load() != 0;
    // Compared with what the file set itself says of the path, so the check holds whether or not
    // that archive counts as referenced.
    EXPECT_EQ(referenced, fs::references_archive(files, "weapons/mp/rifle_mp"));
}

TEST(Cod2WeaponRecords, ALateRegistrationGetsItsRecordAtTheNextSync) {
    WeaponFixture f;
    ASSERT_EQ(builtins::cod2_register_weapon(*f.level, "rifle_mp").value_or(0), 1u);
    f.sync();
    ASSERT_EQ(f.list().records.size(), 2u);
    ASSERT_EQ(builtins::cod2_register_weapon(*f.level, "smg_mp").value_or(0), 2u);
    // Registering alone leaves the list as it was; only the sync adds the element.
    EXPECT_EQ(f.list().records.size(), 2u);
    f.sync();
    ASSERT_EQ(f.list().records.size(), 3u);
    ASSERT_NE(f.list().record(2), nullptr);
    EXPECT_EQ(f.list().record(2)->weaponClass, 2);
    EXPECT_EQ(f.list().record(2)->clipSize, 30);
}

// The no-break space lies outside ASCII, and together with the line end before it forms one
// separator. Leading and trailing white space must not yield empty names.
TEST(Cod2WeaponRecords, AnimTypeNamesSplitAtUnicodeWhiteSpace) {
    EXPECT_EQ(split_anim_type_names(" none\trifle\r\n\u00a0smg  "),
              (std::vector<std::string>{"none", "rifle", "smg"}));
    EXPECT_TRUE(split_anim_type_names("").empty());
}

TEST(Cod2WeaponRecords, SyncOnAnotherGamesHostIsAnInternalError) {
    auto cod1 = level::new_level_state(RULES_COD1_1_1, {});
    Cod2WeaponRecords records;
    EXPECT_THROW(cod2_sync_weapon_records(*cod1, records), brov::InternalError);
}

}  // namespace
}  // namespace brov::game::cod2
