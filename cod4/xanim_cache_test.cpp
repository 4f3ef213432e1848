#include <gtest/gtest.h>

#include "cod4/sources.h"
#include "testing/log_capture.h"
#include "tools/fixtures/xanim_writer.h"
#include "world/xanim_load.h"

namespace brov::cod4 {
namespace {

TEST(Cod4ZoneAnims, TheCacheShowsTheZoneErrorAndServesKeptAnims) {
    HashedNameMap<std::shared_ptr<const world::XAnimV14>> anims;
    auto kept = std::make_shared<world::XAnimV14>(
        *world::read_xanim("pb_run", tools::write_xanim_bytes(tools::simple_xanim(30, 30, 1, true))));
    anims.insert_or_assign("pb_run", kept);
    Cod4ZoneSource::RawFileMap raw;
    // A zone's raw file under the anim's path is never read by the cache.
    raw["xanim/pb_x"] = {1, 2, 3};
    const Cod4ZoneSource source(std::move(raw), std::move(anims), {});

    brov::testing::LogCapture log("cod4_zone_xanim.log");
    world::XAnimCache cache;
    EXPECT_EQ(world::load_xanim_cached(cache, source, "pb_x"), nullptr);
    EXPECT_NE(log.text().find("cod2 player anim 'pb_x': no zone holds xanim pb_x, skipping that clip"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(world::load_xanim_cached(cache, source, "pb_run"), kept);
    // Timing by name reads the file first: the damaged raw file hides the zone's anim.
    EXPECT_FALSE(world::xanim_info_by_name(source, "pb_x").has_value());
    EXPECT_EQ(world::xanim_info_by_name(source, "pb_run")->length_ms, 1000u);
}

}  // namespace
}  // namespace brov::cod4
