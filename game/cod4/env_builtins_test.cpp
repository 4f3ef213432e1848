/*
 * Checks the effect-angle arithmetic, the rounding of script numbers, and the effect and sound
 * builtins as a loaded level runs them. The first three tests feed tables of cases to plain
 * functions. The others each build an EnvLevel of their own, call builtins by name through the
 * level state, and then look at what changed: the temp event queue, the log, or the script effect
 * map. One of them carries that map on to the entity states made from it.
 */
#include "game/cod4/env_builtins.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "game/cod4/builtin_checks.h"
#include "game/cod4/env_level_testing.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"
#include "testing/log_capture.h"

namespace brov::game::cod4 {
namespace {

// Comparing bit patterns tells -0.0f from 0.0f, which a plain float comparison takes as equal.
std::uint32_t env_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(Cod4EffectAngles, ForwardAndUpGiveTheAnglesInSinglePrecision) {
    struct Case {
        const char* what;
        std::optional<math::Vec3> forward;
        std::optional<math::Vec3> up;
        math::Vec3 want;
    };
    // The second case passes an up that would be refused beside a forward, so it shows that
    // without a forward the up is not looked at. In the last case, taking the part along forward
    // out of (5, 0, 1) leaves (0, 0, 1), and the roll is 0. The expected -0.0f pitches are meant
    // literally, since the check compares bits.
    const Case cases[] = {
        {"no forward points up", std::nullopt, std::nullopt, {270.0f, 0.0f, 0.0f}},
        {"no forward, an up ignored", std::nullopt, math::Vec3{0, 0, 0}, {270.0f, 0.0f, 0.0f}},
        {"x with z up", math::Vec3{1, 0, 0}, math::Vec3{0, 0, 1}, {-0.0f, 0.0f, 0.0f}},
        {"straight down", math::Vec3{0, 0, -1}, std::nullopt, {90.0f, 0.0f, 0.0f}},
        {"straight up wraps", math::Vec3{0, 0, 2}, std::nullopt, {270.0f, 0.0f, 0.0f}},
        {"-y wraps the yaw", math::Vec3{0, -3, 0}, std::nullopt, {-0.0f, 270.0f, 0.0f}},
        {"a tilted up rolls", math::Vec3{1, 0, 0}, math::Vec3{0, -1, 1}, {-0.0f, 0.0f, 45.0f}},
        {"an up that leans forward is made square", math::Vec3{1, 0, 0}, math::Vec3{5, 0, 1}, {-0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gsc::VmResult<math::Vec3> got = fx_axis_from_vectors(c.forward, c.up, 1);
        ASSERT_TRUE(got) << got.error().text();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(env_bits((*got)[i]), env_bits(c.want[i])) << i << " " << (*got)[i];
    }
}

TEST(Cod4EffectAngles, DegenerateVectorsAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        math::Vec3 forward;
        std::optional<math::Vec3> up;
        const char* text;
    };
    // A forward that cannot be normalized gets the same text as a zero one. The 3 in the texts is
    // the effect number passed below. In the last two cases nothing of up is left once its part
    // along forward is removed, whichever way it points.
    const Case cases[] = {
        {"zero forward", {0, 0, 0}, std::nullopt, "forward called with (0 0 0) direction (effect 3)"},
        {"a NaN forward", {nan, 0, 0}, std::nullopt, "forward called with (0 0 0) direction (effect 3)"},
        // The squared length overflows, so the factor is 0.
        {"a huge forward", {1e30f, 0, 0}, std::nullopt, "forward called with (0 0 0) direction (effect 3)"},
        {"zero up", {1, 0, 0}, math::Vec3{0, 0, 0}, "up called with (0 0 0) direction (effect 3)"},
        {"up along forward", {1, 0, 0}, math::Vec3{2, 0, 0},
         "forward and up vectors are the same direction or exact opposite directions"},
        {"up against forward", {0, 1, 0}, math::Vec3{0, -4, 0},
         "forward and up vectors are the same direction or exact opposite directions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gsc::VmResult<math::Vec3> got = fx_axis_from_vectors(c.forward, c.up, 3);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind(), gsc::VmErrorKind::Custom);
        EXPECT_EQ(got.error().text(), c.text);
    }
}

TEST(Cod4BuiltinChecks, RoundedIntegersGoHalvesAwayFromZeroAndSaturate) {
    struct Case {
        float x;
        std::int32_t want;
    };
    // 2.5 giving 3 rules out rounding halves to even, and -0.5 giving -1 rules out adding 0.5 and
    // flooring. 2147483520 is the largest float below 2^31, so it must come through unsaturated.
    // The lowest integer is written as a difference because the literal 2147483648 does not fit an
    // int.
    const Case cases[] = {{0.4f, 0},
                          {0.5f, 1},
                          {-0.5f, -1},
                          {2.5f, 3},
                          {-2.4f, -2},
                          {std::numeric_limits<float>::quiet_NaN(), 0},
                          {3e9f, 2147483647},
                          {-3e9f, -2147483647 - 1},
                          {2147483520.0f, 2147483520}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(cod4_rounded_int_from_number(c.x), c.want);
    }
}

// A loaded effect level with shortcuts for calling builtins. The constructor does not report a
// failed load, so a test must assert fixture.level before it uses the helpers, which dereference
// it.
struct EnvLevel {
    EnvLevel() { fixture.load(zone.level_data()); }

    // Looks the builtin up by its interned name. A script error comes back in the result, so tests
    // can read its text.
    gsc::VmResult<gsc::Value> call(std::string_view name, gsc::Receiver self, std::vector<gsc::Value> args) {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        return fixture.state().call_builtin(scratch.ctx, scratch.ctx.intern_exact(name), self, args);
    }
    gsc::Value str(std::string_view text) {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        return gsc::Value::string(scratch.ctx.intern_exact(text));
    }
    // Spawns until the table refuses. The entities stay live, so no slot is free afterwards.
    void fill_entity_table() {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        while (fixture.state().table().spawn_entity(scratch.ctx)) {
        }
    }

    testing::FxLevelSetupCod4 zone;
    testing::Cod4Level fixture;
};

TEST(Cod4EnvBuiltins, AFullEntityTableDropsTheTempEventAndTheCallGoesOn) {
    EnvLevel f;
    ASSERT_TRUE(f.fixture.level);
    // The receiver must be spawned before the table is filled, as no slot is left for it later.
    const entity::EntityHandle crate = f.fixture.spawn();
    f.fill_entity_table();
    // Counted after the filling, so a difference at the end could only come from the two calls
    // below.
    const std::size_t queued = f.fixture.state().temp_events.entities.size();
    brov::testing::LogCapture log("cod4_env_full_table.log", "warn");
    const gsc::VmResult<gsc::Value> played =
        f.call("playsound", gsc::Receiver::entity(crate.ent_id()), {f.str("snd_a")});
    // A dropped temp event costs only a warning in the log; the script still gets a normal
    // undefined result.
    ASSERT_TRUE(played) << played.error().text();
    EXPECT_EQ(played->kind(), gsc::ValueKind::Undefined);
    const gsc::VmResult<gsc::Value> fx =
        f.call("playfx", gsc::Receiver::none(), {gsc::Value::integer(3), gsc::Value::vector({0, 0, 0})});
    ASSERT_TRUE(fx) << fx.error().text();
    EXPECT_EQ(f.fixture.state().temp_events.entities.size(), queued);
    EXPECT_NE(log.text().find("temp entity 3 dropped: entity table full"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("temp entity 55 dropped: entity table full"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("brov_server::game::host"), std::string::npos) << log.text();
    // The effect entities need a slot of their own.
    const gsc::VmResult<gsc::Value> spawned =
        f.call("spawnfx", gsc::Receiver::none(), {gsc::Value::integer(3), gsc::Value::vector({0, 0, 0})});
    // spawnfx has to hand an entity back, so here the full table is a script error, and no record
    // may stay in the effect map.
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().text(), "entity table full");
    EXPECT_TRUE(f.fixture.cod4().script_effects.empty());
}

TEST(Cod4EnvBuiltins, ALoadedLevelKeepsTheZoneModelsTagsAndAnimations) {
    EnvLevel f;
    ASSERT_TRUE(f.fixture.level);
    const HostState& cod4 = f.fixture.cod4();
    ASSERT_TRUE(cod4.models.contains("fx_crate"));
    EXPECT_EQ(cod4.models.at("fx_crate").tag_names, (std::vector<std::string>{"tag_origin", "tag_fire"}));
    ASSERT_TRUE(cod4.anims);
    EXPECT_TRUE(cod4.anims->contains("fx_burst"));
    EXPECT_TRUE(cod4.anims->contains("fx_idle"));
}

TEST(Cod4EnvBuiltins, EffectEntitiesGoToTheSnapshotAsTheirRecordsSay) {
    EnvLevel f;
    ASSERT_TRUE(f.fixture.level);
    // Effect 260 is expected back as 4, because 260 = 256 + 4 and only the low byte is kept. The
    // repeat time of 0.25 seconds becomes a period of 250 ms.
    const gsc::VmResult<gsc::Value> looped =
        f.call("playloopedfx", gsc::Receiver::none(),
               {gsc::Value::integer(260), gsc::Value::number(0.25f), gsc::Value::vector({1, 2, 3}),
                gsc::Value::number(900.0f)});
    ASSERT_TRUE(looped) << looped.error().text();
    const gsc::VmResult<gsc::Value> spawned =
        f.call("spawnfx", gsc::Receiver::none(), {gsc::Value::integer(7), gsc::Value::vector({4, 5, 6})});
    ASSERT_TRUE(spawned) << spawned.error().text();
    // The clock is set after both effects are made and before the trigger, so 1234 in time2 can
    // only come from triggerfx. The looped effect is not triggered and keeps 0.
    f.fixture.state().level_clock.time = 1234;
    ASSERT_TRUE(f.call("triggerfx", gsc::Receiver::none(), {*spawned}));
    const std::vector<std::pair<std::uint32_t, EntityStateCod4>> states =
        script_effect_states_cod4(f.fixture.cod4().script_effects, f.fixture.state().table());
    ASSERT_EQ(states.size(), 2u);
    for (const auto& [number, state] : states) {
        SCOPED_TRACE(number);
        // The records are told apart by entity number, so the test does not depend on their order.
        const bool is_loop = number == looped->as_entity().number;
        EXPECT_EQ(state[0], number);
        EXPECT_EQ(state[1], is_loop ? LOOPED_EFFECT_KIND_COD4 : SPAWNED_EFFECT_KIND_COD4);
        EXPECT_EQ(entity_word_cod4(state, "un1"), is_loop ? 4u : 7u);
        EXPECT_EQ(entity_word_cod4(state, "lerp.pos.trBase[2]"), env_bits(is_loop ? 3.0f : 6.0f));
        // Neither call gave a forward, so both effects point straight up.
        EXPECT_EQ(entity_word_cod4(state, "lerp.apos.trBase[0]"), env_bits(270.0f));
        EXPECT_EQ(entity_word_cod4(state, "time2"), is_loop ? 0u : 1234u);
        if (is_loop) {
            EXPECT_EQ(entity_word_cod4(state, "lerp.u.loopFx.period"), 250u);
            EXPECT_EQ(entity_word_cod4(state, "lerp.u.loopFx.cullDist"), env_bits(900.0f));
        }
    }
    // A freed effect entity leaves the map with its state.
    f.fixture.state().table().release_entity_number(looped->as_entity().number, looped->as_entity().generation);
    // Building the states is what drops the stale entry, so the map's size must be checked after
    // this call.
    EXPECT_EQ(script_effect_states_cod4(f.fixture.cod4().script_effects, f.fixture.state().table()).size(), 1u);
    EXPECT_EQ(f.fixture.cod4().script_effects.size(), 1u);
}

}  // namespace
}  // namespace brov::game::cod4
