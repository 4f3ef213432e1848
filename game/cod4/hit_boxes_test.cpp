/*
 * Runs the player hit tests on a scripted host, then on a real level. A shot is first cut short by
 * the world, then tested against each eligible player's coarse box, and only players it reaches
 * are posed and tested box by box. The fake host counts loads, builds, clock steps and pose steps,
 * which lets the tests prove that work is skipped, cached or done once per level time. Most shots
 * run along x at height 45, where the torso's front face lies 10 units before the player's origin;
 * the expected fractions follow from that.
 */
#include "game/cod4/hit_boxes.h"

#include <gtest/gtest.h>

#include <map>

#include "game/cod4/anim.h"
#include "game/cod4/bullet.h"
#include "game/cod4/bullet_testing.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/entity_hits_testing.h"
#include "game/cod4/missile_traces.h"
#include "game/cod4/pmove_wire.h"
#include "game/combat/combat_tables.h"
#include "testing/log_capture.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateSlots;

std::shared_ptr<const world::Skeleton> player_model() { return testing::standing_hit_box_model_cod4(); }

// A host whose world, players and failures are plain fields. Tests change them between shots,
// while the pose state in `poses` persists as it would over a level's frames.
class FakeHitBoxHost final : public HitBoxHostCod4 {
public:
    HitPosesCod4 poses;
    std::int32_t time = 1000;
    // 50 ms before `time`, which is the elapsed time the first pose step must receive.
    std::int32_t previous = 950;
    std::map<std::uint32_t, PlayerStateSlots> players;
    std::map<std::uint32_t, bool> playing_flags;
    std::optional<float> wall_fraction;
    std::uint8_t world_start_solid = 0;
    bool collision_world = true;
    bool anim_tree = true;
    bool anims_fail = false;
    bool model_fails = false;
    int anim_loads = 0;
    int model_builds = 0;
    int clock_steps = 0;
    int pose_steps = 0;
    int bone_poses = 0;
    std::vector<HitPoseInputsCod4> inputs_seen;

    // Puts a hittable player in place: all slots zeroed, so pm_type is 0, and the otherFlags bit 4
    // that the hit test requires. Adding the same client again resets him. The returned reference
    // stays valid when more players are added, since map nodes do not move.
    PlayerStateSlots& add(std::uint32_t client, const math::Vec3& origin, float yaw = 0.0f) {
        PlayerStateSlots& ps = players[client];
        ps = {};
        ps[ps_slot_cod4("otherFlags")] = 4;
        set_slot_float(ps, ps_slot_cod4("origin[0]"), origin[0]);
        set_slot_float(ps, ps_slot_cod4("origin[1]"), origin[1]);
        set_slot_float(ps, ps_slot_cod4("origin[2]"), origin[2]);
        set_slot_float(ps, ps_slot_cod4("viewangles[1]"), yaw);
        playing_flags[client] = true;
        return ps;
    }

    HitPosesCod4& hit_poses() override { return poses; }
    std::int32_t level_time() override { return time; }
    std::int32_t previous_level_time() override { return previous; }
    std::uint32_t client_count() override { return 64; }
    const PlayerStateSlots* player_state(std::uint32_t client) override {
        const auto found = players.find(client);
        return found == players.end() ? nullptr : &found->second;
    }
    // A client never added reads as not playing, because the lookup inserts false.
    bool playing(std::uint32_t client) override { return playing_flags[client]; }
    std::optional<std::string> entity_model(std::uint32_t entity) override {
        if (!players.contains(entity)) return std::nullopt;
        return std::string("body_mp_usmc");
    }
    std::optional<CollisionHitCod4> walkable_world_trace(const math::Vec3& start, const math::Vec3& end,
                                                        std::uint32_t mask) override {
        return world_trace(start, end, mask);
    }
    std::optional<CollisionHitCod4> world_trace(const math::Vec3&, const math::Vec3&, std::uint32_t) override {
        // No result at all stands for a level without a collision world, which differs from a
        // clear trace with fraction 1.
        if (!collision_world) return std::nullopt;
        CollisionHitCod4 hit;
        hit.fraction = wall_fraction.value_or(1.0f);
        // Set even when the trace is clear, so the code under test has to go by the fraction
        // before it reports the world as hit.
        hit.entity = 1022;
        hit.surface_flags = wall_fraction ? 0x200000 : 0;
        hit.start_solid = world_start_solid;
        hit.normal = {-1, 0, 0};
        return hit;
    }
    std::optional<CollisionHitCod4> static_model_trace(const math::Vec3&, const math::Vec3&, std::uint32_t) override {
        return std::nullopt;
    }
    // The set is empty but not null, which is enough here because the clocks and poses are faked
    // as well.
    Result<std::shared_ptr<const PlayerAnimSetCod4>> load_player_anims() override {
        ++anim_loads;
        if (anims_fail) return Error("mp/playeranim.script not found").context("loading the player anims");
        return std::shared_ptr<const PlayerAnimSetCod4>(std::make_shared<PlayerAnimSetCod4>());
    }
    Result<std::shared_ptr<const world::Skeleton>> build_hitbox_model(std::string_view) override {
        ++model_builds;
        if (model_fails) return Error("no bones");
        return player_model();
    }
    bool has_anim_tree() override { return anim_tree; }
    void advance_anim_clock(std::uint32_t, std::int32_t, std::int32_t, float) override { ++clock_steps; }
    void advance_pose(std::uint32_t, const HitPoseInputsCod4& inputs, HitPoseRecordCod4& record) override {
        ++pose_steps;
        inputs_seen.push_back(inputs);
        // Stamps the record with the step count, so a test can tell from the first byte which step
        // produced a pose.
        record.upper_body[0] = static_cast<std::uint8_t>(pose_steps);
    }
    // One default transform per bone. The origin passed in is ignored, so placing the boxes at the
    // player is left to the hit test.
    std::vector<world::BoneWorld> posed_bones(std::uint32_t, const world::Skeleton& model,
                                              const math::Vec3&) override {
        ++bone_poses;
        return std::vector<world::BoneWorld>(model.bones.size());
    }
};

const world::HitPriorities& rifle_priorities() { return combat::rifle_hit_priority(); }

// Shooter 63 is never added by a test on the fake host, so by default nobody is left out as the
// shooter. The mask includes 0x2000000, the bit that lets a trace see players.
PlayerShotHit shoot_players(HitBoxHostCod4& host, const math::Vec3& start, const math::Vec3& end,
                    const world::HitPriorities& priorities = rifle_priorities(), std::uint32_t shooter = 63,
                    const AntilagTableCod4& antilag = {}) {
    return trace_players_for_shot_cod4(host, start, end, shooter, priorities, antilag, 0x2806831);
}

TEST(HitBoxesCod4, AWallBeforeTheCoarseBoxPosesNobody) {
    FakeHitBoxHost host;
    host.add(1, {500, 0, 0});
    // The wall stands at x 300, well before the player at x 500, so the shot ends there and no
    // pose work may happen.
    host.wall_fraction = 0.3f;
    const PlayerShotHit blocked = shoot_players(host, {0, 0, 45}, {1000, 0, 45});
    EXPECT_FALSE(blocked.hit);
    EXPECT_EQ(blocked.fraction, 0.3f);
    EXPECT_EQ(blocked.surface_flags, 0x200000u);
    EXPECT_EQ(host.bone_poses, 0);
    EXPECT_EQ(host.pose_steps, 0);

    host.wall_fraction.reset();
    const PlayerShotHit hit = shoot_players(host, {0, 0, 45}, {1000, 0, 45});
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.client, 1u);
    EXPECT_EQ(hit.hit_location, 4u);
    // The torso's front face is at 500 - 10 = 490 of 1000 units.
    EXPECT_NEAR(hit.fraction, 0.49f, 1e-6f);
    EXPECT_EQ(hit.surface_flags, 0u);
    // A segment beside the coarse box never poses him either.
    FakeHitBoxHost beside;
    beside.add(1, {500, 0, 0});
    // Passes 100 units to the side, outside the coarse box.
    EXPECT_FALSE(shoot_players(beside, {0, 100, 45}, {1000, 100, 45}).hit);
    EXPECT_EQ(beside.bone_poses, 0);
}

TEST(HitBoxesCod4, TheNearerPlayerWinsAndTiesKeepTheLowerClient) {
    FakeHitBoxHost host;
    host.add(3, {200, 0, 0});
    host.add(5, {100, 0, 0});
    // Client 5 wins although client 3 is tested under a lower number: 100 units is nearer than
    // 200.
    EXPECT_EQ(shoot_players(host, {0, 0, 45}, {1000, 0, 45}).client, 5u);
    FakeHitBoxHost tie;
    // Added in descending order, so the result cannot come from the order of insertion.
    tie.add(4, {200, 0, 0});
    tie.add(2, {200, 0, 0});
    EXPECT_EQ(shoot_players(tie, {0, 0, 45}, {1000, 0, 45}).client, 2u);
    // The shooter himself and an antilag origin.
    EXPECT_EQ(shoot_players(tie, {0, 0, 45}, {1000, 0, 45}, rifle_priorities(), 2).client, 4u);
    // The antilag table replaces the origin of client 4 for this shot only in the test's
    // arguments; his player state stays at x 200. The hit moves to (300 - 10) / 1000 = 0.29, where
    // the unmoved origin would give 0.19.
    const AntilagTableCod4 rewound{{4, {300, 0, 0}}};
    const PlayerShotHit moved = shoot_players(tie, {0, 0, 45}, {1000, 0, 45}, rifle_priorities(), 2, rewound);
    EXPECT_EQ(moved.client, 4u);
    EXPECT_NEAR(moved.fraction, 0.29f, 1e-6f);
}

// Each case breaks at most one condition: pm_type must be 0, 1 or 6, the otherFlags bit 4 must be
// set, and the client must be playing. The value 0xfb is every bit of the low byte except 4, which
// shows that no other bit there can stand in for it.
TEST(HitBoxesCod4, OnlyPlayingPlayersInPlayCanBeHit) {
    struct Case {
        std::uint32_t pm_type;
        std::uint32_t other_flags;
        bool playing;
        bool hittable;
    };
    for (const Case& c : {Case{0, 4, true, true}, Case{1, 4, true, true}, Case{6, 4, true, true},
                          Case{2, 4, true, false}, Case{3, 4, true, false}, Case{4, 4, true, false},
                          Case{5, 4, true, false}, Case{0, 0, true, false}, Case{0, 0xfb, true, false},
                          Case{0, 4, false, false}}) {
        SCOPED_TRACE(c.pm_type);
        FakeHitBoxHost host;
        PlayerStateSlots& ps = host.add(1, {100, 0, 0});
        ps[ps_slot_cod4("pm_type")] = c.pm_type;
        ps[ps_slot_cod4("otherFlags")] = c.other_flags;
        host.playing_flags[1] = c.playing;
        EXPECT_EQ(shoot_players(host, {0, 0, 45}, {1000, 0, 45}).hit, c.hittable);
    }
}

TEST(HitBoxesCod4, ThePriorityTableDecides) {
    FakeHitBoxHost host;
    host.add(1, {100, 0, 0});
    // Rising through the torso into the head.
    const PlayerShotHit ranked = shoot_players(host, {80, 0, 30}, {120, 0, 90});
    // The rifle table ranks the head above the torso, so the head is reported although the shot
    // enters the torso first.
    EXPECT_EQ(ranked.hit_location, 2u);
    const PlayerShotHit flat = shoot_players(host, {80, 0, 30}, {120, 0, 90}, combat::default_hit_priority());
    // Under the default table the nearer box stands. A quarter of the way along, the segment is at
    // x 90 and z 45, on the torso's front face.
    EXPECT_EQ(flat.hit_location, 4u);
    EXPECT_LT(flat.fraction, ranked.fraction);
    // Only the gun box.
    EXPECT_FALSE(shoot_players(host, {0, 18, 42}, {200, 18, 42}).hit);
    // The single-player test is called directly as well, to show that the gun box is refused there
    // and not by the loop over the players.
    const PlayerShotHit single =
        player_hit_test_cod4(host, 1, {100, 0, 0}, {0, 18, 42}, {200, 18, 42}, rifle_priorities(), 1.0f, true);
    EXPECT_FALSE(single.hit);
    EXPECT_EQ(single.kind, SHOT_NOT_HIT_COD4);
}

TEST(HitBoxesCod4, TheTraceOfMissilesAndScripts) {
    FakeHitBoxHost host;
    host.add(1, {100, 0, 0}, 90.0f);
    // This mask has every bit below 0x2000000 but not that one, so the player in the way is passed
    // through. The shot mask used next includes it.
    const PlayerTraceCod4 world_only = trace_players_for_hit_cod4(host, {0, 0, 45}, {200, 0, 45}, false, 0, 0x1FFFFFF);
    EXPECT_EQ(world_only.entity, ENTITY_NONE_COD4);
    EXPECT_EQ(world_only.fraction, 1.0f);
    EXPECT_EQ(world_only.hit_location, 0u);

    const PlayerTraceCod4 hit = trace_players_for_hit_cod4(host, {0, 0, 45}, {200, 0, 45}, false, 0, 0x2806831);
    EXPECT_EQ(hit.entity, 1u);
    EXPECT_EQ(hit.hit_location, 4u);
    EXPECT_EQ(hit.surface_flags, 0u);
    // The box face the shot entered, turned into the world by the yaw.
    EXPECT_NEAR(hit.normal[0], -1.0f, 1e-6f);
    EXPECT_NEAR(hit.normal[1], 0.0f, 1e-6f);
    // The flag together with number 1 excludes that player from the trace.
    EXPECT_EQ(trace_players_for_hit_cod4(host, {0, 0, 45}, {200, 0, 45}, true, 1, 0x2806831).entity,
              ENTITY_NONE_COD4);

    // The wall at x 50 is nearer than the player at x 100, so the world is reported.
    host.wall_fraction = 0.25f;
    const PlayerTraceCod4 wall = trace_players_for_hit_cod4(host, {0, 0, 45}, {200, 0, 45}, false, 0, 0x2806831);
    EXPECT_EQ(wall.entity, ENTITY_WORLD_COD4);
    EXPECT_EQ(wall.fraction, 0.25f);

    host.wall_fraction.reset();
    host.world_start_solid = 1;
    // A start inside the world counts as a world hit even though the fraction is 1. The normal is
    // the reversed direction of the trace, straight down for this upward segment, and not the one
    // the host returned.
    const PlayerTraceCod4 solid = trace_players_for_hit_cod4(host, {0, 0, 45}, {0, 0, 245}, false, 0, 0x1);
    EXPECT_EQ(solid.entity, ENTITY_WORLD_COD4);
    EXPECT_EQ(solid.normal, (math::Vec3{0, 0, -1}));

    // Without a collision world the trace must fall back to a clear, full-length result.
    host.collision_world = false;
    host.world_start_solid = 0;
    const PlayerTraceCod4 none = trace_players_for_hit_cod4(host, {0, 0, 45}, {0, 0, 245}, false, 0, 0x1);
    EXPECT_EQ(none.fraction, 1.0f);
    EXPECT_EQ(none.entity, ENTITY_NONE_COD4);
    EXPECT_EQ(none.surface_flags, 0u);
    EXPECT_EQ(none.start_solid, 0);
}

// Clock and pose are each stepped once per level time, however many shots are fired, while the
// bones are posed again for each shot. Updating the clock first also stores the inputs, which the
// first shot then reuses.
TEST(HitBoxesCod4, APoseAdvancesOncePerLevelTime) {
    FakeHitBoxHost host;
    host.add(1, {100, 0, 0});
    update_player_anim_clock_cod4(host, 1);
    EXPECT_EQ(host.clock_steps, 1);
    EXPECT_TRUE(host.poses.inputs[1].valid);
    shoot_players(host, {0, 0, 45}, {1000, 0, 45});
    shoot_players(host, {0, 0, 45}, {1000, 0, 45});
    EXPECT_EQ(host.clock_steps, 1);
    EXPECT_EQ(host.pose_steps, 1);
    EXPECT_EQ(host.bone_poses, 2);
    ASSERT_EQ(host.inputs_seen.size(), 1u);
    EXPECT_EQ(host.inputs_seen[0].elapsed, 50);
    EXPECT_TRUE(host.poses.bodies[1].updated);
    EXPECT_EQ(host.poses.bodies[1].level_time, 1000);
    // The first pose step stamped 1, and the body's snapshot has to carry those stepped bytes.
    EXPECT_EQ(host.poses.bodies[1].bytes[0], 1);

    // A hit test without the advance flag poses without advancing.
    host.time = 1050;
    // The last argument is the advance flag. With it off the pose stays behind the new level time,
    // so the next ordinary shot still has a step to make.
    player_hit_test_cod4(host, 1, {100, 0, 0}, {0, 0, 45}, {1000, 0, 45}, rifle_priorities(), 1.0f, false);
    EXPECT_EQ(host.pose_steps, 1);
    shoot_players(host, {0, 0, 45}, {1000, 0, 45});
    EXPECT_EQ(host.pose_steps, 2);
    EXPECT_EQ(host.clock_steps, 2);

    // A pending copy marks the record for its time and is applied first.
    host.time = 1100;
    PendingPoseCopyCod4 copy;
    copy.client = 1;
    // Must match the level time: the record then counts as already posed for 1100, and the shot
    // makes no third step that would overwrite the 77.
    copy.level_time = 1100;
    copy.bytes[0] = 77;
    host.poses.pending.push_back(copy);
    // Emptied so that the last check can show the shot adds no body entry when the pose came from
    // a copy.
    host.poses.bodies.clear();
    shoot_players(host, {0, 0, 45}, {1000, 0, 45});
    EXPECT_TRUE(host.poses.pending.empty());
    EXPECT_EQ(host.pose_steps, 2);
    EXPECT_EQ(host.poses.records[1].upper_body[0], 77);
    EXPECT_FALSE(host.poses.bodies.contains(1));
}

// The arguments after the host are the entity, its generation and the client whose record is
// copied. A snapshot is taken at the first request for a generation and returned unchanged after
// that, so generation 7 keeps 5 after the live record turns to 6, while generation 8 copies the 6.
TEST(HitBoxesCod4, BodySnapshotsAreKeptPerGeneration) {
    FakeHitBoxHost host;
    host.add(1, {100, 0, 0});
    host.poses.records[1].upper_body[0] = 5;
    const std::optional<BodyPoseSnapshotCod4> first = body_pose_snapshot_cod4(host, 1, 7, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->record.upper_body[0], 5);
    EXPECT_EQ(first->model, "body_mp_usmc");
    host.poses.records[1].upper_body[0] = 6;
    EXPECT_EQ(body_pose_snapshot_cod4(host, 1, 7, 1)->record.upper_body[0], 5);
    EXPECT_EQ(body_pose_snapshot_cod4(host, 1, 8, 1)->record.upper_body[0], 6);
    // Entity 40 has no model, and client 64 is past the last record; neither gives a snapshot.
    EXPECT_FALSE(body_pose_snapshot_cod4(host, 40, 1, 1));
    EXPECT_FALSE(body_pose_snapshot_cod4(host, 1, 9, 64));
}

// A failed load is cached like a successful one. Without that, each shot would retry the build and
// log the error again.
TEST(HitBoxesCod4, FailedBuildsAreLoggedOnceAndKept) {
    {
        // Kept in its own block so this capture ends before the second one starts.
        brov::testing::LogCapture log("hit_boxes_anims.log");
        FakeHitBoxHost host;
        host.anims_fail = true;
        host.add(1, {100, 0, 0});
        EXPECT_FALSE(shoot_players(host, {0, 0, 45}, {1000, 0, 45}).hit);
        EXPECT_FALSE(shoot_players(host, {0, 0, 45}, {1000, 0, 45}).hit);
        EXPECT_EQ(host.anim_loads, 1);
        const std::string text = log.text();
        const std::string line = "cod4 hit poses: loading the player anims: mp/playeranim.script not found";
        ASSERT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
        EXPECT_NE(text.find("brov_server::game::cod4::combat"), std::string::npos);
    }
    brov::testing::LogCapture log("hit_boxes_model.log");
    FakeHitBoxHost host;
    host.model_fails = true;
    host.add(1, {100, 0, 0});
    host.add(2, {200, 0, 0});
    EXPECT_FALSE(shoot_players(host, {0, 0, 45}, {1000, 0, 45}).hit);
    EXPECT_FALSE(shoot_players(host, {0, 0, 45}, {1000, 0, 45}).hit);
    // Two players and two shots share one build, because the failure is kept by model name.
    EXPECT_EQ(host.model_builds, 1);
    const std::string text = log.text();
    const std::string line = "cod4 hit pose body_mp_usmc: no bones";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

// The crate's plate at x 50 stands before the player, whose front is at x 90. Players and bodies
// are traced by separate calls, and the full missile trace at the end has to pick the nearer of
// the two.
TEST(HitBoxesCod4, TheMissileTracesOfALevel) {
    FakeHitBoxHost host;
    host.add(1, {100, 0, 0});
    const entity::EntityHandle player{1, 11};
    const entity::EntityHandle crate{70, 3};
    EntityCollisionCod4 collision;
    collision.origin = {50, 0, 45};
    collision.axis = math::angles_to_entity_axis(0.0f, 0.0f, 0.0f);
    EntityHitBodyCod4 body;
    body.parts = std::make_shared<const std::vector<world::CollisionPart>>(
        std::vector<world::CollisionPart>{plate_part(0, 0)});
    collision.bodies.push_back(body);
    // The three callbacks turn a client number into an entity handle, list the bodies for a mask
    // and find a body's collision. They capture locals by reference, so those must outlive
    // `traces`.
    LevelMissileTracesCod4 traces(
        host, [&](std::uint32_t number) { return number == 1 ? std::optional(player) : std::nullopt; },
        [&](std::uint32_t) { return std::vector<MissileBodyCod4>{{crate, false, 0}}; },
        [&](const MissileBodyCod4& b) { return b.entity == crate ? std::optional(collision) : std::nullopt; });

    const MissileHitCod4 players = traces.trace_players({0, 0, 45}, {200, 0, 45}, 70, MISSILE_TRACE_MASK_COD4);
    ASSERT_TRUE(players.entity);
    EXPECT_EQ(*players.entity, player);
    EXPECT_NEAR(players.point[0], 90.0f, 1e-4f);
    // Passing the player's own number excludes him, leaving nothing to hit.
    EXPECT_FALSE(traces.trace_players({0, 0, 45}, {200, 0, 45}, 1, MISSILE_TRACE_MASK_COD4).entity);

    const std::vector<MissileBodyCod4> bodies = traces.collect_bodies(MISSILE_TRACE_MASK_COD4);
    ASSERT_EQ(bodies.size(), 1u);
    const std::optional<MissileHitCod4> hit =
        traces.trace_body(bodies[0], {0, 0, 45}, {200, 0, 45}, 1.0f, MISSILE_TRACE_MASK_COD4);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->entity, crate);
    // The hit is pulled back 0.125 units from the plate: 49.875 / 200 = 0.249375.
    EXPECT_EQ(hit->fraction, static_cast<float>((50.0 - 0.125) / 200.0));
    // The limit 0.2 lies before that fraction, so the body is not reported.
    EXPECT_FALSE(traces.trace_body(bodies[0], {0, 0, 45}, {200, 0, 45}, 0.2f, MISSILE_TRACE_MASK_COD4));
    // The collision callback knows only the crate, and a body without collision cannot be hit.
    EXPECT_FALSE(traces.trace_body({player, false, 0}, {0, 0, 45}, {200, 0, 45}, 1.0f, MISSILE_TRACE_MASK_COD4));
    // The missile's own trace puts the crate before the player.
    const std::unique_ptr<HostState> state = new_cod4_host_state();
    const std::optional<MissileHitCod4> first = missile_trace_cod4(*state, traces, {80, 1}, {0, 0, 45}, {200, 0, 45});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->entity, crate);
}

// Runs the same hit tests over a real level's clients, spaced 100 units apart. Only the loading
// and model hooks are bound, so the players are tested in their bind pose.
TEST(HitBoxesCod4, ALevelsPlayersOnTheirBindPose) {
    testing::Cod4FrameClients level;
    ASSERT_TRUE(level.loaded());
    for (const std::uint32_t client : {0u, 1u, 2u}) {
        brov::cod4::PlayerStateSlots& ps = level.add(client, client == 2 ? "dead" : "playing",
                                                      client == 1 ? "axis" : "allies");
        set_slot_float(ps, ps_slot_cod4("origin[0]"), 100.0f * static_cast<float>(client));
        level.set_text(client, "model", "body_mp_usmc");
    }
    int builds = 0;
    HitPosingCod4 posing;
    posing.load_player_anims = [] {
        return Result<std::shared_ptr<const PlayerAnimSetCod4>>(std::make_shared<const PlayerAnimSetCod4>());
    };
    // Captures the counter by reference; the final count of 1 shows that players and shots share
    // the model built for one name.
    posing.build_hitbox_model = [&](std::string_view) {
        ++builds;
        return Result<std::shared_ptr<const world::Skeleton>>(player_model());
    };
    LevelHitBoxHostCod4 host(*level.fixture.level, posing);
    EXPECT_EQ(host.level_time(), level.now());
    const PlayerShotHit hit = shoot_players(host, {0, 0, 45}, {1000, 0, 45}, rifle_priorities(), 0);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.client, 1u);
    // Client 1 stands at x 100, so his front is at 90 of 1000 units.
    EXPECT_NEAR(hit.fraction, 0.09f, 1e-6f);
    // The dead player behind is never hit, the shooter never by himself.
    EXPECT_FALSE(shoot_players(host, {150, 0, 45}, {1000, 0, 45}, rifle_priorities(), 0).hit);
    EXPECT_EQ(shoot_players(host, {-100, 0, 45}, {1000, 0, 45}, rifle_priorities(), 1).client, 0u);
    EXPECT_EQ(builds, 1);

    // The bullet services read the level's cvars, teams and clock.
    RunningLevelStepsCod4 steps;
    LevelBulletServicesCod4 services(*level.fixture.level, steps);
    EXPECT_EQ(services.session_team(1), "axis");
    // No client 40 was added, so there is no team to report.
    EXPECT_FALSE(services.session_team(40));
    EXPECT_EQ(services.level_time(), level.now());
    EXPECT_FALSE(services.cvar("bullet_no_such_cvar"));
    services.set_damage_time_offset(7);
    // The offset is written through to the level's callback values and not kept in the services
    // object alone.
    EXPECT_EQ(level.fixture.cod4().callback_values.lag_ms, 7);
    services.set_damage_time_offset(0);
}

}  // namespace
}  // namespace brov::game::cod4
