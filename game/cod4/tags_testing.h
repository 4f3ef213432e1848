#pragma once
// A posed player for the tag and weapon-drop tests on a loaded CoD4 level:
// the zone writer's player anim set, and a hit-box model "body_tagged" of
// two bones, "tag_origin" at the model origin and "tag_weapon_right" at a
// given offset from it. The level's own posing is left out, so the bones
// stand in their bind pose; any other model has no hit-box model.

#include <memory>
#include <string_view>

#include "game/cod4/hit_boxes_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/player_anim_tables.h"
#include "world/skeleton.h"

namespace brov::game::cod4::testing {

inline constexpr std::string_view TAGGED_BODY_MODEL = "body_tagged";

inline void pose_tagged_players(HostState& cod4, const math::Vec3& hand) {
    keep_player_anim_source_cod4(cod4, pose_set());
    auto skeleton = std::make_shared<world::Skeleton>();
    world::SkeletonBone root;
    root.name = "tag_origin";
    world::SkeletonBone right;
    right.name = "tag_weapon_right";
    right.parent = 0;
    right.offset = hand;
    skeleton->bones = {root, right};
    skeleton->name_index.emplace(root.name, 0);
    skeleton->name_index.emplace(right.name, 1);
    cod4.hit_poses.rig_hooks.build =
        [skeleton = std::shared_ptr<const world::Skeleton>(std::move(skeleton))](
            std::string_view model) -> Result<std::shared_ptr<const world::Skeleton>> {
        if (model != TAGGED_BODY_MODEL) return make_error("no hit-box model");
        return skeleton;
    };
    cod4.hit_poses.rig_hooks.pose = {};
}

}  // namespace brov::game::cod4::testing
