/*
 * Checks what a level start feeds the navigation job: which map entities count as script brush
 * models, how the key text reacts to its inputs, the degrees-to-units conversion and the ledge
 * probe. The ledge tests replace the drop walk with a scripted function, so they pin down the
 * decisions made around the walk (switch, second run, tolerances) without simulating movement. The
 * worlds are empty objects that matter by identity and reference count, not by content.
 */
#include "game/cod4/nav_inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <vector>

#include "base/hash.h"

namespace brov::game::cod4 {
namespace {

TEST(NavInputs, ScriptBrushModelsOfTheEntityList) {
    // The blocks differ in the rule they test: another class, a "*" without a number, a "*-"
    // without digits, a signed number that is accepted, the wrong class with a good model, no
    // class at all, two classes, and a key whose capital letter makes it a different key. Just the
    // fourth and the seventh qualify.
    const std::vector<world::SpawnArgs> entities = world::split_entity_blocks(
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*\"\n}\n"
        "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*-\"\n}\n"
        "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*+12\"\n\"origin\" \"1 2 3\"\n\"angles\" \"0 90 0\"\n}\n"
        "{\n\"classname\" \"script_model\"\n\"model\" \"*3\"\n}\n"
        "{\n\"model\" \"*4\"\n}\n"
        "{\n\"classname\" \"script_brushmodel\"\n\"classname\" \"script_model\"\n\"model\" \"*5\"\n"
        "\"origin\" \"bad\"\n}\n"
        "{\n\"Classname\" \"script_brushmodel\"\n\"model\" \"*6\"\n}\n");
    ASSERT_EQ(entities.size(), 8u);
    const std::vector<BrushModelEntity> models = brush_model_entities(entities);
    ASSERT_EQ(models.size(), 2u);
    // "*+12" reads as 12, so a plus sign before the digits is allowed.
    EXPECT_EQ(models[0].model, 12u);
    EXPECT_EQ(models[0].ordinal, 4u);  // every entity advances the position
    EXPECT_EQ(models[0].origin, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(models[0].angles, (math::Vec3{0, 90, 0}));
    EXPECT_EQ(models[1].model, 5u);  // the first "classname" decides
    EXPECT_EQ(models[1].ordinal, 7u);
    // An origin that does not parse falls back to zero and does not drop the entity.
    EXPECT_EQ(models[1].origin, (math::Vec3{0, 0, 0}));
    EXPECT_TRUE(brush_model_entities({}).empty());
}

TEST(NavInputs, KeyTextTellsInputsApart) {
    auto world = std::make_shared<const world::CollisionWorld>();
    const nav::MoveParams params;
    const BrushModelEntity door{12, 4, {1, 2, 3}, {0, 90, 0}};
    auto none = nav_brush_input(world, params, {});
    auto one = nav_brush_input(world, params, {door});
    EXPECT_THAT(none->key(), ::testing::MatchesRegex("cod4 [0-9a-f]{16}"));
    EXPECT_THAT(one->key(), ::testing::MatchesRegex("cod4 [0-9a-f]{16}"));
    EXPECT_NE(none->key(), one->key());
    // Equal values must give an equal key, or a graph stored in the navigation cache would not be
    // found again by the next build with the same input.
    EXPECT_EQ(one->key(), nav_brush_input(world, params, {door})->key());
    EXPECT_EQ(none->key(), fmt::format("cod4 {:016x}", hash_str_default(nav_input_text(params, {}))));
    EXPECT_TRUE(none->brush_models.empty());
    EXPECT_EQ(one->brush_models.size(), 1u);
    // Pointer equality: the input shares the caller's world object and holds no copy of it.
    EXPECT_EQ(one->world, world);

    // Every value reaches the key.
    std::vector<std::string> keys = {one->key()};
    // Starts from fresh copies of the parameters and the door on each call, so a key differs from
    // the first one by a single change and a collision points at one value.
    auto with = [&](auto change) {
        nav::MoveParams p = params;
        BrushModelEntity m = door;
        change(p, m);
        keys.push_back(nav_brush_input(world, p, {m})->key());
    };
    with([](nav::MoveParams& p, BrushModelEntity&) { p.half_width = 16; });
    with([](nav::MoveParams& p, BrushModelEntity&) { p.height = 60; });
    with([](nav::MoveParams& p, BrushModelEntity&) { p.step_height = 17; });
    with([](nav::MoveParams& p, BrushModelEntity&) { p.speed = 200; });
    with([](nav::MoveParams& p, BrushModelEntity&) { p.gravity = 700; });
    // The switch has three states, unset, on and off. The base key was built with it unset, so
    // this line and the next need two further keys.
    with([](nav::MoveParams& p, BrushModelEntity&) { p.drop_probe = true; });
    with([](nav::MoveParams& p, BrushModelEntity&) { p.drop_probe = false; });
    with([](nav::MoveParams&, BrushModelEntity& m) { m.model = 13; });
    with([](nav::MoveParams&, BrushModelEntity& m) { m.ordinal = 5; });
    with([](nav::MoveParams&, BrushModelEntity& m) { m.origin[2] = 3.5f; });
    // Negative zero compares equal to the door's 0 but is a different value for the key, so the
    // text has to keep the sign.
    with([](nav::MoveParams&, BrushModelEntity& m) { m.angles[0] = -0.0f; });
    // Sorting puts equal keys side by side, which is what lets adjacent_find notice a duplicate
    // among the twelve.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST(NavInputs, YawAsAUsercmdAngle) {
    // Adding 0.5 and then truncating toward zero is not symmetric: 90 gives 16384.5 and so 16384,
    // while -90 gives -16383.5 and so -16383. The result is not wrapped to 16 bits either, as 180
    // stays 32768.
    struct Case {
        float yaw;
        std::int32_t units;
    } cases[] = {
        {0, 0}, {90, 16384}, {-90, -16383}, {180, 32768}, {1e10f, 2147483647},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        EXPECT_EQ(yaw_to_usercmd_angle(c.yaw), c.units);
    }
}

// The arguments of one drop walk that the ledge probe chooses itself; the world and the parameters
// are not recorded.
struct DropCall {
    math::Vec3 start;
    float yaw;
    float half_width;
    std::int32_t units;
};

// A drop probe that answers from a list and records its calls.
struct ScriptedDrop {
    // Answers in call order: the first belongs to the walk off the ledge, the second to the
    // checking walk.
    std::vector<std::optional<math::Vec3>> answers;
    std::vector<DropCall> calls;

    DropProbe probe() {
        // The returned function captures this object by pointer, so the ScriptedDrop must stay
        // alive and in place for as long as the probe built from it is used.
        return [this](const math::Vec3& start, float yaw, float half_width, const world::CollisionWorld&,
                      const nav::MoveParams&, std::int32_t units) -> std::optional<math::Vec3> {
            // Recorded before the answer is looked up, so the size already counts the current call
            // and its answer sits at size - 1. Calls past the end of the list count too and find
            // no landing.
            calls.push_back({start, yaw, half_width, units});
            if (calls.size() > answers.size()) return std::nullopt;
            return answers[calls.size() - 1];
        };
    }
};

TEST(NavInputs, LedgeProbeChecksTheLandingWithAStraightSecondRun) {
    auto world = std::make_shared<const world::CollisionWorld>();
    nav::MoveParams on;
    on.drop_probe = true;
    on.half_width = 12;
    const math::Vec3 start{0, 0, 100};
    const math::Vec3 landing{100, 0, 0};
    struct Case {
        std::string name;
        std::optional<bool> drop_switch;
        std::vector<std::optional<math::Vec3>> answers;
        // How far the probe got: 0 when the switch stops it, 1 when the first walk finds no
        // landing, 2 when the checking walk ran. Both tolerances are inclusive, so a second
        // landing exactly 16 across or 18 up still passes, while 16.5 or 18.5 does not.
        std::size_t calls;
        std::optional<math::Vec3> expected;
    } cases[] = {
        {"switch unset", std::nullopt, {landing, landing}, 0, std::nullopt},
        {"switch off", false, {landing, landing}, 0, std::nullopt},
        {"no first landing", true, {std::nullopt}, 1, std::nullopt},
        {"no second landing", true, {landing, std::nullopt}, 2, std::nullopt},
        {"the same landing", true, {landing, landing}, 2, landing},
        {"16 units across", true, {landing, math::Vec3{100, 16, 0}}, 2, landing},
        {"16.5 units across", true, {landing, math::Vec3{116.5f, 0, 0}}, 2, std::nullopt},
        {"18 units up", true, {landing, math::Vec3{100, 0, 18}}, 2, landing},
        {"18.5 units down", true, {landing, math::Vec3{100, 0, -18.5f}}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDrop drop{c.answers, {}};
        nav::MoveParams params = on;
        params.drop_probe = c.drop_switch;
        const NavLedgeProbe probe{world, params, drop.probe()};
        EXPECT_EQ(nav_ledge_probe(probe, start, 30.0f), c.expected);
        ASSERT_EQ(drop.calls.size(), c.calls);
        if (c.calls >= 1) {
            EXPECT_EQ(drop.calls[0].start, start);
            EXPECT_EQ(drop.calls[0].yaw, 30.0f);
            EXPECT_EQ(drop.calls[0].half_width, 12.0f);
            // The unit angle has to describe the same direction as the degrees handed over beside
            // it.
            EXPECT_EQ(drop.calls[0].units, yaw_to_usercmd_angle(30.0f));
        }
        if (c.calls == 2) {
            // The second run heads straight for the first landing, due east here.
            EXPECT_EQ(drop.calls[1].start, start);
            // From (0, 0, 100) to (100, 0, 0) the horizontal direction is 0 degrees; the drop of
            // 100 units plays no part, and the caller's 30 degrees are not used again.
            EXPECT_EQ(drop.calls[1].yaw, 0.0f);
            EXPECT_EQ(drop.calls[1].units, 0);
        }
    }
}

TEST(NavInputs, TheOnceFormReleasesTheWorld) {
    auto world = std::make_shared<const world::CollisionWorld>();
    nav::MoveParams params;
    params.drop_probe = true;
    // The landing lies 10 units along y, so the straight second walk must head for 90 degrees, the
    // same as the first.
    ScriptedDrop drop{{math::Vec3{0, 10, 0}, math::Vec3{0, 10, 0}}, {}};
    NavLedgeProbe probe{world, params, drop.probe()};
    // One reference is the local pointer, the other belongs to the probe.
    EXPECT_EQ(world.use_count(), 2);
    // The probe is moved into a by-value parameter that is destroyed with the call, which brings
    // the count back to 1. A form that took it by reference would leave it at 2.
    EXPECT_EQ(nav_ledge_probe_once(std::move(probe), {0, 0, 0}, 90.0f), (math::Vec3{0, 10, 0}));
    EXPECT_EQ(world.use_count(), 1);
    ASSERT_EQ(drop.calls.size(), 2u);
    EXPECT_EQ(drop.calls[0].units, 16384);
    EXPECT_FLOAT_EQ(drop.calls[1].yaw, 90.0f);
}

TEST(NavInputs, TheLedgeProbeIsTheBuildsMantleSourceInTheBuildsWorld) {
    // The probe's own world is another one, so a run in it would show.
    const auto own_world = std::make_shared<const world::CollisionWorld>();
    const world::CollisionWorld build_world;
    // Runs with the switch on and off, since the mantle source must follow the same switch as the
    // plain probe.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        nav::MoveParams params;
        params.drop_probe = on;
        std::vector<float> yaws;
        bool other_world = false;
        // Lands 100 units out along each right angle; no landing otherwise.
        const DropProbe drop = [&](const math::Vec3& start, float yaw, float, const world::CollisionWorld& w,
                                   const nav::MoveParams&, std::int32_t) -> std::optional<math::Vec3> {
            // Compares addresses and stays set once true, so a single walk in the probe's own
            // world fails the check after the loop.
            other_world = other_world || &w != &build_world;
            yaws.push_back(yaw);
            const int quarter = static_cast<int>(std::lround(yaw / 90.0f));
            // The checking walk's yaw is computed from the landing and may be slightly off a right
            // angle, hence the tolerance. A diagonal such as 45 rounds to quarter 1, is 45 degrees
            // away from it and gets no landing.
            if (std::fabs(yaw - 90.0f * static_cast<float>(quarter)) > 0.01f) return std::nullopt;
            const float x[] = {100, 0, -100, 0};
            const float y[] = {0, 100, 0, -100};
            // Brings negative quarters into 0 to 3: a yaw of -90 is quarter -1, which becomes 3,
            // the -y direction.
            const int k = ((quarter % 4) + 4) % 4;
            return math::Vec3{start[0] + x[k], start[1] + y[k], start[2] - 50};
        };
        const NavLedgeMantles mantles(NavLedgeProbe{own_world, params, drop});
        const std::vector<math::Vec3> ends = nav::mantle_landings(build_world, mantles, {0, 0, 60});
        EXPECT_FALSE(other_world);
        if (!on) {
            EXPECT_TRUE(ends.empty());
            // With the switch off the drop walk must not even be called, so the feature costs no
            // simulation.
            EXPECT_TRUE(yaws.empty());
            continue;
        }
        ASSERT_EQ(ends.size(), 4u);
        // The order is that of the directions tried, counter-clockwise from +x. The height is the
        // start's 60 less the 50 the scripted walk drops.
        const std::array<math::Vec3, 4> expected{{{100, 0, 10}, {0, 100, 10}, {-100, 0, 10}, {0, -100, 10}}};
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_NEAR(ends[i][0], expected[i][0], 1e-3f) << i;
            EXPECT_NEAR(ends[i][1], expected[i][1], 1e-3f) << i;
            EXPECT_EQ(ends[i][2], expected[i][2]) << i;
        }
        // Each of the eight directions once, each landing checked once more.
        EXPECT_EQ(yaws.size(), 12u);
    }
}

}  // namespace
}  // namespace brov::game::cod4
