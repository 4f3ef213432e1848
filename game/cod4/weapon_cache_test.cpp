/*
 * Checks that syncing the weapon cache turns the indexed weapon list and the weapon table into one
 * record per row, and that the movement code can run on the result. CacheRig holds a fresh host
 * state with three table entries; a test appends rows by name, calls the sync and reads the
 * records back by weapon index. Rows are numbered in the order they are added, after row 0, so the
 * order of the add calls fixes the indexes a test expects. The last test also parses a weapon file
 * and runs one 50 ms command with the cache as weapon source.
 */
#include "game/cod4/weapon_cache.h"

#include <gtest/gtest.h>

#include "cod4/weapon_file.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove.h"
#include "game/cod4/pmove_testing.h"
#include "game/cod4/weapon_registration.h"
#include "game/cod4/weapon_table.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;

// Stores the word low byte first, whatever the byte order of the machine: 450 is 0x1C2, so the
// bytes are C2, 01, 00, 00. The at call throws if an offset falls outside the buffer.
void cache_put_word(std::vector<std::uint8_t>& raw, std::size_t offset, std::int32_t word) {
    for (std::size_t i = 0; i < 4; ++i) raw.at(offset + i) = static_cast<std::uint8_t>(word >> (8 * i));
}

// Builds a table entry from a zero-filled definition. The size decides whether the entry gets
// movement parameters: 2168 bytes is enough, so 2167 tests the largest size without them.
std::shared_ptr<const Cod4WeaponDef> cache_entry(std::string name, std::size_t size, std::string ammo,
                                                 std::string alternate = {}) {
    WeaponAssetCod4 asset;
    asset.name = std::move(name);
    asset.raw.assign(size, 0);
    asset.text_fields["ammoName"] = std::move(ammo);
    if (!alternate.empty()) asset.text_fields["altWeapon"] = std::move(alternate);
    // Parameters not written here stay 0, which is why the tests expect ammo_check to be false.
    if (size >= 2168) {
        cache_put_word(asset.raw, weapon_move_param_cod4("quickRaiseTime"), 450);
        cache_put_word(asset.raw, weapon_move_param_cod4("fuseTime"), 3500);
        cache_put_word(asset.raw, weapon_move_param_cod4("holdFireTime"), 250);
        cache_put_word(asset.raw, weapon_move_param_cod4("knifeModel"), 1);
        cache_put_word(asset.raw, weapon_move_param_cod4("aimDownSight"), 1);
    }
    return std::make_shared<const Cod4WeaponDef>(build_weapon_record_cod4(asset, {}, std::nullopt));
}

// The table entries alone produce no cache records; a weapon reaches the cache only after add has
// put a row for it in the list.
struct CacheRig {
    std::unique_ptr<HostState> state = new_cod4_host_state();
    CacheRig() {
        state->weapon_defs["rifle_mp"] = cache_entry("rifle_mp", 2168, "556", "gl_rifle_mp");
        state->weapon_defs["gl_rifle_mp"] = cache_entry("gl_rifle_mp", 2168, "40mm");
        state->weapon_defs["old_mp"] = cache_entry("old_mp", 2167, "762");
    }
    // A name without a table entry still gets a row that holds just the name, which is how a test
    // reaches the sync's path for a missing entry.
    void add(const std::string& name) {
        const auto it = state->weapon_defs.find(name);
        WeaponDefCod4 row;
        if (it != state->weapon_defs.end()) row = it->second->def;
        else row.name = name;
        (void)append_weapon_record_cod4(state->weapon_table, row);
    }
};

// The rows cover three cases in order: a full definition, one that is a byte too short, and a name
// the table lacks.
TEST(SyncWeaponCacheCod4, ANewWeaponRebuildsOneEntryPerRow) {
    CacheRig r;
    r.add("rifle_mp");
    r.add("old_mp");
    r.add("unknown_mp");
    sync_weapon_cache_cod4(*r.state);
    const std::vector<WeaponRecordCod4>& entries = r.state->weapon_cache.entries;
    // Three rows were added; the fourth is row 0, which a new state already has.
    ASSERT_EQ(entries.size(), 4u);
    // Row 0 is "no weapon": no parameters, pool and clip 0.
    EXPECT_FALSE(entries[0].params);
    EXPECT_EQ(entries[0].ammo_index, 0u);
    // The entry shares the table entry's parameters.
    EXPECT_EQ(entries[1].params, r.state->weapon_defs.at("rifle_mp")->move_params);
    // Two empty values would also pass the comparison above, so this shows that the parameters are
    // really there.
    ASSERT_TRUE(entries[1].params);
    EXPECT_EQ(entries[1].quickRaiseTime, 450);
    EXPECT_EQ(entries[1].fuseTime, 3500);
    EXPECT_EQ(entries[1].holdFireTime, 250);
    EXPECT_TRUE(entries[1].knifeModel);
    EXPECT_EQ(entries[1].aim_flag, 1);
    EXPECT_EQ(entries[1].ammo_check, false);
    // Pools are numbered as new ammunition names appear: 556 gets 1 and 762 gets 2, while the
    // unknown weapon names none and stays at 0.
    EXPECT_EQ(entries[1].ammo_index, 1u);
    // A definition under 2168 bytes has none; its indexes still come along.
    EXPECT_FALSE(entries[2].params);
    EXPECT_EQ(entries[2].ammo_index, 2u);
    EXPECT_EQ(entries[2].quickRaiseTime, 0);
    EXPECT_FALSE(entries[3].params);
    EXPECT_EQ(entries[3].ammo_index, 0u);
    EXPECT_EQ(r.state->weapon_cache.count(), 4);
}

TEST(SyncWeaponCacheCod4, EqualLengthsChangeNothing) {
    CacheRig r;
    r.add("rifle_mp");
    sync_weapon_cache_cod4(*r.state);
    // 7 is a mark no definition holds. It survives while 2 entries face 2 rows, and the third row
    // forces the rebuild that brings 3500 back.
    r.state->weapon_cache.entries[1].fuseTime = 7;
    sync_weapon_cache_cod4(*r.state);
    EXPECT_EQ(r.state->weapon_cache.entries[1].fuseTime, 7);
    // The next registration rebuilds the whole cache.
    r.add("old_mp");
    sync_weapon_cache_cod4(*r.state);
    ASSERT_EQ(r.state->weapon_cache.entries.size(), 3u);
    EXPECT_EQ(r.state->weapon_cache.entries[1].fuseTime, 3500);
}

TEST(SyncWeaponCacheCod4, TheMoveLooksRecordsUpByIndex) {
    CacheRig r;
    r.add("rifle_mp");
    sync_weapon_cache_cod4(*r.state);
    const WeaponLookupCod4& lookup = r.state->weapon_cache;
    struct Case {
        std::int32_t number;
        bool found;
    };
    // Two rows make 0 and 1 the valid indexes, so 2 is the first one past the end.
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{-1, false}, Case{127, false}}) {
        SCOPED_TRACE(c.number);
        const WeaponRecordCod4* record = lookup.weapon(c.number);
        EXPECT_EQ(record != nullptr, c.found);
        if (record) {
            // The lookup hands out the address of the entry itself, so a record must not be held
            // across a sync that rebuilds the list.
            EXPECT_EQ(record, &r.state->weapon_cache.entries[static_cast<std::size_t>(c.number)]);
        }
    }
}

// The record values the move names by role, from the keys chosen for them.
TEST(SyncWeaponCacheCod4, FillsTheValuesTheMoveNamesByRole) {
    // The sniper comes from a weapon file, by its keys' names.
    Result<brov::cod4::WeaponFileCod4> file = brov::cod4::parse_weapon_file_cod4(
        "sniper_mp",
        tools::weapon_file_text({{"adsTransInTime", "0.25"},
                                 {"adsOverlayReticle", "crosshair"},
                                 {"meleeDamage", "135"},
                                 {"hipSpreadFireAdd", "0.35"},
                                 {"hasDetonator", "1"},
                                 {"freezeMovementWhenFiring", "1"},
                                 {"aimDownSight", "1"}}),
        brov::cod4::default_player_anim_types_cod4());
    ASSERT_TRUE(file) << file.error().joined();
    const WeaponAssetCod4 asset = weapon_asset_from_file_cod4("sniper_mp", *file);
    CacheRig r;
    r.state->weapon_defs["sniper_mp"] =
        std::make_shared<const Cod4WeaponDef>(build_weapon_record_cod4(asset, {}, std::nullopt));
    // The rifle names its launcher as its alternate, registered after it;
    // the launcher's own keys are all 0.
    r.add("rifle_mp");
    r.add("gl_rifle_mp");
    r.add("sniper_mp");
    sync_weapon_cache_cod4(*r.state);
    const std::vector<WeaponRecordCod4>& entries = r.state->weapon_cache.entries;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].alt_weapon, 2);
    EXPECT_EQ(entries[2].alt_weapon, 0);
    const WeaponRecordCod4& sniper = entries[3];
    // The file gives seconds and the record holds a rate per millisecond: 0.25 becomes 250 ms, and
    // 1/250 is 0.004.
    EXPECT_EQ(sniper.ads_in_rate, static_cast<float>(1.0 / 250.0));
    // No aiming-out time: 1/500.
    EXPECT_EQ(sniper.ads_out_rate, 0.002f);
    EXPECT_EQ(sniper.hold_breath, 1);
    EXPECT_EQ(sniper.melee, 135);
    EXPECT_EQ(sniper.fire_spread, 0.35f);
    EXPECT_TRUE(sniper.second_throw);
    EXPECT_TRUE(sniper.no_fire_in_air);
    const WeaponRecordCod4& launcher = entries[2];
    // No aiming times: 1/300 in and 1/500 out.
    EXPECT_EQ(launcher.ads_in_rate, 0.0033333334f);
    EXPECT_EQ(launcher.ads_out_rate, 0.002f);
    EXPECT_EQ(launcher.hold_breath, 0);
    EXPECT_EQ(launcher.melee, 0);
    EXPECT_EQ(launcher.fire_spread, 0.0f);
    EXPECT_FALSE(launcher.second_throw);
    EXPECT_FALSE(launcher.no_fire_in_air);
    // A weapon without parameters keeps the zero record.
    EXPECT_EQ(entries[0].ads_in_rate, 0.0f);
    EXPECT_EQ(entries[0].alt_weapon, 0);

    // With the cache as the move's weapon source, an aiming player comes
    // 50 ms of the file's 250 ms in, and its melee is refused while aimed.
    testing::MoveRigCod4 rig;
    rig.pm.weapons = &r.state->weapon_cache;
    rig.ps.weapon = 3;
    // Owned weapons are a bit set, so bit 3 marks the sniper, row 3, as owned.
    rig.ps.weapons[0] = 1u << 3;
    rig.ps.pm_flags = PMF_ADS_COD4;
    rig.ps.commandTime = 1000;
    UsercmdCod4 cmd = testing::cmd_at_cod4(1050, 0x4);
    cmd.weapon = 3;
    rig.iterate(PMOVE_LIST_WEAPON_COD4, cmd);
    // From 1000 to 1050 is 50 ms, and 50 times 0.004 raises the weapon from 0 to 0.2.
    EXPECT_EQ(rig.ps.fWeaponPosFrac, 0.2f);
    EXPECT_NE(rig.ps.weaponstate, 12);
}

}  // namespace
}  // namespace brov::game::cod4
