/*
 * Tests the animation pick, the suicide and the cloning on a loaded level with one player in slot
 * 0. The fixture gives that player's body known numbers, calls a builtin by its script name and
 * records what the call queued, so a test can compare results with the fixture's own values. Tests
 * that need death animations or a held grenade set them first, since the fixture supplies neither.
 */
#include "game/cod4/death_builtins.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/cod4/script_load_testing.h"
#include "game/corpse.h"
#include "game/script/context.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/game_random.h"

namespace brov::game::cod4 {
namespace {

struct DeathLevel : testing::Cod4Level {
    DeathLevel() {
        load();
        // A failed load leaves nothing to connect to, so the setup stops here and each test
        // asserts `level` before it uses the fixture.
        if (!level) return;
        player = connect(0, "ann");
        ClientBodyCod4& body = cod4().motion.bodies[0];
        body.in_use = true;
        body.origin = {1, 2, 3};
        body.height = 40;
        body.yaw = 45;
        body.entity_flags = 0x4;
        body.legs_anim = 0x123;
        body.torso_anim = 0x45;
    }
    // Runs the builtin in a context of its own, so `notified` and `called` count this call alone.
    // The arguments are copied out because the context ends with the function.
    gsc::VmResult<gsc::Value> on_player(std::string_view name, std::vector<gsc::Value> args = {}) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        gsc::VmResult<gsc::Value> r = state().call_builtin(scratch.ctx, script::intern(scratch.ctx, name),
                                                           gsc::Receiver::entity(player.ent_id()), args);
        notified = scratch.notifies.size();
        called = scratch.calls.size();
        call_args = called == 0 ? std::vector<gsc::Value>{} : scratch.calls[0].args;
        return r;
    }
    gsc::Value str(std::string_view text) {
        gsc::vm::ThrowawayCtx scratch(level->vm);
        return gsc::Value::string(scratch.ctx.intern_exact(text));
    }
    // Body numbers start at 64, so entity 64 is record 0. A number below 64 wraps to a huge index
    // that at() rejects; the record itself must be filled, since the optional is dereferenced
    // unchecked.
    const bodies::BodyRecord& body_of(const gsc::Value& v) {
        return *state().body_queue.records.at(entity::EntityHandle::of(v.as_entity()).number - 64);
    }
    std::uint32_t field(const bodies::BodyRecord& b, std::string_view name) {
        return *wire::state_field(b.state.values, wire::cod2_wire_protocol().entity, name);
    }
    // State values are raw 32-bit words, so a float field is read back by its bits and not by
    // conversion.
    float field_f(const bodies::BodyRecord& b, std::string_view name) {
        return std::bit_cast<float>(field(b, name));
    }

    entity::EntityHandle player{};
    std::size_t notified = 0;
    std::size_t called = 0;
    // Arguments of the first queued call, empty when the last builtin queued none.
    std::vector<gsc::Value> call_args;
};

TEST(Cod4DeathAnims, APickDrawsOnceAndMarksTheBody) {
    DeathLevel d;
    ASSERT_TRUE(d.level);
    HostState& s = d.cod4();
    EXPECT_FALSE(pick_death_anim(s, 0).present);
    s.motion.death_anims[0] = {{11, 12, 0, 0, 700}, {21, 22, 0, 0, 900}, {31, 32, 0, 0, 1100}};
    // A copy of the generator draws ahead of the tested code and so predicts the index, one of 0
    // to 2, without moving the real ring.
    math::LaggedState ring = s.random_ring;
    const std::size_t want = math::random_next_lagged(ring) % 3;
    const DeathAnimPick pick = pick_death_anim(s, 0);
    ASSERT_TRUE(pick.present);
    EXPECT_EQ(pick.legs_anim, s.motion.death_anims[0][want].legs_anim);
    EXPECT_EQ(pick.duration, static_cast<std::uint32_t>(s.motion.death_anims[0][want].result));
    EXPECT_EQ(s.motion.bodies[0].death_legs_anim, pick.legs_anim);
    EXPECT_EQ(s.motion.bodies[0].death_torso_anim, pick.torso_anim);
    // Both rings give the same next number only if the pick made exactly one draw.
    EXPECT_EQ(math::random_next_lagged(s.random_ring), math::random_next_lagged(ring));
}

TEST(Cod4Suicide, ThePendingEntryCarriesThePickedPose) {
    DeathLevel d;
    ASSERT_TRUE(d.level);
    d.cod4().motion.death_anims[0] = {{11, 12, 0, 0, 700}};
    ASSERT_TRUE(d.on_player("suicide"));
    ASSERT_EQ(d.cod4().damage_effects.size(), 1u);
    const DamageEffectCod4& e = d.cod4().damage_effects[0];
    // The player is its own attacker: a reference built from true and client 0 holds 1 at index 0
    // and 0 at index 8.
    EXPECT_EQ(e.attacker_reference[0], 1u);
    EXPECT_EQ(e.attacker_reference[8], 0u);
    EXPECT_EQ(e.damage_flags, 4);
    EXPECT_EQ(e.killed, 1u);
    EXPECT_EQ(e.yaw_known, 0u);
    EXPECT_TRUE(e.death_anim.present);
    EXPECT_EQ(e.death_anim.legs_anim, 11);
    EXPECT_EQ(d.notified, 1u);
    EXPECT_EQ(d.called, 1u);
    // The seven arguments, then psOffsetTime and the animation's duration.
    ASSERT_EQ(d.call_args.size(), 9u);
    EXPECT_EQ(d.call_args[2].as_int(), 100000);
    EXPECT_EQ(d.call_args[5].kind(), gsc::ValueKind::Undefined);
    EXPECT_EQ(d.call_args[7].as_int(), 0);
    EXPECT_EQ(d.call_args[8].as_int(), 700);
    EXPECT_TRUE(d.state().clients.records[0].dead);
    // The values were needed only while the arguments were put together and must be back at their
    // defaults after the call.
    EXPECT_EQ(d.cod4().callback_values, level::PlayerCallbackValues{});

    // Dead: nothing more, and no grenade.
    d.cod4().motion.inventory[0].grenade_live = 1;
    // The live grenade set just before would appear in pending_grenades if this call got past the
    // dead check, which gives the empty list below its meaning.
    ASSERT_TRUE(d.on_player("suicide"));
    EXPECT_EQ(d.cod4().damage_effects.size(), 1u);
    EXPECT_EQ(d.notified, 0u);
    EXPECT_EQ(d.called, 0u);
    EXPECT_TRUE(d.cod4().pending_grenades.empty());
}

TEST(Cod4Suicide, TheKillServicesDropTheHeldGrenadeAndPick) {
    DeathLevel d;
    ASSERT_TRUE(d.level);
    d.cod4().motion.inventory[0].grenade_live = 1;
    d.cod4().motion.inventory[0].active_item = 3;
    d.cod4().motion.death_anims[0] = {{11, 12, 0, 0, 700}};
    KillServicesCod4& services = combat_kill_services_cod4();
    {
        gsc::vm::ThrowawayCtx scratch(d.level->vm);
        services.drop_death_grenade(d.state(), scratch.ctx, 0, gsc::Receiver::entity(d.player.ent_id()),
                                    "MOD_RIFLE_BULLET");
        // Client 64 lies past the last slot, so the two calls together leave one pending grenade.
        services.drop_death_grenade(d.state(), scratch.ctx, 64, gsc::Receiver::entity(d.player.ent_id()),
                                    "MOD_RIFLE_BULLET");
    }
    ASSERT_EQ(d.cod4().pending_grenades.size(), 1u);
    // The weapon comes from active_item, set to 3 above.
    EXPECT_EQ(d.cod4().pending_grenades[0].weapon, 3u);
    EXPECT_EQ(services.pick_death_anim_cod4(d.cod4(), 0).legs_anim, 11);
    EXPECT_FALSE(services.pick_death_anim_cod4(d.cod4(), 64).present);
}

TEST(Cod4ClonePlayer, TheBodyFallsWithThePlayersMotion) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        math::Vec3 velocity;
        math::Vec3 want;
    };
    // The third case shows that the cap has no lower side: -300 and -500 come through, and the z
    // part of 400 in the second case does too.
    const Case cases[] = {
        {"slow stays", {10, -20, 30}, {10, -20, 30}},
        {"fast is capped", {300, 100, 400}, {80, 80, 400}},
        {"negative is not", {-300, -500, -1}, {-300, -500, -1}},
        {"NaN is the cap", {nan, 5, 0}, {80, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new level for each case puts the clone in the first body slot again, which the
        // corpses[0] check below relies on.
        DeathLevel d;
        ASSERT_TRUE(d.level);
        d.cod4().motion.bodies[0].velocity = c.velocity;
        const gsc::VmResult<gsc::Value> made = d.on_player("cloneplayer", {gsc::Value::number(2.7f)});
        ASSERT_TRUE(made);
        ASSERT_EQ(made->kind(), gsc::ValueKind::Entity);
        const bodies::BodyRecord& b = d.body_of(*made);
        EXPECT_EQ(d.field(b, "eType"), 2u);
        EXPECT_EQ(d.field(b, "clientNum"), 0u);
        // The body's own 0x4 joined with 0xa0000 gives 0xa0004; bit 0x2 is in neither and is left
        // out of the comparison.
        EXPECT_EQ(d.field(b, "eFlags") & ~0x2u, 0xa0004u);
        EXPECT_EQ(d.field(b, "legsAnim"), 0x123u);
        EXPECT_EQ(d.field(b, "torsoAnim"), 0x45u);
        EXPECT_EQ(d.field_f(b, "apos.trBase[1]"), 45.0f);
        EXPECT_EQ(d.field(b, "pos.trType"), 5u);
        EXPECT_EQ(d.field_f(b, "pos.trBase[2]"), 3.0f);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(d.field_f(b, "pos.trDelta[" + std::to_string(k) + "]"), c.want[k]);
        }
        ASSERT_TRUE(b.flag_clear);
        EXPECT_EQ(b.flag_clear->mask, 0x80000u);
        // The argument 2.7 has lost its fraction.
        EXPECT_EQ(b.flag_clear->delay, 2u);
        // Half the box width on x and y, and the fixture's body height of 40 on z.
        EXPECT_EQ(d.cod4().corpses[0].maxs, (math::Vec3{15, 15, 40}));
    }
}

TEST(Cod4ClonePlayer, ClonesTakeConsecutiveSlotsAndMapTheirLegs) {
    DeathLevel d;
    ASSERT_TRUE(d.level);
    const gsc::VmResult<gsc::Value> first = d.on_player("cloneplayer", {d.str("x")});
    ASSERT_TRUE(first);
    // A string duration counts as 0, so either no clear is stored or its delay is 0.
    EXPECT_FALSE(d.body_of(*first).flag_clear && d.body_of(*first).flag_clear->delay != 0);
    // Different legs for the second clone show that the map keeps one value per body number and
    // does not follow the live player.
    d.cod4().motion.bodies[0].legs_anim = 0x77;
    const gsc::VmResult<gsc::Value> second = d.on_player("cloneplayer");
    ASSERT_TRUE(second);
    const std::uint32_t a = entity::EntityHandle::of(first->as_entity()).number;
    const std::uint32_t b = entity::EntityHandle::of(second->as_entity()).number;
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(d.cod4().body_legs_anims.size(), 2u);
    EXPECT_EQ(d.cod4().body_legs_anims.at(a), 0x123u);
    EXPECT_EQ(d.cod4().body_legs_anims.at(b), 0x77u);

    d.cod4().motion.bodies[0].in_use = false;
    // The counter must stand still when the body is not in use: the call has to return before it
    // takes a queue slot.
    const std::uint64_t counter = d.state().body_queue.counter;
    const gsc::VmResult<gsc::Value> none = d.on_player("cloneplayer");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind(), gsc::ValueKind::Undefined);
    EXPECT_EQ(d.state().body_queue.counter, counter);
}

}  // namespace
}  // namespace brov::game::cod4
