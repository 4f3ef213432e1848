#pragma once
// The fixtures the CoD4 bullet tests share: the box room clip map of the
// zone writer and a standing player's hit-box model.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "cod4/zone_testing.h"
#include "tools/fixtures/fastfile_writer.h"
#include "world/skeleton.h"

namespace brov::game::cod4::testing {

// The collision world of a map zone holding `zone`'s clip map, the zone
// walked as a level load walks it; null (with a test failure) when either
// step fails.
inline std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> clip_zone_world_cod4(
    const tools::FfRoomClipZone& zone) {
    Result<brov::cod4::ZoneAssets> walked =
        brov::cod4::testing::walk_image(tools::ff_room_clip_zone(zone).writer, true);
    if (!walked) {
        ADD_FAILURE() << walked.error().joined();
        return nullptr;
    }
    auto built = brov::cod4::collision::build_collision_world_cod4(*walked, {});
    if (!built) {
        ADD_FAILURE() << built.error().joined();
        return nullptr;
    }
    return *built;
}

// The box room (inside 0..256 on x and y, 0..128 on z) with inline model 1
// (the floor, the ceiling and the walls at the high x and y ends).
inline std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> bullet_room_cod4() {
    tools::FfRoomClipZone zone;
    zone.clip.name = "maps/mp/mp_room.d3dbsp";
    zone.clip.submodel_count = 2;
    return clip_zone_world_cod4(zone);
}

// A standing player model: head above the torso, an arm on the right, a
// leg below and the gun held out in front; every bone at the model origin.
inline std::shared_ptr<const world::Skeleton> standing_hit_box_model_cod4() {
    auto s = std::make_shared<world::Skeleton>();
    struct Box {
        const char* name;
        math::Vec3 mins, maxs;
        std::uint8_t location;
    };
    const std::vector<Box> boxes{
        {"tag_origin", {0, 0, 0}, {0, 0, 0}, 0},           {"j_head", {-6, -6, 60}, {6, 6, 72}, 2},
        {"j_spineupper", {-10, -15, 30}, {10, 15, 60}, 4}, {"j_shoulder_ri", {-4, -25, 40}, {4, -16, 56}, 6},
        {"j_hip_ri", {-6, -10, 0}, {6, 0, 30}, 12},        {"tag_weapon", {20, 16, 40}, {40, 20, 45}, 18}};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        world::SkeletonBone b;
        b.name = boxes[i].name;
        b.parent = i == 0 ? -1 : 0;
        b.mins = boxes[i].mins;
        b.maxs = boxes[i].maxs;
        b.hit_location = boxes[i].location;
        s->bones.push_back(b);
        s->name_index.emplace(b.name, i);
    }
    return s;
}

}  // namespace brov::game::cod4::testing
