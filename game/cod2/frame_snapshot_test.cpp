#include "game/cod2/frame_snapshot.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"

namespace brov::game::cod2 {
namespace {

TEST(Cod2FrameSnapshot, EventTimesExpireOnlyOnceThePastIsReached) {
    struct Case {
        std::int32_t event_time;
        std::int32_t t;
        std::int32_t after;
    };
    const Case cases[] = {
        {5000, 5000, 5000},  // the frame's own time is kept
        {4999, 5000, 0},     // one before is cleared
        {5001, 5000, 5001},
        {0, 5000, 0},
        {-7, 5000, -7},  // 0 or below is untouched
        // The difference wraps: a clock just past the wrap has passed it.
        {INT_MAX - 5, INT_MIN + 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event_time);
        EXPECT_EQ(cod2_expire_event_time(c.event_time, c.t), c.after);
    }
}

TEST(Cod2FrameSnapshot, BuildingTheSnapshotExpiresTheLiveEntitiesEventTimes) {
    level::testing::LevelFixture f{RULES_COD2};
    const entity::EntityHandle kept = f.spawn();
    const entity::EntityHandle cleared = f.spawn();
    const entity::EntityHandle none = f.spawn();
    const entity::EntityHandle freed = f.spawn();
    Cod2EventTimes times;
    times.set(kept.number, kept.generation, 5000);
    times.set(cleared.number, cleared.generation, 4999);
    times.set(none.number, none.generation, -3);
    times.set(freed.number, freed.generation, 6000);
    f.table().release_entity_number(freed.number, freed.generation);
    const std::vector<std::optional<Cod2ClientRecord>> records;
    (void)cod2_build_frame_snapshot(f.atoms, f.heap, *f.level, records, {}, times, 5000);
    EXPECT_EQ(times.get(kept.number, kept.generation), 5000);
    EXPECT_EQ(times.get(cleared.number, cleared.generation), 0);
    EXPECT_EQ(times.get(none.number, none.generation), -3);
    // A freed entity's time is forgotten, so its number's next entity starts
    // without one.
    EXPECT_EQ(times.get(freed.number, freed.generation), 0);
    times.set(kept.number, kept.generation + 1, 0);
    EXPECT_EQ(times.get(kept.number, kept.generation), 0);
}

}  // namespace
}  // namespace brov::game::cod2
