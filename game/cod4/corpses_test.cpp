/*
 * Checks the corpse pass on a hand-built rig and the level frame on a real playing level. The rig
 * holds one body in slot 0, which is entity 64, over a fake clip world with a floor, and records
 * each pose advance instead of posing anything. Tests change the rig between passes and build a
 * new pass for each frame, with 50 ms between the two times. The last test removes the collision
 * world from a level and looks for the traces a pass would have left.
 */
#include "game/cod4/corpses.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/cod4/playing_level_testing.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::cod4 {
namespace {

// Open floor at z = 0 everywhere; the point contents are the test's.
class FloorClipWorld final : public world::ClipWorld {
public:
    // Only height counts, and the box is ignored: a move from z = 10 to z = -10 stops at 10 / 20 =
    // 0.5. A move that starts below the floor hits nothing.
    world::ClipTraceResult clipmap_trace_box(const math::Vec3& start, const math::Vec3& end, const math::Vec3&,
                                             const math::Vec3&, std::uint32_t) const override {
        world::ClipTraceResult r;
        if (end[2] < 0.0f && start[2] >= 0.0f) {
            r.fraction = start[2] == end[2] ? 0.0f : start[2] / (start[2] - end[2]);
            r.normal = {0, 0, 1};
            r.contents = 1;
        }
        return r;
    }
    std::uint32_t clipmap_point_contents(const math::Vec3&) const override { return contents; }
    std::uint32_t clip_world_default_mask() const override { return 0x2806831u; }
    std::vector<world::ClipBounds> flagged_brush_bounds() const override { return {}; }
    std::uint32_t contents = 0;
};

struct CorpseRig {
    // The motion already says playing, index 5, matching legsAnim. Without that match the first
    // pass would restart the animation and reset the fraction.
    CorpseRig() {
        motions[0].anim_state = 1;
        motions[0].anim_index = 5;
        bodies.records[0].emplace();
        bodies.records[0]->state.values = wire::NetfieldValues(table.size(), 0);
        (void)wire::set_state_i32(bodies.records[0]->state.values, table, "legsAnim", 5);
        (void)wire::set_state_i32(bodies.records[0]->state.values, table, "pos.trType", 1);
    }
    // The pass refers to the rig's own bodies, motions and clip world, so its effects are read
    // back from the rig, which must outlive it.
    CorpsePassCod4 pass(std::int32_t now, std::int32_t previous) {
        return CorpsePassCod4{bodies,   motions, clip, table, now, previous, names,
                              [this](std::string_view name) -> const brov::cod4::RootMotionCod4* {
                                  const auto it = anims.find(std::string(name));
                                  return it == anims.end() ? nullptr : &it->second;
                              },
                              [this](std::uint32_t n, float dt) { posed.emplace_back(n, dt); }};
    }
    void set_legs(std::int32_t legs) {
        (void)wire::set_state_i32(bodies.records[0]->state.values, table, "legsAnim", legs);
    }

    net::NetFieldTable table = wire::cod2_wire_protocol().entity;
    bodies::BodyQueue bodies;
    CorpseMotions motions{};
    FloorClipWorld clip;
    // Indices 5 and 6 are the death animations. Index 5 has capitals while the map below is keyed
    // in lower case, so it is found only if the pass lowers the name.
    std::vector<std::string> names{"a", "b", "c", "d", "e", "PB_Death_Loop", "pb_death_stop"};
    std::map<std::string, brov::cod4::RootMotionCod4> anims;
    std::vector<std::pair<std::uint32_t, float>> posed;
};

brov::cod4::RootMotionCod4 anim_at_rate(float rate, bool looping) {
    brov::cod4::RootMotionCod4 m;
    m.frequency = rate;
    m.looping = looping;
    return m;
}

TEST(CorpsePassCod4, AFiftyMillisecondFrameAdvancesTheDeathAnimationByItsRate) {
    struct Case {
        const char* name;
        std::int32_t legs;
        float rate;
        bool looping;
        float from;
        float expected;
    };
    // The step is 0.05 s times the rate: 0.9 + 2 * 0.05 reaches 1 and stops, 0.98 + 0.05 wraps to
    // 0.03, and 0.5 + 0.05 is simply 0.55.
    const Case cases[] = {
        {"a finished animation stops at exactly 1", 6, 2.0f, false, 0.9f, 1.0f},
        {"a looping one carries on past its end", 5, 1.0f, true, 0.98f, static_cast<float>(1.03 - 1.0)},
        {"mid-way it just adds", 6, 1.0f, false, 0.5f, static_cast<float>(0.5 + 1.0 * static_cast<double>(0.05f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorpseRig rig;
        rig.anims["pb_death_loop"] = anim_at_rate(1.0f, true);
        rig.anims["pb_death_stop"] = anim_at_rate(2.0f, false);
        rig.anims[c.legs == 5 ? "pb_death_loop" : "pb_death_stop"] = anim_at_rate(c.rate, c.looping);
        rig.set_legs(c.legs);
        // Must equal the body's legs index, or the pass would set the fraction back to 0 after
        // advancing it.
        rig.motions[0].anim_index = static_cast<std::uint32_t>(c.legs);
        rig.motions[0].anim_fraction = c.from;
        CorpsePassCod4 pass = rig.pass(1050, 1000);
        EXPECT_TRUE(corpse_pass_cod4(pass).empty());
        EXPECT_NEAR(rig.motions[0].anim_fraction, c.expected, 1e-6);
        EXPECT_EQ(rig.motions[0].anim_state, 1u);
        ASSERT_EQ(rig.posed.size(), 1u);
        // 64 is slot 0 plus the first body number. The pose gets the frame's seconds, not the
        // animation's rate.
        EXPECT_EQ(rig.posed[0].first, 64u);
        EXPECT_EQ(rig.posed[0].second, 0.05f);
    }
    EXPECT_EQ(advance_corpse_anim_cod4(0.9f, 2.0f, 0.05f, false), 1.0f);
}

// The motion is at 0.4 of index 5 when the body switches to 6. The pass has to store the new index
// and leave the fraction at exactly 0.
TEST(CorpsePassCod4, AChangedLegsAnimationRestartsAtZeroInTheSameFrame) {
    CorpseRig rig;
    rig.anims["pb_death_stop"] = anim_at_rate(2.0f, false);
    rig.anims["pb_death_loop"] = anim_at_rate(1.0f, true);
    rig.motions[0].anim_fraction = 0.4f;
    rig.set_legs(6);
    CorpsePassCod4 pass = rig.pass(1050, 1000);
    (void)corpse_pass_cod4(pass);
    EXPECT_EQ(rig.motions[0].anim_index, 6u);
    EXPECT_EQ(rig.motions[0].anim_fraction, 0.0f);

    // An index past the names, or a name the map lacks, plays nothing and
    // leaves the fraction where it is.
    rig.set_legs(6 | 0x200);
    // The low nine bits are still 6, so the same animation is found, but the full index differs
    // and counts as a change: this pass ends at 0 again. The third pass sees no change and moves
    // on by 2 * 0.05 = 0.1.
    CorpsePassCod4 again = rig.pass(1100, 1050);
    (void)corpse_pass_cod4(again);
    EXPECT_EQ(rig.motions[0].anim_index, 6u | 0x200u);
    CorpsePassCod4 third = rig.pass(1150, 1100);
    (void)corpse_pass_cod4(third);
    EXPECT_NEAR(rig.motions[0].anim_fraction, 0.1f, 1e-6);
    rig.names.resize(3);
    // Built after the resize because the pass's view of the names keeps the length it was made
    // with. Index 6 is now past the 3 names, so the fraction stays at 0.1.
    CorpsePassCod4 short_names = rig.pass(1200, 1150);
    (void)corpse_pass_cod4(short_names);
    EXPECT_NEAR(rig.motions[0].anim_fraction, 0.1f, 1e-6);
}

TEST(CorpsePassCod4, ACorpseInANoCorpseVolumeIsReleased) {
    CorpseRig rig;
    rig.clip.contents = NO_CORPSE_CONTENTS;
    (void)wire::set_state_i32(rig.bodies.records[0]->state.values, rig.table, "pos.trType", 5);
    CorpsePassCod4 pass = rig.pass(1050, 1000);
    EXPECT_EQ(corpse_pass_cod4(pass), (std::vector<std::uint32_t>{64}));
    EXPECT_FALSE(rig.bodies.records[0]);
    // A released body's motion is reset to its initial state, and the pass leaves it before the
    // pose step, so nothing is posed.
    EXPECT_EQ(rig.motions[0].anim_state, 0u);
    EXPECT_TRUE(rig.posed.empty());
}

// Callbacks with empty bodies let the level start and run frames without any script touching the
// body queue.
constexpr std::string_view CORPSE_LEVEL_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
)";

TEST(CorpsePassCod4, WithoutACollisionWorldTheFrameSkipsThePassButStillClearsTheBodyFlags) {
    Result<std::unique_ptr<testing::PlayingLevelCod4>> made =
        testing::make_playing_level_cod4(CORPSE_LEVEL_CALLBACKS, 0, 20, 1);
    ASSERT_TRUE(made) << made.error().joined();
    testing::PlayingLevelCod4& playing = **made;
    level::LevelState& state = *playing.level->state;
    HostState& cod4 = cod4_host_state(state);
    const net::NetFieldTable table = wire::cod2_wire_protocol().entity;
    wire::NetfieldValues values(table.size(), 0);
    (void)wire::set_state_i32(values, table, "pos.trType", 5);
    (void)wire::set_state_i32(values, table, "eFlags", 0x80000);
    const std::uint32_t number = bodies::clone_body_state(state.body_queue, values, playing.time, nullptr,
                                                          wire::cod2_wire_protocol(),
                                                          bodies::FlagClearOption{0x80000, 10});
    ASSERT_EQ(number, 64u);
    // A marker position: a pass that ran could move it, and would set anim_state to 1 on a body it
    // kept.
    cod4.corpses[0].origin = {128, 128, 64};
    // Dropping the world makes the level's corpse step return before it builds a pass.
    cod4.trace_world.reset();
    playing.frame(50);
    EXPECT_EQ(cod4.corpses[0].anim_state, 0u);
    EXPECT_EQ(cod4.corpses[0].origin, (math::Vec3{128, 128, 64}));
    // The body is still queued, so the missing pass also released nothing.
    ASSERT_TRUE(state.body_queue.records[0]);
    const std::optional<std::uint32_t> flags =
        wire::state_field(state.body_queue.records[0]->state.values, table, "eFlags");
    ASSERT_TRUE(flags);
    EXPECT_EQ(*flags & 0x80000u, 0u);
}

}  // namespace
}  // namespace brov::game::cod4
