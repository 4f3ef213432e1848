/*
 * Calls the small builtins by name through the host, as a table of four entries registers them,
 * and checks their answers for live, stale and non-entity arguments. Each test gets its own
 * fixture, so entities and counters do not carry over. The references are made from handles, and
 * the stale ones either outlive a release or carry a generation one too high.
 */
#include "game/host/small_builtins.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/host/game_host_testing.h"

namespace brov::game::host {
namespace {

using entity::EntityHandle;
using gsc::Value;

// Two names share the `isplayer` handler, so both must give the same answers.
constexpr std::array<BuiltinEntry, 4> UO_SMALL = {{
    {"isdefined", builtin_isdefined},
    {"isplayer", builtin_isplayer},
    {"isvalidplayer", builtin_isplayer},
    {"spawnstruct", builtin_spawnstruct},
}};

class SmallBuiltinsTest : public ::testing::Test {
protected:
    // Runs a builtin with no receiver. An error is recorded as a test failure and gives Undefined,
    // so the caller's own comparison runs on without reading a missing result.
    Value call(std::string_view name, std::vector<Value> args) {
        gsc::VmResult<Value> r = f.host->call_builtin(f.ctx, f.atom(name), gsc::Receiver::none(), args);
        if (!r) {
            ADD_FAILURE() << name << " failed";
            return Value();
        }
        return *r;
    }
    static Value ref(EntityHandle h) { return Value::entity(h.ent_id()); }

    testing::HostFixture f{RULES_UO, UO_SMALL};
};

TEST_F(SmallBuiltinsTest, IsdefinedIsZeroOnlyForUndefinedAndDeadReferences) {
    const EntityHandle gone = f.spawn();
    // Released before the next spawn, while `gone` keeps the old number and generation for the
    // checks below.
    f.table().release_entity_number(gone.number, gone.generation);
    const EntityHandle live = f.spawn();
    const EntityHandle hud = f.place_hud();
    const EntityHandle world = f.table().spawn_worldspawn(f.ctx);
    const gsc::StructId empty_struct = f.heap.alloc_struct();
    struct Case {
        const char* what;
        std::vector<Value> args;
        std::int32_t expected;
    };
    // The falsy-looking values 0, 0.0, the empty string and the empty struct count as defined. The
    // stale HUD case uses a live number with the next generation, so only the generation
    // comparison can turn it into 0.
    const Case cases[] = {
        {"no argument", {}, 0},
        {"undefined", {Value()}, 0},
        {"undefined with more", {Value(), Value::integer(1)}, 0},
        {"0", {Value::integer(0)}, 1},
        {"empty string", {f.str("")}, 1},
        {"empty struct", {Value::structure(empty_struct)}, 1},
        {"0.0", {Value::number(0.0f)}, 1},
        {"freed entity", {ref(gone)}, 0},
        {"live entity", {ref(live)}, 1},
        {"HUD element", {ref(hud)}, 1},
        {"world", {ref(world)}, 1},
        {"stale HUD generation", {Value::entity(gsc::EntId{hud.number, hud.generation + 1})}, 0},
        {"number past the HUD slab", {Value::entity(gsc::EntId{5000, 0})}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call("isdefined", c.args), Value::integer(c.expected));
    }
    // Still 0 after the freed number's slot is used again.
    f.table().init_entity(f.ctx, gone.number);
    // The number is in use again, but the held reference still has the generation from before the
    // release.
    EXPECT_EQ(call("isdefined", {ref(gone)}), Value::integer(0));
}

// The non-client cases include live entities of several sorts, so being alive is not enough for a
// 1.
TEST_F(SmallBuiltinsTest, IsplayerAndIsvalidplayerAreOneOnlyForClientEntities) {
    const EntityHandle client = *f.table().init_client_entity(f.ctx, 0, nullptr);
    const EntityHandle body = f.table().reset_entity_slot(f.ctx, 64);
    const EntityHandle ordinary = f.spawn();
    const EntityHandle hud = f.place_hud();
    const EntityHandle world = f.table().spawn_worldspawn(f.ctx);
    struct Case {
        const char* what;
        std::vector<Value> args;
        std::int32_t expected;
    };
    // The stale client has the right number and a wrong generation: the lookup must fail before
    // the client test matters.
    const Case cases[] = {
        {"client", {ref(client)}, 1},
        {"stale client", {Value::entity(gsc::EntId{client.number, client.generation + 1})}, 0},
        {"world", {ref(world)}, 0},
        {"HUD element", {ref(hud)}, 0},
        {"body queue entity", {ref(body)}, 0},
        {"ordinary entity", {ref(ordinary)}, 0},
        {"no argument", {}, 0},
        {"number", {Value::integer(0)}, 0},
    };
    // The trace names both the builtin and the case, since the two names run the same list.
    for (const char* name : {"isplayer", "isvalidplayer"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            EXPECT_EQ(call(name, c.args), Value::integer(c.expected));
        }
    }
}

TEST_F(SmallBuiltinsTest, TheTestsChangeNoTableCounter) {
    const EntityHandle e = f.spawn();
    // Read after the spawn, so accesses made by the spawn itself are already in the number.
    const std::uint64_t accesses = f.table().access_count();
    call("isdefined", {ref(e)});
    call("isplayer", {ref(e)});
    EXPECT_EQ(f.table().access_count(), accesses);
}

TEST_F(SmallBuiltinsTest, EverySpawnstructIsANewEmptyStruct) {
    const Value a = call("spawnstruct", {});
    const Value b = call("spawnstruct", {});
    // These stop the test before `as_struct` if a call gave Undefined.
    ASSERT_EQ(a.kind(), gsc::ValueKind::Struct);
    ASSERT_EQ(b.kind(), gsc::ValueKind::Struct);
    // Both values are still held, so equal ids would mean two scripts' structs share their fields.
    EXPECT_NE(a.as_struct(), b.as_struct());
    EXPECT_TRUE(f.heap.struct_entries(a.as_struct()).empty());
}

}  // namespace
}  // namespace brov::game::host
