/*
 * Runs the bullet search on a small collision room with hand-built candidates, then checks its
 * helper routines and finally the world gathered from a running level. Two recording doubles stand
 * in for the combat tests: each logs what the search asks and answers from a table keyed by client
 * or entity number. A test fills the candidate lists, fires a segment and reads both the returned
 * hit and the log, so it can tell a candidate that was tested and missed from one that was never
 * offered. The fixture installs the doubles before each search test, and the logs grow across
 * shots until a test clears them.
 */
#include "game/cod4/bullet_hits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <map>
#include <memory>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "game/cod4/bullet_testing.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/playing_level_testing.h"
#include "game/combat/combat_tables.h"
#include "game/host/game_host_testing.h"
#include "game/rules_profile.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;

std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> bullet_room() { return testing::bullet_room_cod4(); }

// What the player hit test was asked, and the hit it gives for each client.
struct RecordedPlayerTest {
    // One entry per call, in call order. The segment and the advance flag are not recorded, so no
    // expectation here can depend on them.
    struct Call {
        std::uint32_t client = 0;
        Vec3 origin{};
        // The best fraction at the moment of the call, which shows what the earlier stages had
        // already found.
        float max_fraction = 0.0f;
        bool ranked = false;
    };
    std::vector<Call> calls;
    // A client with no entry is logged and then reported as a miss, so an empty table turns the
    // double into a pure probe of who gets tested.
    std::map<std::uint32_t, BulletPlayerHitCod4> hits;

    PlayerHitTestCod4 test() {
        // The closure keeps a pointer to this recorder, so the recorder must stay at its address
        // for as long as the returned function can be called.
        return [this](host::GameHost&, std::uint32_t client, const Vec3& origin, const Vec3&, const Vec3&,
                      const LocationPriorities& priorities, float max_fraction,
                      bool) -> std::optional<BulletPlayerHitCod4> {
            // Logged before the lookup, so misses count as calls too. The priorities are compared
            // by value with the ranked table, which reduces them to one flag.
            calls.push_back({client, origin, max_fraction, priorities == RANKED_LOCATION_PRIORITIES});
            const auto hit = hits.find(client);
            if (hit == hits.end()) return std::nullopt;
            return hit->second;
        };
    }
};

// The entity trace double: the bodies it was asked about, and a hit for
// some of them.
struct RecordedEntityTrace {
    // Entity numbers in the order the search offered them; the order itself is checked, because it
    // reveals which stage ran first.
    std::vector<std::uint32_t> asked;
    std::map<std::uint32_t, EntityHitCod4> hits;

    EntityTraceCod4 trace() {
        return [this](const host::TraceBody& body, const Vec3&, const Vec3&, float,
                      std::uint32_t mask) -> std::optional<EntityHitCod4> {
            // A non-fatal check on each call: every entity stage must pass the entity mask, which
            // has the bit 0x2000000 that the world mask lacks.
            EXPECT_EQ(mask, BULLET_MASK_COD4);
            asked.push_back(body.number);
            const auto hit = hits.find(body.number);
            if (hit == hits.end()) return std::nullopt;
            return hit->second;
        };
    }
};

// Number and generation are enough, since the entity trace double looks at nothing but the number;
// the geometry stays at its defaults.
host::TraceBody hit_body(std::uint32_t number, std::uint32_t generation) {
    host::TraceBody body;
    body.number = number;
    body.generation = generation;
    return body;
}

// A slot that passes every filter of the player stage. Tests spoil one field at a time, so a
// missing call can be traced to that field.
BulletPlayerCod4 standing_player(std::uint32_t client, const Vec3& origin) {
    BulletPlayerCod4 p;
    p.client = client;
    p.live = true;
    p.pm_type = 0;
    // The bit a slot needs to count as a player; the value 0x3, with this bit clear, is rejected
    // further down.
    p.other_flags = 4;
    p.playing = true;
    p.origin = origin;
    return p;
}

class BulletHitSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // The search world holds a bare pointer to the collision world, so the fixture keeps the
        // shared pointer alive beside it.
        room = bullet_room();
        ASSERT_TRUE(room);
        world.host = fixture.host.get();
        world.collision = room.get();
        // Both closures point into the fixture's own recorders, so a test may change their hit
        // tables afterwards and the next shot sees the change.
        tests.player_hit_test = players.test();
        tests.trace_entities = entities.trace();
    }
    // Leaves the shooter unset, the priorities flat, the default surface type 0 and the override
    // table empty; tests that need more edit the returned value.
    BulletTrace shot(const Vec3& start, const Vec3& end) {
        BulletTrace t;
        t.start = start;
        t.end = end;
        return t;
    }

    host::testing::HostFixture fixture{RULES_COD4};
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> room;
    BulletWorldCod4 world;
    RecordedPlayerTest players;
    RecordedEntityTrace entities;
    BulletHitTestsCod4 tests;
};

// Along +x at mid height into the wall at x = 256.
const Vec3 SHOT_START{32, 128, 64};
const Vec3 SHOT_END{300, 128, 64};
// 224 / 268, about 0.836. A candidate has to come in below this to take the hit from the wall.
const float WALL_FRACTION = (256.0f - 32.0f) / (300.0f - 32.0f);

TEST_F(BulletHitSearch, AShotFromInsideABrushIsAStartSolidHitEvenAtFractionOne) {
    // The start at z −8 lies in the solid below the floor and the end is in open air. The fraction
    // stays 1, so a caller that judges a hit by the fraction alone would miss this one.
    const std::optional<BulletHit> hit = bullet_hit_cod4(world, shot({128, 128, -8}, {128, 128, 64}), tests);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->start_solid);
    EXPECT_EQ(hit->fraction, 1.0f);
    EXPECT_FALSE(hit->entity);

    // Open air from end to end is no hit at all.
    EXPECT_FALSE(bullet_hit_cod4(world, shot({32, 32, 64}, {64, 32, 64}), tests));
}

TEST_F(BulletHitSearch, TheWallKeepsAnEqualFractionAndANearerPlayerWinsWithItsOwnValues) {
    // The player's box reaches from x 136 to 264 and is entered at 104 / 268, about 0.388, before
    // the wall, so the hit test is called even though the double then reports a miss.
    world.players.push_back(standing_player(3, {200, 128, 40}));
    const std::optional<BulletHit> wall_only = bullet_hit_cod4(world, shot(SHOT_START, SHOT_END), tests);
    ASSERT_TRUE(wall_only);
    EXPECT_NEAR(wall_only->fraction, WALL_FRACTION, 1e-3);
    EXPECT_EQ(wall_only->kind, 0u);
    ASSERT_EQ(players.calls.size(), 1u);
    // The world stage has run by now, so the player test is limited to the wall's fraction instead
    // of 1.
    EXPECT_EQ(players.calls[0].max_fraction, wall_only->fraction);

    // Exactly the wall's fraction: the comparison is strict, so the earlier stage keeps the hit
    // and none of the player's values leak into the result.
    players.hits[3] = BulletPlayerHitCod4{wall_only->fraction, 2, {-1, 0, 0}, false};
    const std::optional<BulletHit> tie = bullet_hit_cod4(world, shot(SHOT_START, SHOT_END), tests);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->kind, 0u);
    EXPECT_FALSE(tie->entity);

    // Facing +y the model's −x normal is the world's −y.
    world.players[0].view_yaw = 90.0f;
    players.hits[3] = BulletPlayerHitCod4{0.5f, 2, {-1, 0, 0}, true};
    const std::optional<BulletHit> player = bullet_hit_cod4(world, shot(SHOT_START, SHOT_END), tests);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->kind, 1u);
    EXPECT_EQ(player->client, 3u);
    EXPECT_EQ(player->entity, std::optional<std::uint32_t>(3));
    EXPECT_EQ(player->fraction, 0.5f);
    EXPECT_EQ(player->hit_location, 2u);
    EXPECT_EQ(player->surface_flags, PLAYER_HIT_SURFACE_FLAGS_COD4);
    // 0x700000 shifted right by 20 is 7, so the type follows from the fixed player flags and the
    // caller's default is not used.
    EXPECT_EQ(player->surface_type, 7u);
    EXPECT_EQ(player->contents, PLAYER_HIT_CONTENTS_COD4);
    EXPECT_TRUE(player->start_solid);
    EXPECT_NEAR(player->normal[0], 0.0f, 1e-6);
    EXPECT_NEAR(player->normal[1], -1.0f, 1e-6);
    EXPECT_NEAR(player->normal[2], 0.0f, 1e-6);
    // 32 + 268 × 0.5 = 166, which is exact in floating point, so the positions can be compared
    // without a tolerance.
    EXPECT_EQ(player->end_position, (Vec3{166, 128, 64}));
}

TEST_F(BulletHitSearch, APlayerInThePositionTableIsTestedWhereTheTablePutsHim) {
    // He stands off the line; the table puts him on it.
    world.players.push_back(standing_player(1, {128, 20, 40}));
    // At y 20 the player's box covers y −44 to 84 and the shot runs at y 128, so without an
    // override he is rejected before the hit test. The hit returned is the wall's.
    BulletTrace t = shot(SHOT_START, SHOT_END);
    t.ranked_priorities = true;
    EXPECT_TRUE(bullet_hit_cod4(world, t, tests));
    EXPECT_TRUE(players.calls.empty());

    // The override must feed the box rejection as well as the hit test. If it reached the hit test
    // alone, the box at his real place would still discard him and no call would be logged.
    t.position_overrides.set(1, {128, 128, 40});
    players.hits[1] = BulletPlayerHitCod4{0.25f, 4, {0, 0, 1}, false};
    const std::optional<BulletHit> hit = bullet_hit_cod4(world, t, tests);
    ASSERT_EQ(players.calls.size(), 1u);
    EXPECT_EQ(players.calls[0].origin, (Vec3{128, 128, 40}));
    EXPECT_TRUE(players.calls[0].ranked);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->client, 1u);
}

TEST_F(BulletHitSearch, PlayersOutOfTheGameTheShooterAndAMissilesOwnerAreNeverTested) {
    struct Case {
        const char* name;
        void (*edit)(BulletPlayerCod4&);
    };
    // Each edit breaks a single condition of an otherwise valid slot standing on the line of fire.
    const Case cases[] = {
        {"spectator", [](BulletPlayerCod4& p) { p.playing = false; }},
        {"pm_type 7", [](BulletPlayerCod4& p) { p.pm_type = 7; }},
        {"no player view flag", [](BulletPlayerCod4& p) { p.other_flags = 0x3; }},
        {"not live", [](BulletPlayerCod4& p) { p.live = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.players = {standing_player(0, {128, 128, 40})};
        c.edit(world.players[0]);
        players.calls.clear();
        (void)bullet_hit_cod4(world, shot(SHOT_START, SHOT_END), tests);
        EXPECT_TRUE(players.calls.empty());
    }
    // The other side of the pm_type limit: 1 and 6 are still tested, while 7 above is not.
    for (const std::int32_t pm_type : {1, 6}) {
        world.players = {standing_player(0, {128, 128, 40})};
        world.players[0].pm_type = pm_type;
        players.calls.clear();
        (void)bullet_hit_cod4(world, shot(SHOT_START, SHOT_END), tests);
        EXPECT_EQ(players.calls.size(), 1u) << pm_type;
    }

    // The shooter's own slot, and the owner of the shooting missile 100.
    world.players = {standing_player(0, {100, 128, 40}), standing_player(2, {150, 128, 40}),
                     standing_player(5, {180, 128, 40})};
    // All three boxes lie across the shot before the wall, so a client absent from the log was
    // left out by the shooter rules and not by its position.
    world.missile_owner = [](std::uint32_t n) { return n == 100 ? std::optional<std::uint32_t>(2) : std::nullopt; };
    players.calls.clear();
    BulletTrace own = shot(SHOT_START, SHOT_END);
    // Client 0 is no missile, so the owner lookup yields nothing and just its own slot is skipped.
    own.shooter = 0;
    (void)bullet_hit_cod4(world, own, tests);
    ASSERT_EQ(players.calls.size(), 2u);
    EXPECT_EQ(players.calls[0].client, 2u);
    EXPECT_EQ(players.calls[1].client, 5u);

    players.calls.clear();
    BulletTrace missile = shot(SHOT_START, SHOT_END);
    // The shooter number 100 matches no client slot. Client 2 drops out through the owner lookup,
    // while client 0, skipped a moment ago, is tested again.
    missile.shooter = 100;
    (void)bullet_hit_cod4(world, missile, tests);
    ASSERT_EQ(players.calls.size(), 2u);
    EXPECT_EQ(players.calls[0].client, 0u);
    EXPECT_EQ(players.calls[1].client, 5u);
}

TEST_F(BulletHitSearch, AMissilesBulletPassesItsOwnerAndTheOwnersOtherMissilesAndItself) {
    world.missile_owner = [](std::uint32_t n) { return n == 100 ? std::optional<std::uint32_t>(2) : std::nullopt; };
    const auto bounds = [](std::uint32_t number, std::optional<std::uint32_t> owner) {
        EntityBoundsRecord r;
        r.handle = {number, 1};
        r.body.number = number;
        // The flag is what separates a missile without an owner from one owned by client 0, as
        // both store 0 in the owner field.
        r.has_owner = owner.has_value();
        r.owner = owner.value_or(0);
        return r;
    };
    // In turn: the shooter itself, a missile of the same owner, one of another owner and one with
    // none. The first two must be passed. Entity 100 is also listed as a hit body, so the shooter
    // rule has to hold in that stage too.
    world.entity_bounds = {bounds(100, 2), bounds(101, 2), bounds(102, 7), bounds(103, std::nullopt)};
    world.hit_bodies = {hit_body(100, 1), hit_body(104, 1)};
    BulletTrace t = shot(SHOT_START, SHOT_END);
    t.shooter = 100;
    (void)bullet_hit_cod4(world, t, tests);
    // 104 comes first because the hit bodies are traced before the missiles' entity bounds.
    EXPECT_EQ(entities.asked, (std::vector<std::uint32_t>{104, 102, 103}));
}

TEST_F(BulletHitSearch, SurfaceTypeComesFromBitsTwentyToTwentyFourOrTheCallersDefault) {
    struct Case {
        std::uint32_t surface_flags;
        std::uint32_t expected;
    };
    // With a default of 9, zero type bits give 9, but the flag 0x100 forces 0 whether or not type
    // bits are present. The last row fills all five bits, and the low bit 0x8 does not disturb the
    // result.
    const Case cases[] = {{3u << 20, 3}, {0, 9}, {(3u << 20) | 0x100u, 0}, {0x100u, 0}, {(31u << 20) | 0x8u, 31}};
    world.hit_bodies = {hit_body(40, 3)};
    world.damageable[40] = entity::EntityHandle{40, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface_flags);
        // 0.5 is nearer than the wall's 0.836, so the entity takes the hit and its three names and
        // surface flags are carried over unchanged.
        entities.hits[40] = EntityHitCod4{0.5f, {0, 0, 1}, 0x1, c.surface_flags, "xmodel/crate", "body", "lid"};
        BulletTrace t = shot(SHOT_START, SHOT_END);
        t.default_surface_type = 9;
        const std::optional<BulletHit> hit = bullet_hit_cod4(world, t, tests);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->surface_type, c.expected);
        EXPECT_EQ(hit->surface_flags, c.surface_flags);
        // The reported contents are the constant for entity hits, whatever the entity trace
        // returned.
        EXPECT_EQ(hit->contents, ENTITY_HIT_CONTENTS_COD4);
        EXPECT_EQ(hit->entity, std::optional<std::uint32_t>(40));
        EXPECT_EQ(hit->damageable, std::optional<entity::EntityHandle>(entity::EntityHandle{40, 3}));
        EXPECT_EQ(hit->model_name, "xmodel/crate");
        EXPECT_EQ(hit->body_name, "body");
        EXPECT_EQ(hit->part_name, "lid");
    }
}

// One bone's box 8 units each way at the model's origin, struck anywhere
// as the torso (location 4).
CorpseBoneBoxesCod4 one_bone_body(const math::Quat& rotation) {
    CorpseBoneBoxesCod4 body;
    world::SkeletonBone bone;
    bone.mins = {-8, -8, -8};
    bone.maxs = {8, 8, 8};
    bone.hit_location = 4;
    // Bones and poses are parallel lists: the pose at an index belongs to the bone at the same
    // index, so both must grow together.
    body.bones.push_back(bone);
    body.posed.push_back(world::BoneWorld{{0, 0, 0}, rotation});
    return body;
}

TEST_F(BulletHitSearch, APosedCorpseIsHitOnItsBoneAndAPlainOneAsItsBox) {
    BulletCorpseCod4 posed;
    posed.number = 64;
    posed.posed = true;
    posed.origin = {128, 128, 64};
    posed.yaw = 90.0f;
    world.corpses = {posed};
    std::vector<std::uint32_t> posed_asked;
    // This callback refers to a local of the test while the fixture holds it, so it may be called
    // only during this test body; it is replaced below.
    world.pose_corpse = [&](std::uint32_t n) -> std::optional<CorpseBoneBoxesCod4> {
        posed_asked.push_back(n);
        return one_bone_body(math::IDENTITY_QUAT);
    };
    const std::optional<BulletHit> hit = bullet_hit_cod4(world, shot(SHOT_START, SHOT_END), tests);
    ASSERT_TRUE(hit);
    EXPECT_EQ(posed_asked, (std::vector<std::uint32_t>{64}));
    EXPECT_EQ(hit->entity, std::optional<std::uint32_t>(64));
    // A corpse shares the surface flags of a player hit, but kind stays 0, so callers must not
    // take those flags as proof of a live client.
    EXPECT_EQ(hit->kind, 0u);
    EXPECT_EQ(hit->surface_flags, PLAYER_HIT_SURFACE_FLAGS_COD4);
    EXPECT_EQ(hit->contents, CORPSE_HIT_CONTENTS_COD4);
    EXPECT_EQ(hit->hit_location, 4u);
    // The box's −y face in the yawed body (the shot runs along +x), turned
    // back into the world: −x.
    EXPECT_NEAR(hit->fraction, (120.0f - 32.0f) / 268.0f, 1e-5);
    EXPECT_NEAR(hit->normal[0], -1.0f, 1e-6);
    EXPECT_NEAR(hit->normal[1], 0.0f, 1e-6);

    // Without its pose data the corpse is skipped; the wall is hit.
    world.pose_corpse = [](std::uint32_t) -> std::optional<CorpseBoneBoxesCod4> { return std::nullopt; };
    const std::optional<BulletHit> skipped = bullet_hit_cod4(world, shot(SHOT_START, SHOT_END), tests);
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(skipped->entity);

    // A plain corpse is the box (−15, −15, 0) to its maxs.
    BulletCorpseCod4 plain;
    plain.number = 65;
    // The origin is lower than the posed corpse's because the plain box rises from its origin: z
    // 40 to 70 contains the shot at 64. Its near face is at x 128 − 15 = 113, which gives 81 /
    // 268, about 0.302.
    plain.origin = {128, 128, 40};
    world.corpses = {plain};
    const std::optional<BulletHit> box = bullet_hit_cod4(world, shot(SHOT_START, SHOT_END), tests);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->entity, std::optional<std::uint32_t>(65));
    EXPECT_EQ(box->contents, CORPSE_HIT_CONTENTS_COD4);
    EXPECT_NEAR(box->fraction, (113.0f - 32.0f) / 268.0f, 1e-3);
    EXPECT_EQ(box->normal, (Vec3{-1, 0, 0}));
}

TEST(TraceBoneBoxesCod4, TheNormalIsTheStruckBonesAxisOfTheLargestComponent) {
    // A bone turned 30 degrees about z, struck on its face along its own x.
    const float half = 15.0f * 0.017453292f;
    // A quaternion takes half the angle, hence 15 degrees for a turn of 30; the order is x, y, z,
    // w.
    const math::Quat q{0.0f, 0.0f, std::sin(half), std::cos(half)};
    const CorpseBoneBoxesCod4 body = one_bone_body(q);
    const math::Axis axis = math::angles_to_entity_axis(0.0f, 0.0f, 0.0f);
    const std::optional<BoneBoxHitCod4> hit =
        trace_bone_boxes_cod4(body, {0, 0, 0}, axis, {-40, 0, 0}, {40, 0, 0}, FLAT_LOCATION_PRIORITIES, 1.0f);
    ASSERT_TRUE(hit);
    const Vec3 bone_x = math::rotate_by_quat(q, {1, 0, 0});
    // Compared exactly, since the result must be the bone's own rotated axis with its sign
    // flipped, here about (−0.866, −0.5, 0), and not a normal computed from the hit point.
    EXPECT_EQ(hit->normal, (Vec3{-bone_x[0], -bone_x[1], -bone_x[2]}));
    EXPECT_EQ(hit->hit_location, 4u);
    EXPECT_EQ(hit->bone, 0u);

    // Starting and ending inside the box: no normal of its own, so every
    // component ties and the higher axis (z) is taken.
    const std::optional<BoneBoxHitCod4> inside =
        trace_bone_boxes_cod4(body, {0, 0, 0}, axis, {-1, 0, 0}, {1, 0, 0}, FLAT_LOCATION_PRIORITIES, 1.0f);
    ASSERT_TRUE(inside);
    // The tie falls to the bone's z axis, which a turn about z leaves pointing up, with a positive
    // sign.
    EXPECT_EQ(inside->normal, math::rotate_by_quat(q, {0, 0, 1}));

    // The body's transform moves the segment into model space: the same
    // body 100 units along y is missed by the same segment.
    EXPECT_FALSE(
        trace_bone_boxes_cod4(body, {0, 100, 0}, axis, {-40, 0, 0}, {40, 0, 0}, FLAT_LOCATION_PRIORITIES, 1.0f));
}

TEST_F(BulletHitSearch, TheSlabTestRejectsAPlayerTheSegmentMissesWithoutTheHitTest) {
    struct Case {
        const char* name;
        Vec3 origin;
        bool tested;
    };
    // The box is x ± 64, y ± 64, z − 32 to z + 72 around the origin; the shot
    // runs along x at y 128, z 64 and never moves on y or z.
    const Case cases[] = {
        {"on the line", {128, 128, 40}, true},
        {"just inside on y", {128, 192, 40}, true},
        {"past the box on y", {128, 193, 40}, false},
        {"box top below the line", {128, 128, -9}, false},
        {"box bottom at the line", {128, 128, 96}, true},
        {"box bottom above the line", {128, 128, 97}, false},
        {"beyond the wall's fraction", {330, 128, 40}, false},
    };
    // The edges count as inside: an origin at y 192 puts the face exactly on y 128, and one at z
    // 96 puts the bottom exactly on z 64. In the last case the box starts at x 266, a fraction of
    // about 0.873, so the wall's 0.836 already rules it out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.players = {standing_player(0, c.origin)};
        players.calls.clear();
        (void)bullet_hit_cod4(world, shot(SHOT_START, SHOT_END), tests);
        EXPECT_EQ(players.calls.size(), c.tested ? 1u : 0u);
    }
    // Adding 1e-10 to 5 is lost in single precision, so the segment is exactly parallel to the y
    // faces. That axis must be decided by position alone: 5 lies outside 0 to 4.
    EXPECT_TRUE(combat::segment_touches_box({0, 5, 0}, {10, 5 + 1e-10f, 0}, {4, 0, -1}, {6, 4, 1}, 1.0f) == false);
    EXPECT_TRUE(combat::segment_touches_box({0, 3, 0}, {10, 3, 0}, {4, 0, -1}, {6, 4, 1}, 1.0f));
    // The box is entered at x 4, a fraction of 0.4, so the same segment that touches it with a
    // limit of 1 fails with a limit of 0.3.
    EXPECT_FALSE(combat::segment_touches_box({0, 3, 0}, {10, 3, 0}, {4, 0, -1}, {6, 4, 1}, 0.3f));
}

TEST_F(BulletHitSearch, ABrushModelIsHitOnItsRotatedFaceUnlessItsModelIsZeroOrPastTheSubmodels) {
    // Model 1 yawed 90 degrees at x = 1000, outside the room: its wall at
    // local x = 256 faces the world's −y.
    const BulletTrace t = shot({936, 216, 32}, {936, 264, 32});
    // Model 0 and numbers past the room's submodels must be skipped without a trace; model 1 in
    // the same place is hit below.
    for (const std::uint64_t model : {std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{9}}) {
        world.brush_models = {host::Cod4BrushModelRef{model, 77, {1000, 0, 0}, {0, 90, 0}}};
        EXPECT_FALSE(bullet_hit_cod4(world, t, tests)) << model;
    }
    world.brush_models = {host::Cod4BrushModelRef{1, 77, {1000, 0, 0}, {0, 90, 0}}};
    const std::optional<BulletHit> hit = bullet_hit_cod4(world, t, tests);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->entity, std::optional<std::uint32_t>(77));
    // The expected value comes from tracing in the model's own space. A yaw of 90 degrees takes
    // local (x, y) to world (1000 − y, x), so world (936, 216) is local (216, 64). The wall at 256
    // is then met after 40 of 48 units, about 0.833.
    const world::ClipTraceResult local = brov::cod4::collision::trace_clip_model_cod4(
        *room, 1, {216, 64, 32}, {264, 64, 32}, {}, {}, BULLET_MASK_COD4);
    ASSERT_LT(local.fraction, 1.0f);
    EXPECT_NEAR(hit->fraction, local.fraction, 1e-5);
    EXPECT_NEAR(hit->normal[0], 0.0f, 1e-6);
    EXPECT_NEAR(hit->normal[1], -1.0f, 1e-6);

    // The shooter's own brush model is passed; without a collision world no
    // brush model is.
    BulletTrace own = t;
    own.shooter = 77;
    EXPECT_FALSE(bullet_hit_cod4(world, own, tests));
    world.collision = nullptr;
    EXPECT_FALSE(bullet_hit_cod4(world, t, tests));
}

TEST(BodyWorldBoundsCod4, TwoPartsGiveTheBoxOfTheirRotatedCornersAndSkippedPartsAreLeftOut) {
    // The sine and cosine of 45 degrees, half of the 90 degree turn.
    const float h = std::sqrt(0.5f);
    PosedPartCod4 turned;
    turned.boxes = {world::ClipBounds{{-1, -2, 0}, {1, 2, 3}}};
    // 90 degrees about z: x becomes y, y becomes −x.
    turned.rotation = {0, 0, h, h};
    turned.position = {10, 0, 0};
    PosedPartCod4 plain;
    plain.boxes = {world::ClipBounds{{0, 0, -5}, {1, 1, 1}}};
    plain.position = {0, 20, 0};
    const std::vector<PosedPartCod4> parts{turned, plain};
    const std::optional<world::ClipBounds> box = body_world_bounds_cod4(parts);
    ASSERT_TRUE(box);
    // The turned part spans x 8 to 12, y −1 to 1 and z 0 to 3; the plain one x 0 to 1, y 20 to 21
    // and z −5 to 1. The expected box is the union of the two.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(box->mins[i], (Vec3{0, -1, -5})[i], 1e-5) << i;
        EXPECT_NEAR(box->maxs[i], (Vec3{12, 21, 3})[i], 1e-5) << i;
    }

    std::vector<PosedPartCod4> skipping = parts;
    skipping[1].skipped = true;
    const std::optional<world::ClipBounds> first_only = body_world_bounds_cod4(skipping);
    ASSERT_TRUE(first_only);
    // With the second part left out, the upper y falls from 21 to the turned part's 1.
    EXPECT_NEAR(first_only->maxs[1], 1.0f, 1e-5);
    // A skipped first part counts, and so then do the other skipped ones.
    skipping[0].skipped = true;
    const std::optional<world::ClipBounds> all = body_world_bounds_cod4(skipping);
    ASSERT_TRUE(all);
    EXPECT_NEAR(all->maxs[1], 21.0f, 1e-5);

    EXPECT_FALSE(body_world_bounds_cod4({}));
    // A part that is counted but holds no boxes gives the same answer as an empty list: none, not
    // a box of zero size at the origin.
    EXPECT_FALSE(body_world_bounds_cod4(std::vector<PosedPartCod4>{PosedPartCod4{}}));
}

TEST(BodyTableCod4, TheFirstBodyOfAKeyStays) {
    BodyTableCod4 cache;
    auto first = std::make_shared<HitBodyCod4>();
    auto second = std::make_shared<HitBodyCod4>();
    const std::vector<std::string> key{"xmodel/crate", "lid", "tag_origin"};
    EXPECT_EQ(merge_body_table_cod4(cache, key, first), first);
    // The caller has to use the returned pointer. The body it passed in is dropped when the key is
    // taken, so everyone who asks with that key shares one body.
    EXPECT_EQ(merge_body_table_cod4(cache, key, second), first);
    // The whole list of names is the key, so the bare model name does not match the longer entry
    // that begins with it.
    EXPECT_EQ(merge_body_table_cod4(cache, {"xmodel/crate"}, second), second);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(BrushModelListCod4, TheFramesBrushModelsArePlacedByTheirStoredBits) {
    HostState state;
    BrushModelEntityState m;
    m.model = 3;
    m.number = 40;
    // The state keeps floats as raw 32-bit patterns, so they must be reinterpreted and not
    // converted: 1.5 is stored as 0x3FC00000, which a numeric conversion would turn into about
    // 1.07 billion. A zero pattern is 0.0.
    m.origin = {std::bit_cast<std::uint32_t>(1.5f), std::bit_cast<std::uint32_t>(-2.0f), 0};
    m.angles = {0, std::bit_cast<std::uint32_t>(90.0f), 0};
    state.brush_models = {m};
    const std::vector<host::Cod4BrushModelRef> list = brush_model_refs_cod4(state.brush_models);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].model, 3u);
    EXPECT_EQ(list[0].number, 40u);
    EXPECT_EQ(list[0].origin, (Vec3{1.5f, -2.0f, 0}));
    EXPECT_EQ(list[0].angles, (Vec3{0, 90.0f, 0}));
}

// Places the clients on one row at y 128: client 0 at x 64 and client 1 at x 164, both at yaw 90.
// The shot at the end of the level test runs along this row.
constexpr std::string_view BULLET_LEVEL_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    self.sessionstate = "playing";
    self spawn((64 + 100 * self getentitynumber(), 128, 0), (0, 90, 0));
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

TEST(BulletWorldCod4, ARunningLevelGivesItsWorldItsPlayersAndItsBrushModels) {
    Result<std::unique_ptr<testing::PlayingLevelCod4>> made =
        testing::make_playing_level_cod4(BULLET_LEVEL_CALLBACKS, 2, 20, 3);
    ASSERT_TRUE(made) << made.error().joined();
    script::Level& level = *(*made)->level;
    HostState& cod4 = cod4_host_state(*level.state);
    // Put straight into the host state, so the gathered list can be checked without the map having
    // to spawn a brush model.
    BrushModelEntityState m;
    m.model = 1;
    m.number = 30;
    cod4.brush_models = {m};
    // Client 1 no longer shows as a player.
    (*used_player_slots_cod4(level, 1))[ps_slot_cod4("otherFlags")] &= ~OTHER_FLAG_PLAYER_COD4;

    const BulletWorldCod4 world = bullet_world_cod4(level);
    // Host and collision are borrowed pointers into the level, so the gathered world must not be
    // used after the level is gone.
    EXPECT_EQ(world.host, level.state.get());
    EXPECT_EQ(world.collision, &cod4.trace_world->world());
    ASSERT_EQ(world.brush_models.size(), 1u);
    EXPECT_EQ(world.brush_models[0].number, 30u);
    // Gathering does not filter: client 1 is listed although its player flag was cleared, and the
    // search does the rejecting.
    ASSERT_EQ(world.players.size(), 2u);
    for (std::uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(world.players[c].client, c);
        EXPECT_TRUE(world.players[c].live);
        EXPECT_TRUE(world.players[c].playing);
        EXPECT_EQ(world.players[c].pm_type, 0);
        EXPECT_EQ(world.players[c].origin[0], 64.0f + 100.0f * static_cast<float>(c));
        // A few ulps off after the move's view step (the single-precision
        // 1/360).
        EXPECT_NEAR(world.players[c].view_yaw, 90.0f, 1e-5f);
    }
    EXPECT_NE(world.players[0].other_flags & 4, 0);
    EXPECT_EQ(world.players[1].other_flags & 4, 0);

    // A shot along the row reaches the hit test for client 0 alone.
    RecordedPlayerTest players;
    BulletHitTestsCod4 tests;
    tests.player_hit_test = players.test();
    BulletTrace t;
    // The shot crosses both clients' boxes, roughly x 0 to 128 and 100 to 228, so the cleared flag
    // is what keeps client 1 from the hit test.
    t.start = {8, 128, 40};
    t.end = {250, 128, 40};
    (void)bullet_hit_cod4(world, t, tests);
    ASSERT_EQ(players.calls.size(), 1u);
    EXPECT_EQ(players.calls[0].client, 0u);
}

}  // namespace
}  // namespace brov::game::cod4
