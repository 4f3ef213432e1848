#include "game/cod4/hit_boxes_pose.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>

#include "cod4/zone_testing.h"
#include "game/cod1/hit_pose.h"
#include "game/cod4/anim.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/player_anim_tables.h"
#include "game/cod4/pmove_wire.h"
#include "game/combat/combat_tables.h"
#include "testing/log_capture.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod4 {
namespace {

using tools::FF_INLINE;

constexpr std::uint32_t POSE_XMODEL_TYPE = 3;
constexpr std::uint32_t POSE_RAW_FILE_TYPE = 31;

template <typename T>
void put_word(std::vector<std::uint8_t>& out, T value) {
    const auto word = std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

struct PoseBox {
    const char* bone;
    math::Vec3 mins, maxs;
    std::uint8_t location;
};

// A standing player: head above the torso, an arm on the right, a leg below
// and the gun held out in front, every bone hanging on tag_origin at the
// model origin.
const std::vector<PoseBox>& standing_boxes() {
    static const std::vector<PoseBox> boxes{{"tag_origin", {0, 0, 0}, {0, 0, 0}, 0},
                                            {"j_head", {-6, -6, 60}, {6, 6, 72}, 2},
                                            {"j_spineupper", {-10, -15, 30}, {10, 15, 60}, 4},
                                            {"j_shoulder_ri", {-4, -25, 40}, {4, -16, 56}, 6},
                                            {"j_hip_ri", {-6, -10, 0}, {6, 0, 30}, 12},
                                            {"tag_weapon", {20, 16, 40}, {40, 20, 45}, 18}};
    return boxes;
}

tools::FfXModel standing_xmodel() {
    const std::vector<PoseBox>& boxes = standing_boxes();
    tools::FfXModel m;
    m.name = "body_hit";
    m.num_root_bones = 1;
    m.num_bones = static_cast<std::uint8_t>(boxes.size());
    std::vector<std::uint8_t> names, parents, quats, trans, classes, mats, info;
    for (std::uint16_t i = 0; i < m.num_bones; ++i) {
        put_word(names, i);
        classes.push_back(boxes[i].location);
        for (const float c : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}) put_word(mats, c);
        for (std::size_t c = 0; c < 3; ++c) put_word(info, boxes[i].mins[c]);
        for (std::size_t c = 0; c < 3; ++c) put_word(info, boxes[i].maxs[c]);
        for (int c = 0; c < 4; ++c) put_word(info, 0.0f);
        if (i == 0) continue;
        parents.push_back(static_cast<std::uint8_t>(i));
        for (const std::int16_t c : {0, 0, 0, 32767}) put_word(quats, c);
        for (const float c : {0.0f, 0.0f, 0.0f, 0.0f}) put_word(trans, c);
    }
    m.skeleton = {tools::FfBlob{FF_INLINE, names},   tools::FfBlob{FF_INLINE, parents},
                  tools::FfBlob{FF_INLINE, quats},   tools::FfBlob{FF_INLINE, trans},
                  tools::FfBlob{FF_INLINE, classes}, tools::FfBlob{FF_INLINE, mats},
                  tools::FfBlob{FF_INLINE, info}};
    m.radius = 40.0f;
    return m;
}

// The zone of the player anim set: the tree, a player anim script (the
// project's unless given) and the standing model.
std::shared_ptr<const brov::cod4::ZoneAssets> pose_zone(const std::string& script) {
    std::vector<tools::FfScriptString> strings;
    for (const PoseBox& b : standing_boxes()) strings.push_back({FF_INLINE, b.bone});
    tools::ZoneImageWriter w(strings, 3);
    std::uint32_t entry = 0;
    w.entry(entry++, POSE_RAW_FILE_TYPE, FF_INLINE);
    tools::ff_raw_file(w, "animtrees/multiplayer.atr", "legs\n{\n\tpb_stand\n}\ntorso\n{\n\tpt_stand\n}\n");
    w.entry(entry++, POSE_RAW_FILE_TYPE, FF_INLINE);
    tools::ff_raw_file(w, "mp/playeranim.script", script);
    w.entry(entry, POSE_XMODEL_TYPE, FF_INLINE);
    tools::ff_xmodel(w, standing_xmodel());
    Result<brov::cod4::ZoneAssets> zone = brov::cod4::testing::walk_image(w);
    EXPECT_TRUE(zone) << zone.error().joined();
    if (!zone) return std::make_shared<const brov::cod4::ZoneAssets>();
    return std::make_shared<const brov::cod4::ZoneAssets>(std::move(*zone));
}

std::shared_ptr<const PlayerAnimSetCod4> pose_set(const std::string& script = tools::cod2_playeranim_script_text()) {
    const std::shared_ptr<const brov::cod4::ZoneAssets> zone = pose_zone(script);
    ModelBoneMapCod4 models;
    for (const brov::cod4::assets::model::XModel& m : zone->kept.xmodels) {
        Result<std::vector<brov::cod4::ModelBoneCod4>> bones = brov::cod4::model_bone_list_cod4(*zone, m);
        EXPECT_TRUE(bones) << bones.error().joined();
        if (bones) models[m.name] = *bones;
    }
    const std::vector<const brov::cod4::ZoneAssets*> zones{zone.get()};
    Result<std::unique_ptr<PlayerAnimSetCod4>> set = load_anims_cod4(zones, models);
    EXPECT_TRUE(set) << set.error().joined();
    if (!set) return nullptr;
    return std::shared_ptr<const PlayerAnimSetCod4>(std::move(*set));
}

// Players 0 to 2 on the x axis of a running level wearing the zone's model.
struct PosedLevel {
    testing::Cod4FrameClients level;
    explicit PosedLevel(const std::string& script = tools::cod2_playeranim_script_text()) {
        if (!level.loaded()) return;
        keep_player_anim_source_cod4(level.fixture.cod4(), pose_set(script));
        for (const std::uint32_t client : {0u, 1u, 2u}) {
            brov::cod4::PlayerStateSlots& ps = level.add(client);
            set_slot_float(ps, ps_slot_cod4("origin[0]"), 100.0f * static_cast<float>(client + 1));
            level.set_text(client, "model", "body_hit");
        }
    }
    PlayerShotHit shoot(const math::Vec3& start, const math::Vec3& end,
                        const world::HitPriorities& priorities = combat::rifle_hit_priority()) {
        LevelHitBoxHostCod4 host(*level.fixture.level, level_hit_posing_cod4(*level.fixture.level));
        return trace_players_for_shot_cod4(host, start, end, 63, priorities, {}, 0x2806831);
    }
    HitPosesCod4& poses() { return level.fixture.cod4().hit_poses; }
};

TEST(HitBoxPosingCod4, TheZoneModelsBonesBecomeTheRigsBoxes) {
    const std::shared_ptr<const PlayerAnimSetCod4> set = pose_set();
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->models.contains("body_hit"));
    const world::XModelV14 model = hitbox_xmodel_cod4("body_hit", set->models.at("body_hit"));
    ASSERT_EQ(model.bones.size(), standing_boxes().size());
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.bones[i].name, standing_boxes()[i].bone);
        EXPECT_EQ(model.bones[i].mins, standing_boxes()[i].mins);
        EXPECT_EQ(model.bones[i].maxs, standing_boxes()[i].maxs);
        EXPECT_EQ(model.bones[i].hit_location, standing_boxes()[i].location);
        EXPECT_EQ(model.bones[i].parent, i == 0 ? -1 : 0);
    }

    Result<std::shared_ptr<HitRigsCod4>> rigs = hit_rigs_cod4(set);
    ASSERT_TRUE(rigs) << rigs.error().joined();
    ASSERT_TRUE((*rigs)->script);
    Result<std::shared_ptr<const world::Skeleton>> skeleton = build_hit_rig_cod4(**rigs, "BODY_HIT");
    ASSERT_TRUE(skeleton) << skeleton.error().joined();
    ASSERT_EQ((*skeleton)->bones.size(), standing_boxes().size());
    EXPECT_EQ((*skeleton)->bones[1].hit_location, 2u);
    EXPECT_FALSE(build_hit_rig_cod4(**rigs, "body_none"));

    // Unposed, the boxes stand where the model puts them.
    HitPoseRecordCod4 record;
    const auto rig = (*rigs)->rigs.at(skeleton->get());
    const std::optional<std::vector<world::BoneWorld>> bones = posed_hit_bones_cod4(*rig, record, (*rigs)->anims, 0);
    ASSERT_TRUE(bones);
    ASSERT_EQ(bones->size(), standing_boxes().size());
    for (const world::BoneWorld& b : *bones) {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(b.t[c], 0.0f, 1e-4f);
        EXPECT_NEAR(b.q[3], 1.0f, 1e-4f);
    }
}

TEST(HitBoxPosingCod4, ShotsMeetTheZoneModelOnARunningLevel) {
    PosedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    // The rifle table ranks the head above the torso it rises through; the
    // flat table takes the box entered first.
    const PlayerShotHit ranked = posed.shoot({80, 0, 30}, {120, 0, 90});
    ASSERT_TRUE(ranked.hit);
    EXPECT_EQ(ranked.client, 0u);
    EXPECT_EQ(ranked.hit_location, 2u);
    const PlayerShotHit flat = posed.shoot({80, 0, 30}, {120, 0, 90}, combat::default_hit_priority());
    EXPECT_EQ(flat.hit_location, 4u);
    EXPECT_LT(flat.fraction, ranked.fraction);
    // The gun box alone is no hit.
    EXPECT_FALSE(posed.shoot({0, 18, 42}, {1000, 18, 42}).hit);
    // Along the line the nearest player wins.
    const PlayerShotHit line = posed.shoot({0, 0, 45}, {1000, 0, 45});
    ASSERT_TRUE(line.hit);
    EXPECT_EQ(line.client, 0u);
    EXPECT_NEAR(line.fraction, 0.09f, 1e-5f);
    EXPECT_EQ(posed.shoot({1000, 0, 45}, {0, 0, 45}).client, 2u);
    // One model was built for all three players.
    ASSERT_TRUE(posed.poses().rigs);
    EXPECT_EQ(posed.poses().rigs->rigs.size(), 1u);
}

TEST(HitBoxPosingCod4, TheFramesClockUpdateAndItsShotsShareOnePose) {
    PosedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    script::Level& level = *posed.level.fixture.level;
    const std::int32_t now = posed.level.now();
    set_slot_float(posed.level.slots(1), ps_slot_cod4("viewangles[1]"), 30.0f);
    update_level_player_anim_clock_cod4(level, 1);
    const HitPoseRecordCod4& record = posed.poses().records[1];
    EXPECT_EQ(record.clock_at, now);
    ASSERT_TRUE(posed.poses().inputs[1].valid);
    EXPECT_EQ(posed.poses().inputs[1].yaw, 30.0f);
    EXPECT_FALSE(record.advanced_at);
    // The shot of the same frame poses once and does not step the clock again.
    const anim::AnimClock legs = record.anim.legs;
    ASSERT_TRUE(posed.shoot({150, 0, 45}, {1000, 0, 45}).hit);
    EXPECT_EQ(record.advanced_at, now);
    ASSERT_TRUE(record.aim);
    const world::SpineAim aim = *record.aim;
    ASSERT_TRUE(posed.shoot({150, 0, 45}, {1000, 0, 45}).hit);
    EXPECT_EQ(record.aim->angles, aim.angles);
    EXPECT_EQ(record.anim.legs.last_move_ms, legs.last_move_ms);
}

TEST(HitBoxPosingCod4, ABrokenAnimScriptIsLoggedOnceAndNobodyIsHit) {
    PosedLevel posed("ANIMATIONS\nSTATE COMBAT\n{\n");
    ASSERT_TRUE(posed.level.loaded());
    brov::testing::LogCapture log("cod4_hit_pose_no_script.log", "warn");
    EXPECT_FALSE(posed.shoot({0, 0, 45}, {1000, 0, 45}).hit);
    EXPECT_FALSE(posed.shoot({0, 0, 45}, {1000, 0, 45}).hit);
    update_level_player_anim_clock_cod4(*posed.level.fixture.level, 0);
    const std::string text = log.text();
    const std::size_t first = text.find("cod4 hit poses: ");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("cod4 hit poses: ", first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::cod4::combat"), std::string::npos) << text;
}

HitPoseInputsCod4 view_inputs(float pitch, float yaw) {
    HitPoseInputsCod4 inputs;
    inputs.pitch = pitch;
    inputs.yaw = yaw;
    return inputs;
}

float largest_angle_step(const world::SpineAim& a, const world::SpineAim& b) {
    float step = 0.0f;
    for (std::size_t t = 0; t < a.angles.size(); ++t) {
        for (std::size_t c = 0; c < 3; ++c) step = std::max(step, std::fabs(a.angles[t][c] - b.angles[t][c]));
    }
    return step;
}

TEST(HitBoxPosingCod4, ThePoseTurnsTowardTheAimAtTheLimit) {
    HitPoseRecordCod4 record;
    // The first pose takes its aim whole.
    pose_for_anim_flags(record, view_inputs(40.0f, 0.0f), 50, 3);
    ASSERT_TRUE(record.aim);
    const world::SpineAim target = hit_aim_target_cod4(record, view_inputs(40.0f, 0.0f), 3);
    EXPECT_EQ(record.aim->angles, target.angles);
    // Turning to the other side is held to 0.36 degrees a millisecond.
    const world::SpineAim before = *record.aim;
    pose_for_anim_flags(record, view_inputs(-40.0f, 0.0f), 10, 3);
    const float step = largest_angle_step(before, *record.aim);
    EXPECT_GT(step, 0.0f);
    EXPECT_LE(step, 3.6f + 1e-4f);
    EXPECT_EQ(record.aim->angles, cod1::clamp_turn_towards(before, hit_aim_target_cod4(record, view_inputs(-40.0f, 0.0f), 3), 10).angles);

    // Under an override with a flag byte the turn is the extended one.
    HitPoseRecordCod4 overridden = record;
    overridden.override_marker = 1;
    overridden.override_angles = {-20.0f, 10.0f, 0.0f};
    overridden.override_flags = 1;
    const world::SpineAim from = *overridden.aim;
    const world::SpineAim aim = hit_aim_target_cod4(overridden, view_inputs(0.0f, 0.0f), 3);
    pose_for_anim_flags(overridden, view_inputs(0.0f, 0.0f), 7, 3);
    EXPECT_EQ(overridden.aim->angles, cod1::clamp_turn_towards_x87(from, aim, 7).angles);

    // A straight spine: a client past the records, or a prone move flag.
    const world::SpineAim zero{};
    EXPECT_EQ(hit_aim_target_cod4(record, view_inputs(40.0f, 0.0f), 64).angles, zero.angles);
    HitPoseInputsCod4 prone = view_inputs(40.0f, 0.0f);
    prone.flags = 0x100;
    EXPECT_EQ(hit_aim_target_cod4(record, prone, 3).angles, zero.angles);
}

TEST(HitBoxPosingCod4, TheFramesBodiesArePosedInPairs) {
    PosedLevel posed;
    ASSERT_TRUE(posed.level.loaded());
    script::Level& level = *posed.level.fixture.level;
    update_level_player_anim_clock_cod4(level, 0);
    LevelHitBoxHostCod4 host(level, level_hit_posing_cod4(level));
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
    EXPECT_TRUE(pose_all_bodies_cod4(host, {}).empty());
}

}  // namespace
}  // namespace brov::game::cod4
