/*
 * Checks item placement through a host that records each origin written and each pose asked for.
 * TagScene builds one request that succeeds, and every test changes only the parts it is about
 * before running the queue. The cases cover the exact world position, a wall in the path, and
 * requests that must end without a write.
 */
#include "game/cod2/tag_placement.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/cod2/combat.h"
#include "game/cod2/missile_testing.h"
#include "world/collision/build.h"

namespace brov::game::cod2 {
namespace {

// Records where the items were put.
class TagHost final : public testing::MissileHost {
public:
    std::vector<std::pair<entity::EntityHandle, math::Vec3>> placed;
    // One entry per pose call, so a test can check both the flag and the number of calls.
    std::vector<bool> all_bones;
    void write_item_origin(const entity::EntityHandle& item, const math::Vec3& origin) override {
        placed.emplace_back(item, origin);
    }
    std::optional<std::shared_ptr<const PosedHitBoxes>> pose_hit_boxes(std::uint64_t c, const HitPoseInput& input,
                                                                       bool all) override {
        all_bones.push_back(all);
        // The base still answers, so a scene sets or removes a body through `bodies`.
        return MissileHost::pose_hit_boxes(c, input, all);
    }
};

// A rig of one bone named `tag`, posed at body-local `at`.
std::shared_ptr<const PosedHitBoxes> tagged_body(const std::string& tag, const math::Vec3& at) {
    auto rig = std::make_shared<Cod2HitRig>();
    world::SkeletonBone bone;
    bone.name = tag;
    rig->skeleton.bones.push_back(bone);
    // The name index must agree with the bone list: the tag is bone 0 in both, and the single pose
    // below is bone 0's.
    rig->skeleton.name_index.emplace(tag, 0);
    auto posed = std::make_shared<PosedHitBoxes>();
    posed->rig = rig;
    posed->poses.push_back(brov::cod2::DObjPose{{0, 0, 0, 1}, at, 1.0f});
    return posed;
}

struct TagScene {
    TagHost host;
    const entity::EntityHandle item{300, 1};
    // Client 1 gets everything a request needs: a player record, hit anims, a valid hit-test
    // record, a body and one queued drop.
    TagScene() {
        host.add_player(1, {100, 50, 0});
        // A yaw off the axes makes both horizontal local coordinates count in world x and y.
        host.records[1]->ps.viewangles[1] = 37.5f;
        host.state->hit_pose_set->hit_anims.emplace();
        cod2::Cod2ClientEntry::HitTest& h = host.state->client_entries[1].hit_test;
        h.valid = true;
        h.origin = {100, 50, 0};
        h.mins = {-15, -15, 0};
        // With mins, this puts the centre of the box at (100, 50, 35), where the path starts.
        h.maxs = {15, 15, 70};
        host.bodies[1] = tagged_body("tag_weapon_right", {12.3f, -7.1f, 45.7f});
        host.state->item_drops.push_back({"tag_weapon_right", item, 1});
    }
};

TEST(Cod2TagPlacement, TheItemGoesToTheWorldTagAsTheExtendedTypeComputesIt) {
    TagScene s;
    place_items_at_tags(s.host);
    EXPECT_TRUE(s.host.state->item_drops.empty());
    ASSERT_EQ(s.host.placed.size(), 1u);
    EXPECT_EQ(s.host.placed[0].first, s.item);
    ASSERT_EQ(s.host.all_bones, std::vector<bool>{true});
    const math::Axis axis = math::angles_to_entity_axis(0.0f, 37.5f, 0.0f);
    const math::Vec3 l{12.3f, -7.1f, 45.7f};
    const math::Vec3 o{100, 50, 0};
    for (std::size_t j = 0; j < 3; ++j) {
        // The terms are added in a fixed order and rounded to float once, at the end. The
        // comparison is exact, so another order or an earlier rounding could change the last bit.
        const long double w = ((static_cast<long double>(l[0]) * axis[0][j] +
                                static_cast<long double>(l[1]) * axis[1][j]) +
                               static_cast<long double>(l[2]) * axis[2][j]) +
                              static_cast<long double>(o[j]);
        EXPECT_EQ(s.host.placed[0].second[j], static_cast<float>(w)) << j;
    }
}

TEST(Cod2TagPlacement, AWallBetweenTheCentreAndTheTagStopsTheItem) {
    TagScene s;
    // With yaw 0 the local x axis lies along world x, so the tag 40 ahead of x 100 is at x 140,
    // level with the centre at z 35.
    s.host.records[1]->ps.viewangles[1] = 0.0f;
    s.host.bodies[1] = tagged_body("tag_weapon_right", {40.0f, 0.0f, 35.0f});
    auto clip = std::make_shared<testing::RoomClip>();
    // The floor is far below the path, which leaves the wall as the only thing to hit.
    clip->floor_z = -1000.0f;
    clip->wall_x = 120.0f;
    world::CollisionWorld collision = world::build_collision_world(world::BspFileV59{}, {});
    collision.attach_clip_world(clip);
    s.host.world = &collision;
    place_items_at_tags(s.host);
    ASSERT_EQ(s.host.placed.size(), 1u);
    // The path runs from (100, 50, 35) to (140, 50, 35); the wall's box
    // trace stops there (the room's clip answers for a line).
    EXPECT_NEAR(s.host.placed[0].second[0], 120.0f, 1.01f);
    // Start and tag share the same z, so the height is 35 at whatever fraction the trace stops.
    EXPECT_EQ(s.host.placed[0].second[2], 35.0f);
}

TEST(Cod2TagPlacement, RequestsWithoutAValidRecordOrTagAreDropped) {
    // Each row spoils one condition and keeps the others good, so a pass shows that this condition
    // alone stops the write.
    const struct {
        const char* what;
        bool valid;
        std::string tag;
        bool has_body;
    } cases[] = {
        {"invalid record", false, "tag_weapon_right", true},
        {"a tag the rig lacks", true, "tag_weapon_left", true},
        {"no pose", true, "tag_weapon_right", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TagScene s;
        s.host.state->client_entries[1].hit_test.valid = c.valid;
        // The rig still names its bone tag_weapon_right, so another tag finds no bone.
        s.host.state->item_drops[0].tag = c.tag;
        if (!c.has_body) s.host.bodies.clear();
        place_items_at_tags(s.host);
        EXPECT_TRUE(s.host.placed.empty());
        // A failed request leaves the queue too; it is not tried again in a later frame.
        EXPECT_TRUE(s.host.state->item_drops.empty());
    }
}

}  // namespace
}  // namespace brov::game::cod2
