/*
 * Builds weapon tables from handmade zones and from weapon files parsed out of generated text,
 * then checks the resulting records. Small helpers make the inputs: definitions are zeroed byte
 * blocks into which single words are written at key offsets, and files go through the real parser.
 * The tests cover which source wins a name, how model references and short definitions come
 * through, and the turret and movement parts; the last one loads a level with such a table.
 */
#include "game/cod4/weapon_table.h"

#include <gtest/gtest.h>

#include <bit>

#include "cod4/weapon_keys.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/script_load_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::cod4 {
namespace {

namespace zw = brov::cod4::assets::weapon;
namespace zm = brov::cod4::assets::model;
using brov::cod4::weapon_move_param_cod4;
using OptName = std::optional<std::string>;

// Writes the word with its lowest byte first, so 0x01020304 is stored as 04 03 02 01. The checked
// at() throws if a test names an offset outside the definition.
void table_put_word(std::vector<std::uint8_t>& raw, std::size_t offset, std::uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i) raw.at(offset + i) = static_cast<std::uint8_t>(word >> (8 * i));
}

// The default size is the shortest definition that still yields movement parameters; one byte less
// yields none.
zw::Weapon table_zone_weapon(std::string name, std::uint32_t weapon_type, std::size_t size = 2168) {
    zw::Weapon w;
    w.name = std::move(name);
    w.header.assign(size, 0);
    // In a smaller block the type is left out, as writing it could run past the end.
    if (size >= 304) table_put_word(w.header, weapon_move_param_cod4("weaponType"), weapon_type);
    return w;
}

zm::XModel table_zone_model(std::string name) {
    zm::XModel m;
    m.name = std::move(name);
    return m;
}

brov::cod4::NamedWeaponFileCod4 table_weapon_file(std::string name, const tools::WeaponKeys& keys) {
    Result<brov::cod4::WeaponFileCod4> parsed =
        brov::cod4::parse_weapon_file_cod4(name, tools::weapon_file_text(keys),
                                           brov::cod4::default_player_anim_types_cod4());
    // EXPECT and not ASSERT, because the helper returns a value and ASSERT needs a void function.
    // After a failed parse the test goes on with an empty file and the error is already reported.
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().joined());
    return {std::move(name), parsed ? std::move(*parsed) : brov::cod4::WeaponFileCod4{}};
}

// A null file list stands for no mod folder, which is not the same as a pointer to an empty list.
Cod4WeaponDefs table_of_zones(std::vector<const brov::cod4::ZoneAssets*> zones,
                        const std::vector<brov::cod4::NamedWeaponFileCod4>* files = nullptr) {
    return build_weapon_table_cod4(zones, files);
}

TEST(Cod4WeaponTable, TheFirstZoneHoldingANameWinsAndCommaNamesStayOut) {
    brov::cod4::ZoneAssets mod, common;
    // The weapon types tell the sources apart: 1 and 4 come from the mod zone, 2 and 3 from the
    // common one.
    mod.kept.weapons = {table_zone_weapon("M16_MP", 1), table_zone_weapon(",ak47_mp", 4)};
    common.kept.weapons = {table_zone_weapon("m16_mp", 2), table_zone_weapon("ak47_mp", 3)};
    brov::testing::LogCapture log("cod4_weapon_table_zones.log");
    const Cod4WeaponDefs table = table_of_zones({&mod, &common});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("m16_mp")->def.weapon_type, 1u);
    EXPECT_EQ(table.at("m16_mp")->def.name, "m16_mp");
    // Type 3 shows that the common zone supplied this weapon; the mod zone's ",ak47_mp" neither
    // claims the name nor enters the table under its own.
    EXPECT_EQ(table.at("ak47_mp")->def.weapon_type, 3u);
    // Without a mod folder no weapon file is read and nothing is logged.
    EXPECT_EQ(log.text().find("weapon files"), std::string::npos) << log.text();
    // The name list, unlike the table, keeps the comma name, and the two spellings of m16_mp fold
    // into one.
    EXPECT_EQ(zone_weapon_names_cod4(std::vector<const brov::cod4::ZoneAssets*>{&mod, &common}),
              (std::vector<std::string>{"m16_mp", ",ak47_mp", "ak47_mp"}));
}

TEST(Cod4WeaponTable, AWeaponFileReplacesTheZoneWeaponOfItsName) {
    brov::cod4::ZoneAssets zone;
    zone.kept.weapons = {table_zone_weapon("m16_mp", 1), table_zone_weapon("ak47_mp", 1)};
    // Three files but two names, so both the table and the logged count must treat m16_mp as one
    // weapon.
    const std::vector<brov::cod4::NamedWeaponFileCod4> files = {
        table_weapon_file("m16_mp", {{"weaponType", "grenade"}, {"fireTime", "0.25"}}),
        table_weapon_file("new_mp", {{"weaponType", "projectile"}}),
        table_weapon_file("m16_mp", {{"weaponType", "projectile"}}),
    };
    brov::testing::LogCapture log("cod4_weapon_table_files.log");
    const Cod4WeaponDefs table = table_of_zones({&zone}, &files);
    // m16_mp and new_mp from the files plus ak47_mp, which no file replaces, from the zone.
    ASSERT_EQ(table.size(), 3u);
    // The later file of a name replaces the earlier one.
    EXPECT_EQ(table.at("m16_mp")->def.weapon_type, 2u);
    EXPECT_EQ(table.at("new_mp")->def.weapon_type, 2u);
    EXPECT_EQ(table.at("ak47_mp")->def.weapon_type, 1u);
    // The count is that of distinct file weapons, 2, not of the three files passed in.
    EXPECT_NE(log.text().find("cod4: 2 weapon files read off the search path"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("brov_server::game::cod4"), std::string::npos) << log.text();

    // An empty file list still says so.
    const std::vector<brov::cod4::NamedWeaponFileCod4> none;
    // The list is empty but not null, so the zone weapons stay and the count is logged as 0.
    EXPECT_EQ(table_of_zones({&zone}, &none).size(), 2u);
    EXPECT_NE(log.text().find("cod4: 0 weapon files read off the search path"), std::string::npos) << log.text();
}

TEST(Cod4WeaponTable, ZoneModelReferencesLoseTheirCommas) {
    brov::cod4::ZoneAssets zone;
    zone.kept.xmodels = {table_zone_model(",,w_m16"), table_zone_model("w_m16_b"), table_zone_model(",proj")};
    zw::Weapon w = table_zone_weapon("m16_mp", 1);
    // The position in the list is the slot, and a slot left unset has no model.
    std::vector<std::optional<std::uint32_t>> world(16);
    world[0] = 0;
    world[2] = 9;  // past the zone's models: a model, but no name
    world[3] = 1;
    w.model_lists["worldModel"] = world;
    std::vector<std::optional<std::uint32_t>> guns(16);
    guns[0] = 0;
    guns[2] = 1;
    guns[15] = 1;
    w.model_lists["gunModel"] = guns;
    w.models["projectileModel"] = 2;
    // The zone stores a copy, so the weapon must be complete before this line.
    zone.kept.weapons = {w};
    const Cod4WeaponDefs table = table_of_zones({&zone});
    const Cod4WeaponDef& entry = *table.at("m16_mp");
    // Slot 2 stays empty here: its index 9 resolves to no name, yet it must not shift slot 3.
    std::vector<OptName> expected_world(16);
    expected_world[0] = "w_m16";
    expected_world[3] = "w_m16_b";
    EXPECT_EQ(entry.world_models, expected_world);
    // Named world models in slot order, then the projectile. The gun models are not part of this
    // list although they share the same zone models.
    EXPECT_EQ(entry.models, (std::vector<std::string>{"w_m16", "w_m16_b", "proj"}));
    EXPECT_EQ(entry.def.projectile_model_name, "proj");
    // One bit for each gun model slot in use: slots 0, 2 and 15 give 1 + 4 + 0x8000 = 0x8005.
    EXPECT_EQ(entry.def.gun_model_bits, 0x8005);

    // No model-list references: no world models, no gun bits.
    zw::Weapon bare = table_zone_weapon("bare_mp", 1);
    zone.kept.weapons = {bare};
    const Cod4WeaponDefs bare_table = table_of_zones({&zone});
    const Cod4WeaponDef& plain = *bare_table.at("bare_mp");
    // A zone weapon without the list has no slots at all, where a weapon file without it has 16
    // empty ones.
    EXPECT_TRUE(plain.world_models.empty());
    EXPECT_TRUE(plain.models.empty());
    EXPECT_FALSE(plain.def.projectile_model_name);
    EXPECT_EQ(plain.def.gun_model_bits, 0);
}

TEST(Cod4WeaponTable, FileModelsMarkTheNamedGunModels) {
    brov::cod4::ZoneAssets zone;
    const std::vector<brov::cod4::NamedWeaponFileCod4> files = {
        table_weapon_file("rpg_mp", {{"gunModel", "v_rpg"}, {"gunModel3", "v_rpg_c"}, {"projectileModel", "rocket"}}),
        table_weapon_file("m4_mp", {{"worldModel", "w_m4"}, {"worldModel2", "w_m4_b"}}),
    };
    const Cod4WeaponDefs table = table_of_zones({&zone}, &files);
    const Cod4WeaponDef& rpg = *table.at("rpg_mp");
    // The keys count from one with the first left bare, so gunModel is slot 0 and gunModel3 is
    // slot 2: 1 + 4 = 5.
    EXPECT_EQ(rpg.def.gun_model_bits, 0x5);
    // A file without a "worldModel" list has 16 empty world models.
    EXPECT_EQ(rpg.world_models, std::vector<OptName>(16));
    EXPECT_EQ(rpg.models, std::vector<std::string>{"rocket"});
    EXPECT_EQ(rpg.def.projectile_model_name, "rocket");
    const Cod4WeaponDef& m4 = *table.at("m4_mp");
    EXPECT_EQ(m4.def.gun_model_bits, 0);
    EXPECT_EQ(m4.models, (std::vector<std::string>{"w_m4", "w_m4_b"}));
    // Two names were given, but the list keeps its full 16 slots.
    EXPECT_EQ(m4.world_models.size(), 16u);
}

TEST(Cod4WeaponTable, ShortDefinitionsLeaveTheirPartsOut) {
    struct Case {
        std::size_t size;
        bool move_params;
        float player_spread;
        bool move_scales;
    };
    // The sizes come in pairs around three limits: 2168 bytes for the movement parameters, 1972
    // for the player spread and 1060 for the move scales. One byte below a limit drops that part
    // and leaves the others as they were.
    for (const Case& c : {Case{2168, true, 2.5f, true}, Case{2167, false, 2.5f, true}, Case{1972, false, 2.5f, true},
                          Case{1971, false, 0.0f, true}, Case{1060, false, 0.0f, true},
                          Case{1059, false, 0.0f, false}, Case{0, false, 0.0f, false}}) {
        SCOPED_TRACE(c.size);
        WeaponAssetCod4 asset;
        asset.name = "W_MP";
        asset.raw.assign(c.size, 0);
        // The spread fills bytes 1968 to 1971, so it can be written only when the block has at
        // least 1972 bytes.
        if (c.size >= 1972) table_put_word(asset.raw, 1968, std::bit_cast<std::uint32_t>(2.5f));
        const Cod4WeaponDef entry = build_weapon_record_cod4(asset, {}, std::nullopt);
        EXPECT_EQ(static_cast<bool>(entry.move_params), c.move_params);
        EXPECT_EQ(entry.player_spread, c.player_spread);
        EXPECT_EQ(entry.def.move_scales.has_value(), c.move_scales);
        if (entry.move_params) {
            // The parameters hold the name in lower case although the asset spells it "W_MP".
            EXPECT_EQ(entry.move_params->name, "w_mp");
        }
    }
}

TEST(Cod4WeaponTable, TheTextFieldsAndTheMeleeChargeFlag) {
    WeaponAssetCod4 asset;
    asset.name = "m16_gl_mp";
    asset.raw.assign(2168, 0);
    asset.text_fields = {{"altWeapon", "GL_M16_MP"}, {"useHintString", "USE"}, {"dropHintString", ""}};
    Cod4WeaponDef entry = build_weapon_record_cod4(asset, {}, std::nullopt);
    // The record keeps the text as written, while the definition inside it holds the lower-cased
    // name.
    EXPECT_EQ(entry.alt_weapon, "GL_M16_MP");
    EXPECT_EQ(entry.def.alt_weapon, "gl_m16_mp");
    EXPECT_EQ(entry.use_hint, "USE");
    // Present but empty: the text must come back as an empty string and not as none.
    EXPECT_EQ(entry.drop_hint, "");

    struct Case {
        const char* what;
        std::vector<OptName> anims;
        bool melee_charge;
    };
    // Nine slots are the fewest that contain slot 8, the one that decides the melee charge. The
    // cases show that the slot must exist, be set and hold a text that is not empty.
    std::vector<OptName> nine(9);
    std::vector<OptName> charged = nine;
    charged[8] = "viewmodel_knife_charge";
    std::vector<OptName> empty_slot = nine;
    empty_slot[8] = "";
    for (const Case& c : {Case{"no list", {}, false}, Case{"eight slots", std::vector<OptName>(8, "a"), false},
                          Case{"slot 8 absent", nine, false}, Case{"slot 8 empty", empty_slot, false},
                          Case{"slot 8 set", charged, true}}) {
        SCOPED_TRACE(c.what);
        asset.anim_names = c.anims;
        // The same asset is built again with just the animation names changed, so a different flag
        // can come from nothing else.
        entry = build_weapon_record_cod4(asset, {}, std::nullopt);
        ASSERT_TRUE(entry.move_params);
        EXPECT_EQ(entry.move_params->melee_charge, c.melee_charge);
    }
}

TEST(Cod4WeaponTable, MoveParametersReadTheFileValuesByName) {
    brov::cod4::ZoneAssets zone;
    const std::vector<brov::cod4::NamedWeaponFileCod4> files = {table_weapon_file(
        "knife_mp", {{"fireTime", "0.25"}, {"aimDownSight", "1"}, {"adsSpread", "1.5"}, {"maxAmmo", "90"},
                     {"knifeModel", "knife"}, {"meleeChargeAnim", "knife_charge"}})};
    const Cod4WeaponDefs table = table_of_zones({&zone}, &files);
    const brov::cod4::WeaponMoveParamsCod4& p = *table.at("knife_mp")->move_params;
    // The file gives seconds and the definition holds milliseconds: 0.25 * 1000 = 250.
    EXPECT_EQ(p.i32(weapon_move_param_cod4("fireTime")), 250);
    EXPECT_TRUE(p.flag(weapon_move_param_cod4("aimDownSight")));
    // A key the file does not mention reads as off.
    EXPECT_FALSE(p.flag(weapon_move_param_cod4("boltAction")));
    EXPECT_EQ(p.f32(weapon_move_param_cod4("adsSpread")), 1.5f);
    EXPECT_EQ(p.i32(weapon_move_param_cod4("maxAmmo")), 90);
    // A key that names a model reads as a flag too: set because the file names one.
    EXPECT_TRUE(p.flag(weapon_move_param_cod4("knifeModel")));
    EXPECT_TRUE(p.melee_charge);
}

TEST(Cod4WeaponTable, ATurretClassWeaponCarriesItsTurretDefinitionFromAZoneOrAFile) {
    // The result is dereferenced at once, so the key must be one the table knows.
    const auto at = [](std::string_view key) { return *brov::cod4::weapon_key_offset_cod4(key); };
    brov::cod4::ZoneAssets zone;
    zw::Weapon gun = table_zone_weapon("saw_bipod_mp", 0);
    table_put_word(gun.header, at("weaponClass"), 7);
    table_put_word(gun.header, at("leftArc"), std::bit_cast<std::uint32_t>(45.0f));
    table_put_word(gun.header, at("rightArc"), std::bit_cast<std::uint32_t>(30.0f));
    table_put_word(gun.header, at("topArc"), std::bit_cast<std::uint32_t>(20.0f));
    table_put_word(gun.header, at("bottomArc"), std::bit_cast<std::uint32_t>(10.0f));
    table_put_word(gun.header, at("damage"), 70);
    // Written straight into the definition, so already in the stored unit; the file weapon below
    // gives seconds instead.
    table_put_word(gun.header, at("fireTime"), 80);
    table_put_word(gun.header, at("animHorRotateInc"), std::bit_cast<std::uint32_t>(7.5f));
    table_put_word(gun.header, at("rifleBullet"), 1);
    table_put_word(gun.header, at("stance"), 2);
    zw::Weapon rifle = table_zone_weapon("m16_mp", 0);
    table_put_word(rifle.header, at("weaponClass"), 0);
    // A definition cut before its arcs still names its class.
    zw::Weapon cut = table_zone_weapon("cut_mp", 0, 1000);
    // The class word still lies within the 1000 bytes while the arcs do not, so the weapon counts
    // as a turret and its missing words read as 0.
    table_put_word(cut.header, at("weaponClass"), 7);
    zone.kept.weapons = {gun, rifle, cut};
    const std::vector<brov::cod4::NamedWeaponFileCod4> files = {table_weapon_file(
        "file_gun_mp", {{"weaponClass", "turret"}, {"leftArc", "15"}, {"stance", "duck"}, {"fireTime", "0.1"},
                        {"useHintString", "PLATFORM_USEAIRSTRIKE"}})};
    const Cod4WeaponDefs table = table_of_zones({&zone}, &files);

    const std::optional<TurretInfo>& z = table.at("saw_bipod_mp")->turret;
    ASSERT_TRUE(z);
    EXPECT_EQ(z->left_arc, 45.0f);
    EXPECT_EQ(z->right_arc, 30.0f);
    EXPECT_EQ(z->top_arc, 20.0f);
    EXPECT_EQ(z->bottom_arc, 10.0f);
    EXPECT_EQ(z->damage, 70);
    EXPECT_EQ(z->fire_time, 80);
    EXPECT_EQ(z->anim_hor_rotate_inc, 7.5f);
    EXPECT_TRUE(z->rifle_bullet);
    // The stored stance 2 means prone; the file's "duck" further down ends up as crouch.
    EXPECT_EQ(z->stance, world::Stance::Prone);
    // The zone weapon has no hint text, which must give none and not an empty string.
    EXPECT_FALSE(z->use_hint_string);
    EXPECT_FALSE(table.at("m16_mp")->turret);
    const std::optional<TurretInfo>& c = table.at("cut_mp")->turret;
    ASSERT_TRUE(c);
    EXPECT_EQ(c->left_arc, 0.0f);
    EXPECT_EQ(c->fire_time, 0);
    const std::optional<TurretInfo>& f = table.at("file_gun_mp")->turret;
    ASSERT_TRUE(f);
    EXPECT_EQ(f->left_arc, 15.0f);
    EXPECT_EQ(f->stance, world::Stance::Crouch);
    // 0.1 seconds in the file become 100 in the definition.
    EXPECT_EQ(f->fire_time, 100);
    EXPECT_EQ(f->use_hint_string, "PLATFORM_USEAIRSTRIKE");
}

TEST(Cod4WeaponTable, ALevelRegistersTheDefaultWeaponFromTheTable) {
    brov::cod4::ZoneAssets zone;
    zw::Weapon w = table_zone_weapon("DefaultWeapon_MP", 1);
    w.strings = {{"ammoName", "default"}, {"clipName", "default_clip"}};
    table_put_word(w.header, weapon_move_param_cod4("maxAmmo"), 120);
    zone.kept.weapons = {w};
    Cod4LevelData data = testing::cod4_level_data(false);
    data.weapon_defs = table_of_zones({&zone});
    // Copied out before the level data is moved into the load below, as the table goes with it.
    const WeaponDefCod4 built = data.weapon_defs.at("defaultweapon_mp")->def;
    testing::Cod4Level l;
    l.load(std::move(data));
    ASSERT_TRUE(l.level);
    EXPECT_EQ(l.cs(2258), "defaultweapon_mp");
    // The default weapon sits at index 1, so the table has one record in front of it.
    ASSERT_EQ(l.cod4().weapon_table.records.size(), 2u);
    const WeaponDefCod4& copy = l.cod4().weapon_table.records[1];
    EXPECT_EQ(copy.max_ammo, 120u);
    // The level hands out these indices while registering the weapon; they are not read from the
    // definition.
    EXPECT_EQ(copy.ammo_index, 1u);
    EXPECT_EQ(copy.clip_index, 1u);
    EXPECT_EQ(copy.alt_weapon_index, 0u);
    // Just the two indices are adjusted before the whole records are compared, so a change to
    // another compared field during registration would fail the test.
    WeaponDefCod4 expected = built;
    expected.ammo_index = 1;
    expected.clip_index = 1;
    EXPECT_EQ(copy, expected);
}

}  // namespace
}  // namespace brov::game::cod4
