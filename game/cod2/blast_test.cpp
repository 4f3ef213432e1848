/*
 * Exercises the blast rules in two layers. The first tests call the target functions with a fake
 * sight that clears a chosen number of lines and counts the questions, so a share or a damage can
 * be worked out by hand. The later ones link real entities into a level's area tree, collect those
 * in reach, let the blast run and read the "damage" notifies from the script context or from the
 * host's list, depending on the blast. An entity must be linked before the collector can find it.
 */
#include "game/cod2/blast.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/area/area_tree.h"
#include "game/builtins/client_testing.h"
#include "game/host/level_state.h"

namespace brov::game::cod2 {
namespace {

// Clears the first `clear_lines` world lines asked for, and answers the clip
// map line with `clip_clear`.
class CountingSight final : public BlastSight {
public:
    CountingSight(int clear_lines, bool clip_clear) : clear_lines_(clear_lines), clip_clear_(clip_clear) {}
    bool clear(const math::Vec3&, const math::Vec3&, bool clip_only) const override {
        if (clip_only) {
            ++clip_asked;
            return clip_clear_;
        }
        // The old count is compared, so with two clear lines the calls seeing 0 and 1 are clear
        // and the rest blocked. The count also rises for blocked lines, which lets a test check
        // how many were asked.
        return asked++ < clear_lines_;
    }
    // The interface's `clear` is const, so the counters have to be mutable to change inside it.
    mutable int asked = 0;
    mutable int clip_asked = 0;

private:
    int clear_lines_;
    bool clip_clear_;
};

// A standing player with its origin at (x, 0, 0) and its eye 60 above.
BlastTarget blast_player_at(float x) {
    Cod2ClientEntry::HitTest record;
    record.valid = true;
    record.origin = {x, 0.0f, 0.0f};
    record.mins = {-15.0f, -15.0f, 0.0f};
    record.maxs = {15.0f, 15.0f, 70.0f};
    record.eye = {x, 0.0f, 60.0f};
    // The target is built through the same conversion that real hit-test records take, so these
    // tests cover it too.
    record.origin_again = record.origin;
    return player_blast_target(record);
}

TEST(Cod2Blast, ThePlayersShareFollowsTheClearLines) {
    const struct {
        int clear;
        std::int32_t damage;
    } cases[] = {{1, 33}, {2, 66}, {3, 100}, {4, 100}, {5, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clear);
        const CountingSight sight(c.clear, false);
        // At the blast point itself the falloff gives the inner damage.
        const BlastResult r =
            radius_damage_target(sight, {0.0f, 0.0f, 0.0f}, blast_player_at(0.0f), 100.0f, 20.0f, 200.0f);
        EXPECT_TRUE(r.hit);
        EXPECT_EQ(r.damage, c.damage);
        // The count is a share, so the lines are not cut short once enough are clear.
        EXPECT_EQ(sight.asked, 5);
        // Blast and target point coincide here, so what remains of the direction is the raise of
        // 24.
        EXPECT_EQ(r.direction, (math::Vec3{0.0f, 0.0f, 24.0f}));
    }
}

// Every line clear.
constexpr int ALL_LINES = 1000;

TEST(Cod2Blast, DamageFallsFromInnerToOuterAndEndsAtTheRadius) {
    const CountingSight sight(ALL_LINES, false);
    EXPECT_FALSE(radius_damage_target(sight, {}, blast_player_at(200.0f), 100.0f, 20.0f, 200.0f).hit)
        << "at the radius";
    const BlastResult just_inside =
        radius_damage_target(sight, {}, blast_player_at(199.9f), 100.0f, 20.0f, 200.0f);
    EXPECT_TRUE(just_inside.hit);
    // At 199.9 of 200 the falloff gives 20 + 80 × 0.0005 = 20.04, truncated to 20. Halfway, the
    // next check gets 20 + 80 × 0.5 = 60.
    EXPECT_EQ(just_inside.damage, 20);
    EXPECT_EQ(radius_damage_target(sight, {}, blast_player_at(100.0f), 100.0f, 20.0f, 200.0f).damage, 60);
    // A radius below 1 counts as 1.
    EXPECT_TRUE(radius_damage_target(sight, {}, blast_player_at(0.5f), 100.0f, 20.0f, 0.0f).hit);
    EXPECT_FALSE(radius_damage_target(sight, {}, blast_player_at(1.0f), 100.0f, 20.0f, 0.0f).hit);
}

TEST(Cod2Blast, AHiddenTargetTakesATenthOnlyWhenCloseAndTheClipMapHidesItsCentre) {
    const struct {
        bool clip_clear;
        float x;
        bool hit;
        std::int32_t damage;
    } cases[] = {
        {true, 10.0f, false, 0},
        // The centre is 35 above the origin: 10 along it lies about 36 away,
        // inside 0.2 of the radius; 60 along about 69 away.
        {false, 10.0f, true, 10},
        {false, 60.0f, false, 0},
    };
    for (const auto& c : cases) {
        // The label tells the cases apart: 101, 100 and 600.
        SCOPED_TRACE(c.x * 10 + c.clip_clear);
        const CountingSight sight(0, c.clip_clear);
        // Inner and outer damage are equal, so distance does not change the falloff, and the 10
        // expected below is purely the tenth of 100.
        const BlastResult r = radius_damage_target(sight, {}, blast_player_at(c.x), 100.0f, 100.0f, 200.0f);
        EXPECT_EQ(r.hit, c.hit);
        EXPECT_EQ(r.damage, c.damage);
        EXPECT_EQ(sight.clip_asked, 1);
    }
}

TEST(Cod2Blast, AnEntitySeenByAnyLineTakesAllAndBoxDistanceMeasuresToTheBox) {
    BlastTarget box;
    box.absmin = {100.0f, -10.0f, 0.0f};
    box.absmax = {120.0f, 10.0f, 20.0f};
    box.point = {110.0f, 0.0f, 10.0f};
    const CountingSight last_only(0, false);
    EXPECT_EQ(blast_sight_entity(CountingSight(1, false), box, {}), 1.0f);
    EXPECT_EQ(blast_sight_entity(last_only, box, {}), 0.0f);
    // A clear line settles the answer for an entity, but without one all five have to be tried
    // before it is 0.
    EXPECT_EQ(last_only.asked, 5);
    const CountingSight sight(ALL_LINES, false);
    // The target point is 110 away, beyond the radius of 105, although the near face of the box is
    // at 100.
    EXPECT_FALSE(radius_damage_target(sight, {0.0f, 0.0f, 10.0f}, box, 100.0f, 0.0f, 105.0f).hit);
    box.box_distance = true;
    const BlastResult r = radius_damage_target(sight, {0.0f, 0.0f, 10.0f}, box, 100.0f, 0.0f, 200.0f);
    EXPECT_TRUE(r.hit);
    // Measured to the box the distance is 100, half of the radius, so the damage is half of 100.
    EXPECT_EQ(r.damage, 50);
}

TEST(Cod2Blast, TheScaledDamageSaturates) {
    EXPECT_EQ(scale_blast_damage(90, 1.0f), 90);
    EXPECT_EQ(scale_blast_damage(90, 0.5f), 45);
    // Twice the largest value does not fit 32 bits and has to stop at the limit instead of
    // wrapping.
    EXPECT_EQ(scale_blast_damage(std::numeric_limits<std::int32_t>::max(), 2.0f),
              std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(scale_blast_damage(10, std::numeric_limits<float>::quiet_NaN()), 0);
}

// A CoD2 level and script context in which boxes can be placed for a blast.
struct BlastEntityFixture : builtins::testing::PlayerFixture {
    BlastEntityFixture() : PlayerFixture(RULES_COD2) {}
    // An entity with 1000 health linked as a 16-unit box standing at `o`;
    // damageable unless told otherwise.
    entity::EntityHandle box_at(const math::Vec3& o, bool damageable = true) {
        const entity::EntityHandle h = *level->table().spawn_entity(ctx);
        EXPECT_TRUE(level->set_field(ctx, h.number, h.generation, atom("origin"), gsc::Value::vector(o)));
        EXPECT_TRUE(level->set_field(ctx, h.number, h.generation, atom("health"), gsc::Value::integer(1000)));
        // The set is keyed by the packed handle, number and generation together, not by the entity
        // number alone.
        if (damageable) level->combat.damageable.insert(h.packed());
        area::AreaLinkParams params;
        params.absmin = {o[0] - 8.0f, o[1] - 8.0f, o[2]};
        params.absmax = {o[0] + 8.0f, o[1] + 8.0f, o[2] + 16.0f};
        params.contents = 1;
        area::area_link_entity(level->geometry.area_tree, h.number, params);
        return h;
    }
    // The entity numbers that got a "damage" notify in the script context, in queue order and with
    // repeats kept, so a target hurt twice would show up twice.
    std::vector<std::uint32_t> damaged() {
        std::vector<std::uint32_t> out;
        for (const auto& n : notifies)
            if (atoms.text(n.event) == "damage") out.push_back(n.receiver.entity_id().number);
        return out;
    }
};

TEST(Cod2BlastEntities, OnlyFreeDamageableEntitiesInReachTakeTheBlast) {
    BlastEntityFixture f;
    const entity::EntityHandle near = f.box_at({100.0f, 0.0f, 0.0f});
    // Beyond the cube of 1.41 radii.
    f.box_at({400.0f, 0.0f, 0.0f});
    f.box_at({0.0f, 100.0f, 0.0f}, false);
    const entity::EntityHandle child = f.box_at({0.0f, -100.0f, 0.0f});
    // The third box is damageable and in reach, so its link to the parent `near` is the one thing
    // that keeps it out.
    f.level->linking.links[child] = LinkRecord{std::nullopt, near, {}};
    const std::vector<BlastEntity> candidates = collect_blast_entities(*f.level, f.ctx, {0.0f, 0.0f, 8.0f}, 200.0f);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].entity, near);
    EXPECT_EQ(candidates[0].target.point, (math::Vec3{100.0f, 0.0f, 0.0f})) << "its origin field";
    EXPECT_EQ(candidates[0].target.absmin, (math::Vec3{92.0f, -8.0f, 0.0f}));
    // With a null clip map no world geometry blocks the lines.
    radius_damage_entities(*f.level, f.ctx, nullptr, {0.0f, 0.0f, 8.0f}, 100.0f, 50.0f, 200.0f);
    EXPECT_EQ(f.damaged(), (std::vector<std::uint32_t>{near.number}));
}

TEST(Cod2BlastEntities, AMissilesBlastSparesWhatItStruckAndLeavesTheNotifiesToTheFrame) {
    BlastEntityFixture f;
    const entity::EntityHandle struck = f.box_at({100.0f, 0.0f, 0.0f});
    // Both boxes lie 100 from the blast on opposite sides, so `leave_out` alone explains a
    // difference between them.
    const entity::EntityHandle beside = f.box_at({-100.0f, 0.0f, 0.0f});
    EntityBlast blast;
    blast.point = {0.0f, 0.0f, 8.0f};
    blast.inner = 100.0f;
    blast.outer = 50.0f;
    blast.radius = 200.0f;
    blast.leave_out = struck;
    blast.means_of_death = "MOD_GRENADE_SPLASH";
    blast.notify_host = true;
    radius_damage_entities(*f.level, f.ctx, nullptr, blast);
    EXPECT_TRUE(f.damaged().empty()) << "nothing queued in the script context";
    std::vector<std::uint32_t> heard;
    for (const host::PendingNotify& n : f.level->script.pending_notifies)
        if (n.event == "damage") heard.push_back(n.receiver.number);
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{beside.number}));
}

}  // namespace
}  // namespace brov::game::cod2
