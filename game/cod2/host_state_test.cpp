/*
 * Checks two ways the CoD2 host state ties into the shared level code. One test writes callback
 * values into the state and reads them back as extra script arguments; the other seeds a level and
 * looks at the script random, the kept seed and the ring.
 */
#include "game/cod2/host_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "game/host/game_host_testing.h"
#include "game/host/level_state.h"
#include "game/rules_profile.h"
#include "game/script/load.h"
#include "math/game_random.h"

namespace brov::game::cod2 {
namespace {

using gsc::Value;
using host::testing::HostFixture;

TEST(GameHostCallbacks, ACod2LevelHandsItsHostStatesCallbackValues) {
    HostFixture f(RULES_COD2);
    f.host->host_variant = level::new_cod2_host_state();
    // A reference into the state the host owns, so the later write shows in the next call.
    auto& cod2 = *std::get<level::Cod2HostStatePtr>(f.host->host_variant);
    const std::vector<Value> usual{Value::integer(1)};
    // Created 0, as after every callback.
    EXPECT_EQ(f.host->extra_callback_args("CodeCallback_PlayerKilled", usual),
              (std::vector<Value>{Value::integer(1), Value::integer(0), Value::integer(0)}));
    cod2.callback_values = {33, 1200};
    EXPECT_EQ(f.host->extra_callback_args("CodeCallback_PlayerKilled", usual),
              (std::vector<Value>{Value::integer(1), Value::integer(33), Value::integer(1200)}));
    // Damage takes the first value alone, where killed takes both.
    EXPECT_EQ(f.host->extra_callback_args("CodeCallback_PlayerDamage", usual),
              (std::vector<Value>{Value::integer(1), Value::integer(33)}));
}

TEST(LevelRandomSeeding, TheScriptRandomTakesTheLow32BitsAndACod2RingIsSeeded) {
    auto state = level::new_level_state(RULES_COD2, {});
    script::LevelCarry carry;
    // 2^32 + 5, so the low 32 bits are 5.
    carry.seed = 4294967301ull;
    script::seed_level_randoms(*state, carry);
    EXPECT_EQ(state->randoms.script, 5u);
    auto& cod2 = *std::get<level::Cod2HostStatePtr>(state->host_variant);
    EXPECT_EQ(cod2.random_seed, std::optional<std::uint32_t>(5u));
    math::LaggedState expected = math::seed_crt_random(5);
    // Equal first draws show the ring itself was reseeded, not just `random_seed` stored.
    EXPECT_EQ(math::random_next_lagged(cod2.random->borrow().ring()), math::random_next_lagged(expected));
}

}  // namespace
}  // namespace brov::game::cod2
