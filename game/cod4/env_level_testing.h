#pragma once
// A CoD4 level whose zone is the fixture writer's effect and animation zone
// (the script model "fx_crate" with "tag_fire", the animations "fx_burst"
// and "fx_idle"), read through the level setup of a generated install, with
// the test level data beside it.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "cod4/zone_testing.h"
#include "game/cod4/level_setup.h"
#include "game/cod4/model_bodies.h"
#include "game/cod4/script_load_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_fx_zone.h"
#include "tools/fixtures/installs.h"

namespace brov::game::cod4::testing {

struct FxLevelSetupCod4 {
    FxLevelSetupCod4() {
        EXPECT_TRUE(tools::write_cod4_install(dir.path()));
        const brov::cod4::Cod4Install install{dir.path(), dir / "zone", std::nullopt};
        Result<brov::cod4::ZoneAssets> walked = brov::cod4::testing::walk_image(tools::ff_fx_anim_zone());
        EXPECT_TRUE(walked) << (walked ? "" : walked.error().joined());
        if (!walked) return;
        auto zone = std::make_shared<const brov::cod4::ZoneAssets>(std::move(*walked));
        Result<LevelSetupCod4> built = cod4_build_weapon_table(install, {zone}, nullptr, nullptr);
        EXPECT_TRUE(built) << (built ? "" : built.error().joined());
        if (built) setup = std::make_shared<const LevelSetupCod4>(std::move(*built));
    }

    // The test level data with the zone's models and animations.
    Cod4LevelData level_data() const {
        Cod4LevelData data = cod4_level_data();
        data.models = level_models_cod4(setup);
        if (setup) data.anims = std::shared_ptr<const LevelAnimsCod4>(setup, &setup->anims);
        return data;
    }

    brov::testing::TempDir dir;
    std::shared_ptr<const LevelSetupCod4> setup;
};

}  // namespace brov::game::cod4::testing
