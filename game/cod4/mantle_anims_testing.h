#pragma once
// Zones of mantle anims for the tests of the level's mantle data, written by
// the fastfile fixture writer and read back through the zone walk: each anim
// moves its root in a line over its frames, so a lookup at a fraction is the
// same fraction of its end point.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cod4/walk.h"
#include "cod4/zone_testing.h"
#include "game/cod4/mantle_anims.h"
#include "tools/fixtures/fastfile_writer.h"

namespace brov::game::cod4::testing {

struct MantleAnimSpecCod4 {
    std::string name;
    std::uint16_t frames = 15;  // at 30 frames per second
    math::Vec3 end{};           // the root's place at the last frame
    std::uint16_t top_z = 100;  // the last key's quantised z
};

// One anim a zone entry: translation keys at frames 0 and `frames`, the
// second quantised at 100 (z at `top_z`) with the size that puts 100 at `end`.
inline tools::ZoneImageWriter mantle_anim_zone_writer(const std::vector<MantleAnimSpecCod4>& anims) {
    constexpr std::uint32_t XANIM_TYPE = 2;
    tools::ZoneImageWriter w({}, anims.size());
    for (std::size_t i = 0; i < anims.size(); ++i) {
        tools::FfXAnim anim;
        anim.name = anims[i].name;
        anim.frame_count = anims[i].frames;
        anim.frame_rate = 30.0f;
        anim.frequency = 30.0f / static_cast<float>(anims[i].frames);
        anim.delta = true;
        anim.delta_token = tools::FF_INLINE;
        tools::FfXAnimTrans t;
        t.size = {anims[i].end[0] / 100.0f, anims[i].end[1] / 100.0f, anims[i].end[2] / 100.0f};
        t.frames = {0, anims[i].frames};
        t.values = {0, 0, 0, 100, 100, anims[i].top_z};
        anim.delta_part.trans = t;
        w.entry(i, XANIM_TYPE, tools::FF_INLINE);
        tools::ff_xanim(w, anim);
    }
    return w;
}

inline std::shared_ptr<const brov::cod4::ZoneAssets> mantle_anim_zone(const std::vector<MantleAnimSpecCod4>& anims) {
    Result<brov::cod4::ZoneAssets> walked = brov::cod4::testing::walk_image(mantle_anim_zone_writer(anims));
    EXPECT_TRUE(walked) << walked.error().joined();
    if (!walked) return std::make_shared<const brov::cod4::ZoneAssets>();
    return std::make_shared<const brov::cod4::ZoneAssets>(std::move(*walked));
}

// The ten mantle anims: the up anims rise to their heights (57 down to 21)
// over 500 ms, the over anims move 16 ahead over 300 ms.
inline std::vector<MantleAnimSpecCod4> mantle_anim_specs_cod4() {
    std::vector<MantleAnimSpecCod4> specs;
    float height = 57.0f;
    for (std::size_t i = 0; i < 7; ++i, height -= 6.0f)
        specs.push_back({std::string(MANTLE_ANIM_NAMES_COD4[i]), 15, {0.0f, 0.0f, height}});
    for (std::size_t i = 7; i < 10; ++i) specs.push_back({std::string(MANTLE_ANIM_NAMES_COD4[i]), 9, {16.0f, 0.0f, 0.0f}});
    return specs;
}

}  // namespace brov::game::cod4::testing
