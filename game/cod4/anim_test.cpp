/*
 * Exercises load_anims_cod4 and the set it builds against two small in-memory zones. Both zones
 * hold entries whose names differ only in case, and they give different strings to the same string
 * index, so a result shows which zone it came from. Tests that need a failure or other data change
 * a fresh copy of the zones before loading. The cases cover failed loads, raw file access, clips
 * and tracks, model skeletons and the sampling step.
 */
#include "game/cod4/anim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/anim/animtree.h"
#include "testing/log_capture.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::ZoneAssets;
using brov::cod4::assets::misc::RawFile;
using brov::cod4::assets::model::XAnim;
using brov::cod4::assets::model::XModel;

// The leaves cover the loader's cases: pb_stand is named twice under legs, pb_broken once under
// each of the two parts, and pb_missing is in neither zone. bh_rotors is a leaf here as well as a
// name the loader adds by itself.
constexpr std::string_view PLAYER_TREE_TEXT =
    "// the player tree with CoD4 "
    "names\nlegs\n{\n\tpb_stand\n\tpb_run\n\tpb_stand\n\tpb_broken\n\tpb_missing\n}\n"
    "torso\n{\n\tpt_stand\n\tpb_broken\n\tbh_rotors\n}\n";

// The data is exactly the bytes of `text`, with no terminating zero.
RawFile raw_file(std::string name, std::string_view text) {
    return RawFile{std::move(name), std::vector<std::uint8_t>(text.begin(), text.end())};
}

// An anim of one bone without rotation or translation; `broken` makes its
// counts disagree with its names.
XAnim set_anim(std::string name, std::uint16_t bone_name, bool broken = false) {
    XAnim a;
    a.name = std::move(name);
    a.frame_count = 10;
    a.frame_rate = 20.0f;
    a.bone_names = {bone_name};
    a.bone_counts = {1, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    // Zeroing the first count leaves no bone kind that accounts for the single name, which is the
    // mismatch the decoder reports.
    if (broken) a.bone_counts[0] = 0;
    a.dataByte = {0};
    return a;
}

// body with a root and one bone below it.
XModel set_model(std::string name, std::uint8_t parent_offset = 1) {
    XModel m;
    m.name = std::move(name);
    m.num_bones = 2;
    m.num_root_bones = 1;
    m.bone_names = {1, 2};
    m.parent_list = {parent_offset};
    // The bytes are four little-endian 16-bit components for the one bone below the root: 0, 0, 0
    // and 0x7FFF, which is 32767.
    m.bone_quats = {0, 0, 0, 0, 0, 0, 0xFF, 0x7F};
    m.bone_trans.assign(16, 0);
    return m;
}

// list() returns pointers to this object's own members, so the object must stay alive and in place
// while they are used.
struct SetZones {
    ZoneAssets first;
    ZoneAssets second;
    std::vector<const ZoneAssets*> list() const { return {&first, &second}; }
};

SetZones set_zones() {
    SetZones z;
    // Index 2 means "pelvis" here and "j_head" in the second zone; the tests use this to tell
    // whose strings resolved a name.
    z.first.script_strings = {std::nullopt, "tag_origin", "pelvis"};
    z.first.kept.raw_files = {raw_file("maps/mp/other.gsc", "x"),
                              raw_file("AnimTrees/MultiPlayer.ATR", PLAYER_TREE_TEXT)};
    // PB_RUN competes with the second zone's pb_run. The two use different bone indices, 2 and 1,
    // so the winner can be recognised.
    z.first.kept.xanims = {set_anim("PB_RUN", 2), set_anim("pb_broken", 1, true), set_anim("bh_rotors", 1)};
    // A parent offset of 0 makes body_bad a model that gets no skeleton.
    z.first.kept.xmodels = {set_model("Body_A"), set_model("body_bad", 0)};
    z.second.script_strings = {std::nullopt, "j_spine", "j_head"};
    z.second.kept.raw_files = {raw_file("mp/playeranim.script", tools::cod2_playeranim_script_text()),
                               raw_file("animtrees/multiplayer.atr", "ignored, the first zone's wins")};
    z.second.kept.xanims = {set_anim("pb_stand", 1), set_anim("pb_run", 1), set_anim("pt_stand", 2)};
    z.second.kept.xmodels = {set_model("body_x")};
    return z;
}

TEST(PlayerAnimSetCod4, MissingRawFilesFailTheLoad) {
    SetZones z = set_zones();
    // The script is the first raw file of the second zone, so this erases its only copy while both
    // trees remain.
    z.second.kept.raw_files.erase(z.second.kept.raw_files.begin());
    auto r = load_anims_cod4(z.list(), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().joined(), "no zone carries mp/playeranim.script");
    z = set_zones();
    // The tree is the last raw file in each zone. Both copies have to go, since either one would
    // satisfy the search.
    z.first.kept.raw_files.pop_back();
    z.second.kept.raw_files.pop_back();
    r = load_anims_cod4(z.list(), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().joined(), "no zone carries animtrees/multiplayer.atr");
}

TEST(PlayerAnimSetCod4, TreeParseErrorIsTheLoadsError) {
    SetZones z = set_zones();
    // The first zone's tree is replaced, and it is the entry the search finds; the second zone's
    // tree does not stand in for one that fails to parse.
    z.first.kept.raw_files.back() = raw_file("animtrees/multiplayer.atr", "// nothing\n");
    auto r = load_anims_cod4(z.list(), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().joined(), anim::build_animtree("// nothing\n").error().joined());
}

TEST(PlayerAnimSetCod4, RawFilesAreKeptUnderTheirPaths) {
    const SetZones z = set_zones();
    auto set = load_anims_cod4(z.list(), {});
    ASSERT_TRUE(set) << set.error().joined();
    const PlayerAnimSetCod4& s = **set;
    ASSERT_EQ(s.raw_files.size(), 2u);
    // The key is the loader's own path, although the zone spells the entry
    // "AnimTrees/MultiPlayer.ATR".
    const auto& tree = s.raw_files.at("animtrees/multiplayer.atr");
    EXPECT_EQ(std::string(tree.begin(), tree.end()), PLAYER_TREE_TEXT);
    EXPECT_TRUE(s.raw_files.contains("mp/playeranim.script"));
    const auto script = s.read_file("MP/PlayerAnim.Script");
    ASSERT_TRUE(script);
    EXPECT_EQ(std::string(script->begin(), script->end()), tools::cod2_playeranim_script_text());
    EXPECT_TRUE(s.has_file("AnimTrees/multiplayer.atr"));
    // The first zone does hold this file, but the set keeps only the tree and the script.
    EXPECT_FALSE(s.has_file("maps/mp/other.gsc"));
    // One letter short of the real path: the whole name has to match, not just a prefix.
    EXPECT_FALSE(s.read_file("mp/playeranim.scrip"));
    EXPECT_EQ(s.game_kind(), GameKind::Cod4);
}

TEST(PlayerAnimSetCod4, LeavesAndTheRotorsLoadOnce) {
    const SetZones z = set_zones();
    brov::testing::LogCapture log("player_anim_set_cod4.log");
    auto set = load_anims_cod4(z.list(), {});
    ASSERT_TRUE(set) << set.error().joined();
    const PlayerAnimSetCod4& s = **set;
    std::vector<std::string> names;
    for (const auto& [name, clip] : s.clips) names.push_back(name);
    // The map yields names in sorted order and holds pb_stand once despite its two leaves. The
    // broken and the missing anim are absent.
    EXPECT_EQ(names, (std::vector<std::string>{"bh_rotors", "pb_run", "pb_stand", "pt_stand"}));
    for (const auto& [name, clip] : s.clips) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(s.tracks.contains(name));
        // A frame_count of 10 in the zone becomes 11 frames in the clip.
        EXPECT_EQ(clip->frames, 11u);
        EXPECT_EQ(clip->framerate, 20.0f);
    }
    // The first zone's PB_RUN wins over the second's pb_run; names resolve
    // through the holding zone's strings.
    EXPECT_EQ(s.clips.at("pb_run")->name, "PB_RUN");
    // PB_RUN uses index 2 of the first zone, "pelvis"; read through the second zone's strings it
    // would be "j_head".
    EXPECT_EQ(s.tracks.at("pb_run")->bone_names, (std::vector<std::string>{"pelvis"}));
    EXPECT_EQ(s.clips.at("pt_stand")->parts.at(0).name, "j_head");

    // Named twice, failed twice: warned twice.
    const std::string text = log.text();
    const std::string warning =
        "cod4 anim pb_broken: pb_broken: bone counts [0, 0, 0, 0, 0, 0, 0, 0, 1, 1] for 1 names";
    std::size_t count = 0;
    // The search resumes one character after each hit, so every occurrence in the log is counted.
    for (std::size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << text;
    EXPECT_NE(text.find("brov_cod4::anim"), std::string::npos) << text;
    // A leaf that no zone can supply leaves no trace in the log.
    EXPECT_EQ(text.find("pb_missing"), std::string::npos) << text;
}

TEST(PlayerAnimSetCod4, ModelsAndSkeletons) {
    const SetZones z = set_zones();
    const auto bones_a = brov::cod4::model_bone_list_cod4(z.first, set_model("Body_A"));
    ASSERT_TRUE(bones_a);
    ModelBoneMapCod4 models;
    models["Body_A"] = *bones_a;
    // Both spellings find the zone's Body_A, so each gets a skeleton under its own key. body_bad
    // has an unusable parent offset and body_none is in no zone, so neither gets one, yet both
    // stay in the lower-cased bone lists.
    models["body_a"] = {};
    models["body_bad"] = {};
    models["body_none"] = {};
    models["body_x"] = *bones_a;
    auto set = load_anims_cod4(z.list(), models);
    ASSERT_TRUE(set) << set.error().joined();
    const PlayerAnimSetCod4& s = **set;

    std::vector<std::string> skeletons;
    for (const auto& [name, skeleton] : s.model_skeletons) skeletons.push_back(name);
    EXPECT_EQ(skeletons, (std::vector<std::string>{"Body_A", "body_a", "body_x"}));
    const auto& a = s.model_skeletons.at("body_a");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].first, "tag_origin");
    EXPECT_EQ(a[0].second.rotation, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(a[1].first, "pelvis");
    EXPECT_EQ(a[1].second.rotation, (std::array<float, 4>{0, 0, 0, brov::cod4::xanim_component_cod4(32767)}));
    // The bone list passed in for body_x came from Body_A and says "pelvis". "j_head" shows that
    // the skeleton is built from the zone's model and strings, not from that list.
    EXPECT_EQ(s.model_skeletons.at("body_x")[1].first, "j_head");

    std::vector<std::string> lowered;
    for (const auto& [name, bones] : s.models) lowered.push_back(name);
    EXPECT_EQ(lowered, (std::vector<std::string>{"body_a", "body_bad", "body_none", "body_x"}));
    // "body_a" comes after "Body_A" in the map's order and replaces it.
    EXPECT_TRUE(s.models.at("body_a").empty());
}

TEST(PlayerAnimSetCod4, LeafStepSamplesTheSetsTracks) {
    SetZones z = set_zones();
    // Entry 0 of the second zone is pb_stand. Its new data gives the bone one fixed rotation, the
    // shorts 0 and 32767, and one fixed translation, the little-endian floats 1, 2 and 3.
    z.second.kept.xanims[0].bone_counts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1};
    z.second.kept.xanims[0].dataShort = {0, 0, 0xFF, 0x7F};
    z.second.kept.xanims[0].dataInt = {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40};
    auto set = load_anims_cod4(z.list(), {});
    ASSERT_TRUE(set) << set.error().joined();
    const anim::AnimLeafStep step = player_anim_leaf_cod4(**set);

    anim::AnimTreeEvalNode leaf;
    leaf.time = 0.5f;
    leaf.anim = (*set)->clips.at("pb_stand");
    // The single entry directs the anim's bone to out[1], so out[0] must keep weight 0.
    leaf.bone_map = {{1, 1}};
    std::vector<anim::AnimBoneAccum> out(2);
    step(leaf, 0.5f, out);
    // The step adds the sample scaled by the weight 0.5: the rotation (0, 0, 0, 1) gives a last
    // component of 0.5, and the translation (1, 2, 3) gives (0.5, 1, 1.5).
    EXPECT_EQ(out[1].q, (std::array<float, 4>{0, 0, 0, 0.5f}));
    EXPECT_EQ(out[1].t, (std::array<float, 3>{0.5f, 1.0f, 1.5f}));
    EXPECT_EQ(out[1].weight, 0.5f);
    EXPECT_EQ(out[0].weight, 0.0f);

    // Tracks are looked up by the clip's name, so a clip the set does not know must leave the
    // output as it was.
    auto stranger = std::make_shared<world::XAnimV14>();
    stranger->name = "not_in_the_set";
    leaf.anim = stranger;
    std::vector<anim::AnimBoneAccum> untouched(2);
    step(leaf, 0.5f, untouched);
    EXPECT_EQ(untouched[1].weight, 0.0f);
}

}  // namespace
}  // namespace brov::game::cod4
