#pragma once
// The fixtures of the CoD4 hit-box posing tests: a standing player's model
// written by the zone writer (head above the torso, an arm, a leg and the
// gun, every bone on tag_origin), the player anim set of its zone, and a
// running level with three players wearing it.

#include <gtest/gtest.h>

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
#include "tools/fixtures/cod4_player_model.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/playeranim_script.h"

namespace brov::game::cod4::testing {

using tools::FF_INLINE;

inline constexpr std::uint32_t POSE_XMODEL_TYPE = 3;
inline constexpr std::uint32_t POSE_RAW_FILE_TYPE = 31;

using PoseBox = tools::Cod4HitBox;

inline const std::vector<PoseBox>& standing_boxes() { return tools::cod4_standing_hit_boxes(); }

inline tools::FfXModel standing_xmodel() { return tools::ff_standing_player_xmodel("body_hit"); }
// The same player with the head on a spine joint the aim bends.
inline tools::FfXModel stooping_xmodel() { return tools::ff_stooping_player_xmodel("body_stoop"); }

// The zone of the player anim set: the tree, a player anim script (the
// project's unless given), the standing model and the stooping one.
inline std::shared_ptr<const brov::cod4::ZoneAssets> pose_zone(const std::string& script) {
    tools::ZoneImageWriter w(tools::cod4_standing_bone_strings(), 4);
    std::uint32_t entry = 0;
    w.entry(entry++, POSE_RAW_FILE_TYPE, FF_INLINE);
    tools::ff_raw_file(w, "animtrees/multiplayer.atr", "legs\n{\n\tpb_stand\n}\ntorso\n{\n\tpt_stand\n}\n");
    w.entry(entry++, POSE_RAW_FILE_TYPE, FF_INLINE);
    tools::ff_raw_file(w, "mp/playeranim.script", script);
    w.entry(entry++, POSE_XMODEL_TYPE, FF_INLINE);
    tools::ff_xmodel(w, standing_xmodel());
    w.entry(entry, POSE_XMODEL_TYPE, FF_INLINE);
    tools::ff_xmodel(w, stooping_xmodel());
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
