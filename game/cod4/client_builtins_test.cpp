#include "game/cod4/client_builtins.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "game/builtins/client_testing.h"
#include "game/cod4/host_state.h"

namespace brov::game::cod4 {
namespace {

using builtins::testing::BuiltinFixture;
using builtins::testing::PlayerFixture;
using gsc::Value;

TEST(ClientStateBuiltins, StopshellshockOnCod4AlsoClearsTheClientRecordsFlag) {
    BuiltinFixture f(RULES_COD4);
    const entity::EntityHandle player = f.client(3);
    const gsc::Receiver self = gsc::Receiver::entity(player.ent_id());
    host::ClientGameState& r = f.level->clients.records[3];
    r.shellshock_index = 2;
    r.shellshock_start = 500;
    r.shellshock_duration = 1000;
    std::uint8_t& flag = cod4_host_state(*f.level).client_records[3].shellshock;
    flag = 1;
    const gsc::VmResult<Value> refused = f.call("stopshellshock", {Value::integer(1)}, self);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "USAGE: <player> stopshellshock()\n");
    EXPECT_EQ(flag, 1);
    ASSERT_TRUE(f.call("stopshellshock", {}, self));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(r.shellshock_index, 0);
    EXPECT_EQ(r.shellshock_duration, 0);
    EXPECT_EQ(r.shellshock_start, 500);

    // Another game's host has no CoD4 state to reach.
    PlayerFixture cod1(RULES_COD1_1_1);
    EXPECT_THROW((void)builtin_stopshellshock_cod4(*cod1.level, cod1.ctx, cod1.self(), {}), InternalError);
}

}  // namespace
}  // namespace brov::game::cod4
