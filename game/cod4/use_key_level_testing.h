#pragma once
// What the turret and use-key tests give a CoD4 level: the turret models,
// the turret weapon with its definition file, and primary weapons to pick
// up.
//
// The models are read from a zone through the level setup, which keys them
// by their lower-cased names: "turret_fixture" is the fixture turret of
// `tools::ff_turret_zone`, named "Turret_Fixture" in the zone ("tag_flash"
// 30 units ahead of the aim bones, which stand 40 units up);
// "turret_upper" has the same bones with that tag named "TAG_FLASH", and
// "turret_bare" with it named "tag_muzzle", so no flash tag.
//
// The weapons: "mg_turret_mp" (fire time 100 ms, hint strings) whose file
// "weapons/mp/mg_turret_mp" defines a turret with arcs 45 left and right,
// 20 up and 10 down and a gunner yaw step of 10; "m4_gl_mp" with its
// launcher mode "gl_m4_mp" (an alternate mode), "ak47_mp" and "mp5_mp",
// primaries on pools of their own (clips of 30, 120 in stock at most).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "cod4/zone_testing.h"
#include "fs/asset_source_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/script_load.h"
#include "tools/fixtures/cod4_turret_model.h"
#include "tools/fixtures/installs.h"

namespace brov::game::cod4::testing {

inline constexpr std::string_view USE_LEVEL_TURRET_WEAPON = "mg_turret_mp";
inline constexpr std::string_view USE_LEVEL_TURRET_FILE =
    "WEAPONFILE\\weaponClass\\turret\\leftArc\\45\\rightArc\\45\\topArc\\20\\bottomArc\\10\\animHorRotateInc"
    "\\10";

// Movement parameters named `name` with the given 32-bit fields, each by
// its offset (`weapon_move_param_cod4`).
inline std::shared_ptr<const brov::cod4::WeaponMoveParamsCod4> use_level_params(
    std::string name, const std::vector<std::pair<std::uint16_t, std::int32_t>>& fields) {
    brov::cod4::WeaponMoveParamsCod4 p;
    p.name = std::move(name);
    for (const auto& [offset, value] : fields) {
        for (std::size_t i = 0; i < 4; ++i)
            p.raw.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(std::move(p));
}

// The three turret models, read from the fixture zone under `dir`; the
// setup the tables share stays alive with them.
inline std::optional<LevelModelsCod4> use_level_models_cod4(const std::filesystem::path& dir) {
    EXPECT_TRUE(tools::write_cod4_install(dir));
    brov::cod4::Cod4Install install{dir, dir / "zone", std::nullopt};
    Result<brov::cod4::ZoneAssets> zone =
        brov::cod4::testing::walk_image(tools::ff_turret_zone("Turret_Fixture"));
    EXPECT_TRUE(zone) << (zone ? "" : zone.error().joined());
    if (!zone) return std::nullopt;
    Result<LevelSetupCod4> setup = cod4_build_weapon_table(
        install, {std::make_shared<const brov::cod4::ZoneAssets>(std::move(*zone))}, nullptr, nullptr);
    EXPECT_TRUE(setup) << (setup ? "" : setup.error().joined());
    if (!setup) return std::nullopt;
    LevelModelsCod4 models = level_models_cod4(std::make_shared<const LevelSetupCod4>(std::move(*setup)));
    if (!models.bone_names || !models.skeleton_bones || !models.bone_names->contains("turret_fixture") ||
        !models.skeleton_bones->contains("turret_fixture")) {
        ADD_FAILURE() << "the fixture turret's bones are not in the level's tables";
        return std::nullopt;
    }
    auto names = std::make_shared<BoneNameTableCod4>(*models.bone_names);
    auto skeletons = std::make_shared<ModelSkeletonBonesTableCod4>(*models.skeleton_bones);
    const auto renamed = [&](const std::string& model, std::string_view flash_name) {
        std::vector<std::string> bones = *names->at("turret_fixture");
        for (std::string& b : bones) {
            if (b == "tag_flash") b = std::string(flash_name);
        }
        (*names)[model] = std::make_shared<const std::vector<std::string>>(std::move(bones));
        (*skeletons)[model] = skeletons->at("turret_fixture");
    };
    renamed("turret_upper", "TAG_FLASH");
    renamed("turret_bare", "tag_muzzle");
    models.bone_names = std::move(names);
    models.skeleton_bones = std::move(skeletons);
    return models;
}

// Adds the turret weapon, its file and the primaries to `data`; the file
// goes into `files`, which becomes the level's asset source.
inline void add_use_level_weapons(Cod4LevelData& data, std::shared_ptr<fs::testing::MemorySource> files) {
    const auto add = [&](WeaponDefCod4 def, std::shared_ptr<const brov::cod4::WeaponMoveParamsCod4> params) {
        auto full = std::make_shared<Cod4WeaponDef>();
        full->alt_weapon = def.alt_weapon;
        full->move_params = std::move(params);
        full->def = std::move(def);
        return full;
    };
    WeaponDefCod4 turret;
    turret.name = std::string(USE_LEVEL_TURRET_WEAPON);
    turret.fire_time = 100;
    auto gun =
        add(turret, use_level_params(turret.name, {{brov::cod4::weapon_move_param_cod4("fireTime"), 100}}));
    gun->use_hint = "PLATFORM_USEAIMTURRET";
    gun->drop_hint = "PLATFORM_UNUSETURRET";
    data.weapon_defs[turret.name] = std::move(gun);

    const auto primary = [&](std::string name, std::optional<std::string> alt, std::uint32_t type) {
        WeaponDefCod4 def;
        def.name = name;
        def.ammo_name = name;
        def.clip_name = name;
        def.alt_weapon = std::move(alt);
        def.inventory_type = type;
        def.clip_size = 30;
        def.max_ammo = 120;
        const auto params = use_level_params(
            name, {{brov::cod4::weapon_move_param_cod4("inventoryType"), static_cast<std::int32_t>(type)},
                   {brov::cod4::weapon_move_param_cod4("clipSize"), 30},
                   {brov::cod4::weapon_move_param_cod4("maxAmmo"), 120}});
        data.weapon_defs[name] = add(std::move(def), params);
    };
    primary("m4_gl_mp", "gl_m4_mp", 0);
    primary("gl_m4_mp", "m4_gl_mp", 3);
    primary("ak47_mp", std::nullopt, 0);
    primary("mp5_mp", std::nullopt, 0);

    files->kind = GameKind::Cod4;
    files->files["weapons/mp/" + std::string(USE_LEVEL_TURRET_WEAPON)] =
        std::vector<std::uint8_t>(USE_LEVEL_TURRET_FILE.begin(), USE_LEVEL_TURRET_FILE.end());
}

}  // namespace brov::game::cod4::testing
