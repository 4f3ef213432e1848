/*
 * Checks the turret solver on a small scene and the seat context on a fake world. The solver tests
 * share one pattern: solve once for the aim, turn the turret onto it, then solve again to see
 * whether it may fire. The context test adds one requirement at a time, so each refusal has a
 * single cause.
 */
#include "bots/cod1/turret_solution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bots/cod1/breach_testing.h"
#include "bots/cod1/world_testing.h"
#include "game/cod1/frame_testing.h"
#include "game/host/game_host.h"
#include "world/collision/world.h"

namespace brov::bots::cod1 {
namespace {

using math::Vec3;

// A tank at the origin whose turret fires at 1000 units/s, and a base
// 1600 units off along x inside a large solid block: beyond a straight
// shot, within a lobbed one.
struct TankScene : testing::BreachCubes {
    // Stays as default-built: the base block is supplied through the models, so these tests
    // exercise the model path of the solver.
    world::CollisionWorld world;
    const Vec3 base{1600, 0, 0};
    // The turret starts out facing along y while the base lies along x, so the first solution
    // can't be clear. The handle {30, 2} is what a model's owner must match to be passed through.
    TurretContext turret{{30, 2}, bots::TurretTags{{0, 0, 0}, {0, 1, 0}, 1000.0f, {}}};
    TankScene() { cube(base, 500); }

    // The turret turned onto `aim`.
    void point_at(const Vec3& aim) {
        const Vec3 d{aim[0] - turret.tags.muzzle[0], aim[1] - turret.tags.muzzle[1],
                     aim[2] - turret.tags.muzzle[2]};
        // Normalised because the solver multiplies the direction by a length in units. An aim
        // equal to the muzzle would divide by zero, so callers pass a distant point.
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        turret.tags.direction = {d[0] / l, d[1] / l, d[2] / l};
    }
};

// `half` is half the edge length: a value of 16 makes a cube 32 units wide.
PlayerBox box_at(const Vec3& centre, float half) {
    return PlayerBox{{centre[0] - half, centre[1] - half, centre[2] - half},
                     {centre[0] + half, centre[1] + half, centre[2] + half},
                     std::nullopt};
}

// The aim is reported even though the shot along the present direction misses; clear must not be
// inferred from having an aim.
TEST(TurretSolution, ATurretNotYetOnTheBaseGetsTheAimButIsNotClear) {
    TankScene t;
    const TurretSolution solution = turret_solution_over(&t.world, t.models, t.turret, t.base, {});
    ASSERT_TRUE(solution.aim.has_value());
    // Lobbing raises the aim point without shifting it along x, so the exact comparison with the
    // base's 1600 holds.
    EXPECT_EQ((*solution.aim)[0], 1600.0f);
    EXPECT_GT((*solution.aim)[2], 40.0f) << "a lobbed shot aims above the base";
    EXPECT_FALSE(solution.clear);
}

// The first solve supplies the aim and the second confirms that turning onto it leaves the aim
// unchanged, as it depends on the muzzle and base but not on the present direction.
TEST(TurretSolution, ATurretOnItsAimIsClearUnlessAPlayerOnFootStandsInTheLine) {
    TankScene t;
    const std::optional<Vec3> aim = turret_solution_over(&t.world, t.models, t.turret, t.base, {}).aim;
    ASSERT_TRUE(aim.has_value());
    t.point_at(*aim);
    const TurretSolution clear = turret_solution_over(&t.world, t.models, t.turret, t.base, {});
    EXPECT_EQ(clear.aim, aim);
    EXPECT_TRUE(clear.clear);

    // A player box on the straight line 300 units out, and one that the
    // 8-unit pad only just reaches or misses.
    const Vec3 d = t.turret.tags.direction;
    // The direction has unit length, so this is exactly 300 units along the line of fire, well
    // short of the base.
    const Vec3 on_line{d[0] * 300.0f, d[1] * 300.0f, d[2] * 300.0f};
    struct Case {
        const char* name;
        PlayerBox box;
        bool clear;
    };
    // Box faces, not centres, decide the result. A centre 23 units aside with half-size 16 leaves
    // a gap of 7, which the pad of 8 closes; at 25 the gap is 9 and 1 unit remains. The last box
    // lies behind the segment's start.
    const Case cases[] = {
        {"on the line", box_at(on_line, 16), false},
        {"7 units beside it, within the pad", box_at({on_line[0], on_line[1] + 23.0f, on_line[2]}, 16),
         false},
        {"9 units beside it, past the pad", box_at({on_line[0], on_line[1] + 25.0f, on_line[2]}, 16), true},
        {"behind the muzzle", box_at({-200, 0, 0}, 16), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PlayerBox> players{c.box};
        const TurretSolution s = turret_solution_over(&t.world, t.models, t.turret, t.base, players);
        // Players on foot may change clear but never the aim, so a blocked turret can keep
        // tracking the base.
        EXPECT_EQ(s.aim, aim);
        EXPECT_EQ(s.clear, c.clear);
    }
}

TEST(TurretSolution, NoWorldNoAimAndTheOwnVehiclesModelsArePassed) {
    TankScene t;
    const TurretSolution none = turret_solution_over(nullptr, t.models, t.turret, t.base, {});
    EXPECT_FALSE(none.aim.has_value());
    EXPECT_FALSE(none.clear);
    // A base block that is the tank's own model is flown through: no hit.
    t.models[0].owner = {t.turret.vehicle.number, t.turret.vehicle.generation};
    // With the block skipped, no surface is left at the base for the shot to land on, so there is
    // no aim at all.
    EXPECT_FALSE(turret_solution_over(&t.world, t.models, t.turret, t.base, {}).aim.has_value());
}

// Tags, level, vehicle and seat are each needed. The checks below run in the order in which the
// fixture gains them, then take the tags away again.
TEST(TurretSolution, TheContextNeedsTurretTagsAndASeatInALevelVehicle) {
    testing::FieldWorld w;
    w.slot_count = 8;
    bots::BotView view;
    view.vehicle_seat.emplace();
    view.vehicle_seat->turret_tags = bots::TurretTags{{1, 2, 3}, {1, 0, 0}, 900.0f, {}};
    EXPECT_FALSE(turret_context_of(w, 4, view)) << "no level";
    const std::unique_ptr<game::cod1::LevelCod1> level = game::cod1::testing::level_cod1(22);
    // The world gets a raw pointer, so `level` must stay alive through the calls below.
    w.running_level = level.get();
    EXPECT_FALSE(turret_context_of(w, 4, view)) << "no vehicle";
    game::vehicle::Vehicle tank;
    // Seat 1 holds client slot 4, which is why slot 4 finds a context and slot 5 doesn't.
    tank.seats.at(1) = 4;
    const game::entity::EntityHandle handle{40, 3};
    level->state->vehicles.vehicles.emplace(handle, tank);
    const std::optional<TurretContext> context = turret_context_of(w, 4, view);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->vehicle.number, 40u);
    EXPECT_EQ(context->vehicle.generation, 3u);
    EXPECT_EQ(context->tags, *view.vehicle_seat->turret_tags);
    EXPECT_FALSE(turret_context_of(w, 5, view)) << "seated nowhere";
    view.vehicle_seat->turret_tags.reset();
    EXPECT_FALSE(turret_context_of(w, 4, view));
    // Without a collision world the solution is none.
    const TurretSolution none = bas_turret_solution(w, 4, *context, {1600, 0, 0}, {});
    // The earlier context is still valid here because it owns its copy of the tags that the view
    // has just dropped.
    EXPECT_FALSE(none.aim.has_value());
    EXPECT_FALSE(none.clear);
}

}  // namespace
}  // namespace brov::bots::cod1
