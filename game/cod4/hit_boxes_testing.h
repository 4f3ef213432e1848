#pragma once
// The fixtures of the CoD4 hit-box posing tests: a standing player's model
// written by the zone writer (head above the torso, an arm, a leg and the
// gun, every bone on tag_origin), the player anim set of its zone, and a
// running level with three players wearing it.

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "cod4/zone_testing.h"
#include "game/cod4/anim.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/host_state.h"
#include "game/cod4/player_anim_tables.h"
#include "game/cod4/pmove_wire.h"
#include "game/combat/combat_tables.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod4::testing {

using tools::FF_INLINE;

inline constexpr std::uint32_t POSE_XMODEL_TYPE = 3;
inline constexpr std::uint32_t POSE_RAW_FILE_TYPE = 31;

template <typename T>
inline void put_word(std::vector<std::uint8_t>& out, T value) {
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
inline const std::vector<PoseBox>& standing_boxes() {
    static const std::vector<PoseBox> boxes{{"tag_origin", {0, 0, 0}, {0, 0, 0}, 0},
                                            {"j_head", {-6, -6, 60}, {6, 6, 72}, 2},
                                            {"j_spineupper", {-10, -15, 30}, {10, 15, 60}, 4},
                                            {"j_shoulder_ri", {-4, -25, 40}, {4, -16, 56}, 6},
                                            {"j_hip_ri", {-6, -10, 0}, {6, 0, 30}, 12},
                                            {"tag_weapon", {20, 16, 40}, {40, 20, 45}, 18}};
    return boxes;
}

inline tools::FfXModel standing_xmodel() {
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
inline std::shared_ptr<const brov::cod4::ZoneAssets> pose_zone(const std::string& script) {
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

inline std::shared_ptr<const PlayerAnimSetCod4> pose_set(const std::string& script = tools::cod2_playeranim_script_text()) {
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
    Cod4FrameClients level;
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

}  // namespace brov::game::cod4::testing
