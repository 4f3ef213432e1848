/*
 * Checks tag placement and the model-name helpers against a LinkFixture host. Each host test picks
 * a rules profile, which decides the route taken, and then fills in models, client rig keys or
 * CoD4 tags by hand. Origins are compared exactly where the sums come out exact in floating point,
 * and within a tolerance where a quarter turn brings in rounding.
 */
#include "game/link_tag.h"

#include <gtest/gtest.h>

#include "game/link_ops.h"
#include "game/link_testing.h"

namespace brov::game {
namespace {

using entity::EntityHandle;
using testing::LinkFixture;

// Both the offset and the yaw are non-zero, so a base handed back untouched cannot be mistaken for
// an identity placement.
const Orientation BASE = placement_of({5, 6, 7}, {0, 30, 0});

TEST(Tags, NoTagGivesTheBaseAndAnEmptyModelHasNoParentModel) {
    LinkFixture fx(RULES_COD1_1_1);
    // The same entity without a model serves both calls: naming no tag succeeds, and naming one
    // fails before any tag is looked up.
    const EntityHandle bare = fx.entity_with(std::nullopt);
    TagOutcome r = tag_world_orientation(*fx.host, fx.ctx, bare, BASE, std::nullopt, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, BASE);
    r = tag_world_orientation(*fx.host, fx.ctx, bare, BASE, std::string_view("tag_x"), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "failed to link entity since parent has no model");
}

TEST(Tags, ModelPrefixesStripAsTheGamesDo) {
    struct Case {
        std::string_view in, out;
    };
    // The fourth case fixes the order of stripping: the slash prefix comes to the front only after
    // the slash loop has finished, so it stays. The last leaves nothing at all.
    for (const Case c : {Case{"xmodel/xmodel/m", "m"}, Case{"xmodel\\m", "m"}, Case{"m", "m"},
                         Case{"xmodel\\xmodel/m", "xmodel/m"}, Case{"xmodel/", ""}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(strip_xmodel_prefix(c.in), c.out);
    }
}

TEST(Tags, ACod1ModelTagIsPlacedOnTheBaseAndAMissingOneNamesTagAndModel) {
    for (const RulesProfile* rules : {&RULES_COD1_1_1, &RULES_UO}) {
        SCOPED_TRACE(static_cast<int>(rules->profile));
        LinkFixture fx(*rules);
        // The lid sits 16 above the root, so on a base at height 7 it must end at 23. Asking for
        // "TAG_LID" also shows that the lookup ignores case.
        fx.source->add("crate", {{"tag_origin"}, {"tag_lid", 0, {0, 0, 16}}});
        const EntityHandle e = fx.entity_with("xmodel/crate", {5, 6, 7}, {0, 0, 0});
        // Matches the entity's own origin and angles, so the expected origin is the same whether
        // the rotation comes from the base or from the "angles" field.
        const Orientation flat = placement_of({5, 6, 7}, {0, 0, 0});
        const TagOutcome r = tag_world_orientation(*fx.host, fx.ctx, e, flat, std::string_view("TAG_LID"), false);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->origin, (math::Vec3{5, 6, 23}));
        const TagOutcome missing = tag_world_orientation(*fx.host, fx.ctx, e, flat, std::string_view("tag_x"), false);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().text(),
                  "failed to link entity since tag 'tag_x' does not exist in parent model 'xmodel/crate'");
    }
}

TEST(Tags, AClientWithoutFollowOnlyHasTheTagTested) {
    LinkFixture fx(RULES_COD1_1_5);
    fx.source->add("player", {{"tag_origin"}, {"j_head", 0, {0, 0, 60}}});
    const EntityHandle p = fx.client(2);
    // Slot 2 needs a record in use as well as a rig key before its tags can be found.
    fx.host->clients.records.resize(4);
    fx.host->clients.records[2].state = 0;
    fx.services.client_keys[2] = HitRigKey{"player", {}, 0};
    const TagOutcome r = tag_world_orientation(*fx.host, fx.ctx, p, BASE, std::string_view("J_HEAD"), false);
    ASSERT_TRUE(r);
    // The head is 60 above the root, so getting the plain base back shows that the tag was tested
    // and not placed.
    EXPECT_EQ(*r, BASE);
    EXPECT_FALSE(tag_world_orientation(*fx.host, fx.ctx, p, BASE, std::string_view("tag_x"), false));
    // Following, the head is placed by the client's posed chain.
    const TagOutcome followed = tag_world_orientation(*fx.host, fx.ctx, p, placement_of({0, 0, 0}, {0, 0, 0}),
                                                      std::string_view("j_head"), true);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->origin, (math::Vec3{0, 0, 60}));
}

TEST(Tags, ACod4TagOnlyOnAnAttachmentIsComposedWithItsAttachPoint) {
    LinkFixture fx(RULES_COD4);
    const TagPose quarter{{0.0f, 0.0f, 0.70710677f, 0.70710677f}, {10, 0, 0}};
    // The body has no tag_flash of its own, which sends the search on to the attachments.
    fx.services.cod4_models["body"] = {{"tag_left", quarter}, {"tag_right", TagPose{{0, 0, 0, 1}, {0, -10, 0}}}};
    fx.services.cod4_models["gun"] = {{"tag_flash", TagPose{{0, 0, 0, 1}, {2, 0, 0}}}};
    fx.services.cod4_models["pistol"] = {{"tag_flash", TagPose{{0, 0, 0, 1}, {1, 0, 0}}}};
    const EntityHandle e = fx.entity_with("xmodel/body");
    auto attach = [&](std::string_view model, std::string_view tag) {
        fx.table().entity_by_handle(e.number, e.generation)->attachments.push_back(
            {fx.atom(model).id, fx.atom(tag).id});
    };
    const Orientation origin = placement_of({0, 0, 0}, {0, 0, 0});
    attach("gun", "tag_left");
    attach("pistol", "tag_right");
    TagOutcome r = tag_world_orientation(*fx.host, fx.ctx, e, origin, std::string_view("TAG_FLASH"), false);
    ASSERT_TRUE(r);
    // The gun's flash at (2, 0, 0) is turned to (0, 2, 0) by tag_left and moved by (10, 0, 0). The
    // pistol would give (1, -10, 0), so this also shows that the first attachment in the list
    // wins.
    EXPECT_NEAR(r->origin[0], 10.0f, 1e-5);
    EXPECT_NEAR(r->origin[1], 2.0f, 1e-5);

    // With the first attach point missing on the body, the second pair wins.
    fx.table().entity_by_handle(e.number, e.generation)->attachments.clear();
    attach("gun", "tag_gone");
    attach("pistol", "tag_right");
    r = tag_world_orientation(*fx.host, fx.ctx, e, origin, std::string_view("tag_flash"), false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->origin, (math::Vec3{1, -10, 0}));
}

TEST(Tags, TheModelSetStripsNamesAndDropsEmptyTags) {
    LinkFixture fx(RULES_COD2);
    const EntityHandle e = fx.entity_with("xmodel/body");
    entity::GameEntity* g = fx.table().entity_by_handle(e.number, e.generation);
    g->attachments = {{fx.atom("xmodel/helmet").id, fx.atom("j_head").id}, {fx.atom("pack").id, fx.atom("").id}};
    // Bit 1, the second attachment; the mask must come through unchanged beside the list.
    g->attachment_no_collision = 2;
    const std::optional<EntityModelSet> set = entity_model_set(*fx.host, fx.ctx, e);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->model, "body");
    EXPECT_EQ(set->attachments,
              (std::vector<AttachmentPair>{{"helmet", std::string("j_head")}, {"pack", std::nullopt}}));
    EXPECT_EQ(set->no_collision, 2);
    // The text is not empty, but stripping leaves nothing, which counts as having no model.
    EXPECT_FALSE(entity_model_set(*fx.host, fx.ctx, fx.entity_with("xmodel/")));
}

TEST(Tags, QuaternionPoseAxesAreTheTurnedUnitVectors) {
    // A quarter turn about z: x goes to y, y goes to minus x, and z stays.
    const math::Axis axis = quat_pose_axis({0.0f, 0.0f, 0.70710677f, 0.70710677f});
    EXPECT_NEAR(axis[0][1], 1.0f, 1e-6);
    EXPECT_NEAR(axis[1][0], -1.0f, 1e-6);
    EXPECT_NEAR(axis[2][2], 1.0f, 1e-6);
    EXPECT_NEAR(axis[0][0], 0.0f, 1e-6);
}

}  // namespace
}  // namespace brov::game
