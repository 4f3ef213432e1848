/*
 * Checks the mantle probe in small ledge rooms: a climb that succeeds, questions that must get no
 * answer, the class against the free function, and a run on a second thread. The tests share one
 * settings helper and one request that succeeds on a ledge of 40, and the refusals mostly change a
 * single thing about that pair.
 */
#include "bots/cod2/mantle_probe.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "game/cod2/pmove_testing.h"
#include "game/movement/mantle_testing.h"

namespace brov::bots::cod2 {
namespace {

namespace t = game::cod2::testing;

// The movement settings with mantle animations of known lengths.
std::shared_ptr<const Cod2MantleWorld> mantle_world() {
    auto data = std::make_shared<Cod2MantleWorld>();
    // Without these animations the settings are those of the last check in the refusal test, where
    // the same question gets no answer.
    data->pmove.mantle_anims = std::make_shared<game::movement::testing::LinearMantleAnims>(500, 300);
    return data;
}

// A player on the floor 60 units short of the block's face (x 100), facing
// it.
Cod2MantleRequest facing_block() {
    Cod2MantleRequest request;
    // The box front starts at x 55 and would sweep to 119, so it meets the face at 100 after 45 of
    // its 64 units.
    request.start = {40.0f, 0.0f, 0.0f};
    request.yaw = 0.0f;
    return request;
}

TEST(Cod2MantleProbe, ALedgeOf40GivesTheLandingOnTop) {
    const std::unique_ptr<t::Scene> room = t::ledge_room(40.0f);
    ASSERT_TRUE(room);
    const std::optional<math::Vec3> landing =
        mantle_probe_cod2(*room->level.collision, *mantle_world(), facing_block());
    ASSERT_TRUE(landing);
    EXPECT_GT((*landing)[0], 100.0f);
    EXPECT_LT((*landing)[0], 200.0f);
    EXPECT_NEAR((*landing)[1], 0.0f, 0.5f);
    // The ledge's 40 plus the eighth of a unit at which the player comes to rest above a surface.
    EXPECT_NEAR((*landing)[2], 40.125f, 0.01f);
}

TEST(Cod2MantleProbe, AWallTooHighOrAQuestionOfAnotherKindGivesNo) {
    const std::unique_ptr<t::Scene> wall = t::ledge_room(200.0f);
    const std::unique_ptr<t::Scene> ledge = t::ledge_room(40.0f);
    ASSERT_TRUE(wall);
    ASSERT_TRUE(ledge);
    const std::shared_ptr<const Cod2MantleWorld> data = mantle_world();
    EXPECT_EQ(mantle_probe_cod2(*wall->level.collision, *data, facing_block()), std::nullopt);

    Cod2MantleRequest other_kind = facing_block();
    other_kind.kind = 2;
    EXPECT_EQ(mantle_probe_cod2(*ledge->level.collision, *data, other_kind), std::nullopt);
    Cod2MantleRequest flag_clear = facing_block();
    flag_clear.flags[1] = false;
    EXPECT_EQ(mantle_probe_cod2(*ledge->level.collision, *data, flag_clear), std::nullopt);
    // Nothing within reach ahead, or facing away.
    Cod2MantleRequest far = facing_block();
    // From here the box front sweeps only from x -85 to -21.
    far.start = {-100.0f, 0.0f, 0.0f};
    EXPECT_EQ(mantle_probe_cod2(*ledge->level.collision, *data, far), std::nullopt);
    Cod2MantleRequest away = facing_block();
    away.yaw = 180.0f;
    EXPECT_EQ(mantle_probe_cod2(*ledge->level.collision, *data, away), std::nullopt);
    // Without mantle animations no mantle ever begins.
    EXPECT_EQ(mantle_probe_cod2(*ledge->level.collision, Cod2MantleWorld{}, facing_block()), std::nullopt);
}

TEST(Cod2MantleProbe, AsTheBuildsSourceItAsksAMantleQuestion) {
    const std::unique_ptr<t::Scene> room = t::ledge_room(40.0f);
    ASSERT_TRUE(room);
    const Cod2MantleProbe probe(mantle_world());
    // Called through the base reference, as the navigation build would, so the override is what
    // gets tested.
    const nav::MantleSource& source = probe;
    EXPECT_EQ(source.mantle_end(*room->level.collision, {40.0f, 0.0f, 0.0f}, 0.0f),
              mantle_probe_cod2(*room->level.collision, *mantle_world(), facing_block()));
    EXPECT_EQ(source.mantle_end(*room->level.collision, {40.0f, 0.0f, 0.0f}, 180.0f), std::nullopt);
}

TEST(Cod2MantleProbe, RunsOnTheJobsCopyWhileTheLevelWorldIsDestroyed) {
    std::unique_ptr<t::Scene> level = t::ledge_room(40.0f);
    ASSERT_TRUE(level);
    // A copy of the collision world itself, not of the pointer to it, so resetting the level
    // leaves the job's world standing.
    const std::shared_ptr<const world::CollisionWorld> job_world =
        std::make_shared<const world::CollisionWorld>(*level->level.collision);
    const auto probe = std::make_shared<const Cod2MantleProbe>(mantle_world());
    const std::optional<math::Vec3> expected =
        mantle_probe_cod2(*level->level.collision, *mantle_world(), facing_block());
    ASSERT_TRUE(expected);

    std::promise<void> first_done;
    std::future<void> first = first_done.get_future();
    std::vector<std::optional<math::Vec3>> answers;
    std::thread job([&answers, &first_done, job_world, probe] {
        answers.push_back(probe->mantle_end(*job_world, {40.0f, 0.0f, 0.0f}, 0.0f));
        first_done.set_value();
        // These run while, or after, the frame thread ends the level.
        for (int i = 0; i < 4; ++i)
            answers.push_back(probe->mantle_end(*job_world, {40.0f, 0.0f, 0.0f}, 0.0f));
    });
    // Waiting for the first answer makes sure the job is already running when the level goes; the
    // other four are free to overlap the reset.
    first.wait();
    level.reset();
    // The job fills `answers` without a lock, so it may be read only after the join.
    job.join();
    ASSERT_EQ(answers.size(), 5u);
    for (const std::optional<math::Vec3>& answer : answers) EXPECT_EQ(answer, expected);
}

}  // namespace
}  // namespace brov::bots::cod2
