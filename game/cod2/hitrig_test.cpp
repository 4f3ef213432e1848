/*
 * Checks the hit rig and its poses on models and animations written to an in-memory source, so no
 * game files are needed. The first fixture makes a body, a helmet and a piece of gear for the
 * building tests; the second adds a numbered anim table, three animations and a pose state for the
 * posing tests. Where the fast code has to match the exact code, floats are compared by their
 * bits. Each fixture test gets its own source and model cache, so its counts of cached entries
 * start from zero.
 */
#include "game/cod2/hitrig.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <thread>

#include "cod2/model.h"
#include "fs/asset_source_testing.h"
#include "math/math.h"
#include "testing/log_capture.h"
#include "tools/fixtures/xanim_writer.h"
#include "tools/fixtures/xmodel_v20_writer.h"

namespace brov::game::cod2 {
namespace {

using fs::testing::MemorySource;

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 are equal as floats but
// differ here.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// One fixture model may expand into several files, and all of them have to be in the source before
// the model is loaded.
void put_model(MemorySource& source, const tools::XModelV20Fixture& m) {
    for (const tools::ZipEntry& e : tools::xmodel_v20_entries(m)) source.put(e.name, e.data);
}

// A body and the models worn with it.
class Cod2HitRigTest : public ::testing::Test {
protected:
    // The body goes by the name `body`, and the tests hang attachments on its head and on
    // `j_limb_0` to `j_limb_2`.
    void SetUp() override {
        brov::cod2::register_model_format_cod2();
        source_ = std::make_shared<MemorySource>();
        source_->kind = GameKind::Cod2;
        put_model(*source_, tools::player_rig_xmodel_v20("body", 4));
        // A helmet on the head: its own root, then a second "head" that
        // merges into the body's and a visor with a box.
        tools::XModelV20Fixture helmet = tools::simple_xmodel_v20("helmet", "helmet_a");
        helmet.parts.bones.push_back({"head", 0, {0, 0, 1}, {2000, 0, 0}, 2});
        helmet.parts.bones.push_back({"j_visor", 1, {1, 0, 0}, {0, 3000, 0}, 2});
        // One box for each of the three bones: the helmet's root and the two added above.
        helmet.xmodel.hit_boxes.assign(3, {{-1, -1, -1}, {1, 1, 1}});
        put_model(*source_, helmet);
        // Gear without boxes of its own below a boxed child.
        tools::XModelV20Fixture gear = tools::simple_xmodel_v20("gear", "gear_a");
        gear.parts.bones.push_back({"j_pouch", 0, {0, 1, 0}, {0, 0, 500}, 7});
        gear.xmodel.hit_boxes.assign(2, {{-1, -1, -1}, {1, 1, 1}});
        put_model(*source_, gear);
    }

    // Calls within one test share `cache_`, so a model loaded for one rig is reused by the next.
    // The last argument picks the CoD2 loader.
    Result<Cod2HitRig> rig(const HitRigModelSpec& spec) { return cod2_player_hit_pose(*source_, cache_, spec, true); }

    std::size_t bone(const Cod2HitRig& r, std::string_view name) {
        const auto i = world::bone_index_by_name(r.skeleton, name);
        EXPECT_TRUE(i.has_value()) << name;
        // A missing bone fails the test but still gives index 0, so the rest of the test can run
        // without reading an empty optional.
        return i.value_or(0);
    }

    // Held by shared pointer because the animation set built in the derived fixture keeps a share
    // of the source.
    std::shared_ptr<MemorySource> source_;
    HitRigModelCache cache_;
};

TEST(AnglesToQuatCod2, ZeroAndYaw) {
    EXPECT_EQ(angles_to_quat_cod2({0, 0, 0}), (math::Quat{0, 0, 0, 1}));
    // The expected half angle is made the same way on purpose: multiplied in long double, then
    // rounded to float once. For 90 degrees it is about 0.7854 radians, so the sine and the cosine
    // are both near 0.7071.
    const float hy = static_cast<float>(90.0L * static_cast<long double>(0.008726646259971648));
    const float s = static_cast<float>(math::sin(static_cast<double>(hy)));
    const float c = static_cast<float>(math::cos(static_cast<double>(hy)));
    const math::Quat q = angles_to_quat_cod2({0, 90, 0});
    // A pure yaw turns about the third axis, so the sine sits in the third component, the cosine
    // in the fourth, and the first two are zero.
    EXPECT_EQ(q, (math::Quat{0, 0, s, c}));
    EXPECT_EQ(bits(q[2]), bits(s));
}

TEST(AnglesToQuatCod2, FastDriverGivesTheExactBits) {
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> degrees(-720.0f, 720.0f);
    for (int i = 0; i < 3000; ++i) {
        // Every third round, 1000 of the 3000, has a roll of exactly zero, a value the random draw
        // would hardly ever give.
        const math::Vec3 a{degrees(rng), degrees(rng), i % 3 == 0 ? 0.0f : degrees(rng)};
        const math::Quat fast = angles_to_quat_cod2(a);
        const math::Quat exact = brov::cod2::angles_to_quat_exact_cod2(a);
        for (std::size_t c = 0; c < 4; ++c) ASSERT_EQ(bits(fast[c]), bits(exact[c])) << i << " " << c;
    }
}

TEST_F(Cod2HitRigTest, MissingBodyIsTheError) {
    const auto r = rig({"nobody", {}, 0});
    ASSERT_FALSE(r.has_value());
    // The loader's message reaches the caller unchanged, as the body's error is passed straight
    // on.
    EXPECT_EQ(r.error().message(), "xmodel/nobody not found in pk3s");
    // The failed load left no entry behind, not even an empty one.
    EXPECT_TRUE(cache_.models.empty());
}

TEST_F(Cod2HitRigTest, MissingAttachmentIsWarnedAndLeftOut) {
    // The capture has to be in place before the rig is built, or the warning would be missed.
    brov::testing::LogCapture log("hitrig_missing.log");
    const auto r = rig({"body", {{"nothing", "tag_weapon"}, {"gear", "j_limb_0"}}, 0});
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(log.text().find("cod2 player part 'nothing': xmodel/nothing not found in pk3s, drawing without it"),
              std::string::npos);
    // The body and the gear remain. The gear moves up to index 1, although it was second among the
    // attachments.
    ASSERT_EQ(r->models.size(), 2u);
    EXPECT_EQ(r->models[1].name, "gear");
    EXPECT_EQ(r->skeleton.bone_maps.size(), 2u);
    // Not kept: once the file is there the same cache loads it.
    EXPECT_EQ(cache_.models.size(), 2u);
    put_model(*source_, tools::simple_xmodel_v20("nothing", "nothing_a"));
    // The cache held the body and the gear; the retry now succeeds and adds a third entry.
    EXPECT_TRUE(load_hit_rig_model(cache_, *source_, "nothing", false, true).has_value());
    EXPECT_EQ(cache_.models.size(), 3u);
}

TEST_F(Cod2HitRigTest, IgnoreCollisionZeroesBoxesAndKeepsItsOwnEntry) {
    // Bit 0: the first gear takes no bullets; the second is the same model
    // with its boxes.
    const auto r = rig({"body", {{"gear", "j_limb_0"}, {"gear", "j_limb_1"}}, 1});
    ASSERT_TRUE(r.has_value());
    // The three entries are the body, the stripped gear and the boxed gear.
    EXPECT_EQ(cache_.models.size(), 3u);
    EXPECT_TRUE(cache_.models.count({"gear", true}));
    EXPECT_TRUE(cache_.models.count({"gear", false}));
    // Map 0 is the body's, so the attachments start at 1. The pouches are reached through the maps
    // because both gears have a bone of that name, and a lookup by name could not tell them apart.
    const auto& first = r->skeleton.bone_maps[1];
    const auto& second = r->skeleton.bone_maps[2];
    // The pouch was added last to the gear, so it is the last entry of the gear's map.
    const std::size_t stripped_pouch = first.back();
    const std::size_t boxed_pouch = second.back();
    EXPECT_EQ(r->skeleton.bones[stripped_pouch].maxs, (math::Vec3{}));
    EXPECT_EQ(r->hit_box_mask[stripped_pouch], 0);
    EXPECT_EQ(r->hit_box_mask[boxed_pouch], 1);
    // Ancestors of a box are in the mask, the root without a box of its own
    // included.
    EXPECT_EQ(r->hit_box_mask[bone(*r, "tag_origin")], 1);
    // The limb is marked in any case because the boxed gear hangs on it.
    EXPECT_EQ(r->hit_box_mask[bone(*r, "j_limb_1")], 1);
}

TEST_F(Cod2HitRigTest, FirstModelWinsABaseRotation) {
    const auto r = rig({"body", {{"helmet", "head"}}, 0});
    ASSERT_TRUE(r.has_value());
    const auto body_infos = read_model_bone_infos_cod2(*source_, "body");
    const auto helmet_infos = read_model_bone_infos_cod2(*source_, "helmet");
    ASSERT_TRUE(body_infos.has_value());
    ASSERT_TRUE(helmet_infos.has_value());
    // Both models have a head, and the two are merged into one skeleton bone, so only one of their
    // rotations can be kept.
    const std::size_t head = bone(*r, "head");
    ASSERT_TRUE(r->base_rotations[head].has_value());
    // The head is bone 6 in the body's parts and bone 1 in the helmet's.
    EXPECT_EQ(*r->base_rotations[head], (*body_infos)[6].local_rotation);
    // Guards the check above: if both models gave the head the same rotation, it could not show
    // which one won.
    EXPECT_NE(*r->base_rotations[head], (*helmet_infos)[1].local_rotation);
    // The visor is in the helmet alone, so the helmet's rotation fills the slot that the body left
    // empty.
    EXPECT_EQ(*r->base_rotations[bone(*r, "j_visor")], (*helmet_infos)[2].local_rotation);
    // A root has no local rotation to offer, so its slot stays empty.
    EXPECT_FALSE(r->base_rotations[bone(*r, "tag_origin")].has_value());
    EXPECT_EQ(read_model_bone_infos_cod2(*source_, "absent").error().message(), "xmodel/absent not found");
}

// Models that the source holds itself, with no model files behind them.
class OwnModelsSource : public MemorySource {
public:
    std::map<std::string, std::shared_ptr<const world::XModelV14>, std::less<>> models;
    // An unknown name gives an optional that does hold a result, and that result is an error. This
    // is not the same as an empty optional.
    std::optional<fs::XModelResult> xmodel_by_name(std::string_view name) const override {
        const auto it = models.find(name);
        if (it == models.end()) {
            return std::optional<fs::XModelResult>(std::in_place, make_error("{} is not in the zones", name));
        }
        return std::optional<fs::XModelResult>(std::in_place, it->second);
    }
};

TEST(HitRigOwnModels, BaseRotationsComeFromTheLoadedBones) {
    OwnModelsSource source;
    auto model = std::make_shared<world::XModelV14>();
    world::ModelBone root;
    root.name = "tag_origin";
    // Deliberately not the identity: the empty slot expected below then shows that the root's
    // rotation was skipped, not that it happened to be neutral.
    root.local_rotation = {0.5f, 0.5f, 0.5f, 0.5f};
    world::ModelBone child;
    child.name = "pelvis";
    child.parent = 0;
    child.local_rotation = {0, 0.6f, 0, 0.8f};
    // With the box's other corner left at zero, the longest side is 1, which is enough to count as
    // a box.
    child.maxs = {1, 1, 1};
    model->bones = {root, child};
    source.models.emplace("zone_body", model);
    HitRigModelCache cache;
    // There is no parts file for this name, so reading one fails and the rotations come from the
    // bones set above. The false picks the loader that asks the source for its own models.
    const auto r = cod2_player_hit_pose(source, cache, {"zone_body", {}, 0}, false);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->base_rotations[0].has_value());
    EXPECT_EQ(r->base_rotations[1], (math::Quat{0, 0.6f, 0, 0.8f}));
    // Only the pelvis has a box; the root is marked as its ancestor.
    EXPECT_EQ(r->hit_box_mask, (std::vector<std::uint8_t>{1, 1}));
}

// ---------------------------------------------------------------------------
// Posing.

// A player anim table of numbered anims and their files.
class Cod2HitPoseTest : public Cod2HitRigTest {
protected:
    void SetUp() override {
        // Has to run first, since the animations below are put into the source it creates.
        Cod2HitRigTest::SetUp();
        auto script = std::make_shared<anim::PlayerAnimScript>();
        const std::vector<std::string> names{"root", "stand", "walk", "aim"};
        for (const std::string& n : names) script->tree.nodes.push_back({n, {}, false, false, false});
        // The numbering is the identity, so an anim number is also the index into `names`: 1 is
        // stand, 2 is walk and 3 is aim. No file is put for number 0.
        script->numbering.order = {0, 1, 2, 3};
        put_anim("stand", dense_anim({"pelvis", "back_low", "j_limb_0"}, 10));
        // The capital in "Pelvis" tests the lower-casing of part names, and "no_such_bone" tests a
        // part that no skeleton bone takes.
        put_anim("walk", sparse_anim({"Pelvis", "back_mid", "no_such_bone"}, 30));
        put_anim("aim", dense_anim({"back_up", "neck", "head"}, 4));
        // The cache starts empty, so each animation is read from the source when a pose first
        // needs it.
        anims_ = snapshot_hit_pose_anims(script, std::make_shared<world::XAnimCache>(), source_);
        state_.legs.mode = 3;
        state_.torso.mode = 3;
        // The torso clock carries the weights of both layers: 0.75 for the torso and 1 for the
        // legs.
        state_.torso.torso_weight = anim::held_blend(0.75f, 0);
        state_.torso.legs_weight = anim::held_blend(1.0f, 0);
        state_.origin = {100, 200, 8};
        state_.angles = {0, 45, 0};
    }

    // Every part has a rotation and a translation key on each frame. The values change with the
    // frame and the part, so a mix-up of either shows in the pose.
    static tools::XAnimSpec dense_anim(std::vector<std::string> parts, std::uint16_t frames) {
        tools::XAnimSpec spec;
        spec.frame_count = frames;
        spec.framerate = 20;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            tools::XAnimPartSpec part;
            part.name = parts[p];
            for (std::uint16_t f = 0; f < frames; ++f) {
                // The cast holds up to 37 frames: 900 * 36 is 32400, while 900 * 37 would pass the
                // 16-bit limit of 32767.
                part.rot.push_back({static_cast<std::int16_t>(900 * f), static_cast<std::int16_t>(300 * p), 1200});
                part.trans.push_back({0.5f * f, 1.0f, static_cast<float>(p)});
            }
            spec.parts.push_back(part);
        }
        return spec;
    }
    // Keys sit on a few frames only, so most times fall between two keys. The last rotation key is
    // on frame 29, so `frames` must be at least 30.
    static tools::XAnimSpec sparse_anim(std::vector<std::string> parts, std::uint16_t frames) {
        tools::XAnimSpec spec;
        spec.frame_count = frames;
        spec.framerate = 30;
        spec.flags = 1;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            tools::XAnimPartSpec part;
            part.name = parts[p];
            part.rot = {{0, 0, 3000}, {4000, 0, -3000}, {-2000, 8000, 0}};
            part.rot_frames = {0, 11, 29};
            part.trans = {{1, 2, 3}, {-4, 0.25f, 8}};
            // The first key is after frame 0 and the last is before the end, so times outside the
            // keyed range are covered too.
            part.trans_frames = {3, 20};
            spec.parts.push_back(part);
        }
        return spec;
    }
    // The files go under "xanim/", while the anim table and the loader use the bare name.
    void put_anim(const std::string& name, const tools::XAnimSpec& spec) { source_->put("xanim/" + name, tools::write_xanim(spec)); }

    // `time` is in seconds: 0.2 at 20 frames a second is frame 4.
    static anim::AnimSlot slot(std::uint32_t anim, float time) {
        anim::AnimSlot s;
        s.anim = anim;
        s.time_base = time;
        return s;
    }

    HitPoseAnims anims_;
    PlayerPoseState state_;
};

TEST(AnimClockLayerWeights, TorsoFirstThenLegsAtTheOffsetTime) {
    anim::AnimClock clock;
    clock.mode = 3;
    clock.torso_weight = anim::held_blend(0.25f, 0);
    clock.legs_weight = anim::held_blend(0.5f, 0);
    // The two weights differ, so a swapped pair would fail.
    EXPECT_EQ(anim::anim_clock_layer_weights(clock, 100), (std::pair<float, float>{0.25f, 0.5f}));
    clock.torso_weight = anim::dropped_blend(0.25f, 1000);
    clock.weight_offset_ms = 0;
    const float at_start = anim::anim_clock_layer_weights(clock, 1000).first;
    // The offset is added to the time asked for: 500 with an offset of 500 reads the fade at the
    // same moment, 1000, as the call above with no offset.
    clock.weight_offset_ms = 500;
    EXPECT_EQ(anim::anim_clock_layer_weights(clock, 500).first, at_start);
}

TEST_F(Cod2HitPoseTest, LayersOrderStepsByAnimNumberStably) {
    // The samples go in as anims 3, 1, 1 with three different weights, so the weight tells which
    // sample each sorted step came from.
    state_.legs.fading[0] = {slot(3, 0.1f), anim::held_blend(0.5f, 0)};
    state_.legs.fading[1] = {slot(1, 0.2f), anim::held_blend(0.25f, 0)};
    state_.legs.main = slot(1, 0.3f);
    state_.legs.weight = anim::held_blend(0.125f, 0);
    state_.torso.main = slot(2, 0.0f);
    state_.torso.weight = anim::held_blend(1.0f, 0);
    // The unused fade slots are marked empty, which leaves three steps for the legs and one for
    // the torso.
    for (std::size_t i = 2; i < state_.legs.fading.size(); ++i)
        state_.legs.fading[i].weight.timing = anim::FADING_EMPTY;
    for (auto& f : state_.torso.fading) f.weight.timing = anim::FADING_EMPTY;
    const auto layers = hit_pose_anim_layers(state_, anims_, 1000, true);
    // Layer 0 is the legs and layer 1 the torso, the reverse of the order in which the clock gives
    // the weights.
    EXPECT_EQ(layers[0].weight, 1.0f);
    EXPECT_EQ(layers[1].weight, 0.75f);
    ASSERT_EQ(layers[0].steps.size(), 3u);
    EXPECT_EQ(layers[0].steps[0].name, "stand");
    // The fading stand (0.25) stays ahead of the main stand (0.125), as it was before the sort.
    EXPECT_EQ(layers[0].steps[0].weight, 0.25f);
    EXPECT_EQ(layers[0].steps[1].name, "stand");
    EXPECT_EQ(layers[0].steps[1].weight, 0.125f);
    EXPECT_EQ(layers[0].steps[2].name, "aim");
    ASSERT_EQ(layers[1].steps.size(), 1u);
    EXPECT_EQ(layers[1].steps[0].name, "walk");
    // 0.2 s at 20 frames a second of a 10-frame anim.
    EXPECT_EQ(layers[0].steps[0].fraction, (0.2f * 20.0f) / 9.0f);
}

TEST_F(Cod2HitPoseTest, PoseDrivesBonesAndPlacesTagOrigin) {
    // The 1 strips the gear, so its pouch has no box and the two masks below treat it differently.
    const auto r = rig({"body", {{"gear", "j_limb_2"}}, 1});
    ASSERT_TRUE(r.has_value());
    for (auto& f : state_.legs.fading) f.weight.timing = anim::FADING_EMPTY;
    for (auto& f : state_.torso.fading) f.weight.timing = anim::FADING_EMPTY;
    // The legs play walk and the torso plays aim, so the bone-map cache should end with two
    // entries.
    state_.legs.main = slot(2, 0.4f);
    state_.legs.weight = anim::held_blend(1.0f, 0);
    state_.torso.main = slot(3, 0.1f);
    state_.torso.weight = anim::held_blend(1.0f, 0);
    state_.controllers[1] = {10, 0, 0};
    const auto all = cod2_hit_bone_boxes(state_, *r, anims_, 1000, false);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), r->skeleton.bones.size());
    const DObjPose& origin = (*all)[bone(*r, "tag_origin")];
    // The origin bone has no parent, so its world pose is the state's origin and angles unchanged.
    EXPECT_EQ(origin.t, state_.origin);
    EXPECT_EQ(origin.q, angles_to_quat_cod2(state_.angles));
    // Both animations' bone maps are kept; the lower-case lookup found
    // "Pelvis".
    EXPECT_EQ(r->bone_maps->size(), 2u);
    // Asking the same cache gives the same animation object, so the map returned below is the one
    // the pose built.
    const auto walk = world::load_xanim_cached(*anims_.xanims, *source_, "walk");
    const auto map = anim_bone_map_cached(*r, walk);
    ASSERT_EQ(map->size(), 3u);
    EXPECT_EQ((*map)[0], (std::pair<std::uint8_t, std::uint32_t>{1, static_cast<std::uint32_t>(bone(*r, "pelvis"))}));
    // Only the flag is checked for the unknown part, as the index beside it means nothing when the
    // flag is 0.
    EXPECT_EQ((*map)[2].first, 0);

    // Only the boxed bones and their ancestors: the stripped gear is zero.
    const auto boxed = cod2_hit_bone_boxes(state_, *r, anims_, 1000, true);
    ASSERT_TRUE(boxed.has_value());
    const std::size_t pouch = r->skeleton.bone_maps[1].back();
    EXPECT_EQ(r->hit_box_mask[pouch], 0);
    const DObjPose zero{};
    EXPECT_EQ((*boxed)[pouch].q, zero.q);
    EXPECT_EQ((*boxed)[pouch].weight, 0.0f);
    // The same bone has a weight when all bones are asked for, so the zeros above come from the
    // mask.
    EXPECT_NE((*all)[pouch].weight, 0.0f);
    const std::size_t head = bone(*r, "head");
    // Leaving bones out must not change the ones that remain, which holds because the mask keeps
    // every ancestor of a boxed bone.
    EXPECT_EQ((*boxed)[head].q, (*all)[head].q);
    EXPECT_EQ((*boxed)[head].t, (*all)[head].t);
}

TEST_F(Cod2HitPoseTest, UnanimatedBonesTakeTheirBaseRotations) {
    const auto r = rig({"body", {}, 0});
    ASSERT_TRUE(r.has_value());
    anim::AnimTreePose pose;
    // Every bone gets a recognizable pose but only bone 1 is marked as touched, so bones 0 and 2
    // show that unmarked values are ignored.
    pose.bones.assign(r->skeleton.bones.size(), DObjPose{{1, 2, 3, 4}, {5, 6, 7}, 1});
    pose.touched.assign(r->skeleton.bones.size(), 0);
    pose.touched[1] = 1;
    const auto local = fill_unanimated_bones(pose, *r);
    EXPECT_EQ(local[1].q, (math::Quat{1, 2, 3, 4}));
    // Bone 0 is the root and has no base rotation, so it falls back to the identity.
    EXPECT_EQ(local[0].q, math::IDENTITY_QUAT);
    EXPECT_EQ(local[0].t, (math::Vec3{}));
    EXPECT_EQ(local[2].q, *r->base_rotations[2]);
    EXPECT_EQ(local[2].t, (math::Vec3{}));
}

TEST_F(Cod2HitPoseTest, SkeletonWithoutNeckPosesTheOtherControllers) {
    tools::XModelV20Fixture body = tools::player_rig_xmodel_v20("neckless", 2);
    // Bone 5 is the body's neck. Under another name it stays in the chain as the head's parent,
    // but the neck controller no longer finds it.
    body.parts.bones[5].name = "nape";
    put_model(*source_, body);
    const auto r = rig({"neckless", {}, 0});
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(world::bone_index_by_name(r->skeleton, "neck").has_value());
    const auto base = cod2_hit_bone_boxes(state_, *r, anims_, 0, false);
    state_.controllers[4] = {30, 20, 10};  // neck: nothing takes it
    const auto same = cod2_hit_bone_boxes(state_, *r, anims_, 0, false);
    // The neck's angles stay set, so the only change from the pose before is the head's.
    state_.controllers[5] = {30, 20, 10};  // head
    const auto turned = cod2_hit_bone_boxes(state_, *r, anims_, 0, false);
    ASSERT_TRUE(base && same && turned);
    const std::size_t head = bone(*r, "head");
    EXPECT_EQ((*same)[head].q, (*base)[head].q);
    EXPECT_NE((*turned)[head].q, (*base)[head].q);
    // Controlled: the head's world rotation is its parent's times its own
    // angles' rotation.
    EXPECT_EQ((*turned)[head].q, brov::cod2::dobj_quat_product_exact((*turned)[bone(*r, "nape")].q,
                                                                      angles_to_quat_cod2({30, 20, 10})));
}

// The exact passes serve as the reference: each round poses one random state both ways and expects
// equal bits for every bone.
TEST_F(Cod2HitPoseTest, PoseGivesTheExactPassBitsOverSeededStates) {
    const auto r = rig({"body", {{"helmet", "head"}}, 0});
    ASSERT_TRUE(r.has_value());
    std::mt19937 rng(89);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 60; ++round) {
        PlayerPoseState s = state_;
        for (auto& f : s.legs.fading) f.weight.timing = anim::FADING_EMPTY;
        for (auto& f : s.torso.fading) f.weight.timing = anim::FADING_EMPTY;
        // The numbers run from 1 to 3, which leaves out anim 0, as it has no file. The fading
        // weight lies between 0.25 and 0.75, so both legs anims take part in the blend.
        s.legs.fading[0] = {slot(1 + rng() % 3, unit(rng) + 1.0f), anim::held_blend(0.5f + unit(rng) * 0.25f, 0)};
        s.legs.main = slot(1 + rng() % 3, unit(rng) + 1.0f);
        s.legs.weight = anim::held_blend(1.0f, 0);
        s.torso.main = slot(1 + rng() % 3, unit(rng) + 1.0f);
        s.torso.weight = anim::held_blend(0.5f + unit(rng) * 0.5f, 0);
        s.origin = {unit(rng) * 2000, unit(rng) * 2000, unit(rng) * 200};
        s.angles = {unit(rng) * 30, unit(rng) * 360, unit(rng) * 10};
        for (auto& c : s.controllers) c = {unit(rng) * 45, unit(rng) * 45, unit(rng) * 10};
        // Even rounds use the hit-box mask and odd ones all bones, 30 of each.
        const bool boxes_only = round % 2 == 0;
        const auto got = cod2_hit_bone_boxes(s, *r, anims_, 1000 + round * 50, boxes_only);
        const auto want = cod2_hit_bone_boxes_exact(s, *r, anims_, 1000 + round * 50, boxes_only);
        ASSERT_TRUE(got && want);
        ASSERT_EQ(got->size(), want->size());
        for (std::size_t i = 0; i < got->size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " bone " << i);
            for (std::size_t c = 0; c < 4; ++c) ASSERT_EQ(bits((*got)[i].q[c]), bits((*want)[i].q[c]));
            for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(bits((*got)[i].t[c]), bits((*want)[i].t[c]));
            ASSERT_EQ(bits((*got)[i].weight), bits((*want)[i].weight));
        }
    }
}

TEST_F(Cod2HitPoseTest, TwoThreadsBuildOneBoneMap) {
    const auto r = rig({"body", {}, 0});
    ASSERT_TRUE(r.has_value());
    // Loaded before the threads start, so both ask for the map of one and the same animation
    // object.
    const auto stand = world::load_xanim_cached(*anims_.xanims, *source_, "stand");
    ASSERT_NE(stand, nullptr);
    std::shared_ptr<const AnimBoneMap> a, b;
    std::thread t1([&] { a = anim_bone_map_cached(*r, stand); });
    std::thread t2([&] { b = anim_bone_map_cached(*r, stand); });
    t1.join();
    t2.join();
    // Shared pointers compare by address, so this holds only if both threads got the same map, not
    // two equal ones.
    EXPECT_EQ(a, b);
    EXPECT_EQ(r->bone_maps->size(), 1u);
}

TEST_F(Cod2HitPoseTest, SnapshotCopiesTheCacheAsItStands) {
    auto cache = std::make_shared<world::XAnimCache>();
    ASSERT_NE(world::load_xanim_cached(*cache, *source_, "stand"), nullptr);
    // Taken between the two loads, so the walk loaded afterwards reaches the live cache only: 2
    // entries there against 1 in the set.
    const HitPoseAnims set = snapshot_hit_pose_anims(anims_.script, cache, source_);
    ASSERT_NE(world::load_xanim_cached(*cache, *source_, "walk"), nullptr);
    EXPECT_EQ(cache->size(), 2u);
    EXPECT_EQ(set.xanims->size(), 1u);
    EXPECT_EQ(set.xanims->entries().count("stand"), 1u);
    // The script is shared with the set, not copied.
    EXPECT_EQ(set.script, anims_.script);
}

}  // namespace
}  // namespace brov::game::cod2
