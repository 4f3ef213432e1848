/*
 * Checks the hit rigs first on their own, built from a player anim set and posed from handmade
 * records, and then through a level fixture whose shots, tag poses, pose phase and corpse pass
 * reach them by the installed hooks. The level tests share one pattern: place the players, fire a
 * segment, then compare the hit with the pose records, kept models and snapshots that the shot
 * left behind. Those records change as a side effect of shots and tag calls, so the order of calls
 * within a test matters. Pose work belongs to a level time, and a test that wants a new pose must
 * move the level clock on.
 */
#include "hosts/cod4/hit_rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/bodies/body_queue.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/bullet_level.h"
#include "game/cod4/bullet_testing.h"
#include "game/cod4/corpses.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/hit_boxes_testing.h"
#include "game/cod4/level.h"
#include "game/cod4/poses_archive.h"
#include "game/cod4/tags.h"
#include "game/anim/anim_clock.h"
#include "game/anim/player_anim.h"
#include "game/combat/combat_tables.h"
#include "game/corpse.h"
#include "game/host/level_state.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod4 {
namespace {

using game::cod4::FrameBodyCod4;
using game::cod4::HitPoseRecordCod4;
using game::cod4::LevelHitBoxHostCod4;
using game::cod4::PlayerShotHit;
using game::cod4::PosedFrameBodyCod4;
using game::cod4::level_hit_posing_cod4;
using game::cod4::PlayerTraceCod4;
using game::cod4::body_pose_snapshot_cod4;
using game::cod4::pose_all_bodies_cod4;
using game::cod4::trace_players_for_hit_cod4;
using game::cod4::ps_slot_cod4;
using game::cod4::set_slot_float;
using game::cod4::update_level_player_anim_clock_cod4;
using game::cod4::testing::pose_set;
using game::cod4::testing::standing_boxes;

// The posed level with the level's rig hooks bound.
struct RiggedLevel : game::cod4::testing::PosedLevel {
    // A gtest ASSERT cannot be used in a constructor, so a fixture that did not load is left
    // without hooks here and each test asserts `loaded()` before it goes on.
    RiggedLevel() {
        if (level.loaded()) install_hit_rigs_cod4(level.fixture.cod4());
    }
    // Writes straight into the client's player state slots. The yaw is written on every call, so
    // placing a player again without one turns him back to 0.
    void place(std::uint32_t client, const math::Vec3& origin, float yaw = 0.0f) {
        brov::cod4::PlayerStateSlots& ps = level.slots(client);
        set_slot_float(ps, ps_slot_cod4("origin[0]"), origin[0]);
        set_slot_float(ps, ps_slot_cod4("origin[1]"), origin[1]);
        set_slot_float(ps, ps_slot_cod4("origin[2]"), origin[2]);
        set_slot_float(ps, ps_slot_cod4("viewangles[1]"), yaw);
    }
    LevelHitBoxHostCod4 host() {
        return LevelHitBoxHostCod4(*level.fixture.level, level_hit_posing_cod4(*level.fixture.level));
    }
};

// The rigged level in the box room: inside 0..256 on x and y, its walls 16
// thick.
struct RoomRiggedLevel : RiggedLevel {
    // The base constructor has already bound the rig hooks. A level that did not load, or a room
    // that was not built, leaves `room` null, which the tests assert against.
    RoomRiggedLevel() {
        if (!level.loaded()) return;
        room = game::cod4::testing::bullet_room_cod4();
        if (room) game::cod4::keep_collision_world_cod4(level.fixture.cod4(), room);
    }
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> room;
};

// Passes no anim tables, so the pose can only come from the model's own base poses.
TEST(HitRigsCod4, TheZoneModelBecomesARigPosedFromTheRecord) {
    const std::shared_ptr<const game::cod4::PlayerAnimSetCod4> set = pose_set();
    ASSERT_TRUE(set);
    const std::shared_ptr<HitRigsCod4> rigs = hit_rigs_cod4(*set, nullptr);
    // Asked for in capitals, while the level tests see the model as "body_hit": the lookup must
    // not depend on case.
    Result<std::shared_ptr<const world::Skeleton>> skeleton = build_hit_rig_cod4(*rigs, "BODY_HIT");
    ASSERT_TRUE(skeleton) << skeleton.error().joined();
    ASSERT_EQ((*skeleton)->bones.size(), standing_boxes().size());
    EXPECT_EQ((*skeleton)->bones[1].hit_location, 2u);
    // A model the set does not hold gives the error side of the result, not an empty skeleton.
    EXPECT_FALSE(build_hit_rig_cod4(*rigs, "body_none"));

    // Unposed, the boxes stand where the model puts them.
    game::cod4::HitPoseRecordCod4 record;
    // The record is default made, without an aim, so neither anims nor spine angles move a bone.
    const std::optional<std::vector<world::BoneWorld>> bones = posed_hit_bones_cod4(*rigs, **skeleton, record, 0);
    ASSERT_TRUE(bones);
    ASSERT_EQ(bones->size(), standing_boxes().size());
    for (const world::BoneWorld& b : *bones) {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(b.t[c], 0.0f, 1e-4f);
        // For a unit quaternion a w of 1 forces x, y and z to 0, so this one component shows that
        // the bone is not turned.
        EXPECT_NEAR(b.q[3], 1.0f, 1e-4f);
    }
}

// The aim turns the spine bones in the space of tag_origin, on top of
// their parents: with tag_origin turned from the view (the legs lagging a
// turn) a pitched spine leans the head along the legs' facing, not the
// view's; with tag_origin straight both readings agree.
TEST(HitRigsCod4, TheSpineBendsInTheSpaceOfTagOrigin) {
    const std::shared_ptr<const game::cod4::PlayerAnimSetCod4> set = pose_set();
    ASSERT_TRUE(set);
    const std::shared_ptr<HitRigsCod4> rigs = hit_rigs_cod4(*set, nullptr);
    Result<std::shared_ptr<const world::Skeleton>> skeleton = build_hit_rig_cod4(*rigs, "body_stoop");
    ASSERT_TRUE(skeleton) << skeleton.error().joined();
    const std::optional<std::size_t> head = world::bone_index_by_name(**skeleton, "j_head");
    ASSERT_TRUE(head);
    // The expected values below rely on the head hanging directly on bone 1, the joint the aim
    // turns.
    ASSERT_EQ((*skeleton)->bones[*head].parent, 1);

    constexpr double DEG = 3.14159265358979323846 / 180.0;
    struct Case {
        float origin_yaw, pitch, yaw;
    };
    // First case by hand: the lean is 66 * sin 20 = 22.57 and the yaw 3.6 - 18 = -14.4 degrees,
    // which puts the head near (21.86, -5.61, 62.02). The last case has a negative pitch, so its
    // lean is -11.46 and the head goes backwards.
    for (const Case c : {Case{-18.0f, 20.0f, 3.6f}, Case{0.0f, 20.0f, 3.6f}, Case{25.0f, -10.0f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.origin_yaw << " " << c.pitch << " " << c.yaw);
        game::cod4::HitPoseRecordCod4 record;
        world::SpineAim aim;
        // Angles are ordered pitch, yaw, roll. Entry 0 turns tag_origin itself, and the spine's
        // own turn in entry 4 is applied inside that space.
        aim.angles[0] = {0.0f, c.origin_yaw, 0.0f};
        aim.angles[4] = {c.pitch, c.yaw, 0.0f};  // back_up
        record.aim = aim;
        const std::optional<std::vector<world::BoneWorld>> bones = posed_hit_bones_cod4(*rigs, **skeleton, record, 0);
        ASSERT_TRUE(bones);
        ASSERT_EQ(bones->size(), (*skeleton)->bones.size());
        const world::BoneWorld& b = (*bones)[*head];
        // The bone gives a rotation and an offset; a point of the unposed model, here the head's
        // centre 66 up, is rotated first and has `b.t` added after. Both parts are needed, since
        // either one alone does not give the posed point.
        const math::Vec3 turned = math::rotate_by_quat(b.q, {0.0f, 0.0f, 66.0f});
        // The head's centre pitched forward, turned by the spine's yaw and
        // then by tag_origin's.
        const double lean = 66.0 * std::sin(c.pitch * DEG);
        const double yaw = (c.yaw + c.origin_yaw) * DEG;
        EXPECT_NEAR(turned[0] + b.t[0], lean * std::cos(yaw), 1e-3);
        EXPECT_NEAR(turned[1] + b.t[1], lean * std::sin(yaw), 1e-3);
        EXPECT_NEAR(turned[2] + b.t[2], 66.0 * std::cos(c.pitch * DEG), 1e-3);
        // The torso does not hang on the spine joint and stays upright.
        const world::BoneWorld& torso = (*bones)[*world::bone_index_by_name(**skeleton, "j_spineupper")];
        // The up vector is unchanged by any yaw, so this check fails only if pitch or roll reaches
        // the torso.
        const math::Vec3 up = math::rotate_by_quat(torso.q, {0.0f, 0.0f, 1.0f});
        EXPECT_NEAR(up[2], 1.0f, 1e-6f);
    }
}

// The pose's blend samples each clip's decoded CoD4 tracks, not the clip
// converted for the shared sampler: here the two are made to disagree, the
// tracks turning "j_spineupper" 90 degrees to the left, the clip leaving it
// straight.
TEST(HitRigsCod4, ThePoseSamplesTheClipsDecodedTracks) {
    // Only the models come from the zone set. Clip and tracks are made by hand under one name, so
    // that a pose can tell which of the two was sampled.
    const std::shared_ptr<const game::cod4::PlayerAnimSetCod4> zone_set = pose_set();
    ASSERT_TRUE(zone_set);
    game::cod4::PlayerAnimSetCod4 set;
    set.models = zone_set->models;
    auto clip = std::make_shared<world::XAnimV14>();
    clip->name = "pb_stand";
    clip->frames = 2;
    clip->framerate = 20.0f;
    world::XAnimPart part;
    part.name = "j_spineupper";
    part.rot_keys = {world::XAnimRotKey{0, {0.0f, 0.0f, 0.0f, 1.0f}}};
    // The identity rotation in packed form: only w is set, at the full 32767.
    part.packed_rot_keys = {{0, 0, 0, 32767}};
    clip->parts.push_back(part);
    set.clips["pb_stand"] = clip;
    auto tracks = std::make_shared<brov::cod4::XAnimTracksCod4>();
    tracks->name = "pb_stand";
    tracks->bone_names = {"j_spineupper"};
    brov::cod4::XAnimRotationTrack turn;
    turn.kind = brov::cod4::XAnimRotationTrack::Kind::Full;
    // 23170 / 32767 is about 0.7071, the sine and cosine of 45 degrees. With z and w both at that
    // value the quaternion is a turn of 90 degrees about the vertical axis.
    turn.values = {{0, 0, 23170, 23170}};
    tracks->rotations = {turn};
    tracks->translations = {brov::cod4::XAnimTranslationTrack{}};
    tracks->frame_rate = 20.0f;
    // Frames count from 0, so the clip's two frames end at frame 1.
    tracks->last_frame = 1;
    set.tracks["pb_stand"] = tracks;

    auto tables = std::make_shared<game::anim::PlayerAnimScript>();
    // The position in this list is the node's index: "root" is 0 and "pb_stand" is 1. The order
    // {0, 1} below keeps anim numbers equal to node indices.
    for (const std::string n : {"root", "pb_stand"}) tables->tree.nodes.push_back({n, {}, false, false, false});
    tables->numbering.order = {0, 1};
    const std::shared_ptr<HitRigsCod4> rigs = hit_rigs_cod4(set, tables);
    Result<std::shared_ptr<const world::Skeleton>> skeleton = build_hit_rig_cod4(*rigs, "body_hit");
    ASSERT_TRUE(skeleton) << skeleton.error().joined();
    const std::optional<std::size_t> spine = world::bone_index_by_name(**skeleton, "j_spineupper");
    ASSERT_TRUE(spine);

    game::cod4::HitPoseRecordCod4 record;
    game::anim::AnimClock& legs = record.anim.legs;
    game::anim::AnimClock& torso = record.anim.torso;
    legs.mode = 3;
    torso.mode = 3;
    // Each fading entry is marked empty in both clocks, so no anim but the main ones can add to
    // the blend.
    for (auto& f : legs.fading) f.weight.timing = game::anim::FADING_EMPTY;
    for (auto& f : torso.fading) f.weight.timing = game::anim::FADING_EMPTY;
    // Picks "pb_stand", node 1 of the tree above.
    legs.main.anim = 1;
    legs.weight = game::anim::held_blend(1.0f, 0);
    // The torso clock gives its own anim weight 0 and the legs' anim weight 1, so "j_spineupper"
    // is driven by the legs' clip alone and the result is a full 90 degrees, not a mix.
    torso.torso_weight = game::anim::held_blend(0.0f, 0);
    torso.legs_weight = game::anim::held_blend(1.0f, 0);
    const std::optional<std::vector<world::BoneWorld>> bones = posed_hit_bones_cod4(*rigs, **skeleton, record, 1000);
    ASSERT_TRUE(bones);
    // Forward (1, 0, 0) comes out as (0, 1, 0) when the tracks are sampled. Had the clip been
    // sampled, it would have stayed (1, 0, 0).
    const math::Vec3 forward = math::rotate_by_quat((*bones)[*spine].q, {1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(forward[0], 0.0f, 1e-3f);
    EXPECT_NEAR(forward[1], 1.0f, 1e-3f);
    EXPECT_NEAR(forward[2], 0.0f, 1e-3f);
    // A bone no anim drives keeps its base pose.
    const std::optional<std::size_t> head = world::bone_index_by_name(**skeleton, "j_head");
    ASSERT_TRUE(head);
    EXPECT_NEAR((*bones)[*head].q[3], 1.0f, 1e-4f);
}

TEST(HitRigsCod4, ShotsMeetTheZoneModelOnARunningLevel) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    // The rifle table ranks the head above the torso it rises through; the
    // flat table takes the box entered first.
    const PlayerShotHit ranked = posed.shoot({80, 0, 30}, {120, 0, 90});
    ASSERT_TRUE(ranked.hit);
    EXPECT_EQ(ranked.client, 0u);
    EXPECT_EQ(ranked.hit_location, 2u);
    const PlayerShotHit flat = posed.shoot({80, 0, 30}, {120, 0, 90}, game::combat::default_hit_priority());
    EXPECT_EQ(flat.hit_location, 4u);
    // The flat table reports the earlier entry, so its fraction must be the smaller one although
    // both shots run along the same segment.
    EXPECT_LT(flat.fraction, ranked.fraction);
    // The gun box alone is no hit.
    EXPECT_FALSE(posed.shoot({0, 18, 42}, {1000, 18, 42}).hit);
    // Along the line the nearest player wins.
    const PlayerShotHit line = posed.shoot({0, 0, 45}, {1000, 0, 45});
    ASSERT_TRUE(line.hit);
    EXPECT_EQ(line.client, 0u);
    // The torso's front is at x 90, and 90 of 1000 units is 0.09.
    EXPECT_NEAR(line.fraction, 0.09f, 1e-5f);
    EXPECT_EQ(posed.shoot({1000, 0, 45}, {0, 0, 45}).client, 2u);
    // One model was built for all three players.
    EXPECT_EQ(posed.poses().models.size(), 1u);
}

TEST(HitRigsCod4, TheFramesClockUpdateAndItsShotsShareOnePose) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    game::script::Level& level = *posed.level.fixture.level;
    const std::int32_t now = posed.level.now();
    // Set before the clock update, because the update copies the view yaw into the client's
    // inputs, where it is checked below.
    set_slot_float(posed.level.slots(1), ps_slot_cod4("viewangles[1]"), 30.0f);
    update_level_player_anim_clock_cod4(level, 1);
    const HitPoseRecordCod4& record = posed.poses().records[1];
    EXPECT_EQ(record.clock_at, now);
    ASSERT_TRUE(posed.poses().inputs[1].valid);
    EXPECT_EQ(posed.poses().inputs[1].yaw, 30.0f);
    // The clock update only stores inputs and its time. The pose itself waits until something
    // needs the bones.
    EXPECT_FALSE(record.advanced_at);
    // The shot of the same frame poses once and does not step the clock again.
    const game::anim::AnimClock legs = record.anim.legs;
    ASSERT_TRUE(posed.shoot({150, 0, 45}, {1000, 0, 45}).hit);
    EXPECT_EQ(record.advanced_at, now);
    ASSERT_TRUE(record.aim);
    const world::SpineAim aim = *record.aim;
    // Fired at the same level time, so the aim must come back exactly as it was and not merely
    // close to it.
    ASSERT_TRUE(posed.shoot({150, 0, 45}, {1000, 0, 45}).hit);
    EXPECT_EQ(record.aim->angles, aim.angles);
    EXPECT_EQ(record.anim.legs.last_move_ms, legs.last_move_ms);
}

TEST(HitRigsCod4, APlayerTagsPoseCopyIsTakenByTheNextHitTestAndByThePosePhase) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    game::script::Level& level = *posed.level.fixture.level;
    const std::string bone(standing_boxes()[1].bone);
    // The pose `gettagorigin` runs on a player, through the builtin's host.
    const auto tag = [&] {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        game::cod4::ScriptPoseHostCod4 poser(*level.state, scratch.ctx);
        return game::cod4::player_tag_transform(poser, posed.level.fixture.cod4(), 1, bone).has_value();
    };
    const game::cod4::HitPoseRecordCod4& record = posed.poses().records[1];
    ASSERT_TRUE(tag());
    // The second call at one level time must not queue a second copy; the size check below expects
    // a single entry.
    ASSERT_TRUE(tag());
    ASSERT_EQ(posed.poses().pending.size(), 1u);
    EXPECT_EQ(posed.poses().pending[0].client, 1u);
    EXPECT_EQ(posed.poses().pending[0].level_time, posed.level.now());
    EXPECT_EQ(record.advanced_at, posed.level.now());
    // Taken by value, so the comparison after the shot can show a second advance.
    const auto upper_body = record.upper_body;

    // A shot takes the copy before its test; the pose of this level time is
    // the one the tag made, not advanced again.
    const PlayerShotHit hit = posed.shoot({150, 0, 45}, {1000, 0, 45});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.client, 1u);
    EXPECT_TRUE(posed.poses().pending.empty());
    EXPECT_EQ(record.advanced_at, posed.level.now());
    EXPECT_EQ(record.upper_body, upper_body);

    // At the next level time the frame's pose phase takes the new copy.
    posed.level.fixture.state().level_clock.time += 50;
    ASSERT_TRUE(tag());
    ASSERT_EQ(posed.poses().pending.size(), 1u);
    game::cod4::poses_and_history_cod4(level);
    EXPECT_TRUE(posed.poses().pending.empty());
    EXPECT_EQ(record.advanced_at, posed.level.now());
}

TEST(HitRigsCod4, TheFramesBodiesArePosedInPairs) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    game::script::Level& level = *posed.level.fixture.level;
    // Client 0 gets a clock update but is in no body below. His record must still have an aim
    // afterwards, so posing the bodies also covers him.
    update_level_player_anim_clock_cod4(level, 0);
    LevelHitBoxHostCod4 host(level, level_hit_posing_cod4(level));
    // The first two members are the entity and its generation; the snapshot keeps the generation
    // to know later whether it still belongs to that entity.
    const std::vector<FrameBodyCod4> bodies{{1, 7, {100, 0, 0}}, {2, 8, {200, 0, 0}}};
    const std::vector<PosedFrameBodyCod4> out = pose_all_bodies_cod4(host, bodies);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].entity, 1u);
    EXPECT_EQ(out[0].snapshot.generation, 7u);
    EXPECT_EQ(out[0].snapshot.model, "body_hit");
    EXPECT_EQ(out[0].bones.size(), standing_boxes().size());
    EXPECT_NEAR(out[0].direction[0], 1.0f, 1e-6f);
    EXPECT_TRUE(posed.poses().records[0].aim);
    ASSERT_TRUE(posed.poses().snapshots.contains(2));
    EXPECT_EQ(posed.poses().snapshots.at(2).generation, 8u);
    // No bodies is a valid call and gives an empty list.
    EXPECT_TRUE(pose_all_bodies_cod4(host, {}).empty());
}

TEST(HitRigsCod4, AWallBeforeAPlayersCoarseBoxLeavesHimUnposed) {
    RoomRiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    ASSERT_TRUE(posed.room);
    // Players 0 and 1 stand at y 200, off the shot's line at y 128. They must stay unposed too, or
    // a model would have been built by the check below.
    posed.place(0, {100, 200, 0});
    posed.place(1, {200, 200, 0});
    // His coarse box starts at x 266, past the wall's face at 256.
    posed.place(2, {330, 128, 0});
    const PlayerShotHit blocked = posed.shoot({20, 128, 45}, {1000, 128, 45});
    EXPECT_FALSE(blocked.hit);
    // The trace stops 0.125 short of the wall's face, at x 255.875, which is a fraction of 235.875
    // / 980 = 0.2407.
    EXPECT_NEAR(20.0f + blocked.fraction * 980.0f, 256.0f - 0.125f, 1e-2f);
    EXPECT_FALSE(posed.poses().records[2].advanced_at);
    // A model is built when a pose first asks for it, so an empty cache shows that no player got
    // as far as his hit boxes.
    EXPECT_TRUE(posed.poses().models.empty());

    // Inside the room the same shot poses and hits him.
    posed.place(2, {240, 128, 0});
    const PlayerShotHit hit = posed.shoot({20, 128, 45}, {1000, 128, 45});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.client, 2u);
    EXPECT_EQ(posed.poses().records[2].advanced_at, posed.level.now());
    EXPECT_EQ(posed.poses().models.size(), 1u);
}

TEST(HitRigsCod4, ASegmentAlongABoxFaceOutsideItMisses) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    // The other two players leave the line, so that a miss on player 0 is a miss altogether.
    posed.place(1, {200, 500, 0});
    posed.place(2, {300, 500, 0});
    // The torso's faces are y ±15 and x 90, the head's top z 72.
    struct Case {
        math::Vec3 start;
        math::Vec3 end;
        std::uint32_t location;
    };
    // The cases come in pairs 0.01 to either side of a face, and location 0 stands for a miss. The
    // coordinates are small enough for a float to keep that difference.
    for (const Case& c : {Case{{0, 15.01f, 35}, {1000, 15.01f, 35}, 0}, Case{{0, 14.99f, 35}, {1000, 14.99f, 35}, 4},
                          Case{{0, -15.01f, 35}, {1000, -15.01f, 35}, 0}, Case{{0, 0, 72.01f}, {1000, 0, 72.01f}, 0},
                          Case{{0, 0, 71.99f}, {1000, 0, 71.99f}, 2}, Case{{89.99f, 0, -10}, {89.99f, 0, 100}, 0},
                          Case{{90.01f, 0, -10}, {90.01f, 0, 100}, 4}}) {
        // The sum of the start's coordinates differs for each case (50.01, 49.99, 19.99 and so
        // on), which is enough to name the one that failed.
        SCOPED_TRACE(c.start[1] + c.start[2] + c.start[0]);
        const PlayerShotHit hit = posed.shoot(c.start, c.end);
        EXPECT_EQ(hit.hit, c.location != 0);
        EXPECT_EQ(hit.hit_location, c.location);
    }
}

TEST(HitRigsCod4, PlayersAtOneFractionGoToTheLowerClient) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    posed.place(0, {100, 500, 0});
    posed.place(1, {200, 0, 0});
    // Exactly the origin of player 1, with the same model, so both are entered at the same
    // fraction.
    posed.place(2, {200, 0, 0});
    const PlayerShotHit both = posed.shoot({0, 0, 45}, {1000, 0, 45});
    ASSERT_TRUE(both.hit);
    EXPECT_EQ(both.client, 1u);
    posed.level.set_text(1, "sessionstate", "dead");
    const PlayerShotHit second = posed.shoot({0, 0, 45}, {1000, 0, 45});
    ASSERT_TRUE(second.hit);
    EXPECT_EQ(second.client, 2u);
    // An exact comparison on purpose: it proves that the first shot was a true tie, decided by the
    // client number and not by a rounding difference.
    EXPECT_EQ(second.fraction, both.fraction);
}

TEST(HitRigsCod4, OnlyPlayingPlayersInPlayAreHit) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    struct Case {
        std::uint32_t pm_type;
        std::uint32_t other_flags;
        const char* session;
        bool hittable;
    };
    // A hit needs bit 4 of `otherFlags`: 0xFB has each of the low eight bits except that one and
    // still fails. Of the `pm_type` values 0 to 6, only 0, 1 and 6 can be hit.
    for (const Case& c : {Case{0, 4, "playing", true}, Case{1, 4, "playing", true}, Case{6, 4, "playing", true},
                          Case{2, 4, "playing", false}, Case{3, 4, "playing", false}, Case{4, 4, "playing", false},
                          Case{5, 4, "playing", false}, Case{0, 0, "playing", false},
                          Case{0, 0xFB, "playing", false}, Case{0, 4, "dead", false},
                          Case{0, 4, "spectator", false}, Case{0, 4, "intermission", false}}) {
        SCOPED_TRACE(std::to_string(c.pm_type) + " " + c.session);
        brov::cod4::PlayerStateSlots& ps = posed.level.slots(0);
        // All three values are written in each round, so no case inherits a state from the one
        // before.
        ps[ps_slot_cod4("pm_type")] = c.pm_type;
        ps[ps_slot_cod4("otherFlags")] = c.other_flags;
        posed.level.set_text(0, "sessionstate", c.session);
        // Player 1 stands behind him on the line.
        const PlayerShotHit hit = posed.shoot({0, 0, 45}, {1000, 0, 45});
        ASSERT_TRUE(hit.hit);
        // A player who cannot be hit must not stop the shot either; it goes on to player 1.
        EXPECT_EQ(hit.client, c.hittable ? 0u : 1u);
    }
}

TEST(HitRigsCod4, TheTraceOfMissilesAndScriptsInTheRoom) {
    RoomRiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    ASSERT_TRUE(posed.room);
    // Turned a quarter, his torso's side (y 15 in his frame) faces the ray.
    posed.place(0, {100, 128, 0}, 90.0f);
    posed.place(1, {200, 200, 0});
    posed.place(2, {200, 60, 0});
    LevelHitBoxHostCod4 host = posed.host();
    const PlayerTraceCod4 player = trace_players_for_hit_cod4(host, {20, 128, 45}, {300, 128, 45}, false, 0, 0x2806831);
    EXPECT_EQ(player.entity, 0u);
    EXPECT_EQ(player.hit_location, 4u);
    EXPECT_EQ(player.surface_flags, 0u);
    // His side is 15 from his centre at x 100, so the ray meets it at x 85, a fraction of 65 / 280
    // = 0.2321.
    EXPECT_NEAR(20.0f + player.fraction * 280.0f, 85.0f, 1e-3f);
    EXPECT_NEAR(player.normal[0], -1.0f, 1e-5f);
    EXPECT_NEAR(player.normal[1], 0.0f, 1e-5f);

    // Without the player bits, or passing him over, the wall is the hit.
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        const PlayerTraceCod4 wall =
            trace_players_for_hit_cod4(host, {20, 128, 45}, {300, 128, 45}, skip, 0, skip ? 0x2806831 : 0x1FFFFFF);
        EXPECT_EQ(wall.entity, game::cod4::ENTITY_WORLD_COD4);
        EXPECT_NEAR(20.0f + wall.fraction * 280.0f, 256.0f - 0.125f, 1e-3f);
        EXPECT_EQ(wall.normal, (math::Vec3{-1, 0, 0}));
        EXPECT_EQ(wall.hit_location, 0u);
    }
    // Ends at x 60, short of both the player and the wall, so the trace runs its whole length.
    const PlayerTraceCod4 open = trace_players_for_hit_cod4(host, {20, 128, 45}, {60, 128, 45}, false, 0, 0x1FFFFFF);
    EXPECT_EQ(open.entity, game::cod4::ENTITY_NONE_COD4);
    EXPECT_EQ(open.fraction, 1.0f);

    // From inside the wall the normal points back to the start.
    const PlayerTraceCod4 solid = trace_players_for_hit_cod4(host, {264, 128, 45}, {200, 128, 45}, false, 0, 0x2806831);
    EXPECT_NE(solid.start_solid & 1u, 0u);
    EXPECT_EQ(solid.entity, game::cod4::ENTITY_WORLD_COD4);
    EXPECT_EQ(solid.normal, (math::Vec3{1, 0, 0}));
}

TEST(HitRigsCod4, WithoutACollisionWorldNothingLimitsTheTrace) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    LevelHitBoxHostCod4 host = posed.host();
    // The line passes through all three players, but the mask leaves them out. The last check
    // repeats it with the player bits and meets client 0.
    const PlayerTraceCod4 none = trace_players_for_hit_cod4(host, {0, 0, 45}, {1000, 0, 45}, false, 0, 0x1FFFFFF);
    EXPECT_EQ(none.fraction, 1.0f);
    EXPECT_EQ(none.entity, game::cod4::ENTITY_NONE_COD4);
    EXPECT_EQ(none.surface_flags, 0u);
    EXPECT_EQ(none.start_solid, 0u);
    EXPECT_EQ(trace_players_for_hit_cod4(host, {0, 0, 45}, {1000, 0, 45}, false, 0, 0x2806831).entity, 0u);
}

TEST(HitRigsCod4, ABodysSnapshotIsKeptForItsGenerationOnly) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    LevelHitBoxHostCod4 host = posed.host();
    const std::optional<game::cod4::BodyPoseSnapshotCod4> first = body_pose_snapshot_cod4(host, 1, 7, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->model, "body_hit");
    EXPECT_FALSE(first->record.advanced_at);
    // His shot poses him; the kept snapshot does not follow.
    ASSERT_EQ(posed.shoot({150, 0, 45}, {1000, 0, 45}).client, 1u);
    // The same entity and generation give the stored snapshot again, still without a pose time
    // although the live record now has one.
    EXPECT_FALSE(body_pose_snapshot_cod4(host, 1, 7, 1)->record.advanced_at);
    // A new generation means another body under the same number, so the snapshot is taken afresh
    // from the record, which the shot has posed by now.
    const std::optional<game::cod4::BodyPoseSnapshotCod4> next = body_pose_snapshot_cod4(host, 1, 8, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->record.advanced_at, posed.level.now());
    // An entity without a model, or a client past the records, has none.
    const game::entity::EntityHandle bare = posed.level.fixture.spawn();
    EXPECT_FALSE(body_pose_snapshot_cod4(host, bare.number, bare.generation, 1));
    // Client 64 is one past the last record, which must give no snapshot rather than a read
    // outside the records.
    EXPECT_FALSE(body_pose_snapshot_cod4(host, 2, 1, 64));
}

TEST(HitRigsCod4, AModelWithoutARigIsLoggedOnceAndNeverHit) {
    RiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    posed.level.set_text(1, "model", "body_none");
    brov::testing::LogCapture log("hit_rigs_model.log");
    // Two shots, because the second is the one that shows whether the failure was remembered.
    for (int shot = 0; shot < 2; ++shot) {
        const PlayerShotHit hit = posed.shoot({150, 0, 45}, {1000, 0, 45});
        ASSERT_TRUE(hit.hit);
        EXPECT_EQ(hit.client, 2u);
    }
    const std::string text = log.text();
    const std::string line = "cod4 hit pose body_none: ";
    const std::size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::cod4::combat"), std::string::npos) << text;
    // A failed build is kept as well, as an entry holding a null skeleton. `find` giving a pointer
    // means the name was tried; the null behind it means there is no rig.
    const std::shared_ptr<const world::Skeleton>* kept = posed.poses().models.find("body_none");
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(*kept);
}

TEST(HitRigsCod4, ACorpseIsHitOnItsHitBoxesOnceThePassKeepsItsPose) {
    RoomRiggedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    ASSERT_TRUE(posed.room);
    // The living players stand away from y 128, so only the corpse and the wall can meet the shot.
    posed.place(0, {40, 230, 0});
    posed.place(1, {200, 230, 0});
    posed.place(2, {230, 30, 0});
    game::script::Level& level = *posed.level.fixture.level;
    // Client 1's corpse lies in the middle of the room.
    const net::NetFieldTable table = game::wire::cod2_wire_protocol().entity;
    game::wire::NetfieldValues values(table.size(), 0);
    (void)game::wire::set_state_i32(values, table, "clientNum", 1);
    game::write_state_vec3(values, table, "pos.trBase", {128, 128, 1});
    const std::uint32_t number = game::bodies::clone_body_state(
        level.state->body_queue, values, posed.level.now(), nullptr, game::wire::cod2_wire_protocol(), std::nullopt);
    ASSERT_EQ(number, 64u);
    // The corpse's place is held both in its entity state and in this slot, and the test sets the
    // two alike.
    posed.level.fixture.cod4().corpses[0].origin = {128, 128, 1};
    const auto shoot = [&] {
        game::cod4::BulletTrace trace;
        trace.start = {20, 128, 45};
        trace.end = {300, 128, 45};
        // Made anew for each shot, so the second shot sees what the corpse pass changed in
        // between.
        LevelHitBoxHostCod4 host = posed.host();
        return game::cod4::bullet_hit_cod4(game::cod4::bullet_world_cod4(level), trace,
                                           game::cod4::level_bullet_hit_tests_cod4(host));
    };
    // As a plain box, 30 high, he lies under the shot, which meets the wall.
    const std::optional<game::cod4::BulletHit> plain = shoot();
    ASSERT_TRUE(plain);
    // The box reaches from z 1 to 31, under the shot's height of 45. A hit without an entity is
    // the world.
    EXPECT_FALSE(plain->entity);

    // The pass poses him from his client's record, in that client's model.
    game::cod4::run_level_corpses_cod4(level);
    const game::cod4::BodyPoseSnapshotCod4& entry = posed.poses().snapshots.at(number);
    EXPECT_TRUE(entry.posed);
    EXPECT_EQ(entry.model, "body_hit");
    const std::optional<game::cod4::BulletHit> boxes = shoot();
    ASSERT_TRUE(boxes);
    ASSERT_TRUE(boxes->entity);
    EXPECT_EQ(*boxes->entity, number);
    EXPECT_EQ(boxes->hit_location, 4u);
    // The torso's front is 10 ahead of the origin, as with the player at x 100 who is hit at 90:
    // 128 - 10 = 118.
    EXPECT_NEAR(boxes->end_position[0], 118.0f, 0.2f);
}

}  // namespace
}  // namespace brov::hosts::cod4
