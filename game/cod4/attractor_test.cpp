/*
 * Calls the builtins by name, as a script would, and then reads the slot table straight from the
 * host state, so both the returned index and the stored fields are checked. Tests that need a CoD4
 * level build their own fixture, and each argument error case gets a fresh one, which keeps slots
 * from leaking between cases. The last test bypasses the builtins to reach the shared routine with
 * a CoD2 host.
 */
#include "game/cod4/attractor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/builtins/builtins_testing.h"
#include "game/cod4/host_state.h"
#include "game/host/world_record_hooks.h"
#include "game/rules_profile.h"

namespace brov::game::cod4 {
namespace {

using gsc::Value;

struct AttractorFixture : builtins::testing::BuiltinFixture {
    AttractorFixture() : BuiltinFixture(RULES_COD4) {}
    HostState& state() { return cod4_host_state(*level); }
    // Dereferences the spawn result unchecked, so it relies on the level having room for another
    // entity.
    entity::EntityHandle spawn() { return *level->table().spawn_entity(ctx); }
};

Value vec(float x, float y, float z) { return Value::vector({x, y, z}); }

TEST(MissileAttractors, FillsLowestSlotsUntilFull) {
    AttractorFixture f;
    for (std::int32_t i = 0; i < 32; ++i) {
        const gsc::VmResult<Value> r = f.call("missile_createattractororigin", {vec(1, 2, 3), Value::integer(5), Value::number(10.0f)});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->as_int(), i);
    }
    // None of these lists suits the entity builtin: a vector first, nothing at all, an Int first.
    // Each must still give the full table error, which proves that the slot search comes before
    // the argument checks.
    for (const std::vector<Value>& args : {std::vector<Value>{vec(1, 2, 3), Value::integer(5), Value::integer(9)},
                                           std::vector<Value>{}, std::vector<Value>{Value::integer(3)}}) {
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom("missile_createrepulsorent"),
                                                             gsc::Receiver::none(), args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), gsc::VmErrorKind::Custom);
        EXPECT_EQ(r.error().text(), "Ran out of attractor/repulsors.  Max allowed: 32");
    }
    const AttractorSlot& slot = f.state().attractors[31];
    EXPECT_EQ(slot.kind, ATTRACTOR_FIXED);
    EXPECT_EQ(slot.origin, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(slot.strength, 5.0f);
    EXPECT_EQ(slot.max_dist, 10.0f);
    EXPECT_EQ(slot.attractor, true);
}

TEST(MissileAttractors, DeadEntitySlotIsReused) {
    AttractorFixture f;
    std::vector<entity::EntityHandle> ents;
    for (int i = 0; i < 5; ++i) {
        ents.push_back(f.spawn());
        ASSERT_TRUE(f.call("missile_createrepulsorent", {Value::entity(ents.back().ent_id()), Value::integer(1), Value::integer(300)}));
    }
    EXPECT_EQ(f.state().attractors[3].max_dist, 300.0f);
    EXPECT_EQ(f.state().attractors[3].attractor, false);
    EXPECT_EQ(f.state().attractors[3].kind, ATTRACTOR_ENTITY);
    host::WorldRecordHooks hooks(*f.level);
    // Freeing the entity does not touch the attractor table; slot 3 is released by the sweep
    // inside the next creation call.
    entity::free_entity(f.level->table(), hooks, ents[3].number, ents[3].generation);
    const gsc::VmResult<Value> r =
        f.call("missile_createattractorent", {Value::entity(ents[0].ent_id()), Value::integer(1), Value::integer(2)});
    ASSERT_TRUE(r);
    // Slots 0 to 4 were filled, so without the sweep the new attractor would land in slot 5.
    EXPECT_EQ(r->as_int(), 3);
    // Entity 0 is now followed by slots 0 and 3, as one entity may have several slots.
    EXPECT_EQ(f.state().attractors[3].entity, ents[0]);
    EXPECT_EQ(f.state().attractors[3].attractor, true);
}

TEST(MissileAttractors, ArgumentErrors) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* expect;
        gsc::VmErrorKind kind;
    };
    const std::vector<Case> cases = {
        {"missile_createattractororigin", {vec(0, 0, 0), Value::integer(1), Value::integer(0)},
         "maxDist must be greater than zero", gsc::VmErrorKind::Custom},
        {"missile_createattractororigin", {vec(0, 0, 0), Value::integer(1), Value::number(-5.0f)},
         "maxDist must be greater than zero", gsc::VmErrorKind::Custom},
        {"missile_createattractororigin", {vec(0, 0, 0), Value::integer(1)}, "not a float", gsc::VmErrorKind::BadType},
        {"missile_createattractororigin", {Value::integer(1), Value::integer(1), Value::integer(1)}, "not a vector",
         gsc::VmErrorKind::BadType},
        {"missile_createattractorent", {vec(0, 0, 0), Value::integer(1), Value::integer(1)}, "not an entity",
         gsc::VmErrorKind::BadType},
        {"missile_createrepulsororigin", {}, "not a vector", gsc::VmErrorKind::BadType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        AttractorFixture f;
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom(c.name), gsc::Receiver::none(), c.args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.expect);
        EXPECT_EQ(r.error().kind(), c.kind);
        // A rejected call must not claim a slot, so the fresh table has to be entirely free.
        for (const AttractorSlot& slot : f.state().attractors) EXPECT_EQ(slot.kind, ATTRACTOR_FREE);
    }
    AttractorFixture f;
    // Any comparison with NaN is false, so the "not above zero" check does not catch it and the
    // call succeeds.
    const gsc::VmResult<Value> nan_dist = f.call(
        "missile_createattractororigin", {vec(0, 0, 0), Value::integer(1), Value::number(std::numeric_limits<float>::quiet_NaN())});
    EXPECT_TRUE(nan_dist);
}

TEST(MissileAttractors, NonCod4HostIsAnInternalError) {
    builtins::testing::BuiltinFixture f(RULES_COD2);
    // Empty arguments alone would give a returned error, not an exception, so the throw has to
    // come from the host state lookup that precedes them.
    EXPECT_THROW((void)create_missile_attractor(*f.level, {}, true, false), InternalError);
}

}  // namespace
}  // namespace brov::game::cod4
