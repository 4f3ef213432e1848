/*
 * Checks the player rules from two sides: fixed cases with known numbers for fresh records,
 * respawns, spawn flags and box heights, and seeded random runs for the hit poses. In the seeded
 * runs a plain model written with whole-record assignments goes through the same steps as the
 * function under test, and the two results must agree after each step. Fixed generator seeds let a
 * failing state or run be repeated, and the trace scopes name it. The order of random draws is
 * part of the input, so an added or removed draw changes the states that follow it.
 */
#include "game/cod1/player_rules.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>

#include "game/cod1/player_ops.h"
#include "game/cod1/pose_record.h"
#include "game/cod1/spawn_move.h"

namespace brov::game::cod1 {
namespace {

TEST(NewPlayerCod1, FacesTheYawWhateverTheUsercmdAngles) {
    const PlayerCod1 player = new_player_cod1({1.0f, 2.0f, 3.0f}, 90.0f, {1000, 2000, 3000});
    const PlayerMoveState& ps = player.move.ps;
    EXPECT_EQ(ps.origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    const std::int32_t yaw_units = 16384;  // 90 x 182.04445, truncated
    // The delta is the wanted angle minus the usercmd angle, kept to 16 bits, so that adding the
    // usercmd angle back wraps to the wanted view. For yaw 16384 - 2000 = 14384, and 14384 + 2000
    // is 16384 again. For pitch -1000 becomes 64536, and 64536 + 1000 = 65536 wraps to 0.
    EXPECT_EQ(ps.delta_angles,
              (std::array<std::int32_t, 3>{(-1000) & 0xFFFF, (yaw_units - 2000) & 0xFFFF, (-3000) & 0xFFFF}));
    EXPECT_FLOAT_EQ(ps.viewangles[1], 90.0f);
    EXPECT_EQ(ps.viewangles[0], 0.0f);
    EXPECT_FLOAT_EQ(ps.yaw_radians, 90.0f * 0.017453292f);
    EXPECT_EQ(player.settings.speed, 190);
    EXPECT_EQ(player.settings.gravity, 800);
    EXPECT_EQ(player.settings.knockback, 1000.0f);
    EXPECT_EQ(player.session(), LifeState::Spectating);
    EXPECT_EQ(player.forced_dead, NO_FORCED_DEAD);
    EXPECT_EQ(player.move.contents, 0u);
    EXPECT_EQ(ps.speed, SPECTATOR_MOVE_SPEED);
    // A yaw past 180 is seen from the other side; outside angles never
    // overflow.
    EXPECT_FLOAT_EQ(new_player_cod1({}, 270.0f, {}).move.ps.viewangles[1], -90.0f);
    // The expected 0 rests on the low 16 bits alone. INT32_MIN has none of them set, so a NaN yaw
    // taken as either 0 or INT32_MIN gives a masked difference of 0, provided the subtraction
    // wraps.
    const PlayerCod1 extreme = new_player_cod1({}, std::nanf(""), {INT32_MIN, INT32_MIN, INT32_MIN});
    EXPECT_EQ(extreme.move.ps.delta_angles[1], 0);
}

TEST(RespawnPlayerCod1, ASpectatorHasNoContentsMovesAt400AndHasNoHitPose) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    // The values set from here on differ from those of a fresh record, so the checks after the
    // respawn can tell what was cleared, what was kept and what was derived anew. The settings
    // speed of 220 must not reach a spectator's movement.
    player.settings.speed = 220;
    player.settings.health = 100;
    player.move.ps.weapons = 0b110;
    player.move.ps.ammo[3] = 30;
    player.move.ps.variant = 1;
    player.dead_flag = true;
    player.view_model = 7;
    respawn_player_cod1(player, LifeState::Spectating, {5.0f, 6.0f, 7.0f}, 0.0f, {});
    EXPECT_EQ(player.move.contents, 0u);
    EXPECT_EQ(player.move.solid, 0u);
    EXPECT_EQ(player.move.ps.speed, 400.0f);
    EXPECT_FALSE(player_hit_pose_cod1(player, 0).has_value());
    EXPECT_EQ(player.move.ps.weapons, 0u);
    EXPECT_EQ(player.move.ps.ammo[3], 0);
    // The respawn itself raises this flag; after_spawn_flags_cod1 is the later step that may lower
    // it.
    EXPECT_TRUE(player.spawned);
    EXPECT_FALSE(player.dead_flag);
    // What belongs to the player stays.
    EXPECT_EQ(player.settings.health, 100);
    EXPECT_EQ(player.move.ps.variant, 1);
    EXPECT_EQ(player.view_model, 7);
    EXPECT_EQ(player.move.ps.origin, (math::Vec3{5.0f, 6.0f, 7.0f}));
}

TEST(RespawnPlayerCod1, APlayingSpawnIsASolidBodyWithAHitPose) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    // A speed other than the fresh 190 shows that a playing spawn moves at the player's own
    // setting, where a spectator gets a fixed speed.
    player.settings.speed = 220;
    respawn_player_cod1(player, LifeState::Playing, {5.0f, 6.0f, 7.0f}, 0.0f, {});
    EXPECT_EQ(player.move.contents, CONTENTS_BODY_COD1);
    EXPECT_EQ(player.move.ps.speed, 220.0f);
    // The packed bounds must describe the same standing box as the hit pose below: 15 units to
    // each side and 70 high, with its bottom at the origin.
    EXPECT_EQ(player.move.solid,
              pack_solid_bounds({-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}));
    const std::optional<HitPoseCod1> pose = player_hit_pose_cod1(player, 4);
    ASSERT_TRUE(pose.has_value());
    // The client number is not held in the player record as used here; the caller passes it and it
    // must come through unchanged.
    EXPECT_EQ(pose->client, 4u);
    EXPECT_EQ(pose->origin, (math::Vec3{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(pose->mins, (math::Vec3{-15.0f, -15.0f, 0.0f}));
    EXPECT_EQ(pose->maxs, (math::Vec3{15.0f, 15.0f, 70.0f}));
}

TEST(AfterSpawnFlagsCod1, ClearsTheSpawnedFlagUnlessInIntermissionOrDead) {
    struct Case {
        LifeState session;
        bool dead;
        bool playing;
        bool spawned;
    };
    // The playing flag follows the session alone, so a dead player in play still has it. The
    // spawned flag outlives the call in two cases: intermission, and a dead player whose settling
    // moves are still to come.
    const Case cases[] = {
        {LifeState::Playing, false, true, false},
        {LifeState::Spectating, false, false, false},
        {LifeState::Intermission, false, false, true},
        {LifeState::Playing, true, true, true},  // no trace context: nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.session));
        PlayerCod1 player = new_player_cod1({}, 0.0f, {});
        respawn_player_cod1(player, c.session, {}, 0.0f, {});
        // This must come after the respawn, which clears the dead flag; set earlier, the dead case
        // would be tested as a living player.
        player.dead_flag = c.dead;
        // A null context gives the dead moves no world to trace against, so even the dead case
        // must leave dead_move_ran false and keep its spawned flag.
        after_spawn_flags_cod1(player, nullptr);
        EXPECT_EQ(player.playing, c.playing);
        EXPECT_EQ(player.spawned, c.spawned);
        EXPECT_FALSE(player.move.dead_move_ran);
    }
}

TEST(PlayerBoxHeightCod1, FollowsTheStanceByVariant) {
    struct Case {
        const char* name;
        std::uint8_t variant;
        std::uint8_t stance;
        float view_height;  // the eye height the variant's box reads
        bool crouched = false;
        bool prone_blocked = false;
        bool small_box = false;
        bool dead_box = false;
        float height;
    };
    // The rows fix what decides the height in each variant. Variant 0 goes by stance, where a
    // blocked prone rises from 30 to 50 and the small or dead box gives 70 whatever the stance.
    // Variant 1 goes by eye height: 60, 40 and 11 give 70, 50 and 30 even when the stance
    // disagrees. Variant 2 mixes eye height, stance and the ducked flag, so a crouch stance at 40
    // is still 70 until ducked is set, and then 50.
    const Case cases[] = {
        {"1.1 stand", 0, 0, 60.0f, false, false, false, false, 70.0f},
        {"1.1 crouch", 0, 1, 40.0f, false, false, false, false, 50.0f},
        {"1.1 prone", 0, 2, 11.0f, false, false, false, false, 30.0f},
        {"1.1 prone blocked", 0, 2, 11.0f, false, true, false, false, 50.0f},
        {"1.1 small box", 0, 2, 11.0f, false, false, true, false, 70.0f},
        {"1.1 dead", 0, 1, 40.0f, false, false, false, true, 70.0f},
        {"1.5 at 40", 1, 0, 40.0f, false, false, false, false, 50.0f},
        {"1.5 at 11", 1, 2, 11.0f, false, false, false, false, 30.0f},
        {"1.5 at 60", 1, 1, 60.0f, false, false, false, false, 70.0f},
        {"UO prone at 40", 2, 2, 40.0f, false, false, false, false, 50.0f},
        {"UO prone at 11", 2, 2, 11.0f, false, false, false, false, 30.0f},
        {"UO prone at 11 crouched", 2, 2, 11.0f, true, false, false, false, 50.0f},
        {"UO crouch at 40", 2, 1, 40.0f, false, false, false, false, 70.0f},
        {"UO crouch at 40 crouched", 2, 1, 40.0f, true, false, false, false, 50.0f},
        {"UO stand at 11 crouched", 2, 0, 11.0f, true, false, false, false, 50.0f},
        {"UO stand", 2, 0, 60.0f, true, false, false, false, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerMoveState ps;
        ps.variant = c.variant;
        ps.stance = static_cast<Stance>(c.stance);
        // Both height fields take the row's value, so a row holds whichever of the two its variant
        // reads.
        ps.view_height_lerp_target = c.view_height;
        ps.view_height_target = c.view_height;
        ps.ducked = c.crouched;
        ps.prone_crouch_box = c.prone_blocked;
        ps.small_box = c.small_box;
        ps.dead_box = c.dead_box;
        EXPECT_EQ(player_box_height_cod1(ps), c.height);
    }
}

// The box height read from the stance fields alone equals the height of a
// slid copy of the whole record, over seeded states that mix every stance
// field, the slide's own stale copies of them and odd view heights.
TEST(PlayerBoxHeightCod1, EqualsTheHeightOfTheSlidCopyOnSeededStates) {
    std::mt19937 rng(83);
    // Besides the plain eye heights the list has values near or far from them and ones that
    // compare oddly: -0.0 equals 0.0, and NaN equals nothing, so it falls through every equality
    // test.
    const float heights[] = {
        60.0f,        40.0f, 11.0f, 8.0f, 0.0f, -0.0f, 39.5f, 1.0e9f, std::numeric_limits<float>::infinity(),
        std::nanf("")};
    // The bounds are inclusive and must match the ten entries of heights; a longer or shorter list
    // needs a new upper bound here.
    std::uniform_int_distribution<int> pick(0, 9);
    const auto coin = [&] { return (rng() & 1u) != 0; };
    for (int i = 0; i < 20000; ++i) {
        PlayerMoveState ps;
        ps.variant = static_cast<std::uint8_t>(rng() % 3);
        ps.stance = static_cast<Stance>(rng() % 3);
        ps.view_height_lerp_target = heights[pick(rng)];
        ps.view_height_target = heights[pick(rng)];
        ps.ducked = coin();
        ps.prone_crouch_box = coin();
        // Two coins make this true in about a quarter of the states. These boxes can override the
        // stance, so setting them more often would hide the stance cases.
        ps.small_box = coin() && coin();
        ps.dead_box = coin() && coin();
        // The slide's copies, left over from some earlier slide.
        ps.view_height = heights[pick(rng)];
        ps.full_height = coin();
        ps.prone_flag_1 = coin();
        ps.prone_flag_2 = coin();
        const float fast = player_box_height_cod1(ps);
        const float slid = player_box_height(ps);
        // Comparing bits rather than floats makes the check exact: 0.0 and -0.0 would count as
        // different, and a NaN would match only the same NaN.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(slid)) << "state " << i;
    }
}

// The plain writes the hit poses had: whole-record assignments.
void plain_write_hit_pose(const PlayerCod1& player, std::uint32_t client, std::optional<HitPoseCod1>& out) {
    // This is the reference the faster writes are measured against, so it must stay simple and
    // must not call them. A player who is not playing has no hit pose, and an earlier one in out
    // is dropped rather than left stale.
    if (player.session() != LifeState::Playing) {
        out.reset();
        return;
    }
    // An earlier record is reused, so each member below has to be assigned even when the player
    // has nothing for it; an empty player pose clears the old one.
    HitPoseCod1& pose = out ? *out : out.emplace();
    pose.pose = player.pose;
    pose.anim_blocks = player.anim_blocks;
    pose.gunner_anims = player.pose_anim_slots;
    pose.model_key = player.model_key;
    pose.client = client;
    pose.origin = player.move.ps.origin;
    // The box is worked out from the movement state at the time of the write, so a change of
    // stance reaches the hit pose only when it is written again.
    pose.mins = player_mins_for_stance(player.move.ps);
    pose.maxs = player_maxs_for_stance(player.move.ps);
}

bool same_owner(const std::shared_ptr<const PlayerModelKeyCod1>& a,
                const std::shared_ptr<const PlayerModelKeyCod1>& b) {
    // Equal pointers are not enough, since a shared_ptr can point at one object while keeping
    // another alive. The two owner_before tests are both false only when the control block is the
    // same too. For example, alias and key_a below point at the same object but have different
    // owners, so this gives false; two empty pointers give true.
    return a.get() == b.get() && !a.owner_before(b) && !b.owner_before(a);
}

bool same_set(const std::optional<VehicleAnimSetCod1>& a, const std::optional<VehicleAnimSetCod1>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // The sizes are compared here, before the loops, because those index both vectors by the
    // length of a's.
    if (a->anim != b->anim || a->time != b->time || a->weights_time != b->weights_time ||
        a->frozen != b->frozen || a->weights.size() != b->weights.size() ||
        a->times.size() != b->times.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a->weights.size(); ++i) {
        const VehicleAnimWeightCod1& x = a->weights[i];
        const VehicleAnimWeightCod1& y = b->weights[i];
        if (x.key != y.key || x.start != y.start || x.target != y.target || x.duration_ms != y.duration_ms)
            return false;
    }
    for (std::size_t i = 0; i < a->times.size(); ++i) {
        // Each entry of times is a pair: the key is compared as first, and the clock values are
        // taken from second. Order counts, so the same entries in another order are a difference.
        const VehicleAnimTimeEntry& x = a->times[i].second;
        const VehicleAnimTimeEntry& y = b->times[i].second;
        if (a->times[i].first != b->times[i].first || x.last_time != y.last_time ||
            x.fraction != y.fraction || x.rate != y.rate || x.speed_scale != y.speed_scale ||
            x.looping != y.looping || x.single_precision != y.single_precision) {
            return false;
        }
    }
    return true;
}

void expect_same_hit_pose(const std::optional<HitPoseCod1>& a, const std::optional<HitPoseCod1>& b) {
    // A fatal assertion leaves only this function, not the test that called it. The callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE so that a run stops at its first mismatch instead of
    // going on from diverged states.
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) return;
    ASSERT_EQ(a->pose.has_value(), b->pose.has_value());
    if (a->pose) {
        const PoseRecordValuesCod1& x = *a->pose;
        const PoseRecordValuesCod1& y = *b->pose;
        // The values part is compared byte for byte, so a value this check does not name still
        // counts. The vehicle sets hold vectors, whose bytes differ between equal copies, and so
        // are compared by content below, as the keys are by owner.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof(PoseRecordValuesCod1)), 0);
        EXPECT_EQ(a->pose->values_stamp, b->pose->values_stamp);
        EXPECT_TRUE(same_owner(a->pose->model_key, b->pose->model_key));
        EXPECT_TRUE(same_set(a->pose->vehicle_anims.current, b->pose->vehicle_anims.current));
        EXPECT_TRUE(same_set(a->pose->vehicle_anims.fading, b->pose->vehicle_anims.fading));
    }
    // For the anim blocks only the count and the presence of each are compared, not what a block
    // holds.
    EXPECT_EQ(a->anim_blocks.size(), b->anim_blocks.size());
    for (std::size_t i = 0; i < a->anim_blocks.size(); ++i)
        EXPECT_EQ(a->anim_blocks[i].has_value(), b->anim_blocks[i].has_value());
    EXPECT_EQ(a->gunner_anims, b->gunner_anims);
    EXPECT_TRUE(same_owner(a->model_key, b->model_key));
    EXPECT_EQ(a->client, b->client);
    EXPECT_EQ(a->origin, b->origin);
    EXPECT_EQ(a->mins, b->mins);
    EXPECT_EQ(a->maxs, b->maxs);
}

// Seeded players and earlier hit poses: records present or not, vehicle
// anim sets and gunner records on either side or both, model keys shared,
// distinct, aliased or empty. The member-by-member write and copy leave
// exactly what the whole-record assignments left.
TEST(HitPoseCod1Writes, MemberByMemberEqualsTheWholeRecordAssignments) {
    std::mt19937 rng(97);
    const auto coin = [&] { return (rng() & 1u) != 0; };
    const auto key_a = std::make_shared<const PlayerModelKeyCod1>(PlayerModelKeyCod1{"a", {}, 1});
    const auto key_b = std::make_shared<const PlayerModelKeyCod1>(PlayerModelKeyCod1{"b", {}, 2});
    // The same object owned through another control block.
    const std::shared_ptr<const PlayerModelKeyCod1> alias(key_b, key_a.get());
    // The alias differs from key_a only in its owner and from key_b only in its object, so a copy
    // that skips the assignment after comparing just one of these is caught.
    const std::shared_ptr<const PlayerModelKeyCod1> keys[] = {nullptr, key_a, key_b, alias};
    const auto key = [&] { return keys[rng() % 4]; };
    const auto set = [&]() -> std::optional<VehicleAnimSetCod1> {
        // Two draws in three give no set, so that over many runs all four pairs occur: set on both
        // sides, on the source alone, on the target alone and on neither.
        if (rng() % 3 != 0) return std::nullopt;
        VehicleAnimSetCod1 s;
        s.anim = rng();
        s.time = static_cast<std::int32_t>(rng());
        s.frozen = coin();
        // The count is drawn once when the loop starts, giving 0 to 3 weights. Lengths that differ
        // between source and target make a copy grow or shrink the vector it reuses.
        for (std::uint32_t i = rng() % 4; i > 0; --i) s.weights.push_back({rng(), 0.5f, 1.0f, 100.0f});
        for (std::uint32_t i = rng() % 3; i > 0; --i)
            s.times.push_back({rng(), VehicleAnimTimeEntry{7, 0.25f}});
        return s;
    };
    const auto record = [&] {
        PoseRecordCod1 r;
        r.legs_anim = rng();
        r.torso_anim = rng();
        r.flags_word = rng();
        r.movetype_mask = rng();
        r.leanf = static_cast<float>(rng() % 100) * 0.01f;
        r.legs_clock.current_anim = rng();
        r.legs_clock.last_move_ms = static_cast<std::int32_t>(rng());
        // The index stays within 0 to 4, and the one for the snapshot words below within 0 to 23;
        // a wider draw would write past the entries this test relies on.
        r.torso_clock.fading[rng() % 5].weight.to = 0.75f;
        r.variant_snapshot.set = coin();
        r.variant_snapshot.words[rng() % 24] = rng();
        r.torso_pitch = static_cast<float>(rng() % 90);
        r.pose_clock.legs_yaw = static_cast<float>(rng() % 360);
        r.model_key = key();
        r.vehicle_anims.current = set();
        r.vehicle_anims.fading = set();
        // A record a rebuild made carries a stamp; the player's copy below
        // keeps it, so the hit pose written from that copy is passed by.
        if (coin()) r.values_stamp = next_pose_stamp_cod1();
        return r;
    };
    const auto gunner = [&]() -> std::optional<GunnerAnimRecord> {
        if (rng() % 3 != 0) return std::nullopt;
        GunnerAnimRecord g;
        // The tree is a made-up address of 0x10, 0x20 or 0x30 with no object behind it. It serves
        // as an identity to copy and compare and must not be dereferenced.
        g.tree = reinterpret_cast<const game::anim::AnimTree*>(
            static_cast<std::uintptr_t>(0x10 * (1 + rng() % 3)));
        for (std::uint32_t i = rng() % 3; i > 0; --i) g.nodes.push_back({rng(), 0.5f, {{rng(), 0.25f}}});
        return g;
    };
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        PlayerCod1 player = new_player_cod1({}, 0.0f, {});
        const int life = static_cast<int>(rng() % 4);
        // One life in four is a spectator, whose write must empty the target; the others write a
        // full pose.
        respawn_player_cod1(player, life == 0 ? LifeState::Spectating : LifeState::Playing,
                            {static_cast<float>(rng() % 1000), -3.5f, 16.0f}, 0.0f, {});
        // The stance and the small box are changed after the respawn, which rebuilds the movement
        // state, so the hit pose box varies between runs.
        player.move.ps.stance = static_cast<Stance>(rng() % 3);
        player.move.ps.small_box = rng() % 5 == 0;
        if (coin()) player.pose = record();
        player.anim_blocks[rng() % 3] = AnimBlockCod1{};
        player.pose_anim_slots = {gunner(), gunner()};
        player.model_key = key();

        std::optional<HitPoseCod1> earlier;
        if (coin()) {
            // Starting from a copy of the player keeps the pose record and its stamp. When neither
            // coin below replaces or drops it, the earlier hit pose carries the same stamp as the
            // player, which is the case where the write may pass the values by.
            PlayerCod1 other = player;
            if (coin()) other.pose = record();
            if (coin()) other.pose.reset();
            other.pose_anim_slots = {gunner(), gunner()};
            other.model_key = key();
            other.move.ps.origin = {1.0f, 2.0f, 3.0f};
            // The earlier pose comes from the plain write, so the starting state does not depend
            // on the code under test. Its client and origin are fixed so that a member left
            // unwritten is likely to show up as stale.
            plain_write_hit_pose(other, 9, earlier);
        }
        const auto client = static_cast<std::uint32_t>(rng() % 64);
        // Both sides start from equal copies of the earlier pose, because the result must not
        // depend on what the target held before.
        std::optional<HitPoseCod1> fast = earlier;
        std::optional<HitPoseCod1> plain = earlier;
        write_player_hit_pose_cod1(player, client, fast);
        plain_write_hit_pose(player, client, plain);
        ASSERT_NO_FATAL_FAILURE(expect_same_hit_pose(fast, plain));

        // The copy of B into A, over an A from some other frame.
        std::optional<HitPoseCod1> fast_a = earlier;
        std::optional<HitPoseCod1> plain_a = earlier;
        // Half the time the target starts empty, so the copy has to create the record as well as
        // update one in place.
        if (coin()) {
            fast_a.reset();
            plain_a.reset();
        }
        copy_hit_pose_cod1(fast, fast_a);
        plain_a = plain;
        ASSERT_NO_FATAL_FAILURE(expect_same_hit_pose(fast_a, plain_a));
    }
}

// Seeded runs of the published hit pose steps in any order (both poses
// published, B alone written, A taken from B, A set from elsewhere, the
// gunner records written into both, the slot emptied), with the player's
// pose record rebuilt, kept, dropped or given another key between steps,
// and the player leaving play or its body going: A read whole and B are
// after each step what the plain whole-record copies leave.
TEST(PublishedHitPosesCod1, StepsLeaveWhatTheWholeRecordCopiesLeave) {
    std::mt19937 rng(211);
    const auto coin = [&] { return (rng() & 1u) != 0; };
    const auto key_a = std::make_shared<const PlayerModelKeyCod1>(PlayerModelKeyCod1{"a", {}, 1});
    const auto key_b = std::make_shared<const PlayerModelKeyCod1>(PlayerModelKeyCod1{"b", {}, 2});
    const std::shared_ptr<const PlayerModelKeyCod1> keys[] = {nullptr, key_a, key_b};
    const auto key = [&] { return keys[rng() % 3]; };
    const auto record = [&] {
        PoseRecordCod1 r;
        r.legs_anim = rng();
        r.leanf = static_cast<float>(rng() % 100) * 0.01f;
        r.legs_clock.last_move_ms = static_cast<std::int32_t>(rng());
        r.torso_clock.fading[rng() % 5].weight.to = 0.75f;
        r.model_key = key();
        // About a quarter of the records have a vehicle set, so the steps also pass between
        // records with and without one.
        if (rng() % 4 == 0) {
            r.vehicle_anims.current.emplace();
            r.vehicle_anims.current->anim = rng();
            r.vehicle_anims.current->weights.push_back({rng(), 0.5f, 1.0f, 100.0f});
        }
        // A rebuild stamps what it made; a record of no rebuild has 0.
        if (rng() % 4 != 0) r.values_stamp = next_pose_stamp_cod1();
        return r;
    };
    // Counts the steps that end with A's pose shared with B. Without a lower bound on it the test
    // could pass while hardly touching the shared state; the bound of 1000 is a twelfth of the 300
    // x 40 = 12000 steps.
    int mirrored = 0;
    for (int run = 0; run < 300; ++run) {
        SCOPED_TRACE(run);
        PlayerCod1 player = new_player_cod1({}, 0.0f, {});
        respawn_player_cod1(player, LifeState::Playing, {1.0f, 2.0f, 3.0f}, 0.0f, {});
        player.pose = record();
        PublishedPlayerCod1 published;
        // plain_a and plain_b are the model: two independent whole records that share nothing, so
        // a change to one cannot leak into the other.
        std::optional<HitPoseCod1> plain_a;
        std::optional<HitPoseCod1> plain_b;
        // The published state is carried through all forty steps and not reset between them,
        // because the hard cases depend on what an earlier step left, such as a shared pose
        // followed by a write of B alone.
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            switch (rng() % 8) {
                case 0:
                case 1: player.pose = record(); break;
                case 2: if (coin()) player.pose.reset(); break;
                // The record's key changes here while its stamp stays the same, so a write that
                // trusts equal stamps must still bring the key across.
                case 3: if (player.pose) player.pose->model_key = key(); break;
                case 4: player.model_key = key(); break;
                case 5: player.move.life_state = coin() ? LifeState::Playing : LifeState::Spectating; break;
                default: player.move.ps.origin[0] = static_cast<float>(rng() % 512); break;
            }
            // The body bit is drawn apart from the life state, so a playing player without a body
            // occurs, where B is present and A is none, as does a body on a player out of play.
            player.move.contents = coin() ? CONTENTS_BODY_COD1 : 0;
            const bool body = (player.move.contents & CONTENTS_BODY_COD1) != 0;
            const auto client = static_cast<std::uint32_t>(rng() % 64);
            switch (rng() % 6) {
                case 0:
                    // The model writes B first and then copies it to A, so with the body bit set
                    // both hold this step's values.
                    publish_hit_poses_cod1(published, &player, client);
                    plain_write_hit_pose(player, client, plain_b);
                    plain_a = body ? plain_b : std::nullopt;
                    break;
                case 1:
                    // Emptying the slot is kept rare, since it ends any sharing. The other times
                    // nothing is published, and the player's changes pile up until a later step.
                    if (rng() % 4 == 0) {
                        publish_hit_poses_cod1(published, nullptr, client);
                        plain_a.reset();
                        plain_b.reset();
                    }
                    break;
                case 2:
                    // The model leaves plain_a alone. If A was sharing B's pose, its old values
                    // must be kept for it before B takes the new ones, or A would change with B.
                    write_hit_pose_b_cod1(published, player, client);
                    plain_write_hit_pose(player, client, plain_b);
                    break;
                case 3:
                    // A takes B as it was last written, which may be from an earlier step; the
                    // player's later changes must not show in it.
                    take_hit_pose_a_from_b_cod1(published, body);
                    plain_a = body ? plain_b : std::nullopt;
                    break;
                case 4: {
                    // A is given a pose with another record, so it can no longer be read from B.
                    // The pose may also be none: half the time by the coin, and whenever the
                    // player is not playing.
                    PlayerCod1 other = player;
                    other.pose = record();
                    std::optional<HitPoseCod1> elsewhere;
                    if (coin()) plain_write_hit_pose(other, 9, elsewhere);
                    set_hit_pose_a_cod1(published, elsewhere);
                    plain_a = elsewhere;
                    break;
                }
                default: {
                    GunnerAnimRecord g;
                    g.tree = reinterpret_cast<const game::anim::AnimTree*>(static_cast<std::uintptr_t>(0x10));
                    g.nodes.push_back({rng(), 0.5f, {}});
                    // The gunner records are written straight into both published poses, even
                    // while A's pose is shared. A read whole must therefore return its own gunner
                    // records and not B's.
                    for (std::optional<HitPoseCod1>* pose : {&published.hit_pose_a, &published.hit_pose_b})
                        if (*pose) (*pose)->gunner_anims = {g, std::nullopt};
                    for (std::optional<HitPoseCod1>* pose : {&plain_a, &plain_b})
                        if (*pose) (*pose)->gunner_anims = {g, std::nullopt};
                    break;
                }
            }
            mirrored += published.a_pose_is_b ? 1 : 0;
            // A is read through hit_pose_a_cod1 because its own record need not be whole while it
            // shares B's pose; B is whole at all times and is compared directly.
            ASSERT_NO_FATAL_FAILURE(expect_same_hit_pose(hit_pose_a_cod1(published), plain_a));
            ASSERT_NO_FATAL_FAILURE(expect_same_hit_pose(published.hit_pose_b, plain_b));
        }
    }
    // The runs pass through the shared values often, not by chance alone.
    EXPECT_GT(mirrored, 1000);
}

// Each rebuild stamps the record anew, so a hit pose written before it
// takes the rebuilt values at its next write, and one written after it
// keeps them through writes that find the record unchanged.
TEST(PlayerHitPose, ARebuiltRecordReachesTheHitPoseAtItsNextWrite) {
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    respawn_player_cod1(player, LifeState::Playing, {10.0f, 0.0f, 0.0f}, 0.0f, {});
    PlayerPoseClocksCod1 clocks;
    bool spawn_pending = false;
    PoseInputCod1 input;
    input.playing = true;
    // The rebuild below writes into an existing record, so one has to be made first.
    player.pose.emplace();
    std::optional<HitPoseCod1> hit;
    // Zero is the stamp of a record no rebuild made, so the first rebuild has to differ from it as
    // well.
    std::uint64_t last_stamp = 0;
    // The repeated 0.5 is a rebuild that gives the same lean again; it must still get a new stamp,
    // since the stamp marks the rebuild and not a change of value.
    for (const float lean : {0.25f, 0.5f, 0.5f, -0.75f}) {
        SCOPED_TRACE(lean);
        input.leanf = lean;
        build_player_pose_record_cod1(*player.pose, clocks, input, spawn_pending, 1000, nullptr);
        EXPECT_NE(player.pose->values_stamp, 0u);
        EXPECT_NE(player.pose->values_stamp, last_stamp);
        last_stamp = player.pose->values_stamp;
        write_player_hit_pose_cod1(player, 3, hit);
        ASSERT_TRUE(hit && hit->pose);
        EXPECT_EQ(hit->pose->leanf, lean);
        EXPECT_EQ(hit->pose->values_stamp, last_stamp);
        // The second write finds the stamps equal and must leave the values as they are.
        write_player_hit_pose_cod1(player, 3, hit);
        EXPECT_EQ(hit->pose->leanf, lean);
        std::optional<HitPoseCod1> a;
        copy_hit_pose_cod1(hit, a);
        // The first copy fills an empty target and the second meets an equal stamp; both must end
        // with the same lean.
        copy_hit_pose_cod1(hit, a);
        EXPECT_EQ(a->pose->leanf, lean);
    }
}

}  // namespace
}  // namespace brov::game::cod1
