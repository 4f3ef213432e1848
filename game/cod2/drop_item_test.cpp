/*
 * Tests the drop velocity alone and then the whole launch, reading the spawned item's trajectory
 * to see what start and speed it was given. The fixture writes the cvars, the hit-test record and
 * the presets that the launch reads. The use count of the shared source is checked as well, since
 * a draw is part of the launch's contract even when its value has no effect.
 */
#include "game/cod2/drop_item.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/builtins/client_testing.h"
#include "game/builtins/cod2.h"
#include "game/cod2/host_state.h"
#include "game/host/level_state.h"

namespace brov::game::cod2 {
namespace {

struct DropFixture : builtins::testing::PlayerFixture {
    DropFixture() : PlayerFixture(RULES_COD2) {}
    cod2::Cod2HostState& cod2() { return builtins::cod2_state(*level); }
    // Replaces an earlier value, so one test can set the same cvar several times.
    void set(std::string_view name, std::string value) {
        level->cvars().insert_or_assign(std::string(name), Cvar{std::move(value)});
    }
    // The box's low z is 0, so its middle lies maxs_z / 2 above the origin.
    void hit_test(bool valid, const math::Vec3& origin, float maxs_z) {
        cod2::Cod2ClientEntry::HitTest& h = cod2().client_entries[0].hit_test;
        h.valid = valid;
        h.origin = origin;
        h.mins = {-15, -15, 0};
        h.maxs = {15, 15, maxs_z};
    }
    // EXPECT is used because gtest's ASSERT macros only work in functions that return void.
    const net::Trajectory& item_pos(const entity::EntityHandle& h) {
        const entity::GameEntity* e = level->table().entity_by_handle(h.number, h.generation);
        EXPECT_TRUE(e && e->kind_state && e->kind_state->pos);
        return *e->kind_state->pos;
    }
};

TEST(Cod2DroppedItem, TheDefaultsThrowForwardAndUp) {
    DropFixture f;
    const math::Vec3 v = cod2_dropped_item_velocity(*f.level, 90.0f, 0.5);
    // The cosine of 90 degrees is not exactly 0 in floating point, hence the tolerance.
    EXPECT_NEAR(v[0], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(v[1], 10.0f);
    EXPECT_EQ(v[2], 12.5f);
    const struct {
        std::string forward;
        float expected;
    } cases[] = {{"", 10.0f}, {"abc", 0.0f}, {"25xyz", 25.0f}};
    // The empty text falls back to 10, text without a number reads as 0, and trailing letters are
    // ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forward);
        f.set("g_dropForwardSpeed", c.forward);
        EXPECT_FLOAT_EQ(cod2_dropped_item_velocity(*f.level, 0.0f, 0.0)[0], c.expected);
    }
}

TEST(Cod2DroppedItem, TheLaunchStartsInTheMiddleOfTheBox) {
    const struct {
        bool valid;
        float maxs_z;
        math::Vec3 start;
    } cases[] = {
        {true, 70.0f, {10, 20, 65}},
        {true, 50.0f, {10, 20, 55}},
        // Without a valid record: the "origin" field raised by 35.
        {false, 70.0f, {100, 200, 335}},
    };
    for (const auto& c : cases) {
        // Gives 701, 501 and 700, a different number for each case.
        SCOPED_TRACE(c.maxs_z * 10 + c.valid);
        DropFixture f;
        f.hit_test(c.valid, {10, 20, 30}, c.maxs_z);
        // Set far from the record's origin, so the start point shows which of the two sources was
        // used.
        ASSERT_TRUE(f.level->set_field(f.ctx, f.player.number, f.player.generation, f.atom("origin"),
                                       gsc::Value::vector({100, 200, 300})));
        const gsc::VmResult<entity::EntityHandle> item =
            cod2_launch_dropped_item(*f.level, f.ctx, 0, builtins::testing::RIFLE, 0.0f);
        ASSERT_TRUE(item) << item.error().text();
        EXPECT_EQ(f.item_pos(*item).trBase, c.start);
        EXPECT_EQ(f.item_pos(*item).trType, net::TrajectoryType::Gravity);
    }
}

TEST(Cod2DroppedItem, ARandomShareOfZeroStillDrawsAndAPresetIsUsedUp) {
    DropFixture f;
    f.hit_test(true, {0, 0, 0}, 70.0f);
    // With a random share of 0 the upward speed is exactly 10 whatever is drawn; only the use
    // count can show the draw.
    f.set("g_dropUpSpeedRand", "0");
    const std::uint64_t draws = f.cod2().random->uses();
    gsc::VmResult<entity::EntityHandle> item = cod2_launch_dropped_item(*f.level, f.ctx, 0, builtins::testing::RIFLE, 0);
    ASSERT_TRUE(item);
    EXPECT_EQ(f.item_pos(*item).trDelta[2], 10.0f);
    EXPECT_EQ(f.cod2().random->uses(), draws + 1);
    f.set("g_dropUpSpeedRand", "4");
    f.cod2().preset_values = {0.5, 0.25};
    item = cod2_launch_dropped_item(*f.level, f.ctx, 0, builtins::testing::RIFLE, 0);
    ASSERT_TRUE(item);
    // 10 + 4 x 0.5, from the first preset. The second, 0.25, stays for a later drop, and the
    // generator has still stepped.
    EXPECT_EQ(f.item_pos(*item).trDelta[2], 12.0f);
    EXPECT_EQ(f.cod2().preset_values.size(), 1u);
    EXPECT_EQ(f.cod2().random->uses(), draws + 2);
}

TEST(Cod2DroppedItem, OtherHostsAndDeadDroppersAreRefused) {
    for (const RulesProfile* profile : {&RULES_COD1_1_5, &RULES_COD4}) {
        builtins::testing::BuiltinFixture other(*profile);
        const gsc::VmResult<entity::EntityHandle> r = cod2_launch_dropped_item(*other.level, other.ctx, 0, 1, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), gsc::VmErrorKind::Custom);
        EXPECT_EQ(r.error().text(), "dropitem: not on this game's host");
    }
    DropFixture f;
    const std::uint64_t draws = f.cod2().random->uses();
    // Slot 5 lies within the client entries but has no live entity, so the refusal comes after the
    // draw; a slot out of range would be refused before it.
    const gsc::VmResult<entity::EntityHandle> r = cod2_launch_dropped_item(*f.level, f.ctx, 5, 1, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), gsc::VmErrorKind::BadType);
    EXPECT_EQ(r.error().text(), "no such player");
    EXPECT_EQ(f.cod2().random->uses(), draws + 1) << "drawn before the check";
}

}  // namespace
}  // namespace brov::game::cod2
