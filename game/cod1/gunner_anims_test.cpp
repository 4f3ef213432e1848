#include "game/cod1/gunner_anims.h"

#include <gtest/gtest.h>

#include <vector>

namespace brov::game::cod1 {
namespace {

TEST(GunnerAnimWeights, AShortBlendEndsInOneStepAndALongOneMovesItsShare) {
    std::vector<GunnerAnimInstance> instances(1);
    instances[0].nodes = {{1, {2, 3}}};
    instances[0].weights[1] = {0.0f, 1.0f, 10.0f};
    instances[0].weights[2] = {0.5f, 1.0f, 0.04f};
    instances[0].weights[3] = {0.2f, 0.0f, 0.04f};
    advance_anim_weights(instances);
    ASSERT_EQ(instances.size(), 1u);
    const auto& w = instances[0].weights;
    EXPECT_FLOAT_EQ(w.at(1).weight, 0.005f);
    EXPECT_FLOAT_EQ(w.at(1).time_left, 9.95f);
    EXPECT_EQ(w.at(2), (GunnerAnimWeight{1.0f, 1.0f, 0.0f}));
    // The child that reached 0 towards 0 is gone.
    EXPECT_FALSE(w.contains(3));
}

TEST(GunnerAnimWeights, AnOffParentSnapsItsChildrenAndEmptyInstancesGo) {
    std::vector<GunnerAnimInstance> instances(2);
    instances[0].nodes = {{1, {2}}};
    instances[0].weights[1] = {0.3f, 0.0f, 0.01f};
    instances[0].weights[2] = {0.4f, 0.0f, 5.0f};
    instances[1].nodes = {{7, {8}}};
    instances[1].weights[7] = {0.3f, 0.6f, 0.0f};
    instances[1].weights[8] = {0.2f, 0.9f, 5.0f};
    advance_anim_weights(instances);
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0].weights.at(7), (GunnerAnimWeight{0.6f, 0.6f, 0.0f}));
    EXPECT_EQ(instances[0].weights.size(), 2u);
}

}  // namespace
}  // namespace brov::game::cod1
